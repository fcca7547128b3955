#include "text/numbers.h"

#include "platform/platform.h"

namespace qorv {

namespace {

// The digit value of c in base, or -1. c is a signed byte, so bytes of 128
// and above are negative and end the number in every base.
int DigitValue(signed char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (base == 16) {
    char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f') d = lower - 'a' + 10;
  }
  return d < base ? d : -1;
}

}  // namespace

int32_t ParseNumber(const char* text) {
  int base = 10;
  bool negative = false;
  // The prefixes are ASCII, so their bytes are whole characters.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  } else if (text[0] == '0' && text[1] >= '0' && text[1] <= '7') {
    base = 8;
    text += 1;
  } else if (text[0] == '-') {
    negative = true;
    text += 1;
  }
  // Unsigned so that overflow wraps instead of being undefined.
  uint32_t value = 0;
  for (;;) {
    int d = DigitValue(static_cast<signed char>(*text), base);
    if (d < 0) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    text = plat::CharNext(text);
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void FormatNumber(char* buffer, int32_t n) { plat::FormatInt(buffer, "%d", n); }

}  // namespace qorv
