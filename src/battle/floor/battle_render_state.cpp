#include "battle/floor/battle_render_state.h"

namespace dunvel::battle {

namespace {
BattleRenderState* g_state = nullptr;
}

BattleRenderState* set_render_state(BattleRenderState* state) {
    BattleRenderState* previous = g_state;
    g_state = state;
    return previous;
}

BattleRenderState* render_state() { return g_state; }

}  // namespace dunvel::battle
