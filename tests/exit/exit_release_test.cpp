// The program ended by `exit` in the middle of a play, with the story, a
// floor and the camp over it open: every object still held is released by
// the static destructors, in whatever order they run, and each leaves the
// process-wide lists it registered in. Under AddressSanitizer a list already
// destroyed is a use after free; here the exit must be clean.
//
// Besides what the play holds (the story, the floor's battle, the camp with
// its viewers and menus, their cores and listeners), a holder made before
// anything of the play keeps one object of every kind that registers in a
// process-wide list and lets them go last of all.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "app/shell_state.h"
#include "battle/floor/floor_setup.h"
#include "battle/system/battle_system.h"
#include "camp/camp_system.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "device/texture.h"
#include "engine/core.h"
#include "engine/graphic.h"
#include "engine/hook_slot.h"
#include "engine/process.h"
#include "engine/string.h"
#include "engine/system_menu_services.h"
#include "field/collision_mesh.h"
#include "field/model.h"
#include "ui/container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace exit_release_test {

using namespace playtest;
using namespace demo_steps;
namespace camp = dunvel::camp;

// Lets go of what it holds when the process's statics are destroyed, in the
// reverse order it took them.
struct held_at_exit_t {
    std::vector<std::function<void()>> releases;
    ~held_at_exit_t() {
        for (auto it = releases.rbegin(); it != releases.rend(); ++it) (*it)();
    }
};

held_at_exit_t& held_at_exit() {
    static held_at_exit_t held;
    return held;
}

struct advancable_t final : menu2::CAdvancable {
    void Advance(double) override {}
};

struct toplevel_drawn_t final : camp::has_toplevel_draw_t {
    void draw_toplevel() override {}
};

void on_system_menu(bool, bool, void*, int) {}
void on_reset(int, int, void*) {}

// One object of each kind that registers itself, all handed to the holder.
void hold_one_of_every_kind() {
    auto& releases = held_at_exit().releases;
    // The open cores (the camp, the floor's battle) and through them their
    // viewers, menus and listeners.
    if (auto camp_system = camp::running_camp().lock()) releases.push_back([camp_system] {});
    if (dunvel::battle::system_t* battle = dunvel::battle::running_system())
        if (auto held = battle->weak_from_this().lock()) releases.push_back([held] {});

    D3DTexture* texture = nullptr;
    if (SUCCEEDED(D3DTexture::CreateEmpty(4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)) && texture)
        releases.push_back([texture] { texture->Release(); });
    if (const D3DFont::SDesc* base = DefaultFontDesc()) {
        D3DFont::SDesc desc = *base;
        D3DFont* font = nullptr;
        if (SUCCEEDED(CreateD3DFont(&font, &desc, 256)) && font) releases.push_back([font] { smart_ptr::releaser_t{}(font); });
    }
    auto* model = new dunvel::field::CModel();
    releases.push_back([model] { model->Release(); });
    auto* mesh = new dunvel::field::CollisionMesh();
    releases.push_back([mesh] { delete mesh; });
    auto* advancable = new advancable_t;
    releases.push_back([advancable] { delete advancable; });
    auto* drawn = new toplevel_drawn_t;
    camp::has_toplevel_draw_t::enroll(drawn, 0);
    releases.push_back([drawn] {
        (void)camp::has_toplevel_draw_t::unregister(drawn);
        delete drawn;
    });
    auto* area = new DrawnTextArea;
    releases.push_back([area] { delete area; });
    auto* slot = new dunvel::hook_slot<int>("exit_release_test.slot");
    releases.push_back([slot] { delete slot; });
    auto* file_texture = new dunvel::graphic::file_texture_t(dunvel::string_t("exit_release_test"));
    releases.push_back([file_texture] { delete file_texture; });
    static int listener = 0;
    (void)dunvel::system_menu::add_system_menu_listener(&on_system_menu, &listener);
    releases.push_back([] { (void)dunvel::system_menu::remove_system_menu_listener(&on_system_menu, &listener); });
    D3DApp::AddResetCallback(&on_reset, &listener);
    releases.push_back([] { (void)D3DApp::RemoveResetCallback(&on_reset, &listener); });
}

play_t play_to_the_camp(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int open = 0; open < 6 && !CProcess::IsTopProcess("Camp"); ++open) {
        d.tap(kEscape);
        for (int i = 0; i < 20; ++i) co_await d.frame();
    }
    PLAY_UNTIL(d, CProcess::IsTopProcess("Camp"), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    PLAY_ASSERT(camp::current_camp() != nullptr && dunvel::battle::running_system() != nullptr &&
                CProcess::FindProcess("Script") != nullptr);
    hold_one_of_every_kind();
    std::fprintf(stderr, "open at exit: the story, a floor and the camp; %zu held\n", held_at_exit().releases.size());
    std::exit(0);
}

class ExitRelease : public demo_program_test {};

TEST_F(ExitRelease, ExitWithTheStoryAFloorAndTheCampOpenReleasesEverythingCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (void)held_at_exit();  // made first, so destroyed last
            driver_t driver(play_to_the_camp);
            run(driver, 20000);
            std::exit(3);  // the play ended before the camp was open
        },
        ::testing::ExitedWithCode(0), "open at exit: the story, a floor and the camp; 13 held");
}

}  // namespace exit_release_test
