/*
 * Moves a stack of script frames according to the commands that the scripts return. RunScript asks
 * the top frame's loop function for a command and carries it out: RunLabel pushes a frame and
 * enters it, ExecScript replaces the top frame, JumpScript does so with the same script, and a
 * return pops. LoadScript runs a script's chunk before its functions are called. Pushes and pops
 * are reported to the host's callback, where ScriptHostNotify keeps the process stack in step. The
 * `outermost` flag stops an operation built on another from sending both completion codes.
 */
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/system.h"
#include "platform/win32/win32_text.h"
#include "script/host/LuaScript.h"
#include "script/scene/scene_reset.h"
#include "script/host/script_process.h"

#include "device/input_devices.h"

#include <cctype>
#include <memory>

namespace {

// Uses the same code page as the path conversion in LoadScript, so names are split into characters
// the way they are converted.
bool lead_byte(unsigned char c) { return IsDBCSLeadByteEx(CP_THREAD_ACP, c) != 0; }

// The casts matter: tolower accepts no negative values except EOF, and bytes from 0x80 up may be
// negative as plain char.
bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The pattern brings its own underscores: stem "ev01" and "_jump_" give "_ev01_jump_".
std::string function_name(const char* pattern, const std::string& stem) {
    return std::string("_") + stem + pattern;
}

// Lists the top frame first. The path is rebuilt from the file name, so it can differ from the one
// the script was loaded under.
void log_call_stack(const ScriptHost& host) {
    DebugPrintA("%s", "-- Script call stack");
    for (auto it = host.frames.rbegin(); it != host.frames.rend(); ++it)
        DebugPrintA("%s[%s]:", ScriptPath(it->file_name).c_str(), it->label.c_str());
    DebugPrintA("%s", "--");
}

void notify(ScriptHost& host, int32_t code, int32_t value) {
    if (host.callback) host.callback(&host, code, value, host.user_data);
}

// Pops the top frame and reports it.
void pop_frame(ScriptHost& host) {
    // The stack must not be empty here. The frame is gone before code 5 is sent, so the callback
    // already sees the shorter stack.
    host.frames.pop_back();
    notify(host, 5, 0);
}

}  // namespace

// Each member is built from an earlier one, which relies on the declaration order in the class:
// script_path, then file_name, then stem.
ScriptCallFrame::ScriptCallFrame(std::string path, std::string label_)
    : script_path(std::move(path)), file_name(ScriptFileName(script_path)), label(std::move(label_)),
      stem(ScriptStem(file_name)) {}

// For "script\ev01.scb" the name starts at 7, giving "ev01.scb"; its dot is at 4, leaving "ev01".
// Only the last dot cuts, so "a.b.scb" becomes "a.b".
std::string ScriptFileName(std::string_view path) {
    // Folder separators are found by character, so that a trail byte that
    // looks like "\" does not cut a name.
    size_t name_start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (lead_byte(c) && i + 1 < path.size()) ++i;
        else if (c == '\\' || c == '/' || c == ':') name_start = i + 1;
    }
    std::string name(path.substr(name_start));
    // Searched within the name alone, so a dot in a folder name cuts nothing.
    size_t dot = std::string::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (lead_byte(c) && i + 1 < name.size()) ++i;
        else if (c == '.') dot = i;
    }
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// Makes a name usable inside a Lua identifier: "a-b 1" becomes "a_b_1". Names that differ only in
// replaced bytes share a stem, and with it their function names.
std::string ScriptStem(std::string_view file_name) {
    std::string stem;
    stem.reserve(file_name.size());
    for (size_t i = 0; i < file_name.size(); ++i) {
        const auto c = static_cast<unsigned char>(file_name[i]);
        if (lead_byte(c) && i + 1 < file_name.size()) {
            stem += "__";
            ++i;
        } else if (c < 0x80 && (std::isalnum(c) || c == '_')) {
            stem += static_cast<char>(c);
        } else {
            stem += '_';
        }
    }
    return stem;
}

std::string ScriptPath(const std::string& name) {
    const char* path = MakePathA(6, name.c_str());
    return path ? std::string(path) : std::string();
}

