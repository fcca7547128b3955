// The two folding kernels: carry-less multiplication folds the message,
// 128 bits at a time, into one 128-bit remainder that has the same CRC, and
// the table loop finishes that remainder and the last few bytes.
//
// In the reflected bit order of this CRC a 128-bit chunk X = (lo, hi) moved
// D bits further along the message is congruent to
//   clmul(lo, K(D + 32)) xor clmul(hi, K(D - 32)),
// K(n) being x^n mod P bit-reflected and shifted left by one. Each product
// has fewer than 128 bits, so a chunk folds onto the chunk D bits later by
// two multiplies and an exclusive or. The constants below are K(D + 32) in
// the low and K(D - 32) in the high half.
//
// Each function carries its own instruction set in its target attribute:
// the rest of the program is built for the baseline processor, and
// Crc32Update calls these only after CPUID and XGETBV allowed them.
#include <immintrin.h>

#include "payload/crc32.h"

namespace qorv {
namespace {

constexpr long long kFold128Lo = 0x1751997d0;   // one chunk on: D = 128
constexpr long long kFold128Hi = 0x0ccaa009e;
constexpr long long kFold512Lo = 0x154442bd4;   // four chunks on: D = 512
constexpr long long kFold512Hi = 0x1c6e41596;
constexpr long long kFold2048Lo = 0x11542778a;  // sixteen chunks on: D = 2048
constexpr long long kFold2048Hi = 0x1322d1430;

constexpr uint32_t kChunk = 16;
constexpr uint32_t kFoldStep = 4 * kChunk;  // the 128-bit kernel keeps four chunks
constexpr uint32_t kWideLane = 64;          // one 512-bit vector
constexpr uint32_t kWideStep = 4 * kWideLane;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x moved k's distance on, added to `next`.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i x, __m128i k,
                                                                __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds whole chunks into x, then hands the 16-byte remainder and the
// bytes left over to the table loop.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t FinishFold(__m128i x, const uint8_t* p,
                                                                    uint32_t count) {
  const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
  for (; count >= kChunk; count -= kChunk, p += kChunk) x = Fold128(x, k128, Load128(p));
  alignas(16) uint8_t rest[kChunk];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return ~Crc32Register(Crc32Register(0, rest, kChunk), p, count);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) inline __m512i Load512(
    const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) inline __m512i Fold512(
    __m512i x, __m512i k, __m512i next) {
  __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

}  // namespace

// Starting the register inverted and adding it to the first four bytes is
// the same as feeding the bytes to that register: from there on the fold
// works on a CRC that starts from 0.
__attribute__((target("pclmul,sse4.1"))) uint32_t Crc32Fold(uint32_t crc, const void* bytes,
                                                           uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (count < kFoldStep) return Crc32Portable(crc, p, count);
  const __m128i k512 = _mm_set_epi64x(kFold512Hi, kFold512Lo);
  const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
  // Four independent chains keep the multiplier busy.
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  for (p += kFoldStep, count -= kFoldStep; count >= kFoldStep; count -= kFoldStep, p += kFoldStep) {
    x0 = Fold128(x0, k512, Load128(p));
    x1 = Fold128(x1, k512, Load128(p + 16));
    x2 = Fold128(x2, k512, Load128(p + 32));
    x3 = Fold128(x3, k512, Load128(p + 48));
  }
  __m128i x = Fold128(Fold128(Fold128(x0, k128, x1), k128, x2), k128, x3);
  return FinishFold(x, p, count);
}

// The same with four 512-bit vectors, 256 bytes a step.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) uint32_t Crc32Wide(
    uint32_t crc, const void* bytes, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (count < kWideStep) return Crc32Fold(crc, p, count);
  const __m512i k2048 = _mm512_set_epi64(kFold2048Hi, kFold2048Lo, kFold2048Hi, kFold2048Lo,
                                         kFold2048Hi, kFold2048Lo, kFold2048Hi, kFold2048Lo);
  const __m512i k512 = _mm512_set_epi64(kFold512Hi, kFold512Lo, kFold512Hi, kFold512Lo,
                                        kFold512Hi, kFold512Lo, kFold512Hi, kFold512Lo);
  const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  __m512i z1 = Load512(p + 64);
  __m512i z2 = Load512(p + 128);
  __m512i z3 = Load512(p + 192);
  for (p += kWideStep, count -= kWideStep; count >= kWideStep; count -= kWideStep, p += kWideStep) {
    z0 = Fold512(z0, k2048, Load512(p));
    z1 = Fold512(z1, k2048, Load512(p + 64));
    z2 = Fold512(z2, k2048, Load512(p + 128));
    z3 = Fold512(z3, k2048, Load512(p + 192));
  }
  __m512i z = Fold512(Fold512(Fold512(z0, k512, z1), k512, z2), k512, z3);
  for (; count >= kWideLane; count -= kWideLane, p += kWideLane) z = Fold512(z, k512, Load512(p));
  // The vector's four chunks, earliest first, folded into one.
  alignas(64) uint8_t lanes[kWideLane];
  _mm512_store_si512(lanes, z);
  __m128i x = Load128(lanes);
  for (uint32_t at = kChunk; at < kWideLane; at += kChunk) x = Fold128(x, k128, Load128(lanes + at));
  return FinishFold(x, p, count);
}

}  // namespace qorv
