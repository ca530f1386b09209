/*
 * Decides the state of a newly made item record: appends, extra append, curse, level and
 * identification. roll_equipment runs the weapon or armour roll first and settle_new_item last,
 * because a curse rolled on the way can keep the record unidentified. settle_new_item both reads
 * and extends the run's knowledge map, so the first record of a kind sets what later ones start
 * from, until identify_kind raises it. prepare_reward_item goes through the same steps with fixed
 * modes.
 */
#include "data/item_rolls.h"

#include "data/dropped_tables.h"
#include "data/floor_tables.h"
#include "data/game_services.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/skill_tables.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace dunvel::data {

namespace {

constexpr int32_t kUncursedFloor = 0x25000001;

bool battle_running() {
    battle_system_i* system = battle_system();
    return system && system->has_running_battle();
}

void make_identified(item_t& r) {
    // Bits 0x10 and 0x08 exclude each other, so setting one clears the other; an empty record (id
    // 0) gets neither.
    if (r.id != 0) r.flags = (r.flags | 0x10u) & ~0x08u;
}
void make_unidentified(item_t& r) {
    if (r.id != 0) r.flags = (r.flags | 0x08u) & ~0x10u;
}

bool identified_by_default(const item_t& r) { return r.info && (r.info.flags_a() & 0x01) != 0; }
bool inherently_cursed(const item_t& r) { return r.info && (r.info.flags_a() & 0x04) != 0; }
bool never_by_chance(const item_t& r) { return r.info && (r.info.flags_f() & 0x80) != 0; }

// Half-way cases go to the even neighbour; the result is kept within 32 bits
// (a value that is not a number counts as 0).
int64_t round_half_even(double x) {
    if (std::isnan(x)) return 0;
    // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
    // Below, 2.5 stays at 2, while 3.5 has the odd floor 3 and steps up to 4.
    x = std::clamp(x, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
    double r = std::floor(x);
    const double rest = x - r;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return static_cast<int64_t>(r);
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The kind's own passive rows that count like appends for the level shift.
int32_t own_append_rows(const item_t& r, bool weapon) {
    int32_t n = 0;
    for (const info::passiveinf_t row : info::passiveinf_equal_range(r.id)) {
        const int32_t kind = row.passive_kind();
        if (weapon ? (kind == 2 || kind == 21) : kind == 3) ++n;
    }
    return n;
}

// The level shift per append at this depth, between the near and far depths
// of the configuration.
double shift_per_append(int32_t depth) {
    const double far_shift = config_number(99, 0.0);
    const double near_shift = config_number(97, 0.0);
    const double far_depth = config_number(98, 99.0);
    const double near_depth = config_number(96, 1.0);
    // Equal depths would divide by zero, so they count as fully far. The factor is not held to
    // 0..1: with depths 1 and 99, depth 50 gives 0.5 and depth 148 gives 1.5, which goes past the
    // far shift.
    const double t = far_depth == near_depth ? 1.0 : (depth - near_depth) / (far_depth - near_depth);
    return far_shift == near_shift ? near_shift : near_shift + (far_shift - near_shift) * t;
}

void roll_weapon_or_armour(item_t& r, const floor_roll_record& floor, roll_context_t& context, int32_t difficulty,
                           Xorshift::xorshift_t<64>& draws) {
    const bool weapon = r.type() == 7;
    const uint32_t row_offset = weapon ? 0 : 20;
    const int32_t n0 = own_append_rows(r, weapon);

    const int32_t slots = r.used_slots();
    // Starts behind the appends the record already has, so only free slots roll, and a record that
    // brings one along never reaches the slot 0 part below.
    for (int32_t slot = r.append_count(); slot < slots; ++slot) {
        weighted_list_t candidates;
        double sum = 0.0;
        for (const int32_t kind : rolled_appends) {
            const double weight = dropped_rate(static_cast<uint32_t>(kind) + row_offset, difficulty, floor.depth);
            if (!(weight > 0.0)) continue;
            candidates.push_back({weight, kind});
            sum += weight;
        }
        // The slot's chance is the mean of the positive rates: rates 30 and 10 give 20, and only
        // then is one of the two picked by weight. The empty test also keeps the division from a
        // zero count.
        if (!candidates.empty() && roll_chance64(draws, sum / static_cast<double>(candidates.size())))
            r.apply_append(weighted_pick_total(draws, candidates, sum));
        // A record that had no append may also get the extra append and a curse.
        if (slot != 0) continue;
        const uint32_t extra_row = weapon ? extra_append_row_weapon : extra_append_row_armour;
        if (roll_chance64(context.extra, dropped_rate(extra_row, difficulty, floor.depth)) && !blocks_extra_append(r))
            r.flags |= 0x200;
        // The floor test stands first, so this floor makes no curse roll at all; the tests on the
        // record follow the roll, so they do not change how the generator advances.
        if (floor.floor_id != kUncursedFloor &&
            roll_chance64(context.curse, dropped_rate(curse_row, difficulty, floor.depth)) && !r.is_cursed() &&
            !inherently_cursed(r))
            r.flags |= 0x20;
    }

    // Kinds with this bit are given append 1 when none of the rolled appends is present. This
    // comes before the count below, so that append takes part in the level shift.
    if (r.info && (r.info.flags_b() & 0x02) != 0 &&
        std::none_of(rolled_appends.begin(), rolled_appends.end(), [&](int32_t v) { return r.has_append(v); }))
        r.apply_append(1);

    const int32_t n = n0 + r.append_count();
    const int64_t k = round_half_even(n * shift_per_append(floor.depth));
    const std::array<int16_t, 2>& range = weapon ? floor.weapon_levels : floor.armour_levels;
    // A positive shift raises only the low end, a negative one lowers only the high end. Two
    // appends at 0.75 each make 1.5, rounded to 2, so a range of 2 to 6 becomes 4 to 6. When the
    // ends meet or cross, the low end is the level and nothing is drawn.
    int64_t lo = range[0], hi = range[1];
    if (k > 0) lo += k;
    if (k < 0) hi += k;
    const int64_t level = lo < hi ? uniform_index(draws, clamp32(lo), clamp32(hi)) : lo;

    const double offset = r.info ? r.info.base_params()[0] : 0.0;
    const int64_t cap = config_int(10, 99);
    // The record keeps the level without the kind's offset, which item_parameters adds again:
    // level 5 with offset 2 is stored as 3.
    int64_t stored = round_half_even(static_cast<double>(level) - offset);
    stored = std::max(std::min(stored, cap), -cap);
    r.set_level_int(clamp32(stored));
}

}  // namespace

item_knowledge_t item_knowledge(const knowledge_map_t& map, int32_t id) {
    if (id == 0) return {};
    const auto it = map.find(id);
    return it == map.end() ? item_knowledge_t{} : it->second;
}

bool identify_kind(int32_t id) {
    if (id == 0) return false;
    dungeon_data_t& record = dungeon_data();
    // A decoded record is looked at first, so repeating the call neither parses nor marks anything
    // stale.
    if (record.decoded && record.value) {
        const item_knowledge_t known = item_knowledge(record.value->knowledge_map(), id);
        if (known.state == 2 && known.flag != 0) return false;
    }
    dungeon_body_t* body = record.parsed();
    if (!body) return false;
    knowledge_map_t& map = body->knowledge_map();
    // The map lies inside two saved forms, the knowledge section and the whole record; both have
    // to be marked stale or the change could miss the save.
    record.blob_valid = 0;
    body->knowledge.blob_valid = 0;
    map[id] = {2, 1};
    return true;
}

streak_state_t& identify_streak() {
    static streak_state_t state;
    return state;
}

bool settle_new_item(item_t& r, roll_context_t& context, int32_t curse_mode, int32_t identify_mode) {
    if (curse_mode != 0 && r.is_equipment()) {
        if (curse_mode == -1)
            r.flags &= ~0x20u;
        else
            r.flags |= 0x20u;
    }
    if (!battle_running()) {
        make_identified(r);
        return false;
    }

    bool met = false;
    bool known = false;
    dungeon_data_t& record = dungeon_data();
    dungeon_body_t* body = record.parsed();
    const auto found = body ? body->knowledge_map().find(r.id) : knowledge_map_t::iterator();
    if (body && found != body->knowledge_map().end()) {
        met = true;
        known = found->second.state == 2;
        // Knowledge with the flag set wins over the identify mode, even over mode 1.
        if (known && found->second.flag != 0) {
            make_identified(r);
            return true;
        }
    } else {
        // First meeting in this run: the outcome is stored with flag 0, so later records of the
        // kind reuse it without another roll. It is stored even when the identify mode then
        // decides this record differently.
        bool k = false;
        if (identified_by_default(r))
            k = true;
        else if (!never_by_chance(r))
            k = roll_chance_streak(identify_streak(), config_number(r.is_equipment() ? 38 : 39, 0.0), context.identify);
        if (body) {
            body->knowledge_map()[r.id] = {static_cast<uint8_t>(k ? 2 : 1), 0};
            body->knowledge.blob_valid = 0;
            record.blob_valid = 0;
        }
        known = k;
    }

    // The order matters: a kind identified by default stays identified under mode 1, and a curse
    // outranks mere knowledge. Only a record with neither identification bit set falls through to
    // what the run knows.
    if (identify_mode >= 2 || identified_by_default(r))
        make_identified(r);
    else if (inherently_cursed(r) || identify_mode == 1)
        make_unidentified(r);
    else if (r.is_equipment() && r.is_cursed())
        make_unidentified(r);
    else if ((r.flags & 0x18u) == 0)
        known ? make_identified(r) : make_unidentified(r);
    return met;
}

void roll_equipment(item_t& r, const floor_roll_record& floor, roll_context_t& context, int32_t difficulty,
                    int32_t curse_mode, int32_t identify_mode) {
    Xorshift::xorshift_t<64> draws = context.append;
    context.append.next();
    if (r.is_equipment() && (r.type() == 7 || r.type() == 8)) roll_weapon_or_armour(r, floor, context, difficulty, draws);
    settle_new_item(r, context, curse_mode, identify_mode);
}

void prepare_reward_item(item_t& r, const floor_roll_record* floor, roll_context_t& context, const int32_t* difficulty,
                         int32_t count) {
    if (r.is_equipment() && floor) {
        // Mode -1 is applied after the roll, so a curse rolled on the way is cleared again.
        roll_equipment(r, *floor, context, difficulty ? *difficulty : 0, -1, 2);
        return;
    }
    if (!r.is_equipment()) r.count_or_owner = count;
    settle_new_item(r, context, -1, 2);
}

}  // namespace dunvel::data
