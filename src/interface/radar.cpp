/*
 * Creates the cockpit's radar node on the first set_radar_type call; the node then draws through
 * the floor map's generator.
 */
#include "interface/radar.h"

#include "battle/floor/battle_system.h"
#include "battle/floor/stratum_map.h"
#include "data/bt_config.h"
#include "interface/cockpit.h"
#include "interface/implement.h"

#include <memory>

namespace dunvel::Interface {

radar_t::radar_t(battle::floor_map_holder_t* floor)
    : draw::node_t(priority_id, 0.0f), floor(floor), size(static_cast<float>(btConfig::get_double(73, 5.0))) {}

void radar_t::draw(const draw::draw_context&) {
    // The map is checked on each draw, so a holder without one simply draws nothing.
    if (hidden || type == 1 || !floor || !floor->map) return;
    floor->map->generator().DrawRadar(size, 0);
}

void set_radar_type(cockpit_t& cockpit, int32_t type, bool hide) {
    if (!cockpit.radar) {
        // The floor pointer is fixed here; later calls reuse this node and touch only its type and
        // hidden flag.
        cockpit.radar = std::make_shared<radar_t>(cockpit.implement ? cockpit.implement->second : nullptr);
        if (cockpit.core) cockpit.core->draw_nodes().push(cockpit.radar);
    }
    cockpit.radar->type = type;
    if (hide) cockpit.radar->hidden = true;
}

}  // namespace dunvel::Interface
