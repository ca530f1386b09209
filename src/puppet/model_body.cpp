/*
 * Plays a mesh's animation sets by name, turns its displayed yaw and builds its world matrix. For
 * a motion that is found, a play call runs blend_time(), which records how far the outgoing motion
 * got and picks the fade, and then start_motion(), which installs the callback, mode and set and
 * makes the first step. advance() moves the animation and the yaw on, and update() turns yaw,
 * position and scale into the matrix. The mesh reports the end of a cycle through mesh_callback(),
 * from which the end callbacks count repeats and stop the body.
 */
#include "puppet/model_body.h"

#include "device/d3d_object.h"
#include "device/texture.h"
#include "engine/float_math.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "field/material_extension.h"
#include "field/model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::puppet {

namespace {

constexpr double smallest_normal = 2.2250738585072014e-308;
constexpr float pi = 3.14159265f;
constexpr float two_pi = 6.2831855f;
constexpr float snap = 0.0017453292f;  // 0.1 degree
constexpr double longest_fade = 0.25;

float wrap(float x) { return float_wrap_mod(x, two_pi); }

bool usable_period(double period) { return period > 0.0 && std::isfinite(period); }

// The fade actually used: never negative, never above the longest fade,
// and none for a length that is no number.
double clamp_fade(double fade) { return fade > 0.0 ? std::min(longest_fade, fade) : 0.0; }

}  // namespace

field::CModel* load_figure_model(const string_t& name, int mesh_flag) {
    // The load mode is a global shared with other texture loads, so it is put back on the one way
    // out, whether the load worked or not.
    const int saved_mode = TextureLoadMode;
    TextureLoadMode = graphic_services::settings().mipmap_enabled ? 3 : 1;
    auto* map = new field::CFieldMap();
    const std::string path = MakePathA(20, name.c_str());
    std::unique_ptr<field::CXFileExtend> extension = field::OpenMaterialExtension(path.c_str());
    const bool loaded = map->Load(path.c_str(), extension.get(), 0, nullptr, mesh_flag == 1, 16) != nullptr;
    extension.reset();
    field::CModel* model = nullptr;
    if (loaded && map->model) {
        model = map->model;
        // Taken before the map is released below, so the model outlives the map. The caller owns
        // this reference; model_t takes it over and releases it.
        model->AddRef();
        model->flags &= static_cast<uint8_t>(~(field::CModel::kDrawable | field::CModel::kAnimating));
    }
    map->Release();
    TextureLoadMode = saved_mode;
    return model;
}

model_t::model_t(field::CModel* model, int mesh_flag, float turning_rate)
    : mesh_flag(mesh_flag),
      current_yaw(std::numeric_limits<float>::quiet_NaN()),
      turning_rate(turning_rate),
      model_(model) {}

model_t::~model_t() {
    history_.clear();
    if (model_) {
        clear_callback();
        model_->Release();
    }
}

void model_t::reset() { current_yaw = std::numeric_limits<float>::quiet_NaN(); }

std::unique_ptr<locater_t> model_t::locater(const std::shared_ptr<implement_t>& figure, const string_t& name) {
    if (!model_ || !model_->mesh || !model_->mesh->root || name.empty()) return nullptr;
    auto* frame = static_cast<D3DFrame*>(D3DXFrameFind(model_->mesh->root, name.c_str()));
    if (!frame) return nullptr;
    // A null figure gives an empty weak pointer, which counts as expired, so such a locater
    // answers with the defaults from the start.
    return std::make_unique<model_locater_t>(figure ? std::weak_ptr<implement_t>(figure) : std::weak_ptr<implement_t>(),
                                             frame);
}

double model_t::motion_length(const string_t& motion) {
    if (!model_ || !model_->mesh) return 0.0;
    return model_->mesh->GetAnimationPeriod(model_->mesh->FindAnimationSet(motion.c_str()));
}

model_t::motion_t model_t::find_motion(const string_t& name) const {
    if (!model_ || !model_->mesh) return {};
    const int set = model_->mesh->FindAnimationSet(name.c_str());
    if (set < 0) return {};
    const double period = model_->mesh->GetAnimationPeriod(set);
    return {set, period < 0.0 ? 0.0 : period};
}

void model_t::mesh_callback(D3DObject*, const char*, const D3DAnimationKey* key, void* user) {
    auto* body = static_cast<model_t*>(user);
    // A key of the set's key list is code 1; the end of the cycle code 0.
    if (body && body->end_callback_) body->end_callback_(key ? 1 : 0, body);
}

