// What the battle renderer tells the floor's highlight primitives each frame:
// a stamp that changes once per drawn frame, the viewport rectangle in
// pixels and the battle camera's combined view-projection matrix. The battle
// screen registers its renderer; without one the primitives project nothing
// and draw nothing.
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>

namespace dunvel::battle {

class BattleRenderState {
public:
    virtual ~BattleRenderState() = default;
    [[nodiscard]] virtual uint32_t frame_stamp() const = 0;
    // Left, top, right and bottom; a point lies inside when
    // left <= x < right and top <= y < bottom.
    [[nodiscard]] virtual RECT viewport() const = 0;
    [[nodiscard]] virtual const D3DXMATRIX& view_projection() const = 0;
};

// Registers the renderer (null: none) and returns the previous one.
BattleRenderState* set_render_state(BattleRenderState* state);
[[nodiscard]] BattleRenderState* render_state();

}  // namespace dunvel::battle
