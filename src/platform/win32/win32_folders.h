// Well-known folders and the shell's path helpers of the Win32 stand-in.
//
// Folders, given with backslash separators as Windows callers expect them
// ("\home\me\.local\share"; the file layer takes such paths):
//   - documents ("personal"): $XDG_DATA_HOME when it is an absolute path,
//     by default ~/.local/share (the home folder: $HOME when absolute, else
//     the account's; without one, a private folder of this user's under
//     /tmp, never one shared with other users);
//   - temporary: $TMPDIR, by default /tmp;
//   - program folder: the executable's folder, or the content folder the
//     program was given (set_program_folder).
// Tests move the documents and temporary folders with platform/testing.h.
//
// The path helpers treat '\' and '/' alike as separators and insert '\'.
#pragma once

#include "platform/win32/win32_base.h"

#include <string>
#include <string_view>

struct SECURITY_ATTRIBUTES;

constexpr int CSIDL_PERSONAL = 5;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD ERROR_BAD_PATHNAME = 161;

// The temporary folder with its trailing separator; returns its length, or the
// size needed (with the terminating zero) when `size` is too small.
DWORD GetTempPathW(DWORD size, LPWSTR out);
// Only CSIDL_PERSONAL is known (E_INVALIDARG otherwise). `out` holds MAX_PATH
// characters; the folder is given without a trailing separator.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR out);
// Creates a folder and every missing folder above it. ERROR_SUCCESS, or
// ERROR_ALREADY_EXISTS when it is there already, or the code of the failure.
int SHCreateDirectoryExW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES* security);

// The "." that starts the last component's extension, or the terminating zero.
// The narrow form walks code-page 932 text by characters (a trail byte is never
// a separator or a dot).
LPSTR PathFindExtensionA(LPCSTR path);
LPWSTR PathFindExtensionW(LPCWSTR path);
// FALSE for a rooted path ("\x", "/x"), a drive path ("C:x") or a network path.
BOOL PathIsRelativeA(LPCSTR path);
BOOL PathIsRelativeW(LPCWSTR path);
BOOL PathIsUNCW(LPCWSTR path);
// `file` when it is not relative, else `folder`, a separator when `folder`
// does not end with one, and `file`. `out` holds MAX_PATH characters; a longer
// result fails (null). "." and ".." are left for the file system to resolve.
LPWSTR PathCombineW(LPWSTR out, LPCWSTR folder, LPCWSTR file);
// Cuts the last component and the separator before it ("a\b" -> "a", "\b" -> "\").
BOOL PathRemoveFileSpecW(LPWSTR path);

namespace platform {

// Makes `folder` the program folder in place of the executable's folder (the
// content folder given on the command line). An empty text restores the default.
void set_program_folder(std::u16string_view folder);
// The folder set above (backslash separators, no trailing one), or empty.
std::u16string program_folder();
// The running program's file as Linux names it ("/usr/games/trelvash"):
// GetModuleFileNameW answers with a name inside the program folder instead.
// Empty when it cannot be read.
std::string executable_file();

// Makes `folder` (and the folders above it) when missing and checks that it
// is a real folder of this user's, not a link, that no other user may enter;
// a folder of ours with a wider mode is narrowed to 0700. False when the
// folder cannot be had that way: nothing may then be written into it.
bool private_folder(std::u16string_view folder);
// Deletes the regular files directly inside a private folder that belong to
// this user. Links (whatever they point at), folders and files of others are
// left alone, and a folder that is a link or not ours is not entered.
void remove_own_files(std::u16string_view folder);

}  // namespace platform
