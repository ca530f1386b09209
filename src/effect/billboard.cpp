/*
 * Turns timed effect pieces (billboards, world quads, triangles, screen planes, sprites) into
 * vertices and draws them with Direct3D 9. A BillboardParam holds the start values and each piece
 * copies them into live fields; Update lets one callback per track rewrite the live fields from
 * the start values and the elapsed time, and BuildVertices reads the live fields to make four
 * vertices. Derived classes replace the vertex step or add work around Update. The caller advances
 * elapsed before Update, and the shared effect view must be current before vertices are built from
 * it. Plain billboards also recycle their memory through a list kept per thread.
 */
#include "effect/billboard.h"

#include "effect/effect.h"
#include "effect/effect_step.h"
#include "effect/vertex_mgr.h"

#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A point in homogeneous clip space, before the divide by w: the near test needs the undivided z,
// and sizes and fog need w itself.
struct clip_point {
    float x, y, z, w;
};

// The point is a row vector with w = 1 multiplied from the left, so the translation comes from the
// fourth row of the matrix.
clip_point project(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43, p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44};
}

// The divide gives -1 .. 1 across the view, which the offset and half size turn into pixels: with
// x_offset 1 and half_width 320, x / w = 0.5 lands at 480. screen_y subtracts instead because clip
// y grows upward and pixel y downward. Neither checks w, so callers reject points in front of the
// near plane first.
float screen_x(const EffectView& v, const clip_point& p) { return (p.x / p.w + v.x_offset) * v.half_width; }
float screen_y(const EffectView& v, const clip_point& p) { return (v.y_offset - p.y / p.w) * v.half_height; }

