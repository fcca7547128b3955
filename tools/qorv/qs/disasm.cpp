#include "tools/qorv/qs/qs.h"
namespace qorv::qs {
std::string FormatInstruction(const int32_t ins[7], const StringLookup&) {
  std::string s = "raw " + std::to_string(ins[0]);
  for (int i = 1; i < 7; ++i) s += " " + std::to_string(ins[i]);
  return s;
}
}  // namespace qorv::qs
