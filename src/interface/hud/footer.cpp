/*
 * Keeps a panel under an actor's feet and decides from frame to frame which of its parts exist.
 * The actor's setters go through ensure_footer() and store a text or a percentage, marking the
 * part dirty; no widget is made there. prepare() later runs a gate for each part, which builds or
 * releases its widgets, then projects the feet to the screen and moves the panel. The gates read
 * the `active` flag that footer_input_t::input() refreshes, and the party gauges also wait on the
 * shared list of hide tokens.
 */
#include "interface/hud/footer.h"

#include "engine/hook_slot.h"
#include "engine/input.h"
#include "engine/input_services.h"
#include "engine/view_snapshot.h"
#include "interface/actors/actor.h"
#include "interface/hud/hud_nodes.h"
#include "interface/implement.h"
#include "platform/crt.h"
#include "platform/d3dx9.h"
#include "ui/font_text.h"
#include "ui/image_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace dunvel::Interface {

namespace footer_detail {

dunvel::hook_slot<text_visible_fn> g_text_visible{"interface/footer.text_visible"};

constexpr draw::priority_id footer_priority = 0x7FFF8001;
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t orange = 0xFFFF952B;

// The drawing area and its scale against the 1280 x 720 design space.
struct area_t {
    float left, top, scale;
};
// Scale comes from the width alone: a viewport 1920 wide gives 1.5. An empty viewport gives 1
// because prepare() divides by the scale.
area_t drawing_area() {
    const auto rect = input_services::shell().viewport_rect();
    const float width = static_cast<float>(rect.right - rect.left);
    return {static_cast<float>(rect.left), static_cast<float>(rect.top), width > 0.0f ? width / 1280.0f : 1.0f};
}

// Stops at the first live token from the back, so expired ones may remain in front of it. After a
// trim, a list that is not empty therefore ends in a live token, which is what the callers test.
void trim_back(std::vector<std::weak_ptr<const void>>& list) {
    while (!list.empty() && list.back().expired()) list.pop_back();
}

// The one input of a core, shared by its footers.
std::shared_ptr<footer_input_t> input_for(core::core_t* core) {
    struct cache_t {
        std::weak_ptr<footer_input_t> weak;
        footer_input_t* raw = nullptr;
    };
    static cache_t cache;
    // One slot serves the most recent core. The lock fails once the last footer holding the input
    // is gone, and the comparison fails for another core; in both cases a new input takes over the
    // slot.
    if (auto live = cache.weak.lock(); live && live->core == core) return live;
    auto made = std::make_shared<footer_input_t>(core);
    if (core) core->inputters().push(made);
    cache.weak = made;
    cache.raw = made.get();
    return made;
}

// Child order: image boxes, then gauges, then texts; expired entries last.
int child_rank(const std::weak_ptr<draw::node_t>& entry) {
    const auto node = entry.lock();
    if (!node) return 3;
    if (dynamic_cast<widget::font_text_t*>(node.get())) return 2;
    if (dynamic_cast<widget::image_gauge_t*>(node.get())) return 1;
    // Any live child that is neither a text nor a gauge ranks with the image boxes.
    return 0;
}

}  // namespace footer_detail

text_visible_fn set_text_visible_setting(text_visible_fn read) { return footer_detail::g_text_visible.set(read); }

std::vector<std::weak_ptr<const void>>& footer_reveal_list() {
    static std::vector<std::weak_ptr<const void>> tokens;
    return tokens;
}

void global_weak_list_purge(const std::weak_ptr<const void>& token) {
    auto& list = footer_reveal_list();
    footer_detail::trim_back(list);
    if (!token.expired()) list.push_back(token);
}

// The fill image lies 10 after the frame and the large set 5 after the normal one. Kind 8 gives
// 1215 and 1225, or 1220 and 1230 when large; a kind without a case starts from 1214.
footer_images_t footer_images(int32_t kind, bool large) {
    const int32_t step = large ? 5 : 0;
    int32_t frame = 1214;
    switch (kind) {
    case 8: frame = 1215; break;
    case 9:
    case 10:
    case 11: frame = 1216; break;
    case 12: frame = 1213; break;
    case 13: frame = 1212; break;
    default: break;
    }
    return {frame + step, frame + 10 + step};
}

// ---------------------------------------------------------------- input

void footer_input_t::input(advance_info&) {
    const text_visible_fn visible = footer_detail::g_text_visible.get();
    auto& reveal = footer_reveal_list();
    footer_detail::trim_back(reveal);
    // The trim above must come first, or expired tokens would keep the texts revealed.
    active = (visible && visible()) || input_info::is_fast_forward_held() || !reveal.empty();
}

