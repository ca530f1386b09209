// The actor map: the recent-lookup slots, add and erase, the informer of a
// unit, positions, extents, motion lengths and timings, the puppet cache,
// the projection of the updated actor and the room of a cell.
#include "actor_fixture.h"

#include "battle/system/system_floor.h"
#include "battle/floor/cell_room.h"
#include "engine/view_snapshot.h"
#include "support/ascii_map.h"

#include <cmath>

namespace {

using namespace dunvel;
using namespace dunvel::screen_testing;

using actor_map_test = actor_fixture;

const char* const rows =
    "1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 nan nan 0\n"
    "2 \"S\" 8 \"\" \"\" 0 0 2 0 0 0 1.5 0.5 0\n";

gameid::RACE_ID race(int32_t n) { return static_cast<gameid::RACE_ID>(n); }

// The front slot holds the unit used last. Adding 1, 2 and 3 leaves {3, 2}; finding 1, which is in
// neither slot, still succeeds and moves 3 back, giving {1, 3}.
TEST_F(actor_map_test, RecentSlotsKeepTwoUnitsAndDropTheLeastRecent) {
    load(rows);
    auto& screen = *ui->implement;
    const auto a = add(1, 1), b = add(2, 1), c = add(3, 1);
    EXPECT_EQ(screen.actors_added, 3u);
    const auto slots = [&] { return std::pair{screen.recent[0].unit, screen.recent[1].unit}; };
    EXPECT_EQ(slots(), (std::pair<uint32_t, uint32_t>{3, 2}));
    EXPECT_EQ(screen.find_actor(1), a);
    EXPECT_EQ(slots(), (std::pair<uint32_t, uint32_t>{1, 3}));
    // a, b, a, b: both stay, swapping.
    for (const auto& [unit, actor, expected] :
         {std::tuple{2u, b, std::pair<uint32_t, uint32_t>{2, 1}}, std::tuple{1u, a, std::pair<uint32_t, uint32_t>{1, 2}},
          std::tuple{2u, b, std::pair<uint32_t, uint32_t>{2, 1}}}) {
        EXPECT_EQ(screen.find_actor(unit), actor);
        EXPECT_EQ(slots(), expected);
    }
    // A third unit pushes out the one used least recently (a).
    EXPECT_EQ(screen.find_actor(3), c);
    EXPECT_EQ(slots(), (std::pair<uint32_t, uint32_t>{3, 2}));
    // Unit 0 is what an emptied slot holds, so looking it up must give no actor, just like the
    // unknown unit 9.
    EXPECT_FALSE(screen.find_actor(0));
    EXPECT_FALSE(screen.find_actor(9));
}

// Removal has two stages: erase_actor hides the figure and forgets the unit at once, while the
// residuum appears only when the last holder lets the actor go.
TEST_F(actor_map_test, ErasedUnitNoLongerAnswersAndLeavesItsResiduumWhenReleased) {
    load(rows);
    auto& screen = *ui->implement;
    auto held = add(5, 1, 1, 1);
    EXPECT_EQ(screen.effect_target(5), held.get());
    screen.erase_actor(5);
    // A command still holds the actor: it shows no more, and the unit has neither actor nor residuum.
    EXPECT_FALSE(screen.find_actor(5));
    EXPECT_EQ(screen.recent[0].unit, 0u);
    EXPECT_EQ(figure_of(*held).visibility(), (std::vector<double>{0.0}));
    EXPECT_EQ(screen.effect_target(5), nullptr);
    // An unknown unit still gets a pointer that can be read, to a position of NaN, so callers test
    // the value and not the pointer.
    EXPECT_TRUE(std::isnan(screen.position_of(5)->x));
    // Copied, not referenced, because the actor is destroyed by the reset below and the residuum
    // has to report the same place.
    const D3DXVECTOR3 where = held->display;
    held.reset();
    const Interface::action_informer_t* left = screen.effect_target(5);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(*left->display_position(), where);
    EXPECT_EQ(screen.effect_target(0), nullptr);
    // Erasing an unknown unit does nothing.
    screen.erase_actor(77);
    screen.erase_actor(0);
}

TEST_F(actor_map_test, ExtentsPositionsAndMotions) {
    load(rows);
    // The four times differ, so a reader taking the wrong one is noticed: the length is 0.75,
    // times[1] is 0.25 and times[2] is 0.5.
    figures.motions["ATTACK"] = {{0.75, 0.25, 0.5, 0.0}, true};
    auto& screen = *ui->implement;
    EXPECT_EQ(screen.actor_extent(1, 2.0f).radius, 0.0f);
    EXPECT_EQ(screen.actor_extent(1, 2.0f).height, 0.0f);
    auto plain = add(1, 1), sized = add(2, 2);
    // NaN width and tall: the defaults.
    EXPECT_EQ(screen.actor_extent(1, 2.0f).radius, 5.0f);
    // The second argument is added to the height: the default tall of 1 at scale 1, plus 2, gives
    // 3. The radius takes no such addition.
    EXPECT_EQ(screen.actor_extent(1, 2.0f).height, 3.0f);
    // Width 1.5 x 5 x scale 2; tall 0.5 x scale 2, plus 1.
    EXPECT_EQ(screen.actor_extent(2, 1.0f).radius, 15.0f);
    EXPECT_EQ(screen.actor_extent(2, 1.0f).height, 2.0f);
    EXPECT_EQ(screen.position_of(1), &plain->display);
    EXPECT_EQ(plain->shown_position().at, &plain->display);
    // A carrying hug's published position wins while it lives.
    auto carried = std::make_shared<D3DXVECTOR3>(1.0f, 2.0f, 3.0f);
    // The list does not keep its positions alive. This one is gone as soon as the statement ends,
    // and shown_position drops it from the list, which leaves one entry of the two.
    plain->carried_positions.push_back(std::make_shared<D3DXVECTOR3>());
    plain->carried_positions.insert(plain->carried_positions.begin(), carried);
    EXPECT_EQ(plain->shown_position().at, carried.get());
    EXPECT_EQ(plain->carried_positions.size(), 1u);
    carried.reset();
    EXPECT_EQ(plain->shown_position().at, &plain->display);

    EXPECT_EQ(screen.motion_length(1, "ATTACK"), 0.75);
    // An unknown motion and an unknown unit both give a length of 0, and the timing lookups below
    // answer with a default timing instead of failing.
    EXPECT_EQ(screen.motion_length(1, "JUMP"), 0.0);
    EXPECT_EQ(screen.motion_length(9, "ATTACK"), 0.0);
    EXPECT_EQ(screen.motion_timing(2, "ATTACK")->times[1], 0.25);
    EXPECT_EQ(*screen.motion_timing(9, "ATTACK"), Interface::motion_timing_t{});
    EXPECT_EQ(screen.race_motion_timing(race(2), "ATTACK").times[2], 0.5);
    EXPECT_EQ(screen.race_motion_timing(race(7), "ATTACK"), Interface::motion_timing_t{});
    (void)sized;
}

TEST_F(actor_map_test, PreloadedPuppetsAreBuiltOnceAllButInvisible) {
    load(rows);
    auto& screen = *ui->implement;
    screen.preload_puppet(race(2));
    screen.preload_puppet(race(2));
    screen.preload_puppet(race(6));
    ASSERT_EQ(figures.requests.size(), 1u);
    EXPECT_EQ(figures.requests[0], "S UNIT\\CH008 2.35099e-38 quick not-live");
    // Race 6 has no row, so it is cached as an empty entry without a figure being requested. That
    // makes two entries from a single request, and the second preload of race 2 adds neither.
    ASSERT_EQ(screen.puppet_cache->size(), 2u);
    const auto& pair = screen.puppet_cache->at(race(2));
    ASSERT_TRUE(pair && pair->figure);
    // The waiting figure is kept out of sight twice over, far below the floor and with an alpha of
    // 0.
    EXPECT_EQ(pair->figure->position, D3DXVECTOR3(0.0f, -1000.0f, 0.0f));
    EXPECT_EQ(*pair->alpha, 0.0);
    EXPECT_EQ(static_cast<dunvel::testing::recording_figure&>(*pair->figure).calls.back(), "advance 0.000000");
    EXPECT_FALSE(screen.puppet_cache->at(race(6)));
}

TEST_F(actor_map_test, UpdatedActorIsProjectedAgainstTheLookAtPoint) {
    load(rows);
    auto& screen = *ui->implement;
    EXPECT_EQ(screen.project_actors(), (std::array<float, 2>{0.0f, 0.0f}));
    auto actor = add(1, 1);
    screen.updated_actor = actor;
    auto& view = graphic::shared_view_snapshot();
    // The snapshot is shared beyond this test, so it is put back at the end. The checks in between
    // use EXPECT, which does not return early and skip that.
    const graphic::view_snapshot_t saved = view;
    view.captured.viewport = {0, 0, 100, 100, 0.0f, 1.0f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    view.captured.view = identity;
    view.captured.projection = identity;
    view.at = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    actor->display = D3DXVECTOR3(0.5f, 0.5f, 0.0f);
    const auto offset = screen.project_actors();
    // With identity matrices on a 100 x 100 viewport, x = 0.5 lands on pixel 75 and y = 0.5 on
    // pixel 25, since screen y runs downwards. The look-at point lands on (50, 50), so the offset
    // is (25, -25).
    EXPECT_FLOAT_EQ(offset[0], 25.0f);
    EXPECT_FLOAT_EQ(offset[1], -25.0f);
    view.at = actor->display;
    EXPECT_EQ(screen.project_actors(), (std::array<float, 2>{0.0f, 0.0f}));
    view = saved;
}

TEST_F(actor_map_test, CellsGiveTheirRoomAndNumber) {
    battle::floor_map_holder_t floor;
    floor.map = std::make_unique<stratum::implement_t>(nullptr, nullptr,
                                                       testsupport::ascii_generator({"#####", "#00.#", "#####"}));
    const stratum::implement_t* map = floor.map.get();
    // The expected pair is the room and the cell number, y * 5 + x on this map: cell (2, 1) is 7.
    // Walls and the '.' cell have a number but room -1. Outside cells give -1 for both, and each
    // axis needs its own check: (5, 0) would otherwise count as 5, the number of (0, 1).
    const struct {
        horizontal_t<int> cell;
        stratum::cell_room_t expected;
    } cases[] = {{{1, 1}, {0, 6}},  {{2, 1}, {0, 7}},  {{3, 1}, {-1, 8}},  {{0, 0}, {-1, 0}},
                 {{5, 0}, {-1, -1}}, {{0, 3}, {-1, -1}}, {{-1, 1}, {-1, -1}}, {stratum::no_cell_point, {-1, -1}}};
    for (const auto& c : cases)
        EXPECT_EQ(stratum::cell_room_index(map, c.cell), c.expected) << c.cell.x << "," << c.cell.y;
    // An actor keeps the room of its cell.
    load(rows);
    ui->implement->second = &floor;
    // The floor has to be set before this, because the actor takes its room from the floor when it
    // is added.
    auto actor = add(1, 1, 2, 1);
    EXPECT_EQ(actor->marker.room, 0);
    EXPECT_EQ(actor->set_cell({3, 1}), (std::array<int32_t, 2>{-1, 3}));
    EXPECT_EQ(actor->marker.room, -1);
    // The floor is a local that dies before the fixture's screen does, so the screen must let go
    // of the pointer here.
    ui->implement->second = nullptr;
}

}  // namespace
