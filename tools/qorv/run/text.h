// Text conversions between what the runtime keeps (bytes in code page
// 1252, the host backend's and the English Wine locale's ANSI code page),
// what Windows stores (UTF-16LE) and what reports print (UTF-8).
#pragma once

#include <cstdint>
#include <string>

namespace qorv::run {

std::string AnsiToUtf8(const std::string& ansi);
// false when a character has no code page 1252 byte.
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi);
std::string Utf16ToUtf8(const std::string& bytes);  // UTF-16LE bytes
std::string Utf8ToUtf16(const std::string& utf8);   // UTF-16LE bytes
// Lower case for comparing Windows names: ASCII and the Latin-1 capitals.
std::string FoldName(const std::string& utf8);
// A text in double quotes, with control characters as \xNN and quotes as \".
std::string Quote(const std::string& utf8);

}  // namespace qorv::run
