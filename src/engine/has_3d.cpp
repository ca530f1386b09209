/*
 * Runs a 3D layer: a camera and perspective that move towards targets, camera shakes, lights, a
 * field map with its models, and the render objects and effects drawn with them. restore hooks the
 * layer into a core, load_field fills the view and makes this layer the one that gets the field
 * renderer's callbacks, advance steps the camera and the effects, and draw renders a frame. With a
 * field map, draw goes through RenderField and the callback leads to field_pass; without one,
 * pass_sequence runs the passes itself. Both paths share the view snapshot, the frame number and
 * the fog flag that draw sets first.
 */
#include "engine/has_3d.h"

#include "engine/core.h"
#include "engine/core_services.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/process.h"
#include "engine/render_state.h"
#include "engine/view_snapshot.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iomanip>
#include <optional>
#include <sstream>

namespace dunvel::core {
namespace {

// The aspect at which load_field leaves a loaded field of view as it is; narrower displays get a
// larger one.
constexpr double wide_aspect = 16.0 / 9.0;
constexpr float degrees_per_radian = 57.29578f;

IDirect3DDevice9* device() { return graphic_services::d3d().device; }

// Not owned. The layer that loaded a field last is held here, and its destructor clears the
// pointer.
has_3d_t::implement_t* the_registered_layer = nullptr;

// Answers 1 whether or not a layer is registered; the flags arrive in field_pass as its phase.
int forward_field_pass(int stage, unsigned flags) {
    if (the_registered_layer) the_registered_layer->field_pass(stage, static_cast<int>(flags));
    return 1;
}

// The layer's own random state: shakes draw from it, so a shake never moves
// the sequence the effects draw from.
// Seeded again after each set_seed_source, so a seeded run draws alike
// however many ran in the process before it.
xor128_engine& private_random() {
    static xor128_engine engine;
    static std::optional<uint32_t> seeded_under;
    // The empty optional differs from every epoch, so the first call seeds too.
    if (seeded_under != seed_source_epoch()) {
        seeded_under = seed_source_epoch();
        uint32_t words[4];
        Xorshift::draw_seed128(words);
        engine = xor128_engine{words[0], words[1], words[2], words[3]};
    }
    return engine;
}

// Copy-on-write: a record of one's own, made from the shared one (or zeroed).
template <class T> T& make_own(std::shared_ptr<T>& record) {
    // Holders of the old record keep it unchanged: with two holders the caller gets a copy, with
    // one it writes in place. A reference from here goes stale once the record is replaced.
    if (!record) {
        record = std::make_shared<T>();
    } else if (record.use_count() > 1) {
        record = std::make_shared<T>(*record);
    }
    return *record;
}

void set_render_state(D3DRENDERSTATETYPE state, DWORD value) {
    if (IDirect3DDevice9* d = device()) d->SetRenderState(state, value);
}

void set_default_world() { graphic::set_world_transform(*graphic::default_matrix()); }

// The effect layer flag set to 1 for a scope.
class effect_layer_scope_t : noncopyable {
public:
    effect_layer_scope_t() : saved_(scene_services::effect_state().layer_flag) {
        scene_services::effect_state().layer_flag = 1;
    }
    // Putting back the saved value instead of 0 lets scopes nest: an inner one leaves the outer
    // one's 1 standing.
    ~effect_layer_scope_t() { scene_services::effect_state().layer_flag = saved_; }

private:
    int saved_;
};

void clear_frame_flags() {
    scene_services::effect_state_t& state = scene_services::effect_state();
    // The first flag decides for both: if only the second is set, it stays set.
    if (state.frame_flags[0]) state.frame_flags[0] = state.frame_flags[1] = 0;
}

template <class Container, class Node> bool holds(const Container& container, const Node* node) {
    return std::any_of(container.entries.begin(), container.entries.end(), [node](const auto& entry) {
        // An entry whose node has died locks to null and never matches.
        const auto live = entry.lock();
        return live && live.get() == node;
    });
}

// One eye coordinate towards its target; true while it is still moving.
bool approach_eye(float& value, float target, float speed, double dt, double frames) {
    // A speed of 1 or less means no easing: the value lands on the target at once.
    if (speed <= 1.0f) {
        value = target;
        return false;
    }
    // Moves by a share of the remaining gap. At speed 9 and one frame the share is 1 / (1 + 9) =
    // 0.1, so 0 goes to 1 on the way to 10; at three frames it is 1 / (1 + 3) = 0.25. The test on
    // dt also keeps zero frames out of the division.
    if (dt > 0.0) value = static_cast<float>(value + (target - value) / (1.0 + speed / frames));
    return std::fabs(value - target) > 0.01f;
}

}  // namespace

// ---- the mix-in ----

has_3d_t::has_3d_t()
    : implement(make_implement()),
      implement_raw(implement.get()),
      view(implement->view.get()),
      renders(&implement->renders),
      shadows(&implement->shadows) {}

has_3d_t::~has_3d_t() = default;

// May be called again for the same core: the three lists are searched first, so the layer is not
// entered twice.
void has_3d_t::restore(core_t& owner_core) {
    core = &owner_core;
    implement_t* layer = implement_raw;
    layer->owner = &owner_core;
    // The cast picks the base part that the list's pointers refer to; the bases of one object can
    // lie at different addresses.
    if (!holds(owner_core.advancers(), static_cast<advancer::node_t*>(layer))) owner_core.advancers().push(implement);
    if (!holds(owner_core.inputters(), static_cast<inputter::node_t*>(layer))) owner_core.inputters().push(implement);
    const auto& suppliers = owner_core.debug()->implement()->text_raw->suppliers;
    const bool supplying = std::any_of(suppliers.begin(), suppliers.end(), [layer](const auto& s) {
        return s.lock().get() == static_cast<debugdraw::supplier_t*>(layer);
    });
    if (!supplying) owner_core.debug()->add_supplier(implement);
}

void has_3d_t::draw(const std::function<void()>& background, const std::function<void(LAYER)>& layer_function) {
    implement_raw->draw(background, layer_function);
    // Letting go of the chain is what runs the pushed functions, so they run after the frame is
    // drawn, unless something else still holds the chain.
    rendered.reset();
}

void has_3d_t::push_rendered(std::function<void()> function) {
    // The new node goes in front and takes the old chain as its next, so functions run newest
    // first: push A, then B, and B runs before A.
    rendered = std::make_shared<rendered_function_t>(std::move(function), std::move(rendered));
}

has_3d_t::rendered_function_t::~rendered_function_t() {
    auto run = [](std::function<void()>& f) {
        if (!f) return;
        // An exception leaving a destructor would end the program, so a failing function is logged
        // and the rest of the chain still runs.
        try {
            f();
        } catch (const std::exception& e) {
            DebugPrintA("%s: %s", "rendered_function_t", e.what());
        } catch (...) {
            DebugPrintA("%s: %s", "rendered_function_t", "unknown exception");
        }
    };
    run(function);
    // Nodes held only by this chain are taken apart here, one after the
    // other, so a long chain never recurses.
    std::shared_ptr<rendered_function_t> node = std::move(next);
    // The walk stops at a node that someone else also holds; from there on the functions wait for
    // that holder to let go.
    while (node && node.use_count() == 1) {
        std::function<void()> f = std::move(node->function);
        // A moved-from std::function may still hold something, so it is emptied to keep the node's
        // own destructor from running it again.
        node->function = nullptr;
        std::shared_ptr<rendered_function_t> following = std::move(node->next);
        run(f);
        // The old node dies here with its function and next already taken, so its destructor finds
        // nothing to do.
        node = std::move(following);
    }
}

// ---- construction ----

has_3d_t::view_t::view_t()
    : camera_target(graphic::default_camera()),
      camera_speeds(std::make_shared<graphic::raw_camera_t>(graphic::raw_camera_t{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f})),
      perspective_target(graphic::default_perspective()),
      perspective_speeds(std::make_shared<_FLDPERS>(_FLDPERS{1.0f, 1.0f, 1.0f, 1.0f})) {}

// The default speed pointers do not own their records; they point at those that view_t has just
// made, so the view must exist before they are set. Both camera pointers start on the same record.
has_3d_t::implement_t::implement_t()
    : advancer::node_t(advance_priority),
      inputter::node_t(input_priority),
      view(std::make_unique<view_t>()),
      default_perspective_speeds(view->perspective_speeds.get()),
      default_camera_speeds(view->camera_speeds.get()),
      default_camera_orientation_speeds(view->camera_speeds.get()) {}

has_3d_t::implement_t::~implement_t() {
    // Only the registered layer removes the callback; if another layer has loaded a field since,
    // its registration stays.
    if (the_registered_layer == this) {
        the_registered_layer = nullptr;
        scene_services::set_render_callback(nullptr);
    }
    view.reset();
    release_models();
    if (field_map) field_map->Release();
}

std::shared_ptr<has_3d_t::implement_t> make_implement() { return std::make_shared<has_3d_t::implement_t>(); }

has_3d_t::implement_t* registered_layer() { return the_registered_layer; }

// Moves the caller's reference into the shared pointer without adding one. The caller's pointer
// becomes null so the reference is not released twice; release_models skips such null entries.
std::shared_ptr<CModel> share_model(CModel*& model) {
    CModel* taken = model;
    model = nullptr;
    if (!taken) return {};
    return std::shared_ptr<CModel>(taken, smart_ptr::t_releaser_t<CModel>());
}

// ---- camera and perspective ----

graphic::raw_camera_t& has_3d_t::implement_t::camera_target() {
    // Asking for a writable target ends a running glide at its final eye position, so the caller
    // edits plain angles and distance.
    if (view->glide) {
        // A copy is needed because finish_glide destroys the glide before it uses the eye.
        D3DXVECTOR3 eye = view->glide->eye;
        finish_glide(eye);
    }
    return make_own(view->camera_target);
}

_FLDPERS& has_3d_t::implement_t::perspective_target() { return make_own(view->perspective_target); }

// Leaves the target with the glide's exact end angles, and re-expresses the current camera as
// angles and distance that put its eye at the given point. The eye must not refer into the glide,
// and a glide must be running.
void has_3d_t::implement_t::finish_glide(const D3DXVECTOR3& eye) {
    graphic::raw_camera_t& target = make_own(view->camera_target);
    target.axis = view->glide->axis;
    target.angle = view->glide->angle;
    target.distance = view->glide->distance;
    view->glide.reset();
    FieldCamera& c = view->current.camera;
    const graphic::raw_camera_t oriented =
        graphic::camera_from_eye(D3DXVECTOR3(c.targetX, c.targetY, c.targetZ), eye);
    c.yaw = oriented.axis;
    c.pitch = oriented.angle;
    c.distance = oriented.distance;
}

// Takes axis, angle and distance in that order and turns them into a fixed end point for the eye.
// The three speeds belong to the eye's x, y and z, not to the angles.
void has_3d_t::implement_t::start_glide(const float angles[3], const float speeds[3]) {
    graphic::raw_camera_t& target = make_own(view->camera_target);
    target.axis = angles[0];
    target.angle = angles[1];
    target.distance = angles[2];
    auto glide = std::make_unique<eye_glide_t>();
    glide->axis = angles[0];
    glide->angle = angles[1];
    glide->distance = angles[2];
    glide->eye = graphic::camera_eye(target);
    for (int i = 0; i < 3; ++i) glide->speeds[i] = speeds[i];
    view->glide = std::move(glide);
}

void has_3d_t::implement_t::add_shake(float amplitude, double duration) {
    // A shake that is not a number would leave the view not a number for its whole life.
    if (std::isnan(amplitude) || std::isnan(duration)) return;
    // The amplitude is stored twice: one value stays as the start of the fade, the other is
    // lowered by step_camera.
    view->shakes.push_back({amplitude, amplitude, 0.0, duration});
}

int has_3d_t::implement_t::first_free_light() const {
    for (int i = 0; i < 8; ++i) {
        if (view->current.lightEnabled[i] == 0) return i;
    }
    // Eight lights are in use at most, so -1 means that none is free; set_light turns that index
    // away.
    return -1;
}

bool has_3d_t::implement_t::set_light(int index, const D3DLIGHT9& light) {
    if (index < 0 || index > 7) return false;
    // Only the description is stored. The light's enabled entry is untouched, so first_free_light
    // goes on offering this index until that is set.
    view->current.lights[index] = light;
    return true;
}

// Moves the current view one step towards its targets, fades the shakes and hands the result to
// the device. During a glide the eye travels in straight coordinates, while the point looked at
// still follows ApproachCamera.
void has_3d_t::implement_t::step_camera(double dt) {
    view_t& v = *view;
    FieldViewSettings& current = v.current;
    const FieldCamera target = graphic::to_field_camera(*v.camera_target);
    if (!v.glide) {
        ApproachCamera(current, target, dt, unit_time);
    } else {
        D3DXVECTOR3 eye;
        // The eye is read before ApproachCamera changes the camera, so the glide goes on from
        // where the eye stood after the last step.
        CameraEye(current.camera, &eye);
        ApproachCamera(current, target, dt, unit_time);
        const eye_glide_t& glide = *v.glide;
        const double frames = dt / unit_time;
        bool moving = approach_eye(eye.x, glide.eye.x, glide.speeds[0], dt, frames);
        // The |= makes all three coordinates step; with || a moving x would hold back y and z.
        moving |= approach_eye(eye.y, glide.eye.y, glide.speeds[1], dt, frames);
        moving |= approach_eye(eye.z, glide.eye.z, glide.speeds[2], dt, frames);
        if (!moving) {
            eye = glide.eye;
            // Destroys the glide, so the reference to it above must not be used after this call.
            finish_glide(eye);
        } else {
            FieldCamera& c = current.camera;
            // The eye is turned back into angles around the point looked at, which ApproachCamera
            // may just have moved.
            const graphic::raw_camera_t oriented =
                graphic::camera_from_eye(D3DXVECTOR3(c.targetX, c.targetY, c.targetZ), eye);
            c.yaw = oriented.axis;
            c.pitch = oriented.angle;
            c.distance = oriented.distance;
        }
    }
    ApproachPerspective(current, dt, unit_time, graphic::to_field_perspective(*v.perspective_target));

    float largest = 0.0f;
    bool any = false;
    for (auto it = v.shakes.begin(); it != v.shakes.end();) {
        it->elapsed += dt;
        // An ended shake is removed before its amplitude counts, so a shake of zero duration goes
        // at its first step.
        if (it->elapsed >= it->duration) {
            it = v.shakes.erase(it);
            continue;
        }
        const double t = it->duration == 0.0 ? 1.0 : it->elapsed / it->duration;
        // A straight fade to zero: start 4 and duration 2 give 3 after 0.5, since t is 0.25.
        it->amplitude = static_cast<float>(it->start + (0.0 - it->start) * t);
        // Overlapping shakes do not add up; the largest one counts. The any flag lets the first
        // shake set the value even if it is below zero.
        if (!any || it->amplitude > largest) largest = it->amplitude;
        any = true;
        ++it;
    }
    current.shakeAmplitude = largest;

    apply_camera();
}

void has_3d_t::implement_t::apply_camera() {
    const FieldViewSettings& current = view->current;
    if (current.shakeAmplitude != 0.0f) {
        // The layer's engine stands in for the global one during the call, and the second swap
        // puts both back, the layer's with its sequence moved on.
        std::swap(xor128_global(), private_random());
        ApplyFieldCamera(current);
        std::swap(xor128_global(), private_random());
    } else {
        ApplyFieldCamera(current);
    }
    const FieldPerspective& p = current.perspective;
    graphic_services::D3D_SetPerspective(p.fov, p.aspect, p.nearZ, p.farZ);
    set_default_world();
    if (IDirect3DDevice9* d = device()) d->SetViewport(graphic::default_viewport().get());
    // Comes last because the values derived from the view need the new camera, perspective and
    // viewport in place.
    graphic_services::D3D_RefreshViewValues();
}

// ---- field ----

void has_3d_t::implement_t::release_models() {
    for (CModel*& model : models) {
        if (!model) continue;
        // Release need not destroy the model, as another holder may keep it, so the callback is
        // cut first and cannot fire for this layer later.
        model->part_callback = nullptr;
        model->part_user = nullptr;
        model->Release();
        model = nullptr;
    }
    models.clear();
}

// Replaces the field and its models, then starts the view at the loaded settings. A missing or
// failing loader only changes the return value: the view is still taken over and the layer still
// registered.
bool has_3d_t::implement_t::load_field(const loader_t& loader) {
    release_models();
    CFieldMap* map = scene_services::field().NewFieldMap();
    if (field_map) field_map->Release();
    field_map = map;

    const bool result = loader ? loader(*view, field_map, models) : false;

    const double aspect = core_services::display_aspect();
    if (aspect > 0.0 && aspect < wide_aspect) {
        // A narrower display gets a larger field of view. At 4:3 the factor is (16/9) / (4/3) =
        // 1.333, so 0.6 becomes 0.8.
        view->loaded.perspective.fov = static_cast<float>(view->loaded.perspective.fov * (wide_aspect / aspect));
    }
    view->current = view->loaded;
    // The targets are made from the loaded view itself, so the camera and perspective start with
    // no gap to close.
    view->camera_target = std::make_shared<graphic::raw_camera_t>(graphic::to_raw_camera(view->current.camera));
    view->perspective_target = std::make_shared<_FLDPERS>(graphic::to_fldpers(view->current.perspective));

    // The loop below uses each entry unchecked, so null ones must go first.
    std::erase(models, nullptr);
    for (CModel* model : models) {
        if (!model->HasAnimationController()) continue;
        const HRESULT hr = model->SetAnimation(0);
        // A model whose animation cannot be set is logged and kept.
        if (FAILED(hr)) {
            const char* name = model->Name();
            DebugPrintA("%s: %s \"%s:%s\"", "D3DObject::SetAnimation", GetErrorText(static_cast<DWORD>(hr)),
                        name && *name ? name : "(no name)", "(NULL)");
        }
    }

    // From here the field renderer's callbacks reach this layer, and a layer registered earlier
    // gets no more of them.
    the_registered_layer = this;
    scene_services::set_render_callback(&forward_field_pass);
    return result;
}

// ---- advance ----

void has_3d_t::implement_t::advance(const advance_info& info) {
    step_camera(info.dt);

    std::optional<uint32_t> mask;
    // While something keeps effect_hold alive, the field's models stand still and the effects
    // update under mask 2.
    if (!effect_hold.expired()) {
        mask = 2u;
    } else {
        if (field_map) scene_services::field().AdvanceAllModels(info.dt);
        CProcess* process = owner ? owner->process() : nullptr;
        CProcess* top = CProcess::GetTopProcess();
        // Applies when a process named "Script" other than the owner's is on top; the mask has
        // every bit but the highest.
        if (process && top && top != process && top->name == "Script") mask = 0x7FFFFFFFu;
    }

    scene_services::effects_i& effects = scene_services::effects();
    scene_services::effect_state().frame_step = info.dt;
    // Must follow step_camera, so that the effects see this step's camera.
    effects.RefreshEffectView();
    effects.ApplyEffectLights();
    if (mask) {
        scene_services::effect_state_t& state = scene_services::effect_state();
        // Flag and mask are changed for this one update only and put back, so later users of the
        // shared effect state find their own values.
        const int saved_flag = state.layer_flag;
        const uint32_t saved_mask = state.update_mask;
        state.layer_flag = 1;
        state.update_mask = *mask;
        effects.UpdateAllEffects();
        state.layer_flag = saved_flag;
        state.update_mask = saved_mask;
    } else {
        effects.UpdateAllEffects();
    }
    clear_frame_flags();
}

// ---- frame render ----

void has_3d_t::implement_t::render_pass(int pass) {
    renders.render_all({&graphic::shared_view_snapshot(), pass, frame_number, fog_enabled, false});
}

void has_3d_t::implement_t::render_pass_with_effects(int preset, int pass, int effect_pass, bool field) {
    std::optional<graphic::blend_ex_guard> saved;
    // Only a pass called from the field renderer saves the blend state here; pass_sequence holds
    // one guard around its whole run.
    if (field) graphic::capture_blend_ex(saved.emplace());
    graphic::apply_blend_ex_preset(preset);
    set_default_world();
    render_pass(pass);
    scene_services::effects().DrawEffectPass(effect_pass, full_mask);
}

// The frame without a field map: render passes 0 to 7 in order, with LAYER_BACK between 1 and 2
// and effect passes behind 1, 3, 4 and 5. The shadows list is not drawn on this path.
void has_3d_t::implement_t::pass_sequence(const std::function<void(LAYER)>& layer) {
    graphic::world_transform_guard saved_world;
    graphic::blend_ex_guard saved_blend;
    graphic::capture_blend_ex(saved_blend);
    set_render_state(D3DRS_ALPHABLENDENABLE, 1);
    {
        graphic::world_transform_guard world;
        graphic::render_state_guard z_func(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        graphic::render_state_guard z(D3DRS_ZENABLE, 1);
        // Pass 0 is tested against depth but writes none, so it cannot hide what later passes
        // draw. The guards end with this block.
        graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, 0);
        graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, 0);
        graphic::render_state_guard fog(D3DRS_FOGENABLE, fog_enabled ? 1 : 0);
        render_pass(0);
    }
    // Pass 1 and effect pass 0 are drawn with blending off; it goes on again before the caller's
    // layer function runs.
    set_render_state(D3DRS_ALPHABLENDENABLE, 0);
    render_pass_with_effects(1, 1, 0, false);
    set_render_state(D3DRS_ALPHABLENDENABLE, 1);
    layer(LAYER_BACK);
    graphic::apply_blend_ex_preset(5);
    set_default_world();
    render_pass(2);
    render_pass_with_effects(3, 3, 6, false);
    render_pass_with_effects(1, 4, 2, false);
    render_pass_with_effects(2, 5, 5, false);
    graphic::apply_blend_ex_preset(1);
    set_default_world();
    render_pass(6);
    render_pass(7);
}

