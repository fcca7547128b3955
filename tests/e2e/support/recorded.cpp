// Reads back what a Wine test's scripts recorded, and turns it into the
// code page 1252 the runtime sees in an en_US run.
#include "tests/e2e/support/recorded.h"

#include <gtest/gtest.h>

namespace qorv::e2e {

using cases::RegData;
using cases::RegSnapshot;
using cases::RegValues;

namespace {

// Registry text (UTF-8) as the ANSI calls of an en_US run see it; a
// character code page 1252 lacks is a test failure and becomes '?'.
std::string ToCp1252(const std::string& utf8) {
  std::string ansi;
  if (Utf8ToAnsi(utf8, &ansi)) return ansi;
  ADD_FAILURE() << "registry text " << Quote(utf8) << " holds a character code page 1252 lacks";
  return "?";
}

// A value as the ANSI calls see it: string types turned from UTF-16 into
// code page 1252, terminators included.
RegData ToAnsi(const RegValue& v) {
  RegData d{v.type, {}};
  if (v.type == cases::kRegSz || v.type == cases::kRegExpandSz || v.type == 7) {
    EXPECT_EQ(v.data.size() % 2, 0u) << "odd-sized string data";
    std::string ansi = ToCp1252(Utf16ToUtf8(std::string(v.data.begin(), v.data.end() - v.data.size() % 2)));
    d.bytes.assign(ansi.begin(), ansi.end());
  } else {
    d.bytes = v.data;
  }
  return d;
}

}  // namespace

Recorded::Recorded(WinePrefix& wine) : tree_(wine.RegRead(kTestKeyHkcu)) {}

std::optional<std::string> Recorded::Text(const std::string& name) const {
  std::optional<RegValue> v = tree_ ? tree_->Get("", name) : std::nullopt;
  if (!v) return std::nullopt;
  EXPECT_EQ(v->type, cases::kRegSz) << name;
  return v->Text();
}

size_t Recorded::size() const {
  if (!tree_) return 0;
  auto it = tree_->keys.find("");
  return it == tree_->keys.end() ? 0 : it->second.size();
}

RegSnapshot Recorded::Ansi() const {
  RegSnapshot out;
  if (!tree_) {
    ADD_FAILURE() << kTestKeyHkcu << " does not exist: the run recorded nothing";
    return out;
  }
  for (const auto& [key, values] : tree_->keys) {
    RegValues& converted = out[ToCp1252(key)];
    for (const auto& [name, value] : values) converted[ToCp1252(name)] = ToAnsi(value);
  }
  return out;
}

}  // namespace qorv::e2e
