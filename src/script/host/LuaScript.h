// The script host: the one Lua state of the program and the engine's way into
// the scenario scripts.
//
//   - InitScriptHost makes the host on demand: a fresh state with the standard
//     libraries, "print" and "coroutine_resume" replaced, the script API
//     registered, "_global" loaded, "reload" called every time and "init"
//     once per run. ShutdownScriptHost destroys it and empties the script
//     variables; a later InitScriptHost starts a new state.
//   - CallFunction calls a global function by name with arguments and
//     results. Every Lua failure is logged as one line "%s : %s : %s" (this
//     module's path, a context, the message with the Lua call stack) and
//     counted; while the error count is not 0 the per-frame script step does
//     nothing, until the next call or load resets it.
//   - The call frames and the label protocol: a script "name" defines
//     "_name_exist_", "_name_jump_" and "_name_loop_"; RunScript calls the
//     top frame's loop function once per frame and obeys the command it
//     returns ("c" call, "e" exec, "j" jump, "r" return; nil waits). Each
//     frame pushed gets a "Script" process on top of the process stack and
//     each frame popped releases the process on top (ScriptHostNotify).
//
// Main thread only. Every entry into Lua runs at 53-bit floating-point
// precision. The notification callback may create and destroy processes
// while a process's own update is on the call stack.
#pragma once

#include "engine/lua_glue.h"
#include "engine/script_services.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>


// One argument or result of a call: type 0 nil, 1 boolean (in the first byte
// of `number`), 3 number, 4 string.
struct ScriptCallArg {
    int32_t type = dunvel::lua::type_nil;
    double number = 0.0;
    std::string text;

    [[nodiscard]] bool boolean() const;
};
void AppendNumber(std::vector<ScriptCallArg>& args, double value);
void AppendString(std::vector<ScriptCallArg>& args, std::string text);
void AppendBoolean(std::vector<ScriptCallArg>& args, bool value);

struct ScriptCallRequest {
    std::string name;
    std::vector<ScriptCallArg>* results = nullptr;
    int32_t result_count = 0;
    const std::vector<ScriptCallArg>* arguments = nullptr;
};

// One active script entry: the path it was loaded under, the file name
// without folder and extension, the label it was entered with, and the stem
// that names its functions.
struct ScriptCallFrame {
    ScriptCallFrame(std::string path, std::string label);

    std::string script_path;
    std::string file_name;
    std::string label;
    std::string stem;
};
// The saves read a frame's file name and label under this name.
using script_call_frame_t = ScriptCallFrame;

// The file name part of a path, without folder and extension.
[[nodiscard]] std::string ScriptFileName(std::string_view path);
// Every double-byte character becomes "__" and every byte that is neither a
// letter, a digit nor "_" becomes "_": a stem has the file name's length.
[[nodiscard]] std::string ScriptStem(std::string_view file_name);
// "script\<name>" with ".scb" when the name has no extension of its own.
[[nodiscard]] std::string ScriptPath(const std::string& name);

class ScriptHost;
using notify_callback_t = int32_t (*)(ScriptHost* host, int32_t code, int32_t value, uintptr_t user);

class ScriptHost final : public dunvel::script::script_host_t {
public:
    ScriptHost() = default;
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    bool SetupState();
    void Reset();
    bool CallFunction(const ScriptCallRequest& request);
    [[nodiscard]] bool LabelExists(const char* path, const std::string& label);
    bool RunLabel(const std::string& path, const std::string& label, const char* tag);
    // Loads the script when needed and calls its global function `name`.
    bool CallScriptFunction(const std::string& script, const std::string& name);

    // script_host_t
    lua_State* state() override { return state_; }
    dunvel::script::native_function_t error_handler() override { return handler_; }
    std::vector<dunvel::string_t> loaded_scripts() override;
    dunvel::string_t& saved_label() override { return saved_label_; }

    std::vector<ScriptCallFrame> frames;  // the last is the top (depth 0)
    std::set<std::string> loaded;         // byte-ordered
    std::vector<std::string> load_order;  // the same paths, oldest first
    notify_callback_t callback = nullptr;
    uintptr_t user_data = 0;
    uint8_t outermost = 1;

private:
    friend bool LoadScript(const std::string& path);
    lua_State* state_ = nullptr;
    dunvel::script::native_function_t handler_ = nullptr;
    dunvel::string_t saved_label_;
};

// The host, or null.
[[nodiscard]] ScriptHost* GetScriptHost();
// Shared by every host operation; see the header comment.
int32_t& ScriptErrorCount();

// Always true; makes the host only when there is none.
bool InitScriptHost();
void ShutdownScriptHost();
void ReportScriptError(lua_State* state, int status, const char* context);

using api_registrar_t = void (*)(lua_State* state);
// The helper globals registered after "_global" has loaded (null: none).
api_registrar_t SetGlobalHelperRegistrar(api_registrar_t registrar);
// The program's own globals outside the script API, registered into every
// new state after the API (null: none).
api_registrar_t SetProgramGlobalsRegistrar(api_registrar_t registrar);
// Forgets that "init" has run (tests).
void ResetInitFlag();

// ---- label protocol ----
bool LoadScript(const std::string& path);
bool ExecScript(const std::string& path, const std::string& label);
bool JumpScript(const std::string& label);
bool RunScript();
int CallScript(const char* path, const std::string& label);
// Pops the frames above `depth` as returns would (each releases the process
// on top), so that a caller can drop a label that failed and leave the
// stack as it was before the call.
void UnwindScriptFrames(size_t depth);
void RestartScript();
int32_t ScriptHostNotify(ScriptHost* host, int32_t code, int32_t value, uintptr_t user);

// Null past the stack or without a host.
[[nodiscard]] const std::string* GetFrameFileName(size_t depth);
[[nodiscard]] const std::string* GetFrameLabel(size_t depth);
[[nodiscard]] const std::string* GetTopFrameLabel();

// The start script's name: what "init" returned when it returned a string
// ("" until then). The start-up runs its "top" when the host has no frame,
// and RestartScript its "restart".
std::string& StartScriptName();
// The script process's wheel accumulator; CallScript and RestartScript set it
// to the input object's wheel rest value.
int32_t& ScriptWheelAccumulator();
void SetWheelAccumulatorFromInput();

