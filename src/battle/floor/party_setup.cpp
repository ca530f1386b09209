/*
 * Puts the player and the valets on the floor and swaps the player's character during play.
 * set_player picks a cell, place_party builds the new player unit and retires the old one, and the
 * active valets follow; finish_party_setup then purges and partly restores conditions. Screen work
 * is queued as steps on an order chain, in the order it should play, and is dropped when there is
 * no screen. Value 0 of the saved integers names the current character and is what the script
 * entry and the next and previous switches start from.
 */
#include "battle/floor/party_setup.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/battle_seed.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"

#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/valet_unit.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data/valets.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <cfloat>
#include <set>

namespace dunvel::battle {

namespace {

party_hooks_t own_party_hooks() {
    party_hooks_t hooks;
    hooks.on_conditions_changed = &placed_conditions_changed;
    return hooks;
}

// The test counts a hook set as filled as soon as one of its five members is set; callers
// therefore check the member they need before calling it.
dunvel::hook_slot<party_hooks_t> g_hooks{"battle/floor/party_setup.party_hooks", own_party_hooks(), [](const party_hooks_t& h) {
    return h.on_conditions_changed || h.refresh_status_window || h.camp_exists || h.notify_switch_player || h.marker_byte;
}};

constexpr int32_t kUnsetCoord = INT32_MIN;

bool unset(int32_t v) { return v == kUnsetCoord; }

// Gives callers a chain to push on: their own if they have one, otherwise a fresh driven node.
// Without a screen the empty chain comes back, and push ignores it.
order_chain_t node_or_driven(system_t& system, const order_chain_t& chain) {
    if (chain || !presentation_of(system).screen) return chain;
    return faces_of(presentation_of(system).screen).floor->make_driven_node();
}

// Does nothing without a screen or with an empty chain, so the setup code can queue steps
// unconditionally.
void push(system_t& system, const order_chain_t& chain, presentation_step_t step) {
    if (presentation_of(system).screen && chain) faces_of(presentation_of(system).screen).floor->push(chain, std::move(step));
}

presentation_step_t presentation_step(presentation_step_t::kind_t kind, int32_t unit_id) {
    presentation_step_t s;
    s.kind = kind;
    s.unit_id = unit_id;
    return s;
}

int32_t id_of(const unit::unit_t& unit) { return static_cast<int32_t>(unit.id()); }

// A valet brings its own key; another kind of unit gets {0, 0}, which add_party_member replaces if
// it is already taken.
party_key_t key_of_member(const unit::unit_t& unit) {
    if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(&unit)) return {valet->party_key(), 0};
    return {0, 0};
}

int32_t valet_id_of(const unit::unit_t& unit) {
    if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(&unit)) return valet->valet_id();
    return unit.origin_info().id();
}

// Pairs of ids: when place_party finds the first among the new player's folded passives, it adds
// the second to the list it reports as the state after the change.
const int32_t kPseudo[3][2] = {{0x24000011, 0x24800001}, {0x24000012, 0x24800002}, {0x24000035, 0x24800003}};

}  // namespace

const party_hooks_t& party_hooks() { return g_hooks.get(); }

party_hooks_t set_party_hooks(const party_hooks_t& hooks) { return g_hooks.set(hooks); }

void presentation_t::push(const order_chain_t& chain, presentation_step_t step) const {
    if (screen && chain) faces_of(screen).floor->push(chain, std::move(step));
}

