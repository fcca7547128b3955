/*
 * Turns run reports into text and JSON and back, and compares two reports. Registry values are
 * rendered through ValueToJson, which picks one form (text, dword or hex bytes); Describe reuses
 * that choice for people, so text and JSON always agree. Numeric style, attribute and type codes
 * become names through small tables of value/name pairs, with fallbacks such as "type 8" or
 * "button 12" for codes the tables lack. ReportToJson writes every list even when empty, and
 * ReportFromJson requires those lists, so the two must change together.
 */
#include "tools/qorv/run/report.h"

#include <cstdio>
#include <sstream>

#include "text/message_box.h"
#include "tools/common/text.h"

namespace qorv::run {
namespace {

// A code paired with its name; used for exact lookup in kTypes and for bit-flag rendering in
// Flags.
struct Named {
  uint32_t value;
  const char* name;
};

// The codes are not contiguous (8 to 10 are absent), so TypeName falls back to "type N", and
// TypeFromName parses that form back so a round trip keeps the code.
constexpr Named kTypes[] = {{0, "REG_NONE"},      {1, "REG_SZ"},        {2, "REG_EXPAND_SZ"},
                            {3, "REG_BINARY"},    {4, "REG_DWORD"},     {5, "REG_DWORD_BIG_ENDIAN"},
                            {6, "REG_LINK"},      {7, "REG_MULTI_SZ"},  {11, "REG_QWORD"}};

// Indexed directly by button id, so the order must follow the ids; 0 ("none") is what a host run
// records when no answer is queued and default answering is off.
constexpr const char* kButtons[] = {"none", "OK", "Cancel", "Abort", "Retry", "Ignore",
                                    "Yes",  "No", "Close",  "Help",  "TryAgain", "Continue"};

// Always eight zero-padded digits, e.g. 64 gives "0x00000040"; the buffer holds "0x", eight digits
// and the NUL.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Lowercase two-digit bytes separated by single spaces with no leading space, e.g. bytes 01 FF
// give "01 ff"; empty input gives an empty string, which Describe shows as "(no data)".
std::string HexBytes(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    // Four bytes fit the longest piece, " ff", plus its NUL.
    std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", b);
    out += buf;
  }
  return out;
}

// The inverse of HexBytes: whitespace-separated tokens, each exactly two hex digits. On a bad
// token it returns false with the bytes before that token already in out.
bool ParseHexBytes(const std::string& text, std::string* out) {
  out->clear();
  std::istringstream in(text);
  std::string two;
  while (in >> two) {
    if (two.size() != 2) return false;
    char* end = nullptr;
    long v = std::strtol(two.c_str(), &end, 16);
    // A nonzero character at end means strtol stopped early, as with "0g".
    if (*end) return false;
    *out += static_cast<char>(v);
  }
  return true;
}

// Names every entry whose bits are all set in v, joined by "|" in table order, e.g. attributes
// 0x21 give "READONLY|ARCHIVE". Entries with value 0 are skipped, since they would match anything.
std::string Flags(uint32_t v, const Named* names, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (names[i].value && (v & names[i].value) == names[i].value) {
      if (!out.empty()) out += "|";
      out += names[i].name;
    }
  }
  return out;
}

// A string value's characters as JSON and people see them: one final NUL
// (the usual terminator) dropped; any other NUL stays in the text.
struct TextForm {
  std::string text;
  bool terminated;
};
// "ab\0" gives "ab", terminated; "ab" gives "ab", not terminated; "a\0\0" gives "a\0", terminated.
TextForm SplitTerminator(const std::string& data) {
  if (!data.empty() && data.back() == 0) return {data.substr(0, data.size() - 1), true};
  return {data, false};
}

// A REG_DWORD becomes a number only when it has exactly 4 bytes; any other length falls to hex so
// no byte is lost. "terminated" is written only when false, keeping the usual case short.
nlohmann::json ValueToJson(const Value& v) {
  nlohmann::json j;
  j["type"] = TypeName(v.type);
  if (v.IsText()) {
    TextForm t = SplitTerminator(v.data);
    j["text"] = t.text;
    if (!t.terminated) j["terminated"] = false;
  } else if (v.type == 4 && v.data.size() == 4) {
    uint32_t d = 0;
    // Little-endian: bytes 40 00 00 00 are read from the last down, shifting left each time,
    // giving 0x40.
    for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v.data[i]);
    j["dword"] = d;
  } else {
    j["hex"] = HexBytes(v.data);
  }
  return j;
}

