// Locales of the Win32 stand-in and of its C runtime layer.
//
// Promises:
//   - Each thread has a thread locale, at first the user's default (1041
//     when $LANG names Japanese, else 1033); SetThreadLocale takes any locale
//     id but 0. Text conversion does not follow it: the layer's ANSI code
//     page is 932 whatever the locale.
//   - GetUserDefaultLocaleName gives the language and region of $LANG as
//     "ll-CC" ("ja_JP.UTF-8" -> "ja-JP"); "C", "POSIX" or no $LANG give
//     "en-US".
//   - crt::setlocale is the runtime's setlocale: it keeps its own locale
//     names ("C" at first) and never changes the C library's locale, which
//     stays "C" so that number formatting and parsing elsewhere keep working.
//     It takes "C", "" (the user's default) and names of the form
//     "Language_Country.CodePage" ("JPN_JPN.932"); categories are those of
//     <clocale>. The locale is process-wide: _configthreadlocale records
//     whether a thread asked for its own, and nothing more.
//   - _setmbcp(_MB_CP_LOCALE) takes the code page of the LC_CTYPE name (0
//     for "C"); _getmbcp answers the code page set last (0 at first).
#pragma once

#include "platform/win32/win32_base.h"

#include <string>

using LCID = DWORD;

BOOL SetThreadLocale(LCID locale);
LCID GetThreadLocale();

constexpr int LOCALE_NAME_MAX_LENGTH = 85;
// Characters written with the terminating zero; 0 with
// ERROR_INSUFFICIENT_BUFFER when `size` is too small.
int GetUserDefaultLocaleName(LPWSTR name, int size);

constexpr int _ENABLE_PER_THREAD_LOCALE = 0x1;
constexpr int _DISABLE_PER_THREAD_LOCALE = 0x2;
// 0 asks; returns the calling thread's setting before the call, or -1 for a
// value other than 0, 1 or 2.
int _configthreadlocale(int type);

namespace crt {
// The name now in force for `category` (LC_ALL: the common name, or the
// names of the categories joined by ';' when they differ), or null when the
// category or the name is refused.
const char* setlocale(int category, const char* locale);
}  // namespace crt

constexpr int _MB_CP_SBCS = 0;
constexpr int _MB_CP_OEM = -2;
constexpr int _MB_CP_ANSI = -3;
constexpr int _MB_CP_LOCALE = -4;
// 0 on success, -1 for a code page the layer cannot convert.
int _setmbcp(int codePage);
int _getmbcp();

namespace platform {
// The language and region of $LANG as a locale name ("en-US" by default).
std::string user_locale_name();
}  // namespace platform
