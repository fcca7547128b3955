// The CRC-32 kernels against zlib's crc32, and the run-time choice among
// them. A kernel this processor lacks is skipped (and says so); the choice
// itself is checked for every combination of features in a table.
#include "payload/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qorv {
namespace {

uint32_t Zlib(uint32_t crc, const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

struct Kernel {
  const char* name;
  CrcKernel id;
  uint32_t (*fn)(uint32_t, const void*, uint32_t);
};
const Kernel kKernels[] = {
    {"portable", kCrcPortable, Crc32Portable},
    {"fold", kCrcFold, Crc32Fold},
    {"wide", kCrcWide, Crc32Wide},
};

class CrcKernelTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!CrcKernelRuns(GetParam().id, ReadCpuFeatures())) {
      GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " kernel";
    }
  }
  uint32_t Run(uint32_t crc, const uint8_t* p, size_t n) {
    return GetParam().fn(crc, p, static_cast<uint32_t>(n));
  }
};

TEST_P(CrcKernelTest, PublishedValues) {
  const std::string abc = "abc";
  EXPECT_EQ(Run(0, reinterpret_cast<const uint8_t*>(abc.data()), 3), 0x352441C2u);
  const std::string nine = "123456789";
  EXPECT_EQ(Run(0, reinterpret_cast<const uint8_t*>(nine.data()), 9), 0xCBF43926u);
  // Nothing to add: the checksum so far comes back unchanged.
  EXPECT_EQ(Run(0xDEADBEEFu, nullptr, 0), 0xDEADBEEFu);
}

// Every length up to 4096 at every start alignment up to 63, each from its
// own running checksum: the folding steps, the hand-over to the table loop
// and the tails of every size.
TEST_P(CrcKernelTest, EveryLengthAtEveryAlignment) {
  constexpr size_t kMaxLength = 4096;
  constexpr size_t kAlignments = 64;
  const std::vector<uint8_t> buf = RandomBytes(kMaxLength + kAlignments, 11);
  std::mt19937 rng(5);
  for (size_t align = 0; align < kAlignments; ++align) {
    const uint8_t* p = buf.data() + align;
    const uint32_t start = align == 0 ? 0 : static_cast<uint32_t>(rng());
    uint32_t want = start;  // zlib's checksum of p[0, len), grown a byte at a time
    for (size_t len = 0; len <= kMaxLength; ++len) {
      ASSERT_EQ(Run(start, p, len), want) << "alignment " << align << " length " << len;
      if (len < kMaxLength) want = Zlib(want, p + len, 1);
    }
  }
}

TEST_P(CrcKernelTest, RandomLengthsUpTo16MiB) {
  constexpr size_t kMax = 16u << 20;
  const std::vector<uint8_t> buf = RandomBytes(kMax + 64, 23);
  std::mt19937 rng(17);
  std::vector<std::pair<size_t, size_t>> cases = {{0, kMax}, {63, kMax}, {1, kMax - 1}};
  for (int i = 0; i < 12; ++i) cases.push_back({rng() % 64, rng() % (kMax + 1)});
  for (auto [offset, len] : cases) {
    const uint32_t start = static_cast<uint32_t>(rng());
    EXPECT_EQ(Run(start, buf.data() + offset, len), Zlib(start, buf.data() + offset, len))
        << "offset " << offset << " length " << len;
  }
}

// One checksum fed in two calls, split at every point of a range that spans
// many steps of every kernel (16, 64 and 256 bytes): each boundary between
// the kernels' blocks, and everything between them.
TEST_P(CrcKernelTest, UpdateSplitAtEveryPoint) {
  for (size_t len : {size_t{1031}, size_t{3 * 256 + 64 + 16 + 5}, size_t{2048}}) {
    const std::vector<uint8_t> buf = RandomBytes(len, static_cast<uint32_t>(len));
    const uint32_t want = Zlib(0, buf.data(), len);
    for (size_t split = 0; split <= len; ++split) {
      uint32_t first = Run(0, buf.data(), split);
      ASSERT_EQ(Run(first, buf.data() + split, len - split), want)
          << "length " << len << " split " << split;
    }
  }
  // And in many calls of one block size each, as the scan feeds it.
  const std::vector<uint8_t> buf = RandomBytes(1 << 16, 3);
  const uint32_t want = Zlib(0, buf.data(), buf.size());
  for (size_t block : {16u, 64u, 100u, 256u, 512u, 4096u}) {
    uint32_t crc = 0;
    for (size_t at = 0; at < buf.size(); at += block) {
      crc = Run(crc, buf.data() + at, std::min(block, buf.size() - at));
    }
    EXPECT_EQ(crc, want) << "blocks of " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, CrcKernelTest, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<Kernel>& info) {
                           return std::string(info.param.name);
                         });

// ---- The choice ---------------------------------------------------------------

// Feature words as CPUID and XGETBV give them.
constexpr uint32_t kPclmul = 1u << 1, kSse41 = 1u << 19, kOsXsave = 1u << 27;
constexpr uint32_t kAvx512F = 1u << 16;  // leaf 7 EBX
constexpr uint32_t kVpclmul = 1u << 10;  // leaf 7 ECX
constexpr uint32_t kStateAvx512 = 0xE7;  // x87, SSE, AVX, opmask, zmm halves, zmm16-31

