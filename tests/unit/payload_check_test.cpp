// Finding and verifying the payload: the CRC itself, the header test, and
// the large-block scan against a plain 512-byte reference scan.
#include "payload/payload_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "launcher/startup.h"
#include "payload/builder.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/support/host_fixture.h"
#include "tests/support/reference_scan.h"

namespace qorv {
namespace {

using build::Bytes;
using build::InstallerOptions;

constexpr char kScanPath[] = "C:\\scan\\setup.exe";

void PutU32At(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Crc(const std::string& s, uint32_t start = 0) {
  return Crc32Update(start, s.data(), static_cast<uint32_t>(s.size()));
}

// ---- CRC-32 -----------------------------------------------------------------

TEST(Crc32Test, PublishedValues) {
  struct Case {
    std::string text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc(c.text), c.crc) << '"' << c.text << '"';
}

// Every length, start alignment and split point, against the plain byte-wise
// CRC of the builder: the eight-byte steps and the tail must agree.
TEST(Crc32Test, AgreesWithByteWiseCrcForEveryLengthAlignmentAndSplit) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buf(300);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  for (size_t start = 0; start < 8; ++start) {
    for (size_t len = 0; len + start <= 80; ++len) {
      const uint8_t* p = buf.data() + start;
      uint32_t want = build::Crc32(p, len);
      ASSERT_EQ(Crc32Update(0, p, static_cast<uint32_t>(len)), want) << start << "+" << len;
      for (size_t split = 0; split <= len; ++split) {
        uint32_t a = Crc32Update(0, p, static_cast<uint32_t>(split));
        ASSERT_EQ(Crc32Update(a, p + split, static_cast<uint32_t>(len - split)), want)
            << start << "+" << len << " split " << split;
      }
    }
  }
  EXPECT_EQ(Crc32Update(0, buf.data(), 300), build::Crc32(buf.data(), 300));
}

// ---- CheckPayloadHeader -----------------------------------------------------

Bytes HeaderBytes(uint32_t flags, int32_t payloadLength) {
  Bytes b(28);
  PutU32At(b, 0, flags);
  PutU32At(b, 4, 0xDEADBEEFu);
  std::memcpy(b.data() + 8, "VarnwickInst", 12);
  PutU32At(b, 20, 100);
  PutU32At(b, 24, static_cast<uint32_t>(payloadLength));
  return b;
}

TEST(CheckPayloadHeaderTest, Table) {
  struct Case {
    const char* what;
    size_t patchAt;  // byte to change, or SIZE_MAX
    uint8_t value;
    uint32_t flags;
    int32_t length;
    int32_t expected;
  } cases[] = {
      {"flags 0", SIZE_MAX, 0, 0, 500, 500},
      {"flags 15 (all known bits)", SIZE_MAX, 0, 15, 500, 500},
      {"flags 16", SIZE_MAX, 0, 16, 500, 0},
      {"flags 0x80000001", SIZE_MAX, 0, 0x80000001u, 500, 0},
      {"flags 0x101", SIZE_MAX, 0, 0x101, 500, 0},
      {"payload length 0 is no header", SIZE_MAX, 0, 1, 0, 0},
      {"negative length is returned", SIZE_MAX, 0, 1, -7, -7},
      {"signature", 4, 0xEE, 1, 500, 0},
      {"signature high byte", 7, 0xDF, 1, 500, 0},
      {"magic first word", 8, 'v', 1, 500, 0},
      {"magic second word", 13, 'I', 1, 500, 0},
      {"magic last byte", 19, 0, 1, 500, 0},
      {"header length is not examined", 20, 0xFF, 1, 500, 500},
  };
  for (const Case& c : cases) {
    Bytes b = HeaderBytes(c.flags, c.length);
    if (c.patchAt != SIZE_MAX) b[c.patchAt] = c.value;
    EXPECT_EQ(CheckPayloadHeader(b.data()), c.expected) << c.what;
  }
}

// ---- The reference: the file examined exactly 512 bytes per read -------------

struct ScanOutcome {
  bool found;
  uint32_t position;  // of the file afterwards, meaningful when found
};

// The oracle folds the builder's byte-wise CRC, so it shares no code with
// the runtime it judges.
bool ReferenceScan(plat::FileHandle file, uint8_t noCrc) {
  return testing::ReferenceScan(file, noCrc, testing::ReferenceCrc::kByteWise);
}

class PayloadScanTest : public testing::HostTest {
 protected:
  void TearDown() override {
    CloseOpened();
    testing::HostTest::TearDown();
  }

