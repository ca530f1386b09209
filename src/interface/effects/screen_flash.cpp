/*
 * Runs two timed effects, a full-screen flash and an item image in flight, each as a node that
 * adds dt to its own clock. The play functions build the node, hand it to the core's advancer list
 * and let the keep-alive list adopt it. From then on advance() feeds step() until that answers
 * true, and the node asks for its own removal. Frames in which the core is not running are skipped
 * whole, so a pause uses up none of an effect's time.
 */
#include "interface/effects/screen_flash.h"

#include "engine/core.h"
#include "engine/pre_shared.h"
#include "interface/actors/figure.h"
#include "ui/widget_boxes.h"

#include <algorithm>
#include <limits>

namespace dunvel::Interface {

namespace {

struct fl_phases_t {
    double fade_in;
    double hold;
};

fl_phases_t fl_phases(ScreenFlashSpeed speed) {
    switch (speed) {
        case ScreenFlashSpeed::slow: return {0.1, 0.3};
        case ScreenFlashSpeed::sudden: return {0.0, 0.0};
        default: return {0.1, 0.1};
    }
}

double fl_clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// The parabola is stored in a shifted variable: u = t + arc.s goes into the quadratic, so a, b and
// c mean nothing without s.
double fl_curve_at(const arc_d_t& arc, double t) {
    const double u = t + arc.s;
    return (arc.a * u + arc.b) * u + arc.c;
}

}  // namespace

// ---------------------------------------------------------------- flash

white_t::white_t(ScreenFlashSpeed speed, double duration)
    : advancer::node_t(0),
      speed(speed),
      duration(duration),
      box(std::make_shared<widget::solid_box_t>(widget::rect_t{0.0f, 0.0f, 1280.0f, 720.0f}, 0xFFFFFFFFu, 0.0)) {
    box->set_order(box_priority, 1.0f);
}

bool white_t::step(double dt) {
    elapsed += dt;
    // The first step's time counts towards the fade-in: a flash shows from
    // the frame it starts in.
    if (state == 0) {
        phase_length = fl_phases(speed).fade_in;
        state = 1;
    }
    if (state == 1) {
        // The length is tested before the division, so a fade-in of 0 gives full white at once
        // instead of 0/0.
        box->set_alpha(phase_length > 0.0 ? fl_clamp01(elapsed / phase_length) : 1.0);
        if (phase_length > elapsed) return false;
        phase_length = fl_phases(speed).hold;
        state = 2;
        elapsed = 0.0;
    }
    // Reached in the same step that ended the fade-in, with the clock back at 0. A hold of 0.3
    // returns here, while a hold of 0 falls through to the fade-out, which starts at alpha 1.
    if (state == 2) {
        if (phase_length > elapsed) return false;
        phase_length = duration;
        state = 3;
        elapsed = 0.0;
    }
    if (state == 3) {
        // Alpha runs from 1 down to 0: with a duration of 0.3 and 0.03 elapsed it is 0.9.
        box->set_alpha(phase_length > 0.0 ? 1.0 - fl_clamp01(elapsed / phase_length) : 0.0);
        // A NaN duration counts as none: the fade would never end.
        if (phase_length > elapsed) return false;
        state = 4;
        elapsed = 0.0;
    }
    return state == 4;
}

void white_t::advance(const advance_info& info) {
    if (!info.running) return;
    if (step(info.dt)) (void)suicider::suicide(*this);
}

void playScreenFlash(core::core_t* core, ScreenFlashSpeed speed, double duration) {
    if (!core) return;
    auto made = pre_shared::make<white_t>(speed, duration);
    // The node itself is not drawable, so its box goes to the draw list and the node to the
    // advancers.
    core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(made->box));
    core->advancers().push(std::static_pointer_cast<advancer::node_t>(made));
    suicider::adopt(core->keep_alive(), made);
}

// ---------------------------------------------------------- flying item

fly_appearance_t::fly_appearance_t(const EffectParam& record, std::shared_ptr<figure_i> figure,
                                   const std::string& image)
    : advancer::node_t(0),
      start(record.position),
      end(record.target),
      heading(record.rotation.x),
      duration(std::max(static_cast<double>(record.value.AsFloat()),
                        static_cast<double>(std::numeric_limits<float>::min()))),
      figure(std::move(figure)) {
    const float middle = start.y == end.y ? start.y : start.y + (end.y - start.y) * 0.5f;
    // The apex is measured from halfway between the two heights: start 0, end 4 and value2 3 give
    // 2 + 3 = 5 at t = 0.5.
    const double apex = static_cast<double>(middle) + static_cast<double>(record.value2.AsFloat());
    height = fit_parabola3_d(0.0, start.y, 0.5, apex, 1.0, end.y);
    size = fit_parabola3_d(0.0, 1.0, 0.5, 1.25, 1.0, 1.0);
    // The parameter of the same name was moved from in the initialiser list, so only this->figure
    // may be used here.
    if (this->figure) passive = this->figure->add_passive(string_t(image.c_str()), 0, false);
    place(0.0);
}

void fly_appearance_t::place(double t) {
    if (!figure) return;
    D3DXVECTOR3 p = move_interpolate(static_cast<float>(t), start, end);
    p.y = static_cast<float>(fl_curve_at(height, t));
    // The end point is assigned exactly, so rounding in the interpolation or the parabola cannot
    // leave the figure beside it.
    if (t >= 1.0) p = end;
    figure->position = p;
    const auto s = static_cast<float>(fl_curve_at(size, t));
    figure->scale[0] = figure->scale[1] = s;
    figure->recompute();
}

bool fly_appearance_t::step(double dt) {
    elapsed += dt;
    // A NaN duration fails this test, so such a flight ends in its first step.
    if (duration > elapsed) {
        place(duration > 0.0 ? elapsed / duration : 1.0);
        return false;
    }
    place(1.0);
    return true;
}

void fly_appearance_t::advance(const advance_info& info) {
    if (!info.running) return;
    if (step(info.dt)) (void)suicider::suicide(*this);
}

std::shared_ptr<fly_appearance_t> play_fly_appearance(core::core_t* core, const EffectParam& record,
                                                      const std::string& image) {
    if (!core) return nullptr;
    std::shared_ptr<figure_i> figure;
    if (figure_factory_i* factory = figure_factory()) {
        figure_request_t request;
        request.kind = 'S';
        request.path = "BATTLE\\ITEM";
        request.scale = record.scale.x;
        figure = factory->make(core, request);
    }
    auto made = pre_shared::make<fly_appearance_t>(record, std::move(figure), image);
    core->advancers().push(std::static_pointer_cast<advancer::node_t>(made));
    suicider::adopt(core->keep_alive(), made);
    return made;
}

}  // namespace dunvel::Interface
