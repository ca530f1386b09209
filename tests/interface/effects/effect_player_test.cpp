/*
 * Checks how rows of an effect table turn into played effects. Most tests write rows with
 * effects(), build a callback for a subject and its targets, run it, and then read from the shared
 * journal what was played, in which order and at which sound levels. Timing and geometry are also
 * checked directly, through effect_timing and effect_instances, without playing anything. The
 * journal keeps adding up within a test, so a test that runs several cases clears it before each
 * one. A callback does nothing until it is run, and one test depends on that gap.
 */
#include "battle_effects_fixture.h"

#include "engine/core.h"
#include "interface/effects/effect_player.h"
#include "interface/effects/screen_flash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace effect_player_test {

using namespace dunvel;
using Interface::effect_subject_t;
using screen_testing::effect_row_t;
using screen_testing::journal;
using hf = horizontal_t<float>;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fixture with one fixed subject, so that each test varies just the table row, the targets and the
// facing. Distances are counted from the point (5, 4), the low corner of the subject's rectangle,
// not from its middle.
struct EffectPlayer : screen_testing::battle_effects_fixture {
    // A subject on cell (5, 4) of the 10 x 8 floor.
    effect_subject_t subject{{5, 4, 6, 5}, 0};

    // Builds the callback without running it. The two further point lists stay empty and there is
    // no adjuster; tests that need those call the interface or effect_instances themselves. The
    // default direction 2 faces +x.
    std::shared_ptr<Interface::callback_t> effect(int32_t id, std::vector<hf> points, int32_t direction = 2) {
        return ui->effect(id, subject, direction, points, {}, {}, nullptr);
    }
    // Collects the screen flashes among the advancing nodes, in the order of the walk, which the
    // flash test relies on when it indexes the result. The pointers do not own the nodes and hold
    // only as long as the nodes live.
    std::vector<Interface::white_t*> flashes() {
        std::vector<Interface::white_t*> found;
        core->advancers().walk([&](advancer::node_t& node) {
            if (auto* white = dynamic_cast<Interface::white_t*>(&node)) found.push_back(white);
        });
        return found;
    }
    // Takes x and y in cells but the height in world units: a height of 1 cell in a table row
    // becomes 5 here.
    static D3DXVECTOR3 world(float x, float y, float height) {
        D3DXVECTOR3 p = stratum::point_to_world({x, y});
        p.y = height;
        return p;
    }
};

// The target at (8, 4) is 3 cells away, so row 1 has a travel of 3 * 0.1 = 0.3, and its times
// become 0.2 + 0.3, 0.5 + 0.3 and 1.0 + 0.3. Row 2 lacks bit 0 and reports its numbers as they
// stand. Id 3 has no row and gives four zeros.
TEST_F(EffectPlayer, TimingAddsTheTravelPerCellToTheNearestTargetOnlyWithBitZero) {
    effects({{.id = 1, .effect = 10, .flags = 0x1, .travel = 0.1, .time1 = 0.2, .time2 = 0.5, .time3 = 1.0},
             {.id = 2, .effect = 10, .travel = 0.1, .time1 = 0.2, .time2 = 0.5, .time3 = 1.0}});
    const struct {
        int32_t id;
        Interface::effect_times_t want;
    } cases[] = {{1, {0.3, 0.5, 0.8, 1.3}}, {2, {0.1, 0.2, 0.5, 1.0}}, {3, {0.0, 0.0, 0.0, 0.0}}};
    for (const auto& c : cases) {
        const Interface::effect_times_t got = Interface::effect_timing(c.id, subject, {8.0f, 4.0f});
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << "id " << c.id << " moment " << i;
    }
}

TEST_F(EffectPlayer, TheNearestTargetSetsTheTravelOfEveryInstance) {
    // Bits 0 and 3: `value` is the travel to the nearest target, 3 cells
    // away (east and west tie), not the first, 5 cells away.
    effects({{.id = 1, .effect = 10, .flags = 0x9, .travel = 0.1}});
    run(effect(1, {{10.0f, 4.0f}, {8.0f, 4.0f}, {2.0f, 4.0f}}));
    for (const auto& p : played()) EXPECT_NEAR(p.record.value.AsFloat(), 0.3f, 1e-6f);
    // Without this count the loop above would also pass if nothing had been played.
    EXPECT_EQ(played().size(), 3u);
}

