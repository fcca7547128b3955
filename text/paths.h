// Path helpers. Every walk steps by characters, so the second byte of a
// double-byte character is never taken for a backslash.
#pragma once

#include <cstdint>

namespace qorv {

// The first byte of the last character, or 0 for the empty text.
char LastCharacter(const char* text);
// The last backslash that starts a character, or null.
char* FindLastBackslash(char* text);
// Cuts at the last backslash; empties a text without one.
void TrimToDirectory(char* text);
// Non-zero for X:\... or \\server\share...; with noRoot (the script's
// no-root option) a drive or share root alone is not enough.
int32_t IsValidInstallPath(const char* text, bool noRoot);
// Creates every directory along an absolute path; reports nothing.
void CreateDirectoryPath(char* path);
// True when the pattern (wildcards allowed) matches anything.
bool FileExists(const char* pattern);

}  // namespace qorv