// Reverses ValueToJson: text comes first, then dword, then hex; a missing "terminated" counts as
// true, so the NUL dropped on the way out is appended again.
Value ValueFromJson(const nlohmann::json& j) {
  Value v;
  TypeFromName(j.at("type").get<std::string>(), &v.type);
  if (j.contains("text")) {
    v.data = j["text"].get<std::string>();
    if (j.value("terminated", true)) v.data += '\0';
  } else if (j.contains("dword")) {
    uint32_t d = j["dword"].get<uint32_t>();
    // Least significant byte first, the same order as ValueToJson reads it.
    for (int i = 0; i < 4; ++i) v.data += static_cast<char>((d >> (8 * i)) & 0xFF);
  } else {
    ParseHexBytes(j.value("hex", ""), &v.data);
  }
  return v;
}

// Reports what is in one list and not the other, both ways, matching with operator==. Order and
// repeats are ignored: two equal items in a match one in b. Each check scans the whole other list.
template <typename T, typename F>
void CompareLists(const char* what, const std::vector<T>& a, const std::vector<T>& b, F show,
                  std::vector<std::string>* out) {
  for (const T& x : a) {
    bool found = false;
    for (const T& y : b) found = found || x == y;
    if (!found) out->push_back(std::string(what) + " only in the first: " + show(x));
  }
  for (const T& y : b) {
    bool found = false;
    for (const T& x : a) found = found || x == y;
    if (!found) out->push_back(std::string(what) + " only in the second: " + show(y));
  }
}

}  // namespace

// Unknown codes come back as "type N", e.g. 8 gives "type 8".
std::string TypeName(uint32_t type) {
  for (const Named& t : kTypes)
    if (t.value == type) return t.name;
  return "type " + std::to_string(type);
}

bool TypeFromName(const std::string& name, uint32_t* type) {
  for (const Named& t : kTypes) {
    if (name == t.name) {
      *type = t.value;
      return true;
    }
  }
  // Accepts the fallback form TypeName produces; a non-numeric rest such as "type x" makes stoul
  // throw std::invalid_argument instead of returning false.
  if (name.rfind("type ", 0) == 0) {
    *type = static_cast<uint32_t>(std::stoul(name.substr(5)));
    return true;
  }
  return false;
}

// Built from ValueToJson so the chosen form matches the JSON, e.g. a 4-byte REG_DWORD of 16 gives
// "REG_DWORD 0x00000010 (16)".
std::string Describe(const Value& v) {
  nlohmann::json j = ValueToJson(v);
  std::string out = TypeName(v.type) + " ";
  if (j.contains("text")) {
    out += Quote(j["text"].get<std::string>());
    if (!j.value("terminated", true)) out += " (no terminator)";
  } else if (j.contains("dword")) {
    uint32_t d = j["dword"].get<uint32_t>();
    out += Hex(d) + " (" + std::to_string(d) + ")";
  } else {
    std::string hex = j["hex"].get<std::string>();
    out += hex.empty() ? "(no data)" : hex;
  }
  return out;
}

// Ids 0 to 11 come from kButtons, e.g. 6 gives "Yes"; negative ids and ids from 12 up become
// "button N".
std::string ButtonName(int32_t id) {
  if (id >= 0 && id < static_cast<int32_t>(sizeof kButtons / sizeof *kButtons)) return kButtons[id];
  return "button " + std::to_string(id);
}

int32_t DefaultButton(uint32_t style) {
  // The runtime's own answer under /S: a host run answers as the stub does.
  return qorv::DefaultButton(style);
}

