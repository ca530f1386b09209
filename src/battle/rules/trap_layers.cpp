/*
 * Spawns traps for rule actions before their computation runs, and inspects the traps already on
 * the floor. The hooks settle on one trap or a weighted choice, gather cells from rings, rooms or
 * the aim list, and send them through spawn_group_trap. The traps of one hook share a group, which
 * push_group_discard hands to the act once the spawns are done. Room cells travel as single
 * numbers, x + y * width, and must be decoded with the same width. Random draws run on copied
 * generators, so the number of draws made here does not reach a stored stream.
 */
#include "battle/rules/trap_layers.h"

#include "battle/rules/rule_action_helpers.h"

#include "battle/floor/conditional_passives.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/battle_seed.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/rule_record.h"
#include "data/bt_message.h"
#include "data/bt_param.h"
#include "data/floor_tables.h"
#include "data/game_services.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace dunvel::battle::logic {

namespace {

constexpr uint8_t kNpcTrapFlag = 0x04;  // byte 71: the traps kind 59's verdict looks at
constexpr int32_t kTrapType = 4;
constexpr uint32_t kFirstCandidate = 199;

const stratum::implement_t* floor_of(const system_t& system) {
    return floor_map_of(system) ? floor_map_of(system)->map.get() : nullptr;
}

// The area test takes a half-open rectangle, so cell (3, 5) is asked about as 3, 5 to 4, 6.
bool cell_walkable(const stratum::implement_t* floor, int32_t x, int32_t y) {
    return area_terrain_ok(floor, unit::rect_t{x, y, x + 1, y + 1});
}

bool cell_has_object(system_t& system, int32_t x, int32_t y) {
    return lowers_of(system).any_in_cell(lower_index_t::key_of(x, y), [](unit::lower_t&) { return true; });
}

template <class T> void shuffle64(rng64_t& generator, std::vector<T>& list) {
    for (size_t i = list.size(); i > 1; --i) {
        const auto j = static_cast<size_t>(canonical64(generator) * static_cast<double>(i));
        std::swap(list[i - 1], list[std::min(j, i - 1)]);
    }
}

void log_actor_text(act::action_t* act, int32_t text, const actor_state_t* actor) {
    push_trap_message(act, text, actor ? actor->raw : nullptr);
}

bool actor_is_npc(const actor_state_t* actor) { return actor && actor->raw && is_npc(*actor->raw); }

// Half to even, as the room trap batches count.
int32_t round_even(double v) {
    // Written as a negated test so that NaN also ends in 0.
    if (!(v > 0.0)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    // nearbyint follows the current rounding mode, by default to even: 2.5 gives 2 and 3.5 gives
    // 4.
    return static_cast<int32_t>(std::nearbyint(v));
}

// Only the shared ownership matters; the number inside is never read here.
std::shared_ptr<void> new_group() { return std::make_shared<int32_t>(0); }

}  // namespace

// ---- Room cells -------------------------------------------------------------------------

room_cells_t walk_room_cells(system_t& system, bool filter) {
    room_cells_t out;
    const stratum::implement_t* floor = floor_of(system);
    if (!floor) return out;
    const int32_t width = static_cast<int32_t>(floor->width());
    std::optional<unit::rect_t> player;
    if (filter)
        if (const auto p = party_of(system).current_player_unit()) player = p->cell_area();
    for (uint32_t room = 0; room < floor->room_count(); ++room) {
        const h_rect_t<int> r = floor->room_rect(room);
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) {
                if (!cell_walkable(floor, x, y)) continue;
                // Counted ahead of the filter, so a share of the total does not shrink when cells
                // are occupied: 100 walkable cells with 10 taken give a total of 100 and 90
                // listed.
                ++out.total;
                if (filter) {
                    if (player && x >= player->x0 && x < player->x1 && y >= player->z0 && y < player->z1) continue;
                    if (cell_has_object(system, x, y)) continue;
                }
                out.cells.push_back(x + y * width);
            }
    }
    return out;
}

// The generator comes in by value, so the shuffle leaves the caller's own copy where it was; kind
// 66 then makes its trap picks from that same starting state.
room_cells_t collect_room_cells(system_t& system, rng64_t generator, bool filter) {
    room_cells_t out = walk_room_cells(system, filter);
    shuffle64(generator, out.cells);
    return out;
}

// ---- Spawning ---------------------------------------------------------------------------

