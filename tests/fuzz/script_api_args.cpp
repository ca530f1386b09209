// Bindings of the script API called with argument lists made from the input:
// each call succeeds or fails with the binding layer's own report.
#include "script_api_driver.h"
#include "../script/recording_battle_link.h"
#include "effect/scene_particles.h"
#include "platform/win32.h"
#include "script/debug/eff_test.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/message/page_commands.h"
#include "script/scene/back_voices.h"
#include "script/message/select_menu.h"
#include "script/bindings/sound_bindings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = testsupport::open_api_state();
    // The dungeon bindings reach a recording battle, not a real one.
    static scripttest::recording_battle_link* battle = new scripttest::recording_battle_link();
    // The pages the web bindings open go nowhere.
    static const bool quiet_shell = [] {
        platform::testing::set_shell_open_hook([](const std::string&) {});
        return true;
    }();
    (void)quiet_shell;
    battle->calls.clear();
    ScriptVariables().clear();
    VolatileVarMap().clear();
    // Calling all of the API's thousand-odd bindings for every input made
    // each input cost the sum of them all: the first byte picks which eighth
    // of the bindings this input calls, the rest give their arguments.
    if (size == 0) return 0;
    const size_t share = data[0] % 8u;
    size_t index = 0;
    for (const script_api_run_t& run : ScriptApiRuns()) {
        for (const script_api::row_t& row : run.rows) {
            if (index++ % 8u != share) continue;
            testsupport::call_with_bytes(L, row, data + 1, size - 1, [](const std::string&) { __builtin_trap(); });
        }
    }
    // The choice bindings leave menus behind; each input starts without.
    ResetFramedMenusForTest();
    ResetSelectMenuState();
    GetMessageLog().Clear();
    PageCommands() = {};
    ClearBackVoiceChannels();
    WeightedDrawList().clear();
    MessageWindowRecord(0).lines.clear();
    MessageWindowRecord(1).lines.clear();
    delete GetSceneMgr();
    dunvel::field::EffTestRelease();
    // What this input left to the collector goes now, so the leak check at
    // each input's end has little to scan.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
