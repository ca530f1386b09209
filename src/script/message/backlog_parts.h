#pragma once

// What the backlog's input and drawing share: its colours, its measures from
// the message area, and the one-quad planes it draws with.

#include "device/plane.h"
#include "device/texture.h"
#include "platform/win32.h"

#include <cstdint>

namespace backlog_view {

inline constexpr double kFadeSeconds = 0.2;
inline constexpr D3DCOLOR kBackColour = 0x80000000u;
inline constexpr D3DCOLOR kHighlightColour = 0xC00000A0u;
inline constexpr D3DCOLOR kTextShadow = 0x101010u;
// The column of the row text is this many full-width characters wide.
inline constexpr int32_t kColumns = 28;

// The backlog's measures, from the drawing area and the base character size.
struct geometry {
    int32_t L, T, R, B;
    int32_t cell, LH, rowH, x0, y0;
    double scale;
};

geometry measure();

int32_t clamp_alpha(double value);

template <class T> void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// A plane of one quad from (l, t) to (r, b) in screen pixels, its vertices
// half a pixel up and left, showing `source` of the texture (null: none).
D3DPlane* quad_plane(const char* name, D3DTexture* texture, const RECT& screen, const RECT& source,
                     D3DCOLOR colour);

// The vertices are written again only when the alpha changes.
void set_alpha(D3DPlane* plane, int32_t alpha);

}  // namespace backlog_view
