/*
 * Sorts the records of an item container by a chain of comparisons in which the first difference
 * decides. organise gives organise_compare to stable_merge_sort as its test for "goes before"; the
 * comparison starts with the owner, goes on to identification, listing order and type, and asks
 * organise_strength only near the end. Strength is taken from the item's parameters or its skill
 * record, weighed with the base values in the context. No state is kept between calls.
 */
#include "camp/items/organise.h"

#include "data/skill_tables.h"
#include "data/unit_table.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace dunvel::camp {

namespace {

// Used as the order and type of an item without info, which puts it behind items with smaller
// values.
constexpr int32_t organise_no_record = INT32_MAX;
constexpr int32_t organise_rest_key = 0x7ffffffd;
constexpr int32_t organise_other_owner_offset = 0x7fff;

// The skill record's effect block starts at byte 32.
constexpr size_t effect_block = 32;

// Puts the word together from single bytes, low byte first, so neither alignment nor the host's
// byte order matters. The row must hold at least offset + 4 bytes.
uint32_t skill_word_at(const info::skillinf_t& row, size_t offset) {
    const uint8_t* p = row.data() + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float skill_float_at(const info::skillinf_t& row, size_t offset) { return std::bit_cast<float>(skill_word_at(row, offset)); }

int32_t organise_type_of(const data::item_t& item) { return item.info ? item.info.type() : organise_no_record; }

template <class T> int32_t organise_three_way(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// The sum of the four parameter contributions, rounded half to even.
double organise_parameter_sum(const data::item_t& item, const data::param_block_t& base) {
    const data::param_block_t block_values = item.attack_pair(base);
    double sum = 0.0;
    for (const double v : block_values) sum += v;
    // Rounding turns small differences into ties: sums of 10.2 and 9.9 both become 10, and the
    // later tie-breakers decide.
    return std::nearbyint(sum);
}

// The strength value of a consumable's skill of kind 2 or 3.
double organise_skill_value(const info::skillinf_t& row, int32_t kind, const data::param_block_t& base) {
    const double f20 = skill_float_at(row, effect_block + 20);
    const double f24 = skill_float_at(row, effect_block + 24);
    // The first flag that matches in the order tested wins, whatever else is set. With only 0x08
    // set, base[0] 40 and f24 5, v is 25, and f20 of 1.5 makes it 37.5. Both v and the result are
    // kept at 1 or more.
    if (kind == 2) {
        const uint8_t flags = row.data()[effect_block];
        double v = 0.0;
        if (flags & 0x10) v = f24;
        else if (flags & 0x04) v = f24 + base[0];
        else if (flags & 0x08) v = base[0] * 0.5 + f24;
        else if (flags & 0x02) v = f24 + base[3];
        else v = f24 + base[1];
        return std::max(1.0, std::max(1.0, v) * f20);
    }
    // The selector counts from 1, so 2 picks base[1]; outside 1 to 4 the parameter counts as 0.
    // With base[1] 30, f20 0.5, f24 10 and a last factor of 2, the value is (15 + 10) * 2 = 50.
    const uint32_t selector = skill_word_at(row, effect_block + 8);
    const double b = selector >= 1 && selector <= 4 ? base[selector - 1] : 0.0;
    return std::max(1.0, (f20 * b + f24) * double(skill_float_at(row, effect_block + 28)));
}

// The last tie-breakers of the strength: type 7, then type 6, then equipment.
int32_t organise_kind_strength(const data::item_t& x, const data::item_t& y) {
    // Gives 1 when only x has the property and -1 when only y has it. organise_compare separates
    // different types before it asks for the strength, so for its calls the first two tests tie;
    // they matter when organise_strength is called directly.
    const auto flag = [](bool fx, bool fy) { return fx == fy ? 0 : (fx ? 1 : -1); };
    if (const int32_t r = flag(organise_type_of(x) == 7, organise_type_of(y) == 7)) return r;
    if (const int32_t r = flag(organise_type_of(x) == 6, organise_type_of(y) == 6)) return r;
    return flag(x.is_equipment(), y.is_equipment());
}

}  // namespace

// With player 3, the player's own equipment gets key 3, that of owner 5 gets 5 + 32767 = 32772,
// and the rest get 0x7ffffffd. Equipment with owner 0 belongs to the rest. The sum is unsigned so
// that a huge owner id wraps instead of overflowing.
int32_t organise_owner_key(const data::item_t& item, int32_t player) {
    if (item.is_equipment() && item.count_or_owner != 0) {
        const int32_t owner = item.count_or_owner;
        return owner == player ? owner : int32_t(uint32_t(owner) + organise_other_owner_offset);
    }
    return organise_rest_key;
}

int32_t organise_strength(const data::item_t& x, const data::item_t& y, const organise_context_t& context) {
    // An unidentified item ties with everything here, so the sorted order does not show which of
    // the two is stronger.
    if (!x.is_identified() || !y.is_identified()) return 0;
    const bool both_equipment = x.is_equipment() && y.is_equipment();
    if (both_equipment || (x.info && y.info && organise_type_of(x) == 6 && organise_type_of(y) == 6)) {
        const double sx = organise_parameter_sum(x, context.base), sy = organise_parameter_sum(y, context.base);
        if (sx != sy) return sx > sy ? 1 : -1;
    } else if (!x.is_equipment() && !y.is_equipment()) {
        const info::skillinf_t rx = info::find_skillinf(x.id), ry = info::find_skillinf(y.id);
        if (rx && ry && rx.action_kind() == ry.action_kind()) {
            const int32_t kind = rx.action_kind();
            // Skill values are compared only within one kind, and for kind 3 only if the word at
            // byte 4 of the effect block agrees too. In other cases, also when a skill record is
            // not found, organise_kind_strength decides.
            if (kind == 2 || (kind == 3 && skill_word_at(rx, effect_block + 4) == skill_word_at(ry, effect_block + 4))) {
                const double vx = organise_skill_value(rx, kind, context.base), vy = organise_skill_value(ry, kind, context.base);
                if (vx != vy) return vx > vy ? 1 : -1;
            }
        }
    }
    return organise_kind_strength(x, y);
}

int32_t organise_compare(const data::item_t& a, const data::item_t& b, const organise_context_t& context) {
    if (const int32_t r = organise_three_way(organise_owner_key(a, context.player), organise_owner_key(b, context.player)))
        return r;
    const bool ia = a.is_identified(), ib = b.is_identified();
    if (!(ia && ib)) {
        const bool groups_differ = a.info && b.info && a.info.group() != b.info.group();
        // With an unidentified item in the pair, the comparison goes on only if both have info and
        // their groups differ. Otherwise it ends here, with the identified item first.
        if (!groups_differ) return ia == ib ? 0 : (ia ? -1 : 1);
    }
    if (const int32_t r = organise_three_way(a.info ? a.info.order() : organise_no_record, b.info ? b.info.order() : organise_no_record)) return r;
    if (const int32_t r = organise_three_way(organise_type_of(a), organise_type_of(b))) return r;
    if (organise_type_of(a) == 7 && organise_type_of(b) == 7) {
        // Compared as unsigned, so a value with its top bit set goes last. Type 7 can only come
        // from an info record, so both are present.
        const int32_t r = organise_three_way(uint32_t(a.info.stack_or_classes()), uint32_t(b.info.stack_or_classes()));
        if (r) return r;
    }
    const bool ea = a.is_equipment(), eb = b.is_equipment();
    if (ea && eb) {
        // The arguments are swapped to put the item with more appends first.
        if (const int32_t r = organise_three_way(b.append_count_ex(), a.append_count_ex())) return r;
    }
    // The sign is used as it is: parameter sums of 12 and 15 give -1, which puts the weaker item
    // first.
    if (const int32_t r = organise_strength(a, b, context)) return r;
    if (!ea && !eb) return organise_three_way(b.count_or_owner, a.count_or_owner);
    return 0;
}

void stable_merge_sort(std::vector<data::item_t>& items,
                       const std::function<bool(const data::item_t&, const data::item_t&)>& before) {
    const size_t n = items.size();
    if (n < 2) return;
    std::vector<data::item_t> buffer(n);
    std::vector<data::item_t>* from = &items;
    std::vector<data::item_t>* to = &buffer;
    // Merges runs of 1, 2, 4 and so on from one vector into the other. std::min cuts the last runs
    // short: with five items and width 2, the fifth has an empty right run and is just moved
    // across. The test must not look into items itself, as its elements are moved out during the
    // passes.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            const size_t mid = std::min(left + width, n), right = std::min(left + 2 * width, n);
            size_t i = left, j = mid, k = left;
            // The right run's head goes first only when it is strictly before
            // the left one's: equal items keep their order. Each step moves
            // one element, so the runs are used up whatever the answers are.
            while (i < mid && j < right) (*to)[k++] = std::move(before((*from)[j], (*from)[i]) ? (*from)[j++] : (*from)[i++]);
            while (i < mid) (*to)[k++] = std::move((*from)[i++]);
            while (j < right) (*to)[k++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    // After an odd number of passes the sorted records are in the buffer: five items take three
    // passes and are moved back, three items take two and are already in place.
    if (from != &items) items = std::move(*from);
}

// An index into the records taken before the sort may belong to another item afterwards.
void organise(data::item_list_t& container, const organise_context_t& context) {
    stable_merge_sort(container.records, [&context](const data::item_t& a, const data::item_t& b) {
        return organise_compare(a, b, context) < 0;
    });
}

}  // namespace dunvel::camp
