/*
 * Builds the quads for menu images, arrow buttons, scroll bars and the cursor, and answers hit
 * tests for the buttons and bars. The work is split in two: Update lays out corners in local
 * space, rounded to whole pixels, and Draw carries them through the parameter's transform into a
 * second array, applies the alpha and submits that. Bounds and hit tests are computed from the
 * fields and the transform, so they do not wait for an Update. The draws leave their vertex format
 * and stage 0 texture set, so each one sets its own first.
 */
#include "ui/appearances.h"

#include "ui/draw_state.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace menu2 {

namespace {

// The pixel a coordinate snaps to.
float s(float v) { return std::trunc(v + 0.5f); }

// Corners run clockwise from the top left, the order both the triangle fan and the scroll bar's
// index table rely on. The vertices get only rhw, colour and texture coordinates here; their place
// stays zero until transform_into fills it.
void set_white_quad(D3DXVECTOR3* p, TVertex* v, float x0, float y0, float x1, float y1, float u0, float v0,
                    float u1, float v1) {
    p[0] = {x0, y0, 0.0f};
    p[1] = {x1, y0, 0.0f};
    p[2] = {x1, y1, 0.0f};
    p[3] = {x0, y1, 0.0f};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) v[i] = {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, us[i], vs[i]};
}

// Reads the local corners and writes only x, y and z, so a piece can be drawn repeatedly under
// different transforms without the movement adding up.
void transform_into(const D3DXVECTOR3* positions, TVertex* vertices, size_t count, const D3DXMATRIX* m) {
    for (size_t i = 0; i < count; ++i) {
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &positions[i], m);
        vertices[i].x = t.x;
        vertices[i].y = t.y;
        vertices[i].z = t.z;
    }
}

// Half open: a point on an edge shared by two rectangles belongs to just one of them, and an empty
// rectangle contains nothing.
bool inside(const RECTF& r, float x, float y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }

// Two triangles per quad, built on the first call: 0 1 2 2 3 0, then the same plus 4 and plus 8.
const uint16_t* scroll_bar_indices() {
    static const auto table = [] {
        std::array<uint16_t, 18> t{};
        for (uint16_t k = 0; k < 3; ++k) {
            const uint16_t b = uint16_t(4 * k);
            const uint16_t pattern[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
            for (size_t i = 0; i < 6; ++i) t[6 * k + i] = pattern[i];
        }
        return t;
    }();
    return table.data();
}

// The turn maps (x, y) to (y, -x), so a point 10 down the vertical track, (0, 10), lands 10 to the
// right at (10, 0).
D3DXMATRIX orientation_of(int32_t orientation) {
    D3DXMATRIX m;
    if (orientation == 1) {
        D3DXMatrixRotationZ(&m, -1.5707964f);
    } else {
        D3DXMatrixIdentity(&m);
    }
    return m;
}

}  // namespace

// ------------------------------------------------------------------ image

CImageAppearance::~CImageAppearance() {
    if (d3d_texture) d3d_texture->Release();
}

bool CImageAppearance::SetImage(texture_ptr image, const RECTF* source) {
    if (image && image->texture) {
        // The new reference is taken before the old one is dropped, so setting the same image
        // again cannot free its texture in between.
        image->texture->AddRef();
        if (d3d_texture) d3d_texture->Release();
        d3d_texture = image->texture;
        const float iw = float(image->image_width), ih = float(image->image_height);
        const float tw = float(image->texture_width), th = float(image->texture_height);
        const auto factor = [](float used, float surface, float size) {
            // Texture coordinate per image pixel: an image 24 wide in a texture 32 wide gives (24
            // / 32) / 24 = 1/32, so its right edge maps to 0.75. A zero size falls back to FLT_MIN
            // instead of dividing by zero.
            const float f = surface > 0.0f && size > 0.0f ? (used / surface) / size : 0.0f;
            return std::isfinite(f) ? std::max(f, FLT_MIN) : FLT_MIN;
        };
        u_scale = factor(iw, tw, iw);
        v_scale = factor(ih, th, ih);
        texture = std::move(image);
        dirty = true;
        if (!source) {
            whole_image = true;
            left = top = 0.0f;
            right = iw;
            bottom = ih;
        } else {
            whole_image = false;
            left = source->left, top = source->top, right = source->right, bottom = source->bottom;
        }
        return true;
    }
    // The old quad stays in the arrays, but Update and Draw both stop at the null d3d_texture.
    whole_image = true;
    left = top = right = bottom = 0.0f;
    u_scale = v_scale = 1.0f;
    if (d3d_texture) d3d_texture->Release();
    d3d_texture = nullptr;
    texture.reset();
    return false;
}

