// The registry of the prefix: setting values up with wine reg, reading them
// back exactly with the regdump helper, and restoring what a test changed.
#include "tests/e2e/support/wine_harness.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "tests/e2e/support/harness_internal.h"
#include "tools/common/text.h"

namespace qorv::e2e {
namespace fs = std::filesystem;
using namespace detail;

// ---- RegValue, RegTree ----------------------------------------------------

// Up to the first NUL unit: the terminator and anything after it are not
// part of the text.
std::string RegValue::Text() const {
  // Two bytes make one unit, and units are counted until one whose two bytes are both zero. The
  // loop stops at data.size()/2, so a trailing odd byte is never read. For example, the bytes 'h'
  // 0 'i' 0 0 0 give 2 units, and only those 4 bytes are converted.
  size_t units = 0;
  while (units < data.size() / 2 && (data[2 * units] | data[2 * units + 1])) ++units;
  return Utf16ToUtf8(std::string(data.begin(), data.begin() + 2 * units));
}

// Only a value of exactly 4 bytes is accepted, assembled low byte first: 78 56 34 12 gives
// 0x12345678. The top byte is cast first so that shifting it by 24 is never done on a signed int.
uint32_t RegValue::Dword() const {
  if (data.size() != 4) Fail("value is not 4 bytes long but " + std::to_string(data.size()));
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

// Raw bytes are compared, so two strings with the same text but different bytes after the
// terminator are unequal.
bool operator==(const RegValue& a, const RegValue& b) {
  return a.type == b.type && a.data == b.data;
}

// Meant for failure messages. The base is put back to decimal afterwards so that numbers written
// later to the stream are not hex. Types 1 and 2 are the ones restored below as REG_SZ and
// REG_EXPAND_SZ.
std::ostream& operator<<(std::ostream& os, const RegValue& v) {
  os << "type " << v.type << ", " << v.data.size() << " bytes:";
  for (uint8_t b : v.data) os << ' ' << std::hex << std::setw(2) << std::setfill('0') << int(b);
  os << std::dec;
  if (v.type == 1 || v.type == 2) os << " (\"" << v.Text() << "\")";
  return os;
}

// Registry names are case-insensitive: the exact spelling first, then one
// that differs only in ASCII case (the prefix stores "StartUp", say).
std::optional<RegValue> RegTree::Get(const std::string& subkey, const std::string& name) const {
  // Equal length plus a per-character tolower comparison. The unsigned char cast keeps bytes above
  // 127 from reaching tolower as negative values.
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  // An exact lookup is tried first. On a miss, a linear scan stops at the first case-insensitive
  // match in map order, or leaves the iterator at map.end(), which the callers test. The lambda is
  // generic so it serves both the key map and each key's value map.
  auto find = [&same](const auto& map, const std::string& key) {
    auto it = map.find(key);
    if (it != map.end()) return it;
    for (it = map.begin(); it != map.end(); ++it) {
      if (same(it->first, key)) break;
    }
    return it;
  };
  // The key that was dumped is stored under the empty path, which is why the callers pass "".
  auto k = find(keys, subkey);
  if (k == keys.end()) return std::nullopt;
  auto v = find(k->second, name);
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}


// ---- WinePrefix: the registry ------------------------------------------------

namespace {
// An empty name means the key's default value, which reg addresses with /ve rather than /v.
std::vector<std::string> NameArgs(const std::string& name) {
  if (name.empty()) return {"/ve"};
  return {"/v", name};
}
}  // namespace

// Builds "reg add <key> /v <name> /t <type> /d <data> /f". The /f overwrites without asking. Any
// nonzero exit is fatal, and the message includes the RunResult.
static void RegAdd(WinePrefix& w, const std::string& key, const std::string& name,
                   const std::string& type, const std::string& data) {
  std::vector<std::string> args = {"reg", "add", key};
  auto n = NameArgs(name);
  args.insert(args.end(), n.begin(), n.end());
  args.insert(args.end(), {"/t", type, "/d", data, "/f"});
  RunResult r = w.Run(args);
  if (r.exitCode != 0) {
    std::ostringstream s;
    s << "wine reg add " << key << " [" << name << "] failed: " << r;
    Fail(s.str());
  }
}

void WinePrefix::RegSetString(const std::string& key, const std::string& name,
                              const std::string& value) {
  RegAdd(*this, key, name, "REG_SZ", value);
}

void WinePrefix::RegSetExpandString(const std::string& key, const std::string& name,
                                    const std::string& value) {
  RegAdd(*this, key, name, "REG_EXPAND_SZ", value);
}

// For example, 255 becomes "0x000000ff": 10 characters plus a NUL, which fits in 16.
void WinePrefix::RegSetDword(const std::string& key, const std::string& name, uint32_t value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", value);
  RegAdd(*this, key, name, "REG_DWORD", hex);
}

// Each byte becomes two lowercase hex digits, so {0x01, 0xab} gives "01ab", and an empty value
// gives empty data.
void WinePrefix::RegSetBinary(const std::string& key, const std::string& name,
                              const Bytes& value) {
  std::string hex;
  char two[3];
  for (uint8_t b : value) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  RegAdd(*this, key, name, "REG_BINARY", hex);
}

// Failure is reported as false rather than Fail, so deleting something already absent is not an
// error.
bool WinePrefix::RegDeleteKey(const std::string& key) {
  return WineTool({"reg", "delete", key, "/f"}).exitCode == 0;
}

bool WinePrefix::RegDeleteValue(const std::string& key, const std::string& name) {
  std::vector<std::string> args = {"reg", "delete", key};
  auto n = NameArgs(name);
  args.insert(args.end(), n.begin(), n.end());
  args.push_back("/f");
  return WineTool(args).exitCode == 0;
}

// Results are ignored: either key may not exist yet.
void WinePrefix::ResetTestKeys() {
  RegDeleteKey(kTestKeyHkcu);
  RegDeleteKey(kTestKeyHklm);
}

// ++logCounter_ gives each call its own dump file. The dump's exit code 1 means the key is
// missing, which yields nullopt. Any other nonzero code is fatal. The file is removed once read.
std::optional<RegTree> WinePrefix::RegRead(const std::string& key) {
  auto [root, path] = SplitKey(key);
  std::string out = std::string(kToolsDir) + "\\regdump-" + std::to_string(++logCounter_) + ".bin";
  RunResult r = WineTool({Tool("regdump.exe"), root, path, out});
  if (r.exitCode == 1) return std::nullopt;
  if (r.exitCode != 0) {
    std::ostringstream s;
    s << "regdump " << key << " failed: " << r;
    Fail(s.str());
  }
  std::string dump = ReadFile(out);
  fs::remove(HostPath(out));

  RegTree tree;
  std::map<std::string, RegValue>* current = nullptr;
  size_t pos = 0;
  // Returns the text up to the next newline and moves past it. A header with no newline means the
  // output was cut short.
  auto line = [&]() {
    size_t nl = dump.find('\n', pos);
    if (nl == std::string::npos) Fail("regdump output cut short");
    std::string l = dump.substr(pos, nl - pos);
    pos = nl + 1;
    return l;
  };
  // Reads exactly n bytes, which must be followed by a newline. Because the lengths come from the
  // header, names and data that contain newlines or NULs arrive intact.
  auto take = [&](size_t n) {
    if (pos + n + 1 > dump.size() || dump[pos + n] != '\n') Fail("regdump output malformed");
    std::string s = dump.substr(pos, n);
    pos += n + 1;
    return s;
  };
  while (pos < dump.size()) {
    std::istringstream head(line());
    char kind = 0;
    head >> kind;
    if (kind == 'K') {
      size_t n = 0;
      head >> n;
      // Every V record that follows belongs to this key. A V record before any K record falls
      // through to Fail.
      current = &tree.keys[take(n)];
    } else if (kind == 'V' && current) {
      uint32_t type = 0;
      size_t nameLen = 0, dataLen = 0;
      head >> type >> nameLen >> dataLen;
      // Name and data form one run of nameLen+dataLen bytes. For example, "V 4 1 4\nX" followed by
      // 01 00 00 00 and a newline gives the name "X" and data whose Dword() is 1.
      std::string both = take(nameLen + dataLen);
      RegValue v;
      v.type = type;
      v.data.assign(both.begin() + static_cast<long>(nameLen), both.end());
      (*current)[both.substr(0, nameLen)] = v;
    } else {
      Fail("regdump output malformed");
    }
  }
  return tree;
}

// A missing key or value leaves old_ empty. Types other than 1-4 are rejected here, while the test
// is still running, instead of at restore time.
SavedRegValue::SavedRegValue(WinePrefix& wine, std::string key, std::string name)
    : wine_(wine), key_(std::move(key)), name_(std::move(name)) {
  if (auto tree = wine_.RegRead(key_)) old_ = tree->Get("", name_);
  if (old_ && old_->type != 1 && old_->type != 2 && old_->type != 3 && old_->type != 4)
    Fail("cannot save " + key_ + " [" + name_ + "] of type " + std::to_string(old_->type));
}

// Type 3 takes the last branch and is rewritten from its raw bytes. Strings are rewritten from
// Text(), so they keep only the bytes up to their first NUL. Exceptions are caught because one
// thrown out of a destructor would end the program.
SavedRegValue::~SavedRegValue() {
  try {
    if (!old_) {
      wine_.RegDeleteValue(key_, name_);
    } else if (old_->type == 1) {
      wine_.RegSetString(key_, name_, old_->Text());
    } else if (old_->type == 2) {
      wine_.RegSetExpandString(key_, name_, old_->Text());
    } else if (old_->type == 4) {
      wine_.RegSetDword(key_, name_, old_->Dword());
    } else {
      wine_.RegSetBinary(key_, name_, old_->data);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[e2e] could not restore %s [%s]: %s\n", key_.c_str(), name_.c_str(),
                 e.what());
  }
}

}  // namespace qorv::e2e
