/*
 * Puts enemies and other units on the current floor, for the initial population, for later random
 * spawns and for scripts. A spawn draws a race by weight, finds a cell near a point or from a
 * batch's candidate list, and only then settles whether the enemy is a mutant. The unit is then
 * built, registered with the system and, if wanted, given an actor order on the screen. Gates and
 * candidate lists live for one batch and carry its decisions from one spawn to the next, so a
 * batch must pass the same objects throughout.
 */
#include "battle/floor/enemy_spawn.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/battle_seed.h"
#include "battle/system/actor_fade.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "data/bt_config.h"
#include "battle/floor/free_cells.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/floor_objects.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/placement.h"
#include "battle/floor/rule_utils.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_init.h"
#include "data/dungeon_body.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

namespace dunvel::battle {

namespace {

constexpr int32_t kUnset = INT32_MIN;
constexpr int32_t kHeaderRecord = INT32_MIN;  // the floor table's record 0x80000000
constexpr uint32_t kSleeperCondition = 0x24000019;
constexpr int32_t kLevelLimit = 0x7FFFFFFF;


// One unset coordinate is enough to make the whole point count as unset.
bool is_set(horizontal_t<int> p) { return p.x != kUnset && p.y != kUnset; }

// The record layout leaves the byte open; byte 73 bit 1 is ours.
bool has_mutant_form_flag(const info::unitinf_t& record) { return record && (record.flags_e() & 0x02) != 0; }

// Floor objects of these sub-kinds (record byte 20) are placed away from the player's room.
int32_t sub_kind(const info::unitinf_t& record) { return record ? record.price_or_classes() : 0; }

int32_t floor_kind(const system_t& system) {
    return floor_record_of(system) ? static_cast<int32_t>(floor_record_of(system)->floor_type & 0xFFu) : 0;
}

data::dungeon_body_t* dungeon_body() {
    data::dungeon_data_t& record = data::dungeon_data();
    // The flag is cleared on each call, before callers roll with the body's generator or raise its
    // mutant counter in place.
    record.blob_valid = 0;
    return record.parsed();
}

// A roll of the run's uniform generator; p >= 1 and p <= 0 draw nothing.
bool roll_dungeon_chance(double p) {
    data::dungeon_body_t* body = dungeon_body();
    // Without a parsed body there is no generator to roll with, so only a certain chance succeeds.
    if (!body) return p >= 1.0;
    return data::roll_chance32(body->uniform, p);
}

bool mutant_roll(float chance) {
    // Returns before the run record is touched, so a zero, negative or NaN chance leaves
    // blob_valid as it was.
    if (!(chance > 0.0f)) return false;
    return roll_dungeon_chance(chance);
}

// Removes the cell's number once, searching from the back.
void remove_cell(std::vector<int32_t>& cells, const unit::unit_t& unit) {
    const unit::rect_t area = unit.cell_area();
    const int32_t number = stratum::to_grid_no({area.x0, area.z0});
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
        if (*it == number) {
            // The base of a reverse iterator lies one element further on; stepping once first
            // makes the erase hit the matched element itself.
            cells.erase(std::next(it).base());
            return;
        }
    }
}

// The cell of a spawn: a free cell near the point (facing it), else one of
// the batch's candidates, which is made on first need (the whole walkable
// floor after a failed near search, else the room cells) and loses the cell
// taken.
template <class Spawn>
spawn_t spawn_near(system_t& system, const info::unitinf_t& record, horizontal_t<int> near, int32_t search_flags,
                   std::vector<int32_t>& cells, double balance_chance, Spawn&& spawn) {
    if (!record) return {};
    // A cell found near the point is used directly and is not taken out of the candidate list.
    // Only a failed search, or an unset point, goes on to the list.
    if (is_set(near)) {
        const logic::placement_request_t request{false, record.type(), unit::info_size(record), record.id(), &system};
        if (const auto found = logic::find_free_cell_near(near, search_flags, request, 0, std::nullopt)) {
            // The vector runs from the found cell to the point: near (10, 10) and found (9, 10)
            // give (1, 0).
            const int32_t dir = logic::direction_of(static_cast<float>(near.x - found->x),
                                                    static_cast<float>(near.y - found->y));
            return spawn(*found, dir);
        }
        // Filled only while empty, so a list made by an earlier spawn of the batch is used as it
        // stands, whichever branch made it.
        if (cells.empty()) cells = stratum::collect_free_cells(system, 0, false, false, false, nullptr);
    } else if (cells.empty()) {
        cells = stratum::collect_free_cells(system, 6, false, false, true, nullptr);
    }
    horizontal_t<int> cell = stratum::no_cell_point;
    int32_t dir = 4;
    // No suitable cell means an empty result, and the candidate list stays complete for the next
    // try.
    if (!played_floor_of(system).pick_placement_cell(record, cell, dir, cells, balance_chance)) return {};
    spawn_t made = spawn(cell, dir);
    // The cell is read back from the unit's own area and removed only if a unit was really made.
    if (made.unit) remove_cell(cells, *made.unit);
    return made;
}

int32_t race_draw(system_t& system, spawn_gate_t& gate) {
    // State 0 is undecided, 1 open and -1 closed. The count is taken once per gate, so units added
    // later in the same batch do not close it.
    if (gate.state == 0) {
        if (gate.forced) {
            gate.state = 1;
        } else {
            int64_t living = 0;
            for (const auto& [id, unit] : units_of(system)) {
                // The mask passes plain enemies (0x01) and, through bit 0x04, mutants of either
                // side (0x0C and 0x0E); a plain ally (0x02) is not counted. Units with fixed
                // health are left out too.
                if (!unit || !(unit->enemy_byte() & 0x05) || unit::has_fixed_hp_flag(unit->info())) continue;
                if (unit->hp() >= 1.0) ++living;
            }
            const stratum::implement_t* map = floor_map_of(system) ? floor_map_of(system)->map.get() : nullptr;
            const double rooms = map ? static_cast<double>(map->room_count()) : 0.0;
            // Compared as reals: a limit beyond any count stays open, not a NaN.
            const double limit = std::nearbyint(btConfig::get_double(89, 1.0) * rooms);
            // With a setting of 1 and 8 rooms, seven living enemies leave the gate open and eight
            // close it. Without a map the limit is 0, so the gate closes.
            gate.state = static_cast<double>(living) < limit ? 1 : -1;
        }
    }
    return gate.state > 0 ? static_cast<int32_t>(spawner_of(system).make_race_distributer().draw(gameid::RACE_ID{})) : 0;
}

bool initial_gate_roll(system_t& system, initial_gate_t& gate, int32_t record_id) {
    // Forced mutants are used up first and touch neither the reservation nor the run's mutant
    // counter.
    if (gate.forced > 0) {
        --gate.forced;
        return true;
    }
    if (!gate.reservation) return false;
    // Tested before the reservation is spent, so a race outside the kill set leaves it for a later
    // enemy of the batch.
    if (!data::int_set_cache_get(data::int_set_section::kill).value.count(record_id)) return false;
    // Spent from here on, even if the roll or the capture lookup below fails: a batch gets one
    // try.
    gate.reservation = false;
    data::dungeon_body_t* body = dungeon_body();
    const uint32_t counter = body ? static_cast<uint32_t>(body->mutant_counter) : 0u;
    const int32_t level = floor_record_of(system) ? floor_record_of(system)->level : 0;
    if (!roll_dungeon_chance(initial_mutant_chance(level, counter))) return false;
    if (!data::captureinf_find(record_id)) return false;
    // The mutant comes on top of the requested number: a target of 5 becomes 6, and the caller's
    // loop reads the new value.
    ++gate.target;
    // A higher counter lowers the chance of the next reservation. The addition is unsigned to
    // avoid signed overflow.
    if (body) body->mutant_counter = static_cast<int32_t>(counter + 1u);
    return true;
}

// A plain initial enemy holding passive 84 may sleep disguised as another kind.
void sleeper_disguise(system_t& system, unit::enemy_unit_t& enemy, const order_chain_t& chain) {
    if ((enemy.enemy_byte() & 0x06) || (enemy.side_byte() & 0x0C) || !chain) return;
    if (!enemy.has_passive(info::passive{84})) return;
    if (!data::conditioninf_find(static_cast<int32_t>(kSleeperCondition))) return;
    double chance = 0.0;
    // Several rows do not add up; the largest chance counts, and negative ones fall back to 0.
    for (const auto& [row, count] : enemy.passives_of_kind(info::passive{84}))
        chance = std::max(chance, static_cast<double>(row.param_a()));
    logic::ai_t& ai = enemy.ai();
    // The pick is made once and stays with the controller, so its generator state and chosen id
    // outlive this call.
    if (!ai.type_pick) ai.type_pick = std::make_unique<logic::unit_type_pick_t>(enemy);
    Xorshift::xorshift_t<64> generator(ai.type_pick->state);
    const bool asleep = data::roll_chance64(generator, chance);
    // The state is stored before the result is looked at, so a failed roll also advances it.
    ai.type_pick->state = generator.state();
    if (!asleep) return;
    (void)enemy.table_passive_query(kSleeperCondition, 0x7FFFFFFF);
    const info::unitinf_t shown = info::find_unitinf(ai.type_pick->id);
    // Without a screen or a record to show, the unit keeps its own info, although the condition
    // query above has already been made.
    if (!shown || !presentation_of(system).screen) return;
    (void)enemy.set_info(shown, (enemy.enemy_byte() & 0x04) != 0, false);
    presentation_step_t modify;
    modify.kind = presentation_step_t::modify_actor;
    modify.unit_id = static_cast<int32_t>(enemy.id());
    // A group of 0x21FFFFFF stands aside for the record's own id; any other group is what the
    // actor shows. The footer step below uses the id in both cases.
    modify.value = shown.group() == 0x21FFFFFF ? shown.id() : shown.group();
    modify.values[0] = 1.0;
    modify.values[1] = 1.0;
    modify.flag = false;
    faces_of(presentation_of(system).screen).floor->push(chain, modify);
    presentation_step_t footer;
    footer.kind = presentation_step_t::footer_text;
    footer.unit_id = modify.unit_id;
    footer.value = shown.id();
    faces_of(presentation_of(system).screen).floor->push(chain, footer);
}

}  // namespace

