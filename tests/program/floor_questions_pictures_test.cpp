// The first floor as the player sees it, in three frames: a floor with a
// slime, an item, a revealed pressure plate and the stairs in view; the
// stairs' question with its Yes and No rows; the defeat's question with its
// rows. The default run plays each on the null device and checks the
// screen's own record: each unit's and floor object's actor stands at its
// cell with its figure, and the fonts were handed the questions' rows. The
// same plays drawn at 1280 x 720 through headless OpenGL are compared with
// their golden frames only when DV_FLOOR_PICTURES is set (the CTest test
// program.floor_question_pictures sets it).
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "device/d3d_app.h"
#include "interface/actors/actor.h"
#include "interface/hud/cockpit.h"
#include "interface/hud/radar.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "platform/testing.h"
#include "support/drawn_text_recorder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <string>
#include <vector>

namespace floor_questions_pictures_test {

using namespace playtest;
using namespace demo_steps;
namespace battle = dunvel::battle;

constexpr int32_t kSlime = 100, kTonic = 0x2000302, kPlate = 0x1000A28;

cell_t stairs_cell() {
    for (const auto& entry : battle::lowers_of(*battle::running_system()).entries())
        if (entry.object && entry.object->info_id() == kStairs) return {entry.object->x, entry.object->z};
    return {-1, -1};
}

dunvel::Interface::implement_t* screen_implement() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw : nullptr;
}

// What is wrong with the actor of `id` standing at `cell`; empty when it is shown there.
std::string actor_fault(uint32_t id, cell_t cell, const std::string& what) {
    const auto actor = screen_implement()->find_actor(static_cast<dunvel::gameid::UNIT_ID>(id));
    if (!actor) return what + ": no actor";
    if (!actor->puppet || !actor->puppet->has_body()) return what + ": no figure";
    if (actor->marker.cell.x != cell.x || actor->marker.cell.y != cell.z)
        return what + ": drawn at " + std::to_string(actor->marker.cell.x) + "," + std::to_string(actor->marker.cell.y) +
               ", not at " + std::to_string(cell.x) + "," + std::to_string(cell.z);
    return {};
}

bool g_pictures = false;
platform::testing::rgba_image screen_frame() {
    return g_pictures ? platform::testing::d3d9_read_render_target(D3DApp::instance()->device)
                      : platform::testing::rgba_image{};
}

// The frames and what the record showed.
struct seen_t {
    platform::testing::rgba_image objects, stairs_question, defeat_question;
    std::vector<std::string> faults;
    bool stairs_rows = false, defeat_rows = false;
};
seen_t g_seen;

// A free cell `distance` cells from the player along `facing`, or none.
bool free_along(int32_t facing, int32_t distance, cell_t& out) {
    const cell_t at = cell_of(*player());
    out = {at.x + distance * kArrows[facing].step.x, at.z + distance * kArrows[facing].step.z};
    return free_cell(out);
}

