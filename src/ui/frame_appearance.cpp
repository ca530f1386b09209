/*
 * Builds and draws nine-piece frames from shared images and a block of metrics, and works out
 * where a grid menu's bars and arrows stand from the same metrics. A frame's Update turns size,
 * scale and border into quads in the frame's own pixels, and Draw sends those quads through the
 * parameter's transform, so a move or a fade needs no rebuild. DrawAppearance joins the two and
 * runs Update ahead of Draw when the dirty flag is set. The metrics block and the image table are
 * function-local statics that all frames share.
 */
#include "ui/frame_appearance.h"

#include "device/resource_lock.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/system.h"
#include "ui/draw_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace menu2 {
namespace {

// GetMainFrameData hands out a pointer into this block, so a reload changes the values under
// pointers already held, and the pointers stay valid.
MainFrameData& main_frame_block() {
    static MainFrameData block{};
    return block;
}

MainFrameData read_main_frame_file() {
    const char* path = MakePathA(4, "mainFrame");
    if (!path || !*path) return ParseMainFrameData(nullptr, 0, false);
    const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, 0);
    DWORD size = 0;
    void* data = LoadFile(wide.c_str(), &size, 0);
    const MainFrameData values = ParseMainFrameData(static_cast<const uint8_t*>(data), data ? size : 0, data != nullptr);
    // The parse has copied the values out, so the block LoadFile gave can go before they are
    // returned.
    if (data) LocalFree(data);
    return values;
}

bool& main_frame_loaded() {
    static bool loaded = false;
    return loaded;
}

// The index is the image number: the standard frame takes 0 as body, 1 as sides, 2 as top and
// bottom and 3 as corners.
std::array<FrameImageEntry, 6>& frame_images() {
    static std::array<FrameImageEntry, 6> table{{{"frame0", {}},
                                                 {"frame1", {}},
                                                 {"frame2", {}},
                                                 {"frame3", {}},
                                                 {"frame4", {}},
                                                 {"frame5", {}}}};
    return table;
}

// Truncation toward zero after adding a half: the pixel a coordinate snaps to.
float s(float v) { return std::trunc(v + 0.5f); }

// Update divides by the image's width and height, so an image with a zero size has to count as
// none.
bool has_image(const texture_ptr& t) { return t && t->texture && t->image_width > 0 && t->image_height > 0; }

// Corners run clockwise from the top left, the order the batch's index pattern 0, 1, 2, 2, 3, 0
// relies on.
void set_quad(D3DXVECTOR3* p, TVertex* v, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
              float v1) {
    // Direct3D 9 has pixel centres at whole coordinates, so a quad moved by half a pixel covers
    // its pixels exactly and texels do not blur; an edge at 10 becomes 9.5.
    x0 -= 0.5f, y0 -= 0.5f, x1 -= 0.5f, y1 -= 0.5f;
    p[0] = {x0, y0, 0.0f};
    p[1] = {x1, y0, 0.0f};
    p[2] = {x1, y1, 0.0f};
    p[3] = {x0, y1, 0.0f};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        v[i].u = us[i];
        v[i].v = vs[i];
        v[i].diffuse = 0xFFFFFFFF;
        v[i].z = 0.0f;
        v[i].rhw = 1.0f;
    }
}

// There must be just one such matrix, because is_identity compares addresses and not values.
const D3DXMATRIX& identity_matrix() {
    static const D3DXMATRIX m = [] {
        D3DXMATRIX i{};
        i._11 = i._22 = i._33 = i._44 = 1.0f;
        return i;
    }();
    return m;
}

}  // namespace

// ----------------------------------------------------------- frame data