void CImageAppearance::Update() {
    if (!d3d_texture) return;
    const float x0 = s(x), y0 = s(y);
    // The far corner is measured from the snapped near one, so a whole-number size survives any
    // fractional position: x 10.3 and width 24 give 10 and 34. The half pixel taken off below
    // lines texels up with Direct3D 9 pixel centres.
    const float x1 = s(x0 + right - left), y1 = s(y0 + bottom - top);
    set_white_quad(positions, vertices, x0 - 0.5f, y0 - 0.5f, x1 - 0.5f, y1 - 0.5f, left * u_scale, top * v_scale,
                   right * u_scale, bottom * v_scale);
}

void CImageAppearance::Draw(SAppearanceParam& param) {
    if (!d3d_texture || !(param.alpha > 0.0f)) return;
    IDirect3DDevice9* d = ui_device();
    if (!d) return;
    d->SetFVF(TVertex_FVF);
    d->SetTexture(0, d3d_texture);
    transform_into(positions, vertices, 4, param.GetTransform());
    SetQuadAlpha(vertices, 4, param.alpha);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, sizeof(TVertex));
}

// ----------------------------------------------------------------- button

void CButtonAppearance::Draw(SAppearanceParam& param) {
    DrawAppearance(images[std::clamp(state, 0, 2)], param);
}

RECTF CButtonAppearance::GetBounds(SAppearanceParam& param) {
    // Image 0 is used whatever the state, so the clickable area stays put while the images of
    // states 1 and 2 are drawn shifted.
    const CImageAppearance& i = images[0];
    return TransformRect(param, i.x, i.y, i.right - i.left, i.bottom - i.top);
}

bool CButtonAppearance::HitTest(float px, float py, SAppearanceParam& param) {
    return inside(GetBounds(param), px, py);
}

CStandardButtonAppearance::CStandardButtonAppearance(int32_t direction) { Build(direction); }

void CStandardButtonAppearance::Build(int32_t d) {
    if (d < 0 || d > 3) return;
    texture_ptr image = GetFrameImage(d == 0 || d == 2 ? 4 : 5);
    if (!image || !image->texture) return;
    // The pieces are halves or quarters of the image, inset by one pixel from their neighbours. In
    // a 32 by 32 image direction 0 takes (17, 17) to (31, 31) and direction 1 takes (1, 1) to (15,
    // 31).
    const int32_t w2 = int32_t(image->image_width) / 2, h2 = int32_t(image->image_height) / 2;
    const int32_t h = int32_t(image->image_height);
    int32_t r[4];
    switch (d) {
    case 0: r[0] = w2 + 1, r[1] = h2 + 1, r[2] = 2 * w2 - 1, r[3] = 2 * h2 - 1; break;
    case 2: r[0] = 1, r[1] = h2 + 1, r[2] = w2 - 1, r[3] = 2 * h2 - 1; break;
    case 1: r[0] = 1, r[1] = 1, r[2] = w2 - 1, r[3] = h - 1; break;
    default: r[0] = w2 + 1, r[1] = 1, r[2] = 2 * w2 - 1, r[3] = h - 1; break;
    }
    const RECTF source{float(r[0]), float(r[1]), float(r[2]), float(r[3])};
    const float ox = -float(r[2] - r[0]) / 2.0f, oy = -float(r[3] - r[1]) / 2.0f;
    // For a 14 by 14 piece the three states start at (-7, -7), (-6, -5) and (-8, -9).
    const float at[3][2] = {{ox, oy}, {ox + 1.0f, oy + 2.0f}, {ox - 1.0f, oy - 2.0f}};
    for (int i = 0; i < 3; ++i) {
        CImageAppearance& piece = images[i];
        (void)piece.SetImage(image, &source);
        if (piece.dirty || piece.x != at[i][0] || piece.y != at[i][1]) {
            piece.x = at[i][0];
            piece.y = at[i][1];
            piece.dirty = true;
        }
    }
}

