// The battle screen's figures made by the figure engine: `puppet_figure_t`
// shows a `puppet::puppet_t` through the screen's figure seam, and
// `puppet_figures_t` builds them by kind in the 3D layer of the core it is
// handed (the core's advance list and the layer's render list and shadow
// registry; a core without layer gives figures that are neither advanced
// nor drawn by it).
//
// Main thread only.
#pragma once

#include "interface/actors/figure.h"
#include "puppet/figure_scene.h"
#include "puppet/implement.h"

#include <map>
#include <memory>

namespace dunvel::Interface {

class puppet_figure_t final : public figure_i {
public:
    // `scene` outlives the figure and every copy made of it.
    puppet_figure_t(std::shared_ptr<puppet::figure_scene_t> scene, std::shared_ptr<puppet::puppet_t> puppet);
    ~puppet_figure_t() override;
    puppet_figure_t(const puppet_figure_t&) = delete;
    puppet_figure_t& operator=(const puppet_figure_t&) = delete;

    void recompute() override;
    [[nodiscard]] bool has_body() const override;
    [[nodiscard]] float figure_value() const override;
    void set_base_values(float a, float b) override;
    std::shared_ptr<void> add_passive(const string_t& name, int32_t id, bool flag) override;
    bool play_motion(const string_t& name, double min_duration) override;
    [[nodiscard]] bool has_motion() const override;
    [[nodiscard]] bool motion_played() const override;
    [[nodiscard]] double motion_length(const string_t& name) override;
    [[nodiscard]] std::optional<anime_t> find_anime(const string_t& name, bool is_passive) override;
    std::shared_ptr<double> push_modifier(double value) override;
    void adopt_modifiers(figure_i& old) override;
    std::shared_ptr<D3DXCOLOR> push_tint(const D3DXCOLOR& tint) override;
    std::shared_ptr<float> clip_below_floor() override;
    void push_invert(const std::shared_ptr<bool>& request) override;
    [[nodiscard]] std::unique_ptr<figure_point_i> point(int32_t number) override;
    void advance_body(double step) override;
    void resolve_locater(const D3DXVECTOR3& offset) override;
    void set_render_hook(render_hook_t hook) override;
    [[nodiscard]] std::shared_ptr<figure_i> clone() const override;

    [[nodiscard]] puppet::puppet_t& puppet() const { return *puppet_; }
    // The point `resolve_locater` was last handed.
    [[nodiscard]] const D3DXVECTOR3& locater() const { return locater_; }
    // Writes the placement fields into the engine's figure.
    void push_placement(puppet::implement_t& raw) const;

private:
    std::shared_ptr<puppet::figure_scene_t> scene_;
    std::shared_ptr<puppet::puppet_t> puppet_;
    // The fade written through the `alpha` field, held as a modifier while
    // it is not 1.
    std::shared_ptr<double> alpha_modifier_;
    // The timing records handed out by `find_anime`, kept at fixed addresses.
    std::map<string_t, motion_timing_t> timings_;
    D3DXVECTOR3 locater_{0.0f, 0.0f, 0.0f};
};

// The screen's timing record of a figure motion: start (`l_value`), contact
// (`h_time`), release (`d_time`) and end (`length`), with `has_hd` as flag.
[[nodiscard]] motion_timing_t motion_timing_of(const puppet::anime_timing_t& timing);

class puppet_figures_t final : public figure_factory_i {
public:
    std::shared_ptr<figure_i> make(core::core_t* core, const figure_request_t& request) override;
    std::shared_ptr<figure_i> make_effect(core::core_t* core, const effect_figure_request_t& request) override;
};

// The figure engine as the screen's figure factory: the factory's default.
figure_factory_i& puppet_figures();

}  // namespace dunvel::Interface
