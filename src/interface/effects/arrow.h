// The direction arrow: a curved ribbon in the 3D battle scene that rises
// from a start point along a parabolic arc to an end point and ends in a
// pointed head, filled in translucent red with a dark red outline.
//
// The ribbon keeps a constant width on the screen: each of its 31
// cross-sections is laid out in screen space (under the view of the moment
// it is made) and carried back into the scene, so the geometry is fixed
// once made.
//
// Promises:
//   - Colours from c: fill = c with its alpha halved, edge = each colour
//     channel halved and opaque; `make_arrow` uses 0xffff0000 (fill
//     0x7fff0000, edge 0xff7f0000).
//   - The head starts at sample h = 30 − n with n = (int)((2500 / (√θ + 1))
//     / L / 30) ≥ 1, θ the arc's steepness at the end: a long arc gets a
//     head of one sample (h = 29); a shorter arc a longer head, the less so
//     the steeper its end.
//   - The outline is a closed polygon (its last point is its first).
//   - It draws in render pass 7 only, over the scene (the depth buffer is
//     cleared first), one face of the ribbon in the edge colour and the
//     other in the fill, then the outline without depth test.
//   - An arrow whose start and end coincide (length below 1e-6) has no
//     direction: it keeps no geometry and draws nothing.
//   - The line object follows device resets through the reset callbacks
//     while the arrow lives.
//
// Main thread only.
#pragma once

#include "engine/has_3d.h"
#include "engine/node.h"
#include "engine/noncopyable.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::Interface {

class arrow_t final : public render::node_t {
public:
    static constexpr int samples = 30;

    struct vertex_t {
        float x, y, z;
        uint32_t colour;
    };

    arrow_t(uint32_t colour, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float height);
    ~arrow_t() override;

    void render(const render::pass_info_t& pass) override;

    std::vector<vertex_t> fill;
    std::vector<vertex_t> edge;
    std::vector<uint16_t> indices;
    std::vector<D3DXVECTOR3> outline;
    ID3DXLine* line = nullptr;
    uint32_t edge_colour;
    // The sample where the head starts (0 for a degenerate arrow).
    int head_start = 0;
};

// Phase 0: the device is about to be reset; any other: it was.
void arrow_reset_callback(int phase, int, void* arrow);

// The red arrow in the layer's render list, held weakly there: it shows as
// long as the caller keeps the answer.
[[nodiscard]] std::shared_ptr<arrow_t> make_arrow(core::has_3d_t& layer, const D3DXVECTOR3& start,
                                                  const D3DXVECTOR3& end, float height);

}  // namespace dunvel::Interface
