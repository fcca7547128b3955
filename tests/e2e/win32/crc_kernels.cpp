// Runs every CRC-32 kernel this processor has, built from the stub's own
// kernel sources with the stub's code generation, against zlib's crc32, and
// reports which kernel the run-time choice takes. Exit code 0 when every
// kernel that ran agreed; the Wine test compares the lines with what the
// host itself reads from CPUID.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "payload/crc32.h"

namespace {

using qorv::CrcKernel;

struct Kernel {
  const char* name;
  CrcKernel id;
  uint32_t (*fn)(uint32_t, const void*, uint32_t);
};
const Kernel kKernels[] = {
    {"portable", qorv::kCrcPortable, qorv::Crc32Portable},
    {"fold", qorv::kCrcFold, qorv::Crc32Fold},
    {"wide", qorv::kCrcWide, qorv::Crc32Wide},
};

uint32_t Zlib(uint32_t crc, const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

uint32_t g_rng = 1;
uint32_t Next() {  // xorshift32: the same bytes on every run
  g_rng ^= g_rng << 13;
  g_rng ^= g_rng >> 17;
  g_rng ^= g_rng << 5;
  return g_rng;
}

// The first disagreement, or nothing.
bool Check(const Kernel& k, const std::vector<uint8_t>& buf) {
  // Every length 0-4096 at every start alignment 0-63.
  for (size_t align = 0; align < 64; ++align) {
    const uint8_t* p = buf.data() + align;
    const uint32_t start = Next();
    uint32_t want = start;
    for (size_t len = 0; len <= 4096; ++len) {
      uint32_t got = k.fn(start, p, static_cast<uint32_t>(len));
      if (got != want) {
        std::printf("%s MISMATCH alignment %u length %u: %08x, zlib %08x\n", k.name,
                    unsigned(align), unsigned(len), unsigned(got), unsigned(want));
        return false;
      }
      want = Zlib(want, p + len, 1);
    }
  }
  // Random lengths up to 16 MiB.
  for (int i = 0; i < 8; ++i) {
    size_t offset = Next() % 64;
    size_t len = i == 0 ? (16u << 20) : Next() % ((16u << 20) + 1);
    uint32_t got = k.fn(0, buf.data() + offset, static_cast<uint32_t>(len));
    uint32_t want = Zlib(0, buf.data() + offset, len);
    if (got != want) {
      std::printf("%s MISMATCH offset %u length %u\n", k.name, unsigned(offset), unsigned(len));
      return false;
    }
  }
  // One checksum in two calls, split at every point of 2 KiB.
  const uint32_t whole = Zlib(0, buf.data(), 2048);
  for (uint32_t split = 0; split <= 2048; ++split) {
    uint32_t got = k.fn(k.fn(0, buf.data(), split), buf.data() + split, 2048 - split);
    if (got != whole) {
      std::printf("%s MISMATCH split %u\n", k.name, unsigned(split));
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  std::vector<uint8_t> buf((16u << 20) + 64);
  for (auto& b : buf) b = static_cast<uint8_t>(Next());
  const qorv::CpuFeatures f = qorv::ReadCpuFeatures();
  std::printf("features %08x %08x %08x %08x\n", unsigned(f.leaf1Ecx), unsigned(f.leaf7Ebx),
              unsigned(f.leaf7Ecx), unsigned(f.xcr0));
  std::printf("chosen %s\n", kKernels[qorv::ActiveCrcKernel() - 1].name);
  int failures = 0;
  for (const Kernel& k : kKernels) {
    if (!qorv::CrcKernelRuns(k.id, f)) {
      std::printf("%s not run: the processor lacks it\n", k.name);
      continue;
    }
    bool ok = Check(k, buf);
    if (ok) std::printf("%s ok\n", k.name);
    failures += !ok;
  }
  if (qorv::Crc32Update(0, "abc", 3) != 0x352441C2u) {
    std::printf("Crc32Update(abc) wrong\n");
    ++failures;
  }
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}
