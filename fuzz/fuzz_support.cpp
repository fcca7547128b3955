/*
 * Runs one whole installer through Startup() on the host backend and checks what every run must
 * leave behind. RunInstaller resets the host and the runtime's global state, lays out a small
 * in-memory world, stores the installer at kModulePath, applies the caller's settings, and answers
 * message boxes from a list. After Startup(), CheckRun inspects the interpreter, stack, text
 * buffers and host counters. The caller's afterRun hook sees that state before it is cleared. Any
 * failed check calls Fail, which aborts.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp/run.h"
#include "interp/stack.h"
#include "launcher/runtime.h"
#include "launcher/startup.h"
#include "payload/loader.h"
#include "payload/payload_check.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "text/message_box.h"
#include "text/variables.h"

namespace qorv::fuzz {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// A small world for the script to find: files to test, change and delete
// (one read-only), folders, and the registry values folder lookups read.
void LayOutWorld() {
  host::UseMemoryFiles();
  host::PutFile("C:\\fuzz\\readme.txt", "read me");
  host::PutFile("C:\\fuzz\\data\\a.dat", "a");
  host::PutFile("C:\\fuzz\\data\\b.dat", "b");
  host::PutFile("C:\\fuzz\\data\\locked.dat", "locked");
  plat::SetAttributes("C:\\fuzz\\data\\locked.dat", plat::kAttrReadOnly);
  host::PutFile("C:\\Program Files\\App\\app.exe", "MZ");
  const char* shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  SetValue(plat::kHkeyCurrentUser, shell, "Desktop", "C:\\Users\\me\\Desktop");
  SetValue(plat::kHkeyCurrentUser, shell, "Programs", "C:\\Users\\me\\Start Menu\\Programs");
  SetValue(plat::kHkeyLocalMachine, shell, "Common Desktop", "C:\\Users\\Public\\Desktop");
  SetValue(plat::kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
           "ProgramFilesDir", "C:\\Program Files");
  // A quoted program path followed by an argument, stored under Software\Fuzz\InstallDir, where
  // the registry seed script reads it back.
  SetValue(plat::kHkeyLocalMachine, "Software\\Fuzz", "InstallDir",
           "\"C:\\Program Files\\App\\app.exe\" /S");
}

// What must hold after every run, whatever the installer held.
void CheckRun(const RunOutcome& out) {
  if (out.fatal) {
    Check(out.exitCode == kExitCannotStart, "a start-up error exits with 2");
  } else {
    Check(out.exitCode == kExitSuccess || out.exitCode == kExitAborted, "a run exits with 0 or 1");
    // A non-fatal run must exit with kExitAborted exactly when the interpreter's abortFlag is set,
    // and with kExitSuccess otherwise.
    Check((out.exitCode == kExitAborted) == (g_interp.abortFlag != 0), "exit 1 exactly when aborted");
  }
  // memchr over the full kTextSize proves a NUL inside each buffer, so later string reads stay
  // within bounds.
  for (int k = 0; k < kVariableCount; ++k) {
    Check(std::memchr(VariableAt(k), 0, kTextSize) != nullptr, "every variable is terminated");
  }
  for (int b = 0; b < kWorkBufferCount; ++b) {
    Check(std::memchr(g_text.work[b], 0, kTextSize) != nullptr, "every work buffer is terminated");
  }
  Check(std::memchr(g_messageBox.caption, 0, kTextSize) != nullptr, "the caption is terminated");
  // Keys, searches and the program's own file are all closed again.
  Check(host::OpenHandles() == 0, "no handle left open");
  uint32_t nodes = 0;
  // Walks the linked stack from top so the count is independent of the stored depth it is compared
  // with.
  for (const StackNode* n = g_stack.top; n; n = n->next) ++nodes;
  Check(nodes == g_stack.depth, "the stack depth counts its nodes");
  Check(nodes <= kMaxStackDepth, "the stack stays within its bound");
  // The only blocks alive: the loaded header and the stack nodes.
  Check(host::LiveBlocks() == nodes + (g_script.header ? 1u : 0u), "no block leaked");
  Check(g_interp.callDepth == 0, "every call returned");
}

}  // namespace

void Fail(const char* what) {
  std::fprintf(stderr, "qorv fuzz: run check failed: %s\n", what);
  std::abort();
}

void SetValue(plat::RegKey root, const char* path, const char* name, uint32_t type, const void* data,
              uint32_t size) {
  plat::RegKey key;
  if (plat::RegCreateKey(root, path, &key) != plat::kErrorSuccess) Fail("registry set-up");
  plat::RegSetValue(key, name, type, data, size);
  plat::RegCloseKey(key);
}

void SetValue(plat::RegKey root, const char* path, const char* name, const char* text) {
  // The size counts the terminating NUL, as REG_SZ data carries it.
  SetValue(root, path, name, plat::kRegSz, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

int32_t AnswerFromNibble(uint8_t nibble) {
  static const int32_t kAnswers[16] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 7, 1, 2, -1, 8, 11, 0x7FFFFFFF};
  // Masking to the low 4 bits keeps any byte inside the table; for example 0xAB & 0xF = 11 gives
  // 2.
  return kAnswers[nibble & 0xF];
}

std::string WrapPayload(const uint8_t* blocks, size_t size, int32_t headerLength, uint32_t flags) {
  std::string file(kStubSize, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  PayloadHeader ph{};
  ph.flags = flags;
  ph.signature = kPayloadSignature;
  std::memcpy(ph.magic, kPayloadMagic, sizeof ph.magic);
  ph.headerLength = headerLength;
  const bool checksum = flags & kFlagChecksum;
  // payloadLength spans the header, the blocks and the 4-byte checksum when it is flagged; for
  // size 100 with a checksum, that is sizeof ph + 104.
  ph.payloadLength = static_cast<int32_t>(sizeof ph + size + (checksum ? 4 : 0));
  file.append(reinterpret_cast<const char*>(&ph), sizeof ph);
  file.append(reinterpret_cast<const char*>(blocks), size);
  if (checksum) {
    // Covered: from the end of the stand-in, where the header is, up to the checksum.
    uint32_t crc = Crc32Update(0, file.data() + kStubSize, static_cast<uint32_t>(file.size() - kStubSize));
    file.append(reinterpret_cast<const char*>(&crc), sizeof crc);
  }
  return file;
}

RunOutcome RunInstaller(const std::string& file, const RunSettings& settings) {
  host::Reset();
  ResetRuntime();
  LayOutWorld();
  host::PutFile(kModulePath, file);
  // setUp runs after the world and the installer file are in place, so it can add to or replace
  // either before start-up reads them.
  if (settings.setUp) settings.setUp();
  host::SetModulePath(kModulePath);
  host::SetCommandLine(settings.commandLine);
  host::SetUserLangId(settings.langId);
  host::SetInstructionBudget(kInstructionBudget);
  RunOutcome out;
  size_t next = 0;
  host::SetMessageBoxHook([&](const host::MessageBoxCall& call) {
    ++out.boxes;
    // strlen on c_str() stops at the first NUL, so only the text up to there must fit in
    // kTextSize.
    Check(std::strlen(call.caption.c_str()) < kTextSize, "the caption fits its buffer");
    if (settings.answers.empty()) return 0;
    // next only grows, and the modulo cycles the answers; with {6, 7}, the third box gets 6 again.
    int32_t a = settings.answers[next++ % settings.answers.size()];
    return a;
  });
  out.exitCode = Startup();
  // A run counts as fatal exactly when start-up left an error text behind.
  out.fatal = g_startup.errorText != nullptr;
  out.budgetSpent = host::InstructionBudgetSpent();
  CheckRun(out);
  // afterRun runs before the resets below, so it still sees the runtime's globals from this run.
  if (settings.afterRun) settings.afterRun(out);
  // Everything the run took is given back before it returns, so that
  // libFuzzer sees as many frees as allocations and a real leak stands out.
  ResetRuntime();
  host::Reset();
  host::ReleaseMemoryFiles();
  return out;
}

}  // namespace qorv::fuzz
