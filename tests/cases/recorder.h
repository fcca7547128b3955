// Shared machinery of the group case tables. The tables build one
// installer per instruction group that runs every case and records what it
// saw into the registry; the host unit tests and the Wine end-to-end tests
// run the very same installer and compare the same expectations, so that
// the host backend is held against Windows.
//
// A case records:
// - whether ErrorFlag grew by exactly the expected amount: ErrorFlag is set
//   to minus that amount before the case (OP_IF_ERROR's raw p2), so that it
//   reads 0 afterwards exactly when the case added that much, which the
//   next OP_IF_ERROR tells apart;
// - the texts of the variables it names, as REG_SZ values written with
//   OP_REG_WRITE kind 1.
// Host-only; uses the standard library and GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cases/script_kit.h"

namespace qorv::cases {

// Texts of the language table every group script carries.
constexpr char kCaption[] = "Qorv Group Cases";
constexpr char kSlot14[] = "Stack exchange reached below the bottom (slot 14)";

// A script with one language table (1033), slot 6 and slot 14 set.
inline ScriptBuilder NewScript() {
  ScriptBuilder s;
  s.AddLanguage(Lang(1033, kCaption, kSlot14));
  return s;
}

// Two-digit case numbers keep the records in table order.
inline std::string Numbered(const std::string& prefix, size_t i) {
  std::string n = std::to_string(i);
  return prefix + " " + (n.size() < 2 ? "0" : "") + n;
}

// Ends the script and makes it section 0.
inline void Finish(ScriptBuilder& s) {
  s.Emit(OP_RETURN);
  s.AddSection(0);
}

// ---- Registry data as the ANSI calls see it --------------------------------------

// One value: its type and its bytes; strings in the ANSI code page (1252),
// with whatever terminator was stored.
struct RegData {
  uint32_t type = 0;
  Bytes bytes;
  bool operator==(const RegData& o) const { return type == o.type && bytes == o.bytes; }
  bool operator!=(const RegData& o) const { return !(*this == o); }
};
using RegValues = std::map<std::string, RegData>;      // value name ("" default) -> data
using RegSnapshot = std::map<std::string, RegValues>;  // subkey path ("" the key) -> values

inline RegData Text(uint32_t type, const std::string& text) {
  RegData d{type, Bytes(text.begin(), text.end())};
  d.bytes.push_back(0);
  return d;
}
inline RegData Sz(const std::string& text) { return Text(kRegSz, text); }
inline RegData ExpandSz(const std::string& text) { return Text(kRegExpandSz, text); }
inline RegData Dword(uint32_t v) {
  return RegData{kRegDword,
                 {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)}};
}
inline RegData Binary(const Bytes& bytes) { return RegData{kRegBinary, bytes}; }

// Bytes made readable: printable ASCII as is, runs of eight or more equal
// bytes shortened, everything else as \xNN.
inline std::string Printable(const Bytes& bytes) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes.size();) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    uint8_t b = bytes[i];
    std::string one = (b >= 0x20 && b < 0x7F) ? std::string(1, static_cast<char>(b))
                                              : std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
    if (run >= 8) {
      out += "{" + one + " x" + std::to_string(run) + "}";
      i += run;
    } else {
      out += one;
      ++i;
    }
  }
  return out;
}

inline std::string Printable(const std::string& text) {
  return Printable(Bytes(text.begin(), text.end()));
}

inline std::ostream& operator<<(std::ostream& os, const RegData& d) {
  return os << "type " << d.type << ", " << d.bytes.size() << " bytes \"" << Printable(d.bytes)
            << "\"";
}

// The part of a snapshot below `sub` (a key path relative to the
// snapshot's key), with paths relative to `sub`.
inline RegSnapshot Subtree(const RegSnapshot& all, const std::string& sub) {
  RegSnapshot out;
  for (const auto& [key, values] : all) {
    if (key == sub) {
      out[""] = values;
    } else if (key.size() > sub.size() && key.compare(0, sub.size(), sub) == 0 &&
               key[sub.size()] == '\\') {
      out[key.substr(sub.size() + 1)] = values;
    }
  }
  return out;
}

// Compares a key's values exactly and names every difference.
inline void ExpectValues(const RegValues& seen, const RegValues& expected,
                         const std::string& where) {
  for (const auto& [name, data] : expected) {
    auto it = seen.find(name);
    if (it == seen.end()) {
      ADD_FAILURE() << Printable(where) << ": value [" << Printable(name) << "] missing; expected "
                    << data;
    } else if (it->second != data) {
      ADD_FAILURE() << Printable(where) << ": value [" << Printable(name) << "] is " << it->second
                    << "; expected " << data;
    }
  }
  for (const auto& [name, data] : seen) {
    if (!expected.count(name)) {
      ADD_FAILURE() << Printable(where) << ": unexpected value [" << Printable(name) << "] "
                    << data;
    }
  }
}

