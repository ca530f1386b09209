// Dates, times and byte-order mapping of the Win32 stand-in, for the callers
// that show a save's time or read a UTF-16 text file.
//
// Promises:
//   - Local time is the C library's time zone (TZ); FileTimeToLocalFileTime
//     shifts a UTC FILETIME by that zone's offset at that instant.
//   - GetDateFormatA and GetTimeFormatA know only the user's default formats,
//     the same for every locale id: "yyyy/MM/dd" and "H:mm:ss". A flag, a
//     picture or a date outside the SYSTEMTIME ranges fails with
//     ERROR_INVALID_PARAMETER; a null time formats the current local time.
//     Both answer the characters written with the terminating zero, or the
//     size needed when `size` is 0; a buffer too small fails with
//     ERROR_INSUFFICIENT_BUFFER.
//   - LCMapStringW knows LCMAP_BYTEREV only: every 16-bit unit has its two
//     bytes swapped; other flags fail with ERROR_INVALID_FLAGS.
#pragma once

#include "platform/win32/win32_base.h"

using LCID = DWORD;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr DWORD LCMAP_BYTEREV = 0x00000800;

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out);
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR picture, LPSTR buffer, int size);
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR picture, LPSTR buffer, int size);
// `length` -1: up to the terminating zero (counted in the answer). The units
// written, or needed when `size` is 0.
int LCMapStringW(LCID locale, DWORD flags, LPCWSTR source, int length, LPWSTR out, int size);
