/*
 * Picks items, rolls their details and puts them on a battle floor: the first items of a floor,
 * the rewards, and the collectibles that rewards and defeated enemies may give. Requests pass
 * through add_floor_item, which builds the object, registers it with the lowers and, when a screen
 * exists, gives it an actor whose order chain the caller can extend. Results depend on the order
 * of draws from several generators: those of the system, the two item drop streams and those kept
 * in the dungeon record. Roll contexts are copied out of the system and must be stored back after
 * use. Without a screen the rules still run and only the presentation steps are dropped.
 */
#include "battle/floor/floor_items.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/battle_seed.h"
#include "battle/system/actor_fade.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "battle/floor/free_cells.h"
#include "battle/floor/summon_list.h"
#include "battle/floor/floor_objects.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/placement.h"
#include "battle/floor/rule_utils.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "data/dropped_tables.h"
#include "data/dungeon_body.h"
#include "data/floor_tables.h"
#include "data/item_rolls.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "engine/lua_glue.h"
#include "engine/script_services.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <cmath>
#include <set>

namespace dunvel::battle {

namespace {

// Marks a coordinate the caller leaves open. add_reward_item tests x and y separately, so one may
// be given and the other left open.
constexpr int32_t kUnset = INT32_MIN;

bool is_equipment_type(int32_t type) { return type >= 7 && type <= 9; }
// roll_new_item gives these types a full stack instead of the single piece that new_item starts
// with.
bool is_goods_type(int32_t type) { return type == 6 || type == 10 || type == 11; }
// A null record answers false here. The two tests below read the record unchecked, so their
// callers must rule out a null one first.
bool always_known(const info::unitinf_t& record) { return record && (record.flags_a() & 0x01) != 0; }
bool excluded_from_rewards(const info::unitinf_t& record) { return (record.flags_d() & 0x02) != 0; }
bool drops_nothing(const info::unitinf_t& record) { return (record.flags_d() & 0x04) != 0; }

int32_t difficulty_value(const system_t& system) { return difficulty_of(system) ? difficulty_of(system).difficulty() : 0; }
int32_t floor_level(const system_t& system) { return floor_record_of(system) ? floor_record_of(system)->level : 0; }
// The offset counts bytes from the start of the row, and four bytes must be readable there.
// Copying avoids reading a float through a pointer that may not be aligned for it.
float row_float(const info::floorinf_t& row, size_t offset) {
    float value = 0.0f;
    std::memcpy(&value, row.data() + offset, sizeof value);
    return value;
}

// Hands out copies of the four acquisition generators. Draws advance only the copy, so a caller
// must end with store_roll_context or the next item would repeat the same rolls.
data::roll_context_t roll_context(const system_t& system) {
    const auto& g = generators_of(system).acquisitions;
    return {g[0], g[1], g[2], g[3]};
}
// The order of the four must match the order in which roll_context reads them, or the generators
// would trade places with each use.
void store_roll_context(system_t& system, const data::roll_context_t& context) {
    generators_of(system).acquisitions = {context.append, context.extra, context.curse, context.identify};
}

data::floor_roll_record roll_record(const info::floorinf_t& row) {
    return {row.floor_level(), row.serial(), {}, {}};
}

// A fresh item record of the kind: equipment with flags 1, count, level and
// appends 0; anything else a count of 1.
data::item_t new_item(const info::unitinf_t& record, uint32_t extra_flags) {
    data::item_t item;
    item.id = record.id();
    item.info = record;
    if (is_equipment_type(record.type())) {
        // Bits 3 and 4 hold a two-bit state that add_floor_item reads. An extra flag of 0x10
        // therefore makes equipment 0x11, which is state 2.
        item.flags = 0x01u | extra_flags;
        item.count_or_owner = 0;
    } else {
        item.flags = extra_flags;
        item.count_or_owner = 1;
    }
    return item;
}

// Pass true before drawing from a generator inside the body, because the draw changes the record
// and its blob no longer matches. Pure look-ups pass false and leave the blob valid. The result
// may be null, and callers test for it.
data::dungeon_body_t* dungeon_body(bool touch) {
    data::dungeon_data_t& record = data::dungeon_data();
    if (touch) record.blob_valid = 0;
    return record.parsed();
}

// A chance rolled with the dungeon record's own generator (its draw flag cleared).
bool roll_dungeon(double chance) {
    data::dungeon_body_t* body = dungeon_body(true);
    // With no body there is nothing to draw from, so only a certain chance succeeds: 100 percent
    // times 0.01 passes, while 50 percent fails.
    if (!body) return chance >= 1.0;
    return data::roll_chance32(body->uniform, chance);
}


data::item_t::name_options_t footer_options() { return {0, 3, 8, 3, 8, false, false, false}; }

// Must run after the item has its final values, since the name is composed here and travels in the
// step as text.
void push_footer_name(system_t& system, const unit::litem_t& item) {
    if (!presentation_of(system).screen) return;
    presentation_step_t footer;
    footer.kind = presentation_step_t::footer_text;
    footer.unit_id = static_cast<int32_t>(item.id());
    footer.value = item.item.id;
    footer.text = item.item.long_name(footer_options());
    faces_of(presentation_of(system).screen).floor->push(faces_of(presentation_of(system).screen).floor->place({}, order_lane_t::driven), footer);
}

// Does not test for a screen, and neither do the two helpers below. Their callers return early
// when there is none.
void push_log_text(system_t& system, const order_chain_t& chain, const btText::message_t& message) {
    presentation_step_t line;
    line.kind = presentation_step_t::log_text;
    line.text = btText::narrow_text(message);
    faces_of(presentation_of(system).screen).floor->push(chain, line);
}

// A popup of `kind` showing `value` for `seconds`, on a waiting lane of its
// own; the lane comes back for what follows it.
order_chain_t push_popup(system_t& system, presentation_step_t::kind_t kind, int32_t value, double seconds) {
    const order_chain_t lane = faces_of(presentation_of(system).screen).floor->place({}, order_lane_t::waiting);
    presentation_step_t popup;
    popup.kind = kind;
    popup.value = value;
    popup.seconds = seconds;
    faces_of(presentation_of(system).screen).floor->push(lane, popup);
    return lane;
}

// The quarter second a popup stands before its log line.
void push_log_wait(system_t& system, const order_chain_t& lane) {
    presentation_step_t wait;
    wait.kind = presentation_step_t::wait_time;
    wait.seconds = 0.25;
    faces_of(presentation_of(system).screen).floor->push(lane, wait);
}

// The cached summon list: taken at a generation and rebuilt when the count
// of entries without the exclusion flag changed since.
struct summon_cache_t {
    // Kept apart from the generation because a generation of 0 could be a real one; an unfilled
    // cache must not pass for current.
    bool valid = false;
    uint32_t generation = 0;
    std::vector<logic::summon_entry_t> entries;
};
// One cache for the whole process, not one for each system.
summon_cache_t& summon_cache() {
    static summon_cache_t cache;
    return cache;
}
size_t unflagged(const std::vector<logic::summon_entry_t>& entries) {
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return !e.excluded; }));
}
// The result refers to the cache itself, and a later call may replace its contents. A caller that
// compares before and after has to take a copy.
const std::vector<logic::summon_entry_t>& cached_summons() {
    summon_cache_t& cache = summon_cache();
    if (!cache.valid || cache.generation != summon_generation()) {
        std::vector<logic::summon_entry_t> now = logic::summon_entries();
        // The new generation is recorded even when the old entries stay, so the list is not
        // gathered again until the generation moves. With 3 unexcluded entries both before and
        // after, the old list is kept.
        if (!cache.valid || unflagged(now) != unflagged(cache.entries)) cache.entries = std::move(now);
        cache.valid = true;
        cache.generation = summon_generation();
    }
    return cache.entries;
}

}  // namespace