void has_3d_t::implement_t::draw(const std::function<void()>& background,
                                 const std::function<void(LAYER)>& layer) {
    effect_layer_scope_t layer_flag;
    graphic::device_state_snapshot_b three_d_scope;
    graphic::blend_ex_guard saved_blend;
    graphic::capture_blend_ex(saved_blend);

    // Applied again for the frame, since the device's transforms may have changed after advance.
    apply_camera();
    const FieldViewSettings& current = view->current;
    ApplyFieldLights(current);
    ApplyAmbient(current);
    set_render_state(D3DRS_SPECULARENABLE, static_cast<DWORD>(current.specularEnable));
    ApplyFog(current);

    graphic::view_snapshot_t& snapshot = graphic::shared_view_snapshot();
    // Taken after apply_camera, so that the objects prepared and drawn below see this frame's
    // camera.
    graphic::refresh_view_snapshot(snapshot);
    ++frame_number;
    renders.prepare_all({&snapshot});
    background();

    DWORD fog = 0;
    // Read back from the device after background, which may have switched fog itself. Without a
    // device, or if the query fails, fog counts as off.
    if (IDirect3DDevice9* d = device(); d && SUCCEEDED(d->GetRenderState(D3DRS_FOGENABLE, &fog))) {
        fog_enabled = fog != 0;
    } else {
        fog_enabled = false;
    }
    scene_services::effects_i& effects = scene_services::effects();
    effects.RefreshEffectView();
    effects.ApplyEffectLights();

    if (field_map) {
        // Kept in the layer because field_pass is reached through a plain function callback that
        // cannot carry it.
        layer_function = layer;
        // The size is taken once and reused while it is set; without a device it is 1280 x 720.
        if (!back_buffer) {
            const D3DApplication& app = graphic_services::d3d();
            back_buffer = app.device ? scene_services::back_buffer_size_t{app.back_buffer_width, app.back_buffer_height}
                                     : scene_services::back_buffer_size_t{1280, 720};
        }
        // Nobody sees an unwatched presentation's field (headless, finishing
        // at once): its models are neither posed nor drawn.
        if (presentation_speed() == 1.0) scene_services::field().RenderField(current, *back_buffer, field_map);
    } else {
        pass_sequence(layer);
    }
    // Runs on both paths, even when RenderField is skipped; LAYER_BACK is drawn only from within
    // the passes.
    layer(LAYER_FRONT);

    {
        // Effect pass 8 goes on top of the finished picture: blended by alpha, with no depth test,
        // fog or lighting.
        graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, 0);
        graphic::render_state_guard alpha_blend(D3DRS_ALPHABLENDENABLE, 1);
        graphic::render_state_guard src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        graphic::render_state_guard dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        graphic::render_state_guard fog_off(D3DRS_FOGENABLE, 0);
        graphic::render_state_guard lighting(D3DRS_LIGHTING, 0);
        graphic::render_state_guard specular(D3DRS_SPECULARENABLE, 0);
        graphic::render_state_guard z(D3DRS_ZENABLE, 0);
        graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, 0);
        set_default_world();
        effects.DrawEffectPass(8, full_mask);
    }
    clear_frame_flags();
}

