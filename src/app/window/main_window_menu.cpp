// The main window's menus: the menu bar resource, the popup menu that
// stands in for it in full screen, and the states of their items each time
// one opens.
#include "app/window/main_window_menu.h"

#include "app/window/main_window.h"
#include "app/window/main_window_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/launcher_words.h"
#include "app/start/startup.h"
#include "engine/process.h"
#include "engine/string.h"

#include <cstdio>

namespace dunvel::main_window {
namespace {

// Null until build_popup_menu succeeds. It owns the whole tree under it, the loaded menu copy
// included, so that copy is not kept in a handle of its own.
HMENU g_popup = nullptr;

settings::settings_t& cfg() { return settings::Settings(); }
bool windowed() { return RunState().windowed != 0; }

// The menus' labels are the program's Japanese words in the game's language.
std::string word(const char* japanese) { return launcher_words::WordSjis(japanese); }
void append(HMENU menu, UINT id, const char* text) { AppendMenuA(menu, MF_STRING, id, word(text).c_str()); }
void separator(HMENU menu) { AppendMenuA(menu, MF_SEPARATOR, 0, nullptr); }
// From here on the parent owns `sub`: destroying the parent destroys it too, so callers must
// neither destroy `sub` nor attach it to a second menu. This overload takes text already in the
// narrow code page, which lets a caller pass a formatted label.
void submenu(HMENU menu, HMENU sub, const std::string& text) {
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
}
void submenu(HMENU menu, HMENU sub, const char* text) { submenu(menu, sub, word(text)); }

// The ids run on from `first`, and the labels take its last two digits as their start: 40230 with
// a count of 10 gives the items "30" to "39" with ids 40230 to 40239. `first` must therefore be a
// slot range's base plus the slot number.
HMENU slot_menu(UINT first, int count) {
    HMENU m = CreatePopupMenu();
    for (int i = 0; i < count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d", static_cast<int>(first % 100) + i);
        AppendMenuA(m, MF_STRING, first + static_cast<UINT>(i), text);
    }
    return m;
}

// A slot group's number with its mnemonic: "&1" to "&9", then "1&0".
std::string group_mnemonic(int group) {
    // The tenth group is spelled out because '1' + 9 is ':' and not a digit; its mnemonic is the
    // 0.
    return group < 9 ? std::string("&") + char('1' + group) : std::string("1&0");
}

UINT enable_flag(bool enabled) { return MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED); }

// Goes by position because an entry that opens a submenu has no command id to be found by. Each
// entry is set after its own submenu, so the state reaches every depth. GetMenuItemCount answers
// -1 on failure, and the loop then does nothing.
void enable_all(HMENU menu, bool enabled) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) enable_all(sub, enabled);
        EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

// Shared by the backlog, auto-advance and fast-skip items. Busy state 3 is left out on purpose of
// this test: it matters to fast skip alone, which asks for it separately in init_menu_states.
bool script_on_top_and_free() {
    main_window::hooks_i& h = hooks();
    return CProcess::IsTopProcess("Script") && !h.toplevel_menu_open() && !h.save_load_menu_open() &&
           !h.script_busy(1) && !h.script_busy(2);
}

}  // namespace

std::string sjis(std::u16string_view text) {
    const string_t s = to_engine(text);
    return std::string(s.c_str());
}

