// Loads the script header block from the program's own file, fixes the
// layout pointers, and reads the payload's other data blocks on demand.
#pragma once

#include <cstdint>

#include "payload/script_header.h"
#include "platform/platform.h"

namespace qorv {

struct ScriptState {
  plat::FileHandle file;  // the program's own file, read until the process ends
  ScriptHeader* header;  // the loaded block, one extra NUL after its end
  const SectionRecord* sections;
  const Instruction* instructions;
  const char* stringArea;
  int32_t stringAreaSize;  // bytes from stringArea to the end of the block
  uint32_t dataBase;       // file offset just after the header block
};
extern ScriptState g_script;

// Reads the PayloadHeader at the current position of file and the header
// block after it; data blocks are read from file from then on. False means
// the corrupted-installer error (the block is refused when it cannot be a
// valid script, and freed).
bool LoadScriptHeader(plat::FileHandle file);

// Reads the data block at offset into buffer: offset < 0 at the current file
// position, otherwise counted from DataBase. The results, side by side:
//   0 to capacity         the bytes placed: the block's length, cut to
//                         capacity or by the end of the file
//   kDataBlockNoLength    (also 0) no length word left: at or past the end
//   kDataBlockUnreadable  a read failed, or the stored length is negative
int32_t ReadDataBlock(int32_t offset, void* buffer, int32_t capacity);
constexpr int32_t kDataBlockNoLength = 0;
constexpr int32_t kDataBlockUnreadable = -3;

// The empty text for a negative offset or one at or past the end of the
// string area, else the text at that offset.
const char* StringAt(int32_t offset);

// Expands the string at offset and copies it, cut to 1023 characters, into
// the 1024-byte destination. Returns destination.
char* ExpandStringAt(char* destination, int32_t offset);

// Bit 3 of the option byte (0 before a script is loaded).
inline bool NoRootOption() {
  return g_script.header && (g_script.header->optionByte & kOptionNoRootDir);
}

}  // namespace qorv
