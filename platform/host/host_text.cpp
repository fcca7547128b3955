// ANSI text routines for a single-byte code page, and the one-integer
// wsprintf the runtime needs, matching what the Windows call writes.
#include <cstring>
#include <string>

#include "platform/host/host_internal.h"
#include "platform/platform.h"

namespace host {
namespace {

constexpr int kFormatLimit = 1024;  // bytes wsprintf writes at most, terminator included

// Collects output, cut at kFormatLimit - 1 characters.
struct Output {
  char* buf;
  int len;
  void Put(char c) {
    if (len < kFormatLimit - 1) buf[len++] = c;
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
  void Pad(char c, int n) {
    for (int i = 0; i < n && len < kFormatLimit - 1; ++i) buf[len++] = c;
  }
  bool Full() const { return len >= kFormatLimit - 1; }
};

// Windows-1252 bytes 0x80 to 0x9F as UTF-16; 0 where the code page maps
// the byte to the same code point.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Latin Extended-A (U+0100 to U+017F) by best fit: the base letter of the
// character's canonical decomposition, '?' where it has none (the stroked,
// dotless and ligature letters). Made once with Python's unicodedata:
//   ''.join(chr(int(d.split()[0], 16)) if d and d[0] != '<' else '?'
//           for d in map(unicodedata.decomposition, map(chr, range(0x100, 0x180))))
// The seven of them that code page 1252 has are taken from kCp1252High first.
constexpr char kLatinExtendedA[] =
    "AaAaAaCcCcCcCcDd??EeEeEeEeEeGgGg"
    "GgGgHh??IiIiIiIiI???JjKk?LlLlLl?"
    "???NnNnNn???OoOoOo??RrRrRrSsSsSs"
    "SsTtTt??UuUuUuUuUuUuWwYyYZzZzZz?";
static_assert(sizeof kLatinExtendedA == 0x80 + 1, "one letter for each of U+0100 to U+017F");

// One UTF-16 unit to the ANSI code page with best fit (%lc); '?' when it
// has neither a byte nor a best-fit letter.
char WideToAnsi(uint16_t w) {
  if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) return static_cast<char>(w);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == w) return static_cast<char>(0x80 + i);
  }
  // The five bytes the code page leaves undefined stand for themselves.
  if (w == 0x81 || w == 0x8D || w == 0x8F || w == 0x90 || w == 0x9D) return static_cast<char>(w);
  if (w >= 0x100 && w < 0x180) return kLatinExtendedA[w - 0x100];
  return '?';
}

// A decimal width or precision; past the output limit every value pads
// the same, so it stops growing there.
int ReadCount(const char** f) {
  int n = 0;
  for (; **f >= '0' && **f <= '9'; ++*f) {
    if (n < kFormatLimit) n = n * 10 + (**f - '0');
  }
  return n;
}

// Digits of v in base 10 or 16 into a small buffer, most significant first.
int Digits(uint32_t v, uint32_t base, bool upper, char* out) {
  char tmp[16];
  int n = 0;
  do {
    uint32_t d = v % base;
    tmp[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    v /= base;
  } while (v);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

}  // namespace

namespace internal {

uint16_t AnsiToWide(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x80 && u < 0xA0 && kCp1252High[u - 0x80]) return kCp1252High[u - 0x80];
  return u;
}

}  // namespace internal
}  // namespace host