// The ids are laid out in blocks: 40200 to 40299 load, 40300 to 40309 load the automatic slots,
// 40400 to 40499 save, each being the base plus the slot number. The caller owns the returned bar.
// Handles are attached bottom up, so every submenu ends up owned by it.
HMENU build_main_menu() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU load = CreatePopupMenu();
    for (int group = 0; group < 10; ++group) {
        submenu(load, slot_menu(40200 + static_cast<UINT>(group * 10), 10),
                launcher_words::WordSjis("ロード項目 {0}", {group_mnemonic(group)}));
    }
    {
        // Not made with slot_menu, which would label 40300 as "00", since 40300 % 100 is 0. These
        // slots are shown as 100 to 109.
        HMENU automatic = CreatePopupMenu();
        for (int i = 0; i < 10; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", 100 + i);
            AppendMenuA(automatic, MF_STRING, 40300 + static_cast<UINT>(i), text);
        }
        submenu(load, automatic, launcher_words::WordSjis("ロード項目 {0}", {"&Auto"}));
    }
    append(load, 40310, "中断");
    HMENU save = CreatePopupMenu();
    for (int group = 0; group < 10; ++group) {
        submenu(save, slot_menu(40400 + static_cast<UINT>(group * 10), 10),
                launcher_words::WordSjis("セーブ項目 {0}", {group_mnemonic(group)}));
    }
    // The order of this menu is a contract: init_menu_states enables its entries by position,
    // separators counted, so load is 0, save 1, quick load 3, quick save 4, title 6 and quit 8. An
    // entry inserted among them needs the same shift there.
    submenu(file, load, "ロード(&L)");
    submenu(file, save, "セーブ(&S)");
    separator(file);
    append(file, 41000, "クイックロード(&R)");
    append(file, 41001, "クイックセーブ(&W)");
    separator(file);
    append(file, 41002, "タイトルに戻る(&T)");
    separator(file);
    append(file, 41003, "終了(&X)\tAlt+F4");
    submenu(bar, file, "ファイル(&F)");

    HMENU view = CreatePopupMenu();
    append(view, 41004, "画面モード切替(&F)\tAlt+Enter");
    separator(view);
    append(view, 41005, "画像を保存する(&S)\tF12");
    append(view, 41006, "画像を保存して投稿する(&P)...\tCtrl+F12");
    HMENU format = CreatePopupMenu();
    append(format, 41007, "&JPEG");
    append(format, 41008, "&PNG");
    submenu(view, format, "画像のフォーマット(&T)");
    append(view, 41010, "画像フォルダを開く(&D)");
    submenu(bar, view, "表示(&V)");

    HMENU config = CreatePopupMenu();
    append(config, 41050, "環境設定(&E)...");
    separator(config);
    append(config, 41017, "早送りモード(&S)\tF3");
    append(config, 41018, "自動送りモード(&A)\tF4");
    append(config, 41019, "読み返し(&L)\tF5");
    separator(config);
    append(config, 41020, "システムメニュー(&M)\tF6");
    submenu(bar, config, "設定(&C)");

    HMENU help = CreatePopupMenu();
    HMENU links = CreatePopupMenu();
    append(links, 41021, "");
    append(links, 41022, "");
    append(links, 41023, "アペンドのページへ移動(&A)");
    append(links, 41037, "ダウンロード販売サイトへ移動(&D)");
    append(links, 41025, "通販サイト(FANZA)へ移動(&S)");
    append(links, 41040, "通販サイト(BOOTH)へ移動(&B)");
    append(links, 41038, "FANZA GAMESへ移動(&1)");
    append(links, 41039, "DLsiteへ移動(&2)");
    submenu(help, links, "ウェブサイトに移動(&W)");
    append(help, 41026, "サポートメールを送る(&S)");
    separator(help);
    append(help, 41027, "画面偽装(&D)\tF1");
    separator(help);
    append(help, 41028, "マニュアルの表示(&M)");
    append(help, 41029, "バージョン情報(&A)");
    submenu(bar, help, "ヘルプ(&H)");
    return bar;
}

// LoadMenuA gives a fresh copy, so changes made here do not touch the window's own bar. When the
// load fails g_popup stays null, and the next call tries again.
void build_popup_menu() {
    if (g_popup) return;
    HMENU copy = LoadMenuA(startup::AppState().instance, MAKEINTRESOURCEA(kMainMenu));
    if (!copy) return;
    HelpLinkMenuText(copy);
    // A menu bar cannot be shown as a pop-up, so the copy hangs under a one-entry pop-up.
    // Everything in it thus sits one level deeper than in the bar, which init_menu_states allows
    // for.
    g_popup = CreatePopupMenu();
    AppendMenuA(g_popup, MF_POPUP, reinterpret_cast<UINT_PTR>(copy), "Menu");
    HMENU first = GetSubMenu(copy, 0);
    // The separator and the "back" item go at the end, as positions 9 and 10, so the positions
    // init_menu_states relies on stay as they are.
    separator(first);
    char text[64];
    std::snprintf(text, sizeof text, "%s", word("もどる(&R)").c_str());
    AppendMenuA(first, MF_STRING, 41042, text);
}

void destroy_popup_menu() {
    // DestroyMenu takes the submenus along, the loaded copy included. Clearing the handle
    // afterwards lets build_popup_menu make a new one.
    if (g_popup) DestroyMenu(g_popup);
    g_popup = nullptr;
}

