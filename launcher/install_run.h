// The installation run: installation directory, language, the sections.
#pragma once

#include <cstdint>

namespace qorv {

// Exit code 0 when every section ran to its end, 1 when the script aborted.
int32_t RunInstallation();

}  // namespace qorv
