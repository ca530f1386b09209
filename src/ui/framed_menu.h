// Framed text menus: a vertical list of text rows in a frame of five
// textures, the older of the toolkit's two menu systems. The story's choice
// menu and a few system screens build them. Every live menu is on one list
// in construction order; at most one is active and takes the keyboard, pad,
// mouse and wheel input. A menu talks to its owner through one callback
// that receives numbered messages (see `CMenu::message`).
//
// Promises:
//   - The frame step calls `AdvanceAll` once a frame before the processes
//     and `DrawAll` after them; the main window hands its messages to
//     `OnWindowMessage`.
//   - Every press of an arrow or page key between two frames acts once,
//     also those the held state cannot show (a key let go and pressed
//     again before a frame saw it up); a held one repeats after the delay.
//   - A callback may delete its own menu (or any other): after every
//     callback the active menu is looked up on the live list again and, when
//     gone, this frame's input ends.
//   - "mainFrame.dat" is read once, at the first construction, and only a
//     64-byte file replaces the (all zero) frame metrics.
//   - Divisions by configured or measured values never divide by zero: a
//     wheel divisor of 0 or less counts as 1, a thumb track of 0 or less
//     skips the drag, a line height stays at least 1.
//
// Main thread only.
#pragma once

#include "device/font.h"
#include "device/texture.h"
#include "platform/win32/win32_base.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CBalloon;
namespace menu2 {
class CVirtual;
}

struct CMenuItem {
    static constexpr uint32_t flag_no_highlight = 0x2;
    static constexpr uint32_t flag_centred = 0x4;
    static constexpr uint32_t flag_disabled = 0x8;
    static constexpr uint32_t flag_no_decide = 0x10;
    static constexpr uint32_t flag_right = 0x20;

    uint32_t flags = 0;
    std::optional<std::string> text;
    D3DCOLOR colour = 0xFFFFFFFF;
    std::optional<std::string> help;
    int32_t value = 0;  // the owner's
    RECT rect{};        // measured text: (0, 0, width, the line height at insertion)
};

class CMenu;

struct CMenuItemDrawParam {
    int32_t index;
    RECT rect;  // the full row, screen
    CMenuItem* item;
};

// One record of a menu's font: the description given to SetTextFont.
using framed_font_desc_t = D3DFont::SDesc;

class CMenu {
public:
    // Callback: (menu, message, wparam, user) → non-zero when handled.
    using callback_t = int32_t (*)(CMenu* menu, int32_t message, intptr_t wparam, int32_t user);

    enum message : int32_t {
        msg_create = 0,
        msg_decide = 1,
        msg_cancel = 2,
        msg_frame_hover = 3,
        msg_scroll_hover = 4,
        msg_page_up = 5,
        msg_page_down = 6,
        msg_left = 7,
        msg_right = 8,
        msg_up = 9,
        msg_down = 10,
        msg_up_repeat = 11,
        msg_down_repeat = 12,
        msg_wheel = 13,
        msg_cursor = 14,
        msg_before_draw = 15,
        msg_draw_item = 16,
        msg_advance = 17,
        msg_after_draw = 18,
        msg_all_drawn = 19,
        msg_destroy = 20,
        msg_deactivated = 21,
        msg_activated = 22,
    };

    static constexpr uint32_t flag_drawn = 0x1;
    static constexpr uint32_t flag_inactive = 0x2;
    static constexpr uint32_t flag_finished = 0x4;
    static constexpr uint32_t flag_smooth = 0x8;
    static constexpr uint32_t flag_no_indicators = 0x10;
    static constexpr uint32_t flag_no_thumb = 0x20;
    static constexpr uint32_t flag_wrap = 0x40;
    static constexpr uint32_t flag_click_outside = 0x80;
    static constexpr uint32_t flag_no_edges = 0x100;
    static constexpr uint32_t flag_no_body = 0x200;
    static constexpr uint32_t flag_just_active = 0x400;
    static constexpr uint32_t flag_pointer_follows = 0x1000;
    static constexpr uint32_t flag_pointer_moved = 0x2000;
    static constexpr uint32_t flag_page_style = 0x4000;
    static constexpr uint32_t flag_hidden = 0x8000;
    static constexpr uint32_t flag_blur = 0x20000;
    static constexpr uint32_t flag_blur_held = 0x40000;

    static constexpr int32_t centre = INT32_MIN;  // requested position
    static constexpr int32_t automatic = INT32_MIN;  // requested size

