// The registry instructions as one table-driven installer: writes of every
// kind, reads of every outcome, enumeration by index, value and tree
// deletion. Besides the records, the whole area the script works in
// (HKCU\Software\QorvE2E\Reg) must afterwards hold exactly the keys and
// values listed here, types and bytes included.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cases/recorder.h"

namespace qorv::cases {

// Used in this file only by name; no case here reads or writes it.
constexpr char kSeenKey[] = "Software\\QorvE2E\\Seen";
// Every key path the cases build through `key` starts here, so the snapshot in the plan can cover
// the whole area.
constexpr char kAreaKey[] = "Software\\QorvE2E\\Reg";
// A key under HKEY_CURRENT_CONFIG that a tree deletion of that root with an
// empty key path would take with it.
constexpr char kCanaryKey[] = "QorvE2E Canary";
// The write and read cases that pass this as the root each expect one error, and the plan expects
// nothing from them.
constexpr int32_t kBadRoot = static_cast<int32_t>(0x80000009u);

// Returned by AddRegistryCases, so that what the registry holds after the run can be compared with
// it.
struct RegistryPlan {
  // Set before the run by the test itself (texts the script cannot
  // write: longer than a variable).
  RegValues seeds;   // in <area>\Seed
  // Keyed by subkey path relative to the area, where "" is the area itself; each entry maps value
  // names, "" for the default value, to typed data.
  RegSnapshot area;  // the area afterwards, keys relative to it
};

// The subkey names, in the order Wine's RegEnumKeyA gives them, and the
// value names in the order of its RegEnumValueA.
inline const std::vector<std::string>& EnumKeyNames() {
  static const std::vector<std::string> names = {"1", "_u", "A", "a b", "b", "C0", "c1", "Zed"};
  return names;
}
inline const std::vector<std::string>& EnumValueNames() {
  static const std::vector<std::string> names = {"", "1", "_u", "A", "a b", "b", "C0", "c1", "Zed"};
  return names;
}

// Emits setup instructions and recorded cases into `s` in script order, while filling the plan
// with the keys and values each step should leave.
inline RegistryPlan AddRegistryCases(ScriptBuilder& s, Recorder& r) {
  RegistryPlan plan;
  const std::string area = kAreaKey;
  // For example, key("W") gives Software\QorvE2E\Reg\W, which is 22 characters.
  auto key = [&](const std::string& sub) { return sub.empty() ? area : area + "\\" + sub; };
  // `name` and `data` are string offsets, or -1 for the empty text; with kind 3, `data` is a
  // data-block offset instead.
  auto write = [&](const std::string& sub, int32_t name, int32_t data, int32_t kind,
                   int32_t root = kHkcu) {
    s.Emit(OP_REG_WRITE, root, s.Str(key(sub)), name, data, kind);
  };
  // Indexing the map creates an empty entry, so keys that hold no values still have to appear in
  // the snapshot.
  auto mark = [&](const std::string& sub) { plan.area[sub]; };  // the key exists
  auto value = [&](const std::string& sub, const std::string& name, const RegData& d) {
    plan.area[sub][name] = d;
  };
  // The area itself holds no values but must exist afterwards.
  mark("");

  // ---- OP_REG_WRITE --------------------------------------------------------------
  mark("W");
  r.Case("write sz", 0, [&] { write("W", s.Str("sz"), s.Str("abc"), 1); }, {});
  value("W", "sz", Sz("abc"));
  r.Case("write expand", 0, [&] { write("W", s.Str("expand"), s.Str("%TEMP%\\x"), 0); }, {});
  value("W", "expand", ExpandSz("%TEMP%\\x"));
  // Like kind 0 above, this kind is expected to store REG_EXPAND_SZ and count no error.
  r.Case("write negative kind", 0, [&] { write("W", s.Str("negkind"), s.Str("abc"), -5); }, {});
  value("W", "negkind", ExpandSz("abc"));
  r.Case("write empty", 0, [&] { write("W", s.Str("empty"), -1, 1); }, {});
  value("W", "empty", Sz(""));
  // A name of -1 writes the key's default value, which the plan lists under the empty name.
  r.Case("write default", 0, [&] { write("W", -1, s.Str("default"), 1); }, {});
  value("W", "", Sz("default"));
  r.Case("write dword", 0,
         [&] {
           // Kind 2 parses the text: "0x10" becomes 16, "-1" becomes 0xFFFFFFFF and "abc" becomes
           // 0, all with no error.
           write("W", s.Str("dw16"), s.Str("0x10"), 2);
           write("W", s.Str("dwneg"), s.Str("-1"), 2);
           write("W", s.Str("dwtext"), s.Str("abc"), 2);
         },
         {});
  value("W", "dw16", Dword(16));
  value("W", "dwneg", Dword(0xFFFFFFFFu));
  value("W", "dwtext", Dword(0));
  r.Case("write overwrite changes the type", 0,
         [&] {
           write("W", s.Str("ow"), s.Str("5"), 2);
           write("W", s.Str("ow"), s.Str("now text"), 1);
         },
         {});
  value("W", "ow", Sz("now text"));
  r.Case("write 1023 characters", 0,
         [&] { write("W", s.Str("long"), s.Str(std::string(1023, 'x')), 1); }, {});
  value("W", "long", Sz(std::string(1023, 'x')));
  r.Case("write name with space", 0, [&] { write("W", s.Str("name with space"), s.Str("x y"), 1); },
         {});
  value("W", "name with space", Sz("x y"));
  // The write creates A and B on the way to C; they hold no values, so they are only marked.
  r.Case("write deep key", 0, [&] { write("W\\A\\B\\C", s.Str("v"), s.Str("deep"), 1); }, {});
  mark("W\\A");
  mark("W\\A\\B");
  value("W\\A\\B\\C", "v", Sz("deep"));

  // Binary values from data blocks.
  Bytes three = {0x00, 0x01, 0xFF};
  Bytes long1500(1500);
  // Byte i holds (i*7+3) mod 256; for example, byte 40 is 283 - 256 = 27.
  for (size_t i = 0; i < long1500.size(); ++i) long1500[i] = static_cast<uint8_t>(i * 7 + 3);
  int32_t at3 = s.AddDataBlock(three);
  int32_t at1500 = s.AddDataBlock(long1500);
  int32_t at0 = s.AddDataBlock({});
  // A block whose data starts with FF FF FF FF: four bytes into it, a
  // length of -1.
  int32_t atMinus = s.AddDataBlock({0xFF, 0xFF, 0xFF, 0xFF, 1, 2});
  // Offsets at or past this point lie beyond all data blocks.
  const int32_t end = static_cast<int32_t>(s.DataBlocks().size());  // the checksum follows
  r.Case("write binary", 0, [&] { write("W", s.Str("bin3"), at3, 3); }, {});
  value("W", "bin3", Binary(three));
  r.Case("write binary longer than 1024", 0, [&] { write("W", s.Str("bin1500"), at1500, 3); }, {});
  // Only the first 1024 bytes of the 1500-byte block are expected to be stored.
  value("W", "bin1500", Binary(Bytes(long1500.begin(), long1500.begin() + 1024)));
  r.Case("write binary empty", 0, [&] { write("W", s.Str("bin0"), at0, 3); }, {});
  value("W", "bin0", Binary({}));
  r.Case("write binary past the end", 0,
         [&] {
           // Data offsets past the blocks still store an empty binary value and count no error.
           write("W", s.Str("binpast"), 0x100000, 3);
           write("W", s.Str("binmax"), 0x7FFFFFF0, 3);
           write("W", s.Str("binshort"), end + 1, 3);  // three bytes left: no length
         },
         {});
  value("W", "binpast", Binary({}));
  value("W", "binmax", Binary({}));
  value("W", "binshort", Binary({}));
  // A negative offset counts one error and stores no value.
  r.Case("write binary negative offset", 1, [&] { write("W", s.Str("binneg"), -1, 3); }, {});
  // This offset points four bytes into the block, where the bytes read as a length of -1. It
  // counts one error and stores no value.
  r.Case("write binary negative length", 1, [&] { write("W", s.Str("binneglen"), atMinus + 4, 3); },
         {});
  // Each write counts one error, but its key path is still created without values, including every
  // level of Kind5\Deep\Er.
  r.Case("write kind 4 and 5", 2,
         [&] {
           write("W\\Kind4", s.Str("k4"), s.Str("x"), 4);
           write("W\\Kind5\\Deep\\Er", s.Str("k5"), s.Str("x"), 5);
         },
         {});
  mark("W\\Kind4");
  mark("W\\Kind5");
  mark("W\\Kind5\\Deep");
  mark("W\\Kind5\\Deep\\Er");
  // Key paths: backslashes at the ends and doubled, and the longest path.
  r.Case("write key path with a trailing backslash", 0,
         [&] { write("W\\Trail\\", s.Str("v"), s.Str("trail"), 1); }, {});
  // The trailing backslash is dropped, so the value lands in W\Trail.
  value("W\\Trail", "v", Sz("trail"));
  r.Case("write key path with a doubled backslash", 0,
         [&] { write("W\\\\Double", s.Str("v"), s.Str("double"), 1); }, {});
  // The doubled backslash makes no empty level: the value lands in W\Double.
  value("W\\Double", "v", Sz("double"));
  r.Case("write key path with a leading backslash", 1,
         [&] {
           // This emits directly because `key` never puts a backslash first. It counts one error
           // and leaves nothing in the plan.
           s.Emit(OP_REG_WRITE, kHkcu, s.Str("\\" + area + "\\W\\Lead"), s.Str("v"), s.Str("x"), 1);
         },
         {});
  // The longest key path the ANSI calls take under Wine: 260 characters.
  const std::string longest(260 - key("W\\").size(), 'k');
  // key("W\\") is 23 characters, so `longest` is 237 characters and the full path is exactly 260.
  r.Case("write key path of 260 characters", 0,
         [&] { write("W\\" + longest, s.Str("v"), s.Str("x"), 1); }, {});
  value("W\\" + longest, "v", Sz("x"));
  r.Case("write bad root", 1, [&] { write("W", s.Str("badroot"), s.Str("x"), 1, kBadRoot); }, {});

  // ---- OP_REG_READ ----------------------------------------------------------------
  plan.seeds["long1500"] = Sz(std::string(1500, 'L'));
  // This seed and the 1500-character one are read back below and expected to fail.
  plan.seeds["long1024"] = Sz(std::string(1024, 'M'));  // 1025 bytes with the NUL
  // The seeds also belong to the snapshot, since they live inside the area.
  plan.area["Seed"] = plan.seeds;
  struct Read {
    const char* name;
    std::string sub;
    int32_t value;  // string offset of the value name
    // Any non-zero value asks for a DWORD read; the dw16 row passes 7.
    int32_t wantDword;
    std::string expected;
    int32_t errors;
  };
  // A type mismatch counts one error, yet a DWORD read as text still yields "-1" and a string read
  // as DWORD still yields "abc". A binary value yields "". Of the long strings, only the
  // 1023-character one reads back.
  const Read reads[] = {
      {"read dword", "W", s.Str("dwneg"), 1, "-1", 0},
      {"read dword as text", "W", s.Str("dwneg"), 0, "-1", 1},
      {"read dword 16", "W", s.Str("dw16"), 7, "16", 0},
      {"read sz", "W", s.Str("sz"), 0, "abc", 0},
      {"read sz as dword", "W", s.Str("sz"), 1, "abc", 1},
      {"read expand", "W", s.Str("expand"), 0, "%TEMP%\\x", 0},
      {"read default", "W", -1, 0, "default", 0},
      {"read empty", "W", s.Str("empty"), 0, "", 0},
      {"read binary", "W", s.Str("bin3"), 0, "", 1},
      {"read empty binary", "W", s.Str("bin0"), 0, "", 1},
      {"read missing value", "W", s.Str("nothere"), 0, "", 1},
      {"read missing key", "Nope", s.Str("sz"), 0, "", 1},
      {"read 1023 characters", "W", s.Str("long"), 0, std::string(1023, 'x'), 0},
      {"read 1024 characters", "Seed", s.Str("long1024"), 0, "", 1},
      {"read 1500 characters", "Seed", s.Str("long1500"), 0, "", 1},
  };
  for (const Read& c : reads) {
    // Resetting variable 4 before each case keeps a result left by the previous case from passing
    // as this one's.
    Set(s, 4, "previous");
    r.Case(c.name, c.errors,
           [&] { s.Emit(OP_REG_READ, 4, kHkcu, s.Str(key(c.sub)), c.value, c.wantDword); },
           {{4, c.expected}});
  }
  Set(s, 4, "sz");
  // The value name is the code for variable 4, which expands to "sz" before the result overwrites
  // that variable.
  r.Case("read the name its own variable holds", 0,
         [&] { s.Emit(OP_REG_READ, 4, kHkcu, s.Str(key("W")), s.Str(VarCode(4)), 0); },
         {{4, "abc"}});
  Set(s, 4, "previous");
  // The failed read empties variable 4 rather than keeping "previous".
  r.Case("read bad root", 1,
         [&] { s.Emit(OP_REG_READ, 4, kBadRoot, s.Str(key("W")), s.Str("sz"), 0); }, {{4, ""}});

  // ---- OP_REG_ENUM ----------------------------------------------------------------
  // Created in reverse order of the expected listing, so that an order of
  // creation would show.
  for (auto it = EnumKeyNames().rbegin(); it != EnumKeyNames().rend(); ++it) {
    // Each subkey gets a value so the write creates it; the plan records that value as well.
    write("E\\Keys\\" + *it, s.Str("v"), s.Str("x"), 1);
    value("E\\Keys\\" + *it, "v", Sz("x"));
  }
  for (auto it = EnumValueNames().rbegin(); it != EnumValueNames().rend(); ++it) {
    // The empty name in the listing is the default value, written with a name of -1.
    write("E\\Vals", it->empty() ? -1 : s.Str(*it), s.Str("x"), 1);
    value("E\\Vals", *it, Sz("x"));
  }
  const std::string name1022(1022, 'a'), name1023(1023, 'b');
  write("E\\Long", s.Str(name1022), s.Str("x"), 1);
  write("E\\Long", s.Str(name1023), s.Str("x"), 1);
  value("E\\Long", name1022, Sz("x"));
  value("E\\Long", name1023, Sz("x"));
  mark("E");
  mark("E\\Keys");
  // The index goes in as text. A non-zero `subkeys` lists subkeys (-3 and 1 are both used), and
  // zero lists values. Variable 6 is reset before each case.
  auto enumerate = [&](const std::string& name, const std::string& sub, const std::string& index,
                       int32_t subkeys, const std::string& expected, int32_t errors) {
    Set(s, 6, "previous");
    r.Case(name, errors,
           [&] { s.Emit(OP_REG_ENUM, 6, kHkcu, s.Str(key(sub)), s.Str(index), subkeys); },
           {{6, expected}});
  };
  const size_t keyCount = EnumKeyNames().size(), valueCount = EnumValueNames().size();
  for (size_t i = 0; i < keyCount; ++i) {
    enumerate(Numbered("enum key", i), "E\\Keys", std::to_string(i), -3, EnumKeyNames()[i], 0);
  }
  // An index past the end, or a negative one, yields "" with no error.
  enumerate("enum key past the end", "E\\Keys", std::to_string(keyCount), 1, "", 0);
  enumerate("enum key -1", "E\\Keys", "-1", 1, "", 0);
  for (size_t i = 0; i < valueCount; ++i) {
    enumerate(Numbered("enum value", i), "E\\Vals", std::to_string(i), 0, EnumValueNames()[i], 0);
  }
  enumerate("enum value past the end", "E\\Vals", std::to_string(valueCount), 0, "", 0);
  enumerate("enum value 1022 characters", "E\\Long", "0", 0, name1022, 0);
  // The 1023-character name yields "" with no error, while the 1022-character one comes back
  // whole.
  enumerate("enum value 1023 characters", "E\\Long", "1", 0, "", 0);
  // E has subkeys but no values of its own, so value index 0 yields "".
  enumerate("enum value of a key without values", "E", "0", 0, "", 0);
  // A missing key counts one error, whichever kind of listing is asked for.
  enumerate("enum key of a missing key", "Nope", "0", 1, "", 1);
  enumerate("enum value of a missing key", "Nope", "0", 0, "", 1);

  // ---- OP_REG_DELETE --------------------------------------------------------------
  for (const char* name : {"x", "y"}) write("D\\Vals", s.Str(name), s.Str("x"), 1);
  // These setup writes are outside any case; only the plan checks what is left of them.
  write("D\\Vals", -1, s.Str("default"), 1);
  write("D\\Tree\\Sub\\Deeper", s.Str("v"), s.Str("x"), 1);
  write("D\\Tree\\Sub2", s.Str("v"), s.Str("x"), 1);
  write("D\\Tree", s.Str("v"), s.Str("x"), 1);
  write("D\\Only\\Child", s.Str("v"), s.Str("x"), 1);
  write("D\\Leaf", s.Str("v"), s.Str("x"), 1);
  // A `p2` of -1 deletes the key; -2 and -3 name the default value. A non-zero `p3` refuses a key
  // that has subkeys but not one that has only values.
  auto remove = [&](const std::string& sub, int32_t p2, int32_t p3 = 0, int32_t root = kHkcu) {
    s.Emit(OP_REG_DELETE, root, s.Str(key(sub)), p2, p3);
  };
  r.Case("delete value", 0, [&] { remove("D\\Vals", s.Str("x")); }, {});
  r.Case("delete missing value", 1, [&] { remove("D\\Vals", s.Str("x")); }, {});
  r.Case("delete value of a missing key", 1, [&] { remove("D\\Nope", s.Str("y")); }, {});
  r.Case("delete default value", 0, [&] { remove("D\\Vals", -2); }, {});
  r.Case("delete default value again", 1, [&] { remove("D\\Vals", -3); }, {});
  // Of D\Vals, only y survives: x and the default value are deleted above.
  value("D\\Vals", "y", Sz("x"));
  r.Case("delete tree only without subkeys, has one", 1, [&] { remove("D\\Only", -1, 1); }, {});
  // The refused deletion leaves D\Only and its child in place.
  mark("D\\Only");
  value("D\\Only\\Child", "v", Sz("x"));
  r.Case("delete tree only without subkeys, has values", 0, [&] { remove("D\\Leaf", -1, 7); }, {});
  r.Case("delete tree", 0, [&] { remove("D\\Tree", -1, 0); }, {});
  r.Case("delete missing tree", 1, [&] { remove("D\\Nope", -1, 0); }, {});
  // D\Leaf and D\Tree are gone, so D keeps only Vals and Only.
  mark("D");

  // A tree deletion whose key path expands to the empty text is refused
  // before anything goes; HKEY_CURRENT_CONFIG keeps the damage small if
  // it were not.
  s.Emit(OP_REG_WRITE, kHkcc, s.Str(kCanaryKey), s.Str("v"), s.Str("alive"), 1);
  // An empty variable 8 makes its code expand to the empty text, the second way of reaching an
  // empty key path.
  Set(s, 8, "");
  r.Case("delete tree with an empty key path", 2,
         [&] {
           // A key path of -1 is the empty text; each of the two deletions counts one error.
           s.Emit(OP_REG_DELETE, kHkcc, -1, -1, 0);
           s.Emit(OP_REG_DELETE, kHkcc, s.Str(VarCode(8)), -1, 0);
         },
         {});
  Set(s, 4, "previous");
  // Reading the canary back proves the refused deletions left HKEY_CURRENT_CONFIG intact.
  r.Case("canary after the empty key path", 0,
         [&] { s.Emit(OP_REG_READ, 4, kHkcc, s.Str(kCanaryKey), s.Str("v"), 0); }, {{4, "alive"}});
  // The canary is deleted at the end so nothing stays outside the area the plan describes.
  r.Case("canary removed", 0, [&] { s.Emit(OP_REG_DELETE, kHkcc, s.Str(kCanaryKey), -1, 0); }, {});
  return plan;
}

}  // namespace qorv::cases
