/*
 * Registers HUD drawers with the core and animates their positions and gauge values. Both
 * animations work in two parts: move_to or set stores the goal, then advance or gauge_value_step
 * closes the distance by a step that shrinks as the goal nears. The texture helpers only turn
 * names into texture holders.
 */
#include "interface/hud/drawers.h"

#include "engine/path.h"

#include <algorithm>
#include <cmath>

namespace dunvel::Interface {

namespace {

// The integer part of a shown value; NaN (never set) is 0x80000000.
int32_t truncated(double value) {
    // Converting a double outside the int32 range is undefined in C++, so such values are caught
    // first.
    if (std::isnan(value) || value < -2147483648.0 || value >= 2147483648.0) return static_cast<int32_t>(0x80000000u);
    return static_cast<int32_t>(value);
}

int64_t integer_part(double value) { return static_cast<int64_t>(std::trunc(value)); }

}  // namespace

widgets_drawer_t::widgets_drawer_t(const std::shared_ptr<widgets_drawer_t>& self, core::core_t* core,
                                   draw::priority_id priority)
    : draw::has_children_t(priority, 0.0f), core(core) {
    if (core) core->draw_nodes().push(self);
}

movable_widgets_drawer_t::movable_widgets_drawer_t(const std::shared_ptr<movable_widgets_drawer_t>& self,
                                                   core::core_t* core, position_t at)
    : widgets_drawer_t(self, core, panel_priority), position(at) {
    // The starting transform is set here because advance writes it only while a slide exists.
    transform = draw::make_translation(at.x, at.y);
    if (core) {
        core->advancers().push(self);
        suicider::adopt(core->keep_alive(), self);
    }
}

// The position member holds the goal, not the place on screen, which during a slide is in
// current_x and current_y. A plain request for the present goal returns early and so leaves a
// pending vanish in force.
void movable_widgets_drawer_t::move_to(position_t target, bool immediate, bool vanish) {
    if (immediate) {
        position = target;
        transform = draw::make_translation(target.x, target.y);
        if (vanish)
            slide = std::make_unique<slide_t>(slide_t{target.x, target.y, target.x, target.y, true});
        else
            slide.reset();
        return;
    }
    // NaN compares unequal, so a NaN coordinate always counts as a new target.
    if (target.x == position.x && target.y == position.y && !vanish) return;
    // Only the goal of a running slide changes, so the drawer turns from where it is now without a
    // jump.
    if (slide) {
        slide->target_x = target.x;
        slide->target_y = target.y;
        slide->vanish = vanish;
    } else {
        slide = std::make_unique<slide_t>(slide_t{position.x, position.y, target.x, target.y, vanish});
    }
    position = target;
}

void movable_widgets_drawer_t::advance(const advance_info& info) {
    if (!info.running || !slide) return;
    const double dx = slide->target_x - slide->current_x, dy = slide->target_y - slide->current_y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d > 1.0) {
        // With 100 units left and dt 0.02 the step is 10 x 0.02 x 50 = 10; the min keeps a long dt
        // from overshooting.
        const auto step = [&](double remaining) {
            const double a = std::fabs(remaining);
            return std::copysign(std::min(a, std::sqrt(a) * info.dt * 50.0), remaining);
        };
        const int64_t old_x = integer_part(slide->current_x), old_y = integer_part(slide->current_y);
        slide->current_x += step(dx);
        slide->current_y += step(dy);
        if (integer_part(slide->current_x) != old_x || integer_part(slide->current_y) != old_y)
            transform = draw::make_translation(static_cast<float>(slide->current_x),
                                               static_cast<float>(slide->current_y));
        return;
    }
    transform = draw::make_translation(static_cast<float>(slide->target_x), static_cast<float>(slide->target_y));
    // The flag is copied because the reset destroys the slide. Removal comes last, since the
    // drawer may not outlive it.
    const bool vanish = slide->vanish;
    slide.reset();
    if (vanish && owner()) suicider::suicide(*this);
}

// On the first set shown is NaN, which truncates to 0x80000000, so a first value of 40 reports a
// change.
bool gauge_value_t::set(int32_t value, bool immediate) {
    target = value;
    if (std::isnan(shown)) {
        moving = false;
        const bool changed = truncated(shown) != value;
        shown = value;
        return changed;
    }
    if (immediate) {
        // Left moving although the distance is 0, so the next step takes the snap branch and
        // reports true.
        moving = true;
        shown = target;
        return true;
    }
    moving = static_cast<double>(value) != shown;
    return false;
}

bool gauge_value_step(gauge_value_t& gauge, double dt) {
    if (!gauge.moving) return false;
    const double to = gauge.target;
    const double d = std::fabs(to - gauge.shown);
    if (d < 1.0) {
        gauge.shown = to;
        gauge.moving = false;
        return true;
    }
    // At distance 16 and dt 0.02 the step is 8 x 0.02 x 15 = 2.4.
    const double step = std::min(d, std::pow(d, 0.75) * dt * 15.0);
    const int32_t before = truncated(gauge.shown);
    gauge.shown += std::copysign(step, to - gauge.shown);
    return truncated(gauge.shown) != before;
}

std::shared_ptr<graphic::file_texture_t> make_named_texture(const char* name) {
    return std::make_shared<graphic::file_texture_t>(string_t(name ? name : ""));
}

std::shared_ptr<graphic::file_texture_t> make_picture_texture(const char* name) {
    const char* path = MakePathA(17, name ? name : "");
    return make_named_texture(path ? path : "");
}

}  // namespace dunvel::Interface
