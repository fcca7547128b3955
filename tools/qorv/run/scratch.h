// Scratch directories of qorv's runs and checks: made under $TMPDIR (else
// /tmp) and removed with everything a run left in them.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qorv::run {

// A new directory "<TMPDIR>/<stem>-XXXXXX"; empty when it cannot be made.
inline std::string MakeTempDir(const std::string& stem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  return mkdtemp(&path[0]) ? path : std::string();
}

// Removes `dir` and all below it. A run may have left directories without
// write permission (read-only attributes), so directories get owner access
// first; files are left alone (removing an entry asks nothing of the file,
// and a file may share its inode with one outside the tree), and links are
// never followed.
inline void RemoveTree(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(dir, ec))) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(dir, ec);
}

}  // namespace qorv::run