TEST(CrcKernelChoice, OnlyKernelsWhoseEveryInstructionIsThere) {
  const uint32_t both = kPclmul | kSse41;
  const uint32_t all1 = both | kOsXsave;
  struct Case {
    const char* what;
    CpuFeatures f;
    CrcKernel want;
  } cases[] = {
      {"nothing (no CPUID)", {0, 0, 0, 0}, kCrcPortable},
      {"SSE4.1 without PCLMULQDQ", {kSse41 | kOsXsave, kAvx512F, kVpclmul, kStateAvx512}, kCrcPortable},
      {"PCLMULQDQ without SSE4.1", {kPclmul | kOsXsave, kAvx512F, kVpclmul, kStateAvx512}, kCrcPortable},
      {"PCLMULQDQ and SSE4.1", {both, 0, 0, 0}, kCrcFold},
      {"everything", {all1, kAvx512F, kVpclmul, kStateAvx512}, kCrcWide},
      {"wide instructions, system without XSAVE", {both, kAvx512F, kVpclmul, 0}, kCrcFold},
      // Stale XCR0 bits must not count when the system has not turned
      // XSAVE on (then XGETBV itself is not allowed).
      {"wide, XSAVE off though the state word says on", {both, kAvx512F, kVpclmul, kStateAvx512},
       kCrcFold},
      {"wide, system saves only AVX state", {all1, kAvx512F, kVpclmul, 0x7}, kCrcFold},
      {"wide, system lacks the opmask state", {all1, kAvx512F, kVpclmul, 0xC7}, kCrcFold},
      {"wide, system lacks the upper zmm registers", {all1, kAvx512F, kVpclmul, 0x67}, kCrcFold},
      {"wide, system lacks zmm16-31", {all1, kAvx512F, kVpclmul, 0xA7}, kCrcFold},
      {"VPCLMULQDQ without AVX-512F", {all1, 0, kVpclmul, kStateAvx512}, kCrcFold},
      {"AVX-512F without VPCLMULQDQ", {all1, kAvx512F, 0, kStateAvx512}, kCrcFold},
      {"wide without the 128-bit PCLMULQDQ", {kSse41 | kOsXsave, kAvx512F, kVpclmul, kStateAvx512},
       kCrcPortable},
      {"every other bit set, none of these", {~(all1), ~kAvx512F, ~kVpclmul, 0}, kCrcPortable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseCrcKernel(c.f), c.want) << c.what;
    // Whatever is chosen may run, and every faster kernel may not.
    EXPECT_TRUE(CrcKernelRuns(c.want, c.f)) << c.what;
    for (CrcKernel k : {kCrcPortable, kCrcFold, kCrcWide}) {
      if (k > c.want) {
        EXPECT_FALSE(CrcKernelRuns(k, c.f)) << c.what << " kernel " << int(k);
      }
    }
  }
  EXPECT_FALSE(CrcKernelRuns(kCrcUnchosen, {~0u, ~0u, ~0u, ~0u}));
}

// The feature words read here agree with what the Linux kernel found.
TEST(CrcKernelChoice, FeaturesAgreeWithTheSystemsCpuFlags) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) == 0) {
      std::istringstream words(line.substr(line.find(':') + 1));
      for (std::string w; words >> w;) flags.insert(w);
      break;
    }
  }
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
  const CpuFeatures f = ReadCpuFeatures();
  EXPECT_EQ((f.leaf1Ecx & kPclmul) != 0, flags.count("pclmulqdq") == 1);
  EXPECT_EQ((f.leaf1Ecx & kSse41) != 0, flags.count("sse4_1") == 1);
  EXPECT_EQ((f.leaf7Ebx & kAvx512F) != 0, flags.count("avx512f") == 1);
  EXPECT_EQ((f.leaf7Ecx & kVpclmul) != 0, flags.count("vpclmulqdq") == 1);
  // Linux turns XSAVE on wherever the processor has it.
  EXPECT_EQ((f.leaf1Ecx & kOsXsave) != 0, flags.count("xsave") == 1);
  if (flags.count("avx512f")) {
    EXPECT_EQ(f.xcr0 & 0xE6, 0xE6u);
  }
}

// Crc32Update runs whichever kernel it is told to, and left alone chooses
// the one the processor allows.
TEST(CrcKernelChoice, EachForcedKernelServesCrc32Update) {
  const std::vector<uint8_t> buf = RandomBytes(100000, 9);
  const uint32_t want = Zlib(0, buf.data(), buf.size());
  const CpuFeatures here = ReadCpuFeatures();
  int ran = 0;
  for (CrcKernel k : {kCrcPortable, kCrcFold, kCrcWide}) {
    if (!CrcKernelRuns(k, here)) continue;
    UseCrcKernel(k);
    EXPECT_EQ(ActiveCrcKernel(), k);
    EXPECT_EQ(Crc32Update(0, buf.data(), static_cast<uint32_t>(buf.size())), want) << int(k);
    EXPECT_EQ(Crc32Update(0, "abc", 3), 0x352441C2u) << int(k);
    ++ran;
  }
  EXPECT_GE(ran, 1);
  UseCrcKernel(kCrcUnchosen);
  EXPECT_EQ(Crc32Update(0, buf.data(), static_cast<uint32_t>(buf.size())), want);
  EXPECT_EQ(ActiveCrcKernel(), ChooseCrcKernel(here));
}

}  // namespace
}  // namespace qorv
