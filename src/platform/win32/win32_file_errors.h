// File errors that only the callers which retry a file operation test,
// beside those of win32_file.h: a file another program holds open without
// sharing (ERROR_SHARING_VIOLATION 32), a locked range (ERROR_LOCK_VIOLATION
// 33) and a file mapped into memory (ERROR_USER_MAPPED_FILE). The layer
// reports the first through its own share modes; tests inject all three
// (platform/win32/win32_file_faults.h).
#pragma once

#include "platform/win32/win32_base.h"

constexpr DWORD ERROR_USER_MAPPED_FILE = 1224;
