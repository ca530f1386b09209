#pragma once

// What the font's sources share beyond the font's own interface: the device
// its glyph textures live on, the GDI+ brushes the glyphs are drawn with, and
// the per-face facts remembered across fonts.

#include "device/font.h"
#include "platform/win32.h"

#include <cstdint>

namespace font_shared {

IDirect3DTexture9* texture2d(D3DTexture* t);
void release_texture(D3DTexture*& t);

// The character of a code as UTF-16, remembered by code; 0 when the thread
// code page has none.
int to_wide(int32_t code, WCHAR out[2]);
bool is_wide_space(WCHAR c);

// The ink box of one character, in whole pixels.
bool ink_box(Gdiplus::Graphics* graphics, const Gdiplus::Font* font, const Gdiplus::StringFormat* format, WCHAR c,
             Gdiplus::RectF* box);

// Null until GDI+ has started.
Gdiplus::SolidBrush* white_brush();
Gdiplus::SolidBrush* black_brush();

// A face's fixed advance (0 when its characters differ in width), measured
// once per face and kept until the caches are reset.
int32_t fixed_advance(const LOGFONTA& lf, int32_t (*measure)(const LOGFONTA&));

// The covered texels of every ANSI table entry, from the locked ANSI texture.
void record_ansi_ink(D3DFont::SSharedObject& s, const D3DLOCKED_RECT& locked, D3DFORMAT format);

}  // namespace font_shared