// Tells whether add_floor_item may apply what is already known about the item's kind. Origin 5
// allows it only while both state bits (0x18) are clear, so a state already set there is left
// alone. Origin 1 and unlisted values never allow it.
bool identifies_on_placing(int32_t origin, uint32_t flags) {
    switch (origin) {
    case 0:
    case 2:
    case 3:
    case 4: return true;
    case 5: return (flags & 0x18u) == 0;
    default: return false;
    }
}

// Lowers the category counts in 1 to 13 until their sum is no more than counts[0], which itself is
// not changed. One unit is removed at a time, from a category drawn out of a list in which it may
// stand several times. Counts that already fit cause no draw.
void fit_item_counts(item_counts_t& counts, bool first_floors, generator_t& setup) {
    const int32_t total = counts[0];
    const auto sum = [&counts] {
        int64_t s = 0;
        // Summed in 64 bits so that thirteen large counts cannot overflow.
        for (size_t c = 1; c <= 13; ++c) s += counts[c];
        return s;
    };
    int64_t s = sum();
    if (first_floors) {
        while (s > total) {
            std::vector<int32_t> list;
            for (int32_t c = 1; c <= 13; ++c) {
                if (counts[c] <= 0) continue;
                // Categories 1 to 5 and 7 get one entry whatever their count, so they lose items
                // less often than the others, which get two entries for a single item and three
                // for more.
                const bool single = c <= 5 || c == 7;
                const int entries = single ? 1 : (counts[c] == 1 ? 2 : 3);
                list.insert(list.end(), entries, c);
            }
            // Guards the modulo below against an empty list, which happens when no category has
            // anything left to remove.
            if (list.empty()) break;
            // Each draw uses up its entry, and a category that reaches 0 loses all of its entries.
            // With a total of 3 and counts of 2 in category 1, 2 in 6 and 1 in 8, the list is
            // 1,6,6,6,8,8. Drawing position 0 and then 3 leaves 1, 2 and 0, which fits. When a
            // single entry is left and the sum is still too high, the list is built anew.
            do {
                const size_t at = setup.next() % list.size();
                const int32_t c = list[at];
                --counts[c];
                --s;
                if (counts[c] == 0) std::erase(list, c);
                else list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            } while (s > total && list.size() > 1);
            s = sum();
        }
        return;
    }
    // The shuffle draws from a copy, so setup itself advances by exactly one draw for each item
    // removed: an excess of 4 costs four draws, however long the lists are.
    generator_t shuffler = setup;
    for (;;) {
        std::vector<int32_t> list;
        for (int32_t c = 1; c <= 13; ++c)
            if (counts[c] > 0) list.insert(list.end(), counts[c] == 1 ? 2 : 3, c);
        // The list is rebuilt on each pass because a removal can change a category's entries from
        // 3 to 2, or from 2 to none.
        s = sum();
        if (s <= total || list.empty()) return;
        logic::shuffle(shuffler, list.data(), list.data() + list.size());
        --counts[list[setup.next() % list.size()]];
    }
}

