// The process as the runtime sees it on the host: settings instead of a
// real command line and module, message boxes handed to a hook, folders on
// the simulated drive C:, zero-filled memory, and fault injection.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/host/host_internal.h"
#include "platform/platform.h"

namespace host {
namespace {

constexpr int kFaultKinds = 3;
constexpr uint16_t kDefaultLangId = 1033;
constexpr char kDefaultModulePath[] = "C:\\setup.exe";
// GetTempPath keeps the trailing backslash; the other two do not.
constexpr char kTempPath[] = "C:\\Temp\\";
constexpr char kWindowsDirectory[] = "C:\\Windows";
constexpr char kSystemDirectory[] = "C:\\Windows\\System32";

struct Settings {
  std::string tempPath = kTempPath;
  std::string windowsDirectory = kWindowsDirectory;
  std::string systemDirectory = kSystemDirectory;
  std::string commandLine;
  std::string modulePath = kDefaultModulePath;
  uint16_t langId = kDefaultLangId;
  MessageBoxHook hook;
  uint64_t slept = 0;
  uint32_t calls[kFaultKinds] = {};
  uint32_t failAt[kFaultKinds] = {};  // the call count that fails; 0: none
  // Blocks stay listed until freed, so a leak checker counts the ones the
  // runtime keeps for the whole process as reachable.
  std::set<void*> blocks;
  uint64_t budget = 0;  // instructions left; 0: no budget
  bool budgetSet = false;
  bool budgetSpent = false;
  uint64_t instructions = 0;
  uint32_t callsBeforeScript[kFaultKinds] = {};
};

// Never destroyed: blocks the runtime keeps until the process ends must
// still be listed when a leak checker looks at exit.
Settings& S() {
  static Settings* settings = new Settings;
  return *settings;
}

int KindIndex(Fault kind) { return static_cast<int>(kind); }

// Copies text the way the folder calls do: the length on success; the size
// needed, terminator included, and nothing written when it does not fit.
uint32_t CopyFolder(const char* text, char* buf, uint32_t size) {
  uint32_t len = static_cast<uint32_t>(std::strlen(text));
  if (!buf || size < len + 1) return len + 1;
  std::memcpy(buf, text, len + 1);
  return len;
}

}  // namespace

namespace internal {
bool CountCall(Fault kind) {
  Settings& s = S();
  int k = KindIndex(kind);
  ++s.calls[k];
  if (s.failAt[k] == 0 || s.calls[k] != s.failAt[k]) return false;
  s.failAt[k] = 0;
  return true;
}
}  // namespace internal

void SetCommandLine(const std::string& commandLine) { S().commandLine = commandLine; }
void SetModulePath(const std::string& windowsPath) { S().modulePath = windowsPath; }
void SetUserLangId(uint16_t langId) { S().langId = langId; }
void SetFolders(const std::string& temp, const std::string& windows, const std::string& system) {
  S().tempPath = temp;
  S().windowsDirectory = windows;
  S().systemDirectory = system;
}
void SetMessageBoxHook(MessageBoxHook hook) { S().hook = std::move(hook); }
uint64_t SleptMilliseconds() { return S().slept; }

void FailNth(Fault kind, uint32_t n) {
  int k = KindIndex(kind);
  S().failAt[k] = n ? S().calls[k] + n : 0;
}

uint32_t CallCount(Fault kind) { return S().calls[KindIndex(kind)]; }

size_t OpenHandles() { return internal::OpenFileHandles() + internal::OpenRegistryKeys(); }

void SetInstructionBudget(uint64_t count) {
  S().budget = count;
  S().budgetSet = count != 0;
  S().budgetSpent = false;
}

bool TakeInstruction() {
  Settings& s = S();
  if (s.instructions++ == 0) {
    for (int k = 0; k < kFaultKinds; ++k) s.callsBeforeScript[k] = s.calls[k];
  }
  if (!s.budgetSet) return true;
  if (s.budget == 0) {
    s.budgetSpent = true;
    return false;
  }
  --s.budget;
  return true;
}

bool InstructionBudgetSpent() { return S().budgetSpent; }

uint64_t InstructionsRun() { return S().instructions; }

uint32_t CallCountBeforeScript(Fault kind) {
  const Settings& s = S();
  return s.instructions ? s.callsBeforeScript[KindIndex(kind)] : s.calls[KindIndex(kind)];
}

size_t LiveBlocks() { return S().blocks.size(); }

void Reset() {
  Settings& s = S();
  s.tempPath = kTempPath;
  s.windowsDirectory = kWindowsDirectory;
  s.systemDirectory = kSystemDirectory;
  s.commandLine.clear();
  s.modulePath = kDefaultModulePath;
  s.langId = kDefaultLangId;
  s.hook = nullptr;
  s.slept = 0;
  for (int k = 0; k < kFaultKinds; ++k) s.calls[k] = s.failAt[k] = 0;
  s.budget = 0;
  s.budgetSet = s.budgetSpent = false;
  s.instructions = 0;
  internal::ResetFiles();
  internal::ResetRegistry();
}

}  // namespace host

namespace plat {

void RestrictDllSearch() {}
void InitCommonControls() {}

const char* CommandLine() { return host::S().commandLine.c_str(); }

uint32_t ModuleFileName(char* buf, uint32_t size) {
  if (!buf || size == 0) return 0;
  const std::string& path = host::S().modulePath;
  // Cut to size - 1 characters and terminated; a cut path reports size.
  if (path.size() + 1 > size) {
    std::memcpy(buf, path.data(), size - 1);
    buf[size - 1] = 0;
    return size;
  }
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return static_cast<uint32_t>(path.size());
}

uint16_t UserDefaultLangId() { return host::S().langId; }

bool InstructionAllowed() { return host::TakeInstruction(); }

void Sleep(uint32_t milliseconds) { host::S().slept += milliseconds; }

uint32_t TempPath(char* buf, uint32_t size) { return host::CopyFolder(host::S().tempPath.c_str(), buf, size); }
uint32_t WindowsDirectory(char* buf, uint32_t size) {
  return host::CopyFolder(host::S().windowsDirectory.c_str(), buf, size);
}
uint32_t SystemDirectory(char* buf, uint32_t size) {
  return host::CopyFolder(host::S().systemDirectory.c_str(), buf, size);
}

void* AllocZeroed(uint32_t size) {
  if (host::internal::CountCall(host::Fault::kAlloc)) return nullptr;
  void* block = std::calloc(1, size ? size : 1);
  if (block) host::S().blocks.insert(block);
  return block;
}

void Free(void* block) {
  if (!block) return;
  // Freeing what was never handed out (or twice) is a bug in the caller:
  // stop here rather than corrupt the heap quietly.
  if (!host::S().blocks.erase(block)) {
    std::fprintf(stderr, "qorv host: Free of a block that is not allocated (%p)\n", block);
    std::abort();
  }
  std::free(block);
}

int32_t MessageBox(const char* text, const char* caption, uint32_t style) {
  const host::MessageBoxHook& hook = host::S().hook;
  if (!hook) return 0;
  return hook(host::MessageBoxCall{text ? text : "", caption ? caption : "", style});
}

}  // namespace plat
