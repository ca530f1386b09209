// The other commands that move or dress an actor's figure over time.
//
//   command      does                                              ends
//   move2_t      to a cell, with a hop arc (dust at start and      at the time
//                landing) or a dust trail every 0.025 s (size
//                6 shrinking to 1), then faces a direction
//   recipro_t    out to a point, holds, back to a cell; each       at T3
//                end point is set exactly once
//   dynamic_t    follows a numbered point of another unit's        at the time
//                figure on an arc
//   blur_t       an after-image every 0.025 s (at most one per     when its watched
//                sub-step) fading 0.75 -> 0, tint (128,128,255)    object goes
//                -> (48,48,255) in 0.3 s
//   hiscale_t    scale grows with the square root of the height   when its watched
//                                                                  object goes
//   unit_wait_t  holds the unit's later commands, even paused      when its watched
//                                                                  object goes
//   swap_t       swings a figure on a half circle of 0.2 cells     at the time
//                while it fades in or out (after its watch)
//
// All but swap_t are sustained actor commands (interface/actors/moves.h).
//
// Main thread only.
#pragma once

#include "interface/actors/arcs.h"
#include "interface/actors/figure.h"

#include <cstdint>
#include <memory>

namespace dunvel::Interface {

class move2_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    move2_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell, int32_t direction, double time,
            bool dust, float arc_height);
    void advance(const advance_info& info) override;

    D3DXVECTOR3 start;
    D3DXVECTOR3 target;
    double elapsed = 0.0;
    double time;
    arc_t arc;
    uint8_t has_arc = 0;
    uint8_t dust;
    double dust_timer = 0.025;
    int32_t final_direction;
};

class recipro_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    recipro_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell, horizontal_t<float> via,
              double go, double hold, double back);
    void advance(const advance_info& info) override;

    D3DXVECTOR3 start;
    double t1;
    D3DXVECTOR3 via;
    double t2;
    D3DXVECTOR3 back_point;
    double t3;
    int32_t phase = 0;
    double elapsed = 0.0;
};

class dynamic_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    dynamic_t(implement_t* implement, gameid::UNIT_ID unit, gameid::UNIT_ID other, int32_t point, double time,
              float arc_height);
    void advance(const advance_info& info) override;

    std::weak_ptr<actor_t> other;
    std::unique_ptr<figure_point_i> other_point;
    std::unique_ptr<figure_point_i> own_point;
    double elapsed = 0.0;
    double time;
    float arc_height;
    D3DXVECTOR3 start;
    D3DXVECTOR3 target;
    D3DXVECTOR3 offset{0.0f, 0.0f, 0.0f};
    arc_t arc;

protected:
    void begin(actor_t& actor) override;

private:
    void fit();
};

class blur_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    class fadeout_t;

    blur_t(implement_t* implement, gameid::UNIT_ID unit, std::weak_ptr<const void> watched);
    void advance(const advance_info& info) override;

    std::weak_ptr<const void> watched;
    double interval = 0.025;
    double countdown;
};

// One after-image: a copy of the figure that fades and tints to blue.
class blur_t::fadeout_t final : public advancer::node_t, public suicider::node_t {
public:
    explicit fadeout_t(std::shared_ptr<figure_i> figure);
    void advance(const advance_info& info) override;
    void apply(double t);

    std::shared_ptr<figure_i> figure;
    std::shared_ptr<double> opacity;
    std::shared_ptr<D3DXCOLOR> tint;
    double elapsed = 0.0;
    double duration = 0.3;
};

class hiscale_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    hiscale_t(implement_t* implement, gameid::UNIT_ID unit, std::weak_ptr<const void> watched, float reference,
              float target);
    void advance(const advance_info& info) override;

    std::weak_ptr<const void> watched;
    float root;
    float target_scale;
};

class unit_wait_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    unit_wait_t(implement_t* implement, gameid::UNIT_ID unit, std::weak_ptr<const void> watched);
    void advance(const advance_info& info) override;

    std::weak_ptr<const void> watched;
};

class swap_t final : public sustained_command_t, public advancer::node_t {
public:
    swap_t(implement_t* implement, gameid::UNIT_ID unit, bool appear, horizontal_t<float> end, double time,
           std::weak_ptr<const void> watched);
    void advance(const advance_info& info) override;

    std::weak_ptr<const void> watched;
    std::weak_ptr<actor_t> other;
    gameid::UNIT_ID unit;
    float radius = 0.2f;
    horizontal_t<float> end_point;
    horizontal_t<float> centre;
    double elapsed = 0.0;
    double time;
    double opacity_from, opacity_to;
    float angle_from, angle_to, angle = 0.0f;
    uint8_t bind_pending = 1;
    std::shared_ptr<double> opacity;
};

[[nodiscard]] std::shared_ptr<move2_t> make_move2_command(implement_t* implement, gameid::UNIT_ID unit,
                                                          horizontal_t<int> cell, int32_t direction, double time,
                                                          bool dust, float arc_height);
[[nodiscard]] std::shared_ptr<recipro_t> make_recipro_command(implement_t* implement, gameid::UNIT_ID unit,
                                                              horizontal_t<int> cell, horizontal_t<float> via,
                                                              double go, double hold, double back);
[[nodiscard]] std::shared_ptr<dynamic_t> make_dynamic_command(implement_t* implement, gameid::UNIT_ID unit,
                                                              gameid::UNIT_ID other, int32_t point, double time,
                                                              float arc_height);
[[nodiscard]] std::shared_ptr<blur_t> make_blur_command(implement_t* implement, gameid::UNIT_ID unit,
                                                        const std::shared_ptr<const void>& watched);
[[nodiscard]] std::shared_ptr<hiscale_t> make_hiscale_command(implement_t* implement, gameid::UNIT_ID unit,
                                                              const std::shared_ptr<const void>& watched,
                                                              float reference_height, float target_scale);
[[nodiscard]] std::shared_ptr<unit_wait_t> make_unit_wait_command(implement_t* implement, gameid::UNIT_ID unit,
                                                                  const std::weak_ptr<const void>& watched);
[[nodiscard]] std::shared_ptr<swap_t> make_swap_command(implement_t* implement, gameid::UNIT_ID unit, bool appear,
                                                        horizontal_t<float> end, double time,
                                                        std::weak_ptr<const void> watched);

// A smoke puff of colour 0xA0F0F0F0 and `size` at a world position, on the
// effects' second layer.
void puff(const D3DXVECTOR3& at, float size);

}  // namespace dunvel::Interface
