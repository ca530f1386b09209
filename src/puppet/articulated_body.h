// The jointed sprite body: one CArticulated whose animations are the
// figure's motions. A change of direction switches to the new variant at the
// running time; the figure's placement goes into the CArticulated's 3D
// placement fields; each pass draws through a render context of its own
// (layers {1, 4} in the main drawing, {3} in pass 3, {2} in pass 5 at the
// second placement when there is one).
//
// Promises:
//   - onMotionEnd is the body's only hook on the CArticulated: a repeat play
//     sets it (the repeat or the end callback), every other start and stop
//     empties it, a direction switch keeps it. The callbacks may stop the
//     body while they run.
//   - The CArticulated is visible only inside the body's placement (for its
//     bounds, while the colour's alpha is not 0) and drawing calls.
//   - Placement writes the CArticulated's fields, and raises its dirty flags,
//     only when a value changed.
//   - Without a CArticulated every operation is inert and lengths are 0.
//   - A drawable copy (collect_drawables) shares the CArticulated itself; the
//     body's hook leaves it when the body goes.
//
// Main thread only.
#pragma once

#include "puppet/articulated/articulated.h"
#include "puppet/holder.h"

namespace dunvel::puppet {

class articulated_t final : public holder_t {
public:
    articulated_t(std::shared_ptr<articulated::CArticulated> figure, int suffix_style);
    ~articulated_t() override;

    void collect_drawables(std::vector<std::shared_ptr<const void>>& list) override;
    bool is_blended() const override { return blended; }
    void set_blended(bool value) override { blended = value; }
    double directional_length(const string_t& motion) override;
    double motion_length(const string_t& motion) override;
    bool play(const string_t& motion, bool random_start) override;
    bool play_at(const string_t& motion, double time) override;
    bool play_repeat(const string_t& motion, double time, int count) override;
    void stop() override;
    void advance(double dt) override;
    void update(const render::prepare_info_t* context, const float position[3], const float scale[2],
                uint32_t reserved1, uint32_t reserved2, float ground_height, D3DCOLOR colour) override;
    void draw(const render::pass_info_t& pass, int alpha, const render_param_t& param) override;

    // A pair's length: frames / fps, at least the smallest normal double.
    static double length_of(const articulated::AnimationPair& pair);

    articulated::CArticulated* figure() const { return figure_; }
    [[nodiscard]] bool body_loaded() const override { return figure_ != nullptr; }

    int suffix_style;
    articulated::AnimationPair pair;  // last started by a repeat play or a direction switch
    articulated::Bounds rect;         // of the last placement
    bool blended = false;

private:
    // Chooses the mode from the variants, remembers the name, computes the
    // direction and finds the pair to start.
    articulated::AnimationPair resolve(const string_t& motion);
    void draw_main(const render::pass_info_t& pass, int alpha, const render_param_t& param);

    std::shared_ptr<articulated::CArticulated> owner_;
    articulated::CArticulated* figure_ = nullptr;
};

}  // namespace dunvel::puppet
