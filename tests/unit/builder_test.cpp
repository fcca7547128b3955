// The payload builder writes the file format byte for byte; every other test
// trusts its fixtures, so the layout is checked here against hand-laid bytes.
#include "payload/builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace qorv::build {
namespace {

// Hand-written little-endian assembly of the expected bytes.
struct Expect {
  Bytes b;
  Expect& i32(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Expect& u16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Expect& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  Expect& text(const std::string& s) {  // with its NUL
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  Expect& raw(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
};

int32_t I32At(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return static_cast<int32_t>(v);
}

// A small script touching every part of the block: deduplicated strings,
// a forward label used by an instruction and by a section, a section with
// no code, a language whose slot text shares a string, header fields.
ScriptBuilder SmallScript() {
  ScriptBuilder s;
  EXPECT_EQ(s.Str("hi"), 0);
  EXPECT_EQ(s.Str("x"), 3);
  EXPECT_EQ(s.Str("hi"), 0);  // shared
  int target = s.NewLabel();
  EXPECT_EQ(s.Emit(2, Arg::To(target), -5, 7), 0);
  s.Bind(target);
  EXPECT_EQ(s.Emit(1), 1);
  s.AddSection(0);
  s.AddSectionAt(target);
  s.AddSection(-1);
  Language lang;
  lang.id = 1031;
  lang.slots[0] = "hi";   // already in the area
  lang.slots[6] = "Cap";  // new: appended before the tables
  lang.slots[17] = "";
  s.AddLanguage(lang);
  s.optionByte = 9;
  s.dirKeyRoot = static_cast<int32_t>(0x80000002u);
  s.dirKeyName = 3;
  s.dirValueName = -1;
  s.defaultDir = 0;
  return s;
}

TEST(BuilderTest, HeaderBlockLayoutByteByByte) {
  Bytes block = SmallScript().HeaderBlock();
  // String area: "hi\0" at 0, "x\0" at 3, "Cap\0" at 5, "\0" at 9; tables at 10.
  Expect e;
  e.i32(1)      // language table count
      .i32(2)   // instruction count
      .i32(10)  // language tables offset
      .zeros(15)
      .raw({9})  // option byte at 27
      .i32(static_cast<int32_t>(0x80000002u))
      .i32(3)    // directory key name
      .i32(-1)   // directory value name
      .i32(0)    // default directory
      .i32(3);   // section count
  // Sections: first instruction at offset 8 of 24; a label gives the index.
  e.zeros(8).i32(0).zeros(12);
  e.zeros(8).i32(1).zeros(12);
  e.zeros(8).i32(-1).zeros(12);
  // Instructions: the label parameter is stored as index + 1.
  e.i32(2).i32(2).i32(-5).i32(7).i32(0).i32(0).i32(0);
  e.i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
  e.text("hi").text("x").text("Cap").text("");
  // The language table: 18 slots, id, 2 unused bytes.
  e.i32(0);
  for (int slot = 1; slot < 6; ++slot) e.i32(-1);
  e.i32(5);
  for (int slot = 7; slot < 17; ++slot) e.i32(-1);
  e.i32(9);
  e.u16(1031).zeros(2);
  ASSERT_EQ(block.size(), 48u + 3 * 24 + 2 * 28 + 10 + 76);
  EXPECT_EQ(block, e.b);
}

TEST(BuilderTest, CountOverridesChangeOnlyTheFields) {
  ScriptBuilder s = SmallScript();
  Bytes honest = s.HeaderBlock();
  s.languageCountOverride = 0;
  s.instructionCountOverride = -1;
  s.languageTablesOffsetOverride = 1000;
  s.sectionCountOverride = 99;
  Bytes lying = s.HeaderBlock();
  ASSERT_EQ(lying.size(), honest.size());
  EXPECT_EQ(I32At(lying, 0), 0);
  EXPECT_EQ(I32At(lying, 4), -1);
  EXPECT_EQ(I32At(lying, 8), 1000);
  EXPECT_EQ(I32At(lying, 44), 99);
  EXPECT_TRUE(std::equal(honest.begin() + 48, honest.end(), lying.begin() + 48));
}

TEST(BuilderTest, LabelsBoundLaterAndBackwards) {
  ScriptBuilder s;
  int back = s.NewLabel();
  int forward = s.NewLabel();
  s.Bind(back);
  s.Emit(7);                                       // 0
  s.Emit(2, 0, Arg::To(forward), Arg::To(back));   // 1
  s.Emit(7);                                       // 2
  s.Bind(forward);
  s.Emit(1);                                       // 3
  Bytes b = s.HeaderBlock();
  size_t ins1 = 48 + 28;
  EXPECT_EQ(I32At(b, ins1 + 4), 0);
  EXPECT_EQ(I32At(b, ins1 + 8), 4);  // forward names instruction 3
  EXPECT_EQ(I32At(b, ins1 + 12), 1); // back names instruction 0
}

TEST(BuilderTest, MisusedLabelsAreRefused) {
  ScriptBuilder unbound;
  int l = unbound.NewLabel();
  unbound.Emit(2, Arg::To(l));
  EXPECT_THROW(unbound.HeaderBlock(), std::logic_error);

  ScriptBuilder unknown;
  unknown.AddSectionAt(5);
  EXPECT_THROW(unknown.HeaderBlock(), std::out_of_range);

  ScriptBuilder twice;
  int t = twice.NewLabel();
  twice.Bind(t);
  EXPECT_THROW(twice.Bind(t), std::logic_error);

  ScriptBuilder nul;
  EXPECT_THROW(nul.Str(std::string("a\0b", 3)), std::invalid_argument);
}

TEST(BuilderTest, DataBlocksAreLengthPrefixedAndAddressedFromTheirStart) {
  ScriptBuilder s;
  EXPECT_EQ(s.AddDataBlock({1, 2, 3}), 0);
  EXPECT_EQ(s.AddDataBlock({}), 7);
  EXPECT_EQ(s.AddDataBlock({9}), 11);
  Expect e;
  e.i32(3).raw({1, 2, 3}).i32(0).i32(1).raw({9});
  EXPECT_EQ(s.DataBlocks(), e.b);
}

TEST(BuilderTest, Crc32KnownValuesAndContinuation) {
  const std::string abc = "abc";
  const std::string digits = "123456789";
  auto crc = [](const std::string& s, uint32_t start = 0) {
    return Crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size(), start);
  };
  EXPECT_EQ(crc(abc), 0x352441C2u);
  EXPECT_EQ(crc(digits), 0xCBF43926u);
  EXPECT_EQ(crc(""), 0u);
  EXPECT_EQ(crc("6789", crc("12345")), 0xCBF43926u);
}

// The whole file for the small script on a 1000-byte stub, every field where
// it belongs and the checksum over bytes 512 up to itself.
TEST(BuilderTest, InstallerLayoutByteByByte) {
  ScriptBuilder s = SmallScript();
  s.AddDataBlock({0xAA, 0xBB});
  Bytes stub = FakeStub(1000);
  ASSERT_EQ(stub[0], 'M');
  ASSERT_EQ(stub[1], 'Z');
  Bytes file = BuildInstaller(stub, s);
  Bytes block = s.HeaderBlock();

  Expect e;
  e.b = stub;
  e.zeros(24);  // to 1024
  e.i32(1).i32(static_cast<int32_t>(0xDEADBEEFu));
  for (char c : std::string("VarnwickInst")) e.b.push_back(static_cast<uint8_t>(c));
  const int32_t payloadLength = 28 + 4 + static_cast<int32_t>(block.size()) + 6 + 4;
  e.i32(static_cast<int32_t>(block.size())).i32(payloadLength);
  e.i32(static_cast<int32_t>(block.size()));
  e.b.insert(e.b.end(), block.begin(), block.end());
  e.i32(2).raw({0xAA, 0xBB});
  e.i32(static_cast<int32_t>(Crc32(e.b.data() + 512, e.b.size() - 512)));
  ASSERT_EQ(file.size(), 1024u + payloadLength);
  EXPECT_EQ(file, e.b);
}

TEST(BuilderTest, OptionsBreakTheFileAsAsked) {
  ScriptBuilder s = SmallScript();
  const Bytes stub = FakeStub(512);
  const Bytes good = BuildInstaller(stub, s);
  const int32_t blockLen = static_cast<int32_t>(s.HeaderBlock().size());
  const size_t end = good.size();
  const uint32_t goodCrc = static_cast<uint32_t>(I32At(good, end - 4));

  {
    InstallerOptions o;
    o.flags = 0x9;
    o.headerShift = 4;
    Bytes f = BuildInstaller(stub, s, o);
    EXPECT_EQ(I32At(f, 516), 0x9);
    EXPECT_EQ(f.size(), good.size() + 4);
    EXPECT_EQ(static_cast<uint32_t>(I32At(f, f.size() - 4)),
              Crc32(f.data() + 512, f.size() - 4 - 512));
  }
  {
    InstallerOptions o;
    o.flags = 0;  // no checksum: none written, none counted
    Bytes f = BuildInstaller(stub, s, o);
    EXPECT_EQ(f.size(), end - 4);
    EXPECT_EQ(I32At(f, 512 + 24), 28 + 4 + blockLen);
  }
  {
    InstallerOptions o;
    o.corruptChecksum = true;
    Bytes f = BuildInstaller(stub, s, o);
    EXPECT_EQ(static_cast<uint32_t>(I32At(f, end - 4)), goodCrc ^ 1u);
  }
  {
    InstallerOptions o;
    o.headerLengthDelta = -3;
    o.storedBlockLengthDelta = 5;
    o.payloadLengthDelta = 100;
    Bytes f = BuildInstaller(stub, s, o);
    EXPECT_EQ(I32At(f, 512 + 20), blockLen - 3);
    EXPECT_EQ(I32At(f, 512 + 24), I32At(good, 512 + 24) + 100);
    EXPECT_EQ(I32At(f, 512 + 28), blockLen + 5);
    EXPECT_EQ(f.size(), good.size());
  }
  {
    InstallerOptions o;
    o.trailing = {1, 2, 3};
    Bytes f = BuildInstaller(stub, s, o);
    ASSERT_EQ(f.size(), end + 3);
    EXPECT_TRUE(std::equal(good.begin(), good.end(), f.begin()));
    o.truncateBy = 10;  // cut from the very end, trailing bytes first
    Bytes g = BuildInstaller(stub, s, o);
    EXPECT_EQ(g, Bytes(f.begin(), f.end() - 10));
  }
  {
    InstallerOptions o;
    o.stubAlignment = 4096;
    Bytes f = BuildInstaller(FakeStub(100), s, o);
    EXPECT_EQ(I32At(f, 4096 + 4), static_cast<int32_t>(0xDEADBEEFu));
  }
}

TEST(BuilderTest, FilesRoundTrip) {
  std::string path = ::testing::TempDir() + "qorv_builder_roundtrip.bin";
  Bytes data = FakeStub(3000);
  WriteFileBytes(path, data);
  EXPECT_EQ(ReadFileBytes(path), data);
  std::remove(path.c_str());
  EXPECT_THROW(ReadFileBytes(path), std::runtime_error);
}

// ---- What the builder does to a real stub: manifest level, PE checksum --------

// A stand-in PE image: "MZ", the PE header at 0x40, and a manifest level in
// the part the CRC covers.
const char kShipped[] =
    "<trustInfo><requestedExecutionLevel level=\"requireAdministrator\"/></trustInfo>";
Bytes TinyPe(const std::string& manifest = kShipped) {
  Bytes f(1024, 0);
  f[0] = 'M';
  f[1] = 'Z';
  f[0x3C] = 0x40;
  f[0x40] = 'P';
  f[0x41] = 'E';
  std::copy(manifest.begin(), manifest.end(), f.begin() + 600);
  return f;
}

TEST(BuilderTest, PeChecksumKnownValue) {
  Bytes f = TinyPe("");
  f[0x200] = f[0x201] = f[0x202] = f[0x203] = 0xFF;  // two carries
  // 0x5A4D + 0x0040 + 0x4550 = 0x9FDD; each 0xFFFF adds 0x10000 - 1, which
  // the end-around carry folds back to 0x9FDD; plus the length 0x400.
  EXPECT_EQ(PeChecksumOffset(f), 0x98u);
  EXPECT_EQ(PeChecksum(f), 0xA3DDu);
  // The field itself is not summed.
  f[0x98] = 0x12;
  f[0x9B] = 0x34;
  EXPECT_EQ(PeChecksum(f), 0xA3DDu);
  WritePeChecksum(f);
  EXPECT_EQ(f[0x98] | f[0x99] << 8 | f[0x9A] << 16 | f[0x9B] << 24, 0xA3DD);
  // An odd length sums the last byte as a word of its own.
  f.push_back(0x01);
  EXPECT_EQ(PeChecksum(f), 0xA3DDu + 1 + 1);
  EXPECT_FALSE(IsPeImage(FakeStub()));
  EXPECT_THROW(PeChecksumOffset(FakeStub()), std::invalid_argument);
}

TEST(BuilderTest, ExecutionLevelWrittenInPlaceWithPadding) {
  struct Case {
    ExecutionLevel level;
    const char* text;
  } cases[] = {
      {ExecutionLevel::Admin, "level=\"requireAdministrator\"/>"},
      {ExecutionLevel::User, "level=\"asInvoker\"           />"},
      {ExecutionLevel::Highest, "level=\"highestAvailable\"    />"},
  };
  for (const Case& c : cases) {
    Bytes f = TinyPe();
    const Bytes before = f;
    ASSERT_TRUE(SetExecutionLevel(f, c.level)) << c.text;
    ASSERT_EQ(f.size(), before.size());
    std::string manifest(f.begin() + 600, f.begin() + 600 + sizeof(kShipped) - 1);
    EXPECT_NE(manifest.find(std::string("<requestedExecutionLevel ") + c.text), std::string::npos)
        << manifest;
    // Nothing but the level's own bytes changed.
    size_t changed = 0;
    for (size_t i = 0; i < f.size(); ++i) changed += f[i] != before[i];
    EXPECT_LE(changed, 29u);
    ExecutionLevel back;
    ASSERT_TRUE(ReadExecutionLevel(f, &back));
    EXPECT_EQ(back, c.level);
    // From any level to any other.
    ASSERT_TRUE(SetExecutionLevel(f, ExecutionLevel::Admin));
    EXPECT_EQ(f, before);
  }
  // No level, two levels, one this builder did not write, or a file that
  // ends inside the element: refused.
  Bytes none = TinyPe("<trustInfo/>");
  Bytes two = TinyPe(std::string(kShipped) + kShipped);
  Bytes odd = TinyPe("<requestedExecutionLevel level=\"requireAdmin\"/>");
  Bytes cut = TinyPe("<trustInfo/>");
  const std::string cutText = "<requestedExecutionLevel level=\"asInv";
  cut.insert(cut.end(), cutText.begin(), cutText.end());
  for (Bytes* f : {&none, &two, &odd, &cut}) {
    const Bytes before = *f;
    EXPECT_FALSE(SetExecutionLevel(*f, ExecutionLevel::User));
    EXPECT_EQ(*f, before);
  }
}

TEST(BuilderTest, InstallerFromARealStubCarriesLevelAndChecksum) {
  ScriptBuilder s;
  s.AddLanguage(Language{});
  for (ExecutionLevel level : {ExecutionLevel::Admin, ExecutionLevel::User, ExecutionLevel::Highest}) {
    InstallerOptions o;
    o.executionLevel = level;
    o.trailing = Bytes(3, 0xEE);  // an odd length, checksummed as it ends up
    Bytes f = BuildInstaller(TinyPe(), s, o);
    ExecutionLevel back;
    ASSERT_TRUE(ReadExecutionLevel(f, &back));
    EXPECT_EQ(back, level);
    const size_t field = PeChecksumOffset(f);
    EXPECT_EQ(static_cast<uint32_t>(f[field] | f[field + 1] << 8 | f[field + 2] << 16 |
                                    f[field + 3] << 24),
              PeChecksum(f));
    // The payload's CRC covers the level: it is computed over the stub as
    // the level left it.
    const size_t crcAt = f.size() - 3 - 4;
    EXPECT_EQ(static_cast<uint32_t>(f[crcAt] | f[crcAt + 1] << 8 | f[crcAt + 2] << 16 |
                                    f[crcAt + 3] << 24),
              Crc32(f.data() + 512, crcAt - 512));
  }
  InstallerOptions user;
  user.executionLevel = ExecutionLevel::User;
  EXPECT_THROW(BuildInstaller(TinyPe("<trustInfo/>"), s), std::invalid_argument);
  EXPECT_THROW(BuildInstaller(FakeStub(), s, user), std::invalid_argument);
  EXPECT_NO_THROW(BuildInstaller(FakeStub(), s));
}

}  // namespace
}  // namespace qorv::build
