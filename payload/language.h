// The language tables: selection, and the strings of the current table.
#pragma once

#include <cstdint>

namespace qorv {

struct LanguageState {
  int32_t count;
  const char* first;    // the first LanguageTable (76-byte records)
  const char* current;  // the chosen one; the first until selection
};
extern LanguageState g_language;

// Chooses the table for the id in VarLanguage (exact, then primary
// language, else the first), rewrites VarLanguage, sets the Caption.
void SelectLanguage();

// The string offset in a slot (0 to 17) of the current table.
int32_t LanguageString(int slot);

// The slot's text with its codes expanded, at most 1023 characters.
void ExpandLanguageString(char* destination, int slot);

}  // namespace qorv
