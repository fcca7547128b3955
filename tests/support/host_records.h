// The host registry around a test's run: values set up before it, and what
// the case scripts recorded (tests/cases) read back after it, a key and
// everything below it, as the Wine side reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tests/cases/recorder.h"

namespace qorv::cases {

// Stores a value under root\key, making the key; a failure fails the test.
void PresetValue(uint32_t root, const std::string& key, const std::string& name, uint32_t type,
                 const void* data, uint32_t size);
// Every value of `values` under root\key, the same way.
void PresetValues(uint32_t root, const std::string& key, const RegValues& values);
// A text with its terminator.
void PresetText(uint32_t root, const std::string& key, const std::string& name,
                const std::string& text, uint32_t type = plat::kRegSz);

// A key and everything below it, read through the platform's registry
// calls; paths relative to the key.
RegSnapshot DumpRegistry(plat::RegKey root, const std::string& path);

// The text of a REG_SZ value that a script recorded into HKCU\<key>, if it
// is there (another type fails the test).
std::optional<std::string> RecordedText(const std::string& key, const std::string& name);

}  // namespace qorv::cases
