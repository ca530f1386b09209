/*
 * Draws four pieces of the HUD: a number with a row of pips, a second number that moves to its
 * target, a fixed floor number and a caption on a fading band. Constructors place the widgets at
 * zero opacity, and the `build` flag of the first three makes them visible straight away. Moving
 * parts enter the core's advancer list, and their advance() does nothing while `info.running` is
 * false. The caption is a small state machine that takes its text from the back of a queue of
 * token-bound entries.
 */
#include "interface/hud/hud_gauges.h"
#include "ui/widget_makers.h"

#include <algorithm>
#include <cmath>

namespace dunvel::Interface {

namespace {

constexpr int32_t pip_full_image = 1004;
constexpr int32_t pip_empty_image = 1003;

// The integer part of a shown value; never set (NaN) shows 0.
int32_t shown_int(double value) {
    // The open bounds admit exactly the doubles whose truncation fits an int32_t, so 2147483647.5
    // still converts. NaN fails both comparisons and, like anything out of range, gives 0.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return static_cast<int32_t>(value);
}

std::shared_ptr<widget::image_text_t> gauge_text(int32_t font, D3DXVECTOR2 at, int32_t h, int32_t v) {
    auto text = std::make_shared<widget::image_text_t>(font, at, 0.0);
    text->set_align(h, v);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------- MP

mp_drawer_t::mp_drawer_t(const std::shared_ptr<mp_drawer_t>& self, core::core_t* core, int32_t current,
                         int32_t maximum_in, bool build)
    : widgets_drawer_t(self, core, mp_priority), advancer::node_t(0) {
    transform = draw::make_translation(280.0f, 10.0f);
    if (core) core->advancers().push(self);
    // A negative maximum becomes 0 first, because std::clamp needs its lower bound not to exceed
    // the upper.
    maximum = std::max(maximum_in, 0);
    value = std::clamp(current, 0, maximum);
    gauge.set(value, true);
    base = add_widget(std::make_shared<widget::image_box_t>(1101, D3DXVECTOR2{0.0f, 0.0f}, 0.0));
    text = add_widget(gauge_text(11, {82.0f, 23.0f}, 0, 1));
    // Without `build` no pips exist yet; they are made when set() sees a change or rebuild_pips()
    // is called.
    if (!build) return;
    text->set_number(shown_int(gauge.shown));
    rebuild_pips();
}

D3DXVECTOR2 mp_drawer_t::pip_position(int32_t i) {
    // Pips zigzag between two rows: 0 is at (109, 9), 1 at (120, 21), 2 at (131, 9) and 3 at (142,
    // 21).
    return {static_cast<float>(109 + 22 * (i / 2) + 11 * (i % 2)), static_cast<float>(9 + 12 * (i % 2))};
}

void mp_drawer_t::set(int32_t current, int32_t maximum_in, bool immediate) {
    const int32_t top = std::max(maximum_in, 0);
    const int32_t clamped = std::clamp(current, 0, top);
    const bool changed = clamped != value || top != maximum;
    value = clamped;
    maximum = top;
    gauge.set(clamped, immediate);
    // The pips jump to the new value here, while the number follows through the gauge in
    // advance().
    if (changed) rebuild_pips();
}

// Makes the whole row anew: a value of 3 with a maximum of 5 gives three full pips, then two empty
// ones. `loss` is the opacity of pips and number; the base stays opaque.
void mp_drawer_t::rebuild_pips() {
    base->set_alpha(1.0);
    pips.clear();
    for (int32_t i = 0; i < maximum; ++i) {
        const int32_t image = i < value ? pip_full_image : pip_empty_image;
        pips.push_back(add_widget(std::make_shared<widget::image_box_t>(image, pip_position(i), loss)));
    }
    text->set_alpha(loss);
}

void mp_drawer_t::update_loss() {
    for (const auto& pip : pips) pip->set_alpha(loss);
    text->set_alpha(loss);
}

void mp_drawer_t::advance(const advance_info& info) {
    if (info.running && gauge_value_step(gauge, info.dt)) text->set_number(shown_int(gauge.shown));
}

void mp_drawer_t::flasher_t::advance(const advance_info& info) {
    if (!info.running) return;
    elapsed += info.dt;
    // Returning here also keeps the division below away from a zero duration. The flash ends
    // itself only if it has an owner, which mp_flash() arranges when given a core.
    if (elapsed >= duration) {
        if (owner()) suicider::suicide(*this);
        return;
    }
    // The root makes the flash quick at first: after a quarter of the duration k is 0.5, so the
    // box is 2.5 times its size and half transparent.
    const double k = std::sqrt(elapsed / duration);
    box->set_uniform_scale(static_cast<float>(1.0 + 3.0 * k));
    box->set_alpha(1.0 - k);
}

std::shared_ptr<mp_drawer_t::flasher_t> mp_drawer_t::mp_flash(core::core_t* core_in, float x, float y) {
    auto box = add_widget(std::make_shared<widget::image_box_t>(pip_full_image, D3DXVECTOR2{x, y}, 1.0, 1.0f));
    auto flasher = pre_shared::make<flasher_t>(std::move(box));
    if (core_in) {
        core_in->advancers().push(flasher);
        // The advancer list does not keep its entries alive, so this is what holds the flash until
        // it ends, even if the caller drops the result.
        suicider::adopt(core_in->keep_alive(), flasher);
    }
    return flasher;
}

// ---------------------------------------------------------------------- TP

tp_drawer_t::tp_drawer_t(const std::shared_ptr<tp_drawer_t>& self, core::core_t* core, int32_t current,
                         int32_t maximum_in, bool build)
    : widgets_drawer_t(self, core, panel_priority), advancer::node_t(0), maximum(maximum_in) {
    // The origin is the right edge of the 1280-wide layout, hence the negative x of the text.
    transform = draw::make_translation(1280.0f, 10.0f);
    if (core) core->advancers().push(self);
    // With a maximum of 100, a current of 130 becomes 100 and -5 becomes 0.
    gauge.set(current <= maximum_in ? std::max(current, 0) : maximum_in, false);
    base = add_widget(std::make_shared<widget::image_box_t>(1103, D3DXVECTOR2{0.0f, 0.0f}, 0.0));
    text = add_widget(gauge_text(5, {-38.0f, 24.0f}, 1, 1));
    if (!build) return;
    text->set_number(shown_int(gauge.shown));
    update_loss();
}

void tp_drawer_t::update_loss() {
    base->set_alpha(1.0);
    text->set_alpha(loss);
}

void tp_drawer_t::advance(const advance_info& info) {
    if (info.running && gauge_value_step(gauge, info.dt)) text->set_number(shown_int(gauge.shown));
}

// ------------------------------------------------------------------- floor

floor_drawer_t::floor_drawer_t(const std::shared_ptr<floor_drawer_t>& self, core::core_t* core, uint32_t number,
                               bool build)
    : widgets_drawer_t(self, core, panel_priority),
      floor_no(number > 0x7fffffffu ? 1 : std::max(static_cast<int32_t>(number), 1)) {
    // `floor_no` is at least 1 by now: 0 and numbers too large for an int32_t were both turned
    // into 1.
    transform = draw::make_translation(1280.0f, 50.0f);
    base = add_widget(std::make_shared<widget::image_box_t>(1105, D3DXVECTOR2{0.0f, 0.0f}, 0.0));
    text = add_widget(gauge_text(6, {-38.0f, 24.0f}, 1, 1));
    if (!build) return;
    base->set_alpha(1.0);
    text->set_number(floor_no).set_alpha(1.0);
}

// ----------------------------------------------------------------- caption

caption_drawer_t::caption_drawer_t(const std::shared_ptr<caption_drawer_t>& self, core::core_t* core, bool wide_in)
    : widgets_drawer_t(self, core, caption_priority),
      advancer::node_t(0),
      band_group(std::make_shared<draw::has_children_t>(0, 0.0f)),
      wide(wide_in) {
    // The origin is the middle of the 1280-wide layout; the two bands spread from it to either
    // side.
    transform = draw::make_translation(640.0f, 42.0f);
    if (core) core->advancers().push(self);
    band_group->alpha = 0.0;
    add_widget(band_group);
}

void caption_drawer_t::show_entry(const std::array<string_t, 2>& texts, bool cut_in) {
    const float w = wide ? 640.0f : 250.0f;
    constexpr D3DCOLOR band_near = 0xc8001040, band_far = 0x00001040;
    // Bands and lines are made on first use and reused while the caption stays up, so switching
    // entries changes the text without a new fade.
    if (!bands[0])
        bands[0] = band_group->push(widget::make_gradation_box(widget::rect_t{-w, 0.0f, 0.0f, 37.0f},
                                                               widget::directional_t::left, band_near, band_far,
                                                               0.7f * w));
    if (!bands[1])
        bands[1] = band_group->push(widget::make_gradation_box(widget::rect_t{0.0f, 0.0f, w, 37.0f},
                                                               widget::directional_t::right, band_near, band_far,
                                                               0.7f * w));

    struct line_form_t {
        uint32_t size;
        D3DXVECTOR2 at;
        int32_t align_h;
    };
    const line_form_t forms[2] = {{25, {0.0f, 29.6f}, 0}, {18, {448.0f, 29.6f}, 1}};
    for (size_t k = 0; k < 2; ++k) {
        // A narrow caption has no second line, so texts[1] is not drawn.
        if (k == 1 && !wide) {
            lines[1].reset();
            continue;
        }
        const line_form_t& form = forms[k];
        auto& line = lines[k];
        if (!line) {
            line = band_group->push(std::make_shared<widget::font_text_t>(form.size, form.at, 0xFFFFFFFF));
            line->style = 2;
            line->set_align(form.align_h, 1);
            if (k == 1) {
                line->draw_flags |= 0x800;
                line->set_icon_strip(widget::make_user_icon(1013));
            }
        } else {
            line->set_position(form.at);
            if (line->font_size != form.size) {
                line->font_size = form.size;
                widget::bump(line->shape_revision);
            }
        }
        // advance() calls this on each running step while a caption is shown, so an unchanged text
        // is not set again.
        if (!(line->text == texts[k])) line->set_text_copy(texts[k]);
    }
    cut = cut_in;
}

// Only empties the token; advance() removes the entry once it reaches the back of the queue.
// Entries with a second text do not match.
void caption_drawer_t::retire(const string_t& text) {
    for (caption_entry_t& entry : queue)
        if (entry.texts[0] == text && entry.texts[1].empty()) entry.token.reset();
}

void caption_drawer_t::advance(const advance_info& info) {
    if (!info.running || state == idle) return;
    double& opacity = band_group->alpha;
    if (state == fading_in) {
        // Opacity rises by twice dt: steps of 0.125 add 0.25 each and finish after four. The step
        // that reaches 1 goes straight on to the shown state.
        opacity += 2.0 * info.dt;
        if (opacity < 1.0) return;
        opacity = 1.0;
        state = shown;
    }
    // The newest live entry wins. When its token expires, the next live one behind it takes over,
    // and expired entries deeper in the queue wait until they are at the back.
    if (state == shown) {
        while (!queue.empty() && queue.back().token.expired()) queue.pop_back();
        if (!queue.empty()) {
            show_entry(queue.back().texts, queue.back().cut);
            return;
        }
        state = fading_out;
        // A cut skips the fade: with opacity at 0 the code below goes idle in this same step.
        if (cut) opacity = 0.0;
    }
    opacity -= 2.0 * info.dt;
    if (opacity > 0.0) return;
    opacity = 0.0;
    state = idle;
    // Dropping the widgets makes the next show_entry() build them again.
    lines = {};
    bands = {};
}

// --------------------------------------------------------------- factories

std::shared_ptr<mp_drawer_t> make_mp_drawer(core::core_t* core, int32_t current, int32_t maximum, bool build) {
    // Each factory uses make_self because the constructors take the object's own shared pointer as
    // first argument, and some enter it in the advancer list before construction has finished.
    return pre_shared::make_self<mp_drawer_t>(core, current, maximum, build);
}

std::shared_ptr<tp_drawer_t> make_tp_drawer(core::core_t* core, int32_t current, int32_t maximum, bool build) {
    return pre_shared::make_self<tp_drawer_t>(core, current, maximum, build);
}

std::shared_ptr<floor_drawer_t> make_floor_drawer(core::core_t* core, uint32_t floor_no, bool build) {
    return pre_shared::make_self<floor_drawer_t>(core, floor_no, build);
}

std::shared_ptr<caption_drawer_t> make_caption_drawer(core::core_t* core, bool wide) {
    return pre_shared::make_self<caption_drawer_t>(core, wide);
}

}  // namespace dunvel::Interface