// How many items each of the eight slots should hold; reward_slot defines the slots. Each row sums
// to 9, the length of reward_order. Ranks other than 2 and 3 use the default row.
std::array<int32_t, 8> reward_wanted(int32_t rank) {
    switch (rank) {
    case 2: return {3, 3, 0, 2, 1, 0, 0, 0};
    case 3: return {2, 2, 2, 2, 1, 0, 0, 0};
    default: return {3, 0, 0, 2, 1, 1, 1, 1};
    }
}

// The slots in the order their items are placed. Each slot appears exactly as often as
// reward_wanted asks for it, for example slot 0 three times at rank 2. Change the two together, or
// collected items would stay unplaced.
std::array<int32_t, 9> reward_order(int32_t rank) {
    switch (rank) {
    case 2: return {4, 1, 1, 0, 0, 0, 1, 3, 3};
    case 3: return {4, 1, 1, 0, 0, 2, 2, 3, 3};
    default: return {4, 5, 6, 0, 0, 0, 7, 3, 3};
    }
}

bonus_count_t bonus_count(double c) {
    if (!(c > 0.9999)) return {0, c > 0.0 ? c : 0.0};
    const int32_t n = to_int32(std::floor(c + 0.00015));
    // Past the range (or not a number) the conversion answers its marker: no bonus at all.
    if (n < 0) return {0, 0.0};
    return {n, c > n ? c - n : 0.0};
}

// Packs the index into bits 20 to 23 and the group into the low 20 bits. Group 120 with index 1
// becomes 0x08100078; add_reward_item shifts the index back out.
int32_t kotodama_of_group(int32_t group, int32_t index) {
    return static_cast<int32_t>(0x08000000u | ((static_cast<uint32_t>(index) & 15u) << 20) |
                                (static_cast<uint32_t>(group) & 0xFFFFFu));
}

// Answers nothing when there is no script state, the call fails or its first result is not a
// number, so that the caller can tell this from a real 0.
std::optional<double> lua_get_opened_kotodama(int32_t group) {
    lua_State* state = script::host_state();
    if (!state) return std::nullopt;
    lua::call_t call(state);
    lua::push_global(state, "BTL_GetOpenedKotodama");
    lua::push_number(state, group);
    const lua::call_result_t result = call.call();
    std::optional<double> value;
    if (result.ok && result.count > 0 && lua::is_number(result.state, result.base + 1))
        value = lua::to_number(result.state, result.base + 1);
    // The stack is cut back to its base only after the value has been read; otherwise each call
    // would leave its results there.
    if (result.state && result.base >= 0) lua::set_top(result.state, result.base);
    return value;
}

// Answers 0 without a script state or after a failed call. A larger integer is clamped to the
// 32-bit range before it is narrowed.
int32_t lua_get_stage_rank(int32_t number) {
    lua_State* state = script::host_state();
    if (!state) return 0;
    lua::call_t call(state);
    lua::push_global(state, "BTL_GetStageRank");
    lua::push_number(state, number);
    const lua::call_result_t result = call.call();
    int32_t rank = 0;
    if (result.ok && result.count > 0)
        rank = static_cast<int32_t>(std::clamp<int64_t>(lua::to_integer(result.state, result.base + 1), INT32_MIN, INT32_MAX));
    if (result.state && result.base >= 0) lua::set_top(result.state, result.base);
    return rank;
}

// ---- Floor items ----

