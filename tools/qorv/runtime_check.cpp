#include "tools/qorv/runtime_check.h"
namespace qorv::cli {
RuntimeVerdict CheckWithRuntime(const std::string&) { return {}; }
}  // namespace qorv::cli
