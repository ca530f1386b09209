// The reach previews on a room and its corridor: nothing without a leader,
// the ring and the line of cells from the leader in its facing, the units
// hit outlined, the downward flag, a unit outside the leader's view hidden
// for the computation and standing at its cells afterwards, and the arrow of
// an aimed line by facing and weight.
#include "reach_preview_fixture.h"


#include <cmath>
#include <memory>
#include <vector>

namespace reach_preview_test {

using namespace reach_preview_fixture;

// Works out skill reach previews on the fixture's map and compares the returned cell lists, flags
// and drawable layers with values found by hand. The leader is the origin of the shapes, so a test
// adds it before asking for a preview; with no leader the result is empty. Facing 0 points towards
// row 0, 4 towards higher rows and 2 sideways. Hiding units and installing an arrow maker change
// state outside the returned result, so the tests check that the units are put back and restore
// the earlier maker themselves.
class ReachPreview : public ReachPreviewFixture {};

TEST_F(ReachPreview, WithoutALeaderEveryPreviewIsEmpty) {
    const info::skillinf_t ring = info::find_skillinf(kRingSkill);
    for (const preview_result_t& r : {reach_preview(battle(), ring), aimed_reach_preview(battle(), ring, 0)}) {
        EXPECT_EQ(r.drawable, nullptr);
        EXPECT_FALSE(r.downward);
        EXPECT_TRUE(r.focus.empty() && r.reach.empty() && r.targets.empty());
    }
    EXPECT_EQ(leader_cell_overlay(battle()), nullptr);
}

TEST_F(ReachPreview, TheRingFocusesEveryWalkableCellAroundTheLeaderAndOutlinesTheUnitsInIt) {
    (void)add_leader(3, 1, 4);
    // One column and one row from the leader at (3, 1), so it is on the ring; the unit at (6, 4)
    // is three away both ways.
    auto enemy = plain(kEnemySide, 4, 2);
    (void)plain(kEnemySide, 6, 4);  // out of the ring
    const preview_result_t r = reach_preview(battle(), info::find_skillinf(kRingSkill));
    // Row 0 is wall: five cells of the ring are on the floor.
    EXPECT_EQ(r.focus, (std::vector<stratum::grid_no>{cell(2, 1), cell(4, 1), cell(2, 2), cell(3, 2), cell(4, 2)}));
    EXPECT_TRUE(r.reach.empty()) << "unaimed, every cell is the focus";
    EXPECT_EQ(r.targets, std::vector<stratum::grid_no>{cell(4, 2)});
    EXPECT_FALSE(r.downward) << "row 2 is the leader's row + 1";
    ASSERT_NE(r.drawable, nullptr);
    // The reach list is empty here and its layer is still counted, so the number of layers does
    // not depend on which lists hold cells.
    EXPECT_EQ(r.drawable->layers.size(), 4u) << "grid, reach, focus, targets";
    (void)enemy;
}

TEST_F(ReachPreview, TheLineRunsAheadOfTheLeaderAndFacingDownReachesBelow) {
    (void)add_leader(3, 1, 4);
    const preview_result_t down = reach_preview(battle(), info::find_skillinf(kLineSkill));
    // The line starts at the cell ahead, not at the leader's own cell, and lists its cells from
    // near to far.
    EXPECT_EQ(down.focus, (std::vector<stratum::grid_no>{cell(3, 2), cell(3, 3), cell(3, 4)}));
    // The line ends at row 4, three below the leader's row 1. The ring ended one row below and
    // left the flag false.
    EXPECT_TRUE(down.downward);
}

TEST_F(ReachPreview, AUnitOutsideTheViewIsHiddenForTheComputationAndStandsWhereItStoodAfterwards) {
    // The leader stands in the corridor, where it sees two cells around it.
    (void)add_leader(9, 2, 4);
    auto near = plain(0, 8, 3);
    auto far = plain(0, 8, 1);
    battle().field_state.range_base = 0;
    data::status_data().range_limit_cache = 0;
    const unit::rect_t far_area = far->cell_area();
    {
        // The leader is at (9, 2) and the units at (8, 3) and (8, 1), each one column and one row
        // away, so a limit of two cells keeps both in view.
        const std::optional<view_limit_t> limit = leader_view_limit(battle());
        ASSERT_TRUE(limit.has_value()) << "a corridor limits the view";
        hidden_units_t hidden(battle(), info::find_skillinf(kOutsiders), limit);
        EXPECT_EQ(hidden.size(), 0u) << "both are within two cells";
    }
    far->restore_area({1, 1, 2, 2});  // far away in the room
    const unit::rect_t moved = far->cell_area();
    {
        // The guard lives only in this block. Its destructor restores the cells, so the comparison
        // with the saved area has to come after the closing brace.
        hidden_units_t hidden(battle(), info::find_skillinf(kOutsiders), leader_view_limit(battle()));
        EXPECT_EQ(hidden.size(), 1u);
        // A hidden unit is not removed; its cell area is moved to kHiddenCoordinate, and that is
        // what code reading its cells gets while the guard lives.
        EXPECT_EQ(far->cell_area().x0, kHiddenCoordinate);
        EXPECT_EQ(near->cell_area().x0, 8);
    }
    EXPECT_EQ(far->cell_area(), moved) << "put back by the guard";
    const preview_result_t r = reach_preview(battle(), info::find_skillinf(kOutsiders));
    EXPECT_EQ(far->cell_area(), moved);
    EXPECT_TRUE(r.targets.empty()) << "units outside the party count only for their reach, not as targets";
    (void)far_area;
}

TEST_F(ReachPreview, AnAimedLineFacingDownAlwaysReachesBelowAndDrawsItsArrow) {
    (void)add_leader(3, 1, 4);
    (void)plain(kEnemySide, 3, 3);
    const preview_result_t r = aimed_reach_preview(battle(), info::find_skillinf(kAimedSkill), 0);
    EXPECT_TRUE(r.downward);
    // The line covers (3, 2), (3, 3) and (3, 4). The first is nearer but empty, so the aim falls
    // on the enemy's cell, two ahead of the leader.
    EXPECT_EQ(r.aim, cell(3, 3)) << "the nearest reached cell of a unit";
    EXPECT_EQ(r.focus, std::vector<stratum::grid_no>{cell(3, 3)});
    // The aimed cell moves to the focus and is left out of the reach, so the two lists share no
    // cell.
    EXPECT_EQ(r.reach, (std::vector<stratum::grid_no>{cell(3, 2), cell(3, 4)}));
    ASSERT_NE(r.drawable, nullptr);
    EXPECT_EQ(r.drawable->layers.size(), 5u) << "the arrow follows the four layers";
}

TEST_F(ReachPreview, AnInstalledArrowMakerDrawsTheAimedArrowInTheBattlesRenderList) {
    (void)add_leader(3, 1, 4);
    struct made_t {
        core::has_3d_t* layer;
        D3DXVECTOR3 start, end;
        float height;
    };
    // The lambda captures nothing, so what it fills must have static storage. The vector then
    // outlives the test body and is cleared before use.
    static std::vector<made_t> made;
    made.clear();
    // The setter returns the maker installed before. It is put back before the ASSERT lines,
    // because a failing ASSERT leaves the test at once and would keep this maker installed for
    // later tests.
    const auto previous = set_preview_arrow_maker(
        [](core::has_3d_t& layer, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
           float height) -> std::shared_ptr<void> {
            made.push_back({&layer, start, end, height});
            return std::make_shared<int>(0);
        });
    const preview_result_t r = aimed_reach_preview(battle(), info::find_skillinf(kAimedSkill), 0);
    (void)set_preview_arrow_maker(previous);
    ASSERT_EQ(made.size(), 1u);
    // The cell and facing repeat those given to add_leader. No unit stands on the line, so the
    // arrow follows from skill, cell and facing alone.
    const arrow_t expected = aimed_arrow(info::find_skillinf(kAimedSkill), {3, 1}, 4);
    EXPECT_EQ(made[0].layer, static_cast<core::has_3d_t*>(&battle()));
    EXPECT_EQ(made[0].start, expected.start);
    EXPECT_EQ(made[0].end, expected.end);
    EXPECT_FLOAT_EQ(made[0].height, expected.head);
    ASSERT_NE(r.drawable, nullptr);
    EXPECT_EQ(r.drawable->layers.size(), 5u) << "the made arrow is the fifth layer";
    (void)reach_preview(battle(), info::find_skillinf(kAimedSkill));
    EXPECT_EQ(made.size(), 1u) << "an unaimed preview has no arrow";
}

TEST_F(ReachPreview, TheArrowsLengthFollowsFacingAndWeight) {
    // Traced for weight 1: up 3.85 x 0.8 - 0.35 = 2.73 cells, down 3.85 x 1.2 - 0.35 = 4.27,
    // sideways 3.5. At weight 0.5 the 3.1 is under both caps, so up and down both give 2.75. The
    // head is 7.5 times the weight.
    struct Case {
        int32_t skill;
        int32_t dir;
        float cells;  // from the start at 0.35 to the end
        float head;
    };
    // Weight 1: 4 - 0.15 = 3.85, x 0.8 up, x 1.2 down; weight 0.5: 4 - 0.9 = 3.1, at most 4 up and 3.75 down.
    const Case cases[] = {
        {kAimedSkill, 0, 3.85f * 0.8f - 0.35f, 7.5f}, {kAimedSkill, 4, 3.85f * 1.2f - 0.35f, 7.5f},
        {kAimedSkill, 2, 3.85f - 0.35f, 7.5f},        {kShortAimed, 0, 3.1f - 0.35f, 3.75f},
        {kShortAimed, 4, 3.1f - 0.35f, 3.75f},
    };
    for (const Case& c : cases) {
        const arrow_t arrow = aimed_arrow(info::find_skillinf(c.skill), {3, 1}, c.dir);
        const D3DXVECTOR3 d = arrow.end - arrow.start;
        // Only x and z are measured, so a height difference between the ends does not count; the
        // cell size turns cells into world units.
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.z * d.z), c.cells * stratum::world_cell_size, 1e-3)
            << std::hex << c.skill << std::dec << " dir " << c.dir;
        EXPECT_FLOAT_EQ(arrow.head, c.head);
    }
    EXPECT_FLOAT_EQ(aimed_arrow(info::find_skillinf(kAimedSkill), {3, 1}, 0).scale, 1.0f);
}

TEST_F(ReachPreview, TheLeadersCellOverlayIsItsOwnCell) {
    (void)add_leader(3, 1, 4);
    EXPECT_NE(leader_cell_overlay(battle()), nullptr);
}

}  // namespace reach_preview_test
