// The actor: creation from an init record and its table record, figure
// building by kind, position, height fade, scale modifiers, markers,
// rebuild, pose names, the residuum, and an actor without a figure.
#include "actor_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace actor_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::actor_t;

using actor_test = actor_fixture;

// Races: 1 a unit figure, 2 the item figure, 3 a model (ENEMY), 4 a model
// (OBJ) with a passive, 5 an effect figure, 6 marker kind 3 and fixed facing.
const char* const rows =
    "1 \"S\" 9  \"\"      \"\"     0    0 1.5 0   0    2 nan nan 0\n"
    "2 \"S\" -1 \"\"      \"\"     0    0 1   0   0    0 1   1   0\n"
    "3 \"M\" 0  \"golem\" \"\"     0.5  0 1   0.4 0.25 0 2   3   0\n"
    "4 \"M\" 0  \"crate\" \"idle\" -1   0 2   0   0    0 1   1   0\n"
    "5 \"E\" 42 \"\"      \"\"     3    4 2   0   0    0 1   1   0\n"
    "6 \"S\" 7  \"\"      \"\"     0    0 1   0   0    0 1   1   0x18\n";

TEST_F(actor_test, FiguresAreBuiltByKindWithTheirPlacement) {
    load(rows);
    auto a = add(10, 1), b = add(11, 2), c = add(12, 3), d = add(13, 4), e = add(14, 5);
    ASSERT_TRUE(a && b && c && d && e);
    EXPECT_EQ(figures.requests, (std::vector<std::string>{"S UNIT\\CH009 1.5 quick", "S BATTLE\\ITEM 1 quick",
                                                          "M ENEMY\\golem 1 quick", "M OBJ\\crate 2 quick",
                                                          "E 42 2 3 4 own-layer"}));
    // Lift, depth, threshold, base values and the locater point.
    auto& golem = figure_of(*c);
    EXPECT_EQ(golem.offset, D3DXVECTOR3(0.0f, 0.4f, 0.25f));
    EXPECT_EQ(golem.threshold, 0.01f);
    EXPECT_EQ(golem.figure_value(), 0.0f);
    EXPECT_EQ(golem.base_b, 1.0f);
    EXPECT_EQ(golem.locater, D3DXVECTOR3(0.0f, 0.0f, -0.25f));
    EXPECT_EQ(figure_of(*a).figure_value(), 2.0f);
    // Models get the render hook; the standing passive is started upper-cased.
    EXPECT_TRUE(golem.render_hook);
    EXPECT_FALSE(figure_of(*a).render_hook);
    EXPECT_EQ(figure_of(*d).calls.front(), "passive IDLE -2147450881 1");
    EXPECT_EQ(d->passives.size(), 1u);
    // The figure option turns the quick turn off; the unstoppable bit and
    // the init's flag set the own layer of effect figures.
    auto quiet = init(15, 5);
    quiet->shadow = 1;
    quiet->enemy = 0;
    ASSERT_TRUE(ui->implement->add_actor(quiet));
    EXPECT_EQ(figures.requests.back(), "E 42 2 3 4");
    auto still = init(16, 1);
    still->shadow = 1;
    ASSERT_TRUE(ui->implement->add_actor(still));
    EXPECT_EQ(figures.requests.back(), "S UNIT\\CH009 1.5");
}

TEST_F(actor_test, InitsWithoutRecordOrOfTheWrongKindMakeNoActor) {
    load(rows);
    EXPECT_FALSE(add(0, 1));
    EXPECT_FALSE(add(20, 99));
    auto plain = std::make_shared<battle::actor_init_t>();
    plain->unit_id = 21;
    plain->figure_key = 1;
    EXPECT_FALSE(ui->implement->add_actor(plain));
    EXPECT_FALSE(ui->implement->add_actor(nullptr));
    EXPECT_TRUE(ui->implement->actors.empty());
    EXPECT_EQ(ui->implement->actors_added, 0u);
    EXPECT_TRUE(figures.requests.empty());
}

TEST_F(actor_test, DirectionSetsTheYawAndEightKeepsTheFiguresFacing) {
    load(rows);
    figures.initial_yaw = 1.25f;
    auto seven = add(10, 1, 2, 3, 7);
    auto eight = add(11, 1, 2, 3, 8);
    auto huge = add(12, 1, 2, 3, -1);  // 0xFFFFFFFF as unsigned: no direction
    EXPECT_FLOAT_EQ(figure_of(*seven).yaw, 5.497787f);
    EXPECT_FLOAT_EQ(seven->facing, 5.497787f);
    EXPECT_EQ(figure_of(*eight).yaw, 1.25f);
    EXPECT_EQ(eight->facing, 1.25f);
    EXPECT_EQ(figure_of(*huge).yaw, 1.25f);
    // A fixed facing is 270 degrees give or take up to 60 in steps of 10.
    auto fixed = add(13, 6, 2, 3, 8);
    const float turns = (fixed->yaw - 4.712389f) / 0.17453292f;
    EXPECT_NEAR(turns, std::round(turns), 1e-3);
    EXPECT_LE(std::fabs(turns), 6.0f + 1e-3f);
    EXPECT_EQ(figure_of(*fixed).yaw, fixed->yaw);
}