// Scales each colour channel by alpha in whole numbers, rounding down, and keeps alpha: with alpha
// 128 a channel of 100 becomes 12800 / 255 = 50.
D3DCOLOR premultiply(D3DCOLOR c) {
    const DWORD a = c >> 24;
    const DWORD r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255, b = (c & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A float channel as a byte: truncated, kept inside 0 .. 255 (a track may
// overshoot, and a NaN counts as 0).
DWORD channel(float value) {
    const float scaled = value * 255.0f;
    // Written as a negated test so that a NaN, which fails every comparison, also leaves here;
    // converting it to an integer would be undefined.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<DWORD>(scaled);
}

// The corner offsets turned by r (screen y grows downward).
void rotate(float& dx, float& dy, float r) {
    if (r == 0.0f) return;
    const float c = std::cos(r), s = std::sin(r);
    // Both results need the old dx and dy, so they are worked out before either is overwritten.
    const float x = c * dx - s * dy;
    const float y = c * dy + s * dx;
    dx = x;
    dy = y;
}

D3DXVECTOR3 normalised(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The rotation that turns the unit vector `from` onto the unit vector `to`:
// about their cross product by the angle between them; for opposite vectors
// about any perpendicular axis.
D3DXMATRIX turn_onto(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    D3DXMATRIX m;
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &from, &to);
    // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos
    // would return NaN.
    const float dot = std::clamp(D3DXVec3Dot(&from, &to), -1.0f, 1.0f);
    // The cross product's length is the sine of the angle, so near zero the vectors are parallel
    // or opposite and it gives no usable axis. Parallel needs no turn. For opposite vectors the
    // axis is made from x, or from z when `from` itself lies close to x, since crossing with a
    // nearly parallel vector would fail again; acos(-1) then gives the half turn.
    if (D3DXVec3Length(&axis) < 1e-6f) {
        if (dot > 0.0f) return *D3DXMatrixIdentity(&m);
        const D3DXVECTOR3 other = std::fabs(from.x) < 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 0, 1);
        D3DXVec3Cross(&axis, &from, &other);
    }
    axis = normalised(axis);
    return *D3DXMatrixRotationAxis(&m, &axis, std::acos(dot));
}

// The placement of a quad in its local x-z plane (local y its normal):
//   camera-facing: local z turned onto the axis, then about the axis so the
//     normal points at the camera (rotation unused);
//   up-axis: a spin by the rotation about the normal, then the normal turned
//     onto the axis;
//   otherwise: a turn by the rotation about the axis;
// then the translation to the position.
D3DXMATRIX quad_world(const D3DXVECTOR3& position, const D3DXVECTOR3& axis_in, bool up_axis, bool camera_facing,
                      float rotation) {
    D3DXMATRIX m, t;
    D3DXMatrixTranslation(&t, position.x, position.y, position.z);
    const D3DXVECTOR3 axis = normalised(axis_in);
    // Camera facing is tested first, so it wins when up_axis is set as well.
    if (camera_facing) {
        const D3DXVECTOR3& eye = dunvel::graphic_services::d3d().eye;
        D3DXVECTOR3 d = normalised(D3DXVECTOR3(eye.x - position.x, eye.y - position.y, eye.z - position.z));
        const float along = D3DXVec3Dot(&d, &axis);
        // Taking away the part of the eye direction that lies along the axis leaves what is
        // perpendicular to it: the quad can only swing round its axis, so this is the closest its
        // normal can come to the eye.
        d = D3DXVECTOR3(d.x - axis.x * along, d.y - axis.y * along, d.z - axis.z * along);
        if (D3DXVec3Length(&d) < 1e-6f) {
            // The eye on the axis line: no way round the axis is nearer.
            m = turn_onto(D3DXVECTOR3(0, 0, 1), axis);
        } else {
            d = normalised(d);
            D3DXVECTOR3 x;
            // d and the axis are perpendicular unit vectors, so their cross product already has
            // length 1. The rows below are where local x, y and z end up; y cross z gives x, which
            // makes this a pure rotation without mirroring.
            D3DXVec3Cross(&x, &d, &axis);
            D3DXMatrixIdentity(&m);
            m._11 = x.x, m._12 = x.y, m._13 = x.z;
            m._21 = d.x, m._22 = d.y, m._23 = d.z;
            m._31 = axis.x, m._32 = axis.y, m._33 = axis.z;
        }
    } else if (up_axis) {
        const D3DXMATRIX turn = turn_onto(D3DXVECTOR3(0, 1, 0), axis);
        if (rotation != 0.0f) {
            D3DXMATRIX spin;
            D3DXMatrixRotationY(&spin, rotation);
            // With row vectors the left matrix acts first: the quad spins about its own normal
            // while still lying flat, then is tilted onto the axis.
            D3DXMatrixMultiply(&m, &spin, &turn);
        } else {
            m = turn;
        }
    } else if (rotation != 0.0f) {
        D3DXMatrixRotationAxis(&m, &axis, rotation);
    } else {
        return t;
    }
    D3DXMATRIX out;
    // Rotation before translation turns the quad about its own position; the other way round it
    // would swing about the world origin.
    D3DXMatrixMultiply(&out, &m, &t);
    return out;
}

IDirect3DDevice9* device() { return dunvel::graphic_services::d3d().device; }

// A null texture unbinds stage 0, so the piece is not drawn with the texture of the one before. A
// failure is only logged and drawing goes on.
void set_texture(D3DTexture* texture) {
    IDirect3DDevice9* d = device();
    const HRESULT hr = d->SetTexture(0, texture ? texture->texture : nullptr);
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
}

}  // namespace

// Anchor 0 centres the piece on its position. The uv order is left, top, right, bottom.
void SetBillboardParam(BillboardParam* out, const D3DXVECTOR3& position, const D3DXVECTOR2& half_size,
                       D3DCOLOR colour, const float uv[4], float rotation) {
    out->position = position;
    out->half_size = half_size;
    out->anchor = D3DXVECTOR2(0.0f, 0.0f);
    out->rotation = rotation;
    out->colour = colour;
    std::memcpy(out->uv, uv, sizeof out->uv);
}

// Leaves the output alone and answers true, so a track that carries a continue bit with this
// callback keeps its billboard alive past the lifetime until the bit is cleared elsewhere.
bool TrackNoChange(float*, const float*, double, double, EaseFunction, const float*, const float*) { return true; }

// Moves a point on a sphere around base; a and b hold yaw, pitch and radius at the start and the
// end. Yaw 0, pitch 0 and radius 2 give base + (2, 0, 0), and a quarter turn of yaw moves that to
// +z. Past the lifetime x exceeds 1, so without an easing the orbit runs on at the same rate; the
// answer is true each time, so it does not end itself.
bool TrackOrbit(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float* b) {
    const double x = elapsed / lifetime;
    const float e = ease ? ease(x) : static_cast<float>(x);
    const float yaw = a[0] + (b[0] - a[0]) * e;
    const float pitch = a[1] + (b[1] - a[1]) * e;
    const float radius = a[2] + (b[2] - a[2]) * e;
    out[0] = base[0] + radius * std::cos(yaw) * std::cos(pitch);
    out[1] = base[1] + radius * std::sin(pitch);
    out[2] = base[2] + radius * std::sin(yaw) * std::cos(pitch);
    return true;
}

// ---- CBillboard ----

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;  // the sanitizer must see every block freed
#else
constexpr bool kKeepBlocks = true;
#endif
// The limit for each thread's list; blocks dropped beyond it go to the heap.
constexpr size_t kMostKeptBlocks = 4096;

// The blocks of dropped plain billboards, waiting for new ones. Set once the
// thread's list is gone (a piece dropped while the thread ends goes back to
// the heap).
thread_local bool t_blocks_gone = false;

// The whole capacity is reserved at once so that operator delete, which must not throw, can push
// without growing the vector. Copying is forbidden because two lists would free the same blocks.
struct kept_blocks {
    std::vector<void*> blocks;
    kept_blocks() { blocks.reserve(kMostKeptBlocks); }
    ~kept_blocks() {
        // Set before the blocks are freed; the flag is a plain bool with no destructor, so it can
        // still be read after this list has been destroyed.
        t_blocks_gone = true;
        for (void* block : blocks) ::operator delete(block);
    }
    kept_blocks(const kept_blocks&) = delete;
    kept_blocks& operator=(const kept_blocks&) = delete;
};

// Made at the thread's first use. Callers test t_blocks_gone beforehand, since touching the list
// after its destruction would be undefined.
kept_blocks& blocks_of_thread() {
    thread_local kept_blocks kept;
    return kept;
}

}  // namespace