namespace plat {

char* CharNext(const char* p) { return const_cast<char*>(*p ? p + 1 : p); }

char* CharPrev(const char* start, const char* p) { return const_cast<char*>(p > start ? p - 1 : start); }

int StrLen(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// A forward byte copy, as lstrcpy is: copying a text onto itself is harmless.
char* StrCopy(char* dst, const char* src) {
  char* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

char* StrCopyN(char* dst, const char* src, int count) {
  if (count <= 0) return dst;  // Windows writes nothing for 0; a negative count would overrun
  char* d = dst;
  while (count > 1 && *src) {
    *d++ = *src++;
    --count;
  }
  *d = 0;
  return dst;
}

char* StrCat(char* dst, const char* src) {
  StrCopy(dst + std::strlen(dst), src);
  return dst;
}

namespace {

// The user's locale comparison as the Windows we test against makes it for
// code page 1252, as far as equality goes: letters compare without regard
// to case (accented ones and the 0x8A-0x9F ones too), the sharp s equals
// "ss", and the soft hyphen is ignored. Ordering beyond that is bytewise.
std::string LocaleKey(const char* text) {
  std::string key;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c == 0xAD) continue;  // soft hyphen
    if (c == 0xDF) {          // sharp s
      key += "ss";
      continue;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      c = static_cast<unsigned char>(c + 0x20);
    } else if (c == 0x8A || c == 0x8C || c == 0x8E) {
      c = static_cast<unsigned char>(c + 0x10);
    } else if (c == 0x9F) {
      c = 0xFF;
    }
    key += static_cast<char>(c);
  }
  return key;
}

}  // namespace

int StrCmpI(const char* a, const char* b) {
  int r = LocaleKey(a).compare(LocaleKey(b));
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// wsprintf with value as the one argument. Flags come in the order
// '-', '#', '0', each at most once; a conversion character wsprintf does not
// know prints nothing (only the padding to its left) and is then copied as
// text. Only the first conversion takes value; any later one formats 0,
// since there is no second argument to read.
int FormatInt(char* buf, const char* format, int32_t value) {
  host::Output out{buf, 0};
  bool valueUsed = false;
  const char* f = format;
  while (*f && !out.Full()) {
    if (*f != '%') {
      out.Put(*f++);
      continue;
    }
    ++f;
    if (*f == '%') {
      out.Put(*f++);
      continue;
    }
    bool left = false, prefix = false, zero = false, wide = false;
    if (*f == '-') left = true, ++f;
    if (*f == '#') prefix = true, ++f;
    if (*f == '0') zero = true, ++f;
    int width = host::ReadCount(&f);
    int precision = 0;
    if (*f == '.') {
      ++f;
      precision = host::ReadCount(&f);
    }
    if (*f == 'l') {
      wide = true, ++f;
    } else if (*f == 'h' || *f == 'w') {
      ++f;
    }

    char text[16];
    int len = 0;
    bool numeric = true;
    bool known = true;
    uint32_t v = valueUsed ? 0 : static_cast<uint32_t>(value);
    switch (*f) {
      case 'c':
        text[len++] = wide ? host::WideToAnsi(static_cast<uint16_t>(v)) : static_cast<char>(v);
        numeric = false;
        prefix = false;
        precision = 0;
        break;
      case 'd':
      case 'i':
        if (static_cast<int32_t>(v) < 0) {
          text[len++] = '-';
          v = 0u - v;
        }
        len += host::Digits(v, 10, false, text + len);
        prefix = false;
        break;
      case 'u':
        len = host::Digits(v, 10, false, text);
        prefix = false;
        break;
      case 'x':
      case 'X':
        len = host::Digits(v, 16, *f == 'X', text);
        break;
      default:
        known = false;
        numeric = false;
        break;
    }
    if (known) {
      valueUsed = true;
      ++f;
    }
    // Near the end of the buffer every part shrinks to the room left, so
    // that a wide field still ends with its digits, as wsprintf does.
    int room = host::kFormatLimit - 1 - out.len;
    if (len > room) len = room;
    if (precision < len) precision = len;
    if (precision > room) precision = room;
    if (width > room) width = room;
    if (numeric && zero && !left && precision < width) precision = width;
    if (!left) out.Pad(' ', width - precision);
    if (!known) continue;
    // The prefix needs room for itself, a digit and the terminator.
    if (prefix && host::kFormatLimit - out.len > 3) {
      out.Put('0');
      out.Put(f[-1] == 'X' ? 'X' : 'x');
    }
    int start = 0;
    if (text[0] == '-' && numeric) {
      out.Put('-');
      start = 1;
    }
    out.Pad('0', precision - len);
    for (int i = start; i < len; ++i) out.Put(text[i]);
    if (left) out.Pad(' ', width - precision);
  }
  buf[out.len] = 0;
  return out.len;
}

int FormatPath(char* buf, const char* dir, const char* name) {
  host::Output out{buf, 0};
  out.Put(dir ? dir : "(null)");
  out.Put('\\');
  out.Put(name ? name : "(null)");
  buf[out.len] = 0;
  return out.len;
}

}  // namespace plat
