// What the OpenGL device's draws fill, counted while a benchmark or test
// asks (platform::testing::d3d9_count_fills): the software renderer spends
// most of a frame filling pixels, so a screen's cost follows how many times
// its draws cover a whole viewport of the screen's size, and how many
// screens' worth of pixels they reach. A draw's extent is the rectangle
// around its vertices on the screen (pre-transformed positions as they are,
// others through the world, view and projection matrices), clipped to the
// viewport and the scissor rectangle; a draw with a vertex at or behind the
// eye counts as reaching the screen's edges. Off, the counting costs one
// flag test a draw.
#pragma once

#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3d9/d3d9_gl_program.h"

namespace platform::d3d9::gl {

bool counting_fills();
void count_clear_fill(const device_state_t& state, const clear_call_t& call);
void count_draw_fill(const device_state_t& state, const draw_call_t& call, const vertex_layout& layout);

}  // namespace platform::d3d9::gl
