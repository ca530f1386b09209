/*
 * Keeps the registered renderer's pointer in a hook slot; nothing here deletes it, so its owner
 * must unregister it first.
 */
#include "battle/floor/battle_render_state.h"
#include "engine/hook_slot.h"

namespace dunvel::battle {

namespace {
dunvel::hook_slot<BattleRenderState*> g_state{"battle/floor/battle_render_state.render_state"};
}

BattleRenderState* set_render_state(BattleRenderState* state) { return g_state.set(state); }

BattleRenderState* render_state() { return g_state.get(); }

}  // namespace dunvel::battle
