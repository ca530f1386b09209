// The unit's figure beside its status sheet in the demo camp's barn: the
// valet list's row under the cursor shows the sheet in the balloon, and
// after the settling delay the program's figure maker puts the valet's
// display puppet in the lower right corner. The pixel test draws the camp's
// frame (sheet and figure) against a golden image where a headless OpenGL
// device exists.
#include "app/frame/balloon.h"
#include "app/start/startup.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/viewers/figure_display.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/menus/option_menu.h"
#include "camp/menus/key_config_menu.h"
#include "camp/valets/valet_panels.h"
#include "camp/valets/youriki_menu.h"
#include "camp/node.h"
#include "data/valets.h"
#include "camp_demo_pixels.h"
#include "demo_floor_fixture.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "device/sprite.h"
#include "engine/graphic_services.h"
#include "interface/actors/display_puppet.h"
#include "play_log.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"

#include "camp/camp_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace camp_party_figure_demo_test {

using namespace dunvel;

// The slime companion: a plain sprite figure (unit\ch050) in the demo.
constexpr int32_t kValet = 50;

// What both fixtures do in the camp: open the barn's valet list (the youriki
// command) with only the slime recorded, so that its row is under the cursor
// and its sheet shows; step the camp; find the figure request.
struct camp_steps {
    template <class Menu> static Menu* top() {
        auto& stack = camp::menu_focus_stack();
        return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
    }
    static camp::system_t* open_valet_list() {
        data::valets_mut().clear();
        if (!data::record_valet(kValet, 1).first) return nullptr;
        if (camp::start_process(camp::make_camp_io(), camp::make_barn()) == 0) return nullptr;
        auto* commands = top<camp::menu_node_t>();
        if (!commands) return nullptr;
        advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(int64_t(59)), in, false);
        if (!top<camp::itemlike_menu_t>()) return nullptr;
        return camp::current_camp();
    }
    static void step(camp::system_t& system, double dt) {
        advance_info info;
        info.dt = dt;
        info.running = 1;
        system.advancers().advance_all(info);
    }
    static std::shared_ptr<camp::figure_holder_t> request() {
        for (const auto& weak : camp::figure_requests())
            if (auto holder = weak.lock(); holder && holder->race == kValet) return holder;
        return nullptr;
    }
};

class ProgramCampPartyFigure : public programtest::demo_floor_fixture, protected camp_steps {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        saved_valets = data::valets().value;
        camp::figure_requests().clear();
    }
    void TearDown() override {
        camp::camp_process().release_body();
        camp::figure_requests().clear();
        data::valets_mut() = saved_valets;
        demo_floor_fixture::TearDown();
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    data::valet_map_t saved_valets;
};

TEST_F(ProgramCampPartyFigure, TheSheetOfTheRowUnderTheCursorBringsItsFigure) {
    camp::system_t* system = open_valet_list();
    ASSERT_NE(system, nullptr);
    camp::balloon_viewer_t* balloon = camp::balloon_of(system);
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(std::any_of(balloon->pages.begin(), balloon->pages.end(), [](const auto& entry) {
        return !entry.second.handle.expired() && !entry.second.parts.empty();
    })) << "the sheet";

    const auto holder = request();
    ASSERT_NE(holder, nullptr) << "the sheet asks for the valet's figure";
    EXPECT_EQ(holder->figure, nullptr) << "not before the settling delay";
    step(*system, camp::figure_delay() + 0.05);
    ASSERT_TRUE(holder->done);
    ASSERT_NE(holder->figure, nullptr) << "the program's maker made the figure";
    // The maker hands out the screen's display puppet, which stands in the
    // screen's lower right quarter, beside the sheet.
    const auto* puppet = dynamic_cast<const Interface::display_puppet::sprite_t*>(
        static_cast<const Interface::puppet_t*>(holder->figure.get()));
    ASSERT_NE(puppet, nullptr);
    const double raw = startup::AppState().content_scale;
    const float s = raw > 0.0 ? static_cast<float>(raw) : 1.0f;
    EXPECT_GT(puppet->base_position.x, 640.0f * s);
    EXPECT_GT(puppet->base_position.y, 360.0f * s);
}

// On the headless OpenGL device instead of the null one the other program
// tests draw on; the program's hooks and the demo archive as there.
class ProgramCampPartyFigurePixels : public programtest::camp_demo_pixels_fixture, protected camp_steps {
protected:
    void SetUp() override {
        camp_demo_pixels_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        saved_valets = data::valets().value;
        camp::figure_requests().clear();
    }
    void TearDown() override {
        if (D3DApp::instance()) {
            camp::figure_requests().clear();
            data::valets_mut() = saved_valets;
        }
        camp_demo_pixels_fixture::TearDown();
    }

    data::valet_map_t saved_valets;
};

