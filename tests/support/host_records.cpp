/*
 * Registry helpers for host tests. The Preset functions write values under a root key before a
 * run, creating the key and failing the test when a call fails. DumpRegistry walks a key and every
 * subkey below it through the platform's registry calls into a snapshot keyed by path relative to
 * the starting key. RecordedText reads one value straight under an HKCU key from that snapshot and
 * returns its text.
 */
#include "tests/support/host_records.h"

#include <functional>
#include <vector>

namespace qorv::cases {

void PresetValue(uint32_t root, const std::string& key, const std::string& name, uint32_t type,
                 const void* data, uint32_t size) {
  plat::RegKey k = 0;
  // ASSERT_EQ returns from this void function on failure, so no value is set and no key with
  // handle 0 is closed.
  ASSERT_EQ(plat::RegCreateKey(root, key.c_str(), &k), plat::kErrorSuccess) << key;
  EXPECT_EQ(plat::RegSetValue(k, name.c_str(), type, data, size), plat::kErrorSuccess) << name;
  plat::RegCloseKey(k);
}

void PresetValues(uint32_t root, const std::string& key, const RegValues& values) {
  for (const auto& [name, data] : values) {
    PresetValue(root, key, name, data.type, data.bytes.data(), static_cast<uint32_t>(data.bytes.size()));
  }
}

void PresetText(uint32_t root, const std::string& key, const std::string& name,
                const std::string& text, uint32_t type) {
  // The size counts the terminating NUL: "ab" is stored as 3 bytes.
  PresetValue(root, key, name, type, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

RegSnapshot DumpRegistry(plat::RegKey root, const std::string& path) {
  RegSnapshot out;
  // Held in a std::function so the lambda can call itself by name for each subkey.
  std::function<void(const std::string&, const std::string&)> walk =
      [&](const std::string& full, const std::string& relative) {
        plat::RegKey key;
        // A key that cannot be opened is left out of the snapshot entirely; a missing starting key
        // gives an empty snapshot.
        if (plat::RegOpenKey(root, full.c_str(), plat::kKeyRead, &key) != plat::kErrorSuccess)
          return;
        // The entry is made even when the key has no values, so empty keys still show up.
        RegValues& values = out[relative];
        for (uint32_t i = 0;; ++i) {
          char name[16384];
          uint32_t count = sizeof name;
          if (plat::RegEnumValue(key, i, name, &count) != plat::kErrorSuccess) break;
          uint32_t type = 0, size = 0;
          // The first query, with no buffer, gives only the type and size; the second reads the
          // data into a buffer of exactly that size.
          EXPECT_EQ(plat::RegQueryValue(key, name, &type, nullptr, &size), plat::kErrorSuccess);
          Bytes data(size);
          EXPECT_EQ(plat::RegQueryValue(key, name, &type, data.data(), &size), plat::kErrorSuccess);
          values[name] = RegData{type, data};
        }
        std::vector<std::string> subkeys;
        for (uint32_t i = 0;; ++i) {
          char name[512];
          if (plat::RegEnumKey(key, i, name, sizeof name) != plat::kErrorSuccess) break;
          subkeys.push_back(name);
        }
        // The key is closed before recursing, so only one key is open at any time during the walk.
        plat::RegCloseKey(key);
        for (const std::string& sub : subkeys) {
          // Relative paths: the starting key is "", a child "a", and a grandchild "a\b".
          walk(full + "\\" + sub, relative.empty() ? sub : relative + "\\" + sub);
        }
      };
  walk(path, "");
  return out;
}

std::optional<std::string> RecordedText(const std::string& key, const std::string& name) {
  // Only values straight under the key (the "" entry) are looked at; subkeys are ignored.
  RegValues values = DumpRegistry(plat::kHkeyCurrentUser, key)[""];
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  EXPECT_EQ(it->second.type, kRegSz) << name;
  const Bytes& b = it->second.bytes;
  std::string text(b.begin(), b.end());
  // The text ends at the first NUL: stored bytes "ab\0" give "ab", and data with no NUL is kept
  // whole.
  return text.substr(0, text.find('\0'));
}

}  // namespace qorv::cases