// ------------------------------------------------------------- scroll bar

CScrollBarAppearance::CScrollBarAppearance(int32_t orientation, float length)
    : orientation(orientation), length(length) {
    position = std::clamp(position, minimum, maximum);
}

// The hit rectangles follow the new value at once, since part_rect reads it directly; the drawn
// quads turn only at the next Update, which is why dirty is set too.
void CScrollBarAppearance::SetOrientation(int32_t value) {
    if (value == orientation) return;
    orientation = value;
    orientation_changed = true;
    dirty = true;
}

bool CScrollBarAppearance::HitThumb(float px, float py, SAppearanceParam& p) { return inside(GetThumbRect(p), px, py); }
bool CScrollBarAppearance::HitTrack(float px, float py, SAppearanceParam& p) { return inside(GetTrackRect(p), px, py); }
bool CScrollBarAppearance::HitBefore(float px, float py, SAppearanceParam& p) {
    return inside(GetBeforeRect(p), px, py);
}
bool CScrollBarAppearance::HitAfter(float px, float py, SAppearanceParam& p) { return inside(GetAfterRect(p), px, py); }

CStandardScrollBarAppearance::CStandardScrollBarAppearance(float offset_x, float offset_y, float s0, float s1,
                                                           float s2, float s3, int32_t orientation, float length)
    : CScrollBarAppearance(orientation, length), offset_x(offset_x), offset_y(offset_y), s0(s0), s1(s1), s2(s2),
      s3(s3), texture(GetFrameImage(4)) {
    (void)scroll_bar_indices();
    D3DXMatrixIdentity(&orientation_matrix);
}

void CStandardScrollBarAppearance::image_size(float& w, float& h) const {
    if (texture && texture->image_width > 0 && texture->image_height > 0) {
        w = float(texture->image_width);
        h = float(texture->image_height);
    } else {
        w = h = 16.0f;
    }
}

float CStandardScrollBarAppearance::ThumbStart() const {
    if (maximum == minimum) return 0.0f;
    // The thumb travels over what its own length leaves free. Length 200, ratio 0.25, range 0 to
    // 100 and position 50 give 50 * 150 / 100 = 75; position 100 gives 150, where the thumb ends
    // exactly at 200.
    return float(position - minimum) * (length - length * thumb_ratio) / float(maximum - minimum);
}

