// Reading back on the host what the case scripts recorded in the registry
// (tests/cases): a key and everything below it, as the Wine side reads it.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "tests/cases/recorder.h"

namespace qorv::cases {

// A key and everything below it, read through the platform's registry
// calls; paths relative to the key.
RegSnapshot DumpRegistry(plat::RegKey root, const std::string& path);

// The text of a REG_SZ value that a script recorded into HKCU\<key>, if it
// is there (another type fails the test).
std::optional<std::string> RecordedText(const std::string& key, const std::string& name);

}  // namespace qorv::cases
