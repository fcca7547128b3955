// Writes the seed corpus of the fuzz targets from the installers the tests
// build whole (tests/cases/fixtures.h): each fixture's script as the
// structure-aware target reads it, and its whole file for the file target.
// The options target gets a few made-up choices. Run from the host build:
//
//   qorv-fuzz-seeds <fuzz/corpus>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cases/fixtures.h"

namespace {

namespace fs = std::filesystem;
using qorv::build::Bytes;

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

std::string Le32(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(&s[0], &v, 4);
  return s;
}

// Control bytes of the script target: flags, unused, language id, answers.
std::string Control(uint8_t flags, uint16_t langId, uint32_t answers) {
  std::string c;
  c += static_cast<char>(flags);
  c += '\0';
  c += Le16(langId);
  c += Le32(static_cast<int32_t>(answers));
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <fuzz/corpus>\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  for (const char* target : {"script_fuzz", "startup_fuzz", "options_fuzz"}) {
    fs::create_directories(corpus / target);
  }
  int count = 0;
  for (const qorv::cases::Fixture& f : qorv::cases::Fixtures()) {
    Bytes header = f.script.HeaderBlock();
    Bytes blocks = f.script.DataBlocks();
    std::string script = Le32(static_cast<int32_t>(header.size()));
    script.append(header.begin(), header.end());
    script.append(blocks.begin(), blocks.end());
    // Yes, No, OK and Cancel in turn for the boxes.
    Write(corpus / "script_fuzz" / f.name, Control(0, 1033, 0x21762176u) + script);

    Bytes file = qorv::build::BuildInstaller(qorv::build::FakeStub(512), f.script);
    Write(corpus / "startup_fuzz" / f.name, std::string(1, '\x02') + std::string(file.begin() + 512, file.end()));
    ++count;
  }
  // Command line, registry value, default directory, caption.
  struct Choice {
    const char* name;
    uint8_t flags;
    uint8_t tables;
    uint16_t user;
    uint16_t ids[4];
    std::string texts;
  };
  const std::string nul(1, '\0');
  const Choice choices[] = {
      {"plain", 0x11, 0, 1033, {1033}, nul + nul + "C:\\Apps\\Tool" + nul + "Setup"},
      {"d_option", 0x11, 1, 1031, {1033, 1031}, " /NCRC /D=C:\\My Apps" + nul + nul + "C:\\X" + nul + "Setup \xF2"},
      {"registry_sz", 0x01, 2, 3079, {1033, 1031, 2057}, nul + "\"C:\\Program Files\\App\\app.exe\" /S" + nul + nul + "Caption"},
      {"registry_expand", 0x02, 3, 2057, {1036, 1033, 1031, 2057}, " /D=" + nul + "C:\\Apps" + nul + "\xF6\\Tool" + nul},
      {"registry_dword", 0x23, 0, 1041, {1041}, nul + "abcd" + nul + "C:\\" + nul},
      {"no_root", 0x15, 0, 1033, {1033}, " /D=C:\\" + nul + "D:\\" + nul + "\\\\server\\share" + nul},
      {"quoted_name", 0x18, 1, 1033, {1031, 1033}, "/D=C:\\Apps" + nul + nul + nul + "T"},
  };
  for (const Choice& c : choices) {
    std::string bytes;
    bytes += static_cast<char>(c.flags);
    bytes += static_cast<char>(c.tables);
    bytes += Le16(c.user);
    for (int t = 0; t <= c.tables; ++t) bytes += Le16(c.ids[t]);
    bytes += c.texts;
    Write(corpus / "options_fuzz" / c.name, bytes);
  }
  std::printf("wrote seeds of %d installers and %zu option choices under %s\n", count,
              std::size(choices), corpus.c_str());
  return 0;
}