// The path is compared exactly, so another spelling counts as another script. An already loaded
// path returns at once and leaves the error count alone; so does a file that cannot be read, which
// is logged but not counted.
bool LoadScript(const std::string& path) {
    ScriptHost* host = GetScriptHost();
    if (!host) return false;
    if (host->loaded.count(path)) return true;
    const std::u16string wide = MultiByteToWString(path.c_str(), -1, &MultiByteToWideChar, CP_THREAD_ACP);
    DWORD size = 0;
    void* data = LoadFile(wide.c_str(), &size, 0);
    // An empty file is treated as missing, but its block still has to be freed.
    if (!data || size == 0) {
        if (data) LocalFree(data);
        DebugPrintA("error: LoadScript: script is not found. %s", path.c_str());
        return false;
    }
    const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> hold(data, &LocalFree);
    ScriptErrorCount() = 0;
    lua_State* const L = host->state_;
    if (!L) return false;
    const dunvel::lua::stack_guard keep(L);
    dunvel::lua::push_function(L, host->handler_ ? host->handler_ : &dunvel::lua::LuaMessageHandler);
    const int handler = dunvel::lua::get_top(L);
    // The path serves as the chunk name, which Lua puts into its error messages.
    int status = dunvel::lua::load_buffer(L, static_cast<const char*>(data), size, path.c_str());
    if (status != dunvel::lua::status_ok) {
        ReportScriptError(L, status, "loading buffer");
        return false;
    }
    {
        const dunvel::lua::FpuPrecisionGuard precision;
        status = dunvel::lua::protected_call(L, 0, 0, handler);
    }
    if (status != dunvel::lua::status_ok) {
        ReportScriptError(L, status, "executing buffer");
        return false;
    }
    // The chunk can finish normally although a call made inside it failed and was counted. The
    // path is then not recorded, and the next request runs the chunk again.
    if (ScriptErrorCount() != 0) return false;
    // The chunk may have destroyed the host it ran in.
    if (GetScriptHost() != host) return false;
    // Recorded only after a full success. The chunk may have loaded the same path itself, so the
    // insert result keeps load_order free of duplicates.
    if (host->loaded.insert(path).second) host->load_order.push_back(path);
    return true;
}

// Asks the script's own "_exist_" function. Without any frame the answer is false, even for a
// script that could be loaded. A null path means the top frame's script.
bool ScriptHost::LabelExists(const char* path, const std::string& label) {
    if (frames.empty()) return false;
    std::string stem;
    if (!path) {
        stem = frames.back().stem;
    } else {
        const std::string wanted(path);
        for (const ScriptCallFrame& frame : frames) {
            // Case is ignored here so that a running script is found under another spelling. Its
            // frame's stem is used, since that has the spelling the script was loaded with.
            if (same_ignoring_case(frame.script_path, wanted)) {
                stem = frame.stem;
                break;
            }
        }
        if (stem.empty()) {
            if (!LoadScript(wanted)) return false;
            // The same stem frames use, so that names with other characters
            // than letters, digits and "_" are found too.
            stem = ScriptStem(ScriptFileName(wanted));
        }
    }
    std::vector<ScriptCallArg> args, results;
    AppendString(args, label);
    ScriptCallRequest request{function_name("_exist_", stem), &results, 1, &args};
    // Only a real boolean true counts; a number or string result means the label does not exist.
    return CallFunction(request) && !results.empty() && results[0].type == dunvel::lua::type_boolean && results[0].boolean();
}

bool ScriptHost::RunLabel(const std::string& path, const std::string& label, const char* tag) {
    if (!LoadScript(path)) {
        DebugPrintA("error%s script is not found. %s[%s]", tag ? tag : "", path.c_str(), label.c_str());
        log_call_stack(*this);
        return false;
    }
    // The frame is pushed before "_jump_" runs, so the script already sees itself on top. It stays
    // there when the call fails; UnwindScriptFrames is the way to drop it.
    frames.emplace_back(path, label);
    std::vector<ScriptCallArg> args;
    AppendString(args, label);
    ScriptCallRequest request{function_name("_jump_", frames.back().stem), nullptr, 0, &args};
    const bool result = CallFunction(request);
    const bool was_outermost = outermost == 1;
    // Sent on failure too, since the frame remains: each pop sends code 5, and that needs a
    // matching process to release.
    notify(*this, 4, result ? 1 : 0);
    if (was_outermost) notify(*this, 1, result ? 1 : 0);
    return result;
}

