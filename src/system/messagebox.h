// In-game message boxes: top-level menus that show text rows and a row of
// buttons over the frozen scene, with the message-box conventions of the
// platform (button sets by type & 0xF, results IDOK = 1 .. IDCONTINUE = 11,
// default-button bits, letter shortcuts). Bit 28 of the type keeps the box
// from playing "se002" on a cancelling answer. While the scripts disable the
// system menu the same call shows the native box, whose answer comes back
// through message 1110. `end_messagebox_t` is the quit question's box.
//
// Main thread only.
#pragma once

#include "system/toplevel_menu.h"

#include <array>
#include <functional>

namespace dunvel::system_menu {

class messagebox_t : public toplevel_menu_ex {
public:
    using callback_t = std::function<void(int)>;

    messagebox_t(bool system_menu_flag, const char* text, const char* caption, UINT type, const callback_t& callback);

    void on_decide(bool decided, const int32_t* row) override;
    bool on_message(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) override;
    kind_t kind() const override { return kind_t::message_box; }

    // Closes the box, then calls the callback with `result`.
    void finish(int result);

    [[nodiscard]] bool text_only() const { return text_only_; }
    [[nodiscard]] bool native() const { return native_; }
    // Rows before the buttons.
    [[nodiscard]] int32_t text_rows() const { return text_rows_; }

private:
    static int32_t update_state(int32_t state, bool down);

    callback_t callback_;
    int native_result_ = 0;
    bool text_only_ = false;
    bool silent_ = false;
    bool native_ = false;
    bool has_cancel_ = false;
    bool has_no_ = false;
    int32_t pressed_item_ = -1;
    int32_t text_rows_ = 0;
};

class end_messagebox_t final : public messagebox_t {
public:
    using messagebox_t::messagebox_t;
    kind_t kind() const override { return kind_t::quit_box; }
};

// The shortcut keys and their states: 0 just pressed, 1 held, 2 just
// released, 3 up, 4 not yet seen. Index 8 is the Space key.
struct shortcut_t {
    int result;
    int vk;
    int32_t state;
};
std::array<shortcut_t, 9>& messagebox_shortcuts();

// Makes a box, pushes it and returns it.
std::shared_ptr<messagebox_t> show_messagebox(bool system_menu_flag, const char* text, const char* caption, UINT type,
                                              const messagebox_t::callback_t& callback);

}  // namespace dunvel::system_menu
