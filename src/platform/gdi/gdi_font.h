// GDI fonts of the platform stand-in: logical fonts, selection into a device
// context, text metrics and the installed-face enumeration.
//
// Promises:
//   - A logical font's height below 0 is the character (em) height in
//     pixels, above 0 the cell height (ascent plus descent), 0 a 12-pixel em.
//     A width other than 0 is the width of a half-width character: the em
//     is stretched to twice the width.
//   - The face is looked up by name (platform/gdi/gdi_face.h): the Japanese
//     faces the game names are the IPA faces; a face that is not installed
//     is substituted, as GDI does, but EnumFontFamiliesA does not report it.
//   - tmPitchAndFamily has TMPF_FIXED_PITCH set for a variable-pitch face
//     (the bit's name says the opposite; GDI has always set it so), and
//     TMPF_VECTOR | TMPF_TRUETYPE for every face.
//   - Any context from GetDC or CreateDCW can hold a selected font; a context
//     without one measures with the substitute face at 12 pixels.
//
// Thread-safe.
#pragma once

#include "platform/win32/win32_base.h"

constexpr int LF_FACESIZE = 32;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;

constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;

constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;

constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

// The 60-byte logical font record; the registry stores it as these bytes.
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60);

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// The outline metrics callers read: the text metrics and the em square.
struct OUTLINETEXTMETRICA {
    UINT otmSize;
    TEXTMETRICA otmTextMetrics;
    UINT otmEMSquare;
    INT otmAscent;
    INT otmDescent;
};

struct HFONT__;
using HFONT = HFONT__*;
using HGDIOBJ = void*;

HFONT CreateFontIndirectA(const LOGFONTA* font);
// Selects a font into a context and returns the one selected before (null
// when none was); null for a context or font that does not exist.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a font (a font still selected stays usable by that context until
// it is replaced, then goes).
BOOL DeleteObject(HGDIOBJ object);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// The name of the face the context's font really draws with (code page 932):
// a name that is an alias of another family, or is not installed and drawn
// with the substitute, gives that family's own name. Copies at most
// `count` - 1 characters and a terminator and returns the characters
// copied with it; with no buffer, the count needed. 0 on failure.
int GetTextFaceA(HDC dc, int count, LPSTR name);
// With no buffer (or size 0): the size needed. Otherwise fills the record
// when `size` holds it and returns the size written; 0 on failure.
UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics);

struct SIZE {
    LONG cx, cy;
};
// The width of the text's characters (code page 932) laid end to end and the
// font's cell height, in pixels.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);

using FONTENUMPROCA = int (*)(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD type, LPARAM data);
// Calls `proc` once for the named face when it is installed and returns its
// answer; 1 (without a call) when it is not installed or no name is given.
int EnumFontFamiliesA(HDC dc, LPCSTR face, FONTENUMPROCA proc, LPARAM data);