unit_actor_init_t presentation_t::actor_init(const unit::unit_t& unit) const {
    unit_actor_init_t init;
    init.unit_id = id_of(unit);
    init.player = unit.is_player() ? 1 : 0;
    const info::unitinf_t& info = unit.info();
    // Units of one group share a figure under the group's number; group 0 and 0x21FFFFFF mean no
    // shared figure, so the unit's own id is used. The overload for floor objects tests 0x21FFFFFF
    // alone, so group 0 gives key 0 there.
    init.figure_key = info ? (info.group() == 0x21FFFFFF || info.group() == 0 ? info.id() : info.group()) : 0;
    const auto rates = unit.passive_rate_pair();
    // The order of the tests matters: a side byte wins over the enemy bits, and bit 0x02 wins over
    // 0x04. The scales are filled in for the 0x04 case alone.
    if (unit.side_byte() != 0) {
        init.appearance = 12 + (unit.is_player() ? 1 : 0);
    } else if (unit.enemy_byte() & 0x02) {
        const int32_t v = info ? info.info_word() : 0;
        // Clamps the word to 1..3 and maps it to 9..11: 0 and 1 give 9, 2 gives 10, 3 and above
        // give 11.
        init.appearance = v < 1 ? 9 : v > 3 ? 11 : 8 + v;
    } else if (unit.enemy_byte() & 0x04) {
        init.appearance = 8;
        init.scale_a = rates.first;
        init.scale_b = rates.second;
    } else {
        init.appearance = info && (info.flags_c() & 0x02) ? 6 : 7;
    }
    init.size = unit::info_size(info);
    // The type is split into its two low bytes: 0x0201 gives flag_a 1 and flag_b 2.
    init.flag_a = static_cast<uint8_t>(unit.type());
    init.flag_b = static_cast<uint8_t>(unit.type() >> 8);
    // The actor sits at the low corner of the unit's area; y carries the floor's z.
    init.x = unit.cell_area().x0;
    init.y = unit.cell_area().z0;
    init.dir = unit.dir();
    init.shadow = info && (info.flags_c() & 0x08) ? 1 : 0;
    init.enemy = unit.enemy_byte() != 0 ? 1 : 0;
    return init;
}

unit_actor_init_t presentation_t::actor_init(const unit::lower_t& object) const {
    unit_actor_init_t init;
    init.unit_id = static_cast<int32_t>(object.id());
    const info::unitinf_t& info = object.info();
    const int32_t kind = info ? info.type() : 0;
    // Kinds 6 to 11 are tested first, so they keep appearance 2 even when flag 0x01 is set.
    if (kind >= 6 && kind <= 11) init.appearance = 2;
    else if (info && (info.flags_c() & 0x01)) init.appearance = 5;
    else init.appearance = kind == 3 ? 1 : kind == 4 ? 4 : kind == 5 ? 3 : 0;
    init.figure_key = info ? (info.group() == 0x21FFFFFF ? info.id() : info.group()) : 0;
    init.size = unit::info_size(info);
    init.x = object.x;
    init.y = object.z;
    init.dir = 4;
    init.shadow = info && (info.flags_c() & 0x08) ? 1 : 0;
    return init;
}

// Makes the actor and queues its first state behind it: cockpit, condition icons, footer. If the
// floor answers no actor, a bare driven node is returned without these steps, so the caller still
// has a chain to push on.
order_chain_t presentation_t::make_unit_actor(const unit::unit_t& unit, int32_t mode) {
    if (!screen) return {};
    order_chain_t chain = faces_of(screen).floor->make_unit_actor(actor_init(unit));
    if (!chain) return faces_of(screen).floor->make_driven_node();
    const int32_t id = id_of(unit);
    if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(&unit); valet && mode != 2) {
        presentation_step_t cockpit = presentation_step(presentation_step_t::valet_cockpit, id);
        cockpit.value = unit.info_id();
        cockpit.values[0] = unit.hp();
        cockpit.values[1] = unit.max_hp();
        const party_key_t key = party_.chain_position(unit);
        // These two fields carry the valet's place in the party chain here, not a cell.
        cockpit.x = static_cast<int32_t>(key.number);
        cockpit.y = key.flag;
        push(chain, cockpit);
    }
    if (std::vector<uint32_t> ids = unit.fold_kind_passives(); !ids.empty()) {
        presentation_step_t icons = presentation_step(presentation_step_t::set_conditions, id);
        icons.ids = std::move(ids);
        push(chain, icons);
    }
    presentation_step_t footer = presentation_step(presentation_step_t::footer, id);
    footer.flag = unit.in_pinch();
    footer.values[0] = unit.hp();
    footer.values[1] = unit.max_hp();
    push(chain, footer);
    return chain;
}

