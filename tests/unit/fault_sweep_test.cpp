// Failures injected across whole runs: for every installer the tests build
// whole (the example and the case-table installers), the Nth allocation,
// the Nth read and the Nth registry call fail, for N = 1, 2, ... until a
// run completes without reaching N. Every run must end in a defined way:
// the corrupted-installer message and exit code 2 when the failure hit
// finding or loading the payload, otherwise the script runs to exit code 0
// or 1; nothing is
// left open and nothing leaks. The drives live in memory, so a run costs
// no directory tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/run.h"
#include "interp/stack.h"
#include "launcher/runtime.h"
#include "launcher/startup.h"
#include "payload/loader.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/cases/fixtures.h"

namespace qorv {
namespace {

using cases::Fixture;
using host::Fault;

constexpr char kInstaller[] = "C:\\dl\\setup.exe";
// Far beyond any fixture: a sweep that gets here has lost its end.
constexpr uint32_t kMaxSweep = 100000;

struct Outcome {
  uint32_t exitCode = 0;
  bool fatal = false;         // ended with the corrupted-installer message
  bool fired = false;         // the Nth call was made and failed
  bool beforeScript = false;  // ... before the first instruction began
  int32_t errorFlag = 0;
  uint64_t instructions = 0;
  std::vector<host::MessageBoxCall> boxes;
};

const std::vector<Fixture>& AllFixtures() {
  static const std::vector<Fixture> fixtures = cases::Fixtures();
  return fixtures;
}

const char* KindName(Fault kind) {
  return kind == Fault::kAlloc ? "allocation" : kind == Fault::kRead ? "read" : "registry call";
}

// One run of the fixture with the Nth call of `kind` failing (0: none),
// checked for what must hold whatever failed.
Outcome RunWithFault(const Fixture& f, const build::Bytes& file, Fault kind, uint32_t n) {
  host::Reset();
  ResetRuntime();
  // Blocks other tests kept are not this run's.
  const size_t blocksBefore = host::LiveBlocks();
  host::UseMemoryFiles();
  if (f.setUp) f.setUp();
  host::PutFile(kInstaller, std::string(file.begin(), file.end()));
  host::SetModulePath(kInstaller);
  host::SetCommandLine(std::string("\"") + kInstaller + "\"" +
                       (f.arguments.empty() ? "" : " " + f.arguments));
  Outcome out;
  host::SetMessageBoxHook([&out](const host::MessageBoxCall& call) {
    out.boxes.push_back(call);
    return 0;
  });
  const uint32_t before = host::CallCount(kind);
  host::FailNth(kind, n);

  out.exitCode = Startup();
  out.fatal = g_startup.errorText == kTextCorrupted;
  out.fired = n != 0 && host::CallCount(kind) - before >= n;
  out.beforeScript = out.fired && host::CallCountBeforeScript(kind) - before >= n;
  out.errorFlag = g_interp.errorFlag;
  out.instructions = host::InstructionsRun();

  SCOPED_TRACE(f.name + ", " + KindName(kind) + " " + std::to_string(n) + " failing");
  EXPECT_EQ(out.exitCode == kExitCannotStart, out.fatal) << out.exitCode;
  EXPECT_LE(out.exitCode, kExitCannotStart);
  EXPECT_EQ(host::OpenHandles(), 0u) << "a key, search or file was left open";
  uint32_t nodes = 0;
  for (const StackNode* node = g_stack.top; node; node = node->next) ++nodes;
  EXPECT_EQ(nodes, g_stack.depth);
  // Alive: the loaded header and the stack nodes, nothing else.
  EXPECT_EQ(host::LiveBlocks() - blocksBefore, nodes + (g_script.header ? 1u : 0u)) << "a block leaked";
  if (out.fatal) {
    // Finding or loading the payload failed: one message, exit 0, no
    // instruction ran, the header (if it was taken) given back.
    EXPECT_TRUE(out.beforeScript);
    EXPECT_EQ(out.instructions, 0u);
    EXPECT_EQ(g_script.header, nullptr);
    EXPECT_EQ(out.boxes.size(), 1u);
    if (!out.boxes.empty()) {
      EXPECT_EQ(out.boxes[0].text, kTextCorrupted);
      EXPECT_EQ(out.boxes[0].caption, kDefaultCaption);
    }
  } else {
    EXPECT_EQ(g_startup.errorText, nullptr);
    for (const host::MessageBoxCall& box : out.boxes) EXPECT_NE(box.text, kTextCorrupted);
  }
  ResetRuntime();
  EXPECT_EQ(host::LiveBlocks(), blocksBefore);
  host::SetMessageBoxHook(nullptr);
  return out;
}

// A failed call fails its instruction only, which counts it in ErrorFlag:
// the case-table installers record and go on, so they end as without the
// failure; the examples test ErrorFlag and abort on their own (OP_ABORT,
// no box), which is the only other end allowed.
void ExpectSameEnd(const Fixture& f, const Outcome& out, const Outcome& baseline, uint32_t n) {
  if (out.exitCode == baseline.exitCode) return;
  EXPECT_TRUE(f.anyExitCode) << f.name << ": exit code " << out.exitCode << " with failure " << n;
  EXPECT_EQ(out.exitCode, kExitAborted) << n;
  EXPECT_EQ(out.boxes.size(), baseline.boxes.size()) << "the script's own abort shows no box; " << n;
}

struct SweepCase {
  size_t fixture;
  Fault kind;
};

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void TearDown() override {
    host::Reset();
    host::ReleaseMemoryFiles();
    ResetRuntime();
  }
};

TEST_P(FaultSweep, EveryFailingCallEndsTheRunInADefinedWay) {
  const Fixture& f = AllFixtures()[GetParam().fixture];
  const Fault kind = GetParam().kind;
  const build::Bytes file = build::BuildInstaller(build::FakeStub(), f.script);

  const Outcome baseline = RunWithFault(f, file, kind, 0);
  ASSERT_FALSE(baseline.fatal) << f.name << " does not run without failures";
  if (!f.anyExitCode) {
    ASSERT_EQ(baseline.exitCode, f.exitCode) << f.name;
  }

  uint32_t n = 1;
  for (; n < kMaxSweep; ++n) {
    const Outcome out = RunWithFault(f, file, kind, n);
    if (::testing::Test::HasFailure()) break;
    if (!out.fired) {
      // The run made fewer than n such calls: it must be the baseline run.
      EXPECT_EQ(out.exitCode, baseline.exitCode);
      EXPECT_EQ(out.errorFlag, baseline.errorFlag);
      EXPECT_EQ(out.instructions, baseline.instructions);
      EXPECT_EQ(out.boxes.size(), baseline.boxes.size());
      break;
    }
    switch (kind) {
      case Fault::kAlloc:
        // The first allocation is the header: the installer cannot load.
        // Every later one is a stack node: the push fails and the script
        // goes on, unless a later exchange now reaches deeper than the
        // stack, which stops it with the slot 14 message.
        EXPECT_EQ(out.fatal, n == 1) << n;
        if (n > 1 && out.exitCode != baseline.exitCode) {
          ASSERT_FALSE(out.boxes.empty()) << n;
          // The invalid-instruction report: slot 14 as an error box.
          EXPECT_EQ(out.boxes.back().style, plat::kMbIconError) << n;
          EXPECT_EQ(out.exitCode, kExitAborted) << n;
        }
        break;
      case Fault::kRead:
        // Reads before the script find and load the payload; later ones
        // read data blocks, and a failed one fails its instruction only.
        EXPECT_EQ(out.fatal, out.beforeScript) << n;
        if (!out.fatal) ExpectSameEnd(f, out, baseline, n);
        break;
      case Fault::kRegistry:
        // The runtime's own lookups (installation directory, folders) fall
        // back; a failed call of the script fails its instruction only.
        EXPECT_FALSE(out.fatal) << n;
        ExpectSameEnd(f, out, baseline, n);
        break;
    }
  }
  EXPECT_LT(n, kMaxSweep) << "the sweep did not end";
  RecordProperty("runs", static_cast<int>(n));
  std::printf("[ sweep    ] %s, %s: %u runs\n", f.name.c_str(), KindName(kind), n);
}

std::vector<SweepCase> AllSweeps() {
  std::vector<SweepCase> out;
  for (size_t i = 0; i < AllFixtures().size(); ++i) {
    for (Fault kind : {Fault::kAlloc, Fault::kRead, Fault::kRegistry}) out.push_back({i, kind});
  }
  return out;
}

std::string SweepName(const ::testing::TestParamInfo<SweepCase>& info) {
  std::string name = AllFixtures()[info.param.fixture].name;
  name += info.param.kind == Fault::kAlloc ? "_alloc" : info.param.kind == Fault::kRead ? "_read" : "_registry";
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Installers, FaultSweep, ::testing::ValuesIn(AllSweeps()), SweepName);

}  // namespace
}  // namespace qorv
