// The grid menu: items in columns and rows with a cursor, optional row
// labels and column headers, scrolling with scroll bars and arrows, a frame,
// pointer, wheel, keyboard and pad input, help balloons and per-menu
// callbacks. Menus register with the registry (ui/registry.h) for their
// lifetime, get their input events from it and are drawn from it.
//
// Geometry is recomputed lazily from dirty bits in `state_flags`:
// 0x1000000 layout, 0x2000000 scroll, 0x10000 position, 0x4000000 cursor,
// 0x8000000 geometry changed since the cursor was last resized, 0x0F30
// chrome, 0x1 size changed. A position or view size of FLT_MIN on an axis
// asks for measuring (and centring on the base screen).
//
// A grid menu is always owned through a shared pointer (`MakeSharedMenu`);
// every callback call holds a strong reference to it. Main thread only,
// inside the registry's walks (toolkit lock held).
#pragma once

#include "ui/appearances.h"
#include "ui/menu2.h"
#include "ui/menu_text.h"
#include "ui/registry.h"

#include <cfloat>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace menu2 {

// Position and view size that ask for measuring and centring.
inline const D3DXVECTOR2 AUTO_LAYOUT{FLT_MIN, FLT_MIN};

class CMenu2;

struct PressRecord {
    bool cell_valid = false;
    int32_t column = -1, row = -1;
    int32_t x = 0, y = 0;
    CMenu2* menu = nullptr;
    GridT hit{-1, 0};
    Input_ID button = INPUT_MOUSE_LEFT;
    GridT cursor{0, 0};
    float target_x = 0.0f, target_y = 0.0f;
    double next_repeat = 0.0;
    bool dragged = false;
};

// The cell under the pointer and the balloon asked for it.
struct hover_ticket_t {
    int32_t column = -1, row = 0;
    uint32_t balloon = 0;
};

// What the grid menu needs of the shell: the pointer warp and the drag
// distance. The stand-in warps nowhere and reports the system metrics.
class grid_menu_services_i {
public:
    virtual ~grid_menu_services_i() = default;
    // The setting "CursorAutoMove".
    [[nodiscard]] virtual bool cursor_auto_move() { return false; }
    // Moves the system pointer to a client point at once.
    virtual void set_pointer(int32_t x, int32_t y) { (void)x, (void)y; }
    // Starts the shell's automatic pointer move towards a client point.
    virtual void start_auto_move(int32_t x, int32_t y) { (void)x, (void)y; }
    // Whether a virtual key or pad button is down now.
    [[nodiscard]] virtual bool key_down(int vk);
    [[nodiscard]] virtual bool pad_down(int button);
    [[nodiscard]] virtual double now();
    [[nodiscard]] virtual int32_t drag_x();
    [[nodiscard]] virtual int32_t drag_y();
};
grid_menu_services_i* set_grid_menu_services(grid_menu_services_i* services);
[[nodiscard]] grid_menu_services_i& grid_menu_services();

class CMenu2 : public CWidget, public CAdvancable {
public:
    static constexpr uint32_t F_SIZE = 0x1, F_CHROME = 0x0F30, F_POSITION = 0x10000, F_LAYOUT = 0x1000000,
                              F_SCROLL = 0x2000000, F_CURSOR = 0x4000000, F_GEOMETRY = 0x8000000,
                              F_TOUCHED = 0xC000000, F_CLEARED = 0x7010001;

    using cell_t = GridT;
    using OnSelect_t = std::function<void(CMenu2&, bool decide, const GridT* cell, bool by_mouse)>;
    using filter_t = std::function<Input_ID(CMenu2&, Input_ID, bool repeat, bool by_mouse, bool)>;

    struct column_t {
        std::unique_ptr<CMenu2Item> header;
        std::deque<std::unique_ptr<CMenu2Item>> items;
    };
    // A scroll bar or arrow with its draw parameter and whether it shows.
    template <class A> struct chrome_t {
        std::shared_ptr<A> appearance;
        SAppearanceParam param;
        float extra_x = 0.0f, extra_y = 0.0f;
        bool shown = false;
    };

    explicit CMenu2(D3DXVECTOR2 position = {0.0f, 0.0f}, D3DXVECTOR2 view = {0.0f, 0.0f}, OnSelect_t on_select = {});
    ~CMenu2() override;