item_spawn_t floor_items_t::add_floor_item(const info::unitinf_t& record, horizontal_t<int> cell, int32_t origin,
                                           const data::item_t& given, const std::shared_ptr<void>& completion) {
    // An object cannot be made without the id counter, which is dereferenced below, or without a
    // record. The empty result has no item, and callers test for that.
    if (!spawner_of(system_).unit_id_counter || !record) return {};
    data::item_t item = given;
    if (item.id != 0 && identifies_on_placing(origin, item.flags)) {
        const uint32_t state = (item.flags >> 3) & 3u;
        // Applies to state 1, or to state 0 when the record is not always known. States 2 and 3
        // stay as they are.
        if (state == 1 || (state == 0 && !always_known(record))) {
            if (data::dungeon_body_t* body = dungeon_body(false)) {
                const data::item_knowledge_t known = data::item_knowledge(body->knowledge_map(), item.id);
                // Moves the item to state 2 when its kind is already known in the dungeon record:
                // flags 0x09 become 0x11.
                if (known.state == 2 && known.flag != 0) item.flags = (item.flags & ~0x08u) | 0x10u;
            }
        }
    }
    unit::litem_init_t init;
    unit::fill_lower_init(init, &system_, *spawner_of(system_).unit_id_counter, record, cell.x, cell.y);
    init.item = item;
    // Appends are kept for equipment only, so values left in the given record cannot reach another
    // kind of item.
    if (!item.is_equipment()) init.item.append = {0, 0};
    auto object = std::make_shared<unit::litem_t>(init);
    (void)lowers_of(system_).insert(object);

    order_chain_t order;
    if (presentation_of(system_).screen) {
        // The actor is made from the finished object. A completion changes the lane that is asked
        // for and adds a fade-in tied to it; without one no fade is pushed.
        order = faces_of(presentation_of(system_).screen)
                    .floor->place(presentation_of(system_).make_lower_actor(*object, 0),
                                  presentation_of(system_).actor_lane(completion != nullptr));
        if (order && completion)
            push_actor_fade_in(*faces_of(presentation_of(system_).screen).floor, order, static_cast<int32_t>(object->id()),
                               completion, true);
    }
    // The chain stays empty without a screen. item_actor_waits checks for this before pushing
    // anything.
    return {object, order};
}

// Makes an item with its details rolled but does not place it. Goods are settled with a full
// stack. Other kinds use the floor's item row and the difficulty when there is a row, and are
// settled plainly when there is none.
data::item_t floor_items_t::roll_new_item(const info::unitinf_t& record) {
    if (!record) return {};
    data::item_t item = new_item(record, 0);
    data::roll_context_t context = roll_context(system_);
    const info::floorinf_t row = played_floor_of(system_).floor_item_table();
    if (is_goods_type(record.type())) {
        item.count_or_owner = record.stack_max();
        (void)data::settle_new_item(item, context, 0, 0);
    } else if (row) {
        data::roll_equipment(item, roll_record(row), context, difficulty_value(system_), 0, 0);
    } else {
        (void)data::settle_new_item(item, context, 0, 0);
    }
    store_roll_context(system_, context);
    return item;
}

// Answers true only when at least one item found a cell. With all_categories the maximum counts
// are used, the fitting is skipped and each listed record of a category with a positive count is
// tried once, instead of weighted picks.
bool floor_items_t::add_initial_items(bool all_categories) {
    const info::floorinf_t row = played_floor_of(system_).floor_item_table();
    if (!row) return false;
    const uint8_t* b = row.data();
    item_counts_t counts{};
    // The row holds 13 pairs of signed bytes, minimum then maximum, from byte 44. The first pair
    // is the total and the rest are categories 1 to 12. A pair of 3 and 1 gives 3 without a draw,
    // and negative values become 0.
    for (size_t i = 0; i < 13; ++i) {
        const int32_t minimum = static_cast<int8_t>(b[44 + 2 * i]), maximum = static_cast<int8_t>(b[45 + 2 * i]);
        int32_t value = minimum;
        if (all_categories) value = std::max(minimum, maximum);
        else if (minimum < maximum)
            value = data::uniform_index(generators_of(system_).item, minimum, maximum);
        counts[i] = std::max(value, 0);
    }
    // The row has no pair for category 13, so weighted picks and the all-categories pass take
    // nothing from it.
    counts[13] = 0;
    if (!all_categories) {
        // A total of 0 ends the whole call here, before the special items and the candidates are
        // tried.
        if (counts[0] < 1) return false;
        const uint16_t floor_no = floor_record_of(system_) ? floor_record_of(system_)->floor_no : 0;
        const bool first_floors =
            floor_no >= 1 && floor_no <= 3 && floor_record_of(system_) && (floor_record_of(system_)->floor_type & 0xFFu) == 0;
        // Fitting draws from the trap generator, so the number of removals does not shift the item
        // generator used for the picks below.
        fit_item_counts(counts, first_floors, generators_of(system_).trap);
    }

    std::vector<int32_t> cells = stratum::collect_free_cells(system_, 1, false, false, true, nullptr);
    const int32_t diff = difficulty_value(system_);
    bool placed = false;
    const auto place = [&](const info::unitinf_t& record) {
        if (!record) return;
        horizontal_t<int> cell = stratum::no_cell_point;
        int32_t dir = 4;
        // The cell is sought first. An item without room is dropped before its details are rolled,
        // and so uses no acquisition draws.
        if (!played_floor_of(system_).pick_placement_cell(record, cell, dir, cells, 0.0)) return;
        if (add_floor_item(record, cell, 0, roll_new_item(record), {}).item) placed = true;
    };

    const int stage = info::stage_index(row.stage_id());
    data::item_drop_streams_t& streams = data::item_drop_streams().value;
    // Each group rolls its chance on a stream of its own, so one group's roll does not disturb the
    // other's. A chance of 0 costs no draw and leaves the saved blob valid. Only a success draws
    // from the item generator to choose within the group.
    const auto special = [&](double chance, size_t stream, std::span<const int32_t> group) {
        if (!(chance > 0.0)) return;
        data::item_drop_streams().blob_valid = 0;
        if (!data::roll_chance64(streams[stream].generator, chance)) return;
        const int32_t at = data::uniform_index(generators_of(system_).item, 0, static_cast<int32_t>(group.size()) - 1);
        place(info::find_unitinf(group[static_cast<size_t>(at)]));
    };
    special(difficulty_of(system_) ? difficulty_of(system_).chance_a(stage) : 0.0, 0, kItemGroupA);
    special(difficulty_of(system_) ? difficulty_of(system_).chance_b(stage) : 0.0, 1, kItemGroupB);

    const int32_t level = floor_level(system_);
    // Candidates are placed on top of the category counts, which are not reduced for them.
    for (const uint32_t id : data::item_candidates(level, diff)) place(info::find_unitinf(static_cast<int32_t>(id)));

    const data::dropped_rows_t rows = data::item_rows_for_floor(level, diff);
    if (!rows.rows.empty()) {
        // Indexed directly by category, so bin 0 stays unused. The total must grow with each row
        // added, because the weighted pick works from it.
        std::array<logic::weighted_list_t<info::unitinf_t>, 14> bins;
        // Keeps the order of the source rows across categories, which the bins lose.
        std::vector<std::pair<int, info::unitinf_t>> in_order;
        for (const data::dropped_row_t& r : rows.rows) {
            const info::unitinf_t record = info::find_unitinf(static_cast<int32_t>(r.id));
            if (!record) continue;
            const int category = data::item_category(record);
            if (category < 1 || category > 13) continue;
            bins[static_cast<size_t>(category)].rows.push_back({r.weight, record});
            bins[static_cast<size_t>(category)].total += r.weight;
            in_order.emplace_back(category, record);
        }
        if (all_categories) {
            for (const auto& [category, record] : in_order)
                if (counts[static_cast<size_t>(category)] > 0) place(record);
        } else {
            for (size_t category = 1; category <= 13; ++category)
                for (int32_t n = 0; n < counts[category]; ++n) {
                    // A category with no rows ends here rather than handing its count to another
                    // category.
                    if (bins[category].rows.empty()) break;
                    if (const info::unitinf_t* pick =
                            logic::pick_weighted_xorshift(generators_of(system_).item, bins[category]))
                        place(*pick);
                }
        }
    }
    return placed;
}

