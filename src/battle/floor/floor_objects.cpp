/*
 * Fills a floor with traps and stops, plus the enemies that turn up among the stop ids. The script
 * calls near the end read count ranges from the floor's trap table row and hand them to the
 * placing methods, which gather free cells, choose records by fixed lists or weights, and pass
 * those that are not enemies to add_lower_object. That method builds the object, registers it and,
 * with a screen, gives it an actor. Counts and weighted picks draw from the shared trap generator,
 * so changing the order or number of draws changes what later calls place. Table rows and the stop
 * factor are worked out once and kept in the floor caches.
 */
#include "battle/floor/floor_objects.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/battle_seed.h"
#include "battle/system/actor_fade.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/placement.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/floor/rule_utils.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "data/dropped_tables.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/random_helpers.h"
#include "data/unit_table.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::battle {

namespace {

// Indexes into the floor's table_caches; each kind of table needs its own slot, or cached_row
// would hand one table's row to another.
enum table_slot : size_t { kItemTable = 0, kTrapTable = 1, kFlagTable = 2, kEventTable = 3 };

constexpr int32_t kUnset = INT32_MIN;
// Bits of trap_flags: the first decides a trap's extended state, the second lets a kind into a
// restricted draw, and the third takes such kinds out of the draw once one of them has been
// placed.
constexpr uint8_t kHideable = 0x01, kRestrictedOk = 0x04, kOncePerFloor = 0x40;

// Types 6 to 11 here and 3 to 5 plus 12 below do not overlap. add_lower_object refuses the former
// and builds an ltrap_t for the latter; other types become a plain lower_t.
bool is_item_type(int32_t type) { return type >= 6 && type <= 11; }
bool is_trap_type(int32_t type) { return (type >= 3 && type <= 5) || type == 12; }
// This and the next three read general record fields in the sense a trap gives them, so the
// accessor names differ from the use made of them here.
int32_t sub_kind(const info::unitinf_t& record) { return record.price_or_classes(); }
int32_t trap_uses(const info::unitinf_t& record) { return record.stack_init(); }
int32_t default_value(const info::unitinf_t& record) { return record.use_value(); }
uint8_t trap_flags(const info::unitinf_t& record) { return record.flags_f(); }
// Keeps the low 24 bits, so ids differing only in the top byte compare as the same stop:
// 0x12345678 gives 0x345678.
uint32_t stop_id(uint32_t id) { return id & 0xFFFFFFu; }

// This and the helpers after it answer 0 when the record they need is absent, so the callers can
// use the result without checking.
int32_t floor_level(const system_t& system) { return floor_record_of(system) ? floor_record_of(system)->level : 0; }
int32_t difficulty_value(const system_t& system) { return difficulty_of(system) ? difficulty_of(system).difficulty() : 0; }
int32_t floor_type(const system_t& system) {
    return floor_record_of(system) ? static_cast<int32_t>(floor_record_of(system)->floor_type & 0xFFu) : 0;
}
int stage_kind(const system_t& system) {
    if (!floor_record_of(system) || !floor_record_of(system)->floor_info) return 0;
    return info::stage_index(floor_record_of(system)->floor_info.stage_id());
}
// The stop lists' selector: the value the floor was initialised with in a dungeon mode.
int32_t stop_selector() {
    const data::dungeon_state_t& state = data::dungeon_state();
    return state.dungeon_mode != 0 ? state.maze_param : 0;
}

// Removes the cell number once, searching from the back.
void remove_cell_number(std::vector<int32_t>& cells, int32_t number) {
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
        if (*it == number) {
            // A reverse iterator's base() lies one past the element it names, so the step to the
            // next one is needed to erase the match itself.
            cells.erase(std::next(it).base());
            return;
        }
    }
}

using record_list_t = logic::weighted_list_t<info::unitinf_t>;

// Must run after rows are added or erased: the weighted list carries its total separately, and a
// stale one would no longer match the weights.
void recount(record_list_t& list) {
    list.total = 0.0;
    for (const auto& row : list.rows) list.total += row.weight;
}

