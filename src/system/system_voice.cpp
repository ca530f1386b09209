#include "system/system_voice.h"

#include "engine/lua_glue.h"
#include "script/host/LuaScript.h"
#include "script/host/system_flags.h"
#include "system/toplevel_menu.h"

#include <string_view>

namespace system_voice_detail {

// Looks the hook up and calls it in one protected call under the host's
// handler: nothing comes back when there is no such function; otherwise a
// true, then whatever the hook returned.
constexpr std::string_view kCallHook =
    "local name = ...\n"
    "local hooks = system_voice\n"
    "if type(hooks) ~= 'table' then return end\n"
    "local hook = hooks[name]\n"
    "if type(hook) ~= 'function' then return end\n"
    "return true, hook()\n";

bool call_hook(lua_State* L, const char* hook) {
    namespace lua = dunvel::lua;
    const lua::stack_guard guard(L);
    lua::call_t call(L);
    if (lua::load_buffer(L, kCallHook.data(), kCallHook.size(), "=system_voice") != lua::status_ok) return false;
    lua::push_string(L, hook);
    const lua::call_result_t result = call.call();
    if (!result.ok) {
        ReportScriptError(L, lua::status_runtime, hook);
        return false;
    }
    return result.count >= 2 && lua::to_boolean(L, result.base + result.count);
}

}  // namespace system_voice_detail

bool run_system_voice(const char* hook, const char* default_sound) {
    ScriptHost* host = GetScriptHost();
    lua_State* L = host ? host->state() : nullptr;
    // The hook's voice answers the menu, not a line of the story: it goes
    // into no entry of the message log, where it would stand as a voice
    // without text in the backlog.
    const int32_t recording = SystemFlagWord(DisableRecord);
    StoreSystemFlagWord(DisableRecord, 1);
    const bool handled = L && hook && system_voice_detail::call_hook(L, hook);
    StoreSystemFlagWord(DisableRecord, recording);
    if (!handled && default_sound) dunvel::system_menu::toplevel_services().play_sound(default_sound);
    return handled;
}