MainFrameData ParseMainFrameData(const uint8_t* bytes, size_t size, bool read) {
    MainFrameData values{};
    if (!read) return values;
    if (size != 64 || !bytes) {
        DebugPrintA("error: mainFrame size error. %d != %d", 64, saturate_int(double(size)));
        return values;
    }
    for (size_t i = 0; i < 16; ++i) {
        const uint8_t* b = bytes + 4 * i;
        // The bytes are joined by shifts, so neither the alignment of the block nor the byte order
        // of the machine matters: 1A 00 00 00 gives 26 and FF FF FF FF gives -1.
        values[i] = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    return values;
}

const int32_t* GetMainFrameData() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!main_frame_loaded()) {
            main_frame_block() = read_main_frame_file();
            main_frame_loaded() = true;
        }
    });
    return main_frame_block().data();
}

void ReloadMainFrameData() {
    (void)GetMainFrameData();
    // The getter ran first so that its one-time read is over and cannot come after this one; on a
    // first call the file is therefore read twice.
    main_frame_block() = read_main_frame_file();
    main_frame_loaded() = true;
}

// ------------------------------------------------------------ textures

texture_ptr LoadUiTexture(const char* name) {
    if (!name || !*name) return {};
    // A leading slash or backslash or a drive such as "C:" leaves the name as it is; other names
    // are resolved by MakePathA.
    const bool absolute = name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':');
    const std::string path = absolute ? std::string(name) : std::string(MakePathA(17, name));
    if (path.empty()) return {};
    D3DTexture* made = nullptr;
    {
        // The lock and the divisor are held for the load alone and end with this block.
        dunvel::device::resource_lock lock;
        TextureScaleGuard divisor(1);
        if (FAILED(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &made))) {
            made = nullptr;
        }
    }
    if (!made) return {};
    // No shared pointer owns the wrapper yet, so one without a Direct3D texture has to be released
    // by hand.
    if (!made->texture) {
        made->Release();
        return {};
    }
    // The shared pointer takes over the reference from the load, and its deleter releases the
    // object instead of deleting it.
    return texture_ptr(made, texture_releaser_t{});
}

texture_ptr GetFrameImage(int index) {
    if (index < 0 || index >= 6) return {};
    FrameImageEntry& entry = frame_images()[size_t(index)];
    if (!entry.texture) entry.texture = LoadUiTexture(entry.name);
    return entry.texture;
}

// Frames already made share ownership of their images and keep them; only frames constructed later
// load new ones.
void ResetFrameImages() {
    for (FrameImageEntry& e : frame_images()) e.texture.reset();
}

// ----------------------------------------------------------- parameter

SAppearanceParam::SAppearanceParam(const SAppearanceParam& other)
    : x(other.x), y(other.y), scale(other.scale), alpha(other.alpha),
      transform(other.transform == &other.cache ? nullptr : other.transform) {}

// A transform that points into the other object's cache must not be copied, since it would follow
// that object's later changes and dangle once it is gone. It becomes null, and GetTransform
// computes a new one here. A preset matrix is copied as a pointer, so it has to outlive both.
SAppearanceParam& SAppearanceParam::operator=(const SAppearanceParam& other) {
    x = other.x;
    y = other.y;
    scale = other.scale;
    alpha = other.alpha;
    transform = other.transform == &other.cache ? nullptr : other.transform;
    return *this;
}

// A preset matrix that merely holds identity values counts as not identity; that costs a
// multiplication but changes no result.
bool SAppearanceParam::is_identity() { return GetTransform() == &identity_matrix(); }

// The result is kept after the first call, so a later change to x, y or scale has no effect until
// transform is set to null again.
const D3DXMATRIX* SAppearanceParam::GetTransform() {
    if (transform) return transform;
    if (x == 0.0f && y == 0.0f && scale == 1.0f) {
        transform = &identity_matrix();
        return transform;
    }
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, scale, scale, 1.0f);
    D3DXMatrixTranslation(&translation, x, y, 0.0f);
    // Scaling comes first, so the position itself is not scaled: with scale 2 and x 10, a point at
    // 5 lands at 20.
    D3DXMatrixMultiply(&cache, &scaling, &translation);
    transform = &cache;
    return transform;
}