// The floor's own enemies and lying items go with their actors (the items'
// pictures change from one new game to the next); the player walks up to
// one step short of the stairs; a slime, a tonic and a pressure plate shown
// as revealed are placed around it through the floor's own placement.
play_t objects_in_view(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    battle::system_t& system = *battle::running_system();
    // The floor's entry switched the radar on (the saved type 0 shows as 2).
    if (dunvel::Interface::cockpit_t* hud = screen_implement()->cockpit_raw; !hud || !hud->radar)
        g_seen.faults.push_back("no radar on the floor");
    else if (hud->radar->type != 2 || hud->radar->hidden)
        g_seen.faults.push_back("the radar of type 2 is not shown");
    {
        std::vector<uint32_t> gone_units, gone_items;
        for (const auto& [id, unit] : battle::units_of(system))
            if (unit && unit->enemy_byte() != 0) gone_units.push_back(static_cast<uint32_t>(id));
        for (const auto& entry : battle::lowers_of(system).entries())
            if (dynamic_cast<const battle::unit::litem_t*>(entry.object.get())) gone_items.push_back(entry.object->id());
        for (const uint32_t id : gone_units) {
            (void)battle::units_of(system).erase(static_cast<int32_t>(id));
            screen_implement()->erase_actor(static_cast<dunvel::gameid::UNIT_ID>(id));
        }
        for (const uint32_t id : gone_items) {
            (void)battle::lowers_of(system).remove_object(id);
            screen_implement()->erase_actor(static_cast<dunvel::gameid::UNIT_ID>(id));
        }
    }
    const cell_t stairs = stairs_cell();
    PLAY_ASSERT(stairs.x >= 0);
    for (int turn = 0; turn < 80; ++turn) {
        const cell_t at = cell_of(*player());
        if (std::abs(at.x - stairs.x) <= 1 && std::abs(at.z - stairs.z) <= 1) break;
        const arrow_t* arrow = arrow_along_way(stairs);
        PLAY_ASSERT(arrow != nullptr);
        if (after(*arrow) == stairs) break;
        STEP(d, *arrow);
    }
    PLAY_UNTIL(d, player_may_act(), 600);
    // The slime two cells away, the tonic and the plate beside the player,
    // on the first free cells going round from up.
    std::vector<cell_t> cells;
    for (int32_t facing = 0; facing < 8 && cells.size() < 3; ++facing) {
        cell_t c;
        const int32_t distance = cells.empty() ? 2 : 1;
        if (free_along(facing, distance, c) && !(c == stairs)) cells.push_back(c);
    }
    PLAY_ASSERT(cells.size() == 3);
    const auto slime =
        battle::spawner_of(system).add_enemy(dunvel::info::find_unitinf(kSlime), {cells[0].x, cells[0].z}, 4, 1,
                                             static_cast<int32_t>(0x80000000u), false, false, false, {}, false, 0);
    PLAY_ASSERT(slime.unit != nullptr);
    dunvel::data::item_t tonic(dunvel::info::find_unitinf(kTonic), 1);
    const auto item = battle::items_of(system).add_floor_item(dunvel::info::find_unitinf(kTonic),
                                                              {cells[1].x, cells[1].z}, 0, tonic, nullptr);
    PLAY_ASSERT(item.item != nullptr);
    const auto plate = battle::played_floor_of(system).add_lower_object(dunvel::info::find_unitinf(kPlate),
                                                                        {cells[2].x, cells[2].z}, 0, 1, nullptr, 0);
    PLAY_ASSERT(plate.object != nullptr);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    PLAY_UNTIL(d, player_may_act(), 600);
    for (int i = 0; i < 30; ++i) co_await d.frame();

    // By the screen's record: each placed thing, the stairs and the player at its cell.
    for (const auto& [what, id, cell] :
         std::vector<std::tuple<std::string, uint32_t, cell_t>>{{"the slime", slime.unit->id(), cells[0]},
                                                               {"the tonic", item.item->id(), cells[1]},
                                                               {"the plate", plate.object->id(), cells[2]},
                                                               {"the player", player()->id(), cell_of(*player())}})
        if (const std::string fault = actor_fault(id, cell, what); !fault.empty()) g_seen.faults.push_back(fault);
    for (const auto& entry : battle::lowers_of(system).entries())
        if (entry.object && entry.object->info_id() == kStairs)
            if (const std::string fault = actor_fault(entry.object->id(), stairs, "the stairs"); !fault.empty())
                g_seen.faults.push_back(fault);
    g_seen.objects = screen_frame();

    // The stairs' question, answered No.
    WALK_ONTO(d, stairs);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    {
        dunvel::testing_support::drawn_text_recorder drawn;
        for (int i = 0; i < 30; ++i) co_await d.frame();
        g_seen.stairs_rows = drawn.drew_since(0, "  Take the stairs down? The way back up is lost once you go.") &&
                             drawn.drew_since(0, "  Yes, go down") && drawn.drew_since(0, "  No");
    }
    g_seen.stairs_question = screen_frame();
    d.tap(kDown);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, player_may_act(), 600);

    // The defeat: the player at 1 HP, the slime's blow fells it; the lose question.
    for (int turn = 0; turn < 60 && dunvel::data::latest_result().value.latest != 3; ++turn) {
        (void)player()->set_hp(1.0, false);
        const uint32_t started = player_turn();
        // A turn waited: Space held with Enter.
        d.press(kSpace);
        co_await d.frame();
        d.tap(kEnter);
        PLAY_UNTIL(d, dunvel::data::latest_result().value.latest == 3 || player_turn() != started, 240);
        d.release(kSpace);
        PLAY_UNTIL(d, dunvel::data::latest_result().value.latest == 3 || player_may_act(), 600);
    }
    PLAY_ASSERT(dunvel::data::latest_result().value.latest == 3);
    PLAY_UNTIL(d, main_object() == nullptr || !main_object()->wait_list.empty(), 900);
    {
        dunvel::testing_support::drawn_text_recorder drawn;
        for (int i = 0; i < 30; ++i) co_await d.frame();
        g_seen.defeat_rows = drawn.drew_since(0, "  Hina has fallen. Look back over the battle log?") &&
                             drawn.drew_since(0, "  Yes, show the log") && drawn.drew_since(0, "  No");
    }
    g_seen.defeat_question = screen_frame();
}

class FloorObjectsInView : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_seen = {};
    }
};

TEST_F(FloorObjectsInView, EachThingAtItsCellAndEachQuestionWithItsRows) {
    driver_t driver(&objects_in_view);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_seen.faults.empty()) << ::testing::PrintToString(g_seen.faults);
    EXPECT_TRUE(g_seen.stairs_rows) << "the stairs' question and its Yes and No rows drawn";
    EXPECT_TRUE(g_seen.defeat_rows) << "the defeat's question and its Yes and No rows drawn";
}