order_chain_t presentation_t::make_lower_actor(const unit::lower_t& object, int32_t) {
    if (!screen) return {};
    order_chain_t chain = faces_of(screen).floor->make_unit_actor(actor_init(object));
    if (!chain) return faces_of(screen).floor->make_driven_node();
    const int32_t id = static_cast<int32_t>(object.id());
    push(chain, presentation_step(presentation_step_t::footer, id));
    // Tested apart from the appearance, so an object of kinds 6 to 11 with this flag is ignited as
    // well.
    if (object.info() && (object.info().flags_c() & 0x01))
        push(chain, presentation_step(presentation_step_t::ignite, id));
    return chain;
}

// Makes the bare actor without cockpit, icons or footer; place_party queues the player's own panel
// and gauges afterwards.
order_chain_t party_t::make_player_actor_order(const unit::unit_t& unit) {
    if (!presentation_of(system_).screen) return {};
    if (order_chain_t chain =
            faces_of(presentation_of(system_).screen).floor->make_unit_actor(presentation_of(system_).actor_init(unit)))
        return chain;
    return faces_of(presentation_of(system_).screen).floor->make_driven_node();
}

// Places the player, then the active valets, and plays the floor entry if one is pending. An unset
// coordinate is replaced by the centre of a room. When the player cannot be placed, the result has
// ok false and no valet is made.
set_player_result_t party_t::set_player(int32_t character, horizontal_t<int> point, int32_t dir, bool opening) {
    if (unset(point.x) || unset(point.y)) {
        const stratum::implement_t* map = floor_map_of(system_) ? floor_map_of(system_)->map.get() : nullptr;
        h_rect_t<int> rect{0, 0, 0, 0};
        if (map && map->room_count() > 0) {
            // The room is drawn from a copy of the placement generator, so the real stream does
            // not advance and later placements draw the same numbers as without this step. The
            // room count was checked above because it is the divisor.
            generator_t peek = generators_of(system_).placement;
            rect = map->room_rect(peek.next() % map->room_count());
        } else if (map) {
            // No rooms to choose from: the centre of the grid.
            rect = {0, 0, static_cast<int>(map->width()), static_cast<int>(map->height())};
        }
        // Each coordinate is filled in on its own, so a caller may fix one and leave the other. A
        // room from 4 to 9 gives 4 + 5 / 2 = 6; without a map the rectangle is zero and so is the
        // result.
        if (unset(point.x)) point.x = rect.x0 + (rect.x1 - rect.x0) / 2;
        if (unset(point.y)) point.y = rect.y0 + (rect.y1 - rect.y0) / 2;
    }
    if (dir == -1) dir = 4;
    const spawn_t placed = place_party(character, point, dir, 5);
    if (!placed.unit) return {};
    player_cell = stratum::to_grid_no({placed.unit->cell_area().x0, placed.unit->cell_area().z0});

    set_player_result_t result;
    const auto& active = data::int_set_cache_get(data::int_set_section::avalet).value;
    auto& status = data::status_data().parsed();
    // Spawns one valet with its saved value, or with 0 when the status has no record of it. A
    // valet that could not be made is left out of the result.
    const auto bring = [&](int32_t valet_id) {
        int32_t value = 0;
        if (const auto it = status.units.find(valet_id); it != status.units.end())
            value = data::unit_hp_pair(it->second).spawn;
        spawn_t made = add_valet_unit(valet_id, value, opening, {}, nullptr, {}, nullptr, 0);
        if (made.unit) result.valets[valet_id] = std::move(made);
    };
    std::set<int32_t> handled;
    // Active valets with a record come first, in the order of the valet table; the second loop
    // brings the active ids that have none. The handled set keeps a valet from being spawned
    // twice.
    for (const auto& [valet_id, record] : data::valets().value)
        if (active.count(valet_id)) {
            handled.insert(valet_id);
            bring(valet_id);
        }
    for (const int32_t valet_id : active)
        if (!handled.count(valet_id)) bring(valet_id);

    // Runs after place_party, which has already written the new unit's hp into the status, so the
    // entry shows the adjusted value.
    if (lifetime_of(system_).entry_pending) {
        const player_maxima_t maxima = player_maxima(*placed.unit);
        entry_player_t entry;
        entry.info_id = placed.unit->info_id();
        entry.level = placed.unit->level();
        entry.maxima = {maxima.hp, maxima.mp, maxima.satiety, maxima.deviltry};
        entry.values = {status.hp, status.mp, status.satiety, status.deviltry};
        presentation_of(system_).run_floor_entry(&entry, g_hooks.get().marker_byte ? g_hooks.get().marker_byte() : 0);
        presentation_of(system_).show_floor_start_hud(placed.chain);
    }
    result.ok = true;
    result.chain = placed.chain;
    return result;
}

