// What every panel of the heads-up display shares. A drawer is a draw node
// of the battle core owning a group of widgets, drawn as its children under
// one transform and one opacity. The drawer keeps a shared reference to each
// widget in a member while its child list holds weak ones, so a widget shows
// exactly as long as its member holds it.
//
// A movable drawer also slides toward a target position and can vanish: it
// lives in the core's keep-alive list until it removes itself, whatever its
// creator keeps. `gauge_value_t` is the animated integer behind every gauge
// and counter: it reports a change only when the shown integer changes, so
// texts are laid out again only then.
//
// Main thread only, inside the core's sub-steps and draw walk.
#pragma once

#include "engine/core.h"
#include "engine/draw_tree.h"
#include "engine/graphic.h"
#include "engine/node.h"
#include "engine/pre_shared.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace dunvel::Interface {

class widgets_drawer_t : public draw::has_children_t, public pre_shared::enable_pre_shared_from_this<widgets_drawer_t> {
public:
    // Draw priorities of the HUD's drawers.
    static constexpr draw::priority_id panel_priority = 0x7fff800e;
    static constexpr draw::priority_id mp_priority = 0x7fff800d;
    static constexpr draw::priority_id caption_priority = 0x7fff800a;

    // `self` is the object under construction (made by the pre-shared
    // factory); it enters the core's draw list at once.
    widgets_drawer_t(const std::shared_ptr<widgets_drawer_t>& self, core::core_t* core, draw::priority_id priority);

    // Appends a widget to the children (weakly) and hands it back for the member that owns it.
    template <class W> std::shared_ptr<W> add_widget(const std::shared_ptr<W>& widget) { return push(widget); }

    core::core_t* core;
};

// The change of a fading HUD part: the loss overlay writes `loss` (an alpha
// factor in 0..1), then calls `update_loss`, which applies it to the widgets
// that fade.
class has_update_loss_t {
public:
    virtual ~has_update_loss_t() = default;
    virtual void update_loss() = 0;

    double loss = 1.0;
};

struct slide_t {
    double current_x, current_y;
    double target_x, target_y;
    bool vanish;
};

struct position_t {
    float x, y;
};

class movable_widgets_drawer_t : public widgets_drawer_t, public advancer::node_t, public suicider::node_t {
public:
    movable_widgets_drawer_t(const std::shared_ptr<movable_widgets_drawer_t>& self, core::core_t* core,
                             position_t position);

    // Immediate: stands at the target at once (with `vanish`, it removes
    // itself at the next running step). Otherwise slides there; a request
    // for the position it already heads to, without vanish, changes nothing.
    void move_to(position_t target, bool immediate, bool vanish);
    // Each axis closes sqrt(distance) x dt x 50 per running step; within 1
    // unit the slide ends (and a vanishing drawer removes itself).
    void advance(const advance_info& info) override;

    std::unique_ptr<slide_t> slide;
    position_t position;
};

class gauge_value_t {
public:
    // Sets the target. The first set shows the value at once and reports
    // whether the shown integer changed; an immediate set shows it at once
    // and reports true (and the next step reports once more); otherwise the
    // value starts moving and nothing is reported.
    bool set(int32_t value, bool immediate);

    int32_t target = static_cast<int32_t>(0x80000000u);
    double shown = std::numeric_limits<double>::quiet_NaN();
    bool moving = false;
};

// Moves the shown value by min(d, d^0.75 x dt x 15) toward the target (d the
// distance), snapping within 1; true when the shown integer changed.
bool gauge_value_step(gauge_value_t& gauge, double dt);

// A texture holder for an image file, loaded on first use.
[[nodiscard]] std::shared_ptr<graphic::file_texture_t> make_named_texture(const char* name);
// The same for a picture of the picture folder ("battle\\radar").
[[nodiscard]] std::shared_ptr<graphic::file_texture_t> make_picture_texture(const char* name);

}  // namespace dunvel::Interface
