// build(disasm(x)) == x for every example and for installers the builder
// writes in other layouts; installers with raw and hostile instructions
// rebuild to one that runs the same on the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "interp/run.h"
#include "tests/cases/script_kit.h"
#include "tests/qorv/support.h"
#include "tests/support/host_fixture.h"
#include "text/variables.h"
#include "tools/qorv/embedded_stub.h"

namespace qorv::testing {
namespace {

using cases::kHkcu;

TEST(RoundTrip, EveryExampleRebuildsToTheSameBytes) {
  int seen = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QORV_SOURCE_DIR) + "/examples")) {
    if (e.path().extension() != ".qs") continue;
    ++seen;
    qs::Assembly a = qs::AssembleFile(e.path().string(), {});
    ASSERT_TRUE(a.ok) << e.path() << ::testing::PrintToString(Diagnostics(a));
    EXPECT_TRUE(a.diagnostics.empty()) << e.path() << ::testing::PrintToString(Diagnostics(a));
    // Over the real stub when qorv has one built in: an execution level
    // goes into its manifest, which a stand-in stub lacks.
    build::Bytes stub = build::FakeStub();
    if (cli::kEmbeddedStubSize > 0) {
      stub.assign(cli::kEmbeddedStub, cli::kEmbeddedStub + cli::kEmbeddedStubSize);
    } else {
      a.installer.executionLevel = build::ExecutionLevel::Admin;
    }
    build::Bytes file = build::BuildInstaller(stub, a.script, a.installer);
    std::string script;
    EXPECT_EQ(Rebuild(file, &script), file) << e.path() << "\n" << script;
    // What qorv wrote comes back in the readable form, not as a pinned layout.
    EXPECT_EQ(script.find("\nstring "), std::string::npos) << script;
  }
  EXPECT_GE(seen, 3);
}

TEST(RoundTrip, TheSameScriptGivesTheSameBytes) {
  const std::string path = std::string(QORV_SOURCE_DIR) + "/examples/machine_wide.qs";
  EXPECT_EQ(Installer(qs::AssembleFile(path, {})), Installer(qs::AssembleFile(path, {})));
}

// Installers made with the builder directly: other string orders, shared
// and repeated strings, raw and hostile instructions, odd sections and data.
struct Fixture {
  const char* name;
  std::function<build::ScriptBuilder()> script;
  build::InstallerOptions options;
};

build::ScriptBuilder Plain() {
  build::ScriptBuilder s = MinimalScript();
  s.AddSection(s.Here());
  s.Emit(28, kHkcu, s.Str("Software\\QorvRT"), s.Str("Name"), s.Str("value"), 1);
  s.Emit(24, 0, s.Str("6"), s.Str("7"), 2);
  s.Emit(28, kHkcu, s.Str("Software\\QorvRT"), s.Str("Answer"), s.Str("\xDD"), 2);
  s.Emit(1);
  return s;
}

build::ScriptBuilder Hostile() {
  build::ScriptBuilder s;
  s.AddLanguage(cases::Lang(1033, "Hostile", "Bad instruction"));
  const int32_t text = s.Str("Hello world");
  s.AddSection(2);     // sections out of order
  s.AddSection(0);
  s.AddSection(-5);    // no code
  s.Emit(19, 3, text + 6, 0, 0, 99, 98);               // 0: unused parameters hold junk
  s.Emit(20, 4, text, -1, s.Str("-5"));                // 1: substr with a raw negative maximum
  s.Emit(6, -7, 0);                                    // 2: negative offset other than -1
  s.Emit(18, 0x24, text, 0x00070006, 0, 0);            // 3: a box
  s.Emit(2, 6);                                        // 4: jump to 5
  s.Emit(1);                                           // 5
  s.Emit(31, 1, 2, 3, 4, 5, 6);                        // 6 (not reached from 0..5)
  s.Emit(-3);                                          // 7
  return s;
}

build::ScriptBuilder Aborting() {
  build::ScriptBuilder s = MinimalScript();
  s.AddSection(0);
  s.AddSection(3);
  s.Emit(14, s.Str("C:\\made"), 1);
  s.Emit(0, 7, 7, 7);  // invalid: the slot 14 box, then the run stops
  s.Emit(1);
  s.Emit(14, s.Str("C:\\never"), 0);
  s.Emit(1);
  return s;
}

build::ScriptBuilder OddData() {
  build::ScriptBuilder s = MinimalScript();
  const int32_t d = s.AddDataBlock({1, 2, 3});
  s.AddRawData({0xEE});  // the data area is no longer a chain of blocks
  s.AddSection(0);
  s.Emit(28, kHkcu, s.Str("Software\\QorvRT"), s.Str("Bin"), d, 3);
  s.Emit(28, kHkcu, s.Str("Software\\QorvRT"), s.Str("Past"), 5000, 3);
  s.Emit(1);
  return s;
}