// Builds the player unit for the character and makes it current, carrying over hp and hug from the
// previous one. Modes 0 and 1 open with a fade instead of the swap step, and mode 5 clears the
// flag of the hp step. An unknown character returns an empty result before anything is changed.
spawn_t party_t::place_party(int32_t character, horizontal_t<int> point, int32_t dir, int32_t mode) {
    const info::unitinf_t info = info::find_unitinf(character);
    if (!info) return {};
    // Held for the whole method: the old unit is still read after current_player and the unit
    // table have let go of it.
    const std::shared_ptr<unit::player_unit_t> old = current_player_unit();
    const double old_hp = old ? old->effective_hp() : DBL_MAX;
    const std::shared_ptr<unit::hug_t> old_hug = old ? old->own_hug() : nullptr;

    const unit::unit_init_t init = unit::make_unit_init(&system_, *spawner_of(system_).unit_id_counter, info, point.x,
                                                        point.y, dir, 1, seed_words(system_), old.get());
    auto made = std::make_shared<unit::player_unit_t>(init);
    const int32_t id = id_of(*made);

    auto& status = data::status_data();
    // The new unit gets the lower of the two values, but at least 1: old 80 and new 50 give 50,
    // old 30 gives 30, old 0.4 gives 1. Without an old unit DBL_MAX leaves the new unit's own
    // value.
    status.parsed().hp = std::max(1.0, std::min(made->effective_hp(), old_hp));
    status.blob_valid = 0;
    current_player = made;
    units_of(system_)[id] = made;

    order_chain_t chain = make_player_actor_order(*made);
    std::shared_ptr<int32_t> wait;
    // The shared counter starts at 1 and travels as the fade's payload. Its presence also tells
    // the code below to leave out the new unit's own swap step.
    if (mode == 0 || mode == 1) {
        wait = std::make_shared<int32_t>(1);
        presentation_step_t fade = presentation_step(presentation_step_t::fade, id);
        fade.payload = wait;
        push(system_, chain, fade);
    }
    push(system_, chain, presentation_step(presentation_step_t::actor_update, id));
    presentation_step_t panel = presentation_step(presentation_step_t::player_panel, id);
    panel.value = made->info_id();
    push(system_, chain, panel);

    // When the new unit answers the same hug object, either end that named the old player is moved
    // to the new id and unit; otherwise the hug would still refer to the unit erased below. If the
    // new unit is not in that hug, its end is queued under the old id.
    if (old_hug && made->own_hug() == old_hug) {
        const int32_t old_id = old ? id_of(*old) : 0;
        if (old_hug->grabber.id == old_id) {
            old_hug->grabber.id = id;
            old_hug->grabber.unit = made;
        }
        if (old_hug->held.id == old_id) {
            old_hug->held.id = id;
            old_hug->held.unit = made;
        }
        presentation_step_t hug = presentation_step(presentation_step_t::hug, id);
        hug.value = old_hug->held.id;
        push(system_, chain, hug);
    } else if (old_hug) {
        push(system_, chain, presentation_step(presentation_step_t::hug_end, old ? id_of(*old) : 0));
    }

    const std::vector<uint32_t> ids = made->fold_kind_passives();
    bool pseudo = false;
    // The binary search relies on the folded ids coming sorted.
    for (const auto& p : kPseudo) pseudo |= std::binary_search(ids.begin(), ids.end(), static_cast<uint32_t>(p[0]));
    if (pseudo) {
        // Builds the two lists to compare. If the ids are just 0x24000011, before is empty and
        // after holds 0x24000011 and 0x24800001, so the condition is reported as newly gained.
        std::vector<uint32_t> after = ids, before;
        for (const auto& p : kPseudo)
            if (std::binary_search(ids.begin(), ids.end(), static_cast<uint32_t>(p[0])))
                after.push_back(static_cast<uint32_t>(p[1]));
        // The appended ids break the order and may already be in the list, so it is sorted before
        // unique removes the doubles.
        std::sort(after.begin(), after.end());
        after.erase(std::unique(after.begin(), after.end()), after.end());
        for (const uint32_t c : ids)
            if (c != 0x24000011u && c != 0x24000012u && c != 0x24000035u) before.push_back(c);
        if (g_hooks.get().on_conditions_changed) {
            // A null answer means there is nothing to report, and no step is queued.
            if (auto changes = g_hooks.get().on_conditions_changed(*made, before, after)) {
                presentation_step_t report = presentation_step(presentation_step_t::conditions_changed, id);
                report.payload = std::move(changes);
                push(system_, chain, report);
            }
        }
    }

    // Every other player unit leaves for the new one's centre.
    const horizontal_t<float> centre = made->center();
    const double first = 1.0 / 6.0;
    if (!wait) {
        presentation_step_t own = presentation_step(presentation_step_t::swap, id);
        own.seconds = first;
        push(system_, chain, own);
    }
    // Walks the table while erasing, so the iterator continues from what erase returns. Empty
    // entries are dropped on the way. The swap must be queued before erase_actor, since it moves
    // the actor that the latter removes.
    for (auto it = units_of(system_).begin(); it != units_of(system_).end();) {
        if (!it->second) {
            it = units_of(system_).erase(it);
            continue;
        }
        if (it->second != made && it->second->is_player()) {
            presentation_step_t swap = presentation_step(presentation_step_t::swap, it->first);
            swap.x = static_cast<int32_t>(centre.x);
            swap.y = static_cast<int32_t>(centre.y);
            // A twentieth of a second longer than the new unit's own swap: about 0.217 against
            // 0.167.
            swap.seconds = first + 0.05;
            push(system_, chain, swap);
            push(system_, chain, presentation_step(presentation_step_t::erase_actor, it->first));
            it = units_of(system_).erase(it);
            continue;
        }
        ++it;
    }

    data::set_ivalue(0, character);
    presentation_step_t hp = presentation_step(presentation_step_t::hud_hp, id);
    const double max_hp = made->max_hp();
    // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
    // its bounds cross. The satiety below is guarded in the same way.
    hp.values[0] = std::clamp(made->hp(), 0.0, std::max(0.0, max_hp));
    hp.values[1] = max_hp;
    hp.flag = mode != 5;
    push(system_, chain, hp);
    presentation_step_t satiety = presentation_step(presentation_step_t::satiety, id);
    const int32_t cap = player_satiety_cap();
    satiety.values[0] = std::clamp(status.parsed().satiety, 0, std::max(0, cap));
    satiety.values[1] = cap;
    push(system_, chain, satiety);
    push(system_, chain, presentation_step(presentation_step_t::markers, id));
    return {made, chain};
}

