// Text conversions between what the runtime keeps (bytes in code page
// 1252, the host backend's and the English Wine locale's ANSI code page),
// what Windows stores (UTF-16LE) and what reports print (UTF-8). Shared by
// `qorv run`/`qorv test` and the Wine test harness; the code page and its
// case folding are the host backend's own, so the tools see names as the
// runtime does.
#pragma once

#include <string>

namespace qorv {
// Inline: the tools and tests, all inside namespace qorv, call these
// unqualified.
inline namespace text {

std::string AnsiToUtf8(const std::string& ansi);
// false when a character has no code page 1252 byte.
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi);
// UTF-16LE bytes to UTF-8; an odd last byte is kept as a character.
std::string Utf16ToUtf8(const std::string& bytes);
// UTF-8 to UTF-16LE bytes; a malformed or cut-off byte stands for itself.
std::string Utf8ToUtf16(const std::string& utf8);
// Lower case for comparing Windows names, as the host backend folds them:
// ASCII, the Latin-1 capitals and the capitals among 0x80-0x9F.
std::string FoldName(const std::string& utf8);
// A text in double quotes, with control characters as \xNN and quotes as \".
std::string Quote(const std::string& utf8);

}  // namespace text
}  // namespace qorv
