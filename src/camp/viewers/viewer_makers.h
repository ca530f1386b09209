// The small widgets the camp's viewers are built from, and the makers of the
// viewers that a menu keeps for itself.
//
// Status texts are 20-pixel font texts outlined in black; a cell of the
// status panel shows either a text of the battle text table or a given text
// (left-aligned) or a number (right-aligned). Setting a cell's alignment
// moves its shape counter only when the alignment changes.
//
// A value text record is what the valet menus put in their value column:
// exactly three runs, the prefix, the number and the suffix, in that order.
//
// Main thread only.
#pragma once

#include "camp/camp_system.h"
#include "engine/string.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::draw {
class has_children_t;
}

namespace dunvel::widget {
class font_text_t;
class line_segment_t;
}  // namespace dunvel::widget

namespace dunvel::camp {

class shortcut_viewer_t;

// A font text of `size` at `position` (left-aligned, factor 1.0) placed in `parent`.
std::shared_ptr<widget::font_text_t> make_status_font_text(draw::has_children_t& parent, uint32_t size,
                                                           float x, float y);
// A line from (x0, y0) to (x1, y1) placed in `parent`.
std::shared_ptr<widget::line_segment_t> make_status_line(draw::has_children_t& parent, float x0, float y0, float x1,
                                                         float y1, uint32_t colour, float width, double factor);

// The three forms of a status cell; each sets the text and the alignment.
// Text {0, id} of the battle text table, left-aligned.
widget::font_text_t& status_viewer_text_cell(widget::font_text_t& cell, int32_t text_id);
// The number in decimal, right-aligned.
widget::font_text_t& status_viewer_number_cell(widget::font_text_t& cell, uint32_t number);
// The given text, left-aligned.
widget::font_text_t& status_viewer_text_cell(widget::font_text_t& cell, const string_t& text);

struct value_text_run_t {
    string_t text;
    int32_t a = 0;
    int32_t align = -1;
    int32_t flags = 0;
};

struct value_text_t {
    std::vector<value_text_run_t> runs;
    int32_t first = 0, second = 0;
    uint8_t built = 0;

    // The runs' texts joined.
    [[nodiscard]] string_t joined() const;
};

// Fills `record`: {prefix, 0, -1, 0}, {the number, 0, 1, 1}, {suffix, 0, -1, 1};
// the two values stored b first.
void make_value_text_runs(value_text_t& record, int32_t a, int32_t b, const string_t& prefix,
                          const string_t& suffix, int32_t number);

// The register menu's viewer of the ten slots, at (621, 360) beside it.
std::shared_ptr<shortcut_viewer_t> make_shortcut_viewer(system_t& system, int32_t unit, int32_t slot,
                                                        std::pair<int32_t, int32_t> entry);

}  // namespace dunvel::camp
