#include "app/window/main_window_services.h"
#include "app/window/shell_dialogs.h"

#include "app/config/config_dialog.h"
#include "app/window/disguise.h"
#include "app/start/emergency_dialog.h"
#include "app/window/screenshot.h"
#include "app/start/startup.h"
#include "app/window/system_menu_standin.h"
#include "app/net/upload_dialog.h"
#include "device/d3d_app.h"
#include "device/music.h"
#include "device/sound_buffer.h"
#include "engine/hook_slot.h"
#include "engine/path.h"
#include "engine/script_services.h"
#include "ui/framed_menu.h"

namespace dunvel::main_window {
namespace {

dunvel::hook_slot<script_tools_t> g_tools{
    "app/main_window_services.script_tools", {}, [](const script_tools_t& t) {
        // True as soon as one of these callbacks is present. A partly filled table passes as well,
        // which is why the methods below test the entry they use and not the table.
        return t.dump_script_state || t.show_text_input || t.system_flag || t.toggle_skip || t.toggle_auto ||
               t.toggle_backlog || t.message_log_has_entries || t.message_log_busy || t.pause_looping_sounds ||
               t.stop_named_sounds || t.stop_all_voices;
    }};
dunvel::hook_slot<toplevel_tools_t> g_toplevel{
    "app/main_window_services.toplevel_tools", {}, [](const toplevel_tools_t& t) {
        return t.toggle_system_menu || t.can_open_system_menu || t.toplevel_menu_open || t.save_load_menu_open ||
               t.quit_confirmation_open || t.run_save_load_command || t.quick_load_slot_used || t.request_restart ||
               t.request_quit || t.refresh_slot_menu_items || t.disguise_available;
    }};

// Reads one of the script's numbered flags, or gives `fallback` while no system_flag callback is
// in place. The callers below pass false, so until then loading, saving, returning to the title
// and uploading are refused.
bool flag_or(int32_t type, bool fallback) { return g_tools.get().system_flag ? g_tools.get().system_flag(type) : fallback; }

// Usable before any table is filled. It is also the base of shell_hooks_t, so a change to a method
// not overridden there changes the running program too.
class idle_hooks_t : public hooks_i {
public:
    bool disguise_active() override { return disguise::Active() != nullptr; }
    // Without an active disguise the result is 1 and not 0, the value a window procedure commonly
    // returns for a message it has handled.
    LRESULT disguise_on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
        disguise::TDISGUISE* active = disguise::Active();
        return active ? active->OnMessage(window, message, wparam, lparam) : 1;
    }
    int disguise_show_command(int which) override {
        // A disguise still being built counts too, so a window shown during its construction can
        // already get its show command. The active one goes first; -1 means there is neither.
        disguise::TDISGUISE* d = disguise::Active() ? disguise::Active() : disguise::UnderConstruction();
        return d ? d->GetShowCommand(which) : -1;
    }
    void disguise_on_resize() override {
        if (disguise::TDISGUISE* active = disguise::Active()) active->OnResize();
    }
    int disguise_confirm_quit() override {
        disguise::TDISGUISE* active = disguise::Active();
        return active ? active->ConfirmQuit(nullptr, nullptr, 0, false) : 0;
    }
    void toggle_disguise() override { (void)disguise::CreateDisguise(); }

    // The toolkit gets the message number alone; the window and both parameters are dropped.
    LRESULT menu_toolkit_hook(HWND, UINT message, WPARAM, LPARAM) override { return CMenu::OnWindowMessage(message); }
    bool menu_frames_finished() override { return true; }

