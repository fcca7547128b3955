// What the scripts of a Wine test recorded under HKCU\Software\QorvE2E,
// read back from the prefix once, and seen two ways: as the registry keeps
// it (texts in UTF-8), or as the program's ANSI calls saw it in an en_US
// run (code page 1252), for the group tables' exact comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/cases/recorder.h"
#include "tests/e2e/support/wine_harness.h"
#include "tools/common/text.h"

namespace qorv::e2e {

class Recorded {
 public:
  explicit Recorded(WinePrefix& wine);

  bool exists() const { return tree_.has_value(); }
  // The text of a value of the key itself; a test failure when the value
  // is there but not REG_SZ.
  std::optional<std::string> Text(const std::string& name) const;
  // How many values the key itself holds.
  size_t size() const;
  // Everything below the key as code page 1252: key paths, value names and
  // string data, terminators included. A failure when nothing was recorded.
  cases::RegSnapshot Ansi() const;

 private:
  std::optional<RegTree> tree_;
};

// A code page 1252 name (what the runtime sees) as UTF-8 (names on the
// Linux side of drive_c).
inline std::string Cp1252ToUtf8(const std::string& ansi) { return AnsiToUtf8(ansi); }

}  // namespace qorv::e2e
