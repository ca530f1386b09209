/*
 * Checks on small walled floors how enemies gather or merge and how valets are set round the
 * player. Each test builds an action from a raw record whose fields are put at byte offsets, then
 * drives its steps by hand. Combining happens in apply, on the subject of the target.
 * Repositioning first plans in before_compute, moves each valet in apply and settles the turn in
 * after_compute. The places remembered for the valets live in the dungeon state, so one action
 * leaves them for the next.
 */
#include "more_rules_fixture.h"

#include "battle/floor/unit_controllers.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/rules/combine_rules.h"
#include "battle/rules/formation_rules.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace ruletest {
namespace combine_rules_test {

class CombineRules : public MoreRulesFloorFixture {
protected:
    void SetUp() override {
        MoreRulesFloorFixture::SetUp();
        // Short marked texts take the place of the real ones, so a log line shows which entry it
        // came from. The reset makes the table read them afresh.
        data.write("btText", battletest::document(R"({"2": {"138": "JOINS <unit> <str>", "139": "MERGED <unit>",
            "167": "GATHERED"}})"));
        btText::reset();
    }
    // Placed and filled to full health, so that the enemy counts as alive in the rules.
    std::shared_ptr<enemy_unit_t> enemy_at(int32_t x, int32_t z) {
        auto e = make_enemy();
        e->move_to(x, z);
        (void)e->set_hp(e->max_hp(), false);
        return e;
    }
    static std::vector<std::string> log6(const act::action_t& act) {
        std::vector<std::string> out;
        for (const auto& so : act.suborders)
            if (const auto* l = dynamic_cast<const act::show_log_t<6>*>(so.get())) out.push_back(l->text.str());
        return out;
    }
    // A combine record whose field at offset 32 is left unset, which makes it a gather; the merge
    // test below puts 1 there.
    static record_t gather() { return record_t(22).put(36, kEnemy).put(40, kEnemy); }
};

TEST_F(CombineRules, AGatherWithNoRoomStillReportsAndAnNpcGathersNoMore) {
    // Two cells apart and walled in: the partner finds no cell near the target.
    floor({"#################", "#.#############.#", "#################"});
    auto target = enemy_at(1, 1), partner = enemy_at(15, 1);
    execution_t run(partner, skill(kMainSkill));
    auto combine = action_of<combine_t>(run, gather());
    actor_state_t t(target);
    // Success means the gather took place as an event, even though the partner had no cell to move
    // to.
    EXPECT_TRUE(combine->apply(hit_subject(run, *target), t));
    EXPECT_EQ(partner->cell_area().x0, 15) << "stays where it was";
    EXPECT_EQ(log6(run.act), std::vector<std::string>{"GATHERED"});
    // This -1 is what turns the partner down from now on: mode 0 refuses and the npc test answers
    // 2.
    EXPECT_EQ(partner->ai().combine_id, -1);
    EXPECT_FALSE(combine_gather(*partner, *target, gather().view(), 0));
    EXPECT_EQ(combine_npc_test(*partner, *target, gather().view()), 2);
    EXPECT_TRUE(combine_gather(*partner, *target, gather().view(), 1)) << "another mode answers mode 1";
}

TEST_F(CombineRules, AMergeWithoutItsNewUnitChangesNothing) {
    floor({"#######", "#.....#", "#######"});
    auto target = enemy_at(1, 1), partner = enemy_at(4, 1);
    execution_t run(partner, skill(kMainSkill));
    // No unit has the id 0x7777, so the merge fails when it looks up its result. It must do so
    // before it removes a unit, logs a line or marks the partner.
    auto merge = action_of<combine_t>(run, record_t(22).put(32, 1).put(36, kEnemy).put(40, 0x7777));
    actor_state_t t(target);
    const size_t units = battle().units.size();
    EXPECT_FALSE(merge->apply(hit_subject(run, *target), t));
    EXPECT_EQ(battle().units.size(), units);
    EXPECT_TRUE(run.act.suborders.empty());
    EXPECT_EQ(partner->ai().combine_id, 0);
}

TEST_F(CombineRules, RepositioningWithoutAPlayerDoesNothing) {
    floor({"#######", "#.....#", "#######"});
    auto valet = make_valet(kValet, 2, 1);
    execution_t run(valet, skill(kMainSkill));
    auto repos = action_of<repos_valet_t>(run, record_t(55).put(32, 0x220000FB));
    exec_locals_t locals;
    // False tells the caller that there is no plan, and the placements stay empty with it.
    EXPECT_FALSE(repos->before_compute(locals));
    EXPECT_TRUE(repos->placements.empty());
}

