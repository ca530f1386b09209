// What the battle screen uses of a figure: a unit's `puppet::puppet_t` with
// its `puppet::implement_t` (the figure engine), seen through one interface,
// and the factory that builds figures by kind. The screen never reaches
// into the figure engine past this seam. Whoever builds figures registers
// the factory at start-up; tests register a recording one.
//
// With no factory registered no figure is built: actors then stand for
// their units without a figure, and every figure access of the screen is
// skipped.
//
// State the screen reads and writes is kept in the figure's fields; what the
// figure does with it (drawing, motions, modifiers) goes through the virtual
// operations.
//
// Main thread only.
#pragma once

#include "battle/orders/act_motion.h"
#include "engine/string.h"
#include "platform/d3dx9.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace dunvel::core {
class core_t;
}

namespace dunvel::Interface {

// The figure's timing record of one motion; the screen copies it whole.
using motion_timing_t = battle::act::motion_values_t;

// A motion found by name: its length in seconds and its timing record.
struct anime_t {
    double length = 0.0;
    const motion_timing_t* timing = nullptr;
};

// Handed to a render hook before (`begin` set) and after a model is drawn.
struct render_hook_param_t {
    bool begin = true;
};
using render_hook_t = std::function<bool(const render_hook_param_t&)>;

// A numbered point of a figure, read again at every call so that it follows
// the animated body.
class figure_point_i {
public:
    virtual ~figure_point_i() = default;
    // The point's world position now.
    [[nodiscard]] virtual D3DXVECTOR3 position() = 0;
};

class figure_i {
public:
    virtual ~figure_i() = default;

    // The world position the figure is shown at, and the offset before it.
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 offset{0.0f, 0.0f, 0.0f};
    // The placement: the yaw and the second angle.
    float yaw = 0.0f;
    float tilt = 0.0f;
    float threshold = 0.0f;
    // Scale x, y and the depth-axis scale after them.
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float height_factor = 1.0f;
    float alpha = 1.0f;
    // 'M' or 'm' for models.
    char kind = 0;

    // Recomputes the transform from the placement at once.
    virtual void recompute() = 0;
    // Whether the figure has something to draw (its picture, mesh or jointed
    // figure was found).
    [[nodiscard]] virtual bool has_body() const { return true; }
    // The first base value (what a rebuilt figure is handed on).
    [[nodiscard]] virtual float figure_value() const = 0;
    // Stores b (NaN gives 0) and, unless NaN, a.
    virtual void set_base_values(float a, float b) = 0;

    // A passive (background) motion; it ends when the last handle goes.
    virtual std::shared_ptr<void> add_passive(const string_t& name, int32_t id, bool flag) = 0;
    // Makes the motion current, played for at least `min_duration` seconds;
    // true when it loops.
    virtual bool play_motion(const string_t& name, double min_duration) = 0;
    // Whether a current motion exists, and whether it was started as played.
    [[nodiscard]] virtual bool has_motion() const = 0;
    [[nodiscard]] virtual bool motion_played() const = 0;
    // The motion's length in seconds; 0 without such a motion.
    [[nodiscard]] virtual double motion_length(const string_t& name) = 0;
    // Looks a motion up by name (`is_passive` allows the passive fallback).
    [[nodiscard]] virtual std::optional<anime_t> find_anime(const string_t& name, bool is_passive) = 0;

    // A visibility modifier: while the shared value lives it takes part in
    // the figure's drawing level; not drawn while that is not above 0.
    virtual std::shared_ptr<double> push_modifier(double value) = 0;
    // Registers the live modifiers of `old` with this figure too.
    virtual void adopt_modifiers(figure_i& old) = 0;

    // A colour in the figure's tint list while the returned value lives.
    virtual std::shared_ptr<D3DXCOLOR> push_tint(const D3DXCOLOR& tint) = 0;
    // The body is not drawn below the floor while the returned value lives.
    virtual std::shared_ptr<float> clip_below_floor() = 0;
    // A colour-inversion request held weakly: the newest live one decides
    // whether the figure is drawn with inverted colours.
    virtual void push_invert(const std::shared_ptr<bool>& request) = 0;
    // Follows the figure's numbered point; null when the figure has no such
    // point.
    [[nodiscard]] virtual std::unique_ptr<figure_point_i> point(int32_t number) = 0;

    virtual void advance_body(double step) = 0;
    // Resolves the figure's locater point for an offset.
    virtual void resolve_locater(const D3DXVECTOR3& offset) = 0;
    // Installs the render hook (an empty one removes it).
    virtual void set_render_hook(render_hook_t hook) = 0;
    // A new figure in this one's current state, or none.
    [[nodiscard]] virtual std::shared_ptr<figure_i> clone() const = 0;
};

// A figure by kind and path.
struct figure_request_t {
    char kind = 0;
    std::string path;
    float scale = 1.0f;
    bool quick_turn = false;
    bool not_live = false;  // left out of the live figure registry
};

// A figure that plays a catalogued effect.
struct effect_figure_request_t {
    int32_t number = 0;
    bool own_layer = false;
    float scale = 1.0f;
    float value = 0.0f;
    float value2 = 0.0f;
    bool not_live = false;
};

class figure_factory_i {
public:
    virtual ~figure_factory_i() = default;
    // None when the figure cannot be built.
    virtual std::shared_ptr<figure_i> make(core::core_t* core, const figure_request_t& request) = 0;
    virtual std::shared_ptr<figure_i> make_effect(core::core_t* core, const effect_figure_request_t& request) = 0;
};

// The figure engine (puppet_figures, interface/actors/puppet_figure.h)
// unless another factory is registered. Registers the factory (null: none)
// and returns the previous one.
figure_factory_i* set_figure_factory(figure_factory_i* factory);
[[nodiscard]] figure_factory_i* figure_factory();

}  // namespace dunvel::Interface
