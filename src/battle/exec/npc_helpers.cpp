/*
 * Judges whether a skill use suits an NPC's possible targets and supplies the selection steps
 * around that choice. A record that passes the flag and kind checks goes to the test registered
 * for its action kind, which answers 0 for worthy, 1 for a veto, 3 for not applicable, or another
 * value for applicable but not worthy. Verdicts are kept per unit in memos owned by the caller;
 * one function turns them into counts per placement and another into a yes or no for a single
 * unit. The test table is shared by all callers and can be replaced kind by kind at run time. The
 * rest ranks units, narrows cell and unit lists in place, and draws a weighted byte with the
 * caller's rng.
 */
#include "battle/exec/npc_helpers.h"

#include "battle/exec/command_rules.h"
#include "battle/rules/condition_actions.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/belongings_rules.h"
#include "battle/rules/combine_rules.h"
#include "battle/rules/floor_search_rules.h"
#include "battle/rules/floor_state_rules.h"
#include "battle/rules/item_change_rules.h"
#include "battle/rules/level_rules.h"
#include "battle/rules/memory_rules.h"
#include "battle/rules/push_rules.h"
#include "battle/rules/recovery_rules.h"
#include "battle/rules/warp_rules.h"
#include "battle/floor/npc_unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "battle/rules/summon_actions.h"
#include "battle/rules/taking_rules.h"
#include "battle/rules/trap_layers.h"
#include "battle/rules/usage_rules.h"
#include "battle/floor/unit_controllers.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/unit_table.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace dunvel::battle::logic {

// ---- Fitness verdicts ------------------------------------------------------------

namespace {

// This list, not the test table, decides which kinds count as fitness kinds. A test registered for
// a kind absent here is never reached through is_fitness_record, while a listed kind whose test
// was removed still passes that check and then gets verdict 3.
constexpr std::array<int32_t, 29> kFitnessKinds{2,  3,  4,  5,  7,  9,  16, 21, 22, 23, 29, 31, 32, 37, 41,
                                                45, 49, 52, 56, 59, 61, 62, 63, 65, 73, 77, 81, 82, 85};

using fitness_table_t = std::map<int32_t, fitness_test_fn>;

// One slot for the whole table: the kinds without a test are absent.
dunvel::hook_slot<fitness_table_t>& fitness_tests() {
    static dunvel::hook_slot<fitness_table_t> tests{"battle/exec/npc_helpers.fitness_test", [] {
        std::map<int32_t, fitness_test_fn> t;
        t[2] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t) {
            return attack_target_verdict(a, u, r);
        };
        t[4] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t) {
            return condition_target_verdict(a, u, r);
        };
        t[3] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t) {
            return repair_target_verdict(a, u, r);
        };
        t[5] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t) {
            return refresh_target_verdict(a, u, r);
        };
        t[7] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t&, int32_t) {
            return warp_target_verdict(a, u);
        };
        t[23] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t&, int32_t) {
            return oust_target_verdict(a, u);
        };
        t[61] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t) {
            return copy_conditions_target_verdict(a, u, r);
        };
        t[29] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t&, int32_t) {
            return forget_item_npc_test(a, u);
        };
        // Of the wrappers in this table only this one hands extra on, so for kind 37 the verdict
        // can depend on how earlier targets of the same placement were judged.
        t[37] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t extra) {
            return steal_usable(a, u, r, extra);
        };
        t[62] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t) {
            return take_usable(a, u, r);
        };
        // Kind 63 is worthy for every unit the record's mask admits; the mask check happens in the
        // callers, before this test runs.
        t[63] = [](const unit::unit_t&, const unit::unit_t&, const info::skillinf_t&, int32_t) { return 0; };
        t[9] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t) {
            return curse_usable(a, u, r);
        };
        // The target is ignored here: the verdict rests on the actor and the record, though the
        // memo still stores it once per target unit.
        t[16] = [](const unit::unit_t& a, const unit::unit_t&, const info::skillinf_t& r, int32_t) {
            return detector_npc_test(a, r);
        };
        t[45] = [](const unit::unit_t& a, const unit::unit_t&, const info::skillinf_t& r, int32_t) {
            return take_bomb_usable(a, r);
        };
        t[41] = [](const unit::unit_t& a, const unit::unit_t&, const info::skillinf_t& r, int32_t) {
            return e_summon_usable(a, r);
        };
        t[73] = [](const unit::unit_t& a, const unit::unit_t&, const info::skillinf_t& r, int32_t) {
            return y_summon_usable(a, r);
        };
        t[77] = [](const unit::unit_t& a, const unit::unit_t&, const info::skillinf_t& r, int32_t) {
            return z_summon_usable(a, r);
        };
        t[21] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t) {
            return knockback_npc_test(a, u, r);
        };
        t[22] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r, int32_t) {
            return combine_npc_test(a, u, r);
        };
        t[49] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t&, int32_t) {
            return swap_npc_test(a, u);
        };
        t[31] = fitness_alert;
        t[52] = fitness_dealert;
        t[81] = fitness_anacoustic;
        t[82] = fitness_deanacoustic;
        t[85] = fitness_rain;
        t[32] = fitness_drop_items;
        t[59] = fitness_add_trap;
        t[65] = fitness_usage_rate;
        t[56] = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t&, int32_t) {
            return loss_npc_test(a, u);
        };
        return t;
    }(), [](const fitness_table_t& t) { return !t.empty(); }};
    return tests;
}

