// Splitting one .qs line into words and text literals, and the text
// notation itself: "{InstallDir}\bin", "{x0A}", "{lit:E9}", "" for a quote.
#pragma once

#include <string>
#include <vector>

namespace qorv::qs {

struct Token {
  enum class Type { kWord, kText };
  Type type = Type::kWord;
  std::string text;  // a word as written, or the bytes a text literal stands for
  int column = 1;    // 1-based column of the token's first character
};

struct LexError {
  int column;
  std::string message;
};

// Splits `line` into tokens; `#` outside a text starts a comment. Returns
// false with *error set for an unterminated text or a bad {...} group.
bool SplitLine(const std::string& line, std::vector<Token>* tokens, LexError* error);

}  // namespace qorv::qs
