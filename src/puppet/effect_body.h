// The body of an effect figure: one catalogued effect. It plays its number
// once when the figure is first placed visibly (alpha above 16), keeps the
// running effect at the figure's position and size, lets it go when the
// figure fades to alpha 16 or less, and plays it again when the figure
// shows again. It has no motions; the effect advances and draws itself
// through the effect table.
//
// Promises:
//   - The effect is told its position and size only on frames where they
//     changed.
//   - The body's effect always carries the keep flag: the table never
//     deletes it; a finished effect stays with the body, unregistered,
//     until the body lets it go.
//   - A number for which the catalogue makes nothing leaves nothing pending
//     until the figure fades out and in again.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "puppet/holder.h"

class CEffect;

namespace dunvel::puppet {

class effect_t final : public holder_t {
public:
    // `own_layer` false makes the effect on the inherited layer (layer 2).
    effect_t(int number, bool own_layer, int variant, float value, float value2);
    ~effect_t() override;
    effect_t(const effect_t&) = delete;

    void collect_drawables(std::vector<std::shared_ptr<const void>>&) override {}
    double directional_length(const string_t&) override { return 0.0; }
    double motion_length(const string_t&) override { return 0.0; }
    bool play(const string_t&, bool) override { return false; }
    bool play_at(const string_t&, double) override { return false; }
    bool play_repeat(const string_t&, double, int) override { return false; }
    void stop() override {}
    void advance(double) override {}
    void update(const render::prepare_info_t* context, const float position[3], const float scale[2],
                uint32_t reserved1, uint32_t reserved2, float ground_height, D3DCOLOR colour) override;
    void draw(const render::pass_info_t&, int, const render_param_t&) override {}

    // The record handed to the catalogue; `number` is 0 while nothing is
    // pending.
    EffectParam param;
    int saved_number;
    CEffect* effect = nullptr;
    bool own_layer;

private:
    void release();
};

}  // namespace dunvel::puppet
