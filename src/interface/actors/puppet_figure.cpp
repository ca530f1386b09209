/*
 * Puts figures of the puppet engine behind the screen's figure interface. The screen writes
 * placement into plain fields, which reach the engine's figure only when push_placement copies
 * them: before each drawing, in recompute and before a body step. Most other calls go straight to
 * the puppet or its raw figure. The factory builds a scene, an engine figure and a puppet around
 * it, then wraps them in a puppet_figure_t, which links itself to the engine figure as the source
 * of its placement until it is destroyed.
 */
#include "interface/actors/puppet_figure.h"

#include "engine/core.h"
#include "engine/has_3d.h"
#include "puppet/events.h"

#include <limits>
#include <utility>

namespace dunvel::Interface {

namespace {

// The engine's figure of a screen figure: before each drawing it takes the
// placement the screen wrote into the seam's fields since.
class screen_implement_t final : public puppet::implement_t {
public:
    using implement_t::implement_t;
    void prepare(const render::prepare_info_t& context) override {
        if (source) source->push_placement(*this);
        implement_t::prepare(context);
    }
    const puppet_figure_t* source = nullptr;
};

}  // namespace

motion_timing_t motion_timing_of(const puppet::anime_timing_t& timing) {
    motion_timing_t values;
    values.times = {timing.l_value, timing.h_time, timing.d_time, timing.length};
    values.flag = timing.has_hd;
    return values;
}

puppet_figure_t::puppet_figure_t(std::shared_ptr<puppet::figure_scene_t> scene,
                                 std::shared_ptr<puppet::puppet_t> puppet)
    : scene_(std::move(scene)), puppet_(std::move(puppet)) {
    // The fields start from the engine figure's own values; otherwise the first push_placement
    // would overwrite those with the fields' defaults. The puppet must have a raw figure here, as
    // it is used without a check.
    const puppet::implement_t& raw = *puppet_->raw;
    kind = static_cast<char>(raw.kind);
    position = raw.base_position;
    offset = raw.offset;
    scale[0] = raw.scale_x;
    scale[1] = raw.scale_y;
    if (auto* own = dynamic_cast<screen_implement_t*>(puppet_->raw)) own->source = this;
}

// Clearing source keeps a later prepare from reading fields of a destroyed object; the engine
// figure then draws with the placement last pushed.
puppet_figure_t::~puppet_figure_t() {
    // The engine's lists may keep the figure a moment longer.
    if (auto* own = dynamic_cast<screen_implement_t*>(puppet_->raw)) own->source = nullptr;
}

void puppet_figure_t::push_placement(puppet::implement_t& raw) const {
    raw.base_position = position;
    raw.offset = offset;
    raw.scale_x = scale[0];
    raw.scale_y = scale[1];
}

bool puppet_figure_t::has_body() const {
    const puppet::implement_t* raw = puppet_->raw;
    return raw && raw->body && raw->body->body_loaded();
}

void puppet_figure_t::recompute() {
    puppet::implement_t& raw = *puppet_->raw;
    push_placement(raw);
    // An alpha of exactly 1 needs no modifier. Going from 1 to 0.5 pushes one, going on to 0.25
    // rewrites the same value in place instead of stacking a second fade, and going back to 1 lets
    // it go.
    if (alpha != 1.0f) {
        if (!alpha_modifier_) alpha_modifier_ = puppet_->push_modifier(alpha);
        *alpha_modifier_ = alpha;
    } else {
        alpha_modifier_.reset();
    }
    raw.update_appearance(nullptr);
}

float puppet_figure_t::figure_value() const { return puppet_->raw->pull_default; }

void puppet_figure_t::set_base_values(float a, float b) { puppet_->raw->set_base_values(a, b); }

std::shared_ptr<void> puppet_figure_t::add_passive(const string_t& name, int32_t id, bool flag) {
    return puppet_->add_passive(name, id, flag ? 1 : 0);
}

bool puppet_figure_t::play_motion(const string_t& name, double min_duration) {
    return puppet_->play_motion(name, min_duration).started;
}

bool puppet_figure_t::has_motion() const { return puppet_->raw->playing != nullptr; }

// False both when nothing plays and when the motion playing does not return to the passives;
// run_t::begin tries a fitted run only in these cases.
bool puppet_figure_t::motion_played() const {
    const auto& playing = puppet_->raw->playing;
    return playing && playing->returns_to_passives;
}

double puppet_figure_t::motion_length(const string_t& name) { return puppet_->motion_length(name); }

std::optional<anime_t> puppet_figure_t::find_anime(const string_t& name, bool is_passive) {
    puppet::implement_t::anime_inf_t& motion = puppet_->raw->find_anime(name, is_passive);
    // The map keeps its elements in place, so a pointer handed out earlier stays valid while this
    // figure lives. Asking again for a name refreshes that same record, and since the key is the
    // name alone, passive and other lookups of one name share it.
    motion_timing_t& kept = timings_[name];
    kept = motion_timing_of(motion);
    return anime_t{motion.length, &kept};
}

std::shared_ptr<double> puppet_figure_t::push_modifier(double value) { return puppet_->push_modifier(value); }

void puppet_figure_t::adopt_modifiers(figure_i& old) {
    auto* from = dynamic_cast<puppet_figure_t*>(&old);
    // A figure of another type has no list to read here, and adopting from itself would enter each
    // live value a second time.
    if (!from || from == this) return;
    const auto live = puppet::live_values(from->puppet_->raw->alpha_list);
    if (live.empty()) return;
    auto& list = puppet_->raw->alpha_list;
    if (!list) list = std::make_unique<puppet::modifier_list_t<double>>();
    for (const auto& value : live) list->values.push_back(value);
    list->bump();
}

std::shared_ptr<D3DXCOLOR> puppet_figure_t::push_tint(const D3DXCOLOR& tint) {
    auto made = std::make_shared<D3DXCOLOR>(tint);
    puppet_->push_modifier_a({made});
    return made;
}

std::shared_ptr<float> puppet_figure_t::clip_below_floor() {
    puppet::implement_t& raw = *puppet_->raw;
    // The motion's own pull no longer lifts the body; the clip's 0 rules.
    raw.pull_motion = std::numeric_limits<float>::quiet_NaN();
    // The engine's list holds this value weakly, so the caller must keep the returned pointer for
    // as long as the clip is to last. It is entered before recompute_modifier so that the new pull
    // already counts there.
    auto made = std::make_shared<float>(0.0f);
    if (!raw.pull_override_list) raw.pull_override_list = std::make_unique<std::vector<std::weak_ptr<float>>>();
    raw.pull_override_list->push_back(made);
    raw.recompute_modifier();
    return made;
}

void puppet_figure_t::push_invert(const std::shared_ptr<bool>& request) { puppet_->raw->push_invert(request); }

namespace {

class locater_point_t final : public figure_point_i {
public:
    explicit locater_point_t(std::unique_ptr<puppet::locater_t> locater) : locater_(std::move(locater)) {}
    D3DXVECTOR3 position() override { return *locater_->position(); }

private:
    std::unique_ptr<puppet::locater_t> locater_;
};

}  // namespace

std::unique_ptr<figure_point_i> puppet_figure_t::point(int32_t number) {
    std::unique_ptr<puppet::locater_t> found = puppet_->raw->locater(number);
    if (!found) return nullptr;
    return std::make_unique<locater_point_t>(std::move(found));
}

void puppet_figure_t::advance_body(double step) {
    push_placement(*puppet_->raw);
    puppet_->advance_body(step);
}

void puppet_figure_t::resolve_locater(const D3DXVECTOR3& at) { locater_ = at; }

void puppet_figure_t::set_render_hook(render_hook_t hook) {
    // An empty hook removes the callback; wrapped in the lambda below it would be called at
    // drawing time with nothing behind it.
    if (!hook) {
        puppet_->set_render_callback({});
        return;
    }
    puppet_->set_render_callback([hook = std::move(hook)](const puppet::render_callback_param_t& param) {
        return hook(render_hook_param_t{param.begin});
    });
}

std::shared_ptr<figure_i> puppet_figure_t::clone() const {
    std::shared_ptr<puppet::puppet_t> copy = puppet_->clone();
    if (!copy) return nullptr;
    auto made = std::make_shared<puppet_figure_t>(scene_, std::move(copy));
    // The constructor took its placement from the copied engine figure, which may lag behind
    // fields written since the last push, so the current ones are copied over it. The alpha
    // modifier, the timing records and the locater point are not taken along: the copy's next
    // recompute makes its own modifier if alpha is not 1.
    made->position = position;
    made->offset = offset;
    made->yaw = yaw;
    made->tilt = tilt;
    made->threshold = threshold;
    for (int i = 0; i < 3; ++i) made->scale[i] = scale[i];
    made->height_factor = height_factor;
    made->alpha = alpha;
    made->kind = kind;
    return made;
}

namespace {

std::shared_ptr<puppet::figure_scene_t> scene_of(core::core_t* core) {
    auto scene = std::make_shared<puppet::figure_scene_t>();
    scene->core = core;
    // Without a core or a 3D layer the scene is still made, with its render and shadow members
    // left at their defaults, so callers need no null check.
    if (core::has_3d_t* layer = core ? core->three_d() : nullptr) {
        scene->renders = layer->renders;
        scene->shadows = layer->shadows;
    }
    return scene;
}

}  // namespace

std::shared_ptr<figure_i> puppet_figures_t::make(core::core_t* core, const figure_request_t& request) {
    auto scene = scene_of(core);
    // The engine figure gets the scene as a bare pointer; the shared pointer moved into the
    // puppet_figure_t below is what keeps the scene alive for it.
    auto figure = std::make_shared<screen_implement_t>(nullptr, scene->core, scene.get(), request.kind,
                                                        string_t(request.path), request.scale, request.quick_turn);
    // A figure left out of the live registry is neither advanced nor drawn.
    if (!request.not_live) figure->register_nodes();
    auto made = std::make_shared<puppet::puppet_t>(std::move(figure));
    return std::make_shared<puppet_figure_t>(std::move(scene), std::move(made));
}

std::shared_ptr<figure_i> puppet_figures_t::make_effect(core::core_t* core, const effect_figure_request_t& request) {
    auto scene = scene_of(core);
    string_t name;
    string_format(name, ".EFFECT_%d", request.number);
    auto figure = std::make_shared<screen_implement_t>(nullptr, scene->core, scene.get(), 'E', name, request.scale,
                                                        request.number, request.own_layer, 0, request.value,
                                                        request.value2);
    if (!request.not_live) figure->register_nodes();
    auto made = std::make_shared<puppet::puppet_t>(std::move(figure));
    return std::make_shared<puppet_figure_t>(std::move(scene), std::move(made));
}

figure_factory_i& puppet_figures() {
    static puppet_figures_t figures;
    return figures;
}

}  // namespace dunvel::Interface