// ------------------------------------------------------------- drawers

bool footer_t::text_t::build(footer_t& footer, int32_t kind) {
    if (kind == 0) {
        release();
        return false;
    }
    bool made = false;
    if (!widget) {
        const float s = footer_detail::drawing_area().scale;
        // At scale 1.5 a large text sits at 3.75 - 1.625 = 2.125 and a normal one at -1.625. The
        // height is worked out when the widget is made, not on later updates.
        const float y = (large ? 3.0f : 0.0f) * 125.0f / 100.0f - (s - 1.0f) * 3.25f;
        widget = std::make_shared<widget::font_text_t>(large ? 12u : 15u, D3DXVECTOR2{0.0f, y}, footer_detail::white, 1.0);
        widget->set_align(0, -1);
        widget->edge_mode = 2;
        footer.push(widget);
        made = true;
    }
    widget->set_text_copy(text);
    if (widget->color != color) widget->set_color(color);
    return made;
}

// Looks for widgets in three places: those still in view, those set aside by release(), and last
// new ones. The result is true when a child was added, which tells update_gate() to sort.
bool footer_t::hp_t::build(footer_t& footer, int32_t kind) {
    if (kind == 0) {
        release();
        return false;
    }
    const footer_images_t images = footer_images(kind, large != 0);
    const D3DXVECTOR2 at{0.0f, (footer_detail::drawing_area().scale - 1.0f) * 3.25f};
    bool made = false;
    // release() needs this pointer to take the widgets out of the children again.
    holder = &footer;
    if (!frame && !gauge && kept.gauge && kept.images == images && kept.y == at.y) {
        frame = std::move(kept.frame);
        gauge = std::move(kept.gauge);
        footer.push(frame);
        footer.push(gauge);
        made = true;
    }
    // Either the kept pair was just taken back or it no longer fits; in the second case this drops
    // it.
    kept = {};
    built_images = images;
    built_y = at.y;
    if (!frame) {
        frame = std::make_shared<widget::image_box_t>(images.frame, at, 1.0);
        footer.push(frame);
        made = true;
    }
    if (!gauge) {
        gauge = std::make_shared<widget::image_gauge_t>(images.fill, widget::directional_t::right, at, 1.0f, 1.0);
        gauge->set_range(0.0, 100.0);
        footer.push(gauge);
        made = true;
    }
    // The gauge steps in whole percent, so 57.9 shows as 57, and a value that is not yet a number
    // shows as 0.
    const double shown = std::isnan(value.shown) ? 0.0 : std::trunc(value.shown);
    gauge->set_value(shown);
    return made;
}

// The widgets stay alive in `kept`, so they must be removed from the children explicitly, whereas
// a text leaves by dropping its widget. A second call finds no pair in view and leaves `kept`
// untouched.
void footer_t::hp_t::release() {
    if (frame && gauge && holder) {
        (void)holder->remove(frame.get());
        (void)holder->remove(gauge.get());
        kept = {built_images, built_y, std::move(frame), std::move(gauge)};
    }
    gauge.reset();
    frame.reset();
}

// Marks the part only; the new value reaches the gauge widget when update_gate() next builds it.
void footer_t::hp_t::advance(const advance_info& info) {
    if (info.running && gauge_value_step(value, info.dt)) dirty = 1;
}

// --------------------------------------------------------------- footer

footer_t::footer_t(core::core_t* core, const std::shared_ptr<actor_t>& owner_actor, int32_t kind)
    : draw::has_children_t(0, 0.0f),
      actor(owner_actor),
      option_byte(owner_actor && owner_actor->owner ? &owner_actor->owner->marker_mask : nullptr),
      kind(kind),
      unit_footer(kind >= 6 && kind <= 13),
      number_text(kind >= 6 && kind <= 11),
      kind2(kind == 2),
      input(footer_detail::input_for(core)),
      core(core) {
    text_gate = {unit_footer, input.get(), 0};
    // Without an input the gate never changes its `shown`, so a unit's gauge stays on. The raw
    // pointers in both gates are valid because the footer's own `input` keeps the object alive.
    hp_gate = {unit_footer, unit_footer ? nullptr : input.get(), 0};
}

footer_t::~footer_t() = default;

void footer_t::set_text(const string_t& value) {
    hp.reset();
    set_text_style(value, false, footer_detail::white);
}

