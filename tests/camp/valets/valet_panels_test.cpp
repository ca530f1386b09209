/*
 * Checks the balloon panels that list a valet's youriki ranks and youkon abilities, first as text,
 * colours and heights, then as pictures. The build functions turn the valet's record, the texts
 * and the config values into lines; the show functions put such a panel on screen and return a
 * pointer that keeps it there. A test therefore fills the valet map and config before it builds,
 * and holds the pointer while it draws. Changes passed in are only previewed: they colour lines
 * and leave the record as it is.
 */
#include "camp/valets/valet_panels.h"

#include "app/frame/balloon.h"
#include "app/start/startup.h"
#include "data/valets.h"
#include "device/d3d_app.h"
#include "itemlike_fixture.h"
#include "support/fake_game_services.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "platform/testing.h"
#include "ui/frame_appearance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace dunvel::camp::testing {
namespace valet_panels_test {

// kRanked learns Spark, Flare and Nova at youriki ranks 1 to 3.
inline constexpr int32_t kRanked = 0x21200001, kPlain = 0x21200002;

// Both valets have a unit row, but only kRanked has a master row, which makes kPlain the valet
// without ranks.
inline constexpr const char* kUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x21100001 0x2a 0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200001 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200002 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n";

// The t columns hold the ranks 1, 2 and 3 at which the three skills are learned; the seven zero
// slots add no step.
inline constexpr const char* kMaster =
    "id:i32 :pad[4] s1:i32 f1:i16 t1:i16 x1:f32 s2:i32 f2:i16 t2:i16 x2:f32 s3:i32 f3:i16 t3:i16 x3:f32 "
    "s4:i32 f4:i16 t4:i16 x4:f32 s5:i32 f5:i16 t5:i16 x5:f32 s6:i32 f6:i16 t6:i16 x6:f32 s7:i32 f7:i16 t7:i16 "
    "x7:f32 s8:i32 f8:i16 t8:i16 x8:f32 s9:i32 f9:i16 t9:i16 x9:f32 s10:i32 f10:i16 t10:i16 x10:f32\n"
    "0x21200001 0x22000001 32767 1 1.0 0x22000002 32767 2 1.0 0x22000003 32767 3 1.0 "
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

// Youkon ability names: slot i, level j is 0x2C010000 + 256 i + j. Slot 2
// has no names; slot 1 has no level-2 name; "Beyond" sits where slot 3's
// level 256 would be.
inline constexpr const char* kTexts = R"json({
  "0": {"59": "Youriki", "101": "???", "145": "Lv", "151": "Slot %s", "286": "Fire", "287": "Water",
        "288": "Wind"},
  "1": {"555745281": "Ranked", "555745282": "Plain",
        "570425345": "Spark", "570425346": "Flare", "570425347": "Nova",
        "738263297": "Ember", "738263299": "Blaze",
        "738263809": "Gust", "738263810": "Gale", "738263811": "Storm", "738264064": "Beyond"}
})json";

// The text tests read the panel's lines directly, so they need no device. Valets are global and
// are emptied on both sides of a test.
class valet_panels_fixture : public itemlike_fixture {
protected:
    void SetUp() override {
        itemlike_fixture::SetUp();
        folder.write("btUnit", datatest::fld_file(kUnits));
        folder.write("btMaster", datatest::fld_file(kMaster));
        folder.write("btText", datatest::document(kTexts));
        // Requested after the files are written, so that the rows of this folder are read.
        info::unit_table().request_reload();
        btText::reset();
        btText::register_with_data();
        data::valets_mut().clear();
        // Rank thresholds 10, 0 (none shown), 30; three youkon levels.
        config.values = {{181, 3}, {191, 3}, {192, 10}, {194, 0}, {196, 30}};
    }
    void TearDown() override {
        data::valets_mut().clear();
        itemlike_fixture::TearDown();
    }

    // The record is filled in before the rank is set, because the rank goes to the valet found
    // under this id.
    static void add_valet(int32_t id, int32_t rank, std::array<int32_t, 4> youkon = {}) {
        data::valet_t& record = data::valets_mut()[id];
        record.id = id;
        record.level = 5;
        record.youkon = youkon;
        (void)data::set_valet_youriki_rank(id, rank);
    }

