// The rule tests' surroundings: the unit kinds' fixture with skill,
// condition and passive tables in their whole-record layouts, plain units
// whose passives a test grants row by row, and an act action with actor
// states ready for a rule action.
#pragma once

#include "unit_kinds_fixture.h"

#include "battle/orders/act_records.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/rule_action.h"
#include "battle/rules/rule_helpers.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/unit_controllers.h"
#include "data/run_records.h"
#include "engine/hook_slot.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ruletest {

using namespace unittest;
using namespace dunvel::battle::logic;

// Conditions of the tables.
inline constexpr uint32_t kPoison = 0x24000002;    // 3..3 (side 0 and 1), 2..5 (side 2); strength 1 unlimited
inline constexpr uint32_t kReflected = 0x24000003; // reflects itself
inline constexpr uint32_t kConfused = 0x24000006;
inline constexpr uint32_t kHug = 0x24000007;
inline constexpr uint32_t kSleep = 0x24000008;     // 4..4, doubled on non-players
inline constexpr uint32_t kItemBacked = 0x24000014;
inline constexpr uint32_t kBlinded = 0x2400000a;   // removes poison on arrival, bonuses +2 / -1
inline constexpr uint32_t kNoRows = 0x24000030;    // a condition without passive rows

// Skills of the tables (kind 4 unless named otherwise).
inline constexpr int32_t kNanSkill = 0x22000100;    // poison, rates and extras NaN, hit-test flag
inline constexpr int32_t kSureSkill = 0x22000101;   // poison, rate 100
inline constexpr int32_t kHalfSkill = 0x22000102;   // poison, rate 0.5 everywhere
inline constexpr int32_t kNearSkill = 0x22000103;   // poison, rate 1 near, 0 far
inline constexpr int32_t kSleepSkill = 0x22000104;  // sleep, rate 100
inline constexpr int32_t kHugSkill = 0x22000105;    // the hug, rate 100
inline constexpr int32_t kReflectSkill = 0x22000106;  // the reflected condition, rate 100, byte 84 bit 0x20
inline constexpr int32_t kConfuseSkill = 0x22000107;  // confusion, rate 100
inline constexpr int32_t kFarSkill = 0x22000108;      // poison, near rate NaN, far rate 1
inline constexpr int32_t kMainSkill = 0x22000200;   // the contract's main record (kind 91)
inline constexpr int32_t kAttack137 = 0x22000300;   // an attack record that passive 137 answers

// Floor objects of the unit table.
inline constexpr int32_t kTrap5 = 90;
inline constexpr int32_t kTrap4 = 91;

// Passive sources a test grants to a plain unit.
inline constexpr int32_t kResist09 = 0x30000001;    // kind 3 against poison: 0.9 for every side
inline constexpr int32_t kResistFull = 0x30000002;  // kind 3 against poison: 1.0 for side 1
inline constexpr int32_t kBlocker = 0x30000003;     // passive 101
inline constexpr int32_t kRate100 = 0x30000004;     // passive 100: factor 2 for every condition
inline constexpr int32_t kGuard26 = 0x30000005;     // passive 0x26
inline constexpr int32_t kManyRows = 0x30000010;    // 100 rows of kinds 10 to 19 (the benchmark's unit)

