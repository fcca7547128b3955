// How fast an installer is verified, side by side with merely reading it:
// page-cached files of 256 MiB and 1 GiB read in 64 KiB blocks, read + zlib's
// crc32, read + each CRC kernel, and the runtime's payload location over the
// host backend; the read block size of the scan; the read calls for a
// 100 MiB installer. Ends by printing the two ratios the scan is judged by.
// Numbers are printed, never asserted.
//
//   qorv_bench [benchmark flags]       the measurements (files in /tmp, removed after)
//   qorv_bench --write-installer STUB OUT MIB
//                                      writes an installer of STUB followed by a
//                                      checked payload of MIB MiB that runs nothing
//                                      (for scripts/bench_wine.sh)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "payload/builder.h"
#include "payload/crc32.h"
#include "payload/loader.h"
#include "payload/payload_check.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"

namespace {

using qorv::build::Bytes;

constexpr size_t kMiB = size_t{1} << 20;
constexpr uint32_t kPlainBlock = 64 << 10;

// ---- Installers ------------------------------------------------------------------

// Writes STUB + a checked payload of about `payloadBytes`: the builder's
// installer for a script with one language and no sections, its payload
// lengthened by filler bytes that the checksum covers.
void WriteInstaller(const std::string& path, const Bytes& stub, size_t payloadBytes) {
  qorv::build::ScriptBuilder s;
  qorv::build::Language lang;
  lang.id = 1033;
  lang.slots[6] = "Bench";
  s.AddLanguage(lang);
  Bytes head = qorv::build::BuildInstaller(stub, s);
  head.resize(head.size() - 4);  // the checksum goes after the filler
  const size_t headerAt = (stub.size() + 511) / 512 * 512;
  const size_t filler = payloadBytes > head.size() - headerAt ? payloadBytes - (head.size() - headerAt) : 0;
  uint32_t length;
  std::memcpy(&length, head.data() + headerAt + 24, 4);
  length += static_cast<uint32_t>(filler);
  std::memcpy(head.data() + headerAt + 24, &length, 4);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  uLong crc = crc32(0, head.data() + 512, static_cast<uInt>(head.size() - 512));
  std::vector<uint8_t> chunk(kMiB);
  std::mt19937 rng(7);
  for (auto& b : chunk) b = static_cast<uint8_t>(rng());
  for (size_t left = filler; left != 0;) {
    size_t n = std::min(left, chunk.size());
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
  uint32_t stored = static_cast<uint32_t>(crc);
  out.write(reinterpret_cast<const char*>(&stored), 4);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

struct BenchFile {
  std::string label;    // "256MiB"
  std::string host;     // Linux path
  std::string windows;  // the same file as the host backend names it
  size_t size;
};
std::vector<BenchFile> g_files;  // 256 MiB, 1 GiB
BenchFile g_file100;             // the 100 MiB installer whose read calls are counted

BenchFile MakeFile(const std::string& label, size_t bytes) {
  BenchFile f;
  f.label = label;
  f.windows = "C:\\bench\\setup" + label + ".exe";
  f.host = host::HostPath(f.windows.c_str());
  // A stub-sized program in front, as in a real installer.
  WriteInstaller(f.host, qorv::build::FakeStub(12 * 1024), bytes - 12 * 1024);
  f.size = std::filesystem::file_size(f.host);
  return f;
}

// ---- Plain reads -------------------------------------------------------------------

uint8_t* Buffer(size_t bytes) {
  static std::map<size_t, uint8_t*> buffers;
  uint8_t*& b = buffers[bytes];
  if (!b) b = static_cast<uint8_t*>(std::aligned_alloc(64, bytes));
  return b;
}

// Reads the whole file in `block` bytes, passing each block to `crc` (if
// any); returns the checksum.
template <typename Crc>
uint32_t ReadAll(const std::string& path, size_t block, Crc crc) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  uint8_t* buf = Buffer(block);
  uint32_t sum = 0;
  for (ssize_t n; (n = read(fd, buf, block)) > 0;) sum = crc(sum, buf, static_cast<size_t>(n));
  close(fd);
  return sum;
}

void Done(benchmark::State& state, const BenchFile& f) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}

void BM_Read(benchmark::State& state, const BenchFile* f) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadAll(f->host, kPlainBlock, [](uint32_t s, const uint8_t* p, size_t) {
      return s + p[0];
    }));
  }
  Done(state, *f);
}

void BM_ReadZlib(benchmark::State& state, const BenchFile* f) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadAll(f->host, kPlainBlock, [](uint32_t s, const uint8_t* p, size_t n) {
      return static_cast<uint32_t>(crc32(s, p, static_cast<uInt>(n)));
    }));
  }
  Done(state, *f);
}

uint32_t (*const kKernelFns[])(uint32_t, const void*, uint32_t) = {
    nullptr, qorv::Crc32Portable, qorv::Crc32Fold, qorv::Crc32Wide};
const char* const kKernelNames[] = {"", "portable", "fold", "wide"};

void BM_ReadKernel(benchmark::State& state, const BenchFile* f, qorv::CrcKernel k, size_t block) {
  auto fn = kKernelFns[k];
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadAll(f->host, block, [fn](uint32_t s, const uint8_t* p, size_t n) {
      return fn(s, p, static_cast<uint32_t>(n));
    }));
  }
  Done(state, *f);
}

// ---- The runtime -------------------------------------------------------------------

