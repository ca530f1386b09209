// The save and load menus' dragging of a slot onto another or the bin, and
// their drawing (system/save_load_menu.h).
#include "system/save_load_menu.h"
#include "system/save_load_parts.h"

#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/string.h"
#include "engine/system.h"
#include "engine/system_report.h"
#include "script/host/system_flags.h"
#include "system/messagebox.h"
#include "system/save_flows.h"
#include "system/slot_files.h"
#include "system/slot_menu_items.h"
#include "system/system_words.h"
#include "ui/menu_text.h"
#include "ui/widget_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace dunvel::system_menu {

using namespace save_load_parts;

// ---- dragging ----

RECTF save_load_menu_t::bin_rect() const {
    // The drawing and the hit tests both use this box, so they agree. Without a bin image w and h
    // are 0, the box is empty, and no point passes x >= left && x < right. The centre lies 32 * (P
    // - 1) pixels above the panel's bottom: 8 pixels at a display scale of 1, where P is 1.25.
    const save_load_metrics_t& m = metrics_;
    const float scale = toplevel_services().display_scale();
    const float w = image_bin_ ? float(image_bin_->image_width) * scale : 0.0f;
    const float h = image_bin_ ? float(image_bin_->image_height) * scale : 0.0f;
    const float left = m.panel_x + float(m.grid_width) + 16.0f + w / 2.0f;
    const float centre_y = m.panel_y + float(m.panel_height) - 32.0f * (m.P - 1.0f);
    return {left, centre_y - h / 2.0f, left + w, centre_y + h / 2.0f};
}

// Gives the slot under a point in client pixels, or -1 outside the grid. The left and top edges
// are tested before the division because int() rounds towards zero: a point 10 pixels left of the
// grid would otherwise count as column 0. At a display scale of 1 a cell is 450 x 110 pixels, so
// an offset of (460, 230) is column 1, row 2.
int save_load_menu_t::hovered_slot(float x, float y) const {
    const save_load_metrics_t& m = metrics_;
    if (page_ < 0 || x < m.grid_x || y < m.grid_y) return -1;
    const int column = int((x - m.grid_x) / float(m.cell_width));
    const int row = int((y - m.grid_y) / float(m.cell_height));
    if (column >= kColumns || row >= kRows) return -1;
    return slot_of(page_, {column, row});
}

void save_load_menu_t::drag_press(float x, float y) {
    drag_.button = true;
    drag_.started = false;
    drag_.pressed_slot = hovered_slot(x, y);
    drag_.press_x = x;
    drag_.press_y = y;
}

