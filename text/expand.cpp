#include "platform/platform.h"
#include "text/folders.h"
#include "text/numbers.h"
#include "text/variables.h"

namespace qorv {

TextState g_text;

namespace {

// Codes 242 to 254, except the language variable, lose a trailing backslash.
bool DropsTrailingBackslash(uint8_t code) {
  return code > CODE_VAR + kVarCmdLine && code != CODE_VAR_LANGUAGE;
}

}  // namespace

void ExpandString(char* destination, const char* source) {
  char* const start = destination;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  // A code starts only below kTextSize, and writes at most kTextSize bytes
  // and a terminator, so nothing lands past the 2048-byte scratch buffer.
  while (*s && destination - start < kTextSize) {
    uint8_t c = *s++;
    if (c < CODE_WINDOW) {
      *destination++ = static_cast<char>(c);
      continue;
    }
    if (c == CODE_ESCAPE) {
      if (!*s) break;  // an escape at the very end has nothing to escape
      *destination++ = static_cast<char>(*s++);
      continue;
    }
    if (c == CODE_WINDOW) {
      FormatNumber(destination, 0);  // no window of our own
    } else if (c < CODE_PROGRAM_FILES) {
      plat::StrCopyN(destination, VariableAt(c - CODE_VAR), kTextSize);
    } else {
      ExpandFolderCode(c, destination);
    }
    // Onto the last character written (bytewise, looking ahead by characters).
    while (*destination && *plat::CharNext(destination)) ++destination;
    if (DropsTrailingBackslash(c) && *destination == '\\') *destination = 0;
    destination = plat::CharNext(destination);
  }
  *destination = 0;
}

}  // namespace qorv
