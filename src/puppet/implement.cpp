/*
 * Builds, copies, steps and places the figures of the scene, and implements the owning handle that
 * outside code keeps. A figure is constructed first and registered afterwards; from then on the
 * advance list drives its motion and body, and the render list calls prepare before render.
 * Placement merges the shared modifiers into one colour and alpha, derives the world position and
 * sort depth, pulls the drawn point toward the camera and hands the result to the body. Modifier
 * lists, passives and inversion requests hold weak references, so a released value drops out when
 * the list is next read.
 */
#include "puppet/implement.h"

#include "engine/core.h"
#include "engine/graphic.h"
#include "engine/ptr_container.h"
#include "engine/view_snapshot.h"
#include "puppet/effect_body.h"
#include "puppet/events.h"
#include "puppet/figure_table.h"
#include "puppet/shadow.h"

#include <algorithm>
#include <cmath>

namespace dunvel::puppet {

namespace {

// Calls the figure's render callback, which the body holds by address.
bool call_render_callback(void* context, const render_callback_param_t& param) {
    // The context is the address of the figure's own std::function member, so an empty callback
    // has to be tested here; it counts as not handled.
    const auto* callback = static_cast<const figure_render_callback_t*>(context);
    return *callback && (*callback)(param);
}

// Brightness can only darken: 1 or more returns the channel unchanged, so a result never exceeds
// its input. The added 0.5 rounds to nearest, so 201 at brightness 0.5 gives 100.5 + 0.5 = 101.
int scale_channel(int channel, float brightness) {
    if (brightness >= 1.0f) return channel;
    if (brightness <= 0.0f) return 0;
    return static_cast<int>(static_cast<float>(channel) * brightness + 0.5f);
}

}  // namespace

// ------------------------------------------------------------- construction

implement_t::implement_t(puppet_t* owner, core::core_t* core, figure_scene_t* scene, char kind, const string_t& name,
                         float scale, bool quick_turn)
    : advancer::node_t(advance_priority), render::node_t(1.0f) {
    // Must come first, because create_holder reads the mesh flag and suffix style from the record
    // that attach looks up.
    attach(owner, core, scene, kind, name, scale);
    body = create_holder(kind, name, quick_turn, figure->mesh_flag, figure->suffix_style, this);
    add_default_passives();
}

implement_t::implement_t(puppet_t* owner, core::core_t* core, figure_scene_t* scene, char kind, const string_t& name,
                         float scale, std::unique_ptr<holder_t> given_body)
    : advancer::node_t(advance_priority), render::node_t(1.0f) {
    attach(owner, core, scene, kind, name, scale);
    body = std::move(given_body);
    add_default_passives();
}

implement_t::implement_t(puppet_t* owner, core::core_t* core, figure_scene_t* scene, char kind, const string_t& name,
                         float scale, int number, bool own_layer, int variant, float value, float value2)
    : advancer::node_t(advance_priority), render::node_t(1.0f) {
    attach(owner, core, scene, kind, name, scale);
    body = std::make_unique<effect_t>(number, own_layer, variant, value, value2);
    invert_counter = 0;
}

// Leaves body empty and owner null; clone() fills in the body, and the handle that later wraps the
// copy becomes its owner.
implement_t::implement_t(clone_tag_t, const implement_t& source)
    : advancer::node_t(advance_priority), render::node_t(1.0f) {
    scene = source.scene;
    core = source.core;
    kind = source.kind;
    scale = source.scale;
    table = source.table;
    figure = source.figure;
    invert_counter = 0;
}

implement_t::~implement_t() = default;

void implement_t::attach(puppet_t* owner_handle, core::core_t* owner_core, figure_scene_t* owner_scene,
                         char kind_letter, const string_t& name, float figure_scale) {
    owner = owner_handle;
    core = owner_core;
    scene = owner_scene;
    kind = kind_letter;
    scale = figure_scale;
    // The record pointer below points into this table, so the figure keeps a shared reference to
    // the table for as long as it lives.
    table = shared_t::instance();
    figure = &table->find(kind_letter, name);
}

// The figure stores both handles itself, since the passive list holds only weak references and the
// defaults would otherwise expire at once. As signed values the ids are the two lowest an int32_t
// can hold.
void implement_t::add_default_passives() {
    basic_handle = add_passive("BASIC", nullptr, static_cast<int32_t>(0x80000000u), 1);
    stand_handle = add_passive("STAND", nullptr, static_cast<int32_t>(0x80000001u), 1);
}

void implement_t::register_nodes() {
    // Throws unless a shared_ptr already owns the figure, which is why registration is a separate
    // call and not part of the constructors.
    const std::shared_ptr<implement_t> self = shared_from_this();
    if (core) core->advancers().push(self);
    if (scene && scene->renders) scene->renders->push(self);
}

std::shared_ptr<implement_t> implement_t::clone() {
    // The body is copied before anything else, so a body that cannot be copied ends the call
    // without a half-made figure.
    std::unique_ptr<holder_t> copied = body ? body->clone() : nullptr;
    if (!copied) return nullptr;
    // The tagged constructor is private, which rules out make_shared here.
    std::shared_ptr<implement_t> c(new implement_t(clone_tag_t{}, *this));
    c->body = std::move(copied);
    c->colour = colour;
    c->brightness = brightness;
    c->alpha_factor = alpha_factor;
    // Copying a list copies its weak references, so the requester's one handle acts on both
    // figures and releasing it ends the effect on both.
    if (colour_list) c->colour_list = std::make_unique<modifier_list_t<D3DXCOLOR>>(*colour_list);
    if (brightness_list) c->brightness_list = std::make_unique<modifier_list_t<float>>(*brightness_list);
    if (alpha_list) c->alpha_list = std::make_unique<modifier_list_t<double>>(*alpha_list);
    c->alpha = alpha;
    c->offset = offset;
    c->base_position = base_position;
    c->position = position;
    c->scale_x = scale_x;
    c->scale_y = scale_y;
    c->sx = sx;
    c->sy = sy;
    c->pull = pull;
    c->pull_base = pull_base;
    c->pull_default = pull_default;
    c->pull_motion = pull_motion;
    c->pull_extra = pull_extra;
    c->body_param = body_param;
    if (pull_override_list) c->pull_override_list = std::make_unique<std::vector<std::weak_ptr<float>>>(*pull_override_list);
    if (pull_add_list) c->pull_add_list = std::make_unique<std::vector<std::weak_ptr<float>>>(*pull_add_list);
    c->basic_handle = basic_handle;
    c->stand_handle = stand_handle;
    c->passives = passives;
    c->passives_dirty = false;
    c->invert_counter = 0;
    // The shadow is made anew from the source's values instead of shared, so each figure moves and
    // fades its own.
    if (shadow) c->set_shadow(&shadow->offset.x, shadow->size, shadow->opacity);
    // Forced, and done last: the copy has no motion in progress, and its passives and body have to
    // be in place before one can be chosen.
    c->rebuild_passives(true);
    return c;
}

// ------------------------------------------------------------ points, inversion

std::unique_ptr<locater_t> implement_t::get_locater(const string_t& name) {
    // Locking the weak reference yields null for a figure not yet owned by a shared_ptr, where
    // shared_from_this would throw.
    if (name.empty() || !body) return nullptr;
    return body->locater(weak_from_this().lock(), name);
}

std::unique_ptr<locater_t> implement_t::locater(int number) {
    if (number < 0 || !figure || static_cast<size_t>(number) >= figure->locater_names.size()) return nullptr;
    return get_locater(figure->locater_names[static_cast<size_t>(number)]);
}

void implement_t::push_invert(const std::shared_ptr<bool>& request) {
    while (!invert_requests.empty() && invert_requests.back().expired()) invert_requests.pop_back();
    // A null request therefore only trims expired entries from the end of the list.
    if (!request) return;
    invert_requests.push_back(request);
    // The wrap goes from 0xFFFFFFFF to 1, so the counter never returns to 0, the value that effect
    // figures and copies start with.
    invert_counter = invert_counter == 0xFFFFFFFFu ? 1u : invert_counter + 1u;
}

// The newest live request wins even when it holds false: with true, false and an expired entry,
// the last is popped and the answer is false. Expired entries further forward stay until they
// reach the end.
bool implement_t::is_inverted() {
    while (!invert_requests.empty()) {
        if (const std::shared_ptr<bool> newest = invert_requests.back().lock()) return *newest;
        invert_requests.pop_back();
    }
    return false;
}

bool implement_t::on_model_render(bool begin, int pass, uint32_t value1, uint32_t value2) {
    if (!owner) return false;
    // Every call with an owner drops the states of the call before, so those made at the beginning
    // of a pass last only until its closing call.
    inversion_states.reset();
    // A callback that answers true takes over the pass, and no inversion states are made for it.
    if (render_callback && render_callback(model_render_callback_param_t(owner, begin, pass, value1, value2)))
        return true;
    const bool inverted_pass = (pass >= 1 && pass <= 3) || (pass >= 8 && pass <= 11);
    if (begin && inverted_pass && is_inverted()) inversion_states = std::make_unique<graphic::stage_states_t>();
    return false;
}

// ----------------------------------------------------------------- per frame

void implement_t::advance(const advance_info& info) {
    if (!info.running) return;
    recompute_modifier();
    // The countdown stands still while a motion that returns to the passives is playing. The
    // negated test below also ends it if the value is not a number.
    if (v_passive && !(playing && playing->returns_to_passives)) {
        v_passive->countdown -= info.dt;
        if (!(v_passive->countdown > 0.0)) v_passive.reset();
    }
    const double dt = info.dt;
    if (body && body->is_3d() && dt > body_step) {
        // Splits a long frame into equal steps no longer than body_step: 0.05 s gives ceil(2.5) =
        // 3 steps of about 0.0167 s. Motion and body are stepped together, so events fall between
        // the short body steps.
        const int n = std::max(1, static_cast<int>(std::ceil(dt / body_step)));
        const double step = dt / n;
        for (int i = 0; i < n; ++i) advance_step(step);
    } else {
        advance_step(dt);
    }
}

void implement_t::advance_step(double dt) {
    // Held here: an event or part may start another motion, which replaces
    // `playing` while this one is still being stepped.
    if (const std::shared_ptr<playing_t> current = playing) current->advance(dt, *this);
    // Only the front passive is checked, so one that expires further back causes no rebuild here.
    // A motion that will return to the passives is left to finish first.
    if (!passives_dirty && (!playing || !playing->returns_to_passives) && !passives.empty() &&
        passives.front().expired())
        rebuild_passives(false);
    if (body) body->advance(dt);
}

const graphic::view_snapshot_t& implement_t::view_of(const render::prepare_info_t* context) const {
    // Calls from outside the render walk pass no context and use the shared snapshot.
    return context && context->view ? *context->view : graphic::shared_view_snapshot();
}

void implement_t::update_appearance(const render::prepare_info_t* context) {
    if (colour_list) colour = combine_colour(colour_list);
    if (brightness_list) brightness = combine_brightness(brightness_list);
    if (alpha_list) alpha_factor = combine_alpha(alpha_list);

    const bool visible = alpha_factor > 0.0f;
    // Skips only from the second hidden frame on. The first one runs through, so the body still
    // receives an update with alpha 0.
    if (!was_visible && !visible) {
        alpha = 0;
        return;
    }
    was_visible = visible;
    const int previous = alpha;
    alpha = static_cast<int>(colour >> 24);
    // Rounds to nearest: 255 at a factor of 0.5 becomes 128.
    if (alpha_factor < 1.0f) alpha = static_cast<int>(static_cast<float>(alpha) * alpha_factor + 0.5f);
    if (alpha == 0 && previous == 0) return;

    const int r = scale_channel(static_cast<int>((colour >> 16) & 0xFF), brightness);
    const int g = scale_channel(static_cast<int>((colour >> 8) & 0xFF), brightness);
    const int b = scale_channel(static_cast<int>(colour & 0xFF), brightness);
    const D3DCOLOR drawn_colour = (static_cast<uint32_t>(alpha & 0xFF) << 24) | (static_cast<uint32_t>(r) << 16) |
                                  (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);

    sx = scale * scale_x;
    sy = scale * scale_y;
    // There is no scale for depth, so the z offset follows the horizontal one.
    position = base_position + D3DXVECTOR3(offset.x * sx, offset.y * sy, offset.z * sx);

    const graphic::view_snapshot_t& view = view_of(context);
    D3DXVECTOR3 screen;
    const D3DXMATRIX view_matrix(view.captured.view);
    const D3DXMATRIX projection(view.captured.projection);
    // The position is already in world space, hence no world matrix.
    D3DXVec3Project(&screen, &position, &view.captured.viewport, &projection, &view_matrix, nullptr);
    // A view never captured projects to no number; the order then stays.
    if (std::isfinite(screen.z) && screen.z != depth) {
        depth = screen.z;
        // Bumped only when the depth really changed, so a figure at rest does not signal a new
        // order.
        ptr_container::bump(render::change_counter);
    }

    if (pull_extra != 0.0f) {
        if (!second_placement) second_placement = std::make_unique<second_placement_t>();
        *second_placement = {sy * offset.y, sx, sy, position};
    } else {
        second_placement.reset();
    }

    D3DXVECTOR3 drawn = position;
    float factor = 1.0f;
    // The offset's height is taken off the pull: sy 2, pull 1 and offset.y 0.25 give 2 - 0.5 =
    // 1.5. A figure raised beyond its pull is clamped to 0 and not moved.
    const float d = std::max(0.0f, sy * pull - sy * offset.y);
    if (d != 0.0f) graphic::camera_pull(view, drawn, factor, d);
    const float drawn_position[3] = {drawn.x, drawn.y, drawn.z};
    const float drawn_scale[2] = {sx * factor, sy * factor};
    if (body) body->update(context, drawn_position, drawn_scale, 0, 0, body_param, drawn_colour);

    if (shadow) {
        // The shadow gets the position before the pull, and only prepare applies it.
        shadow->pending_position = position;
        shadow->pending_scale = sx;
    }
}

void implement_t::prepare(const render::prepare_info_t& context) {
    update_appearance(&context);
    if (!shadow) return;
    // Set even at 0 so that the shadow vanishes with the figure; its placement is skipped then, as
    // the pending values may be old.
    shadow->set_alpha(alpha);
    if (alpha > 0) {
        const float at[3] = {shadow->pending_position.x, shadow->pending_position.y, shadow->pending_position.z};
        shadow->update(at, shadow->pending_scale);
    }
}

void implement_t::render(const render::pass_info_t& pass) {
    if (body) body->draw(pass, alpha, *this);
}

bool implement_t::has_second() const { return second_placement != nullptr; }

void implement_t::second(D3DXVECTOR3* out_position, float* out_scale_x, float* out_scale_y) const {
    // The outputs stay untouched in this case, so callers ask has_second first.
    if (!second_placement) return;
    D3DXVECTOR3 at = second_placement->position;
    float factor = 1.0f;
    // Same rule as the main pull with pull_extra added: (0.5 + 1) * 2 - 0.5 = 2.5. The height was
    // already scaled when stored.
    const float d = std::max(0.0f, (pull_extra + pull) * second_placement->sy - second_placement->h);
    if (d != 0.0f) graphic::camera_pull(graphic::shared_view_snapshot(), at, factor, d);
    *out_position = at;
    *out_scale_x = second_placement->sx * factor;
    *out_scale_y = second_placement->sy * factor;
}

// -------------------------------------------------------------------- handle

puppet_t::puppet_t(figure_scene_t* scene, char kind, const string_t& name, float scale, bool quick_turn)
    : figure(std::make_shared<implement_t>(this, scene ? scene->core : nullptr, scene, kind, name, scale,
                                           quick_turn)),
      raw(figure.get()) {
    figure->register_nodes();
}

puppet_t::puppet_t(figure_scene_t* scene, int number, bool own_layer, int variant, float scale, float value,
                   float value2, bool unregistered) {
    string_t name;
    string_format(name, ".EFFECT_%d", number);
    figure = std::make_shared<implement_t>(this, scene ? scene->core : nullptr, scene, 'E', name, scale, number,
                                           own_layer, variant, value, value2);
    raw = figure.get();
    if (!unregistered) figure->register_nodes();
}

// Reading figure for raw relies on figure being declared before raw in the class, since members
// are initialised in that order.
puppet_t::puppet_t(std::shared_ptr<implement_t> made) : figure(std::move(made)), raw(figure.get()) {
    if (raw) raw->owner = this;
}

puppet_t::~puppet_t() {
    // The figure is shared and can outlive its handle. The comparison keeps an old handle from
    // clearing an owner that has since taken over.
    if (raw && raw->owner == this) raw->owner = nullptr;
}

std::shared_ptr<puppet_t> puppet_t::clone() const {
    std::shared_ptr<implement_t> copy = raw ? raw->clone() : nullptr;
    if (!copy) return nullptr;
    copy->register_nodes();
    return std::make_shared<puppet_t>(std::move(copy));
}

void puppet_t::set_render_callback(figure_render_callback_t callback) {
    raw->render_callback = std::move(callback);
    // The body gets the member's address, not a copy, so a later callback is stored in the same
    // place.
    if (raw->body) raw->body->notify(raw, &call_render_callback, &raw->render_callback);
}

void puppet_t::advance_body(double dt) {
    if (raw->body) raw->body->advance(dt);
    // Without a context this stores the shadow's pending values but does not move the shadow.
    raw->update_appearance(nullptr);
}

}  // namespace dunvel::puppet
