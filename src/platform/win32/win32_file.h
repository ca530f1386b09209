// Files and folders of the Win32 stand-in, over POSIX.
//
// Promises:
//   - Paths are UTF-16; backslashes and slashes both separate components.
//   - When a path does not exist as written, each component is looked up
//     without regard to case (as on Windows); the first existing spelling in
//     name order wins. A component that exists nowhere is kept as written, so
//     creating "Save\A.dat" in an existing "save" folder creates "save/A.dat".
//   - Sharing modes are honoured between handles of this process: an open
//     that the share mode of an open handle (or whose own share mode) does not
//     allow fails with ERROR_SHARING_VIOLATION. Between processes, an open
//     without sharing excludes every other open without sharing.
//   - FlushFileBuffers puts the file on disk; when nothing was written to it
//     through this process's handles since the handle's last flush, it costs
//     nothing (writes of other processes are theirs to flush).
//   - Errors are the Windows codes callers test: ERROR_FILE_NOT_FOUND for a
//     missing file in an existing folder, ERROR_PATH_NOT_FOUND for a missing
//     folder, ERROR_FILE_EXISTS / ERROR_ALREADY_EXISTS, ERROR_ACCESS_DENIED
//     (also for opening a folder as a file), ERROR_NO_MORE_FILES.
//   - File times are FILETIME: 100-ns units since 1601-01-01 UTC.
#pragma once

#include "platform/win32/win32_base.h"
#include "platform/win32/win32_handle.h"

#include <string>
#include <string_view>

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

// Access.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Sharing.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes and hints.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
// Seek origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
// MoveFileExW flags.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

// Access 0 opens for neither reading nor writing (attributes only). Flags:
// the random-access and sequential-scan hints are passed on as advice; other
// flags and attributes are accepted and ignored. OPEN_ALWAYS and CREATE_ALWAYS
// set ERROR_ALREADY_EXISTS when the file was there.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Reads until `toRead` bytes or the end of the file (TRUE with a short count).
// Overlapped I/O is not supported: `overlapped` must be null.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED* overlapped);
// Without `distanceHigh` the distance is a signed 32-bit value. Returns the
// low part of the new position, or INVALID_SET_FILE_POINTER with the last
// error set (the last error is ERROR_SUCCESS after a success).
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL FlushFileBuffers(HANDLE file);

// Creates "<folder>\<first 3 chars of prefix><hex number>.tmp". With `unique` 0 a free
// number is chosen and the file is created empty; otherwise the name is only
// made. Returns the number, 0 on failure (ERROR_DIRECTORY for a folder that
// does not exist). `out` holds at least MAX_PATH characters.
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR out);
// Renames atomically. With MOVEFILE_COPY_ALLOWED a move across file systems
// copies (into a temporary name beside the target, then renamed over it) and
// deletes the source. MOVEFILE_WRITE_THROUGH returns after the move is on disk.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL DeleteFileW(LPCWSTR path);
// Copies a file's bytes, permission bits and times into a new file beside the
// target that is then renamed over it, so a failed copy leaves the target as
// it was. With `failIfExists` an existing target is kept and the call fails
// with ERROR_FILE_EXISTS.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
// FILE_ATTRIBUTE_READONLY removes the write permission bits, its absence
// gives the owner's back; the other attributes have no POSIX counterpart
// and are accepted and ignored.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* security);
DWORD GetFileAttributesW(LPCWSTR path);

// Lists the entries of a folder whose names match the last component of
// `pattern` (see match_pattern; a name without a dot also matches when it
// would with a dot appended, so "*.*" lists every name). Entries come in name order; "." and
// ".." are never listed. Failure: INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND (no match) or ERROR_PATH_NOT_FOUND (no folder).
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

// -1, 0 or 1 as a is earlier than, equal to or later than b.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

namespace platform {

// The native (UTF-8, '/'-separated) form of a path, each component resolved
// without regard to case when the path does not exist as written.
std::string native_path(std::u16string_view path);
// A native path as UTF-16 (invalid UTF-8 bytes become U+FFFD); the second form
// with backslash separators, as the layer hands paths to Windows callers.
std::u16string wide_path(std::string_view native);
std::u16string windows_path(std::string_view native);

// Upper case of one UTF-16 unit by the full Unicode simple mapping, the same
// for every caller: lookups in the file system and in archives agree.
char16_t to_upper(char16_t c);
void to_upper(std::u16string& text);
// Wildcard match over whole names: "*" any run of units (also none), "?"
// exactly one unit, any other unit equal without regard to case.
bool match_pattern(std::u16string_view pattern, std::u16string_view name);

// Where a file is replaced through a temporary file, the replacement must land
// where the old file really is and let the same people read it:
// The file a path leads to: when its last component is a symbolic link, the
// link's target (links to links followed; a relative target is taken from
// the link's folder; the target need not exist yet); otherwise the path as
// given. Empty for a chain of links that does not end.
std::u16string final_file_path(std::u16string_view path);
// Gives an open file the permission bits of the existing file at `like`.
// TRUE also when there is no such file (nothing to keep).
BOOL keep_file_permissions(LPCWSTR like, HANDLE file);

}  // namespace platform