void footer_t::set_text_style(const string_t& value, bool large, uint32_t color) {
    if (!text) {
        // A new drawer starts dirty, so the next gate pass builds it without further marking.
        text = std::make_shared<text_t>(value, large, color);
        return;
    }
    if (text->text == value && (text->large != 0) == large && text->color == color) return;
    text->text = value;
    text->large = large;
    text->color = color;
    text->dirty = 1;
}

void footer_t::set_hp(const actorinf_t& record, int32_t mode, double maximum, double current) {
    if (record && (record.flags() & actorinf_t::flag_marker_3) != 0) return;
    // NaN counts as below the floors: a maximum of 1, nothing left.
    const double max = maximum >= 1.0 ? maximum : 1.0;
    const double cur = current >= 1.0 ? std::min(current, max) : 0.0;
    // Whole percent, rounded down: 250 of 400 gives 62. One point of 3000 gives 0 here although
    // the number below still says 1.
    const double ratio = std::trunc(cur * 100.0 / max);
    const auto percent = static_cast<int32_t>(std::clamp(ratio, 0.0, 100.0));
    const bool large = mode == 1;
    if (hp) {
        if (hp->value.set(percent, false)) hp->dirty = 1;
        if ((hp->large != 0) != large) {
            hp->large = large;
            // release() files the widgets under the pictures they were built with, not the new
            // size, so the next build sees a mismatch and loads the right ones.
            hp->release();
            hp->dirty = 1;
        }
    } else {
        // A new gauge starts at its value at once, while the branch above lets an existing one
        // move there.
        hp = std::make_shared<hp_t>(large);
        (void)hp->value.set(percent, true);
        if (core) core->advancers().push(std::static_pointer_cast<advancer::node_t>(hp));
    }
    if (!number_text) return;
    constexpr double top = std::numeric_limits<int32_t>::max();
    int32_t n = 0;
    if (cur >= 1.0) {
        const auto whole_max = static_cast<int32_t>(std::min(std::trunc(max), top));
        // Both values are capped before the cast, since converting a double beyond the int32_t
        // range is undefined. `max` is at least 1, so the clamp bounds are in order: 1.9 of 10
        // shows 1, and anything below 1 leaves 0.
        n = std::clamp(static_cast<int32_t>(std::min(std::trunc(cur), top)), 1, whole_max);
    }
    char buffer[32];
    (void)_snprintf_s(buffer, sizeof buffer, sizeof buffer - 1, "%I32i%s", n, "");
    set_text_style(string_t(buffer), true, mode == 1 ? footer_detail::orange : footer_detail::white);
}

// Works without a drawer too: `shown` still follows the input, and a drawer that appears later
// starts dirty and picks up the current state.
bool footer_t::update_gate(footer_gate& gate, drawer_t* drawer) {
    bool changed = false;
    if (gate.input) {
        const bool active = gate.input->active != 0;
        if ((gate.shown != 0) != active) {
            gate.shown = active;
            gate.option_seen = option_bit();
            if (drawer) drawer->dirty = 1;
            changed = true;
        }
    }
    // Skipped after an input change, which has already stored the bit and marked the drawer.
    if (!changed && kind2 && (gate.option_seen != 0) != option_bit()) {
        gate.option_seen = option_bit();
        if (drawer) drawer->dirty = 1;
    }
    if (!drawer) return false;
    if (drawer->dirty) {
        drawer->dirty = 0;
        // Kind 0 makes build() release the widgets. A footer of kind 2 with the input on but bit 5
        // clear ends up here with 0.
        const int32_t k = gate.shown && (!kind2 || option_bit()) ? kind : 0;
        if (drawer->build(*this, k)) sort_children();
    }
    return drawer->has_widget();
}

void footer_t::sort_children() {
    ++walk_depth;
    entries.sort([](const std::weak_ptr<draw::node_t>& a, const std::weak_ptr<draw::node_t>& b) {
        return footer_detail::child_rank(a) < footer_detail::child_rank(b);
    });
    --walk_depth;
}

