// Pictures that rise out of a floor cell, grow, hold and fade: an item's
// image when it is picked up or burnt, a number or sign picture, a unit's
// standing sprite figure. A shape (an image box or a sprite animation) is
// moved, scaled and faded every running sub-step by a pop along a constant
// curve; the exclamation over a cell is the cockpit's own node
// (`cockpit_t::pop_exclamation`, defined here too).
//
// Every step the cell's point on the floor is projected again, so a pop
// follows the camera. Positions are HUD units: (screen pixel − the drawing
// area's origin) / the display scale.
//
// Curves (seconds; HUD units):
//
//   | curve     | fade-in end | hold end | fade-out end | rise | y offset | rise  | scale time | scale from → to |
//   |-----------|-------------|----------|--------------|------|----------|-------|------------|-----------------|
//   | standard  | 0.5         | 2.17     | 2.5          | 1.4  | −75      | −75   | 0.6        | 0.25 → 1.0      |
//   | short     | 0.0         | 0.7−0.33 | 0.7          | 0.4  | −75      | −75   | 0.6        | 0.66 → 0.66     |
//   | high      | 0.5         | 2.17     | 2.5          | 1.4  | −75      | −100  | 0.6        | 0.25 → 1.0      |
//   | low start | 0.5         | 2.17     | 2.5          | 1.4  | −40      | −100  | 0.6        | 0.25 → 1.0      |
//   | quick     | 0.5         | 1.25−0.33| 1.25         | 0.9  | −75      | −75   | 0.6        | 0.25 → 1.0      |
//
// Promises:
//   - At elapsed t the shape sits at (x, y + y offset + rise × r^0.2) with r
//     = t / rise time clamped to [0, 1]; its scale is s^0.2 with s running
//     linearly from `scale from` to `scale to` over the scale time (a curve
//     whose two scales are equal sets that scale once, unpowered); its
//     opacity is (t / fade-in end)^0.2, then 1, then falls linearly to 0 at
//     the fade-out end, where the pop removes itself.
//   - A follow-up plays its one-shot effect once, 0.3 s before the pop
//     ends; a pop that goes earlier never plays it.
//   - A cell without coordinates (0x80000000) projects to NaN: the shape
//     is then not drawn (opacity 0) while its curve still runs.
//   - A sprite file that does not load gives a shape without sprite: it
//     draws nothing and the pop runs invisibly.
//   - An item id without an information record pops nothing.
//
// Main thread only, inside the core's sub-steps.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "engine/core.h"
#include "engine/node.h"
#include "interface/actors/actor_table.h"
#include "ui/image_table.h"

#include <cstdint>
#include <memory>

class ISprite;

namespace dunvel::Interface {

class interface_t;

// The HUD point of the cell's point on the floor (height 0) under the
// current view; NaN for a cell without coordinates.
[[nodiscard]] D3DXVECTOR2 cell_hud_point(horizontal_t<int> cell);

namespace POP_ANY {

class shape_t {
public:
    virtual ~shape_t() = default;
    // HUD units.
    virtual void set_position(float, float) {}
    virtual void set_scale(float) {}
    virtual void set_opacity(double) {}
};

class image_shape_t final : public shape_t {
public:
    static constexpr draw::priority_id priority_id = 0x7fff8006;

    // The box at opacity 1, unrounded, in the core's draw list.
    image_shape_t(core::core_t* core, int32_t image);
    void set_position(float x, float y) override;
    void set_scale(float s) override;
    void set_opacity(double a) override;

    std::shared_ptr<widget::image_box_t> box;
};

class sprite_shape_t final : public draw::node_t, public shape_t {
public:
    static constexpr draw::priority_id priority_id = 0x7fff8006;

    explicit sprite_shape_t(float base_scale);
    ~sprite_shape_t() override;
    void draw(const draw::draw_context& context) override;
    void set_position(float x, float y) override;
    void set_scale(float s) override;
    void set_opacity(double a) override;

