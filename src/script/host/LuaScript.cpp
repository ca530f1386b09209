/*
 * Owns the single script host and calls global Lua functions by name. SetupState opens a Lua state
 * and registers the globals; CallFunction then turns ScriptCallArg values into stack entries and
 * the returned entries back into ScriptCallArg values. Failures are logged and added to one error
 * counter that calls, loads and the per-frame step share. InitScriptHost runs the start-up in an
 * order that matters: state, callback, "_global", helper globals, "reload" and, on the first run,
 * "init".
 */
#include "script/host/LuaScript.h"

#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/lua_bit_libraries.h"
#include "script/bindings/script_api.h"
#include "script/host/script_vars.h"

#include <cstdio>

namespace {

// The module path every script failure line starts with.
constexpr const char kModulePath[] = "script\\LuaScript";

ScriptHost* g_host = nullptr;
int32_t g_error_count = 0;
bool g_init_done = false;
dunvel::hook_slot<api_registrar_t> g_helper_registrar{"script/LuaScript.GlobalHelperRegistrar"};
dunvel::hook_slot<api_registrar_t> g_program_registrar{"script/LuaScript.ProgramGlobalsRegistrar"};

// Pushes exactly one entry whatever the type, with nil for unlisted types; CallFunction's argument
// count depends on that.
void push_argument(lua_State* state, const ScriptCallArg& arg) {
    switch (arg.type) {
    case dunvel::lua::type_boolean: dunvel::lua::push_boolean(state, arg.boolean()); break;
    case dunvel::lua::type_number: dunvel::lua::push_number(state, arg.number); break;
    case dunvel::lua::type_string: dunvel::lua::push_string(state, arg.text); break;
    default: dunvel::lua::push_nil(state); break;
    }
}

// A table, function or other unlisted type comes back as a nil argument, so callers test `type`
// before they use a value.
ScriptCallArg read_result(lua_State* state, int index) {
    ScriptCallArg arg;
    switch (dunvel::lua::type_of(state, index)) {
    case dunvel::lua::type_boolean:
        arg.type = dunvel::lua::type_boolean;
        // Only the first byte is written and the rest keeps the bits of 0.0. A true value
        // therefore does not read as 1.0 through `number`; use boolean().
        reinterpret_cast<unsigned char*>(&arg.number)[0] = dunvel::lua::to_boolean(state, index) ? 1 : 0;
        break;
    case dunvel::lua::type_number:
        arg.type = dunvel::lua::type_number;
        arg.number = dunvel::lua::to_number(state, index);
        break;
    case dunvel::lua::type_string:
        arg.type = dunvel::lua::type_string;
        arg.text = dunvel::lua::to_text(state, index);
        break;
    default: break;
    }
    return arg;
}

}  // namespace

bool ScriptCallArg::boolean() const { return reinterpret_cast<const unsigned char*>(&number)[0] != 0; }

void AppendNumber(std::vector<ScriptCallArg>& args, double value) {
    args.push_back({dunvel::lua::type_number, value, {}});
}

void AppendString(std::vector<ScriptCallArg>& args, std::string text) {
    args.push_back({dunvel::lua::type_string, 0.0, std::move(text)});
}

void AppendBoolean(std::vector<ScriptCallArg>& args, bool value) {
    ScriptCallArg arg{dunvel::lua::type_boolean, 0.0, {}};
    reinterpret_cast<unsigned char*>(&arg.number)[0] = value ? 1 : 0;
    args.push_back(std::move(arg));
}

ScriptHost* GetScriptHost() { return g_host; }
int32_t& ScriptErrorCount() { return g_error_count; }

api_registrar_t SetGlobalHelperRegistrar(api_registrar_t registrar) { return g_helper_registrar.set(registrar); }

api_registrar_t SetProgramGlobalsRegistrar(api_registrar_t registrar) { return g_program_registrar.set(registrar); }

void ResetInitFlag() { g_init_done = false; }

std::string& StartScriptName() {
    static std::string name;
    return name;
}

ScriptHost::~ScriptHost() {
    Reset();
}

// Clearing `loaded` goes with closing the state: LoadScript skips paths listed there, so a stale
// entry would leave a new state without that script's functions. The frames are dropped without
// notifying the callback.
void ScriptHost::Reset() {
    dunvel::lua::close_state(state_);
    state_ = nullptr;
    frames.clear();
    loaded.clear();
    load_order.clear();
}

// Returns true even when no state could be opened, so users of the host check the state
// themselves. It also clears the callback, which has to be installed again afterwards, as
// InitScriptHost does.
bool ScriptHost::SetupState() {
    Reset();
    g_error_count = 0;
    handler_ = nullptr;
    state_ = dunvel::lua::open_state();
    if (state_) {
        handler_ = &dunvel::lua::LuaMessageHandler;
        dunvel::lua::set_global_function(state_, "print", &dunvel::lua::LuaPrint);
        dunvel::lua::set_panic(state_, &dunvel::lua::LuaPrint);
        dunvel::lua::set_global_function(state_, "coroutine_resume", &dunvel::lua::LuaCoroutineResume);
        dunvel::lua::open_bit_libraries(state_);
        (void)OpenScriptBindings(state_);
        if (const auto& hook = g_program_registrar.get()) hook(state_);
    }
    callback = nullptr;
    user_data = 0;
    outermost = 1;
    return true;
}

