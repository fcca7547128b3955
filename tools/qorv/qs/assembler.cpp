// From .qs text to a ScriptBuilder: read every line (following includes and
// substituting definitions), then lay the script out in a fixed order so
// that the same script always gives the same bytes: strings given with
// `string`, the installation-directory texts, the language slots, then the
// instructions' texts in instruction and parameter order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "payload/payload_check.h"
#include "tools/qorv/qs/lexer.h"
#include "tools/qorv/qs/qs.h"
#include "tools/qorv/qs/tables.h"

namespace qorv::qs {

std::string FormatDiagnostic(const Diagnostic& d) {
  std::string s = d.file;
  if (d.line > 0) {
    s += ":" + std::to_string(d.line);
    if (d.column > 0) s += ":" + std::to_string(d.column);
  }
  s += d.severity == Diagnostic::Severity::kError ? ": error: " : ": warning: ";
  s += d.message;
  for (const std::string& from : d.includedFrom) s += "\n  included from " + from;
  return s;
}

namespace {

namespace fs = std::filesystem;
// Include stacks longer than this are refused. The root script counts as one entry of the stack,
// so at most 31 files can be nested below it.
constexpr int kMaxIncludeDepth = 32;

// One entry per file read. Its index in files_ is what Stmt::file holds. includedFrom is the chain
// of "file:line" places that led to it, nearest first.
struct SourceFile {
  std::string name;
  std::vector<std::string> includedFrom;
};

// A line that survived substitution and lexing and is not empty, 'include' or 'define'. file
// indexes files_ and line is 1-based within that file.
struct Stmt {
  int file;
  int line;
  std::vector<Token> tokens;
};

// stmt indexes stmts_ and is used for the unused-block warning. offset is what AddDataBlock
// returned. used is set when an operand names the block.
struct DataDef {
  int stmt;
  int32_t offset = 0;
  bool used = false;
};

// index is the number of instruction lines before the label. A label after the last instruction
// therefore equals instructionCount_ and names nothing.
struct LabelDef {
  int stmt;
  int32_t index;  // instruction index it names
  bool used = false;
};

// Default reader for AssembleOptions::readFile. Binary mode keeps the bytes unchanged. It fails
// when the file cannot be opened or when the input stream ends in a failed state other than end of
// file.
bool ReadFromDisk(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *contents = ss.str();
  // *contents is filled before this check, so the caller may get partial contents together with
  // false.
  return static_cast<bool>(in) || in.eof();
}

class Assembler {
 public:
  // -D values are copied into defines_ first. ReadLines then checks options_.defines, not
  // defines_, to keep a script 'define' from replacing them.
  explicit Assembler(const AssembleOptions& options) : options_(options) {
    if (!options_.readFile) options_.readFile = ReadFromDisk;
    for (const auto& [k, v] : options.defines) defines_[k] = v;
  }

  // text is non-null only for AssembleText; otherwise the script is read by name. The passes must
  // run in this order. Collect needs every statement to number the labels, and Emit needs the
  // labels for forward jumps.
  Assembly Run(const std::string& name, const std::string* text) {
    files_.push_back({name, {}});
    std::string contents;
    if (text) {
      contents = *text;
    } else if (!options_.readFile(name, &contents)) {
      Diagnostic d;
      d.file = name;
      d.message = "cannot read the script";
      out_.diagnostics.push_back(d);
      // An unreadable root script yields a single error with no line. Finish then reports ok =
      // false.
      return Finish();
    }
    // The stack is the chain of files being read right now. Include checks it to refuse cycles.
    std::vector<std::string> stack = {name};
    ReadLines(0, contents, &stack);
    Collect();
    Emit();
    return Finish();
  }

 private:
  // ---- diagnostics ----
  void Report(Diagnostic::Severity sev, int file, int line, int col, const std::string& message) {
    // includedFrom is copied from the file entry, so every diagnostic shows how its file was
    // reached. Under warningsAreErrors a warning becomes an error tagged " [--werror]", which then
    // makes Finish fail.
    Diagnostic d;
    d.severity = sev;
    d.file = files_[file].name;
    d.line = line;
    d.column = col;
    d.message = message;
    d.includedFrom = files_[file].includedFrom;
    if (sev == Diagnostic::Severity::kWarning && options_.warningsAreErrors) {
      d.severity = Diagnostic::Severity::kError;
      d.message += " [--werror]";
    }
    out_.diagnostics.push_back(d);
  }
  void Error(const Stmt& s, int col, const std::string& m) {
    Report(Diagnostic::Severity::kError, s.file, s.line, col, m);
  }
  void Warn(const Stmt& s, int col, const std::string& m) {
    Report(Diagnostic::Severity::kWarning, s.file, s.line, col, m);
  }

  // ok is true only when no diagnostic is an error. A failed assembly carries an empty
  // ScriptBuilder instead of a partly built one. out_ is moved out, so an Assembler gives one
  // result.
  Assembly Finish() {
    out_.ok = std::none_of(out_.diagnostics.begin(), out_.diagnostics.end(),
                           [](const Diagnostic& d) { return d.severity == Diagnostic::Severity::kError; });
    if (!out_.ok) out_.script = build::ScriptBuilder{};
    return std::move(out_);
  }

