// What the plays with the floor's keys share: the battle screen's actors,
// an empty floor but for the play's own units, and a straight way ahead.
#pragma once

#include "demo_steps.h"

#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "interface/implement.h"
#include "interface/screen.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace demo_steps {

inline dunvel::Interface::implement_t* screen_implement() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw : nullptr;
}
// Every enemy leaves the floor with its figure, so that only the play's units act.
inline void clear_enemies() {
    battle::system_t& system = *battle::running_system();
    std::vector<int32_t> gone;
    for (const auto& [id, unit] : battle::units_of(system))
        if (unit && unit->enemy_byte() != 0) gone.push_back(id);
    for (const int32_t id : gone) {
        (void)battle::units_of(system).erase(id);
        if (auto* implement = screen_implement()) implement->erase_actor(static_cast<dunvel::gameid::UNIT_ID>(id));
    }
}
// A straight facing whose next `depth` cells are free.
inline std::optional<int32_t> open_facing(int32_t depth) {
    for (int32_t f = 0; f < 8; f += 2) {
        bool open = true;
        for (int32_t k = 1; k <= depth && open; ++k)
            open = free_cell({cell_of(*player()).x + k * kArrows[f].step.x, cell_of(*player()).z + k * kArrows[f].step.z});
        if (open) return f;
    }
    return std::nullopt;
}

}  // namespace demo_steps
