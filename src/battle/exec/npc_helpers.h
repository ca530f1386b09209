// The small routines of the NPC skill choice: the per-kind fitness verdicts
// with their memo, the fitness evaluation of placements and units, the preferred unit
// among candidates, the direction filters of cells and the weighted byte
// draw with its memory.
//
// Fitness verdicts: 0 the skill is worth using on the unit, 1 veto, 2 not
// worth using, 3 not applicable. A kind whose test has not been registered
// answers 3, so that it never drops a candidate.
//
// Main thread only.
#pragma once

#include "battle/floor/conditional_passives.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "data/skill_tables.h"
#include "engine/xorshift.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::battle::unit {
class lower_t;
}

namespace dunvel::battle::logic {

// ---- Fitness verdicts ------------------------------------------------------------

// The kinds that have a fitness test.
[[nodiscard]] bool kind_has_fitness_test(int32_t kind);
// Byte 85 bit 4, not byte 86 bit 5, and a kind with a fitness test.
[[nodiscard]] bool is_fitness_record(const info::skillinf_t& record);

using fitness_test_fn = std::function<int32_t(const unit::unit_t& actor, const unit::unit_t& target,
                                              const info::skillinf_t& record, int32_t extra)>;
// Registers the test of a kind (an empty function removes it); answers the
// previous one. Kinds 2, 3, 4, 5, 7, 9, 16, 23, 29, 31, 32, 37, 41, 45, 52,
// 56, 61, 62, 73, 77, 81, 82 and 85 start with the verdicts of their rules
// (attack, repair, condition, refresh, warp, curse, detection, oust,
// forgetting, alert, scatter, theft, the enemy summons, bomb throw, alert's
// end, loss, copy, money theft, silence, silence's end, rain), kinds 21, 22
// and 49 with the push, combine and swap tests, kind 63 with a test that
// answers 0.
fitness_test_fn set_fitness_test(int32_t kind, fitness_test_fn test);
// The verdict of the record's kind for the target: 3 without a test.
int32_t fitness_verdict(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                        int32_t extra);

// Verdicts of one fitness record for one evaluation, by unit.
using fitness_memo_t = std::map<const unit::unit_t*, int32_t>;
// A unit to judge with the flag a worthy verdict sets.
struct fitness_holder_t {
    std::shared_ptr<unit::unit_t> unit;
    uint8_t flag = 0;
};
// 3 for an empty holder or a unit the record's target mask does not admit;
// the stored verdict when the memo holds the unit (whatever the extra
// value); else the test's verdict, stored.
int32_t fitness_memo(const fitness_holder_t& holder, const unit::unit_t& actor, const info::skillinf_t& record,
                     fitness_memo_t& memo, const fitness_test_fn& test, int32_t extra);
// fitness_memo with extra 0: 0 sets the holder's flag, 1 adds the actor's
// facing to the set (when given); true but for verdict 3.
bool fitness_memo_note(fitness_holder_t& holder, const unit::unit_t& actor, const info::skillinf_t& record,
                       fitness_memo_t& memo, const fitness_test_fn& test, std::set<int32_t>* directions);

// One direction of an NPC skill and the units it reaches.
struct placement_t {
    int32_t direction = 0;
    int32_t count = 0;
    std::vector<std::shared_ptr<unit::unit_t>> targets;
};
// The placement level: judges every target of every placement for each
// fitness record (the actor facing the placement meanwhile); counts worthy
// verdicts, zeroes the counts of vetoed directions; answers whether any
// verdict other than 3 was given.
bool npc_fitness_placements(unit::unit_t& actor, std::vector<placement_t>& placements,
                            const std::vector<info::skillinf_t>& records, std::vector<fitness_memo_t>& memos);
// The unit level: accepted when `flag` is clear, when no record gives a
// verdict other than 3, or when one gives 0 and none gives 1.
[[nodiscard]] bool npc_fitness_unit(const unit::unit_t& actor, const std::shared_ptr<unit::unit_t>& unit,
                                    const std::vector<info::skillinf_t>& records, std::vector<fitness_memo_t>& memos,
                                    bool flag);

// A kind test's question: the judging unit, the unit (or floor object) to
// judge, and what the answer leaves behind.
struct kind_query_t {
    const unit::unit_t* actor = nullptr;
    std::shared_ptr<unit::unit_t> unit;
    const unit::lower_t* object = nullptr;
    uint32_t floor_mask = 0;  // the mask kind 16 compares its record's with
    uint8_t blocked = 0;
    std::set<const unit::unit_t*>* collected = nullptr;
    int32_t verdict = 3;
};
// The verdict of the record's kind for the query's unit (3 for a record
// failing the byte test or a kind without a test); also left in the query.
int32_t skill_kind_test(const info::skillinf_t& record, kind_query_t& query, int32_t extra);
// The cached form: kinds 16 and 63 judge the floor object once per object;
// verdict 0 sets the blocked byte, 1 collects the unit when asked; true but
// for verdict 3 and records without a test.
bool skill_kind_test_cached(const info::skillinf_t& record, std::map<const unit::lower_t*, int32_t>& cache,
                            kind_query_t& query, bool collect);

// ---- Preferred unit and cell filters ------------------------------------------------

struct preference_query_t {
    std::function<bool(const unit::unit_t&)> unit_test;
    horizontal_t<float> point;
    int32_t direction = -1;
    unit::rect_t rect;
};
// The least unit by (passes unit_test first; lies in the direction from the
// point first; smaller area distance to the rect); the earlier wins ties.
// `last` for an empty range.
using unit_iter_t = std::vector<std::shared_ptr<unit::unit_t>>::iterator;
unit_iter_t pick_preferred_unit(unit_iter_t first, unit_iter_t last, const preference_query_t& query);

using cell_test_fn = std::function<bool(const horizontal_t<int>&)>;
// Keeps, in order, the cells after the first one that passes the start test
// whose direction from the point equals the direction; answers the new end.
std::vector<horizontal_t<int>>::iterator cells_in_direction(std::vector<horizontal_t<int>>::iterator first,
                                                            std::vector<horizontal_t<int>>::iterator last,
                                                            horizontal_t<float> point, int32_t direction,
                                                            const cell_test_fn& start);
std::vector<horizontal_t<int>>::iterator cells_in_direction_of_rect(std::vector<horizontal_t<int>>::iterator first,
                                                                    std::vector<horizontal_t<int>>::iterator last,
                                                                    const unit::rect_t& rect, int32_t direction,
                                                                    const cell_test_fn& start);
// Keeps the units the reach test accepts and puts every cell of their areas
// into the set as (x, y); answers the new end.
unit_iter_t units_cells_in_reach(unit_iter_t first, unit_iter_t last,
                                 const std::function<bool(const unit::unit_t&)>& reach,
                                 std::set<std::pair<int32_t, int32_t>>& cells);

// ---- Weighted byte draw ------------------------------------------------------------

struct weighted_byte_t {
    double weight = 0.0;
    uint8_t value = 0;
};
// The memory of recent draws.
struct choice_memory_t {
    uint8_t last = 0;
    uint64_t reset_at = 0;  // the command serial at the last reset
    int32_t turn = 0;
    std::map<uint8_t, int32_t> chosen_at;
    int32_t counter = 0;
};
// Rows of weight not above 0 go; none left gives the default, one its value
// without a draw; else one draw scaled to the sum picks the first row whose
// weight exceeds what remains (strictly). With a memory, a candidate of at
// least half the sum resets the memory when the command serial moved on.
uint8_t pick_weighted_byte(choice_memory_t* memory, std::vector<weighted_byte_t> rows, uint8_t fallback,
                           Xorshift::xorshift_t<64>& rng);

// The NPC controller's weighted draw object, made on first use.
struct weighted_draw_t {
    choice_memory_t memory;
    uint8_t draw(std::vector<weighted_byte_t> rows, Xorshift::xorshift_t<64>& rng, uint8_t fallback = 0) {
        return pick_weighted_byte(&memory, std::move(rows), fallback, rng);
    }
};
// The unit's draw object (held by its controller's pending pair).
weighted_draw_t& weighted_draw_of(unit::unit_t& unit);

}  // namespace dunvel::battle::logic
