// The in-memory file store against the disk store: the same sequence of
// file calls on both must give the same answers (the disk store is what
// the other host tests hold to Windows' behaviour).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/support/host_root_fixture.h"

namespace {

// Every answer of a fixed walk through the file calls, as text.
std::vector<std::string> Walk() {
  // Each answer is logged as text, so the disk run and the memory run can be compared entry by
  // entry.
  std::vector<std::string> log;
  auto note = [&log](const std::string& what, long long v) { log.push_back(what + " = " + std::to_string(v)); };
  // Files and a directory are placed through the host's own calls, so the walk starts from the
  // same tree in either store.
  host::PutFile("C:\\App\\Data\\one.txt", "first file");
  host::PutFile("C:\\App\\Data\\Two.DAT", std::string(1500, 'x'));
  host::PutFile("C:\\App\\readme", "r");
  host::PutDirectory("C:\\App\\Empty");
  // The second create differs only in case. The third has a missing parent, the fourth an invalid
  // character, and the fifth names the root.
  note("create new", plat::CreateDirectory("C:\\App\\New"));
  note("create again", plat::CreateDirectory("C:\\app\\new"));
  note("create without parent", plat::CreateDirectory("C:\\App\\Missing\\Sub"));
  note("create bad name", plat::CreateDirectory("C:\\App\\a?b"));
  note("create root", plat::CreateDirectory("C:\\"));
  // GetAttributes is tried with a case change, trailing backslashes, a .. step, trailing dots and
  // a space, and another drive.
  for (const char* p : {"C:\\app\\data\\ONE.TXT", "C:\\App\\Data", "C:\\App\\Data\\", "C:\\App\\readme\\",
                        "C:\\App\\nothing", "C:\\App\\Data\\..\\readme", "C:\\App\\Data\\one.txt.. ", "D:\\x"}) {
    note(std::string("attributes ") + p, plat::GetAttributes(p));
  }
  note("set read-only", plat::SetAttributes("C:\\App\\Data\\one.txt", plat::kAttrReadOnly | 0x2));
  note("read-only attributes", plat::GetAttributes("C:\\App\\Data\\one.txt"));
  // Deletes a file that was just marked read-only. Both stores must give the same answer.
  note("delete read-only", plat::DeleteFile("C:\\App\\Data\\one.txt"));
  note("set dir read-only", plat::SetAttributes("C:\\App\\Empty", plat::kAttrReadOnly));
  note("dir attributes", plat::GetAttributes("C:\\App\\Empty"));
  note("delete dir", plat::DeleteFile("C:\\App\\Empty"));
  note("delete missing", plat::DeleteFile("C:\\App\\nothing"));
  // The patterns cover wildcards in the last part and in a directory part, the root, a pattern
  // ending in a backslash, and a missing directory.
  for (const char* pattern : {"C:\\App\\*", "C:\\App\\Data\\*.*", "C:\\App\\Data\\t?o.dat", "C:\\App\\*\\x",
                              "C:\\*", "C:\\App\\Data\\", "C:\\Nope\\*"}) {
    plat::FindData d;
    plat::FindHandle h = plat::FindFirst(pattern, &d);
    std::string names;
    if (h != plat::kInvalidFind) {
      // FindFirst has already filled d with the first match, so that match is logged before
      // FindNext is called.
      do {
        names += std::string(d.name) + "(" + std::to_string(d.attributes) + "," + std::to_string(d.sizeLow) + ") ";
      } while (plat::FindNext(h, &d));
      plat::FindClose(h);
    }
    // Logs "none" when FindFirst fails, otherwise each name with its attributes and low size word.
    log.push_back(std::string("find ") + pattern + ": " + (h == plat::kInvalidFind ? "none" : names));
  }
  // Opens the file with a different case from the one it was written with.
  plat::FileHandle f = plat::OpenFileForRead("c:\\APP\\data\\two.dat");
  note("open", f != plat::kInvalidFile);
  note("size", plat::FileSize(f));
  char buf[2000];
  uint32_t got = 0;
  note("read", plat::ReadFile(f, buf, 1000, &got));
  note("got", got);
  // The file holds 1500 bytes, so seeking 100 back from the end should land at 1400. The read
  // after it is logged either way.
  note("seek end", plat::SetFilePos(f, -100, plat::kSeekEnd));
  note("read", plat::ReadFile(f, buf, 1000, &got));
  note("got", got);
  note("seek current", plat::SetFilePos(f, 0, plat::kSeekCurrent));
  // A seek before the start, a seek past the end and a read there record how each store handles
  // out-of-range positions.
  note("seek before start", plat::SetFilePos(f, -1, plat::kSeekBegin));
  note("seek past end", plat::SetFilePos(f, 5000, plat::kSeekBegin));
  note("read past end", plat::ReadFile(f, buf, 10, &got));
  note("got", got);
  // The handle stays in use after its file is deleted. The seek and read that follow show what it
  // still gives.
  note("delete while open", plat::DeleteFile("C:\\App\\Data\\two.dat"));
  note("seek begin", plat::SetFilePos(f, 0, plat::kSeekBegin));
  note("read after delete", plat::ReadFile(f, buf, 4, &got));
  note("got", got);
  plat::CloseFile(f);
  note("open directory", plat::OpenFileForRead("C:\\App\\Data") != plat::kInvalidFile);
  note("open deleted", plat::OpenFileForRead("C:\\App\\Data\\two.dat") != plat::kInvalidFile);
  // Both stores must report the same number of open handles at this point.
  note("open handles", static_cast<long long>(host::OpenHandles()));
  std::string bytes;
  // Reads the file back through a path in a different case.
  note("get file", host::GetFile("C:\\APP\\README", &bytes));
  log.push_back("bytes: " + bytes);
  return log;
}

// The disk store's root, removed after the test whatever its outcome.
class MemoryFiles : public qorv::testing::HostPlatformTest {};

TEST_F(MemoryFiles, AnswerAsTheDiskStoreDoes) {
  // The disk store's root, used afterwards to check what the memory run left on disk.
  const std::string& tmpl = root();
  EXPECT_FALSE(host::InMemory());
  std::vector<std::string> disk = Walk();
  host::Reset();

  host::UseMemoryFiles();
  EXPECT_TRUE(host::InMemory());
  // Switching to memory files must leave the disk store's C:\Temp directory empty.
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(tmpl) / "c" / "Temp"));
  std::vector<std::string> memory = Walk();
  host::Reset();
  host::ReleaseMemoryFiles();

  // Both walks must have the same number of steps before they can be compared step by step.
  ASSERT_EQ(memory.size(), disk.size());
  for (size_t i = 0; i < disk.size(); ++i) {
    // Times come from the disk only; the rest must agree.
    EXPECT_EQ(memory[i], disk[i]) << "step " << i;
  }
  // Nothing of the memory run reached the disk.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(tmpl) / "c" / "App" / "New" / "x"));
}

