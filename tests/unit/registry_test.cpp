// Registry instructions run in real installers against the host registry
// store: what each writes, reads, enumerates and deletes, and ErrorFlag.
#include <set>
#include <string>
#include <vector>

#include "interp/opcodes.h"
#include "interp/run.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/cases/script_kit.h"
#include "tests/support/host_fixture.h"
#include "text/variables.h"

namespace qorv {
namespace {

using cases::kHkcu;
using cases::kHklm;
using cases::VarCode;
// Exercises the interpreter's registry instructions (write, read, delete and enum) by building
// small installer scripts, running them against the host registry store, and then inspecting that
// store directly through the platform calls. The helpers above RegistryTest read and seed the
// store without going through the interpreter. RegistryTest::Run brackets each run with two handle
// probes, so every test also fails if the runtime leaves a key handle open. Table-driven tests
// call Fresh before each case so that store, runtime and script start empty. The last test injects
// a failure into each counted registry call in turn and compares ErrorFlag and the resulting store
// against a table.
const plat::RegKey kCurrentUser = plat::kHkeyCurrentUser;

// Copies the four bytes of v in the host's own byte order, matching how a stored DWORD value is
// compared byte for byte.
std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }
// Stored string values carry their terminator, so expected data appends one; Sz("") is a single
// NUL byte, not an empty string.
std::string Sz(const std::string& text) { return text + '\0'; }

// ---- The host store, seen through the platform calls ------------------------

struct Stored {
  // False both when the key cannot be opened and when the value is absent; the two cases are not
  // told apart.
  bool present = false;
  uint32_t type = 0;
  std::string data;
};

// Opens the key for reading, queries into an 8192-byte buffer whose size is passed in and returned
// through `size`, and closes the key again. Any failure returns a default Stored, with present
// false, type 0 and no data.
Stored Query(const std::string& path, const std::string& name,
             plat::RegKey root = kCurrentUser) {
  Stored s;
  plat::RegKey key;
  if (plat::RegOpenKey(root, path.c_str(), plat::kKeyRead, &key) != 0) return s;
  std::vector<char> buf(8192);
  uint32_t size = static_cast<uint32_t>(buf.size());
  if (plat::RegQueryValue(key, name.c_str(), &s.type, buf.data(), &size) == 0) {
    s.present = true;
    // Assigns by the returned size, not up to a NUL, so embedded NULs, a missing terminator or a
    // zero-length value all survive exactly.
    s.data.assign(buf.data(), size);
  }
  plat::RegCloseKey(key);
  return s;
}

bool KeyExists(const std::string& path, plat::RegKey root = kCurrentUser) {
  plat::RegKey key;
  if (plat::RegOpenKey(root, path.c_str(), plat::kKeyRead, &key) != 0) return false;
  plat::RegCloseKey(key);
  return true;
}

// A failing ASSERT inside a void helper returns only from the helper; the calling test goes on,
// with the failure recorded.
void MakeKey(const std::string& path) {
  plat::RegKey key;
  ASSERT_EQ(plat::RegCreateKey(kCurrentUser, path.c_str(), &key), 0) << path;
  plat::RegCloseKey(key);
}

void Put(const std::string& path, const std::string& name, uint32_t type,
         const std::string& data) {
  plat::RegKey key;
  ASSERT_EQ(plat::RegCreateKey(kCurrentUser, path.c_str(), &key), 0) << path;
  EXPECT_EQ(plat::RegSetValue(key, name.c_str(), type, data.data(),
                              static_cast<uint32_t>(data.size())),
            0)
      << path << " " << name;
  plat::RegCloseKey(key);
}

// The key most tests write to and read from, under the current-user root unless a test picks
// another root.
const char kKey[] = "Software\\QorvTest";

// A fresh handle from the host store, closed again at once. The host hands
// out handles as increasing numbers, so every handle the runtime got between
// two probes lies between their values.
plat::RegKey ProbeHandle() {
  // Only the number is used afterwards: the handle is already closed when it is returned, so it
  // serves only as a bound for ExpectNoHandleLeft.
  plat::RegKey key = 0;
  EXPECT_EQ(plat::RegCreateKey(kCurrentUser, "", &key), 0);
  plat::RegCloseKey(key);
  return key;
}

// Closes whatever is still open since `before`: closing succeeds only on an
// open handle, so each success is a handle the runtime left open.
void ExpectNoHandleLeft(plat::RegKey before) {
  plat::RegKey after = ProbeHandle();
  // The scan below depends on handle numbers increasing; if they did not, the range between the
  // two probes would mean nothing, so the check stops here.
  ASSERT_GT(after, before) << "the host no longer numbers handles in order";
  std::vector<plat::RegKey> open;
  // Both probes are already closed, so only the numbers strictly between them are tried. Closing
  // the leaked handles also keeps them from carrying over into the next run.
  for (plat::RegKey h = before + 1; h < after; ++h) {
    if (plat::RegCloseKey(h) == 0) open.push_back(h);
  }
  EXPECT_TRUE(open.empty()) << open.size() << " registry handle(s) left open";
}

class RegistryTest : public testing::HostTest {
 protected:
  // Replaced by Fresh between table cases, so each case builds its own script from the minimal
  // starting point.
  build::ScriptBuilder s = testing::MinimalScript();

  // Adds text to the script's string table and returns its offset, which the instructions take as
  // a string operand.
  int32_t Str(const std::string& text) { return s.Str(text); }

  // Ends the one section with OP_RETURN and runs the installer; the exit code.
  // Every run also checks that no registry handle was left open.
  uint32_t Run() {
    // The section is added only once the instructions are in, so anything emitted after Run would
    // not belong to it.
    s.Emit(OP_RETURN);
    s.AddSection(0);
    build::Bytes file = build::BuildInstaller(build::FakeStub(), s);
    // Probed after building and right before RunInstaller, so the handle range covers only what
    // the run itself opened.
    plat::RegKey before = ProbeHandle();
    uint32_t code = RunInstaller(file);
    ExpectNoHandleLeft(before);
    return code;
  }

  // For tables: a clean store, clean runtime state and a new script.
  void Fresh() {
    // The order matters: the host store is cleared first, then the interpreter state such as
    // variables and ErrorFlag, and only then is a new script started.
    host::Reset();
    ResetRuntime();
    s = testing::MinimalScript();
  }

