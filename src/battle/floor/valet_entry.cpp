// Valets entering the floor: beside the leader (the current player unit),
// facing the leader's way, with a HUD panel and their hit points kept in the
// saved valet records.
//
// add_valet_unit (valet id, entry value, joining, completion, target,
// panel completion, explicit cell, keep HP):
//   - the entry value becomes the valet's spawn value; when it is not 0 the
//     cell search starts on the leader's side, else a quarter turn on;
//   - of the leader's cell and its eight neighbours (the spiral from that
//     side) the cell nearest the target (the leader's cell when none) by
//     the larger of the two axis distances wins, the earlier on a tie;
//     cells farther away are never tried. An explicit cell is taken as given;
//   - joining becomes the valet's spawn flag;
//   - unless keep HP is set, the valet's hit points (at most its maximum)
//     are written back into its saved state.
// Every failure (already on the floor, no player, no record, no cell)
// answers an empty result and changes nothing.

#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"

#include "battle/system/actor_fade.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/floor/free_cells.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit_init.h"
#include "battle/floor/valet_unit.h"
#include "data/random_helpers.h"

#include <algorithm>
#include <cstdlib>

namespace dunvel::battle {

namespace {

constexpr int32_t kValetType = 0x0002;

int64_t chebyshev(horizontal_t<int> a, horizontal_t<int> b) {
    return std::max(std::llabs(int64_t{a.x} - b.x), std::llabs(int64_t{a.y} - b.y));
}

}  // namespace

valet_entry_t party_t::valet_entry(int32_t valet_id) {
    if (unit_exists(valet_id, false)) return {};
    std::shared_ptr<unit::player_unit_t> leader = current_player_unit();
    if (!leader) return {};
    const info::unitinf_t record = info::find_unitinf(valet_id);
    if (!record) return {};
    return {std::move(leader), record};
}

std::shared_ptr<unit::valet_unit_t> party_t::make_valet_unit(const unit::unit_init_t& init) {
    return std::make_shared<unit::valet_unit_t>(init);
}

spawn_t party_t::add_valet_unit(int32_t valet_id, int32_t entry_value, bool joining,
                                const std::shared_ptr<void>& completion, const horizontal_t<int>* target,
                                const std::shared_ptr<const void>& panel_completion, const horizontal_t<int>* cell,
                                int32_t keep_hp) {
    const valet_entry_t entry = valet_entry(valet_id);
    if (!entry.record) return {};
    const int32_t facing = entry.leader->dir();
    int32_t side = -1;
    if (facing >= 0 && facing < 8) side = entry_value != 0 ? facing : (facing + 2) % 8;

    const unit::rect_t area = entry.leader->cell_area();
    const horizontal_t<int> leader_cell{area.x0, area.z0};
    const horizontal_t<int> aim = target ? *target : leader_cell;
    std::optional<horizontal_t<int>> found;
    int64_t best = 0;
    for (int32_t i = 0; i < 9; ++i) {
        const logic::cell_t c = logic::spiral_cell(leader_cell, i, side);
        if (c == logic::kNoSpiralCell) continue;
        if (!logic::can_place(&system_, c, entry.record.id(), unit::info_size(entry.record), entry.record.type(),
                              false))
            continue;
        const int64_t d = chebyshev(c, aim);
        if (!found || d < best) {
            found = c;
            best = d;
        }
    }
    horizontal_t<int> at;
    if (cell && cell->x != stratum::no_cell_coord) at = *cell;
    else if (found) at = *found;
    else return {};

    unit::unit_init_t init = unit::make_unit_init(&system_, *spawner_of(system_).unit_id_counter, entry.record, at.x, at.y,
                                                  facing, kValetType, seed_words(system_));
    init.spawn_value = entry_value;
    init.spawn_flag = joining ? 1 : 0;
    const std::shared_ptr<unit::valet_unit_t> valet = make_valet_unit(init);
    if (!valet) return {};

    if (keep_hp == 0) valet->store_hp(valet->effective_hp());
    if (data::condition_table_t* conditions = valet->condition_passives_mut()) (void)data::purge_passives_ex(*conditions);
    add_party_member(valet);
    const int32_t id = static_cast<int32_t>(valet->id());
    units_of(system_)[id] = valet;

    if (!presentation_of(system_).screen) return {valet, {}};
    // The panel is pushed here, behind its wait, so the actor goes without one.
    order_chain_t order = faces_of(presentation_of(system_).screen)
                              .floor->place(presentation_of(system_).make_unit_actor(*valet, 2),
                                            presentation_of(system_).actor_lane(completion != nullptr));
    if (panel_completion) {
        presentation_step_t wait;
        wait.kind = presentation_step_t::wait_watch;
        wait.unit_id = id;
        wait.watched = panel_completion;
        faces_of(presentation_of(system_).screen).floor->push(order, wait);
    }
    presentation_step_t cockpit;
    cockpit.kind = presentation_step_t::valet_cockpit;
    cockpit.unit_id = id;
    cockpit.value = valet->origin_info().id();
    cockpit.values[0] = valet->hp();
    cockpit.values[1] = valet->max_hp();
    const party_key_t key = chain_position(*valet);
    cockpit.x = static_cast<int32_t>(key.number);
    cockpit.y = key.flag;
    faces_of(presentation_of(system_).screen).floor->push(order, cockpit);

    if (completion) push_actor_fade_in(*faces_of(presentation_of(system_).screen).floor, order, id, completion, false);
    return {valet, order};
}

}  // namespace dunvel::battle
