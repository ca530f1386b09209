// The menu toolkit's shared members: menu items with their colours, the
// appearances and their id sequence, the process-wide list of advancing
// toolkit objects, the widget capture, and the grid menu's item access and
// layout triggers.
//
// The grid menu's layout steps (item layout, group layout, cursor cell) and
// the blurred backdrop are hooks: a menu calls them at the right moments and
// the toolkit fills them.
//
// Threads: the toolkit lock (recursive) guards the appearance sequence, the
// advancable list and the capture; everything else runs on the main thread.
#pragma once

#include "engine/any.h"
#include "platform/d3dx9.h"
#include "ui/container.h"
#include "ui/registry.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace menu2 {

// The toolkit's one recursive lock.
[[nodiscard]] inline std::recursive_mutex& toolkit_lock() { return GetLock(); }

// Each of red, green and blue halved (remainder dropped), alpha kept.
[[nodiscard]] constexpr D3DCOLOR shadow_of(D3DCOLOR colour) noexcept {
    return (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
}

class CMenu2Item {
public:
    static constexpr D3DCOLOR default_color = 0xFFFFFFFF;
    static constexpr D3DCOLOR highlight_color = 0xFF40FF80;
    // Item state bits.
    static constexpr int32_t state_disabled = 0x2;

    // The text and the user value are taken over; the caller's value is left empty.
    CMenu2Item(int32_t id, std::string&& text, D3DCOLOR colour, any::CAny&& value);
    CMenu2Item(int32_t id, std::string&& text, any::CAny&& value);
    ~CMenu2Item();
    CMenu2Item(const CMenu2Item&) = delete;
    CMenu2Item& operator=(const CMenu2Item&) = delete;

    // `color`, `color2` and `shadow` in that order; each field that changes
    // marks the item for redrawing.
    void set_color(D3DCOLOR colour);
    void set_highlight_color() { set_color(highlight_color); }

    std::string text;
    std::string text2;
    D3DCOLOR color;   // normal
    D3DCOLOR color2;  // selected
    D3DCOLOR shadow;  // derived from the colour
    int32_t state = 0;
    int32_t id;
    any::CAny value;
    // Moves whenever the item must be drawn anew; never 0.
    int32_t revision = 1;
    std::unique_ptr<uint8_t[]> extra;

private:
    void set_field(D3DCOLOR& field, D3DCOLOR value);
};

struct SAppearanceParam;

// The base of every decoration of a menu: frames, images, buttons, scroll
// bars and cursors. `id` comes from a sequence that starts again when no
// appearance is alive; `dirty` asks for a rebuild before the next draw.
class CAppearance {
public:
    CAppearance();
    virtual ~CAppearance();
    CAppearance(const CAppearance&) = delete;
    CAppearance& operator=(const CAppearance&) = delete;

    // Rebuilds the geometry; draws at a parameter.
    virtual void Update() {}
    virtual void Draw(SAppearanceParam&) {}
    // The opacity of appearances that keep one (frames), 0 to 1.
    virtual void SetOpacity(float) {}

    // How many appearances are alive.
    [[nodiscard]] static int32_t live_count();

    int32_t id;
    bool dirty = true;
};

class CCursorAppearance : public CAppearance {
public:
    // Stores the position and marks it dirty when it moved (or was dirty).
    void set_position(float x, float y);
    // Starts the cursor's animation over.
    virtual void reset_animation() {}

    float x = 0.0f, y = 0.0f;
};

class CStandardCursorAppearance : public CCursorAppearance, public CAdvancable {
public:
    void Advance(double elapsed) override { time += elapsed; }
    void reset_animation() override { time = 0.0; }

    int32_t reserved[2] = {-1, -1};
    D3DCOLOR color = 0xFF0000A0;
    int32_t width = 160, height = 160;
    int32_t mode = 2;
    double time = 0.0;
    float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// A widget's claim on the registry's capture with the cell it captured and
// the hover balloon it showed.
struct capture_t {
    // Releases the capture when held, withdraws the balloon and forgets the cell.
    void release();

    int32_t id = -1;
    intptr_t data = 0;
    std::shared_ptr<void> balloon;
};

struct GridT {
    int32_t column, row;  // column -1: the row labels; row -1: the column headers
    friend bool operator==(const GridT&, const GridT&) = default;
};

// A scroll bar attached to a menu; each change of its visibility or style
// notifies it.
struct scroll_bar_t {
    bool visible = false;
    int32_t style = 0;
    std::function<void()> notify;
};

class CMenu2 : public CWidget {
public:
    static constexpr uint32_t flag_group_stale = 1u << 16;
    static constexpr uint32_t flag_items_stale = 1u << 24;
    static constexpr uint32_t flag_scroll_stale = 1u << 25;
    static constexpr uint32_t flag_cursor_stale = 1u << 26;
    static constexpr uint32_t flag_items_touched = 1u << 27;

    using items_t = std::deque<std::unique_ptr<CMenu2Item>>;

    CMenu2();

    // Drawing and input of the grid menu; the registry calls them.
    void Draw(bool mask_pass) override { (void)mask_pass; }
    uint32_t Input(const InputEvent& event, uint32_t result) override {
        (void)event;
        return result;
    }
    // False for a menu that is not enabled; otherwise brings it to the front
    // when it may be (`CWidgets::Locate`).
    bool IsCovered();
    // Enables or disables the menu; enabling raises the first enabled menu.
    void SetActive(bool value);

    // Opening the items for change marks the cursor and the items stale.
    items_t::iterator items_begin();
    items_t::iterator items_end();
    // Null outside the items.
    [[nodiscard]] CMenu2Item* item_at(size_t index);
    // The item whose cell holds the screen point, or null.
    [[nodiscard]] CMenu2Item* item_at_point(float x, float y);
    // The cursor cell, after bringing the layout up to date.
    [[nodiscard]] GridT cursor_position();
    [[nodiscard]] CMenu2Item* current_item();
    // The current item; on the row labels (no current column), the row's label.
    [[nodiscard]] CMenu2Item* focused_item();
    // The item of a cell: row-major over `column_count` columns, the row
    // labels for column -1.
    [[nodiscard]] CMenu2Item* item_at_cell(GridT cell);

    void update_layout();

    // Layout steps filled by the toolkit.
    std::function<void(CMenu2&)> Relayout;
    std::function<void(CMenu2&)> UpdateScroll;
    std::function<void(CMenu2&)> RecomputeCursorCell;

    uint32_t flags = 0;
    items_t items;
    std::deque<std::unique_ptr<CMenu2Item>> row_labels;
    int32_t column_count = 1;
    GridT cursor_cell{0, 0};
    GridT first_visible{0, 0};
    float cell_width = 0.0f, cell_height = 0.0f;
    D3DXVECTOR2 origin{0.0f, 0.0f};
    D3DXVECTOR2 cursor_pixel{0.0f, 0.0f};
    std::shared_ptr<CCursorAppearance> cursor;
    bool cursor_visible = false;
    bool focused = false;
    // Whether the content overflows, and the scroll bar style it calls for.
    bool scrollable = false;
    int32_t scroll_style = 0;
    std::shared_ptr<scroll_bar_t> scroll_bar;
};

// Draws a blurred copy of the screen behind a widget box for the two
// rectangles: through the installed hook when there is one, else the
// toolkit's blur over the outer rectangle.
using bokeh_hook_t = std::function<void(const RECT&, const RECT&)>;
void SetBokehHook(bokeh_hook_t hook);
void DrawBokeh(const RECT& outer, const RECT& inner);

}  // namespace menu2
