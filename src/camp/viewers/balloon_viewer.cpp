/*
 * Shows pages of text in a balloon panel whose visibility, sheerness and contents follow the
 * lifetime of tokens handed to callers. A caller holds a show token, opens a page, appends parts
 * and keeps the page's handle; the viewer refers to all of these weakly and notices released pages
 * in `advance`. That step picks the newest live page, lets its parts build their widgets under
 * `root` after a short countdown, and moves the box's alpha toward the target set by the sheers.
 * The viewer must be attached after construction to receive those steps, as `make_balloon_viewer`
 * does.
 */
#include "camp/viewers/balloon_viewer.h"

#include "app/start/startup.h"
#include "camp/viewers/balloon_texts.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "data/bt_config.h"
#include "ui/font_text.h"
#include "ui/widget.h"
#include "ui/widget_boxes.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace dunvel::camp {

namespace {

// Callers divide by the result, so zero, negative, infinite and NaN scales become 1.0. NaN already
// fails the `> 0.0` test; infinity needs `isfinite`.
double display_scale() {
    const double scale = startup::AppState().content_scale;
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

// Ties to even, as the layout constants are rounded.
double round_even(double v) { return std::nearbyint(v); }

}  // namespace

// ---- base

base_viewer_t::base_viewer_t(system_t& system, draw::priority_id layer) : system(&system) {
    root = std::make_shared<draw::has_children_t>(layer, 0.0f);
    nodes.push_back(root);
    (void)system.draw_nodes().push(root);
}

base_viewer_t::~base_viewer_t() {
    nodes.clear();
    root.reset();
    _weak_this.reset();
}

// ---- splitting

std::vector<text_piece_t> split_balloon_text(const string_t& text) {
    // `start` marks the first byte of the open piece, and a piece's advance comes from the
    // separator that ends it: "A/B\nC" gives ("A", 4), ("B", 1), ("C", 4). Adjacent separators
    // give an empty piece that still takes up its rows.
    std::vector<text_piece_t> out;
    const std::string_view s = text.view();
    size_t start = 0;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        // Tested before the lone '\r': otherwise "\r\n" would be cut twice and add an empty piece
        // of advance 1.
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out.push_back({string_t(std::string(s.substr(start, i - start))), 4});
            i += 2;
            start = i;
        } else if (c == '\r' || c == '/' || c == '\n') {
            out.push_back({string_t(std::string(s.substr(start, i - start))), c == '\n' ? 1 : 4});
            ++i;
            start = i;
        } else {
            // A Shift-JIS lead byte takes its trail byte with it, so that a
            // trail byte equal to '/' never cuts a character in two.
            const auto u = static_cast<unsigned char>(c);
            const bool lead = (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
            // A lead byte at the very end has no trail byte to take, so it steps by one and `i`
            // does not pass the end.
            i += lead && i + 1 < s.size() ? 2 : 1;
        }
    }
    out.push_back({string_t(std::string(s.substr(start))), 4});
    return out;
}

// ---- tokens

balloon_viewer_t::show_t::~show_t() {
    // `advance` leaves the root's alpha alone once no show token lives, so without this the panel
    // would stay on screen as last drawn.
    if (auto v = viewer.lock()) v->root->alpha = 0.0;
}

balloon_viewer_t::sheer_t::~sheer_t() {
    // The viewer's weak reference to this sheer has already expired when its destructor runs, so
    // the recount passes over it to the next live one.
    if (auto v = viewer.lock()) v->recompute_target();
}

balloon_viewer_t::bokeh_t::bokeh_t(std::weak_ptr<widget::balloon_box_t> b) : box(std::move(b)) {
    if (auto b2 = box.lock()) b2->set_blur(true);
}

balloon_viewer_t::bokeh_t::~bokeh_t() {
    if (auto b = box.lock()) b->set_blur(false);
}

// ---- the viewer

