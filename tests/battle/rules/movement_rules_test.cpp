/*
 * Runs walk_t and dash_t on small drawn floors and checks where the units stand and what the
 * actions leave behind. All the work under test happens in before_compute. A walk writes a plan
 * into the actor and puts the units back on their cells, whereas a dash moves the user at once and
 * notes in the act action which valets made way. The tests set the user's facing before they run
 * an action, since the direction of travel follows from it.
 */
#include "more_rules_fixture.h"

#include "battle/floor/unit_hug.h"
#include "battle/rules/movement_rules.h"
#include "battle/floor/reach_table.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ruletest {
namespace movement_rules_test {

class MovementRules : public MoreRulesFloorFixture {
protected:
    void SetUp() override {
        MoreRulesFloorFixture::SetUp();
        // The key 570425600 is 0x22000100 in decimal, the id that the grabbing test puts into its
        // records, so the refusal text can name the skill.
        data.write("btText", battletest::document(R"({"1": {"570425600": "Hold"},
            "2": {"223": "CANNOT <unit> <skill>"}})"));
        btText::reset();
    }
    // The action is not handed back, so its results have to be read from run and locals.
    template <class A> bool before(execution_t& run, const record_t& record, exec_locals_t& locals) {
        return action_of<A>(run, record)->before_compute(locals);
    }
    // Takes the low corner of the area, which is the whole position for a unit of one cell.
    static cell_t at(const unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }
    template <class S> static std::vector<const S*> of_kind(const act::action_t& act) {
        std::vector<const S*> out;
        for (const auto& so : act.suborders)
            if (const auto* s = dynamic_cast<const S*>(so.get())) out.push_back(s);
        return out;
    }
};

TEST_F(MovementRules, AWalkPlansTheFurtherOfTheFreeRunAndTheSwappingWalk) {
    struct Case {
        const char* row;
        int32_t distance;
        bool displaces;
    } cases[] = {
        // The valet is passed and the run ends at the wall: the free run is as far.
        {"#PV..#", 3, false},
        // The free run backs off the valet's cell; swapping goes one cell.
        {"#PV#", 1, true},
    };
    // Both cases ask for 5 cells and get fewer. In the first row cells 2, 3 and 4 lie before the
    // wall, hence 3; in the second only the valet's cell is left, hence 1.
    for (const Case& c : cases) {
        auto placed = floor({std::string(std::strlen(c.row), '#'), c.row, std::string(std::strlen(c.row), '#')});
        auto player = placed.players[0], valet = placed.valets[0];
        battle().party.register_unit(valet, {1, 0}, 0);
        player->set_dir(2);
        execution_t run(player, skill(kMainSkill));
        exec_locals_t locals;
        ASSERT_TRUE(before<walk_t>(run, record_t(51).put(32, 5), locals)) << c.row;
        ASSERT_NE(run.actor.walk_plan, nullptr);
        EXPECT_EQ(run.actor.walk_plan->distance, c.distance) << c.row;
        EXPECT_EQ(run.actor.walk_plan->flags, 1);
        EXPECT_EQ(run.actor.walk_plan->x, 1);
        EXPECT_EQ(run.actor.walk_plan->z, 1);
        EXPECT_EQ(run.actor.walk_plan->displaced.contains(valet->id()), c.displaces) << c.row;
        if (c.displaces) {
            // The plan stores the valet's new cell as x + z * width. The width 4 fits the second
            // row, the one case that gets here, and the result 5 is the player's starting cell.
            EXPECT_EQ(run.actor.walk_plan->displaced.at(valet->id()), 1 + 1 * 4);
        }
        EXPECT_EQ(at(*player), (cell_t{1, 1})) << "everyone is put back";
        EXPECT_EQ(at(*valet), (cell_t{2, 1}));
        // Loops over a copy, because erasing from the map being walked would invalidate the
        // iterator. Units and party chain are emptied so that the next floor starts without them.
        for (const auto& [id, unit] : std::map(battle().units)) battle().units.erase(id);
        battle().party.chain.clear();
    }
}

TEST_F(MovementRules, AGrabbingUserNeitherWalksNorDashes) {
    auto placed = floor({"######", "#PE..#", "######"});
    auto player = placed.players[0], held = placed.enemies[0];
    player->set_dir(2);
    player->own_hug() = unit::make_hug(*held, *player);
    execution_t run(player, skill(kMainSkill));
    exec_locals_t locals;
    EXPECT_FALSE(before<walk_t>(run, record_t(51).put(0, 0x22000100).put(32, 3), locals));
    EXPECT_EQ(run.actor.walk_plan, nullptr);
    // False is also what a dash that succeeds returns when the target list is empty, so the
    // refusal is proved by the unchanged cell and the log line instead.
    EXPECT_FALSE(before<dash_t>(run, record_t(20).put(0, 0x22000100).put(32, 3), locals)) << "no targets";
    EXPECT_EQ(at(*player), (cell_t{1, 1}));
    ASSERT_EQ(lines(run.act).size(), 2u);
    for (const std::string& line : lines(run.act)) {
        // rfind with position 0 tests whether the line starts with the text.
        EXPECT_EQ(line.rfind("CANNOT ", 0), 0u) << line;
        EXPECT_NE(line.find("[ff80ff]Hold"), std::string::npos) << line;
    }
}

TEST_F(MovementRules, ADashGoesBackwardsKeepingItsFacingAndStopsBeforeTheTarget) {
    auto placed = floor({"########", "#......#", "########"});
    auto player = plain(kPlayerSide, 5, 1);
    player->set_dir(2);
    {
        execution_t run(player, skill(kMainSkill));
        exec_locals_t locals;
        // The distance is negative: from x = 5 the player goes to 5 - 3 = 2 while still facing
        // direction 2. The 1 at byte 36 asks for the dash order checked below.
        EXPECT_FALSE(before<dash_t>(run, record_t(20).put(32, -3).put(36, 1), locals));
        EXPECT_EQ(at(*player), (cell_t{2, 1}));
        EXPECT_EQ(player->dir(), 2);
        EXPECT_EQ(run.act.user.area_after, player->cell_area());
        const auto dashes = of_kind<act::dash_actor_t>(run.act);
        ASSERT_EQ(dashes.size(), 1u);
        EXPECT_EQ(dashes[0]->x, 2);
        EXPECT_EQ(dashes[0]->dir, 2);
        EXPECT_TRUE(dashes[0]->flag) << "the player dashed";
    }
    {
        execution_t run(player, skill(kMainSkill));
        // The area covers the single cell (5, 1), its far edges being exclusive. The player starts
        // from x = 2, where the first block left it, and of the 6 cells asked for it gets 2.
        run.act.target_area = {5, 1, 6, 2};
        exec_locals_t locals;
        // Any entry will do here: it makes the list non-empty, and so before_compute returns true.
        locals.targets.push_back(std::make_unique<actor_state_t>(player));
        EXPECT_TRUE(before<dash_t>(run, record_t(20).put(32, 6), locals));
        EXPECT_EQ(at(*player), (cell_t{4, 1})) << "stops in front of the target area";
        EXPECT_TRUE(of_kind<act::dash_actor_t>(run.act).empty()) << "byte 36 is 0";
    }
}

TEST_F(MovementRules, ValetsStepBackOutOfTheDashersWay) {
    auto placed = floor({"########", "#P.V...#", "########"});
    auto player = placed.players[0], valet = placed.valets[0];
    battle().party.register_unit(valet, {1, 0}, 0);
    player->set_dir(2);
    execution_t run(player, skill(kMainSkill));
    exec_locals_t locals;
    (void)before<dash_t>(run, record_t(20).put(32, 2), locals);
    EXPECT_EQ(at(*player), (cell_t{3, 1}));
    EXPECT_EQ(at(*valet), (cell_t{2, 1}));
    ASSERT_TRUE(run.act.moved.contains(valet->id()));
    // The first member of the entry is the area the valet left, not the one it now holds. Its old
    // cell (3, 1) is where the dash of 2 ends.
    EXPECT_EQ(run.act.moved.at(valet->id()).first, (unit::rect_t{3, 1, 4, 2}));
    const auto dashes = of_kind<act::dash_actor_t>(run.act);
    ASSERT_EQ(dashes.size(), 1u);
    EXPECT_EQ(dashes[0]->unit_id, valet->id());
    // The flag separates a unit that dashed from one that was moved aside.
    EXPECT_FALSE(dashes[0]->flag);
}

}  // namespace movement_rules_test
}  // namespace ruletest
