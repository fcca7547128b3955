// From an installer back to .qs text. The readable form is tried first and
// kept when it builds the same bytes; otherwise the string area is written
// out as it lies (`string` lines) so that every offset stays where it was.
#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

#include "payload/payload_check.h"
#include "tools/qorv/qs/qs.h"
#include "tools/qorv/qs/tables.h"

namespace qorv::qs {
namespace {

std::string Num(int32_t v) { return std::to_string(v); }

// Prints a string-offset operand: a literal when the lookup knows the text,
// none for -1, @offset otherwise.
std::string TextOp(int32_t offset, const StringLookup& lookup, bool number) {
  if (offset == -1) return "none";
  if (offset < 0) return "@" + Num(offset);
  std::optional<std::string> t = lookup.text ? lookup.text(offset) : std::nullopt;
  if (!t) return "@" + Num(offset);
  if (number && IsNumberToken(*t)) return *t;
  return QuoteText(*t);
}

std::string NextOp(int32_t v, const StringLookup& lookup) {
  if (v == 0) return "next";
  if (v == NEXT_ABORT) return "abort";
  if (v < 0) {
    const int64_t var = NextVariable(v);
    if (IsVariableIndex(var)) return "[" + VariableName(static_cast<int>(var)) + "]";
    return Num(v);
  }
  std::string name = lookup.label ? lookup.label(v - 1) : "";
  return name.empty() ? Num(v) : name;
}

std::string VarOp(int32_t v) { return VariableName(v); }  // numbers outside 0-24

std::string DataOp(int32_t v, const StringLookup& lookup) {
  std::string name = lookup.data ? lookup.data(v) : "";
  return name.empty() ? Num(v) : name;
}

std::string ButtonsOp(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  uint32_t lo = u & 0xFFFF, hi = u >> 16;
  std::string low = NameValue(lo, &kButtonIds);
  if (hi == 0) return low;
  return low + "," + NameValue(hi, &kButtonIds);
}

std::string RawForm(const int32_t ins[7]) {
  std::string s = "raw " + Num(ins[0]);
  for (int k = 1; k < 7; ++k) s += " " + Num(ins[k]);
  return s;
}

}  // namespace

std::string FormatInstruction(const int32_t ins[7], const StringLookup& lookup) {
  const OpInfo* op = OpByCode(ins[0]);
  if (!op) return RawForm(ins);
  const int32_t* p = ins + 1;
  // Parameters the instruction does not read must be 0 for the readable form.
  for (int k = op->params; k < kParamCount; ++k) {
    if (p[k] != 0) return RawForm(ins);
  }
  if (op->opcode == OP_STACK && p[2] != 0) {
    // An exchange reads only its depth.
    if (p[0] != 0 || p[1] != 0) return RawForm(ins);
    return "stack _ swap " + Num(p[2]);
  }
  // p3 is read only for a tree.
  if (op->opcode == OP_REG_DELETE && p[2] != kTreeSelector && p[3] != 0) return RawForm(ins);
  std::string s = op->mnemonic;
  for (int k = 0; k < op->params; ++k) {
    std::string o;
    switch (EffectiveKind(*op, k, p)) {
      case Kind::kUnused:
        o = p[k] == 0 ? "_" : Num(p[k]);
        break;
      case Kind::kText: o = TextOp(p[k], lookup, false); break;
      case Kind::kNumber: o = TextOp(p[k], lookup, true); break;
      case Kind::kRaw: o = NameValue(static_cast<uint32_t>(p[k]), op->constants[k]); break;
      case Kind::kNext: o = NextOp(p[k], lookup); break;
      case Kind::kVar: o = VarOp(p[k]); break;
      case Kind::kData: o = DataOp(p[k], lookup); break;
      case Kind::kButtons: o = ButtonsOp(p[k]); break;
      case Kind::kTree: o = "tree"; break;
      case Kind::kRegData:
      case Kind::kRegName:
      case Kind::kStackItem: break;  // EffectiveKind resolves these
    }
    s += " " + o;
  }
  // A pop names its action by number when it is not 1, which NameValue does.
  return s;
}

StringLookup LookupFor(const Payload& p) {
  StringLookup l;
  const Payload* pp = &p;
  l.text = [pp](int32_t offset) { return StringAt(*pp, offset); };
  l.label = [pp](int32_t index) -> std::string {
    if (index < 0 || index >= static_cast<int32_t>(pp->instructions.size())) return "";
    return "L" + std::to_string(index);
  };
  l.data = [](int32_t offset) -> std::string { return offset >= 0 ? "data" + std::to_string(offset) : ""; };
  return l;
}

namespace {

struct Render {
  const Payload& p;
  bool pinned;  // write the string area out as it lies
  std::map<std::string, int32_t> firstOffset;  // what the `string` lines give each text
  int32_t preambleEnd = 0;                      // bytes the `string` lines cover
  DataArea data;
  std::set<int32_t> dataStarts;  // offsets of the blocks, when they fill the area
  build::Bytes dataArea;

