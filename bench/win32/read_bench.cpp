// The yardstick for the stub under Wine: reads a file through ReadFile and,
// if asked, runs a CRC over it, then exits. scripts/bench_wine.sh times it
// against the stub verifying an installer of the same size.
//
//   qorv-read-bench FILE [plain|zlib|crc] [BLOCK_BYTES]
// plain (the default) discards the bytes; zlib runs zlib's crc32; crc runs
// the stub's own Crc32Update. Blocks are 64 KiB unless given.
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payload/crc32.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qorv-read-bench FILE [plain|zlib|crc] [BLOCK_BYTES]\n");
    return 2;
  }
  const char* mode = argc > 2 ? argv[2] : "plain";
  const DWORD block = argc > 3 ? static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0)) : 64u << 10;
  void* buf = VirtualAlloc(nullptr, block, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  HANDLE f = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE || !buf) return 2;
  const bool zlib = std::strcmp(mode, "zlib") == 0;
  const bool crc = std::strcmp(mode, "crc") == 0;
  uint32_t sum = 0;
  unsigned long long total = 0;
  DWORD got = 0;
  while (ReadFile(f, buf, block, &got, nullptr) && got != 0) {
    if (zlib) sum = static_cast<uint32_t>(crc32(sum, static_cast<const Bytef*>(buf), got));
    if (crc) sum = qorv::Crc32Update(sum, buf, got);
    total += got;
  }
  CloseHandle(f);
  std::printf("%llu bytes, %s %08x\n", total, mode, unsigned(sum));
  return 0;
}