// Purges the unit's condition passives, puts back those the skill rows name when as_player is set
// and value 22 is positive, and queues the visible outcome. Icons are sent when something was
// removed or put back, and an actor change when set_info reports one.
void party_t::refresh_unit_conditions(unit::unit_t& unit, const order_chain_t& chain, bool as_player) {
    bool appearance = false, changed = false;
    data::removed_conditions_t removed;
    if (const data::condition_table_t* held = unit.condition_passives(); held && !held->empty()) {
        removed = unit.purge_condition_passives();
        if (!removed.empty()) {
            changed = true;
            // Sets the same info again after the purge; its answer decides whether the actor has
            // to be modified.
            appearance = unit.set_info(unit.info(), false, unit.form_flag() != 0);
        }
    }
    if (as_player && data::ivalue(22) > 0) {
        // Set to -1 before the rows are walked, so the restoring happens once per request and a
        // second refresh finds nothing to do.
        data::set_ivalue(22, -1);
        for (const info::skillinf_t& row : info::skillinf_equal_range(0x01000055)) {
            if (row.action_kind() != 4) continue;
            const uint32_t condition = static_cast<uint32_t>(row.params()[0]);
            const bool in_list = std::any_of(removed.begin(), removed.end(),
                                             [condition](const auto& r) { return r.second.id == condition; });
            // A condition is put back only if the purge above has just removed it and its row
            // still exists.
            if (!in_list || !data::conditioninf_find(static_cast<int32_t>(condition))) continue;
            const uint8_t side = unit.enemy_byte();
            // The row holds three durations as little-endian 32-bit numbers: at 44 for enemy bit
            // 0x02, at 40 for another nonzero enemy byte, at 36 for 0. Bytes 2C 01 00 00 read as
            // 300.
            const size_t offset = (side & 0x02) ? 44 : side != 0 ? 40 : 36;
            const auto b = row.bytes();
            const int32_t duration = static_cast<int32_t>(static_cast<uint32_t>(b[offset]) | (b[offset + 1] << 8) |
                                                          (b[offset + 2] << 16) | (static_cast<uint32_t>(b[offset + 3]) << 24));
            if (put_held_condition(unit, static_cast<int32_t>(condition), duration)) changed = true;
        }
    }
    const order_chain_t to = node_or_driven(system_, chain);
    if (appearance) push(system_, to, presentation_step(presentation_step_t::modify_actor, id_of(unit)));
    if (changed) {
        presentation_step_t icons = presentation_step(presentation_step_t::set_conditions, id_of(unit));
        icons.ids = unit.fold_kind_passives();
        push(system_, to, icons);
    }
}

