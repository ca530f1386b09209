// The Windows C runtime stand-in on its own: formatting in the runtime's
// dialect, path splitting and the runtime's random numbers, for code that
// needs no other part of the Win32 stand-in.
#pragma once

#include "platform/win32/crt.h"