void CStandardScrollBarAppearance::Update() {
    float w, h;
    image_size(w, h);
    const float w2 = w / 2.0f, h2 = h / 2.0f;
    const float L = length, r = thumb_ratio, start = ThumbStart();
    const float X = offset_x - std::trunc(w2 * 0.5f), Y = offset_y;
    quad_count = 0;
    const bool drawable = texture && texture->texture;
    const auto quad = [&](float a, float n, float u, float v, float du, float dv) {
        // With no texture quad_count stays 0, and Draw relies on that to skip the bar.
        if (!drawable) return;
        const float x0 = s(X), x1 = s(s(X) + w2);
        const float y0 = s(Y + a), y1 = s(s(Y + a) + n);
        const int q = quad_count++;
        set_white_quad(&positions[4 * q], &vertices[4 * q], x0 - 0.5f, y0 - 0.5f, x1 - 0.5f, y1 - 0.5f, u, v, u + du,
                       v + dv);
    };
    float t = 0.0f;
    // A thumb that rounds to zero pixels gets no body; t stays 0 and the two caps meet at its
    // start.
    if (L * r > 0.0f && std::trunc(L * r + 0.5f) > 0.0f) {
        t = std::trunc(L * r + 0.5f);
        // The body comes from the right half of the image, starting one row down. With h 32, a 50
        // pixel thumb stretches 14 rows (13 + 1), while a 5 pixel one takes only 6, so short
        // thumbs are not squeezed.
        quad(start, t, 0.5f, 1.0f / h, 0.5f, std::min(std::trunc(h2 - 2.5f) / h, t / h) + 1.0f / h);
    }
    // The caps lie outside the thumb's length, so at the start of the track the first one covers
    // -h/4 to 0.
    quad(start - h / 4.0f, h / 4.0f, 0.0f, 0.0f, 0.5f, 0.25f);
    quad(start + t, h / 4.0f, 0.0f, 0.25f, 0.5f, 0.25f);
    if (orientation_changed) {
        orientation_matrix = orientation_of(orientation);
        orientation_changed = false;
    }
    // Turning in place is sound only because the corners were laid out afresh above; otherwise
    // each Update would add another quarter turn.
    for (int i = 0; i < 4 * quad_count; ++i) {
        D3DXVECTOR3 t3;
        D3DXVec3TransformCoord(&t3, &positions[i], &orientation_matrix);
        positions[i] = t3;
    }
}

void CStandardScrollBarAppearance::Draw(SAppearanceParam& param) {
    if (quad_count == 0 || !(param.alpha > 0.0f) || !texture || !texture->texture) return;
    IDirect3DDevice9* d = ui_device();
    if (!d) return;
    d->SetTexture(0, texture->texture);
    d->SetFVF(TVertex_FVF);
    const uint32_t n = uint32_t(quad_count);
    transform_into(positions, vertices, 4 * n, param.GetTransform());
    SetQuadAlpha(vertices, 4 * n, param.alpha);
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4 * n, 2 * n, scroll_bar_indices(), D3DFMT_INDEX16, vertices,
                              sizeof(TVertex));
}

RECTF CStandardScrollBarAppearance::part_rect(SAppearanceParam& param, float a0, float a1) {
    float w, h;
    image_size(w, h);
    const float w2 = w / 2.0f;
    const D3DXMATRIX o = orientation_of(orientation);
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &o, param.GetTransform());
    // Two opposite corners are enough for quarter turns. The turn can swap which one is smaller,
    // so the result is sorted; unsorted, inside would reject every point.
    const D3DXVECTOR3 p0{-w2 * s0, a0, 0.0f}, p1{w2 * s2, a1, 0.0f};
    D3DXVECTOR3 t0, t1;
    D3DXVec3TransformCoord(&t0, &p0, &m);
    D3DXVec3TransformCoord(&t1, &p1, &m);
    return {std::min(t0.x, t1.x), std::min(t0.y, t1.y), std::max(t0.x, t1.x), std::max(t0.y, t1.y)};
}

RECTF CStandardScrollBarAppearance::GetThumbRect(SAppearanceParam& param) {
    float w, h;
    image_size(w, h);
    // The before, thumb and after rectangles share their edges and together fill the track
    // rectangle. With length 200, start 75, thumb 50, h 32 and s1 = s3 = 0.5 they run -8 to 67, 67
    // to 133 and 133 to 208. At either end of the range the before or after part becomes empty.
    const float h2 = h / 2.0f, start = ThumbStart();
    return part_rect(param, start - h2 * s1, start + length * thumb_ratio + h2 * s3);
}

