// Character types of the Win32 stand-in (GetStringTypeExW, first type class).
//
// Promises: one WORD of C1_* bits per UTF-16 unit, the same for every locale.
//   - Exact for control characters (U+0000-U+001F, U+007F-U+009F), white space
//     and blanks (ASCII, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
//     U+2029, U+202F, U+205F, U+3000) and digits (ASCII and full-width).
//   - Letters with case and punctuation are classified in the ASCII, Latin-1
//     and full-width forms ranges; the Greek, Cyrillic, kana, CJK and Hangul
//     blocks count as letters without case. Everything else except the
//     non-characters U+FFFE/U+FFFF is only C1_DEFINED.
//   - Length -1 classifies up to, not including, the terminating zero.
#pragma once

#include "platform/win32/win32_base.h"

using LCID = DWORD;

constexpr DWORD CT_CTYPE1 = 0x0001;

constexpr WORD C1_UPPER = 0x0001;
constexpr WORD C1_LOWER = 0x0002;
constexpr WORD C1_DIGIT = 0x0004;
constexpr WORD C1_SPACE = 0x0008;
constexpr WORD C1_PUNCT = 0x0010;
constexpr WORD C1_CNTRL = 0x0020;
constexpr WORD C1_BLANK = 0x0040;
constexpr WORD C1_XDIGIT = 0x0080;
constexpr WORD C1_ALPHA = 0x0100;
constexpr WORD C1_DEFINED = 0x0200;

// Fails with ERROR_INVALID_FLAGS for another type class, ERROR_INVALID_PARAMETER
// for a null text or result, or a length of 0 or below -1.
BOOL GetStringTypeExW(LCID locale, DWORD infoType, LPCWSTR src, int srcLength, WORD* charTypes);
