// The battle screen's radar as the cockpit holds it: a draw node of the core
// that draws the floor's radar map (the radar texture through the open-map
// mask) in the bottom-right corner of the screen area, with each cell
// battle configuration value 73 design pixels wide (5 when unset). Type 1
// switches it off, as does hiding it; any other type shows it.
//
// Main thread only, inside the core's draw walk.
#pragma once

#include "engine/node.h"

#include <cstdint>

namespace dunvel::battle {
struct floor_map_holder_t;
}

namespace dunvel::Interface {

class cockpit_t;

class radar_t final : public draw::node_t {
public:
    static constexpr draw::priority_id priority_id = 0x7fff800c;

    explicit radar_t(battle::floor_map_holder_t* floor);
    void draw(const draw::draw_context& context) override;

    battle::floor_map_holder_t* floor;
    int32_t type = 0;
    bool hidden = false;
    float size;
};

// Makes the cockpit's radar on first use (in the core's draw list) and sets
// its type; `hide` hides it for good.
void set_radar_type(cockpit_t& cockpit, int32_t type, bool hide);

}  // namespace dunvel::Interface
