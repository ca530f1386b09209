// The top-level menus: every modal window of the system layer (the system
// menu, the message boxes, the save and load menus) lives in one menu stack,
// newest at the front. While any of them exists the "SystemMenu" process
// (`toplevel_t`) sits on the process stack: it freezes the scene, hands every
// window message and the per-frame update (message 1104) to the menus'
// handlers, newest first, and keeps a 1046 that arrived meanwhile for after
// the last menu. A shared open-menus token (`toplevel_menu_t::caller_t`)
// tells the listeners of engine/system_menu_services.h when the first menu
// opened and when the last one is gone.
//
// A menu describes its rows in a small model (`menu_model_t`): text items
// with a colour, an item format and a value, a cursor row, the vertical
// wrap-around, visibility and activation. Each menu owns a toolkit grid menu
// (`menu2::CMenu2`, at the toolkit's centred position, in a widget group of
// its own in front of the menus below) built from that model when the menu
// is pushed; the toolkit draws it and hands its decisions, cancels and
// cursor moves back. The concrete system menu and the save and load menus
// come through factories.
//
// Main thread only.
#pragma once

#include "engine/process.h"
#include "platform/win32.h"
#include "ui/framed_menu.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace menu2 {
class CMenu2;
class CMenu2Item;
}

namespace dunvel::system_menu {

// ---- the grid-menu model ----

struct menu_item_t {
    std::string text;
    uint32_t colour = 0xFFFFFFFF;
    uint32_t shadow = 0xFF7F7F7F;
    uint32_t format = 0x10000;
    int32_t value = 0;
    bool selectable = true;
};

// Red, green and blue halved, alpha kept.
[[nodiscard]] constexpr uint32_t half_bright(uint32_t colour) {
    return (colour & 0xFF000000u) | ((colour >> 1) & 0x7F7F7Fu);
}

// Text items: (text, value) is white with the format 0x10000.
[[nodiscard]] menu_item_t text_item(std::string text, int32_t value);
[[nodiscard]] menu_item_t text_item(uint32_t format, std::string text, uint32_t colour, int32_t value);

// The frame metrics of a toolkit menu's standard frame: thickness (x, y),
// then the left, top, right and bottom adjustments; 0x80000000 keeps the
// toolkit's default. Marks the frame and the menu's layout changed only when
// a value differs; true then. A menu without a standard frame is left alone.
bool set_frame_metrics(menu2::CMenu2& menu, const uint32_t (&record)[6]);
// 18 × 18 units, adjustments unset: the save and load menus' tab and slot menus.
inline constexpr uint32_t slot_frame_metrics[6] = {18, 18, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u};

// The last item of the menu's current group (its row labels while the
// current group index is negative), null for an empty group; the menu's
// layout is flagged for recomputation.
[[nodiscard]] menu2::CMenu2Item* current_group_last_item(menu2::CMenu2& menu);

struct menu_model_t {
    std::vector<menu_item_t> items;
    int32_t cursor = 0;
    bool wrap_vertical = false;
    bool visible = true;
    bool active = true;
    // A menu without buttons: the cursor is hidden and a decision anywhere
    // counts, without a row.
    bool text_only = false;
    int32_t font_size = 10;
    // How far the rows' text keeps from the frame on the left and right
    // (0: the rows fill the frame, as a list whose cursor marks them does).
    int32_t text_inset = 0;
};

// Dims the framed menus, hides the help balloons and stops the sprite
// animations; `thaw` gives each back what it had. A menu dimmed once is not
// dimmed again.
class scene_freeze_t {
public:
    void freeze();
    void thaw();

private:
    struct dimmed_t {
        CMenu* menu = nullptr;
        bool input_was_on = false, was_locked = false;
        std::vector<uint32_t> colours;
    };
    std::vector<dimmed_t> dimmed_;
    CMenu* active_ = nullptr;
    std::vector<std::pair<void*, bool>> balloons_;
    // Each sprite with its shown and playing flags as they were. The serial
    // tells the sprite from a new one made at the same address while the
    // scene was frozen (a load replaces the message window's sprites).
    struct frozen_sprite_t {
        void* sprite = nullptr;
        uint32_t serial = 0;
        uint32_t flags = 0;
    };
    std::vector<frozen_sprite_t> sprites_;

public:
    // An empty, invisible menu at the front of the widget registry that
    // keeps every widget menu of the scene from taking input.
    std::shared_ptr<menu2::CMenu2> blocker;
};

class toplevel_t;

// ---- the menus ----

class toplevel_menu_t : public std::enable_shared_from_this<toplevel_menu_t> {
public:
    // The open-menus token: exists while any top-level menu holds it.
    struct caller_t {
        bool flag = false;
        caller_t();
        ~caller_t();
    };