// Derived classes inherit this operator, and the size test sends larger ones to the heap: a kept
// block has room for a plain CBillboard and no more. The block dropped last is reused first.
void* CBillboard::operator new(size_t size) {
    if (kKeepBlocks && size == sizeof(CBillboard) && !t_blocks_gone) {
        std::vector<void*>& blocks = blocks_of_thread().blocks;
        if (!blocks.empty()) {
            void* block = blocks.back();
            blocks.pop_back();
            return block;
        }
    }
    return ::operator new(size);
}

void* CBillboard::operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        // Goes through the throwing form so that kept blocks serve nothrow callers too.
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Only a constructor that throws after a nothrow new comes here: the block
// goes back to the heap.
void CBillboard::operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }

// Each block came from the global operator new, whether fresh or recycled, so keeping it and
// freeing it are both valid, also on a thread other than the one that allocated it.
void CBillboard::operator delete(void* block, size_t size) noexcept {
    if (!block) return;
    if (kKeepBlocks && size == sizeof(CBillboard) && !t_blocks_gone) {
        std::vector<void*>& blocks = blocks_of_thread().blocks;
        if (blocks.size() < kMostKeptBlocks) {
            blocks.push_back(block);  // within the reserve: no allocation
            return;
        }
    }
    ::operator delete(block);
}