// The callback object exists even for an unknown id, and just its function is empty; running it
// must be harmless.
TEST_F(EffectPlayer, AnIdWithoutARecordGivesAnEmptyCallback) {
    effects({{.id = 1, .effect = 10}});
    const auto made = effect(7, {{8.0f, 4.0f}});
    EXPECT_FALSE(made->function);
    run(made);
    EXPECT_TRUE(played().empty());
}

// One instance is heard and the others play at level 0. With no flags the first target is the
// heard one and comes last, after the silent ones and the recorded step. With 0x4000 the last
// target is heard and comes first, and the rest follow backwards. A single target needs no silent
// part, so no step is recorded, and an empty target list plays nothing.
TEST_F(EffectPlayer, OnlyTheAudibleInstanceStartsOutsideTheSilentWindow) {
    const struct {
        uint32_t flags;
        std::vector<hf> targets;
        std::vector<std::string> events;
        std::vector<float> order;  // the target x of each play, in order
        std::vector<bool> heard;
    } cases[] = {
        {0, {{2, 4}, {3, 4}, {8, 4}}, {"play 10", "play 10", "step 0 0", "play 10"}, {3, 8, 2}, {false, false, true}},
        {0x4000, {{2, 4}, {3, 4}, {8, 4}}, {"play 10", "play 10", "play 10", "step 0 0"}, {8, 3, 2}, {true, false, false}},
        {0, {{8, 4}}, {"play 10"}, {8}, {true}},
        {0, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // Plays of the previous case would otherwise count towards this one.
        journal() = {};
        effects({{.id = 1, .effect = 10, .flags = c.flags}});
        run(effect(1, c.targets));
        EXPECT_EQ(events(), c.events) << c.flags << " with " << c.targets.size();
        ASSERT_EQ(played().size(), c.order.size());
        for (size_t i = 0; i < c.order.size(); ++i) {
            const int32_t level = c.heard[i] ? 9000 : 0;
            // Turns the played position back into a cell column. The tolerance of 0.2 is well
            // below the 1 cell between neighbouring targets, so each play can be told apart.
            EXPECT_NEAR(stratum::world_x_to_grid(played()[i].record.position.x), c.order[i], 0.2f) << i;
            EXPECT_EQ(played()[i].sound_level, level) << c.flags << " play " << i;
            EXPECT_EQ(played()[i].voice_level, level) << c.flags << " play " << i;
            EXPECT_TRUE(played()[i].inherit_layer);
        }
    }
    // The silent part lowers levels that are shared, so they must be back at 9000 afterwards. The
    // layer flag, which was set during each play, must be cleared again too.
    EXPECT_EQ(sound::levels().sound, 9000);
    EXPECT_EQ(sound::levels().voice, 9000);
    EXPECT_FALSE(InheritLayerFlag());
    EXPECT_FALSE(EffectViewValid());
}

// Bit 4 makes an instance on the subject itself, so an empty target list still plays. Facing 2 is
// a heading of pi/2 and facing 4 is pi; bit 8 adds another pi. The sum stays at 2 pi and is not
// wrapped to 0.
TEST_F(EffectPlayer, ASelfInstanceWithoutTargetsFacesTheSubjectsFacing) {
    effects({{.id = 1, .effect = 10, .flags = 0x10}, {.id = 2, .effect = 10, .flags = 0x110}});
    run(effect(1, {}, 2));
    run(effect(2, {}, 4));
    ASSERT_EQ(played().size(), 2u);
    EXPECT_NEAR(played()[0].record.rotation.x, kPi / 2.0f, 1e-6f);
    EXPECT_NEAR(played()[1].record.rotation.x, kPi + kPi, 1e-5f);  // facing 4 turned by half a circle
}

// Each instance starts from the row's 2.5. If the sign were flipped on the result of the instance
// before it, the second westward play would come out as +2.5.
TEST_F(EffectPlayer, TheMirrorBitNegatesTowardNegativeHeadingsFromTheRememberedValue) {
    effects({{.id = 1, .effect = 10, .flags = 0x8000, .value = 2.5f, .value2 = 4.0f}});
    run(effect(1, {{2, 4}, {8, 4}, {1, 4}}));
    ASSERT_EQ(played().size(), 3u);
    // Played in the order second, third (silent), first.
    EXPECT_EQ(played()[0].record.value.AsFloat(), 2.5f);   // east: +pi/2
    EXPECT_EQ(played()[1].record.value.AsFloat(), -2.5f);  // west: -pi/2
    EXPECT_EQ(played()[2].record.value.AsFloat(), -2.5f);  // west again, not negated twice
    EXPECT_EQ(played()[2].record.value2.AsFloat(), 4.0f);  // bit 16 is clear
}

// Converting a double that does not fit to an integer is undefined in C++, so the limits have to
// be applied before the cast. Values that fit lose their fraction towards zero: 7.9 gives 7 and
// -7.9 gives -7.
TEST_F(EffectPlayer, ValuesMadeIntegersSaturateAndANaNBecomesZero) {
    // Bit 3 with bit 6: the travel time as an integer.
    const double travels[] = {1e20, -1e20, std::numeric_limits<double>::quiet_NaN(), 7.9, -7.9};
    const int32_t want[] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0, 7, -7};
    std::vector<effect_row_t> rows;
    for (int32_t i = 0; i < 5; ++i) rows.push_back({.id = i + 1, .effect = 10, .flags = 0x48, .travel = travels[i]});
    effects(rows);
    for (int32_t id = 1; id <= 5; ++id) run(effect(id, {{8, 4}}));
    ASSERT_EQ(played().size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(played()[i].record.value.AsInt(), want[i]) << travels[i];
}

TEST_F(EffectPlayer, InstanceGeometryFollowsTheOffsetsHeightsRingAndSwap) {
    // Half a cell behind the subject along the pair at 1 cell high, to 1
    // cell beyond the target at 2 cells; swapped with bit 1; with bit 11 the
    // end lies 2 cells from the start at 45 degrees (the end offset dropped).
    effects({{.id = 1, .effect = 10, .from_angle = kPi, .from_distance = 0.5f, .from_height = 1.0f, .to_distance = 1.0f,
              .to_height = 2.0f},
             {.id = 2, .effect = 10, .flags = 0x2, .from_angle = kPi, .from_distance = 0.5f, .from_height = 1.0f,
              .to_distance = 1.0f, .to_height = 2.0f},
             {.id = 3, .effect = 10, .flags = 0x800, .to_angle = kPi / 4.0f, .to_distance = 2.0f, .to_height = 1.0f},
             {.id = 4, .effect = 10, .flags = 0x10, .to_distance = 1.0f, .to_height = kNaN}});
    // Each component of 2 cells at 45 degrees: 2 * cos(pi/4) = sqrt(2).
    const float r = std::sqrt(2.0f);
    const struct {
        int32_t id;
        D3DXVECTOR3 from, to;
    } cases[] = {
        {1, world(4.5f, 4, 5), world(9, 4, 10)},
        {2, world(9, 4, 10), world(4.5f, 4, 5)},
        {3, world(5, 4, 0), world(5 + r, 4 + r, 5)},
        // A self pair turns its offsets from the facing (2: towards +x).
        {4, world(5, 4, 0), world(6, 4, kNaN)},
    };
    // For id 1 the start is 5 - 0.5 = 4.5 and the end 8 + 1 = 9, at heights 1 * 5 and 2 * 5. Id 3
    // measures its end from the subject, so the target at (8, 4) has no influence on it. Id 4
    // passes its NaN height through.
    for (const auto& c : cases) {
        const auto list = Interface::effect_instances(Interface::find_effectinf(c.id), subject, 2, {{8, 4}}, {}, {});
        ASSERT_EQ(list.size(), 1u);
        const float got[6] = {list[0].from.x, list[0].from.y, list[0].from.z, list[0].to.x, list[0].to.y, list[0].to.z};
        const float want[6] = {c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z};
        for (int i = 0; i < 6; ++i) {
            // NaN compares unequal to itself, so EXPECT_NEAR would fail even where NaN is the
            // expected result.
            if (std::isnan(want[i]))
                EXPECT_TRUE(std::isnan(got[i])) << c.id << " " << i;
            else
                EXPECT_NEAR(got[i], want[i], 1e-4f) << c.id << " " << i;
        }
    }
    // Cells with bit 12 (no cell: NaN), the second list with bit 13.
    effects({{.id = 1, .effect = 10, .flags = 0x1000}, {.id = 2, .effect = 10, .flags = 0x2000}});
    const auto cells = Interface::effect_instances(Interface::find_effectinf(1), subject, 2, {{8, 4}}, {},
                                                   {{1, 1}, stratum::no_cell_point});
    // One instance for each listed cell; the target at (8, 4) adds none.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].to.x, stratum::point_to_world({1, 1}).x);
    EXPECT_TRUE(std::isnan(cells[1].to.x));
    EXPECT_EQ(
        Interface::effect_instances(Interface::find_effectinf(2), subject, 2, {{8, 4}}, {{1, 1}, {2, 2}, {3, 3}}, {})
            .size(),
        3u);
}

// The two numbers are handled apart from the recipes, so nothing reaches the journal. For 65536
// the sign of `value` picks the speed (0 normal, -1 slow, 1 sudden) and `value2` is the duration
// in seconds.
TEST_F(EffectPlayer, TheTwoReservedNumbersFlashTheScreenAndFlyAnItem) {
    effects({{.id = 1, .effect = 65536, .value = 0.0f, .value2 = 0.3f},
             {.id = 2, .effect = 65536, .value = -1.0f, .value2 = 0.5f},
             {.id = 3, .effect = 65536, .value = 1.0f, .value2 = 0.5f},
             {.id = 4, .effect = 65537, .value = 0.5f, .value2 = 5.0f}});
    for (int32_t id = 1; id <= 4; ++id) run(effect(id, {{8, 4}}));
    const auto found = flashes();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->speed, Interface::ScreenFlashSpeed::normal);
    EXPECT_NEAR(found[0]->duration, 0.3, 1e-6);
    EXPECT_EQ(found[1]->speed, Interface::ScreenFlashSpeed::slow);
    EXPECT_EQ(found[2]->speed, Interface::ScreenFlashSpeed::sudden);
    // The item's size is the record's, pulled towards the camera with its start.
    ASSERT_EQ(figures.requests.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the request is left open.
    EXPECT_EQ(figures.requests[0].rfind("S BATTLE\\ITEM ", 0), 0u) << figures.requests[0];
    EXPECT_TRUE(played().empty());
}

TEST_F(EffectPlayer, AnUnregisteredEffectTheCatalogueHandsBackIsDeletedAndARegisteredOneLives) {
    // A number whose main effect the catalogue hands back.
    int32_t number = 1;
    while (!GetEffectRecipe(number) || !EffectNumberReturns(number)) ++number;
    ASSERT_LE(number, kEffectNumberCount);
    (void)SetEffectRecipe(number, &screen_testing::recording_recipe);
    effects({{.id = 1, .effect = number}});
    journal().answer = 2;
    run(effect(1, {{8, 4}}));
    EXPECT_EQ(journal().deleted, 1);
    // The journal is not cleared between the runs, so the count must stay at 1: the second effect
    // is registered and is left alone.
    journal().answer = 1;
    run(effect(1, {{8, 4}}));
    EXPECT_EQ(journal().deleted, 1);
}

TEST_F(EffectPlayer, TheAdjusterMovesTheStartPointWhenTheCallbackRuns) {
    effects({{.id = 1, .effect = 10}});
    D3DXVECTOR3 moved(1.0f, 2.0f, 3.0f);
    // The lambda holds `moved` by reference, and the value changes before the run. An adjuster
    // called while the callback was being built would have used (1, 2, 3), about 5.2 units from
    // the final point and far outside the tolerance below.
    auto made = ui->effect(1, subject, 2, {{8, 4}}, {}, {}, [&moved](D3DXVECTOR3& at) { at = moved; });
    moved = D3DXVECTOR3(4.0f, 5.0f, 6.0f);
    run(made);
    ASSERT_EQ(played().size(), 1u);
    // `target` is the start point, pulled towards the camera by half a unit at most.
    const D3DXVECTOR3 d = played()[0].record.target - moved;
    EXPECT_LE(D3DXVec3Length(&d), 0.5f + 1e-4f);
}

}  // namespace effect_player_test