// Meant to run after set_player, whose chain and valets it takes. The player is refreshed first
// and is the one unit that may get conditions back; the party chain follows.
void party_t::finish_party_setup(const order_chain_t& chain, const std::map<int32_t, spawn_t>& valets) {
    if (const auto player = current_player_unit()) refresh_unit_conditions(*player, chain, true);
    std::set<int32_t> seen;
    visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        // Stays empty for a member that was not spawned in this setup; refresh_unit_conditions
        // then pushes on a driven node.
        order_chain_t own;
        for (const auto& [valet_id, spawn] : valets)
            if (spawn.unit == member) own = spawn.chain;
        refresh_unit_conditions(*member, own, false);
        seen.insert(id_of(*member));
        return true;
    });
    auto& status = data::status_data();
    status.blob_valid = 0;
    for (auto& [unit_id, entry] : status.parsed().units) {
        if (seen.count(unit_id)) continue;
        data::unit_status_t& body = data::unit_hp_pair(entry);
        if (!body.conditions || body.conditions->empty()) continue;
        entry.blob_valid = 0;
        body.conditions->clear();
    }
}

// Enters the valet in the chain and the lookup tables, then restores the rule that keys rise
// strictly along the chain. Adding a member again keeps its present key and makes no second entry.
void party_t::add_party_member(const std::shared_ptr<unit::unit_t>& valet) {
    if (!valet) return;
    {
        ++chain_guard;
        const int32_t id = id_of(*valet);
        party_key_t key = key_of_member(*valet);
        bool known = false;
        for (const auto& [k, member] : chain)
            if (member.lock() == valet) {
                known = true;
                key = k;
            }
        if (!known) {
            // A taken key is replaced by one past the last key: if the chain ends at {4, 0}, the
            // newcomer gets {5, 0}.
            if (chain.count(key)) {
                const party_key_t last = chain.rbegin()->first;
                key = {last.number + 1, last.flag};
            }
            chain[key] = valet;
        }
        positions[id] = key;
        members[id] = valet;
        if (const int32_t valet_id = valet_id_of(*valet); valet_id != 0) by_valet[valet_id] = valet;
        if (std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.lock() == valet; }) == list.end())
            list.push_back(valet);
        --chain_guard;
    }
    struct entry_t {
        party_key_t key;
        std::shared_ptr<unit::unit_t> unit;
    };
    std::vector<entry_t> members;
    visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        members.push_back({positions.count(id_of(*member)) ? positions[id_of(*member)] : party_key_t{}, member});
        return true;
    });
    bool ordered = true;
    // Equal keys count as disorder too, so the repair below also runs for duplicates.
    for (size_t i = 1; i < members.size(); ++i)
        if (!(members[i - 1].key < members[i].key)) ordered = false;
    if (ordered) return;
    // Stable, so members with equal keys keep the order in which they were visited.
    std::stable_sort(members.begin(), members.end(), [](const entry_t& a, const entry_t& b) { return a.key < b.key; });
    // Pushes later keys up until they rise again: numbers 2, 2, 3 with one flag become 2, 3, 4. It
    // compares with the key already corrected, so one pass is enough.
    for (size_t i = 1; i < members.size(); ++i)
        if (!(members[i - 1].key < members[i].key)) members[i].key = {members[i - 1].key.number + 1, members[i - 1].key.flag};
    // Rebuilt from the visited members, so old keys do not linger beside the new ones; positions
    // must be rewritten along with it.
    chain.clear();
    for (const entry_t& e : members) {
        chain[e.key] = e.unit;
        positions[id_of(*e.unit)] = e.key;
    }
}

