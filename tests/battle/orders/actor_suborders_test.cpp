// The actor-adding suborder on the action timeline: each entry kind traced
// on the recording screen (contact 0.3 s is frame 18), the actor made where
// its unit stood when the rules recorded it.
#include "unit_kinds_fixture.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_suborders.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace actor_suborders_test {

using namespace unittest;
namespace act = dunvel::battle::act;
using dunvel::testing::recording_screen;

// A unit type whose death motion is waited for (bit 0x04 of byte 70).
inline constexpr int32_t kDeathWait = 901;

// Fixture that plays one actor-adding order per call of play and hands back copies of what the
// screen noted, so a test can compare frames and arguments after that screen is gone.
class ActorSuborders : public KindFixture {
protected:
    // Extends the base rows instead of replacing them, so the fixture's own unit types stay
    // available beside the waiting one.
    std::string unit_rows() const override { return KindFixture::unit_rows() + unit_row(kDeathWait, 1, 0, 0x04); }

    struct played_t {
        std::vector<recording_screen::record_t> records;
        std::vector<battle::unit_actor_init_t> created;
        // play attaches two callbacks, so 2 means that both ran and 0 that the entry left them
        // alone.
        int callbacks_run = 0;
        // The start frame of the first node of `op` (-2: none made).
        int64_t at(const std::string& op) const {
            for (const auto& r : records)
                if (r.op == op) return r.frame;
            // A test can compare with -2 to assert that a node was not made at all, as with the
            // fade of an order without a token.
            return -2;
        }
        std::string args(const std::string& op) const {
            for (const auto& r : records)
                if (r.op == op) return r.args;
            // A dash marks a missing node, which keeps it apart from one made with empty
            // arguments.
            return "-";
        }
    };

    // Records the enemy at (2, 3) facing 6, moves it away and plays the entry.
    played_t play(int32_t entry, bool with_token = false) {
        auto enemy = make_enemy();
        enemy->move_to(2, 3);
        enemy->set_dir(6);
        // The order must be built between the two placements: it records the unit at (2, 3) facing
        // 6, and the later move to (7, 8) facing 1 shows whether playing uses that record or the
        // unit's present place.
        auto so = std::make_unique<act::add_actor_t>(enemy, entry);
        so->kinds = {7};
        // Both callbacks share ownership of the counter, so it stays valid however long the queued
        // nodes keep them.
        auto counted = std::make_shared<int>(0);
        so->callbacks = {[counted] { ++*counted; }, [counted] { ++*counted; }};
        auto token = std::make_shared<int>(0);
        if (with_token) so->token = token;
        enemy->move_to(7, 8);
        enemy->set_dir(1);

        recording_screen screen;
        act::chain_t lines;
        lines.b = {&screen, screen.main, {}};
        act::timing_t timing;
        timing.contact = 0.3;
        std::vector<std::unique_ptr<act::suborder_t>> list;
        list.push_back(std::move(so));
        act::run_suborders(screen, lines, timing, list);
        // Checked before the screen runs: if laying the nodes moves the unit for a while, that
        // must be undone by the time run_suborders returns, not once the frames have played.
        EXPECT_EQ(enemy->cell_area().x0, 7) << "the unit is back where the rules left it";
        EXPECT_EQ(enemy->dir(), 1);
        EXPECT_TRUE(screen.run());
        // Some tests call play several times, so this unit leaves the battle before the next call
        // makes another.
        battle().units.erase(static_cast<int32_t>(enemy->id()));
        return {screen.records, screen.created, *counted};
    }
};

TEST_F(ActorSuborders, EachEntryBringsTheActorInItsOwnWay) {
    {
        const played_t p = play(1);
        ASSERT_EQ(p.created.size(), 1u);
        EXPECT_EQ(p.created[0].x, 2);
        EXPECT_EQ(p.created[0].y, 3);
        EXPECT_EQ(p.created[0].dir, 6);
        EXPECT_EQ(p.at("create_actor"), 18);
        EXPECT_EQ(p.args("move_actor"), "h=10");
        EXPECT_GE(p.at("subside"), p.at("callback_list")) << "it falls once its callbacks ran";
        // The compared prefix includes the space after the number, so an id such as 410 would not
        // pass for 41.
        EXPECT_EQ(p.args("singly").substr(0, 3), "41 ");
        EXPECT_GT(p.at("singly"), p.at("subside")) << "the dust rises once it has landed";
        EXPECT_EQ(p.callbacks_run, 2);
    }
    for (const int32_t entry : {2, 3}) {
        const played_t p = play(entry);
        EXPECT_EQ(p.args("singly").substr(0, 3), entry == 2 ? "35 " : "32 ");
        EXPECT_EQ(p.at("singly"), 18);
        EXPECT_GE(p.at("callback_list"), p.at("singly")) << "the callbacks run when the effect has finished";
        // 0.2 s are 12 frames on top of the contact's 18. This is a lower bound, as a node chained
        // behind others may start a little later.
        EXPECT_GE(p.at("create_actor"), 18 + 12) << "0.2 s after the contact";
        EXPECT_EQ(p.callbacks_run, 2);
    }
    {
        const played_t p = play(4);
        EXPECT_EQ(p.at("create_actor"), 18);
        EXPECT_EQ(p.at("callback_list"), 18) << "beside the making";
        EXPECT_EQ(p.args("actor_fade"), "0 v-1 held");
        // Op names are compared whole, so this single callback is found apart from the
        // callback_list that already ran at frame 18. The fade's 1.0 s are 60 frames.
        EXPECT_GE(p.at("callback"), 18 + 60) << "the fade's token goes 1.0 s after the actor was made";
    }
    {
        const played_t p = play(5);
        EXPECT_EQ(p.args("puppet_motion"), "ENTRY t=0");
        // Entry 5 is given the same two callbacks but makes no node for them: -2 says the list was
        // not queued, and the counter confirms that nothing ran.
        EXPECT_EQ(p.at("callback_list"), -2);
        EXPECT_EQ(p.callbacks_run, 0);
    }
    {
        const played_t p = play(0);
        EXPECT_EQ(p.at("create_actor"), 18);
        EXPECT_EQ(p.at("callback_list"), 18);
        EXPECT_EQ(p.callbacks_run, 2);
    }
}

