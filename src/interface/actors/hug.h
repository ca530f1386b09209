// The hug: one actor carrying another. The carried figure is lifted next to
// its carrier over 0.3 s on an arc, follows it every frame (in front of it
// near the ground, or up behind it), and is put down again over 0.3 s onto
// its own display position.
//
// The hug is a render node (its frame step places the figure), an advancer
// node (it counts time and removes itself once put down) and a keep-alive
// node that the core owns; the carried actor keeps only a weak pointer to
// it. The carried position is published through the carried actor's
// `carried_positions`, so whoever asks where the unit is shown gets it.
//
// An actor without a figure is carried without any figure step.
//
// Main thread only.
#pragma once

#include "engine/node.h"
#include "engine/pre_shared.h"
#include "interface/actors/actor.h"

#include <memory>

namespace dunvel::Interface {

class actor_t::hug_t final : public pre_shared::enable_pre_shared_from_this<hug_t>,
                             public render::node_t,
                             public advancer::node_t,
                             public suicider::node_t {
public:
    static constexpr int lifting = 0, held = 1, putting_down = 2, done = 3;

    hug_t(const std::weak_ptr<hug_t>& self, core::core_t* core, actor_t* carrier, actor_t* carried, bool immediate);

    // The frame step: places the carried figure.
    void prepare(const render::prepare_info_t&) override;
    void render(const render::pass_info_t&) override {}
    void advance(const advance_info& info) override;
    // Puts the carried unit down (or drops the hug at once when immediate).
    void end(bool immediate);

    actor_t* carrier_raw;
    actor_t* carried_raw;
    std::weak_ptr<actor_t> carrier;
    std::weak_ptr<actor_t> carried;
    std::weak_ptr<figure_i> carried_puppet;
    std::shared_ptr<void> still;
    int32_t state = lifting;
    double elapsed = 0.0;
    D3DXVECTOR3 start{0.0f, 0.0f, 0.0f};
    std::shared_ptr<D3DXVECTOR3> published;
    D3DXVECTOR3 carrier_position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 carrier_offset{0.0f, 0.0f, 0.0f};

private:
    void leave();
};

}  // namespace dunvel::Interface