bool upload_possible() {
    return cfg().ConnectNetwork == 1 && !cfg().UserAccount.empty() && hooks().upload_allowed();
}

// Works on the bar or the pop-up alike, since lookups by command id search the submenus too. Texts
// and checks come first because they apply under a disguise as well; the enabled states follow,
// from the general to the particular.
void init_menu_states(HMENU menu) {
    hooks_i& h = hooks();
    const bool window_mode = windowed();
    char text[128];
    std::snprintf(text, sizeof text, "%s\tAlt+Enter",
                  word(window_mode ? "フルスクリーンにする" : "ウィンドウ表示にする").c_str());
    // The label names the mode the command would switch to, not the current one. The id is given
    // twice: once to find the item, once because ModifyMenuA replaces it and needs the new item's
    // id.
    ModifyMenuA(menu, 41004, MF_BYCOMMAND | MF_STRING, 41004, text);
    const auto check = [menu](UINT id, bool on) { CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); };
    check(41017, h.fast_skip_on());
    check(41018, h.auto_advance_on());
    check(41027, h.disguise_active());
    check(41007, cfg().CaptureFormat == 1);
    check(41008, cfg().CaptureFormat == 3);
    check(41009, cfg().CaptureFormat == 0);
    if (h.disguise_active()) {
        enable_all(menu, false);
        for (UINT id : {41003u, 41027u, 41032u}) EnableMenuItem(menu, id, enable_flag(true));
        // Leaving here keeps the rules below from enabling further items while a disguise is
        // active.
        return;
    }
    // Starts from everything enabled so that greying left from an earlier opening, or from a
    // disguise, does not linger. The lines below only have to state their own conditions.
    enable_all(menu, true);
    const bool blocked = h.toplevel_menu_blocks();
    const bool save_load_open = h.save_load_menu_open();
    // In the pop-up, position 0 is the "Menu" wrapper, so the file menu is the first submenu of
    // that; in the bar it is the first submenu directly.
    if (HMENU file = GetSubMenu(g_popup && menu == g_popup ? GetSubMenu(menu, 0) : menu, 0)) {
        const auto set = [file](UINT position, bool enabled) {
            EnableMenuItem(file, position, MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
        };
        const bool load_ok = h.loading_allowed() && !save_load_open && !blocked;
        const bool save_ok = h.saving_allowed() && !save_load_open && !blocked;
        set(0, load_ok);
        set(1, save_ok);
        set(3, load_ok && h.quick_load_slot_used());
        set(4, save_ok);
        set(6, h.title_allowed() && !blocked);
        set(8, !h.quit_confirmation_open());
    }
    EnableMenuItem(menu, 41019,
                   enable_flag(!blocked && script_on_top_and_free() && h.message_log_has_entries()));
    EnableMenuItem(menu, 41020, enable_flag(h.can_open_system_menu() && !blocked));
    EnableMenuItem(menu, 41050, enable_flag(!blocked));
    // Auto-advance and fast skip may start only when the script is on top and free, the message
    // log is idle and the menu frames have finished.
    const bool advance_free = script_on_top_and_free() && !h.message_log_busy() && h.menu_frames_finished();
    // A mode already on keeps its item enabled whatever the script is doing, so that it can still
    // be switched off.
    EnableMenuItem(menu, 41018, enable_flag(h.auto_advance_on() || advance_free));
    EnableMenuItem(menu, 41017, enable_flag(h.fast_skip_running() || (advance_free && !h.script_busy(3))));
    // Each display mode has its own disguise setting, and 0 greys the item in that mode only: with
    // WindowDisguiseType 2 and FullScreenDisguiseType 0 it is enabled in a window and grey in full
    // screen.
    const int32_t disguise_type = window_mode ? static_cast<int32_t>(cfg().WindowDisguiseType)
                                              : static_cast<int32_t>(cfg().FullScreenDisguiseType);
    EnableMenuItem(menu, 41027, enable_flag(disguise_type != 0));
    EnableMenuItem(menu, 41004, enable_flag(window_mode));
    // Has to come after enable_all, which would overwrite any state set on the slot items.
    h.refresh_slot_menu_items(menu);
    EnableMenuItem(menu, 41006, enable_flag(upload_possible()));
}

// Builds nothing itself: null before build_popup_menu has succeeded and again after
// destroy_popup_menu.
HMENU PopupMenu() { return g_popup; }

}  // namespace dunvel::main_window