  // Opens the file as the program's own, for the scan alone.
  void Open(const Bytes& file) {
    CloseOpened();
    std::filesystem::create_directories(HostPath("C:\\scan"));
    build::WriteFileBytes(HostPath(kScanPath), file);
    opened_ = plat::OpenFileForRead(kScanPath);
    ASSERT_NE(opened_, plat::kInvalidFile);
  }
  void CloseOpened() {
    if (opened_) plat::CloseFile(opened_);
    opened_ = nullptr;
  }

  ScanOutcome Finish(bool found) {
    return {found, plat::SetFilePos(opened_, 0, plat::kSeekCurrent)};
  }

  ScanOutcome Ours(const Bytes& file, uint8_t noCrc) {
    Open(file);
    return Finish(LocatePayload(opened_, noCrc != 0));
  }

  ScanOutcome Reference(const Bytes& file, uint8_t noCrc) {
    Open(file);
    return Finish(ReferenceScan(opened_, noCrc));
  }

  // Runs the whole start-up and checks the one way every failure looks.
  void ExpectCorrupted(const Bytes& file, const std::string& args, const std::string& what) {
    boxes.clear();
    EXPECT_EQ(RunInstaller(file, args), kExitCannotStart) << what;
    ASSERT_EQ(boxes.size(), 1u) << what;
    EXPECT_EQ(boxes[0].text, kTextCorrupted) << what;
    EXPECT_EQ(boxes[0].caption, "QORV ERROR") << what;
    EXPECT_EQ(boxes[0].style, plat::kMbIconError) << what;
  }
  void ExpectRuns(const Bytes& file, const std::string& args, const std::string& what) {
    boxes.clear();
    EXPECT_EQ(RunInstaller(file, args), 0u) << what;
    EXPECT_TRUE(boxes.empty()) << what << ": " << (boxes.empty() ? "" : boxes[0].text);
  }

