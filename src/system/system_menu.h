// The in-game system menu and the main window's back-to-title and quit
// requests.
//
// | item                                   | value | usable when                                   | on decide |
// |----------------------------------------|-------|-----------------------------------------------|-----------|
// | "セーブ"                                | 1     | SaveEnable set, no save or load menu open      | "se001", the save menu on top |
// | "ロード"                                | 2     | LoadEnable set, no save or load menu open      | "se001", the load menu on top |
// | "フルスクリーンにする" / "ウィンドウ表示にする" | 4 | always (the label follows the display mode) | "se001", command 41004; stays open |
// | "環境設定"                              | 5     | always                                        | "se001", closes, then command 41050 |
// | "タイトルに戻る"                        | 7     | RestartEnable set                             | command 41002 |
// | "ゲーム終了"                            | 8     | always                                        | WM_CLOSE |
// | "もどる"                                | 3     | always                                        | "se002", closes |
//
// An unusable item is grey with value 0 and answers "se003". While the menu
// is open, the accelerators F7 to F11 (41011-41015) and 41050 first dismiss
// every top-level menu and then reach the main window; 41004 becomes the
// relabelling message 1109.
//
// The requests ask in a message box. Back to title: "yes" restarts the
// script. Quit: one question at a time, the window menu's Close greyed while
// it is open; "yes" posts the exit request 1034, after a voice of the
// post_quit hook has played out (1036 with the voice's length in ms, the
// window hidden meanwhile in windowed mode).
//
// Main thread only.
#pragma once

#include "system/toplevel_menu.h"

namespace dunvel::system_menu {

class system_menu_t final : public toplevel_menu_ex {
public:
    system_menu_t();
    kind_t kind() const override { return kind_t::system_menu; }
    void on_decide(bool decided, const int32_t* row) override;
    bool on_message(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) override;

private:
    bool key_was_down_ = true;
};

// The screen-mode item's label for the display mode now (CP932).
[[nodiscard]] std::string screen_mode_label();

// The key configuration's system-menu key: a virtual key below 128, 0 for
// none (the default). The open system menu closes on its press.
void set_system_menu_key(int vk);
[[nodiscard]] int system_menu_key();

// Both ask their question and return true.
bool request_restart();
bool request_quit();

}  // namespace dunvel::system_menu
