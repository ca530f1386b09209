// Billboards: the small textured quads most effect particles are made of
// (sparks, smoke puffs, rings, flashes, after-images, sprite-sheet
// animations). A billboard is not an effect of its own: it belongs to the
// batcher of its pass (effect/vertex_mgr.h), which advances it with the
// frame, drops it when it is done and draws it with its neighbours in as few
// draws as texture, depth test and vertex format allow.
//
// Each animated property runs through a track: a callback with an easing
// function and two parameters, started from the property's initial value
// and run over the billboard's lifetime. Every track starts as
// TrackNoChange, so a new billboard keeps its initial values; a track named
// in the continue mask keeps running after the lifetime for as long as its
// callback answers true.
//
// The kinds:
//   CBillboard  a camera-facing screen quad at a projected world position,
//               its size scaled by the distance (vertex format 452, 32 bytes);
//   CPrimitive  a world quad in its local x-z plane, turned onto an axis
//               (vertex format 450, 28 bytes);
//   CTriangle   one projected world triangle (4 vertices, the last repeating
//               the third, so it fits the batcher's quad index list);
//   C2DPlane    a screen quad whose position and size are pixels;
//   CBBAfter    a CBillboard that leaves a copy of itself behind every 0.1 s;
//   CBBSprite   a CBillboard showing the cells of a sprite sheet in turn;
//   CPRSprite   the same on a CPrimitive.
//
// Main thread only.
#pragma once

#include "effect/easing.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <new>

class D3DTexture;

// The initial values of a billboard.
struct BillboardParam {
    D3DXVECTOR3 position;  // world units; screen pixels x, y and a depth for an unprojected C2DPlane
    D3DXVECTOR2 half_size;
    D3DXVECTOR2 anchor;  // pivot inside the quad, each -1 .. 1; 0, 0 centred
    float rotation;      // radians
    D3DCOLOR colour;     // its alpha byte / 255 is also the start alpha
    float uv[4];         // uLeft, vTop, uRight, vBottom
};

// Fills the record; the anchor becomes 0, 0.
void SetBillboardParam(BillboardParam* out, const D3DXVECTOR3& position, const D3DXVECTOR2& half_size,
                       D3DCOLOR colour, const float uv[4], float rotation);

// (output, base value, elapsed, lifetime, easing, A, B): true while the track
// has more to do. Values are the property's floats (3 position, 2 half size
// and anchor, 1 rotation and alpha, 4 colour and UV rectangle).
using TrackCallback = bool (*)(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                               const float* a, const float* b);

// Writes nothing; true.
bool TrackNoChange(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                   const float* b);
// A and B hold (yaw, pitch, radius) at the start and the end, blended by
// e = ease(elapsed / lifetime); out = base + radius·(cos yaw·cos pitch,
// sin pitch, sin yaw·cos pitch). True.
bool TrackOrbit(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float* b);
inline constexpr TrackCallback TrackOrbit3 = TrackOrbit;

struct BillboardTrack {
    TrackCallback callback = TrackNoChange;
    EaseFunction ease = nullptr;
    float a[4] = {};
    float b[4] = {};
};

enum BillboardTrackIndex : int {
    kTrackPosition,
    kTrackHalfSize,
    kTrackAnchor,
    kTrackRotation,
    kTrackColour,
    kTrackAlpha,
    kTrackUV,
    kTrackCount
};
// The continue-mask bit of a track.
constexpr uint32_t ContinueBit(int track) { return 1u << (track + 1); }

// The two vertex layouts.
struct BillboardVertex {  // FVF 452: position with reciprocal w, diffuse, specular, one texture coordinate
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
static_assert(sizeof(BillboardVertex) == 32);
struct PrimitiveVertex {  // FVF 450: position, diffuse, specular, one texture coordinate
    float x, y, z;
    D3DCOLOR diffuse, specular;
    float u, v;
};
static_assert(sizeof(PrimitiveVertex) == 28);
constexpr DWORD kBillboardFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
constexpr DWORD kPrimitiveFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
static_assert(kBillboardFVF == 452 && kPrimitiveFVF == 450);

class CBillboard {
public:
    enum : uint32_t {
        flag_in_batcher = 1u << 0,
        flag_ran_once = 1u << 1,
        flag_keep = 1u << 2,  // the batcher leaves a finished billboard to its owner
    };

    // Layer mask 1 (2 under the inherit-layer flag), draw mask 1, elapsed 0,
    // time scale 1, no texture, depth test on, every track TrackNoChange.
    CBillboard(double lifetime, const BillboardParam& param, int32_t pass);
    // Releases the texture reference.
    virtual ~CBillboard();
    CBillboard& operator=(const CBillboard&) = delete;

