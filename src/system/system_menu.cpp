/*
 * Builds the in-game menu's rows, carries out the chosen one, and asks the questions that guard
 * going back to the title and quitting. Which rows are usable is settled at construction.
 * on_decide acts on a row's value, in part by posting commands to the main window, so that work
 * runs from the message loop after the decision has returned. on_message relabels the screen-mode
 * row, makes way for other commands and reacts to the configured key. The two requests only open a
 * box; restarting or exiting happens in the answer callbacks.
 */
#include "system/system_menu.h"

#include "app/shell_state.h"
#include "engine/script_services.h"
#include "engine/string.h"
#include "engine/system.h"
#include "engine/system_menu_services.h"
#include "platform/win32/win32_menu_info.h"
#include "platform/win32/win32_region.h"
#include "script/scene/story_sound.h"
#include "script/host/system_flags.h"
#include "system/messagebox.h"
#include "system/save_load_menu.h"
#include "system/system_voice.h"
#include "system/system_words.h"
#include "ui/grid_menu.h"

#include <algorithm>

namespace dunvel::system_menu {

namespace {

constexpr UINT kMessageUpdate = 1104;
constexpr UINT kMessageRelabel = 1109;
constexpr UINT kMessageExit = 1034;
constexpr UINT kMessageWait = 1036;
constexpr UINT kCommandScreenMode = 41004;
constexpr UINT kCommandTitle = 41002;
constexpr UINT kCommandSettings = 41050;
constexpr UINT kFirstAccelerator = 41011, kLastAccelerator = 41015;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFF808080u;
constexpr int kYes = 6;

int& key_setting() {
    static int vk = 0;
    return vk;
}

void play(const char* name) { toplevel_services().play_sound(name); }

void post(UINT msg, WPARAM wparam, LPARAM lparam) { PostMessageA(toplevel_services().main_window(), msg, wparam, lparam); }

// An unusable row loses its value as well as its colour, so code that looks for a row by value
// cannot find a disabled one.
menu_item_t item(const std::string& text, int32_t value, bool usable) {
    menu_item_t made = text_item(0x10000u, text, usable ? kWhite : kGrey, usable ? value : 0);
    made.selectable = usable;
    return made;
}

void enable_close(bool enable) {
    HMENU window_menu = GetSystemMenu(toplevel_services().main_window(), FALSE);
    (void)EnableMenuItem(window_menu, UINT(SC_CLOSE), MF_BYCOMMAND | (enable ? MF_ENABLED : MF_DISABLED | MF_GRAYED));
}

void on_restart_answer(int answer) {
    if (answer != kYes) return;
    set_caller_flag();
    dunvel::script::restart_script();
    (void)run_system_voice("post_restart", "se001");
}

// Close is enabled again before the answer is looked at, so a "no" also undoes the greying done by
// request_quit.
void on_quit_answer(int answer) {
    enable_close(true);
    if (answer != kYes) return;
    HWND window = toplevel_services().main_window();
    if (run_system_voice("post_quit", "se001")) {
        const double seconds = GetVoiceTime(nullptr);
        if (::RunState().windowed) {
            // The window seems gone while the voice plays out.
            HRGN region = CreateRectRgn(0, 0, 1, 1);
            // Windows owns the region once SetWindowRgn succeeds; it may be deleted here only
            // after a failure.
            if (!SetWindowRgn(window, region, TRUE)) (void)DeleteRgn(region);
        }
        // Seconds become milliseconds: 2.5 gives 2500. The wait is posted ahead of the exit
        // request below, and posted messages keep their order.
        const WPARAM wait = seconds == 0.0 ? 0 : WPARAM(seconds * 1000.0);
        PostMessageA(window, kMessageWait, wait, 1);
    }
    set_caller_flag();
    PostMessageA(window, kMessageExit, 0, 0);
}

}  // namespace

// Names the mode a switch would lead to, not the present one: windowed gives the full-screen
// label.
std::string screen_mode_label() {
    return ::RunState().windowed ? word(fixed_word::full_screen, u"フルスクリーンにする")
                                 : word(fixed_word::windowed, u"ウィンドウ表示にする");
}

// Stored unchecked; the constructor and on_message ignore a key outside 1 to 127.
void set_system_menu_key(int vk) { key_setting() = vk; }
int system_menu_key() { return key_setting(); }

system_menu_t::system_menu_t() : toplevel_menu_ex(true) {
    menu.wrap_vertical = true;
    // The longest row ("Play full screen") would touch the frame on both
    // sides: a quarter of a character keeps every row off it.
    menu.text_inset = std::max(1, menu.font_size / 4);
    set_pending_value(0);
    const bool menus_free = !is_save_load_menu_open();
    // The offset counts fixed words, not menu rows: the screen-mode row takes its text elsewhere,
    // so offset 2 is the settings row at index 3.
    const auto row = [](int offset, std::u16string_view fixed) {
        return word(word_after(fixed_word::system_save, offset), fixed);
    };
    menu.items.push_back(item(row(0, u"セーブ"), 1, GetSystemFlagValue(SaveEnable) && menus_free));
    menu.items.push_back(item(row(1, u"ロード"), 2, GetSystemFlagValue(LoadEnable) && menus_free));
    menu_item_t mode = text_item(0x10000u, screen_mode_label(), kWhite, 4);
    menu.items.push_back(std::move(mode));
    menu.items.push_back(item(row(2, u"環境設定"), 5, true));
    menu.items.push_back(item(row(3, u"タイトルに戻る"), 7, GetSystemFlagValue(RestartEnable)));
    menu.items.push_back(item(row(4, u"ゲーム終了"), 8, true));
    menu.items.push_back(item(row(5, u"もどる"), 3, true));
    const int vk = system_menu_key();
    // Starts from the key's present state, so a key still held from opening the menu does not
    // count as a new press; it must be released first.
    key_was_down_ = vk > 0 && vk < 128 && toplevel_services().key_down(vk);
}

void system_menu_t::on_decide(bool decided, const int32_t* row) {
    if (!decided) {
        play("se002");
        (void)close_toplevel_menus(false);
        return;
    }
    if (!row || *row < 0 || size_t(*row) >= menu.items.size()) return;
    toplevel_services().refresh_key_state();
    discard_key_messages();
    discard_mouse_messages();
    const menu_item_t& chosen = menu.items[size_t(*row)];
    if (!chosen.selectable) {
        play("se003");
        return;
    }
    switch (chosen.value) {
    case 0: play("se003"); return;
    case 1:
    case 2: {
        play("se001");
        // The third argument picks the kind: row value 1 passes 1 for saving, row value 2 passes 0
        // for loading.
        auto opened = make_save_load_menu(true, false, chosen.value == 1 ? 1 : 0, false, -1, 0);
        opened->build(nullptr);
        push_toplevel_menu(std::move(opened));
        return;
    }
    case 3:
        play("se002");
        (void)close_toplevel_menus(false);
        return;
    case 4:
        play("se001");
        post(WM_COMMAND, kCommandScreenMode, 0);
        return;
    case 5:
        play("se001");
        (void)close_toplevel_menus(false);
        post(WM_COMMAND, kCommandSettings, 0);
        return;
    case 7: post(WM_COMMAND, kCommandTitle, 0); return;
    case 8: post(WM_CLOSE, 0, 0); return;
    default:
        play("se001");
        // Read before the closing call, as chosen refers into this menu's own rows.
        set_pending_value(chosen.value);
        (void)close_toplevel_menus(false);
        return;
    }
}

bool system_menu_t::on_message(HWND window, UINT msg, WPARAM wparam, LPARAM) {
    if (msg == WM_COMMAND) {
        // The low word holds the command; an accelerator sets the high word to 1, so 0x1A033 still
        // yields 41011.
        const UINT command = UINT(wparam & 0xFFFF);
        if (command == kCommandScreenMode) {
            PostMessageA(window, kMessageRelabel, 0, 0);
            return true;
        }
        if ((command >= kFirstAccelerator && command <= kLastAccelerator) || command == kCommandSettings) {
            dismiss_toplevel_menus();
            nudge_cursor(window);
            // Posted again after the dismissal, so the command is dispatched once the menus have
            // been told to go.
            PostMessageA(window, WM_COMMAND, command, 0);
            return false;
        }
        return true;
    }
    if (msg == kMessageUpdate) {
        const int vk = system_menu_key();
        if (vk <= 0 || vk >= 128) return true;
        const bool down = toplevel_services().key_down(vk);
        const bool pressed = down && !key_was_down_;
        // Updated before the test below, so a press made while the menu may not be toggled is used
        // up and does not fire later while held.
        key_was_down_ = down;
        if (!pressed || !can_open_system_menu()) return true;
        play(toggle_system_menu() ? "se001" : "se003");
        toplevel_services().refresh_key_state();
        return false;
    }
    if (msg == kMessageRelabel) {
        const std::string label = screen_mode_label();
        for (size_t i = 0; i < menu.items.size(); ++i) {
            menu_item_t& entry = menu.items[i];
            // A label already up to date is skipped, so a repeated message changes no text and no
            // revision.
            if (!entry.selectable || entry.value != 4 || entry.text == label) continue;
            entry.text = label;
            if (!widget_) continue;
            if (menu2::CMenu2Item* shown = widget_->EditItem({0, int32_t(i)})) {
                shown->text = label;
                // Adding as unsigned avoids signed overflow, and 0 is stepped over: a revision of
                // -1 becomes 1.
                const int32_t next = int32_t(uint32_t(shown->revision) + 1u);
                shown->revision = next == 0 ? 1 : next;
            }
        }
        // The two labels differ in length, so a fixed x is handed back to automatic layout and a
        // new layout is requested.
        if (widget_ && widget_->position[0] != menu2::AUTO_LAYOUT.x) {
            widget_->position[0] = menu2::AUTO_LAYOUT.x;
            widget_->state_flags |= menu2::CMenu2::F_POSITION | menu2::CMenu2::F_LAYOUT;
        }
        return true;
    }
    return true;
}

bool request_restart() {
    (void)run_system_voice("pre_restart", nullptr);
    play("se001");
    const std::string text = word(fixed_word::title_question, u"タイトルに戻ってもよろしいですか？");
    (void)show_messagebox(any_system_menu_flag_set(), text.c_str(), GetFileDescription(), MB_YESNO, &on_restart_answer);
    return true;
}

bool request_quit() {
    // A repeated close request while the question is open counts as handled and adds no second
    // box.
    if (is_quit_box_open()) return true;
    (void)run_system_voice("pre_quit", "se001");
    const std::string text = word(fixed_word::quit_question, u"本当に終了してもよろしいですか？");
    auto box = std::make_shared<end_messagebox_t>(any_system_menu_flag_set(), text.c_str(), GetFileDescription(),
                                                  MB_YESNO, &on_quit_answer);
    enable_close(false);
    push_toplevel_menu(std::move(box));
    return true;
}

}  // namespace dunvel::system_menu
