// zlib's CRC-32 (reflected, polynomial 0xEDB88320, register inverted before
// and after each call), computed by one of three kernels chosen at run time:
// a portable table kernel for any processor, a carry-less-multiply folding
// kernel (PCLMULQDQ with SSE4.1) and a wide folding kernel (VPCLMULQDQ on
// 512-bit vectors). Every kernel gives the same result for the same bytes.
//
// 32-bit Windows runs on very old processors, so the whole program keeps its
// baseline instruction set: only the kernel functions themselves are compiled
// for more, and they run only after CPUID (and XGETBV for the register state
// the system saves) has said the processor and the system have what they use.
#pragma once

#include <cstdint>

namespace qorv {

// Start from 0 and feed successive ranges to continue one checksum.
uint32_t Crc32Update(uint32_t crc, const void* bytes, uint32_t count);

enum CrcKernel : uint8_t {
  kCrcUnchosen = 0,  // the first call chooses
  kCrcPortable = 1,  // tables; any processor
  kCrcFold = 2,      // PCLMULQDQ + SSE4.1, 16 bytes per multiply
  kCrcWide = 3,      // VPCLMULQDQ + AVX-512F, 64 bytes per multiply
};

// What the processor and the system report, as CPUID and XGETBV give it.
struct CpuFeatures {
  uint32_t leaf1Ecx = 0;  // CPUID 1: SSE4.1, PCLMULQDQ, OSXSAVE, AVX
  uint32_t leaf7Ebx = 0;  // CPUID 7.0: AVX2, AVX-512F
  uint32_t leaf7Ecx = 0;  // CPUID 7.0: VPCLMULQDQ
  uint32_t xcr0 = 0;      // XGETBV 0: register state the system saves (0 without OSXSAVE)
};

// Asks this processor (xcr0 stays 0 where the system has not turned on
// OSXSAVE).
CpuFeatures ReadCpuFeatures();
// The fastest kernel whose every instruction these features allow.
CrcKernel ChooseCrcKernel(const CpuFeatures& features);
// Whether `kernel` may run with these features.
bool CrcKernelRuns(CrcKernel kernel, const CpuFeatures& features);

// The kernel Crc32Update uses (choosing it if no call has yet).
CrcKernel ActiveCrcKernel();
// Makes Crc32Update use `kernel` (kCrcUnchosen: choose again on the next
// call). For tests and benchmarks, which must check CrcKernelRuns first.
void UseCrcKernel(CrcKernel kernel);

// The kernels themselves, same contract as Crc32Update.
uint32_t Crc32Portable(uint32_t crc, const void* bytes, uint32_t count);
uint32_t Crc32Fold(uint32_t crc, const void* bytes, uint32_t count);
uint32_t Crc32Wide(uint32_t crc, const void* bytes, uint32_t count);

}  // namespace qorv