    // Effects make and drop pieces by the thousand a second: a block of a
    // plain billboard's size that a dropped piece leaves is kept, per
    // thread, for the next one made there.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* block, size_t size) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // The batcher has added dt to elapsed already. True while alive.
    virtual bool Update(double dt);
    // Draws the piece alone; false when it built no vertices.
    virtual bool Draw();
    // Writes the vertices (GetStride bytes each) and returns their count:
    // 4, or 0 when culled.
    virtual int BuildVertices(void* out);
    virtual DWORD GetFVF() const;
    virtual UINT GetStride() const;
    // left, top, right, bottom from the current position, half size and anchor.
    virtual void GetScreenRect(float* out) const;

    int32_t manager_slot = -1;
    int32_t pass;
    BillboardParam param;
    double lifetime;
    float start_alpha;
    uint32_t flags = 0;
    uint32_t layer_mask;
    uint32_t draw_mask = 1;
    double elapsed = 0.0;  // a negative value set by the creator delays the start
    double time_scale = 1.0;
    D3DTexture* texture = nullptr;
    uint8_t z_enable = 1;
    D3DXVECTOR3 position;
    D3DXVECTOR2 half_size;
    D3DXVECTOR2 anchor;
    float rotation;
    D3DCOLOR colour;
    float uv[4];
    BillboardTrack tracks[kTrackCount];
    uint32_t continue_mask = 0;

protected:
    // A copy sharing the texture pointer without a reference of its own.
    CBillboard(const CBillboard& other) = default;
    // Runs one track into the current values; the colour and alpha tracks
    // only when their callback is not TrackNoChange (answering true).
    bool RunTrack(int track);
    // The UV rectangle as drawn: scaled by image / texture size with a texture.
    void DrawnUV(float* out) const;
    // The current colour, premultiplied by its alpha for pass 6.
    D3DCOLOR DrawnColour(D3DCOLOR c) const;
    bool DrawAlone(D3DPRIMITIVETYPE type, UINT primitives);

    friend class CBBAfter;
};

class CPrimitive : public CBillboard {
public:
    CPrimitive(const BillboardParam& param, int32_t pass, bool up_axis, const D3DXVECTOR3& axis, double lifetime);
    int BuildVertices(void* out) override;
    DWORD GetFVF() const override;
    UINT GetStride() const override;

    // The quad's placement: its turn onto the axis (see the .cpp) and the
    // translation to the current position.
    D3DXMATRIX WorldMatrix() const;

    D3DXVECTOR3 axis;
    uint8_t up_axis;
    uint8_t camera_facing = 0;
};

class CTriangle : public CBillboard {
public:
    CTriangle(double lifetime, const BillboardParam& param, int32_t pass);
    bool Draw() override;
    int BuildVertices(void* out) override;

    D3DXVECTOR3 corners[3] = {};
    float corner_uv[3][2] = {};
    D3DCOLOR corner_colours[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t up_axis = 0;
    D3DXVECTOR3 axis{0.0f, 1.0f, 0.0f};
};

class C2DPlane : public CBillboard {
public:
    C2DPlane(double lifetime, const BillboardParam& param, int32_t pass);
    int BuildVertices(void* out) override;

    uint8_t projected = 0;
};

class CBBAfter : public CBillboard {
public:
    CBBAfter(double lifetime, const BillboardParam& param, int32_t pass);
    bool Update(double dt) override;
    // Leaves a plain copy of this billboard at its current position, living
    // the after-image lifetime; true.
    virtual bool EmitAfterImage();

    double interval;  // the single-precision 0.1
    double after_lifetime;
};

struct SpriteSheet {
    int32_t loop_mode = 1;  // 1 loop, 2 hold the last frame, other: hold the first
    double period = 1.0;    // seconds
    float cell_width = 1.0f, cell_height = 1.0f;  // UV units
    uint32_t columns = 1;
    uint32_t frame_count = 1;
    uint32_t first_frame = 0;
    EaseFunction ease = EaseLinear;
};

// The UV cell (u0, v0, u1, v1) of the frame shown `elapsed` seconds in.
void SpriteFrameRect(const SpriteSheet& sheet, double elapsed, float* out);

class CBBSprite : public CBillboard {
public:
    CBBSprite(double lifetime, const BillboardParam& param, int32_t pass);
    bool Update(double dt) override;

    SpriteSheet sheet;
};

class CPRSprite : public CPrimitive {
public:
    CPRSprite(const BillboardParam& param, int32_t pass, bool up_axis, const D3DXVECTOR3& axis, double lifetime);
    bool Update(double dt) override;

    SpriteSheet sheet;
};