TEST_F(CombineRules, RepositionedValetsGatherRoundThePlayerAndMoveOnApply) {
    floor({"#######", "#.....#", "#.....#", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(3, 2);
    player->set_dir(0);
    auto a = make_valet(kValet, 1, 1), b = make_valet(kValet, 5, 3);
    for (const auto& v : {a, b}) (void)v->set_hp(v->max_hp(), false);
    execution_t run(player, skill(kMainSkill));
    auto repos = action_of<repos_valet_t>(run, record_t(55).put(32, 0x220000FB));
    exec_locals_t locals;
    ASSERT_TRUE(repos->before_compute(locals));
    ASSERT_EQ(repos->placements.size(), 2u);
    EXPECT_EQ(a->cell_area().x0, 1) << "planned, not moved";
    for (const auto& v : {a, b}) {
        // Keyed by unit id, with facing, x and z in that order.
        const auto [facing, x, z] = repos->placements.at(v->id());
        EXPECT_EQ(facing, 0);
        // The larger of the two coordinate differences counts, so diagonal neighbours are beside
        // the player too.
        EXPECT_LE(std::max(std::abs(x - 3), std::abs(z - 2)), 1) << "beside the player";
        actor_state_t s(v);
        act::subject_t& subject = hit_subject(run, *v);
        EXPECT_TRUE(repos->apply(subject, s));
        EXPECT_EQ(v->cell_area().x0, x);
        EXPECT_EQ(subject.new_area, v->cell_area());
    }
    // The plan must count cells it has already given out, or both valets would land on the same
    // one.
    EXPECT_NE(a->cell_area(), b->cell_area());
    repos->after_compute(locals, 2);
    EXPECT_EQ(a->ai().last_acted_turn, battle().turn.player);
    EXPECT_EQ(dungeon().repositioned, 1);
}

TEST_F(CombineRules, TheFirstFormationRemembersWhereTheValetsStoodForTheWayBack) {
    floor({"#######", "#.....#", "#.....#", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(3, 2);
    player->set_dir(0);
    auto valet = make_valet(kValet, 1, 1);
    valet->set_dir(2);
    (void)valet->set_hp(valet->max_hp(), false);
    ASSERT_TRUE(dungeon().valet_places.empty());
    // Keyed by the valet's record id. The cell is packed as x + z * width, here 1 + 1 * 7 = 8,
    // followed by the facing 2.
    const std::map<int32_t, std::pair<int32_t, int32_t>> first{{kValet, {1 + 1 * 7, 2}}};

    // A formation (a reach the table does not hold: no formation cells) still
    // asks the listeners and keeps their answer.
    execution_t run(player, skill(kMainSkill));
    exec_locals_t locals;
    (void)action_of<repos_valet_t>(run, record_t(55).put(32, 0x7777))->before_compute(locals);
    EXPECT_EQ(dungeon().valet_places, first);
    EXPECT_EQ(valet->cell_area().x0, 1) << "the plan moves nobody";

    // The run remembers places now: a later formation keeps the first ones.
    valet->move_to(5, 3);
    (void)action_of<repos_valet_t>(run, record_t(55).put(32, 0x7777))->before_compute(locals);
    // The valet stood at (5, 3) this time, but an entry once made is not overwritten.
    EXPECT_EQ(dungeon().valet_places, first);

    // The way back takes the remembered cell and facing.
    auto back = action_of<repos_valet_t>(run, record_t(55).put(32, 0x220000FB));
    ASSERT_TRUE(back->before_compute(locals));
    // Cell 8 unpacks to x = 8 % 7 = 1 and z = 8 / 7 = 1, with the stored facing 2 in front.
    EXPECT_EQ(back->placements.at(valet->id()), (std::array<int32_t, 3>{2, 1, 1}));
}

TEST_F(CombineRules, TheLineFormationOrdersCellsNearestTheFacingFirst) {
    // Starts at the facing and then alternates between the two sides, 7 before 1, until it ends at
    // 4, straight behind.
    EXPECT_EQ(facing_order(0), (std::array<int32_t, 8>{0, 7, 1, 6, 2, 5, 3, 4}));
    EXPECT_DOUBLE_EQ(angle_steps(0), 0.0);
    EXPECT_DOUBLE_EQ(angle_steps(2), 0.25625);
    EXPECT_DOUBLE_EQ(angle_steps(7), 4.1);
    EXPECT_TRUE(cell_nearer({0, 0}, 0, {0, -1}, {1, 0})) << "same distance, less turn";
    // Distance comes before turn: (1, 1) is closer and wins, although (0, -2) lies straight ahead.
    EXPECT_TRUE(cell_nearer({0, 0}, 0, {1, 1}, {0, -2}));
    EXPECT_EQ(cell_direction_key({0, 0}, {0, 1}, 0), 0) << "straight behind comes first";
}

}  // namespace combine_rules_test
}  // namespace ruletest
