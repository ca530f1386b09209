// Code pages and text conversion over iconv. The ANSI and thread code page is
// 932 (Japanese), because the program runs with a Japanese thread locale.
#pragma once

#include "platform/win32/win32_base.h"

#include <string>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_SYMBOL = 42;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x01;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

constexpr UINT MAX_DEFAULTCHAR = 2;
constexpr UINT MAX_LEADBYTES = 12;

struct CPINFOEXW {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
    WCHAR UnicodeDefaultChar;
    UINT CodePage;
    WCHAR CodePageName[MAX_PATH];
};

UINT GetACP();
UINT GetOEMCP();

// srcLen -1 converts up to and including the terminating zero. dstLen 0 asks
// for the size needed. Returns the count written (or needed), 0 on failure with
// the last error set: ERROR_INVALID_PARAMETER for a code page iconv does not
// know, ERROR_INSUFFICIENT_BUFFER when the output does not fit,
// ERROR_NO_UNICODE_TRANSLATION for invalid input under MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
BOOL GetCPInfoExW(UINT codePage, DWORD flags, CPINFOEXW* info);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE c);
// The character after the one at `p` in the ANSI code page: a lead byte
// followed by a byte that is not the end steps two, anything else one; the
// end of the text stays where it is.
LPSTR CharNextA(LPCSTR p);
// Case-insensitive comparison of two texts in the ANSI code page: ASCII
// letters fold to one case, a double-byte character compares as itself.
// Negative, 0 or positive as the first sorts before, equal to or after the
// second.
int lstrcmpiA(const char* a, const char* b);

namespace platform {
// A NUL-terminated UTF-16 text in a code page; empty for null, an empty text
// or a failed conversion.
std::string narrowed(const char16_t* wide, UINT code_page);
}  // namespace platform