// ---- Rewards ----

namespace {

// The reward slot of a record (-1: none) for the rank's reference records.
int32_t reward_slot(const info::unitinf_t& record, int32_t rank) {
    switch (record.type()) {
    case 7: {
        const int32_t references[3] = {10, 20, 30};
        // Only the first references up to the rank are tried. At rank 1 slots 1 and 2 can never be
        // answered, which matches the zeros in reward_wanted.
        for (int32_t i = 0; i < rank && i < 3; ++i)
            if (const info::unitinf_t reference = info::find_unitinf(references[i]))
                if (record.stack_or_classes() == reference.price_or_classes()) return i;
        return -1;
    }
    case 8: return 3;
    case 9: return 4;
    case 10:
        if (record.group() == 0x21000060) return 5;
        if (record.group() == 0x21000061) return 6;
        if (record.group() == 0x21000062) return 7;
        return -1;
    default: return -1;
    }
}

// The type is the top byte of the id, so rows can be dropped before any roll is made or record
// looked up.
bool rewarded_type(uint32_t id) {
    const uint32_t type = id >> 24;
    return type == 2 || type == 3 || type == 4 || type == 6;
}

}  // namespace

// Only the move goes on the actor's own chain. The watch on the completion, the delay and the
// one-second subside go on a separate waiting lane in that order.
void floor_items_t::item_actor_waits(const order_chain_t& order, const unit::litem_t& item,
                                     const std::shared_ptr<void>& completion, double delay) {
    if (!order || !presentation_of(system_).screen) return;
    const int32_t id = static_cast<int32_t>(item.id());
    presentation_step_t move;
    move.kind = presentation_step_t::move_actor;
    move.unit_id = id;
    move.values[0] = 2.0;
    faces_of(presentation_of(system_).screen).floor->push(order, move);
    const order_chain_t waits = faces_of(presentation_of(system_).screen).floor->place({}, order_lane_t::waiting);
    presentation_step_t watch;
    watch.kind = presentation_step_t::wait_watch;
    watch.unit_id = id;
    watch.watched = completion;
    faces_of(presentation_of(system_).screen).floor->push(waits, watch);
    presentation_step_t wait;
    wait.kind = presentation_step_t::wait_time;
    wait.seconds = delay;
    faces_of(presentation_of(system_).screen).floor->push(waits, wait);
    presentation_step_t subside;
    subside.kind = presentation_step_t::subside;
    subside.unit_id = id;
    subside.seconds = 1.0;
    faces_of(presentation_of(system_).screen).floor->push(waits, subside);
}