// Byte 72 of the record is the mask of unit sorts it may touch, matched against the unit's side
// and enemy bytes. A refused unit gets verdict 3 without its test being run.
bool mask_admits(const info::skillinf_t& record, const unit::unit_t& unit) {
    return data::flag_mask_allows(rec_u8(record, 72), unit.side_byte(), unit.enemy_byte());
}

// The wrapper goes through fitness_verdict on each call instead of holding one kind's test, so a
// test swapped by set_fitness_test takes effect at once. Being static, it can be handed out by
// reference without building a function object per target.
const fitness_test_fn& registered_test() {
    static const fitness_test_fn test = [](const unit::unit_t& a, const unit::unit_t& u, const info::skillinf_t& r,
                                           int32_t extra) { return fitness_verdict(a, u, r, extra); };
    return test;
}

}  // namespace

bool kind_has_fitness_test(int32_t kind) {
    return std::find(kFitnessKinds.begin(), kFitnessKinds.end(), kind) != kFitnessKinds.end();
}

// Needs bit 0x10 of byte 0x55 set, bit 0x20 of byte 0x56 clear and a listed kind. With 0x10 in the
// first byte and 0x20 in the second the answer is false, whatever the kind. The null check must
// come first because the others read the record.
bool is_fitness_record(const info::skillinf_t& record) {
    if (!record) return false;
    return (rec_u8(record, 0x55) & 0x10) && !(rec_u8(record, 0x56) & 0x20) &&
           kind_has_fitness_test(record.action_kind());
}

// Works on a copy of the table and puts the whole copy back. An empty test removes the kind, whose
// verdict is then 3. The previous test is returned, empty if there was none, so passing that
// result back in restores the earlier state in both cases.
fitness_test_fn set_fitness_test(int32_t kind, fitness_test_fn test) {
    fitness_table_t tests = fitness_tests().get();
    fitness_test_fn previous;
    // Moving out leaves the copied entry without a usable value; the assignment or erase that
    // follows must therefore stay.
    if (const auto it = tests.find(kind); it != tests.end()) previous = std::move(it->second);
    if (test)
        tests[kind] = std::move(test);
    else
        tests.erase(kind);
    fitness_tests().set(std::move(tests));
    return previous;
}

int32_t fitness_verdict(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                        int32_t extra) {
    if (!record) return 3;
    const fitness_table_t& tests = fitness_tests().get();
    const auto it = tests.find(record.action_kind());
    if (it == tests.end() || !it->second) return 3;
    return it->second(actor, target, record, extra);
}

// The memo is keyed by the unit alone, so one memo serves one record and one actor. A stored
// verdict is returned whatever extra or facing applies now; the first call for a unit settles it.
int32_t fitness_memo(const fitness_holder_t& holder, const unit::unit_t& actor, const info::skillinf_t& record,
                     fitness_memo_t& memo, const fitness_test_fn& test, int32_t extra) {
    if (!holder.unit) return 3;
    // Refused units leave before the memo is touched, so their 3 is not stored. A missing test
    // does store its 3.
    if (!mask_admits(record, *holder.unit)) return 3;
    if (const auto it = memo.find(holder.unit.get()); it != memo.end()) return it->second;
    const int32_t verdict = test ? test(actor, *holder.unit, record, extra) : 3;
    memo.emplace(holder.unit.get(), verdict);
    return verdict;
}