// Called from update while the left button is held, even if the pointer rests. It waits until the
// pointer has travelled kDragDistance, turns the press into a drag once, and then follows the
// modifier keys and the bin.
void save_load_menu_t::drag_move(float x, float y, bool shift, bool ctrl) {
    drag_.x = x;
    drag_.y = y;
    if (!drag_.button) return;
    if (!drag_.started) {
        // A press begun outside the cells is moved along with the pointer, so the distance counts
        // from where it enters a cell.
        if (drag_.pressed_slot < 0) drag_press(x, y);
        const float dx = x - drag_.press_x, dy = y - drag_.press_y;
        if (std::sqrt(dx * dx + dy * dy) < float(kDragDistance)) return;
        // Set before the checks below: a press that fails them does not become a drag until the
        // button is let go and pressed again.
        drag_.started = true;
        const int slot = drag_.pressed_slot;
        // The pointer must still be in the cell it pressed. Testing slot < 0 first keeps SaveSlots
        // from being indexed with -1.
        if (slot < 0 || hovered_slot(x, y) != slot || slot >= kInterruptSlot || !SaveSlots()[size_t(slot)].used) return;
        // The last two values are mode, the state to return to after the drop, and target, the
        // state the drag works in. Copy states drag as a copy (4), move and delete states as a
        // move (5); with no action chosen, is_auto decides. Replacing the whole struct resets the
        // rest, so x and y are set again below.
        if (action_ == 1 || action_ == 4) drag_ = {true, true, drag_.press_x, drag_.press_y, slot, 1, 4};
        else if (action_ == 2 || action_ == 5) drag_ = {true, true, drag_.press_x, drag_.press_y, slot, 2, 5};
        else if (action_ == 3) drag_ = {true, true, drag_.press_x, drag_.press_y, slot, 3, 5};
        else drag_ = {true, true, drag_.press_x, drag_.press_y, slot, 0, is_auto(slot) ? 4 : 5};
        const save_load_metrics_t& m = metrics_;
        // Slots run down the columns: with five rows, local 7 is column 7 / 5 = 1, row 7 % 5 = 2.
        const int local = slot - page_ * kSlotsPerPage;
        const float corner_x = m.grid_x + float((local / kRows) * m.cell_width);
        const float corner_y = m.grid_y + float((local % kRows) * m.cell_height);
        // The offset from the pressed point to the cell's corner, zero or negative. draw_dragged
        // adds it to the pointer, so the copy stays gripped at the same spot.
        drag_.grab_x = corner_x - drag_.press_x;
        drag_.grab_y = corner_y - drag_.press_y;
        drag_.x = x;
        drag_.y = y;
        (void)set_action_state(drag_.target, false, slot);
        // From here a slot of 0 or more marks a running drag: cancel and action_on_slot refuse
        // with se003, moving over a tab turns the page, and the thumbnails are dimmed.
        drag_.slot = slot;
        // The toolkit must not take the release for a click on a cell.
        if (const auto& current = slot_menu(page_)) {
            current->press.reset();
            current->hover = {};
        }
        if (mode_menu_) mode_menu_->SetActive(false);
        if (action_menu_) action_menu_->SetActive(false);
    }
    if (drag_.slot < 0) return;
    // Worked out anew from target at each call, so letting go of Shift or Ctrl brings the drag's
    // first state back.
    int state = drag_.target;
    if (drag_.target == 4 && shift) state = 5;
    if (drag_.target == 5 && ctrl) state = 4;
    // Changed in place, since set_action_state would drop and rebuild the page's menu. That is
    // enough because build_cell gives the same selectable value for states 4 and 5.
    if (state != action_) {
        action_ = state;
        guide_ = guide_of(state);
        colour_action_items();
    }
    const RECTF bin = bin_rect();
    const bool over = is_normal(drag_.slot) && x >= bin.left && x < bin.right && y >= bin.top && y < bin.bottom;
    // over_bin also tells end_drag whether the cursor has to be put back.
    if (over != drag_.over_bin) {
        drag_.over_bin = over;
        menu2::registry_services().set_cursor_kind(over ? 2 : 1);
    }
}

void save_load_menu_t::end_drag() {
    drag_.slot = -1;
    drag_.started = false;
    drag_.button = false;
    drag_.pressed_slot = -1;
    if (drag_.over_bin) menu2::registry_services().set_cursor_kind(1);
    drag_.over_bin = false;
    if (action_menu_) action_menu_->SetActive(true);
    if (mode_menu_ && switchable_) mode_menu_->SetActive(true);
}

// slot and started are copied first because end_drag clears them. end_drag in turn must come
// before action_on_slot, which refuses while drag_.slot is 0 or more.
void save_load_menu_t::drag_release(float x, float y) {
    const int dragged = drag_.slot;
    const int mode = drag_.mode;
    const bool started = drag_.started;
    end_drag();
    if (!started || dragged < 0) return;
    const int target = hovered_slot(x, y);
    const RECTF bin = bin_rect();
    const bool on_bin = x >= bin.left && x < bin.right && y >= bin.top && y < bin.bottom;
    // action_ still holds 4 or 5 from the last move, so action_on_slot takes this cell as the
    // target, with mode as the state to come back to.
    if (target >= 0) {
        source_ = dragged;
        action_on_slot(target, mode);
        return;
    }
    if (on_bin) {
        // State 3 is set directly, so that action_on_slot goes to its delete question without the
        // menus being rebuilt first. Passing mode brings that state back whether the answer is yes
        // or no.
        if (is_normal(dragged)) {
            action_ = 3;
            guide_.clear();
            action_on_slot(dragged, mode);
        } else {
            play("se003");
            (void)set_action_state(mode, false, -1);
        }
        return;
    }
    play("se002");
    if (action_ != mode) (void)set_action_state(mode, false, -1);
}

