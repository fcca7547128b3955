// What a run of an installer did: its exit code, every change it made to
// the registry and to drive C:, every message box, and how it ended. The
// host run and the run under Wine both produce one; compared field by
// field, they must be equal.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qorv::run {

// Registry value types by the names reports use.
std::string TypeName(uint32_t type);  // "REG_SZ", ..., or "type 9"
// The inverse; false for a name it does not know.
bool TypeFromName(const std::string& name, uint32_t* type);

// A registry value as both backends can state it: the type, and for the
// string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) the characters as
// UTF-8 (every stored character, embedded and final NULs included); for the
// other types the bytes as stored.
struct Value {
  uint32_t type = 0;
  std::string data;
  bool IsText() const { return type == 1 || type == 2 || type == 7; }
  bool operator==(const Value& o) const { return type == o.type && data == o.data; }
  bool operator!=(const Value& o) const { return !(*this == o); }
};
// "REG_SZ \"C:\\Apps\"", "REG_DWORD 0x0000002a (42)", "REG_BINARY 01 02".
std::string Describe(const Value& v);

struct ValueChange {
  std::string key;   // "HKLM\Software\Example", spelled as stored
  std::string name;  // "" is the key's default value
  Value value;
  bool operator==(const ValueChange& o) const {
    return key == o.key && name == o.name && value == o.value;
  }
};

struct ValueRef {
  std::string key, name;
  bool operator==(const ValueRef& o) const { return key == o.key && name == o.name; }
};

struct AttributeChange {
  std::string path;
  uint32_t before = 0, after = 0;
  bool operator==(const AttributeChange& o) const {
    return path == o.path && before == o.before && after == o.after;
  }
};

struct Box {
  std::string caption, text;  // UTF-8
  uint32_t style = 0;
  int32_t answer = 0;         // the button id the runtime got; 0: no box shown
  bool operator==(const Box& o) const {
    return caption == o.caption && text == o.text && style == o.style && answer == o.answer;
  }
};

// "OK", "Cancel", ... for a button id; "none" for 0.
std::string ButtonName(int32_t id);
// The button a box of this style gives when Enter is pressed.
int32_t DefaultButton(uint32_t style);
// "0x00000024 (YESNO|ICONQUESTION)"
std::string DescribeStyle(uint32_t style);
// "0x00000021 (READONLY|ARCHIVE)"
std::string DescribeAttributes(uint32_t attributes);

struct Report {
  // How the run ended: "exit" (the installer ended with exitCode),
  // "max-steps" (stopped by --max-steps), "timeout" (the Wine run was
  // stopped), "failed" (the installer could not be run at all).
  std::string end = "exit";
  int exitCode = 0;
  uint64_t steps = 0;              // host only: instructions executed
  // max-steps: the loop the run was in, as the range of instruction
  // indices it went round and those instructions, one line each.
  int32_t loopFirst = -1, loopLast = -1;
  std::vector<std::string> loopLines;
  std::vector<std::string> keysCreated, keysDeleted;
  std::vector<ValueChange> valuesWritten;
  std::vector<ValueRef> valuesDeleted;
  std::vector<std::string> dirsCreated, dirsDeleted, filesCreated, filesDeleted;
  std::vector<AttributeChange> attributesChanged;
  std::vector<Box> boxes;
  std::vector<std::string> trace;  // --trace: one line per instruction
  std::string backend = "host";    // "host" or "wine"
};

// The report as people read it (no trailing blank line).
std::string FormatReport(const Report& r);
// The report as JSON (schema: docs/run-report.schema.json).
nlohmann::json ReportToJson(const Report& r);
Report ReportFromJson(const nlohmann::json& j);

// Where two reports differ, one line per difference (the backend, steps
// and trace are not compared: only the Wine run knows no steps).
std::vector<std::string> CompareReports(const Report& a, const Report& b);

}  // namespace qorv::run