    explicit toplevel_menu_t(bool system_menu_flag);
    virtual ~toplevel_menu_t();
    toplevel_menu_t(const toplevel_menu_t&) = delete;
    toplevel_menu_t& operator=(const toplevel_menu_t&) = delete;

    // Leaves the stack; a menu destroyed with the flag set sets its token's flag.
    virtual void close(bool flag);
    // A decision (decided) or a cancel; row: the cursor row, null without one.
    virtual void on_decide(bool decided, const int32_t* row) = 0;

    // What the stack queries ask of a menu.
    enum class kind_t { other, system_menu, save_menu, load_menu, message_box, quit_box };
    [[nodiscard]] virtual kind_t kind() const { return kind_t::other; }

    [[nodiscard]] bool system_menu_flag() const { return system_menu_flag_; }
    [[nodiscard]] bool close_flag() const { return close_flag_; }
    [[nodiscard]] const std::shared_ptr<caller_t>& token() const { return token_; }
    [[nodiscard]] const std::shared_ptr<toplevel_t>& process() const { return process_; }

    menu_model_t menu;

    // The toolkit menu that draws `menu` and takes its input.
    [[nodiscard]] const std::shared_ptr<menu2::CMenu2>& widget() const { return widget_; }
    // Rebuilds the toolkit menu's rows, cursor, wrap-around, visibility and
    // activation from `menu`; `push_toplevel_menu` calls it.
    virtual void sync_widget();

protected:
    std::shared_ptr<menu2::CMenu2> widget_;
    std::shared_ptr<caller_t> token_;
    bool system_menu_flag_;
    std::shared_ptr<toplevel_t> process_;
    bool close_flag_ = false;
};

// A menu that also sees the process's messages.
class toplevel_menu_ex : public toplevel_menu_t {
public:
    explicit toplevel_menu_ex(bool system_menu_flag);
    ~toplevel_menu_ex() override;
    virtual bool on_message(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) = 0;

private:
    std::shared_ptr<void> handler_;
};

// ---- the process ----

class toplevel_t : public CProcess, public std::enable_shared_from_this<toplevel_t> {
public:
    using handler_t = std::function<bool(HWND&, UINT&, WPARAM&, LPARAM&)>;

    toplevel_t();
    ~toplevel_t() override;

    // 1104 with the address of dt; nonzero lets the process below update.
    int Update(double dt) override;
    int Draw() override;
    int OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    // A scene reset (a load answered in a box) releases every process on the
    // stack; this one is owned by its menus, so it only leaves the stack and
    // goes with the last of them.
    void OnRelease() override;

    // Registers a handler (an empty one registers nothing); the returned
    // token removes it when destroyed while the process lives.
    [[nodiscard]] std::shared_ptr<void> add_message_handler(handler_t handler);

    [[nodiscard]] size_t handler_count() const { return handlers_.size(); }
    [[nodiscard]] bool deferred_message() const { return deferred_; }

private:
    bool dispatch(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);