// Finishes a reward after it has been placed, changing the object's own item because
// add_floor_item worked on a copy. The preparation comes before the footer so that the name shows
// the final item. A spawn that found no cell answers false and leaves the generators untouched.
bool floor_items_t::present_reward_item(const item_spawn_t& spawn) {
    if (!spawn.item) return false;
    unit::litem_t& item = *spawn.item;
    (void)data::identify_kind(item.item.id);
    data::roll_context_t context = roll_context(system_);
    const int32_t diff = difficulty_value(system_);
    const info::floorinf_t own = floor_record_of(system_) ? floor_record_of(system_)->floor_info : info::floorinf_t{};
    const data::floor_roll_record floor = own ? roll_record(own) : data::floor_roll_record{};
    // The floor record is passed only when there is a floor row; otherwise a null pointer tells
    // the preparation that there is none.
    data::prepare_reward_item(item.item, own ? &floor : nullptr, context, &diff, item.item.info.stack_max());
    store_roll_context(system_, context);
    item_actor_waits(spawn.chain, item, {}, 0.0);
    push_footer_name(system_, item);
    return true;
}

int32_t floor_items_t::add_reward_item(int32_t x, int32_t y, int32_t dir, float bonus, int32_t collectible,
                                       bool exclude) {
    // Both are put back at the end, so the draws made for a reward do not shift those of later
    // items. A new early return would have to restore them too. Draws on the dungeon record's
    // generators are not undone.
    const generator_t saved_pick = generators_of(system_).item;
    const auto saved_items = generators_of(system_).acquisitions;

    if (x == kUnset || y == kUnset) {
        h_rect_t<int> room{};
        const stratum::implement_t* map = floor_map_of(system_) ? floor_map_of(system_)->map.get() : nullptr;
        if (map && map->room_count() > 0) room = map->room_rect(0);
        if (x == kUnset) x = (room.x1 - room.x0 - 1) / 2;
        if (y == kUnset) y = (room.y1 - room.y0 - 1) / 2;
    }
    if (dir < 0 || dir > 7) dir = 4;
    // Clamped to 1 to 3, and 1 when the value list is too short to hold entry 13.
    const int32_t rank = data::ivalues().value.size() > 13 ? std::clamp(data::ivalue(13), 1, 3) : 1;

    const std::array<int32_t, 8> wanted = reward_wanted(rank);
    std::array<std::vector<data::item_t>, 8> slots;
    const auto short_of = [&] {
        for (size_t i = 0; i < 8; ++i)
            if (static_cast<int32_t>(slots[i].size()) < wanted[i]) return true;
        return false;
    };
    const info::floorinf_t item_row = played_floor_of(system_).floor_item_table();
    const int32_t rate_level = item_row ? item_row.floor_level() : floor_level(system_);
    const int32_t diff = difficulty_value(system_);
    const uint8_t mode_bit = info::dropped_mode_bit();
    // Each round rolls the rows again until the slots are full. The limit ends the search when a
    // slot cannot be filled, for example because no row leads to it.
    for (int round = 0; round < 100 && short_of(); ++round) {
        std::vector<info::droppedinf_t> rows;
        std::set<uint32_t> met;
        for (auto it = droppedinf_by_difficulty_begin(diff); it != droppedinf_by_difficulty_end(diff); ++it) {
            const info::droppedinf_t row = *it;
            if ((row.mode_flags() & mode_bit) == 0) continue;
            met.insert(row.id());
            rows.push_back(row);
        }
        // Rows for the difficulty take precedence: a general row is added only when its id was not
        // met above.
        for (auto it = droppedinf_by_mode_begin(); it != droppedinf_by_mode_end(); ++it)
            if (!met.count((*it).id())) rows.push_back(*it);
        for (const info::droppedinf_t& row : rows) {
            if (!rewarded_type(row.id())) continue;
            // The roll comes before the record and slot checks, so a row whose slot is already
            // full still uses its draw.
            if (!data::roll_chance64(generators_of(system_).item, data::rate_by_floor(row, rate_level))) continue;
            const info::unitinf_t record = info::find_unitinf(static_cast<int32_t>(row.id()));
            if (!record || (exclude && excluded_from_rewards(record))) continue;
            const int32_t slot = reward_slot(record, rank);
            if (slot < 0 || static_cast<int32_t>(slots[static_cast<size_t>(slot)].size()) >= wanted[static_cast<size_t>(slot)])
                continue;
            slots[static_cast<size_t>(slot)].push_back(new_item(record, 0));
        }
    }

    const auto place_near = [&](const data::item_t& item, bool near) -> item_spawn_t {
        const info::unitinf_t& record = item.info;
        const logic::placement_request_t request{false, record.type(), unit::info_size(record), 0, &system_};
        const std::optional<horizontal_t<int>> cell =
            near ? logic::find_free_cell_near({x, y}, dir, request, 0, std::nullopt)
                 : logic::find_free_cell({x, y}, dir, request);
        if (!cell) return {};
        return add_floor_item(record, *cell, 3, item, {});
    };
    for (const int32_t slot : reward_order(rank)) {
        if (slot > 7 || slots[static_cast<size_t>(slot)].empty()) continue;
        // Copied before the erase, which would leave a reference to the front element dangling.
        const data::item_t item = slots[static_cast<size_t>(slot)].front();
        slots[static_cast<size_t>(slot)].erase(slots[static_cast<size_t>(slot)].begin());
        (void)present_reward_item(place_near(item, false));
    }

    // The bonus only switches this part on; how many items follow depends on the difficulty's
    // chance for the stage. A chance of 2.25 gives two items and a roll of 0.25 for a third.
    if (bonus >= FLT_EPSILON && floor_record_of(system_) && floor_record_of(system_)->floor_info) {
        const int stage = info::stage_index(floor_record_of(system_)->floor_info.stage_id());
        const double c = difficulty_of(system_) ? difficulty_of(system_).reward_chance(stage) : 0.0;
        if (c > 0.0) {
            const bonus_count_t n = bonus_count(c);
            const auto one = [&] {
                const int32_t at = data::uniform_index(generators_of(system_).item, 0, 7);
                const info::unitinf_t record = info::find_unitinf(kItemGroupA[static_cast<size_t>(at)]);
                if (!record) return;
                (void)present_reward_item(place_near(new_item(record, 0x10u), true));
            };
            for (int32_t i = 0; i < n.count; ++i) one();
            // Without a fraction one draw is still spent, so the generator moves on in both cases.
            if (n.fraction > 0.0) {
                if (data::roll_chance64(generators_of(system_).item, n.fraction)) one();
            } else {
                (void)generators_of(system_).item.next();
            }
        }
    }

    // Positive is the index of a granted kotodama, negative is a count from the floor's flag row,
    // and 0 is nothing. A byte of 3 gives -3, and a missing row gives -1. The collectible is
    // rolled only when no kotodama is granted.
    int32_t result = 0;
    if (collectible != 0) {
        if (const int32_t granted = kotodama_to_grant(collectible, true)) {
            result = (granted >> 20) & 0xF;
        } else if (const int32_t kind = roll_reward_collectible(1, 0); kind == 1 || kind == 2) {
            const info::floorinf_t flags = played_floor_of(system_).floor_flag_table();
            if (!flags) {
                result = -1;
            } else {
                const int32_t v = static_cast<int8_t>(flags.data()[kind == 2 ? 93 : 92]);
                result = v > 0 ? -v : 0;
            }
        }
    }
    generators_of(system_).item = saved_pick;
    generators_of(system_).acquisitions = saved_items;
    return result;
}