void DrawAppearance(CAppearance& appearance, SAppearanceParam& param) {
    if (appearance.dirty) {
        // Cleared before the rebuild, so that a change made while Update runs marks the appearance
        // again for the next draw.
        appearance.dirty = false;
        appearance.Update();
    }
    appearance.Draw(param);
}

// Only two opposite corners go through the matrix, which is enough for the scale and move that
// GetTransform builds.
RECTF TransformRect(SAppearanceParam& param, float x, float y, float width, float height) {
    RECTF r{x, y, x + width, y + height};
    if (param.is_identity()) return r;
    const D3DXMATRIX* m = param.GetTransform();
    D3DXVECTOR3 a{r.left, r.top, 0.0f}, b{r.right, r.bottom, 0.0f}, ta, tb;
    D3DXVec3TransformCoord(&ta, &a, m);
    D3DXVec3TransformCoord(&tb, &b, m);
    return {ta.x, ta.y, tb.x, tb.y};
}

void SetQuadAlpha(TVertex* vertices, size_t count, float alpha) {
    D3DCOLOR c;
    if (alpha <= 0.0f) {
        c = 0x00FFFFFF;
    } else if (alpha >= 1.0f) {
        c = 0xFFFFFFFF;
    } else {
        // Rounds to the nearest step: an alpha of 0.5 gives 127.5 + 0.5 = 128, so the colour is
        // 0x80FFFFFF.
        const float a = std::trunc(alpha * 255.0f + 0.5f);
        c = (D3DCOLOR(std::clamp(a, 0.0f, 255.0f)) << 24) | 0x00FFFFFF;
    }
    for (size_t i = 0; i < count; ++i) vertices[i].diffuse = c;
}

void DrawQuadBatch(SAppearanceParam& param, TVertex* vertices, const D3DXVECTOR3* positions, const uint16_t* indices,
                   uint32_t count, D3DTexture* texture) {
    // The alpha test is written as a negation so that not a number is turned away as well.
    if (count == 0 || !(param.alpha > 0.0f) || !texture || !texture->texture) return;
    IDirect3DDevice9* d = ui_device();
    if (!d) return;
    d->SetTexture(0, texture->texture);
    const D3DXMATRIX* m = param.GetTransform();
    // The positions stay as Update left them and only the vertices are overwritten, so one batch
    // can be drawn again under another parameter.
    for (uint32_t i = 0; i < 4 * count; ++i) {
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &positions[i], m);
        vertices[i].x = t.x;
        vertices[i].y = t.y;
        vertices[i].z = t.z;
    }
    SetQuadAlpha(vertices, 4 * count, param.alpha);
    // Each quad has four vertices and two triangles, so the four corners make 16 vertices and 8
    // triangles.
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4 * count, 2 * count, indices, D3DFMT_INDEX16, vertices,
                              sizeof(TVertex));
}

// --------------------------------------------------------------- frames

CFrameAppearance::CFrameAppearance(float width, float height)
    : width(width), height(height), scale(interface_scale) {}

// Setting the value a field already has leaves dirty as it was, so callers may set the same scale
// each frame without a rebuild.
void CFrameAppearance::SetScale(float value) { store(scale, value); }
void CFrameAppearance::SetAlpha(float value) { store(alpha, value); }
void CFrameAppearance::SetSize(float w, float h) {
    store(width, w);
    store(height, h);
}

// The bounds are the inner size; the edges and corners are drawn outside it.
RECTF CFrameAppearance::GetBounds(SAppearanceParam& param) { return TransformRect(param, 0.0f, 0.0f, width, height); }

CStandardFrameAppearance::CStandardFrameAppearance(float width, float height) : CFrameAppearance(width, height) {
    body.texture = GetFrameImage(0);
    sides.texture = GetFrameImage(1);
    top_bottom.texture = GetFrameImage(2);
    corners.texture = GetFrameImage(3);
}

