#include "text/paths.h"

#include "platform/platform.h"

namespace qorv {

namespace {

// The start of the last character of a non-empty text.
char* LastCharacterStart(const char* text) {
  return plat::CharPrev(text, text + plat::StrLen(text));
}

}  // namespace

char LastCharacter(const char* text) {
  if (!*text) return 0;
  return *LastCharacterStart(text);
}

char* FindLastBackslash(char* text) {
  if (!*text) return nullptr;
  // Backwards by characters: a trail byte equal to '\\' is never looked at.
  char* p = LastCharacterStart(text);
  for (;;) {
    if (*p == '\\') return p;
    char* q = plat::CharPrev(text, p);
    if (q == p) return nullptr;
    p = q;
  }
}

void TrimToDirectory(char* text) {
  char* p = FindLastBackslash(text);
  if (!p) p = text;
  *p = 0;
}

int32_t IsValidInstallPath(const char* text, bool noRoot) {
  if (text[0] == '\\' && text[1] == '\\') {
    // A network path needs \\server\share (and one more part with noRoot);
    // a trailing backslash counts like none.
    int32_t count = LastCharacter(text) != '\\';
    for (const char* p = text; *p; p = plat::CharNext(p)) {
      if (*p == '\\') ++count;
    }
    return count / (noRoot ? 5 : 4);
  }
  if (!*text) return 0;
  const char* p = plat::CharNext(text);
  if (*p != ':') return 0;
  p = plat::CharNext(p);
  if (*p != '\\') return 0;
  if (noRoot) {
    p = plat::CharNext(p);
    if (!*p || *p == '\\') return 0;
  }
  return 1;
}

void CreateDirectoryPath(char* path) {
  char* p = path;
  while (*p == ' ') p = plat::CharNext(p);
  if (!*p) return;
  char* second = plat::CharNext(p);
  if (*second == ':' && second[1] == '\\') {
    p = second + 2;
  } else if (p[0] == '\\' && p[1] == '\\') {
    p += 2;  // server and share are walked like directories; creating them just fails
  } else {
    return;
  }
  if (!*p) return;
  bool endsWithBackslash = false;
  for (; *p; p = plat::CharNext(p)) {
    endsWithBackslash = *p == '\\';
    if (endsWithBackslash) {
      *p = 0;
      plat::CreateDirectory(path);
      *p = '\\';
    }
  }
  if (!endsWithBackslash) plat::CreateDirectory(path);
}

bool FileExists(const char* pattern) {
  plat::FindData data;
  plat::FindHandle find = plat::FindFirst(pattern, &data);
  if (find == plat::kInvalidFind) return false;
  plat::FindClose(find);
  return true;
}

}  // namespace qorv