    std::unique_ptr<ISprite> sprite;  // none when the file did not load
    float base_scale;                 // display scale × figure scale × 0.5
};

struct pop_curve_t {
    double fade_in_end, hold_end, fade_out_end, rise_time;
    float y_offset, rise_height;
    double scale_time;
    float scale_from, scale_to;
};

inline constexpr pop_curve_t standard_curve{0.5, 2.17, 2.5, 1.4, -75.0f, -75.0f, 0.6, 0.25f, 1.0f};
inline constexpr pop_curve_t short_curve{0.0, 0.7 - 0.33, 0.7, 0.4, -75.0f, -75.0f, 0.6, 0.66f, 0.66f};
inline constexpr pop_curve_t high_curve{0.5, 2.17, 2.5, 1.4, -75.0f, -100.0f, 0.6, 0.25f, 1.0f};
inline constexpr pop_curve_t low_start_curve{0.5, 2.17, 2.5, 1.4, -40.0f, -100.0f, 0.6, 0.25f, 1.0f};
inline constexpr pop_curve_t quick_curve{0.5, 1.25 - 0.33, 1.25, 0.9, -75.0f, -75.0f, 0.6, 0.25f, 1.0f};

// The item pop's curve of a style: 0 standard, 1 quick, 2 short, 3 high,
// 4 low start, anything else quick.
[[nodiscard]] const pop_curve_t& item_pop_curve(int32_t style);

// A one-shot effect at the cell, fired `delay` (negative) before the pop ends.
struct pop_follow_up_t {
    interface_t* facade;
    int32_t effect = 82;
    int32_t value;
    h_rect_t<int> cells;
    double delay = -0.3;
};

class pop_any_t final : public advancer::node_t, public suicider::node_t {
public:
    pop_any_t(horizontal_t<int> cell, const pop_curve_t* curve, std::unique_ptr<pop_follow_up_t> follow_up,
              std::shared_ptr<shape_t> shape);
    void advance(const advance_info& info) override;
    // The shape placed, scaled and faded for the elapsed time.
    void update();

    D3DXVECTOR3 point;  // the cell's point on the floor
    const pop_curve_t* curve;
    std::shared_ptr<shape_t> shape;
    std::unique_ptr<pop_follow_up_t> follow_up;
    double elapsed = 0.0;
};

// The pop of an image over the cell, standard curve.
std::shared_ptr<pop_any_t> make_pop_any(core::core_t* core, horizontal_t<int> cell, int32_t image);
std::shared_ptr<pop_any_t> make_pop_any(core::core_t* core, horizontal_t<int> cell, const pop_curve_t& curve,
                                        std::unique_ptr<pop_follow_up_t> follow_up, std::shared_ptr<shape_t> shape);
// The pop of a sprite figure, high curve.
std::shared_ptr<pop_any_t> make_pop_any(core::core_t* core, horizontal_t<int> cell,
                                        std::shared_ptr<sprite_shape_t> shape);

[[nodiscard]] std::shared_ptr<image_shape_t> make_image_shape(core::core_t* core, int32_t image);
// The figure "unit\ch%03d" of the record standing ("STAND_1", else "RUN_1",
// else "BASIC_1"), in the core's draw list once it loaded.
[[nodiscard]] std::shared_ptr<sprite_shape_t> make_sprite_shape(core::core_t* core, actorinf_t record);

}  // namespace POP_ANY

// The exclamation picture (1011) over a cell for one second: it stretches to
// full height by 0.15 s, squashes to 0.95 at 0.25 s, is back at 1 by 0.35 s
// and fades out between 0.9 and 1.0 s.
class pop_exclamation_t final : public suicider::node_t, public advancer::node_t {
public:
    static constexpr draw::priority_id priority_id = 0x7fff8005;
    static constexpr int32_t image = 1011;

    pop_exclamation_t(core::core_t* core, horizontal_t<int> cell);
    void advance(const advance_info& info) override;
    void update();
    // The vertical squash and the opacity at t.
    [[nodiscard]] static float squash(double t);
    [[nodiscard]] static double opacity(double t);

    std::shared_ptr<widget::image_box_t> box;
    float base_scale = 0.25f;
    horizontal_t<int> cell;
    double elapsed = 0.0;
};

}  // namespace dunvel::Interface
