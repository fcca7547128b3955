// The stub's entry point. There is no C or C++ runtime: the system calls this
// directly, nothing runs before it, and the process ends here.
#include "launcher/startup.h"
#include "platform/win32/win32.h"

extern "C" void __stdcall qorv_entry() { ExitProcess(qorv::Startup()); }