class FloorQuestionPictures : public floor_pictures_test {
protected:
    void SetUp() override {
        floor_pictures_test::SetUp();
        if (IsSkipped()) return;
        g_pictures = true;
        g_seen = {};
    }
    void TearDown() override {
        g_pictures = false;
        demo_program_test::TearDown();
    }
};

using dunvel::testing_support::screen_rect;

// The radar's dot blinks on a clock of its own.
const screen_rect kRadar{1160, 625, 1280, 710};
// How far a pixel seen to scatter between runs may drift, a channel.
constexpr int kScatterSteps = 16;

void expect_like_golden(const platform::testing::rgba_image& actual, const char* name,
                        const std::vector<screen_rect>& left_out) {
    dunvel::testing_support::expect_like_golden_with_scatter(actual, name, kScatterSteps, left_out);
}

TEST_F(FloorQuestionPictures, TheObjectsAndTheQuestions) {
    driver_t driver(&objects_in_view);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_seen.faults.empty()) << ::testing::PrintToString(g_seen.faults);
    ASSERT_EQ(g_seen.objects.width, 1280u);
    ASSERT_EQ(g_seen.stairs_question.width, 1280u);
    ASSERT_EQ(g_seen.defeat_question.width, 1280u);
    expect_like_golden(g_seen.objects, "floor_objects_in_view.png", {kRadar});
    expect_like_golden(g_seen.stairs_question, "floor_stairs_question.png", {kRadar});
    expect_like_golden(g_seen.defeat_question, "floor_defeat_question.png", {kRadar, {380, 140, 500, 210}});
}

// The comparison itself, on the pinned frame and its mask: the frame passes
// with its scattering pixels drifted within the allowance, and fails with
// the "No" of its question moved 1 to 3 pixels or a faint 1-pixel line drawn
// across it, changes a 4 x 4 block's mean can hide.
TEST(FloorGoldenFrames, AMovedGlyphOrAThinLineFails) {
    using dunvel::testing_support::compare_with_scatter;
    const std::string path = std::string(DV_FIXTURES "/golden/floor_stairs_question.png");
    const platform::testing::rgba_image golden = platform::testing::load_png(path);
    const platform::testing::rgba_image mask =
        platform::testing::load_png(std::string(DV_FIXTURES "/golden/floor_stairs_question.scatter.png"));
    ASSERT_EQ(golden.width, 1280u);
    ASSERT_EQ(mask.pixels.size(), golden.pixels.size());
    const auto at = [&](unsigned x, unsigned y, unsigned c) { return (size_t(y) * golden.width + x) * 4 + c; };

    EXPECT_EQ(compare_with_scatter(golden, mask, golden, kScatterSteps, {kRadar}).off, 0u);
    // Every pixel drifted by the most allowed, up or down: a scattering one
    // by the scatter allowance, a steady one as another processor rounds it.
    platform::testing::rgba_image drifted = golden;
    size_t scattering = 0;
    for (unsigned y = 0; y < golden.height; ++y)
        for (unsigned x = 0; x < golden.width; ++x) {
            const bool scatters = mask.pixels[at(x, y, 0)] != 0;
            scattering += scatters ? 1 : 0;
            const int steps = scatters ? kScatterSteps : dunvel::testing_support::kSteadySteps;
            for (unsigned c = 0; c < 3; ++c) {
                uint8_t& v = drifted.pixels[at(x, y, c)];
                v = v >= steps ? uint8_t(v - steps) : uint8_t(v + steps);
            }
        }
    EXPECT_GT(scattering, 0u) << "the mask marks the floor's scattering pixels";
    EXPECT_EQ(compare_with_scatter(golden, mask, drifted, kScatterSteps, {kRadar}).off, 0u);

    // The "No" row's word stands inside this rectangle.
    const screen_rect no{286, 376, 324, 404};
    for (unsigned shift : {1u, 2u, 3u}) {
        platform::testing::rgba_image moved = golden;
        for (unsigned y = no.y0; y < no.y1; ++y)
            for (unsigned x = no.x0 + shift; x < no.x1; ++x)
                for (unsigned c = 0; c < 3; ++c) moved.pixels[at(x, y, c)] = golden.pixels[at(x - shift, y, c)];
        EXPECT_GT(compare_with_scatter(golden, mask, moved, kScatterSteps, {kRadar}).off, 0u)
            << "\"No\" moved " << shift << " px to the right";
    }
    platform::testing::rgba_image lined = golden;
    for (unsigned x = 300; x < 980; ++x)
        for (unsigned c = 0; c < 3; ++c) {
            uint8_t& v = lined.pixels[at(x, 345, c)];
            v = v >= 128 ? uint8_t(v - 12) : uint8_t(v + 12);
        }
    EXPECT_GT(compare_with_scatter(golden, mask, lined, kScatterSteps, {kRadar}).off_exact, 0u) << "a faint line";
}

}  // namespace floor_questions_pictures_test