// ---- Collectibles ----

int32_t floor_items_t::kotodama_to_grant(int32_t id, bool forced) {
    // Drops the last digit, so 123 belongs to group 120.
    const int32_t group = id / 10 * 10;
    const std::optional<double> opened = lua_get_opened_kotodama(group);
    // Only an exact 0 from the script lets the grant go on. A missing answer counts as a refusal.
    if (!opened || *opened != 0.0) return 0;
    const int32_t kotodama = kotodama_of_group(group, 1);
    if (!info::find_unitinf(kotodama)) return 0;
    // A forced grant skips the chance and depends on a different flag from an ordinary one.
    if (forced) return collectible_flags[1] ? kotodama : 0;
    if (!collectible_flags[0]) return 0;
    // Uses the kotodama generator of the dungeon record, apart from the one behind roll_dungeon,
    // so the two kinds of roll do not shift each other.
    data::dungeon_body_t* body = dungeon_body(true);
    const double chance = btConfig::get_double(43, 0.0);
    const bool granted = body ? data::roll_chance32(body->kotodama, chance) : chance >= 1.0;
    return granted ? kotodama : 0;
}

// Answers kind + 1 on success, so 0 can mean nothing. Nothing is given once the held count reaches
// the configured limit, where a negative setting counts as 0.
int32_t floor_items_t::roll_reward_collectible(int32_t kind, int32_t variant) {
    const int32_t limit = std::max(btConfig::get_int(180, 999), 0);
    if (data::ivalue(4) >= limit) return 0;
    if (kind != 0 && kind != 1) return 0;
    if (!collectible_flags[kind == 0 ? 2 : 3]) return 0;
    const info::floorinf_t row = played_floor_of(system_).floor_flag_table();
    if (!row) return 0;
    // Kind 0 reads its percentage from the row, at an offset chosen by the variant, so 25 becomes
    // a chance of 0.25. Kind 1 is certain but still goes through the roll.
    const double percent = kind == 0 ? row_float(row, variant == 0 ? 84 : 88) : 100.0;
    return roll_dungeon(percent * 0.01) ? kind + 1 : 0;
}

int32_t floor_items_t::roll_drop_collectible(int32_t enemy_id, const unit::unit_t* unit, int32_t variant) {
    if (enemy_id == 0) return 0;
    const info::unitinf_t record = info::find_unitinf(enemy_id);
    if (!record || drops_nothing(record)) return 0;
    const bool mutant = unit && (unit->enemy_byte() & 0x0C) != 0;
    const bool candidate = unit && kotodama_candidates.count(static_cast<int32_t>(unit->id())) != 0;
    // A unit with either of two bits in its enemy byte, or one listed as a kotodama candidate,
    // gives kind 2 at a full chance. Without a unit the kind is 1.
    const int32_t kind = mutant || candidate ? 2 : 1;
    if (!collectible_flags[kind == 2 ? 5 : 4]) return 0;
    const info::floorinf_t row = played_floor_of(system_).floor_event_table();
    if (!row) return 0;
    const double percent = kind == 1 ? row_float(row, variant == 0 ? 84 : 88) : 100.0;
    return roll_dungeon(percent * 0.01) ? kind : 0;
}