  // ---- pass 1: lines, includes, definitions ----
  // Replaces $(NAME) by its definition; $$ is a dollar sign.
  bool Substitute(int file, int lineNo, const std::string& in, std::string* out) {
    // Example: with NAME defined as App, "Dir $(NAME) costs $$5" becomes "Dir App costs $5". A '$'
    // followed by anything else is kept. The index jumps past the ')', so a "$(" inside a
    // substituted value is not expanded again. The name ends at the first ')'. On an error the
    // whole line is dropped and the column is the 1-based position of the '$'.
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] != '$') {
        *out += in[i];
        continue;
      }
      if (i + 1 < in.size() && in[i + 1] == '$') {
        *out += '$';
        ++i;
        continue;
      }
      if (i + 1 < in.size() && in[i + 1] == '(') {
        size_t close = in.find(')', i);
        if (close == std::string::npos) {
          Report(Diagnostic::Severity::kError, file, lineNo, static_cast<int>(i) + 1, "'$(' without ')'");
          return false;
        }
        std::string name = in.substr(i + 2, close - i - 2);
        auto it = defines_.find(name);
        if (it == defines_.end()) {
          Report(Diagnostic::Severity::kError, file, lineNo, static_cast<int>(i) + 1,
                 "undefined name $(" + name + ") (define it with 'define' or -D " + name + "=...)");
          return false;
        }
        *out += it->second;
        i = close;
        continue;
      }
      *out += '$';
    }
    return true;
  }

  // Substitution runs before lexing, so a definition may supply quotes or several tokens. Lines
  // are handled in order, so a 'define' affects only the lines after it. 'include' and 'define'
  // lines are consumed here and never reach stmts_.
  void ReadLines(int file, const std::string& contents, std::vector<std::string>* stack) {
    std::istringstream in(contents);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
      ++lineNo;
      std::string line;
      // Substitute has already reported why it failed, so the line is skipped without a second
      // error.
      if (!Substitute(file, lineNo, raw, &line)) continue;
      Stmt s{file, lineNo, {}};
      LexError le;
      if (!SplitLine(line, &s.tokens, &le)) {
        Error(s, le.column, le.message);
        continue;
      }
      if (s.tokens.empty()) continue;
      const Token& head = s.tokens[0];
      if (head.type == Token::Type::kWord && head.text == "include") {
        Include(s, stack);
        continue;
      }
      if (head.type == Token::Type::kWord && head.text == "define") {
        if (s.tokens.size() != 3 || s.tokens[1].type != Token::Type::kWord) {
          Error(s, head.column, "'define' takes a name and a value: define NAME \"value\"");
          continue;
        }
        // -D wins over the script's own definition.
        if (!options_.defines.count(s.tokens[1].text)) defines_[s.tokens[1].text] = s.tokens[2].text;
        continue;
      }
      stmts_.push_back(std::move(s));
    }
  }

  void Include(const Stmt& s, std::vector<std::string>* stack) {
    if (s.tokens.size() != 2 || s.tokens[1].type != Token::Type::kText) {
      Error(s, s.tokens[0].column, "'include' takes one file name in quotes");
      return;
    }
    fs::path base = fs::path(files_[s.file].name).parent_path();
    std::string path = (base / s.tokens[1].text).lexically_normal().string();
    if (std::find(stack->begin(), stack->end(), path) != stack->end()) {
      Error(s, s.tokens[1].column, "include cycle: '" + path + "' is already being read");
      return;
    }
    if (static_cast<int>(stack->size()) >= kMaxIncludeDepth) {
      Error(s, s.tokens[1].column, "includes nested too deeply");
      return;
    }
    std::string contents;
    if (!options_.readFile(path, &contents)) {
      Error(s, s.tokens[1].column, "cannot read include file '" + path + "'");
      return;
    }
    // The new file's chain starts with the including line and continues with the includer's own
    // chain.
    SourceFile f{path, {files_[s.file].name + ":" + std::to_string(s.line)}};
    for (const std::string& up : files_[s.file].includedFrom) f.includedFrom.push_back(up);
    files_.push_back(f);
    stack->push_back(path);
    ReadLines(static_cast<int>(files_.size()) - 1, contents, stack);
    stack->pop_back();
  }

  // ---- pass 2: labels and data names ----
  static bool IsLabelLine(const Stmt& s) {
    // Only a lone word ending in ':' and longer than one character is a label, for example
    // "start:". A lone ":" or "start: x" is not.
    return s.tokens.size() == 1 && s.tokens[0].type == Token::Type::kWord && s.tokens[0].text.size() > 1 &&
           s.tokens[0].text.back() == ':';
  }
  // The first character must be a letter or '_'. Later characters may also be digits, '-' or '.',
  // so "setup-1.main" is accepted.
  static bool IsIdentifier(const std::string& w) {
    if (w.empty() || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) return false;
    return std::all_of(w.begin(), w.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
  }
  bool IsInstruction(const Stmt& s) const {
    const std::string& h = s.tokens[0].text;
    // The same test that Collect uses to count instructions. EmitCode keeps a failed but known
    // instruction for the same reason, so label indices and emitted instructions stay aligned.
    return s.tokens[0].type == Token::Type::kWord && (h == "raw" || OpByMnemonic(h));
  }

  // count is the number of instruction lines seen so far. A label takes that value, so a label
  // before the first instruction is 0. A duplicate label is reported and the first definition is
  // kept.
  void Collect() {
    int32_t count = 0;
    for (size_t i = 0; i < stmts_.size(); ++i) {
      const Stmt& s = stmts_[i];
      if (IsLabelLine(s)) {
        std::string name = s.tokens[0].text.substr(0, s.tokens[0].text.size() - 1);
        if (!IsIdentifier(name) || IsReserved(name)) {
          Error(s, 1 + s.tokens[0].column - 1, "'" + name + "' cannot be a label name");
          continue;
        }
        auto it = labels_.find(name);
        if (it != labels_.end()) {
          const Stmt& first = stmts_[it->second.stmt];
          Error(s, s.tokens[0].column,
                "label '" + name + "' is defined twice (first at " + files_[first.file].name + ":" +
                    std::to_string(first.line) + ")");
          continue;
        }
        labels_[name] = LabelDef{static_cast<int>(i), count};
      } else if (IsInstruction(s)) {
        ++count;
      }
    }
    instructionCount_ = count;
  }

  // These words are operand keywords (next, abort, none, tree, _). A label or data block with such
  // a name could not be told apart from them.
  static bool IsReserved(const std::string& w) {
    static const std::set<std::string> kReserved = {"next", "abort", "none", "tree", "_"};
    return kReserved.count(w) > 0;
  }

  // ---- operands ----
  struct Operand {
    // Keeps the token together with its statement so that operand diagnostics carry a file and
    // line.
    const Stmt* s;
    const Token* t;
  };

  // Returns a string offset. A quoted text goes through Str. "none" becomes -1. "@N" passes N
  // through unchecked. With number set, a bare integer word is stored as its decimal text, so 42
  // becomes the string "42". literal receives the stored text for callers that check it.
  std::optional<int32_t> TextOperand(const Operand& o, build::ScriptBuilder& b, bool number,
                                     std::string* literal = nullptr) {
    const Token& t = *o.t;
    if (t.type == Token::Type::kText) {
      if (t.text.size() > static_cast<size_t>(kTextSize - 1)) {
        Warn(*o.s, t.column,
             "text longer than 1023 characters (" + std::to_string(t.text.size()) + "); it is cut at run time");
      }
      if (literal) *literal = t.text;
      return b.Str(t.text);
    }
    if (t.text == "none") return -1;
    if (t.text.size() > 1 && t.text[0] == '@') {
      if (auto v = ParseInteger(t.text.substr(1))) return *v;
      Error(*o.s, t.column, "expected a string offset after '@', got '" + t.text + "'");
      return std::nullopt;
    }
    if (number && ParseInteger(t.text)) {
      if (literal) *literal = t.text;
      return b.Str(t.text);
    }
    Error(*o.s, t.column,
          std::string(number ? "expected a number, a text in quotes" : "expected a text in quotes") +
              ", none or @offset, got '" + t.text + "'");
    return std::nullopt;
  }

  // A word is parsed by ParseValue against table. On failure the message lists the table's names
  // in table order, each name once even when the table repeats it. A null table accepts numbers
  // only.
  std::optional<int32_t> RawOperand(const Operand& o, const ConstantTable* table) {
    const Token& t = *o.t;
    if (t.type == Token::Type::kText) {
      Error(*o.s, t.column, "expected a number or a name, not a text");
      return std::nullopt;
    }
    std::string bad;
    if (auto v = ParseValue(t.text, table, &bad)) return static_cast<int32_t>(*v);
    std::string msg = "unknown name '" + bad + "'";
    if (table && !table->empty()) {
      msg += " (expected a number or one of:";
      std::set<std::string> seen;
      for (const Constant& c : *table) {
        if (seen.insert(c.name).second) msg += std::string(" ") + c.name;
      }
      msg += ")";
    } else {
      msg += " (expected a number)";
    }
    Error(*o.s, t.column, msg);
    return std::nullopt;
  }

  // Jump encoding. 0 means next and NEXT_ABORT means abort. [name] with variable index 3 becomes
  // -4. A label becomes its index + 1, so a label on instruction 0 stores 1 and 0 stays free for
  // next. A bare integer is stored as written, after CheckStoredNext warns about it.
  std::optional<int32_t> NextOperand(const Operand& o) {
    const Token& t = *o.t;
    if (t.type == Token::Type::kText) {
      Error(*o.s, t.column, "expected a label, next, abort or [variable], not a text");
      return std::nullopt;
    }
    if (t.text == "next") return 0;
    if (t.text == "abort") return NEXT_ABORT;
    if (t.text.size() > 2 && t.text.front() == '[' && t.text.back() == ']') {
      std::string name = t.text.substr(1, t.text.size() - 2);
      auto v = VariableByName(name);
      if (!v) {
        Error(*o.s, t.column, "unknown variable '" + name + "'");
        return std::nullopt;
      }
      return -(*v + 1);
    }
    if (auto v = ParseInteger(t.text)) {
      CheckStoredNext(o, *v);
      return *v;
    }
    auto it = labels_.find(t.text);
    if (it == labels_.end()) {
      Error(*o.s, t.column, "unknown label '" + t.text + "'");
      return std::nullopt;
    }
    it->second.used = true;
    // Only a warning: the value is still stored, and CheckFlow treats it as running past the end.
    if (it->second.index >= instructionCount_) {
      Warn(*o.s, t.column, "jump target past the end: label '" + t.text + "' names no instruction");
    }
    return it->second.index + 1;
  }

  // Only warns, for numbers written directly. A stored value v names instruction v - 1, which is
  // why the message prints v - 1.
  void CheckStoredNext(const Operand& o, int32_t v) {
    switch (CheckNext(v, instructionCount_)) {
      case NextFault::kPastTheEnd:
        Warn(*o.s, o.t->column,
             "jump target past the end: " + std::to_string(v) + " names instruction " + std::to_string(v - 1) +
                 " of " + std::to_string(instructionCount_));
        break;
      case NextFault::kNoSuchVariable:
        Warn(*o.s, o.t->column, "variable index " + std::to_string(NextVariable(v)) + " is outside 0-24");
        break;
      case NextFault::kNone: break;
    }
  }

  // A name is tried first, then an integer. An integer outside 0-24 is warned about but kept.
  // Quoted texts are always an error here.
  std::optional<int32_t> VarOperand(const Operand& o) {
    const Token& t = *o.t;
    if (t.type == Token::Type::kWord) {
      if (auto v = VariableByName(t.text)) return *v;
      if (auto v = ParseInteger(t.text)) {
        if (!IsVariableIndex(*v)) {
          Warn(*o.s, t.column, "variable index " + std::to_string(*v) + " is outside 0-24");
        }
        return *v;
      }
    }
    Error(*o.s, t.column, "unknown variable '" + t.text + "' (expected v0 to v19, CmdLine, InstallDir, "
                          "OutputDir, ExeDir or Language)");
    return std::nullopt;
  }

  // The data loop in Emit runs before EmitCode, so an instruction may name a block defined later
  // in the script. A bare integer is taken as a raw offset.
  std::optional<int32_t> DataOperand(const Operand& o) {
    const Token& t = *o.t;
    if (t.type == Token::Type::kWord) {
      if (auto v = ParseInteger(t.text)) return *v;
      auto it = data_.find(t.text);
      if (it != data_.end()) {
        it->second.used = true;
        return it->second.offset;
      }
    }
    Error(*o.s, t.column, "unknown data block '" + t.text + "'");
    return std::nullopt;
  }

  // "LOW,HIGH" packs HIGH into the upper 16 bits. Example: "6,7" gives (7 << 16) | 6 = 458758.
  // Both halves must be at most 0xFFFF. Without a comma the single value goes through RawOperand
  // with no range check.
  std::optional<int32_t> ButtonsOperand(const Operand& o) {
    const Token& t = *o.t;
    if (t.type == Token::Type::kWord) {
      size_t comma = t.text.find(',');
      if (comma == std::string::npos) return RawOperand(o, &kButtonIds);
      std::string bad;
      auto lo = ParseValue(t.text.substr(0, comma), &kButtonIds, &bad);
      auto hi = lo ? ParseValue(t.text.substr(comma + 1), &kButtonIds, &bad) : std::nullopt;
      if (lo && hi && *lo <= 0xFFFF && *hi <= 0xFFFF) return static_cast<int32_t>((*hi << 16) | *lo);
    }
    Error(*o.s, t.column, "expected buttons as LOW,HIGH (for example yes,no), got '" + t.text + "'");
    return std::nullopt;
  }

  // ---- pass 3: emit ----
  void Emit() {
    build::ScriptBuilder& b = out_.script;
    // The checksum bit is on unless a 'checksum' or 'flags' line changes it.
    uint32_t flags = kFlagChecksum;
    bool sawLanguage = false;

    // Strings given as they lie, first.
    for (const Stmt& s : stmts_) {
      if (Head(s) != "string") continue;
      if (s.tokens.size() != 2 || s.tokens[1].type != Token::Type::kText) {
        Error(s, s.tokens[0].column, "'string' takes one text in quotes");
        continue;
      }
      b.AppendString(s.tokens[1].text);
    }
    // The installation directory's texts.
    for (const Stmt& s : stmts_) {
      if (Head(s) != "install-dir") continue;
      if (s.tokens.size() != 2) {
        Error(s, s.tokens[0].column, "'install-dir' takes one text: install-dir \"{ProgramFiles}\\Name\"");
        continue;
      }
      // Each 'install-dir' line sets defaultDir, so the last valid line wins.
      if (auto v = TextOperand({&s, &s.tokens[1]}, b, false)) b.defaultDir = *v;
    }
    for (const Stmt& s : stmts_) {
      if (Head(s) != "install-dir-key") continue;
      if (s.tokens.size() != 4) {
        Error(s, s.tokens[0].column, "'install-dir-key' takes a root, a key and a value name");
        continue;
      }
      // All three operands are read before any test, so each bad one gets its own diagnostic.
      auto root = RawOperand({&s, &s.tokens[1]}, &kRoots);
      auto key = TextOperand({&s, &s.tokens[2]}, b, false);
      auto value = TextOperand({&s, &s.tokens[3]}, b, false);
      if (root && key && value) {
        b.dirKeyRoot = *root;
        b.dirKeyName = *key;
        b.dirValueName = *value;
      }
    }
    // Languages, in order, each with its slots.
    std::vector<build::Language> languages;
    for (const Stmt& s : stmts_) {
      const std::string h = Head(s);
      if (h == "language") {
        sawLanguage = true;
        build::Language l;
        std::optional<int32_t> id;
        if (s.tokens.size() == 2 && s.tokens[1].type == Token::Type::kWord) id = ParseInteger(s.tokens[1].text);
        if (!id || *id < 0 || *id > 0xFFFF) {
          Error(s, s.tokens.size() > 1 ? s.tokens[1].column : s.tokens[0].column,
                "'language' takes a language id from 0 to 65535 (for example 1033)");
          // The bad id is replaced by 0 so that the language still exists. Its following slot
          // lines attach to it instead of each reporting "belongs to a language".
          id = 0;
        }
        l.id = static_cast<uint16_t>(*id);
        languages.push_back(l);
        continue;
      }
      // A head that is neither a slot name nor "slot" yields no slot. It is skipped here and left
      // to EmitCode.
      std::optional<int> slot = SlotByName(h);
      size_t textAt = 1;
      if (h == "slot") {
        // "slot N text": N must be a number from 0 to kLanguageSlotCount - 1, and the text is the
        // third token.
        auto n = s.tokens.size() == 3 ? ParseInteger(s.tokens[1].text) : std::nullopt;
        if (!n || *n < 0 || *n >= kLanguageSlotCount) {
          Error(s, s.tokens[0].column, "'slot' takes a slot number from 0 to 17 and a text");
          continue;
        }
        slot = *n;
        textAt = 2;
      }
      if (!slot) continue;
      if (s.tokens.size() != textAt + 1) {
        Error(s, s.tokens[0].column, "'" + h + "' takes one text");
        continue;
      }
      if (languages.empty()) {
        Error(s, s.tokens[0].column, "'" + h + "' belongs to a language: write 'language ID' first");
        continue;
      }
      build::Language& l = languages.back();
      // A slot may be held as text or as a raw offset, so both maps are checked for a duplicate.
      if (l.slots.count(*slot) || l.rawSlots.count(*slot)) {
        Error(s, s.tokens[0].column, "slot " + std::to_string(*slot) + " is given twice for this language");
        continue;
      }
      const Token& t = s.tokens[textAt];
      // Quoted texts are kept in slots for AddLanguage to lay out. none and @offset go through
      // TextOperand and land in rawSlots as numbers.
      if (t.type == Token::Type::kText) {
        if (t.text.size() > static_cast<size_t>(kTextSize - 1)) {
          Warn(s, t.column, "text longer than 1023 characters (" + std::to_string(t.text.size()) + ")");
        }
        l.slots[*slot] = t.text;
      } else if (auto v = TextOperand({&s, &t}, b, false)) {
        l.rawSlots[*slot] = *v;
      }
    }
    // Languages are handed over only after all their slots are collected, in script order.
    for (const build::Language& l : languages) b.AddLanguage(l);
    if (!sawLanguage) {
      // Attached to the root file with no line, since no statement is at fault.
      Report(Diagnostic::Severity::kError, 0, 0, 0, "no language: write at least one 'language ID' line");
    }
    // Data blocks, in order.
    for (size_t i = 0; i < stmts_.size(); ++i) {
      const Stmt& s = stmts_[i];
      const std::string h = Head(s);
      if (h != "data" && h != "data-raw") continue;
      const bool raw = h == "data-raw";
      // Token layouts: "data NAME how what" and "data-raw hex what". The last token must be
      // quoted.
      const size_t need = raw ? 3 : 4;
      if (s.tokens.size() != need || s.tokens[need - 1].type != Token::Type::kText) {
        Error(s, s.tokens[0].column,
              raw ? "'data-raw' takes hex \"..\"" : "'data' takes a name, file, hex or text, and a text");
        continue;
      }
      // Unnamed data-raw blocks never enter data_. They cannot be referenced by name and get no
      // unused warning.
      std::string name = raw ? "" : s.tokens[1].text;
      if (!raw && (!IsIdentifier(name) || IsReserved(name))) {
        Error(s, s.tokens[1].column, "'" + name + "' cannot be a data block name");
        continue;
      }
      if (!raw && data_.count(name)) {
        Error(s, s.tokens[1].column, "data block '" + name + "' is defined twice");
        continue;
      }
      build::Bytes bytes;
      const Token& how = s.tokens[need - 2];
      const Token& what = s.tokens[need - 1];
      if (how.text == "hex") {
        if (!ParseHex(what.text, &bytes)) {
          Error(s, what.column, "expected pairs of hex digits, got " + QuoteText(what.text));
          continue;
        }
      } else if (how.text == "text" && !raw) {
        // The text's bytes are stored exactly, with no terminator added here.
        bytes.assign(what.text.begin(), what.text.end());
      } else if (how.text == "file" && !raw) {
        // Resolved against the directory of the script file holding this line, like 'include'.
        fs::path base = fs::path(files_[s.file].name).parent_path();
        std::string path = (base / what.text).lexically_normal().string();
        std::string contents;
        if (!options_.readFile(path, &contents)) {
          Error(s, what.column, "cannot read data file '" + path + "'");
          continue;
        }
        bytes.assign(contents.begin(), contents.end());
      } else {
        Error(s, how.column, "expected file, hex or text, got '" + how.text + "'");
        continue;
      }
      int32_t offset = raw ? b.AddRawData(bytes) : b.AddDataBlock(bytes);
      if (!raw) data_[name] = DataDef{static_cast<int>(i), offset};
    }
    // Settings of the file.
    for (const Stmt& s : stmts_) {
      const std::string h = Head(s);
      // These settings apply in script order. 'checksum' replaces only the two checksum bits. A
      // later 'flags' replaces the whole word, checksum bits included.
      if (h == "checksum") {
        constexpr uint32_t kAlways = kFlagChecksum | kFlagForceChecksum;
        static const ConstantTable kChecksum = {{"off", 0, 0}, {"on", kFlagChecksum, 0}, {"always", kAlways, 0}};
        if (s.tokens.size() != 2) {
          Error(s, s.tokens[0].column, "'checksum' takes off, on or always");
          continue;
        }
        if (auto v = RawOperand({&s, &s.tokens[1]}, &kChecksum)) flags = (flags & ~kAlways) | (*v & kAlways);
      } else if (h == "flags") {
        if (s.tokens.size() != 2) {
          Error(s, s.tokens[0].column, "'flags' takes one number");
          continue;
        }
        if (auto v = RawOperand({&s, &s.tokens[1]}, nullptr)) flags = static_cast<uint32_t>(*v);
      } else if (h == "execution-level") {
        // What the installer's manifest asks Windows for; the builder
        // writes it into the stub.
        static const std::pair<const char*, build::ExecutionLevel> kLevels[] = {
            {"admin", build::ExecutionLevel::Admin},
            {"user", build::ExecutionLevel::User},
            {"highest", build::ExecutionLevel::Highest}};
        if (s.tokens.size() != 2) {
          Error(s, s.tokens[0].column, "'execution-level' takes admin, user or highest");
          continue;
        }
        bool known = false;
        for (const auto& [name, level] : kLevels) {
          if (s.tokens[1].type == Token::Type::kWord && s.tokens[1].text == name) {
            out_.installer.executionLevel = level;
            known = true;
          }
        }
        if (!known) {
          Error(s, s.tokens[1].column,
                "unknown execution level '" + s.tokens[1].text + "' (expected admin, user or highest)");
        }
      } else if (h == "options") {
        if (s.tokens.size() != 2) {
          Error(s, s.tokens[0].column, "'options' takes names joined by | or a number");
          continue;
        }
        // Names joined by | are parsed against kOptionBits. The cast to unsigned also rejects
        // negatives: -1 becomes 0xFFFFFFFF, which is above 0xFF.
        if (auto v = RawOperand({&s, &s.tokens[1]}, &kOptionBits)) {
          if (static_cast<uint32_t>(*v) > 0xFF) {
            Error(s, s.tokens[1].column, "the option byte holds 0 to 255");
          } else {
            b.optionByte = static_cast<uint8_t>(*v);
          }
        }
      }
    }
    out_.installer.flags = flags;
    if (flags & ~kFlagsKnown) {
      Warn(stmts_.empty() ? Stmt{0, 0, {}} : FindHead("flags"), 0,
           "flags above bit 3 make the header unrecognisable: the installer will not start");
    }

    // Runs after the data blocks and settings, so data names resolve. Labels were already numbered
    // by Collect.
    EmitCode(b);

    // The used marks are set by operands in EmitCode, so these checks must come after it. The maps
    // are ordered, so warnings come in name order.
    for (const auto& [name, l] : labels_) {
      if (!l.used) Warn(stmts_[l.stmt], stmts_[l.stmt].tokens[0].column, "label '" + name + "' is never used");
    }
    for (const auto& [name, d] : data_) {
      if (!d.used) Warn(stmts_[d.stmt], stmts_[d.stmt].tokens[1].column, "data block '" + name + "' is never used");
    }
  }

  Stmt FindHead(const std::string& h) const {
    for (const Stmt& s : stmts_) {
      if (Head(s) == h) return s;
    }
    return Stmt{0, 0, {}};
  }

  // A line that opens with a quoted text gets an empty head. No setting matches it, and EmitCode
  // reports it as an unknown instruction.
  static std::string Head(const Stmt& s) {
    return s.tokens[0].type == Token::Type::kWord ? s.tokens[0].text : "";
  }

  // Spaces, tabs and commas are skipped, so "0a, FF" gives {0x0A, 0xFF}. Every character is
  // validated before any byte is pushed, so out is untouched when this returns false.
  static bool ParseHex(const std::string& text, build::Bytes* out) {
    std::string digits;
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == ',') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      digits += c;
    }
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
      out->push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
  }

  // first is -2 while waiting for the next instruction, -1 for no code, otherwise an instruction
  // index.
  struct SectionDef {
    const Stmt* s;
    int32_t first;  // -2: waiting for the next instruction
  };

  // A section without "at" takes the index of the next emitted instruction. A new 'section' line
  // first turns every waiting section into -1. Example: "section a", "section b", then an
  // instruction: a gets -1 and b gets 0.
  void EmitCode(build::ScriptBuilder& b) {
    std::vector<SectionDef> sections;
    std::vector<std::array<int32_t, 7>> code;
    static const std::set<std::string> kHandled = {
        "string", "install-dir", "install-dir-key", "language", "slot", "data", "data-raw",
        "checksum", "flags", "options", "execution-level"};
    for (const Stmt& s : stmts_) {
      const std::string h = Head(s);
      if (IsLabelLine(s) || kHandled.count(h) || SlotByName(h)) continue;
      if (h == "section") {
        for (SectionDef& d : sections) {
          if (d.first == -2) d.first = -1;  // a section with no code of its own
        }
        size_t at = 1;
        // A second token other than "at" is the name. It is only checked to be an identifier.
        if (s.tokens.size() > 1 && s.tokens[1].text != "at") {
          if (!IsIdentifier(s.tokens[1].text)) {
            Error(s, s.tokens[1].column, "'" + s.tokens[1].text + "' cannot be a section name");
            continue;
          }
          at = 2;
        }
        if (s.tokens.size() == at) {
          sections.push_back({&s, -2});
        } else if (s.tokens.size() == at + 2 && s.tokens[at].text == "at") {
          const Token& t = s.tokens[at + 1];
          std::optional<int32_t> first;
          if (t.text == "none") {
            first = -1;
          } else if (auto v = ParseInteger(t.text)) {
            first = *v;
          } else if (labels_.count(t.text)) {
            labels_[t.text].used = true;
            first = labels_[t.text].index;
          } else {
            Error(s, t.column, "unknown label '" + t.text + "'");
          }
          if (first) sections.push_back({&s, *first});
        } else {
          Error(s, s.tokens[0].column, "expected: section [NAME] [at LABEL|none|INDEX]");
        }
        continue;
      }
      std::array<int32_t, 7> ins{};
      bool ok = h == "raw" ? RawInstruction(s, b, &ins) : Instruction(s, b, &ins);
      // A failed known instruction is still emitted, with its unread fields left 0. This keeps
      // indices equal to Collect's count and the labels. Unknown heads were not counted, so they
      // are dropped.
      if (!ok && !OpByMnemonic(h) && h != "raw") continue;  // reported already
      for (SectionDef& d : sections) {
        if (d.first == -2) d.first = static_cast<int32_t>(code.size());
      }
      code.push_back(ins);
      b.Emit(ins[0], ins[1], ins[2], ins[3], ins[4], ins[5], ins[6]);
    }
    // Sections still waiting at the end have no instruction after them and get -1.
    for (SectionDef& d : sections) {
      if (d.first == -2) d.first = -1;
      b.AddSection(d.first);
    }
    CheckFlow(sections, code);
  }

  // The first operand is the opcode and up to six parameters follow. Fields not given stay 0.
  // Labels and data names are accepted only after the opcode. A label stores index + 1, as a jump
  // would.
  bool RawInstruction(const Stmt& s, build::ScriptBuilder& b, std::array<int32_t, 7>* ins) {
    if (s.tokens.size() < 2 || s.tokens.size() > 8) {
      Error(s, s.tokens[0].column, "'raw' takes an opcode and up to six parameters");
      return false;
    }
    bool ok = true;
    for (size_t i = 1; i < s.tokens.size(); ++i) {
      const Token& t = s.tokens[i];
      std::optional<int32_t> v;
      if (t.type == Token::Type::kText) {
        v = b.Str(t.text);
      } else if (t.text == "none") {
        v = -1;
      } else if (auto n = ParseInteger(t.text)) {
        v = n;
      } else if (t.text.size() > 1 && t.text[0] == '@' && ParseInteger(t.text.substr(1))) {
        v = ParseInteger(t.text.substr(1));
      } else if (labels_.count(t.text) && i > 1) {
        labels_[t.text].used = true;
        v = labels_[t.text].index + 1;
      } else if (data_.count(t.text) && i > 1) {
        data_[t.text].used = true;
        v = data_[t.text].offset;
      } else {
        Error(s, t.column, "expected a number, a text, a label or a data block, got '" + t.text + "'");
        ok = false;
        continue;
      }
      (*ins)[i - 1] = *v;
    }
    return ok;
  }

  // Operand count must lie within required..params. Operand k goes to field k + 1, and omitted
  // trailing fields stay 0.
  bool Instruction(const Stmt& s, build::ScriptBuilder& b, std::array<int32_t, 7>* ins) {
    const OpInfo* op = OpByMnemonic(Head(s));
    if (!op) {
      Error(s, s.tokens[0].column, "unknown instruction or setting '" + Head(s) + "'");
      return false;
    }
    (*ins)[0] = op->opcode;
    const int given = static_cast<int>(s.tokens.size()) - 1;
    if (given < op->required || given > op->params) {
      std::string want = op->required == op->params
                             ? std::to_string(op->params)
                             : std::to_string(op->required) + " to " + std::to_string(op->params);
      Error(s, s.tokens[0].column,
            "'" + std::string(op->mnemonic) + "' takes " + want + " operand" + (op->params == 1 ? "" : "s") +
                ", got " + std::to_string(given));
      return false;
    }
    auto tok = [&](int k) { return Operand{&s, &s.tokens[k + 1]}; };
    bool ok = true;
    std::optional<int32_t> formatLiteralAt;
    // Parameters whose kind depends on another are read after it; `known`
    // holds those others for EffectiveKind.
    int32_t known[kParamCount] = {};
    // Some parameters change the kind of others, so they are read first into known for
    // EffectiveKind. These are the register write's field 4, the stack action and depth, and the
    // delete's "tree" word. With only two stack operands the depth is 0.
    if (op->opcode == OP_REG_WRITE) {
      auto k = RawOperand(tok(4), &kRegKinds);
      ok = ok && k;
      known[4] = k.value_or(0);
    }
    if (op->opcode == OP_STACK) {
      auto a = RawOperand(tok(1), &kStackActions);
      auto d = given > 2 ? RawOperand(tok(2), nullptr) : std::optional<int32_t>(0);
      ok = ok && a && d;
      known[1] = a.value_or(0);
      known[2] = d.value_or(0);
    }
    if (op->opcode == OP_REG_DELETE) {
      const Token& t = s.tokens[3];
      known[2] = t.type == Token::Type::kWord && t.text == "tree" ? kTreeSelector : 0;
    }
    for (int k = 0; k < given; ++k) {
      const Operand o = tok(k);
      std::optional<int32_t> v;
      switch (EffectiveKind(*op, k, known)) {
        case Kind::kUnused:
          // "_" is a placeholder that stores 0 in a parameter the instruction does not use.
          v = o.t->text == "_" ? std::optional<int32_t>(0) : RawOperand(o, nullptr);
          break;
        case Kind::kText: {
          std::string literal;
          v = TextOperand(o, b, false, &literal);
          // A quoted format for OP_FORMAT_INT is checked with IsIntFormat. A literal holding any
          // byte at or above CODE_WINDOW is not checked.
          if (v && op->opcode == OP_FORMAT_INT && k == 1 && o.t->type == Token::Type::kText) {
            bool hasCode = std::any_of(literal.begin(), literal.end(),
                                       [](char c) { return static_cast<uint8_t>(c) >= CODE_WINDOW; });
            if (!hasCode && !IsIntFormat(literal)) {
              Warn(s, o.t->column,
                   "format " + QuoteText(literal) + " is refused at run time (it reads a second argument, or one "
                   "that is not a 32-bit integer)");
            }
          }
          break;
        }
        case Kind::kNumber:
          v = TextOperand(o, b, true);
          break;
        case Kind::kRaw:
          if ((op->opcode == OP_REG_WRITE && k == 4) || (op->opcode == OP_STACK && (k == 1 || k == 2))) {
            // Reuses the value parsed above, so a bad operand is not reported twice.
            v = known[k];  // read above
          } else {
            v = RawOperand(o, op->constants[k]);
          }
          break;
        case Kind::kNext:
          v = NextOperand(o);
          break;
        case Kind::kVar:
          v = VarOperand(o);
          break;
        case Kind::kData:
          v = DataOperand(o);
          break;
        case Kind::kButtons:
          v = ButtonsOperand(o);
          break;
        case Kind::kTree:
          v = kTreeSelector;
          break;
        case Kind::kRegData:
        case Kind::kRegName:
        case Kind::kStackItem:
          break;  // EffectiveKind resolves these
      }
      // A bad operand leaves its field 0, and the loop goes on so that every bad operand is
      // reported.
      if (!v) {
        ok = false;
        continue;
      }
      (*ins)[k + 1] = *v;
    }
    return ok;
  }

  // Warns for each section whose run can go past the last instruction.
  void CheckFlow(const std::vector<SectionDef>& sections, const std::vector<std::array<int32_t, 7>>& code) {
    const int32_t n = static_cast<int32_t>(code.size());
    for (const SectionDef& d : sections) {
      if (d.first < 0 || d.first >= n) continue;
      std::vector<bool> seen(n, false);
      std::vector<int32_t> todo = {d.first};
      bool runsOff = false;
      while (!todo.empty() && !runsOff) {
        int32_t i = todo.back();
        todo.pop_back();
        if (i >= n) {
          runsOff = true;
          break;
        }
        if (i < 0 || seen[i]) continue;
        seen[i] = true;
        const auto& c = code[i];
        auto follow = [&](int32_t next) {
          // follow decodes the jump encoding: 0 goes to i + 1, and a positive k goes to
          // instruction k - 1. Example: at i = 5, a jump storing 3 visits instruction 2. Negative
          // values are not followed.
          if (next == NEXT_ABORT || next < 0) return;  // abort, or a target read at run time
          todo.push_back(next == 0 ? i + 1 : next - 1);
        };
        const int32_t* p = &c[1];
        switch (c[0]) {
          case OP_RETURN: case OP_ABORT: case OP_QUIT: break;
          case OP_JUMP: follow(p[0]); break;
          case OP_IF_FILE_EXISTS: follow(p[1]); follow(p[2]); break;
          case OP_IF_ERROR: follow(p[0]); follow(p[1]); break;
          case OP_MESSAGE_BOX: follow(p[3]); follow(p[4]); todo.push_back(i + 1); break;  // no box: goes on
          case OP_STR_EQUAL: follow(p[2]); follow(p[3]); break;
          case OP_COMPARE_INT: case OP_COMPARE_UINT: follow(p[2]); follow(p[3]); follow(p[4]); break;
          default:
            // Opcodes unknown to OpByCode end the path here instead of falling through.
            if (!OpByCode(c[0])) break;  // an invalid instruction aborts
            todo.push_back(i + 1);
        }
      }
      if (runsOff) {
        Warn(*d.s, d.s->tokens[0].column, "this section can run past the last instruction (end it with return)");
      }
    }
  }

  AssembleOptions options_;
  // -D values plus the script's own definitions, the -D entries never replaced.
  std::map<std::string, std::string> defines_;
  // Index 0 is the root script. Included files are appended as they are opened.
  std::vector<SourceFile> files_;
  std::vector<Stmt> stmts_;
  std::map<std::string, LabelDef> labels_;
  std::map<std::string, DataDef> data_;
  // Set by Collect and used by NextOperand and CheckStoredNext for range warnings.
  int32_t instructionCount_ = 0;
  Assembly out_;
};

}  // namespace

// Each call builds a fresh Assembler, which is used for a single Run.
Assembly AssembleFile(const std::string& path, const AssembleOptions& options) {
  return Assembler(options).Run(path, nullptr);
}

// name appears in diagnostics and serves as the base directory for includes and data files. The
// text is assembled without reading name.
Assembly AssembleText(const std::string& name, const std::string& text, const AssembleOptions& options) {
  return Assembler(options).Run(name, &text);
}

}  // namespace qorv::qs
