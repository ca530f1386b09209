// Helpers shared by the file and folder sources of the platform layer; not for
// engine code.
#pragma once

#include "platform/win32/win32_base.h"
#include "platform/win32/win32_file_faults.h"

#include <cstdint>
#include <string>
#include <string_view>

struct timespec;

namespace platform {

void append_utf8(std::string& out, char32_t c);
// UTF-8 with every backslash turned into '/', no lookup.
std::string to_native_text(std::u16string_view path);
bool exists_native(const std::string& native);
// Drops every remembered folder listing of the case-insensitive lookup. The
// file calls that add, remove or rename a name call it, so that this
// process's own changes never wait on a folder's time stamp to show.
// native_path, and in `missing` (0 otherwise) ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND when a remembered resolution shows that nothing is
// there, its folder existing or not: what a look at the path would give.
std::string native_path_known(std::u16string_view path, DWORD* missing);
// (It drops the remembered resolutions of missing paths as well.)
void forget_folder_listings();
// How many resolutions of paths missing as written are remembered (at most
// 4096; the whole set is dropped when a new one would pass that).
size_t remembered_resolution_count();
// Where a chain of symbolic links starting at `native` ends (the path itself
// when it is no link, or when it does not exist); empty when a link cannot
// be read or the chain is longer than forty links.
std::string final_native_path(const std::string& native);

// The Windows code for an errno of a call on `native` (ENOENT becomes
// ERROR_FILE_NOT_FOUND when the folder above exists, else ERROR_PATH_NOT_FOUND).
DWORD error_from_errno(int error, const std::string& native);
// Sets the last error from errno and returns FALSE.
BOOL fail_errno(const std::string& native);

// True, with the last error set, when a failure a test injected covers one of
// the paths of this call (platform/win32/win32_file_faults.h).
bool injected_file_failure(testing::file_call call, LPCWSTR first, LPCWSTR second = nullptr);
// True while a test has every write fail (platform/testing.h).
bool file_writes_fail();

FILETIME filetime_from(const timespec& t);
uint64_t filetime_value(const FILETIME& t);

bool is_separator(char16_t c);

// The user's home folder (native): $HOME when it is an absolute path, else the
// account's home from the user database. Without either, a folder of this
// user's own under the system temporary folder ("/tmp/trelvash-<uid>", mode
// 700, refused when someone else made it); empty when even that fails.
std::string user_home_folder();
// The value of an environment variable naming a folder, or empty: relative
// values are ignored, as the base-directory rules ask.
std::string absolute_folder_from_environment(const char* name);

}  // namespace platform