// The sum is built in 64 bits and clamped evenly on both sides, so it cannot wrap and never equals
// INT32_MIN, which is the unset mark: 2147483647 plus 10 stays 2147483647.
int32_t enemy_level(int64_t level, int32_t bonus, bool mutant, int32_t mutant_bonus) {
    int64_t sum = level + bonus;
    if (mutant) sum += mutant_bonus;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, -kLevelLimit, kLevelLimit));
}

// Derives a unit's seed from the floor's words and its cell, with no generator advanced, so the
// order of spawns does not matter. Cell (3, 5) rotates the words left by 6, 3, 5 and 8 bits; cell
// (0, 0) leaves them unchanged.
std::array<uint32_t, 4> cell_seed_words(const std::array<uint32_t, 4>& words, int32_t x, int32_t y) {
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const auto rotate = [](uint32_t word, uint32_t amount) { return std::rotl(word, static_cast<int>(amount % 32u)); };
    return {rotate(words[0], ux ^ uy), rotate(words[1], ux), rotate(words[2], uy), rotate(words[3], ux + uy)};
}

double initial_mutant_chance(int32_t floor_level, uint32_t mutant_counter) {
    const double a = btConfig::get_double(119, 6.0), b = btConfig::get_double(118, 12.0);
    const int32_t i1 = btConfig::get_int(117, 55), i2 = btConfig::get_int(116, 1);
    // Equal level bounds would divide by zero, so they select the first setting outright.
    const double t = i1 == i2 ? 1.0
                              : (static_cast<double>(floor_level) - i2) / (static_cast<double>(i1) - i2);
    // With settings 6, 12, 55 and 1, the base is 12 at level 1, 9 at level 28 and 6 at level 55;
    // the clamp below holds it there for deeper floors.
    double r = a == b ? b : b + (a - b) * t;
    r = std::clamp(r, std::min(a, b), std::max(a, b));
    // Each step of the counter multiplies the odds by the base again: with base 9 the chance is
    // 1/9 at counter 0 and 1/81 at counter 1.
    return 1.0 / std::pow(r, static_cast<double>(mutant_counter) + 1.0);
}

