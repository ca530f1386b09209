// The menu toolkit's shared members: menu items with their colours, the
// appearances and their id sequence, the process-wide list of advancing
// toolkit objects, the widget capture and the grid cell. The grid menu
// itself is in ui/grid_menu.h.
//
// The blurred backdrop is a hook: a box calls it and the toolkit fills it.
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

class D3DFont;

namespace menu2 {

class CMenu2;

// The toolkit's one recursive lock.
[[nodiscard]] inline std::recursive_mutex& toolkit_lock() { return GetLock(); }

// Each of red, green and blue halved (remainder dropped), alpha kept.
[[nodiscard]] constexpr D3DCOLOR shadow_of(D3DCOLOR colour) noexcept {
    return (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
}

// An item's cached text placement in its cell: valid while the item's
// revision, the font and the cell size are those it was made for.
struct SLayoutCache {
    uint32_t revision = 0;
    const void* font = nullptr;
    float cell_width = 0.0f, cell_height = 0.0f;
    float x_offset = 0.0f, y_offset = 0.0f;
};

class CMenu2Item {
public:
    static constexpr D3DCOLOR default_color = 0xFFFFFFFF;
    static constexpr D3DCOLOR highlight_color = 0xFF40FF80;
    // Item state bits (the item's flags word): 0x2 hides the cursor on the
    // item, 0x8 makes it unselectable (the cursor passes over it), 0x100
    // makes it transparent to the pointer, 0x200 lets decide repeat; 0x400
    // narrows trailing punctuation, 0x800 draws it without text tags; bits
    // 0x30000 and 0x300000 align its text (ui/menu_text.h).
    static constexpr int32_t state_disabled = 0x2;
    static constexpr int32_t state_unselectable = 0x8;
    static constexpr int32_t state_no_pointer = 0x100;
    static constexpr int32_t state_decide_repeats = 0x200;

    // The text and the user value are taken over; the caller's value is left empty.
    CMenu2Item(int32_t id, std::string&& text, D3DCOLOR colour, any::CAny&& value);
    CMenu2Item(int32_t id, std::string&& text, any::CAny&& value);
    ~CMenu2Item();
    CMenu2Item(const CMenu2Item&) = delete;
    CMenu2Item& operator=(const CMenu2Item&) = delete;

    // Everything a drawer gets for one cell. Column -1 is a row label, row
    // -1 a column header; the draw state is 0 focused, 1 group active, 2
    // group not active.
    struct SDrawParam {
        D3DFont* font;
        CMenu2Item* item;
        int32_t draw_state;
        int32_t column, row;
        float x, y, width, height;
    };
    struct SBalloonParam {
        CMenu2Item* item;
        int32_t draw_state;
        float x, y, width, height;
    };
    // The default `DrawItem` and `ShowItemBalloon` of a grid menu (ui/menu_text.cpp).
    struct CDefaultDraw {
        void operator()(const CMenu2& menu, const SDrawParam& param) const;
    };
    struct CDefaultBalloon {
        uint32_t operator()(const CMenu2& menu, const SBalloonParam& param) const;
    };

    // `color`, `color2` and `shadow` in that order; each field that changes
    // marks the item for redrawing.
    void set_color(D3DCOLOR colour);
    void set_highlight_color() { set_color(highlight_color); }

    // The colour of a draw state: 0 focused, 1 group active but not
    // focused, 2 group not active.
    [[nodiscard]] D3DCOLOR colour_of(int32_t draw_state) const {
        return draw_state == 0 ? color : draw_state == 1 ? color2 : shadow;
    }
    // Sets the outline colour; a change marks the item.
    void set_shadow_color(D3DCOLOR colour) { set_field(shadow_color, colour); }

    std::string text;
    std::string text2;  // the help text of the item's balloon
    D3DCOLOR color;   // normal
    D3DCOLOR color2;  // selected
    D3DCOLOR shadow;  // derived from the colour: the inactive menu's colour
    D3DCOLOR shadow_color = 0;  // the text outline's colour; 0 draws none
    int32_t state = 0;
    int32_t id;
    any::CAny value;
    // Moves whenever the item must be drawn anew; never 0.
    int32_t revision = 1;
    std::unique_ptr<SLayoutCache> layout;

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
    // The cell size; a change (or a dirty appearance) marks it dirty.
    virtual void SetSize(float w, float h);
    // Starts the cursor's animation over.
    virtual void RestartPulse() {}
    // The grid cell the owning menu placed the cursor on.
    virtual void SetCell(int32_t column, int32_t row) {
        (void)column;
        (void)row;
    }
    // A cursor that spans the whole visible row rather than one cell.
    [[nodiscard]] virtual bool IsFullRow() const { return false; }

    float x = 0.0f, y = 0.0f;
    float width = 160.0f, height = 160.0f;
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

// Draws a blurred copy of the screen behind a widget box for the two
// rectangles: through the installed hook when there is one, else the
// toolkit's blur over the outer rectangle.
using bokeh_hook_t = std::function<void(const RECT&, const RECT&)>;
// Installs the hook (null: the toolkit's blur) and returns the previous one.
bokeh_hook_t SetBokehHook(bokeh_hook_t hook);
void DrawBokeh(const RECT& outer, const RECT& inner);

}  // namespace menu2
