/*
 * Keeps a stack of caption sets, each tied weakly to a caller's token, and draws the topmost live
 * one as right-aligned lines over a gradient. Showing a set or losing the top token leads to
 * `rebuild`, which makes the text widgets anew. When no set is left the object unregisters itself,
 * and the next request through `captions` makes another. A weak global reference finds the current
 * object without keeping it alive.
 */
#include "camp/viewers/captions.h"

#include "battle/floor/floor_setup.h"
#include "camp/camp_system.h"
#include "ui/font_text.h"
#include "ui/widget.h"

#include <cmath>

namespace dunvel::camp {

namespace {

std::weak_ptr<captions_t>& current_captions() {
    static std::weak_ptr<captions_t> current;
    return current;
}

}  // namespace

captions_t::captions_t(system_t& system) : system(&system) {
    root = std::make_shared<draw::has_children_t>(layer, 0.0f);
    // Over a floor the HUD stands at the top right, whatever item actions the
    // facility runs on: the refinery and the storage opened from the floor
    // take the camp's own, yet the floor's numbers are still on screen.
    const bool over_floor = (system.io_ref && system.io_ref->is_in_dungeon()) || battle::running_system() != nullptr;
    // Chosen once at construction: the strip's right edge is at 1280, or at 1152 over a floor.
    root->transform = draw::make_translation(origin_x - (over_floor ? hud_clearance : 0.0f), origin_y);
    icons = widget::make_user_icon(1013);
}

captions_t::~captions_t() {
    widgets.clear();
    background.reset();
    root.reset();
}

void captions_t::show(const string_t& text, const std::shared_ptr<void>& token, bool replace) {
    // Width 1 is there only because a part of width 0 is skipped; with right alignment the text
    // ends at the margin however long it is.
    show_set(caption_set_t{{0, {caption_part_t{text, 1, 1}}}}, token, replace);
}

void captions_t::show_lines(const caption_set_t& set, const std::shared_ptr<void>& token, bool replace) {
    show_set(set, token, replace);
}

// Only a weak reference to the token is stored, so the caller must hold it. A null token counts as
// expired, and its set is dropped by the rebuild at once.
void captions_t::show_set(caption_set_t set, const std::shared_ptr<void>& token, bool replace) {
    if (replace) entries.clear();
    else drop_expired_from_end();
    entries.emplace_back(std::move(set), token);
    rebuild();
}

// An expired set beneath a live one stays until it is uncovered; it does no harm, since only the
// last entry is drawn.
void captions_t::drop_expired_from_end() {
    while (!entries.empty() && entries.back().second.expired()) entries.pop_back();
}

void captions_t::advance(const advance_info& info) {
    if (!info.running) return;
    const size_t before = entries.size();
    drop_expired_from_end();
    if (entries.size() != before) rebuild();
}

void captions_t::rebuild() {
    // Holds the previous texts until the function returns, after the new ones are in place.
    auto old = std::move(widgets);
    widgets.clear();
    drop_expired_from_end();
    if (entries.empty()) {
        background.reset();
        line_count = 0;
        // The list's reference may be the last: keep this alive to the end.
        auto keep = shared_self();
        // Another camp's captions may have taken over the global reference, so it is cleared only
        // if it still names this object.
        if (current_captions().lock().get() == this) current_captions().reset();
        (void)suicider::suicide(*this);
        return;
    }
    const caption_set_t& set = entries.back().first;
    const int32_t n = set.empty() ? 1 : set.rbegin()->first + 1;
    // The gradient depends only on the line count, so it is kept while that stays the same. One
    // line spans -22 to 7; two lines give h = 20, a first line at -10 and a span of -32 to 17.
    if (n != line_count) {
        line_count = n;
        const double h = double(n - 1) * line_height;
        top = float(-h / 2.0);
        const widget::rect_t rect{-strip_width, float(std::nearbyint(-22.1 - h / 2.0)), 0.0f,
                                  float(std::nearbyint(h / 2.0 + 6.8))};
        background = std::make_shared<widget::gradation_box_t>(179.2f, rect, widget::directional_t::left, 0xA0000000u,
                                                               0u, 1.0);
        (void)root->push(background);
    }
    float y = top;
    for (const auto& [line, parts] : set) {
        (void)line;
        float x = -right_margin;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (it->width == 0) continue;
            const float w = float(it->width);
            // The anchor is the left, middle or right of the part's slot. A last part of width 60
            // owns -115 to -55, so it anchors at -115, -85 or -55, and the part before it ends at
            // -115.
            const float anchor = it->align < 0 ? x - w : it->align == 0 ? x - w / 2.0f : x;
            auto text = std::make_shared<widget::font_text_t>(text_size, D3DXVECTOR2(anchor, y), 0xFFFFFFFFu, 1.0);
            text->set_text_copy(it->text);
            text->edge_mode = 2;
            text->set_align(it->align, 1);
            text->draw_flags |= 0x800u;
            text->set_icon_strip(icons);
            (void)root->push(text);
            widgets.push_back(std::move(text));
            x -= w;
        }
        y += line_height;
    }
}

std::shared_ptr<captions_t> captions() {
    if (auto live = current_captions().lock()) return live;
    system_t* system = current_camp();
    return system ? captions(*system) : nullptr;
}

std::shared_ptr<captions_t> captions(system_t& system) {
    // A live object of another camp is not reused; the new one takes its place as the current one.
    if (auto live = current_captions().lock(); live && live->system == &system) return live;
    auto made = pre_shared::make<captions_t>(system);
    (void)system.advancers().push(std::shared_ptr<advancer::node_t>(made, static_cast<advancer::node_t*>(made.get())));
    // Gives the new object an owner beyond this call, since the global reference is weak;
    // `rebuild` ends that with `suicide`.
    suicider::adopt(system.keep_alive(), made);
    (void)system.draw_nodes().push(made->root);
    current_captions() = made;
    return made;
}

bool show_caption(const string_t& text, const std::shared_ptr<void>& token, bool replace) {
    auto c = captions();
    if (!c) return false;
    c->show(text, token, replace);
    return true;
}

bool show_caption(system_t& system, const string_t& text, const std::shared_ptr<void>& token, bool replace) {
    captions(system)->show(text, token, replace);
    return true;
}

}  // namespace dunvel::camp