// ---- drawing ----

void save_load_menu_t::draw_cell_at(const save_slot_item_t& item, float x, float y, float w, float h, int draw_state,
                                    bool dragged) {
    // Later parts lie over earlier ones, so the order is highlight, thumbnail, texts, label image.
    const save_load_metrics_t& m = metrics_;
    const bool disabled = draw_state == 2;
    D3DCOLOR highlight = 0;
    bool additive = false;
    // The first match wins: a slot waiting for an answer shows red even if it is also the source.
    if (dragged) {
        highlight = 0xa0000000u;
    } else if (item.slot == pending_) {
        highlight = 0xa0ff0000u;
        additive = true;
    } else if (item.slot == source_ || item.slot == pending_load_) {
        highlight = 0x64c0ff00u;
        additive = true;
    }
    if (highlight) fill_rect(x + 1.0f, y + 1.0f, x + w, y + h, disabled ? half_bright(highlight) : highlight, additive);
    // Dims the picture, not the texts. The grey level is 255 * 0.4 = 102, or 128 * 0.4 = 51 in a
    // disabled cell.
    const float brightness = (!item.selectable && item.used) || drag_.slot >= 0 ? 0.4f : 1.0f;
    const float level = (disabled ? 128.0f : 255.0f) * brightness;
    draw_image(item.thumbnail, x + w - float(m.thumb_width) - m.margin, y + m.margin, float(m.thumb_width),
               float(m.thumb_height), grey_level(level, dragged ? 0.5f : 1.0f), item.snapshot);
    const auto text = [&](const save_slot_item_t::text_t& t, const menu2::font_ptr& font, D3DCOLOR colour, bool shadow) {
        draw_text(font, t.text, x + t.x, y + t.y, disabled ? 0xff7f7f7fu : colour, disabled ? 0xff303030u : 0xff000000u,
                  shadow);
    };
    text(item.number, font_number_, 0xffffffffu, true);
    text(item.title, font_label_, 0xffc0ffc0u, true);
    text(item.scene, font_scene_, 0xffffffffu, true);
    text(item.date, font_small_, 0xffffff80u, false);
    text(item.label, font_scene_, 0xffffff80u, true);
    if (item.label_image) {
        const float scale = toplevel_services().display_scale();
        const float iw = float(item.label_image->image_width) * scale, ih = float(item.label_image->image_height) * scale;
        draw_image(item.label_image, x + m.margin, y + m.margin + float(m.thumb_height) - ih, iw, ih, 0xffffffffu, false);
    }
}

// The menu item carries the slot number; what is shown comes from cache_, which make_slot_menu
// fills. A slot without a cached cell draws nothing.
void save_load_menu_t::draw_cell(const menu2::CMenu2&, const menu2::SDrawParam& param) {
    if (!param.item) return;
    const int slot = int(menu2::CMenu2::ItemUserValue(*param.item));
    const auto it = cache_.find(slot);
    if (it == cache_.end()) return;
    save_slot_item_t& item = it->second;
    item.last_x = param.x;
    item.last_y = param.y;
    item.last_width = param.width;
    item.last_height = param.height;
    draw_cell_at(item, param.x, param.y, param.width, param.height, param.draw_state, false);
}

void save_load_menu_t::draw_tab(const menu2::CMenu2& menu, const menu2::SDrawParam& param) {
    if (!param.item) return;
    const int page = param.column;
    // Without the test for source_ >= 0, a source of -1 would mark page 0, as -1 / kSlotsPerPage
    // rounds to 0.
    const bool holds_source = source_ >= 0 && source_ / kSlotsPerPage == page;
    const bool current = page == page_;
    if (holds_source || current)
        fill_rect(param.x + 1.0f, param.y + 1.0f, param.x + param.width, param.y + param.height,
                  holds_source ? 0x64c0ff00u : 0x6400ffa0u, true);
    // The page shown has its number drawn over the panel (draw_label).
    if (current) return;
    menu2::CDefaultDraw{}(menu, param);
}