TEST_F(actor_test, WideUnitStandsOffsetFromItsCell) {
    load(rows);
    auto wide = init(10, 1, 2, 3);
    wide->size = 2;
    auto actor = ui->implement->add_actor(wide);
    ASSERT_TRUE(actor);
    // Cell (2, 3) of a 10 x 8 floor.
    EXPECT_EQ(actor->logical, D3DXVECTOR3(-15.0f, 0.0f, 0.0f));
    EXPECT_EQ(actor->offset, D3DXVECTOR3(2.5f, 0.0f, -2.5f));
    EXPECT_EQ(actor->display, D3DXVECTOR3(-12.5f, 0.0f, -2.5f));
    EXPECT_EQ(figure_of(*actor).position, actor->display);
    EXPECT_EQ(actor->marker.cell, (horizontal_t<int>{2, 3}));
    // No floor map: the cell is in no room.
    EXPECT_EQ(actor->marker.room, -1);
}

TEST_F(actor_test, HeightFadesTheFigureBetweenTenAndThirty) {
    load(rows);
    auto actor = add(10, 1);
    auto& figure = figure_of(*actor);
    actor->position_watch = std::make_shared<uint8_t>(0);
    struct step_t {
        float y;
        bool has_modifier;
        double value;
    };
    const step_t steps[] = {{10.0f, false, 0.0}, {20.0f, true, 0.5}, {30.0f, true, 0.0},
                            {45.0f, true, 0.0},  {10.0f, false, 0.0}};
    for (const step_t& s : steps) {
        actor->set_position(D3DXVECTOR3(1.0f, s.y, 2.0f));
        ASSERT_EQ(actor->height_alpha != nullptr, s.has_modifier) << s.y;
        if (s.has_modifier) {
            EXPECT_EQ(*actor->height_alpha, s.value) << s.y;
        }
        EXPECT_EQ(figure.visibility().size(), s.has_modifier ? 1u : 0u) << s.y;
    }
    EXPECT_EQ(actor->display, D3DXVECTOR3(1.0f, 10.0f, 2.0f));
    EXPECT_EQ(figure.position, actor->display);
    // The same point again changes nothing: the moved byte stays clear.
    *actor->position_watch = 0;
    actor->set_position(D3DXVECTOR3(1.0f, 10.0f, 2.0f));
    EXPECT_EQ(*actor->position_watch, 0);
}

TEST_F(actor_test, ScaleFactorsMultiplyWhileTheirHoldersLive) {
    load(rows);
    auto actor = add(10, 1);
    auto& figure = figure_of(*actor);
    auto twice = actor->push_scale(2.0f);
    EXPECT_EQ(figure.scale[0], 2.0f);
    auto half = actor->push_scale(0.5f);
    EXPECT_EQ(figure.scale[0], 1.0f);
    EXPECT_EQ(figure.scale[1], 1.0f);
    twice.reset();
    actor->update_scale();
    EXPECT_EQ(figure.scale[0], 0.5f);
    EXPECT_EQ(actor->scale_modifiers.size(), 1u);
}

TEST_F(actor_test, MarkerFlagStartsWithKindThreeAndRebuildGoesBack) {
    load(rows);
    auto with_flag = init(10, 6);
    with_flag->appearance = 7;
    auto actor = ui->implement->add_actor(with_flag);
    EXPECT_EQ(actor->marker.kind, 3);
    EXPECT_EQ(actor->marker.base_kind, 7);
    ui->implement->completed.insert(10);
    actor->rebuild(static_cast<gameid::RACE_ID>(6), 1.0f, 1.0f, 0);
    EXPECT_EQ(actor->marker.kind, 7);
    // A kind past 6 is no longer completed.
    EXPECT_EQ(ui->implement->completed.count(10), 0u);
    actor->rebuild(static_cast<gameid::RACE_ID>(6), 1.0f, 1.0f, 4);
    EXPECT_EQ(actor->marker.kind, 4);
    auto done = init(11, 1);
    done->appearance = 13;
    EXPECT_EQ(ui->implement->add_actor(done)->marker.done, 1);
}