// The fallback covers only values of another kind; a numeric NaN becomes 0, so it can neither pass
// as a percentage nor spoil a sum of weights.
double read_number(const stop_sp_value_t& v, double fallback) {
    if (v.kind != stop_sp_value_t::numeric) return fallback;
    return std::isnan(v.value) ? 0.0 : v.value;
}
// Anything but a number gives 0, which read_stop_sp then skips as no id.
int32_t read_integer(const stop_sp_value_t& v) {
    if (v.kind != stop_sp_value_t::numeric) return 0;
    return to_int32(v.value);
}
// The index is the position counted from 1, as read_stop_sp counts the entries.
void stop_sp_error(const char* what, size_t index) {
    LOG::error_line("battle\\btSystem") << "BTL_AddInitialStopSp: " << what << " x[" << index << "]"
                                        << LOG::end_line;
}

}  // namespace

// Starts at serial + offset and walks back towards serial until a row exists in the same block of
// a thousand. With serial 2005 and offset 3 it tries 2008, 2007 and 2006, then settles for 2005.
// With serial 2001 and offset -3 it passes over 1998 and 1999, which belong to another block.
int32_t floor_row_serial(int32_t serial, int32_t offset, const std::function<bool(int32_t)>& exists) {
    if (offset == 0) return serial;
    const int64_t block = serial / 1000;
    const int64_t step = offset > 0 ? -1 : 1;
    // 64-bit arithmetic keeps serial + offset from overflowing; the range check comes before the
    // cast back. The step always leads towards serial, so the loop ends.
    for (int64_t s = int64_t{serial} + offset;; s += step) {
        if (s >= INT32_MIN && s <= INT32_MAX && s / 1000 == block && exists(static_cast<int32_t>(s)))
            return static_cast<int32_t>(s);
        if (s == serial) break;
    }
    return serial;
}

// Reads up to six bands of six bytes: a highest floor number, low byte first, then one signed
// offset per stage kind. The first band reaching the floor wins, so bands must ascend: with
// highest floors 10 and 20, floor 15 takes the second. A highest floor of 0 ends the list, and no
// matching band means offset 0, the floor's own row.
int32_t item_table_offset(const info::difficultyinf_t& difficulty, uint16_t floor_no, int stage_kind) {
    if (!difficulty || stage_kind < 0 || stage_kind > 3) return 0;
    const uint8_t* bytes = difficulty.data();
    for (size_t band = 0; band < 6; ++band) {
        const uint8_t* b = bytes + 76 + band * 6;
        const int16_t highest = static_cast<int16_t>(b[0] | (b[1] << 8));
        if (highest == 0) return 0;
        if (highest >= floor_no) return static_cast<int8_t>(b[2 + stage_kind]);
    }
    return 0;
}

// Ids outside kStopA to kStopF are not restricted. Within that range, a call without rooms admits
// just kStopA and kStopB, and the remaining kinds depend on a terrain bit each.
bool stop_permissions_t::allows(uint32_t id) const {
    const uint32_t low = stop_id(id);
    if (low < kStopA || low > kStopF) return true;
    if (!rooms && low != kStopA && low != kStopB) return false;
    // Without terrain bits the test passes, so a floor with no valid terrain record does not lose
    // these kinds.
    const auto bit = [this](int n) { return !field_bits || ((*field_bits >> n) & 1u) != 0; };
    switch (low) {
    case kStopA: return bit(0);
    case kStopB: return true;
    case kStopC: return bit(3);
    case kStopD: return bit(1) && !special_present;
    case kStopE: return bit(2);
    default: return bit(5);
    }
}