void save_load_menu_t::draw_action(const menu2::CMenu2& menu, const menu2::SDrawParam& param) {
    if (!param.item) return;
    const int id = int(menu2::CMenu2::ItemUserValue(*param.item));
    // States 4 and 5 are the second steps of copy and move, so they keep entries 1 and 2 lit.
    const bool active = id == action_ || (id == 1 && action_ == 4) || (id == 2 && action_ == 5);
    if (!active) {
        menu2::CDefaultDraw{}(menu, param);
        return;
    }
    fill_rect(param.x + 1.0f, param.y + 1.0f, param.x + param.width, param.y + param.height, 0x6400ffa0u, true);
    menu2::CreateTextItem(param, param.item->text.c_str(), int32_t(param.item->text.size()), 0xff000000u, 0,
                          param.font, menu2::ALIGN_CENTRE, nullptr, nullptr);
}

void save_load_menu_t::draw_label(const menu2::CMenu2&, bool mask_pass) {
    if (mask_pass) return;
    const save_load_metrics_t& m = metrics_;
    const float scale = toplevel_services().display_scale();
    if (image_heading_) {
        const float w = float(image_heading_->image_width) * scale, h = float(image_heading_->image_height) * scale;
        draw_image(image_heading_, std::round(m.panel_x / 2.0f - w / 2.0f), std::round(16.0f * m.P), w, h, 0xffffffffu,
                   false);
    }
    if (!guide_.empty() && font_guide_) {
        const auto [w, h] = measure(font_guide_, guide_);
        (void)h;
        const float screen_width = float(toplevel_services().display_scale() * 1280.0f);
        const float x = std::round(screen_width * 0.55f - float(w) / 2.0f);
        const float y = std::round(m.panel_y - float(m.units(22)) - 36.0f * (1.0f + (m.P - 1.0f) / 2.0f));
        // Eight black copies, one pixel out, form the outline. The coloured text must be drawn
        // after them or they would cover it.
        static const int offsets[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (const auto& o : offsets) draw_text(font_guide_, guide_, x + float(o[0]), y + float(o[1]), 0xff000000u, 0, false);
        draw_text(font_guide_, guide_, x, y, 0xffc8ffffu, 0, false);
    }
    // The shown page's number, bright on its tab above the panel's shade
    // that dims the other tabs: it must read at a glance.
    if (widget_ && font_number_ && page_ >= 0 && page_ < pages_) {
        // The text is taken from the tab's item rather than from page_, so that pages with a word
        // instead of a number come out right.
        if (const menu2::CMenu2Item* tab = widget_->GetItem({page_, 0}); tab && !tab->text.empty()) {
            const RECTF r = widget_->GetCellRect({page_, 0});
            const auto [w, h] = measure(font_number_, tab->text);
            (void)w;
            const float y = std::round((r.top + r.bottom) / 2.0f - float(h) / 2.0f);
            draw_text(font_number_, tab->text, std::round(r.left + float(m.units(4))), y, kWhite, 0xff000000u, true);
        }
    }
    if (image_bin_) {
        const RECTF bin = bin_rect();
        draw_image(image_bin_, bin.left, bin.top, bin.right - bin.left, bin.bottom - bin.top, 0xffffffffu, false);
    }
}

// Drawn after the page's cells, so that the dragged copy lies over them.
void save_load_menu_t::draw_dragged(bool mask_pass) {
    // The dragged slot may lie on another page than the one shown. Its cell is still found,
    // because turning pages leaves cache_ alone; set_action_state with rebuild clears it.
    if (mask_pass || drag_.slot < 0) return;
    const save_load_metrics_t& m = metrics_;
    if (const save_slot_item_t* dragged = cell(drag_.slot))
        draw_cell_at(*dragged, drag_.x + drag_.grab_x, drag_.y + drag_.grab_y, float(m.cell_width),
                     float(m.cell_height), 0, true);
}

}  // namespace dunvel::system_menu
