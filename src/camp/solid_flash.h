// The white flash over the whole screen that ends some camp actions (a
// refined item, a valet's growth). It must cover the menus and message
// boxes too, so it is not a draw node of the camp but an entry of the
// shell's top-level draw list (app/shell_state.h), drawn after everything
// else each frame. Entries of equal order keep the order they were added
// in, so of two flashes the older is drawn first.
//
// The flash is opaque white when made and fades linearly to nothing over
// half a second of the camp's running time: a held camp (run flag 0) holds
// it where it is. At the first sub-step that reaches the end it removes
// itself; its entry is cleared then and dropped by the frame's next walk.
// The camp's keep-alive list holds it, so it goes with the camp at the latest.
//
// Main thread only.
#pragma once

#include "app/shell_state.h"
#include "camp/camp_system.h"
#include "engine/node.h"

#include <cstdint>
#include <memory>

namespace dunvel::camp {

class solid_flash_t : public advancer::node_t, public suicider::node_t, public has_toplevel_draw_t {
public:
    static constexpr int32_t toplevel_order = 0;

    // Registers the flash for the top-level draw, with the system's advancers
    // and in its keep-alive list.
    solid_flash_t(const std::shared_ptr<solid_flash_t>& self, system_t& system);
    ~solid_flash_t() override;

    void advance(const advance_info& info) override;
    // A triangle fan over the whole back buffer in pre-transformed
    // coordinates, the colour's alpha scaled by the time left; every device
    // state it changes is put back.
    void draw_toplevel() override;

    // The alpha byte drawn now: 255 x (1 - elapsed / duration), truncated and
    // kept within 0 to 255.
    [[nodiscard]] int32_t alpha() const;
    // The colour drawn now.
    [[nodiscard]] uint32_t draw_colour() const;

    uint32_t colour = 0xFFFFFFFF;
    double duration = 0.5;
    double elapsed = 0.0;
};

// A new flash over the camp, already registered everywhere it belongs.
std::shared_ptr<solid_flash_t> make_solid_flash(system_t& system);

}  // namespace dunvel::camp
