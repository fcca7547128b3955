// Reads back what a Wine test's scripts recorded, and converts between the
// registry's UTF-8 and the code page 1252 the runtime sees in an en_US run.
#include "tests/e2e/support/recorded.h"

#include <gtest/gtest.h>

namespace qorv::e2e {

using cases::RegData;
using cases::RegSnapshot;
using cases::RegValues;

namespace {

// Code page 1252 for the bytes 0x80 to 0x9F (0 where the byte is unused).
constexpr uint16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One UTF-16 unit as the byte the ANSI calls of an en_US run see.
uint8_t ToCp1252(uint16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<uint8_t>(u);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252[i] == u) return static_cast<uint8_t>(0x80 + i);
  }
  if (u >= 0x80 && u < 0xA0) return static_cast<uint8_t>(u);  // unused bytes map to themselves
  ADD_FAILURE() << "registry text holds U+" << std::hex << u << ", which code page 1252 lacks";
  return '?';
}

// A value as the ANSI calls see it: string types turned from UTF-16 into
// code page 1252, unit by unit, terminators included.
RegData ToAnsi(const RegValue& v) {
  RegData d{v.type, {}};
  if (v.type == cases::kRegSz || v.type == cases::kRegExpandSz || v.type == 7) {
    EXPECT_EQ(v.data.size() % 2, 0u) << "odd-sized string data";
    for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
      d.bytes.push_back(ToCp1252(static_cast<uint16_t>(v.data[i] | (v.data[i + 1] << 8))));
    }
  } else {
    d.bytes = v.data;
  }
  return d;
}

}  // namespace

std::string Utf8ToCp1252(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    out += static_cast<char>(ToCp1252(c > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(c)));
  }
  return out;
}

std::string Cp1252ToUtf8(const std::string& ansi) {
  std::string out;
  for (char ch : ansi) {
    uint8_t b = static_cast<uint8_t>(ch);
    uint32_t c = (b >= 0x80 && b < 0xA0 && kCp1252[b - 0x80]) ? kCp1252[b - 0x80] : b;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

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
    RegValues& converted = out[Utf8ToCp1252(key)];
    for (const auto& [name, value] : values) converted[Utf8ToCp1252(name)] = ToAnsi(value);
  }
  return out;
}

}  // namespace qorv::e2e
