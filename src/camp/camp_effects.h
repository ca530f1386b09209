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

class effects_t : public advancer::node_t, public draw::node_t, public suicider::node_t {
public:
    static constexpr draw::priority_id order = 0x7fff8015;

    effects_t();
    // Steps the effects while time remains or effects live; removes itself
    // once both are gone, looking again each second.
    void advance(const advance_info& info) override;
    // Opaque pass 0, then the blended passes 6, 2 and 5, under the effect camera.
    void draw(const draw::draw_context& context) override;

    float draw_factor = 1.0f;
    double remaining = 0.0;
};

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

// The flourish after a valet was improved: in the dungeon "ef064", "ef109"
// and "ef802"; in the camp the layer for 10 seconds and two rising effects
// at the figure's place.
void play_flourish(system_t& system);

}  // namespace dunvel::camp