int64_t initial_attempts(int32_t count) {
    // Five tries plus one and a half per enemy, cut toward zero: 3 enemies give 5 + 4 = 9 tries,
    // 10 give 20.
    return 5 - static_cast<int64_t>(std::trunc(static_cast<double>(count) * -1.5));
}

// Creates the distributer on first need and keeps it, so later draws continue its engine instead
// of starting again from the master seed.
race_distributer_t& spawner_t::ensure_race_distributer() {
    if (!race_distributer) race_distributer = std::make_unique<race_distributer_t>(&master_seed_of(system_), 1);
    return *race_distributer;
}

race_distributer_t& spawner_t::make_race_distributer() {
    race_distributer_t& races = ensure_race_distributer();
    // Filled only while the list is empty; later calls return it as it stands, without a new
    // shuffle.
    if (races.entries.empty() && floor_record_of(system_) && floor_record_of(system_)->floor_info) {
        if (const info::floorinf_t header = floorinf_find(kHeaderRecord)) {
            for (int k = 0; k < 16; ++k) {
                // The floor's record gives the weight and the header record gives the race in the
                // same column, so the two must be read with one index. Columns without a positive
                // weight are skipped.
                const float weight = floor_record_of(system_)->floor_info.group_weight(k);
                if (weight > 0.0f)
                    races.add(weight, static_cast<gameid::RACE_ID>(to_int32(header.group_weight(k))));
            }
        }
        // Must follow the additions, because it also sets the draw range from the summed weights.
        races.refresh();
    }
    return races;
}