    // ---- registry slots
    // False for a menu that is not enabled; otherwise brings it to the front
    // when it may be (`CWidgets::Locate`).
    bool IsCovered();
    // Enables or disables the menu; enabling raises the first enabled menu.
    void SetActive(bool value);
    bool UsesLongCancel() override { return long_cancel != nullptr; }
    bool WarpMouse(bool immediate, bool force) override;
    void Draw(bool mask_pass) override;
    uint32_t Input(const InputEvent& event, uint32_t result) override;
    void OnGroupActive(bool active) override;
    void OnFocus(bool focused) override;
    void Advance(double seconds) override;

    // The standard appearances: the nine-piece frame of the view size, the
    // pulsing cursor, the scroll bars (0 vertical, 1 horizontal) and the
    // arrows (0 up, 1 left, 2 down, 3 right).
    void SetDefaultFrame();
    void SetDefaultCursor();
    void SetDefaultScrollBars(int32_t vertical, int32_t horizontal);
    void SetDefaultArrows(int32_t up, int32_t left, int32_t down, int32_t right);

    // ---- items
    bool SetColumnCount(int32_t n);
    [[nodiscard]] bool HasItems() const;
    [[nodiscard]] int32_t GetCurrentGroupSize() const;
    void ClearCurrentGroup();
    // -1 (row labels) to column count - 1; other values are ignored.
    void SelectColumn(int32_t column);
    void AddItem(std::unique_ptr<CMenu2Item> item);
    // The header item of a column (false for a column that does not exist).
    bool SetHeader(int32_t column, std::unique_ptr<CMenu2Item> item);
    [[nodiscard]] CMenu2Item* GetItem(GridT cell) const;
    // Marks items as accessed for change.
    [[nodiscard]] CMenu2Item* EditItem(GridT cell);
    void SetFont(int32_t height, float scale);
    [[nodiscard]] D3DFont* Font();
    void SetFixedCellSize(float width, float height);
    void SetWrap(bool horizontal, bool vertical);
    void SetViewSize(float width, float height);
    void SetAllShadowColours();
    [[nodiscard]] std::pair<int32_t, int32_t> MeasureItemText(const CMenu2Item& item);
    [[nodiscard]] static int64_t ItemUserValue(const CMenu2Item& item);
    static void SetItemUserValue(CMenu2Item& item, uint64_t value);

    // ---- geometry
    void update_layout();
    void Relayout();
    void UpdateScroll();
    void AutoSize();
    void UpdateChrome();
    void SetScrollTarget(float x, float y);
    void ScrollTo(int32_t x, int32_t y) { SetScrollTarget(float(x), float(y)); }
    void ApplyScroll();
    void EnsureVisible(GridT cell);
    // Keeps the cell a quarter of the view away from the edges by paging
    // half a view at a time; true when the scroll target moved.
    bool EnsureVisiblePaged(GridT cell);
    [[nodiscard]] RECTF GetCellRect(GridT cell);
    struct clipped_t {
        RECTF rect, clipped;
        bool visible;
    };
    [[nodiscard]] clipped_t GetCellRectClipped(GridT cell);
    [[nodiscard]] GridT GetPageSize();
    [[nodiscard]] D3DXVECTOR2 GetScrollTarget();
    [[nodiscard]] RECTF GetCellArea();

    // ---- cursor
    bool SetCursor(GridT cell, bool ensure_visible);
    std::pair<bool, bool> TryMoveCursor(GridT cell, bool warp, bool scroll_along, int32_t edge);
    bool MoveUp(int32_t n, bool warp, bool scroll_along, bool reveal_end);
    bool MoveDown(int32_t n, bool warp, bool scroll_along, bool reveal_end);
    bool MoveLeft(int32_t n, bool warp, bool scroll_along, bool reveal_end = false);
    bool MoveRight(int32_t n, bool warp, bool scroll_along, bool reveal_end = false);
    bool MoveUpWrap(int32_t n, bool warp, bool scroll_along);
    bool MoveDownWrap(int32_t n, bool warp, bool scroll_along);
    bool MoveLeftWrap(int32_t n, bool warp, bool scroll_along);
    bool MoveRightWrap(int32_t n, bool warp, bool scroll_along);
    void SetCursorAppearance(std::shared_ptr<CCursorAppearance> appearance);
    void WarpMouseToCursor(bool immediate, bool force);

    // ---- input
    [[nodiscard]] GridT HitTest(float x, float y, bool inside_counts);
    void PerformInput(Input_ID id, bool repeat, bool by_mouse);
    void FireSelect(bool decide, const GridT* cell, bool by_mouse);
    void UpdateHover(GridT hit);
    void DropPressUnlessFront();
    [[nodiscard]] int32_t DrawState() const;

