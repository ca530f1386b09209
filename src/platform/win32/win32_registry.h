// The registry: a per-user store of keys holding typed values, with the
// Windows calling conventions (LONG results that are system error codes).
//
// Promises:
//   - Key paths and value names compare without regard to case, as on
//     Windows; a key keeps the spelling it was created with.
//   - Each predefined root (HKEY_CURRENT_USER, ...) is its own tree.
//   - Every change is on disk when the call returns: the whole store is
//     written to a temporary file and renamed over the store file. A change
//     that cannot be written is undone and the call fails (ERROR_ACCESS_DENIED).
//   - A missing store file counts as an empty registry. One that cannot be
//     read (not a regular file, far too large) or is damaged does too; a
//     damaged one is first kept beside it as "registry.dat.damaged". Such
//     problems, and a store that cannot be written, are told to the notice
//     sink (set_registry_notice_sink), a store that cannot be written once
//     until a write succeeds again.
//   - Value data is kept as the bytes given, whatever the type: the narrow
//     functions store text values in the caller's code page and give them back
//     unchanged.
//   - Handles check their access: querying needs KEY_QUERY_VALUE, changing a
//     value KEY_SET_VALUE (ERROR_ACCESS_DENIED otherwise). A handle that was
//     never opened or is already closed gives ERROR_INVALID_HANDLE.
// The store lives in $XDG_CONFIG_HOME/trelvash/registry when that variable
// is an absolute path, else in ~/.config/trelvash/registry (the home folder
// as the documents folder finds it); tests move it with platform/testing.h.
#pragma once

#include "platform/win32/win32_base.h"

struct SECURITY_ATTRIBUTES;

using REGSAM = DWORD;

// Predefined roots: fixed handle values, never closed.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000u)));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u)));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u)));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000003u)));
inline const HKEY HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000005u)));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

// Dispositions reported by RegCreateKeyExW.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key below `key` (a null or empty sub-key opens `key`
// itself again). ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
// Opens the key, creating it and every missing key above it first.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES* security, HKEY* result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);

// A null or empty name is the key's default value. With `data` null only the
// type and size are reported. When the value is larger than *dataSize the
// call gives ERROR_MORE_DATA, reports the size needed and leaves `data` as it
// was. A missing value gives ERROR_FILE_NOT_FOUND.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
// ERROR_FILE_NOT_FOUND when the value does not exist.
LONG RegDeleteValueA(HKEY key, LPCSTR name);

namespace platform {

// Where problems with the store file go, one line each; lines from before a
// sink was set (up to 16) are told when it is. Null keeps them waiting.
void set_registry_notice_sink(void (*sink)(const char16_t* line));

}  // namespace platform
