/*
 * Checks the functions that start a battle, run a floor and hand control back, along with the
 * script-facing helpers for directions, cameras, reveal marks and carried items. Most tests place
 * units in the fixture's battle, call one function and read the fake screen's records or the
 * service log. The last three go through initialize_battle and the process stack instead, where
 * run switches the battle on, the opening is queued, and the main object appears once the queued
 * drive is called. Those leave state that outlives a battle, so the fixture releases the battle
 * and resets the run state after each test.
 */
#include "unit_kinds_fixture.h"

#include "battle/main/battle_run.h"
#include "battle/main/battle_main.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/stratum_geometry.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "engine/hook_slot.h"
#include "engine/process.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace unittest {
namespace battle_run_test {

// Stands for a value left out in the camera calls, and for an angle that does not exist.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kTrap = 80;

class BattleRun : public KindFixture {
protected:
    // Adds one trap record to the shared unit table, since the reveal test needs something hidden
    // on the floor.
    std::string unit_rows() const override { return KindFixture::unit_rows() + kind_row(kTrap, 3, 0, 0); }
    // The battle made by initialize_battle and the note that a first run has happened both outlive
    // the test. Without the reset, a later test's run would count as a second one and leave the
    // battle switched off.
    void TearDown() override {
        release_battle();
        reset_run_state();
        KindFixture::TearDown();
    }
    // Casting to a reference throws if the battle has some other screen, so a wrong setup fails
    // here at once.
    dunvel::testing::fake_screen& screen() { return dynamic_cast<dunvel::testing::fake_screen&>(*battle().presentation.screen); }
    std::shared_ptr<player_unit_t> player_at(int32_t x, int32_t z) {
        return own(std::make_shared<player_unit_t>(init_of(kHero, 0x01, x, z)));
    }
    std::shared_ptr<enemy_unit_t> enemy_at(int32_t x, int32_t z, uint32_t type) {
        return own(std::make_shared<enemy_unit_t>(init_of(kEnemy, type, x, z)));
    }
    // The records of the screen as "op args", from `from` on.
    std::vector<std::string> ops(size_t from = 0) {
        std::vector<std::string> out;
        const auto& records = screen().records;
        for (size_t i = from; i < records.size(); ++i)
            out.push_back(records[i].op + (records[i].args.empty() ? "" : " " + records[i].args));
        return out;
    }
    // Builds the expected text from grid units with the screen's own number format, so tests can
    // name cells and still compare whole records exactly.
    static std::string world(float gx, float gz, float height) {
        const D3DXVECTOR3 w = stratum::point_to_world_at({gx, gz}, height);
        return dunvel::testing::fake_screen::fmt(w.x) + " " + dunvel::testing::fake_screen::fmt(w.y) + " " +
               dunvel::testing::fake_screen::fmt(w.z);
    }
};

// Script cells lie two below grid cells, so script (2, 2) is grid (4, 4). Directions count
// clockwise from 0 for up, in eight steps. Standing on the player's own cell, or having no
// coordinate, gives -1, while a battle without a player gives 4.
TEST_F(BattleRun, OppositeDirectionPointsFromTheCellTowardThePlayer) {
    EXPECT_EQ(opposite_dir(battle(), 0, 0, 0), 4) << "no player";
    struct Case {
        int32_t px, pz;      // the player's grid cell
        int32_t x, z, race;  // script cell and unit record
        int32_t dir;
    };
    const Case cases[] = {
        {4, 3, 2, 2, 0, 0},                                     // the player above: 0
        {5, 4, 2, 2, 0, 2},                                     // to the right: 2
        {4, 4, 2, 2, 0, -1},                                    // on the player's own cell
        {4, 5, 2, 2, 0, 4},                                     // below
        {3, 4, 2, 2, 0, 6},                                     // to the left
        {5, 5, 2, 2, 0, 3},                                     // diagonal
        {5, 4, 2, 2, kLarge, 1},                                // a two-cell record looks from (4.5, 4.5)
        {4, 4, static_cast<int32_t>(0x80000000u), 2, 0, -1},    // no coordinate: not a number
    };
    for (const Case& c : cases) {
        // The party caches its player, so both the units and the cache are cleared; otherwise a
        // case could be measured against the player of the one before.
        battle().units.clear();
        battle().party.current_player.reset();
        player_at(c.px, c.pz);
        EXPECT_EQ(opposite_dir(battle(), c.x, c.z, c.race), c.dir) << c.px << "," << c.pz << " from " << c.x << ","
                                                                    << c.z;
    }
}

// The angle is wrapped into one turn, divided by an eighth of a turn and rounded. For example pi /
// 4 + 0.3 is about 1.38 eighths and gives 1, and 5 pi / 2 wraps to pi / 2 and gives 2.
TEST_F(BattleRun, AnglesRoundIntoEightDirections) {
    constexpr float pi = std::numbers::pi_v<float>;
    EXPECT_EQ(direction_of_angle(kNaN), -1);
    EXPECT_EQ(direction_of_angle(0.0f), 0);
    EXPECT_EQ(direction_of_angle(-pi / 2.0f), 6) << "wrapped into [0, 2 pi)";
    EXPECT_EQ(direction_of_angle(2.0f * pi - 0.01f), 0) << "7.99 rounds to 8, which is 0";
    EXPECT_EQ(direction_of_angle(pi / 4.0f + 0.3f), 1);
    EXPECT_EQ(direction_of_angle(5.0f * pi / 2.0f), 2);
}

TEST_F(BattleRun, TheMpDisplayStaysWithinTheLimit) {
    on_change_mp(battle());
    EXPECT_TRUE(services.log.commands.empty()) << "no player, no display";
    player_at(3, 3);
    // Value 14 is the limit shown after the slash. Against it, 12 is shown as 10 and -3 as 0,
    // while 7 passes unchanged.
    data::set_ivalue(14, 10);
    for (const auto& [mp, shown] : {std::pair{12, "mp 10/10"}, {-3, "mp 0/10"}, {7, "mp 7/10"}}) {
        services.log.commands.clear();
        data::status_data().parsed().mp = mp;
        on_change_mp(battle());
        ASSERT_EQ(services.log.commands.size(), 1u);
        EXPECT_EQ(services.log.commands[0], shown) << mp;
    }
}

// Follows one camera through a plain look, a slow move and the return. The first look finds no
// cached player and regards the origin with id 0, although a player stands on the floor.
TEST_F(BattleRun, TheCameraLooksAtThePlayerAndRestoresTheFieldAfterASlowMove) {
    const auto player = player_at(4, 7);
    const std::string at = world(4.0f, 7.0f, kNaN) + " id " + std::to_string(player->id());
    // Mode 0 reads the cached player without refreshing the cache.
    EXPECT_TRUE(look_boss(battle(), {0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0.0f}));
    EXPECT_EQ(ops().at(1), "regard_at 0 0 0 id 0 t 0");
    // This question fills the cache, so the same call just below now regards the player. Leaving
    // it out would repeat the origin.
    ASSERT_TRUE(battle().party.current_player_unit());
    const size_t start = screen().records.size();

    // Mode 0 with every value left out: the end of the regard and the regard alone.
    EXPECT_TRUE(look_boss(battle(), {0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0.0f}));
    EXPECT_EQ(ops(start), (std::vector<std::string>{"end_regard", "regard_at " + at + " t 0"}));

    // A slow move of the first camera value marks the camera changed.
    size_t mark = screen().records.size();
    // The 0.5 is the first camera value and the final 2 is the time the move takes. The regard is
    // recorded with that time, and the value itself follows as a third record.
    EXPECT_TRUE(look_boss(battle(), {0, kNaN, kNaN, kNaN, 0.5f, kNaN, kNaN, kNaN, kNaN, 2.0f}));
    const auto moved = ops(mark);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[1], "regard_at " + at + " t 2");
    EXPECT_EQ(moved[2].rfind("light_value 0.5 ", 0), 0u) << moved[2];
    EXPECT_EQ(battle().switches.camera_changed, 1);