    void run_save_load_command(UINT id, int mode, int argument) override {
        if (g_toplevel.get().run_save_load_command) g_toplevel.get().run_save_load_command(id, mode, argument);
    }
    void request_restart() override {
        if (g_toplevel.get().request_restart) (void)g_toplevel.get().request_restart();
    }
    // Without a system menu to ask in, a quit request quits at once.
    void request_quit() override {
        if (g_toplevel.get().request_quit) {
            (void)g_toplevel.get().request_quit();
            return;
        }
        // Posted, not sent, so the close runs from the message loop once the current handler has
        // returned. The window is tested because PostMessageA with a null window posts to the
        // thread instead, where no window procedure would get it.
        if (HWND window = startup_window()) PostMessageA(window, 1034, 0, 0);
    }
    bool toggle_system_menu() override {
        return g_toplevel.get().toggle_system_menu ? g_toplevel.get().toggle_system_menu() : app::standin_system_menu().toggle();
    }
    bool can_open_system_menu() override {
        return g_toplevel.get().can_open_system_menu ? g_toplevel.get().can_open_system_menu() : true;
    }
    bool toplevel_menu_blocks() override { return false; }
    // A missing callback reads as "not open", here and in the next two queries, so an absent menu
    // never holds anything back.
    bool toplevel_menu_open() override { return g_toplevel.get().toplevel_menu_open && g_toplevel.get().toplevel_menu_open(); }
    bool save_load_menu_open() override { return g_toplevel.get().save_load_menu_open && g_toplevel.get().save_load_menu_open(); }
    bool quit_confirmation_open() override {
        return g_toplevel.get().quit_confirmation_open && g_toplevel.get().quit_confirmation_open();
    }
    bool quick_load_slot_used() override {
        return g_toplevel.get().quick_load_slot_used && g_toplevel.get().quick_load_slot_used();
    }
    void refresh_slot_menu_items(HMENU menu) override {
        if (g_toplevel.get().refresh_slot_menu_items) g_toplevel.get().refresh_slot_menu_items(menu);
    }

    bool loading_allowed() override { return flag_or(0, false); }
    bool saving_allowed() override { return flag_or(1, false); }
    bool title_allowed() override { return flag_or(2, false); }
    bool system_menu_key_enabled() override { return true; }
    bool upload_allowed() override { return flag_or(13, false); }
    // "On" and "running" are separate flags, 23 and 14. In the menu the first sets the check mark,
    // while the second keeps the item enabled.
    bool fast_skip_on() override { return flag_or(23, false); }
    bool fast_skip_running() override { return flag_or(14, false); }
    bool auto_advance_on() override { return flag_or(3, false); }
    void toggle_fast_skip() override {
        if (g_tools.get().toggle_skip) g_tools.get().toggle_skip();
    }
    void toggle_auto_advance() override {
        if (g_tools.get().toggle_auto) g_tools.get().toggle_auto();
    }
    void open_backlog() override {
        if (g_tools.get().toggle_backlog) (void)g_tools.get().toggle_backlog();
    }
    // Translates the window code's state numbers to script flags: 1 to flag 8, 2 to flag 5, 3 to
    // flag 4. An unknown state counts as not busy.
    bool script_busy(int state) override {
        switch (state) {
        case 1: return flag_or(8, false);
        case 2: return flag_or(5, false);
        case 3: return flag_or(4, false);
        default: return false;
        }
    }
    bool message_log_busy() override { return g_tools.get().message_log_busy && g_tools.get().message_log_busy(); }
    bool message_log_has_entries() override {
        return g_tools.get().message_log_has_entries && g_tools.get().message_log_has_entries();
    }
    void restart_script() override { dunvel::script::restart_script(); }
    void dump_script_state() override {
        if (g_tools.get().dump_script_state) g_tools.get().dump_script_state();
    }
    void stop_looping_sounds(bool) override {}
    void stop_named_sounds() override {}
    void StopAllVoices() override {}
    // The leading :: is essential: without it the name would find this method, the int would
    // convert to bool, and the call would recurse without end.
    void PauseMusic(bool pause) override { (void)::PauseMusic(pause ? 1 : 0); }
    void play_sound(const char* name) override { (void)sound::play(name, 1.0f); }