TEST_F(MemoryFiles, UsingItAgainEmptiesItAndSetRootGoesBackToTheDisk) {
  host::Reset();
  host::UseMemoryFiles();
  // PutFile succeeds even though the parent C:\a was never created.
  ASSERT_TRUE(host::PutFile("C:\\a\\b.txt", "b"));
  EXPECT_NE(plat::GetAttributes("C:\\a\\b.txt"), plat::kInvalidAttributes);
  // Placing a file under a path whose earlier part is a file is refused.
  EXPECT_FALSE(host::PutFile("C:\\a\\b.txt\\c", "under a file"));
  // Using memory files again starts an empty store. The file is gone, but C:\Windows\System32 and
  // C:\Temp are present again.
  host::UseMemoryFiles();
  EXPECT_EQ(plat::GetAttributes("C:\\a\\b.txt"), plat::kInvalidAttributes);
  EXPECT_NE(plat::GetAttributes("C:\\Windows\\System32"), plat::kInvalidAttributes);
  EXPECT_NE(plat::GetAttributes("C:\\Temp"), plat::kInvalidAttributes);
  // After release, file calls go back to the disk store, where C:\Temp is not found.
  host::ReleaseMemoryFiles();
  EXPECT_EQ(plat::GetAttributes("C:\\Temp"), plat::kInvalidAttributes);
  host::Reset();
}

}  // namespace
