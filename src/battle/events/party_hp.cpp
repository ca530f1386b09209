#include "battle/events/party_hp.h"

#include "battle/events/defeat_listeners.h"
#include "battle/events/outcome_orders.h"
#include "battle/system/system_units.h"
#include "battle/floor/unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/orders/act_records.h"
#include "battle/step/floor_countdowns.h"
#include "data/passives.h"

#include <memory>

namespace dunvel::battle::logic {

void player_hp_changed(act::action_t& act, act::subject_t& subject, unit::unit_t& player) {
    if (!player.is_player() || player.hp() >= 1.0 || subject.fall_state != 0) return;
    subject.fall_state = 1;
    // The map may hold the last reference; the defeat still reads the unit.
    const std::shared_ptr<unit::object_t> keep = player.shared_from_this();
    unit::unit_t* defeater = nullptr;
    system_t* system = player.system();
    if (system) {
        const auto user = units_of(*system).find(static_cast<int32_t>(act.user.unit_id));
        if (user != units_of(*system).end()) defeater = user->second.get();
    }
    record_player_defeat(defeater, player, 0, nullptr);
    // Off the floor: with no leader left the main object's lose check
    // closes the floor.
    if (system) units_of(*system).erase(static_cast<int32_t>(player.id()));
}

void valet_hp_changed(act::action_t& act, act::subject_t& subject, unit::unit_t& valet) {
    if (!dynamic_cast<unit::valet_unit_t*>(&valet)) return;
    system_t* system = valet.system();
    if (valet.hp() < 1.0 && subject.fall_state == 0) {
        subject.fall_state = 1;
        // The map may hold the last reference; the fall still reads the unit.
        const std::shared_ptr<unit::object_t> keep = valet.shared_from_this();
        if (system) units_of(*system).erase(static_cast<int32_t>(valet.id()));
        record_fallen_valet(valet);
    }
    if (system && valet.has_passive(info::passive{131})) (void)push_show_dark_so(*system, act);
}

}  // namespace dunvel::battle::logic
