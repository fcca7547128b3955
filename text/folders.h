// System folders behind the codes 246 to 254, and registry text values.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace qorv {

// Non-zero: folder lookups try the all-users folders first.
extern uint8_t g_allUsersFlag;

// The REG_SZ value into the 1024-byte destination, at most 1023 characters;
// the empty text on any failure or any other type.
void ReadRegistryString(plat::RegKey root, const char* key, const char* valueName,
                        char* destination);

// The Shell Folders value of that name, with the all-users and temporary
// folder fallbacks.
void ResolveShellFolder(const char* name, char* destination);

// The folder text of a code 246 to 254 at destination, which has room for
// 1024 bytes and one more.
void ExpandFolderCode(uint8_t code, char* destination);

}  // namespace qorv