// Maps the field renderer's stages to this layer's passes; other stages and nonzero phases draw
// nothing. Pass 3 comes at stage 14 here, while pass_sequence draws it before passes 4 and 5.
void has_3d_t::implement_t::field_pass(int pass, int phase) {
    if (phase != 0) return;
    effect_layer_scope_t layer_flag;
    graphic::world_transform_guard saved_world;
    // Stages 1 and 5 are alternatives: shadow_pass picks which one draws this block.
    if ((pass == 1 || pass == 5) && pass == shadow_pass) {
        graphic::render_state_guard alpha_blend(D3DRS_ALPHABLENDENABLE);
        // Shadows come before pass 1 and the back layer, so these are drawn over them.
        if (!shadows.empty()) shadow_pass_draw();
        graphic::apply_blend_ex_preset(1);
        set_render_state(D3DRS_ALPHABLENDENABLE, 0);
        set_default_world();
        render_pass(1);
        scene_services::effects().DrawEffectPass(0, full_mask);
        set_render_state(D3DRS_ALPHABLENDENABLE, 1);
        layer_function(LAYER_BACK);
    } else if (pass == 6) {
        graphic::blend_ex_guard saved;
        graphic::capture_blend_ex(saved);
        // The preset is applied only if the old state was captured and can be put back.
        if (saved.captured) graphic::apply_blend_ex_preset(5);
        render_pass(2);
    } else if (pass == 9) {
        render_pass_with_effects(1, 4, 2, true);
    } else if (pass == 13) {
        render_pass_with_effects(2, 5, 5, true);
    } else if (pass == 14) {
        render_pass_with_effects(3, 3, 6, true);
    } else if (pass == 15) {
        graphic::blend_ex_guard saved;
        graphic::capture_blend_ex(saved);
        graphic::apply_blend_ex_preset(1);
        render_pass(6);
        render_pass(7);
    }
}