order_chain_t presentation_t::make_unit_actor_order(const unit::unit_t& unit, bool with_completion) {
    // Without a screen the chain is empty, which callers test before pushing further steps.
    if (!screen) return {};
    return faces_of(screen).floor->place(make_unit_actor(unit, main_state_.initialised == 0 ? 0 : 2),
                                         actor_lane(with_completion));
}

order_lane_t presentation_t::actor_lane(bool with_completion) const {
    // Until the main state is initialised, actors go to the setup lane, whether or not a
    // completion is given.
    if (main_state_.initialised == 0) return order_lane_t::setup;
    return with_completion ? order_lane_t::waiting : order_lane_t::driven;
}

spawn_t spawner_t::add_enemy(const info::unitinf_t& given, horizontal_t<int> cell, int32_t dir, int32_t level_mode,
                             int32_t level, bool ally, bool mutant, bool no_actor,
                             const std::shared_ptr<void>& completion, bool fade_flag, int32_t shown_record) {
    if (!given) return {};
    info::unitinf_t record = given;
    if (mutant) {
        // A form may name another form; one that leads back is not followed again.
        std::set<int32_t> seen{record.id()};
        while (has_mutant_form_flag(record)) {
            info::unitinf_t form;
            for (const info::passiveinf_t row : info::passiveinf_equal_range(record.id())) {
                if (row.passive_kind() != 49) continue;
                // Rows naming a record that cannot be found are passed over; the first one that
                // resolves is followed.
                if ((form = info::find_unitinf(row.target_id()))) break;
            }
            if (!form || !seen.insert(form.id()).second) break;
            record = form;
        }
    }

    const int32_t floor_level = floor_record_of(system_) ? floor_record_of(system_)->level : 0;
    int32_t bonus = 0;
    // Other level modes keep a bonus of 0. Allies and enemies read different difficulty bands,
    // both by the floor's level even when a level is given.
    if (level_mode == 1)
        bonus = level_band_lookup(floor_level, ally ? difficulty_of(system_).bands_b() : difficulty_of(system_).bands_a(), 0);
    const int32_t final_level = enemy_level(level == kUnset ? floor_level : level, bonus, mutant,
                                            mutant ? btConfig::get_int(113, 0) : 0);
    // Bit 0x02 marks an ally, which the party step at the end relies on, and 0x0C marks a mutant;
    // a plain enemy is 0x01.
    const uint32_t enemy_byte = mutant ? (ally ? 0x0Eu : 0x0Cu) : (ally ? 0x02u : 0x01u);

    unit::unit_init_t init =
        unit::make_unit_init(&system_, *unit_id_counter, record, cell.x, cell.y, dir, enemy_byte << 8,
                             cell_seed_words(seed_words(system_), cell.x, cell.y));
    init.is_new = 1;
    init.level = final_level;
    const auto enemy = std::make_shared<unit::enemy_unit_t>(init);
    // The unit is built from the real record first; only its info is then swapped for the shown
    // one. Zero means no other record.
    if (shown_record != 0 && shown_record != record.id())
        if (const info::unitinf_t shown = info::find_unitinf(shown_record))
            (void)enemy->set_info(shown, (enemy->enemy_byte() & 0x04) != 0, false);
    const int32_t id = static_cast<int32_t>(enemy->id());
    units_of(system_)[id] = enemy;
    // The cache of fixed cells is dropped because this unit may change them.
    if (unit::has_fixed_hp_flag(record)) floor_caches_of(system_).fixed_cells_cache.reset();

    if (presentation_of(system_).screen) {
        for (const auto& [row, count] : enemy->passives_of_kind(info::passive{41}))
            for (const int32_t race : {row.target_id(), row.second_value()})
                if (race != kUnset) faces_of(presentation_of(system_).screen).floor->preload_puppet(race);
    }

    order_chain_t order;
    if (!no_actor) {
        order = presentation_of(system_).make_unit_actor_order(*enemy, completion != nullptr);
        // The fade goes on the unit's own order. With no order, the completion is not passed on
        // from here.
        if (order && completion)
            push_actor_fade_in(*faces_of(presentation_of(system_).screen).floor, order, id, completion, fade_flag);
    }

    if (enemy->enemy_byte() & 0x02) {
        party_of(system_).note_party_member(*enemy);
        party_of(system_).list.push_back(enemy);
    }
    return {enemy, order};
}

