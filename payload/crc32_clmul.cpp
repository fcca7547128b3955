// The two folding kernels: carry-less multiplication folds the message into
// a few vectors of remainder that have the same CRC, and a shorter kernel
// finishes those and the bytes left over.
//
// In the reflected bit order of this CRC a 128-bit chunk X = (lo, hi) moved
// D bits further along the message is congruent to
//   clmul(lo, K(D + 32)) xor clmul(hi, K(D - 32)),
// K(n) being x^n mod P bit-reflected and shifted left by one. Each product
// has fewer than 128 bits, so a chunk folds onto the chunk D bits later by
// two multiplies and an exclusive or. The constants below hold K(D + 32) in
// the low and K(D - 32) in the high half.
//
// Starting the register inverted and adding it to the first four bytes is
// the same as feeding the bytes to that register; from there on the fold
// works on a CRC that starts from 0, and the remainder, read as bytes, has
// the CRC of everything folded so far. So each kernel ends by handing its
// remainder and the rest of the message to the next smaller kernel, as two
// successive updates of one checksum.
//
// Each function carries its own instruction set in its target attribute:
// the rest of the program is built for the baseline processor, and
// Crc32Update calls these only after CPUID and XGETBV allowed them.
#include <immintrin.h>

#include "payload/crc32.h"

namespace qorv {
namespace {

alignas(16) const uint64_t kFold512[2] = {0x154442bd4, 0x1c6e41596};   // D = 512
alignas(16) const uint64_t kFold1024[2] = {0x1e88ef372, 0x14a7fe880};  // D = 1024

constexpr uint32_t kFoldStep = 64;   // four 128-bit chains
constexpr uint32_t kWideStep = 128;  // two 512-bit chains

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// x moved k's distance on, added to `next`.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i x, __m128i k,
                                                                __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) inline __m512i Load512(const void* p) {
  return _mm512_loadu_si512(p);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) inline __m512i Fold512(
    __m512i x, __m512i k, __m512i next) {
  __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

}  // namespace

__attribute__((target("pclmul,sse4.1"))) uint32_t Crc32Fold(uint32_t crc, const void* bytes,
                                                           uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (count < 2 * kFoldStep) return Crc32Portable(crc, p, count);
  const __m128i k = Load128(kFold512);
  // Four independent chains keep the multiplier busy.
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  for (p += kFoldStep, count -= kFoldStep; count >= kFoldStep; count -= kFoldStep, p += kFoldStep) {
    x0 = Fold128(x0, k, Load128(p));
    x1 = Fold128(x1, k, Load128(p + 16));
    x2 = Fold128(x2, k, Load128(p + 32));
    x3 = Fold128(x3, k, Load128(p + 48));
  }
  alignas(16) __m128i rest[4] = {x0, x1, x2, x3};
  return Crc32Portable(Crc32Portable(~0u, rest, kFoldStep), p, count);
}

// The same with two 512-bit vectors, 128 bytes a step (two chains already
// outrun the memory here); the 128-bit kernel finishes.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) uint32_t Crc32Wide(
    uint32_t crc, const void* bytes, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (count < 2 * kWideStep) return Crc32Fold(crc, p, count);
  const __m512i k = _mm512_maskz_broadcast_i32x4(0xFFFF, Load128(kFold1024));
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  __m512i z1 = Load512(p + 64);
  for (p += kWideStep, count -= kWideStep; count >= kWideStep; count -= kWideStep, p += kWideStep) {
    z0 = Fold512(z0, k, Load512(p));
    z1 = Fold512(z1, k, Load512(p + 64));
  }
  alignas(64) __m512i rest[2] = {z0, z1};
  return Crc32Fold(Crc32Fold(~0u, rest, kWideStep), p, count);
}

}  // namespace qorv