    void config_dialog(UINT command) override { config::ShowConfigDialog(command); }
    void about_box() override { shell_dialogs::ShowAboutBox(); }
    int mode_switch_failed_dialog(LPARAM mode) override { return shell_dialogs::ShowModeSwitchFailed(mode); }
    void upload_dialog(const std::string& path) override { upload::ShowUploadDialog(path); }
    // The owner is the main window as it stands at the time of the call, and `wparam` is not
    // passed on.
    void text_input_request(WPARAM, LPARAM lparam) override {
        if (g_tools.get().show_text_input) g_tools.get().show_text_input(startup_window(), lparam);
    }
    void send_help_desk_mail(HWND window) override { emergency::SendHelpDeskMail(window); }

    std::u16string save_screenshot() override {
        std::u16string path(screenshot::kPathCapacity, u'\0');
        if (!screenshot::SaveScreenshot(path.data())) return {};
        // Returned through c_str() so the string ends at the terminator; returning `path` itself
        // would carry the unused rest of the buffer as trailing nulls. An empty result means
        // nothing was saved.
        return path.c_str();
    }
    std::u16string screenshot_folder() override {
        const char16_t* folder = MakePathW(0, u"ss");
        if (!folder) return {};
        // The folder is made on first use, with any missing parents. The outcome is not checked,
        // so the path comes back whether or not the folder could be created.
        if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) (void)SHCreateDirectoryExW(nullptr, folder, nullptr);
        return folder;
    }

    // Switches nothing and ignores the requested state: it reports success once the device
    // application exists and E_FAIL before that.
    HRESULT SetDialogBoxMode(bool) override { return D3DApp::instance() ? S_OK : E_FAIL; }

private:
    // Read afresh each time, since the main window's handle may still be null when a hook is first
    // called; users that need a window must test it.
    static HWND startup_window() { return startup::AppState().main_window; }
};

// The running program's answers: the stand-in's, with the menu toolkit's
// frames, the top-level menus and the scene's sounds.
class shell_hooks_t final : public idle_hooks_t {
public:
    bool menu_frames_finished() override { return CMenu::AllFinished(); }
    // Every top-level menu (the system menu, the save and load menus, the
    // message boxes) stands over the game, so the first one open blocks.
    bool toplevel_menu_blocks() override { return toplevel_menu_open(); }
    void stop_looping_sounds(bool stop) override {
        if (g_tools.get().pause_looping_sounds) g_tools.get().pause_looping_sounds(stop);
    }
    void stop_named_sounds() override {
        if (g_tools.get().stop_named_sounds) g_tools.get().stop_named_sounds();
    }
    void StopAllVoices() override {
        if (g_tools.get().stop_all_voices) g_tools.get().stop_all_voices();
    }
};

hooks_i& shell_hooks_object() {
    // Built on the first call, which is the initializer of `registered` below. The object
    // therefore exists before its address is stored, and later calls return the same one.
    static shell_hooks_t shell;
    return shell;
}

// The shell's answers unless a test puts its own in.
dunvel::hook_slot<hooks_i*> registered{"app/main_window_services.hooks", &shell_hooks_object()};

}  // namespace

// Takes a complete table. To change one callback, start from a copy of script_tools(); a table
// with only that entry set would leave the others empty. The same holds for set_toplevel_tools.
script_tools_t set_script_tools(const script_tools_t& tools) { return g_tools.set(tools); }
const script_tools_t& script_tools() { return g_tools.get(); }

toplevel_tools_t set_toplevel_tools(const toplevel_tools_t& tools) { return g_toplevel.set(tools); }
const toplevel_tools_t& toplevel_tools() { return g_toplevel.get(); }

hooks_i* set_hooks(hooks_i* hooks) { return registered.set(hooks); }

// The shell's object whatever is registered at the moment, so its address can be handed to
// set_hooks to put the normal answers back.
hooks_i& shell_hooks() { return shell_hooks_object(); }

hooks_i& hooks() {
    if (registered.get()) return *registered.get();
    static idle_hooks_t idle;
    return idle;
}

}  // namespace dunvel::main_window