void party_t::note_party_member(const unit::unit_t& unit) {
    const double length =
        presentation_of(system_).screen
            ? faces_of(presentation_of(system_).screen).floor->motion_length(static_cast<int32_t>(unit.id()), "READY")
            : 0.0;
    // Keeps the longest finite length. NaN marks that nothing is noted yet, so the first length
    // replaces it, even the 0.0 used without a screen.
    if (std::isfinite(length) &&
        (std::isnan(spawner_of(system_).ready_motion_length) || length > spawner_of(system_).ready_motion_length))
        spawner_of(system_).ready_motion_length = length;
}

spawn_t spawner_t::spawn_random_enemy(horizontal_t<int> near, int32_t search_flags, spawn_gate_t& gate,
                                      float mutant_chance, std::vector<int32_t>& cells, double balance_chance) {
    // The race is drawn before a cell is sought, so with an open gate a failed placement still
    // uses up a draw.
    const info::unitinf_t record = info::find_unitinf(race_draw(system_, gate));
    return spawn_near(
        system_, record, near, search_flags, cells, balance_chance, [&](horizontal_t<int> cell, int32_t dir) {
            // The mutant roll runs only once a cell is found, so a failed search leaves the run's
            // generator alone. No actor is ordered, and the returned chain is empty.
            return add_enemy(record, cell, dir, 1, kUnset, false, mutant_roll(mutant_chance), true, {}, false, 0);
        });
}

