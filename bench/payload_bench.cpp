// CRC-32 throughput, and what it takes to verify a 100 MiB installer: the
// large-block scan of the runtime against a scan that reads 512 bytes at a
// time. Numbers are printed, never asserted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "payload/payload_check.h"
#include "launcher/startup.h"
#include "payload/builder.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/support/reference_scan.h"

namespace {

using qorv::build::Bytes;

std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(1);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The textbook loop, one table lookup per byte: the builder's own CRC.
uint32_t ByteTableCrc(uint32_t crc, const uint8_t* p, size_t n) {
  return qorv::build::Crc32(p, n, crc);
}

void BM_Crc32Runtime(benchmark::State& state) {
  auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qorv::Crc32Update(0, data.data(), static_cast<uint32_t>(data.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Runtime)->Arg(512)->Arg(64 << 10)->Arg(1 << 20);

void BM_Crc32ByteTable(benchmark::State& state) {
  auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  if (ByteTableCrc(0, data.data(), data.size()) !=
      qorv::Crc32Update(0, data.data(), static_cast<uint32_t>(data.size()))) {
    state.SkipWithError("the two CRCs disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ByteTableCrc(0, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32ByteTable)->Arg(512)->Arg(64 << 10)->Arg(1 << 20);

// ---- Verifying a 100 MiB installer ------------------------------------------

constexpr char kInstallerPath[] = "C:\\bench\\setup.exe";

// Writes the installer once, under a root of its own, for every run.
const std::string& BigInstaller() {
  static const std::string hostPath = [] {
    char tmpl[] = "/tmp/qorv-bench-XXXXXX";
    std::string root = mkdtemp(tmpl);
    host::SetRoot(root);
    qorv::build::ScriptBuilder s;
    qorv::build::Language lang;
    lang.slots[6] = "Bench";
    s.AddLanguage(lang);
    s.AddDataBlock(Bytes(100u << 20, 0x5C));
    std::filesystem::create_directories(host::HostPath("C:\\bench"));
    std::string path = host::HostPath(kInstallerPath);
    qorv::build::WriteFileBytes(path, qorv::build::BuildInstaller(qorv::build::FakeStub(40000), s));
    std::atexit([] { std::filesystem::remove_all(host::Root()); });
    return path;
  }();
  return hostPath;
}

template <bool kRuntime>
void BM_Verify100MiB(benchmark::State& state) {
  BigInstaller();
  uint32_t reads = 0;
  for (auto _ : state) {
    plat::FileHandle f = plat::OpenFileForRead(kInstallerPath);
    if (f == plat::kInvalidFile) {
      state.SkipWithError("cannot open the installer");
      return;
    }
    uint32_t before = host::CallCount(host::Fault::kRead);
    // The reference with the runtime's CRC, so the two differ only in how they read.
    int rc = kRuntime ? qorv::LocatePayload(f, false)
                      : qorv::testing::ReferenceScan(f, 0, qorv::testing::ReferenceCrc::kRuntime);
    reads = host::CallCount(host::Fault::kRead) - before;
    plat::CloseFile(f);
    if (rc != 0) {
      state.SkipWithError("the installer did not verify");
      return;
    }
  }
  state.counters["ReadFile_calls"] = reads;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(BigInstaller())));
}
BENCHMARK_TEMPLATE(BM_Verify100MiB, true)->Name("BM_Verify100MiB_LargeBlocks")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Verify100MiB, false)->Name("BM_Verify100MiB_512BytePieces")->Unit(benchmark::kMillisecond);

}  // namespace
