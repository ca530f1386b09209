// The effect base and the effect table.
//
// Every visual or timed effect (skill flashes, particles, models, delayed
// sounds, the billboard batchers) derives from `CEffect`. Live effects sit in
// one process-wide table that the frame step (effect/effect_step.h) walks in
// index order to advance them and that the pass drawer walks to draw them.
//
// Promises:
//   - A null entry is a free slot. Freed slots are reused most recently freed
//     first, so a steady stream of short effects keeps the table short.
//   - Deleting a registered effect frees its slot: every effect destructor
//     ends in ~CEffect, which unregisters.
//   - An effect's table slot always names its own entry, also after an
//     insertion at the front moved it up.
//   - The table may grow while it is walked (effects create effects in their
//     Update): walkers index it afresh for every entry.
//
// Main thread only; no locks.
#pragma once

#include <cstdint>
#include <vector>

// A screen rectangle an effect covers: left, top, right, bottom.
struct EffectScreenRect {
    float left, top, right, bottom;
};

class CEffect {
public:
    enum : uint32_t {
        flag_registered = 1u << 0,
        flag_ran_once = 1u << 1,  // Update returned true once, or it finished while kept
        flag_keep = 1u << 2,      // unregister instead of delete when finished
    };

    // The layer mask becomes 2 while the inherit-layer flag is set (-1 stays);
    // a start time below 0 delays the effect by that many seconds; a mode
    // other than 0 registers it (Register).
    CEffect(int32_t pass, uint32_t layer_mask, uint32_t draw_mask, double start_time, int mode);
    virtual ~CEffect();
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    // The parameter setters carry what each effect class defines; callers
    // holding a plain CEffect use SetPosition and SetParam1 for one float.
    virtual void SetPosition(const float* xyz);
    virtual void SetParam1(float value);
    virtual void SetParam2(uint32_t value);
    virtual void SetParam3(uint32_t flag);
    virtual uint32_t SetParam4(uint32_t a, uint32_t b);
    virtual void SetParam5(uint32_t a, uint32_t b);
    // True while the effect lives on.
    virtual bool Update(double dt) = 0;
    virtual bool Draw();
    virtual int Query(int value);
    virtual void GetScreenRects(std::vector<EffectScreenRect>* rects);

    // Places the effect in the table unless it is already registered:
    // 1 add (reuse a free slot, else append), 2 insert at the front, 3 append,
    // 4 front for passes 1 and 2 else add, 5 append for passes 1 and 2 else
    // add; any other mode leaves it out (slot -1, not registered).
    void Register(int mode);
    // Takes the effect out of the table (slot kept); nothing when it is not in it.
    void Unregister();

    int32_t slot = -1;
    int32_t pass;
    uint32_t flags = 0;
    uint32_t layer_mask;
    uint32_t draw_mask;
    int32_t volume_percent;
    double elapsed;  // seconds; below 0 a delay still to run
    uint32_t spare[3] = {};
};

// The free-slot list (also the billboard batchers' list type).
using FreeSlotList = std::vector<int32_t>;

// Per-pass counts cover passes 0 to kEffectPassCount - 1; an effect of
// another pass is placed but not counted.
constexpr int32_t kEffectPassCount = 32;

struct EffectTable {
    std::vector<CEffect*> entries;
    FreeSlotList free_slots;
    int32_t pass_counts[kEffectPassCount] = {};
};
EffectTable& GetEffectTable();

// Reuses the most recently freed slot, else appends; returns the index.
int32_t EffectTableAdd(CEffect* effect);
// Appends; returns the index (the old count).
int32_t EffectTableAppend(CEffect* effect);
// Moves every entry one index up and stores the effect at 0; free slots and
// the slots of the moved effects follow. Returns 0.
int32_t EffectTableInsertFront(CEffect* effect);
// Empties the table and the free-slot list (the per-pass counts stay).
void ClearEffectTable();
void FreeListPush(FreeSlotList& list, int32_t index);
// The count of `pass`, 0 outside the counted passes.
int32_t EffectPassCount(int32_t pass);

// The inherit-layer flag: while set, new effects take layer 2. It is the
// scene's effect layer flag (engine/scene_services.h), which the 3D layer sets
// around its drawing and updates.
bool InheritLayerFlag();
void SetInheritLayerFlag(bool on);
// The volume percent new effects copy (100 at rest).
int32_t& CurrentVolumePercent();
