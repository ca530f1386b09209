// The read side of the battle system's unit indexes: existence tests,
// counts and collections over the party, the exit search, the party-aware
// scaled values and the cached cell lists of fixed objects and exits.
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"

#include "data/bt_config.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/summon_list.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dunvel::battle {

namespace {

// The party bonuses that count the summons count the valet roster.
dunvel::hook_slot<summon_count_fn> g_summon_counter{"battle/system/battle_system.summon_counter", &logic::roster_summon_count};

// These values live as long as the process, across floors, until reset_query_caches. A
// configuration value that changes in between is not noticed before then.
struct query_caches_t {
    std::optional<double> party_factor;  // configuration 52, read once
    std::optional<std::pair<int32_t, double>> stage_factor;  // the last stage read and its factor
    std::shared_ptr<count_record_t> count_record;  // the process-wide shared record
};
query_caches_t& caches() {
    static query_caches_t c;
    return c;
}

// Null counts as not living, so the result of locking an expired weak pointer can be passed
// straight in.
bool living(const std::shared_ptr<unit::unit_t>& unit) { return unit && unit->alive(); }

// The difficulty record's real multiplier, bytes 4 to 11.
double difficulty_multiplier(const info::difficultyinf_t& record) {
    // Without a record the multiplier is neutral.
    if (!record) return 1.0;
    // Puts the bytes together lowest first, whatever the byte order of the host. Six zero bytes,
    // then F0 and 3F, give 0x3FF0000000000000, which is 1.0.
    uint64_t bits = 0;
    const auto bytes = record.bytes();
    for (size_t i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes[4 + i]) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t cell_of(int32_t x, int32_t y) { return stratum::to_grid_no({x, y}); }

}  // namespace

// Truncates towards zero, so -2147483648.5 still fits and the lower bound lies one below
// INT32_MIN. The negated test also catches NaN. Whatever does not fit becomes INT32_MIN, since
// casting it directly would be undefined.
int32_t to_int32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return static_cast<int32_t>(0x80000000u);
    return static_cast<int32_t>(value);
}

// Handed out by reference so that it can be changed from outside. cached_count_record counts again
// only when this number differs from its stamp, so a change in the summons has to change it.
uint32_t& summon_generation() {
    static uint32_t generation = 1;
    return generation;
}

// Leaves the cached records alone: a new counter is first asked when the generation moves or a
// floor has no record yet.
summon_count_fn set_summon_counter(summon_count_fn fn) { return g_summon_counter.set(fn); }

// A floor that holds a count record keeps it, as only the process-wide pointer is dropped.
void reset_query_caches() { caches() = {}; }

// With alive_only false a dead unit still exists for as long as its object does.
bool party_t::unit_exists(int32_t valet_id, bool alive_only) {
    if (valet_id == 0) return false;
    const auto it = by_valet.find(valet_id);
    if (it == by_valet.end()) return false;
    if (alive_only) return living(it->second.lock());
    return !it->second.expired();
}

std::shared_ptr<unit::unit_t> party_t::find_party_member(int32_t valet_id, bool alive_only) {
    const auto it = by_valet.find(valet_id);
    if (it == by_valet.end()) return {};
    // Locked once and tested through the owning pointer, so the unit cannot be destroyed between
    // the test and the return.
    std::shared_ptr<unit::unit_t> unit = it->second.lock();
    if (!unit || (alive_only && !unit->alive())) return {};
    return unit;
}

int32_t party_t::count_living_party() {
    int32_t count = 0;
    visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        if (member->alive()) ++count;
        return true;
    });
    return count;
}

bool party_t::has_party_member(bool living_only) {
    bool found = false;
    visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        // Assigning without regard to the earlier value is right only because the walk stops at
        // the first hit.
        found = !living_only || member->alive();
        return !found;
    });
    return found;
}

// Members with passive 131 are left out here but not in count_living_party, so the two can
// disagree.
std::vector<std::shared_ptr<unit::unit_t>> party_t::collect_units(bool alive_only) {
    std::vector<std::shared_ptr<unit::unit_t>> out;
    visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        if ((!alive_only || member->alive()) && !member->has_passive(info::passive{131})) out.push_back(member);
        return true;
    });
    return out;
}

// The chain goes first and the current player is only the fallback. The result is null when
// neither has a living unit.
std::shared_ptr<unit::unit_t> party_t::first_living_member() {
    std::shared_ptr<unit::unit_t> first;
    visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        if (member->alive()) first = member;
        return !first;
    });
    if (first) return first;
    std::shared_ptr<unit::unit_t> player = current_player_unit();
    return living(player) ? player : nullptr;
}

// The player gets number 0xFFFFFFFF, which reads as -1 once cast to int32_t. Units of side 0 and
// units without a stored position share the key 0x7FFFFFFF.
party_key_t party_t::chain_position(const unit::unit_t& unit) const {
    constexpr party_key_t none{0x7FFFFFFFu, 0};
    if (unit.is_player()) return {static_cast<uint32_t>(-1), 0};
    if (unit.side_byte() == 0) return none;
    const auto it = positions.find(static_cast<int32_t>(unit.id()));
    return it == positions.end() ? none : it->second;
}

// Changes the list: units that are dead or gone are popped off the back until a living one is
// found. Those further forward stay until they become the last.
bool party_t::has_living_party_unit() {
    while (!list.empty()) {
        if (living(list.back().lock())) return true;
        list.pop_back();
    }
    return false;
}

