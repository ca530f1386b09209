// Helpers shared by the file and folder sources of the platform layer; not for
// engine code.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <string>
#include <string_view>

struct timespec;

namespace platform {

void append_utf8(std::string& out, char32_t c);
// UTF-8 with every backslash turned into '/', no lookup.
std::string to_native_text(std::u16string_view path);
bool exists_native(const std::string& native);

// The Windows code for an errno of a call on `native` (ENOENT becomes
// ERROR_FILE_NOT_FOUND when the folder above exists, else ERROR_PATH_NOT_FOUND).
DWORD error_from_errno(int error, const std::string& native);
// Sets the last error from errno and returns FALSE.
BOOL fail_errno(const std::string& native);

FILETIME filetime_from(const timespec& t);
uint64_t filetime_value(const FILETIME& t);

bool is_separator(char16_t c);

}  // namespace platform