RECTF CStandardScrollBarAppearance::GetTrackRect(SAppearanceParam& param) {
    float w, h;
    image_size(w, h);
    const float h2 = h / 2.0f;
    return part_rect(param, -h2 * s1, length + h2 * s3);
}

RECTF CStandardScrollBarAppearance::GetBeforeRect(SAppearanceParam& param) {
    float w, h;
    image_size(w, h);
    const float h2 = h / 2.0f, start = ThumbStart();
    return part_rect(param, -h2 * s1, start - h2 * s1);
}

RECTF CStandardScrollBarAppearance::GetAfterRect(SAppearanceParam& param) {
    float w, h;
    image_size(w, h);
    const float h2 = h / 2.0f, start = ThumbStart();
    return part_rect(param, start + length * thumb_ratio + h2 * s3, length + h2 * s3);
}

// ----------------------------------------------------------------- cursor

void CStandardCursorAppearance::RestartPulse() {
    // Clock 0 is the brightest point of the pulse. The colours are copied here as well because
    // Draw does not recompute them for a fixed_colour cursor.
    clock = 0.0;
    for (D3DCOLOR& c : vertex_colours) c = colours[std::clamp(state, 0, 2)];
}

void CStandardCursorAppearance::SetCell(int32_t column, int32_t row) {
    // Without this test, passing the same cell repeatedly would hold the pulse at its brightest.
    if (column == cell_column && row == cell_row) return;
    cell_column = column;
    cell_row = row;
    RestartPulse();
}

void CStandardCursorAppearance::Update() {
    const float r = s(width) - 0.5f, b = s(height) - 0.5f;
    positions[0] = {-0.5f, -0.5f, 0.0f};
    positions[1] = {r, -0.5f, 0.0f};
    positions[2] = {r, b, 0.0f};
    positions[3] = {-0.5f, b, 0.0f};
}

void CStandardCursorAppearance::Draw(SAppearanceParam& param) {
    const D3DCOLOR entry = colours[std::clamp(state, 0, 2)];
    if (!(param.alpha > 0.0f) || (entry >> 24) == 0) return;
    if (!fixed_colour) {
        const double A = double(entry >> 24);
        // With alpha 255 and clock 0.5, |cos 1| is about 0.54, which gives 138. The alpha reaches
        // zero and rises again every pi / 2 of clock.
        const double a = std::clamp(std::trunc(A / 255.0 * std::fabs(std::cos(2.0 * clock)) * 255.0 + 0.5), 0.0, 255.0);
        for (D3DCOLOR& c : vertex_colours) c = (D3DCOLOR(a) << 24) | (entry & 0x00FFFFFF);
    }
    if ((vertex_colours[0] >> 24) == 0) return;
    IDirect3DDevice9* d = ui_device();
    if (!d) return;
    DWORD saved_blend = 0;
    // The old blend factor is put back only if it could be read. The vertex format and the emptied
    // texture stage are not restored.
    const bool read = d->GetRenderState(D3DRS_DESTBLEND, &saved_blend) == D3D_OK;
    d->SetRenderState(D3DRS_DESTBLEND, DWORD(dest_blend));
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d->SetTexture(0, nullptr);
    const D3DXMATRIX* m = param.GetTransform();
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &positions[i], m);
        D3DCOLOR c = vertex_colours[i];
        // The fade is applied to a copy, so vertex_colours keeps the unfaded pulse: 138 at half
        // opacity is drawn as 69.
        if (param.alpha < 1.0f) {
            const float a = std::clamp(std::trunc(float(c >> 24) / 255.0f * param.alpha * 255.0f + 0.5f), 0.0f, 255.0f);
            c = (D3DCOLOR(a) << 24) | (c & 0x00FFFFFF);
        }
        vertices[i] = {t.x, t.y, t.z, 1.0f, c};
    }
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, sizeof(vertex_t));
    if (read) d->SetRenderState(D3DRS_DESTBLEND, saved_blend);
}

}  // namespace menu2