    // ---- callbacks
    OnSelect_t OnSelect;
    std::function<void(CMenu2&)> Reserved;
    std::function<bool(CMenu2&, D3DXVECTOR2, GridT, int32_t kind)> MouseMoveFilter;
    filter_t InputFilter;
    filter_t InputOverride;
    std::function<bool(CMenu2&, GridT, const RECTF&, D3DXVECTOR2)> CellHitFilter;
    std::function<void(CMenu2&, const GridT&)> OnCursorMove;
    std::function<void(CMenu2&, D3DXVECTOR2 target, D3DXVECTOR2 applied)> OnScroll;
    std::function<void(CMenu2&, bool)> OnFocusChange;
    std::function<void(CMenu2&, bool)> OnGroupActiveChange;
    std::function<void(CMenu2&, double)> OnAdvance;
    std::function<void(const CMenu2&, const SDrawParam&)> DrawItem;
    std::function<uint32_t(const CMenu2&, const SBalloonParam&)> ShowItemBalloon;
    std::function<bool(const CMenu2&, bool mask_pass)> PreDraw;
    std::function<void(const CMenu2&, bool mask_pass)> PostDraw;

    // ---- options and state
    float view_width, view_height;
    bool wrap_horizontal = false, wrap_vertical = false;
    bool decide_anywhere = false, cancel_anywhere = true;
    bool decide_needs_key = false, cancel_needs_key = false;
    hover_ticket_t hover;
    double last_wheel = 0.0;
    int32_t repeat_limit = INPUT_NEXT_MENU;
    std::shared_ptr<CLongCancel> long_cancel;
    std::vector<column_t> columns;
    std::deque<std::unique_ptr<CMenu2Item>> row_labels;
    int32_t current_column = 0;
    GridT cursor{0, 0}, previous_cursor{0, 0};
    std::unique_ptr<PressRecord> press;
    bool show_cursor = true, show_frame = true, show_scroll_bars = true, mirror_vertical_bar = false,
         mirror_horizontal_bar = false, show_arrows = true;
    bool cursor_drawable = false;
    bool focused = false;

    // Geometry.
    float fixed_cell_width = 0.0f, fixed_cell_height = 0.0f;
    float label_width = FLT_MIN, header_height = FLT_MIN;
    int32_t page_columns = 0, page_rows = 0;
    int32_t column_count = 0, row_count = 0;
    float cell_width = 0.0f, cell_height = 0.0f;
    float label_used = 0.0f, header_used = 0.0f;
    float available_width = 0.0f, available_height = 0.0f;
    float content_width = 0.0f, content_height = 0.0f;
    bool scroll_h = false, scroll_v = false;
    float target_x = 0.0f, target_y = 0.0f;
    float applied_x = 0.0f, applied_y = 0.0f;
    bool snap_h = false, snap_v = true;
    GridT first_visible{0, 0};
    float origin_x = 0.0f, origin_y = 0.0f;
    RECTF cell_area{};
    RECT clip_cells{}, clip_labels{}, clip_headers{};
    float chrome_scale = 1.0f;
    float scale_x = 1.0f, scale_y = 1.0f;

    // Appearances and their draw parameters.
    std::shared_ptr<CCursorAppearance> cursor_appearance;
    SAppearanceParam cursor_param;
    std::shared_ptr<CFrameAppearance> frame;
    SAppearanceParam frame_param;
    chrome_t<CScrollBarAppearance> bars[2];
    chrome_t<CButtonAppearance> arrows[4];
    font_ptr font;

private:
    void ensure_geometry();
    void set_target(float x, float y, bool force);
    [[nodiscard]] bool selectable(GridT cell) const;
    [[nodiscard]] int32_t rows_of(int32_t column) const;
    void restore_press();
    void refresh_cursor_appearance();
    uint32_t thumb_drag(const InputEvent& event, uint32_t result);
    uint32_t pointer_move(const InputEvent& event, uint32_t result);
    bool wheel_stays_at_end(bool up);
    void draw_cells(int32_t draw_state);
};

// A new grid menu in a shared pointer that knows itself.
[[nodiscard]] std::shared_ptr<CMenu2> MakeSharedMenu(D3DXVECTOR2 position, D3DXVECTOR2 view,
                                                     CMenu2::OnSelect_t on_select = {});

}  // namespace menu2