// Reads the count as a signed byte without clamping it. A missing row answers 1, in line with the
// -1 that add_reward_item gives in that case.
int32_t floor_items_t::floor_flag(int32_t kind) {
    if (kind == 0) return 0;
    const info::floorinf_t row = played_floor_of(system_).floor_flag_table();
    if (!row) return 1;
    return static_cast<int8_t>(row.data()[kind == 2 ? 93 : 92]);
}

// The log line follows on the popup's own lane, after the wait. An id of 0 shows the popup but
// never logs.
void floor_items_t::popup_kotodama(int32_t id, bool log, double seconds) {
    if (!presentation_of(system_).screen) return;
    const order_chain_t lane = push_popup(system_, presentation_step_t::popup_kotodama, id, seconds);
    if (!log || id == 0) return;
    push_log_wait(system_, lane);
    btText::message_t message;
    btText::fill_id_name(btText::begin_message(message, 206, 0), static_cast<uint32_t>(id));
    push_log_text(system_, lane, message);
}

void floor_items_t::popup_youkon(int32_t count, bool log, double seconds) {
    if (!presentation_of(system_).screen) return;
    const order_chain_t lane = push_popup(system_, presentation_step_t::popup_youkon, count, seconds);
    if (!log || count <= 0) return;
    push_log_wait(system_, lane);
    btText::message_t message;
    // A single one has a message of its own with no number to fill in. Counts of 0 or less have
    // already returned without a log line.
    if (count == 1) btText::begin_message(message, 207, 0);
    else btText::fill_num(btText::begin_message(message, 208, 0), count);
    push_log_text(system_, lane, message);
}

void floor_items_t::added_summons() {
    // A copy, because the second call below may replace the list that the cache refers to. Raising
    // the generation between the two calls forces the fresh look.
    const std::vector<logic::summon_entry_t> before = cached_summons();
    ++summon_generation();
    const std::vector<logic::summon_entry_t>& after = cached_summons();
    // Tested only after the refresh, so the cache is current even when nothing can be shown.
    if (!presentation_of(system_).screen) return;
    for (const logic::summon_entry_t& entry : after) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const auto& e) { return e.id == entry.id; });
        if (known) continue;
        const std::shared_ptr<unit::unit_t> member = party_of(system_).find_party_member(entry.id, false);
        // A summon with no matching party member is still announced, with an empty name.
        const string_t name = member ? member->name() : string_t();
        btText::message_t message;
        btText::fill_tag_colored(btText::begin_message(message, 235, 0), btText::kTagSkill, name,
                                 btText::kColourSkill);
        push_log_text(system_, faces_of(presentation_of(system_).screen).floor->place({}, order_lane_t::driven), message);
    }
}

// ---- Script calls ----

bool add_initial_items_script() {
    // The script entry points have no system of their own and use the running one. Without it they
    // do nothing and answer false or 0.
    system_t* system = running_system();
    return system && items_of(*system).add_initial_items(false);
}

int32_t add_reward_item_script(int32_t x, int32_t y, int32_t dir, float bonus, int32_t collectible, bool exclude) {
    system_t* system = running_system();
    return system ? items_of(*system).add_reward_item(x, y, dir, bonus, collectible, exclude) : 0;
}

void popup_kotodama_script(int32_t id, bool log) {
    if (system_t* system = running_system()) items_of(*system).popup_kotodama(id, log, 0.0);
}

void popup_youkon_script(int32_t count, bool log) {
    if (system_t* system = running_system()) items_of(*system).popup_youkon(count, log, 0.0);
}

void added_summons_script() {
    if (system_t* system = running_system()) items_of(*system).added_summons();
}

// Draws from the caller's generator, not from the system's item generator, so an enemy's pick
// leaves the floor's own item draws alone. Answers 0 without a system.
int32_t pick_enemy_item(system_t* system, Xorshift::xorshift_t<64>& generator) {
    if (!system) return 0;
    const data::dropped_rows_t rows = data::item_rows_for_floor(floor_level(*system), difficulty_value(*system));
    data::weighted_list_t list;
    list.reserve(rows.rows.size());
    for (const data::dropped_row_t& row : rows.rows) list.push_back({row.weight, static_cast<int32_t>(row.id)});
    return data::weighted_pick_total(generator, list, rows.sum);
}

bool put_floor_item(system_t& system, const data::item_t& item, horizontal_t<int> point, int32_t,
                    int32_t placement_kind) {
    // An item may arrive with its id only; its record is then looked up. The placement kind is
    // passed on as the origin and so decides whether known kinds are identified. The unnamed
    // argument is ignored.
    const info::unitinf_t record = item.info ? item.info : info::find_unitinf(item.id);
    return static_cast<bool>(items_of(system).add_floor_item(record, point, placement_kind, item, {}).item);
}

}  // namespace dunvel::battle