void has_3d_t::implement_t::shadow_pass_draw() {
    graphic::blend_ex_guard saved_blend_ex;
    graphic::capture_blend_ex(saved_blend_ex);
    graphic::apply_blend_ex_preset(3);
    graphic::blend_guard saved_blend;
    graphic::capture_blend(saved_blend);
    graphic::apply_blend_preset(6);
    graphic::render_state_guard alpha_blend(D3DRS_ALPHABLENDENABLE, 1);
    graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, 0);
    graphic::render_state_guard z_func(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    graphic::render_state_guard z(D3DRS_ZENABLE, 1);
    graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, 0);
    const render::pass_info_t pass{&graphic::shared_view_snapshot(), 0, frame_number, fog_enabled, false};
    // After an erase the next entry slides into place i, so the index moves on only past a live
    // shadow. Locking keeps the shadow alive while it draws.
    for (size_t i = 0; i < shadows.size();) {
        if (const auto shadow = shadows[i].lock()) {
            shadow->draw(pass);
            ++i;
        } else {
            shadows.erase(shadows.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// ---- debug overlay ----

const char* has_3d_t::implement_t::debug_line(int index) {
    if (index != 0 && index != 1) return nullptr;
    const FieldViewSettings& current = view->current;
    std::ostringstream text;
    text << std::fixed << std::setprecision(6);
    if (index == 0) {
        const FieldCamera& c = current.camera;
        D3DXVECTOR3 eye;
        CameraEye(c, &eye);
        // Angles are kept in radians and shown in degrees: a yaw of 1.570796 prints as about 90.
        text << "At" << "(" << c.targetX << "," << c.targetY << "," << c.targetZ << ")" << "  Axis:"
             << c.yaw * degrees_per_radian << " Angle:" << c.pitch * degrees_per_radian << " Dis:" << c.distance
             << "  Orth" << "(" << eye.x << "," << eye.y << "," << eye.z << ")";
    } else {
        const FieldPerspective& p = current.perspective;
        text << "Fov:" << p.fov * degrees_per_radian << " Aspect:" << p.aspect << " Near:" << p.nearZ
             << " Far:" << p.farZ;
    }
    // The text is stored in the layer because the caller gets a bare pointer; it holds until the
    // same line is asked for again.
    debug_lines[index] = text.str();
    return debug_lines[index].c_str();
}

}  // namespace dunvel::core