// The old top frame is popped before the new script is loaded, so a failed load leaves the stack
// one frame shorter. On an empty stack this simply pushes.
bool ExecScript(const std::string& path, const std::string& label) {
    ScriptHost* host = GetScriptHost();
    if (!host) return false;
    if (!host->frames.empty()) pop_frame(*host);
    bool result;
    if (host->outermost == 1) {
        // While the flag is 0, RunLabel does not send its own code 1. An outermost exec over an
        // existing frame thus reports 5, 4 and 0.
        host->outermost = 0;
        result = host->RunLabel(path, label, ": ExecScript:");
        host->outermost = 1;
        notify(*host, 0, result ? 1 : 0);
    } else {
        result = host->RunLabel(path, label, ": ExecScript:");
    }
    return result;
}

bool JumpScript(const std::string& label) {
    ScriptHost* host = GetScriptHost();
    if (!host) return false;
    if (host->frames.empty()) {
        DebugPrintA("error: JumpScript: script is not found. [%s]", label.c_str());
        return false;
    }
    // Copied, because ExecScript pops the frame that holds the path before using it.
    const std::string path = host->frames.back().script_path;
    bool result;
    if (host->outermost == 1) {
        // Makes ExecScript take its inner branch, so a jump ends with code 2 alone and not with 0
        // as well.
        host->outermost = 0;
        result = ExecScript(path, label);
        host->outermost = 1;
        notify(*host, 2, result ? 1 : 0);
    } else {
        result = ExecScript(path, label);
    }
    return result;
}

namespace {

// The unknown-command path: the command, the whole first result, the stack.
void log_command_error(const ScriptHost& host, const ScriptCallArg& first) {
    const char command = first.type == dunvel::lua::type_string && !first.text.empty() ? first.text[0] : '?';
    DebugPrintA("error: RunScript: result code error. %c", command);
    if (first.type == dunvel::lua::type_string) DebugPrintA("%s", first.text.c_str());
    log_call_stack(host);
}

// A name or label result: empty means the top frame's own; nil stays absent.
bool take_name(const ScriptCallArg& arg, const std::string& own, std::string& out) {
    if (arg.type != dunvel::lua::type_string) return false;
    out = arg.text.empty() ? own : arg.text;
    return true;
}

}  // namespace

// Returns false when an error is pending or occurs, and true when the script waits, the stack is
// empty or the host is gone. One call can carry out several commands: after each, the loop asks
// the frame then on top, until one answers nil.
bool RunScript() {
    if (ScriptErrorCount() != 0) return false;
    ScriptHost* host = GetScriptHost();
    if (!host) return true;
    const dunvel::lua::FpuPrecisionGuard precision;
    auto fail = [] {
        // Counting here as well makes failures that no callee counted, such as an unknown command,
        // stop the following frames too.
        ++ScriptErrorCount();
        return false;
    };
    while (!host->frames.empty()) {
        // A copy, since the script and its command can push or pop frames and so invalidate a
        // reference into the vector.
        const ScriptCallFrame top = host->frames.back();
        std::vector<ScriptCallArg> args, results;
        AppendString(args, top.label);
        ScriptCallRequest request{function_name("_loop_", top.stem), &results, 3, &args};
        if (!host->CallFunction(request) || ScriptErrorCount() != 0) return fail();
        if (results.size() < 3) {
            DebugPrintA("error: RunScript: result size error. %d", static_cast<int>(results.size()));
            return fail();
        }
        if (results[0].type == dunvel::lua::type_nil) return true;
        std::string name, label;
        const bool has_name = take_name(results[1], top.file_name, name);
        const bool has_label = take_name(results[2], top.label, label);
        // Nil and strings are accepted, other types are not. With "ev01" on top, the results "c",
        // "" and "shop" call label "shop" in "ev01", as the empty name means the frame's own.
        const bool names_ok = (results[1].type == dunvel::lua::type_nil || has_name) &&
                              (results[2].type == dunvel::lua::type_nil || has_label);
        // Only the first character decides, so "call" works like "c".
        const char command = results[0].type == dunvel::lua::type_string && !results[0].text.empty() ? results[0].text[0] : 0;
        bool ok;
        if (names_ok && command == 'c' && has_name && has_label) {
            ok = host->RunLabel(ScriptPath(name), label, ": CallScript:");
        } else if (names_ok && command == 'e' && has_name && has_label) {
            ok = ExecScript(ScriptPath(name), label);
        } else if (names_ok && command == 'j' && has_label) {
            ok = JumpScript(label);
        } else if (names_ok && command == 'r') {
            pop_frame(*host);
            // Asked after the pop has released its process. An answer of 0 means that the process
            // now on top is not a "Script" one, so the caller is not entered again in this call.
            if (host->callback && host->callback(host, 3, 0, host->user_data) == 0) return true;
            ok = true;
            if (!host->frames.empty()) {
                // The caller resumes by jumping to its own label, which runs its "_jump_" function
                // again. The label is copied because that jump pops the frame holding it.
                const std::string caller_label = host->frames.back().label;
                // Keeps this internal jump from being reported as code 2.
                host->outermost = 0;
                ok = JumpScript(caller_label);
                host->outermost = 1;
            }
        } else {
            log_command_error(*host, results[0]);
            return fail();
        }
        if (!ok) return fail();
        // A command may have ended the host (a scene reset).
        if (GetScriptHost() != host) return true;
    }
    return true;
}

