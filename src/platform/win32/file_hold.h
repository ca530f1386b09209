// Files that a holder keeps open for a long time and must follow by name, as
// the log does: the log file is opened once and written line by line, yet
// every line must land in the file the log's path names at that moment.
#pragma once

#include "platform/win32/win32_base.h"

#include <string_view>

namespace platform {

// Opens for writing, creating it when missing, a file that its holder keeps
// open between writes and appends to. The handle takes no part in the
// sharing checks: to the other opens of this process the file is as free as
// when it was opened and closed around each write, so a reader that shares
// only reading still gets in. Every write through the handle lands at the
// file's end as it is at that write, whoever moved it. Otherwise CreateFileW
// with OPEN_ALWAYS (the same results and errors).
HANDLE open_held_append_file(LPCWSTR path);

// Whether `path` still leads to the file open as `file` (the same device and
// inode): false once that file was removed, renamed away or replaced, or
// when the path leads nowhere. When it does, `size` (if given) takes the
// file's size, from the same look.
bool names_open_file(std::u16string_view path, HANDLE file, int64_t* size = nullptr);

}  // namespace platform
