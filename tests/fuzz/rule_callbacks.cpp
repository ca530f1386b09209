// Any bytes as passive records (48 bytes each) and item stacks through the
// rule callbacks, and as both appearance tables through the unit-kind
// candidates in three dungeon modes. Counters summed from the records must
// saturate, never wrap; a capped counter never passes its cap once within
// it; every candidate weighs more than 0 and the totals add up.
#include "battle/events/helper_callbacks.h"
#include "battle/rules/rule_action_helpers.h"
#include "battle/exec/exec_callbacks.h"
#include "battle/system/system_callbacks.h"
#include "battle/rules/action_callbacks.h"
#include "battle/rules/after_command_callbacks.h"
#include "battle/floor/reach_callbacks.h"
#include "data/dropped_tables.h"
#include "data/dungeon_state.h"
#include "fuzz_folder.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

// Most results are thrown away, because those calls only have to run cleanly on any record; the
// traps cover the capped counter and the x2 range.
void passive_callbacks(const info::passiveinf_t& row, logic::rng32_t& generator) {
    int32_t capped = 0, total = 0, lowest = INT32_MAX, found = 0, sum = 0;
    // The counters live outside the loop, so the same record is added three times and a large
    // value gets the chance to run past the int32 range.
    for (int i = 0; i < 3; ++i) {
        const int32_t before = capped;
        (void)logic::accumulate_capped{capped, total, lowest}(row);
        const int32_t cap = logic::passive_i(row, 2);
        // The cap comes from the record and may be negative. With a cap of -5 the counter starts
        // at 0, already above it, so the check does not apply; with a cap of 10, a counter at 8
        // may go to 10 but not 11.
        if (before <= cap && capped > cap) __builtin_trap();
        (void)logic::sum_n1_for_id{logic::passive_w(row), sum}(row);
    }
    std::array<uint8_t, 2> mask{0xFF, 0xFF};
    (void)logic::clear_blocked_actions{mask}(row);
    (void)logic::clear_blocked_actions_b{mask}(row);
    uint32_t flags = 0;
    (void)logic::or_passive_w{flags}(row);
    (void)logic::passive_w_bit8{}(row);
    (void)logic::passive_w_bit1{}(row);
    (void)logic::x1_threshold_w{0.5f, found}(row);
    bool hit = false;
    (void)logic::passive_value_equals{logic::passive_w(row), 0, hit}(row);
    std::set<int32_t> keys;
    (void)logic::collect_passive_key{keys}(row);
    std::vector<int32_t> ws;
    (void)logic::collect_w_by_n1{logic::passive_i(row, 1), ws}(row);
    (void)logic::collect_passive_w{ws}(row);
    float best = 0.0f, low = 0.0f, high = 0.0f;
    double most = 0.0, chances = 0.0, bonus = 0.0;
    (void)logic::max_passive_x1{best}(row);
    (void)logic::max_passive_x1_double{most}(row);
    (void)logic::widest_x2{low, high}(row);
    (void)logic::widest_x2_for_unit{logic::passive_i(row, 1), 0x03, low, high}(row);
    // Both ends start at 0 and may only move outwards, so the range must still contain 0 after
    // both calls.
    if (low > 0.0f || high < 0.0f) __builtin_trap();
    for (int32_t k : {-1, 0, 1, 2, 3, 4}) {
        (void)logic::probability_gate{logic::passive_w(row), 0x80, k, chances}(row);
        (void)logic::chance_bonus{true, k, true, 100.0, bonus, generator}(row);
        std::vector<info::passiveinf_t> out;
        (void)logic::collect_by_chance{k, out, generator}(row);
    }
    std::set<uint32_t> conditions;
    (void)logic::mark_condition_2b{conditions}(row);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    // Seeded afresh for each input, so a failing input draws the same numbers when it is replayed.
    logic::rng32_t generator(0x1234567u);
    std::array<uint8_t, 48> bytes{};
    for (size_t at = 0; at < size; at += bytes.size()) {
        bytes.fill(0);
        // The last record may be short: 100 bytes give records at 0, 48 and 96, the third with 4
        // bytes of input and 44 zeros from the fill above.
        std::memcpy(bytes.data(), data + at, std::min(bytes.size(), size - at));
        passive_callbacks(info::passiveinf_t(bytes.data()), generator);

        data::item_t stack;
        std::memcpy(&stack.id, bytes.data(), 4);
        std::memcpy(&stack.flags, bytes.data() + 4, 4);
        std::memcpy(&stack.count_or_owner, bytes.data() + 8, 4);
        logic::burn_record_t burn;
        (void)logic::burn_count_item{burn}(stack);
        (void)logic::burn_count_item{burn}(stack);
        // The same stack was counted twice, which must leave at most one list entry and a total
        // that has not wrapped below 0.
        if (burn.list.size() > 1 || burn.total < 0) __builtin_trap();
        (void)logic::usable_stack{(bytes[12] & 2) != 0}(stack);
        (void)logic::item_id_is{&stack}(stack);
    }

    folder.write_data("btDropped", data, size);
    folder.write_data("btDroppednormal", data, size);
    // The tables must be reloaded after both writes, or the candidates could come from the
    // previous input's tables.
    data::reload_dropped_tables();
    const struct {
        int32_t mode, rank;
    } modes[] = {{0, 0}, {1, 1}, {3, 2}};
    for (const auto& m : modes) {
        data::set_dungeon_state(m.mode, m.rank, 0, 0);
        for (int32_t floor : {INT32_MIN, 0, 5, INT32_MAX}) {
            logic::weighted_list_t<int32_t> list;
            double total = 0.0;
            logic::unit_kind_candidates(static_cast<int32_t>(size), floor, 0, list, total);
            double sum = 0.0;
            for (const auto& row : list.rows) {
                // Written as a negated comparison so that a NaN weight traps too; `weight <= 0.0`
                // would let it through.
                if (!(row.weight > 0.0) || row.value < 0) __builtin_trap();
                sum += row.weight;
            }
            // Exact equality holds only if the totals are added in row order from 0.0, as here. An
            // empty list must leave both at 0.
            if (sum != total || sum != list.total) __builtin_trap();
        }
    }
    // The dungeon state outlives this call; without the reset the next input's callbacks would
    // start in mode 3, rank 2.
    data::reset_dungeon_state();
    return 0;
}