void footer_t::prepare(const draw::draw_context& parent) {
    if (hide_pending) {
        auto& tokens = hud_hidden_tokens();
        footer_detail::trim_back(tokens);
        if (tokens.empty()) {
            hide_pending = 0;
            // The widgets were released without marking the part, so without this the gate would
            // see nothing to build.
            if (hp) hp->dirty = 1;
        }
    }
    // While hiding, the gate gets no drawer: it keeps its state current but cannot build the gauge
    // again.
    const bool hp_shown = update_gate(hp_gate, hide_pending ? nullptr : hp.get());
    const bool text_shown = update_gate(text_gate, text.get());
    if (hp_shown || text_shown) {
        const auto on = actor.lock();
        if (!on) {
            if (hp) hp->release();
            if (text) text->release();
        } else if (on->puppet) {
            // The point lies at a fixed height of 0.05; the puppet's own height is ignored.
            const D3DXVECTOR3 feet(on->puppet->position.x, 0.05f, on->puppet->position.z);
            const graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
            projection_t& p = projection;
            // Comparing bytes can miss an equal value, such as -0.0 against 0.0, but that merely
            // costs another projection.
            if (!p.valid || std::memcmp(&p.feet, &feet, sizeof feet) != 0 ||
                std::memcmp(&p.view, &view.captured, sizeof view.captured) != 0) {
                const D3DXMATRIX view_matrix(view.captured.view), projection_matrix(view.captured.projection);
                D3DXVec3Project(&p.screen, &feet, &view.captured.viewport, &projection_matrix, &view_matrix, nullptr);
                p.feet = feet;
                p.view = view.captured;
                p.valid = true;
            }
            const D3DXVECTOR3 screen = p.screen;
            // Written as a negation so that a NaN depth also hides the panel.
            if (!(screen.z > 0.0f && screen.z < 1.0f)) {
                alpha = 0.0;
            } else {
                set_order(footer_detail::footer_priority + (on->side ? 1 : 0), screen.z);
                const auto sx = static_cast<int32_t>(std::nearbyint(screen.x));
                const auto sy = static_cast<int32_t>(std::nearbyint(screen.y));
                if (sx != last_x || sy != last_y) {
                    last_x = sx;
                    last_y = sy;
                    const footer_detail::area_t area = footer_detail::drawing_area();
                    const float d = unit_footer ? 10.0f : -4.0f;
                    // The offset `d` is in screen pixels and is scaled with the rest. With scale
                    // 1.5, no left or top offset, and a unit's feet at (960, 590), the panel goes
                    // to (640, 400).
                    draw::assign(transform, draw::make_translation((static_cast<float>(sx) - area.left) / area.scale,
                                                                   (static_cast<float>(sy) + d - area.top) / area.scale));
                }
                alpha = on->puppet->alpha;
            }
        }
    }
    draw::has_children_t::prepare(parent);
}

std::shared_ptr<footer_t> make_footer(core::core_t* core, const std::shared_ptr<actor_t>& actor, int32_t kind) {
    auto made = pre_shared::make<footer_t>(core, actor, kind);
    if (core) core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(made));
    return made;
}

// ------------------------------------------------------- actor operations

std::shared_ptr<footer_t> actor_t::ensure_footer() {
    // A changed marker kind needs a new footer, because the constructor fixes the gates by kind.
    // The old text and gauge go with the old footer.
    if (footer && footer->kind == marker.kind) return footer;
    footer.reset();
    footer = make_footer(owner ? owner->core : nullptr, shared_self(), marker.kind);
    return footer;
}

void actor_t::set_footer_text(const string_t& text) { ensure_footer()->set_text(text); }

// Takes current before maximum, the reverse of set_hp() and set_footer_value().
void actor_t::set_footer_hp(int32_t mode, double current, double maximum) {
    ensure_footer()->set_hp(record, mode, maximum, current);
}

void actor_t::set_footer_value(const string_t& text, int32_t mode, double maximum, double current) {
    const auto made = ensure_footer();
    // set_hp() returns without effect for this flag, so such an actor gets the text instead.
    if (record && (record.flags() & actorinf_t::flag_marker_3) != 0)
        made->set_text(text);
    else
        made->set_hp(record, mode, maximum, current);
}

// ------------------------------------------------------ party gauge hide

void implement_t::hide_party_gauges(const std::weak_ptr<const void>& token) {
    if (token.expired()) return;
    auto& tokens = hud_hidden_tokens();
    footer_detail::trim_back(tokens);
    // The token must be listed before prepare() next runs, which would otherwise find the list
    // empty and bring the gauges back.
    tokens.push_back(token);
    release_party_gauges();
}

void implement_t::release_party_gauges() {
    for (const auto& [unit, actor] : actors) {
        if (!actor || (actor->marker.kind != 12 && actor->marker.kind != 13)) continue;
        footer_t* footer = actor->footer.get();
        if (!footer || footer->hide_pending) continue;
        footer->hide_pending = 1;
        // Has to happen here, because prepare() hands the gate no drawer while `hide_pending` is
        // set.
        if (footer->hp) footer->hp->release();
    }
}

}  // namespace dunvel::Interface
