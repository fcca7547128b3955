// CRC-32 throughput, and what it takes to verify a 100 MiB installer: the
// large-block scan of the runtime against a scan that reads 512 bytes at a
// time. Numbers are printed, never asserted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "launcher/payload_check.h"
#include "launcher/startup.h"
#include "payload/builder.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"

namespace {

using qorv::build::Bytes;

std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(1);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The textbook loop: one table lookup per byte.
uint32_t ByteTableCrc(uint32_t crc, const uint8_t* p, size_t n) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  while (n--) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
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

// The format read literally: one 512-byte read per piece.
int PieceScan(plat::FileHandle file) {
  static uint8_t piece[512];
  const uint32_t size = plat::FileSize(file);
  int32_t remaining = static_cast<int32_t>(size);
  uint32_t pos = 0, headerAt = 0, crc = 0;
  bool check = false;
  while (remaining > 0) {
    uint32_t n = static_cast<uint32_t>(remaining) < 512 ? static_cast<uint32_t>(remaining) : 512;
    uint32_t got = 0;
    if (!plat::ReadFile(file, piece, n, &got) || got == 0) return 1;
    n = got;
    if (headerAt == 0) {
      int32_t len = n >= 28 ? qorv::CheckPayloadHeader(piece) : 0;
      if (len != 0) {
        headerAt = pos;
        if (len > remaining) return 1;
        uint32_t flags;
        std::memcpy(&flags, piece, 4);
        if (!(flags & 1)) break;
        check = true;
        remaining = static_cast<int32_t>(static_cast<uint32_t>(len) - 4);
        if (n > static_cast<uint32_t>(remaining)) n = static_cast<uint32_t>(remaining);
      }
    }
    // The runtime's CRC, so the two scans differ only in how they read.
    if (remaining < static_cast<int32_t>(size)) crc = qorv::Crc32Update(crc, piece, n);
    pos += n;
    remaining = static_cast<int32_t>(static_cast<uint32_t>(remaining) - n);
  }
  if (headerAt == 0) return 1;
  if (check) {
    uint32_t stored = 0, got = 0;
    plat::SetFilePos(file, static_cast<int32_t>(pos), plat::kSeekBegin);
    if (!plat::ReadFile(file, &stored, 4, &got) || got != 4 || stored != crc) return 1;
  }
  plat::SetFilePos(file, static_cast<int32_t>(headerAt), plat::kSeekBegin);
  return 0;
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
    qorv::g_startup.ownFile = f;
    qorv::g_startup.noCrcOption = 0;
    uint32_t before = host::CallCount(host::Fault::kRead);
    int rc = kRuntime ? qorv::LocatePayload() : PieceScan(f);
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
