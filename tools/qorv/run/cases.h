// Case tables for one installer (`qorv test cases.toml`): for each case the
// arguments, language, box answers and starting state of a run, and what
// must hold afterwards. The format is described in docs/testing.md:
//
//   installer = "setup.qs"          # relative to this file; a .qs is built first
//   [[case]]
//   name = "installs per user"
//   args = ["/D=C:\\Apps\\Tool"]    # optional
//   lang = 1031                     # optional, default 1033
//   answers = [6]                   # optional; answer_default = true
//   [[case.registry]]               # starting state, as in a --state file
//   ...
//   [case.expect]
//   exit_code = 0
//   [[case.expect.registry]]
//   key = 'HKCU\Software\Tool'
//   name = 'Dir'
//   string = 'C:\Apps\Tool'         # or expand, dword, binary, multi; or absent = true
//   [[case.expect.dir]]             # path = ...; absent = true
//   [[case.expect.file]]            # path = ...; absent = true; attributes = ["readonly"]
//   boxes = 1                       # how many message boxes were shown
//   [[case.expect.box]]             # caption, text, style, answer (each optional);
//                                   # listed boxes: exactly these, in this order
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/qorv/run/runner.h"

namespace qorv::run {

struct ExpectedValue {
  std::string root, key, name;
  bool hasName = false;
  bool absent = false;
  Value value;
};

struct ExpectedEntry {
  std::string path;
  bool dir = false;
  bool absent = false;
  uint32_t attributes = 0;  // bits that must be set
};

struct ExpectedBox {
  std::optional<std::string> caption, text;
  std::optional<uint32_t> style;
  std::optional<int32_t> answer;
};

struct Case {
  std::string name;
  int line = 0;
  RunOptions options;  // installer left empty
  std::optional<int> exitCode;
  std::vector<ExpectedValue> registry;
  std::vector<ExpectedEntry> entries;
  std::optional<int> boxCount;  // boxes = N
  bool checkBoxes = false;  // boxes listed: exactly these, in this order
  std::vector<ExpectedBox> boxes;
};

struct CaseFile {
  std::string path;
  std::string installer;  // resolved against the case file's directory; may be empty
  std::vector<Case> cases;
};

// On failure `error` is "file:line: error: message".
bool ParseCaseFile(const std::string& path, CaseFile* out, std::string* error);

// What differs from the expectations, one text per difference (empty: the
// case passed).
std::vector<std::string> CheckCase(const Case& c, const Report& report, const Snapshot& after);

}  // namespace qorv::run
