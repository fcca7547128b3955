/*
 * Converts text between code page 1252 bytes, UTF-8 and UTF-16LE, folds case for name comparison,
 * and quotes text for reports. The byte-to-code-point mapping and the case folding come from
 * host::AnsiToWide and host::FoldCase, and AnsiByte inverts that mapping. NextUtf8 and AppendUtf8
 * are the shared decode and encode steps. Decoding never fails: a malformed or cut-off sequence
 * yields its lead byte as a code point and resumes at the next byte.
 */
#include "tools/common/text.h"

#include <cstdint>
#include <cstdio>

#include "platform/host/host_control.h"

namespace qorv {
inline namespace text {
namespace {

// A code point's code page 1252 byte, or -1 when it has none.
int AnsiByte(uint32_t cp) {
  // Only 0x80 to 0x9F differ from the code point, so only those 32 bytes are searched through the
  // host mapping.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int b = 0x80; b < 0xA0; ++b)
    if (host::AnsiToWide(static_cast<char>(b)) == cp) return b;
  return -1;
}

// One to four bytes by size, e.g. 0xE9 gives C3 A9 (0xC0 | 3, then 0x80 | 0x29).
void AppendUtf8(std::string* s, uint32_t c) {
  if (c < 0x80) {
    *s += static_cast<char>(c);
  } else if (c < 0x800) {
    *s += static_cast<char>(0xC0 | (c >> 6));
    *s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *s += static_cast<char>(0xE0 | (c >> 12));
    *s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *s += static_cast<char>(0xF0 | (c >> 18));
    *s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Next code point of UTF-8 text; a malformed byte stands for itself.
uint32_t NextUtf8(const std::string& s, size_t* i) {
  unsigned char c = static_cast<unsigned char>(s[*i]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0) {
    ++*i;
    return c;
  }
  // 0x3F >> extra keeps the lead byte's payload bits: lead 0xC3 (extra 1) is masked with 0x1F,
  // giving 3.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    // Past the end reads as 0, which is no continuation byte, so a cut-off sequence falls back to
    // its lead byte.
    unsigned char d = *i + k < s.size() ? static_cast<unsigned char>(s[*i + k]) : 0;
    if ((d & 0xC0) != 0x80) {
      // Only the lead byte is consumed; the continuation bytes after it then come back one by one
      // as themselves.
      ++*i;
      return c;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  *i += extra + 1;
  return cp;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) {
  std::string out;
  for (char c : ansi) AppendUtf8(&out, host::AnsiToWide(c));
  return out;
}

bool Utf8ToAnsi(const std::string& utf8, std::string* ansi) {
  ansi->clear();
  for (size_t i = 0; i < utf8.size();) {
    // A stray byte such as a lone 0xE9 decodes as U+00E9 and so returns as byte 0xE9. On false,
    // ansi keeps what was converted before the failing character.
    int b = AnsiByte(NextUtf8(utf8, &i));
    if (b < 0) return false;
    *ansi += static_cast<char>(b);
  }
  return true;
}

std::string Utf16ToUtf8(const std::string& bytes) {
  std::string s;
  size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = unit(i);
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. A lone surrogate is encoded as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      uint32_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(&s, c);
  }
  // An odd last byte cannot be a character; keep it visible.
  if (bytes.size() % 2) AppendUtf8(&s, static_cast<unsigned char>(bytes.back()));
  return s;
}

std::string Utf8ToUtf16(const std::string& utf8) {
  std::string out;
  auto put = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = NextUtf8(utf8, &i);
    // 0x1F600 becomes 0xF600, written as D83D (0xD800 + 0x3D) and DE00 (0xDC00 + 0x200).
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string FoldName(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = NextUtf8(utf8, &i);
    // Characters outside the code page have no case to the runtime.
    int b = AnsiByte(cp);
    // The folded byte is mapped back to its code point.
    if (b >= 0) cp = host::AnsiToWide(host::FoldCase(static_cast<char>(b)));
    AppendUtf8(&out, cp);
  }
  return out;
}

std::string Quote(const std::string& utf8) {
  // Backslashes stay as they are: Windows paths read as written. Control
  // characters (NUL included) show as \xNN, a double quote as \".
  std::string out = "\"";
  // Goes by bytes: every byte of a multi-byte UTF-8 sequence is 0x80 or above and is copied
  // unchanged.
  for (unsigned char c : utf8) {
    if (c == '"') {
      out += "\\\"";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      // Two lower-case hex digits, so a newline shows as \x0a.
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace text
}  // namespace qorv
