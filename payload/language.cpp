#include "payload/language.h"

#include "payload/loader.h"
#include "payload/script_header.h"
#include "text/message_box.h"
#include "text/numbers.h"
#include "text/variables.h"

namespace qorv {

LanguageState g_language;

namespace {

// Tables lie at any byte offset in the string area.
uint16_t LanguageId(const char* table) {
  const uint8_t* id = reinterpret_cast<const uint8_t*>(table + kLanguageIdOffset);
  return static_cast<uint16_t>(id[0] | id[1] << 8);
}

// The first table whose id matches wanted under mask, or null.
const char* FindTable(uint16_t wanted, uint16_t mask) {
  const char* table = g_language.first;
  for (int32_t i = 0; i < g_language.count; ++i, table += kLanguageTableSize) {
    if (((LanguageId(table) ^ wanted) & mask) == 0) return table;
  }
  return nullptr;
}

constexpr uint16_t kExactMask = 0xFFFF;
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;

}  // namespace

void SelectLanguage() {
  uint16_t wanted = static_cast<uint16_t>(ParseNumber(VariableAt(kVarLanguage)));
  const char* table = FindTable(wanted, kExactMask);
  if (!table) table = FindTable(wanted, kPrimaryLanguageMask);
  if (table) g_language.current = table;
  FormatNumber(VariableAt(kVarLanguage), LanguageId(g_language.current));
  // After VarLanguage, so that a caption can show the chosen id.
  ExpandLanguageString(g_messageBox.caption, kSlotCaption);
}

int32_t LanguageString(int slot) { return LoadI32(g_language.current + slot * 4); }

void ExpandLanguageString(char* destination, int slot) {
  ExpandStringAt(destination, LanguageString(slot));
}

}  // namespace qorv