std::vector<std::shared_ptr<unit::enemy_unit_t>> spawner_t::spawn_random_enemies(horizontal_t<int> near,
                                                                                 int32_t search_flags, int32_t count,
                                                                                 bool force, float mutant_chance) {
    std::vector<std::shared_ptr<unit::enemy_unit_t>> made;
    // One gate and one cell list serve the whole batch: the living count is taken once, and cells
    // taken from the list are not offered again.
    spawn_gate_t gate;
    gate.forced = force;
    std::vector<int32_t> cells;
    for (int32_t i = 0; i < count; ++i) {
        // A failed spawn is not repeated, so the result may hold fewer units than asked for.
        const spawn_t one = spawn_random_enemy(near, search_flags, gate, mutant_chance, cells, 0.75);
        if (auto enemy = std::dynamic_pointer_cast<unit::enemy_unit_t>(one.unit)) made.push_back(std::move(enemy));
    }
    return made;
}

spawn_t spawner_t::spawn_initial_enemy(horizontal_t<int> near, initial_gate_t& gate, std::vector<int32_t>& cells,
                                       double balance_chance) {
    const info::unitinf_t record =
        info::find_unitinf(static_cast<int32_t>(make_race_distributer().draw(gameid::RACE_ID{})));
    return spawn_near(system_, record, near, 4, cells, balance_chance, [&](horizontal_t<int> cell, int32_t dir) {
        // Rolled inside the callback, so a reservation or forced mutant is not spent on an enemy
        // that found no cell.
        const bool mutant = initial_gate_roll(system_, gate, record.id());
        return add_enemy(record, cell, dir, 1, kUnset, false, mutant, false, {}, false, 0);
    });
}

bool spawner_t::add_initial_enemies(int32_t mode, int32_t count) {
    if (count == kUnset) {
        if (floor_record_of(system_) && floor_record_of(system_)->floor_info) {
            const info::floorinf_t& record = floor_record_of(system_)->floor_info;
            const int32_t minimum = record.min_enemies(), maximum = record.max_enemies();
            count = minimum;
            if (minimum < maximum) count = data::uniform_index(generators_of(system_).trap, minimum, maximum);
        } else {
            const stratum::implement_t* map = floor_map_of(system_) ? floor_map_of(system_)->map.get() : nullptr;
            const int64_t rooms = map ? map->room_count() : 0;
            // One enemy fewer than there are rooms, but at least one: 8 rooms give 7, and a floor
            // without a map gives 1.
            count = static_cast<int32_t>(std::clamp<int64_t>(rooms - 1, 1, INT32_MAX));
        }
    }
    if (count < 1) return false;

    initial_gate_t gate;
    gate.reservation = mode != 1 && switches_of(system_).mutant_reservation != 0;
    // Mode 1 forces a single mutant. Mode 2 rolls once for the batch and forces all of its enemies
    // or none; after a failed roll its reservation can still apply.
    if (mode == 1) gate.forced = 1;
    else if (mode == 2) gate.forced = roll_dungeon_chance(btConfig::get_double(80, 0.1)) ? 0x7FFFFFFF : 0;
    gate.target = count;

    std::vector<int32_t> cells;
    // Filling the list beforehand keeps the placement from collecting its usual room cells, unless
    // nothing is found here.
    if (mode == 2)
        cells = stratum::collect_free_cells(system_, data::ivalue(22) != 0 ? 3 : 1, false, false, false, nullptr);

    const int64_t attempts = initial_attempts(count);
    int64_t placed = 0;
    for (int64_t attempt = 0; attempt < attempts; ++attempt) {
        // Grows with the share already placed: 0 for the first enemy, 0.5 after 1 of 4. The target
        // is at least 1 here, so the division is sound.
        const double balance = std::sqrt(static_cast<double>(placed) / static_cast<double>(gate.target));
        const spawn_t made = spawn_initial_enemy(stratum::no_cell_point, gate, cells, balance);
        if (made.unit) {
            if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(made.unit.get()))
                sleeper_disguise(system_, *enemy, made.chain);
            ++placed;
        }
        // Read after the spawn, since a reserved mutant may just have raised the target. The
        // number of tries stays as first computed.
        if (placed >= gate.target) return true;
    }
    // Running out of tries still counts as success if at least one enemy was placed.
    return placed > 0;
}