  StringLookup Lookup(std::set<int32_t>* labels) const {
    StringLookup l;
    l.text = [this](int32_t offset) -> std::optional<std::string> {
      auto t = StringAt(p, offset);
      if (!pinned) return t;
      // Outside the area the runtime reads the empty text; "" keeps that
      // and keeps the offset non-negative, which some instructions test.
      if (!t) return std::string();
      // Past the texts written out as they lie: stored again by its text.
      if (offset >= preambleEnd) return t;
      auto it = firstOffset.find(*t);
      if (it == firstOffset.end() || it->second != offset) return std::nullopt;  // @offset, still valid
      return t;
    };
    l.label = [this, labels](int32_t index) -> std::string {
      if (index < 0 || index >= static_cast<int32_t>(p.instructions.size())) return "";
      if (labels) labels->insert(index);
      return "L" + std::to_string(index);
    };
    l.data = [this](int32_t offset) -> std::string {
      return dataStarts.count(offset) ? "data" + std::to_string(offset) : "";
    };
    return l;
  }

  void FindData() {
    data = DataBlocks(p);
    if (data.begin >= 0) dataArea.assign(p.file.begin() + data.begin, p.file.begin() + data.end);
    if (!data.chain) return;
    for (const DataArea::Block& blk : data.blocks) dataStarts.insert(static_cast<int32_t>(blk.offset));
  }

  static std::string HexText(const uint8_t* b, size_t n) {
    std::string s = "\"";
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%02x", b[i]);
      if (i) s += ' ';
      s += buf;
    }
    return s + "\"";
  }

  std::string Text(int32_t offset) const { return TextOp(offset, Lookup(nullptr), false); }

