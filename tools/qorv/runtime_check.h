// The runtime's own verdict on an installer file: the payload location, the
// checksum and the header loading that the stub runs, executed over the host
// backend. Not a second implementation: these are the runtime's functions.
#pragma once

#include <string>

namespace qorv::cli {

struct RuntimeVerdict {
  bool sound = false;      // the payload was found, its checksum agrees and the header loads
  std::string stage;       // "open", "locate" (header or checksum) or "load"; empty when sound
  std::string reason;      // a sentence for people
};

// Checks the file at `path` (a Linux path). Resets the runtime's state
// before and after, so it can be called for one file after another.
RuntimeVerdict CheckWithRuntime(const std::string& path);

}  // namespace qorv::cli
