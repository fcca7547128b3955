#include "payload/loader.h"

#include "payload/payload_check.h"
#include "text/variables.h"

namespace qorv {

ScriptState g_script;

namespace {

constexpr int32_t kFixedPartSize = static_cast<int32_t>(sizeof(ScriptHeader));
constexpr int32_t kSectionSize = static_cast<int32_t>(sizeof(SectionRecord));
constexpr int32_t kInstructionSize = static_cast<int32_t>(sizeof(Instruction));
constexpr uint32_t kLengthSize = 4;
constexpr int32_t kLastFilePosition = 0x7FFFFFFF;

const char kEmptyText[] = "";

// Fits `count` records of `size` bytes into *room (bytes left in the block)
// and takes them off it; false when they do not fit. Divides instead of
// multiplying, so no count can overflow.
bool Take(int32_t* room, int32_t count, int32_t size) {
  if (count < 0 || count > *room / size) return false;
  *room -= count * size;
  return true;
}

}  // namespace

bool LoadScriptHeader(plat::FileHandle file) {
  g_script.file = file;
  PayloadHeader ph;
  uint32_t got = 0;
  if (!plat::ReadFile(file, &ph, sizeof ph, &got) || got != sizeof ph ||
      CheckPayloadHeader(&ph) == 0) {
    return false;
  }
  const int32_t len = ph.headerLength;
  // Shorter than the fixed part cannot be a script (negative lengths too).
  if (len < kFixedPartSize) return false;
  // One byte more than the block stays zero, so every string ends inside.
  char* block = static_cast<char*>(plat::AllocZeroed(static_cast<uint32_t>(len) + 1));
  if (!block) return false;
  ScriptHeader* h = reinterpret_cast<ScriptHeader*>(block);

  // The counts and offsets must place every array inside the block.
  int32_t room = len - kFixedPartSize;
  bool valid = ReadDataBlock(-1, block, len) == len &&
               Take(&room, h->sectionCount, kSectionSize) &&
               Take(&room, h->instructionCount, kInstructionSize);
  // room is now the size of the string area, which holds the language tables.
  const int32_t tablesAt = h->languageTablesOffset;
  valid = valid && h->languageTableCount >= 1 && tablesAt >= 0 &&
          h->languageTableCount <= (room - tablesAt) / kLanguageTableSize;
  if (!valid) {
    plat::Free(block);
    return false;
  }

  g_script.dataBase = plat::SetFilePos(file, 0, plat::kSeekCurrent);
  g_script.header = h;
  g_script.sections = reinterpret_cast<const SectionRecord*>(block + kFixedPartSize);
  g_script.instructions =
      reinterpret_cast<const Instruction*>(g_script.sections + h->sectionCount);
  g_script.stringArea = reinterpret_cast<const char*>(g_script.instructions + h->instructionCount);
  g_script.stringAreaSize = room;
  return true;
}

int32_t ReadDataBlock(int32_t offset, void* buffer, int32_t capacity) {
  plat::FileHandle file = g_script.file;
  if (offset >= 0) {
    uint32_t target = g_script.dataBase + static_cast<uint32_t>(offset);
    // Beyond any position a seek can name is beyond the end of the file.
    if (target > static_cast<uint32_t>(kLastFilePosition)) return kDataBlockNoLength;
    plat::SetFilePos(file, static_cast<int32_t>(target), plat::kSeekBegin);
  }
  int32_t stored = 0;
  uint32_t got = 0;
  if (!plat::ReadFile(file, &stored, kLengthSize, &got)) return kDataBlockUnreadable;
  if (got < kLengthSize) return kDataBlockNoLength;
  int32_t n = stored < capacity ? stored : capacity;
  // A negative length would become a huge unsigned count.
  if (n < 0) return kDataBlockUnreadable;
  if (!plat::ReadFile(file, buffer, static_cast<uint32_t>(n), &got)) return kDataBlockUnreadable;
  return static_cast<int32_t>(got);
}

const char* StringAt(int32_t offset) {
  if (offset < 0 || offset >= g_script.stringAreaSize) return kEmptyText;
  return g_script.stringArea + offset;
}

char* ExpandStringAt(char* destination, int32_t offset) {
  ExpandString(ExpandScratch(), StringAt(offset));
  plat::StrCopyN(destination, ExpandScratch(), kTextSize);
  return destination;
}

}  // namespace qorv
