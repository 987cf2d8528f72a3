// <windows.h> as the Windows code here includes it: without the rarely used
// APIs, and without the min and max macros that clash with the standard
// library's.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