// param stays as the fixed start values the tracks work from, while the live fields begin as
// copies. start_alpha is the start alpha as a fraction, kept apart because the alpha track needs a
// float to point at: 128 becomes about 0.502.
CBillboard::CBillboard(double lifetime, const BillboardParam& param, int32_t pass)
    : pass(pass),
      param(param),
      lifetime(lifetime),
      start_alpha(static_cast<float>(param.colour >> 24) / 255.0f),
      layer_mask(InheritLayerFlag() ? 2u : 1u),
      position(param.position),
      half_size(param.half_size),
      anchor(param.anchor),
      rotation(param.rotation),
      colour(param.colour) {
    std::memcpy(uv, param.uv, sizeof uv);
}

CBillboard::~CBillboard() {
    // The billboard owns one reference to its texture, so whoever copies the pointer must add one.
    if (texture) texture->Release();
}

// Runs one track at the current elapsed time and passes on its answer, true while it wants to
// continue. The callback gets the live field to write and the start value to compute from, so
// results do not pile up from one update to the next. Vector fields are passed as the address of
// their first float.
bool CBillboard::RunTrack(int track) {
    const BillboardTrack& t = tracks[track];
    switch (track) {
        case kTrackPosition: return t.callback(&position.x, &param.position.x, elapsed, lifetime, t.ease, t.a, t.b);
        case kTrackHalfSize: return t.callback(&half_size.x, &param.half_size.x, elapsed, lifetime, t.ease, t.a, t.b);
        case kTrackAnchor: return t.callback(&anchor.x, &param.anchor.x, elapsed, lifetime, t.ease, t.a, t.b);
        case kTrackRotation: return t.callback(&rotation, &param.rotation, elapsed, lifetime, t.ease, t.a, t.b);
        case kTrackColour: {
            // Going on would rebuild the colour from the start value and wipe out what the alpha
            // track or a direct assignment had put there.
            if (t.callback == TrackNoChange) return true;
            const D3DCOLOR c = param.colour;
            // Callbacks see red, green, blue, alpha, while the packed colour has alpha on top; the
            // line that packs the result restores that order.
            const float base[4] = {static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f,
                                   static_cast<float>(c >> 24) / 255.0f};
            float out[4] = {base[0], base[1], base[2], base[3]};
            const bool more = t.callback(out, base, elapsed, lifetime, t.ease, t.a, t.b);
            colour = (channel(out[3]) << 24) | (channel(out[0]) << 16) | (channel(out[1]) << 8) | channel(out[2]);
            return more;
        }
        case kTrackAlpha: {
            if (t.callback == TrackNoChange) return true;
            float out = start_alpha;
            const bool more = t.callback(&out, &start_alpha, elapsed, lifetime, t.ease, t.a, t.b);
            // Replaces only the top byte, so the red, green and blue set by the colour track
            // survive.
            colour = (colour & 0x00FFFFFFu) | (channel(out) << 24);
            return more;
        }
        case kTrackUV: return t.callback(uv, param.uv, elapsed, lifetime, t.ease, t.a, t.b);
        default: return false;
    }
}

// Answers false when the billboard is finished. The step is ignored: elapsed must already include
// it. Before the lifetime every track runs; from then on only those with a continue bit do, and
// the others hold the value of their last run, which may lie short of the end: with a lifetime of
// 1.0 and steps of 0.3 that is 0.9.
bool CBillboard::Update(double) {
    if (elapsed < lifetime) {
        for (int track = 0; track < kTrackCount; ++track) static_cast<void>(RunTrack(track));  // answers matter only after the lifetime
        return true;
    }
    if (continue_mask == 0) return false;
    for (int track = 0; track < kTrackCount; ++track) {
        const uint32_t bit = ContinueBit(track);
        if (!(continue_mask & bit)) continue;
        const bool evaluated = !((track == kTrackColour || track == kTrackAlpha) && tracks[track].callback == TrackNoChange);
        const bool more = RunTrack(track);
        // A track that answers false loses its bit for good; when the last bit goes, this same
        // update reports the end.
        if (evaluated && !more) continue_mask &= ~bit;
    }
    return continue_mask != 0;
}

