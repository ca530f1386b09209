/*
 * Keeps the process-wide table of live effects and the base behaviour that ties an effect to its
 * entry. Register picks a place by mode and records the index in slot; Unregister, which the
 * destructor calls, clears that entry and queues the index for reuse. Entries, free slots and the
 * effects' own slots describe the same positions, so code that moves entries must update all
 * three. The table holds plain pointers and deletes no effect.
 */
#include "effect/effect.h"

#include "engine/scene_services.h"

namespace {

// Never destroyed: an effect released at exit still leaves it.
EffectTable& g_table = *new EffectTable;
int32_t g_volume_percent = 100;

void count_pass(int32_t pass, int32_t change) {
    if (pass >= 0 && pass < kEffectPassCount) g_table.pass_counts[pass] += change;
}

}  // namespace

EffectTable& GetEffectTable() { return g_table; }

bool InheritLayerFlag() { return dunvel::scene_services::effect_state().layer_flag != 0; }
void SetInheritLayerFlag(bool on) { dunvel::scene_services::effect_state().layer_flag = on ? 1 : 0; }
int32_t& CurrentVolumePercent() { return g_volume_percent; }

int32_t EffectPassCount(int32_t pass) {
    return pass >= 0 && pass < kEffectPassCount ? g_table.pass_counts[pass] : 0;
}

// ---- the table ----

void FreeListPush(FreeSlotList& list, int32_t index) { list.push_back(index); }

int32_t EffectTableAppend(CEffect* effect) {
    g_table.entries.push_back(effect);
    return static_cast<int32_t>(g_table.entries.size() - 1);
}

int32_t EffectTableAdd(CEffect* effect) {
    if (g_table.free_slots.empty()) return EffectTableAppend(effect);
    const int32_t index = g_table.free_slots.back();
    g_table.free_slots.pop_back();
    g_table.entries[static_cast<size_t>(index)] = effect;
    return index;
}

int32_t EffectTableInsertFront(CEffect* effect) {
    std::vector<CEffect*>& entries = g_table.entries;
    entries.insert(entries.begin(), effect);
    // The moved effects keep naming their own entries, so a later
    // unregistration clears the right one.
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i]) ++entries[i]->slot;
    }
    // Free indices move with the entries: a hole at 3 is at 4 after the insertion, and an
    // unshifted 3 could overwrite a live effect.
    for (int32_t& index : g_table.free_slots) ++index;
    return 0;
}

// The effects themselves stay alive with their registered flag and old slot, so Unregister has to
// cope with a slot that no longer matches.
void ClearEffectTable() {
    g_table.entries.clear();
    g_table.free_slots.clear();
}

// ---- the effect ----

CEffect::CEffect(int32_t pass, uint32_t layer_mask, uint32_t draw_mask, double start_time, int mode)
    : pass(pass),
      layer_mask(InheritLayerFlag() && layer_mask != 0xFFFFFFFFu ? 2u : layer_mask),
      draw_mask(draw_mask),
      volume_percent(g_volume_percent),
      elapsed(start_time) {
    // The pointer enters the table before a derived constructor body has run, so the table must
    // not be walked until construction is complete.
    if (mode != 0) Register(mode);
}

CEffect::~CEffect() { Unregister(); }

void CEffect::SetPosition(const float*) {}
void CEffect::SetParam1(float) {}
void CEffect::SetParam2(uint32_t) {}
void CEffect::SetParam3(uint32_t) {}
uint32_t CEffect::SetParam4(uint32_t, uint32_t) { return 0; }
void CEffect::SetParam5(uint32_t, uint32_t) {}
bool CEffect::Draw() { return true; }
int CEffect::Query(int) { return 1; }
void CEffect::GetScreenRects(std::vector<EffectScreenRect>*) {}

void CEffect::Register(int mode) {
    // A second entry for the same effect would outlive it, since only one slot is remembered.
    if (flags & flag_registered) return;
    const bool front_pass = pass == 1 || pass == 2;
    int32_t index = -1;
    switch (mode) {
        case 1: index = EffectTableAdd(this); break;
        case 2: index = EffectTableInsertFront(this); break;
        case 3: index = EffectTableAppend(this); break;
        case 4: index = front_pass ? EffectTableInsertFront(this) : EffectTableAdd(this); break;
        case 5: index = front_pass ? EffectTableAppend(this) : EffectTableAdd(this); break;
        default:
            slot = -1;
            return;
    }
    flags |= flag_registered;
    slot = index;
    if (index != -1) count_pass(pass, 1);
}

void CEffect::Unregister() {
    if (!(flags & flag_registered)) return;
    flags &= ~flag_registered;
    // After ClearEffectTable the slot may lie past the end or hold another effect, so the entry is
    // cleared only while it still names this one. The pass count drops either way, because
    // Register raised it.
    if (slot >= 0 && static_cast<size_t>(slot) < g_table.entries.size() && g_table.entries[static_cast<size_t>(slot)] == this) {
        g_table.entries[static_cast<size_t>(slot)] = nullptr;
        FreeListPush(g_table.free_slots, slot);
    }
    count_pass(pass, -1);
}