void model_t::set_mode(uint32_t mode) {
    // Reads model_ unchecked, as clear_callback() and step_mesh() do: callers test it first. The
    // lower 28 bits of the flag word are kept.
    D3DObject* mesh = model_->mesh;
    if (mesh) mesh->flags = (mesh->flags & ~mode_mask) | (mode & mode_mask);
}

void model_t::clear_callback() {
    end_callback_ = nullptr;
    if (D3DObject* mesh = model_->mesh) {
        mesh->callback = nullptr;
        mesh->user_data = nullptr;
    }
}

void model_t::step_mesh(double dt) {
    model_->flags |= field::CModel::kAnimating;
    model_->Update(dt, nullptr);
    model_->flags &= static_cast<uint8_t>(~field::CModel::kAnimating);
}

bool model_t::start_motion(const motion_t& motion, uint32_t mode, end_callback_t callback, double blend,
                           double start) {
    if (!model_ || !model_->mesh) return false;
    D3DObject* mesh = model_->mesh;
    playing = true;
    end_callback_ = callback;
    mesh->callback = callback ? &model_t::mesh_callback : nullptr;
    mesh->user_data = callback ? this : nullptr;
    set_mode(mode);
    if (FAILED(mesh->SetAnimation(motion.set, blend))) {
        stop();
        return false;
    }
    // The newest start stands in front and the oldest drops off the back. The entry is made only
    // after SetAnimation has succeeded.
    if (history_.size() >= history_limit) history_.pop_back();
    history_.push_front({motion.set, motion.period, mode & mode_mask, 0.0});
    current_set = motion.set;
    // This step places the mesh at its start time; std::max turns a start of 0 into a tiny
    // positive one. Callback, mode and history are set before it, so an end reported during the
    // step already finds them.
    step_mesh(std::max(smallest_normal, start));
    return true;
}

// Must run before start_motion(): the front of the history is still the outgoing motion here, and
// its elapsed time is written into it. Afterwards the front would be the new motion.
double model_t::blend_time(const motion_t& motion) {
    if (!model_ || !model_->mesh) return 0.0;
    D3DObject* mesh = model_->mesh;
    double t = mesh->local_time;
    if (mesh->current_set >= 0) {
        // A set without a usable period cannot be folded into: no fade.
        if (!usable_period(mesh->current_period)) {
            if (!history_.empty()) history_.front().elapsed = t;
            return 0.0;
        }
        t = std::fmod(t, mesh->current_period);
    }
    if (!history_.empty()) history_.front().elapsed = t;
    if (t < 0.1) {
        // The outgoing motion has only just started: fade from the last
        // motion that ran long enough to be seen, put back where it got to.
        for (const history_entry_t& entry : history_) {
            if (!(entry.elapsed >= longest_fade)) continue;
            // The callback goes first, so that stepping the earlier motion to its old place cannot
            // report an end to the body. start_motion() sets callback and mode anew, also when no
            // entry could be put back.
            clear_callback();
            set_mode(entry.mode);
            if (FAILED(mesh->SetAnimation(entry.set, 0.0))) continue;
            step_mesh(entry.elapsed);
            // What is left of the restored motion limits the fade: with period 1, elapsed 0.8 and
            // a new period of 1 it is 0.9 * 0.2 = 0.18.
            return clamp_fade(0.9 * std::min(motion.period, entry.period - entry.elapsed));
        }
    }
    // With a new period of 1, t = 0.2 gives 0.18, while t = 0.5 gives 0.45, cut to 0.25.
    return clamp_fade(0.9 * std::min(motion.period, t));
}

bool model_t::play(const string_t& motion, bool) {
    const motion_t found = find_motion(motion);
    if (found.set < 0) return false;
    const double blend = blend_time(found);
    return start_motion(found, mode_loop, nullptr, blend, smallest_normal);
}

bool model_t::play_at(const string_t& motion, double time) {
    const motion_t found = find_motion(motion);
    // An unknown name stops the body here, whereas play() and play_repeat() leave the present
    // motion running.
    if (found.set < 0) {
        stop();
        return false;
    }
    const double blend = blend_time(found);
    return start_motion(found, mode_loop, nullptr, blend, fold_play_time(time, found.period));
}

