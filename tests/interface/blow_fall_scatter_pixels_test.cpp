// Golden images on a headless OpenGL device of three unit movers of an
// action, played by the battle screen on its actors and drawn as sprite
// figures where the figures stood, one strobe image each (earlier moments
// fainter): a unit knocked four cells along its row, a user dropped from
// height 60 onto its target cell that steps back, and three units bursting
// out of one point to their cells (a fixed seed). Skips, saying why, where
// no headless OpenGL exists.
#include "actor_fixture.h"
#include "figure_pixels.h"

#include "../../tools/sprite_text.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_steps.h"
#include "battle/orders/act_suborder.h"
#include "battle/orders/motion_parts.h"
#include "battle/orders/motion_table.h"
#include "device/d3d_app.h"
#include "device/sprite.h"
#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "interface/screen.h"
#include "platform/testing.h"
#include "puppet/sprite_body.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace blow_fall_scatter_pixels_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using platform::testing::rgba_image;
using screen_testing_pixels::no_second_t;

// Gives the one-cell rectangle at a place, as its corner and that corner plus one: cell(2, 3) is
// {2, 3, 3, 4}.
battle::unit::rect_t cell(int32_t x, int32_t y) { return {x, y, x + 1, y + 1}; }

// One drawn moment of a figure.
struct moment_t {
    // The figure's position at that moment; where() supplies it and draw() hands it unchanged to
    // the sprite body.
    D3DXVECTOR3 at;
    D3DXCOLOR tint;
    // From 0 to 1; draw() turns it into an alpha of 0 to 255 and clamps whatever lies outside.
    double opacity;
};

// SetUp builds the screen and the picture files, start_scene() adds the device and the loaded
// sprite, and draw() needs both. A test places its actors, lets a battle part queue its motion on
// the screen's drivers, collects moments while play() steps the frames, then draws them all at
// once.
struct blow_fall_scatter_pixels : actor_fixture {
    testsupport::temp_folder pictures;
    IDirect3DDevice9Ex* d = nullptr;
    SpriteData* data = nullptr;
    std::shared_ptr<Interface::screen_t> screen;
    battle::act::action_t action{nullptr};
    battle::act::motion_script_t script;
    battle::act::timing_t timing;
    std::vector<std::shared_ptr<Interface::actor_t>> actors;