  std::string Run() {
    FindData();
    std::ostringstream o;
    o << "# " << p.sections.size() << " section(s), " << p.instructions.size() << " instruction(s), "
      << p.languages.size() << " language(s)\n";
    if (pinned) o << "# the string area is written out as it lies, so that every offset stays the same\n";
    o << "# the program before the payload: " << p.headerOffset << " bytes (qorv build adds the stub it is given)\n";
    const int64_t trailing = static_cast<int64_t>(p.file.size()) - p.trailingOffset;
    if (trailing > 0) {
      o << "# " << trailing << " bytes follow the payload (a signature or other data); they are not part of the script\n";
    }
    auto nonZero = [](uint8_t b) { return b != 0; };
    bool unread = std::any_of(std::begin(p.notRead), std::end(p.notRead), nonZero);
    for (const Payload::Section& sec : p.sections) {
      unread = unread || std::any_of(std::begin(sec.notRead), std::end(sec.notRead), nonZero);
    }
    for (const Payload::Lang& l : p.languages) unread = unread || l.notRead != 0;
    if (unread) o << "# fields the runtime does not read hold data here; the script does not keep them\n";
    if (p.flags == 0) {
      o << "checksum off\n";
    } else if (p.flags == kFlagChecksum) {
      o << "checksum on\n";
    } else if (p.flags == (kFlagChecksum | kFlagForceChecksum)) {
      o << "checksum always\n";
    } else {
      o << "flags " << p.flags << "\n";
    }
    if (p.optionByte) o << "options " << NameValue(p.optionByte, &kOptionBits) << "\n";
    // The level lives in the program's manifest (only the program is
    // searched, never the script's texts); admin is the default.
    const build::Bytes program(p.file.begin(), p.file.begin() + p.headerOffset);
    build::ExecutionLevel level = build::ExecutionLevel::Admin;
    build::ReadExecutionLevel(program, &level);
    if (level == build::ExecutionLevel::User) o << "execution-level user\n";
    if (level == build::ExecutionLevel::Highest) o << "execution-level highest\n";
    if (pinned) {
      size_t i = 0;
      const size_t stop = std::min(p.stringArea.size(), static_cast<size_t>(std::max(0, p.languageTablesOffset)));
      int32_t offset = 0;
      while (i < stop) {
        size_t end = p.stringArea.find('\0', i);
        if (end == std::string::npos) end = p.stringArea.size();
        std::string piece = p.stringArea.substr(i, end - i);
        o << "string " << QuoteText(piece) << "\n";
        firstOffset.emplace(piece, offset);
        offset += static_cast<int32_t>(piece.size()) + 1;
        i = end + 1;
      }
      preambleEnd = offset;
    }
    if (p.defaultDir != -1) o << "install-dir " << Text(p.defaultDir) << "\n";
    if (p.dirKeyRoot != 0 || p.dirKeyName != -1 || p.dirValueName != -1) {
      o << "install-dir-key " << NameValue(static_cast<uint32_t>(p.dirKeyRoot), &kRoots) << " "
        << Text(p.dirKeyName) << " " << Text(p.dirValueName) << "\n";
    }
    for (const Payload::Lang& l : p.languages) {
      o << "\nlanguage " << l.id << "\n";
      for (int k = 0; k < kLanguageSlotCount; ++k) {
        if (l.slots[k] == -1) continue;
        std::string name = SlotName(k);
        o << "  " << (name.empty() ? "slot " + std::to_string(k) : name) << " " << Text(l.slots[k]) << "\n";
      }
    }
    if (!dataArea.empty()) o << "\n";
    if (data.chain) {
      for (const DataArea::Block& blk : data.blocks) {
        const uint8_t* bytes = dataArea.data() + blk.offset + sizeof(int32_t);  // after the length word
        o << "data data" << blk.offset << " hex " << HexText(bytes, static_cast<size_t>(blk.size)) << "\n";
      }
    } else if (!dataArea.empty()) {
      o << "data-raw hex " << HexText(dataArea.data(), dataArea.size()) << "\n";
    }

    // Which instructions are named by a label, from the operands themselves.
    std::set<int32_t> labels;
    std::vector<std::string> lines;
    StringLookup recording = Lookup(&labels);
    for (const Payload::Instr& ins : p.instructions) {
      int32_t raw[7] = {ins.opcode, ins.p[0], ins.p[1], ins.p[2], ins.p[3], ins.p[4], ins.p[5]};
      lines.push_back(FormatInstruction(raw, recording));
    }
    const int32_t n = static_cast<int32_t>(p.instructions.size());
    bool structured = true;
    int32_t last = -1;
    for (const Payload::Section& s : p.sections) {
      if (s.firstInstruction == -1) continue;
      if (s.firstInstruction <= last || s.firstInstruction >= n) structured = false;
      last = s.firstInstruction;
    }
    std::map<int32_t, int> sectionsAt;  // instruction index -> sections starting there (with empty ones before)
    o << "\n";
    if (!structured) {
      for (const Payload::Section& s : p.sections) {
        std::string at = s.firstInstruction == -1 ? "none" : recording.label(s.firstInstruction);
        o << "section at " << (at.empty() ? Num(s.firstInstruction) : at) << "\n";
      }
    } else {
      int pendingEmpty = 0;
      for (const Payload::Section& s : p.sections) {
        if (s.firstInstruction == -1) {
          ++pendingEmpty;
        } else {
          sectionsAt[s.firstInstruction] = pendingEmpty;
          pendingEmpty = 0;
        }
      }
      sectionsAt[n] = pendingEmpty;  // trailing empty sections
    }
    for (int32_t i = 0; i <= n; ++i) {
      auto it = sectionsAt.find(i);
      if (it != sectionsAt.end()) {
        for (int e = 0; e < it->second; ++e) o << "section\n";
        if (i < n) o << "\nsection\n";
      }
      if (labels.count(i) && i < n) o << "L" << i << ":\n";
      if (i < n) o << "  " << lines[i] << "\n";
    }
    return o.str();
  }
};

}  // namespace

std::string Disassemble(const Payload& p) {
  Render readable{p, false, {}, 0, {}, {}, {}};
  std::string text = readable.Run();
  // Keep the readable form when it gives back the same bytes.
  AssembleOptions opt;
  opt.readFile = [](const std::string&, std::string*) { return false; };
  Assembly a = AssembleText("disasm.qs", text, opt);
  if (a.ok && p.headerOffset > 0 && p.trailingOffset <= static_cast<int64_t>(p.file.size())) {
    build::Bytes stub(p.file.begin(), p.file.begin() + p.headerOffset);
    build::Bytes rebuilt = build::BuildInstaller(stub, a.script, a.installer);
    if (rebuilt.size() == static_cast<size_t>(p.trailingOffset) &&
        std::equal(rebuilt.begin(), rebuilt.end(), p.file.begin())) {
      return text;
    }
  }
  Render exact{p, true, {}, 0, {}, {}, {}};
  return exact.Run();
}

}  // namespace qorv::qs
