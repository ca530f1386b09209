// The demo played through the real program: start-up with the program's own
// registration, headless, on the null sound device, over the demo content and
// a fresh data folder, driven only by key presses through the platform layer.
// The checks read the game's state (script variables, the running battle,
// the game data), never the log.
#include "play_driver.h"

#include "app/settings.h"
#include "app/shell_state.h"
#include "app/startup.h"
#include "battle/floor/battle_system.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "engine/path.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "program/registration.h"
#include "script/script_vars.h"
#include "script/story_state.h"
#include "support/temp_folder.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using namespace playtest;
namespace battle = dunvel::battle;

class DemoPlay : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::set_registry_folder(root_.path().string() + "/config");
        platform::testing::set_documents_folder(root_.wide("data"));
        platform::testing::set_temp_folder(root_.wide("tmp"));
        platform::set_program_folder(testsupport::windows_text(std::string(DV_BINARY_DIR) + "/demo"));
        platform::testing::use_null_d3d9(true);
        platform::testing::use_null_audio(true);
        platform::testing::use_fake_pads_only(true);
        platform::testing::use_virtual_clock(true);
        reset();
    }
    void TearDown() override {
        reset();
        platform::testing::use_virtual_clock(false);
        platform::testing::reset_input();
        platform::testing::use_null_audio(false);
        platform::testing::use_null_d3d9(false);
        platform::testing::set_registry_folder("");
        platform::testing::set_documents_folder(u"");
        platform::testing::set_temp_folder(u"");
        platform::set_program_folder(u"");
    }
    static void reset() {
        dunvel::settings::ResetSettings();
        ResetShellState();
        ResetPathTables();
    }
    // Runs the program until the play ends (and the program with it) or
    // `frame_limit` frames pass.
    static void run(driver_t& driver, uint64_t frame_limit) {
        dunvel::startup::options_t o;
        o.headless = true;
        o.max_frames = frame_limit;
        o.register_module_hooks = &dunvel::program::register_hooks;
        o.after_frame = [&driver] { driver.after_frame(); };
        EXPECT_EQ(dunvel::startup::WinMain(nullptr, o), 0);
    }

    testsupport::temp_folder root_;
};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

// The story's pages: each waits for Enter (the first reveals a page still
// typing, the next turns it). Goes on until `done` holds.
#define READ_PAGES_UNTIL(d, done)                       \
    PLAY_UNTIL(d, (done) || page_waits(), 600);         \
    while (!(done)) {                                   \
        d.tap(kEnter);                                  \
        co_await d.frame();                             \
        PLAY_UNTIL(d, (done) || page_waits(), 600);     \
    }

battle::system_t* floor_with_player() {
    battle::system_t* system = battle::running_system();
    return system && system->current_player_unit() && !system->driver.expired() ? system : nullptr;
}

battle::main_t* main_object() {
    battle::system_t* system = battle::running_system();
    return system ? dynamic_cast<battle::main_t*>(system->driver.lock().get()) : nullptr;
}
// The floor waits for the player's command.
bool player_may_act() {
    const battle::main_t* main = main_object();
    return main && main->turn.active_flag && CProcess::IsTopProcess("Battle");
}
std::shared_ptr<battle::unit::player_unit_t> player() {
    battle::system_t* system = battle::running_system();
    return system ? system->current_player_unit() : nullptr;
}
struct cell_t {
    int32_t x = 0, z = 0;
    friend bool operator==(const cell_t&, const cell_t&) = default;
};
cell_t cell_of(const battle::unit::unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }
uint32_t player_turn() { return battle::running_system()->turn.player; }

// The arrow keys and the grid step each stands for.
struct arrow_t {
    int key;
    cell_t step;
};
constexpr arrow_t kArrows[] = {{kUp, {0, -1}}, {kRight, {1, 0}}, {kDown, {0, 1}}, {kLeft, {-1, 0}}};

std::vector<std::shared_ptr<battle::unit::unit_t>> enemies() {
    std::vector<std::shared_ptr<battle::unit::unit_t>> out;
    for (const auto& [id, unit] : battle::running_system()->units)
        if (unit && unit->enemy_byte() != 0 && unit->alive()) out.push_back(unit);
    return out;
}
int32_t distance(cell_t a, cell_t b) { return std::max(std::abs(a.x - b.x), std::abs(a.z - b.z)); }
// Whether a unit stands on the cell.
bool occupied(cell_t c) {
    for (const auto& [id, unit] : battle::running_system()->units)
        if (unit && unit->alive() && cell_of(*unit) == c) return true;
    return false;
}
// The arrow that brings the player nearest to `target` onto a free cell.
const arrow_t* arrow_toward(cell_t target) {
    const cell_t at = cell_of(*player());
    const arrow_t* best = nullptr;
    for (const arrow_t& a : kArrows) {
        const cell_t to{at.x + a.step.x, at.z + a.step.z};
        if (occupied(to)) continue;
        if (!best || distance(to, target) < distance({at.x + best->step.x, at.z + best->step.z}, target)) best = &a;
    }
    return best;
}

play_t play_demo(driver_t& d) {
    // 1. The pages turn with Enter, the choice is taken with Down and Enter,
    //    and the story runs the demo floor.
    READ_PAGES_UNTIL(d, FramedMenus().active);
    PLAY_ASSERT(GetScriptVar("PagesRead") == 2);
    // A menu takes no key held as it opens: the keys come a few frames apart.
    for (const int key : {kDown, kEnter}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(key);
    }
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    READ_PAGES_UNTIL(d, battle::running_system() != nullptr);
    EXPECT_EQ(GetScriptVar("Code"), 20) << "Down picked the right road";
    PLAY_UNTIL(d, floor_with_player() != nullptr, 600);
    EXPECT_TRUE(CProcess::IsTopProcess("Battle"));

    // 2. Five steps toward the nearest enemy: an arrow key held until the
    //    player has moved; each step moves it one cell and takes a turn.
    PLAY_UNTIL(d, player_may_act(), 600);
    PLAY_ASSERT(!enemies().empty());
    for (int step = 0; step < 5; ++step) {
        const cell_t from = cell_of(*player());
        const uint32_t turn = player_turn();
        const arrow_t* arrow = arrow_toward(cell_of(*enemies().front()));
        PLAY_ASSERT(arrow != nullptr);
        d.press(arrow->key);
        PLAY_UNTIL(d, !(cell_of(*player()) == from), 120);
        d.release(arrow->key);
        EXPECT_EQ(cell_of(*player()), (cell_t{from.x + arrow->step.x, from.z + arrow->step.z})) << "step " << step;
        PLAY_UNTIL(d, player_may_act(), 600);
        EXPECT_EQ(player_turn(), turn + 1) << "step " << step;
    }
}

TEST_F(DemoPlay, APlayerPlaysTheDemoFloorsThroughKeyPresses) {
    const auto started = std::chrono::steady_clock::now();
    driver_t driver(&play_demo);
    run(driver, 60 * 60 * 30);
    EXPECT_TRUE(driver.finished()) << "the play ended within the program's frames";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("the play took %llu frames, %.1f s\n", static_cast<unsigned long long>(driver.frames()), seconds);
}

}  // namespace
