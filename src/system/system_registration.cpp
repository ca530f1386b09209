#include "system/system_registration.h"

#include "battle/main/battle_run.h"
#include "battle/floor/party_setup.h"
#include "data/game_data.h"
#include "engine/log.h"
#include "engine/string.h"
#include "script/bindings/battle_link.h"
#include "script/message/page_commands.h"
#include "script/bindings/save_point.h"
#include "script/scene/save_snapshot.h"
#include "script/scene/scene_restore.h"
#include "script/bindings/script_api.h"
#include "script/host/script_vars.h"
#include "script/host/story_state.h"
#include "script/message/select_menu.h"
#include "script/scene/story_sound.h"
#include "script/scene/story_system.h"
#include "system/save_data.h"
#include "system/save_flows.h"
#include "system/slot_files.h"
#include "system/save_services.h"
#include "platform/win32.h"
#include "system/toplevel_menu.h"
#include "system/save_load_menu.h"
#include "system/slot_menu_items.h"
#include "system/system_menu.h"
#include "app/window/main_window_services.h"
#include "app/start/startup_services.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

void redefine(const char* name) { (void)redefine_memory_vars(name); }

// The visit's auto save: slot 0, no title, no scene, written.
void battle_auto_save() {
    const int result = SaveScriptData(nullptr, nullptr, true, false, 0);
    const DWORD cause = result == SAVE_DONE ? 0 : GetLastError();
    DebugPrintA("Battle: auto save (%d)", result);
    // The player learns of a save that did not happen, as of a menu save's.
    if (result != SAVE_DONE) WarnSaveFailed(false, cause);
}

// The script's save status rebuilt in memory, not written; the location
// label has no holder in this program, so the script's own label stands.
void save_status(bool, bool update_save_flags) {
    (void)SaveScriptData(nullptr, nullptr, false, false, 0);
    if (update_save_flags) UpdateSaveFlags();
}

// The script side of a save: the page count and the no-text flag of the
// last save point, the choice menu's history, the replay and the snapshot's
// thumbnails. A load gives the page count and the history back and replays
// the script up to that page.
class story_side final : public save_services::script_side_i {
public:
    // A choice or a link choice waiting on screen counts as one more page:
    // the load replays past the page before it and stops at the question.
    uint32_t SavePointPageCount() override {
        const int32_t waiting = ChoicePending() || Links().active != 0 ? 1 : 0;
        return static_cast<uint32_t>(std::max(0, PageCommands().page_count) + waiting);
    }
    bool SavePointWithoutLabel() override { return SavePoint().no_text != 0; }
    std::vector<save_services::save_choice_t> SavePointChoices() override {
        std::vector<save_services::save_choice_t> out;
        for (const ChoicePair& c : SelectMenus().history)
            out.push_back({static_cast<uint32_t>(c.result), static_cast<uint32_t>(c.code)});
        return out;
    }
    void RestoreSceneAfterLoad(uint32_t pages, const std::vector<save_services::save_choice_t>& choices) override {
        SelectMenuState& st = SelectMenus();
        st.history.clear();
        for (const save_services::save_choice_t& c : choices)
            st.history.push_back({static_cast<int32_t>(c.result), static_cast<int32_t>(c.code)});
        st.replay_index = 0;
        PageCommands().page_count = static_cast<int32_t>(std::min<uint32_t>(pages, INT32_MAX));
        (void)::RestoreSceneAfterLoad();
    }
    bool Replaying() override { return ScriptLoading(); }
    bool WriteSnapshotFile(int slot) override { return !SaveSnapshot().texture || ::WriteSnapshotFile(slot); }
    void delete_slot_thumbnail(int slot) override { (void)::delete_slot_thumbnail(slot); }
    std::vector<int>& AutoThumbnailQueue() override { return SaveSnapshot().write_queue; }
    // The loaded variables name the music that played when the game was
    // saved, but the load has stopped it: the story's next music request
    // starts it again, even with that number.
    void RaiseAfterLoadMusicFlag() override { MusicRestart() = 1; }
    bool AfterLoadMusicFlag() override { return MusicRestart() != 0; }
};

struct pending_command_t {
    int key = 0;
    int ask = 0;
    int notice = 0;
};
pending_command_t g_pending_command;
UINT_PTR g_command_timer = 0;

void run_pending_command(HWND, UINT, UINT_PTR id, DWORD);

// A save or load command (the bar's buttons, the main window's file menu)
// runs from the message loop, outside the frame that asked for it: a load
// releases every process, the asker's among them.
void queue_save_load_command(UINT command, int ask, int notice) {
    g_pending_command = {static_cast<int>(command), ask, notice};
    g_command_timer = SetTimer(nullptr, g_command_timer, 0, &run_pending_command);
}

bool quick_slot_used() {
    scan_save_slots(false);
    return SaveSlots()[0].used;
}

void run_pending_command(HWND, UINT, UINT_PTR id, DWORD) {
    (void)KillTimer(nullptr, id);
    g_command_timer = 0;
    const pending_command_t command = std::exchange(g_pending_command, {});
    // A save takes the running game's data, under the last save point's header.
    if (SaveKeyMap().count(command.key)) (void)::SaveScriptData(nullptr, nullptr, false, true, 0);
    (void)run_save_load_command(command.key, command.ask, command.notice);
}

