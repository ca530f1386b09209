/*
 * Builds the small text and line widgets of the camp's viewers and fills in their content. Each
 * maker pushes its new widget into the parent and also returns it, so the caller can keep setting
 * it up. The cell functions work in place on such a text and hand the same cell back. Value
 * records are rebuilt whole on each call, and joining them reads the runs in stored order.
 */
#include "camp/viewers/viewer_makers.h"

#include "camp/skills/shortcut_register.h"
#include "data/bt_text.h"
#include "engine/draw_tree.h"
#include "engine/pre_shared.h"
#include "ui/font_text.h"
#include "ui/widget_boxes.h"

#include <string>

namespace dunvel::camp {

std::shared_ptr<widget::font_text_t> make_status_font_text(draw::has_children_t& parent, uint32_t size, float x,
                                                           float y) {
    auto text = std::make_shared<widget::font_text_t>(size, D3DXVECTOR2(x, y), 0xFFFFFFFFu, 1.0);
    (void)parent.push(text);
    return text;
}

std::shared_ptr<widget::line_segment_t> make_status_line(draw::has_children_t& parent, float x0, float y0, float x1,
                                                         float y1, uint32_t colour, float width, double factor) {
    auto line = std::make_shared<widget::line_segment_t>(D3DXVECTOR2(x0, y0), D3DXVECTOR2(x1, y1), colour, width,
                                                         factor);
    (void)parent.push(line);
    return line;
}

widget::font_text_t& status_viewer_text_cell(widget::font_text_t& cell, int32_t text_id) {
    cell.set_text_copy(btText::text(0, text_id));
    // Passing the cell's own vertical alignment back means only the horizontal one can change.
    return cell.set_align(-1, cell.align_v);
}

widget::font_text_t& status_viewer_number_cell(widget::font_text_t& cell, uint32_t number) {
    // The cast prints a number with its top bit set as negative: 0xFFFFFFFF shows as "-1".
    cell.set_text(string_t(std::to_string(int32_t(number)).c_str()));
    return cell.set_align(1, cell.align_v);
}

widget::font_text_t& status_viewer_text_cell(widget::font_text_t& cell, const string_t& text) {
    cell.set_text_copy(text);
    return cell.set_align(-1, cell.align_v);
}

string_t value_text_t::joined() const {
    std::string out;
    for (const value_text_run_t& run : runs) out += run.text.view();
    return string_t(out.c_str());
}

void make_value_text_runs(value_text_t& record, int32_t a, int32_t b, const string_t& prefix,
                          const string_t& suffix, int32_t number) {
    // Records are reused. Without this, old runs would end up between the new prefix, inserted at
    // the front, and the number, appended at the back.
    record.runs.clear();
    record.first = b;
    record.second = a;
    record.built = 1;
    record.runs.insert(record.runs.begin(), value_text_run_t{prefix, 0, -1, 0});
    record.runs.push_back(value_text_run_t{string_t(std::to_string(number).c_str()), 0, 1, 1});
    record.runs.push_back(value_text_run_t{suffix, 0, -1, 1});
}

std::shared_ptr<shortcut_viewer_t> make_shortcut_viewer(system_t& system, int32_t unit, int32_t slot,
                                                        std::pair<int32_t, int32_t> entry) {
    return pre_shared::make<shortcut_viewer_t>(system, register_shortcut_menu_t::viewer_x,
                                               register_shortcut_menu_t::viewer_y, unit, slot, entry);
}

}  // namespace dunvel::camp