    // Each line as "part|part|...@colour".
    static std::vector<std::string> rows(const valet_panel_t& panel) {
        // Joins the parts with a bar, so an empty part still shows: a title reads "Youriki|"
        // because its second part is empty. Colour tags inside a part stay as text, while the
        // line's own colour follows the @.
        std::vector<std::string> out;
        for (const panel_line_t& line : panel.lines) {
            std::string s;
            for (size_t k = 0; k < line.parts.size(); ++k) s += (k ? "|" : "") + std::string(line.parts[k].text.view());
            char colour[16];
            std::snprintf(colour, sizeof colour, "@%08x", line.colour);
            out.push_back(s + colour);
        }
        return out;
    }

    dunvel::testing::fake_config_source config;
};

TEST_F(valet_panels_fixture, YourikiPanelNeedsAValetRecord) {
    // Id 0 and an id without a record both give null, and the show function passes the null on.
    EXPECT_EQ(build_youriki_panel(0, 0), nullptr);
    EXPECT_EQ(build_youriki_panel(kRanked, 0), nullptr) << "no record in the valet map";
    EXPECT_EQ(show_youriki_panel(kRanked, 0), nullptr);
    add_valet(kPlain, 0);
    const auto plain = build_youriki_panel(kPlain, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(rows(*plain), (std::vector<std::string>{"Youriki|@ff3f7f3f"})) << "a valet without ranks: title only";
}

TEST_F(valet_panels_fixture, YourikiLadderShowsThresholdsAndGreysWhatIsNotReached) {
    add_valet(kRanked, 1);
    const auto panel = build_youriki_panel(kRanked, 0);
    ASSERT_NE(panel, nullptr);
    // At rank 1 only Spark is reached. The others are greyed by a tag inside the text, so the
    // line's own colour stays black and the threshold beside the name is not greyed with it.
    EXPECT_EQ(rows(*panel), (std::vector<std::string>{"Youriki|@ff3f7f3f", "10|Spark@ff000000",
                                                      "|[a0a0a0]Flare@ff000000", "30|[a0a0a0]Nova@ff000000"}))
        << "a threshold of 0 leaves the number out";
    // Title: 24 * 5 / 4, three lines of 24 (font height 20 at scale 1).
    EXPECT_EQ(panel->height, 30 + 3 * 24);
    EXPECT_EQ(panel->width, 240);
    EXPECT_EQ(panel->margin, 0);
    EXPECT_EQ(panel->lines[0].measured, 0);
    EXPECT_EQ(panel->lines[1].measured, 1);
}

TEST_F(valet_panels_fixture, YourikiPreviewShowsNewlyReachedRanksInBlue) {
    add_valet(kRanked, 1);
    const auto up = build_youriki_panel(kRanked, 1);
    ASSERT_NE(up, nullptr);
    // One rank more previews rank 2, so Flare turns blue. Nova, at rank 3, lies above both the
    // present and the previewed rank, and its text carries the grey tag twice.
    EXPECT_EQ(rows(*up), (std::vector<std::string>{"Youriki|@ff3f7f3f", "10|Spark@ff000000",
                                                   "|[3f7fff]Flare@ff000000",
                                                   "30|[a0a0a0][a0a0a0]Nova@ff000000"}));
    const auto down = build_youriki_panel(kRanked, -1);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(rows(*down)[1], "10|[a0a0a0]Spark@ff000000") << "rank 1 lies above the previewed rank 0";
}

TEST_F(valet_panels_fixture, OneYoukonSlotColoursThePreviewedStep) {
    // Slot 1 holds one point, so Ember at level 1 is reached and Blaze at level 3 is not.
    add_valet(kRanked, 0, {0, 1, 0, 0});
    struct case_t {
        int32_t change, direction;
        std::vector<std::string> lines;
    };
    // With a change of 1 the slot would hold 2, but level 2 has no name, so the highest named
    // level within reach, Ember, takes the blue. A change of 2 reaches level 3 and moves the blue
    // to Blaze. A change of -1 leaves 0, so Ember is the first line out of reach and turns red.
    const std::vector<case_t> cases = {
        {0, 0, {"Slot Fire|@ff3f7f3f", "Lv|1|Ember@ff000000", "Lv|3|Blaze@ffa0a0a0"}},
        // One more: level 3 (level 2 has no name) would be the newest reached line.
        {2, 1, {"Slot Fire|@ff3f7f3f", "Lv|1|Ember@ff000000", "Lv|3|Blaze@ff3f7fff"}},
        {1, 1, {"Slot Fire|@ff3f7f3f", "Lv|1|Ember@ff3f7fff", "Lv|3|Blaze@ffa0a0a0"}},
        // One less: the first unreached line turns red.
        {-1, -1, {"Slot Fire|@ff3f7f3f", "Lv|1|Ember@ffff3f3f", "Lv|3|Blaze@ffa0a0a0"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.change);
        const std::array<int32_t, 4> changes{0, c.change, 0, 0};
        // Slot 1 alone is asked for; unlike the list of all slots, this view also shows levels not
        // yet reached, in grey.
        const auto panel = build_youkon_panel(kRanked, 1, &changes, c.direction);
        EXPECT_EQ(rows(*panel), c.lines);
    }
}

TEST_F(valet_panels_fixture, AllYoukonSlotsListReachedGainedAndLostAbilities) {
    // Slot 1 would go from 1 to 3 and slot 3 from 2 to 1.
    add_valet(kRanked, 0, {0, 1, 0, 2});
    const std::array<int32_t, 4> changes{0, 2, 0, -1};
    const auto panel = build_youkon_panel(kRanked, 4, &changes, 0);
    // Blaze is gained and blue, Gale is lost and red. Storm, reached neither before nor after, is
    // left out, and so is the title of the empty slot 2.
    EXPECT_EQ(rows(*panel), (std::vector<std::string>{"Slot Fire|@ff3f7f3f", "Lv|1|Ember@ff000000",
                                                      "Lv|3|Blaze@ff3f7fff", "Slot Wind|@ff3f7f3f",
                                                      "Lv|1|Gust@ff000000", "Lv|2|Gale@ffff3f3f"}));
    // Integer division makes the extra 48 / 5 = 9, so this line is 33 high.
    EXPECT_EQ(panel->lines[2].height, 24 + 24 * 2 / 5) << "the slot before a title gets two fifths more";
    // Two titles, four lines and the one gap: 60 + 96 + 9 = 165.
    EXPECT_EQ(panel->height, 2 * 30 + 4 * 24 + 9);
}

TEST_F(valet_panels_fixture, EmptySlotsWithoutAGainShowNoBalloon) {
    add_valet(kRanked, 0);
    // Each slot is already at 0, so a loss would take it below zero; no ability is reached or lost
    // by that.
    const std::array<int32_t, 4> loss{0, -1, -1, -1};
    const auto panel = build_youkon_panel(kRanked, 4, &loss, -1);
    // Building still returns a panel, only without lines; it is the show function that answers
    // with null.
    EXPECT_TRUE(panel->lines.empty());
    EXPECT_EQ(panel->height, 0);
    EXPECT_EQ(show_youkon_panel(kRanked, 4, &loss, -1), nullptr);
    // A null pointer for the changes means that nothing is previewed.
    EXPECT_EQ(show_youkon_panel(kRanked, 4, nullptr, 0), nullptr);
}

TEST_F(valet_panels_fixture, HugeYoukonCountsStopAtTheSlotsNames) {
    add_valet(kRanked, 0, {0, 0, 0, 2000000000});
    // Raises the number of levels as well, so that neither the points nor the config value ends
    // the search early.
    config.values[181] = 2000000000;
    const auto all = build_youkon_panel(kRanked, 4, nullptr, 0);
    // The title, Gust, Gale and Storm. Level 256 of slot 3 would be the key 0x2C010300 + 256 =
    // 0x2C010400, where "Beyond" waits, so the levels must stop before it.
    EXPECT_EQ(all->lines.size(), 4u) << "the next slot's names are never read as this slot's";
    const auto one = build_youkon_panel(kRanked, 3, nullptr, 0);
    EXPECT_EQ(one->lines.size(), 4u);
}

// Golden images on a headless OpenGL device at the design size: the youriki
// ladder with a rank previewed, and all three youkon slots with a gain and a
// loss. Skips, saying why, where no headless OpenGL exists.
class valet_panel_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        // Asked before anything is set up, so a skipped test has no device to take down.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        // The pictures need a device that really draws, so the null one is switched off before the
        // device is made.
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(1280, 720, false));
        GdiPlusStartUp();
        // Stage 0 takes its alpha from the texture alone by default; multiplying by the diffuse
        // alpha lets a sheer vertex colour show as sheer.
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        const auto bmp = folder.folder().path() / "bmp";
        std::filesystem::create_directories(bmp);
        // The balloon's image has to lie in the data folder's bmp directory before the first panel
        // is drawn.
        std::filesystem::copy_file(std::filesystem::path(DV_FIXTURES) / "../../content/demo/bmp/balloon.png",
                                   bmp / "balloon.png");
        folder.write("btUnit", datatest::fld_file(kUnits));
        folder.write("btMaster", datatest::fld_file(kMaster));
        folder.write("btText", datatest::document(kTexts));
        info::unit_table().request_reload();
        btText::reset();
        btText::register_with_data();
        data::reset_game_data();
        data::valets_mut().clear();
        // The same values as in the text tests, so the lines checked there are the ones seen in
        // the pictures.
        config.values = {{181, 3}, {191, 3}, {192, 10}, {194, 0}, {196, 30}};
        data::valet_t& record = data::valets_mut()[kRanked];
        record.id = kRanked;
        record.level = 5;
        // One point in slot 1 and two in slot 3, as in the text test of all slots.
        record.youkon = {0, 1, 0, 2};
        (void)data::set_valet_youriki_rank(kRanked, 1);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no device and nothing below
        // applies.
        if (!D3DApp::instance()) return;
        while (!BalloonList().empty()) delete BalloonList().front();
        data::valets_mut().clear();
        data::reset_game_data();
        (void)data::set_text_source(nullptr);
        btText::reset();
        info::unit_table().request_reload();
        // Fonts go before GDI+ is shut down, and the fonts and frame images go before the device
        // is destroyed, since they are made with these.
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }
    // The caller's temporary pointer lives until this call returns, so the balloon is still there
    // when it is drawn.
    void expect_drawn(const std::shared_ptr<void>& panel, const char* golden) {
        ASSERT_NE(panel, nullptr);
        IDirect3DDevice9* d = D3DApp::instance()->device;
        // Balloons are sheer, so the background shows through them and its colour is part of the
        // golden image.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
        d->BeginScene();
        // Cleared before drawing, so that a balloon marked as drawn earlier is not passed over.
        ClearBalloonDrawnFlags();
        DrawBalloons();
        d->EndScene();
        testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), golden);
    }

    testsupport::data_folder folder;
    dunvel::testing::fake_config_source config;
};

