// What the main window (app/window/main_window.h) asks of the parts around it that
// have their own homes: the window disguise, the menu toolkit's message hook,
// the system menu and save/load menus, the script engine's switches and
// sounds, the system dialogs, screenshots and the upload. Each of those parts
// registers its hooks object; until then the window sees a program with the
// window disguise (app/window/disguise.h) and the help-desk mail
// (app/start/emergency_dialog.h) and none of the others: no menus open, nothing allowed that needs a script
// scene, a script restart through engine/script_services.h, the
// configuration dialog (app/config/config_dialog.h), the screenshot upload dialog
// (app/net/upload_dialog.h) while the script allows uploads, other dialogs that answer at
// once, a quit request that quits at once, and screenshots saved in "ss"
// (app/window/screenshot.h).
//
// Main thread only.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>

namespace dunvel::main_window {

class hooks_i {
public:
    // ---- the window disguise ----
    [[nodiscard]] virtual bool disguise_active() = 0;
    // Sees every message first while active; 0 ends its handling.
    virtual LRESULT disguise_on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
    // The show command for a deactivated full-screen window; -1: the disguise has none.
    virtual int disguise_show_command(int which) = 0;
    virtual void disguise_on_resize() = 0;
    // 1: the user stays disguised; 0: the window closes at once.
    virtual int disguise_confirm_quit() = 0;
    // Switches the disguise on or off.
    virtual void toggle_disguise() = 0;

    // ---- the menu toolkit ----
    // Nonzero: the message was the toolkit's.
    virtual LRESULT menu_toolkit_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
    // Every menu frame has finished its animation.
    [[nodiscard]] virtual bool menu_frames_finished() = 0;

    // ---- system menu and save/load menus ----
    virtual void run_save_load_command(UINT id, int mode, int argument) = 0;
    virtual void request_restart() = 0;
    virtual void request_quit() = 0;
    // True when the system menu opened.
    virtual bool toggle_system_menu() = 0;
    [[nodiscard]] virtual bool can_open_system_menu() = 0;
    // A top-level menu that blocks the menu bar is open.
    [[nodiscard]] virtual bool toplevel_menu_blocks() = 0;
    [[nodiscard]] virtual bool toplevel_menu_open() = 0;
    [[nodiscard]] virtual bool save_load_menu_open() = 0;
    [[nodiscard]] virtual bool quit_confirmation_open() = 0;
    [[nodiscard]] virtual bool quick_load_slot_used() = 0;
    virtual void refresh_slot_menu_items(HMENU menu) = 0;

    // ---- the script engine ----
    [[nodiscard]] virtual bool loading_allowed() = 0;
    [[nodiscard]] virtual bool saving_allowed() = 0;
    [[nodiscard]] virtual bool title_allowed() = 0;
    [[nodiscard]] virtual bool system_menu_key_enabled() = 0;
    [[nodiscard]] virtual bool upload_allowed() = 0;
    [[nodiscard]] virtual bool fast_skip_on() = 0;
    // The engine's fast skip is running (not the switch the menu item shows).
    [[nodiscard]] virtual bool fast_skip_running() = 0;
    [[nodiscard]] virtual bool auto_advance_on() = 0;
    virtual void toggle_fast_skip() = 0;
    virtual void toggle_auto_advance() = 0;
    virtual void open_backlog() = 0;
    // The engine is in state 1, 2 or 3 of its busy states, the script's own
    // switches: 1 its input is ignored (system flag 8), 2 its backlog may not
    // open (flag 5), 3 skipping is disabled (flag 4; only the skip item cares).
    [[nodiscard]] virtual bool script_busy(int state) = 0;
    [[nodiscard]] virtual bool message_log_busy() = 0;
    [[nodiscard]] virtual bool message_log_has_entries() = 0;
    virtual void restart_script() = 0;
    virtual void dump_script_state() = 0;
    // Looping sounds of the scene: stopped (true) or restarted.
    virtual void stop_looping_sounds(bool stop) = 0;
    virtual void stop_named_sounds() = 0;
    virtual void StopAllVoices() = 0;
    virtual void PauseMusic(bool pause) = 0;
    // Plays a sound effect of path kind 8 once at the sound level.
    virtual void play_sound(const char* name) = 0;