bool spawn_group_trap(floor_t& floor, const info::unitinf_t& trap, int32_t x, int32_t y, bool ignited,
                      const std::shared_ptr<void>& group, int32_t final_option) {
    const lower_spawn_t made =
        floor.add_lower_object(trap, horizontal_t<int>{x, y}, 0, ignited ? 1 : 0, group, final_option);
    return made.object != nullptr;
}

void push_group_discard(act::action_t& act, std::shared_ptr<void> group) {
    auto so = std::make_unique<act::discard_object_t<4>>();
    // The sub-order holds the group through an empty object pointer that
    // shares the group's ownership.
    so->object = std::shared_ptr<unit::object_t>(std::move(group), nullptr);
    (void)act.push_suborder(std::move(so));
}

// Batch sizes come from the total, not from the list. With a total of 10, shares of 0.25 unlit and
// 0.75 lit and 9 listed cells, 2.5 rounds to 2 unlit traps and 7.5 to 8 lit ones, of which only 7
// find a cell. The unlit batch runs first and so has first claim when cells are short.
int32_t lay_room_traps(system_t& system, int32_t total, float ignited_ratio, float unignited_ratio,
                       std::vector<int32_t>& cells, const info::unitinf_t& trap, const std::shared_ptr<void>& group) {
    const stratum::implement_t* floor = floor_of(system);
    const int32_t width = floor ? std::max<int32_t>(1, static_cast<int32_t>(floor->width())) : 1;
    int32_t placed = 0;
    const auto batch = [&](double ratio, bool ignited) {
        for (int32_t n = round_even(total * ratio); n > 0 && !cells.empty(); --n) {
            const int32_t cell = cells.back();
            // The cell is used up before the spawn is tried, so a failed spawn still costs one of
            // the batch and is not made up elsewhere.
            cells.pop_back();
            if (spawn_group_trap(played_floor_of(system), trap, cell % width, cell / width, ignited, group, 1)) ++placed;
        }
    };
    batch(unignited_ratio, false);
    batch(ignited_ratio, true);
    return placed;
}

// ---- Kind 59 -------------------------------------------------------------------------------

bool add_trap_t::before_compute(exec_locals_t&) {
    if (!system || !actor_is_npc(actor)) return true;
    unit::unit_t& npc = *actor->raw;
    rng64_t generator = npc.ai().rng;
    const stratum::implement_t* floor = floor_of(*system);
    const unit::rect_t a = npc.cell_area();

    std::array<int32_t, 4> counts{};
    std::array<std::vector<horizontal_t<int>>, 4> rings;
    // The counts are signed bytes; a negative one means an empty ring.
    for (size_t r = 0; r < 4; ++r) counts[r] = std::max<int32_t>(0, rec_i8(record, 36 + r));
    for (int32_t y = a.z0 - 4; y < a.z1 + 4; ++y)
        for (int32_t x = a.x0 - 4; x < a.x1 + 4; ++x) {
            // Skipping the NPC's own cells keeps the distance at 1 or more, which the ring index
            // below relies on when it subtracts 1.
            if (x >= a.x0 && x < a.x1 && y >= a.z0 && y < a.z1) continue;
            // Distance counts diagonal steps as one. For an NPC on the single cell (10, 10), cell
            // (12, 13) is 2 away in x and 3 in y, so its distance is 3 and its search starts at
            // ring index 2.
            const int32_t distance = std::max({a.x0 - x, x - (a.x1 - 1), a.z0 - y, y - (a.z1 - 1)});
            // The innermost ring with a positive count that reaches the cell.
            size_t ring = 4;
            // Rings without a count pass their cells outward: with counts 0, 3, 0, 5 a cell at
            // distance 1 joins index 1 and one at distance 3 joins index 3.
            for (size_t r = static_cast<size_t>(distance) - 1; r < 4; ++r)
                if (rec_i8(record, 36 + r) > 0) {
                    ring = r;
                    break;
                }
            if (ring == 4) continue;
            if (!cell_walkable(floor, x, y) || cell_has_object(*system, x, y)) continue;
            rings[ring].push_back({x, y});
        }
    for (size_t r = 0; r < 4; ++r) {
        std::vector<horizontal_t<int>>& list = rings[r];
        const float keep = rec_f32(record, 52 + 4 * r);
        // Thinning comes before the cut to the count, so a ring can end up with fewer traps than
        // its count even where enough cells were free. A keep chance of 1 or more makes no draws,
        // which shifts the later ones.
        if (!(keep >= 1.0f)) std::erase_if(list, [&](const horizontal_t<int>&) { return !chance64(generator, keep); });
        if (list.size() > static_cast<size_t>(counts[r])) {
            shuffle64(generator, list);
            list.resize(static_cast<size_t>(counts[r]));
        }
    }

    weighted_list_t<info::unitinf_t> candidates;
    // A missing entry reads as 0 and ends the list. An id without a unit record is skipped
    // together with its weight, so the total matches the rows kept.
    for (uint32_t id = kFirstCandidate;; id += 2) {
        const int32_t trap_id = data::config_int(id, 0);
        if (trap_id == 0) break;
        if (const info::unitinf_t trap = info::find_unitinf(trap_id)) {
            const double weight = data::config_number(id + 1, 0.0);
            candidates.rows.push_back({weight, trap});
            candidates.total += weight;
        }
        // Ends the walk well before the id could wrap round if no 0 turns up.
        if (id > 0x7FFFFFF0u) break;
    }
    if (candidates.rows.empty()) return true;

    const std::shared_ptr<void> group = new_group();
    for (const auto& list : rings)
        for (const horizontal_t<int>& cell : list)
            if (const info::unitinf_t* trap = pick_weighted_xorshift(generator, candidates))
                (void)spawn_group_trap(played_floor_of(*system), *trap, cell.x, cell.y, false, group, 0);
    if (act) {
        push_group_discard(*act, group);
        // The cast undoes the sign of the 16-bit read: 0x9000 is read as -28672 and becomes 36864
        // again.
        log_actor_text(act, static_cast<uint16_t>(rec_i16(record, 34)), actor);
    }
    return true;
}