// A null or empty path means the top frame's script, and gives 0 when there is no frame. A given
// path is used as it stands, without the ScriptPath step that RunScript applies to names.
int CallScript(const char* path, const std::string& label) {
    InitScriptHost();
    SetWheelAccumulatorFromInput();
    ScriptHost* host = GetScriptHost();
    std::string script;
    if (path && *path) {
        script = path;
    } else {
        if (host->frames.empty()) return 0;
        script = host->frames.back().script_path;
    }
    return host->RunLabel(script, label, ": CallScript:") ? 1 : 0;
}

// `depth` is the number of frames to keep: with three frames and a depth of 1, two are popped.
void UnwindScriptFrames(size_t depth) {
    ScriptHost* host = GetScriptHost();
    while (host && host->frames.size() > depth) {
        pop_frame(*host);
        // A released process may have ended the host with it.
        if (GetScriptHost() != host) return;
    }
}

void RestartScript() {
    ResetScene();
    // Follows the reset because that may have ended the host; if it survived, this changes
    // nothing.
    InitScriptHost();
    SetWheelAccumulatorFromInput();
    if (StartScriptName().empty()) return;
    (void)ExecScript(ScriptPath(StartScriptName()), "restart");
}

// Only the answer to code 3 is read, by RunScript. The process made for code 4 is not remembered
// here: code 5 releases whichever process is on top, so the two stacks have to grow and shrink
// together.
int32_t ScriptHostNotify(ScriptHost*, int32_t code, int32_t, uintptr_t) {
    switch (code) {
    case 3: return CProcess::IsTopProcess("Script") ? 1 : 0;
    case 4: new CScriptProcess; return 1;
    case 5:
        if (CProcess* top = CProcess::GetTopProcess()) top->Release();
        return 1;
    default: return 1;
    }
}

// Depth counts down from the top: with three frames, depth 0 is index 2 and depth 2 is index 0.
// The pointer is good only until the frames change.
const std::string* GetFrameFileName(size_t depth) {
    ScriptHost* host = GetScriptHost();
    if (!host || depth >= host->frames.size()) return nullptr;
    return &host->frames[host->frames.size() - 1 - depth].file_name;
}

const std::string* GetFrameLabel(size_t depth) {
    ScriptHost* host = GetScriptHost();
    if (!host || depth >= host->frames.size()) return nullptr;
    return &host->frames[host->frames.size() - 1 - depth].label;
}

const std::string* GetTopFrameLabel() { return GetFrameLabel(0); }

int32_t& ScriptWheelAccumulator() {
    static int32_t value = 0;
    return value;
}

void SetWheelAccumulatorFromInput() {
    // Without an input object the accumulator keeps its old value.
    if (const DIApp* input = DIApp::instance()) ScriptWheelAccumulator() = input->wheel_near_half;
}