// An image may fill only part of its texture, so coordinates over the image are scaled to that
// part: an image 200 wide in a texture 256 wide turns u = 1 into 0.78125. The result goes to out
// and uv stays unscaled, or the factor would build up with each draw.
void CBillboard::DrawnUV(float* out) const {
    std::memcpy(out, uv, sizeof uv);
    if (!texture || texture->texture_width == 0 || texture->texture_height == 0) return;
    const float su = static_cast<float>(texture->image_width) / static_cast<float>(texture->texture_width);
    const float sv = static_cast<float>(texture->image_height) / static_cast<float>(texture->texture_height);
    out[0] *= su;
    out[2] *= su;
    out[1] *= sv;
    out[3] *= sv;
}

// Pass 6 takes colours already multiplied by alpha; the other passes get them as they are.
D3DCOLOR CBillboard::DrawnColour(D3DCOLOR c) const { return pass == 6 ? premultiply(c) : c; }

// Projects only the centre and builds a flat, screen-aligned quad around it in pixels; out needs
// room for four vertices. Returns 0, with nothing written, when the centre is in front of the near
// plane.
int CBillboard::BuildVertices(void* out) {
    const EffectView& v = GetEffectView();
    const clip_point p = project(position, v.view_projection);
    if (p.z < 0.0f) return 0;
    const D3DCOLOR diffuse = DrawnColour(colour);
    const D3DCOLOR specular = v.fog.enabled ? FogFactorColor(v.fog, p.w, 0) : 0;
    const float cx = screen_x(v, p), cy = screen_y(v, p);
    const float z = p.z / p.w, rhw = 1.0f / p.w;
    // World size becomes pixels and shrinks with distance: pixel_scale 600, half size 2 and w 10
    // give 120.
    const float sx = v.pixel_scale * half_size.x / p.w;
    const float sy = v.pixel_scale * half_size.y / p.w;
    // The anchor shifts the quad about its position without changing its size: with sx 120, anchor
    // 0 spans -120 .. 120, and anchor 0.5 spans -180 .. 60. Rotation later turns the corners about
    // the position, not about the quad's middle.
    const float left = -(1.0f + anchor.x) * sx, right = (1.0f - anchor.x) * sx;
    const float top = -(1.0f + anchor.y) * sy, bottom = (1.0f - anchor.y) * sy;
    float t[4];
    DrawnUV(t);
    const float corners[4][4] = {{left, top, t[0], t[1]}, {right, top, t[2], t[1]}, {left, bottom, t[0], t[3]},
                                 {right, bottom, t[2], t[3]}};
    auto* vertices = static_cast<BillboardVertex*>(out);
    for (int i = 0; i < 4; ++i) {
        float dx = corners[i][0], dy = corners[i][1];
        rotate(dx, dy, rotation);
        vertices[i] = {cx + dx, cy + dy, z, rhw, diffuse, specular, corners[i][2], corners[i][3]};
    }
    return 4;
}

DWORD CBillboard::GetFVF() const { return kBillboardFVF; }
UINT CBillboard::GetStride() const { return sizeof(BillboardVertex); }

// Left, top, right, bottom in the units of position, without projection or rotation. y grows
// upward here, unlike in the vertices: position (10, 20), half size (2, 3) and anchor 0 give 8,
// 23, 12, 17.
void CBillboard::GetScreenRect(float* out) const {
    out[0] = position.x - (1.0f + anchor.x) * half_size.x;
    out[1] = position.y + (1.0f + anchor.y) * half_size.y;
    out[2] = position.x + (1.0f - anchor.x) * half_size.x;
    out[3] = position.y - (1.0f - anchor.y) * half_size.y;
}

// Draws the piece by itself from a stack buffer, which is enough because DrawPrimitiveUP is done
// with the memory when it returns. Only the vertex format and texture are set, so the caller
// provides the render states. False means there was nothing to draw.
bool CBillboard::DrawAlone(D3DPRIMITIVETYPE type, UINT primitives) {
    alignas(8) uint8_t buffer[4 * sizeof(BillboardVertex)];
    if (BuildVertices(buffer) == 0) return false;
    IDirect3DDevice9* d = device();
    d->SetFVF(GetFVF());
    set_texture(texture);
    d->DrawPrimitiveUP(type, primitives, buffer, GetStride());
    return true;
}

