// How Windows spells and compares text at its edges, across the groups:
// names that differ in case only beyond ASCII (registry keys and values,
// file names), characters the ANSI code page lacks (OP_FORMAT_INT's %lc),
// and trailing dots inside a path. One installer of its own, so that what
// it finds stays apart from the groups' own cases.
#pragma once

#include <iterator>
#include <string>
#include <utility>

#include "tests/cases/files_cases.h"
#include "tests/cases/recorder.h"

namespace qorv::cases {

constexpr char kSpellingKey[] = "Software\\QorvE2E\\Spelling";
constexpr char kSpellingAreaKey[] = "Software\\QorvE2E\\SpellingArea";

struct SpellingPlan {
  FilesPlan files;
  RegSnapshot area;  // HKCU\<kSpellingAreaKey> afterwards
};

// `base` as for AddFileCases.
inline SpellingPlan AddSpellingCases(ScriptBuilder& s, Recorder& r, const std::string& base) {
  SpellingPlan plan;
  const std::string area = kSpellingAreaKey;
  auto at = [&](const std::string& relative) { return base + "\\" + relative; };

  // wsprintfA's %lc turns a character the code page lacks into its
  // best-fit letter where the code page has one, else '?'. (Windows also
  // fits a few Greek letters, U+03A9 to 'O', by a table of its own that
  // the host does not copy; those stay out of the shared cases.)
  const std::pair<const char*, const char*> wide[] = {
      {"256", "A"},    // U+0100, A with macron
      {"283", "e"},    // U+011B, e with caron
      {"65535", "?"},  // no best fit
  };
  for (size_t i = 0; i < std::size(wide); ++i) {
    Set(s, 5, "previous");
    r.Case(Numbered("best fit", i), 0,
           [&] { s.Emit(OP_FORMAT_INT, 5, s.Str("%lc"), s.Str(wide[i].first)); },
           {{5, wide[i].second}});
  }

  // Registry names compare without regard to case beyond ASCII: the first
  // spelling stays, the second write lands on it, and a third finds it.
  // (0xC9 and 0xE9 are E with acute, upper and lower case, in code page
  // 1252; 0xE9 is also a string code and goes escaped.)
  r.Case("registry names beyond ASCII", 0,
         [&] {
           s.Emit(OP_REG_WRITE, kHkcu, s.Str(area + "\\Caf\xC9"), s.Str("\xC9t\xC9"),
                  s.Str("first"), 1);
           s.Emit(OP_REG_WRITE, kHkcu, s.Str(Literal(area + "\\caf\xE9")),
                  s.Str(Literal("\xE9t\xE9")), s.Str("second"), 1);
         },
         {});
  plan.area[""];
  plan.area["Caf\xC9"]["\xC9t\xC9"] = Sz("second");
  Set(s, 4, "previous");
  r.Case("registry read beyond ASCII", 0,
         [&] {
           s.Emit(OP_REG_READ, 4, kHkcu, s.Str(Literal(area + "\\CAF\xC9")),
                  s.Str(Literal("\xE9T\xE9")), 0);
         },
         {{4, "second"}});

  // File names too.
  plan.files.fixture.push_back({at("caf\xE9.txt")});
  r.Case("file name beyond ASCII", 0, [&] { IfExists(s, at("CAF\xC9.TXT")); }, {{9, "yes"}});

  // Only the last name of a path loses its trailing dots: creating x..\y
  // makes x (as the last name then) and then fails on y, whose parent x..
  // does not exist.
  r.Case("directory name with trailing dots", 0,
         [&] { s.Emit(OP_CREATE_DIR, s.Str(at("dots\\x..\\y")), 0); }, {});
  plan.files.paths.push_back({at("dots\\x"), true});
  plan.files.paths.push_back({at("dots\\x\\y"), false});
  return plan;
}

}  // namespace qorv::cases
