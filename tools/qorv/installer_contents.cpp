/*
 * Turns a qs::Payload read from an installer into the JSON that inspect prints, and renders that
 * JSON as text. InspectJson always records size, load result and problems. When a payload header
 * was found, it adds header, checksum, trailing bytes and flags. When the header decoded, it adds
 * settings, languages, sections, instructions and data blocks. The findings of StaticChecks come
 * last. Checker walks a decoded payload and records an error or warning for each out-of-range
 * string offset, jump target, variable index or data-block offset.
 */
#include "tools/qorv/installer_contents.h"

#include <sstream>

#include "payload/payload_check.h"
#include "tools/qorv/qs/tables.h"

namespace qorv::cli {
namespace {

using nlohmann::json;

// Reads a little-endian 32-bit value, and the caller must ensure at + 4 <= size. For example,
// bytes 50 45 00 00 give 0x00004550.
uint32_t U32(const build::Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Prints "0x" and eight upper-case hex digits, so 255 gives 0x000000FF.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Holds a reference to the payload, so it must not outlive it. Findings collect in out in the
// order Run visits them.
struct Checker {
  const qs::Payload& p;
  std::vector<Finding> out;

  void Add(const std::string& sev, const std::string& where, const std::string& msg) {
    out.push_back({sev, where, msg});
  }

  // A negative offset means no text and is skipped. An offset at or past the end of the string
  // area is an error, while one inside it with no later NUL is only a warning. With a 10-byte
  // area, offset 10 is an error.
  void Text(const std::string& where, int32_t offset) {
    if (offset < 0) return;
    if (static_cast<size_t>(offset) >= p.stringArea.size()) {
      Add("error", where,
          "string offset " + std::to_string(offset) + " is outside the string area (" +
              std::to_string(p.stringArea.size()) + " bytes)");
    } else if (p.stringArea.find('\0', static_cast<size_t>(offset)) == std::string::npos) {
      Add("warning", where, "the text at offset " + std::to_string(offset) + " has no terminator in the string area");
    }
  }

  // qs::CheckNext decides whether a target is faulty. The message reports target v as naming
  // instruction v-1, so a flagged target of 7 with 5 instructions reads "names instruction 6, past
  // the last (4)".
  void Next(const std::string& where, int32_t v) {
    const int32_t n = static_cast<int32_t>(p.instructions.size());
    switch (qs::CheckNext(v, n)) {
      case qs::NextFault::kPastTheEnd:
        Add("error", where,
            "target " + std::to_string(v) + " names instruction " + std::to_string(v - 1) + ", past the last (" +
                std::to_string(n - 1) + ")");
        break;
      case qs::NextFault::kNoSuchVariable:
        Add("error", where,
            "target taken from variable index " + std::to_string(qs::NextVariable(v)) + ", outside 0-24");
        break;
      case qs::NextFault::kNone: break;
    }
  }

  void Var(const std::string& where, int32_t v) {
    if (!qs::IsVariableIndex(v)) {
      Add("error", where, "variable index " + std::to_string(v) + " is outside 0-24");
    }
  }

  // Only the block's first 4 bytes must lie inside the file. With dataBase 1000 and v 20 in a
  // 1023-byte file, 1024 > 1023 gives a warning. The sum is done in int64_t so that a large v
  // cannot overflow.
  void Data(const std::string& where, int32_t v) {
    if (v < 0) {
      // reg-write reads no block at all for a negative offset (registry.cpp).
      Add("warning", where,
          "negative data-block offset " + std::to_string(v) + ": no block is read and the value is not written");
    } else if (p.dataBase + static_cast<int64_t>(v) + 4 > static_cast<int64_t>(p.file.size())) {
      Add("warning", where, "data-block offset " + std::to_string(v) + " lies past the end of the file");
    }
  }

  void Run() {
    Text("header default directory", p.defaultDir);
    Text("header directory key", p.dirKeyName);
    Text("header directory value", p.dirValueName);
    // Every slot of every language is checked, and slots holding -1 are skipped by Text as
    // negative.
    for (size_t l = 0; l < p.languages.size(); ++l) {
      for (int k = 0; k < kLanguageSlotCount; ++k) {
        Text("language " + std::to_string(l) + " slot " + std::to_string(k), p.languages[l].slots[k]);
      }
    }
    const int32_t n = static_cast<int32_t>(p.instructions.size());
    for (size_t s = 0; s < p.sections.size(); ++s) {
      int32_t first = p.sections[s].firstInstruction;
      // Only the upper bound is checked. With no instructions at all, any section with a
      // non-negative start is an error reported as past the last (-1).
      if (first >= n) {
        Add("error", "section " + std::to_string(s),
            "first instruction " + std::to_string(first) + " is past the last (" + std::to_string(n - 1) + ")");
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      const qs::Payload::Instr& ins = p.instructions[i];
      const std::string at = "instruction " + std::to_string(i);
      const qs::OpInfo* op = qs::OpByCode(ins.opcode);
      // An unknown opcode gets one error, and its parameters are not checked because their kinds
      // are unknown.
      if (!op) {
        Add("error", at, "invalid opcode " + std::to_string(ins.opcode) + ": the run stops there");
        continue;
      }
      for (int k = 0; k < op->params; ++k) {
        const std::string w = at + " p" + std::to_string(k);
        const int32_t v = ins.p[k];
        // EffectiveKind is given every parameter of the instruction, not just this one. Text and
        // number parameters both get the string-offset check.
        switch (qs::EffectiveKind(*op, k, ins.p)) {
          case qs::Kind::kText:
          case qs::Kind::kNumber: Text(w, v); break;
          case qs::Kind::kNext: Next(w, v); break;
          case qs::Kind::kVar: Var(w, v); break;
          case qs::Kind::kData: Data(w, v); break;
          default: break;
        }
      }
    }
  }
};

}  // namespace

std::vector<Finding> StaticChecks(const qs::Payload& p) {
  Checker c{p, {}};
  // Without a decoded header, no checks run and the list is empty.
  if (p.headerDecoded) c.Run();
  return c.out;
}

// True when there are bytes after the payload and either the PE32 security directory points at a
// block of at least 8 bytes that starts at or after the trailing offset and ends inside the file,
// or the trailing bytes begin like a WIN_CERTIFICATE header.
bool LooksSigned(const qs::Payload& p) {
  const build::Bytes& f = p.file;
  if (p.trailingOffset < 0 || p.trailingOffset >= static_cast<int64_t>(f.size())) return false;
  // The PE security directory (data directory 4) of a 32-bit image.
  if (f.size() >= 0x40 && f[0] == 'M' && f[1] == 'Z') {
    // e_lfanew at 0x3C locates the "PE\0\0" signature. The optional header starts 24 bytes later,
    // where magic 0x10B marks PE32. Its data directories begin 96 bytes in at 8 bytes each, so
    // directory 4 is at pe+24+96+32.
    uint32_t pe = U32(f, 0x3C);
    if (pe + 24 + 96 + 5 * 8 <= f.size() && U32(f, pe) == 0x00004550u && f[pe + 24] == 0x0B && f[pe + 25] == 0x01) {
      uint32_t at = U32(f, pe + 24 + 96 + 4 * 8);
      uint32_t size = U32(f, pe + 24 + 96 + 4 * 8 + 4);
      if (size >= 8 && at >= p.trailingOffset && static_cast<uint64_t>(at) + size <= f.size()) return true;
    }
  }
  // Or a WIN_CERTIFICATE right after the checksum (revision 2, PKCS#7).
  size_t t = static_cast<size_t>(p.trailingOffset);
  // Bytes 4 to 7 of a WIN_CERTIFICATE are wRevision 0x0200 and wCertificateType 0x0002, both
  // little-endian.
  return t + 8 <= f.size() && f[t + 4] == 0x00 && f[t + 5] == 0x02 && f[t + 6] == 0x02 && f[t + 7] == 0x00;
}

nlohmann::json InspectJson(const std::string& name, const qs::Payload& p, bool loads) {
  json j;
  j["format"] = "qorv-inspect/1";
  j["file"] = name;
  j["size"] = p.file.size();
  j["loads"] = loads;
  j["problems"] = p.problems;
  // A negative headerOffset means no payload header was found. Then both offset keys are null, and
  // the flag, checksum, trailing and header keys are absent.
  const bool found = p.headerOffset >= 0;
  // The stub is everything before the payload, so its size equals the payload's offset.
  j["stub_size"] = found ? json(p.headerOffset) : json(nullptr);
  j["payload_offset"] = found ? json(p.headerOffset) : json(nullptr);
  // From the program's manifest, whose level the builder writes; only the
  // program is searched, never the script's own texts.
  const build::Bytes program(p.file.begin(), p.file.begin() + (found ? p.headerOffset : 0));
  build::ExecutionLevel level;
  j["execution_level"] = !build::ReadExecutionLevel(program, &level) ? json(nullptr)
                         : level == build::ExecutionLevel::User     ? json("user")
                         : level == build::ExecutionLevel::Highest  ? json("highest")
                                                                    : json("admin");
  if (found) {
    // With kFlagChecksum clear, the mode is "off" whatever else is set. With it set,
    // kFlagForceChecksum gives "always" and otherwise "on". unknown_bits keeps the bits outside
    // kFlagsKnown.
    j["flags"] = {{"value", p.flags},
                  {"checksum", (p.flags & kFlagChecksum) == 0       ? "off"
                               : (p.flags & kFlagForceChecksum) != 0 ? "always"
                                                                      : "on"},
                  {"unknown_bits", p.flags & ~kFlagsKnown}};
    json c = {{"present", p.checksumPresent}};
    // stored, computed and agree are written only when the 4 checksum bytes lie inside the file.
    // InspectText uses the "stored" key to tell the cases apart.
    if (p.checksumPresent && p.checksumOffset >= 0 && p.checksumOffset + 4 <= static_cast<int64_t>(p.file.size())) {
      c["offset"] = p.checksumOffset;
      c["stored"] = Hex(p.storedChecksum);
      c["computed"] = Hex(p.computedChecksum);
      c["agree"] = p.storedChecksum == p.computedChecksum;
    }
    j["checksum"] = c;
    // Clamped at 0, so a trailingOffset past the end reports size 0, as with offset 5000 in a
    // 4096-byte file.
    int64_t trailing = std::max<int64_t>(0, static_cast<int64_t>(p.file.size()) - p.trailingOffset);
    j["trailing"] = {{"offset", p.trailingOffset}, {"size", trailing}, {"authenticode", LooksSigned(p)}};
    j["header"] = {{"header_length", p.headerLength},
                   {"payload_length", p.payloadLength},
                   {"stored_block_length", p.storedBlockLength},
                   {"language_count", p.languageCount},
                   {"instruction_count", p.instructionCount},
                   {"section_count", p.sectionCount},
                   {"language_tables_offset", p.languageTablesOffset},
                   {"string_area_size", p.stringArea.size()},
                   {"data_base", p.dataBase}};
  }
  if (p.headerDecoded) {
    // A negative offset gives null, and so does an offset where StringAt finds nothing. Found
    // texts are quoted with QuoteText.
    auto text = [&p](int32_t off) -> json {
      if (off < 0) return nullptr;
      auto t = qs::StringAt(p, off);
      return t ? json(qs::QuoteText(*t)) : json(nullptr);
    };
    json s = {{"option_byte", p.optionByte},
              {"window_flag", (p.optionByte & kOptionWindowFlag) != 0},
              {"no_root_dir", (p.optionByte & kOptionNoRootDir) != 0},
              {"install_dir", text(p.defaultDir)}};
    if (p.dirKeyName >= 0) {
      s["install_dir_key"] = {{"root", qs::NameValue(static_cast<uint32_t>(p.dirKeyRoot), &qs::kRoots)},
                              {"key", text(p.dirKeyName)},
                              {"value", text(p.dirValueName)}};
    } else {
      s["install_dir_key"] = nullptr;
    }
    j["settings"] = s;
    json langs = json::array();
    for (const qs::Payload::Lang& l : p.languages) {
      json slots = json::array();
      for (int k = 0; k < kLanguageSlotCount; ++k) {
        // Slots holding -1 are left out, so an entry's position in the array need not equal its
        // slot number.
        if (l.slots[k] == -1) continue;
        slots.push_back({{"slot", k}, {"name", qs::SlotName(k)}, {"offset", l.slots[k]}, {"text", text(l.slots[k])}});
      }
      langs.push_back({{"id", l.id}, {"slots", slots}});
    }
    j["languages"] = langs;
    json secs = json::array();
    for (const qs::Payload::Section& sec : p.sections) secs.push_back({{"first_instruction", sec.firstInstruction}});
    j["sections"] = secs;
    json instrs = json::array();
    qs::StringLookup lookup = qs::LookupFor(p);
    for (const qs::Payload::Instr& ins : p.instructions) {
      // FormatInstruction takes the opcode followed by the six parameters as one array of seven.
      int32_t raw[7] = {ins.opcode, ins.p[0], ins.p[1], ins.p[2], ins.p[3], ins.p[4], ins.p[5]};
      instrs.push_back({{"opcode", ins.opcode},
                        {"params", std::vector<int32_t>(ins.p, ins.p + kParamCount)},
                        {"text", qs::FormatInstruction(raw, lookup)}});
    }
    j["instructions"] = instrs;
    const qs::DataArea data = qs::DataBlocks(p);
    json blocks = json::array();
    for (const qs::DataArea::Block& b : data.blocks) blocks.push_back({{"offset", b.offset}, {"size", b.size}});
    j["data_blocks"] = blocks;
    // false means DataBlocks could not walk the area as a plain chain of blocks, and InspectText
    // then prints a notice.
    j["data_blocks_complete"] = data.chain;
  }
  json findings = json::array();
  // Findings are added on every path, even when no header was found, so the key is present in
  // every result.
  for (const Finding& f : StaticChecks(p)) {
    findings.push_back({{"severity", f.severity}, {"where", f.where}, {"message", f.message}});
  }
  j["findings"] = findings;
  return j;
}

// Header lines appear only when payload_offset is non-null. Settings, language, section,
// instruction and data lines appear only when settings exists. This matches the two branches of
// InspectJson, so both must change together.
std::string InspectText(const nlohmann::json& j) {
  std::ostringstream o;
  o << j["file"].get<std::string>() << ": " << j["size"] << " bytes, payload "
    << (j["loads"].get<bool>() ? "loads" : "does NOT load") << "\n";
  for (const auto& pr : j["problems"]) o << "  problem: " << pr.get<std::string>() << "\n";
  if (!j["payload_offset"].is_null()) {
    o << "stub: " << j["stub_size"] << " bytes; payload at " << j["payload_offset"] << "\n";
    o << "execution level: "
      << (j["execution_level"].is_null() ? "none (no manifest)" : j["execution_level"].get<std::string>()) << "\n";
    o << "flags: " << j["flags"]["value"] << " (checksum " << j["flags"]["checksum"].get<std::string>() << ")";
    if (j["flags"]["unknown_bits"].get<uint32_t>()) o << " unknown bits " << j["flags"]["unknown_bits"];
    o << "\n";
    const json& c = j["checksum"];
    // There are three cases: values stored and compared, a checksum flagged present but lying
    // outside the file ("missing from the file"), or no checksum ("none").
    if (c.contains("stored")) {
      o << "checksum: stored " << c["stored"].get<std::string>() << ", computed " << c["computed"].get<std::string>()
        << (c["agree"].get<bool>() ? " (agree)" : " (DIFFER)") << "\n";
    } else {
      o << "checksum: " << (c["present"].get<bool>() ? "missing from the file" : "none") << "\n";
    }
    o << "after the payload: " << j["trailing"]["size"] << " bytes"
      << (j["trailing"]["authenticode"].get<bool>() ? " (an Authenticode signature)" : "") << "\n";
    const json& h = j["header"];
    o << "header: length " << h["header_length"] << " (block says " << h["stored_block_length"] << "), payload length "
      << h["payload_length"] << ", " << h["language_count"] << " language(s), " << h["section_count"]
      << " section(s), " << h["instruction_count"] << " instruction(s), string area " << h["string_area_size"]
      << " bytes, language tables at " << h["language_tables_offset"] << "\n";
  }
  if (j.contains("settings")) {
    const json& s = j["settings"];
    o << "options: " << s["option_byte"] << (s["window_flag"].get<bool>() ? " window-flag" : "")
      << (s["no_root_dir"].get<bool>() ? " no-root-dir" : "") << "\n";
    if (!s["install_dir"].is_null()) o << "install-dir " << s["install_dir"].get<std::string>() << "\n";
    if (!s["install_dir_key"].is_null()) {
      const json& k = s["install_dir_key"];
      o << "install-dir-key " << k["root"].get<std::string>() << " " << (k["key"].is_null() ? "?" : k["key"].get<std::string>())
        << " " << (k["value"].is_null() ? "none" : k["value"].get<std::string>()) << "\n";
    }
    for (const auto& l : j["languages"]) {
      o << "language " << l["id"] << "\n";
      for (const auto& sl : l["slots"]) {
        o << "  slot " << sl["slot"];
        if (!sl["name"].get<std::string>().empty()) o << " (" << sl["name"].get<std::string>() << ")";
        // A slot whose text could not be read prints as "@" and its offset, as in "@120".
        o << ": " << (sl["text"].is_null() ? "@" + sl["offset"].dump() : sl["text"].get<std::string>()) << "\n";
      }
    }
    int i = 0;
    for (const auto& s2 : j["sections"]) o << "section " << i++ << ": first instruction " << s2["first_instruction"] << "\n";
    i = 0;
    for (const auto& ins : j["instructions"]) o << "  " << i++ << ": " << ins["text"].get<std::string>() << "\n";
    for (const auto& b : j["data_blocks"]) o << "data block at " << b["offset"] << ": " << b["size"] << " bytes\n";
    if (!j["data_blocks_complete"].get<bool>()) o << "the data area is not a plain chain of blocks\n";
  }
  const json& f = j["findings"];
  o << "findings: " << (f.empty() ? "none" : std::to_string(f.size())) << "\n";
  for (const auto& x : f) {
    o << "  " << x["severity"].get<std::string>() << ": " << x["where"].get<std::string>() << ": "
      << x["message"].get<std::string>() << "\n";
  }
  return o.str();
}

}  // namespace qorv::cli