// One lit trap with the flag settles the answer at once: 0 with a nonzero mode, 2 with mode 0. If
// all flagged traps are unlit the answers swap, to 2 and 0. No flagged trap, or no system, answers
// as a lit one does. A null record counts as mode 0.
int32_t fitness_add_trap(const unit::unit_t& actor, const unit::unit_t&, const info::skillinf_t& record, int32_t) {
    const bool mode = record && rec_i16(record, 32) != 0;
    system_t* system = actor.system();
    bool any = false;
    if (system) {
        lowers_of(*system).refresh();
        for (const auto& entry : lowers_of(*system).entries()) {
            const auto* trap = dynamic_cast<const unit::ltrap_t*>(entry.object.get());
            if (!trap || (trap->info().flags_f() & kNpcTrapFlag) == 0) continue;
            if (!trap->extended) return mode ? 0 : 2;
            any = true;
        }
    }
    if (any) return mode ? 2 : 0;
    return mode ? 0 : 2;
}

// Goes by the type alone and ignores the flag kind 59's verdict asks for, so the two can disagree
// about the same floor.
trap_counts_t count_floor_traps(lower_index_t& lowers) {
    trap_counts_t out;
    lowers.refresh();
    for (const auto& entry : lowers.entries()) {
        const auto* trap = dynamic_cast<const unit::ltrap_t*>(entry.object.get());
        if (!trap || trap->info().type() != kTrapType) continue;
        ++out.traps;
        if (!trap->extended) ++out.ignited;
    }
    return out;
}

// ---- Kind 63 -------------------------------------------------------------------------------

bool add_trap_fr_t::before_compute(exec_locals_t&) {
    if (!system || !actor_is_npc(actor)) return true;
    const info::unitinf_t trap = info::find_unitinf(rec_i32(record, 32));
    if (!trap) return true;
    // The copy is taken before the floor's stream steps, and the returns above leave that stream
    // untouched.
    const rng64_t generator = generators_of(*system).trap;
    (void)generators_of(*system).trap.next();
    // A trap of type 12 turns the filter off, so the player's cell and occupied cells stay in the
    // list.
    room_cells_t rooms = collect_room_cells(*system, generator, trap.type() != 12);
    float unignited = rec_f32(record, 56);
    if (difficulty_of(*system) && (rec_u8(difficulty_of(*system), 192) & 0x01) != 0)
        unignited = 0.0f;
    // The group comes from trap_message_fr. The callback captures locals by reference, so it has
    // to run before this hook returns.
    trap_message_fr(act, actor ? actor->raw : nullptr, rec_i32(record, 36), [&](const std::shared_ptr<void>& group) {
        (void)lay_room_traps(*system, rooms.total, rec_f32(record, 52), unignited, rooms.cells, trap, group);
        if (act) push_group_discard(*act, group);
    });
    return true;
}

// ---- Kind 66 -------------------------------------------------------------------------------