TEST_F(actor_test, RebuildMovesStateAndModifiersToTheNewFigure) {
    load(rows);
    auto actor = add(10, 1);
    auto* old_figure = &figure_of(*actor);
    auto shade = actor->push_alpha(0.25);
    actor->set_position(D3DXVECTOR3(3.0f, 0.0f, 4.0f));
    // Same race and scale: only the visibility changes.
    actor->rebuild(static_cast<gameid::RACE_ID>(1), 1.0f, 0.5f, 0);
    EXPECT_EQ(&figure_of(*actor), old_figure);
    EXPECT_EQ(old_figure->visibility(), (std::vector<double>{0.25, 0.5}));
    actor->rebuild(static_cast<gameid::RACE_ID>(3), 2.0f, 1.0f, 0);
    auto& made = figure_of(*actor);
    ASSERT_NE(&made, old_figure);
    EXPECT_EQ(made.position, old_figure->position);
    EXPECT_EQ(made.figure_value(), 2.0f);
    EXPECT_EQ(made.visibility(), (std::vector<double>{0.25}));
    EXPECT_EQ(actor->scale_ratio, 2.0f);
    EXPECT_EQ(actor->record.race(), 3);
    EXPECT_EQ(made.calls.back(), "advance 0.000000");
    // Tall 3 x figure scale y 2 x ratio 2; width 2 x 5 x 2 x 2.
    EXPECT_EQ(actor->tall_extent(), 12.0f);
    EXPECT_EQ(actor->wide_extent(), 40.0f);
    // A race without a record changes nothing.
    actor->rebuild(static_cast<gameid::RACE_ID>(99), 1.0f, 1.0f, 0);
    EXPECT_EQ(&figure_of(*actor), &made);
}

TEST_F(actor_test, PoseNames) {
    const struct {
        int32_t id;
        const char* name;
    } cases[] = {{0, ""},         {1, "STAND"},   {2, "HUNGRY"}, {8, "CAST"}, {9, "DAMAGE"}, {50, "DAMAGE"},
                 {108, "DAMAGE"}, {109, "RUN"},   {110, ""},     {-1, ""}, {INT32_MIN, ""}};
    for (const auto& c : cases) EXPECT_EQ(actor_t::pose_name(c.id).str(), c.name) << c.id;
}

TEST_F(actor_test, HungryKeepsOnePassiveUntilSwitchedOff) {
    load(rows);
    auto actor = add(10, 1);
    auto& figure = figure_of(*actor);
    actor->held.push_back(std::make_shared<int>(1));
    actor->hungry(true);
    actor->hungry(true);
    EXPECT_EQ(std::count(figure.calls.begin(), figure.calls.end(), "passive HUNGRY 2 1"), 1);
    EXPECT_EQ(figure.calls.back(), "passive HUNGRY 2 1");
    EXPECT_TRUE(actor->held.empty());
    EXPECT_EQ(figure.live_passives(), 1u);
    actor->hungry(false);
    EXPECT_EQ(figure.live_passives(), 0u);
}

TEST_F(actor_test, DestroyedActorLeavesItsFirstResiduum) {
    load(rows);
    auto first = add(10, 1, 4, 4);
    const D3DXVECTOR3 where = first->display;
    // A replacement for the same unit: the first actor goes and leaves its residuum.
    first.reset();
    auto second = add(10, 3, 6, 6);
    ASSERT_EQ(ui->implement->residua->count(10), 1u);
    EXPECT_EQ(*ui->implement->residua->at(10).display_position(), where);
    // The second actor's end keeps the first residuum.
    ui->implement->erase_actor(10);
    second.reset();
    const auto& left = ui->implement->residua->at(10);
    EXPECT_EQ(*left.display_position(), where);
    EXPECT_EQ(left.actorinf().race(), 1);
    EXPECT_EQ(left.figure_scale()[0], 1.5f);
    EXPECT_EQ(left.figure_value(), 2.0f);
}

TEST_F(actor_test, ActorWithoutAFigureSkipsEveryFigureAccess) {
    load(rows);
    figures.fail = true;
    auto actor = add(10, 4);
    ASSERT_TRUE(actor);
    EXPECT_FALSE(actor->puppet);
    actor->set_position(D3DXVECTOR3(0.0f, 20.0f, 0.0f));
    EXPECT_EQ(*actor->height_alpha, 0.5);
    actor->push_scale(2.0f);
    actor->update_scale();
    actor->hungry(true);
    actor->rebuild(static_cast<gameid::RACE_ID>(4), 3.0f, 0.5f, 0);
    EXPECT_EQ(actor->tall_extent(), 1.0f);
    EXPECT_EQ(actor->figure_scale()[0], 1.0f);
    ui->implement->erase_actor(10);
    EXPECT_FALSE(ui->implement->find_actor(10));
    actor.reset();
    EXPECT_EQ(ui->implement->residua->count(10), 1u);
}

}  // namespace
