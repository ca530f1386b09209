// The Win32 stand-in: what engine code includes in place of the system header.
#pragma once

#include "platform/crt.h"
#include "platform/win32_base.h"
#include "platform/win32_text.h"
