// The camp's effect layer and the flourish. The camp has no battle scene, so
// a camp action that ends in a 3D effect (the flourish after a valet was
// improved) needs a layer of its own: `effects_t` advances and draws the
// effect table under a camera of its own while effects live, then removes
// itself. There is at most one layer: a later flourish reuses it and only
// extends its time. In the dungeon, where the battle scene draws effects,
// the flourish is its three sounds only.
//
// Main thread only.
#pragma once

#include "camp/node.h"
#include "engine/pre_shared.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dunvel::camp {

// The mix-in of the menus that end in a flourish.
class buildup_effect_t {
public:
    virtual ~buildup_effect_t() = default;
};

class effects_t : public advancer::node_t,
                  public draw::node_t,
                  public suicider::node_t,
                  public pre_shared::enable_pre_shared_from_this<effects_t> {
public:
    static constexpr draw::priority_id order = 0x7fff8015;

    // Layer `order`, depth 1.0, no time.
    effects_t();
    // Steps the effects while time remains or effects live; removes itself
    // once both are gone, looking again each second.
    void advance(const advance_info& info) override;
    // Opaque pass 0, then the blended passes 6, 2 and 5, under the effect camera.
    void draw(const draw::draw_context& context) override;

    float draw_factor = 1.0f;
    double remaining = 0.0;
};

// Makes T in one block with a constructed flag and runs `place` with it
// before it counts as made: a placement that throws leaves the flag clear,
// so the block is freed without T's destructor and the exception goes on.
// A made object that derives from `pre_shared::enable_pre_shared_from_this`
// gets its weak self last.
template <class T, class Place> std::shared_ptr<T> make_and_place(Place&& place) {
    auto* block = new pre_shared::detail::_block_t<T>;
    std::shared_ptr<pre_shared::detail::_block_t<T>> holder(block, pre_shared::detail::_deleter_t<T>{});
    T* object = ::new (static_cast<void*>(block->storage)) T();
    std::shared_ptr<T> self(std::move(holder), object);
    place(self);
    block->constructed = true;
    pre_shared::detail::give_weak_this(self);
    return self;
}

// A new layer placed in the camp: with its advancers and draw nodes, and in
// its keep-alive list, which owns it until it removes itself.
std::shared_ptr<effects_t> make_effects(system_t& system);

// The live layer, made and registered with the camp when there is none;
// its time becomes at least `duration` seconds.
std::shared_ptr<effects_t> ensure_effect_layer(system_t& system, double duration);
// The live layer, or null.
[[nodiscard]] std::shared_ptr<effects_t> effect_layer();

// The effect camera's field of view in radians: btConfig float 71 (25
// degrees), widened by (16/9) / aspect on displays narrower than 16:9.
[[nodiscard]] double effect_camera_fov(double aspect);

// Runs `callback` with the effect camera's viewport, view and projection set
// on the device; the view and projection are put back afterwards.
using effect_camera_callback_t =
    std::function<void(const D3DVIEWPORT9& viewport, const D3DXMATRIX& view, const D3DXMATRIX& projection)>;
void with_effect_camera(const effect_camera_callback_t& callback);

// The flourish after a valet was improved (also called
// `play_growth_effect`): a solid flash over the screen, then in the dungeon
// "ef064", "ef109" and "ef802"; in the camp the layer for 10 seconds and two
// rising effects at the figure's place.
void play_flourish(system_t& system);

}  // namespace dunvel::camp
