// Numbers as text: decimal, octal with a leading 0, hexadecimal with 0x.
#pragma once

#include <cstdint>

namespace qorv {

int32_t ParseNumber(const char* text);
// Signed decimal, as "%d" writes it.
void FormatNumber(char* buffer, int32_t n);

}  // namespace qorv
