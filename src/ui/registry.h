// The menu registry: every menu of the toolkit registers itself here from its
// constructor to its destructor. The registry keeps the stacking order and
// the groups, the focus, turns keyboard, mouse, wheel and pad state into
// input events once a frame and offers them to the menus of the front group,
// draws all menus in one pass (with a stencil pass that hides the back groups
// under the front group's opaque pixels when the depth buffer has stencil
// bits), shows the help balloon a menu asks for, and advances the animated
// toolkit objects.
//
// The frame step calls `UpdateAll` and `DrawAll` once a frame and then moves
// the frame stamps: only a menu drawn in the previous frame receives input.
//
// Threads: the main thread, under the toolkit lock (recursive), so menus may
// call the registry from inside `Input` and `Draw`.
#pragma once

#include "platform/d3d9.h"
#include "ui/container.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class CBalloon;

namespace menu2 {

struct capture_t;

enum Input_ID : int32_t {
    INPUT_NONE = 0,
    INPUT_UP = 1,
    INPUT_DOWN = 2,
    INPUT_LEFT = 3,
    INPUT_RIGHT = 4,
    INPUT_SCROLL_UP = 5,
    INPUT_SCROLL_DOWN = 6,
    INPUT_SCROLL_LEFT = 7,
    INPUT_SCROLL_RIGHT = 8,
    INPUT_PAGE_UP = 9,
    INPUT_PAGE_DOWN = 10,
    INPUT_PAGE_LEFT = 11,
    INPUT_PAGE_RIGHT = 12,
    INPUT_FIRST_ROW = 13,
    INPUT_LAST_ROW = 14,
    INPUT_FIRST_COLUMN = 15,
    INPUT_LAST_COLUMN = 16,
    INPUT_PREV_MENU = 17,
    INPUT_NEXT_MENU = 18,
    INPUT_DECIDE = 19,
    INPUT_CANCEL = 20,
    INPUT_MOUSE_LEFT = 21,
    INPUT_MOUSE_RIGHT = 22,
    INPUT_WHEEL_UP = 23,
    INPUT_WHEEL_DOWN = 24,
    INPUT_MOUSE_MOVE = 25,
};

inline constexpr uint32_t MOD_SHIFT = 0x1, MOD_CONTROL = 0x2, MOD_ALT = 0x4, MOD_LBUTTON = 0x8,
                          MOD_RBUTTON = 0x10, MOD_MBUTTON = 0x20;
// Neither press bit: a release. A repeat always comes with the press bit.
inline constexpr uint32_t EVENT_PRESS = 0x10000, EVENT_REPEAT = 0x20000, EVENT_FORCED = 0x40000;
inline constexpr uint32_t RESULT_CONSUMED = 0x1, RESULT_HANDLED = 0x2, RESULT_DELIVERED = 0x4,
                          RESULT_MOUSE_OVER = 0x8;
// A metric or position that is not set; also the pointer of an inactive window.
inline constexpr int32_t NOT_SET = INT32_MIN;

struct InputEvent {
    Input_ID id;
    uint32_t flags;
    int32_t x, y;  // client pixels
};
static_assert(sizeof(InputEvent) == 16);

class CBaseWidget {
public:
    virtual ~CBaseWidget() = default;
    [[nodiscard]] virtual bool IsVisible() = 0;
    [[nodiscard]] virtual bool IsEnabled() = 0;
    [[nodiscard]] virtual bool IsFront() = 0;
    [[nodiscard]] virtual bool IsGroupTop() = 0;
    [[nodiscard]] virtual bool IsGroupActive() = 0;
    [[nodiscard]] virtual uint32_t GetGroup() = 0;
    [[nodiscard]] virtual bool UsesLongCancel() { return false; }
};

// A widget that may change the mouse cursor's shape while the pointer is
// over it: the hook is called with true while it owns the pointer, false
// when it loses it; true leaves the cursor kind to the hook.
class CHasChangeMouseCursor {
public:
    std::function<bool(bool)> ChangeMouseCursor;
};

class CWidget : public CBaseWidget, public CHasChangeMouseCursor, public std::enable_shared_from_this<CWidget> {
public:
    // The long-cancel timer: held cancel (or right button) fires one cancel
    // after 0.5 s instead of on release.
    struct CLongCancel {
        int32_t state = -1;  // -1 idle, 1 armed or spent
        double deadline = 0.0;
    };

