// Effect models: the small procedural meshes of rings, pillars of light,
// domes and shock waves. A `C3DModel` holds a grid of segments around by
// rings along, built as a cylinder (or cone) or as a band of a sphere, in a
// vertex and index buffer pair with per-ring colour and alpha gradients;
// `CEffectModel` is the effect that animates one with tracks (position,
// scale, turn, colours, alpha, texture window) and draws it under its own
// states; `ShatterMesh` breaks a model into flying triangle shards.
//
// Promises:
//   - Vertex (s, r), s = 0..segments around and r = 0..rings along, is
//     number r·(segments + 1) + s; each ring's vertices share one colour.
//   - A buffer that cannot be made or locked makes the building call answer
//     false; a model without buffers draws nothing.
//   - An effect model rewrites its vertices only when the packed colours or
//     alphas its tracks give differ from the current ones.
//   - Drawing changes device state only for the draw: every state is put
//     back in reverse order.
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <vector>

class D3DTexture;

// A device buffer of `count` elements: Create makes one (count × element
// size bytes, usage 0, default pool) and answers it, or null; the holder
// releases its buffer when it goes.
template <class Buffer> class CBuffer {
public:
    CBuffer() = default;
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;
    virtual Buffer* Create(UINT count) = 0;
    virtual ~CBuffer() {
        if (buffer) buffer->Release();
    }

    Buffer* buffer = nullptr;
    UINT count = 0;
};

// Position, diffuse colour, one texture coordinate.
struct ModelVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(ModelVertex) == 24);
constexpr DWORD kModelFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(kModelFVF == 322);

class CBasicVertexBuffer final : public CBuffer<IDirect3DVertexBuffer9> {
public:
    IDirect3DVertexBuffer9* Create(UINT count) override;

    DWORD fvf = kModelFVF;
    UINT stride = sizeof(ModelVertex);
};

class CBasicIndexBuffer final : public CBuffer<IDirect3DIndexBuffer9> {
public:
    IDirect3DIndexBuffer9* Create(UINT count) override;

    D3DFORMAT format = D3DFMT_INDEX16;
    UINT size = 2;
};

// The pair's buffers live in the default pool, which a device reset
// empties: every live pair keeps their bytes before a reset and makes them
// again after it (a buffer that cannot be made again is gone, count 0).
struct BufferPair {
    BufferPair();
    ~BufferPair();
    BufferPair(const BufferPair&) = delete;
    BufferPair& operator=(const BufferPair&) = delete;

    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    CBasicVertexBuffer vertices;
    CBasicIndexBuffer indices;
    // The buffers' bytes while the device is reset.
    std::vector<uint8_t> saved_vertices, saved_indices;
};

// For each buffer whose count changes: a count of 0 releases it; another
// makes a new buffer holding the first min(old, new) elements of the old
// one, which is released. False when a buffer cannot be made, locked or
// copied (the new one is released; the old one stays).
[[nodiscard]] bool ResizeBufferPair(BufferPair* pair, UINT vertex_count, UINT index_count);
// Binds the pair and its vertex format and draws `triangles` primitives of
// its type; stream 0, the indices and the format are put back afterwards.
// Nothing without both buffers.
void DrawBufferPair(BufferPair* pair, UINT triangles);

class C3DModel {
public:
    C3DModel() = default;
    C3DModel(const C3DModel&) = delete;
    C3DModel& operator=(const C3DModel&) = delete;
    virtual ~C3DModel();

