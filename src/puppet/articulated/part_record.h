// What the frame evaluation of a jointed figure works with: the per-part
// record kept from one Play to the next, and the attribute values of one part
// at one frame.
#pragma once

#include "puppet/articulated/sr_project.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <optional>

namespace articulated {

// 0 none (no blend state is set), 1 mix, 2 add, 3 sub, 4 mul; 5 records that
// drawing has selected no blend mode yet.
enum BlendCode : int32_t { BLEND_NONE = 0, BLEND_MIX = 1, BLEND_ADD = 2, BLEND_SUB = 3, BLEND_MUL = 4, BLEND_NEUTRAL = 5 };
// A part's code from its alphaBlendType.
int32_t BlendCodeOf(int32_t alphaBlendType);

struct VertexColourEntry {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f, rate = 1.0f;
};
// A vertex-colour key: target 0 colours the whole part from entry 0, target 1
// each corner (LT, RT, LB, RB) from its entry.
struct VertexColourKey {
    int32_t target = 0;
    int32_t blendType = 0;
    VertexColourEntry entries[4];
};

// Corner offsets (x, y) in the order LT, RT, LB, RB; xy[0] NaN means none.
struct VertexOffsets {
    float xy[8];
};

// The attribute values of one part at one frame; fresh for every evaluation.
struct PartState {
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 rotation{0.0f, 0.0f, 0.0f};  // radians
    D3DXVECTOR2 scale{1.0f, 1.0f};
    float alpha = 1.0f;
    float priority = 0.0f;
    bool flipH = false;
    bool flipV = false;
    bool hide = true;
    std::optional<VertexColourKey> vertexColour;
    std::optional<VertexOffsets> vertexOffsets;
    D3DXVECTOR2 pivotOffset{0.0f, 0.0f};
    std::optional<D3DXVECTOR2> size;  // made (NaN, NaN) on first use
    bool imageFlipH = false;
    bool imageFlipV = false;
    D3DXMATRIX M;
};

// A vertex as the figure draws it.
struct PartVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    D3DCOLOR diffuse = 0xFFFFFFFF;
    float u = 0.0f, v = 0.0f;
};

// One part animation that has a part, in parent-first order.
struct PartRecord {
    SrPart* part = nullptr;
    int32_t parent = -1;  // index of the parent's record, or -1
    SrPartAnime* anime = nullptr;
    int32_t cellMapId = 0;
    SrCellMap* cellMap = nullptr;
    SrCell* cell = nullptr;
    const SrKeyframe* cellKey = nullptr;
    PartState* state = nullptr;
    const float* rates = nullptr;
    int32_t index = -1;
    int32_t blendCode = 0;
    float alpha = 1.0f;
    std::optional<VertexColourKey> vertexColour;
    D3DXMATRIX quad;
    D3DXVECTOR3 positions[5];  // LT, RT, LB, RB, centre
    PartVertex vertices[5];
    int32_t hasCentre = 0;
};

}  // namespace articulated