    void SetUp() override {
        // The skip leaves SetUp at once, but googletest still calls TearDown, so screen, data and
        // the device may all be unset there.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
        screen = std::make_shared<Interface::screen_t>(core.get(), core.get(), &requests, nullptr);
        // A 16 x 32 figure: a light head over a white body (tints show).
        rgba_image image;
        image.width = 16;
        image.height = 32;
        for (unsigned y = 0; y < 32; ++y)
            for (unsigned x = 0; x < 16; ++x) {
                // Rows 0 to 7 become 255, 210, 170, 255 and rows 8 to 31 plain white. Red and
                // alpha stay full throughout.
                const uint8_t px[4] = {255, y < 8 ? uint8_t(210) : uint8_t(255), y < 8 ? uint8_t(170) : uint8_t(255),
                                       255};
                image.pixels.insert(image.pixels.end(), px, px + 4);
            }
        ASSERT_TRUE(platform::testing::save_png((pictures.path() / "mover.png").string(), image));
        // The text refers to mover.png by its bare name, so both files go into the same folder.
        // The offsets -8 and -32 are half the width and the full height of the picture, which puts
        // the origin between the feet, where the actor's floor position belongs.
        pictures.write("mover.spr", sprite_text::build("magic SPA4\ntexture mover.png 0\n"
                                                       "cell 0 1 0 0 16 32 -8 -32\n"
                                                       "animation STAND_0 p1\n"));
        // Unit 7 is the user in the blow and fall tests, so the id given to place() there has to
        // match this one.
        action.user.unit_id = 7;
        action.user.direction = 6;
        timing.end = timing.last = 1.0;
    }
    void TearDown() override {
        // The actors go before the screen that made them, and the sprite data is released while
        // the device still exists.
        actors.clear();
        screen.reset();
        if (data) data->Release();
        // Without a device, as after a skip, there is nothing further to destroy.
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        graphic_services::reset();
    }
    // The device, seen from `eye` towards `at`, and the figure's sprite.
    void start_scene(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
        d = screen_testing_pixels::start_figure_scene(false, eye, at);
        ASSERT_NE(d, nullptr);
        // The data is registered under the name "mover", which draw() uses again to create its
        // sprites.
        data = SpriteData::Create("mover");
        const std::string path = (pictures.path() / "mover.spr").string();
        ASSERT_TRUE(ISprite::LoadFile(path.c_str(), data, 1, "mover"));
    }
    // The reference stays good as more units are placed: a growing vector moves only the shared
    // pointers, not the actors. A null actor is reported with EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    Interface::actor_t& place(int32_t unit, int x, int y) {
        actors.push_back(screen->facade().implement->add_actor(init(unit, 1, x, y)));
        EXPECT_TRUE(actors.back());
        return *actors.back();
    }
    D3DXVECTOR3 where(const Interface::actor_t& actor) { return figure_of(actor).position; }

    // Steps frames of 1/60 s until every node has finished (10 s at most),
    // calling `seen` with the frame's number after each.
    template <class F> void play(const std::vector<battle::command_t>& nodes, F seen) {
        // True while at least one node is unfinished. An empty list counts as finished, so play()
        // would then step no frame.
        const auto running = [&nodes] {
            return std::any_of(nodes.begin(), nodes.end(), [](const battle::command_t& n) { return !n->finished(); });
        };
        for (int frame = 1; frame <= 600 && running(); ++frame) {
            step(1.0 / 60.0);
            seen(frame);
        }
        // Tells a real finish from a loop that ran out of its 600 frames.
        EXPECT_FALSE(running());
    }

    // Draws the moments in list order with a new sprite body for each, so the resting figures,
    // which the tests append last, come after the faint earlier ones.
    void draw(const std::vector<moment_t>& moments, float size) {
        d->BeginScene();
        for (const moment_t& m : moments) {
            puppet::sprite_t body(ISprite::Create("mover", 1), 0);
            ASSERT_NE(body.sprite(), nullptr);
            // Point filtering keeps the enlarged pixels hard-edged, without blended colours
            // between them.
            body.sprite()->filter = D3DTEXF_POINT;
            ASSERT_TRUE(body.play(string_t("STAND"), false));
            const float position[3] = {m.at.x, m.at.y, m.at.z};
            const float scale[2] = {size, size};
            // Adding 0.5 rounds to the nearest step: opacity 0.35 gives 89.25 and so 89. The clamp
            // matters because the blow test's 0.2 + 0.03 * frame passes 1 from frame 27 on.
            const int alpha = std::clamp(static_cast<int>(m.opacity * 255.0 + 0.5), 0, 255);
            // Clamping before scaling keeps a channel within its own byte. For reddish, green 0.55
            // becomes 140 and blue 0.5 becomes 128, so at full opacity the packed colour is
            // 0xFFFF8C80.
            const auto channel = [](float v) {
                return static_cast<D3DCOLOR>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
            };
            const D3DCOLOR c = (static_cast<D3DCOLOR>(alpha) << 24) | (channel(m.tint.r) << 16) |
                               (channel(m.tint.g) << 8) | channel(m.tint.b);
            body.update(nullptr, position, scale, 0, 0, std::numeric_limits<float>::quiet_NaN(), c);
            const no_second_t param;
            for (int pass = 1; pass <= 6; ++pass)
                body.draw(render::pass_info_t{nullptr, pass, 1, false, false}, alpha, param);
        }
        d->EndScene();
    }
};

// White marks where a unit came to rest. The tints mark the moments on the way and, in the blow
// test, the user who stands by.
const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
const D3DXCOLOR reddish(1.0f, 0.55f, 0.5f, 1.0f);
const D3DXCOLOR greenish(0.55f, 1.0f, 0.55f, 1.0f);
const D3DXCOLOR bluish(0.55f, 0.65f, 1.0f, 1.0f);

TEST_F(blow_fall_scatter_pixels, AUnitKnockedFourCellsSlidesAlongItsRow) {
    start_scene(D3DXVECTOR3(-7.0f, 5.0f, -26.0f), D3DXVECTOR3(-7.0f, 2.0f, 0.0f));
    Interface::actor_t& user = place(7, 1, 3);
    Interface::actor_t& struck = place(8, 2, 3);
    battle::act::subject_t& s = action.subjects.emplace_back();
    s.unit_id = 8;
    s.area = cell(2, 3);
    s.new_area = cell(6, 3);
    s.displacement = std::make_unique<battle::act::displace_t>();
    // The via point equals the new area's corner, so the path is one straight run from x 2 to x 6
    // in row 3.
    s.displacement->via_x = 6;
    s.displacement->via_y = 3;
    battle::act::blow_t blow;
    blow.cell_time = 0.1;
    const battle::act::part_t& blow_part = blow;
    // emit moves timing.end on from the 1.0 that SetUp stored, hence the 1.0 in the expected sum
    // of 1.55.
    blow_part.emit(*screen, action, 0.0, timing);
    EXPECT_NEAR(timing.end, 1.0 + 0.4 + 0.15, 1e-9) << "four cells at 0.1 s a cell and the landing";
    const battle::push_target_t lane = screen->facade().main_driver();
    const battle::push_target_t side = screen->facade().sub_driver();
    battle::act::part_lanes lanes{lane, side};
    blow_part.act(lanes, *screen, action, 0.0, timing, script, false);

    // Read after act() but before the first step; the 20 units expected below hold only if act()
    // itself has not moved the figure yet.
    const D3DXVECTOR3 home = where(struck);
    std::vector<moment_t> moments;
    play({lane->wait()}, [&](int frame) {
        if (frame % 5 == 0) moments.push_back({where(struck), reddish, 0.2 + 0.03 * frame});
    });
    EXPECT_NEAR(where(struck).x - home.x, 20.0f, 1e-3f) << "four cells of five units east";
    EXPECT_FLOAT_EQ(where(struck).y, 0.0f);
    moments.push_back({where(struck), white, 1.0});
    moments.push_back({where(user), bluish, 1.0});
    draw(moments, 7.0f);
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "blow_four_cells.png");
}