CStandardFrameAppearance::border_t CStandardFrameAppearance::GetBorder() const {
    const int32_t* md = GetMainFrameData();
    // The frame's own value wins even when it is 0, while a 0 in the file counts as not given.
    // Callers then see INT32_MIN and take half the image's size.
    const auto pick = [](int32_t own, int32_t file) { return own != INT32_MIN ? own : file != 0 ? file : INT32_MIN; };
    return {pick(border_width, md[0]), pick(border_height, md[1])};
}

// How far the body reaches beyond the inner size on each side, scaled. With a border of 16,
// margins of 4 and scale 1, left and top give 16 - 4 - 1 = 11 and right and bottom give 12.
CStandardFrameAppearance::insets_t CStandardFrameAppearance::GetBodyInsets() const {
    const border_t b = GetBorder();
    const float sc = scale;
    float cx = 0.0f, cy = 0.0f;
    if (b.x != INT32_MIN) {
        cx = float(b.x);
    } else if (has_image(corners.texture)) {
        cx = float(corners.texture->image_width) / 2.0f;
    } else if (has_image(sides.texture)) {
        cx = float(sides.texture->image_width) / 2.0f;
    }
    if (b.y != INT32_MIN) {
        cy = float(b.y);
    } else if (has_image(corners.texture)) {
        cy = float(corners.texture->image_height) / 2.0f;
    } else if (has_image(top_bottom.texture)) {
        cy = float(top_bottom.texture->image_height) / 2.0f;
    }
    const int32_t* md = GetMainFrameData();
    const auto margin = [](int32_t own, int32_t file) { return float(own != INT32_MIN ? own : file); };
    return {(cx - margin(margin_left, md[2])) * sc - 1.0f, (cy - margin(margin_top, md[3])) * sc - 1.0f,
            (cx - margin(margin_right, md[4])) * sc, (cy - margin(margin_bottom, md[5])) * sc};
}

