// inspect and verify on broken files: the runtime's verdict, the reader's
// reason and the static checks' findings.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "tests/qorv/support.h"
#include "tests/support/host_fixture.h"
#include "tools/qorv/installer_contents.h"
#include "tools/qorv/runtime_check.h"

namespace qorv::testing {
namespace {

// Produces an installer that loads: one section starting at instruction 0, an opcode 6 that takes
// the string "hello", then opcode 1. Passing options changes one thing at a time.
build::Bytes Sound(const build::InstallerOptions& options = {}) {
  build::ScriptBuilder s = MinimalScript();
  s.AddSection(0);
  s.Emit(6, s.Str("hello"), 0);
  s.Emit(1);
  return build::BuildInstaller(build::FakeStub(), s, options);
}

// The process id and a counter keep paths distinct across calls and across concurrent runs. The
// caller removes the file.
std::string Write(const build::Bytes& b) {
  static int n = 0;
  std::string path = ::testing::TempDir() + "qorv-iv-" + std::to_string(getpid()) + "-" + std::to_string(n++) + ".exe";
  build::WriteFileBytes(path, b);
  return path;
}

// An empty problem skips the check on the reader's first problem.
struct BrokenCase {
  const char* name;
  std::function<build::Bytes()> make;
  const char* stage;    // the runtime's: "" when sound
  const char* problem;  // part of the reader's first problem
};

// Applies f to default options, so each case names only the field it changes.
build::InstallerOptions With(std::function<void(build::InstallerOptions&)> f) {
  build::InstallerOptions o;
  f(o);
  return o;
}

// Order matters, because the Inspect test takes index 11, the signature case. With flags 0, a bad
// checksum still loads, so the checksum is checked only under a flag. Flags 0x11 report only 0x10
// as unknown, so 0x01 is a known bit.
const BrokenCase kBroken[] = {
    {"sound", [] { return Sound(); }, "", ""},
    {"no checksum", [] { return Sound(With([](auto& o) { o.flags = 0; })); }, "", ""},
    {"bad checksum", [] { return Sound(With([](auto& o) { o.corruptChecksum = true; })); }, "locate",
     "differs from the computed"},
    {"bad checksum not checked", [] { return Sound(With([](auto& o) { o.corruptChecksum = true; o.flags = 0; })); },
     "", ""},
    {"truncated", [] { return Sound(With([](auto& o) { o.truncateBy = 10; })); }, "locate", "runs past the end"},
    {"header off a boundary", [] { return Sound(With([](auto& o) { o.headerShift = 8; })); }, "locate",
     "not a multiple of 512"},
    {"unknown flags", [] { return Sound(With([](auto& o) { o.flags = 0x11; })); }, "locate",
     "unknown flag bits 0x10"},
    {"header length past the block", [] { return Sound(With([](auto& o) { o.headerLengthDelta = 8; })); }, "load",
     "header block holds"},
    {"header shorter than its fixed part", [] { return Sound(With([](auto& o) { o.headerLengthDelta = -1000; })); },
     "load", "shorter than the 48-byte"},
    {"instruction count too large",
     [] {
       // The header claims 1000 instructions, more than the script holds, so loading fails.
       build::ScriptBuilder s = MinimalScript();
       s.instructionCountOverride = 1000;
       return build::BuildInstaller(build::FakeStub(), s);
     },
     "load", "instruction count 1000"},
    {"no language",
     [] {
       build::ScriptBuilder s = MinimalScript();
       s.languageCountOverride = 0;
       return build::BuildInstaller(build::FakeStub(), s);
     },
     "load", "language count is 0"},
    {"signature bytes after the checksum",
     [] { return Sound(With([](auto& o) { o.trailing = {16, 0, 0, 0, 0, 2, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8}; })); }, "",
     ""},
};

class Broken : public ::testing::TestWithParam<BrokenCase> {};

// For each case, the runtime and the reader must agree on whether the file loads. When the case
// expects a problem, it must appear as a substring of the reader's first one.
TEST_P(Broken, VerdictAndReason) {
  const BrokenCase& c = GetParam();
  build::Bytes file = c.make();
  std::string path = Write(file);
  cli::RuntimeVerdict v = cli::CheckWithRuntime(path);
  EXPECT_EQ(v.sound, std::string(c.stage).empty()) << c.name;
  EXPECT_EQ(v.stage, c.stage) << c.name;
  qs::Payload p;
  bool loads = qs::ReadPayload(file, &p);
  EXPECT_EQ(loads, v.sound) << c.name << ": the reader and the runtime disagree";
  if (*c.problem) {
    ASSERT_FALSE(p.problems.empty()) << c.name;
    EXPECT_NE(p.problems.front().find(c.problem), std::string::npos) << c.name << ": " << p.problems.front();
  }
  nlohmann::json j = cli::InspectJson(path, p, loads);
  EXPECT_EQ(j["loads"], loads);
  std::filesystem::remove(path);
}

// Runs one test per entry of kBroken.
INSTANTIATE_TEST_SUITE_P(Files, Broken, ::testing::ValuesIn(kBroken));

// The stub size of 1024 is what FakeStub produces here. Sixteen trailing bytes laid out as in case
// 11 count as authenticode, while nine arbitrary bytes do not.
TEST(Inspect, ReportsChecksumsAndTheSignature) {
  build::Bytes file = Sound(With([](auto& o) { o.corruptChecksum = true; }));
  qs::Payload p;
  qs::ReadPayload(file, &p);
  nlohmann::json j = cli::InspectJson("x", p, false);
  EXPECT_EQ(j["checksum"]["agree"], false);
  EXPECT_NE(j["checksum"]["stored"], j["checksum"]["computed"]);
  EXPECT_EQ(j["stub_size"], 1024);

  build::Bytes signedFile = kBroken[11].make();
  qs::ReadPayload(signedFile, &p);
  j = cli::InspectJson("x", p, true);
  EXPECT_EQ(j["trailing"]["size"], 16);
  EXPECT_EQ(j["trailing"]["authenticode"], true);

  build::Bytes junk = Sound(With([](auto& o) { o.trailing = {1, 2, 3, 4, 5, 6, 7, 8, 9}; }));
  qs::ReadPayload(junk, &p);
  j = cli::InspectJson("x", p, true);
  EXPECT_EQ(j["trailing"]["size"], 9);
  EXPECT_EQ(j["trailing"]["authenticode"], false);
}

// Rewrites the stored checksum after a patch, so that the file still loads.
void Reseal(build::Bytes& file, const qs::Payload& p) {
  // The CRC covers bytes from 512 up to, but not including, the stored checksum. It is written low
  // byte first, so 0x11223344 is stored as 44 33 22 11.
  uint32_t crc = build::Crc32(file.data() + 512, static_cast<size_t>(p.checksumOffset) - 512);
  for (int i = 0; i < 4; ++i) file[static_cast<size_t>(p.checksumOffset) + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Flattening each finding to "severity: where: message" lets a test compare the whole list, in
// order.
std::vector<std::string> Findings(const qs::Payload& p) {
  std::vector<std::string> out;
  for (const cli::Finding& f : cli::StaticChecks(p)) out.push_back(f.severity + ": " + f.where + ": " + f.message);
  return out;
}

// There are seven instructions, numbered 0-6, so section 1 starting at 9 is out of range. The
// findings list sections first, then instructions in order. Targets count from 1: 40 names
// instruction 39. A negative target names a variable: -30 gives index 29, outside 0-24.
TEST(StaticChecks, FindWhatWouldMisbehave) {
  build::ScriptBuilder s = MinimalScript();
  s.AddSection(0);
  s.AddSection(9);
  s.Emit(0);                                    // 0: invalid opcode
  s.Emit(2, 40);                                // 1: target past the end
  s.Emit(19, 25, s.Str("x"));                   // 2: variable index out of range
  s.Emit(6, 5000, 0);                           // 3: string offset outside
  s.Emit(28, 0, -1, -1, 5000, 3);               // 4: data block past the end of the file
  s.Emit(2, -30);                               // 5: target from a variable out of range
  s.Emit(1);
  qs::Payload p = Load(build::BuildInstaller(build::FakeStub(), s));
  EXPECT_EQ(Findings(p), (std::vector<std::string>{
                             "error: section 1: first instruction 9 is past the last (6)",
                             "error: instruction 0: invalid opcode 0: the run stops there",
                             "error: instruction 1 p0: target 40 names instruction 39, past the last (6)",
                             "error: instruction 2 p0: variable index 25 is outside 0-24",
                             "error: instruction 3 p0: string offset 5000 is outside the string area (91 bytes)",
                             "warning: instruction 4 p3: data-block offset 5000 lies past the end of the file",
                             "error: instruction 5 p0: target taken from variable index 29, outside 0-24",
                         }));
}

// The runtime writes nothing for a binary value at a negative offset (the
// registry case "write binary negative offset"); the finding says so.
TEST(StaticChecks, NegativeDataOffsetWritesNothing) {
  // The string parameters are sound, so the data offset of -1 is the only finding.
  build::ScriptBuilder s = MinimalScript();
  s.AddSection(0);
  s.Emit(28, 0, s.Str("K"), s.Str("N"), -1, 3);
  s.Emit(1);
  qs::Payload p = Load(build::BuildInstaller(build::FakeStub(), s));
  EXPECT_EQ(Findings(p), std::vector<std::string>{"warning: instruction 0 p3: negative data-block offset -1: no block "
                                                  "is read and the value is not written"});
}

// This test rewrites instruction 0's first parameter so the text it names starts at the language
// table's id, then seals and reloads the file.
TEST(StaticChecks, FindATextWithoutATerminator) {
  build::ScriptBuilder s = MinimalScript();
  s.AddSection(0);
  s.Emit(6, 0, 0);  // patched below to point at the language table's id
  s.Emit(1);
  build::Bytes file = build::BuildInstaller(build::FakeStub(), s);
  qs::Payload p = Load(file);
  // The last two bytes of the block (the table's unread field) are made
  // non-zero, so the text at the id runs to the end of the string area.
  const size_t blockEnd = 1024 + 32 + static_cast<size_t>(p.headerLength);
  file[blockEnd - 2] = 'A';
  file[blockEnd - 1] = 'A';
  // Written low byte first into instruction 0's first parameter.
  const int32_t at = p.languageTablesOffset + 72;
  const size_t p0 = 1024 + 32 + 48 + 24 + 4;  // instruction 0, p0
  for (int i = 0; i < 4; ++i) file[p0 + i] = static_cast<uint8_t>(at >> (8 * i));
  // Without resealing, the patched bytes would no longer match the stored checksum and the file
  // would fail to load.
  Reseal(file, p);
  p = Load(file);
  EXPECT_EQ(Findings(p), std::vector<std::string>{"warning: instruction 0 p0: the text at offset " +
                                                  std::to_string(at) + " has no terminator in the string area"});
}

// The second check of the good file proves the failed check left nothing behind. A path that does
// not exist stops at the "open" stage.
TEST(Verify, ChecksOneFileAfterAnother) {
  std::string good = Write(Sound());
  std::string bad = Write(Sound(With([](auto& o) { o.corruptChecksum = true; })));
  EXPECT_TRUE(cli::CheckWithRuntime(good).sound);
  EXPECT_FALSE(cli::CheckWithRuntime(bad).sound);
  EXPECT_TRUE(cli::CheckWithRuntime(good).sound);  // nothing left over from the failed one
  EXPECT_EQ(cli::CheckWithRuntime(good + ".missing").stage, "open");
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

}  // namespace
}  // namespace qorv::testing