    int handler_counter_ = 0;
    std::map<int, handler_t> handlers_;
    bool deferred_ = false;
};

// The live process, or a new one.
[[nodiscard]] std::shared_ptr<toplevel_t> get_toplevel_process();
// The live process or null.
[[nodiscard]] std::shared_ptr<toplevel_t> find_toplevel_process();

// ---- what the menus need around them ----

class toplevel_services_i {
public:
    virtual ~toplevel_services_i() = default;
    // The display scale factor (client size against 1280 × 720).
    [[nodiscard]] virtual float display_scale();
    // The script system flag DisableSystemMenu.
    [[nodiscard]] virtual bool system_menu_disabled();
    [[nodiscard]] virtual HWND main_window();
    [[nodiscard]] virtual bool key_down(int vk);
    virtual void refresh_key_state();
    // Plays a sound effect once at the sound-effect volume.
    virtual void play_sound(const char* name);
    // The scene freeze: the still, the dimmed framed menus, the blocker, the
    // hidden balloons and sprites; `thaw_scene` gives everything back.
    virtual void freeze_scene();
    virtual void thaw_scene();
    virtual void draw_still();
    // Direct3D dialog mode (0 ok, 1 warning, negative: failure).
    virtual HRESULT enable_dialog_box(bool enable);
    virtual int message_box(HWND window, const char* text, const char* caption, UINT type);
    // The disguise: shown now; the configured type for the display mode.
    [[nodiscard]] virtual bool disguise_shown();
    [[nodiscard]] virtual int32_t disguise_type();
    // The concrete menus; null when they cannot be made.
    virtual std::shared_ptr<toplevel_menu_t> make_system_menu();
    virtual std::shared_ptr<toplevel_menu_t> make_save_menu(bool system_menu_flag, bool option);
    virtual std::shared_ptr<toplevel_menu_t> make_load_menu(bool system_menu_flag);
};
// The concrete menus (ProgramToplevelMenus, system/system_registration.h)
// unless other services are registered. Register (null: the defaults above)
// and return the previous registration.
toplevel_services_i* set_toplevel_services(toplevel_services_i* services);
[[nodiscard]] toplevel_services_i& toplevel_services();

// ---- the stack ----

[[nodiscard]] const std::deque<std::shared_ptr<toplevel_menu_t>>& toplevel_menus();
void push_toplevel_menu(std::shared_ptr<toplevel_menu_t> menu);
// Sets the current token's flag, if a token exists.
void set_caller_flag();
// The current token or null.
[[nodiscard]] std::shared_ptr<toplevel_menu_t::caller_t> find_caller();
// The current token, made (and "opened" notified) when none exists.
[[nodiscard]] std::shared_ptr<toplevel_menu_t::caller_t> get_caller();

[[nodiscard]] bool is_save_load_menu_open();
[[nodiscard]] bool is_standalone_save_load_menu_open();
[[nodiscard]] bool is_system_menu_open();
[[nodiscard]] bool is_quit_box_open();
[[nodiscard]] bool any_system_menu_flag_set();
[[nodiscard]] std::shared_ptr<toplevel_menu_t> find_open_save_menu();
[[nodiscard]] std::shared_ptr<toplevel_menu_t> find_open_load_menu();
[[nodiscard]] bool can_open_system_menu();

bool open_system_menu();
bool toggle_system_menu();
bool close_toplevel_menus(bool flag);
void dismiss_toplevel_menus();
bool open_save_menu(bool standalone, bool option);
bool open_load_menu(bool standalone);

// Removes pending keyboard (WM_KEYDOWN..0x0109) or mouse button and wheel
// messages of the main window; a WM_QUIT met on the way is posted again and
// ends the removal.
void discard_key_messages();
void discard_mouse_messages();
// Posts WM_MOUSEMOVE at the pointer's client position.
void nudge_cursor(HWND window);

[[nodiscard]] bool disguise_available();

// Cuts a text piece to at most `limit` bytes at a CP932 character boundary.
[[nodiscard]] std::string cut_cp932(const std::string& text, size_t limit);

// Wires the main window's and the frame step's questions to the stack.
void install_toplevel_hooks();

}  // namespace dunvel::system_menu