TEST_F(valet_panel_pixels, YourikiLadderWithTheNextRankPreviewed) {
    // The valet is at rank 1 and rank 2 is previewed, so Flare appears in blue.
    expect_drawn(show_youriki_panel(kRanked, 1), "camp_valet_youriki_panel.png");
}

TEST_F(valet_panel_pixels, ThreeYoukonSlotsWithAGainAndALoss) {
    // Slot 1 goes from 1 to 3 and gains Blaze; slot 3 goes from 2 to 1 and loses Gale.
    const std::array<int32_t, 4> changes{0, 2, 0, -1};
    expect_drawn(show_youkon_panel(kRanked, 4, &changes, 0), "camp_valet_youkon_panel.png");
}

// A menu's panel over its parent's at the same place: the balloons are
// sheer, so the older waits hidden while the newer lives, and the youriki
// place is a place of its own.
TEST_F(valet_panel_pixels, OnlyTheNewestPanelOfAPlaceShows) {
    // The show functions return an untyped pointer to the balloon, so its flags can be read only
    // after a cast back to CBalloon.
    const auto shown = [](const std::shared_ptr<void>& panel) {
        return !(static_cast<CBalloon*>(panel.get())->flags & CBalloon::flag_hidden);
    };
    const std::array<int32_t, 4> changes{0, 1, 0, 0};
    // The order matters: row and grid share the youkon place and grid comes later, so grid is the
    // one that shows. The ladder, made between them, is not touched by either.
    const auto row = show_youkon_panel(kRanked, 4, nullptr, 0);
    const auto ladder = show_youriki_panel(kRanked, 0);
    auto grid = show_youkon_panel(kRanked, 1, &changes, 1);
    ASSERT_TRUE(row && ladder && grid);
    EXPECT_FALSE(shown(row));
    EXPECT_TRUE(shown(grid));
    EXPECT_TRUE(shown(ladder));
    // Letting go of the last pointer removes the balloon, and the older one at its place comes
    // back without being shown anew.
    grid.reset();
    EXPECT_TRUE(shown(row)) << "the parent's panel shows again when the newer one goes";
    EXPECT_TRUE(shown(ladder));
}

}  // namespace valet_panels_test
}  // namespace dunvel::camp::testing
