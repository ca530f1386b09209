// The valet panels: small owner-drawn help balloons at the left of the camp
// screen listing, for one valet, either its youriki rank ladder (what each
// rank brings and the youriki it needs) or the youkon abilities of its three
// slots level by level.
//
// A panel is a table: lines of parts, each part in a column whose width is
// the widest measured part of that column. Previews colour what a change
// would bring: newly reached entries blue, entries that would be lost red,
// entries out of reach grey.
//
// The panel belongs to its balloon (the balloon's destruction message
// deletes it); the balloon lives while the handle the show functions return
// is held. Of the panels held at one place (youkon, youriki) only the newest
// is drawn; an older one shows again when every newer one has gone. Main
// thread only.
#pragma once

#include "device/font.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CBalloon;
struct D3DFont_UserIcon;

namespace dunvel::camp {

struct panel_part_t {
    string_t text;
    int32_t width = 0;
    int32_t align = -1;  // -1 left, 0 centre, 1 right
    int32_t gap = 0;     // 1: a gap of max(1, font height / 4) follows the column
};

struct panel_line_t {
    std::vector<panel_part_t> parts;
    uint32_t colour = 0xFF000000u;
    int32_t height = 0;
    uint8_t measured = 0;  // its parts widen the columns
};

class valet_panel_t {
public:
    static constexpr uint32_t black = 0xFF000000u, grey = 0xFFA0A0A0u, blue = 0xFF3F7FFFu, red = 0xFFFF3F3Fu;
    static constexpr uint32_t title_colour = 0xFF3F7F3Fu;
    static constexpr uint32_t balloon_flags = 0x4010000u;

    // The style at the current display scale; the font is made only when a
    // device is there to make it (without one every part measures 0).
    valet_panel_t();
    ~valet_panel_t();
    valet_panel_t(const valet_panel_t&) = delete;
    valet_panel_t& operator=(const valet_panel_t&) = delete;

    void add_title(const string_t& text);
    // A number of 0 with `with_number` false leaves the number column empty.
    void add_value_line(bool with_number, int32_t number, const string_t& text, uint32_t colour);
    void add_ability_line(const string_t& prefix, int32_t number, const string_t& name, uint32_t colour);

    void layout();
    // Draws the lines into the balloon's rectangle.
    void draw(const RECT& r) const;
    [[nodiscard]] int32_t gap() const { return font_height / 4 > 1 ? font_height / 4 : 1; }
    // The width the laid-out lines take with the draw's margins on both
    // sides, at most `width`.
    [[nodiscard]] int32_t used_width() const;

    double scale = 1.0;
    int32_t font_height = 0;
    int32_t line_spacing = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t margin = 0;
    font_ref font;
    std::shared_ptr<D3DFont_UserIcon> icons;
    std::vector<panel_line_t> lines;
    std::vector<int32_t> column_widths;
};

// The panels as built, before placement (for the menus' tests and the
// benchmarks): null for a youriki panel of valet 0 or a valet without a
// record.
[[nodiscard]] std::unique_ptr<valet_panel_t> build_youriki_panel(int32_t valet, int32_t rank_change);
// `slot` 1 to 3 shows that slot, anything else all three; `changes` (may be
// null) is indexed by slot; `direction` is the sign of the previewed change.
[[nodiscard]] std::unique_ptr<valet_panel_t> build_youkon_panel(int32_t valet, int32_t slot,
                                                                const std::array<int32_t, 4>* changes,
                                                                int32_t direction);

// Shows the panel in a help balloon at its place; the balloon goes when the
// handle is released. Null when there is nothing to show or no balloon
// could be made.
[[nodiscard]] std::shared_ptr<void> show_youriki_panel(int32_t valet, int32_t rank_change);
[[nodiscard]] std::shared_ptr<void> show_youkon_panel(int32_t valet, int32_t slot,
                                                      const std::array<int32_t, 4>* changes, int32_t direction);

// The balloon's messages: 0 made (the content is owner-drawn), 2 drawn (the
// panel draws itself), 3 destroyed (the panel goes).
int valet_panel_callback(CBalloon* balloon, int code, void* argument, void* user);

}  // namespace dunvel::camp
