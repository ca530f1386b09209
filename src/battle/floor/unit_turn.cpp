// The per-turn operations of the unit kinds: the advance of a unit's
// conditions, the player's advance that also moves the floor on by one turn
// (counters, trap counts, timed floor-wide conditions), and the verdict a
// hidden NPC gives on whether to show itself.

#include "battle/system/battle_blob.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_run.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_callbacks.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/valet_unit.h"
#include "data/sections.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <cstdlib>

namespace dunvel::battle::unit {

namespace {

// Moves units on by one turn and decides when hidden ones react. Each kind's advance_conditions
// first runs advance_own_conditions; the player's then also moves the floor's counters, traps and
// timed conditions, and collects in the result what ran out. For hidden units, the enemy and valet
// reaction methods give hidden_reaction their own target search, and both measure reach through
// the replaceable area_distance.
constexpr uint32_t kHoldCondition = 0x24000009u;
// Counted as gap_distance counts, where touching areas are 1 apart, so up to three empty cells may
// lie between.
constexpr int32_t kReach = 4;

// Steps between two areas on the grid: the larger of the gaps along x and z.
int32_t gap_distance(const rect_t& a, const rect_t& b) {
    const auto gap = [](int32_t a0, int32_t a1, int32_t b0, int32_t b1) -> int64_t {
        if (int64_t{a1} <= b0) return int64_t{b0} - a1 + 1;
        if (int64_t{b1} <= a0) return int64_t{a0} - b1 + 1;
        return 0;
    };
    const int64_t d = std::max(gap(a.x0, a.x1, b.x0, b.x1), gap(a.z0, a.z1, b.z0, b.z1));
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

dunvel::hook_slot<area_distance_fn> g_area_distance{"battle/floor/npc_unit.area_distance", gap_distance};

// One lower, held at INT32_MIN, so that a damaged count cannot wrap round.
int32_t count_down(int32_t value) { return value == INT32_MIN ? value : value - 1; }

}  // namespace

area_distance_fn set_area_distance(area_distance_fn fn) {
    // Null restores the default, so area_distance has a function to call without testing for one.
    return g_area_distance.set(fn ? fn : gap_distance);
}

int32_t area_distance(const rect_t& a, const rect_t& b) { return g_area_distance.get()(a, b); }

void unit_t::advance_own_conditions(advance_conditions_result_t& result) {
    if (const data::condition_table_t* held = condition_passives(); held && !held->empty()) {
        // The hold and the recovery passives are read before the tick, which changes the table
        // they come from.
        const bool hold = kind_has_id(kHoldCondition);
        const data::passive_counts_t recovery = passives_of_kind(info::passive{56});
        // Only the player's changes are listed separately; other units pass null.
        std::vector<uint32_t>* reported = is_player() ? &result.player_changes : nullptr;
        if (data::condition_table_t* table = condition_passives_mut()) {
            const data::condition_change_t change =
                data::tick_conditions(*table, hold, recovery, (side_byte() & 0x02) != 0, reported);
            result.changed = change.changed ? 1 : 0;
            result.changes = change.earlier_ids;
        }
    }
    logic::log_t& controller = log();
    const int32_t r = passive28_check();
    // While passive28_check is not 0, rest alternates between its value and 0: with -1 it runs -1,
    // 0, -1, 0 over the turns. The check comes after the tick, so it sees the conditions that are
    // left.
    if (r == 0)
        controller.rest = 0;
    else
        controller.rest = controller.rest != 0 ? 0 : r;
}

std::unique_ptr<advance_conditions_result_t> player_unit_t::advance_conditions() {
    auto result = std::make_unique<advance_conditions_result_ex>();
    advance_own_conditions(*result);
    result->expired_flags = 0;

    system_t* floor = system();
    // Without a floor only the unit's own conditions advance.
    if (!floor) return result;
    ++turn_of(*floor).extra;
    if (field_state_of(*floor).time_stop) ++turn_of(*floor).time_stop;
    // Added as unsigned, because a signed increment at INT32_MAX would be undefined.
    data::set_ivalue(32, static_cast<int32_t>(static_cast<uint32_t>(data::ivalue(32)) + 1u));
    if (const auto flush = floor_hooks().flush_turn_set) flush();

    logic::pc_t& controller = pc();
    // Flips each turn while passive27_check gives either sign, and falls back to false once it
    // gives 0.
    controller.quick_phase = passive27_check() != 0 && !controller.quick_phase;

    // Traps hold their counts while time stands still.
    if (!field_state_of(*floor).time_stop) {
        // Ids are gathered first and removed after the loop, since removal would change the
        // entries being walked.
        std::vector<uint32_t> expired;
        for (const lower_index_t::entry_t& entry : lowers_of(*floor).entries()) {
            auto trap = std::dynamic_pointer_cast<ltrap_t>(entry.object);
            // Counts of kUnlimitedTriggers or more never run down.
            if (!trap || trap->remaining > kUnlimitedTriggers - 1) continue;
            trap->remaining = count_down(trap->remaining);
            // A trap expires on reaching 0: a count of 2 becomes 1 and is reported as still
            // counting, a count of 1 ends now.
            if (trap->remaining > 0) {
                result->counting_traps.push_back(trap);
            } else {
                result->traps_expired = 1;
                // The id is needed before the move below empties trap. The result then keeps the
                // removed trap alive for its reader.
                expired.push_back(trap->id());
                result->expired_traps.push_back(std::move(trap));
            }
        }
        for (const uint32_t id : expired) (void)lowers_of(*floor).remove_object(id);
        if (!expired.empty()) lowers_of(*floor).touch();
    }

    // Floor-wide conditions run down even while time stands still. They end only below 0, so one
    // with 0 turns left goes now and one with 1 stays for this advance.
    auto& pairs = field_state_of(*floor).pairs;
    bool removed = false;
    for (size_t i = 0; i < pairs.size();) {
        pairs[i].turns = count_down(pairs[i].turns);
        if (pairs[i].turns >= 0) {
            ++i;
            continue;
        }
        // Done at the first expiry, before anything is erased, so the flags are those of all pairs
        // held until then, including ones that stay. If a pair with flag 1 ends beside one with
        // flag 4, expired_flags is 5.
        if (!removed) {
            removed = true;
            result->floor_conditions_expired = 1;
            uint32_t flags = 0;
            for (const auto& pair : pairs) flags |= pair.flags;
            result->expired_flags = flags;
        }
        // i is not advanced, because the next pair moves into this place.
        pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Merged once, when pairs holds only what remains.
    if (removed) merge_flags(field_state_of(*floor));
    return result;
}

// Floor counters are left alone here, so they move once for each advance of the player and not for
// every unit.
std::unique_ptr<advance_conditions_result_t> valet_unit_t::advance_conditions() {
    auto result = std::make_unique<advance_conditions_result_t>();
    advance_own_conditions(*result);
    return result;
}

std::unique_ptr<advance_conditions_result_t> enemy_unit_t::advance_conditions() {
    auto result = std::make_unique<advance_conditions_result_t>();
    advance_own_conditions(*result);
    return result;
}

// Returns 0 to do nothing, 1 when a target was found and 2 when forced or when no target has been
// seen lately. A found target wins over force.
int32_t npc_unit_t::hidden_reaction(bool force, const target_fn& find_target) {
    if (!is_hidden()) return 0;
    system_t* floor = system();
    const uint32_t enemy_turn = floor ? turn_of(*floor).enemy : 0;
    logic::ai_t& controller = ai();
    // Early on, while the main flow is busy, the reaction is only marked and no target is sought.
    // A call that finds reaction_pending set goes on to the search.
    if (!reaction_pending && enemy_turn <= 1 && floor && !main_idle(*floor)) {
        party_of(*floor).mark_reaction(std::static_pointer_cast<unit_t>(shared_from_this()), true);
    } else {
        reaction_pending = 0;
        if (floor) party_of(*floor).mark_reaction(std::static_pointer_cast<unit_t>(shared_from_this()), false);
        if (find_target()) {
            controller.last_seen_turn = enemy_turn;
            return 1;
        }
    }
    // One turn without a target is tolerated: last seen on turn 3, turn 4 gives 0 and turn 5 gives
    // 2.
    return force || controller.last_seen_turn + 1u < enemy_turn ? 2 : 0;
}

bool npc_unit_t::within_reach(const unit_t& target) const {
    return target.alive() && area_distance(target.cell_area(), cell_area()) <= kReach;
}

int32_t enemy_unit_t::reaction(int32_t force) {
    return hidden_reaction(force != 0, [this] {
        system_t* floor = system();
        const std::shared_ptr<player_unit_t> player = floor ? party_of(*floor).current_player_unit() : nullptr;
        return player && within_reach(*player);
    });
}

int32_t valet_unit_t::reaction(int32_t force) {
    return hidden_reaction(force != 0, [this] {
        // The remembered target is tried first, so a valet stays with it while it lives and is in
        // reach. Otherwise the first fitting unit in the order of the table is taken, not the
        // nearest.
        if (const std::shared_ptr<unit_t> remembered = reaction_target.lock(); remembered && within_reach(*remembered))
            return true;
        system_t* floor = system();
        if (!floor) return false;
        for (const auto& [id, other] : units_of(*floor)) {
            if (!other || other.get() == this || other->side_byte() != 0) continue;
            if (has_object_flag(other->info())) continue;
            if (!within_reach(*other)) continue;
            reaction_target = other;
            return true;
        }
        return false;
    });
}

// Zero when not hidden, or when the current player has passive 29. Otherwise the visitor writes
// its result into best, which starts at 0, so a valet without rows of kind 91 also weighs 0.
double valet_unit_t::reaction_weight() const {
    if (!is_hidden()) return 0.0;
    system_t* floor = system();
    if (const auto player = floor ? party_of(*floor).current_player_unit() : nullptr;
        player && player->has_passive(info::passive{29}))
        return 0.0;
    float best = 0.0f;
    (void)visit_passives(info::passive{91}, logic::max_passive_x1{best});
    return best;
}

}  // namespace dunvel::battle::unit