// The start-up's first step with the save folder: an Interrupt slot whose
// body was set aside by its load comes back before the script variables,
// or anything after them, read the slots.
class startup_side final : public dunvel::startup::script_host_i {
public:
    dunvel::startup::script_host_i* below = nullptr;
    void InitScriptVariables() override {
        (void)restore_interrupt_slot();
        below->InitScriptVariables();
    }
    std::string MissingStartScript() override { return below->MissingStartScript(); }
    void InitScriptHost() override { below->InitScriptHost(); }
    void Shutdown() override { below->Shutdown(); }
};

// The menus, saves and game data the story reaches above the script engine.
// The save and load commands of the bar run through the save and load flows
// (their questions, voice hooks and notices), from the message loop.
class story_system_side final : public story_system::system_i {
public:
    bool save_load_menu_open() override { return dunvel::system_menu::is_save_load_menu_open(); }
    bool can_open_system_menu() override { return dunvel::system_menu::can_open_system_menu(); }
    bool toggle_system_menu() override { return dunvel::system_menu::toggle_system_menu(); }
    void open_save_menu() override { (void)dunvel::system_menu::open_save_menu(true, false); }
    void open_load_menu() override { (void)dunvel::system_menu::open_load_menu(true); }
    bool open_script_save_menu(bool option) override { return dunvel::system_menu::open_save_menu(true, option); }
    bool open_script_load_menu() override { return dunvel::system_menu::open_load_menu(true); }
    int last_used_slot() override {
        if (!SaveState().slots_loaded) scan_save_slots(false);
        return newest_used_slot(0, kSaveSlotCount);
    }
    int load_slot_now(int slot) override { return LoadGameData(kLoadKeyBase + slot); }
    bool quick_save_slot_exists() override { return quick_slot_used(); }
    // The command runs from the message loop, outside the story's frame: a
    // load releases every process, the story's own among them.
    void run_save_load_command(UINT command, int ask, int notice) override {
        queue_save_load_command(command, ask, notice);
    }
    void dismiss_menus() override {
        if (const auto menu = dunvel::system_menu::find_open_save_menu()) menu->close(true);
        if (const auto menu = dunvel::system_menu::find_open_load_menu()) menu->close(true);
        dunvel::system_menu::dismiss_toplevel_menus();
    }
    int SaveScriptData(const char* title, const char* label, bool write) override {
        return ::SaveScriptData(title, label, write, false, 0);
    }
    bool SaveSnapshotFile(int slot, D3DTexture* texture, uint8_t small, const std::string& text) override {
        return ::SaveSnapshotFile(slot, texture, small != 0, text.c_str()) == 0;
    }
    void delete_slot_thumbnail(int slot) override { (void)::delete_slot_thumbnail(slot); }
    void automatic_save_incomplete(int slot) override {
        const DWORD cause = GetLastError();
        DebugPrintA("%s:%s: error. Auto game data(%d) thumbnail save error.", "saveload", "TakeSaveSnapshot", slot + 1);
        WarnSaveFailed(false, cause);
    }
    void reset_game_data() override { dunvel::data::reset_game_data(); }
};

// The concrete top-level menus: the system menu, and the save and load
// menus that the system menu, the camp and the scripts open.
class program_toplevel_services final : public dunvel::system_menu::toplevel_services_i {
public:
    std::shared_ptr<dunvel::system_menu::toplevel_menu_t> make_system_menu() override {
        return std::make_shared<dunvel::system_menu::system_menu_t>();
    }
    std::shared_ptr<dunvel::system_menu::toplevel_menu_t> make_save_menu(bool system_menu_flag, bool option) override {
        return built(dunvel::system_menu::make_save_load_menu(system_menu_flag, true, 1, option, -1, 0));
    }
    std::shared_ptr<dunvel::system_menu::toplevel_menu_t> make_load_menu(bool system_menu_flag) override {
        return built(dunvel::system_menu::make_save_load_menu(system_menu_flag, true, 0, false, -1, 0));
    }

private:
    static std::shared_ptr<dunvel::system_menu::toplevel_menu_t> built(
        std::shared_ptr<dunvel::system_menu::save_load_menu_t> menu) {
        menu->build(nullptr);
        return menu;
    }
};

}  // namespace

save_services::script_side_i& StoryScriptSide() {
    static story_side side;
    return side;
}

dunvel::system_menu::toplevel_services_i& ProgramToplevelMenus() {
    static program_toplevel_services menus;
    return menus;
}

void RegisterSystemServices() {
    (void)SetLoadGlobalData(&LoadGlobalData);
    (void)SetRedefineMemoryVars(&redefine);
    (void)script_api::SetBattleAutoSave(&battle_auto_save);
    (void)dunvel::battle::set_status_saver(&save_status);
    dunvel::battle::party_hooks_t hooks = dunvel::battle::party_hooks();
    hooks.refresh_status_window = [] { dunvel::battle::refresh_status_window(true, true, true); };
    (void)dunvel::battle::set_party_hooks(hooks);
    dunvel::system_menu::install_toplevel_hooks();
    dunvel::main_window::toplevel_tools_t tools = dunvel::main_window::toplevel_tools();
    tools.run_save_load_command = &queue_save_load_command;
    tools.quick_load_slot_used = &quick_slot_used;
    tools.request_restart = &dunvel::system_menu::request_restart;
    tools.request_quit = &dunvel::system_menu::request_quit;
    tools.refresh_slot_menu_items = &dunvel::system_menu::refresh_slot_menu_items;
    (void)dunvel::main_window::set_toplevel_tools(tools);
    static story_system_side system;
    (void)story_system::set_system(&system);
    static startup_side startup;
    dunvel::startup::script_host_i*& script = dunvel::startup::services().script;
    if (script != &startup) {
        startup.below = script ? script : dunvel::startup::standin_services().script;
        script = &startup;
    }
}
