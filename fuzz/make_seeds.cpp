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
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "interp/run.h"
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

// Small scripts, one or two per instruction group, each using its
// instructions in the ways the case tables do: the structure-aware target
// starts from these rather than from the big case-table installers, whose
// hundreds of recorded cases would make every run slow.
std::vector<std::pair<std::string, qorv::build::ScriptBuilder>> GroupSeeds() {
  using namespace qorv;
  using qorv::build::ScriptBuilder;
  std::vector<std::pair<std::string, ScriptBuilder>> out;
  auto script = [] {
    ScriptBuilder s = cases::NewScript();
    build::Language de;
    de.id = 1031;
    de.slots[6] = "Einrichtung \xF2";
    de.slots[13] = "Entfernt: ";
    de.slots[14] = "Fehler";
    de.slots[15] = "Ausgabe: ";
    de.slots[16] = "Erstellt: ";
    s.AddLanguage(de);
    s.defaultDir = s.Str("\xF6\\Seed App");
    s.AddSection(0);
    return s;
  };
  const std::string v0 = cases::VarCode(0), v1 = cases::VarCode(1), v2 = cases::VarCode(2);
  {
    ScriptBuilder s = script();
    s.Emit(OP_STR_COPY, 0, s.Str("abcdef"), s.Str("3"), s.Str("-2"));
    s.Emit(OP_STR_LENGTH, 1, s.Str("<" + v0 + ">"));
    s.Emit(OP_INT_ARITH, 2, s.Str(v1), s.Str("0x10"), 2);
    s.Emit(OP_INT_ARITH, 3, s.Str("-7"), s.Str("0"), 11);
    s.Emit(OP_FORMAT_INT, 4, s.Str("[%-#08x] %C %5"), s.Str(v2));
    s.Emit(OP_FORMAT_INT, 5, s.Str("%s"), s.Str("1"));
    s.Emit(OP_IF_ERROR, 0, 0, 0);
    s.Emit(OP_STR_COPY, 6, s.Str("\xF2\\\xF4\\\xF5 \xFB"), -1, -1);
    s.Emit(OP_RETURN);
    out.emplace_back("group_values", s);
  }
  {
    ScriptBuilder s = script();
    s.Emit(OP_STACK, s.Str("one " + v0), 0, 0);
    s.Emit(OP_STACK, s.Str("two"), 0, 0);
    s.Emit(OP_STACK, s.Str("three"), 0, 0);
    s.Emit(OP_STACK, 0, 0, 2);
    s.Emit(OP_STACK, 0, 1, 0);
    s.Emit(OP_STACK, 1, 1, 0);
    s.Emit(OP_STACK, 2, 1, 0);
    s.Emit(OP_STACK, 3, 1, 0);
    s.Emit(OP_STACK, 0, 0, 1);
    s.Emit(OP_RETURN);
    out.emplace_back("group_stack", s);
  }
  {
    ScriptBuilder s = script();
    const int loop = s.NewLabel();
    const int done = s.NewLabel();
    const int sub = s.NewLabel();
    s.Emit(OP_STR_COPY, 0, s.Str("3"), -1, -1);
    s.Bind(loop);
    s.Emit(OP_INT_ARITH, 0, s.Str(v0), s.Str("1"), 1);
    s.Emit(OP_CALL, build::Arg::To(sub));
    s.Emit(OP_COMPARE_INT, s.Str(v0), s.Str("0"), build::Arg::To(done), 0, build::Arg::To(loop));
    s.Bind(done);
    s.Emit(OP_STR_EQUAL, s.Str("Abc"), s.Str("aBC"), 0, 0);
    s.Emit(OP_COMPARE_UINT, s.Str("-1"), s.Str("1"), 0, 0, 0);
    s.Emit(OP_STR_COPY, 1, s.Str("0"), -1, -1);
    s.Emit(OP_JUMP, -2);
    s.Emit(OP_RETURN);
    s.Bind(sub);
    s.Emit(OP_STACK, s.Str(v0), 0, 0);
    s.Emit(OP_RETURN);
    s.AddSection(s.Here());
    s.Emit(OP_QUIT);
    out.emplace_back("group_flow", s);
  }
  {
    ScriptBuilder s = script();
    s.Emit(OP_CREATE_DIR, s.Str("\xF2\\sub"), 1);
    s.Emit(OP_IF_FILE_EXISTS, s.Str("C:\\fuzz\\data\\*.dat"), 0, 0);
    s.Emit(OP_SET_ATTRIBUTES, s.Str("C:\\fuzz\\readme.txt"), 0x21);
    s.Emit(OP_DELETE_FILES, s.Str("C:\\fuzz\\data\\*.dat"));
    s.Emit(OP_DELETE_FILES, s.Str("readme.txt"));
    s.Emit(OP_CREATE_DIR, s.Str("\xF7\\Seed"), 0);
    s.Emit(OP_IF_FILE_EXISTS, s.Str("\xF3\\*.*"), 0, 0);
    s.Emit(OP_RETURN);
    out.emplace_back("group_files", s);
  }
  {
    ScriptBuilder s = script();
    const int32_t key = s.Str("Software\\Seed\\Sub");
    const int32_t block = s.AddDataBlock(build::Bytes{1, 2, 3, 4, 5});
    s.Emit(OP_REG_WRITE, cases::kHkcu, key, s.Str("expand"), s.Str("%TEMP%\\" + v0), 0);
    s.Emit(OP_REG_WRITE, cases::kHkcu, key, s.Str("sz"), s.Str("\xF2"), 1);
    s.Emit(OP_REG_WRITE, cases::kHkcu, key, s.Str("dword"), s.Str("0x2A"), 2);
    s.Emit(OP_REG_WRITE, cases::kHkcu, key, s.Str("binary"), block, 3);
    s.Emit(OP_REG_READ, 0, cases::kHkcu, key, s.Str("sz"), 0);
    s.Emit(OP_REG_READ, 1, cases::kHkcu, key, s.Str("dword"), 1);
    s.Emit(OP_REG_ENUM, 2, cases::kHkcu, s.Str("Software\\Seed"), s.Str("0"), 1);
    s.Emit(OP_REG_ENUM, 3, cases::kHkcu, key, s.Str("1"), 0);
    s.Emit(OP_REG_READ, 4, cases::kHklm, s.Str("Software\\Fuzz"), s.Str("InstallDir"), 0);
    s.Emit(OP_REG_DELETE, cases::kHkcu, key, s.Str("sz"));
    s.Emit(OP_REG_DELETE, cases::kHkcu, s.Str("Software\\Seed"), -1, 1);
    s.Emit(OP_REG_DELETE, cases::kHkcu, s.Str("Software\\Seed"), -1, 0);
    s.Emit(OP_RETURN);
    out.emplace_back("group_registry", s);
  }
  {
    ScriptBuilder s = script();
    s.Emit(OP_DETAIL_TEXT, s.Str("detail " + v0), 1);
    s.Emit(OP_SLEEP, s.Str("10"));
    s.Emit(OP_ALL_USERS, 1);
    s.Emit(OP_STR_COPY, 0, s.Str("\xF8|\xF9|\xFA|\xFC|\xFD|\xFE|\xFF"), -1, -1);
    s.Emit(OP_HIDE_WINDOW);
    s.Emit(OP_BRING_TO_FRONT);
    s.Emit(OP_SET_WINDOW_FLAG, 1);
    s.Emit(OP_SHOW_DETAILS);
    s.Emit(OP_MESSAGE_BOX, 4, s.Str("Continue?"), 6 | (7 << 16), 0, 0);
    s.Emit(OP_MESSAGE_BOX, 0x23, s.Str("\xF2"), 2, -1, NEXT_ABORT);
    s.Emit(OP_ABORT, s.Str("stopped"));
    out.emplace_back("group_interaction", s);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <fuzz/corpus>\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  // Each folder holds exactly what this writes: a seed whose fixture is
  // gone goes with it. (Crash inputs live in fuzz/regressions, not here.)
  for (const char* target : {"script_fuzz", "startup_fuzz", "options_fuzz"}) {
    fs::remove_all(corpus / target);
    fs::create_directories(corpus / target);
  }
  // The structure-aware and the whole-file targets start from small
  // installers: the group scripts, the example, the flow and language
  // cases. The big case-table installers are left to the failure sweeps.
  std::vector<std::pair<std::string, qorv::build::ScriptBuilder>> scripts = GroupSeeds();
  for (const qorv::cases::Fixture& f : qorv::cases::Fixtures()) {
    if (f.script.HeaderBlock().size() <= 4096) scripts.emplace_back(f.name, f.script);
  }
  int count = 0;
  for (const auto& [name, script_] : scripts) {
    struct {
      const std::string& name;
      const qorv::build::ScriptBuilder& script;
    } f{name, script_};
    Bytes header = f.script.HeaderBlock();
    Bytes blocks = f.script.DataBlocks();
    std::string script = Le32(static_cast<int32_t>(header.size()));
    script.append(header.begin(), header.end());
    script.append(blocks.begin(), blocks.end());
    // Yes, No, OK and Cancel in turn for the boxes.
    Write(corpus / "script_fuzz" / f.name, Control(0, 1033, 0x21762176u) + script);

    using qorv::fuzz::kStubSize;
    Bytes file = qorv::build::BuildInstaller(qorv::build::FakeStub(kStubSize), f.script);
    Write(corpus / "startup_fuzz" / f.name, std::string(1, '\x02') + std::string(file.begin() + kStubSize, file.end()));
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