TEST_F(ActorSuborders, TheFooterAndIconsFollowTheMakingAndATokenFadesIt) {
    // The actor of entry 2 is made 0.2 s after the contact; what follows it
    // starts with it (moments chained behind one another share a frame).
    const played_t p = play(2, true);
    EXPECT_GE(p.at("create_actor"), 30);
    // Compared with the making itself rather than with frame 30, so the checks still hold if the
    // making starts a frame late.
    EXPECT_EQ(p.at("set_footer_hp"), p.at("create_actor"));
    EXPECT_EQ(p.at("set_conditions"), p.at("create_actor"));
    EXPECT_EQ(p.args("set_conditions"), " +1");
    EXPECT_EQ(p.at("fade"), p.at("create_actor"));
    // The control case: without a token no fade node is made.
    EXPECT_EQ(play(0, false).at("fade"), -2);
}

TEST_F(ActorSuborders, AUnitThatIsGonePresentsNothing) {
    auto enemy = make_enemy();
    auto so = std::make_unique<act::add_actor_t>(enemy, 1);
    // The id is read through the pointer, so the erase has to come before the reset. After both,
    // neither the battle's table nor the test holds the unit, while the order built from it
    // remains.
    battle().units.erase(static_cast<int32_t>(enemy->id()));
    enemy.reset();
    recording_screen screen;
    act::chain_t lines;
    lines.b = {&screen, screen.main, {}};
    std::vector<std::unique_ptr<act::suborder_t>> list;
    list.push_back(std::move(so));
    act::run_suborders(screen, lines, act::timing_t{}, list);
    // No run is needed: the screen notes a node when it is made, so an empty list means that
    // nothing was even queued.
    EXPECT_TRUE(screen.records.empty());
}

// The death pose plays first; its motion is waited for only when the unit's
// type asks for it.
TEST_F(ActorSuborders, AFelledUnitWaitsForItsDeathMotionWhenItsTypeAsks) {
    // Both rounds use the same unit id and motion length, so the type's row makes the difference.
    // The pose comes at last, 0.9 s or frame 54; 0.5 s of motion adds 30 frames, so the waiting
    // type is dead at 84 and the other at 54.
    for (const int32_t type : {kDeathWait, kEnemy}) {
        recording_screen screen;
        screen.motion_seconds = 0.5;
        act::chain_t lines;
        lines.b = {&screen, screen.main, {}};
        act::timing_t timing;
        timing.last = 0.9;
        auto so = std::make_unique<act::dead_to_hide_like_so>();
        so->unit_id = 3, so->type_id = type;
        std::vector<std::unique_ptr<act::suborder_t>> list;
        list.push_back(std::move(so));
        act::run_suborders(screen, lines, timing, list);
        ASSERT_TRUE(screen.run());
        EXPECT_EQ(screen.of("set_pose_held").at(0).frame, 54);
        EXPECT_EQ(screen.of("dead").at(0).frame, type == kDeathWait ? 54 + 30 : 54) << type;
    }
}

// The order that moves an actor at once hands its target back unchanged.
TEST_F(ActorSuborders, AnImmediateMoveTurnsPlacesAndSettles) {
    recording_screen screen;
    auto move = std::make_shared<act::imm_move_t>();
    move->unit_id = 4, move->x = 5, move->y = 6, move->dir = 2;
    const battle::push_target_t target = screen.main;
    // body is called directly here, without a suborder list around it. It queues its nodes behind
    // the target it is given.
    EXPECT_EQ(move->body(screen, target), target);
    ASSERT_TRUE(screen.run());
    std::vector<std::string> ops;
    // Records are joined in the order they were made and without their frames, so this checks the
    // sequence of turn, place and subside, not its timing.
    for (const auto& r : screen.records) ops.push_back(r.op + " " + r.args);
    EXPECT_EQ(ops, (std::vector<std::string>{"turn 2 0 0", "place_actor_callback 5 6", "subside 1"}));
}

}  // namespace actor_suborders_test
