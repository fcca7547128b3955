// The CRC-32 kernels as the stub builds them, run under Wine: a Windows
// program made from the same kernel sources with the stub's code generation
// checks every kernel this processor has against zlib, and its run-time
// choice must be the one the host makes on the same processor.
#include <filesystem>
#include <string>

#include "payload/builder.h"
#include "payload/crc32.h"
#include "tests/e2e/support/wine_harness.h"

namespace qorv::e2e {
namespace {

class CrcKernelsUnderWine : public WineTest {};

TEST_F(CrcKernelsUnderWine, EveryKernelTheProcessorHasAgreesWithZlib) {
  ASSERT_TRUE(std::filesystem::exists(QORV_CRC_CHECK_PATH)) << "not built: " << QORV_CRC_CHECK_PATH;
  const std::string exe = InDir("crc-check.exe");
  wine->WriteFile(exe, build::ReadFileBytes(QORV_CRC_CHECK_PATH));
  RunOptions options;
  options.timeoutSeconds = 240;
  RunResult r = wine->Run({exe}, options);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r;

  // The C runtime's text mode ends lines with CR LF.
  std::string log;
  for (char c : r.log) {
    if (c != '\r') log += c;
  }
  const CpuFeatures here = ReadCpuFeatures();
  const char* names[] = {"", "portable", "fold", "wide"};
  EXPECT_NE(log.find(std::string("chosen ") + names[ChooseCrcKernel(here)] + "\n"),
            std::string::npos)
      << r;
  for (CrcKernel k : {kCrcPortable, kCrcFold, kCrcWide}) {
    const std::string line = std::string(names[k]) +
                             (CrcKernelRuns(k, here) ? " ok\n" : " not run: the processor lacks it\n");
    EXPECT_NE(log.find(line), std::string::npos) << "expected '" << line << "' in\n" << r;
  }
  EXPECT_EQ(log.find("MISMATCH"), std::string::npos) << r;
}

}  // namespace
}  // namespace qorv::e2e