// Splits the style into the box type (bits 0 to 3), the icon (bits 4 to 7), the default button
// (bits 8 to 11) and the named flags, e.g. 0x24 gives "0x00000024 (YESNO|ICONQUESTION)".
std::string DescribeStyle(uint32_t style) {
  static const char* kTypeNames[] = {"OK",    "OKCANCEL", "ABORTRETRYIGNORE",  "YESNOCANCEL",
                                     "YESNO", "RETRYCANCEL", "CANCELTRYCONTINUE"};
  static const Named kIcons[] = {{0x10, "ICONERROR"}, {0x20, "ICONQUESTION"}, {0x30, "ICONWARNING"},
                                 {0x40, "ICONINFORMATION"}};
  static const Named kOther[] = {{0x1000, "SYSTEMMODAL"}, {0x2000, "TASKMODAL"}, {0x4000, "HELP"},
                                 {0x10000, "SETFOREGROUND"}, {0x20000, "DEFAULT_DESKTOP_ONLY"},
                                 {0x40000, "TOPMOST"}, {0x80000, "RIGHT"}, {0x100000, "RTLREADING"},
                                 {0x200000, "SERVICE_NOTIFICATION"}};
  std::string out;
  uint32_t type = style & 0xF;
  // Types 7 to 15 have no name and are shown as "type N".
  out += type < 7 ? kTypeNames[type] : "type " + std::to_string(type);
  for (const Named& i : kIcons)
    if ((style & 0xF0) == i.value) out += std::string("|") + i.name;
  // An icon nibble above 4 has no name and is shown by number: 0x50 gives "icon 5".
  if ((style & 0xF0) > 0x40) out += "|icon " + std::to_string((style >> 4) & 0xF);
  uint32_t def = (style >> 8) & 0xF;
  // The field counts from zero, so 0x100 gives DEFBUTTON2; 0, the first button, is left out.
  if (def) out += "|DEFBUTTON" + std::to_string(def + 1);
  std::string other = Flags(style, kOther, sizeof kOther / sizeof *kOther);
  if (!other.empty()) out += "|" + other;
  return Hex(style) + " (" + out + ")";
}

// E.g. 0x22 gives "0x00000022 (HIDDEN|ARCHIVE)"; 0 gives just "0x00000000".
std::string DescribeAttributes(uint32_t a) {
  static const Named kAttrs[] = {{0x1, "READONLY"},  {0x2, "HIDDEN"},     {0x4, "SYSTEM"},
                                 {0x10, "DIRECTORY"}, {0x20, "ARCHIVE"},   {0x80, "NORMAL"},
                                 {0x100, "TEMPORARY"}, {0x1000, "OFFLINE"}, {0x2000, "NOT_CONTENT_INDEXED"}};
  std::string flags = Flags(a, kAttrs, sizeof kAttrs / sizeof *kAttrs);
  return Hex(a) + (flags.empty() ? "" : " (" + flags + ")");
}

