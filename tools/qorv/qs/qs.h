// The .qs script language: assembling a script into an installer, reading
// an installer file back, and printing instructions in the language's own
// notation. The language itself is described in docs/script.md.
//
// Typical use:
//
//   qs::AssembleOptions opt;                    // -D definitions, --werror
//   qs::Assembly a = qs::AssembleFile("setup.qs", opt);
//   for (auto& d : a.diagnostics) std::cerr << qs::FormatDiagnostic(d) << "\n";
//   if (a.ok) bytes = build::BuildInstaller(stub, a.script, a.installer);
//
//   qs::Payload p;                              // any installer file
//   if (qs::ReadPayload(fileBytes, &p)) std::cout << qs::Disassemble(p);
//
// Everything here is pure host code: no runtime state, no file written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "payload/builder.h"
#include "payload/script_header.h"

namespace qorv::qs {

// ---- Diagnostics ------------------------------------------------------------

struct Diagnostic {
  enum class Severity { kError, kWarning };
  Severity severity = Severity::kError;
  std::string file;  // as the user named it (or as an include resolved it)
  int line = 0;      // 1-based; 0 when the diagnostic belongs to no line
  int column = 0;    // 1-based byte column; 0 when it belongs to the whole line
  std::string message;
  // The include chain, innermost first: "main.qs:3" for each include line
  // that led to `file`.
  std::vector<std::string> includedFrom;
};

// "file:line:col: error: message", then one "  included from F:L" line per
// include level (no trailing newline).
std::string FormatDiagnostic(const Diagnostic& d);

// ---- Assembling -------------------------------------------------------------

struct AssembleOptions {
  // NAME=VALUE definitions, as from -D; they win over `define` lines.
  std::map<std::string, std::string> defines;
  bool warningsAreErrors = false;  // --werror
  // Reads a file named by `include` or `data ... file`; the default reads
  // from disk. Returns false when the file cannot be read.
  std::function<bool(const std::string& path, std::string* contents)> readFile;
};

struct Assembly {
  bool ok = false;  // no error (warnings count as errors with --werror)
  std::vector<Diagnostic> diagnostics;  // in source order, errors and warnings
  build::ScriptBuilder script;          // valid only when ok
  build::InstallerOptions installer;    // flags and the rest of the file layout
};

// Assembles the script in `path` (includes are resolved relative to the
// including file's directory).
Assembly AssembleFile(const std::string& path, const AssembleOptions& options);
// Assembles `text` as if it were the file `name`.
Assembly AssembleText(const std::string& name, const std::string& text, const AssembleOptions& options);

// ---- Reading an installer -----------------------------------------------------

// The parts of an installer file as they lie in it. ReadPayload fills what it
// can even from a broken file; `problems` then says what is wrong.
struct Payload {
  build::Bytes file;
  int64_t headerOffset = -1;  // the PayloadHeader (a multiple of 512), -1: none found
  uint32_t flags = 0;
  int32_t headerLength = 0;   // PayloadHeader field
  int32_t payloadLength = 0;  // PayloadHeader field
  int32_t storedBlockLength = 0;  // the header block's own length prefix
  bool checksumPresent = false;   // kFlagChecksum
  uint32_t storedChecksum = 0;
  uint32_t computedChecksum = 0;
  int64_t checksumOffset = -1;    // where the stored checksum lies
  int64_t trailingOffset = -1;    // first byte after the payload (and checksum)
  // The header block (headerLength bytes as the loader reads them).
  build::Bytes block;
  int64_t dataBase = -1;          // file offset of the data area
  // Decoded header block; sizes follow the counts where they fit the block.
  int32_t languageCount = 0, instructionCount = 0, languageTablesOffset = 0, sectionCount = 0;
  uint8_t notRead[sizeof(ScriptHeader::notRead)] = {};
  uint8_t optionByte = 0;
  int32_t dirKeyRoot = 0, dirKeyName = -1, dirValueName = -1, defaultDir = -1;
  struct Section {
    int32_t firstInstruction;
    uint8_t notRead[sizeof(SectionRecord::notRead0) + sizeof(SectionRecord::notRead1)];  // in file order
  };
  std::vector<Section> sections;
  using Instr = qorv::Instruction;
  std::vector<Instr> instructions;
  int64_t stringAreaOffset = -1;  // inside `block`
  std::string stringArea;         // bytes from the end of the instructions to the end of the block
  struct Lang {
    int32_t slots[kLanguageSlotCount];
    uint16_t id;
    uint16_t notRead;
  };
  std::vector<Lang> languages;
  bool headerDecoded = false;  // the fixed part and every array fit the block
  std::vector<std::string> problems;  // why the file would not load, if it would not
};

// Reads the file the way the runtime does (scan for the header at 512-byte
// boundaries, checksum, header block). Returns true when the payload loads.
bool ReadPayload(const build::Bytes& file, Payload* out);

// The data area (from the end of the header block to the checksum, or to the
// payload's end, cut at the end of the file) and the length-prefixed blocks
// it holds from its start, as long as they follow one another.
struct DataArea {
  int64_t begin = -1, end = -1;  // file offsets; -1 when the area is empty
  struct Block {
    int64_t offset;  // from the data base, as a parameter names it
    int32_t size;    // bytes after the length word
  };
  std::vector<Block> blocks;
  bool chain = true;  // the blocks fill the area exactly (an empty area too)
};
DataArea DataBlocks(const Payload& p);

// The text at a string offset as the runtime would see it: nullopt for an
// offset outside the string area (negative offsets are the empty text).
std::optional<std::string> StringAt(const Payload& p, int32_t offset);

// A script that `qorv build` turns back into an installer: for a file that
// qorv built, the same bytes (given the same stub); for any other loadable
// one, an installer that runs the same. `p` must have loaded.
std::string Disassemble(const Payload& p);

// ---- One instruction in the language's notation ---------------------------------

// How FormatInstruction names what parameters point at.
struct StringLookup {
  // The text at a string offset, or nullopt when the offset is outside the
  // string area (negative offsets never reach this: they print as `none`).
  std::function<std::optional<std::string>(int32_t offset)> text;
  // A name for the label of instruction `index` (0-based); empty: print the
  // stored next-value as a number.
  std::function<std::string(int32_t index)> label;
  // The name of the data block at a data offset; empty: print the number.
  std::function<std::string(int32_t offset)> data;
};

// A lookup over a loaded payload: texts from its string area, labels named
// L<index>, data blocks named by their offset (blob<offset>).
StringLookup LookupFor(const Payload& p);

// One instruction, `ins[0]` the opcode and `ins[1..6]` p0 to p5, as one line
// of .qs text without indentation or newline, e.g.
//   reg-write HKCU "Software\Example" "Dir" "{InstallDir}" string
// An instruction that the readable form cannot express exactly (unknown
// opcode, a parameter that is not used but not 0, an offset outside the
// string area) prints in the raw form: raw 18 4 7 ...
std::string FormatInstruction(const int32_t ins[7], const StringLookup& lookup);

// A text as a .qs string literal, quotes included ("{InstallDir}\bin").
std::string QuoteText(const std::string& bytes);

}  // namespace qorv::qs
