/*
 * Builds the lasting visuals attached to an actor and drives them over time. The factory turns a
 * request's kind into an object which, apart from the emotion marks, is sized from the actor and a
 * table record and handed to the core's advancer list. From there `advance` decides whether time
 * passes, `tick` asks `emit_point` where the actor is now, and the aura either bursts or moves the
 * effect it keeps. Auras hold their actor weakly, so a tick must cope with an actor that is gone.
 */
#include "interface/actors/auras.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/effect.h"
#include "engine/view_snapshot.h"
#include "interface/actors/actor.h"
#include "interface/actors/conditions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::Interface {

namespace auras_detail {

// Infinity minus a finite step is still infinity, so a countdown set to this cannot reach zero
// again.
constexpr double never = std::numeric_limits<double>::infinity();

// The effect layer flag holds the negation of `registered` for one spawn.
class layer_scope_t {
public:
    // `saved_` is initialised before the body runs, so it holds the flag as it was before the
    // change, and the destructor puts that back on leaving the scope, even by an exception.
    explicit layer_scope_t(uint8_t registered) : saved_(InheritLayerFlag()) { SetInheritLayerFlag(registered == 0); }
    ~layer_scope_t() { SetInheritLayerFlag(saved_); }
    layer_scope_t(const layer_scope_t&) = delete;
    layer_scope_t& operator=(const layer_scope_t&) = delete;

private:
    bool saved_;
};

// An aura's destructor does not touch this list, so dead entries are swept out here; otherwise the
// list would grow with each aura enlisted.
void enlist_running(const std::shared_ptr<aura_i>& aura) {
    auto& list = running_auras();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
    list.push_back(aura);
}

// Registers a pulse or resident aura in the core's advancer list and, when
// registered, in the running list.
template <class A>
std::shared_ptr<A> enlist(core::core_t* core, std::shared_ptr<A> aura) {
    // Without a core nothing advances the aura frame by frame, but a registered one still enters
    // the running list and gets time from `tick_running_auras`.
    if (core) core->advancers().push(std::static_pointer_cast<advancer::node_t>(aura));
    if (aura->registered) enlist_running(std::static_pointer_cast<aura_i>(aura));
    return aura;
}

template <class A>
std::shared_ptr<A> make_pulse(core::core_t* core, const std::shared_ptr<actor_t>& actor, std::array<float, 2> params,
                              int32_t key, double period) {
    const aura_size_t size = aura_size(find_singlyinf(key), actor.get());
    return enlist(core, std::make_shared<A>(actor, size, params, period));
}

template <int K, int Id>
std::shared_ptr<base_aura_t> colour_aura(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                         std::array<float, 2> params) {
    // The template arguments are not visible to the shared `emit`, so the colour is copied into
    // `color_index`. Setting it after construction is in time because the first burst comes from a
    // tick.
    auto made = make_pulse<pulse2_aura_t<K, Id>>(core, actor, params, Id, 0.3);
    made->color_index = K;
    return made;
}

// The negated test also sends NaN to 0, and the upper test keeps the cast within range. Fractions
// are cut off: 0.5 gives 127.5 and so 127.
uint8_t clamp_alpha(float alpha) {
    const float v = alpha * 255.0f;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

}  // namespace auras_detail

std::vector<std::weak_ptr<aura_i>>& running_auras() {
    static std::vector<std::weak_ptr<aura_i>> list;
    return list;
}

void tick_running_auras() {
    // A copy: a tick may end an aura and with it an entry.
    const std::vector<std::weak_ptr<aura_i>> list = running_auras();
    // Each aura gets one second of time in small steps, since a pulse aura bursts at most once per
    // tick. The locked pointer keeps it alive through all thirty. `tick` is called directly, so
    // the pause checks in `advance` do not apply.
    for (const auto& entry : list)
        if (const auto live = entry.lock())
            for (int i = 0; i < 30; ++i) live->tick(1.0 / 30.0);
}

aura_size_t aura_size(singlyinf_t record, const actor_t* actor) {
    const float radius = actor ? actor->wide_extent() : 5.0f;
    if (!record) return {radius, 0.0f};
    // A NaN rate means the record's scale is the radius itself; multiplying by it would make the
    // radius NaN. With a rate, an extent of 4 and a rate of 1.5 give 6.
    if (std::isnan(record.scale_rate())) return {record.scale(), record.aura_pull()};
    return {radius * record.scale_rate(), record.aura_pull()};
}

// ------------------------------------------------------------------ aura_t

aura_t::aura_t(const std::shared_ptr<actor_t>& on, aura_size_t size, std::array<float, 2> params)
    : actor(on), size(size), registered(on && on->stoppable ? 1 : 0), params(params) {}

void aura_t::set_parameters(float a, float b) { params = {a, b}; }

// Without a figure the actor's display position is used, with alpha 1 and scale 1. With a figure
// of scale 1, a radius of 3.5 gives a size of 2.
emit_point_t emit_point(const aura_t& aura) {
    emit_point_t out;
    const auto on = aura.actor.lock();
    if (!on) return out;
    const figure_i* figure = on->puppet.get();
    out.alpha = figure ? figure->alpha : 1.0f;
    // Alpha is filled in before this return because a resident aura applies it even when the
    // result is -1.
    if (out.alpha <= 0.25f) {
        out.result = -1;
        return out;
    }
    out.position = figure ? figure->position : on->display;
    out.size = (figure ? figure->scale[2] : 1.0f) * aura.size.radius / 1.75f;
    const float pull = (figure ? figure->height_factor : 0.0f) + aura.size.lift;
    (void)graphic::camera_pull(graphic::shared_view_snapshot(), out.position, out.size, pull);
    out.result = 1;
    return out;
}

// ------------------------------------------------------------ pulse auras

pulse_aura_t::pulse_aura_t(const std::shared_ptr<actor_t>& actor, aura_size_t size, std::array<float, 2> params,
                           double period)
    : aura_t(actor, size, params), advancer::node_t(0), period(period) {}

// The countdown starts at 0, so the first tick bursts. A result of -1 falls through to the reset,
// which keeps the rhythm without a burst.
void pulse_aura_t::tick(double dt) {
    countdown -= dt;
    if (countdown > 0.0) return;
    const emit_point_t at = emit_point(*this);
    if (at.result == 0) {
        countdown = auras_detail::never;
        return;
    }
    if (at.result == 1) {
        const auras_detail::layer_scope_t layer(registered);
        emit(at.position, params, at.size);
    }
    // Overshoot is not carried over: with steps of 1/30 s, a period of 0.075 s bursts on every
    // third tick, 0.1 s apart.
    countdown = period;
}

void pulse_aura_t::advance(const advance_info& info) {
    if (!info.running) return;
    if (registered) {
        const auto on = actor.lock();
        // Returning before `tick` freezes the countdown, so the pulse resumes where it stood. An
        // expired actor goes on to `tick`, which then silences the aura.
        if (on && on->is_stopped()) return;
    }
    tick(info.game_dt);
}

void smoke_aura_t::emit(const D3DXVECTOR3& p, const std::array<float, 2>& v, float size) {
    efEffect::SpawnBlueSparkBurst(p, size * v[0], v[1] * 0.7f);
}

void smoke2_aura_t::emit(const D3DXVECTOR3& p, const std::array<float, 2>& v, float size) {
    efEffect::SpawnBlueSparkBurst(D3DXVECTOR3(p.x, p.y, p.z - 1.0f), size * v[0], v[1] * 0.7f);
}

void watery_aura_t::emit(const D3DXVECTOR3& p, const std::array<float, 2>& v, float size) {
    efEffect::SpawnBlueSparks(p, size * v[0], v[1] * 1.2f);
}

void red_aura_t::emit(const D3DXVECTOR3& p, const std::array<float, 2>& v, float size) {
    efEffect::SpawnOrangeSparks(p, size * v[0], v[1] * 1.2f);
}

void evasion_aura_t::emit(const D3DXVECTOR3& p, const std::array<float, 2>& v, float size) {
    efEffect::SpawnBlueWhiteSparks(p, size * v[0], v[1] * 1.2f);
}

// `element` is filled in by the factory after construction, as the inherited constructor does not
// take it.
void element_aura_t::emit(const D3DXVECTOR3& p, const std::array<float, 2>& v, float size) {
    efEffect::SpawnTypedSparks(p, element, size * v[0], v[1] * 1.2f);
}

void pulse2_aura_t<0, 0>::emit(const D3DXVECTOR3& p, const std::array<float, 2>& v, float size) {
    efEffect::SpawnColoredSparks(p, color_index, size * v[0], v[1] * 1.2f);
}

// ---------------------------------------------------------- resident aura

resident_aura_t::resident_aura_t(const std::shared_ptr<actor_t>& actor, singlyinf_t record, aura_size_t size,
                                 std::array<float, 2> params)
    : aura_t(actor, size, params), advancer::node_t(0), record(record) {}

// The aura owns `effect` through a raw pointer, so it has to be deleted here.
resident_aura_t::~resident_aura_t() { drop_effect(); }

void resident_aura_t::start() {
    if (!record) return;
    const emit_point_t at = emit_point(*this);
    if (at.result == 0) return;
    // For a figure too faint to emit (-1), the effect is still made, with scale 0 at the origin;
    // `tick` places and sizes it once the result is 1. Giving up here would leave the aura silent
    // for good.
    const float scale = (at.result == 1 ? at.size : 0.0f) * params[0];
    EffectParam param;
    param.number = record.effect();
    param.position = at.result == 1 ? at.position : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    param.scale = D3DXVECTOR3(scale, scale, scale);
    CEffect* made = nullptr;
    {
        const auras_detail::layer_scope_t layer(registered);
        made = play_effect_by_number(param);
    }
    drop_effect();
    effect = made;
    if (!effect) return;
    // Read at the start, because a later loss of this flag is how `tick` learns that the table has
    // finished with the effect.
    effect_registered = (effect->flags & CEffect::flag_registered) ? 1 : 0;
    // The table unregisters a finished effect it keeps instead of deleting it.
    effect->flags |= CEffect::flag_keep;
    effect->SetParam2(auras_detail::clamp_alpha(at.alpha));
}

void resident_aura_t::drop_effect() {
    delete effect;
    effect = nullptr;
}

void resident_aura_t::tick(double dt) {
    if (!effect) return;
    // The table has let go of an effect it used to step, so it is over. Both this branch and the
    // next return at once, since `effect` is null after the drop.
    if (effect_registered && !(effect->flags & CEffect::flag_registered)) {
        drop_effect();
        return;
    }
    const emit_point_t at = emit_point(*this);
    if (at.result == 0) {
        drop_effect();
        return;
    }
    // Alpha is updated even when the result is -1, so the effect keeps fading with the figure
    // (0.25 gives 63) while its position and size stay as they were.
    effect->SetParam2(auras_detail::clamp_alpha(at.alpha));
    if (at.result == 1) {
        D3DXVECTOR3 position = at.position;
        effect->SetPosition(&position.x);
        effect->SetParam1(at.size * params[0]);
    }
    // The table does not step this effect, so its time is added here and a false `Update` ends it.
    if (!effect_registered) {
        effect->elapsed += dt;
        if (!effect->Update(dt)) drop_effect();
    }
}

void resident_aura_t::advance(const advance_info& info) {
    if (!info.running) return;
    double dt = info.game_dt;
    if (!effect_registered && registered) {
        const auto on = actor.lock();
        // A zero step stops the effect's own time but still lets `tick` follow the actor's
        // position and alpha; returning would leave those stale.
        if (on && on->is_stopped()) dt = 0.0;
    }
    tick(dt);
}

// ------------------------------------------------------- emotion-mark aura

void manpu_aura_t::set_parameters(float a, float b) {
    if (a == params[0] && b == params[1]) return;
    params = {a, b};
    // The marks read `width` each time they are placed over the actor, so the new value shows at
    // the next such `prepare`.
    if (mark_images) mark_images->width = a;
}

// The aura itself is not enlisted, as it has no tick; the marks are enlisted by `make_manpu` and
// take their width from `params[0]`.
std::shared_ptr<angry_aura_t> make_angry_aura(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                              std::array<float, 2> params) {
    auto made = pre_shared::make<angry_aura_t>(actor, aura_size_t{1.0f, 0.0f}, params);
    made->mark_images = make_manpu(core, actor, {1019, 1020}, params.data());
    return made;
}

// ---------------------------------------------------------------- factory

std::shared_ptr<base_aura_t> make_aura(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                       const aura_request_t& request) {
    const std::array<float, 2> p{request.a, request.b};
    const auto element = [&](int32_t value) {
        auto made = auras_detail::make_pulse<element_aura_t>(core, actor, p, 98, 0.1);
        made->element = value;
        return std::static_pointer_cast<base_aura_t>(made);
    };
    switch (request.kind) {
        case 1: return auras_detail::make_pulse<smoke_aura_t>(core, actor, p, 33, 0.1);
        case 2: return auras_detail::make_pulse<watery_aura_t>(core, actor, p, 36, 0.1);
        case 3: return auras_detail::make_pulse<smoke2_aura_t>(core, actor, p, 37, 0.1);
        case 4: {
            const singlyinf_t record = find_singlyinf(38);
            auto made = std::make_shared<twinkle_aura_t>(actor, record, aura_size(record, actor.get()), p);
            // `start` has to run before the first tick, because a tick with no effect does nothing
            // and does not try again.
            made->start();
            return auras_detail::enlist(core, std::move(made));
        }
        case 5: return auras_detail::make_pulse<red_aura_t>(core, actor, p, 90, 0.075);
        case 6: return auras_detail::colour_aura<4, 91>(core, actor, p);
        case 7: return auras_detail::colour_aura<1, 92>(core, actor, p);
        case 8: return make_angry_aura(core, actor, p);
        case 9: return auras_detail::colour_aura<3, 93>(core, actor, p);
        case 10: return auras_detail::colour_aura<2, 94>(core, actor, p);
        case 11: return auras_detail::colour_aura<6, 95>(core, actor, p);
        case 12: return auras_detail::colour_aura<7, 96>(core, actor, p);
        case 13: return auras_detail::make_pulse<evasion_aura_t>(core, actor, p, 97, 0.15);
        case 21: return element(12);
        default:
            // Kinds 14 to 20 map to elements 0 to 6, so 17 gives 3; 21 falls outside that run and
            // has its own case. Kind 0 and unknown kinds get no aura.
            if (request.kind >= 14 && request.kind <= 20) return element(request.kind - 14);
            return nullptr;
    }
}

}  // namespace dunvel::Interface
