// Colours of the GDI stand-in: solid brushes and the text and background
// colours of a device context, which the dialog views ask a dialog for
// (WM_CTLCOLORSTATIC) when they draw a read-only control.
//
// Promises:
//   - A brush is a handle of its colour until DeleteObject deletes it.
//   - A context's colours start as black text on white, opaque; the setters
//     return the previous value.
//
// Thread-safe.
#pragma once

#include "platform/gdi/gdi_font.h"

using COLORREF = DWORD;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

HBRUSH CreateSolidBrush(COLORREF colour);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);

namespace platform {
// The colour of a live brush; false for anything else.
bool brush_colour(HBRUSH brush, COLORREF* colour);
struct dc_colours {
    COLORREF text = 0, background = 0xFFFFFF;
    int mode = OPAQUE;
};
dc_colours colours_of(HDC dc);
// Deletes a brush made here; false when `object` is none.
bool delete_brush(HGDIOBJ object);
}  // namespace platform
