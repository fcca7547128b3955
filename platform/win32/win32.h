// The system header for the Windows build of the platform layer, with the
// names our interface shares with its ANSI/wide macros taken back, so that
// plat::DeleteFile stays plat::DeleteFile in every translation unit.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CharNext
#undef CharPrev
#undef CreateDirectory
#undef DeleteFile
#undef MessageBox
#undef RegCreateKey
#undef RegDeleteKey
#undef RegDeleteValue
#undef RegEnumKey
#undef RegEnumValue
#undef RegOpenKey
#undef RegQueryValue
#undef RegSetValue

#include "platform/platform.h"
