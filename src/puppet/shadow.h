// A figure's ground shadow: a textured quad lying flat 0.2 above the ground
// under the figure (or under the centre of its anchor points), sized by the
// figure's scale and faded with its alpha, appended every frame to the
// shadow batch that all figures share and the 3D layer draws in its shadow
// pass.
//
// An alpha above 254 is drawn as several layers of the same quad, each at
// the alpha divided among them, so that the darkening can go past one
// layer's 255. A layer alpha of 8 or less draws nothing.
//
// The shared batch lives while any shadow holds it; it is registered weakly
// in the ground-shadow registry of the scene that made it.
//
// Main thread only.
#pragma once

#include "engine/shadow.h"
#include "puppet/implement.h"

#include <array>
#include <memory>
#include <vector>

namespace dunvel::puppet {

class implement_t::shadow_t {
public:
    using vertex_t = graphic::textured_vertex_t<graphic::l_vertex_t>;

    // The unit quad in the XZ plane and the index pattern of one layer.
    static const std::array<vertex_t, 4>& unit_quad();
    static constexpr uint16_t quad_indices[6] = {0, 2, 1, 3, 1, 2};

    shadow_t(figure_scene_t* scene, const float* offset, std::vector<std::unique_ptr<locater_t>> anchors,
             float opacity, float size);

    // The figure's alpha: the per-layer colour and the number of layers.
    void set_alpha(int alpha);
    // Places the quad at `position` (or the anchors) for a figure of x scale
    // `scale` and appends it to the batch once per batch frame.
    void update(const float position[3], float scale);

    // The shared batch of the live shadows, if any.
    static std::shared_ptr<core::ROUND_SHADOW::shadow_t> live_batch();
    // The texture of new batches: "battle\shadow" under the bitmap folder.
    static const char* texture_name();

    std::shared_ptr<core::ROUND_SHADOW::shadow_t> batch;
    std::vector<std::unique_ptr<locater_t>> anchors;
    std::vector<D3DXVECTOR3> anchor_positions;  // scratch, three anchors or more
    float opacity;
    int alpha_in = 0;
    float factor = 1.0f;
    D3DCOLOR colour = 0;
    int layers = 1;
    D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 offset{0.0f, 0.0f, 0.0f};
    bool offset_set = false;
    float last_scale = 0.0f;
    float size;
    D3DXMATRIX matrix;
    int stamp = 1;
    std::array<vertex_t, 4> vertices;
    D3DXVECTOR3 pending_position{0.0f, 0.0f, 0.0f};
    float pending_scale = 0.0f;
};

}  // namespace dunvel::puppet
