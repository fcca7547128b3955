// The block helpers the Windows stub defines for itself (it links no C
// runtime), built here under other names and checked against plain byte
// loops. The helpers use x86 string instructions, so this runs on x86 hosts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)

#define memset crt_memset
#define memcpy crt_memcpy
#define memmove crt_memmove
#define memcmp crt_memcmp
#include "platform/win32/crt.cpp"
#undef memset
#undef memcpy
#undef memmove
#undef memcmp

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

TEST(StubCrtTest, MemsetFillsExactlyTheRangeWithTheLowByte) {
  for (size_t count : {0u, 1u, 3u, 64u, 1000u}) {
    std::vector<uint8_t> buf = Pattern(count + 8);
    std::vector<uint8_t> want = buf;
    for (size_t i = 4; i < 4 + count; ++i) want[i] = 0xAB;
    // Only the low byte of the value counts, as for the standard routine.
    void* r = crt_memset(buf.data() + 4, 0x7AB, count);
    EXPECT_EQ(r, buf.data() + 4);
    EXPECT_EQ(buf, want) << "count " << count;
  }
}

TEST(StubCrtTest, MemcpyCopiesExactlyTheRange) {
  for (size_t count : {0u, 1u, 5u, 333u}) {
    std::vector<uint8_t> src = Pattern(count);
    std::vector<uint8_t> dst(count + 2, 0xEE);
    void* r = crt_memcpy(dst.data() + 1, src.data(), count);
    EXPECT_EQ(r, dst.data() + 1);
    EXPECT_EQ(dst.front(), 0xEE);
    EXPECT_EQ(dst.back(), 0xEE);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin() + 1)) << "count " << count;
  }
}

struct MoveCase {
  size_t from, to, count;
};

TEST(StubCrtTest, MemmoveHandlesOverlapInBothDirections) {
  const MoveCase cases[] = {
      {0, 1, 20},   // destination after source, overlapping: copied backwards
      {0, 19, 20},  // one byte of overlap
      {5, 0, 20},   // destination before source
      {0, 30, 20},  // apart
      {3, 3, 10},   // onto itself
      {0, 1, 0},    // nothing
  };
  for (const MoveCase& c : cases) {
    std::vector<uint8_t> buf = Pattern(64);
    std::vector<uint8_t> want = buf;
    std::vector<uint8_t> tmp(buf.begin() + c.from, buf.begin() + c.from + c.count);
    std::copy(tmp.begin(), tmp.end(), want.begin() + c.to);
    void* r = crt_memmove(buf.data() + c.to, buf.data() + c.from, c.count);
    EXPECT_EQ(r, buf.data() + c.to);
    EXPECT_EQ(buf, want) << "from " << c.from << " to " << c.to << " count " << c.count;
  }
  // The direction flag is clear again afterwards: a forward fill works.
  std::vector<uint8_t> after(4, 0);
  crt_memset(after.data(), 1, after.size());
  EXPECT_EQ(after, std::vector<uint8_t>(4, 1));
}

TEST(StubCrtTest, MemcmpOrdersBytesAsUnsigned) {
  const uint8_t a[] = {1, 2, 0x80};
  const uint8_t b[] = {1, 2, 0x01};
  EXPECT_GT(crt_memcmp(a, b, 3), 0);
  EXPECT_LT(crt_memcmp(b, a, 3), 0);
  EXPECT_EQ(crt_memcmp(a, b, 2), 0);
  EXPECT_EQ(crt_memcmp(a, b, 0), 0);
}

}  // namespace

#endif