    // ---- dialogs ----
    virtual void config_dialog(UINT command) = 0;
    virtual void about_box() = 0;
    // Template 112; the answer (7 quits).
    virtual int mode_switch_failed_dialog(LPARAM mode) = 0;
    virtual void upload_dialog(const std::string& path) = 0;
    virtual void text_input_request(WPARAM wparam, LPARAM lparam) = 0;
    virtual void send_help_desk_mail(HWND window) = 0;

    // ---- screenshots ----
    // The path of the saved file, empty when nothing was saved.
    virtual std::u16string save_screenshot() = 0;
    // The screenshot folder "ss", made when missing.
    virtual std::u16string screenshot_folder() = 0;

    // ---- the device's dialog mode ----
    virtual HRESULT SetDialogBoxMode(bool on) = 0;

protected:
    ~hooks_i() = default;
};

// The script engine's developer tools and system flags, for the stand-in
// above while no hooks object is registered: the dump on Shift + Print
// Screen, the text-input dialog of message 1047, the flags 0, 1 and 2
// (loading, saving and returning to the start allowed) and 3, 14 and 23
// (auto, skipping, skip requested), and the skip and auto toggles. Null
// members: none.
struct script_tools_t {
    void (*dump_script_state)() = nullptr;
    void (*show_text_input)(HWND owner, LPARAM slot) = nullptr;
    bool (*system_flag)(int32_t type) = nullptr;
    // The skip and auto toggles of the menu commands (F3, F4).
    void (*toggle_skip)() = nullptr;
    void (*toggle_auto)() = nullptr;
    // The backlog command (F5): opens the story's backlog, or closes it when
    // open; and whether the message log holds an entry to read again (the
    // command's item is greyed without).
    bool (*toggle_backlog)() = nullptr;
    bool (*message_log_has_entries)() = nullptr;
    // The message log is busy: its backlog is open over the story.
    bool (*message_log_busy)() = nullptr;
    // The scene's sounds around a pause: its looping sounds stopped (true)
    // or started again; its other named sounds stopped; every voice stopped.
    void (*pause_looping_sounds)(bool stop) = nullptr;
    void (*stop_named_sounds)() = nullptr;
    void (*stop_all_voices)() = nullptr;
};
// Returns the previous tools, as does the next.
script_tools_t set_script_tools(const script_tools_t& tools);
[[nodiscard]] const script_tools_t& script_tools();

// The top-level menu stack, for the stand-in above: the system-menu toggle
// (command 41020), the questions about open menus, and the save and load
// commands of the file menu (quick save 41001 and quick load 41000 among
// them) with whether the quick-load slot holds a save, the back-to-title and
// quit requests and the slot items of the file menu. Null members keep the
// stand-in's own answers (the showcase's system menu, nothing open, no
// saving or loading).
struct toplevel_tools_t {
    bool (*toggle_system_menu)() = nullptr;
    bool (*can_open_system_menu)() = nullptr;
    bool (*toplevel_menu_open)() = nullptr;
    bool (*save_load_menu_open)() = nullptr;
    bool (*quit_confirmation_open)() = nullptr;
    void (*run_save_load_command)(UINT id, int mode, int argument) = nullptr;
    bool (*quick_load_slot_used)() = nullptr;
    // The back-to-title and quit questions and the File menu's slot items;
    // null: no question (a quit request quits at once) and the items as built.
    bool (*request_restart)() = nullptr;
    bool (*request_quit)() = nullptr;
    void (*refresh_slot_menu_items)(HMENU menu) = nullptr;
    // Whether the disguise command may act: a disguise is shown, or one is
    // configured for the current display mode; null: the window asks its
    // own disguise and settings.
    bool (*disguise_available)() = nullptr;
};
toplevel_tools_t set_toplevel_tools(const toplevel_tools_t& tools);
[[nodiscard]] const toplevel_tools_t& toplevel_tools();

// Register (null: none) and return the previous registration; the shell's
// hooks below unless a test registers its own. A registered object must
// outlive its registration.
hooks_i* set_hooks(hooks_i* hooks);
// The registered object, or (with none) the stand-in described above.
hooks_i& hooks();

// The running program's hooks, the registration's default: the
// stand-in's answers, and besides them the menu toolkit's frames (finished
// when every framed text menu has finished), the menu bar blocked while a
// top-level menu is open, and the scene's sounds around a pause through the
// script tools above.
hooks_i& shell_hooks();

}  // namespace dunvel::main_window