TEST_F(blow_fall_scatter_pixels, AUserDroppedFromSixtyLandsOnTheTargetAndStepsBack) {
    start_scene(D3DXVECTOR3(-5.0f, 31.0f, -100.0f), D3DXVECTOR3(-5.0f, 30.0f, 0.0f));
    Interface::actor_t& user = place(7, 2, 3);
    // Equal areas before and after mean that the action leaves the user's own cell unchanged,
    // although the drop happens three cells away at x 5.
    action.user.area_before = action.user.area_after = cell(2, 3);
    action.user.direction = 2;
    action.target_area = cell(5, 3);
    battle::act::fall_t fall;
    fall.sink_time = 1.0;
    fall.back_time = 0.5;
    fall.back_distance = 1.0f;
    const battle::act::part_t& fall_part = fall;
    const battle::push_target_t lane = screen->facade().main_driver();
    const battle::push_target_t side = screen->facade().sub_driver();
    battle::act::part_lanes lanes{lane, side};
    fall_part.act(lanes, *screen, action, 0.0, timing, script, false);

    std::vector<moment_t> moments;
    float highest = 0.0f;
    // The wait is on the side lane here, not on the main one as in the blow test.
    play({side->wait()}, [&](int frame) {
        highest = std::max(highest, where(user).y);
        if (frame % 3 == 0) moments.push_back({where(user), greenish, std::min(1.0, 0.25 + 0.01 * frame)});
    });
    // The first sample comes one step after the start, so exactly 60 cannot be demanded. A drop at
    // constant speed would lose 60 / 60 = 1 unit a frame, so the bound of 59.5 also asks for a
    // gentle start.
    EXPECT_GT(highest, 59.5f) << "dropped from height 60 (seen a frame into the fall)";
    EXPECT_LE(highest, 60.0f);
    EXPECT_FLOAT_EQ(where(user).y, 0.0f) << "on the floor at the end";
    moments.push_back({where(user), white, 1.0});
    draw(moments, 12.0f);
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "fall_from_sixty.png");
}

TEST_F(blow_fall_scatter_pixels, ThreeUnitsBurstOutOfOnePointToTheirCells) {
    start_scene(D3DXVECTOR3(-5.0f, 24.0f, -38.0f), D3DXVECTOR3(-5.0f, 2.0f, 0.0f));
    const int32_t targets[3][2] = {{1, 5}, {7, 2}, {4, 6}};
    const D3DXCOLOR tints[3] = {reddish, greenish, bluish};
    std::vector<Interface::actor_t*> units;
    battle::act::scatter_record_t record;
    // The burst point is the cell all three units are placed on in the loop below.
    record.x = 4.0f;
    record.y = 3.0f;
    for (int i = 0; i < 3; ++i) {
        units.push_back(&place(10 + i, 4, 3));
        battle::act::scatter_record_t::entry_t& entry = record.entries.emplace_back();
        // The ids 10, 11 and 12 tie each entry to the actor placed in the same turn of the loop.
        entry.unit = static_cast<uint32_t>(10 + i);
        entry.x = targets[i][0];
        entry.y = targets[i][1];
    }
    // The seed is in force for the scatter_step call alone and is cleared right after it, so the
    // fixed random source does not carry over into later tests.
    set_seed_source(20261215u);
    battle::act::chain_t lines;
    lines.a = {screen.get(), screen->facade().main_driver(), {}};
    lines.b = {screen.get(), screen->facade().sub_driver(), {}};
    timing.combine = 0.0;
    battle::act::scatter_step(*screen, lines, timing, record, 1);
    set_seed_source(std::nullopt);

    std::vector<moment_t> moments;
    std::vector<float> highest(3, 0.0f);
    play({lines.b.base->wait()}, [&](int frame) {
        for (int i = 0; i < 3; ++i) {
            highest[i] = std::max(highest[i], where(*units[i]).y);
            if (frame % 4 == 0) moments.push_back({where(*units[i]), tints[i], std::min(1.0, 0.2 + 0.012 * frame)});
        }
    });
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(highest[i], 5.0f) << "each flies above the height it leaves from";
        // The marker has to stand on the target cell too, not only the drawn figure.
        EXPECT_EQ(units[i]->marker.cell, (horizontal_t<int>{targets[i][0], targets[i][1]}));
        moments.push_back({where(*units[i]), white, 1.0});
    }
    draw(moments, 4.0f);
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "scatter_of_three.png");
}

}  // namespace blow_fall_scatter_pixels_test