TEST_F(ProgramCampPartyFigurePixels, TheSheetWithItsFigure) {
    camp::system_t* system = open_valet_list();
    ASSERT_NE(system, nullptr);
    for (int i = 0; i < 4; ++i) step(*system, 0.25);
    const auto holder = request();
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->figure, nullptr);
    const auto* puppet = dynamic_cast<const Interface::display_puppet::sprite_t*>(
        static_cast<const Interface::puppet_t*>(holder->figure.get()));
    ASSERT_NE(puppet, nullptr);
    ASSERT_NE(puppet->sprite, nullptr) << "unit\\ch050 loads from the archive";
    camp::testing::expect_camp_frame_like_golden(*system, "camp_party_sheet_figure.png");
}

// The barn of the demo camp as a player sees it, on the same device: the
// barn as the camp visit opens it, with the three valets recorded.
class ProgramBarnPixels : public ProgramCampPartyFigurePixels {
protected:
    static camp::system_t* open_barn() {
        data::valets_mut().clear();
        for (const int32_t valet : {50, 51, 52})
            if (!data::record_valet(valet, 1).first) return nullptr;
        if (camp::start_process(camp::make_camp_io(), camp::make_barn()) == 0) return nullptr;
        return camp::current_camp();
    }
};

// The build-up list with the slime pup's row under the cursor: its sheet
// stands in the light balloon at the bottom with every value beside its
// label (the values are dark text, which the balloon's frame is there for).
TEST_F(ProgramBarnPixels, TheBuildUpListShowsThePupsSheetOnItsBalloon) {
    camp::system_t* system = open_barn();
    ASSERT_NE(system, nullptr);
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);
    advance_info in;
    in.accept_input = 1;
    commands->decide(nullptr, any::CAny(int64_t(52)), in, false);
    ASSERT_NE(top<camp::itemlike_menu_t>(), nullptr);
    for (int i = 0; i < 4; ++i) step(*system, 0.25);
    camp::balloon_viewer_t* balloon = camp::balloon_of(system);
    ASSERT_NE(balloon, nullptr);
    ASSERT_NE(balloon->box, nullptr);
    ASSERT_NE(balloon->box->balloon, nullptr) << "the balloon box has its balloon";
    EXPECT_NE(balloon->box->balloon->frame, nullptr) << "and the balloon its frame picture";
    camp::testing::expect_camp_frame_like_golden(*system, "camp_barn_buildup_sheet.png");
}

// The spirit list's sprite chosen: the ranks beside its ladder panel, whose
// inline icons come from the demo's icon sheet; nothing the barn shows may
// fail to load.
TEST_F(ProgramBarnPixels, TheSpiritLaddersIconSheetLoadsFromTheArchive) {
    playtest::play_log_t log;
    camp::system_t* system = open_barn();
    ASSERT_NE(system, nullptr);
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);
    advance_info in;
    in.accept_input = 1;
    commands->decide(nullptr, any::CAny(int64_t(59)), in, false);
    auto* valets = top<camp::itemlike_menu_t>();
    ASSERT_NE(valets, nullptr);
    any::CAny sprite;
    valets->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
        if (!v.holds<camp::data_value_t>()) return true;
        const auto* row = dynamic_cast<const camp::youriki_menu_t::data_t*>(v.get<camp::data_value_t>()->first.get());
        if (row && row->valet == 52) sprite = v;
        return !sprite.holds<camp::data_value_t>();
    });
    ASSERT_TRUE(sprite.holds<camp::data_value_t>());
    valets->decide(nullptr, sprite, in, false);
    ASSERT_NE(top<camp::youriki_menu_t>(), nullptr);
    for (int i = 0; i < 4; ++i) step(*system, 0.25);
    const auto ladder = camp::build_youriki_panel(52, 0);
    ASSERT_NE(ladder, nullptr);
    ASSERT_NE(ladder->icons, nullptr);
    EXPECT_NE(ladder->icons->texture, nullptr) << "the ladder's icon sheet loads";
    EXPECT_NO_LOG_FAULTS(log);
}

// The options screen over the barn: each setting in force carries the check
// mark of the demo's icon sheet before its name (the switches on by default,
// all but the skip, and "Tidy on request" of the tidy modes).
TEST_F(ProgramBarnPixels, TheOptionsMarkTheSettingsInForce) {
    camp::system_t* system = open_barn();
    ASSERT_NE(system, nullptr);
    ASSERT_NE(camp::make_any_config_menu(*system, {}), nullptr);
    for (int i = 0; i < 4; ++i) step(*system, 0.25);
    camp::testing::expect_camp_frame_like_golden(*system, "camp_options_marks.png");
}

// Reset on the keyboard's keys asks first: the question box stands over the
// list, clear of the status panel at the right.
TEST_F(ProgramBarnPixels, TheKeysResetQuestion) {
    camp::system_t* system = open_barn();
    ASSERT_NE(system, nullptr);
    auto list = camp::make_kc_targets_menu(*system, {}, camp::key_config_base_t::keyboard);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 2; ++i) step(*system, 0.25);
    advance_info in;
    in.accept_input = 1;
    list->decide(nullptr, any::CAny(camp::kc_targets_menu_t::reset_value), in, false);
    for (int i = 0; i < 4; ++i) step(*system, 0.25);
    camp::testing::expect_camp_frame_like_golden(*system, "camp_keys_reset_question.png");
}

}  // namespace camp_party_figure_demo_test