// Grows the count by the square root of the weight gain, rounded up. With count 4, total 40 and
// scaled 50, the root of 1.25 times 4 is about 4.47, giving 5. The count never shrinks for a
// positive input, because a scaled total that is not larger returns it unchanged.
int32_t scaled_stop_count(int32_t count, double total, double scaled) {
    // Scaled against what remained: with nothing left to weigh the count stays.
    if (!(total > 0.0) || !(scaled > total)) return count;
    const double grown = std::ceil(std::sqrt(scaled / total) * count);
    // An infinite ratio times a count of 0 is NaN, which clamp would let through to an undefined
    // cast.
    if (std::isnan(grown)) return count;
    return static_cast<int32_t>(std::clamp(grown, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Rounds down: 10 percent of 45 cells is 4. The clamp holds percentages above 100 to one object
// per cell, and a NaN or negative percentage gives 0.
int64_t stop_sp_count(size_t cells, double percent) {
    if (!(percent > 0.0)) return 0;
    const double n = static_cast<double>(cells);
    const double wanted = std::floor(n * percent / 100.0);
    return static_cast<int64_t>(std::clamp(wanted, 0.0, n));
}

// Drops the fraction, so a weight of 2.7 gives 2 copies and one below 1 gives none. Comparing with
// the cap before the cast keeps huge or infinite weights from overflowing size_t.
size_t stop_sp_copies(double weight, size_t cap) {
    if (!(weight >= 1.0)) return 0;
    const double copies = std::floor(weight);
    return copies >= static_cast<double>(cap) ? cap : static_cast<size_t>(copies);
}

// The first item is the percentage; each later one is an id of weight 1 or a table of id and
// optional weight. Repeated ids add up: {10, 5, {5, 1.5}, {7}} gives 10 percent, id 5 at 2.5 and
// id 7 at 1. A bad entry is logged and skipped without losing the rest.
stop_sp_request_t read_stop_sp(const stop_sp_value_t& x) {
    stop_sp_request_t request;
    if (x.kind != stop_sp_value_t::table) return request;
    request.percent = x.items.empty() ? 0.0 : read_number(x.items[0], 0.0);
    // Without a positive percentage nothing will be placed, so the entries are not read and their
    // errors not logged.
    if (!(request.percent > 0.0)) return request;
    for (size_t i = 2; i <= x.items.size(); ++i) {
        const stop_sp_value_t& entry = x.items[i - 1];
        int32_t id = 0;
        double weight = 1.0;
        if (entry.kind == stop_sp_value_t::table) {
            if (entry.items.empty()) {
                stop_sp_error("empty", i);
                continue;
            }
            id = read_integer(entry.items[0]);
            if (entry.items.size() >= 2) weight = read_number(entry.items[1], 1.0);
        } else if (entry.kind == stop_sp_value_t::numeric) {
            id = read_integer(entry);
        } else {
            stop_sp_error("unknown", i);
            continue;
        }
        if (id == 0) continue;
        double& sum = request.weights[id];
        sum += weight;
        if (std::isnan(sum)) sum = 0.0;  // +inf and -inf met
    }
    return request;
}

// ---- Table rows ----

info::floorinf_t floor_t::floor_table_row(int32_t offset) {
    if (!floor_record_of(system_)) return {};
    const info::floorinf_t own = floor_record_of(system_)->floor_info;
    const int32_t serial = floor_row_serial(floor_record_of(system_)->serial, offset,
                                            [](int32_t s) { return static_cast<bool>(floorinf_find(s)); });
    if (serial == floor_record_of(system_)->serial) return own;
    return floorinf_find(serial);
}

namespace {

// The offset is a callable so that it is worked out only on a miss. An empty result is marked
// valid too and is not looked up again; a changed floor or difficulty has no effect until valid is
// cleared.
info::floorinf_t cached_row(system_t& system, size_t slot, const std::function<int32_t()>& offset) {
    table_cache_t& cache = floor_caches_of(system).table_caches[slot];
    if (!cache.valid) {
        cache.record = played_floor_of(system).floor_table_row(offset()).data();
        cache.valid = 1;
    }
    return info::floorinf_t(cache.record);
}

}  // namespace

// The item offset depends on the floor number as well as the stage kind; the other three tables
// take theirs from the stage kind alone. Without a difficulty the offset is 0.
info::floorinf_t floor_t::floor_item_table() {
    return cached_row(system_, kItemTable, [this] {
        const uint16_t floor_no = floor_record_of(system_) ? floor_record_of(system_)->floor_no : 0;
        return item_table_offset(difficulty_of(system_), floor_no, stage_kind(system_));
    });
}
info::floorinf_t floor_t::floor_trap_table() {
    return cached_row(system_, kTrapTable, [this] {
        return difficulty_of(system_) ? difficulty_of(system_).trap_table_sel(stage_kind(system_)) : 0;
    });
}
info::floorinf_t floor_t::floor_flag_table() {
    return cached_row(system_, kFlagTable,
                      [this] { return difficulty_of(system_) ? difficulty_of(system_).table_sel_b(stage_kind(system_)) : 0; });
}
info::floorinf_t floor_t::floor_event_table() {
    return cached_row(system_, kEventTable,
                      [this] { return difficulty_of(system_) ? difficulty_of(system_).table_sel_c(stage_kind(system_)) : 0; });
}

// ---- Making floor objects ----

std::shared_ptr<unit::ltrap_t> floor_t::make_trap(const unit::ltrap_init_t& init) {
    return std::make_shared<unit::ltrap_t>(init);
}

std::shared_ptr<unit::lower_t> floor_t::make_lower_object(const unit::lower_init_t& init) {
    return std::make_shared<unit::lower_t>(init);
}

// Returns an empty result for an empty record, an item type or a missing id counter, so callers
// test object before counting a placement. A value of 0 means the record's default; without a
// screen the object is still made but order stays empty.
lower_spawn_t floor_t::add_lower_object(const info::unitinf_t& record, horizontal_t<int> cell, int32_t value,
                                        int32_t visibility, const std::shared_ptr<void>& completion,
                                        int32_t actor_option) {
    if (!record || is_item_type(record.type()) || !spawner_of(system_).unit_id_counter) return {};
    std::shared_ptr<unit::lower_t> object;
    if (is_trap_type(record.type())) {
        unit::ltrap_init_t init;
        unit::fill_lower_init(init, &system_, *spawner_of(system_).unit_id_counter, record, cell.x, cell.y);
        init.extended = (trap_flags(record) & kHideable) != 0;
        // Only sub kind 5 wears out after the uses its record gives; other traps trigger without
        // limit.
        init.remaining = sub_kind(record) == 5 ? trap_uses(record) : unit::kUnlimitedTriggers;
        init.number = value != 0 ? value : default_value(record);
        object = make_trap(init);
    } else {
        unit::lower_init_t init;
        unit::fill_lower_init(init, &system_, *spawner_of(system_).unit_id_counter, record, cell.x, cell.y);
        object = make_lower_object(init);
    }
    if (!object) return {};
    (void)lowers_of(system_).insert(object);
    // Visibility 0 keeps the state set from the record. A positive value clears extended even on a
    // hideable trap, and a negative one sets it from the hideable bit again.
    if (visibility != 0)
        if (auto* trap = dynamic_cast<unit::ltrap_t*>(object.get()))
            trap->extended = (trap_flags(record) & kHideable) != 0 && visibility < 1;
    const uint32_t low = stop_id(static_cast<uint32_t>(record.id()));
    // The cached exit cells were gathered before this object existed, so they have to be collected
    // anew.
    if (low == kStopE || low == kStopF) floor_caches_of(system_).exit_cells_cache.reset();

    order_chain_t order;
    if (presentation_of(system_).screen) {
        order = faces_of(presentation_of(system_).screen)
                    .floor->place(presentation_of(system_).make_lower_actor(*object, actor_option),
                                  presentation_of(system_).actor_lane(completion != nullptr));
        // The fade follows the actor's placing because it is queued on the order that place
        // returns.
        if (order && completion)
            push_actor_fade_in(*faces_of(presentation_of(system_).screen).floor, order, static_cast<int32_t>(object->id()),
                               completion, true);
    }
    return {object, order};
}

// ---- Traps ----

int32_t floor_t::add_random_traps(const info::floorinf_t* row, int32_t count, bool skip_exits, bool fixed_traps,
                                  bool restricted, const std::shared_ptr<void>& completion) {
    const info::floorinf_t table = row ? *row : floor_trap_table();
    if (!table) return 0;
    std::vector<int32_t> cells = stratum::collect_free_cells(system_, 1, false, false, true, nullptr);
    const int32_t level = floor_level(system_), diff = difficulty_value(system_);

    record_list_t candidates;
    for (const data::dropped_row_t& r : data::place_traps(level, diff).rows)
        if (const info::unitinf_t record = info::find_unitinf(static_cast<int32_t>(r.id)))
            candidates.rows.push_back({r.weight, record});
    // These filters thin the weighted candidates only; the fixed traps below are looked up
    // separately and do not pass through them.
    if (skip_exits || floor_type(system_) != 0)
        std::erase_if(candidates.rows, [](const auto& c) {
            return c.value.type() == 4 && (sub_kind(c.value) == 3 || sub_kind(c.value) == 4);
        });
    if (restricted)
        std::erase_if(candidates.rows, [](const auto& c) {
            const uint8_t f = trap_flags(c.value);
            return (f & kRestrictedOk) == 0 || (f & kOncePerFloor) != 0;
        });
    recount(candidates);

    int32_t placed = 0;
    bool once_removed = false;
    const auto place = [&](const info::unitinf_t& record) {
        horizontal_t<int> cell = stratum::no_cell_point;
        int32_t dir = 4;
        if (!pick_placement_cell(record, cell, dir, cells, 0.0)) return;
        if (!add_lower_object(record, cell, 0, 0, completion, 0).object) return;
        ++placed;
        // One pass removes the once-per-floor kinds together, so it need not run twice. A fixed
        // trap of that sort therefore bars them from the draws that follow. A restricted call has
        // already dropped them.
        if (!restricted && !once_removed && (trap_flags(record) & kOncePerFloor) != 0) {
            once_removed = true;
            std::erase_if(candidates.rows, [](const auto& c) { return (trap_flags(c.value) & kOncePerFloor) != 0; });
            recount(candidates);
        }
    };
    if (fixed_traps)
        for (const uint32_t id : data::trap_candidates(level, diff))
            if (const info::unitinf_t record = info::find_unitinf(static_cast<int32_t>(id))) place(record);
    for (int32_t i = 0; i < count && !candidates.rows.empty(); ++i) {
        const info::unitinf_t* pick = logic::pick_weighted_xorshift(generators_of(system_).trap, candidates);
        if (!pick) break;
        const info::unitinf_t record = *pick;  // the pick may be erased by the placing
        place(record);
    }
    return placed;
}

// ---- Stops ----

double floor_t::special_stop_factor() {
    // NaN marks a factor not yet worked out. The header row's group weights hold unit ids, and
    // each group with weight on this floor whose unit has flag 0x80 adds 1 to m. One match gives
    // the root of 4, so 2; two give the root of 5, about 2.24; none leaves 1, which
    // add_initial_stop takes as no scaling.
    if (std::isnan(floor_caches_of(system_).stop_factor)) {
        double m = 1.0;
        if (floor_record_of(system_) && floor_record_of(system_)->floor_info) {
            if (const info::floorinf_t header = floorinf_find(INT32_MIN)) {
                for (int k = 0; k < 16; ++k) {
                    if (!(floor_record_of(system_)->floor_info.group_weight(k) > 0.0f)) continue;
                    const int32_t race = to_int32(header.group_weight(k));
                    if (race == 0 || race == kUnset) continue;
                    const info::unitinf_t record = info::find_unitinf(race);
                    if (record && (record.flags_g() & 0x80) != 0) m += 1.0;
                }
            }
        }
        if (m > 1.0) m = std::sqrt(m + 2.0);
        floor_caches_of(system_).stop_factor = m;
    }
    return floor_caches_of(system_).stop_factor;
}

// Sets placed to true on success and never clears it, so one flag can gather the outcome of
// several calls.
void floor_t::add_initial_stop(std::array<int8_t, 2> pair, bool passages_only, bool rooms_only, bool fixed_list,
                               bool& placed) {
    int32_t count = pair[0];
    // The generator is used only for a real range; otherwise the lower bound is the count and no
    // draw is spent.
    if (pair[0] < pair[1]) count = data::uniform_index(generators_of(system_).trap, pair[0], pair[1]);
    // The fixed list has to be placed even when the count is 0, so only a call without it may stop
    // here.
    if (!fixed_list && count < 1) return;

    stop_permissions_t permissions;
    permissions.special_present = special_stops[0] != 0 || special_stops[1] != 0;
    permissions.rooms = rooms_only;
    if (floor_record_of(system_)) {
        const terrain_info_t terrain = terrain_info(floor_record_of(system_)->serial);
        if (terrain.valid) permissions.field_bits = terrain.record.flags_b;
    }

    const int32_t level = floor_level(system_), diff = difficulty_value(system_), selector = stop_selector();
    std::vector<info::unitinf_t> enemies, objects;
    const auto sort_in = [&](const info::unitinf_t& record) {
        if (!record) return;
        if (record.type() == 1) enemies.push_back(record);
        else if (record.type() >= 3 && record.type() <= 12) objects.push_back(record);
    };
    if (fixed_list)
        for (const uint32_t id : data::stop_candidates(level, diff, selector))
            if (permissions.allows(id)) sort_in(info::find_unitinf(static_cast<int32_t>(id)));

    // Forbidden rows are erased before the total is summed, so their weight affects neither the
    // picks nor the scaling of the count.
    data::dropped_rows_t rows = data::stop_candidates_ex(level, diff, selector);
    std::erase_if(rows.rows, [&](const data::dropped_row_t& r) { return !permissions.allows(r.id); });
    double total = 0.0;
    for (const auto& r : rows.rows) total += r.weight;
    if (!rows.rows.empty() && !permissions.special_present) {
        const double m = special_stop_factor();
        if (m != 1.0) {
            double scaled = 0.0;
            for (auto& r : rows.rows) {
                // Only kStopD gets heavier. With kStopD at 10, other rows at 30 and a factor of 2,
                // the total goes from 40 to 50, and the count grows along with it so that the
                // other kinds are not simply crowded out.
                if (stop_id(r.id) == kStopD) r.weight *= m;
                scaled += r.weight;
            }
            count = scaled_stop_count(count, total, scaled);
            total = scaled;
        }
    }
    logic::weighted_list_t<uint32_t> list;
    for (const auto& r : rows.rows) list.rows.push_back({r.weight, r.id});
    list.total = total;
    // Rows stay in the list after a pick, so the same id can come up several times.
    for (int32_t i = 0; i < count && !list.rows.empty(); ++i)
        if (const uint32_t* id = logic::pick_weighted_xorshift(generators_of(system_).trap, list))
            sort_in(info::find_unitinf(static_cast<int32_t>(*id)));

    if (enemies.empty() && objects.empty()) return;
    std::vector<int32_t> cells = stratum::collect_free_cells(system_, 1, false, passages_only, rooms_only, nullptr);
    // Enemies are placed before objects whatever order they were drawn in.
    for (const info::unitinf_t& record : enemies) {
        horizontal_t<int> cell = stratum::no_cell_point;
        int32_t dir = 4;
        if (!pick_placement_cell(record, cell, dir, cells, 0.0)) continue;
        if (spawner_of(system_).add_enemy(record, cell, dir, 1, level, false, false, false, {}, false, 0).unit)
            placed = true;
    }
    for (const info::unitinf_t& record : objects) {
        horizontal_t<int> cell = stratum::no_cell_point;
        int32_t dir = 4;
        if (!pick_placement_cell(record, cell, dir, cells, 0.0)) continue;
        if (add_lower_object(record, cell, 0, 0, {}, 0).object) placed = true;
    }
}

// Fills a percentage of the free room cells by taking kinds in turn from a list in which each id
// appears as often as its whole weight. The kind is not drawn at random.
void floor_t::add_initial_stop_sp(const stop_sp_value_t& x) {
    const stop_sp_request_t request = read_stop_sp(x);
    if (!(request.percent > 0.0)) return;
    std::vector<std::pair<info::unitinf_t, double>> listed;
    for (const auto& [id, weight] : request.weights)
        if (weight >= 1.0)
            if (const info::unitinf_t record = info::find_unitinf(id)) listed.emplace_back(record, weight);
    if (listed.empty()) return;

    std::vector<int32_t> cells = stratum::collect_free_cells(system_, 1, false, false, true, nullptr);
    // Every cell a unit covers is taken out, not just its origin; the area's upper bounds are
    // exclusive. This must precede the count, since the percentage applies to the cells that are
    // left.
    for (const auto& [id, unit] : units_of(system_)) {
        if (!unit) continue;
        const unit::rect_t area = unit->cell_area();
        for (int32_t z = area.z0; z < area.z1; ++z)
            for (int32_t x0 = area.x0; x0 < area.x1; ++x0) {
                const int32_t number = stratum::to_grid_no({x0, z});
                if (number >= 0) std::erase(cells, number);
            }
    }
    int64_t count = stop_sp_count(cells.size(), request.percent);
    // The round robin below reads at most 2 x count <= 2 x cells entries,
    // so no id needs more copies than that.
    const size_t cap = 2 * cells.size();
    std::vector<info::unitinf_t> list;
    for (const auto& [record, weight] : listed) list.insert(list.end(), stop_sp_copies(weight, cap), record);
    if (list.empty()) return;

    // Twice as many tries as objects wanted leaves room for failed placings without looping
    // forever. With the list A, A, B and a count of 4, eight tries are allowed, and if none fails
    // the first four place A, A, B, A.
    const int64_t rounds = 2 * count;
    for (int64_t j = 0; j < rounds; ++j) {
        if (count < 1 || cells.empty()) break;
        const info::unitinf_t& record = list[static_cast<size_t>(j) % list.size()];
        horizontal_t<int> cell = stratum::no_cell_point;
        int32_t dir = 4;
        if (!pick_placement_cell(record, cell, dir, cells, 0.0)) continue;
        if (!add_lower_object(record, cell, 0, 0, {}, 0).object) continue;
        // Removed by hand so that a later round cannot choose the same cell again.
        remove_cell_number(cells, stratum::to_grid_no(cell));
        --count;
    }
}

// ---- Script calls ----

bool add_initial_stop_script() {
    system_t* system = running_system();
    if (!system) return false;
    const info::floorinf_t row = played_floor_of(*system).floor_trap_table();
    if (!row) return false;
    const uint8_t* b = row.data();
    bool placed = false;
    played_floor_of(*system).add_initial_stop({static_cast<int8_t>(b[80]), static_cast<int8_t>(b[81])}, false, true, false,
                                   placed);
    played_floor_of(*system).add_initial_stop({static_cast<int8_t>(b[82]), static_cast<int8_t>(b[83])}, true, false, true, placed);
    return placed;
}

// Bytes 78 and 79 are the signed minimum and maximum. The answer is true as soon as one trap lies
// on the floor, a fixed one included, even when the count is 0.
bool add_initial_trap_script(bool skip_exits) {
    system_t* system = running_system();
    if (!system) return false;
    const info::floorinf_t row = played_floor_of(*system).floor_trap_table();
    if (!row) return false;
    const int32_t minimum = static_cast<int8_t>(row.data()[78]), maximum = static_cast<int8_t>(row.data()[79]);
    const int32_t count = minimum < maximum ? data::uniform_index(generators_of(*system).trap, minimum, maximum) : minimum;
    return played_floor_of(*system).add_random_traps(&row, count, skip_exits, true, false, {}) > 0;
}

void add_initial_stop_sp_script(const stop_sp_value_t& x) {
    if (system_t* system = running_system()) played_floor_of(*system).add_initial_stop_sp(x);
}

// Returns the new object's id, or 0 when nothing was made. No completion is passed, so no fade-in
// is queued.
int32_t spawn_floor_object(floor_t& floor, const info::unitinf_t& record, horizontal_t<int> cell, int32_t value,
                           int32_t visibility) {
    const lower_spawn_t made = floor.add_lower_object(record, cell, value, visibility, {}, 0);
    return made.object ? static_cast<int32_t>(made.object->id()) : 0;
}

}  // namespace dunvel::battle