  plat::FileHandle opened_ = nullptr;  // the program's own file while scanning
};

Bytes Installer(InstallerOptions o = {}, size_t stubSize = 1024) {
  return build::BuildInstaller(build::FakeStub(stubSize), testing::MinimalScript(), o);
}

// ---- Behaviour through the whole start-up -------------------------------------

TEST_F(PayloadScanTest, ChecksumCoversFrom512UpToItselfOnly) {
  const Bytes good = Installer();
  const size_t end = good.size();
  struct Case {
    const char* what;
    size_t at;
    bool detected;
  } cases[] = {
      {"first byte", 0, false},
      {"byte 1", 1, false},
      {"byte 511", 511, false},
      {"byte 512", 512, true},
      {"last stub byte", 1023, true},
      // Bytes nothing else reads: only the checksum can notice them.
      {"unused byte of the script header", 1024 + 28 + 4 + 12, true},
      {"unused last byte of the language table", end - 5, true},
      {"checksum first byte", end - 4, true},
      {"checksum last byte", end - 1, true},
  };
  ExpectRuns(good, "", "unchanged");
  for (const Case& c : cases) {
    ResetRuntime();
    Bytes f = good;
    f[c.at] ^= 0x01;
    if (c.detected) {
      ExpectCorrupted(f, "", c.what);
      // Only the checksum objected: without it the same file runs.
      ResetRuntime();
      ExpectRuns(f, "/NCRC", c.what);
    } else {
      ExpectRuns(f, "", c.what);
    }
  }
}

TEST_F(PayloadScanTest, BytesAfterTheChecksumAreIgnored) {
  InstallerOptions o;
  o.trailing = Bytes(3000, 0x5A);
  ExpectRuns(Installer(o), "", "trailing bytes");
  // Even a second, broken payload header in them.
  Bytes f = Installer();
  f.resize(((f.size() + 511) / 512) * 512, 0);
  Bytes extra = HeaderBytes(1, 999999);
  f.insert(f.end(), extra.begin(), extra.end());
  ExpectRuns(f, "", "header in trailing bytes");
}

TEST_F(PayloadScanTest, FlagsAndNcrc) {
  struct Case {
    uint32_t flags;
    const char* args;
    bool corrupt;  // stored checksum wrong
    bool runs;
  } cases[] = {
      {1, "", false, true},
      {1, "", true, false},
      {1, "/NCRC", true, true},         // bit 0 only: /NCRC skips the check
      {1, "/NCRC /NCRC", true, true},
      {1, "/ncrc", true, false},
      {9, "/NCRC", true, false},        // bit 3 forces the check
      {9, "/NCRC", false, true},
      {9, "", true, false},
      {7, "", true, false},             // bits 1 and 2 change nothing
      {15, "/NCRC", true, false},
      {3, "/NCRC", true, true},
  };
  for (const Case& c : cases) {
    ResetRuntime();
    InstallerOptions o;
    o.flags = c.flags;
    o.corruptChecksum = c.corrupt;
    std::string what = "flags " + std::to_string(c.flags) + " '" + c.args + "'" +
                       (c.corrupt ? " corrupt" : "");
    if (c.runs) {
      ExpectRuns(Installer(o), c.args, what);
    } else {
      ExpectCorrupted(Installer(o), c.args, what);
    }
  }
}

// Without bit 0 the scan stops at the header: no checksum is compared, so
// even a wrong one after it passes, and nothing after the header is read.
TEST_F(PayloadScanTest, WithoutChecksumFlagNothingAfterTheHeaderIsRead) {
  for (uint32_t flags : {0u, 8u, 6u}) {
    ResetRuntime();
    Bytes f = Installer();  // written with bit 0: a checksum is present
    ASSERT_EQ(f[1024], 1);
    PutU32At(f, 1024, flags);
    ExpectRuns(f, "", "flags " + std::to_string(flags));

    // A large file: the scan must stop reading at the header's block.
    Bytes big = build::BuildInstaller(build::FakeStub(1024), testing::MinimalScript());
    PutU32At(big, 1024, flags);
    big.resize(big.size() + (4u << 20), 0x33);
    Open(big);
    uint32_t before = host::CallCount(host::Fault::kRead);
    EXPECT_TRUE(LocatePayload(opened_, false));
    EXPECT_EQ(host::CallCount(host::Fault::kRead) - before, 1u);
    EXPECT_EQ(plat::SetFilePos(opened_, 0, plat::kSeekCurrent), 1024u);
  }
}

TEST_F(PayloadScanTest, HeaderOnlyAtMultiplesOf512) {
  struct Case {
    size_t stub;
    size_t align;
    size_t shift;
    bool runs;
  } cases[] = {
      {1024, 512, 0, true},  {1000, 512, 0, true},   {1024, 512, 4, false},
      {1024, 512, 256, false}, {1024, 512, 511, false}, {1024, 512, 512, true},
      {100, 4096, 0, true},  {1024, 1, 0, true},      {1030, 1, 0, false},
      {65536, 512, 0, true}, {65024, 512, 0, true},   {130000, 512, 0, true},
  };
  for (const Case& c : cases) {
    ResetRuntime();
    InstallerOptions o;
    o.stubAlignment = c.align;
    o.headerShift = c.shift;
    Bytes f = Installer(o, c.stub);
    std::string what = "stub " + std::to_string(c.stub) + " shift " + std::to_string(c.shift);
    if (c.runs) {
      ExpectRuns(f, "", what);
    } else {
      ExpectCorrupted(f, "", what);
    }
  }
}

// A header at offset 0 counts as none; the program is never empty.
TEST_F(PayloadScanTest, HeaderAtOffsetZeroIsNotAHeader) {
  InstallerOptions o;
  o.stubAlignment = 1;
  for (uint32_t flags : {0u, 1u}) {
    ResetRuntime();
    o.flags = flags;
    ExpectCorrupted(build::BuildInstaller({}, testing::MinimalScript(), o), "",
                    "flags " + std::to_string(flags));
  }
}

TEST_F(PayloadScanTest, UnknownFlagsAreSkippedAndTheScanGoesOn) {
  // A look-alike with flags 16 at 512, the real header at 1024.
  Bytes stub = build::FakeStub(512);
  Bytes fake = HeaderBytes(16, 100);
  stub.insert(stub.end(), fake.begin(), fake.end());
  stub.resize(1024, 0);
  ExpectRuns(build::BuildInstaller(stub, testing::MinimalScript()), "", "look-alike skipped");
  // The real header with flags 16 itself: nothing is found.
  InstallerOptions o;
  o.flags = 17;
  ExpectCorrupted(Installer(o), "", "flags 17");
}

TEST_F(PayloadScanTest, TruncatedAndOverlongPayloads) {
  struct Case {
    const char* what;
    size_t truncateBy;
    int32_t payloadDelta;
    uint32_t flags;
  } cases[] = {
      {"last checksum byte cut", 1, 0, 1},
      {"checksum cut", 4, 0, 1},
      {"into the data", 30, 0, 1},
      {"payload length one too long", 0, 1, 1},
      {"payload length one too short", 0, -1, 1},
      {"payload length too long, unchecked", 0, 1, 0},
      {"cut, unchecked (length beyond the file)", 10, 0, 0},
      {"only the header left", 0, 0, 1},  // filled in below
  };
  for (const Case& c : cases) {
    ResetRuntime();
    InstallerOptions o;
    o.flags = c.flags;
    o.truncateBy = c.truncateBy;
    o.payloadLengthDelta = c.payloadDelta;
    Bytes f = Installer(o);
    if (std::string(c.what) == "only the header left") f.resize(1024 + 28);
    ExpectCorrupted(f, "", c.what);
  }
}

TEST_F(PayloadScanTest, EmptyAndTinyFiles) {
  for (size_t size : {0, 1, 27, 28, 511, 512, 513, 1000}) {
    ResetRuntime();
    ExpectCorrupted(build::FakeStub(size), "", "size " + std::to_string(size));
  }
}

// Every read along the way failing in turn: the scan, the checksum, the
// header loader. Each gives the one message; none is retried.
TEST_F(PayloadScanTest, EachReadFailureGivesTheCorruptedMessage) {
  const Bytes f = Installer();
  ExpectRuns(f, "", "clean run");
  const uint32_t reads = host::CallCount(host::Fault::kRead);
  ASSERT_GE(reads, 2u);  // the scan (its block holds the checksum), the header
  for (uint32_t n = 1; n <= reads; ++n) {
    ResetRuntime();
    host::FailNth(host::Fault::kRead, n);
    ExpectCorrupted(f, "", "read " + std::to_string(n) + " of " + std::to_string(reads));
    host::FailNth(host::Fault::kRead, 0);
  }
}

TEST_F(PayloadScanTest, LeavesTheFileAtTheHeader) {
  struct Case {
    size_t stub;
    uint32_t flags;
    uint8_t noCrc;
  } cases[] = {{1024, 1, 0}, {1024, 0, 0}, {1024, 1, 1}, {70000, 9, 1}, {200000, 1, 0}};
  for (const Case& c : cases) {
    InstallerOptions o;
    o.flags = c.flags;
    Bytes f = Installer(o, c.stub);
    size_t header = (c.stub + 511) / 512 * 512;
    ScanOutcome r = Ours(f, c.noCrc);
    EXPECT_TRUE(r.found) << c.stub;
    EXPECT_EQ(r.position, header) << c.stub;
  }
}

// ---- The large-block scan against the 512-byte reference ----------------------

// An installer whose checksum starts at file offset `checksumAt` (past the
// first block), followed by `trailing` bytes: the data block takes up the
// difference.
Bytes InstallerWithChecksumAt(size_t checksumAt, size_t trailing = 0, bool corrupt = false) {
  auto make = [&](size_t dataBytes) {
    build::ScriptBuilder s = testing::MinimalScript();
    s.AddDataBlock(Bytes(dataBytes, 0x37));
    InstallerOptions o;
    o.trailing = Bytes(trailing, 0x44);
    o.corruptChecksum = corrupt;
    return build::BuildInstaller(build::FakeStub(1024), s, o);
  };
  const size_t probe = kScanBlockSize;
  const size_t at = make(probe).size() - trailing - 4;
  Bytes f = make(probe + checksumAt - at);
  EXPECT_EQ(f.size() - trailing - 4, checksumAt);
  return f;
}

struct NamedFile {
  std::string name;
  Bytes bytes;
};

std::vector<NamedFile> ScanCorpus() {
  std::vector<NamedFile> files;
  auto add = [&](std::string name, InstallerOptions o, size_t stub = 1024, size_t dataBlock = 0) {
    build::ScriptBuilder s = testing::MinimalScript();
    if (dataBlock) s.AddDataBlock(Bytes(dataBlock, 0x42));
    files.push_back({std::move(name), build::BuildInstaller(build::FakeStub(stub), s, o)});
  };
  InstallerOptions o;
  add("plain", o);
  for (uint32_t flags : {0u, 8u, 9u, 16u, 17u}) {
    InstallerOptions f;
    f.flags = flags;
    add("flags " + std::to_string(flags), f);
  }
  {
    InstallerOptions f;
    f.corruptChecksum = true;
    add("bad crc", f);
    f.flags = 9;
    add("bad crc forced", f);
  }
  for (size_t shift : {4u, 512u}) {
    InstallerOptions f;
    f.headerShift = shift;
    add("shift " + std::to_string(shift), f);
  }
  add("header beyond three blocks, data over several", o, 200000, 300000);
  add("header at the second block's start", o, 65536);
  add("header in the first block's last piece", o, 65024, 70000);
  add("header in the second block's last piece", o, 131072 - 512, 1000);
  {
    InstallerOptions f;
    f.stubAlignment = 65536;
    f.trailing = Bytes(777, 1);
    add("header at 64K with trailing bytes", f, 10);
  }
  for (size_t cut : {1u, 4u, 100u, 5000u}) {
    InstallerOptions f;
    f.truncateBy = cut;
    add("cut " + std::to_string(cut), f, 70000, 66000);
  }
  for (int32_t delta : {1, -1, -2, -3}) {
    InstallerOptions f;
    f.payloadLengthDelta = delta;
    add("payload delta " + std::to_string(delta), f);
  }
  {
    // A file whose length is an exact number of blocks.
    Bytes b = build::BuildInstaller(build::FakeStub(1024), testing::MinimalScript());
    b.resize(131072, 9);
    files.push_back({"exactly two blocks", b});
  }
  // Payload lengths that the checks must survive: tiny, zero-ish and
  // negative ones, which make the covered range odd or empty.
  for (uint32_t len : {1u, 2u, 3u, 4u, 5u, 28u, 0x7FFFFFFFu, 0x80000000u, 0x80000003u,
                       0x80000004u, 0xFFFFFFFFu, 0xFFFFFFFCu}) {
    for (size_t stub : {1024u, 65536u - 512u}) {
      Bytes b = build::BuildInstaller(build::FakeStub(stub), testing::MinimalScript());
      PutU32At(b, stub + 24, len);
      files.push_back({"payload length " + std::to_string(len) + " at " + std::to_string(stub), b});
    }
  }
  {
    // A header at offset 0 is ignored, and its coverage rule with it.
    Bytes zero = HeaderBytes(1, 600);
    zero.resize(1024, 0x11);
    Bytes b = build::BuildInstaller(zero, testing::MinimalScript());
    files.push_back({"header at 0 and at 1024", b});
    Bytes z2 = HeaderBytes(0, 600);
    z2.resize(512, 0);
    files.push_back({"header at 0 only", z2});
  }
  {
    // Two headers: the first wins.
    Bytes stub = build::FakeStub(512);
    Bytes first = HeaderBytes(0, 1000);
    stub.insert(stub.end(), first.begin(), first.end());
    stub.resize(1536, 0);
    files.push_back({"two headers", build::BuildInstaller(stub, testing::MinimalScript())});
  }
  {
    // The file's last piece starts like a header but is too short for one.
    for (size_t tail : {8u, 20u, 24u, 27u, 28u}) {
      Bytes b = build::FakeStub(1024);
      Bytes h = HeaderBytes(0, static_cast<int32_t>(tail));
      b.insert(b.end(), h.begin(), h.begin() + static_cast<long>(tail));
      files.push_back({"short last piece " + std::to_string(tail), b});
    }
  }
  files.push_back({"empty", {}});
  files.push_back({"no header", build::FakeStub(3000)});
  // The checksum wholly inside the last block, across its end, or just
  // after it; with and without bytes after the checksum, intact and damaged.
  const size_t boundary = 2 * size_t{kScanBlockSize};
  for (long off : {-5L, -4L, -3L, -2L, -1L, 0L, 1L}) {
    for (size_t trailing : {size_t{0}, size_t{100}}) {
      for (bool corrupt : {false, true}) {
        files.push_back({"checksum at 2 blocks " + std::to_string(off) + " + " +
                             std::to_string(trailing) + (corrupt ? " corrupt" : ""),
                         InstallerWithChecksumAt(boundary + off, trailing, corrupt)});
      }
    }
  }
  return files;
}

TEST_F(PayloadScanTest, LargeBlockScanMatchesThe512ByteScan) {
  int found = 0;
  int total = 0;
  for (const NamedFile& f : ScanCorpus()) {
    for (uint8_t noCrc : {0, 1}) {
      ScanOutcome want = Reference(f.bytes, noCrc);
      ScanOutcome got = Ours(f.bytes, noCrc);
      EXPECT_EQ(got.found, want.found) << f.name << " ncrc " << int(noCrc);
      if (want.found) {
        EXPECT_EQ(got.position, want.position) << f.name;
        ++found;
      }
      ++total;
    }
  }
  // The corpus exercises both outcomes, not only failures.
  EXPECT_GT(found, 10);
  EXPECT_GT(total - found, 10);
}

// Random damage, mostly around the header and the checksum, over a file
// that spans several blocks.
TEST_F(PayloadScanTest, LargeBlockScanMatchesUnderRandomDamage) {
  build::ScriptBuilder s = testing::MinimalScript();
  s.AddDataBlock(Bytes(70000, 0x24));
  const Bytes base = build::BuildInstaller(build::FakeStub(66000), s);
  const size_t header = 66048;
  std::mt19937 rng(2024);
  int agreeOk = 0;
  for (int i = 0; i < 300; ++i) {
    Bytes f = base;
    size_t at;
    switch (i % 4) {
      case 0: at = header + rng() % 28; break;
      case 1: at = f.size() - 1 - rng() % 8; break;
      case 2: at = rng() % 1024; break;
      default: at = rng() % f.size(); break;
    }
    f[at] = static_cast<uint8_t>(rng());
    uint8_t noCrc = static_cast<uint8_t>(rng() % 2);
    ScanOutcome want = Reference(f, noCrc);
    ScanOutcome got = Ours(f, noCrc);
    ASSERT_EQ(got.found, want.found) << "byte " << at << " ncrc " << int(noCrc);
    if (want.found) {
      ASSERT_EQ(got.position, want.position) << "byte " << at;
      ++agreeOk;
    }
  }
  EXPECT_GT(agreeOk, 0);  // both outcomes were exercised
  EXPECT_LT(agreeOk, 300);
}

// The block that holds the checksum supplies it; only a checksum that the
// last block does not hold whole needs a read of its own.
TEST_F(PayloadScanTest, TheLastBlockSuppliesTheChecksum) {
  const size_t b = kScanBlockSize;
  struct Case {
    size_t checksumAt;
    uint32_t reads;
  } cases[] = {
      {2 * b - 8, 2},      // inside the second block
      {2 * b - 4, 2},      // its last four bytes
      {2 * b - 3, 3},      // across the end: read on its own
      {2 * b - 1, 3},
      {2 * b, 3},          // the covered bytes end with the block
      {2 * b + 1, 3},      // a short third block reaches over it
      {3 * b - 4, 3},
  };
  for (const Case& c : cases) {
    for (bool corrupt : {false, true}) {
      Open(InstallerWithChecksumAt(c.checksumAt, 50, corrupt));
      uint32_t before = host::CallCount(host::Fault::kRead);
      EXPECT_EQ(LocatePayload(opened_, false), !corrupt) << c.checksumAt;
      EXPECT_EQ(host::CallCount(host::Fault::kRead) - before, c.reads) << c.checksumAt;
    }
  }
}

TEST_F(PayloadScanTest, LargeBlockScanReadsFarLess) {
  build::ScriptBuilder s = testing::MinimalScript();
  s.AddDataBlock(Bytes(1 << 20, 0x61));
  const Bytes f = build::BuildInstaller(build::FakeStub(300000), s);
  Open(f);
  uint32_t before = host::CallCount(host::Fault::kRead);
  ASSERT_TRUE(ReferenceScan(opened_, 0));
  uint32_t reference = host::CallCount(host::Fault::kRead) - before;
  Open(f);
  before = host::CallCount(host::Fault::kRead);
  ASSERT_TRUE(LocatePayload(opened_, false));
  uint32_t ours = host::CallCount(host::Fault::kRead) - before;
  EXPECT_GE(reference, f.size() / 512);
  // One read per block; the last one holds the checksum.
  EXPECT_EQ(ours, (f.size() + kScanBlockSize - 1) / kScanBlockSize);
}

}  // namespace
}  // namespace qorv