  // Fills variable k with a text longer than any expected result, through
  // OP_REG_READ itself, so that a result left standing shows up.
  void Prefill(int k, const std::string& text = "STALE-STALE-STALE") {
    // The value is stored now, while the script is being built; the read that copies it into
    // variable k happens only during the run, ahead of the instructions emitted later.
    Put("Software\\Prefill", "p", plat::kRegSz, Sz(text));
    // Operand order for OP_REG_READ: result variable, root, key path, value name, and a last
    // operand that asks for a DWORD when nonzero. A successful prefill leaves ErrorFlag alone, so
    // the tests still expect 0 afterwards.
    s.Emit(OP_REG_READ, k, kHkcu, Str("Software\\Prefill"), Str("p"), 0);
  }

  void WriteValue(int32_t kind, int32_t data, const std::string& name = "v") {
    // Operand order for OP_REG_WRITE: root, key path, value name, data (a string offset, or a
    // data-block offset for kind 3), then kind.
    s.Emit(OP_REG_WRITE, kHkcu, Str(kKey), Str(name), data, kind);
  }
};

// ---- OP_REG_WRITE -----------------------------------------------------------

TEST_F(RegistryTest, WriteKindsGiveExactTypesAndBytes) {
  struct Case {
    int32_t kind;
    std::string data;  // p3 as text
    uint32_t type;
    std::string stored;
  };
  // Kind 1 gives a plain string; 0 and every negative kind give an expandable string, stored as
  // written ("%TEMP%" is not expanded). Kind 2 parses the text as a number: "0x10" gives 16, "017"
  // gives 15 (leading zero, octal), "-1" gives 0xFFFFFFFF, and "not a number" gives 0.
  const Case cases[] = {
      {1, "abc", plat::kRegSz, Sz("abc")},
      {0, "abc", plat::kRegExpandSz, Sz("abc")},
      {-1, "abc", plat::kRegExpandSz, Sz("abc")},
      {INT32_MIN, "%TEMP%\\x", plat::kRegExpandSz, Sz("%TEMP%\\x")},
      {1, "", plat::kRegSz, Sz("")},
      {0, "", plat::kRegExpandSz, Sz("")},
      {2, "0x10", plat::kRegDword, Dword(16)},
      {2, "-1", plat::kRegDword, Dword(0xFFFFFFFFu)},
      {2, "017", plat::kRegDword, Dword(15)},
      {2, "not a number", plat::kRegDword, Dword(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " data '" + c.data + "'");
    Fresh();
    WriteValue(c.kind, Str(c.data));
    ASSERT_EQ(Run(), 0u);
    Stored v = Query(kKey, "v");
    ASSERT_TRUE(v.present);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.data, c.stored);
    // Even unparsable DWORD text counts as a successful write and does not touch ErrorFlag.
    EXPECT_EQ(g_interp.errorFlag, 0);
  }
}

TEST_F(RegistryTest, WriteOfAnUnsetStringWritesTheNulAlone) {
  // Operand -1 is an unset string; it is written as an empty string, so the stored data is the
  // lone terminator.
  WriteValue(1, -1);
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Query(kKey, "v").data, Sz(""));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, WriteExpandsNameKeyAndDataBeforeWriting) {
  // Variable 4 holds "Sub", read from the store by the script itself.
  Put("Software\\Src", "n", plat::kRegSz, Sz("Sub"));
  // Variable 4 is filled only at run time, so the write below can get "Sub" only by expanding key,
  // name and data during the run, not while the script is built.
  s.Emit(OP_REG_READ, 4, kHkcu, Str("Software\\Src"), Str("n"), 0);
  s.Emit(OP_REG_WRITE, kHkcu, Str(std::string(kKey) + "\\" + VarCode(4)), Str("name-" + VarCode(4)),
         Str("[" + VarCode(4) + "]"), 1);
  ASSERT_EQ(Run(), 0u);
  Stored v = Query(std::string(kKey) + "\\Sub", "name-Sub");
  ASSERT_TRUE(v.present);
  EXPECT_EQ(v.data, Sz("[Sub]"));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, WriteCreatesMissingKeysAboveTheKey) {
  // The empty name writes the key's default value. Software\A and Software\A\B did not exist and
  // are created on the way down to C.
  s.Emit(OP_REG_WRITE, kHklm, Str("Software\\A\\B\\C"), Str(""), Str("x"), 1);
  ASSERT_EQ(Run(), 0u);
  EXPECT_TRUE(KeyExists("Software\\A\\B", plat::kHkeyLocalMachine));
  Stored v = Query("Software\\A\\B\\C", "", plat::kHkeyLocalMachine);
  ASSERT_TRUE(v.present);  // the default value
  EXPECT_EQ(v.data, Sz("x"));
  // The same path under the current-user root stays absent, which shows the write used the root
  // operand.
  EXPECT_FALSE(KeyExists("Software\\A", kCurrentUser));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, WriteReplacesAValueOfAnotherType) {
  // A six-byte binary value is replaced by a four-byte DWORD, so both type and length change in a
  // single write.
  Put(kKey, "v", plat::kRegBinary, "\x01\x02\x03\x04\x05\x06");
  WriteValue(2, Str("7"));
  ASSERT_EQ(Run(), 0u);
  Stored v = Query(kKey, "v");
  EXPECT_EQ(v.type, plat::kRegDword);
  EXPECT_EQ(v.data, Dword(7));
}

TEST_F(RegistryTest, WriteKindsFourAndAboveCreateTheKeyOnly) {
  // Every kind from 4 up, INT32_MAX included, creates the key and then fails without writing a
  // value, setting ErrorFlag to 1.
  for (int32_t kind : {4, 5, 100, INT32_MAX}) {
    SCOPED_TRACE(kind);
    Fresh();
    WriteValue(kind, Str("abc"));
    ASSERT_EQ(Run(), 0u);
    EXPECT_TRUE(KeyExists(kKey));
    EXPECT_FALSE(Query(kKey, "v").present);
    EXPECT_EQ(g_interp.errorFlag, 1);
  }
}