bool add_trap_ex_t::before_compute(exec_locals_t&) {
    // The early exits of this hook answer false, where those of the other three answer true.
    if (!system || !actor || !actor->raw || actor->raw->side_byte() != 0) return false;
    if (!actor_is_npc(actor)) return false;
    ai_t& ai = actor->raw->ai();
    // Bit 23 is cleared for the lookup, so 0x00800123 and 0x00000123 share one set of parameters.
    const kdl::node_t& params = btParam::find(record.id() & ~0x00800000);
    const size_t uses = static_cast<size_t>(std::max(0, ai.trap_serial));
    // The serial moves on before rows and cells are checked, so a use that lays nothing still
    // counts. The first use looks up count 0, and the cap avoids signed overflow.
    ai.trap_serial = ai.trap_serial == INT32_MAX ? INT32_MAX : ai.trap_serial + 1;
    const data::unit_rows_t rows = data::deliverable_weights(params, uses);
    if (rows.rows.empty()) return false;
    weighted_list_t<info::unitinf_t> traps;
    for (const data::unit_row_t& row : rows.rows) traps.rows.push_back({row.weight, row.unit});
    traps.total = rows.sum;

    rng64_t generator = generators_of(*system).trap;
    (void)generators_of(*system).trap.next();
    const double ratio = btParam::number(params, "area-ratio", 0.25);
    room_cells_t rooms = collect_room_cells(*system, generator, true);
    const auto count = static_cast<int64_t>(rooms.cells.size());
    const double wanted = static_cast<double>(count) * ratio;
    // NaN becomes 0, and the inner clamp keeps the value within what the integer cast can hold.
    // The cast drops the fraction: 30 free cells at 0.25 make 7 traps, and 3 make none. A ratio
    // above 1 stops at the number of free cells.
    const int64_t n = std::isnan(wanted) ? 0 : std::clamp<int64_t>(static_cast<int64_t>(std::clamp(wanted, -1.0, 1e15)), 0, count);
    if (n == 0) return false;
    rooms.cells.resize(static_cast<size_t>(n));

    const stratum::implement_t* floor = floor_of(*system);
    const int32_t width = floor ? std::max<int32_t>(1, static_cast<int32_t>(floor->width())) : 1;
    const std::shared_ptr<void> group = new_group();
    // Traps are picked in turn from one generator, so the walking order decides which cell gets
    // which trap.
    for (auto it = rooms.cells.rbegin(); it != rooms.cells.rend(); ++it)
        if (const info::unitinf_t* trap = pick_weighted_xorshift(generator, traps))
            (void)spawn_group_trap(played_floor_of(*system), *trap, *it % width, *it / width, false, group, 1);
    if (act) push_group_discard(*act, group);
    return true;
}

// ---- Kind 90 -------------------------------------------------------------------------------

bool add_trap_eff_t::before_compute(exec_locals_t&) {
    if (!system) return true;
    const info::unitinf_t trap = info::find_unitinf(rec_i32(record, 32));
    if (!trap) return true;
    // The empty rectangle contains no cell, so without a floor, an actor or a room the traps are
    // not asked for lit.
    h_rect_t<int> room{};
    if (const stratum::implement_t* floor = floor_of(*system); floor && actor && actor->raw) {
        const unit::rect_t a = actor->raw->cell_area();
        // The bounds are checked before the cell number is formed because a bad x would name
        // another cell: x = -1, z = 2 on a width of 10 gives 19, the end of row 1.
        if (a.x0 >= 0 && a.z0 >= 0 && a.x0 < static_cast<int32_t>(floor->width()) &&
            a.z0 < static_cast<int32_t>(floor->height())) {
            const int n = floor->room_of_cell(static_cast<stratum::grid_no>(a.x0 + a.z0 * static_cast<int32_t>(floor->width())));
            if (n >= 0) room = floor->room_rect(static_cast<uint32_t>(n));
        }
    }
    const std::shared_ptr<void> group = new_group();
    if (act)
        for (const horizontal_t<int32_t>& cell : act->aim_cells) {
            const bool inside = cell.x >= room.x0 && cell.x < room.x1 && cell.y >= room.y0 && cell.y < room.y1;
            (void)spawn_group_trap(played_floor_of(*system), trap, cell.x, cell.y, inside, group, 1);
        }
    if (act) {
        push_group_discard(*act, group);
        log_actor_text(act, rec_i32(record, 36), actor);
    }
    return true;
}

}  // namespace dunvel::battle::logic
