// A fresh directory under /tmp that goes away, with everything in it, when
// the object does: a failed ASSERT in a test cannot leave it behind.
// Header only: the qorv tool tests use it without the host fixtures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qorv::testing {

class ScratchDir {
 public:
  // `prefix` names the directory (/tmp/<prefix>-XXXXXX) so a leftover can
  // be traced to its test.
  explicit ScratchDir(const std::string& prefix = "qorv-test") {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // Read-only files inside must not stop the clean-up.
    for (auto& e : fs::recursive_directory_iterator(path_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // False when the directory could not be made (path() is then empty).
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qorv::testing