// Places the party for a script. A current character who is not in the party gives way to its
// first member, and an empty party resets value 0 and fails.
bool set_player_script(int32_t x, int32_t y, int32_t dir) {
    auto& party = data::kdl_party_get().value;
    int32_t character = data::ivalue(0);
    if (!party.count(character)) {
        if (party.empty()) {
            data::set_ivalue(0, 0);
            return false;
        }
        character = *party.begin();
        data::set_ivalue(0, character);
    }
    system_t* system = running_system();
    if (!system) return false;
    // Shifts a script coordinate by 2, so 5 becomes 7. The unset marker passes through untouched,
    // as INT32_MIN + 2 would no longer be recognised; the unsigned sum avoids signed overflow.
    const auto script = [](int32_t v) { return unset(v) ? v : static_cast<int32_t>(static_cast<uint32_t>(v) + 2u); };
    set_player_result_t result = party_of(*system).set_player(character, {script(x), script(y)}, dir, true);
    if (!result.ok) return false;
    party_of(*system).finish_party_setup(result.chain, result.valets);
    return true;
}

// Switches to another character on the spot. Without a running battle it just stores the choice
// and succeeds with a null unit; during one it refuses unless the driver is idle or a camp exists.
switch_result_t set_active_player(int32_t character) {
    if (character == 0) return {};
    system_t* system = running_system();
    if (!system) {
        data::set_ivalue(0, character);
        return {{}, true};
    }
    const auto main = driver_of(*system).lock();
    const bool camp = g_hooks.get().camp_exists && g_hooks.get().camp_exists();
    if (!(main && main->idle()) && !camp) return {};
    switch_result_t result;
    if (const auto old = party_of(*system).current_player_unit()) {
        // Takes over the old unit's corner cell and direction. Mode 1 selects the fade, and the
        // valets are not touched.
        const spawn_t placed =
            party_of(*system).place_party(character, {old->cell_area().x0, old->cell_area().z0}, old->dir(), 1);
        if (placed.unit) {
            result.unit = std::dynamic_pointer_cast<unit::player_unit_t>(placed.unit);
            result.ok = true;
            if (g_hooks.get().refresh_status_window) g_hooks.get().refresh_status_window();
        }
    } else {
        result.ok = party_of(*system).set_player(character, {-1, -1}, 4, false).ok;
        result.unit = party_of(*system).current_player_unit();
    }
    if (result.ok && camp && g_hooks.get().notify_switch_player) g_hooks.get().notify_switch_player(character);
    return result;
}

namespace {

// Steps through the party in set order and wraps at both ends: in {3, 5, 8}, forward from 8 gives
// 3 and back from 3 gives 8. A current character outside the party leads to the first or last
// member. Answers 0 when nothing was switched, as in a party of one.
int32_t switch_to(bool forward) {
    const auto& party = data::kdl_party_get().value;
    if (party.empty()) return 0;
    const int32_t current = data::ivalue(0);
    int32_t chosen;
    const auto it = party.find(current);
    if (it == party.end()) {
        chosen = forward ? *party.begin() : *party.rbegin();
    } else if (forward) {
        const auto next = std::next(it);
        chosen = next == party.end() ? *party.begin() : *next;
    } else {
        chosen = it == party.begin() ? *party.rbegin() : *std::prev(it);
    }
    if (chosen == current) return 0;
    return set_active_player(chosen).ok ? chosen : 0;
}

}  // namespace

int32_t next_active_player() { return switch_to(true); }
int32_t prev_active_player() { return switch_to(false); }

}  // namespace dunvel::battle