int32_t spawner_t::add_any_unit(int32_t record_id, int32_t x, int32_t y, int32_t dir, int32_t level, int32_t flags) {
    const info::unitinf_t record = info::find_unitinf(record_id);
    if (!record) return 0;
    // Shifts a given coordinate by 2, so 5 becomes 7, and leaves an unset one unset. Unsigned
    // addition avoids signed overflow.
    const auto grid = [](int32_t v) { return v == kUnset ? v : static_cast<int32_t>(static_cast<uint32_t>(v) + 2u); };
    horizontal_t<int> cell{grid(x), grid(y)};
    const int32_t kind = record.type();
    const bool object = kind == 12 || (kind >= 3 && kind <= 5);
    const int32_t sub = sub_kind(record);
    bool flag = false;
    int32_t n = 0;
    if (object && sub >= 2 && sub <= 4) {
        flag = true;
        n = floor_kind(system_) == 1 ? 6 : 0;
    } else if (object) {
        n = 6;
    }
    // Each failure lowers n and tries again, down to and including 0: a start of 6 allows seven
    // tries, a start of 0 just one.
    while (!played_floor_of(system_).select_item_cell(record, cell, dir, n, flag, 0.0))
        if (--n < 0) return 0;
    // Type 1 becomes an enemy, with flag bit 0 for an ally and bit 1 for a mutant. Types 0 and 2
    // make nothing, and the rest go to the floor objects.
    switch (kind) {
    case 0:
    case 2: return 0;
    case 1: {
        const spawn_t made = add_enemy(record, cell, dir, 1, level, (flags & 1) != 0, (flags & 2) != 0, false, {},
                                       false, 0);
        return made.unit ? static_cast<int32_t>(made.unit->id()) : 0;
    }
    default:
        return spawn_floor_object(played_floor_of(system_), record, cell, level, flags);
    }
}

void presentation_t::fade_in_spawned_unit(const unit::unit_t& unit, const std::shared_ptr<void>& completion) {
    // Without a screen the completion is neither run nor kept here.
    if (!screen) return;
    presentation_step_t show;
    show.kind = presentation_step_t::fade_show;
    show.unit_id = static_cast<int32_t>(unit.id());
    show.payload = completion;
    show.flag = true;
    show.value = -2;
    // An empty order on the waiting lane supplies the chain that carries the fade step.
    faces_of(screen).floor->push(faces_of(screen).floor->place({}, order_lane_t::waiting), show);
}

void update_enemy_gauge(const std::shared_ptr<unit::enemy_unit_t>& enemy, const order_chain_t& chain) {
    if (!enemy || !chain) return;
    system_t* system = enemy->system();
    if (!system || !presentation_of(*system).screen) return;
    presentation_step_t gauge;
    gauge.kind = presentation_step_t::footer_value;
    gauge.unit_id = static_cast<int32_t>(enemy->id());
    gauge.x = enemy->info_id();
    gauge.flag = enemy->in_pinch();
    // Current health goes first and the maximum second.
    gauge.values[0] = enemy->record().hp;
    gauge.values[1] = enemy->max_hp();
    faces_of(presentation_of(*system).screen).floor->push(chain, gauge);
}

bool add_initial_enemy_script(int32_t mode, int32_t count) {
    system_t* system = running_system();
    return system && spawner_of(*system).add_initial_enemies(mode, count);
}

// Mode 0 with a count of 1 leaves the reservation in play, so a reserved mutant can raise the
// target to 2.
bool add_initial_rescue_enemy_script() { return add_initial_enemy_script(0, 1); }

int32_t add_any_unit_script(int32_t record_id, int32_t x, int32_t y, int32_t dir, int32_t level, int32_t flags) {
    system_t* system = running_system();
    return system ? spawner_of(*system).add_any_unit(record_id, x, y, dir, level, flags) : 0;
}

bool reserve_mutant() {
    system_t* system = running_system();
    if (!system) return false;
    // A switch that is already set keeps its value, and the call still answers true; only a
    // missing system gives false.
    if (switches_of(*system).mutant_reservation == 0) switches_of(*system).mutant_reservation = 1;
    return true;
}

}  // namespace dunvel::battle