balloon_viewer_t::balloon_viewer_t(system_t& system) : base_viewer_t(system, layer), advancer::node_t(advance_order) {
    icons = widget::make_user_icon(icon_set_id);
    // Read once here: text keeps the same edge style for the viewer's whole life.
    in_dungeon = system.io_ref && system.io_ref->is_in_dungeon() ? 1 : 0;
    root->transform = draw::make_translation(origin_x, origin_y);
    root->alpha = 0.0;
    // The inset shrinks as the scale grows: at scale 2 it is 2 units and the box spans (2, 2) to
    // (894, 142).
    const float inset = float(4.0 / display_scale());
    box = std::make_shared<widget::balloon_box_t>(
        widget::rect_t{inset, inset, panel_width - inset, panel_height - inset});
    nodes.push_back(box);
    (void)root->push(box);
}

balloon_viewer_t::~balloon_viewer_t() {
    widgets.clear();
    pages.clear();
    sheers.clear();
    icon_stack.clear();
    icons.reset();
    box.reset();
}

void balloon_viewer_t::attach() {
    // The pushed pointer shares ownership with the viewer but points at its advancer base, which
    // is the type the container takes.
    if (auto self = std::static_pointer_cast<balloon_viewer_t>(shared_self()))
        (void)system->advancers().push(std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
}

// Callers share one live token, so the panel hides when the last of them lets go. A new token sets
// `just_shown`, which makes the next running step put the box straight at its target alpha instead
// of fading to it.
std::shared_ptr<void> balloon_viewer_t::show() {
    if (auto token = show_token_ref.lock()) return token;
    auto token = std::make_shared<show_t>(std::static_pointer_cast<balloon_viewer_t>(shared_self()));
    root->alpha = 0.0;
    just_shown = 1;
    show_token_ref = token;
    return token;
}

std::shared_ptr<std::pair<std::shared_ptr<balloon_viewer_t::sheer_t>, std::shared_ptr<balloon_viewer_t::bokeh_t>>>
balloon_viewer_t::sheer(uint8_t level) {
    // One blur token serves all the sheers alive together; the blur goes off when the last holder
    // releases it, not with the first.
    std::shared_ptr<bokeh_t> bokeh = bokeh_token.lock();
    if (!bokeh) {
        bokeh = std::make_shared<bokeh_t>(box);
        bokeh_token = bokeh;
    }
    const double alpha = btConfig::get_double(218u + level, 0.5);
    while (!sheers.empty() && sheers.back().expired()) sheers.pop_back();
    std::shared_ptr<sheer_t> sheer;
    if (!sheers.empty()) {
        // Only the newest live sheer is compared. Sharing an older one further down would leave
        // the newer one deciding the target.
        auto last = sheers.back().lock();
        if (last && std::fabs(last->alpha - alpha) <= 0.01) sheer = last;
    }
    if (!sheer) {
        sheer = std::make_shared<sheer_t>(std::static_pointer_cast<balloon_viewer_t>(shared_self()), alpha);
        sheers.push_back(sheer);
    }
    recompute_target();
    // The pair keeps the sheer and the blur alive together, so a caller releases both with one
    // pointer.
    return std::make_shared<std::pair<std::shared_ptr<sheer_t>, std::shared_ptr<bokeh_t>>>(std::move(sheer),
                                                                                          std::move(bokeh));
}

// Expired sheers are dropped only from the back; one beneath a live sheer stays until it is
// uncovered, without affecting the target. This sets only the goal; `advance` moves the box.
void balloon_viewer_t::recompute_target() {
    while (!sheers.empty()) {
        if (auto last = sheers.back().lock()) {
            target_alpha = last->alpha;
            return;
        }
        sheers.pop_back();
    }
    target_alpha = 1.0;
}

// Dead pages are erased wherever they stand, so the returned pointer is good only while the caller
// holds the handle. Opening other pages does not move it, because map elements stay in place.
std::pair<std::shared_ptr<int>, balloon_viewer_t::page_t*> balloon_viewer_t::open_page() {
    std::erase_if(pages, [](const auto& entry) { return entry.second.handle.expired(); });
    // The unsigned addition wraps without signed overflow, and 0 is skipped because `shown_serial`
    // uses it for "no page".
    serial_counter = int32_t(uint32_t(serial_counter) + 1u);
    if (serial_counter == 0) serial_counter = 1;
    auto handle = std::make_shared<int>(0);
    // One above the highest key keeps the newest page last in the map, where `advance` looks: with
    // keys 0 and 2 live, the new page gets 3.
    const int32_t key = pages.empty() ? 0 : pages.rbegin()->first + 1;
    page_t& page = pages[key];
    page.handle = handle;
    page.serial = serial_counter;
    return {std::move(handle), &page};
}

// Returns the row after the last piece so that calls can be chained: "A/B\nC" split from row 0
// lands on rows 0, 4 and 5 and returns 9. Without a page the row comes back unchanged.
int32_t balloon_viewer_t::add_pieces(page_t* page, int32_t row, const string_t& text, bool split, bool raw_flag,
                                     double column, int32_t align) {
    if (!page) return row;
    std::vector<text_piece_t> pieces;
    if (split) pieces = split_balloon_text(text);
    else pieces.push_back({text, 4});
    for (text_piece_t& piece : pieces) {
        auto part = std::make_shared<text_part_t>();
        part->column = column;
        part->row = row;
        part->align = align;
        part->text = std::move(piece.text);
        part->advance = piece.advance;
        part->raw_flag = raw_flag ? 1 : 0;
        // The icons are fixed when the part is added, so later changes to the stack do not reach
        // it.
        part->icons = current_icons();
        page->parts.push_back(std::move(part));
        row += piece.advance;
    }
    return row;
}

int32_t balloon_viewer_t::add_text(page_t* page, int32_t row, const string_t& text, bool split, bool raw_flag,
                                   double column) {
    return add_pieces(page, row, text, split, raw_flag, column, -1);
}

int32_t balloon_viewer_t::add_text_right(page_t* page, int32_t row, const string_t& text, bool split,
                                         double column) {
    return add_pieces(page, row, text, split, false, column, 1);
}

void balloon_viewer_t::add_under_line(page_t* page, int32_t row, float thickness, double start, double end) {
    if (!page) return;
    auto part = std::make_shared<under_line_part_t>();
    part->start = start;
    part->end = end;
    part->line = row;
    part->thickness = thickness;
    page->parts.push_back(std::move(part));
}

void balloon_viewer_t::advance(const advance_info& info) {
    if (!info.running) return;
    while (!pages.empty() && pages.rbegin()->second.handle.expired()) pages.erase(std::prev(pages.end()));
    if (pages.empty()) {
        // Serials are compared rather than keys, because a key can be used again once its page is
        // gone.
        if (shown_serial != 0) {
            shown_serial = 0;
            countdown = 2;
        }
    } else if (pages.rbegin()->second.serial != shown_serial) {
        shown_serial = pages.rbegin()->second.serial;
        countdown = 2;
    }
    // The step that sees a change lowers the countdown from 2 to 1 and the next one builds,
    // leaving the opener time to add parts. Parts added after the build do not show until the page
    // is built again.
    if (countdown > 0 && --countdown == 0) {
        blank = 1;
        if (pages.empty()) {
            widgets.clear();
        } else {
            std::vector<std::shared_ptr<draw::node_t>> fresh;
            // A copy: building never changes the page, but keep the parts alive
            // for the walk whatever a widget does.
            const std::vector<std::shared_ptr<part_t>> parts = pages.rbegin()->second.parts;
            for (const auto& part : parts) {
                part->build(*root, fresh, *this);
                // An under-line counts as content even on a page without text; only empty text
                // parts leave the page blank.
                const auto* text = dynamic_cast<const text_part_t*>(part.get());
                if (!text || !text->text.empty()) blank = 0;
            }
            widgets = std::move(fresh);
        }
    }
    if (!show_token_ref.expired()) {
        if (just_shown) {
            just_shown = 0;
            box->set_alpha(target_alpha);
        } else if (box->alpha != target_alpha) {
            const double step = 2.0 * info.dt;
            // Clamping makes the alpha land exactly on the target, so the inequality test above
            // ends the fade. From 1 to 0.5 takes a quarter of a second.
            if (box->alpha < target_alpha) box->set_alpha(std::min(target_alpha, box->alpha + step));
            else box->set_alpha(std::max(target_alpha, box->alpha - step));
        }
        // A balloon with nothing to say is not drawn: an empty box over the
        // screen only hides what lies beneath it.
        root->alpha = blank ? 0.0 : 1.0;
    }
}

void balloon_viewer_t::text_part_t::build(draw::has_children_t& root, std::vector<std::shared_ptr<draw::node_t>>& out,
                                          balloon_viewer_t& viewer) {
    const float x = float(round_even(column * 20.0 * 0.5));
    // This comes to 7 units per row plus 16.25: row 0 gives 16 and row 4 gives 44.25, rounded to
    // 44.
    const float y = float(round_even(double(row) * 2800.0 / 100.0 * 0.25 + 20.0 - 3.75));
    auto w = std::make_shared<widget::font_text_t>(20u, D3DXVECTOR2(x, y), colour, 1.0);
    w->set_text_copy(text);
    w->set_align(align, 1);
    w->draw_flags &= ~0x00000800u;
    if (raw_flag) w->draw_flags |= 0x02000000u;
    else w->draw_flags &= ~0x02000000u;
    w->set_icon_strip(icons ? icons : viewer.icons);
    if (viewer.in_dungeon) {
        w->edge_mode = 3;
        w->edge_colour = 0xFFF0F1DA;
    }
    (void)root.push(w);
    out.push_back(std::move(w));
}

void balloon_viewer_t::under_line_part_t::build(draw::has_children_t& root,
                                                std::vector<std::shared_ptr<draw::node_t>>& out, balloon_viewer_t&) {
    const double scale = display_scale();
    const RECT& view = startup::AppState().content_rect;
    const float a = float(round_even(start * 10.0 - double(view.left) / scale));
    const float b = float(round_even(end * 10.0 - double(view.left) / scale));
    // The same row formula as the text, 4 units lower: with the view's top at 0, row 4 gives
    // 48.25, rounded to 48, against 44 for its text.
    const float y = float(round_even(7.0 * line + 16.25 - double(view.top) / scale + 4.0));
    auto w = std::make_shared<widget::line_segment_t>(D3DXVECTOR2(a, y), D3DXVECTOR2(b, y), colour,
                                                      float(thickness * scale), 1.0);
    (void)root.push(w);
    out.push_back(std::move(w));
}

std::shared_ptr<void> balloon_viewer_t::help(int32_t text_id) { return show_text_id(*this, text_id); }

std::shared_ptr<void> balloon_viewer_t::item_status(const data::item_t& item, int32_t compare, int32_t hint,
                                                    std::optional<int32_t> price) {
    return show_item_status(*this, item, compare, hint, price);
}

std::shared_ptr<balloon_viewer_t> make_balloon_viewer(system_t& system) {
    auto viewer = pre_shared::make<balloon_viewer_t>(system);
    viewer->attach();
    return viewer;
}

std::shared_ptr<balloon_view_t> new_balloon_viewer(system_t& system) { return make_balloon_viewer(system); }

balloon_viewer_t* balloon_of(system_t* system) {
    // The cast also gives null when the system holds some other kind of balloon view.
    return system ? dynamic_cast<balloon_viewer_t*>(system->balloon_viewer.get()) : nullptr;
}

}  // namespace dunvel::camp
