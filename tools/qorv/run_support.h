// What `qorv run` and `qorv test` share: turning the file an author names
// (an installer, or a .qs script built first with the embedded stub) into
// an installer on disk, and rendering instructions for traces.
#pragma once

#include <functional>
#include <string>

namespace qorv::cli {

struct PreparedInstaller {
  std::string path;       // the installer to run
  std::string temporary;  // a directory made for the run, removed by the destructor
  ~PreparedInstaller();
};

// An installer stays as it is; a .qs script is built into a temporary
// installer. Diagnostics go to stderr; false when the script has errors
// (exit 1) or a file cannot be read or written (`*ioError` set: exit 2).
bool PrepareInstaller(const std::string& file, PreparedInstaller* out, bool* ioError);

// Renders instruction `index` of the installer in the script language's
// notation (labels L<index>); plain numbers when the payload does not load.
std::function<std::string(const int32_t[7])> InstructionRenderer(const std::string& installer);

}  // namespace qorv::cli
