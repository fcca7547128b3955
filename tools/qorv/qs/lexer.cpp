/*
 * Turns one .qs line into word and text tokens, decoding the text notation on the way, and
 * QuoteText writes bytes back in that notation. SplitLine handles each text literal byte by byte,
 * and each {...} group goes to DecodeGroup. Both directions use the same code tables: CODE_ESCAPE,
 * CODE_WINDOW, CodeByName and CodeName. QuoteText emits doubled quotes, doubled opening braces and
 * {...} groups, which are the forms SplitLine's text branch reads.
 */
#include "tools/qorv/qs/lexer.h"

#include <cctype>

#include "tools/qorv/qs/qs.h"
#include "tools/qorv/qs/tables.h"

namespace qorv::qs {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly two hex digits in either case; "E9" gives 14*16+9 = 233.
bool ParseHexByte(const std::string& s, uint8_t* out) {
  if (s.size() != 2 || HexValue(s[0]) < 0 || HexValue(s[1]) < 0) return false;
  *out = static_cast<uint8_t>(HexValue(s[0]) * 16 + HexValue(s[1]));
  return true;
}

// Decodes one {...} group (the text between the braces) into out.
bool DecodeGroup(const std::string& g, std::string* out, std::string* message) {
  uint8_t b = 0;
  // The fixed names and the x.. and lit: forms are tried first, so CodeByName only sees a group
  // that none of them matched.
  if (g == "n") {
    *out += '\n';
  } else if (g == "r") {
    *out += '\r';
  } else if (g == "t") {
    *out += '\t';
  } else if (g.size() == 3 && (g[0] == 'x' || g[0] == 'X') && ParseHexByte(g.substr(1), &b)) {
    // Texts are stored ending in a NUL byte, so a 00 inside one would cut it short.
    if (b == 0) {
      *message = "a text cannot hold the byte 00";
      return false;
    }
    *out += static_cast<char>(b);
  } else if (g.size() == 6 && g.compare(0, 4, "lit:") == 0 && ParseHexByte(g.substr(4), &b)) {
    // Smaller bytes are written directly; {lit:XX} stores CODE_ESCAPE followed by the byte.
    if (b < CODE_WINDOW) {
      *message = "{lit:..} is for the bytes DC to FF; write the character itself";
      return false;
    }
    *out += static_cast<char>(CODE_ESCAPE);
    *out += static_cast<char>(b);
  } else if (auto code = CodeByName(g)) {
    *out += static_cast<char>(*code);
  } else {
    *message = "unknown name in text: {" + g + "}";
    return false;
  }
  return true;
}

}  // namespace

bool SplitLine(const std::string& line, std::vector<Token>* tokens, LexError* error) {
  // On failure the vector may still hold the tokens read before the error.
  tokens->clear();
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    char c = line[i];
    // Accepting '\r' lets lines with CRLF endings split cleanly.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Only a '#' at the start of a token begins a comment; in the word loop below '#' does not end
    // a word, so "a#b" is one word.
    if (c == '#') break;
    Token t;
    t.column = static_cast<int>(i) + 1;
    if (c == '"') {
      t.type = Token::Type::kText;
      ++i;
      bool closed = false;
      while (i < n) {
        char d = line[i];
        if (d == '"') {
          // A doubled quote inside a text stands for one quote character.
          if (i + 1 < n && line[i + 1] == '"') {
            t.text += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (d == '{') {
          // "{{" is one literal brace; a lone '}' needs no escape and is copied as is.
          if (i + 1 < n && line[i + 1] == '{') {
            t.text += '{';
            i += 2;
            continue;
          }
          size_t close = line.find('}', i);
          size_t quote = line.find('"', i);
          // The group must close before the next quote, so "{n" is rejected here rather than
          // reading into a later text.
          if (close == std::string::npos || (quote != std::string::npos && quote < close)) {
            *error = {static_cast<int>(i) + 1, "'{' without '}' in text (write {{ for a brace)"};
            return false;
          }
          std::string message;
          if (!DecodeGroup(line.substr(i + 1, close - i - 1), &t.text, &message)) {
            *error = {static_cast<int>(i) + 1, message};
            return false;
          }
          i = close + 1;
          continue;
        }
        t.text += d;
        ++i;
      }
      if (!closed) {
        *error = {t.column, "text without its closing quote"};
        return false;
      }
      // A text must be followed by whitespace, '#' or the line end, so "a"b fails while "a"#c is
      // allowed.
      if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
        *error = {static_cast<int>(i) + 1, "expected a space after the text"};
        return false;
      }
    } else {
      size_t start = i;
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"') ++i;
      t.text = line.substr(start, i - start);
      // A word running straight into a quote, as in x"a", is rejected.
      if (i < n && line[i] == '"') {
        *error = {static_cast<int>(i) + 1, "expected a space before the text"};
        return false;
      }
    }
    tokens->push_back(t);
  }
  return true;
}

std::string QuoteText(const std::string& bytes) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    // The quote and brace checks must come before the printable range, which contains both
    // characters.
    if (b == '"') {
      out += "\"\"";
    } else if (b == '{') {
      out += "{{";
    } else if (b == '\n') {
      out += "{n}";
    } else if (b == '\r') {
      out += "{r}";
    } else if (b == '\t') {
      out += "{t}";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else if (b == CODE_ESCAPE && i + 1 < bytes.size() && static_cast<uint8_t>(bytes[i + 1]) >= CODE_WINDOW) {
      std::snprintf(buf, sizeof buf, "{lit:%02X}", static_cast<uint8_t>(bytes[i + 1]));
      out += buf;
      ++i;
    } else if (b >= CODE_WINDOW && b <= CODE_SYSTEM) {
      out += "{" + CodeName(b) + "}";
    } else {
      // Every other byte is written as {xXX} in uppercase hex.
      std::snprintf(buf, sizeof buf, "{x%02X}", b);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace qorv::qs
