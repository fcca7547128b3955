// Drives the runtime's LocatePayload and LoadScriptHeader over the host
// backend, with the installer placed in a simulated drive as the stub would
// find itself.
#include "tools/qorv/runtime_check.h"

#include <unistd.h>

#include <filesystem>

#include "launcher/runtime.h"
#include "payload/loader.h"
#include "payload/payload_check.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tools/qorv/run/scratch.h"

namespace qorv::cli {
namespace {

// The Windows path the runtime opens. HostPath maps it under the scratch root, where a symlink to
// the real file is placed.
constexpr char kPlacedPath[] = "C:\\dl\\setup.exe";

// One simulated drive for the whole process, removed at exit.
struct Scratch {
  std::string root;
  Scratch() : root(run::MakeTempDir("qorv-verify")) {}
  ~Scratch() {
    if (!root.empty()) run::RemoveTree(root);
  }
};

}  // namespace

RuntimeVerdict CheckWithRuntime(const std::string& path) {
  // Made on the first call and shared by every later one; if MakeTempDir failed, `root` is empty
  // and every call reports "open".
  static Scratch scratch;
  RuntimeVerdict v;
  std::error_code ec;
  std::filesystem::path file = std::filesystem::absolute(path, ec);
  if (scratch.root.empty() || ec || !std::filesystem::is_regular_file(file, ec)) {
    v.stage = "open";
    v.reason = "cannot open the file";
    return v;
  }
  // The root must be set before HostPath, so that the placed path maps into this scratch drive.
  host::Reset();
  host::SetRoot(scratch.root);
  std::filesystem::path link = host::HostPath(kPlacedPath);
  std::filesystem::create_directories(link.parent_path(), ec);
  // Removes the previous call's link, since create_symlink fails when the name already exists.
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(file, link, ec);
  // Clears any runtime state left by an earlier file, and again after the checks, so one file's
  // results cannot leak into the next.
  ResetRuntime();
  plat::FileHandle own = plat::OpenFileForRead(kPlacedPath);
  // `ec` holds the result of create_symlink, the last filesystem call, so a link that could not be
  // made shows up here as "open".
  if (ec || own == plat::kInvalidFile) {
    v.stage = "open";
    v.reason = "cannot open the file";
  } else if (!LocatePayload(own, false)) {
    v.stage = "locate";
    v.reason = "no payload at a 512-byte boundary, a payload longer than the file, or a checksum that differs";
  } else if (!LoadScriptHeader(own)) {
    v.stage = "load";
    v.reason = "the script header does not load (lengths, counts or language tables out of place)";
  } else {
    v.sound = true;
  }
  if (own != plat::kInvalidFile) plat::CloseFile(own);
  ResetRuntime();
  std::filesystem::remove(link, ec);
  host::Reset();
  return v;
}

}  // namespace qorv::cli