bool CBillboard::Draw() { return DrawAlone(D3DPT_TRIANGLESTRIP, 2); }

// ---- CPrimitive ----

CPrimitive::CPrimitive(const BillboardParam& param, int32_t pass, bool up_axis, const D3DXVECTOR3& axis,
                       double lifetime)
    : CBillboard(lifetime, param, pass), axis(axis), up_axis(up_axis ? 1 : 0) {}

D3DXMATRIX CPrimitive::WorldMatrix() const {
    return quad_world(position, axis, up_axis != 0, camera_facing != 0, rotation);
}

// The vertices are in world space, with view and projection left to the device, so there is no
// near test here and the count is always 4. Any world transform set on the device would come on
// top of the one applied here.
int CPrimitive::BuildVertices(void* out) {
    const D3DXMATRIX world = WorldMatrix();
    const float left = -(1.0f + anchor.x) * half_size.x, right = (1.0f - anchor.x) * half_size.x;
    // Local z points to the top of the picture, so the signs are opposite to the screen version:
    // anchor y of 1 gives 0 .. 2 * half_size.y, with the position on the bottom edge, as for a
    // billboard.
    const float near_z = -(1.0f - anchor.y) * half_size.y, far_z = (1.0f + anchor.y) * half_size.y;
    const D3DCOLOR diffuse = DrawnColour(colour);
    float t[4];
    DrawnUV(t);
    // Top-left, top-right, bottom-left, bottom-right, the top at the far edge.
    const float corners[4][4] = {{left, far_z, t[0], t[1]}, {right, far_z, t[2], t[1]}, {left, near_z, t[0], t[3]},
                                 {right, near_z, t[2], t[3]}};
    auto* vertices = static_cast<PrimitiveVertex*>(out);
    for (int i = 0; i < 4; ++i) {
        const D3DXVECTOR3 local(corners[i][0], 0.0f, corners[i][1]);
        D3DXVECTOR3 w;
        D3DXVec3TransformCoord(&w, &local, &world);
        vertices[i] = {w.x, w.y, w.z, diffuse, 0, corners[i][2], corners[i][3]};
    }
    return 4;
}

DWORD CPrimitive::GetFVF() const { return kPrimitiveFVF; }
UINT CPrimitive::GetStride() const { return sizeof(PrimitiveVertex); }

// ---- CTriangle ----

CTriangle::CTriangle(double lifetime, const BillboardParam& param, int32_t pass) : CBillboard(lifetime, param, pass) {}

// Places the triangle's own corner points by position, axis and rotation, then projects each; half
// size and anchor play no part.
int CTriangle::BuildVertices(void* out) {
    const EffectView& v = GetEffectView();
    D3DXMATRIX m;
    const D3DXMATRIX world = quad_world(position, axis, up_axis != 0, false, rotation);
    D3DXMatrixMultiply(&m, &world, &v.view_projection);
    clip_point p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = project(corners[i], m);
        // There is no clipping: one corner in front of the near plane drops the whole triangle.
        if (p[i].z < 0.0f) return 0;
    }
    float t[4];
    DrawnUV(t);
    const DWORD alpha = colour >> 24;
    auto* vertices = static_cast<BillboardVertex*>(out);
    for (int i = 0; i < 3; ++i) {
        const D3DCOLOR own = corner_colours[i];
        // Each corner keeps its own colour, and only its alpha is scaled by the live one: 200 with
        // a live alpha of 128 gives 100. This comes before DrawnColour, which must multiply by the
        // final alpha.
        const D3DCOLOR c = (own & 0x00FFFFFFu) | (((own >> 24) * alpha / 255) << 24);
        const D3DCOLOR specular = v.fog.enabled ? FogFactorColor(v.fog, p[i].w, 0) : 0;
        vertices[i] = {screen_x(v, p[i]), screen_y(v, p[i]), p[i].z / p[i].w, 1.0f / p[i].w, DrawnColour(c), specular,
                       t[0] + corner_uv[i][0], t[1] + corner_uv[i][1]};
    }
    // Repeating the last corner fills the usual four slots; drawn as a strip of two triangles, the
    // second has no area.
    vertices[3] = vertices[2];
    return 4;
}

