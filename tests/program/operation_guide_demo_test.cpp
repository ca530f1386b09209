// The operation guide in the running demo: the first floor's first turn
// shows the guide panel over the floor until the player's first key, which
// still moves the traveller; the scripts' guide bindings answer from the
// same tables and key configuration; the hall stored its music number,
// which plays.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/main/keycfg.h"
#include "battle/system/system_run.h"
#include "data/run_records.h"
#include "engine/core.h"
#include "engine/lua_glue.h"
#include "interface/boxes/click_wait.h"
#include "interface/boxes/operation_guide.h"
#include "script/host/LuaScript.h"
#include "script/host/script_vars.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace operation_guide_demo_test {

using namespace playtest;
using namespace demo_steps;

// The guide panel in the battle's keep-alive list, or null.
std::shared_ptr<dunvel::Interface::manual_t> guide_panel() {
    battle::system_t* system = battle::running_system();
    if (!system) return nullptr;
    for (const auto& entry : battle::core_of(*system).keep_alive().entries)
        if (auto panel = std::dynamic_pointer_cast<dunvel::Interface::manual_t>(entry)) return panel;
    return nullptr;
}

// The chunk's one result as text, or "error: ...".
std::string lua_result(const std::string& chunk) {
    lua_State* state = GetScriptHost() ? GetScriptHost()->state() : nullptr;
    if (!state) return "error: no state";
    const int top = dunvel::lua::get_top(state);
    std::string out;
    if (dunvel::lua::load_buffer(state, chunk.data(), chunk.size(), "=test") != 0 ||
        dunvel::lua::protected_call(state, 0, 1, 0) != 0)
        out = "error: " + dunvel::lua::to_text(state, -1);
    else
        out = dunvel::lua::to_text(state, -1);
    dunvel::lua::set_top(state, top);
    return out;
}

play_t play_guide(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr, 600);
    EXPECT_EQ(dunvel::data::dungeon_music_number(), 1) << "the hall stored its music";
    EXPECT_EQ(GetScriptVar("MusicNo"), 1) << "and the music of that number plays";

    // 1. The first turn: the panel stands over the floor and waits.
    PLAY_UNTIL(d, player_may_act(), 600);
    PLAY_UNTIL(d, guide_panel() != nullptr, 60);
    const std::weak_ptr<dunvel::Interface::manual_t> panel = guide_panel();
    PLAY_ASSERT(!panel.expired());
    EXPECT_EQ(panel.lock()->drawer->alpha, 1.0);
    for (int i = 0; i < 120; ++i) co_await d.frame();
    EXPECT_FALSE(panel.expired()) << "the guide stays until a key";

    // 2. A step toward an open cell: the guide goes and the step is taken.
    const cell_t before = cell_of(*player());
    const uint32_t turn = player_turn();
    const arrow_t* arrow = nullptr;
    for (const arrow_t& a : kArrows)
        if (a.second == 0 && free_cell(after(a))) {
            arrow = &a;
            break;
        }
    PLAY_ASSERT(arrow != nullptr);
    d.press(arrow->key);
    PLAY_UNTIL(d, panel.expired(), 60);
    PLAY_UNTIL(d, player_turn() != turn, 120);
    d.release(arrow->key);
    const cell_t now = cell_of(*player());
    EXPECT_TRUE(now.x != before.x || now.z != before.z) << "the key that closed the guide moved the traveller";
    EXPECT_EQ(guide_panel(), nullptr) << "shown on the first turn only";

    // 3. The scripts' guide: shown, texts of the bound keys (after a
    //    rebinding too), then hidden.
    EXPECT_EQ(lua_result("return tostring(BTL_IsOperationGuide())"), "false");
    EXPECT_EQ(lua_result("_BTL_SetOperationGuide(true, 0.5, 0.25) return tostring(BTL_IsOperationGuide())"), "true");
    const std::string decide = dunvel::Interface::operation_guide_text(301, 2, 0, false);
    EXPECT_NE(decide, "-");
    EXPECT_EQ(lua_result("return _BTL_GetInputKeyText(1001, 2, true, false)"), decide);
    auto& keys = dunvel::data::KEYCFG::instance();
    const uint8_t saved = keys.binding(2)->key;
    keys.binding(2)->key = 'Q';
    EXPECT_EQ(lua_result("return _BTL_GetInputKeyText(1001, 2, true, false)"), "Q");
    keys.binding(2)->key = saved;
    EXPECT_EQ(lua_result("_BTL_SetOperationGuide(false, 0, 0.25) return tostring(BTL_IsOperationGuide())"), "false");
    PLAY_ASSERT(dunvel::Interface::operation_guide_drawers().size() == 1u);
    EXPECT_TRUE(dunvel::Interface::operation_guide_drawers().front()->fading)
        << "a quarter second is a fade, not cut to no time";
    EXPECT_EQ(lua_result("local a, b = _BTL_GetDungeonReminiscences() return a .. ',' .. b"), "0,0");
    EXPECT_EQ(lua_result("local a, b = BTL_GetZakoLevel() return a .. ',' .. b"), "0,0");
    EXPECT_EQ(lua_result("return #_BTL_GetReminiscenceNumbers()"), "0");
    dunvel::Interface::operation_guide_drawers().clear();
}

class DemoGuide : public demo_program_test {};

TEST_F(DemoGuide, TheFirstTurnShowsTheGuideUntilAKey) {
    driver_t driver(&play_guide);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace operation_guide_demo_test