void CStandardFrameAppearance::Update() {
    const float W = std::round(width), H = std::round(height);
    const float sc = scale;
    const border_t b = GetBorder();
    const insets_t in = GetBodyInsets();

    // Each count goes to zero first, so that a missing image or an empty size does not leave the
    // quads of an earlier build on show.
    body.count = 0;
    if (has_image(body.texture)) {
        const float gw = W + in.left + in.right, gh = H + in.top + in.bottom;
        if (gw > 0.0f && gh > 0.0f) {
            const float x0 = s(-in.left), y0 = s(-in.top);
            const float iw = float(body.texture->image_width), ih = float(body.texture->image_height);
            // Texture coordinates beyond 1 repeat the tile, which needs the wrap addressing that
            // Draw sets. A body 200 wide with a 64 pixel image repeats 3.125 times at scale 1 and
            // half as often at scale 2.
            set_quad(body.positions, body.vertices, x0, y0, s(x0 + gw), s(y0 + gh), 0.0f, 0.0f, gw / (sc * iw),
                     gh / (sc * ih));
            body.count = 1;
        }
    }

    sides.count = 0;
    if (has_image(sides.texture) && H > 0.0f) {
        const float iw = float(sides.texture->image_width), ih = float(sides.texture->image_height);
        // The piece is measured in image pixels: a 32 pixel image without a set border gives 16,
        // so the left strip takes the left half and the right strip the right half.
        const float piece = b.x != INT32_MIN ? float(b.x) : iw / 2.0f;
        const float t = sc * piece, uw = piece / iw;
        const float y0 = s(0.0f) + 1.0f, y1 = s(s(0.0f) + H);
        // The snap goes toward zero, so a whole negative coordinate moves one pixel inward: t = 16
        // gives trunc(-15.5) = -15, and the strip covers -15 to 1.
        const float left = s(-t);
        set_quad(sides.positions, sides.vertices, left, y0, s(left + t), y1, 0.0f, 0.0f, uw, H / ih);
        set_quad(sides.positions + 4, sides.vertices + 4, s(W), y0, s(W + t), y1, 1.0f - uw, 0.0f, 1.0f, H / ih);
        sides.count = 2;
    }

    top_bottom.count = 0;
    if (has_image(top_bottom.texture) && W > 0.0f) {
        const float iw = float(top_bottom.texture->image_width), ih = float(top_bottom.texture->image_height);
        const float piece = b.y != INT32_MIN ? float(b.y) : ih / 2.0f;
        const float t = sc * piece, vh = piece / ih;
        const float x0 = s(0.0f) + 1.0f, x1 = s(s(0.0f) + W);
        const float top = s(-t);
        set_quad(top_bottom.positions, top_bottom.vertices, x0, top, x1, s(top + t), 0.0f, 0.0f, W / iw, vh);
        set_quad(top_bottom.positions + 4, top_bottom.vertices + 4, x0, s(H), x1, s(H + t), 0.0f, 1.0f - vh, W / iw,
                 1.0f);
        top_bottom.count = 2;
    }

    corners.count = 0;
    if (has_image(corners.texture)) {
        const float iw = float(corners.texture->image_width), ih = float(corners.texture->image_height);
        const float cw = b.x != INT32_MIN ? float(b.x) : iw / 2.0f;
        const float ch = b.y != INT32_MIN ? float(b.y) : ih / 2.0f;
        const float E = sc * cw, F = sc * ch, uvw = cw / iw, uvh = ch / ih;
        const float anchors[4][2] = {{0.0f, 0.0f}, {W, 0.0f}, {0.0f, H}, {W, H}};
        const float sides_of[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
        for (int k = 0; k < 4; ++k) {
            const float ax = sides_of[k][0], ay = sides_of[k][1];
            // A left corner ends at its anchor and a right corner starts there. With W = 200 and E
            // = 16, the columns start at s(-16) = -15 and s(200) = 200.
            const float x0 = s((ax - 1.0f) * E + anchors[k][0]), y0 = s((ay - 1.0f) * F + anchors[k][1]);
            const float u0 = (1.0f - uvw) * ax, v0 = (1.0f - uvh) * ay;
            set_quad(corners.positions + 4 * k, corners.vertices + 4 * k, x0, y0, s(x0 + E), s(y0 + F), u0, v0,
                     u0 + uvw, v0 + uvh);
        }
        corners.count = 4;
    }
}

// The insets are worked out anew, so the rectangle is right even before Update has run. It is not
// snapped to pixels as the drawn body is.
RECTF CStandardFrameAppearance::GetBodyRect(SAppearanceParam& param) {
    const insets_t in = GetBodyInsets();
    const float W = std::round(width), H = std::round(height);
    return TransformRect(param, -in.left, -in.top, W + in.right + in.left, H + in.bottom + in.top);
}

void CStandardFrameAppearance::Draw(SAppearanceParam& original) {
    IDirect3DDevice9* d = ui_device();
    if (!d) return;
    DWORD address_u = 0, address_v = 0;
    // The old addressing is put back at the end only if it could be read, since a failed read
    // leaves a zero that is no state to restore.
    const bool u_read = SUCCEEDED(d->GetSamplerState(0, D3DSAMP_ADDRESSU, &address_u));
    const bool v_read = SUCCEEDED(d->GetSamplerState(0, D3DSAMP_ADDRESSV, &address_v));
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->SetFVF(TVertex_FVF);

    // The frame's own opacity goes into a copy, so the caller's parameter stays unchanged: 0.5 in
    // both draws at 0.25. At full opacity the original is used and keeps its computed transform.
    SAppearanceParam faded(original);
    SAppearanceParam& param = alpha != 1.0f ? faded : original;
    if (alpha != 1.0f) faded.alpha = original.alpha * alpha;

    if (blur && !blur_suppressed) {
        RECT box{0, 0, 0, 0};
        if (body.count > 0 && param.alpha > 0.0f) {
            const D3DXMATRIX* m = param.GetTransform();
            // All four corners are taken, since a preset transform may turn the quad, and the box
            // is widened to whole pixels.
            float x0 = std::numeric_limits<float>::max(), y0 = x0;
            float x1 = std::numeric_limits<float>::lowest(), y1 = x1;
            for (int i = 0; i < 4; ++i) {
                D3DXVECTOR3 t;
                D3DXVec3TransformCoord(&t, &body.positions[i], m);
                x0 = std::min(x0, t.x), y0 = std::min(y0, t.y);
                x1 = std::max(x1, t.x), y1 = std::max(y1, t.y);
            }
            box = {saturate_int(std::floor(x0)), saturate_int(std::floor(y0)), saturate_int(std::ceil(x1)),
                   saturate_int(std::ceil(y1))};
        }
        (void)DrawBokeh(blur_object, box, param.alpha);
    }
    DrawQuadBatch(param, body);
    {
        // Point sampling keeps the edges sharp at one image pixel to one screen pixel; any other
        // scale needs blending between texels.
        SamplerFilterGuard filter(param.scale * scale != 1.0f ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        DrawQuadBatch(param, sides);
        DrawQuadBatch(param, top_bottom);
        DrawQuadBatch(param, corners);
    }
    if (u_read) d->SetSamplerState(0, D3DSAMP_ADDRESSU, address_u);
    if (v_read) d->SetSamplerState(0, D3DSAMP_ADDRESSV, address_v);
}

// ------------------------------------------------------------ placement

int32_t saturate_int(double value) {
    // Converting not a number or an out-of-range value to an int is undefined in C++, so these
    // cases are settled before the cast.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// Reads metrics 6 to 15, so m must have all 16 entries. Both bars share the offsets 6 and 7, and
// each arrow has a pair of its own.
chrome_position_t PlaceChromePiece(chrome_piece_t piece, const chrome_layout_t& l, const int32_t* m,
                                   chrome_position_t extra, float bw, float bh) {
    // A scale of zero or less (or not a number) would give no lengths at all.
    const float c = l.scale > 0.0f ? l.scale : 1.0f;
    const auto R = [](float v) { return std::round(v); };
    const auto T = [](float v) { return std::trunc(v); };
    const float hv = l.vertical_shown ? l.tv / 2.0f : 0.0f;
    const float hh = l.horizontal_shown ? l.th / 2.0f : 0.0f;
    const float ex = extra.x, ey = extra.y;
    // The metrics are unscaled pixels, while the sizes in the layout are used as they come.
    const auto mc = [&](int i) { return float(m[i]) * c; };
    switch (piece) {
    case chrome_piece_t::vertical_bar: {
        // With vw 300, tv 12 and a scaled offset of 4, the bar stands at 316, or at -16 when
        // mirrored, before the position and the half pixel are added.
        const float X = l.mirror_vertical ? -(l.tv + mc(6)) : l.vw + l.tv + mc(6);
        return {R(X + l.px + ex + 0.5f), R((l.vh - l.ah) + T(l.tv / 2.0f) + mc(7) + l.py + ey)};
    }
    case chrome_piece_t::horizontal_bar: {
        const float Y = l.mirror_horizontal ? -(l.th + mc(6)) : l.vh + l.th + mc(6);
        return {R((l.vw - l.aw) + T(l.th / 2.0f) + mc(7) + l.px + ex), R(Y + l.py + ey + 0.5f)};
    }
    case chrome_piece_t::up_arrow: return {R(l.px + ex + mc(8) + T(l.vw / 2.0f)), R(l.py + ey + mc(9) - bh / 2.0f)};
    case chrome_piece_t::down_arrow:
        return {R(l.px + ex + mc(10) + T(l.vw / 2.0f)), R(l.vh + l.py + ey + mc(11) + bh / 2.0f + hh)};
    case chrome_piece_t::left_arrow:
        return {R(l.px + ex + mc(12) - bw / 2.0f + hv), R(l.py + ey + mc(13) + T(l.vh / 2.0f))};
    case chrome_piece_t::right_arrow:
        return {R(l.vw + l.px + ex + mc(14) + bw / 2.0f + hv), R(l.py + ey + mc(15) + T(l.vh / 2.0f))};
    }
    return {0.0f, 0.0f};
}

}  // namespace menu2
