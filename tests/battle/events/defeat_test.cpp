// The defeat of an enemy inside an action, on hand-made kinds: what it is
// worth by its level against the floor's, and the HP-change handler taking
// a fallen enemy off the floor, recording the kill and paying the player's
// share with its log line and level-up.
#include "support/battle_test_util.h"
#include "unit_kinds_fixture.h"

#include "battle/events/defeat.h"
#include "battle/exec/rule_executor.h"
#include "battle/orders/act_records.h"
#include "battle/floor/player_unit.h"
#include "data/bt_text.h"
#include "data/sections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace defeat_test {

using namespace unittest;
using namespace dunvel::battle::logic;
namespace act = dunvel::battle::act;

constexpr int32_t kWorthNine = 201;   // experience base 9
constexpr int32_t kWorthLess = 202;   // experience base -4
constexpr int32_t kWorthNone = 203;   // no experience base (NaN)

class Defeat : public KindFixture {
protected:
    void SetUp() override {
        KindFixture::SetUp();
        data.write("btText", battletest::document(R"({
            "1": {"60": "Hero", "201": "Imp"},
            "2": {"3": "UP <unit>", "20": "GAIN <unit> <num>"}
        })"));
        btText::reset();
        data::player_record_mut().value = {};
    }
    void TearDown() override {
        btText::reset();
        data::int_set_cache_get(data::int_set_section::kill).value.clear();
        data::player_record_mut().value = {};
        KindFixture::TearDown();
    }
    std::string unit_rows() const override {
        return KindFixture::unit_rows() + worth_row(kWorthNine, "9") + worth_row(kWorthLess, "-4") +
               worth_row(kWorthNone, "nan");
    }
    // An enemy kind with an experience base (the fifth parameter).
    static std::string worth_row(int32_t id, const char* base) {
        return std::to_string(id) + " 0 1 1 0 1 0 0 0 1 50 2 3 4 " + base + " 0 0 0 0 0 0 0\n";
    }
};

TEST_F(Defeat, AnEnemyIsWorthItsBaseAndMoreWhenAboveTheFloor) {
    struct Case {
        int32_t kind, level;
        double worth;
    };
    // The floor's level is 1 and no difficulty gives a band: d = level - 1.
    const Case cases[] = {
        {kWorthNine, 1, 10},  // d <= 1: |9| + 1
        {kWorthNine, 2, 10},  // d = 1 still
        {kWorthNine, 3, 10},  // ceil(2 x 9 x 0.04 + 9) = ceil(9.72)
        {kWorthNine, 6, 11},  // ceil(5 x 9 x 0.04 + 9) = ceil(10.8)
        {kWorthLess, 1, 1},   // -(|-4| + 1), at least 1
        {kWorthNone, 1, 0},   // no base: worth nothing
    };
    battle().floor_record->level = 1;
    for (const Case& c : cases) {
        const auto enemy = make_enemy(c.kind, c.level);
        EXPECT_EQ(defeat_exp_value(*enemy), c.worth) << c.kind << " at level " << c.level;
    }
}

TEST_F(Defeat, AFallenEnemyLeavesTheFloorAndPaysThePlayer) {
    battle().floor_record->level = 1;
    const auto player = make_player();
    const auto enemy = make_enemy(kWorthNine, 1);
    const int32_t id = static_cast<int32_t>(enemy->id());
    act::action_t act(&battle());
    act.user.unit_id = player->id();
    act::subject_t subject;
    subject.unit_id = enemy->id();

    command_hooks_i& hooks = command_hooks();
    hooks.hp_changed(act, subject, *enemy, 0);
    EXPECT_TRUE(battle().units.count(id)) << "alive: nothing happens";

    (void)enemy->set_hp(0.0, false);
    hooks.hp_changed(act, subject, *enemy, 0);
    EXPECT_FALSE(battle().units.count(id)) << "the enemy left the floor";
    EXPECT_EQ(subject.fall_state, 1) << "its actor falls with the action";
    EXPECT_TRUE(data::int_set_cache_get(data::int_set_section::kill).value.count(kWorthNine));
    // 10 x 0.5, the share of a player who took part: level 2 starts at 10.
    EXPECT_EQ(data::player_record().value.exp, 5);
    std::vector<std::string> lines;
    for (const auto& so : act.suborders)
        if (auto* log = dynamic_cast<act::show_log_t<8>*>(so.get())) lines.push_back(log->text.str());
    EXPECT_EQ(lines, (std::vector<std::string>{"GAIN [80ffff]Hero[] 5[]"}));

    const size_t made = act.suborders.size();
    hooks.hp_changed(act, subject, *enemy, 0);
    EXPECT_EQ(act.suborders.size(), made) << "a second report of the same fall pays nothing";
    EXPECT_EQ(data::player_record().value.exp, 5);
}

}  // namespace defeat_test