// A list of one triangle reads three vertices, so the repeated fourth is ignored.
bool CTriangle::Draw() { return DrawAlone(D3DPT_TRIANGLELIST, 1); }

// ---- C2DPlane ----

C2DPlane::C2DPlane(double lifetime, const BillboardParam& param, int32_t pass) : CBillboard(lifetime, param, pass) {}

// Without projection the position is already in pixels plus a depth; with it, the position is
// projected and tested against the near plane. Either way half_size is in pixels and does not
// shrink with distance, and no fog is applied.
int C2DPlane::BuildVertices(void* out) {
    float cx = position.x, cy = position.y, z = position.z;
    if (projected) {
        const EffectView& v = GetEffectView();
        const clip_point p = project(position, v.view_projection);
        if (p.z < 0.0f) return 0;
        cx = screen_x(v, p);
        cy = screen_y(v, p);
        z = position.z / p.w;
    }
    const D3DCOLOR diffuse = DrawnColour(colour);
    const float left = -(1.0f + anchor.x) * half_size.x, right = (1.0f - anchor.x) * half_size.x;
    const float top = -(1.0f + anchor.y) * half_size.y, bottom = (1.0f - anchor.y) * half_size.y;
    float t[4];
    DrawnUV(t);
    const float corners[4][4] = {{left, top, t[0], t[1]}, {right, top, t[2], t[1]}, {left, bottom, t[0], t[3]},
                                 {right, bottom, t[2], t[3]}};
    auto* vertices = static_cast<BillboardVertex*>(out);
    for (int i = 0; i < 4; ++i) {
        float dx = corners[i][0], dy = corners[i][1];
        rotate(dx, dy, rotation);
        vertices[i] = {cx + dx, cy + dy, z, 1.0f, diffuse, 0, corners[i][2], corners[i][3]};
    }
    return 4;
}

// ---- CBBAfter ----

CBBAfter::CBBAfter(double lifetime, const BillboardParam& param, int32_t pass)
    : CBillboard(lifetime, param, pass), interval(static_cast<double>(0.1f)), after_lifetime(lifetime) {}

// The base update runs first, so an after-image shows the current state and a finished billboard
// leaves none.
bool CBBAfter::Update(double dt) {
    if (!CBillboard::Update(dt)) return false;
    // Emits when the step crosses a multiple of the interval, taking elapsed - dt as the previous
    // time: with an interval of 0.1, going from 0.09 to 0.12 changes the floor from 0 to 1. A long
    // step across several multiples still emits one image. An interval of 0 turns this off.
    if (interval != 0.0 && std::floor((elapsed - dt) / interval) != std::floor(elapsed / interval))
        return EmitAfterImage();
    return true;
}

bool CBBAfter::EmitAfterImage() {
    // Copying as the base class leaves out the emitting part, so after-images do not spawn more of
    // their own.
    auto* copy = new CBillboard(static_cast<const CBillboard&>(*this));
    copy->lifetime = after_lifetime;
    copy->flags &= ~(flag_in_batcher | flag_keep);
    copy->manager_slot = -1;
    // The copied pointer needs its own reference, because both destructors release one.
    if (copy->texture) copy->texture->AddRef();
    copy->continue_mask = 0;
    copy->elapsed = 0.0;
    if (AddBillboard(copy)) {
        copy->position = position;
        // Freezes the image where it was left; the position track would otherwise move it from the
        // start position again. The other copied tracks replay from elapsed 0 over the new
        // lifetime.
        copy->tracks[kTrackPosition].callback = TrackNoChange;
    }
    return true;
}

