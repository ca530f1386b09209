/*
 * Plays, places and draws one jointed figure by driving a shared CArticulated. A play call goes
 * through resolve, which tests the directional variants of a motion, settles the direction and
 * returns the pair to start; advance then moves time on. update applies a changed direction,
 * placement and colour and stores the bounds in rect, which draw passes to its render contexts, so
 * update has to come before draw. stop clears the playing flag and the end hook together.
 */
#include "puppet/articulated_body.h"

#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/view_snapshot.h"
#include "puppet/implement.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

namespace dunvel::puppet {

namespace {

using articulated::AnimationPair;
using articulated::CArticulated;

bool complete(const AnimationPair& p) { return p.pack && p.animation; }

// The camera of a render walk's view, or of the device when there is none.
articulated::CameraParam camera_of(const graphic::view_snapshot_t* view) {
    if (!view) return articulated::BuildCameraParam();
    return articulated::MakeCameraParam(view->captured.viewport, view->captured.view, view->captured.projection);
}

}  // namespace

// owner_ is declared before figure_ and so is filled first; the raw pointer must come from it
// because the parameter has been moved from by then.
articulated_t::articulated_t(std::shared_ptr<CArticulated> figure, int suffix_style)
    : suffix_style(suffix_style), owner_(std::move(figure)), figure_(owner_.get()) {}

articulated_t::~articulated_t() {
    // A drawable copy may keep the CArticulated: its hook must not outlive us.
    if (figure_) figure_->onMotionEnd = nullptr;
}

void articulated_t::collect_drawables(std::vector<std::shared_ptr<const void>>& list) {
    if (owner_) list.push_back(owner_);
}

double articulated_t::length_of(const AnimationPair& p) {
    if (!p.animation) return 0.0;
    const auto& settings = p.animation->settings;
    // 60 frames at 30 fps give 2.0. The lower bound keeps the length of an animation with 0 frames
    // above 0, so a start at time 0 still lies before its end.
    return std::max(DBL_MIN, static_cast<double>(settings.frameCount) / static_cast<double>(settings.fps));
}

double articulated_t::directional_length(const string_t& motion) {
    if (!figure_) return 0.0;
    // The first complete variant decides the length, with digit 0 tried last: if 1 is missing and
    // both 2 and 0 exist, 2 is taken.
    for (int digit : {1, 2, 3, 4, 0}) {
        const auto name = build_directional_name(motion.view(), suffix_style, digit);
        if (!name) return 0.0;
        const AnimationPair p = figure_->FindAnimation(*name);
        if (complete(p)) return length_of(p);
    }
    return 0.0;
}

double articulated_t::motion_length(const string_t& motion) {
    if (!figure_) return 0.0;
    const AnimationPair p = figure_->FindAnimation(motion.view());
    return p.animation ? length_of(p) : 0.0;
}

// Callers check figure_ first. A name that cannot be built returns an empty pair before the mode
// or the motion name changes; after that both are kept even when the pair found is incomplete, and
// update goes on from them.
AnimationPair articulated_t::resolve(const string_t& motion) {
    const std::string_view plain = motion.view();
    std::array<bool, 5> exists{};
    for (int digit = 0; digit < 5; ++digit) {
        const auto variant = build_directional_name(plain, suffix_style, digit);
        if (!variant) return {};
        exists[static_cast<size_t>(digit)] = complete(figure_->FindAnimation(*variant));
    }
    direction.set_mode(direction_t::choose_mode(exists));
    motion_name = motion;
    compute_direction();
    // Mode 0 uses the motion name as it stands; otherwise the index picks the variant, so
    // compute_direction has to run first.
    if (direction.mode == 0) return figure_->FindAnimation(plain);
    return figure_->FindAnimation(*build_directional_name(plain, suffix_style, direction.index));
}

bool articulated_t::play(const string_t& motion, bool random_start) {
    if (!figure_) return false;
    const AnimationPair p = resolve(motion);
    // An incomplete pair leaves the running motion going here and in play_repeat, while play_at
    // stops the body.
    if (!complete(p)) return false;
    playing = true;
    figure_->onMotionEnd = nullptr;
    if (!figure_->Play(p, true, random_start_offset(random_start, length_of(p)))) {
        stop();
        return false;
    }
    return true;
}

bool articulated_t::play_at(const string_t& motion, double time) {
    if (!figure_) return false;
    const AnimationPair p = resolve(motion);
    if (!complete(p)) {
        stop();
        return false;
    }
    playing = true;
    figure_->onMotionEnd = nullptr;
    if (!figure_->Play(p, true, fold_play_time(time, length_of(p)))) {
        stop();
        return false;
    }
    return true;
}

bool articulated_t::play_repeat(const string_t& motion, double time, int count) {
    if (!figure_) return false;
    const AnimationPair p = resolve(motion);
    if (!complete(p)) return false;
    const double length = length_of(p);
    normalize_repeat(time, count, length);
    playing = true;
    bool started;
    if (count > 0 && time < length) {
        // The count goes down at each end; the overshoot of an end carries
        // into the next play.
        figure_->onMotionEnd = [this, count](const CArticulated::Handle&, double overshoot) mutable {
            // With a count of 3 the ends leave 2, 1 and 0, so the motion plays three times. The
            // count lives in the hook itself, and pair is read anew at each end, so a direction
            // switched by update carries into the next repeat.
            if (--count > 0) {
                (void)figure_->Play(pair, false, overshoot);
                return;
            }
            stop();
        };
        pair = p;
        started = figure_->Play(p, false, time);
    } else {
        figure_->onMotionEnd = [this](const CArticulated::Handle&, double) { stop(); };
        // The next double above the length puts the start just past the end, with looping off.
        started = figure_->Play(p, false, std::nextafter(length, std::numeric_limits<double>::infinity()));
        // Started past its end, the motion is over at once and no advance
        // will end it: the body stops now, showing the final state.
        if (started && !figure_->playing) stop();
    }
    if (!started) {
        stop();
        return false;
    }
    return true;
}

void articulated_t::stop() {
    playing = false;
    if (!figure_) return;
    figure_->onMotionEnd = nullptr;
    figure_->playing = false;
}

void articulated_t::advance(double dt) {
    if (figure_) figure_->Advance(playing ? dt : 0.0);
}

void articulated_t::update(const render::prepare_info_t* context, const float position[3], const float scale[2],
                           uint32_t, uint32_t, float ground_height, D3DCOLOR colour) {
    if (!figure_) return;
    CArticulated& f = *figure_;
    const int before = direction.index;
    if (direction.stale(facing, facing_offset)) compute_direction();
    // Two flips cancel: a mirrored direction with a flip request is drawn unflipped.
    effective_flip = direction_mirror != flip_request;
    if (direction.index != before && direction.mode != 0 && !motion_name.empty()) {
        const auto name = build_directional_name(motion_name.view(), suffix_style, direction.index);
        const AnimationPair p = name ? f.FindAnimation(*name) : AnimationPair{};
        if (complete(p)) {
            // The running motion goes on in the new variant at its time; the
            // CArticulated folds the time into the new length.
            CArticulated::MotionEndHook hook = std::move(f.onMotionEnd);
            // The hook is set aside while Play and Advance run, so an end met during the switch
            // does not use up a repeat; it goes back afterwards with its count.
            f.onMotionEnd = nullptr;
            if (f.Play(p, f.loop, f.time)) pair = p;
            f.Advance(0.0);
            f.onMotionEnd = std::move(hook);
        }
    }
    // NaN differs from itself, so without this test a figure with a NaN ground height would mark
    // its vertices dirty on every update.
    const bool bothNan = std::isnan(ground_height) && std::isnan(f.groundHeight);
    if (!bothNan && ground_height != f.groundHeight) {
        f.groundHeight = ground_height;
        f.verticesDirty = true;
    }
    if (colour != f.colour) {
        f.colour = colour;
        if (!f.frameDirty) f.RecolourAll();
    }
    f.mode3D = true;
    const D3DXVECTOR3 at(position[0], position[1], position[2]);
    if (!(at == f.anchor3D)) f.anchor3D = at;
    if (f.size3D.x != scale[0] || f.size3D.y != scale[1]) f.size3D = D3DXVECTOR2(scale[0], scale[1]);
    if (f.flipH != effective_flip) {
        f.flipH = effective_flip;
        f.matrixDirty = true;
    }
    if (context) {
        const bool wasVisible = f.visible;
        // draw leaves the figure invisible, so visibility is set just for the bounds; a colour
        // such as 0x00ffffff, with alpha 0, is measured as invisible. Without a context rect keeps
        // its former value.
        f.visible = (colour >> 24) != 0;
        const articulated::CameraParam cam = camera_of(context->view);
        rect = f.GetBounds(&cam, {});
        f.visible = wasVisible;
    }
}

void articulated_t::draw(const render::pass_info_t& pass, int alpha, const render_param_t& param) {
    if (alpha == 0 || !figure_) return;
    CArticulated& f = *figure_;
    f.visible = true;
    switch (pass.pass) {
        case 1:
            // A blended figure skips its main drawing here unless pass.second is set, and gets it
            // in pass 5 under the blend preset.
            if (!blended || pass.second) draw_main(pass, alpha, param);
            break;
        case 3: {
            const graphic::render_state_guard fog(D3DRS_FOGENABLE, FALSE);
            articulated::CExternalTransformRenderPreprocess3D context(camera_of(pass.view), 0, rect.left, rect.top,
                                                                      rect.right, rect.bottom);
            f.Render(context, {3});
            break;
        }
        case 5: {
            if (blended) {
                graphic::blend_guard saved;
                // Captured before the preset is applied, or the preset itself would be recorded.
                // The block closes before layer 2, so the guard does not reach that far.
                graphic::capture_blend(saved);
                graphic::apply_blend_preset(1);
                draw_main(pass, alpha, param);
            }
            const graphic::render_state_guard fog(D3DRS_FOGENABLE, FALSE);
            const auto render_layer_2 = [&] {
                articulated::CExternalTransformRenderPreprocess3D context(camera_of(pass.view), 0, rect.left,
                                                                          rect.top, rect.right, rect.bottom);
                f.Render(context, {2});
            };
            if (param.has_second()) {
                // The first placement is saved and put back, because update compares new
                // placements with these fields and the other passes draw the same figure.
                const D3DXVECTOR3 anchor = f.anchor3D;
                const D3DXVECTOR2 size = f.size3D;
                D3DXVECTOR3 at = anchor;
                float sx = size.x, sy = size.y;
                param.second(&at, &sx, &sy);
                f.SetAnchor3D(at.x, at.y, at.z);
                f.SetSize3D(sx, sy);
                render_layer_2();
                f.SetAnchor3D(anchor.x, anchor.y, anchor.z);
                f.SetSize3D(size.x, size.y);
            } else {
                render_layer_2();
            }
            break;
        }
        default:
            break;
    }
    f.visible = false;
}

void articulated_t::draw_main(const render::pass_info_t& pass, int alpha, const render_param_t& param) {
    // The placement provider is the figure, which also answers whether it is
    // drawn colour-inverted.
    auto* invert = dynamic_cast<check_invert_t*>(const_cast<render_param_t*>(&param));
    // The optional lets the inverted states exist only for an inverted figure, yet last until the
    // drawing below has finished.
    std::optional<graphic::stage_states_t> inverted;
    if (invert && invert->is_inverted()) inverted.emplace();
    const graphic::render_state_guard fog(D3DRS_FOGENABLE, FALSE);
    // The parts' alpha split (depth written by the texels above the alpha
    // reference, the rest drawn without, by the inverted test) needs the
    // alpha test on with a greater-than test, as a sprite's main drawing sets
    // them: under the device's defaults every texel of a part's quad,
    // transparent ones too, would write depth and hide what the floor draws
    // after it in a dark box.
    const graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, TRUE);
    const graphic::render_state_guard alpha_function(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    // Within this method alpha acts only through this choice: 255 gives 128, and 254 or less gives
    // 247.
    articulated::CExternalTransformRenderPreprocess3D context(camera_of(pass.view), alpha < 255 ? 247 : 128,
                                                              rect.left, rect.top, rect.right, rect.bottom);
    figure_->Render(context, {1, 4});
}

}  // namespace dunvel::puppet