    // The next look at the player brings the field's camera back and clears the mark.
    mark = screen().records.size();
    // The mark left by the slow move is what makes this look restore the light values too;
    // clearing it afterwards means the field's camera is back in force.
    EXPECT_TRUE(look_player(battle(), 0.5));
    const auto back = ops(mark);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0], "end_regard");
    EXPECT_EQ(back[1], "light_pair nan nan t 0.5");
    EXPECT_EQ(back[2], "regard_at " + world(4.0f, 7.0f, kNaN) + " id " + std::to_string(player->id()) + " t 0.5");
    EXPECT_EQ(back[3].rfind("light_colour ", 0), 0u) << "a quick return: " << back[3];
    EXPECT_EQ(battle().switches.camera_changed, 0);
}

// Mode 1 fails when no boss is on the floor, but by then the regard has ended and the light
// sequence has been set up, so false does not mean that nothing happened.
TEST_F(BattleRun, TheBossCameraCentresOnTheLivingBosses) {
    // Without a boss: false, after the end of the regard and the light.
    EXPECT_FALSE(look_boss(battle(), {1, 0.0f, kNaN, 0.0f, kNaN, kNaN, 3.0f, kNaN, 0.8f, 1.0f}));
    EXPECT_EQ(ops(), (std::vector<std::string>{"end_regard", "light_sequence 0.8 range 9 t 0 1.75 0 1.75"}));
    EXPECT_TRUE(battle().switches.light_holder);

    enemy_at(9, 9, 0x100);  // an ordinary enemy does not count
    enemy_at(4, 7, 0x300);  // one boss of size 1 at (4, 7)
    const size_t mark = screen().records.size();
    // The offsets 1 and 0 are added to the boss's cell (4, 7), giving (5, 7), and the height 2
    // becomes 10 in world units. Had the ordinary enemy at (9, 9) counted, the centre would have
    // moved to (6.5, 8) before the offset.
    EXPECT_TRUE(look_boss(battle(), {1, 1.0f, 2.0f, 0.0f, kNaN, kNaN, kNaN, kNaN, kNaN, 1.0f}));
    EXPECT_EQ(ops(mark), (std::vector<std::string>{"end_regard", "regard_at " + world(5.0f, 7.0f, 10.0f) + " id 0 t 1"}));

    // Looking back at the player hands the light holder over and drops it.
    (void)look_player(battle(), 0.0);
    EXPECT_FALSE(battle().switches.light_holder);
}

