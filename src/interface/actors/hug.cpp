/*
 * Runs the state machine that lifts a carried actor's figure, keeps it by its carrier and sets it
 * down again. begin_hug and hug_now build a hug through make_hug, which hands it to the core's
 * render, advancer and keep-alive lists. From then on advance counts the time and prepare turns it
 * into a position, moving the state from lifting to held and from putting_down to done. end starts
 * the descent, and the advance that finds done gives the figure its own values back and removes
 * the hug.
 */
#include "interface/actors/hug.h"

#include "engine/core.h"
#include "engine/float_math.h"
#include "engine/graphic.h"
#include "engine/has_3d.h"
#include "interface/implement.h"

#include <cmath>

namespace dunvel::Interface {

namespace hug_arc {

constexpr float pi = 3.14159265f;
constexpr double phase = 0.3;

// 12 f (1 - f) written around u = f + 1: 0 at both ends, 3 in the middle.
float arc(float f) {
    const float u = f + 1.0f;
    return 3.0f * (12.0f * u - 4.0f * u * u - 8.0f);
}

}  // namespace hug_arc

actor_t::hug_t::hug_t(const std::weak_ptr<hug_t>&, core::core_t* core, actor_t* carrier_actor, actor_t* carried_actor,
                      bool immediate)
    : carrier_raw(carrier_actor), carried_raw(carried_actor) {
    if (carrier_actor) carrier = carrier_actor->marker.self;
    carried = carried_actor->marker.self;
    carried_puppet = carried_actor->puppet;
    // Ten seconds is past the 0.3 s phase, so the first prepare of an immediate hug takes f = 1
    // and goes straight to held.
    elapsed = immediate ? 10.0 : 0.0;
    if (figure_i* figure = carried_actor->puppet.get()) {
        still = figure->add_passive(string_t("NONE"), 0, true);
        start = figure->position;
        start.y = 0.0f;
        carried_actor->held.clear();
        // carried_positions holds this point weakly, so resetting `published` is what withdraws
        // the carried position.
        published = std::make_shared<D3DXVECTOR3>(carried_actor->display);
        auto& positions = carried_actor->carried_positions;
        while (!positions.empty() && positions.back().expired()) positions.pop_back();
        positions.push_back(published);
    }
    (void)core;
}

void actor_t::hug_t::leave() {
    if (suicider::node_t::owner()) suicider::suicide(*this);
}

void actor_t::hug_t::prepare(const render::prepare_info_t&) {
    const auto target_actor = carried.lock();
    if (!target_actor) return;
    D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};
    if (state == lifting || state == held) {
        // Both values are kept in the hug, so the figure stays by the carrier's last place if the
        // carrier goes away.
        if (const auto live = carrier.lock()) {
            carrier_position = live->logical;
            carrier_offset = live->offset;
        }
        const D3DXVECTOR3& c = target_actor->logical;
        const float theta = std::atan2(c.z - carrier_position.z, c.x - carrier_position.x);
        const float period = 2.0f * hug_arc::pi;
        // The half turn added before the wrap and taken off after it centres the angle on 0. A
        // unit on the +z side of its carrier has theta = pi/2, which wraps to pi and gives d = 0;
        // one on the +x side gives d = pi/2.
        const float d = float_wrap_mod(hug_arc::pi / 2.0f - theta + hug_arc::pi, period) - hug_arc::pi;
        const float r = std::fabs(carrier_offset.x) + 1.5f;
        D3DXVECTOR3 o;
        polar_offset(&o, d, 0.0f, r);
        // The limit is 100 degrees in radians: inside it the figure is shifted 0.75 along +z,
        // beyond it 0.75 the other way. The height added below grows with the angle, from 0.05 at
        // d = 0 through 1.025 at a quarter turn to 2.0 at a half turn.
        const float s = std::fabs(d) < 1.7453293f ? 1.0f : -1.0f;
        const D3DXVECTOR3 target{o.x + carrier_position.x + carrier_offset.x,
                                 o.y + carrier_position.y + carrier_offset.y + (std::fabs(d) / hug_arc::pi) * 1.95f +
                                     0.05f,
                                 o.z + carrier_position.z + carrier_offset.z + s * 5.0f * 0.15f};
        if (state == lifting) {
            float f = 1.0f;
            if (elapsed < hug_arc::phase)
                f = static_cast<float>(elapsed / hug_arc::phase);
            else
                state = held;
            // The target is worked out anew each frame, so the lift follows a moving carrier. At
            // 0.15 s f is 0.5 and the arc adds 3.0; at f = 1 it adds nothing, so the change to
            // held makes no jump.
            at = start + (target - start) * f;
            at.y += hug_arc::arc(f);
        } else {
            at = target;
        }
        if (const auto figure = carried_puppet.lock()) {
            figure->set_base_values(0.0f, 0.0f);
            figure->position = at;
            figure->yaw = d + hug_arc::pi;
        }
        if (published) *published = at;
        return;
    }
    if (state == putting_down) {
        float f = 1.0f;
        if (elapsed < hug_arc::phase) {
            f = static_cast<float>(elapsed / hug_arc::phase);
        } else {
            // Only the state changes here; the next advance restores the figure and removes the
            // hug.
            state = done;
            published.reset();
        }
        at = start + (target_actor->display - start) * f;
        at.y += hug_arc::arc(f);
        if (const auto figure = carried_puppet.lock()) figure->position = at;
        if (published) *published = at;
    }
}

