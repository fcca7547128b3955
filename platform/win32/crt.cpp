// The few routines the compiler itself may call for block copies and
// fills; the stub links no C runtime that would supply them. String
// instructions keep them small and stop the optimiser from turning a
// byte loop back into a call to the very function it implements.
#include <cstdint>

using size_t = decltype(sizeof(0));

extern "C" {

void* memset(void* dst, int value, size_t count) {
  void* d = dst;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return dst;
}

void* memcpy(void* dst, const void* src, size_t count) {
  void* d = dst;
  asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(count) : : "memory");
  return dst;
}

void* memmove(void* dst, const void* src, size_t count) {
  auto d = static_cast<uint8_t*>(dst);
  auto s = static_cast<const uint8_t*>(src);
  if (d <= s || d >= s + count) return memcpy(dst, src, count);
  // Overlapping with the source first: copy from the end, backwards.
  d += count - 1;
  s += count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return dst;
}

int memcmp(const void* a, const void* b, size_t count) {
  auto x = static_cast<const uint8_t*>(a);
  auto y = static_cast<const uint8_t*>(b);
  for (; count; --count, ++x, ++y)
    if (*x != *y) return *x - *y;
  return 0;
}

}  // extern "C"