inline std::string rule_skills() {
    return std::string(datatest::kRuleSkillFields) + R"(
# id       mp tier action word5 order kind p0         p1          p2          p3          p4 f52 f56 f60 f64 b80 b81 b83 b84  b85  b86
0x22000100 0  0    0      0     0     4    0x24000002 0x80000000  0x80000000  0x80000000  0  nan nan nan nan 0   0   0   0    0x10 0
0x22000101 0  0    0      0     0     4    0x24000002 0x80000000  0x80000000  0x80000000  0  100 nan nan nan 0   0   0   0    0x10 0
0x22000102 0  0    0      0     0     4    0x24000002 0x80000000  0x80000000  0x80000000  0  0.5 nan nan nan 0   0   0   0    0x10 0
0x22000103 0  0    0      0     0     4    0x24000002 0x80000000  0x80000000  0x80000000  0  1.0 0.0 nan nan 0   0   0   0    0x10 0
0x22000104 0  0    0      0     0     4    0x24000008 0x80000000  0x80000000  0x80000000  0  100 nan nan nan 0   0   0   0    0x10 0
0x22000105 0  0    0      0     0     4    0x24000007 0x80000000  0x80000000  0x80000000  0  100 nan nan nan 0   0   0   0    0x10 0
0x22000106 0  0    0      0     0     4    0x24000003 0x80000000  0x80000000  0x80000000  0  100 nan nan nan 0   0   0   0x20 0x10 0
0x22000107 0  0    0      0     0     4    0x24000006 0x80000000  0x80000000  0x80000000  0  100 nan nan nan 0   0   0   0    0x10 0
0x22000108 0  0    0      0     0     4    0x24000002 0x80000000  0x80000000  0x80000000  0  nan 1.0 nan nan 0   0   0   0    0x10 0
0x22000200 0  0    0      0     0     91   0          0x80000000  0x80000000  0x80000000  0  nan nan nan nan 0   0   0   0    0    0
0x22800200 0  0    0      0     0     91   1          0x80000000  0x80000000  0x80000000  0  nan nan nan nan 0   0   0   0    0x10 0
0x22800200 0  0    0      0     0     91   2          0x80000000  0x80000000  0x80000000  0  nan nan nan nan 0   0   0   0    0x30 0
0x22800200 0  0    0      0     0     91   3          0x80000000  0x80000000  0x80000000  0  nan nan nan nan 0   0   0   0    0    0
0x22000300 0  0    0      0     0     2    1          0x80000000  0x80000000  0x80000000  0  nan nan nan nan 0   0   0   0x20 0    0
)";
}

inline std::string rule_conditions(int sleep_flags = 0) {
    return std::string(datatest::kRuleConditionFields) + R"(
# id       removes          reflects         strength 0: min max x3       strength 1: min max x3                  same other f50 f51 f52
0x24000002 0 0 0            0 0              3 3 3 3 2 5              32767 32767 32767 32767 32767 32767  0 0 0 0x01 0
0x24000003 0 0 0            0x24000003 0     2 2 2 2 2 2              2 2 2 2 2 2                          0 0 0 0 0
0x24000006 0 0 0            0 0              3 3 3 3 3 3              3 3 3 3 3 3                          0 0 0 0 0
0x24000007 0 0 0            0 0              5 5 5 5 5 5              5 5 5 5 5 5                          0 0 0 0 0
0x24000008 0 0 0            0 0              4 4 4 4 4 4              4 4 4 4 4 4                          0 0 )" +
           std::to_string(sleep_flags) + R"( 0 0
0x2400000a 0x24000002 0 0   0 0              3 3 3 3 3 3              3 3 3 3 3 3                          2 -1 0 0 0x02
0x24000014 0 0 0            0 0              3 3 3 3 3 3              3 3 3 3 3 3                          0 0 0 0 0
0x24000030 0 0 0            0 0              3 3 3 3 3 3              3 3 3 3 3 3                          0 0 0 0 0
)";
}