// The first line depends on how the run ended; any end other than exit, max-steps or timeout is
// reported as a failure. Each change list prints only when non-empty.
std::string FormatReport(const Report& r) {
  std::ostringstream o;
  if (r.end == "exit") {
    o << "exit code: " << r.exitCode << "\n";
  } else if (r.end == "max-steps") {
    o << "stopped: the step limit was reached after " << r.steps << " instructions\n";
    // A negative loopFirst means no loop was recorded, so only the stop line is shown.
    if (r.loopFirst >= 0) {
      o << "  in the loop of instructions " << r.loopFirst << " to " << r.loopLast << "\n";
      for (auto& l : r.loopLines) o << "    " << l << "\n";
    }
  } else if (r.end == "timeout") {
    o << "stopped: the run did not end in time\n";
  } else {
    o << "failed: the installer could not be run\n";
  }
  // For max-steps the count is already in the stop line, so it is not repeated; for other ends it
  // prints only when nonzero.
  if (r.steps && r.end != "max-steps") o << "instructions executed: " << r.steps << "\n";
  // Prints the title only for a non-empty list and returns the count so the caller's if can skip
  // the loop.
  auto section = [&](const char* title, size_t n) {
    if (n) o << title << ":\n";
    return n;
  };
  if (section("registry keys created", r.keysCreated.size()))
    for (auto& k : r.keysCreated) o << "  " << k << "\n";
  if (section("registry keys deleted", r.keysDeleted.size()))
    for (auto& k : r.keysDeleted) o << "  " << k << "\n";
  if (section("registry values written", r.valuesWritten.size()))
    for (auto& v : r.valuesWritten)
      o << "  " << v.key << " [" << (v.name.empty() ? "(default)" : v.name) << "] = " << Describe(v.value) << "\n";
  if (section("registry values deleted", r.valuesDeleted.size()))
    for (auto& v : r.valuesDeleted) o << "  " << v.key << " [" << (v.name.empty() ? "(default)" : v.name) << "]\n";
  if (section("directories created", r.dirsCreated.size()))
    for (auto& p : r.dirsCreated) o << "  " << p << "\n";
  if (section("directories deleted", r.dirsDeleted.size()))
    for (auto& p : r.dirsDeleted) o << "  " << p << "\n";
  if (section("files created", r.filesCreated.size()))
    for (auto& p : r.filesCreated) o << "  " << p << "\n";
  if (section("files deleted", r.filesDeleted.size()))
    for (auto& p : r.filesDeleted) o << "  " << p << "\n";
  if (section("attributes changed", r.attributesChanged.size()))
    for (auto& a : r.attributesChanged)
      o << "  " << a.path << ": " << DescribeAttributes(a.before) << " -> " << DescribeAttributes(a.after) << "\n";
  if (section("message boxes", r.boxes.size()))
    for (auto& b : r.boxes)
      o << "  " << Quote(b.caption) << ": " << Quote(b.text) << "\n    style " << DescribeStyle(b.style)
        << ", answer " << b.answer << " (" << ButtonName(b.answer) << ")\n";
  // Message boxes are not counted here: a run that only showed boxes still reports no changes.
  if (r.keysCreated.empty() && r.keysDeleted.empty() && r.valuesWritten.empty() && r.valuesDeleted.empty() &&
      r.dirsCreated.empty() && r.dirsDeleted.empty() && r.filesCreated.empty() && r.filesDeleted.empty() &&
      r.attributesChanged.empty())
    o << "no changes to the registry or the drive\n";
  std::string s = o.str();
  // The final newline is dropped so the caller decides how the text ends.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Optional fields appear only when they mean something: exit_code for an exit, steps for the host
// backend, loop when one was found, trace when recorded. Every list is always written, which
// ReportFromJson relies on.
nlohmann::json ReportToJson(const Report& r) {
  using nlohmann::json;
  json j;
  j["backend"] = r.backend;
  j["end"] = r.end;
  if (r.end == "exit") j["exit_code"] = r.exitCode;
  if (r.backend == "host") j["steps"] = r.steps;
  if (r.loopFirst >= 0) j["loop"] = {{"first", r.loopFirst}, {"last", r.loopLast}, {"instructions", r.loopLines}};
  json reg;
  reg["keys_created"] = r.keysCreated;
  reg["keys_deleted"] = r.keysDeleted;
  // Set explicitly so that an empty list is written as [] rather than null.
  reg["values_written"] = json::array();
  for (auto& v : r.valuesWritten) {
    json x = ValueToJson(v.value);
    x["key"] = v.key;
    x["name"] = v.name;
    reg["values_written"].push_back(x);
  }
  reg["values_deleted"] = json::array();
  for (auto& v : r.valuesDeleted) reg["values_deleted"].push_back({{"key", v.key}, {"name", v.name}});
  j["registry"] = reg;
  json files;
  files["dirs_created"] = r.dirsCreated;
  files["dirs_deleted"] = r.dirsDeleted;
  files["files_created"] = r.filesCreated;
  files["files_deleted"] = r.filesDeleted;
  files["attributes_changed"] = json::array();
  for (auto& a : r.attributesChanged)
    files["attributes_changed"].push_back({{"path", a.path}, {"before", a.before}, {"after", a.after}});
  j["files"] = files;
  j["boxes"] = json::array();
  for (auto& b : r.boxes)
    j["boxes"].push_back({{"caption", b.caption}, {"text", b.text}, {"style", b.style}, {"answer", b.answer}});
  if (!r.trace.empty()) j["trace"] = r.trace;
  return j;
}

// Absent top-level fields take defaults (backend host, end exit, exit code 0, steps 0), but the
// registry, files and boxes objects and their lists are required: at() throws if any is missing.
Report ReportFromJson(const nlohmann::json& j) {
  Report r;
  r.backend = j.value("backend", "host");
  r.end = j.value("end", "exit");
  r.exitCode = j.value("exit_code", 0);
  r.steps = j.value("steps", uint64_t{0});
  if (j.contains("loop")) {
    r.loopFirst = j["loop"].at("first").get<int32_t>();
    r.loopLast = j["loop"].at("last").get<int32_t>();
    r.loopLines = j["loop"].at("instructions").get<std::vector<std::string>>();
  }
  const auto& reg = j.at("registry");
  r.keysCreated = reg.at("keys_created").get<std::vector<std::string>>();
  r.keysDeleted = reg.at("keys_deleted").get<std::vector<std::string>>();
  for (auto& x : reg.at("values_written"))
    r.valuesWritten.push_back({x.at("key").get<std::string>(), x.at("name").get<std::string>(), ValueFromJson(x)});
  for (auto& x : reg.at("values_deleted"))
    r.valuesDeleted.push_back({x.at("key").get<std::string>(), x.at("name").get<std::string>()});
  const auto& files = j.at("files");
  r.dirsCreated = files.at("dirs_created").get<std::vector<std::string>>();
  r.dirsDeleted = files.at("dirs_deleted").get<std::vector<std::string>>();
  r.filesCreated = files.at("files_created").get<std::vector<std::string>>();
  r.filesDeleted = files.at("files_deleted").get<std::vector<std::string>>();
  for (auto& x : files.at("attributes_changed"))
    r.attributesChanged.push_back({x.at("path").get<std::string>(), x.at("before").get<uint32_t>(),
                                   x.at("after").get<uint32_t>()});
  for (auto& x : j.at("boxes"))
    r.boxes.push_back({x.at("caption").get<std::string>(), x.at("text").get<std::string>(),
                       x.at("style").get<uint32_t>(), x.at("answer").get<int32_t>()});
  if (j.contains("trace")) r.trace = j["trace"].get<std::vector<std::string>>();
  return r;
}

// Exit codes are compared only when both runs ended by exit. The change lists are compared as
// sets, but boxes by position, since their order matters.
std::vector<std::string> CompareReports(const Report& a, const Report& b) {
  std::vector<std::string> out;
  if (a.end != b.end) out.push_back("the run ended by " + a.end + " in the first, by " + b.end + " in the second");
  if (a.end == "exit" && b.end == "exit" && a.exitCode != b.exitCode)
    out.push_back("exit code " + std::to_string(a.exitCode) + " in the first, " + std::to_string(b.exitCode) +
                  " in the second");
  auto same = [](const std::string& s) { return s; };
  CompareLists("registry key created", a.keysCreated, b.keysCreated, same, &out);
  CompareLists("registry key deleted", a.keysDeleted, b.keysDeleted, same, &out);
  CompareLists("registry value written", a.valuesWritten, b.valuesWritten,
               [](const ValueChange& v) { return v.key + " [" + v.name + "] = " + Describe(v.value); }, &out);
  CompareLists("registry value deleted", a.valuesDeleted, b.valuesDeleted,
               [](const ValueRef& v) { return v.key + " [" + v.name + "]"; }, &out);
  CompareLists("directory created", a.dirsCreated, b.dirsCreated, same, &out);
  CompareLists("directory deleted", a.dirsDeleted, b.dirsDeleted, same, &out);
  CompareLists("file created", a.filesCreated, b.filesCreated, same, &out);
  CompareLists("file deleted", a.filesDeleted, b.filesDeleted, same, &out);
  CompareLists("attributes changed", a.attributesChanged, b.attributesChanged,
               [](const AttributeChange& c) {
                 return c.path + " " + DescribeAttributes(c.before) + " -> " + DescribeAttributes(c.after);
               },
               &out);
  // The longer count, so extra boxes on either side are reported; e.g. 2 boxes against 3 gives
  // "box 3 only in the second".
  size_t n = std::max(a.boxes.size(), b.boxes.size());
  for (size_t i = 0; i < n; ++i) {
    auto show = [](const Box& x) {
      return Quote(x.caption) + ": " + Quote(x.text) + " style " + DescribeStyle(x.style) + " answer " +
             std::to_string(x.answer);
    };
    if (i >= a.boxes.size()) out.push_back("box " + std::to_string(i + 1) + " only in the second: " + show(b.boxes[i]));
    else if (i >= b.boxes.size()) out.push_back("box " + std::to_string(i + 1) + " only in the first: " + show(a.boxes[i]));
    else if (!(a.boxes[i] == b.boxes[i]))
      out.push_back("box " + std::to_string(i + 1) + ": " + show(a.boxes[i]) + " in the first, " + show(b.boxes[i]) +
                    " in the second");
  }
  return out;
}

}  // namespace qorv::run
