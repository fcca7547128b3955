// The header loader: layout pointers, refusal of blocks that cannot be a
// script, the string lookup, and data blocks read on demand.
#include "payload/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "payload/payload_check.h"
#include "launcher/startup.h"
#include "payload/builder.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/support/host_fixture.h"

namespace qorv {
namespace {

using build::Bytes;
using build::InstallerOptions;
using build::ScriptBuilder;

// The file is written to this path and opened from it as the program's own file. Load creates its
// directory on the host first.
constexpr char kPath[] = "C:\\load\\setup.exe";
constexpr size_t kHeaderAt = 1024;  // FakeStub(1024) needs no padding

// Writes v little-endian into the four bytes starting at `at`. If those bytes run past the end of
// b, vector::at throws, so the test fails there.
void PutU32At(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

class LoaderTest : public testing::HostTest {
 protected:
  // Closes the handle that the last Load left open, then runs the host fixture's own teardown.
  // opened_ is still null when no Load ran.
  void TearDown() override {
    if (opened_) plat::CloseFile(opened_);
    testing::HostTest::TearDown();
  }

  // Opens the file as the program's own and runs the scan and the loader,
  // as start-up does: whether both accepted it.
  bool Load(const Bytes& file) {
    // A test may call Load several times, so the previous handle is closed first and only one
    // stays open.
    if (opened_) plat::CloseFile(opened_);
    // The host directory must exist before the file's bytes can be written under it.
    std::filesystem::create_directories(HostPath("C:\\load"));
    build::WriteFileBytes(HostPath(kPath), file);
    opened_ = plat::OpenFileForRead(kPath);
    EXPECT_NE(opened_, plat::kInvalidFile);
    // The scan gets false, so whether the checksum is checked is left to the header flags. The
    // scan leaves the file at the payload header, which is where LoadScriptHeader starts reading.
    // Because of &&, the loader only runs when the scan found a payload.
    return LocatePayload(opened_, false) && LoadScriptHeader(opened_);
  }

  // Runs the whole start-up and expects exactly one refusal: the cannot-start exit code, one box
  // with the corrupted text and the error caption, and no header kept in g_script. Resetting and
  // clearing boxes first keeps earlier loop iterations from counting.
  void ExpectRefused(const Bytes& file, const std::string& what) {
    ResetRuntime();
    boxes.clear();
    EXPECT_EQ(RunInstaller(file), kExitCannotStart) << what;
    ASSERT_EQ(boxes.size(), 1u) << what;
    EXPECT_EQ(boxes[0].text, kTextCorrupted) << what;
    EXPECT_EQ(boxes[0].caption, "QORV ERROR") << what;
    EXPECT_EQ(g_script.header, nullptr) << what;
  }
  // The accepting counterpart: exit code 0, no message box, and a loaded header. If a box does
  // appear, its text is printed so the failure is readable.
  void ExpectLoads(const Bytes& file, const std::string& what) {
    ResetRuntime();
    boxes.clear();
    EXPECT_EQ(RunInstaller(file), 0u) << what;
    EXPECT_TRUE(boxes.empty()) << what << ": " << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_NE(g_script.header, nullptr) << what;
  }

  // The handle from the last Load, or null. TearDown and the next Load close it.
  plat::FileHandle opened_ = nullptr;
};

// Two sections, three instructions, two languages, a data block.
ScriptBuilder Sample(std::vector<int32_t>* offsets) {
  // Str returns offsets relative to the string area, and they are kept for the tests to compare
  // against. The third string is empty, so its offset points at a lone terminator.
  ScriptBuilder s;
  offsets->push_back(s.Str("first"));
  offsets->push_back(s.Str("second text"));
  offsets->push_back(s.Str(""));
  // Opcode 7 with six parameters, then opcode 2 with -1, then opcode 1 with none. Each instruction
  // takes 28 bytes in the block.
  s.Emit(7, 1, 2, 3, 4, 5, 6);
  s.Emit(2, -1);
  s.Emit(1);
  // The sections begin at instructions 0 and 2. Each section record takes 24 bytes.
  s.AddSection(0);
  s.AddSection(2);
  build::Language en;
  en.id = 1033;
  en.slots[6] = "Caption";
  build::Language de;
  de.id = 1031;
  de.slots[6] = "Titel";
  s.AddLanguage(en);
  s.AddLanguage(de);
  // With this option byte, the layout test expects NoRootOption() to be true.
  s.optionByte = 8;
  // The key root is a signed 32-bit field, so the unsigned constant is cast here and compared back
  // as unsigned.
  s.dirKeyRoot = static_cast<int32_t>(0x80000001u);
  s.dirKeyName = (*offsets)[1];
  // StringAt reads a negative string offset as the empty text.
  s.dirValueName = -1;
  s.defaultDir = (*offsets)[0];
  // This three-byte block is the only data block, and the read after loading returns it.
  s.AddDataBlock({1, 2, 3});
  return s;
}

TEST_F(LoaderTest, LaysOutTheLoadedHeader) {
  std::vector<int32_t> offsets;
  ScriptBuilder s = Sample(&offsets);
  // These are the exact bytes the builder writes as the script block. The loaded copy must match
  // them byte for byte.
  const Bytes block = s.HeaderBlock();
  const int32_t len = static_cast<int32_t>(block.size());
  ASSERT_TRUE(Load(build::BuildInstaller(build::FakeStub(1024), s)));

  const char* base = reinterpret_cast<const char*>(g_script.header);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(0, std::memcmp(base, block.data(), block.size()));
  EXPECT_EQ(base[len], 0);  // the extra byte after the block
  // The block starts with a 48-byte fixed header, then 24 bytes per section, then 28 per
  // instruction, and the string area runs to the block's end. With two sections and three
  // instructions, the string area starts at 48 + 48 + 84 = 180 and is len - 180 bytes long.
  EXPECT_EQ(reinterpret_cast<const char*>(g_script.sections), base + 48);
  EXPECT_EQ(reinterpret_cast<const char*>(g_script.instructions), base + 48 + 2 * 24);
  EXPECT_EQ(g_script.stringArea, base + 48 + 2 * 24 + 3 * 28);
  EXPECT_EQ(g_script.stringAreaSize, len - (48 + 2 * 24 + 3 * 28));
  // The data blocks start right after the script block in the file. That is 1024 where the payload
  // header sits, plus its 28 bytes, plus 4 bytes of stored block length, plus len.
  EXPECT_EQ(g_script.dataBase, kHeaderAt + 28 + 4 + static_cast<uint32_t>(len));

  EXPECT_EQ(g_script.header->languageTableCount, 2);
  EXPECT_EQ(g_script.header->optionByte, 8);
  EXPECT_TRUE(NoRootOption());
  EXPECT_EQ(static_cast<uint32_t>(g_script.header->dirKeyRoot), 0x80000001u);
  EXPECT_EQ(g_script.sections[1].firstInstruction, 2);
  EXPECT_EQ(g_script.instructions[0].opcode, 7);
  EXPECT_EQ(g_script.instructions[0].p[5], 6);
  EXPECT_EQ(g_script.instructions[1].p[0], -1);
  EXPECT_STREQ(StringAt(g_script.header->dirKeyName), "second text");
  EXPECT_STREQ(StringAt(g_script.header->defaultDir), "first");
  // Language tables start at languageTablesOffset inside the string area and are 76 bytes each.
  // Each has 4-byte string-offset slots from byte 0 and the language id at byte 72, so the second
  // table's slot 6 is at 76 + 6 * 4.
  const char* tables = g_script.stringArea + g_script.header->languageTablesOffset;
  EXPECT_STREQ(StringAt(LoadI32(tables + 76 + 6 * 4)), "Titel");
  // LoadI32 at 72 also picks up the two unused bytes after the 16-bit id, so only the low 16 bits
  // are compared.
  EXPECT_EQ(static_cast<uint16_t>(LoadI32(tables + 76 + 72)), 1031);
  // The file waits at DataBase: the next block is the first data block.
  uint8_t buf[8] = {};
  // Offset -1 reads at the current position, which the loader left at the data base. The first
  // block has three bytes, so the count is 3 and the buffer holds 1, 2, 3.
  EXPECT_EQ(ReadDataBlock(-1, buf, 8), 3);
  EXPECT_EQ(buf[2], 3);
}

TEST_F(LoaderTest, StringAtTable) {
  EXPECT_STREQ(StringAt(0), "");  // nothing loaded yet
  std::vector<int32_t> offsets;
  ScriptBuilder s = Sample(&offsets);
  ASSERT_TRUE(Load(build::BuildInstaller(build::FakeStub(1024), s)));
  // This is the first offset past the area. It and every larger offset must give the empty text.
  const int32_t size = g_script.stringAreaSize;
  struct Case {
    int32_t offset;
    const char* text;
  } cases[] = {
      {-1, ""},
      {-1000, ""},
      {INT32_MIN, ""},
      {offsets[0], "first"},
      {offsets[0] + 2, "rst"},
      {offsets[1], "second text"},
      {offsets[2], ""},
      {size, ""},
      {size + 1, ""},
      {INT32_MAX, ""},
  };
  // Each offset is printed on failure. offsets[0] + 2 shows that an offset into the middle of a
  // string is allowed and reads that string's tail.
  for (const Case& c : cases) EXPECT_STREQ(StringAt(c.offset), c.text) << c.offset;
  // The empty text for negative and past-the-end offsets is one constant,
  // never a pointer into the block.
  EXPECT_EQ(StringAt(-1), StringAt(size));
  // The area's last byte is still inside it, so StringAt returns a pointer to it. The text read
  // there ends at the zero byte allocated after the block.
  EXPECT_EQ(StringAt(size - 1), g_script.stringArea + size - 1);
}

// The block's last bytes are not a terminated string; the extra zero byte
// after the allocation ends it.
TEST_F(LoaderTest, LastStringEndsInsideTheAllocation) {
  ScriptBuilder s = testing::MinimalScript();
  InstallerOptions o;
  o.flags = 0;  // patched below; no checksum to fix
  Bytes f = build::BuildInstaller(build::FakeStub(1024), s, o);
  // This is the file offset just past the script block: 1024, plus the 28-byte payload header,
  // plus the 4-byte stored length, plus the block.
  const size_t blockEnd = kHeaderAt + 28 + 4 + s.HeaderBlock().size();
  f[blockEnd - 2] = 'A';  // the table's two unused bytes
  f[blockEnd - 1] = 'B';
  ASSERT_TRUE(Load(f));
  // Two bytes before the area's end, StringAt reads A and B and then the zero byte after the
  // block. The result is "AB", and reading stops inside the allocation.
  EXPECT_STREQ(StringAt(g_script.stringAreaSize - 2), "AB");
}

TEST_F(LoaderTest, SmallestValidBlockLoads) {
  ScriptBuilder s;
  s.AddLanguage(build::Language{});  // no strings: the table is the whole area
  // The block is 48 bytes of fixed header plus one 76-byte table, with no sections, instructions
  // or strings.
  ASSERT_EQ(s.HeaderBlock().size(), 48u + 76u);
  ASSERT_TRUE(Load(build::BuildInstaller(build::FakeStub(1024), s)));
  // With no sections or instructions, the string area is the rest of the block, which is exactly
  // the table.
  EXPECT_EQ(g_script.stringAreaSize, 76);
}

TEST_F(LoaderTest, RefusesBlocksThatCannotBeAScript) {
  // The minimal block's length turns deltas into absolute length values. For example, 40 -
  // minimalLen gives 40, and -minimalLen gives 0.
  const int32_t minimalLen = static_cast<int32_t>(testing::MinimalScript().HeaderBlock().size());
  struct Case {
    const char* what;
    std::function<void(ScriptBuilder&, InstallerOptions&)> change;
  };
  // Each case changes one thing in the minimal script or in the build options. Every case must end
  // in the single corrupted message.
  const Case cases[] = {
      {"no language table", [](ScriptBuilder& s, InstallerOptions&) { s = ScriptBuilder(); }},
      {"language count 0", [](ScriptBuilder& s, InstallerOptions&) { s.languageCountOverride = 0; }},
      {"language count -1", [](ScriptBuilder& s, InstallerOptions&) { s.languageCountOverride = -1; }},
      {"language count past the end",
       [](ScriptBuilder& s, InstallerOptions&) { s.languageCountOverride = 2; }},
      {"language count huge",
       [](ScriptBuilder& s, InstallerOptions&) { s.languageCountOverride = INT32_MAX; }},
      {"tables offset -1",
       [](ScriptBuilder& s, InstallerOptions&) { s.languageTablesOffsetOverride = -1; }},
      {"tables offset one byte late",
       [](ScriptBuilder& s, InstallerOptions&) {
         // The offset of "Invalid" plus its seven characters and terminator is where a table ends
         // exactly on the area's last byte, and the accepting test loads that. One byte later, the
         // 76-byte table reaches one byte past the end.
         s.languageTablesOffsetOverride = static_cast<int32_t>(s.Str("Invalid")) + 8 + 1;
       }},
      {"tables offset huge",
       [](ScriptBuilder& s, InstallerOptions&) { s.languageTablesOffsetOverride = INT32_MAX; }},
      {"section count -1", [](ScriptBuilder& s, InstallerOptions&) { s.sectionCountOverride = -1; }},
      {"sections past the end",
       [](ScriptBuilder& s, InstallerOptions&) { s.sectionCountOverride = 10; }},
      // 24 x 0x0AAAAAAB and 28 x 0x0924924A wrap to 8 and 24 bytes: with a
      // string area large enough, a wrapped size would let them through.
      {"sections whose size wraps to 8",
       [](ScriptBuilder& s, InstallerOptions&) {
         // The 100-byte string makes the area large enough that a wrapped size of 8 would fit in
         // it.
         s.Str(std::string(100, 'x'));
         s.sectionCountOverride = 0x0AAAAAAB;
         // Table offset 0 puts the language table at the area's start. The table check then
         // passes, and only the section size check is left to refuse.
         s.languageTablesOffsetOverride = 0;
       }},
      {"instruction count -1",
       [](ScriptBuilder& s, InstallerOptions&) { s.instructionCountOverride = -1; }},
      {"instructions past the end",
       [](ScriptBuilder& s, InstallerOptions&) { s.instructionCountOverride = 4; }},
      {"instructions whose size wraps to 24",
       [](ScriptBuilder& s, InstallerOptions&) {
         // The same idea for instructions: 28 x 0x0924924A wraps to 24 bytes, which the enlarged
         // area could hold.
         s.Str(std::string(100, 'x'));
         s.instructionCountOverride = 0x0924924A;
         s.languageTablesOffsetOverride = 0;
       }},
      {"sections and instructions each fit, not together",
       [](ScriptBuilder& s, InstallerOptions&) {
         s.Str(std::string(100, 'x'));  // room 190: 5 x 24 and 3 x 28 fit alone
         s.sectionCountOverride = 5;
         // Together the sections and instructions need 120 + 84 = 204 bytes, more than the 190
         // available. Only a check of the sum catches this.
         s.instructionCountOverride = 3;
         s.languageTablesOffsetOverride = 0;
       }},
      {"block shorter than 48 bytes",
       [minimalLen](ScriptBuilder&, InstallerOptions& o) {
         // Both lengths are cut to 40 so the block really is shorter than the 48-byte fixed
         // header, rather than one length field disagreeing with the other.
         o.headerLengthDelta = 40 - minimalLen;
         o.storedBlockLengthDelta = 40 - minimalLen;
       }},
      {"header length 0",
       [minimalLen](ScriptBuilder&, InstallerOptions& o) { o.headerLengthDelta = -minimalLen; }},
      {"header length negative",
       [minimalLen](ScriptBuilder&, InstallerOptions& o) { o.headerLengthDelta = -minimalLen - 1; }},
      {"stored length one short",
       [](ScriptBuilder&, InstallerOptions& o) { o.storedBlockLengthDelta = -1; }},
      {"stored length negative",
       [minimalLen](ScriptBuilder&, InstallerOptions& o) { o.storedBlockLengthDelta = -minimalLen - 5; }},
      {"header length longer than the block",
       [](ScriptBuilder&, InstallerOptions& o) { o.headerLengthDelta = 1; }},
  };
  for (const Case& c : cases) {
    ScriptBuilder s = testing::MinimalScript();
    InstallerOptions o;
    c.change(s, o);
    // Each case starts from a fresh minimal script and default options, so no change carries over
    // to the next case.
    ExpectRefused(build::BuildInstaller(build::FakeStub(1024), s, o), c.what);
  }
}

TEST_F(LoaderTest, AcceptsBlocksAtTheLimits) {
  struct Case {
    const char* what;
    std::function<void(ScriptBuilder&, InstallerOptions&)> change;
  };
  const Case cases[] = {
      {"stored length longer", [](ScriptBuilder&, InstallerOptions& o) { o.storedBlockLengthDelta = 1; }},
      {"stored length much longer",
       [](ScriptBuilder&, InstallerOptions& o) { o.storedBlockLengthDelta = 100000; }},
      {"tables filling the area to its last byte",
       [](ScriptBuilder& s, InstallerOptions&) {
         // Slot 6 "Test" and slot 14 "Invalid": the table starts after them.
         s.languageTablesOffsetOverride = static_cast<int32_t>(s.Str("Invalid")) + 8;
       }},
      {"fewer tables than stored",
       [](ScriptBuilder& s, InstallerOptions&) {
         // The builder now holds two tables, but the count says one. A count below the number
         // present is accepted.
         s.AddLanguage(build::Language{});
         s.languageCountOverride = 1;
       }},
      {"one section without code", [](ScriptBuilder& s, InstallerOptions&) { s.AddSection(-1); }},
  };
  for (const Case& c : cases) {
    ScriptBuilder s = testing::MinimalScript();
    InstallerOptions o;
    c.change(s, o);
    ExpectLoads(build::BuildInstaller(build::FakeStub(1024), s, o), c.what);
  }
}

// DataBase follows the header length, not the stored block length.
TEST_F(LoaderTest, DataBaseIsAfterHeaderLengthBytes) {
  ScriptBuilder s = testing::MinimalScript();
  const uint32_t len = static_cast<uint32_t>(s.HeaderBlock().size());
  InstallerOptions o;
  // The stored block length is 12 more than the header length, and those extra bytes must not move
  // the data base.
  o.storedBlockLengthDelta = 12;
  ASSERT_TRUE(Load(build::BuildInstaller(build::FakeStub(1024), s, o)));
  // The expected data base is still 1024 + 28 + 4 + len, the same as with matching lengths.
  EXPECT_EQ(g_script.dataBase, kHeaderAt + 28 + 4 + len);
}

TEST_F(LoaderTest, PayloadHeaderMustStillCheck) {
  Bytes f = build::BuildInstaller(build::FakeStub(1024), testing::MinimalScript());
  ASSERT_TRUE(Load(f));
  // Offset 0 holds stub bytes rather than a payload header, so the header check fails.
  plat::SetFilePos(opened_, 0, plat::kSeekBegin);  // not at the header
  EXPECT_FALSE(LoadScriptHeader(opened_));
  // Only 20 bytes remain, fewer than the 28-byte payload header, so the read comes up short.
  plat::SetFilePos(opened_, static_cast<int32_t>(f.size()) - 20, plat::kSeekBegin);  // short read
  EXPECT_FALSE(LoadScriptHeader(opened_));
}

TEST_F(LoaderTest, ReadAndAllocationFailuresRefuseTheHeader) {
  const Bytes f = build::BuildInstaller(build::FakeStub(1024), testing::MinimalScript());
  // The loader's own calls: the payload header, the block length, the block.
  for (uint32_t n = 1; n <= 3; ++n) {
    ResetRuntime();
    ASSERT_TRUE(Load(f));  // leaves the file at the header again below
    // Load read past the payload header, so the position is put back there before each failing
    // attempt.
    plat::SetFilePos(opened_, static_cast<int32_t>(kHeaderAt), plat::kSeekBegin);
    // g_script is cleared so that the null-header check sees only what the failing call left
    // behind.
    g_script = ScriptState{};
    // Makes the n-th read from now fail. Passing 0 afterwards turns the fault off so later calls
    // run normally.
    host::FailNth(host::Fault::kRead, n);
    EXPECT_FALSE(LoadScriptHeader(opened_)) << "read " << n;
    EXPECT_EQ(g_script.header, nullptr);
    host::FailNth(host::Fault::kRead, 0);
  }
  plat::SetFilePos(opened_, static_cast<int32_t>(kHeaderAt), plat::kSeekBegin);
  // The next allocation fails, and the loader must refuse the header.
  host::FailNth(host::Fault::kAlloc, 1);
  EXPECT_FALSE(LoadScriptHeader(opened_));
  host::FailNth(host::Fault::kAlloc, 0);
  // Through the whole start-up, the same single message.
  ResetRuntime();
  // The same allocation failure runs through the whole start-up. The user must see only the one
  // corrupted message.
  host::FailNth(host::Fault::kAlloc, 1);
  EXPECT_EQ(RunInstaller(f), kExitCannotStart);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kTextCorrupted);
}

// ---- ReadDataBlock ---------------------------------------------------------------

class DataBlockTest : public LoaderTest {
 protected:
  // Blocks: 2000 bytes at 0, empty at 2004, 5 bytes at 2008, 100 bytes at
  // 2017 (the last bytes of the file: no checksum follows).
  Bytes Build(size_t truncateBy = 0) {
    ScriptBuilder s = testing::MinimalScript();
    big_.resize(2000);
    // A byte pattern that varies along the block, so a read from the wrong place fails the content
    // comparison.
    for (size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<uint8_t>(i * 13 + 1);
    // Each block is stored as a 4-byte length followed by its bytes. So the offsets are 0 + 4 +
    // 2000 = 2004, 2004 + 4 + 0 = 2008, 2008 + 4 + 5 = 2017, and the last block ends at 2017 + 4 +
    // 100 = 2121.
    EXPECT_EQ(s.AddDataBlock(big_), 0);
    EXPECT_EQ(s.AddDataBlock({}), 2004);
    EXPECT_EQ(s.AddDataBlock({10, 20, 30, 40, 50}), 2008);
    EXPECT_EQ(s.AddDataBlock(Bytes(100, 7)), 2017);
    InstallerOptions o;
    // No checksum flag, so the file ends at the last data block and any truncation cuts into data.
    o.flags = 0;
    o.truncateBy = truncateBy;
    // The scan checks that the payload fits the file; cut files lie about it.
    o.payloadLengthDelta = -static_cast<int32_t>(truncateBy);
    // The file offset of data offset 0, kept for tests that patch block lengths in the built file.
    dataBase_ = kHeaderAt + 28 + 4 + s.HeaderBlock().size();
    return build::BuildInstaller(build::FakeStub(1024), s, o);
  }
  Bytes big_;
  size_t dataBase_ = 0;
};

TEST_F(DataBlockTest, Table) {
  struct Case {
    const char* what;
    int32_t offset;
    int32_t capacity;
    size_t truncateBy;
    int32_t expected;
  } cases[] = {
      {"longer than capacity", 0, 1024, 0, 1024},
      {"fits", 0, 4096, 0, 2000},
      {"capacity 0", 0, 0, 0, 0},
      {"length 0", 2004, 1024, 0, 0},
      {"small", 2008, 1024, 0, 5},
      {"last block", 2017, 1024, 0, 100},
      {"cut short by the end of the file", 2017, 1024, 30, 70},
      {"length cut in half", 2017, 1024, 102, 0},
      {"at the end of the file", 2121, 1024, 0, 0},
      {"past the end", 1000000, 1024, 0, 0},
      {"beyond any file position", INT32_MAX, 1024, 0, 0},
  };
  for (const Case& c : cases) {
    ResetRuntime();
    // The file is rebuilt for each case because the truncation differs. Load closes the previous
    // handle first.
    ASSERT_TRUE(Load(Build(c.truncateBy))) << c.what;
    // The buffer is filled with 0xCC so that any byte written beyond the returned count shows up.
    std::vector<uint8_t> buf(5000, 0xCC);
    int32_t got = ReadDataBlock(c.offset, buf.data(), c.capacity);
    EXPECT_EQ(got, c.expected) << c.what;
    // Negative results count as zero bytes written, so a failed read must leave the whole buffer
    // untouched.
    for (size_t i = static_cast<size_t>(std::max(got, 0)); i < buf.size(); ++i) {
      ASSERT_EQ(buf[i], 0xCC) << c.what << ": written past the count at " << i;
    }
    // Only block 0 has varying contents worth comparing, and its first got bytes must match big_.
    if (c.offset == 0 && got > 0) {
      EXPECT_EQ(0, std::memcmp(buf.data(), big_.data(), static_cast<size_t>(got))) << c.what;
    }
  }
}

TEST_F(DataBlockTest, NegativeStoredLengthReadsNothing) {
  Bytes f = Build();
  // Overwrites the stored length of the 5-byte block at 2008 with -5.
  PutU32At(f, dataBase_ + 2008, static_cast<uint32_t>(-5));
  // The bytes changed, so the file is written and loaded again.
  ASSERT_TRUE(Load(f));
  std::vector<uint8_t> buf(64, 0xCC);
  EXPECT_EQ(ReadDataBlock(2008, buf.data(), 64), kDataBlockUnreadable);
  // A refused length writes nothing into the buffer.
  EXPECT_EQ(buf, std::vector<uint8_t>(64, 0xCC));
  // A length of 0x80000000 is also negative as an int32 and is refused the same way.
  PutU32At(f, dataBase_ + 2008, 0x80000000u);
  ASSERT_TRUE(Load(f));
  EXPECT_EQ(ReadDataBlock(2008, buf.data(), 64), kDataBlockUnreadable);
}

TEST_F(DataBlockTest, NegativeOffsetContinuesAtTheCurrentPosition) {
  ASSERT_TRUE(Load(Build()));
  uint8_t buf[200];
  // After the 5-byte block, the file sits at 2017, the start of the next block's length.
  EXPECT_EQ(ReadDataBlock(2008, buf, 200), 5);
  EXPECT_EQ(ReadDataBlock(-1, buf, 200), 100);  // the block after it
  EXPECT_EQ(buf[99], 7);
  // A block longer than the capacity leaves the file inside it; a positioned
  // read starts over correctly.
  EXPECT_EQ(ReadDataBlock(0, buf, 10), 10);
  // Reading 10 of block 0's 2000 bytes left the file inside that block. A non-negative offset
  // seeks from the data base, so this read still finds the 5-byte block, whose last byte is 50.
  EXPECT_EQ(ReadDataBlock(2008, buf, 200), 5);
  EXPECT_EQ(buf[4], 50);
}

TEST_F(DataBlockTest, ReadFailuresGiveMinusThree) {
  ASSERT_TRUE(Load(Build()));
  uint8_t buf[16];
  for (uint32_t n : {1u, 2u}) {  // the length, then the data
    host::FailNth(host::Fault::kRead, n);
    EXPECT_EQ(ReadDataBlock(2008, buf, 16), kDataBlockUnreadable) << n;
    host::FailNth(host::Fault::kRead, 0);
  }
  // With the fault off, the same read returns 5, so the failed reads changed nothing lasting.
  EXPECT_EQ(ReadDataBlock(2008, buf, 16), 5);
}

}  // namespace
}  // namespace qorv
