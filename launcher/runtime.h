// The runtime's process-wide records, all of them, as one state. In the stub
// they are zero-filled static storage that the process starts with; a host
// program that runs installers one after another (tests, fuzzers, tools)
// calls ResetRuntime before each run.
#pragma once

namespace qorv {

// Gives back what a run left allocated (the script header, the stack nodes)
// and puts every record into its state at process start.
void ResetRuntime();

}  // namespace qorv