bool model_t::play_repeat(const string_t& motion, double time, int count) {
    const motion_t found = find_motion(motion);
    if (found.set < 0) return false;
    const double blend = blend_time(found);
    normalize_repeat(time, count, found.period);
    // Cycles remain, so the set loops and on_repeat_end() counts them; repeats_left must be set
    // before the first step can report an end. Otherwise the play is already over: the set starts
    // just past its period in the mode that holds the end.
    if (count > 0 && time < found.period) {
        repeats_left = count;
        return start_motion(found, mode_loop, &model_t::on_repeat_end, blend, time);
    }
    return start_motion(found, mode_once, &model_t::on_motion_end, blend,
                        std::nextafter(found.period, std::numeric_limits<double>::infinity()));
}

void model_t::on_repeat_end(int code, model_t* body) {
    if (code != 0) return;
    // With repeats_left at 3, the ends of the cycles leave 2, 1 and 0, and the third stops the
    // body.
    if (--body->repeats_left <= 0) body->stop();
}

void model_t::on_motion_end(int code, model_t* body) {
    if (code == 0) body->stop();
}

void model_t::stop() {
    playing = false;
    if (!model_) return;
    clear_callback();
    set_mode(mode_once);
    model_->flags &= static_cast<uint8_t>(~field::CModel::kAnimating);
}

void model_t::advance(double dt) {
    // A body that is not playing still gets its update, with a step of 0.
    if (model_) step_mesh(playing && dt > 0.0 ? dt : 0.0);
    if (std::isnan(current_yaw)) {
        current_yaw = facing;
        return;
    }
    if (current_yaw == facing) return;
    // The short way round: d lies in [-pi, pi).
    const float d = wrap(wrap(facing) - wrap(current_yaw) + pi) - pi;
    // The step is a share of the remaining angle. From 6.2 to a facing of 0.1 the plain difference
    // is -6.1, but d is about 0.183, so the yaw goes forward across the full turn.
    current_yaw += d * static_cast<float>(dt) * turning_rate;
    // Steps that shrink with the distance need not meet the facing exactly. The snap makes the two
    // equal, which ends the turning and lets update() see an unchanged yaw.
    if (std::fabs(wrap(current_yaw - facing + pi) - pi) < snap) current_yaw = facing;
}

void model_t::update(const render::prepare_info_t*, const float position[3], const float scale[2], uint32_t,
                     uint32_t, float, D3DCOLOR colour) {
    if (!model_) return;
    if (std::isnan(current_yaw)) current_yaw = facing;
    // A NaN compares unequal, so it always counts as a change.
    const bool moved = !(position[0] == last_position[0] && position[1] == last_position[1] &&
                         position[2] == last_position[2] && scale[0] == last_scale[0] &&
                         scale[1] == last_scale[1] && current_yaw == last_yaw);
    if (moved) {
        std::copy(position, position + 3, last_position);
        std::copy(scale, scale + 2, last_scale);
        last_yaw = current_yaw;
        D3DXMATRIX scaling, turn, move;
        // Vectors are rows, so the mesh is scaled in its own axes, then turned, then moved.
        // scale[0] serves both x and z, scale[1] the height. The added half turn makes a mesh that
        // looks along -z look along +z at yaw 0.
        D3DXMatrixScaling(&scaling, scale[0], scale[1], scale[0]);
        D3DXMatrixRotationYawPitchRoll(&turn, current_yaw + pi, 0.0f, 0.0f);
        D3DXMatrixTranslation(&move, position[0], position[1], position[2]);
        model_->SetWorldMatrix(scaling * turn * move);
    }
    const int alpha = static_cast<int>(colour >> 24);
    if (alpha != last_alpha) {
        last_alpha = alpha;
        if (model_->mesh && model_->mesh->root) SetFrameAlpha(model_->mesh->root, static_cast<uint32_t>(alpha));
        // One refresh covers a new alpha and a new matrix together, hence the else below. The step
        // of 0 does not move the motion on.
        model_->Update(0.0, nullptr);
    } else if (moved) {
        model_->Update(0.0, nullptr);
    }
}

void model_t::draw(const render::pass_info_t&, int alpha, const render_param_t&) {
    if (!model_) return;
    // Loading clears this flag, so a figure stays unseen until its first draw with an alpha above
    // 0.
    if (alpha > 0)
        model_->flags |= field::CModel::kDrawable;
    else
        model_->flags &= static_cast<uint8_t>(~field::CModel::kDrawable);
}

}  // namespace dunvel::puppet