    CMenu();
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Sets the menu up and asks the callback (message 0); a refused menu is
    // deleted and null returned. A null menu returns null.
    static CMenu* Initialize(CMenu* menu, int32_t y, int32_t unused1, int32_t unused2, int32_t line_height,
                             callback_t callback, int32_t user, uint32_t flags);
    // Copies the item and its texts, measures the text; the new index.
    int32_t AddItem(const CMenuItem& item);
    void Layout();
    static void SetActive(CMenu* menu);
    void Deactivate();
    [[nodiscard]] static bool AllFinished();
    bool MoveCursor(int32_t delta);
    static bool LoadDefaultFrame(const char* name);
    static int32_t OnWindowMessage(UINT message);
    static void ResetHelpBalloon();
    static void AdvanceAll(double dt);
    static void OnMouseMove();
    void Draw();
    static void DrawAll();

    // Negative index: the cursor. Throws std::out_of_range past the list.
    CMenuItem& GetItem(int32_t index);
    // The list's own entry of the item; throws std::out_of_range for an
    // index outside the list.
    std::unique_ptr<CMenuItem>* GetItemSlot(int32_t index);
    // False past the list; else the row clipped to the content rectangle.
    bool GetItemRect(RECT* out, int32_t index) const;
    int32_t Notify(int32_t message, intptr_t wparam);
    // Copies the description, releases the old font and makes the new one;
    // the result of the creation.
    HRESULT SetTextFont(const framed_font_desc_t& desc);

    // An automatic width holds the widest row and the text inset on both sides.
    [[nodiscard]] int32_t content_width() const {
        return requested_width != automatic ? requested_width : auto_width + 2 * text_inset;
    }
    [[nodiscard]] int32_t content_height() const {
        return requested_height != automatic ? requested_height : auto_height;
    }
    [[nodiscard]] int32_t item_count() const { return int32_t(items.size()); }

    D3DTexture* frame_textures[5] = {};
    D3DCOLOR frame_colour = 0xFFFFFFFF;
    framed_font_desc_t font_desc{};
    std::vector<std::unique_ptr<CMenuItem>> items;
    D3DFont* font = nullptr;
    std::vector<D3DFont*> item_fonts;
    int32_t fit_text = 0;
    // How far the rows' text keeps from the content's left and right edges,
    // so that it does not touch the frame drawn around them (0: none).
    int32_t text_inset = 0;
    RECT upper_indicator{}, lower_indicator{}, thumb{};
    int32_t cursor = 0;
    callback_t callback = nullptr;
    int32_t user = 0;
    int32_t border_left = 0, border_top = 0, border_right = 0, border_bottom = 0;
    int32_t level = 0;
    int32_t upper_extra_x = 0, upper_extra_y = 0, lower_extra_x = 0, lower_extra_y = 0;
    std::shared_ptr<menu2::CVirtual> blur;
    uint32_t flags = 0;
    int32_t requested_x = centre, requested_y = centre;
    int32_t requested_width = automatic, requested_height = automatic;
    int32_t auto_width = 0, auto_height = 0;
    int32_t line_height = 1;
    int32_t most_lines = 1;
    int32_t scroll = 0;
    RECT outer{}, content{};
    int32_t draw_group = 0;
    double frame_time = 0.0;
    int32_t wheel_accumulator = 0;

private:
    void release_fonts();
    void draw_scroll_parts(float k);
    [[nodiscard]] int32_t line() const { return line_height > 0 ? line_height : 1; }
};

// The toolkit's state of the framed text menus.
struct framed_menu_state_t {
    std::list<CMenu*> menus;
    CMenu* active = nullptr;
    D3DTexture* default_frame[5] = {};
    int32_t metrics[16] = {};
    bool metrics_read = false;
    framed_font_desc_t default_font{};
    bool default_font_set = false;
    double pulse = 0.0;
    int32_t balloon_countdown = 500;
    int32_t balloon_reset = 500;
    CBalloon* balloon = nullptr;  // the shown help balloon
    int32_t previous_key = 0;
    double repeat_timer = 0.0;
    int32_t drag_mode = 0;
    int32_t drag_anchor = 0;
    int32_t release_lock = 0;
    bool mouse_moved = false;
    // Configuration: the wheel's reset value and line divisor.
    int32_t wheel_reset = 0;
    int32_t wheel_divisor = 120;
};
framed_menu_state_t& FramedMenus();

// The 16 frame metrics of a "mainFrame.dat" image; none unless it is exactly 64 bytes.
[[nodiscard]] std::optional<std::vector<int32_t>> ParseFramedMenuMetrics(std::span<const uint8_t> bytes);
// The default font description of new menus (the height replaced).
void SetFramedMenuDefaultFont(const framed_font_desc_t& desc, int32_t height);
// For tests: deletes every menu and forgets the state (the metrics are read again).
void ResetFramedMenusForTest();