bool fitness_memo_note(fitness_holder_t& holder, const unit::unit_t& actor, const info::skillinf_t& record,
                       fitness_memo_t& memo, const fitness_test_fn& test, std::set<int32_t>* directions) {
    // Verdict 0 marks the holder, 1 notes the direction the actor faces at this moment, and 3
    // alone means the record has nothing to say about this unit. The actor must already be turned
    // the way being judged.
    switch (fitness_memo(holder, actor, record, memo, test, 0)) {
    case 0: holder.flag = 1; return true;
    case 1:
        if (directions) directions->insert(actor.dir());
        return true;
    case 3: return false;
    default: return true;
    }
}

// Adds one to a placement's count for each worthy verdict over all records, then zeroes the
// placements whose direction was vetoed. Answers whether any verdict other than 3 came up, even if
// every count ends at 0.
bool npc_fitness_placements(unit::unit_t& actor, std::vector<placement_t>& placements,
                            const std::vector<info::skillinf_t>& records, std::vector<fitness_memo_t>& memos) {
    // Memos match records by index and are only ever grown, so a caller that keeps them between
    // calls must pass the records in the same order.
    if (memos.size() < records.size()) memos.resize(records.size());
    const int32_t facing = actor.dir();
    const bool reserve = (actor.enemy_byte() & 0x02) != 0;
    std::set<int32_t> vetoed;
    bool flag = false;
    for (size_t i = 0; i < records.size(); ++i) {
        const info::skillinf_t& record = records[i];
        if (!is_fitness_record(record)) continue;
        for (placement_t& placement : placements) {
            // The actor is really turned, since tests and the veto read its facing; the original
            // direction is put back after the loops.
            actor.set_dir(placement.direction);
            // A copy, because the reordering below must not change the placement's own target
            // order.
            std::vector<std::shared_ptr<unit::unit_t>> order = placement.targets;
            // For kind 37 an actor with enemy bit 0x02 judges player units first. Order matters
            // because the first applicable verdict fixes extra for the targets after it; the
            // stable partition keeps the order within both groups.
            if (record.action_kind() == 37 && reserve && order.size() >= 2)
                std::stable_partition(order.begin(), order.end(),
                                      [](const std::shared_ptr<unit::unit_t>& u) { return u && u->is_player(); });
            int32_t extra = 0;
            for (const auto& target : order) {
                const int32_t verdict = fitness_memo({target}, actor, record, memos[i], registered_test(), extra);
                if (verdict == 3) continue;
                // Extra is set once per record and placement: 1 if the first applicable verdict
                // was 0, otherwise 2. For verdicts 3, 2, 0 the tests receive 0, 0 and 2, and the
                // count rises by one.
                if (extra == 0) extra = verdict == 0 ? 1 : 2;
                if (verdict == 0) ++placement.count;
                if (verdict == 1) vetoed.insert(placement.direction);
                flag = true;
            }
        }
    }
    actor.set_dir(facing);
    // Done only after all records, so a veto from a later record also wipes counts gathered by
    // earlier ones. A direction with two worthy verdicts and one veto ends at 0, as does any other
    // placement sharing that direction.
    for (placement_t& placement : placements)
        if (vetoed.contains(placement.direction)) placement.count = 0;
    return flag;
}

// With flag unset the unit is accepted untested. Otherwise it is accepted when no record applies
// to it, or when at least one verdict is 0 and none is 1. Verdicts 0 and 2 accept it; 0 and 1, or
// 2 alone, refuse it.
bool npc_fitness_unit(const unit::unit_t& actor, const std::shared_ptr<unit::unit_t>& unit,
                      const std::vector<info::skillinf_t>& records, std::vector<fitness_memo_t>& memos, bool flag) {
    if (!flag) return true;
    if (memos.size() < records.size()) memos.resize(records.size());
    // The note flags the holder for a worthy verdict and keeps the facing of
    // a veto; any verdict that applies answers true.
    fitness_holder_t holder{unit};
    std::set<int32_t> vetoed;
    bool any = false;
    // There is no early exit after a worthy verdict, because a later record may still veto.
    for (size_t i = 0; i < records.size(); ++i) {
        if (!is_fitness_record(records[i])) continue;
        if (fitness_memo_note(holder, actor, records[i], memos[i], registered_test(), &vetoed)) any = true;
    }
    return !any || (holder.flag != 0 && vetoed.empty());
}