std::vector<dunvel::string_t> ScriptHost::loaded_scripts() {
    std::vector<dunvel::string_t> out;
    out.reserve(load_order.size());
    for (const std::string& path : load_order) out.emplace_back(path.c_str());
    return out;
}

// Succeeds only when the call returns normally and the counter is still 0 at the end. Script code
// can reach this function or LoadScript again, and both reset the same counter, so the last test
// sees the errors counted since the latest reset.
bool ScriptHost::CallFunction(const ScriptCallRequest& request) {
    g_error_count = 0;
    const std::string context = "calling function<" + request.name + ">";
    if (!state_) {
        DebugPrintA("%s : %s : %s", kModulePath, context.c_str(), "the function not found.");
        ++g_error_count;
        return false;
    }
    lua_State* const L = state_;
    // Taken before the first push, because no path below pops the handler, function or results by
    // hand.
    const dunvel::lua::stack_guard keep(L);
    dunvel::lua::push_function(L, handler_ ? handler_ : &dunvel::lua::LuaMessageHandler);
    // The index is absolute, so it still names the handler after the function and arguments are
    // pushed above it.
    const int handler = dunvel::lua::get_top(L);
    dunvel::lua::push_global(L, request.name.c_str());
    if (!dunvel::lua::is_function(L, -1)) {
        DebugPrintA("%s : %s : %s", kModulePath, context.c_str(), "the function not found.");
        ++g_error_count;
        return false;
    }
    int status;
    {
        const dunvel::lua::FpuPrecisionGuard precision;
        int count = 0;
        if (request.arguments) {
            for (const ScriptCallArg& arg : *request.arguments) {
                push_argument(L, arg);
                ++count;
            }
        }
        status = dunvel::lua::protected_call(L, count, request.result_count, handler);
    }
    if (status != dunvel::lua::status_ok) {
        ReportScriptError(L, status, context.c_str());
        return false;
    }
    if (request.results) {
        // Lua replaces the function and its arguments with the results. With the handler at 1, the
        // function at 2 and two arguments at 3 and 4, three results land at 2, 3 and 4, which is
        // handler + 1 + i. Missing results arrive as nil. They are appended, so earlier contents
        // of the vector stay.
        for (int i = 0; i < request.result_count; ++i) request.results->push_back(read_result(L, handler + 1 + i));
    }
    return g_error_count == 0;
}

bool ScriptHost::CallScriptFunction(const std::string& script, const std::string& name) {
    if (!LoadScript(ScriptPath(script))) return false;
    ScriptCallRequest request;
    request.name = name;
    return CallFunction(request);
}

// The message is read from the top of the stack, so call this before pushing anything else. A
// runtime failure "boom" in "init" logs "script\LuaScript : calling function<init> : SCRIPT
// RUNTIME ERROR : boom".
void ReportScriptError(lua_State* state, int status, const char* context) {
    const char* kind = "";
    switch (status) {
    case dunvel::lua::status_runtime: kind = "SCRIPT RUNTIME ERROR"; break;
    case dunvel::lua::status_syntax: kind = "SCRIPT SYNTAX ERROR"; break;
    case dunvel::lua::status_memory: kind = "SCRIPT MEMORY ERROR"; break;
    case dunvel::lua::status_file: kind = "SCRIPT FILE ERROR"; break;
    default: break;
    }
    const std::string message = std::string(kind) + " : " + (state ? dunvel::lua::to_text(state, -1) : std::string());
    DebugPrintA("%s : %s : %s", kModulePath, context ? context : "", message.c_str());
    ++g_error_count;
}

bool InitScriptHost() {
    if (g_host) return true;
    // Published before any script is loaded, because LoadScript finds the host through
    // GetScriptHost.
    g_host = new ScriptHost;
    g_host->SetupState();
    g_host->callback = &ScriptHostNotify;
    g_host->user_data = 0;
    (void)LoadScript(ScriptPath("_global"));
    if (const auto registrar = g_helper_registrar.get(); registrar && g_host->state()) registrar(g_host->state());
    BindToGlobalForLua(g_host->state(), "_dunvel::bind_to_global_for_lua", BattleScriptRegistrant());
    ScriptCallRequest reload;
    reload.name = "reload";
    (void)g_host->CallFunction(reload);
    // The flag outlives the host: one made after a shutdown calls "reload" but not "init", and
    // keeps the start script name found earlier.
    if (!g_init_done) {
        // "init" may name the start script by returning it.
        std::vector<ScriptCallArg> results;
        ScriptCallRequest init;
        init.name = "init";
        init.results = &results;
        init.result_count = 1;
        if (g_host->CallFunction(init) && !results.empty() && results[0].type == dunvel::lua::type_string)
            StartScriptName() = results[0].text;
        // Set even when "init" failed, so it is not tried again.
        g_init_done = true;
    }
    RegisterMemoryVarDefaults();
    return true;
}

void ShutdownScriptHost() {
    if (g_host) {
        ScriptHost* host = g_host;
        // Cleared before the delete, so that code reached while the state closes finds no host
        // instead of a half-destroyed one.
        g_host = nullptr;
        delete host;
    }
    ScriptVariables().clear();
}

