// The portable CRC-32 kernel and the run-time choice among the kernels.
#include "payload/crc32.h"

#include <cpuid.h>

namespace qorv {
namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;  // 0x04C11DB7 bit-reversed (zlib, PNG)
// Bytes folded per step. The stub, built for size, takes one: its portable
// kernel runs only on processors without PCLMULQDQ (before 2010), and every
// byte of the stub is paid by every download. Elsewhere sixteen.
#ifdef __OPTIMIZE_SIZE__
constexpr int kCrcSlices = 1;
#else
constexpr int kCrcSlices = 16;
#endif
constexpr int kCrcTableSize = 256;

// Zero until first use; entry [0][1] is never 0 once built. In .bss: the
// tables cost no file bytes.
uint32_t g_crcTable[kCrcSlices][kCrcTableSize];
CrcKernel g_crcKernel;  // kCrcUnchosen until the first call

void BuildCrcTable() {
  for (uint32_t i = 0; i < kCrcTableSize; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (kCrcPolynomial & (0u - (c & 1)));
    g_crcTable[0][i] = c;
  }
  // Table s advances a byte through s further zero bytes, so sixteen bytes
  // can be folded with sixteen independent lookups.
  for (int s = 1; s < kCrcSlices; ++s) {
    for (uint32_t i = 0; i < kCrcTableSize; ++i) {
      uint32_t c = g_crcTable[s - 1][i];
      g_crcTable[s][i] = (c >> 8) ^ g_crcTable[0][c & 0xFF];
    }
  }
}

// CPUID feature bits the kernels depend on.
constexpr uint32_t kEcx1Pclmul = 1u << 1;
constexpr uint32_t kEcx1Sse41 = 1u << 19;
constexpr uint32_t kEcx1OsXsave = 1u << 27;
constexpr uint32_t kEbx7Avx512F = 1u << 16;
constexpr uint32_t kEcx7Vpclmul = 1u << 10;
// XCR0: SSE and AVX state, and the three AVX-512 parts (opmask, upper
// halves of zmm0-15, zmm16-31), all saved by the system.
constexpr uint32_t kXcr0Avx512 = 0xE6;

// The table loop on the bare register (no inversions).
uint32_t Crc32Register(uint32_t c, const uint8_t* p, uint32_t count) {
  if (g_crcTable[0][1] == 0) BuildCrcTable();
  for (; kCrcSlices > 1 && count >= kCrcSlices; count -= kCrcSlices, p += kCrcSlices) {
    // Byte j goes through the 15 - j bytes after it. Unrolled where the
    // build optimises for speed; the stub, built for size, keeps the loop.
    uint32_t next = 0;
#ifndef __OPTIMIZE_SIZE__
#pragma GCC unroll 16
#endif
    for (int j = 0; j < kCrcSlices; ++j) {
      uint32_t b = p[j] ^ (j < 4 ? (c >> (8 * j)) & 0xFF : 0);
      next ^= g_crcTable[kCrcSlices - 1 - j][b];
    }
    c = next;
  }
  for (; count != 0; --count) c = g_crcTable[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace

uint32_t Crc32Portable(uint32_t crc, const void* bytes, uint32_t count) {
  return ~Crc32Register(~crc, static_cast<const uint8_t*>(bytes), count);
}

CpuFeatures ReadCpuFeatures() {
  CpuFeatures f;
  // Every processor that runs the systems the stub accepts (Windows 7 and
  // later) has CPUID, so its presence is not tested first.
  unsigned maxLeaf, a, b, d;
  __cpuid(0, maxLeaf, b, a, d);
  __cpuid(1, a, b, f.leaf1Ecx, d);
  if (maxLeaf >= 7) __cpuid_count(7, 0, a, f.leaf7Ebx, f.leaf7Ecx, d);
  // XGETBV itself exists only when the system has turned on OSXSAVE.
  if (f.leaf1Ecx & kEcx1OsXsave) {
    uint32_t hi;
    asm volatile("xgetbv" : "=a"(f.xcr0), "=d"(hi) : "c"(0));
  }
  return f;
}

// Each kernel needs everything the slower ones need, and more.
CrcKernel ChooseCrcKernel(const CpuFeatures& f) {
  constexpr uint32_t foldNeeds = kEcx1Pclmul | kEcx1Sse41;
  if ((f.leaf1Ecx & foldNeeds) != foldNeeds) return kCrcPortable;
  // The system must save the vector state too (XCR0 is 0 without OSXSAVE).
  if ((f.leaf1Ecx & kEcx1OsXsave) && (f.xcr0 & kXcr0Avx512) == kXcr0Avx512 &&
      (f.leaf7Ebx & kEbx7Avx512F) && (f.leaf7Ecx & kEcx7Vpclmul)) {
    return kCrcWide;
  }
  return kCrcFold;
}

bool CrcKernelRuns(CrcKernel kernel, const CpuFeatures& f) {
  return kernel != kCrcUnchosen && kernel <= ChooseCrcKernel(f);
}

CrcKernel ActiveCrcKernel() {
  if (g_crcKernel == kCrcUnchosen) g_crcKernel = ChooseCrcKernel(ReadCpuFeatures());
  return g_crcKernel;
}

void UseCrcKernel(CrcKernel kernel) { g_crcKernel = kernel; }

// Direct calls, no table of function pointers: no relocations, and nothing
// but these three calls can reach the kernels.
uint32_t Crc32Update(uint32_t crc, const void* bytes, uint32_t count) {
  CrcKernel k = ActiveCrcKernel();
  if (k == kCrcWide) return Crc32Wide(crc, bytes, count);
  if (k == kCrcFold) return Crc32Fold(crc, bytes, count);
  return Crc32Portable(crc, bytes, count);
}

}  // namespace qorv