// The unmemoized form. A record that is no fitness record leaves query.verdict as it was; a
// missing actor or unit, or a mask refusal, writes 3 to it.
int32_t skill_kind_test(const info::skillinf_t& record, kind_query_t& query, int32_t extra) {
    if (!is_fitness_record(record)) return 3;
    int32_t verdict = 3;
    if (query.actor && query.unit && mask_admits(record, *query.unit))
        verdict = fitness_verdict(*query.actor, *query.unit, record, extra);
    query.verdict = verdict;
    return verdict;
}

bool skill_kind_test_cached(const info::skillinf_t& record, std::map<const unit::lower_t*, int32_t>& cache,
                            kind_query_t& query, bool collect) {
    if (!is_fitness_record(record)) return false;
    int32_t verdict = 3;
    const int32_t kind = record.action_kind();
    // These two kinds are judged by the queried object instead of a unit, and without an object
    // they do not apply. The cache is keyed by the object alone, so it must not be shared between
    // records or kept once floor_mask changes.
    if (kind == 16 || kind == 63) {
        if (!query.object) return false;
        const auto it = cache.find(query.object);
        if (it != cache.end()) {
            verdict = it->second;
        } else {
            const uint32_t mask = rec_u32(record, 0x20);
            // Kind 16 is worthy while floor_mask lacks at least one of the record's bits. Mask 6
            // against floor mask 2 gives 0; against 7 all bits are present and it gives 2. An
            // empty record mask also gives 2.
            verdict = kind == 63 ? 0 : ((mask & query.floor_mask) == mask ? 2 : 0);
            cache.emplace(query.object, verdict);
        }
        query.verdict = verdict;
    } else {
        verdict = skill_kind_test(record, query, 0);
    }
    switch (verdict) {
    case 0: query.blocked = 1; return true;
    case 1:
        if (collect && query.collected && query.unit) query.collected->insert(query.unit.get());
        return true;
    case 3: return false;
    default: return true;
    }
}

// ---- Preferred unit and cell filters ------------------------------------------------