void actor_t::hug_t::advance(const advance_info& info) {
    // Time stands still while not running, but a hug that is already done is still finished below.
    if (info.running) elapsed += info.dt;
    if (state != done) return;
    const auto target_actor = carried.lock();
    if (const auto figure = carried_puppet.lock(); figure && target_actor) {
        figure->position = target_actor->display;
        figure->yaw = target_actor->facing;
        figure->threshold = 0.01f;
        figure->set_base_values(target_actor->record.base_value(), 1.0f);
    }
    carried_puppet.reset();
    still.reset();
    carried.reset();
    leave();
}

void actor_t::hug_t::end(bool immediate) {
    if (immediate) {
        published.reset();
        carried_puppet.reset();
        still.reset();
        state = done;
        leave();
        return;
    }
    // A hug already on its way down is left alone, so a second call can't restart the descent.
    if (state != lifting && state != held) return;
    state = putting_down;
    elapsed = 0.0;
    // Starting from where the figure is now lets a lift be broken off halfway without a jump.
    if (const auto figure = carried_puppet.lock()) start = figure->position;
    still.reset();
}

// ------------------------------------------------------ the actor's side

namespace hug_arc {

// The keep-alive list is what owns the hug, since the callers store the result in a weak pointer.
std::shared_ptr<actor_t::hug_t> make_hug(actor_t& carried, actor_t* carrier, bool immediate) {
    core::core_t* core = carried.owner ? carried.owner->core : nullptr;
    auto made = pre_shared::make_self<actor_t::hug_t>(core, carrier, &carried, immediate);
    if (core) {
        if (core->three_d() && core->three_d()->renders) core->three_d()->renders->push(made);
        core->advancers().push(made);
        suicider::adopt(core->keep_alive(), made);
    }
    carried.carried = 1;
    return made;
}

}  // namespace hug_arc

std::shared_ptr<actor_t::hug_t> actor_t::live_hug() const {
    return std::static_pointer_cast<hug_t>(std::const_pointer_cast<void>(hug.lock()));
}

void actor_t::begin_hug(actor_t* carrier_actor, bool immediate) {
    if (const auto live = live_hug()) {
        if (live->carrier_raw == carrier_actor) return;
        live->end(true);
        hug.reset();
    }
    hug = hug_arc::make_hug(*this, carrier_actor, immediate);
}

void actor_t::hug_now(actor_t* carrier_actor) {
    // The old hug ends first, even for the same carrier, so that its published position has
    // expired when the new constructor trims the list.
    if (const auto live = live_hug()) {
        live->end(true);
        hug.reset();
    }
    hug = hug_arc::make_hug(*this, carrier_actor, true);
}

void actor_t::end_hug(bool immediate) {
    if (const auto live = live_hug()) live->end(immediate);
}

}  // namespace dunvel::Interface