TEST_F(RegistryTest, WriteToAnInvalidRootFails) {
  // An unknown root operand fails only the instruction: the installer still exits with 0 and
  // ErrorFlag is set.
  s.Emit(OP_REG_WRITE, 0x12345, Str(kKey), Str("v"), Str("abc"), 1);
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(g_interp.errorFlag, 1);
}

TEST_F(RegistryTest, ErrorFlagCountsEachFailedWriteOnce) {
  WriteValue(5, Str("a"));  // fails
  WriteValue(1, Str("a"));  // succeeds: no change
  WriteValue(6, Str("a"));  // fails
  ASSERT_EQ(Run(), 0u);
  // ErrorFlag acts as a counter here: two failures give 2, and the successful write between them
  // does not clear it.
  EXPECT_EQ(g_interp.errorFlag, 2);
}

// ---- OP_REG_WRITE kind 3: data blocks ----------------------------------------

build::Bytes Pattern(size_t n) {
  build::Bytes b(n);
  // Byte i is (i * 7 + 3) modulo 256, e.g. 3, 10, 17, 24, so a truncated copy or a copy from the
  // wrong offset does not match.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

TEST_F(RegistryTest, BinaryWriteTakesTheDataBlock) {
  struct Case {
    size_t blockSize;
    size_t stored;
  };
  // Blocks of up to 1024 bytes are stored whole; 1025 and 3000 bytes are cut to the first 1024,
  // and an empty block gives an empty binary value.
  const Case cases[] = {{5, 5}, {1023, 1023}, {1024, 1024}, {1025, 1024}, {3000, 1024}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("block of " + std::to_string(c.blockSize));
    Fresh();
    // A block in front, so the offset is not 0.
    s.AddDataBlock(Pattern(9));
    build::Bytes block = Pattern(c.blockSize);
    // The returned offset is where this block starts among the data blocks, after the 9-byte block
    // in front of it.
    int32_t at = s.AddDataBlock(block);
    WriteValue(3, at);
    ASSERT_EQ(Run(), 0u);
    Stored v = Query(kKey, "v");
    ASSERT_TRUE(v.present);
    EXPECT_EQ(v.type, plat::kRegBinary);
    // Compares against the first c.stored bytes of the block, so a truncated value must match the
    // block's head.
    EXPECT_EQ(v.data, std::string(block.begin(), block.begin() + c.stored));
    EXPECT_EQ(g_interp.errorFlag, 0);
  }
}

TEST_F(RegistryTest, BinaryWritesOfTwoBlocksReadEachAtItsOffset) {
  int32_t first = s.AddDataBlock({'o', 'n', 'e'});
  int32_t second = s.AddDataBlock(Pattern(2000));
  int32_t third = s.AddDataBlock({'t', 'w', 'o'});
  // The blocks are written in reverse order, so each read has to seek to its own offset. The
  // 2000-byte block is cut to 1024 bytes, yet "two" after it is still found at its own offset.
  s.Emit(OP_REG_WRITE, kHkcu, Str(kKey), Str("c"), third, 3);
  s.Emit(OP_REG_WRITE, kHkcu, Str(kKey), Str("b"), second, 3);
  s.Emit(OP_REG_WRITE, kHkcu, Str(kKey), Str("a"), first, 3);
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(Query(kKey, "a").data, "one");
  EXPECT_EQ(Query(kKey, "b").data.size(), 1024u);
  EXPECT_EQ(Query(kKey, "c").data, "two");
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, BinaryWritePastTheEndOfTheFileWritesAnEmptyValue) {
  s.AddDataBlock(Pattern(16));
  // Offsets counted from the data blocks: exactly at the end of the file
  // (after the blocks and the 4-byte checksum) and far beyond it.
  int32_t end = static_cast<int32_t>(s.DataBlocks().size()) + 4;
  s.Emit(OP_REG_WRITE, kHkcu, Str(kKey), Str("end"), end, 3);
  // 1 << 24 is 16777216, far past the file. Like the end offset, it gives an empty binary value
  // and no ErrorFlag.
  s.Emit(OP_REG_WRITE, kHkcu, Str(kKey), Str("far"), 1 << 24, 3);
  ASSERT_EQ(Run(), 0u);
  for (const char* name : {"end", "far"}) {
    SCOPED_TRACE(name);
    Stored v = Query(kKey, name);
    ASSERT_TRUE(v.present);
    EXPECT_EQ(v.type, plat::kRegBinary);
    EXPECT_EQ(v.data, "");
  }
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, BinaryWriteWithANegativeOffsetWritesNothing) {
  s.AddDataBlock(Pattern(16));
  // Negative offsets, -1 and INT32_MIN, leave the key created but no value written, and each one
  // counts as a failure, giving 2 in total.
  s.Emit(OP_REG_WRITE, kHkcu, Str(kKey), Str("v"), -1, 3);
  s.Emit(OP_REG_WRITE, kHkcu, Str(kKey), Str("w"), INT32_MIN, 3);
  ASSERT_EQ(Run(), 0u);
  EXPECT_TRUE(KeyExists(kKey));
  EXPECT_FALSE(Query(kKey, "v").present);
  EXPECT_FALSE(Query(kKey, "w").present);
  EXPECT_EQ(g_interp.errorFlag, 2);
}

TEST_F(RegistryTest, BinaryWriteWhoseBlockCannotBeReadWritesNothing) {
  int32_t at = s.AddDataBlock(Pattern(16));
  WriteValue(3, at);
  s.Emit(OP_RETURN);
  s.AddSection(0);
  build::Bytes file = build::BuildInstaller(build::FakeStub(), s);
  // Start-up reads the file for the checksum and the header first; the
  // block's two reads (its length, then its data) are the last of the run.
  uint32_t before = host::CallCount(host::Fault::kRead);
  // A clean run first: it counts the reads the run makes and shows that, without a fault, the
  // value does get written.
  ASSERT_EQ(RunInstaller(file), 0u);
  uint32_t reads = host::CallCount(host::Fault::kRead) - before;
  ASSERT_GE(reads, 2u);
  ASSERT_TRUE(Query(kKey, "v").present);

  // fromEnd 1 fails the second-to-last read, which is the block's length; fromEnd 0 fails the last
  // read, its data. In both cases the key stays created, no value is written and ErrorFlag is 1.
  for (uint32_t fromEnd : {1u, 0u}) {
    uint32_t n = reads - fromEnd;
    SCOPED_TRACE("failing read " + std::to_string(n) + " of " + std::to_string(reads));
    // Clears the value the clean run wrote, so its absence afterwards is caused by the failed
    // read.
    host::Reset();
    ResetRuntime();
    host::FailNth(host::Fault::kRead, n);
    ASSERT_EQ(RunInstaller(file), 0u);
    EXPECT_TRUE(KeyExists(kKey));
    EXPECT_FALSE(Query(kKey, "v").present);
    EXPECT_EQ(g_interp.errorFlag, 1);
  }
}

// ---- OP_REG_READ ------------------------------------------------------------

TEST_F(RegistryTest, ReadOutcomes) {
  struct Case {
    const char* what;
    bool store;
    uint32_t type;
    std::string data;
    int32_t wantDword;  // p4
    std::string result;
    int32_t errorFlag;
  };
  // The lengths sit around a limit of 1024 bytes, NUL included: 1023 characters plus NUL fit, 1024
  // bytes without NUL come back as their first 1023, and 1024 characters plus NUL give an empty
  // result and ErrorFlag 1.
  const std::string a1023(1023, 'a');
  const std::string b1024(1024, 'b');
  // A DWORD is shown as signed decimal: 0xFFFFFFFF gives "-1", 0x80000000 gives "-2147483648", and
  // the two bytes 02 01 give 258 (0x0102). When the stored type does not match p4 the text is
  // still delivered but ErrorFlag is 1; binary, multi-string, untyped and missing values give ""
  // and ErrorFlag 1.
  const Case cases[] = {
      {"dword -1 as dword", true, plat::kRegDword, Dword(0xFFFFFFFFu), 1, "-1", 0},
      {"dword -1 as string", true, plat::kRegDword, Dword(0xFFFFFFFFu), 0, "-1", 1},
      {"dword 16", true, plat::kRegDword, Dword(16), 7, "16", 0},
      {"dword smallest", true, plat::kRegDword, Dword(0x80000000u), -1, "-2147483648", 0},
      {"dword zero", true, plat::kRegDword, Dword(0), 1, "0", 0},
      {"dword stored in 2 bytes", true, plat::kRegDword, std::string("\x02\x01", 2), 1, "258", 0},
      {"string", true, plat::kRegSz, Sz("hello"), 0, "hello", 0},
      {"string as dword", true, plat::kRegSz, Sz("hello"), 1, "hello", 1},
      {"expandable string kept as stored", true, plat::kRegExpandSz, Sz("%TEMP%\\x"), 0,
       "%TEMP%\\x", 0},
      {"expandable string as dword", true, plat::kRegExpandSz, Sz("12"), 1, "12", 1},
      {"empty string", true, plat::kRegSz, Sz(""), 0, "", 0},
      {"string of no bytes", true, plat::kRegSz, "", 0, "", 0},
      {"string without terminator", true, plat::kRegSz, "abcdefg", 0, "abcdefg", 0},
      {"1023 characters and NUL", true, plat::kRegSz, Sz(a1023), 0, a1023, 0},
      {"1024 bytes without NUL", true, plat::kRegSz, b1024, 0, b1024.substr(0, 1023), 0},
      {"1024 characters and NUL: too long", true, plat::kRegSz, Sz(b1024), 0, "", 1},
      {"binary", true, plat::kRegBinary, "\x41\x42\x43", 0, "", 1},
      {"binary as dword", true, plat::kRegBinary, Dword(5), 1, "", 1},
      {"multi-string", true, plat::kRegMultiSz, std::string("a\0b\0\0", 5), 0, "", 1},
      {"no type", true, plat::kRegNone, "xyz", 0, "", 1},
      {"missing value", false, 0, "", 0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // With no stored value only the key is made, so the "missing value" case fails on the value
    // and not on the key.
    if (c.store) Put(kKey, "v", c.type, c.data);
    else MakeKey(kKey);
    // The stale text is longer than most results, so an empty or short result shows the read
    // replaced it rather than left it standing.
    Prefill(6);
    s.Emit(OP_REG_READ, 6, kHkcu, Str(kKey), Str("v"), c.wantDword);
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(std::string(VariableAt(6)), c.result);
    EXPECT_EQ(g_interp.errorFlag, c.errorFlag);
  }
}

TEST_F(RegistryTest, ReadOfAMissingKeyEmptiesTheVariable) {
  // A failed open must still clear the variable: the stale text from Prefill turns into "", and
  // ErrorFlag is 1.
  Prefill(2);
  s.Emit(OP_REG_READ, 2, kHkcu, Str("Software\\Missing"), Str("v"), 0);
  ASSERT_EQ(Run(), 0u);
  EXPECT_STREQ(VariableAt(2), "");
  EXPECT_EQ(g_interp.errorFlag, 1);
}

TEST_F(RegistryTest, ReadTheDefaultValue) {
  Put(kKey, "", plat::kRegSz, Sz("default"));
  Put(kKey, "other", plat::kRegSz, Sz("other"));
  // Name operand -1, the unset string, selects the default value; the "other" value is there so
  // that reading any single value would not pass.
  s.Emit(OP_REG_READ, 0, kHkcu, Str(kKey), -1, 0);
  ASSERT_EQ(Run(), 0u);
  EXPECT_STREQ(VariableAt(0), "default");
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, ReadNamesMayUseTheResultVariable) {
  // Variable 3 is read to "B" first; the second read names its value by
  // variable 3 and its key by variable 5, and writes into variable 3.
  Put(kKey, "A", plat::kRegSz, Sz("B"));
  Put(kKey, "B", plat::kRegSz, Sz("value of B"));
  Put(kKey, "path", plat::kRegSz, Sz(kKey));
  s.Emit(OP_REG_READ, 3, kHkcu, Str(kKey), Str("A"), 0);
  s.Emit(OP_REG_READ, 5, kHkcu, Str(kKey), Str("path"), 0);
  // Variables 5 and 3 are expanded into the key path and the value name before the result
  // overwrites variable 3, so the read gets "value of B".
  s.Emit(OP_REG_READ, 3, kHkcu, Str(VarCode(5)), Str(VarCode(3)), 0);
  // Variable 5 names the key it is read from.
  s.Emit(OP_REG_READ, 5, kHkcu, Str(VarCode(5)), Str("path"), 0);
  ASSERT_EQ(Run(), 0u);
  EXPECT_STREQ(VariableAt(3), "value of B");
  // Reading "path" from the key that variable 5 names returns that same path, so the variable is
  // unchanged.
  EXPECT_STREQ(VariableAt(5), kKey);
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, ReadAndEnumIntoAnInvalidVariableStopTheScript) {
  for (int32_t opcode : {OP_REG_READ, OP_REG_ENUM}) {
    // Indices 25, -1 and 1000 are all rejected. The run ends with exit code 1 after exactly one
    // message box with the text "Invalid", and ErrorFlag stays 0.
    for (int32_t index : {25, -1, 1000}) {
      SCOPED_TRACE(std::to_string(opcode) + " into " + std::to_string(index));
      Fresh();
      Put(kKey, "v", plat::kRegSz, Sz("x"));
      std::vector<host::MessageBoxCall> shown;
      // The hook answers OK at once, so the box does not block the run, and it records each call
      // so the count can be checked.
      host::SetMessageBoxHook([&](const host::MessageBoxCall& call) {
        shown.push_back(call);
        return plat::kIdOk;
      });
      if (opcode == OP_REG_READ) {
        s.Emit(OP_REG_READ, index, kHkcu, Str(kKey), Str("v"), 0);
      } else {
        s.Emit(OP_REG_ENUM, index, kHkcu, Str(kKey), Str("0"), 0);
      }
      // Never reached.
      s.Emit(OP_REG_WRITE, kHkcu, Str(kKey), Str("after"), Str("x"), 1);
      EXPECT_EQ(Run(), 1u);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, "Invalid");
      EXPECT_FALSE(Query(kKey, "after").present);
      EXPECT_EQ(g_interp.errorFlag, 0);
      // No variable below kVarCmdLine was written, so the rejected index was not wrapped or
      // clamped onto another slot.
      for (int k = 0; k < kVarCmdLine; ++k) EXPECT_STREQ(VariableAt(k), "") << "variable " << k;
    }
  }
}

// ---- OP_REG_DELETE ----------------------------------------------------------

TEST_F(RegistryTest, DeleteOneValue) {
  struct Case {
    const char* what;
    const char* name;  // p2; null: the unset string -2
    const char* gone;  // the stored value that must be gone, or null
    int32_t errorFlag;
  };
  // A null name means operand -2, the unset string. The name match ignores case ("V" removes "v");
  // -2 and "" both remove the default value; a missing name fails with ErrorFlag 1 and removes
  // nothing.
  const Case cases[] = {
      {"named value", "v", "v", 0},
      {"named value in other case", "V", "v", 0},
      {"default value by -2", nullptr, "", 0},
      {"default value by empty text", "", "", 0},
      {"missing value", "nope", nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Put(kKey, "v", plat::kRegSz, Sz("value"));
    Put(kKey, "", plat::kRegSz, Sz("default"));
    Put(kKey, "w", plat::kRegDword, Dword(1));
    MakeKey(std::string(kKey) + "\\Sub");
    // The last operand is 1 here; because a name is given, the key's subkey Sub is kept all the
    // same.
    s.Emit(OP_REG_DELETE, kHkcu, Str(kKey), c.name ? Str(c.name) : -2, 1);
    ASSERT_EQ(Run(), 0u);
    // Exactly one stored value may disappear, and only the one named in `gone`; the others must
    // all still be present.
    for (const char* name : {"v", "", "w"}) {
      bool shouldBeGone = c.gone && std::string(name) == c.gone;
      EXPECT_EQ(Query(kKey, name).present, !shouldBeGone) << "value '" << name << "'";
    }
    EXPECT_TRUE(KeyExists(std::string(kKey) + "\\Sub"));
    EXPECT_EQ(g_interp.errorFlag, c.errorFlag);
  }
}

TEST_F(RegistryTest, DeleteValueOfAMissingKeyFails) {
  // The failed delete must not create the missing key along the way.
  s.Emit(OP_REG_DELETE, kHkcu, Str("Software\\Missing"), Str("v"), 0);
  ASSERT_EQ(Run(), 0u);
  EXPECT_FALSE(KeyExists("Software\\Missing"));
  EXPECT_EQ(g_interp.errorFlag, 1);
}

// A small tree under Software\QorvTest\T, with a sibling whose name starts
// the same and a value on the parent.
void MakeTree() {
  // T2 shares its leading characters with T, so a deletion that matched names by prefix would also
  // take T2\Keep.
  Put("Software\\QorvTest\\T", "top", plat::kRegSz, Sz("1"));
  Put("Software\\QorvTest\\T\\A\\A1\\A11", "deep", plat::kRegDword, Dword(1));
  MakeKey("Software\\QorvTest\\T\\A\\A2");
  Put("Software\\QorvTest\\T\\B", "", plat::kRegSz, Sz("b"));
  MakeKey("Software\\QorvTest\\T\\C");
  MakeKey("Software\\QorvTest\\T2\\Keep");
  Put("Software\\QorvTest", "parent", plat::kRegSz, Sz("p"));
}

void ExpectTreeUntouched() {
  EXPECT_TRUE(Query("Software\\QorvTest\\T", "top").present);
  EXPECT_TRUE(Query("Software\\QorvTest\\T\\A\\A1\\A11", "deep").present);
  EXPECT_TRUE(KeyExists("Software\\QorvTest\\T\\A\\A2"));
  EXPECT_TRUE(KeyExists("Software\\QorvTest\\T\\B"));
  EXPECT_TRUE(KeyExists("Software\\QorvTest\\T\\C"));
}

void ExpectOutsideUntouched() {
  EXPECT_TRUE(KeyExists("Software\\QorvTest\\T2\\Keep"));
  EXPECT_TRUE(Query("Software\\QorvTest", "parent").present);
}

TEST_F(RegistryTest, TreeDeletionRemovesEverythingBelow) {
  MakeTree();
  // Name -1 selects deletion of the whole key; with option 0 everything below goes too, leaf A11
  // included.
  s.Emit(OP_REG_DELETE, kHkcu, Str("Software\\QorvTest\\T"), -1, 0);
  ASSERT_EQ(Run(), 0u);
  EXPECT_FALSE(KeyExists("Software\\QorvTest\\T\\A\\A1\\A11"));
  EXPECT_FALSE(KeyExists("Software\\QorvTest\\T\\A"));
  EXPECT_FALSE(KeyExists("Software\\QorvTest\\T"));
  ExpectOutsideUntouched();
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, TreeDeletionOnlyIfNoSubkeys) {
  struct Case {
    const char* what;
    const char* path;
    int32_t option;  // p3
    bool deleted;
    int32_t errorFlag;
  };
  // A nonzero option (1 or -5) refuses a key that still has subkeys, setting ErrorFlag and
  // deleting nothing; values alone do not block it, and a leaf goes with option 0 as well.
  const Case cases[] = {
      {"key with subkeys, option 1", "Software\\QorvTest\\T", 1, false, 1},
      {"key with subkeys, option -5", "Software\\QorvTest\\T", -5, false, 1},
      {"key with a value and no subkeys", "Software\\QorvTest\\T\\B", 1, true, 0},
      {"empty key", "Software\\QorvTest\\T\\C", 1, true, 0},
      {"leaf key without the option", "Software\\QorvTest\\T\\C", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    MakeTree();
    s.Emit(OP_REG_DELETE, kHkcu, Str(c.path), -1, c.option);
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(KeyExists(c.path), !c.deleted);
    if (!c.deleted) ExpectTreeUntouched();
    // In every case A2 survives, since the only key that holds it is T, and T is never deleted
    // here.
    EXPECT_TRUE(KeyExists("Software\\QorvTest\\T\\A\\A2"));
    ExpectOutsideUntouched();
    EXPECT_EQ(g_interp.errorFlag, c.errorFlag);
  }
}

TEST_F(RegistryTest, TreeDeletionOfAMissingKeyFails) {
  MakeTree();
  s.Emit(OP_REG_DELETE, kHkcu, Str("Software\\QorvTest\\Nope"), -1, 0);
  ASSERT_EQ(Run(), 0u);
  ExpectTreeUntouched();
  ExpectOutsideUntouched();
  EXPECT_EQ(g_interp.errorFlag, 1);
}

TEST_F(RegistryTest, TreeDeletionOfAnEmptyKeyPathIsRefused) {
  // Directly empty, an unset string, and a variable that expands to nothing.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    Fresh();
    MakeTree();
    // Variable 9 is never set after Fresh, so its code expands to empty text at run time.
    int32_t path = variant == 0 ? Str("") : variant == 1 ? -1 : Str(VarCode(9));
    s.Emit(OP_REG_DELETE, kHkcu, path, -1, 0);
    ASSERT_EQ(Run(), 0u);
    ExpectTreeUntouched();
    ExpectOutsideUntouched();
    // An empty path must not turn into deleting the root's own subkeys: Software stays, and
    // ErrorFlag is 1.
    EXPECT_TRUE(KeyExists("Software"));
    EXPECT_EQ(g_interp.errorFlag, 1);
  }
}

TEST_F(RegistryTest, OnlyMinusOneSelectsTheTreeDeletion) {
  // -2 is an unset string: the key's default value goes, the key stays.
  MakeTree();
  // Option 0 combined with -2 deletes only the value; the key B itself is not touched.
  s.Emit(OP_REG_DELETE, kHkcu, Str("Software\\QorvTest\\T\\B"), -2, 0);
  ASSERT_EQ(Run(), 0u);
  EXPECT_TRUE(KeyExists("Software\\QorvTest\\T\\B"));
  EXPECT_FALSE(Query("Software\\QorvTest\\T\\B", "").present);
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// ---- OP_REG_ENUM ------------------------------------------------------------

TEST_F(RegistryTest, EnumeratesSubkeysAndValuesByIndex) {
  struct Case {
    const char* what;
    int32_t values;  // p4: 0 values, otherwise subkeys
    std::set<std::string> names;
  };
  // Only direct children are listed, so Deeper under Alpha never appears; the default value is
  // listed under the empty name.
  const Case cases[] = {
      {"subkeys", 1, {"Alpha", "Beta"}},
      {"subkeys, p4 -1", -1, {"Alpha", "Beta"}},
      {"values", 0, {"one", "two", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    MakeKey(std::string(kKey) + "\\Alpha\\Deeper");
    MakeKey(std::string(kKey) + "\\Beta");
    Put(kKey, "one", plat::kRegSz, Sz("1"));
    Put(kKey, "two", plat::kRegDword, Dword(2));
    Put(kKey, "", plat::kRegSz, Sz("default"));
    size_t n = c.names.size();
    // Indices 0 to n - 1, then n past the end; index texts are numbers.
    for (size_t i = 0; i <= n; ++i) {
      // Variable i receives entry i, and each one is prefilled first so an empty result cannot
      // come from a variable that was never written.
      Prefill(static_cast<int>(i));
      s.Emit(OP_REG_ENUM, static_cast<int32_t>(i), kHkcu, Str(kKey), Str(std::to_string(i)),
             c.values);
    }
    ASSERT_EQ(Run(), 0u);
    std::set<std::string> seen;
    // Compared as a set, since these cases do not fix the order of entries.
    for (size_t i = 0; i < n; ++i) seen.insert(VariableAt(static_cast<int>(i)));
    EXPECT_EQ(seen, c.names);
    // Index n lies past the last entry: it gives "" and does not count as a failure.
    EXPECT_STREQ(VariableAt(static_cast<int>(n)), "");
    EXPECT_EQ(g_interp.errorFlag, 0);
  }
}

TEST_F(RegistryTest, EnumIndexIsANumberText) {
  MakeKey(std::string(kKey) + "\\Only");
  // "0x0" is hexadecimal zero; a negative index is a huge unsigned one.
  s.Emit(OP_REG_ENUM, 0, kHkcu, Str(kKey), Str("0x0"), 1);
  Prefill(1);
  s.Emit(OP_REG_ENUM, 1, kHkcu, Str(kKey), Str("-1"), 1);
  Prefill(2);
  // "-1" and "-2147483648" become large unsigned indices, past the only entry, so both give ""
  // with ErrorFlag still 0.
  s.Emit(OP_REG_ENUM, 2, kHkcu, Str(kKey), Str("-2147483648"), 1);
  ASSERT_EQ(Run(), 0u);
  EXPECT_STREQ(VariableAt(0), "Only");
  EXPECT_STREQ(VariableAt(1), "");
  EXPECT_STREQ(VariableAt(2), "");
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, EnumOfAMissingKeyGivesTheEmptyText) {
  for (int32_t what : {0, 1}) {
    SCOPED_TRACE(what);
    Fresh();
    Prefill(7);
    // Operand 0 lists values and 1 lists subkeys; both fail on the missing key, clear the variable
    // and set ErrorFlag to 1.
    s.Emit(OP_REG_ENUM, 7, kHkcu, Str("Software\\Missing"), Str("0"), what);
    ASSERT_EQ(Run(), 0u);
    EXPECT_STREQ(VariableAt(7), "");
    EXPECT_EQ(g_interp.errorFlag, 1);
  }
}

TEST_F(RegistryTest, EnumOfAnEmptyKeyPathListsTheRoot) {
  MakeKey("Software");
  // An empty key path opens the root itself, so index 0 lists a subkey of the root.
  s.Emit(OP_REG_ENUM, 0, kHkcu, Str(""), Str("0"), 1);
  ASSERT_EQ(Run(), 0u);
  EXPECT_STREQ(VariableAt(0), "Software");
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(RegistryTest, EnumValueNameThatDoesNotFitLeavesTheVariableEmpty) {
  struct Case {
    size_t length;
    bool fits;
  };
  // The count is 1023 with the NUL: 1022 characters fit, 1023 do not.
  for (Case c : {Case{1022, true}, Case{1023, false}, Case{2000, false}}) {
    SCOPED_TRACE(c.length);
    Fresh();
    std::string name(c.length, 'n');
    Put(kKey, name, plat::kRegSz, Sz("x"));
    Prefill(0);
    s.Emit(OP_REG_ENUM, 0, kHkcu, Str(kKey), Str("0"), 0);
    ASSERT_EQ(Run(), 0u);
    // A name that does not fit gives "" rather than a truncated name, and it is not counted as a
    // failure.
    EXPECT_EQ(std::string(VariableAt(0)), c.fits ? name : "");
    // The last byte of the variable's kTextSize buffer is still NUL, so the long name did not run
    // past the buffer.
    EXPECT_EQ(VariableAt(0)[kTextSize - 1], 0);
    EXPECT_EQ(g_interp.errorFlag, 0);
  }
}

TEST_F(RegistryTest, EnumKeyPathMayUseTheResultVariable) {
  MakeKey(std::string(kKey) + "\\Child");
  Put("Software\\Src", "p", plat::kRegSz, Sz(kKey));
  s.Emit(OP_REG_READ, 8, kHkcu, Str("Software\\Src"), Str("p"), 0);
  // Variable 8 is expanded into the key path before the result overwrites it, so the enumeration
  // runs in the key that variable named.
  s.Emit(OP_REG_ENUM, 8, kHkcu, Str(VarCode(8)), Str("0"), 1);
  ASSERT_EQ(Run(), 0u);
  EXPECT_STREQ(VariableAt(8), "Child");
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// ---- Fault injection: each counted registry call of each handler fails ----

// One handler run with its registry calls in order. For each call, what a
// failure of that call leaves behind; `none` is the run without a failure.
struct Outcome {
  // The ErrorFlag value expected after the run.
  int32_t errorFlag;
  std::string state;  // Describe() after the run
};
struct FaultCase {
  const char* what;
  // Seeds the store after Fresh, before the script runs.
  void (*setUp)();
  // Adds the single handler instruction under test; the test loop appends OP_RETURN and the
  // section itself.
  void (*emit)(build::ScriptBuilder& s);
  std::string (*describe)();  // the store and variables that matter
  Outcome none;
  // Must list every counted call of the handler in the order the handler makes them; the clean run
  // checks that the number matches.
  std::vector<std::pair<const char*, Outcome>> calls;  // counted calls in order
};

std::string Presence(std::initializer_list<std::pair<const char*, bool>> items) {
  std::string out;
  // Each item becomes its name followed by "+ " or "- ", e.g. {T present, A absent} gives "T+ A-
  // ", so states compare as plain strings.
  for (const auto& item : items) out += std::string(item.first) + (item.second ? "+ " : "- ");
  return out;
}

std::string DescribeValue() {
  Stored v = Query(kKey, "v");
  // Raw bytes follow "v=", so a string value ends in its NUL and a DWORD shows its four bytes.
  return v.present ? "v=" + v.data : "no v";
}

std::string DescribeVar0() { return std::string("var0=") + VariableAt(0); }

const char kT[] = "Software\\QorvTest\\T";
const char kTA[] = "Software\\QorvTest\\T\\A";
const char kTA1[] = "Software\\QorvTest\\T\\A\\A1";
const char kTB[] = "Software\\QorvTest\\T\\B";

std::string DescribeTree() {
  return Presence({{"T", KeyExists(kT)}, {"A", KeyExists(kTA)}, {"A1", KeyExists(kTA1)},
                   {"B", KeyExists(kTB)}});
}

TEST_F(RegistryTest, EachRegistryCallCanFail) {
  const std::string all = Presence({{"T", true}, {"A", true}, {"A1", true}, {"B", true}});
  const std::string tOnly = Presence({{"T", true}, {"A", false}, {"A1", false}, {"B", true}});
  const std::string gone = Presence({{"T", false}, {"A", false}, {"A1", false}, {"B", false}});
  auto treeWithout = [](bool a, bool a1, bool b) {
    return Presence({{"T", true}, {"A", a}, {"A1", a1}, {"B", b}});
  };
  // Putting values in A1 and B leaves T, A, A1 and B all present, which is the state `all`
  // describes.
  auto makeTree = [] {
    Put(kTA1, "x", plat::kRegSz, Sz("x"));
    Put(kTB, "", plat::kRegDword, Dword(1));
  };
  // Enumeration failures give ErrorFlag 0 and an empty variable, just like an index past the end.
  // In "delete tree" a failure stops the deletion where it is and keeps what was already removed:
  // failing "delete A" leaves A1 gone but A, B and T present, and failing "delete T" leaves only
  // T.
  const FaultCase cases[] = {
      {"write string",
       [] { MakeKey(kKey); },
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_WRITE, kHkcu, s.Str(kKey), s.Str("v"), s.Str("abc"), 1); },
       DescribeValue,
       {0, "v=" + Sz("abc")},
       {{"create", {1, "no v"}}, {"set", {1, "no v"}}}},
      {"write dword",
       [] {},
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_WRITE, kHkcu, s.Str(kKey), s.Str("v"), s.Str("7"), 2); },
       DescribeValue,
       {0, "v=" + Dword(7)},
       {{"create", {1, "no v"}}, {"set", {1, "no v"}}}},
      {"write binary",
       [] {},
       [](build::ScriptBuilder& s) {
         s.Emit(OP_REG_WRITE, kHkcu, s.Str(kKey), s.Str("v"), s.AddDataBlock({'b', 'i', 'n'}), 3);
       },
       DescribeValue,
       {0, "v=bin"},
       {{"create", {1, "no v"}}, {"set", {1, "no v"}}}},
      {"write kind 5",
       [] {},
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_WRITE, kHkcu, s.Str(kKey), s.Str("v"), s.Str("a"), 5); },
       [] { return Presence({{"key", KeyExists(kKey)}}); },
       {1, Presence({{"key", true}})},
       {{"create", {1, Presence({{"key", false}})}}}},
      {"read string",
       [] { Put(kKey, "v", plat::kRegSz, Sz("text")); },
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_READ, 0, kHkcu, s.Str(kKey), s.Str("v"), 0); },
       DescribeVar0,
       {0, "var0=text"},
       {{"open", {1, "var0="}}, {"query", {1, "var0="}}}},
      {"read dword",
       [] { Put(kKey, "v", plat::kRegDword, Dword(0xFFFFFFFEu)); },
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_READ, 0, kHkcu, s.Str(kKey), s.Str("v"), 1); },
       DescribeVar0,
       {0, "var0=-2"},
       {{"open", {1, "var0="}}, {"query", {1, "var0="}}}},
      {"enum subkeys",
       [] { MakeKey(std::string(kKey) + "\\Sub"); },
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_ENUM, 0, kHkcu, s.Str(kKey), s.Str("0"), 1); },
       DescribeVar0,
       {0, "var0=Sub"},
       {{"open", {1, "var0="}}, {"enum", {0, "var0="}}}},
      {"enum values",
       [] { Put(kKey, "val", plat::kRegSz, Sz("x")); },
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_ENUM, 0, kHkcu, s.Str(kKey), s.Str("0"), 0); },
       DescribeVar0,
       {0, "var0=val"},
       {{"open", {1, "var0="}}, {"enum", {0, "var0="}}}},
      {"delete value",
       [] { Put(kKey, "v", plat::kRegSz, Sz("x")); },
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_DELETE, kHkcu, s.Str(kKey), s.Str("v"), 0); },
       DescribeValue,
       {0, "no v"},
       {{"open", {1, "v=" + Sz("x")}}, {"delete value", {1, "v=" + Sz("x")}}}},
      // T holds A (which holds A1) and B. The enumerations that find no
      // further subkey fail anyway; an injected failure there changes nothing.
      {"delete tree",
       makeTree,
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_DELETE, kHkcu, s.Str(kT), -1, 0); },
       DescribeTree,
       {0, gone},
       {{"open T", {1, all}},
        {"enum T: A", {1, all}},
        {"open A", {1, all}},
        {"enum A: A1", {1, all}},
        {"open A1", {1, all}},
        {"enum A1: none", {0, gone}},
        {"delete A1", {1, all}},
        {"enum A: none", {0, gone}},
        {"delete A", {1, treeWithout(true, false, true)}},
        {"enum T: B", {1, tOnly}},
        {"open B", {1, tOnly}},
        {"enum B: none", {0, gone}},
        {"delete B", {1, tOnly}},
        {"enum T: none", {0, gone}},
        {"delete T", {1, treeWithout(false, false, false)}}}},
      {"delete leaf only if no subkeys",
       makeTree,
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_DELETE, kHkcu, s.Str(kTB), -1, 1); },
       DescribeTree,
       {0, treeWithout(true, true, false)},
       {{"open B", {1, all}}, {"enum B: none", {0, treeWithout(true, true, false)}}, {"delete B", {1, all}}}},
      {"delete key with subkeys only if none",
       makeTree,
       [](build::ScriptBuilder& s) { s.Emit(OP_REG_DELETE, kHkcu, s.Str(kT), -1, 1); },
       DescribeTree,
       {1, all},
       // A failed enumeration looks like no subkey: the deletion is tried and
       // refused because T still has subkeys.
       {{"open T", {1, all}}, {"enum T: A", {1, all}}}},
  };
  for (const FaultCase& c : cases) {
    // n = 0: no failure; n = k: the k-th counted registry call fails.
    for (size_t n = 0; n <= c.calls.size(); ++n) {
      const Outcome& want = n == 0 ? c.none : c.calls[n - 1].second;
      SCOPED_TRACE(std::string(c.what) + (n == 0 ? ", no failure" : ", failing " + std::string(c.calls[n - 1].first)));
      Fresh();
      c.setUp();
      c.emit(s);
      s.Emit(OP_RETURN);
      s.AddSection(0);
      build::Bytes file = build::BuildInstaller(build::FakeStub(), s);
      plat::RegKey before = ProbeHandle();
      // The count is taken as a difference, since other calls were made before the run, such as
      // the seeding in setUp and the handle probe.
      uint32_t callsBefore = host::CallCount(host::Fault::kRegistry);
      host::FailNth(host::Fault::kRegistry, static_cast<uint32_t>(n));
      ASSERT_EQ(RunInstaller(file), 0u);
      uint32_t calls = host::CallCount(host::Fault::kRegistry) - callsBefore;
      // Turned off again before the checks below, which use the same registry calls, so they run
      // without an injected failure.
      host::FailNth(host::Fault::kRegistry, 0);
      if (n == 0) {
        // Only the clean run's count is checked; a failure can end the handler early, so later
        // runs make fewer calls.
        EXPECT_EQ(calls, c.calls.size()) << "counted registry calls";
      }
      EXPECT_EQ(g_interp.errorFlag, want.errorFlag);
      EXPECT_EQ(c.describe(), want.state);
      // Even after an injected failure, the handler must close every key it opened.
      ExpectNoHandleLeft(before);
    }
  }
}

}  // namespace
}  // namespace qorv