build::ScriptBuilder RepeatedStrings() {
  build::ScriptBuilder s = MinimalScript();
  s.AppendString("Test");  // a second copy of slot 6's text
  const int32_t second = s.AppendString("dup");
  s.AppendString("dup");
  s.AddSection(0);
  s.Emit(6, second + 1, 0);  // the middle of a string
  s.Emit(21, second, second + 4, 0, 0);
  s.Emit(1);
  return s;
}

build::InstallerOptions Flags(uint32_t flags) {
  build::InstallerOptions o;
  o.flags = flags;
  return o;
}

const Fixture kFixtures[] = {
    {"plain", Plain, {}},
    {"plain without checksum", Plain, Flags(0)},
    {"plain, checksum always, bits 1 and 2", Plain, Flags(0xF)},
    {"hostile", Hostile, {}},
    {"aborting", Aborting, {}},
    {"odd data", OddData, {}},
    {"repeated strings", RepeatedStrings, {}},
};

class BuilderFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(BuilderFixture, RebuildsToTheSameBytes) {
  build::Bytes file = build::BuildInstaller(build::FakeStub(), GetParam().script(), GetParam().options);
  std::string script;
  EXPECT_EQ(Rebuild(file, &script), file) << GetParam().name << "\n" << script;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BuilderFixture, ::testing::ValuesIn(kFixtures));

// What a host run leaves: exit code, boxes, variables, error flag, files.
struct Outcome {
  uint32_t exitCode;
  std::vector<std::string> boxes;
  std::vector<std::string> variables;
  int32_t errorFlag;
  std::vector<std::string> files;
  bool operator==(const Outcome& o) const {
    return exitCode == o.exitCode && boxes == o.boxes && variables == o.variables && errorFlag == o.errorFlag &&
           files == o.files;
  }
};

class RunsTheSame : public HostTest, public ::testing::WithParamInterface<Fixture> {
 protected:
  Outcome Run(const build::Bytes& file) {
    boxes.clear();
    AnswerBoxes({6, 7, 1});
    Outcome o;
    o.exitCode = RunInstaller(file);
    for (const auto& b : boxes) o.boxes.push_back(b.caption + "|" + b.text + "|" + std::to_string(b.style));
    for (int k = 0; k < 25; ++k) o.variables.push_back(VariableAt(k));
    o.errorFlag = g_interp.errorFlag;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root())) {
      o.files.push_back(std::filesystem::relative(e.path(), root()).string());
    }
    std::sort(o.files.begin(), o.files.end());
    return o;
  }
};

TEST_P(RunsTheSame, OnTheHost) {
  build::Bytes file = build::BuildInstaller(build::FakeStub(), GetParam().script(), GetParam().options);
  build::Bytes rebuilt = Rebuild(file);
  Outcome first = Run(file);
  TearDown();
  SetUp();
  Outcome second = Run(rebuilt);
  EXPECT_EQ(first.exitCode, second.exitCode);
  EXPECT_EQ(first.boxes, second.boxes);
  EXPECT_EQ(first.variables, second.variables);
  EXPECT_EQ(first.errorFlag, second.errorFlag);
  EXPECT_EQ(first.files, second.files);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RunsTheSame, ::testing::ValuesIn(kFixtures));

// Layouts the script cannot keep byte for byte still run the same: the
// language table laid over the texts, a text offset past the string area.
build::ScriptBuilder TablesOverTexts() {
  build::ScriptBuilder s = Plain();
  s.Str("a text long enough that a whole language table fits over the texts before it");
  s.languageTablesOffsetOverride = 0;
  return s;
}

build::ScriptBuilder OffsetsPastTheArea() {
  build::ScriptBuilder s = MinimalScript();
  s.AddSection(0);
  s.Emit(20, 0, s.Str("abcdef"), 100000, -1);  // maximum: an offset past the area, read as 0 but not negative
  s.Emit(20, 1, s.Str("abcdef"), -1, -1);      // maximum: a negative offset, no maximum
  s.Emit(1);
  return s;
}

const Fixture kForeign[] = {
    {"tables over the texts", TablesOverTexts, {}},
    {"offsets past the string area", OffsetsPastTheArea, {}},
};

INSTANTIATE_TEST_SUITE_P(Foreign, RunsTheSame, ::testing::ValuesIn(kForeign));

TEST(RoundTrip, ForeignLayoutKeepsEveryText) {
  build::Bytes file = build::BuildInstaller(build::FakeStub(), TablesOverTexts());
  qs::Payload p = Load(file);
  build::Bytes rebuilt = Rebuild(file);
  qs::Payload again = Load(rebuilt);
  ASSERT_EQ(again.instructions.size(), p.instructions.size());
  for (size_t i = 0; i < p.instructions.size(); ++i) EXPECT_EQ(Describe(again, i), Describe(p, i));
  ASSERT_EQ(again.languages.size(), 1u);
  EXPECT_EQ(again.languages[0].id, p.languages[0].id);
  for (int k = 0; k < 18; ++k) {
    EXPECT_EQ(qs::StringAt(again, again.languages[0].slots[k]).value_or(""),
              qs::StringAt(p, p.languages[0].slots[k]).value_or(""))
        << "slot " << k;
  }
}

}  // namespace
}  // namespace qorv::testing
