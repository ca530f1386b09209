// The font dialog of the Win32 stand-in: ChooseFontA as a dialog of the
// control model (platform/win32/win32_dialog.h, template 1543), listing the
// installed scalable faces (platform/gdi/gdi_face.h) with the four styles GDI
// makes of every face ("標準", "斜体", "太字", "太字 斜体").
//
// Promises:
//   - Controls: face list 1136, style list 1137, size list 1138, colour list
//     1139 (hidden), script list 1140, OK 1 and cancel 2.
//   - With CF_INITTOLOGFONTSTRUCT the face, weight and italic of the given
//     LOGFONTA are selected. With CF_ENABLEHOOK the hook sees WM_INITDIALOG
//     (lParam the CHOOSEFONTA) after the dialog has filled its lists, and
//     every other message before the dialog; a nonzero answer keeps the
//     dialog's own handling away. Messages posted to the dialog are handled
//     after each action of the user.
//   - OK writes the face name, lfWeight (700 for a bold style, else 400) and
//     lfItalic into the LOGFONTA and answers TRUE; cancelling leaves it and
//     answers FALSE. The other fields keep what the caller gave.
//
// Main thread only.
#pragma once

#include "platform/gdi/gdi_font.h"
#include "platform/win32/win32_dialog.h"

using LPCFHOOKPROC = UINT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct CHOOSEFONTA {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LOGFONTA* lpLogFont;
    INT iPointSize;
    DWORD Flags;
    DWORD rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    HINSTANCE hInstance;
    LPSTR lpszStyle;
    WORD nFontType;
    WORD ___MISSING_ALIGNMENT__;
    INT nSizeMin;
    INT nSizeMax;
};

constexpr DWORD CF_SCREENFONTS = 0x00000001, CF_ENABLEHOOK = 0x00000008, CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_TTONLY = 0x00040000, CF_SCALABLEONLY = 0x00020000, CF_FORCEFONTEXIST = 0x00010000;
constexpr DWORD CF_SCRIPTSONLY = 0x00000400, CF_SELECTSCRIPT = 0x00400000, CF_NOVERTFONTS = 0x01000000;

BOOL ChooseFontA(CHOOSEFONTA* choose);

namespace platform {
inline constexpr WORD kFontDialogTemplate = 1543;
}  // namespace platform