namespace {

int32_t direction_from(horizontal_t<float> from, horizontal_t<float> to) { return direction_of(to.x - from.x, to.y - from.y); }

// The upper bounds are exclusive, so x0 = 2 and x1 = 5 cover cells 2 to 4 with centre 3.5, which
// is also what cell_centre gives for cell 3.
horizontal_t<float> rect_centre(const unit::rect_t& r) {
    return {(static_cast<float>(r.x0) + static_cast<float>(r.x1)) * 0.5f,
            (static_cast<float>(r.z0) + static_cast<float>(r.z1)) * 0.5f};
}

horizontal_t<float> cell_centre(const horizontal_t<int>& c) {
    // INT32_MIN on either axis marks a cell without a position; both coordinates become NaN, since
    // adding a half would turn the marker into an ordinary far point.
    if (c.x == INT32_MIN || c.y == INT32_MIN)
        return {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    return {static_cast<float>(c.x) + 0.5f, static_cast<float>(c.y) + 0.5f};
}

}  // namespace

// Compares by unit_test first, then by lying in the queried direction, then by smaller area
// distance. A unit passing the test at distance 9 beats a faced one at distance 1 that fails it.
// Full ties keep the earlier unit, so the input order matters. An empty range returns last.
unit_iter_t pick_preferred_unit(unit_iter_t first, unit_iter_t last, const preference_query_t& query) {
    if (first == last) return last;
    struct key_t {
        bool test, facing;
        int32_t distance;
    };
    auto key_of = [&](const std::shared_ptr<unit::unit_t>& u) -> key_t {
        // A null entry gets the worst possible key, so it is returned only if nothing after it
        // ranks better.
        if (!u) return {false, false, INT32_MAX};
        const bool test = query.unit_test && query.unit_test(*u);
        const bool facing = direction_from(query.point, rect_centre(u->cell_area())) == query.direction;
        return {test, facing, logic::area_distance(query.rect, u->cell_area())};
    };
    unit_iter_t best = first;
    key_t best_key = key_of(*first);
    for (unit_iter_t it = std::next(first); it != last; ++it) {
        const key_t k = key_of(*it);
        const bool better = k.test != best_key.test       ? k.test
                            : k.facing != best_key.facing ? k.facing
                                                          : k.distance < best_key.distance;
        if (better) {
            best = it;
            best_key = k;
        }
    }
    return best;
}

std::vector<horizontal_t<int>>::iterator cells_in_direction(std::vector<horizontal_t<int>>::iterator first,
                                                            std::vector<horizontal_t<int>>::iterator last,
                                                            horizontal_t<float> point, int32_t direction,
                                                            const cell_test_fn& start) {
    // Cells before the first one that passes start are dropped even if they lie in the direction.
    // If none passes, the result is empty; without a start test the scan begins at the first cell.
    auto begin = first;
    while (begin != last && start && !start(*begin)) ++begin;
    auto out = first;
    // Compacts in place and keeps the order. The write position never overtakes the read position,
    // and the caller must ignore or erase what lies beyond the returned end.
    for (auto it = begin; it != last; ++it)
        if (direction_from(point, cell_centre(*it)) == direction) *out++ = *it;
    return out;
}

std::vector<horizontal_t<int>>::iterator cells_in_direction_of_rect(std::vector<horizontal_t<int>>::iterator first,
                                                                    std::vector<horizontal_t<int>>::iterator last,
                                                                    const unit::rect_t& rect, int32_t direction,
                                                                    const cell_test_fn& start) {
    return cells_in_direction(first, last, rect_centre(rect), direction, start);
}

// Keeps the units in reach, in order, and adds every cell they cover to cells, which is not
// cleared first. Cells shared by several units appear once. Entries past the returned end may be
// moved-from pointers and must not be used as units.
unit_iter_t units_cells_in_reach(unit_iter_t first, unit_iter_t last,
                                 const std::function<bool(const unit::unit_t&)>& reach,
                                 std::set<std::pair<int32_t, int32_t>>& cells) {
    auto out = first;
    for (auto it = first; it != last; ++it) {
        if (!*it || !reach(**it)) continue;
        const unit::rect_t& r = (*it)->cell_area();
        for (int32_t y = r.z0; y < r.z1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) cells.emplace(x, y);
        if (out != it) *out = std::move(*it);
        ++out;
    }
    return out;
}

// ---- Weighted byte draw ------------------------------------------------------------

uint8_t pick_weighted_byte(choice_memory_t* memory, std::vector<weighted_byte_t> rows, uint8_t fallback,
                           Xorshift::xorshift_t<64>& rng) {
    // Written as a negated comparison so that a NaN weight is removed along with zero and negative
    // ones; it would otherwise spoil the sum.
    std::erase_if(rows, [](const weighted_byte_t& row) { return !(row.weight > 0.0); });
    // With no row or a single row left nothing is drawn, so the rng sequence does not advance and
    // the memory stays untouched.
    if (rows.empty()) return fallback;
    if (rows.size() == 1) return rows.front().value;
    double sum = 0.0;
    for (const weighted_byte_t& row : rows) sum += row.weight;
    double r = data::canonical64(rng) * sum;
    // The last row stands in if rounding leaves r at or above every remaining weight. Normally the
    // walk settles it: weights 1 and 3 with a draw of 0.5 give r = 2, which passes the first row,
    // becomes 1 and falls in the second.
    const weighted_byte_t* candidate = &rows.back();
    for (const weighted_byte_t& row : rows) {
        if (r < row.weight) {
            candidate = &row;
            break;
        }
        r -= row.weight;
    }
    const uint8_t value = candidate->value;
    if (memory && candidate->weight / sum >= 0.5) {
        // The band test over the smallest turn distance has no settled
        // inputs: it never overrides the candidate, so the memory only resets.
        if (value != memory->last && candidate->weight / sum > 0.5) {
            const uint64_t serial = command_serial();
            // Comparing serials keeps the history from being cleared again within the same
            // command.
            if (serial != memory->reset_at) {
                memory->chosen_at.clear();
                memory->counter = 0;
                memory->reset_at = serial;
            }
        }
    }
    // Stored after the possible clearing above, so the value just drawn is in the history even
    // when the rest was dropped.
    if (memory) {
        memory->last = value;
        memory->chosen_at[value] = memory->turn;
    }
    return value;
}

// The record is created on first use and then stays with the unit's ai, so later calls return the
// same object. The cast is unchecked: this slot must hold nothing but a weighted_draw_t, and the
// reference is valid only while the record stays in place.
weighted_draw_t& weighted_draw_of(unit::unit_t& unit) {
    ai_t& ai = unit.ai();
    if (!ai.pending_pair.record) ai.pending_pair.record = std::make_shared<weighted_draw_t>();
    return *static_cast<weighted_draw_t*>(ai.pending_pair.record.get());
}

}  // namespace dunvel::battle::logic