// The record passed in is the starting point and comes back unchanged if no exit matches. The
// three immediate kinds end the search, kExitSkip replaces what was found before, and kExitNext is
// taken only while no skip is held. Next, skip, next thus yields the skip exit.
exit_record_t floor_t::find_exit(exit_record_t result) {
    lowers_of(system_).refresh();
    for (const auto& entry : lowers_of(system_).entries()) {
        const auto* trap = dynamic_cast<const unit::ltrap_t*>(entry.object.get());
        if (!trap || !trap->info() || trap->info().price_or_classes() != 2) continue;
        const int32_t kind = trap->number;
        const bool immediate = kind == kExitExit || kind == kExitExit2 || kind == kExitRetreat;
        const bool take = immediate || kind == kExitSkip || (kind == kExitNext && result.kind != kExitSkip);
        if (!take) continue;
        result.x = trap->x;
        result.y = trap->z;
        result.dir = 4;
        result.kind = kind;
        if (immediate) return result;
    }
    return result;
}

std::vector<unit::interaction_t> party_t::player_interactions(int32_t action_type) {
    std::vector<unit::interaction_t> out;
    if (const auto player = current_player_unit()) player->append_interaction(out, action_type);
    return out;
}

// Multiplies the base by the party, stage and difficulty factors and rounds once at the end. A
// base of 10 with factors 1.5, 1.25 and 1 gives 18.75, hence 19.
int32_t floor_t::scaled_value(int32_t base, bool party) {
    query_caches_t& c = caches();
    double value = base;
    if (party) {
        if (!c.party_factor) c.party_factor = btConfig::get_double(52, 1.0);
        value *= *c.party_factor;
    }
    // A negative stage means no stage factor.
    if (stages_of(system_).scale_stage >= 0) {
        // Only the last stage is remembered, so another stage means another read. Stage 2 reads
        // configuration 3 * 2 + 56 = 62.
        if (!c.stage_factor || c.stage_factor->first != stages_of(system_).scale_stage)
            c.stage_factor = std::make_pair(stages_of(system_).scale_stage,
                                            btConfig::get_double(3u * stages_of(system_).scale_stage + 56u, 1.0));
        value *= c.stage_factor->second;
    }
    // Adding 0.5 before floor rounds halves upwards: 2.5 becomes 3 and -2.5 becomes -2.
    return to_int32(std::floor(difficulty_multiplier(difficulty_of(system_)) * value + 0.5));
}

int32_t floor_t::scaled_config(uint32_t number) {
    // Numbers 49 and 50 never take the party factor, though stage and difficulty still apply to
    // them.
    const bool party = number == 49 || number == 50 ? false : party_of(system_).has_living_party_unit();
    return scaled_value(btConfig::get_int(number, 1), party);
}

int32_t floor_t::scaled_one() { return scaled_value(1, party_of(system_).has_living_party_unit()); }

// The floor keeps its record while the generation stands still. After a recount, an equal count
// reuses the process-wide record, so floors can hold the same object.
std::shared_ptr<count_record_t> party_t::cached_count_record() {
    const uint32_t generation = summon_generation();
    if (!floor_caches_of(system_).count_record || floor_caches_of(system_).count_stamp != generation) {
        const int32_t count = g_summon_counter.call_or(int32_t{0});
        std::shared_ptr<count_record_t>& shared = caches().count_record;
        // A different count gets a new record and is not written into the old one, which other
        // holders may still be reading.
        if (!shared || shared->count != count) shared = std::make_shared<count_record_t>(count_record_t{count});
        floor_caches_of(system_).count_record = shared;
        floor_caches_of(system_).count_stamp = generation;
    }
    return floor_caches_of(system_).count_record;
}

// Built on first use and kept until the floor's cache is emptied; a change of units alone does not
// rebuild it. Each unit adds only the cell of its x0, z0 corner, however large its area.
const std::vector<int32_t>& floor_t::fixed_object_cells() {
    if (!floor_caches_of(system_).fixed_cells_cache) {
        auto cells = std::make_unique<std::vector<int32_t>>();
        for (const auto& [id, unit] : units_of(system_))
            if (unit && unit::has_fixed_hp_flag(unit->info()))
                cells->push_back(cell_of(unit->cell_area().x0, unit->cell_area().z0));
        std::sort(cells->begin(), cells->end());
        floor_caches_of(system_).fixed_cells_cache = std::move(cells);
    }
    return *floor_caches_of(system_).fixed_cells_cache;
}

const std::vector<int32_t>& floor_t::exit_cells() {
    if (!floor_caches_of(system_).exit_cells_cache) {
        auto cells = std::make_unique<std::vector<int32_t>>();
        // The entries must be brought up to date first, because the list made from them is kept.
        lowers_of(system_).refresh();
        for (const auto& entry : lowers_of(system_).entries()) {
            const int32_t id = entry.object->info_id();
            if (id == 0x3F7 || id == 0x3F8) cells->push_back(cell_of(entry.object->x, entry.object->z));
        }
        // covers_exit_cell searches this list by halving, which needs it in ascending order.
        std::sort(cells->begin(), cells->end());
        floor_caches_of(system_).exit_cells_cache = std::move(cells);
    }
    return *floor_caches_of(system_).exit_cells_cache;
}

// The far edges are excluded: x 2 to 4 and y 5 to 6 tests the cells (2,5) and (3,5). An empty
// rectangle covers nothing.
bool floor_t::covers_exit_cell(const h_rect_t<int>& rect) {
    const std::vector<int32_t>& cells = exit_cells();
    for (int64_t y = rect.y0; y < rect.y1; ++y)
        for (int64_t x = rect.x0; x < rect.x1; ++x) {
            const bool fits = x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX;
            const int32_t cell = fits ? cell_of(static_cast<int32_t>(x), static_cast<int32_t>(y)) : -1;
            if (std::binary_search(cells.begin(), cells.end(), cell)) return true;
        }
    return false;
}

}  // namespace dunvel::battle