// Compares a whole tree exactly: the same keys, each with the same values.
inline void ExpectTree(const RegSnapshot& seen, const RegSnapshot& expected,
                       const std::string& where) {
  for (const auto& [key, values] : expected) {
    auto it = seen.find(key);
    if (it == seen.end()) {
      ADD_FAILURE() << Printable(where) << ": key [" << Printable(key) << "] missing";
    } else {
      ExpectValues(it->second, values, where + "\\" + key);
    }
  }
  for (const auto& [key, values] : seen) {
    if (!expected.count(key)) {
      ADD_FAILURE() << Printable(where) << ": unexpected key [" << Printable(key) << "]";
    }
  }
}

// ---- Recording what a case saw ---------------------------------------------------

class Recorder {
 public:
  // Records go to values of HKCU\<key>.
  Recorder(ScriptBuilder& script, std::string key) : s_(script), key_(std::move(key)) {}

  // Opens a case that is expected to add `errors` to ErrorFlag.
  void Begin(const std::string& name, int32_t errors) {
    if (!name_.empty()) throw std::logic_error("case " + name_ + " not ended");
    if (!names_.insert(name).second) throw std::logic_error("case " + name + " twice");
    name_ = name;
    errors_ = errors;
    s_.Emit(OP_IF_ERROR, 0, 0, -errors);
  }

  // Closes the case: records whether ErrorFlag came out as expected. Comes
  // right after the case's instructions; recording variables comes after.
  void End() {
    if (name_.empty()) throw std::logic_error("End without Begin");
    int ok = s_.NewLabel(), done = s_.NewLabel();
    std::string value = name_ + "!errors";
    std::string good = "+" + std::to_string(errors_);
    s_.Emit(OP_IF_ERROR, 0, Arg::To(ok), 0);
    Write(value, "not " + good);
    s_.Emit(OP_JUMP, Arg::To(done));
    s_.Bind(ok);
    Write(value, good);
    s_.Bind(done);
    expected_[value] = Sz(good);
    last_ = name_;
    name_.clear();
  }

  // Records variable k of the case just ended as "<case>" or "<case>.<label>".
  void Var(int k, const std::string& expected, const std::string& label = "") {
    if (last_.empty() || !name_.empty()) throw std::logic_error("Var outside a closed case");
    std::string value = label.empty() ? last_ : last_ + "." + label;
    if (expected_.count(value)) throw std::logic_error("record " + value + " twice");
    Write(value, VarCode(k));
    expected_[value] = Sz(expected);
  }

  // A case in one go: the body, then the records of its variables.
  void Case(const std::string& name, int32_t errors, const std::function<void()>& body,
            const std::vector<std::pair<int, std::string>>& vars) {
    Begin(name, errors);
    body();
    End();
    for (size_t i = 0; i < vars.size(); ++i) {
      std::string label = vars.size() == 1 ? "" : "v" + std::to_string(vars[i].first);
      Var(vars[i].first, vars[i].second, label);
    }
  }

  // A record that must not exist after the run (written where a script
  // that went on too far would write it).
  void Never(const std::string& value) {
    Write(value, "written");
    never_.insert(value);
  }

  // Compares what the run left in the record key.
  void Check(const RegValues& seen) const {
    EXPECT_FALSE(expected_.empty()) << "no case was recorded";
    for (const auto& [value, data] : expected_) {
      auto it = seen.find(value);
      if (it == seen.end()) {
        ADD_FAILURE() << "record [" << Printable(value) << "] missing: the run stopped early";
      } else if (it->second != data) {
        ADD_FAILURE() << "record [" << Printable(value) << "] is " << it->second << "; expected "
                      << data;
      }
    }
    for (const auto& value : never_) {
      EXPECT_EQ(seen.count(value), 0u) << "record [" << Printable(value) << "] was written";
    }
  }

 private:
  void Write(const std::string& value, const std::string& text) { RecordText(s_, key_, value, text); }

  ScriptBuilder& s_;
  std::string key_;
  std::string name_, last_;
  int32_t errors_ = 0;
  std::set<std::string> names_;
  RegValues expected_;
  std::set<std::string> never_;
};

}  // namespace qorv::cases