    struct GroupSortFunc {
        bool operator()(const CWidget* a, const CWidget* b) const { return a->group > b->group; }
    };

    explicit CWidget(float x = 0.0f, float y = 0.0f);
    ~CWidget() override;
    CWidget(const CWidget&) = delete;
    CWidget& operator=(const CWidget&) = delete;

    bool IsVisible() override { return visible; }
    bool IsEnabled() override { return enabled; }
    bool IsFront() override;
    bool IsGroupTop() override;
    bool IsGroupActive() override { return group_active; }
    uint32_t GetGroup() override { return group; }
    // Moves the pointer to the widget's cursor; true when served.
    virtual bool WarpMouse(bool immediate, bool force) {
        (void)immediate;
        (void)force;
        return false;
    }
    virtual void Draw(bool mask_pass) = 0;
    virtual uint32_t Input(const InputEvent& event, uint32_t result) = 0;
    virtual void OnGroupActive(bool active) { (void)active; }
    virtual void OnFocus(bool focused) { (void)focused; }

    uint32_t creation_number;
    uint32_t state_flags = 0xFFFFFFFFu;
    bool visible = true;
    bool enabled = true;
    int32_t warp_request = 1;  // 0 none, 1 to the cursor cell, 2 at once
    bool warp_forced = false;
    float position[2];
    uint32_t group = 1;
    bool group_active = false;
    uint32_t draw_stamp = 0;  // the frame stamp of its last draw
};

// Makes the holder share the live long-cancel timer (a new one when none is
// alive: its first hold never fires), or releases it.
void AttachLongCancel(std::shared_ptr<CWidget::CLongCancel>& holder, bool attach);
// Spends the live timer: it fires again only after a release and a new press.
void SpendLongCancel();
// The live timer, or null (for tests).
[[nodiscard]] std::shared_ptr<CWidget::CLongCancel> LiveLongCancel();

// The presses of each menu id's keys since the poll before, as the input
// devices counted them (a key let go and pressed again between two frames
// counts twice though the held state shows it held), into `count` by menu
// id; none where the devices count no presses. `shift` gives the shifted
// ids (page left and right, first and last column, the previous menu).
void CountedMenuPresses(bool shift, int32_t count[25]);

// The widget registry's frame stamps: the stamp of the frame being drawn and
// that of the frame before.
struct frame_stamps_t {
    uint32_t current = 2;
    uint32_t previous = 1;
};

// A help balloon waiting for its delay.
struct CBalloonDeleter {
    void operator()(CBalloon* balloon) const noexcept;
};
using balloon_ptr = std::unique_ptr<CBalloon, CBalloonDeleter>;

struct BalloonRequest {
    uint32_t number;
    std::function<balloon_ptr(long, long)> factory;
    float anchor_x, anchor_y;
    double delay;  // seconds
};

struct balloon_options_t {
    int32_t font_kind = -1;  // 0-3 the menu fonts; other: the balloon's own
    int32_t placement = 0;   // 1 tail at the top, 2 at the bottom
    bool plain = false;
};

// What the registry needs of the shell above it. Until the shell registers
// one, the stand-in answers: the main window is active, no automatic pointer
// move, balloons on with a 500 ms delay but none can be made, and the cursor
// kind goes to the input shell.
class registry_services_i {
public:
    virtual ~registry_services_i() = default;
    [[nodiscard]] virtual bool main_window_active() { return true; }
    // Setting "CursorAutoMove" is on and a move is running.
    [[nodiscard]] virtual bool auto_move_running() { return false; }
    [[nodiscard]] virtual bool balloon_enable() { return true; }
    [[nodiscard]] virtual int32_t balloon_time() { return 500; }
    [[nodiscard]] virtual int32_t cursor_kind() { return cursor_kind_; }
    virtual void set_cursor_kind(int32_t kind);
    // A text balloon at (x, y) with the style bits and flags; null when none can be made.
    virtual CBalloon* create_balloon(const std::string& text, long x, long y, uint32_t style, int32_t font_kind) {
        (void)text, (void)x, (void)y, (void)style, (void)font_kind;
        return nullptr;
    }
    virtual void add_balloon_flags(CBalloon* balloon, uint32_t flags) { (void)balloon, (void)flags; }
    virtual void draw_balloon(CBalloon* balloon) { (void)balloon; }
    virtual void destroy_balloon(CBalloon* balloon) { (void)balloon; }

protected:
    int32_t cursor_kind_ = 1;
};
// Register (null: the stand-in); returns the previous registration.
registry_services_i* set_registry_services(registry_services_i* services);
[[nodiscard]] registry_services_i& registry_services();

class CWidgets : public CBaseContainer<CWidget, CWidget::GroupSortFunc> {
public:
    [[nodiscard]] static CWidgets& GetInstance();

