/*
 * Connects the script host to the rest of the program, which reaches it through interfaces and
 * function pointers instead of calling it directly. One adapter forwards engine requests to the
 * global script functions; the other prepares, starts and closes the host for the startup code.
 * RegisterScriptServices hands out both, together with the window's script tools and the snapshot
 * hooks.
 */
#include "script/host/script_registration.h"

#include "app/frame/frame_services.h"
#include "app/window/main_window_services.h"
#include "app/start/startup_services.h"
#include "device/d3d_app.h"
#include "device/sound_levels.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/script_services.h"
#include "script/host/LuaScript.h"
#include "script/message/button_bar.h"
#include "script/debug/debug_tools.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/scene/save_snapshot.h"
#include "script/scene/scene_objects.h"
#include "script/scene/scene_reset.h"
#include "script/scene/story_sound.h"
#include "script/host/story_state.h"
#include "script/host/script_vars.h"
#include "script/host/system_flags.h"
#include "script/host/variable_list.h"

namespace {

// The leading :: in the bodies is needed: without it a method with the same name as the global
// function would call itself.
class engine_link final : public dunvel::script::services_t {
public:
    dunvel::script::script_host_t* host() override { return GetScriptHost(); }
    int CallScript(const char* path, const char* label) override {
        // A null or empty path is passed on as null, and a null label as an empty string.
        return ::CallScript(path && *path ? path : nullptr, label ? label : "");
    }
    void UpdateSkipState() override { ::UpdateSkipState(); }
    void clear_skip_flag() override { ClearSkipRequest(); }
    bool skip_requested() override { return SystemFlagWord(MsgSkipMode) != 0; }
    int32_t GetScriptVar(const char* name) override { return ::GetScriptVar(name); }
    void SetScriptVar(const char* name, int32_t value) override { ::SetScriptVar(name, value); }
    bool has_call_frame() override {
        const ScriptHost* h = GetScriptHost();
        return h && !h->frames.empty();
    }
    void restart_script() override { ::RestartScript(); }
};

class startup_link final : public dunvel::startup::script_host_i {
public:
    void InitScriptVariables() override { ::InitScriptVariables(true, false); }
    // The global script starts everything: it names the start script.
    std::string MissingStartScript() override {
        // An empty result means that the script was found; otherwise the path that is missing is
        // returned.
        const std::string path = ScriptPath("_global");
        return FindFileA(path.c_str(), nullptr, nullptr) ? std::string() : path;
    }
    void InitScriptHost() override {
        ::InitScriptHost();
        SetWheelAccumulatorFromInput();
        const ScriptHost* h = GetScriptHost();
        std::string path;
        // A call frame already on the host takes precedence and its script is run; otherwise the
        // start script is used. With neither, nothing is executed.
        if (!h->frames.empty()) path = h->frames.back().script_path;
        else if (!StartScriptName().empty()) path = ScriptPath(StartScriptName());
        if (!path.empty()) (void)ExecScript(path, "top");
    }
    // The scene reset of a closing program must not start the scripts again:
    // the host goes right after it.
    void Shutdown() override {
        ScriptsClosing() = true;
        ResetScene();
        ShutdownScriptHost();
        // Lowered again once the host is gone, so the flag covers just the reset and the shutdown.
        ScriptsClosing() = false;
    }
};

// The services keep pointers to these two objects, so they live as long as the program.
engine_link g_engine_link;
startup_link g_startup_link;

}  // namespace

void RegisterScriptServices() {
    (void)dunvel::script::set_services(&g_engine_link);
    (void)dunvel::sound::set_voice_volume(&StoryVoiceVolume);
    dunvel::startup::services().script = &g_startup_link;
    dunvel::main_window::script_tools_t tools;
    tools.dump_script_state = &DumpScriptState;
    tools.show_text_input = &ShowTextInputDialog;
    tools.system_flag = &GetSystemFlagValue;
    tools.toggle_skip = &UpdateSkipState;
    tools.toggle_auto = &ToggleAutoMode;
    tools.toggle_backlog = &ToggleBacklog;
    // The log is looked up at each call, so no reference to it is held here.
    tools.message_log_has_entries = [] { return GetMessageLog().count() > 0; };
    tools.message_log_busy = [] { return GetMessageLog().IsBacklogOpen(); };
    (void)dunvel::main_window::set_script_tools(tools);
    (void)dunvel::frame_services::set_save_snapshot_hooks({[] { return Snapshot().pending != 0; }, &TakeSaveSnapshot});
    // Layers whose pictures were uploaded get them again after a reset.
    static bool reupload_registered = false;
    // A second call of this function sets the same pointers again, but the reset callback would be
    // added twice and upload the textures twice without this guard.
    if (!reupload_registered)
        D3DApp::AddResetCallback([](int phase, int, void*) { ReuploadLayerTextures(phase); }, nullptr);
    reupload_registered = true;
}