// Each bit of the byte chooses a kind of thing to mark, and the result is a set of object ids. The
// floor holds one trap, one enemy and the player, so 0x05 gives the trap alone, 0x02 the enemy
// alone and 0x08 nothing.
TEST_F(BattleRun, TheFloorStartRevealMarksByItsByte) {
    battle();
    ltrap_init_t trap;
    trap.system = &battle();
    trap.id = take_object_id(counter);
    trap.info = info::find_unitinf(kTrap);
    trap.x = 2;
    trap.z = 2;
    const auto t = std::make_shared<ltrap_t>(trap);
    // Traps belong to the floor's lowers and not to the units map, so this one is entered there by
    // hand.
    ASSERT_TRUE(battle().lowers.insert(t));
    const auto enemy = enemy_at(5, 5, 0x100);
    player_at(1, 1);

    EXPECT_EQ(floor_start_marks(battle(), 0x05), (std::set<int32_t>{static_cast<int32_t>(t->id())}))
        << "the radar and the traps, not items or enemies";
    EXPECT_EQ(floor_start_marks(battle(), 0x02), (std::set<int32_t>{static_cast<int32_t>(enemy->id())}));
    EXPECT_TRUE(floor_start_marks(battle(), 0x08).empty());
}

// A passive-110 row's growth: level + amount, capped by the maximum, and at
// least 1 below it.
TEST(PassiveItemLevel, GrowsToTheMaximumAndNeverBelowOne) {
    struct Case {
        float level, amount, maximum, grown;
    };
    // The maximum wins even over a level already above it: 100 with a maximum of 60 comes down to
    // 60. Small or negative results are lifted to 1, as with 0 + 0.5 and 3 - 10, while 40 - 10
    // stays 30.
    const Case cases[] = {{0.0f, 25.0f, 100.0f, 25.0f}, {90.0f, 25.0f, 100.0f, 100.0f}, {100.0f, 25.0f, 60.0f, 60.0f},
                          {0.0f, 0.5f, 100.0f, 1.0f},   {3.0f, -10.0f, 100.0f, 1.0f}, {40.0f, -10.0f, 100.0f, 30.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(passive_item_level(c.level, c.amount, c.maximum), c.grown) << c.level << " + " << c.amount;
}

// A carry needs a selected item and an existing unit. Success clears the selection and failure
// keeps it, which is why the call after the unknown unit 999 works without selecting again.
TEST_F(BattleRun, AnEnemyCarriesTheSelectedItemAndOnlyABossCarriesMore) {
    const auto ordinary = enemy_at(3, 3, 0x100);
    const auto boss = enemy_at(6, 6, 0x300);
    const int32_t ordinary_id = static_cast<int32_t>(ordinary->id()), boss_id = static_cast<int32_t>(boss->id());
    // The predicate returns false for each item, so the search never stops early and visits the
    // whole load; the counting happens on the way.
    const auto count = [](const enemy_unit_t& e) {
        int n = 0;
        (void)e.any_carried_item([&n](const data::item_t&) { return ++n, false; });
        return n;
    };
    data::item_t goods(info::find_unitinf(kGoods), 2);
    goods.count_or_owner = 3;

    EXPECT_FALSE(carry_enemy(battle(), ordinary_id)) << "nothing selected";
    data::select_detached_item(goods);
    EXPECT_FALSE(carry_enemy(battle(), 999)) << "no such unit";
    EXPECT_TRUE(carry_enemy(battle(), ordinary_id));
    EXPECT_EQ(data::item_selection().detached, nullptr) << "the selection is cleared";
    EXPECT_EQ(count(*ordinary), 1);

    data::select_detached_item(goods);
    EXPECT_FALSE(carry_enemy(battle(), ordinary_id)) << "an ordinary enemy already carrying";
    EXPECT_NE(data::item_selection().detached, nullptr) << "the selection stays";
    EXPECT_TRUE(carry_enemy(battle(), boss_id));
    // The boss's first carry used up the selection, so the item has to be selected again before
    // the second.
    data::select_detached_item(goods);
    EXPECT_TRUE(carry_enemy(battle(), boss_id)) << "a boss carries again";
    EXPECT_EQ(count(*boss), 2);
}

// Initialising leaves the process stopped, with mode 0 and updates off. The first run switches it
// on and brings it to the top; later runs still succeed but leave the switches as they find them.
TEST_F(BattleRun, OnlyTheFirstRunOfTheProgramSwitchesTheBattleOn) {
    EXPECT_FALSE(run()) << "no battle process";
    ASSERT_TRUE(initialize_battle(false, true));
    auto* body = battle_process().kind_body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->mode, 0);
    EXPECT_EQ(body->update_enabled, 0);

    EXPECT_TRUE(run());
    EXPECT_TRUE(first_run_done());
    EXPECT_EQ(body->mode, 1);
    EXPECT_EQ(body->update_enabled, 1);
    EXPECT_EQ(body->draw_enabled, 0) << "drawing is the script's to switch on";
    EXPECT_EQ(running_system()->switches.run_started, 1);
    EXPECT_EQ(ProcessStack().back(), body) << "brought to the top";

    // Switches the battle off between the runs, so that the second one would show if it turned
    // anything back on.
    set_active(false, false);
    EXPECT_TRUE(run());
    EXPECT_EQ(body->mode, 0) << "a second run leaves the switches to the script";
    EXPECT_EQ(body->update_enabled, 0);
}

// Opening a floor queues its caption, a wait, a callback and the overlays, and leaves a status
// refresh pending. The main object is not made at that point: the screen holds a drive callback,
// and calling it makes the object.
TEST_F(BattleRun, RunningWithAPlayerOpensTheFloorAndDrivesTheMainObject) {
    // The leader's first arrival plays the moved handlers' orders before the
    // opening; this test looks at the opening alone.
    const dunvel::scoped_hook follow(&set_move_follow, nullptr);
    ASSERT_TRUE(initialize_battle(false, true));
    system_t* system = running_system();
    auto& shown = dynamic_cast<dunvel::testing::fake_screen&>(*system->presentation.screen);
    // The two settings the opening should pick up: the rain overlay, and value 5, which is handed
    // to the screen as its radar setting.
    system->switches.floor_overlays.rain = 1;
    data::set_ivalue(5, 2);
    unit_init_t init = make_unit_init(system, counter, info::find_unitinf(kHero), 3, 3, 4, 0x01, {1, 2, 3, 4});
    const auto player = std::make_shared<player_unit_t>(init);
    system->units[static_cast<int32_t>(player->id())] = player;

    run_battle(*system);
    std::vector<std::string> opened;
    // Keeps the opening's own records and drops the rest, such as camera moves, so the comparison
    // fixes their order without depending on the others.
    for (const auto& r : shown.records)
        if (r.op == "caption" || r.op == "wait_time" || r.op == "callback" || r.op == "rain")
            opened.push_back(r.op + (r.args.empty() ? "" : " " + r.args));
    EXPECT_EQ(opened, (std::vector<std::string>{"caption", "wait_time 3", "callback", "rain 1 1"}));
    EXPECT_EQ(shown.radar, 2);
    EXPECT_TRUE(status_refresh_pending());
    ASSERT_EQ(shown.drives.size(), 1u);
    ASSERT_TRUE(shown.drives[0]);
    EXPECT_TRUE(system->driver.expired());
    shown.drives[0]();
    EXPECT_FALSE(system->driver.expired()) << "the driving wait made the main object";
}

// The story that ran a floor gets the top back once the battle has its
// result, its main object has gone and the screen has played everything
// out; the battle process stays below it, stopped.
TEST_F(BattleRun, AFinishedFloorHandsTheTopBackToTheStory) {
    // Made before the battle so that it lies beneath it on the process stack; it is the process
    // that should surface when the battle lets go.
    CProcess story("Script");
    ASSERT_TRUE(initialize_battle(false, true));
    system_t* system = running_system();
    auto& shown = dynamic_cast<dunvel::testing::fake_screen&>(*system->presentation.screen);
    unit_init_t init = make_unit_init(system, counter, info::find_unitinf(kHero), 3, 3, 4, 0x01, {1, 2, 3, 4});
    const auto player = std::make_shared<player_unit_t>(init);
    system->units[static_cast<int32_t>(player->id())] = player;
    ASSERT_TRUE(run());
    auto* body = battle_process().kind_body();
    ASSERT_EQ(ProcessStack().back(), body);
    ASSERT_EQ(shown.drives.size(), 1u);
    shown.drives[0]();
    ASSERT_FALSE(system->driver.expired());

    advance_info info;
    info.running = info.enabled = info.active = info.on_top = 1;
    // Goes through the system's advancers, the path on which the end of the floor is noticed. The
    // test then removes one obstacle at a time, and a step after each shows that the battle keeps
    // the top until the last is gone.
    const auto step = [&] { system->advancers().advance_all(info); };
    step();
    EXPECT_EQ(ProcessStack().back(), body) << "no result: the floor goes on";
    // A result alone does not end the floor, since the main object may still have work to do.
    data::latest_result().value.latest = 4;
    step();
    EXPECT_EQ(ProcessStack().back(), body) << "the main object still runs";
    (void)suicider::suicide(*std::dynamic_pointer_cast<main_t>(system->driver.lock()));
    ASSERT_TRUE(system->driver.expired());
    step();
    EXPECT_EQ(ProcessStack().back(), body) << "the caption still plays";
    ASSERT_TRUE(shown.run());
    step();
    EXPECT_EQ(ProcessStack().back(), &story);
    EXPECT_EQ(body->mode, 0);
    EXPECT_EQ(body->update_enabled, 0) << "the battle is stopped";
    EXPECT_EQ(battle_process().kind_body(), body) << "and stays until the story releases it";
    // The latest result is global, so it is put back to no result; otherwise a later battle could
    // take its floor as finished.
    data::latest_result().value.latest = -1;
}

}  // namespace
}  // namespace unittest
