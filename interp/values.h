// What the variable, arithmetic and stack instructions share with tools
// that check scripts before they run.
#pragma once

namespace qorv {

// Whether OP_FORMAT_INT hands this format to the formatter: true when the
// formatter reads at most one argument, and that a 32-bit integer.
bool IsIntFormat(const char* format);

}  // namespace qorv
