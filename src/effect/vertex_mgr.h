// The billboard batchers: one `CVertexMgr` per pass (0 to 15), itself an
// effect in the effect table, owns the billboards of its pass. It advances
// them with the frame, drops the finished ones (deleting them unless their
// keep bit is set) and draws the rest in runs: one indexed draw per run of
// billboards sharing texture, depth-test setting and vertex format, at most
// 1024 vertices (256 quads) a draw, from one static vertex buffer and one
// static quad index list, with no allocation while drawing.
//
// A batcher lives while it holds billboards; the next AddBillboard of its
// pass makes a new one. Creators should add billboards of one texture one
// after the other to keep the runs long.
//
// `AddBillboard` is the one way in; the skill effects call it
// `CVertexMgr::AddBillboard`.
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/effect.h"

#include <cstdint>
#include <vector>

class D3DTexture;

constexpr int32_t kBillboardPassCount = 16;
constexpr UINT kBatchVertexCount = 1024;
constexpr UINT kQuadIndexCount = 256 * 6;

class CVertexMgr : public CEffect {
public:
    // Registered (append for passes 1 and 2, add otherwise) with layer and
    // draw masks -1, and entered in the batcher table.
    explicit CVertexMgr(int32_t pass);
    // Deletes every billboard it holds that has no keep bit, leaves kept ones
    // to their owners (out of the batcher, ran once) and clears its table entry.
    ~CVertexMgr() override;

    // True while it holds a billboard.
    bool Update(double dt) override;
    bool Draw() override;

    // True while the array holds a billboard.
    bool HoldsBillboards() const;

    FreeSlotList free_slots;
    std::vector<CBillboard*> billboards;
    int32_t billboard_pass;
    DWORD current_fvf = 0;
    UINT current_stride = 0;
    uint8_t current_z_enable = 1;
    D3DTexture* current_texture = nullptr;

private:
    // Takes a finished billboard out of its slot; deletes it unless kept.
    void Remove(size_t index);
};

// The batcher of a pass, or null (none yet, or a pass outside 0 to 15).
CVertexMgr* GetBillboardBatcher(int32_t pass);

// Hands the billboard to the batcher of its pass (made when there is none)
// and returns it; null for null. A billboard already in a batcher comes back
// unchanged. A pass outside 0 to 15 is refused: logged, deleted, null.
CBillboard* AddBillboard(CBillboard* billboard);
// AddBillboard, then LoadEffectTexture of `name` into the billboard.
CBillboard* AddBillboardWithTexture(const char* name, CBillboard* billboard);
inline constexpr CBillboard* (*AddTexturedBillboard)(const char*, CBillboard*) = AddBillboardWithTexture;

// Draws the collected vertices in one indexed draw and empties the batch.
void FlushBatch();

// The quad index list: quad i is 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3; its first
// entry holds 65535 until it is built on a batcher's first use.
const uint16_t* QuadIndexList();
// Vertices waiting in the batch.
UINT BatchVertexCount();