    // A fresh pair of (segments + 1)·(rings + 1) vertices and
    // segments·rings·6 indices: triangles (a, a + 1, b) and (a + 1, b + 1, b)
    // for each grid cell, a on ring r and b below it on ring r + 1.
    [[nodiscard]] bool CreateBuffers(UINT segments, UINT rings);
    // Two rings: y = 1 with the top radius, y = 0 with the bottom one;
    // vertex s at angle (s / segments)·2π - π/2, UV (s / segments, ring).
    // One radius 0 makes a cone.
    [[nodiscard]] bool CreateCylinder(UINT segments, float radius_top, float radius_bottom);
    // A band of the unit sphere from the polar angle start (ring 0) to end
    // (the last ring); polar angle 0 is the top pole (y = 1), π the bottom.
    [[nodiscard]] bool CreateSphere(UINT segments, UINT rings, float polar_start, float polar_end);
    // Ring r gets from + (to - from)·ease(r / rings), each channel (0 .. 1)
    // rounded to a byte; the model colour becomes `from`.
    [[nodiscard]] bool SetColorGradient(float from_r, float from_g, float from_b, float from_a, float to_r, float to_g,
                                        float to_b, float to_a, EaseFunction ease);
    // Ring r's alpha byte gets from + truncate(ease(r / rings)·(to - from)),
    // kept inside 0 .. 255.
    [[nodiscard]] bool SetAlphaGradient(int from, int to, EaseFunction ease);
    // Every vertex the one colour, or the one alpha byte.
    [[nodiscard]] bool SetColor(D3DCOLOR colour);
    [[nodiscard]] bool SetAlpha(int alpha);
    // Draws the whole mesh; lighting is off for the draw (the vertices carry
    // no normals).
    void Draw();

    BufferPair* buffers = nullptr;
    UINT segments = 0;
    UINT rings = 0;
    D3DCOLOR colour = 0xFFFFFFFFu;

private:
    // Locks the vertices; null when there are none or the lock fails.
    ModelVertex* LockVertices();
    void UnlockVertices();
};

struct EffectModelParam {
    D3DXVECTOR3 position;
    D3DXVECTOR3 scale;
    float rotation;      // radians about the axis
    D3DCOLOR colour_a;   // ring 0
    D3DCOLOR colour_b;   // the last ring
    float uv[4];         // uLeft, vTop, uRight, vBottom
};
using ModelParam = EffectModelParam;

class CEffectModel : public CEffect {
public:
    // Pass `pass`, layer 1 (2 under the inherit-layer flag), draw mask 1,
    // registered as mode 5; current values from the param, the model colour
    // colour A. The creator then builds the model, loads a texture and sets
    // tracks and flags.
    CEffectModel(double lifetime, const EffectModelParam& param, int32_t pass);
    // Releases the texture; the model releases its buffers.
    ~CEffectModel() override;

    // Once elapsed reaches the lifetime: the finished callback's answer
    // (false without one). Before: the tracks run and the vertices follow
    // the colours and alphas they give. True.
    bool Update(double dt) override;
    bool Draw() override;
    // Scale, then the turn (see the .cpp), then the move to the position.
    D3DXMATRIX BuildWorldMatrix() const;

    EffectModelParam param;
    double lifetime;
    C3DModel model;
    D3DTexture* texture = nullptr;
    D3DXVECTOR3 position;
    D3DXVECTOR3 scale;
    D3DXVECTOR3 axis{0.0f, 1.0f, 0.0f};
    float rotation;
    D3DCOLOR colour_a;
    D3DCOLOR colour_b;
    float uv[4];
    EaseFunction colour_ease = EaseLinear;
    EaseFunction alpha_ease = EaseLinear;
    uint8_t camera_facing = 0;
    uint8_t up_axis = 0;
    uint8_t cull = 0;      // back faces (counter-clockwise) culled when set
    uint8_t z_enable = 1;
    int32_t clip_enabled = 0;
    float clip_plane[4] = {};  // world space: kept where a·x + b·y + c·z + d ≥ 0
    int32_t address_mode = D3DTADDRESS_WRAP;
    bool (*finished)(CEffectModel* model) = nullptr;
    BillboardTrack position_track;
    BillboardTrack scale_track;
    BillboardTrack rotation_track;
    BillboardTrack uv_track;
    BillboardTrack colour_a_track;  // four floats r, g, b, a
    BillboardTrack colour_b_track;
    BillboardTrack alpha_track;     // a factor, from base 1
};

// Breaks the model into one CTriangle shard per triangle, in `pass`, with
// the texture `name`: positions through `world` and UVs through `texture`
// when given; each shard flies away from the mesh's centre, spins and fades
// out over about `lifetime` seconds. False when a buffer cannot be locked.
[[nodiscard]] bool ShatterMesh(C3DModel* model, const char* name, int32_t pass, const D3DXMATRIX* world,
                               const D3DXMATRIX* texture, double lifetime, float speed);