// ---- sprites ----

void SpriteFrameRect(const SpriteSheet& sheet, double elapsed, float* out) {
    const double t = elapsed / sheet.period;
    const double x = sheet.ease ? static_cast<double>(sheet.ease(t)) : t;
    const uint32_t count = sheet.frame_count;
    uint32_t frame = 0;
    // A zero period or a strange easing gives no number: the first frame.
    if (std::isfinite(x) && x > 1.0) {
        if (sheet.loop_mode == 1) {
            // Repeats after the first period, the last frame getting half a share: with 4 frames,
            // x = 1.5 gives 0.5 * 3.5 = 1.75, frame 1. With no frames the product is not positive,
            // which the next line turns into frame 0.
            const double f = std::fmod(x, 1.0) * (static_cast<double>(count) - 0.5);
            frame = f > 0.0 ? static_cast<uint32_t>(f) : 0u;
            if (frame >= count) frame = 0;
        } else if (sheet.loop_mode == 2) {
            // Mode 2 holds the last frame; any other mode falls back to the first frame once the
            // period is over.
            frame = count > 0 ? count - 1 : 0;
        }
    } else if (std::isfinite(x) && x > 0.0) {
        // The first period is cut into count + 1 shares and the last frame takes the extra one:
        // with 4 frames, x = 0.5 gives 2.5, frame 2, and frame 3 holds from 0.6 on.
        const double f = x * (static_cast<double>(count) + 1.0);
        frame = count > 0 ? static_cast<uint32_t>(std::min(f, static_cast<double>(count - 1))) : 0u;
    }
    frame += sheet.first_frame;
    // A sheet without columns would divide by zero: one column.
    const uint32_t columns = sheet.columns ? sheet.columns : 1u;
    // Frames run along the rows: with 4 columns, frame 5 is column 1 of row 1.
    out[0] = static_cast<float>(frame % columns) * sheet.cell_width;
    out[1] = static_cast<float>(frame / columns) * sheet.cell_height;
    out[2] = out[0] + sheet.cell_width;
    out[3] = out[1] + sheet.cell_height;
}

namespace {

// Treats the cell as fractions of the present uv rectangle and narrows it in place: u from 0.5 to
// 1 with a cell from 0.25 to 0.5 becomes 0.625 to 0.75.
void apply_sprite_frame(const SpriteSheet& sheet, double elapsed, float* uv) {
    float cell[4];
    SpriteFrameRect(sheet, elapsed, cell);
    const float u0 = uv[0], v0 = uv[1], du = uv[2] - uv[0], dv = uv[3] - uv[1];
    uv[0] = u0 + du * cell[0];
    uv[2] = u0 + du * cell[2];
    uv[1] = v0 + dv * cell[1];
    uv[3] = v0 + dv * cell[3];
}

}  // namespace

CBBSprite::CBBSprite(double lifetime, const BillboardParam& param, int32_t pass) : CBillboard(lifetime, param, pass) {}

bool CBBSprite::Update(double dt) {
    // The frame step narrows uv in place, so it must start from the full rectangle each time or
    // the picture would shrink with every update. The reset comes before the base update so that a
    // uv track can still set the rectangle the frame is cut from.
    std::memcpy(uv, param.uv, sizeof uv);
    if (!CBillboard::Update(dt)) return false;
    apply_sprite_frame(sheet, elapsed, uv);
    return true;
}

CPRSprite::CPRSprite(const BillboardParam& param, int32_t pass, bool up_axis, const D3DXVECTOR3& axis,
                     double lifetime)
    : CPrimitive(param, pass, up_axis, axis, lifetime) {}

// The same reset, track and frame order as for the flat sprite; the world placement comes from
// CPrimitive when vertices are built.
bool CPRSprite::Update(double dt) {
    std::memcpy(uv, param.uv, sizeof uv);
    if (!CBillboard::Update(dt)) return false;
    apply_sprite_frame(sheet, elapsed, uv);
    return true;
}