inline std::string rule_passives() {
    std::string rows = std::string(datatest::kRulePassiveFields) + R"(
# source   level required kind  target      second third a    b    c    flags
0x24000002 1     0        200   0           0      0     0    0    0    0
0x24000003 1     0        200   0           0      0     0    0    0    0
0x24000006 1     0        200   0           0      0     0    0    0    0
0x24000007 1     0        200   0           0      0     0    0    0    0
0x24000008 1     0        200   0           0      0     0    0    0    0
0x2400000a 1     0        200   0           0      0     0    0    0    0
0x24000014 1     0        200   0           0      0     0    0    0    0
0x30000001 1     0        3     0x24000002  0      0     0.9  0.9  0.9  0
0x30000002 1     0        3     0x24000002  0      0     0    1.0  0    0
0x30000003 1     0        101   0           0      0     0    0    0    0
0x30000004 1     0        100   0x80000000  0      0     2.0  0    0    0
0x30000005 1     0        0x26  0           0      0     0    0    0    0
)";
    for (int i = 0; i < 100; ++i)
        rows += "0x30000010 1 0 " + std::to_string(10 + i % 10) + " 0 0 0 1.0 0 0 0\n";
    return rows;
}

class RuleFixture : public KindFixture {
protected:
    void SetUp() override {
        KindFixture::SetUp();
        data.write("btSkill", datatest::fld_file(rule_skills()));
        data.write("btCondition", datatest::fld_file(rule_conditions()));
        data.write("btPassive", datatest::fld_file(rule_passives()));
        reload_rules();
        data::reset_game_data();
        affected_units().clear();
        conditions_changed_handler_hook.emplace(&set_conditions_changed_handler, &record_change);
        changes().clear();
    }
    void TearDown() override {
        conditions_changed_handler_hook.reset();
        affected_units().clear();
        KindFixture::TearDown();
        reload_rules();
    }
    // Two floor objects besides the kinds' units: traps of type 5 and 4.
    std::string unit_rows() const override {
        return KindFixture::unit_rows() + kind_row(kTrap5, 5, 0, 1) + kind_row(kTrap4, 4, 0, 1);
    }
    static void reload_rules() {
        info::skill_table().request_reload();
        info::condition_inf_table().request_reload();
        info::passive_inf_table().request_reload();
    }
    static std::vector<conditions_change_t>& changes() {
        static std::vector<conditions_change_t> list;
        return list;
    }
    static void record_change(const conditions_change_t& change) { changes().push_back(change); }

    // A plain unit on the battle system's floor.
    std::shared_ptr<test_unit> plain(uint32_t type, int32_t x = 0, int32_t z = 0, int32_t info_id = kSmall) {
        auto unit = make(info_id, x, z, type, &battle());
        battle().units[static_cast<int32_t>(unit->id())] = unit;
        return unit;
    }
    static void grant(test_unit& unit, int32_t source) {
        for (const info::passiveinf_t row : info::passiveinf_equal_range(source)) data::add_passive_row(*unit.own, row, 1);
    }
    static info::conditioninf_t condition(uint32_t id) { return data::conditioninf_find(static_cast<int32_t>(id)); }
    static info::skillinf_t skill(int32_t id) { return info::find_skillinf(id); }
    static data::dungeon_body_t& dungeon() { return *data::dungeon_data().parsed(); }
    // The turns left of the unit's entry of a condition; -1 without one.
    static double turns_of(const unit_t& unit, uint32_t id) {
        const data::condition_table_t* table = unit.condition_passives();
        if (!table) return -1.0;
        for (const auto& [kind, held] : *table)
            if (held.id == id) return held.remaining;
        return -1.0;
    }

    std::optional<dunvel::scoped_hook> conditions_changed_handler_hook;
};

// One execution around an actor: the act action, the actor's state, the use
// and shared ids, and a condition action of a record.
struct execution_t {
    execution_t(const std::shared_ptr<unit_t>& actor_unit, info::skillinf_t record)
        : act(actor_unit->system()), actor(actor_unit), use(record, 0, 0, {}, false) {
        act.set_user(*actor_unit);
        act.flags = 1;
    }
    std::unique_ptr<condition_t> condition_action(info::skillinf_t record) {
        return std::make_unique<condition_t>(&act, &actor, &ids, &use, record, info::skillinf_t{});
    }
    act::action_t act;
    actor_state_t actor;
    use_t use;
    shared_ids_t ids;
};

}  // namespace ruletest
