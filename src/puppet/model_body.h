// The mesh body: an animated X mesh (a field scene CModel) whose animation
// sets are the figure's motions. Starts cross-fade from the motion shown
// before, with a short history of recent motions so that a motion replaced
// at once is skipped; the displayed yaw turns the short way toward the
// facing; the world matrix is built from the placement. The scene's model
// drawing draws the mesh; the body only switches its visibility.
//
// The mesh's play mode is the top four bits of its flag word: 0 loops the
// set, 0x10000000 plays it once and holds its end. The end callbacks act on
// the end of the animation cycle only.
//
// Promises:
//   - The world matrix is rebuilt and the mesh refreshed only when the
//     position, the scale or the displayed yaw changed; the mesh alpha is
//     rewritten only when the alpha byte changed.
//   - The history keeps the 10 newest starts; a failed start leaves it as
//     it was and stops the body.
//   - A period that is not positive or not finite gives no fade.
//   - Without a mesh nothing is played, placed or drawn and lengths are 0;
//     the displayed yaw still follows the facing.
//   - A body gone leaves no end callback on a mesh that outlives it.
//
// Main thread only.
#pragma once

#include "puppet/holder.h"

#include <deque>

class D3DObject;
struct D3DAnimationKey;

namespace dunvel::field {
class CModel;
}

namespace dunvel::puppet {

// A figure's mesh loaded from "mesh\<name>.x" with its material extension
// file, one reference taken, its visibility and animating flags cleared;
// null when the load fails.
field::CModel* load_figure_model(const string_t& name, int mesh_flag);

class model_t final : public holder_t {
public:
    static constexpr uint32_t mode_mask = 0xF0000000u;
    static constexpr uint32_t mode_loop = 0;
    static constexpr uint32_t mode_once = 0x10000000u;
    static constexpr size_t history_limit = 10;

    struct motion_t {
        int set = -1;
        double period = 0.0;
    };
    struct history_entry_t {
        int set = -1;
        double period = 0.0;
        uint32_t mode = 0;
        double elapsed = 0.0;
    };
    using end_callback_t = void (*)(int code, model_t* body);

    // Takes the reference on `model` (may be null: the empty body).
    model_t(field::CModel* model, int mesh_flag, float turning_rate);
    ~model_t() override;
    model_t(const model_t&) = delete;
    model_t& operator=(const model_t&) = delete;

    void collect_drawables(std::vector<std::shared_ptr<const void>>&) override {}
    void reset() override;
    std::unique_ptr<locater_t> locater(const std::shared_ptr<implement_t>& figure, const string_t& name) override;
    double directional_length(const string_t& motion) override { return motion_length(motion); }
    double motion_length(const string_t& motion) override;
    bool play(const string_t& motion, bool random_start) override;
    bool play_at(const string_t& motion, double time) override;
    bool play_repeat(const string_t& motion, double time, int count) override;
    void stop() override;
    bool is_3d() const override { return true; }
    void advance(double dt) override;
    void update(const render::prepare_info_t* context, const float position[3], const float scale[2],
                uint32_t reserved1, uint32_t reserved2, float ground_height, D3DCOLOR colour) override;
    void draw(const render::pass_info_t& pass, int alpha, const render_param_t& param) override;

    motion_t find_motion(const string_t& name) const;
    bool start_motion(const motion_t& motion, uint32_t mode, end_callback_t callback, double blend, double start);
    // How long the new motion fades in; may put back an earlier motion
    // first (see the header comment).
    double blend_time(const motion_t& motion);
    static void on_repeat_end(int code, model_t* body);
    static void on_motion_end(int code, model_t* body);

    field::CModel* model() const { return model_; }
    [[nodiscard]] bool body_loaded() const override { return model_ != nullptr; }
    const std::deque<history_entry_t>& history() const { return history_; }

    int mesh_flag;
    int repeats_left = 0;
    int current_set = -1;
    float last_position[3] = {0.0f, 0.0f, 0.0f};
    float last_scale[2] = {0.0f, 0.0f};
    float last_yaw = 0.0f;
    float current_yaw;  // NaN: the next advance or placement takes the facing
    float turning_rate;
    int last_alpha = 0;

private:
    // The mesh's own callback: forwards the end of the cycle to the body's.
    static void mesh_callback(D3DObject* mesh, const char* set_name, const D3DAnimationKey* key, void* user);
    void set_mode(uint32_t mode);
    void clear_callback();
    // CModel::Update by `dt` with the animating flag set for the call.
    void step_mesh(double dt);

    field::CModel* model_ = nullptr;
    end_callback_t end_callback_ = nullptr;
    std::deque<history_entry_t> history_;
};

}  // namespace dunvel::puppet