// LocatePayload on the file as the program's own, over the host backend;
// with `loadHeader`, the script header after it, as start-up does.
void BM_Verify(benchmark::State& state, const BenchFile* f, bool loadHeader) {
  uint32_t reads = 0;
  for (auto _ : state) {
    plat::FileHandle h = plat::OpenFileForRead(f->windows.c_str());
    uint32_t before = host::CallCount(host::Fault::kRead);
    bool ok = h != plat::kInvalidFile && qorv::LocatePayload(h, false);
    if (ok && loadHeader) ok = qorv::LoadScriptHeader(h);
    reads = host::CallCount(host::Fault::kRead) - before;
    if (qorv::g_script.header) {
      plat::Free(qorv::g_script.header);
      qorv::g_script.header = nullptr;
    }
    plat::CloseFile(h);
    if (!ok) {
      state.SkipWithError("the installer did not verify");
      return;
    }
  }
  state.counters["ReadFile_calls"] = reads;
  Done(state, *f);
}

// ---- Ratios --------------------------------------------------------------------------

// Keeps each benchmark's fastest time per iteration (over repetitions),
// wall-clock and CPU, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      Keep(real, r.run_name.function_name, r.real_accumulated_time / static_cast<double>(r.iterations));
      Keep(cpu, r.run_name.function_name, r.cpu_accumulated_time / static_cast<double>(r.iterations));
    }
  }
  std::map<std::string, double> real, cpu;

 private:
  static void Keep(std::map<std::string, double>& m, const std::string& name, double t) {
    auto [it, fresh] = m.emplace(name, t);
    if (!fresh) it->second = std::min(it->second, t);
  }
};

// The CPU time counts the reads' system time too; on a machine shared with
// other work it is the steadier of the two.
void PrintRatios(const std::map<std::string, double>& best, const char* clock) {
  std::printf("\nGoal 1, %s time (page-cached; the fastest of the runs):\n", clock);
  std::printf("%-8s %12s %12s %12s %22s %22s\n", "file", "read 64K", "read+zlib", "verify",
              "verify/read (<= 1.3)", "read+zlib/verify (>= 3)");
  for (const BenchFile& f : g_files) {
    auto get = [&](const std::string& name) {
      auto it = best.find(name + "/" + f.label);
      return it == best.end() ? 0.0 : it->second;
    };
    double read = get("read_64KiB"), zlib = get("read_64KiB+zlib"), verify = get("LocatePayload");
    if (read == 0 || zlib == 0 || verify == 0) continue;
    auto gbs = [&](double t) { return static_cast<double>(f.size) / t / 1e9; };
    std::printf("%-8s %7.2f GB/s %7.2f GB/s %7.2f GB/s %22.2f %22.2f\n", f.label.c_str(), gbs(read),
                gbs(zlib), gbs(verify), verify / read, zlib / verify);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--write-installer") == 0) {
    Bytes stub = qorv::build::ReadFileBytes(argv[2]);
    WriteInstaller(argv[3], stub, std::strtoull(argv[4], nullptr, 10) * kMiB);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  char tmpl[] = "/tmp/qorv-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string root = tmpl;
  host::SetRoot(root);
  std::filesystem::create_directories(host::HostPath("C:\\bench"));
  std::printf("writing the installers under %s ...\n", root.c_str());
  g_files.push_back(MakeFile("256MiB", 256 * kMiB));
  g_files.push_back(MakeFile("1GiB", 1024 * kMiB));
  g_file100 = MakeFile("100MiB", 100 * kMiB);

  const qorv::CpuFeatures cpu = qorv::ReadCpuFeatures();
  std::printf("CRC kernel chosen here: %s\n", kKernelNames[qorv::ActiveCrcKernel()]);
  for (const BenchFile& f : g_files) {
    const BenchFile* p = &f;
    auto reg = [&](const std::string& name, auto fn) {
      return benchmark::RegisterBenchmark((name + "/" + f.label).c_str(), fn)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    };
    reg("read_64KiB", [p](benchmark::State& s) { BM_Read(s, p); });
    reg("read_64KiB+zlib", [p](benchmark::State& s) { BM_ReadZlib(s, p); });
    for (qorv::CrcKernel k : {qorv::kCrcPortable, qorv::kCrcFold, qorv::kCrcWide}) {
      if (!qorv::CrcKernelRuns(k, cpu)) continue;
      reg(std::string("read_64KiB+") + kKernelNames[k],
          [p, k](benchmark::State& s) { BM_ReadKernel(s, p, k, kPlainBlock); });
    }
    reg("LocatePayload", [p](benchmark::State& s) { BM_Verify(s, p, false); });
  }
  // The scan's block size: read + the chosen kernel for each candidate.
  const qorv::CrcKernel active = qorv::ActiveCrcKernel();
  for (size_t block = 64 << 10; block <= (4u << 20); block *= 2) {
    const BenchFile* p = &g_files[0];
    benchmark::RegisterBenchmark(
        ("read+" + std::string(kKernelNames[active]) + "_block/" + std::to_string(block >> 10) + "KiB")
            .c_str(),
        [p, active, block](benchmark::State& s) { BM_ReadKernel(s, p, active, block); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("LocatePayload+LoadScriptHeader/100MiB",
                               [](benchmark::State& s) { BM_Verify(s, &g_file100, true); })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);

  // Page-cache the files before timing.
  for (const BenchFile& f : g_files) ReadAll(f.host, kMiB, [](uint32_t s, const uint8_t*, size_t) { return s; });
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter.real, "wall-clock");
  PrintRatios(reporter.cpu, "CPU");
  std::printf("scan block: %u KiB\n", qorv::kScanBlockSize >> 10);
  std::filesystem::remove_all(root);
  benchmark::Shutdown();
  return 0;
}