    void Refresh() override;
    void Sort();
    void UpdateFocus();
    bool Locate(CWidget* menu);
    void RaiseFirstEnabled();
    void NewGroup(CWidget* menu);
    void ActivateGroup(CWidget* menu);
    CWidget* FocusNextMenu(CWidget* menu);
    CWidget* FocusPreviousMenu(CWidget* menu);
    void ResetInput();

    uint32_t RequestBalloon(const std::string& text, float x, float y, const balloon_options_t& options);
    // Withdraws a menu's own balloon by its request number.
    void WithdrawBalloon(uint32_t number);
    // Drops the pending and the shown balloon.
    void ClearBalloon();

    void UpdateAll(double dt);
    void PushWheelEvent(Input_ID id);
    // Offers one event to the menus of `front_group`, front to back.
    void DispatchEvent(const InputEvent& event, uint32_t front_group, CWidget*& hover);
    void SetHoverCursor(CWidget* candidate);
    void ClearHoverCursor();

    void DrawAll();
    [[nodiscard]] int32_t CountDrawGroups();
    void DrawStencilMask(int32_t groups);
    void DrawStencilColour(int32_t groups);
    void DrawPlain();

    // The front entry, or null.
    [[nodiscard]] CWidget* front() const { return at(0); }
    // Moves to the front (the entry keeps its visit stamp).
    void move_to_front(CWidget* menu);
    frame_stamps_t& stamps() { return stamps_; }
    void mark_changed() {
        needs_refresh_ = true;
        bump_change();
    }

    // Every registry field back to its start (tests; the registry must be empty).
    void reset_for_test();
    [[nodiscard]] double clock() const { return clock_; }

    uint32_t group_counter = 1;
    CWidget* focused = nullptr;
    uint32_t minimum_group = 0;
    std::deque<InputEvent> events;
    bool active = true;
    int32_t wheel_accumulator = 0;
    // Per menu id: 0 unknown (down when the input was reset: waits for a
    // release), 1 up, 2 held, `held_back` held with its press kept for its
    // release (the long cancel's short press).
    static constexpr int32_t held_back = 3;
    int32_t key_state[25] = {};
    double next_repeat[25] = {};
    int32_t last_pointer[2] = {0, 0};
    CWidget* cursor_owner = nullptr;
    bool pointer_over_menu = false;
    bool force_move = false;
    int32_t auto_move_cooldown = 0;
    int32_t warp_retries = 0;
    int32_t stencil_probe = 0;
    int32_t stencil_maximum = 0;
    std::unique_ptr<BalloonRequest> pending_balloon;
    balloon_ptr shown_balloon;
    uint32_t shown_balloon_number = 0;
    uint32_t balloon_change_stamp = 0;
    // Widgets alive, for the creation numbers.
    uint32_t creation_counter = 0;
    uint32_t live_widgets = 0;

    // The widget capture of the widget family: one owner at a time.
    [[nodiscard]] static capture_t*& capture();
    // Releases the capture when `owner` holds it.
    static bool ReleaseCapture(const capture_t* owner);

private:
    frame_stamps_t stamps_;
    double clock_ = 0.0;  // seconds of frame time since the registry was made
    uint32_t modifiers_ = 0;
    int32_t pointer_[2] = {0, 0};
    bool drawable(CWidget* w);
    bool hook_alive(CWidget* w) { return w && Contains(w); }
    void queue(Input_ID id, uint32_t flags, int32_t x, int32_t y) { events.push_back({id, flags, x, y}); }
    void ServePointerWarps();
    bool OfferLongCancel(const bool down[25], double now);
    void RunBalloonTimer(double dt);
    void draw_balloon();
};

}  // namespace menu2
