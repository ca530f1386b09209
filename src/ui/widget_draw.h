// What the drawing widgets share: transformed vertices with the pixel
// rules (snap when asked, then the half-pixel shift), triangle fans from
// user memory with the vertex format and texture put back afterwards, and
// the linear-filter scope of scaled drawing.
//
// Main thread only.
#pragma once

#include "engine/draw_tree.h"
#include "engine/render_state.h"

#include <cstddef>
#include <cstdint>

namespace dunvel::widget {

struct tl_vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(tl_vertex_t) == 20);

struct tex_vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(tex_vertex_t) == 28);

inline constexpr DWORD fvf_colour = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
inline constexpr DWORD fvf_textured = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// True when the context carries no transform of its own.
[[nodiscard]] bool is_identity(const draw::draw_context& context) noexcept;
// A local point moved by the context's transform (copied under the identity).
[[nodiscard]] D3DXVECTOR2 transform_point(const draw::draw_context& context, float x, float y) noexcept;
// A local point as a device vertex position: transformed, rounded (ties to
// even) when `snap`, then shifted by half a pixel.
[[nodiscard]] D3DXVECTOR2 place_point(const draw::draw_context& context, float x, float y, bool snap) noexcept;

// A fan of `count` vertices, untextured or with `texture` on stage 0. The
// vertex format and the stage-0 texture are restored afterwards.
bool draw_fan(const tl_vertex_t* vertices, size_t count);
bool draw_fan(const tex_vertex_t* vertices, size_t count, IDirect3DBaseTexture9* texture);

// Sampler 0's minification and magnification filters linear for a scope.
class linear_filter_scope_t : noncopyable {
public:
    linear_filter_scope_t();

private:
    graphic::sampler_filter_guard filters_;
};

// The colour a widget of opacity `alpha` draws with under the context: its
// alpha byte scaled by alpha x the context's opacity (unchanged for a factor
// of exactly 1, else truncated and clamped to 0..255), the RGB kept.
[[nodiscard]] D3DCOLOR scale_color_alpha(const draw::draw_context& context, D3DCOLOR colour, double alpha) noexcept;

}  // namespace dunvel::widget

namespace dunvel::shared_matrix_holder {

// The shared default matrix for (0, 0), else a new translation by (x, y, 0).
using draw::make_translation;

}  // namespace dunvel::shared_matrix_holder

namespace dunvel::widget {

}  // namespace dunvel::widget
