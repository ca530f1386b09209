// Display puppets: a race's sprite figure drawn flat in an engine core
// outside the battle scene (the camp's figure viewer shows one in its
// corner). `interface_t::load_puppet` makes one; it needs neither the battle
// screen nor an actor, and the core's lists hold it weakly, so it shows as
// long as the caller holds it.
//
// Promises:
//   - Only races whose figure record is a plain sprite ('S') get a puppet;
//     a missing record, 'M' or 'E' give an empty pointer. A sprite file
//     that does not load gives a puppet that draws nothing and is
//     registered nowhere.
//   - The figure plays "STAND_1", else "RUN_1", else "BASIC_1".
//   - Alpha bytes: at construction alpha × 255 truncated, by `set_alpha`
//     alpha × 255 + 0.5 truncated; both clamped to 0..255. An alpha byte of
//     0 draws nothing.
//   - A floating race (actor flag 0x04) bobs by 5 display-scaled units
//     around its base position with a period of π seconds while time runs;
//     any other race keeps its base position exactly.
//
// Main thread only.
#pragma once

#include "engine/core.h"
#include "engine/node.h"
#include "interface/actors/actor_table.h"
#include "platform/d3dx9.h"

#include <memory>

class ISprite;

namespace dunvel::Interface {

// What the holder of a display puppet sees.
class puppet_t {
public:
    virtual ~puppet_t() = default;
    virtual void set_alpha(double alpha) = 0;
    virtual void draw() = 0;
};

namespace display_puppet {

// The sprite puppet of a figure record.
class sprite_t final : public draw::node_t, public advancer::node_t, public puppet_t {
public:
    sprite_t(core::core_t* core, actorinf_t record, D3DXVECTOR2 position, float scale, draw::priority_id priority,
             double alpha);
    ~sprite_t() override;

    void draw(const draw::draw_context& context) override;
    void advance(const advance_info& info) override;
    void set_alpha(double alpha) override;
    void draw() override;

    std::unique_ptr<ISprite> sprite;  // none when loading failed
    D3DXVECTOR2 base_position;
    double phase = 0.0;
};

}  // namespace display_puppet

// The puppet made and registered in the core's draw list (and, for a
// floating race, its advancer list).
[[nodiscard]] std::shared_ptr<display_puppet::sprite_t> make_puppet_shared(core::core_t* core, actorinf_t record,
                                                                           D3DXVECTOR2 position, float scale,
                                                                           draw::priority_id priority, double alpha);

}  // namespace dunvel::Interface
