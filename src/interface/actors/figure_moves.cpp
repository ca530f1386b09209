/*
 * Implements the commands that move, scale or copy an actor's figure over time. Most look their
 * actor up again on every running advance and finish if it is gone; the movers add game time to a
 * running total, turn it into a ratio for interpolation, and write the exact end position before
 * they finish. Others take a watched weak pointer, whose expiry ends the command or, for the swap,
 * lets it begin. The make functions at the end only construct commands; pushing them to a driver
 * is a separate step, as the swap entry point shows.
 */
#include "interface/actors/figure_moves.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/effect.h"
#include "engine/float_math.h"
#include "interface/actors/actor.h"
#include "interface/implement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace dunvel::Interface {

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// Stands for "not set yet". A NaN start tells move2_t that it has not taken its start position.
const D3DXVECTOR3 nan_position{nan_f, nan_f, nan_f};

// A NaN coordinate counts as different, even from another NaN.
bool differs(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return !(a.x == b.x && a.y == b.y && a.z == b.z); }

}  // namespace

void puff(const D3DXVECTOR3& at, float size) {
    EffectParam record;
    record.position = at;
    record.scale = {size, size, size};
    EffectCreatorArgs args;
    args.values[0] = size;
    args.colours[0] = 0xA0F0F0F0u;
    // The flag is shared state outside this function, so the old value is kept and put back after
    // the effect is created.
    const bool layer = InheritLayerFlag();
    SetInheritLayerFlag(true);
    (void)CreateEffectBy(EffectCreator::SmokePuff, record, args);
    SetInheritLayerFlag(layer);
}

// ---------------------------------------------------------------- move2

move2_t::move2_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell, int32_t direction,
                 double time, bool dust, float arc_height)
    : sustained_actor_command_t(implement, unit),
      advancer::node_t(0),
      start(nan_position),
      target(stratum::int_point_to_world(cell)),
      time(time),
      dust(dust ? 1 : 0),
      final_direction(direction) {
    // The move ends at height 0, whatever height the cell conversion gave.
    target.y = 0.0f;
    if (arc_height > 0.0f) {
        // The arc is 0 at both ends and peaks halfway: with a height of 2 it gives 1.5 at a
        // quarter of the way. Without an arc, dust becomes a trail along the path instead of one
        // puff at each end.
        arc = fit_parabola3(0.0f, 0.0f, 0.5f, arc_height, 1.0f, 0.0f);
        has_arc = 1;
    }
}

void move2_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        finish();
        return;
    }
    // The start is taken at the first running advance, not at construction, because the actor may
    // have moved while the command was waiting.
    if (std::isnan(start.x)) {
        start = on->logical;
        if (dust && has_arc) puff(start, 6.0f);
    }
    elapsed += info.game_dt;
    // A time of zero skips this branch and goes straight to the target, so the division below
    // never sees it.
    if (time > elapsed) {
        const double r = std::max(elapsed / time, 0.0);
        D3DXVECTOR3 p = move_interpolate(static_cast<float>(r), start, target);
        if (has_arc) {
            // Added to the interpolated height, since the arc itself starts and ends at 0.
            p.y += arc.at(static_cast<float>(r));
        } else if (dust) {
            dust_timer += info.game_dt;
            if (dust_timer > 0.025) {
                // Keeps the remainder but makes at most one puff per advance: a step of 0.06 s
                // makes one and leaves 0.035 s, enough for another on the next advance.
                dust_timer -= 0.025;
                // Puffs shrink along the way: size 6 at the start, 3.5 at a quarter, close to 1 at
                // the end.
                puff(p, static_cast<float>(6.0 - std::sqrt(r) * 5.0));
            }
        }
        on->set_position(p);
        return;
    }
    if (dust && has_arc) puff(target, 6.0f);
    on->set_position(target);
    // A direction of -1 leaves the actor's facing as it is.
    if (final_direction != -1) face(*on, direction_facing(final_direction));
    finish();
}

// --------------------------------------------------------------- recipro

recipro_t::recipro_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell, horizontal_t<float> via,
                     double go, double hold, double back)
    : sustained_actor_command_t(implement, unit),
      advancer::node_t(0),
      start(nan_position),
      t1(go),
      via(stratum::point_to_world(via)),
      t2(go + hold),
      back_point(stratum::int_point_to_world(cell)),
      t3(go + hold + back) {
    // Only the return point is put at height 0; the via point keeps the height its conversion
    // gave.
    back_point.y = 0.0f;
}

void recipro_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        finish();
        return;
    }
    // Every branch below leaves phase 0, so the start is read exactly once.
    if (phase == 0) start = on->logical;
    elapsed += info.game_dt;
    // The limits are sums from the beginning: go 0.2, hold 0.1 and back 0.3 give 0.2, 0.3 and 0.6,
    // so at 0.45 the return is halfway. A long step can pass over phases, as only the elapsed time
    // decides.
    if (t1 > elapsed) {
        phase = 1;
        on->set_position(move_interpolate(static_cast<float>(elapsed / t1), start, via));
    } else if (t2 > elapsed) {
        // Written only on entering the hold; later steps of the hold do not touch the position.
        if (phase != 2) on->set_position(via);
        phase = 2;
    } else if (t3 > elapsed) {
        phase = 3;
        on->set_position(move_interpolate(static_cast<float>((elapsed - t2) / (t3 - t2)), via, back_point));
    } else {
        if (phase != 4) on->set_position(back_point);
        phase = 4;
        finish();
    }
}

// --------------------------------------------------------------- dynamic

dynamic_t::dynamic_t(implement_t* implement, gameid::UNIT_ID unit, gameid::UNIT_ID other_unit, int32_t point,
                     double time, float arc_height)
    : sustained_actor_command_t(implement, unit),
      advancer::node_t(0),
      time(time),
      arc_height(arc_height),
      start(nan_position),
      target(nan_position) {
    // The other actor and its point are looked up at construction, while this actor's own values
    // wait for begin.
    if (const std::shared_ptr<actor_t> found = implement ? implement->find_actor(other_unit) : nullptr) {
        other = found;
        if (found->puppet) other_point = found->puppet->point(point);
    }
}

void dynamic_t::begin(actor_t& on) {
    start = on.logical;
    if (on.puppet) own_point = on.puppet->point(0);
    // The target falls back in order: the numbered point, the other actor's logical position, then
    // this actor's own start, which gives a jump on the spot.
    if (other_point) {
        target = other_point->position();
    } else if (const std::shared_ptr<actor_t> found = other.lock()) {
        target = found->logical;
    } else {
        target = start;
    }
    fit();
}

void dynamic_t::fit() {
    const float y = target.y + offset.y;
    // The curve passes through the start height, the end height, and at the middle arc_height
    // above the end height, not above the midpoint. From 0 to 1 with an arc height of 2, the
    // middle is at 3.
    arc = fit_parabola3(0.0f, start.y, 1.0f, y, 0.5f, (y - start.y) + arc_height + start.y);
}

void dynamic_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        finish();
        return;
    }
    bool changed = false;
    // Only a numbered point is followed during the flight; a target taken from a logical position
    // stays where it was at the start.
    if (other_point) {
        const D3DXVECTOR3 now = other_point->position();
        if (differs(now, target)) {
            target = now;
            changed = true;
        }
    }
    if (own_point) {
        // Makes the figure's own point arrive, not the actor's origin: if that point sits 1 above
        // the actor, the offset is -1 in height and the actor ends 1 below the target.
        const D3DXVECTOR3 o = on->logical - own_point->position();
        if (differs(o, offset)) {
            offset = o;
            changed = true;
        }
    }
    // Must come before the height is read below, so the curve matches the current ends. The start
    // height is kept, so a moving target bends the path.
    if (changed) fit();
    elapsed += info.game_dt;
    if (time > elapsed) {
        const float r = std::min(static_cast<float>(elapsed / time), 1.0f);
        D3DXVECTOR3 p = move_interpolate(r, start, target + offset);
        // Replaces the interpolated height instead of adding to it, because this curve already
        // runs from the start height to the end height.
        p.y = arc.at(r);
        on->set_position(p);
        return;
    }
    on->set_position(target + offset);
    finish();
}

// ------------------------------------------------------------------ blur

blur_t::blur_t(implement_t* implement, gameid::UNIT_ID unit, std::weak_ptr<const void> watched)
    : sustained_actor_command_t(implement, unit), advancer::node_t(0), watched(std::move(watched)), countdown(DBL_MIN) {}

void blur_t::advance(const advance_info& info) {
    if (!info.running) return;
    // The countdown starts just above 0, so the first running advance with a positive step makes
    // an image at once.
    countdown -= info.game_dt;
    if (countdown > 0.0) return;
    // Looked at only when an image is due, so the command can outlast the watched object by up to
    // one interval.
    if (watched.expired()) {
        finish();
        return;
    }
    // Added, not assigned, so the overshoot of one interval shortens the next and the average rate
    // holds.
    countdown += interval;
    const std::shared_ptr<actor_t> on = find_own_actor();
    std::shared_ptr<figure_i> copy = on && on->puppet ? on->puppet->clone() : nullptr;
    // A figure that cannot be cloned ends the command; there is no later retry.
    if (!copy || !implement || !implement->core) {
        finish();
        return;
    }
    auto image = std::make_shared<fadeout_t>(std::move(copy));
    implement->core->advancers().push(image);
    // The advancer list does not own the image, so the core's keep-alive store does. Images
    // already made therefore go on fading after the blur command is gone.
    suicider::adopt(implement->core->keep_alive(), image);
}

blur_t::fadeout_t::fadeout_t(std::shared_ptr<figure_i> figure_given)
    : advancer::node_t(0), figure(std::move(figure_given)) {
    opacity = figure->push_modifier(1.0);
    tint = figure->push_tint(D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
    // Replaces the starting values of 1 with the first real ones, so the image never appears at
    // full strength.
    apply(0.0);
}

void blur_t::fadeout_t::apply(double t) {
    *opacity = 0.75 - 0.75 * t;
    // Used for red and green while blue stays full, so the image turns a deeper blue as it fades:
    // 128 at the start, 88 halfway, 48 at the end.
    const int v = static_cast<int>(std::clamp(128.0 - 80.0 * t, 48.0, 128.0));
    *tint = D3DXCOLOR(static_cast<float>(v) / 255.0f, static_cast<float>(v) / 255.0f, 1.0f, 1.0f);
}

void blur_t::fadeout_t::advance(const advance_info& info) {
    if (!info.running) return;
    elapsed += info.game_dt;
    if (duration > elapsed) {
        apply(elapsed / duration);
        return;
    }
    apply(1.0);
    // The handles go before the self-removal, which comes last because it may destroy this object.
    opacity.reset();
    tint.reset();
    (void)suicider::suicide(*this);
}

// --------------------------------------------------------------- hiscale

hiscale_t::hiscale_t(implement_t* implement, gameid::UNIT_ID unit, std::weak_ptr<const void> watched,
                     float reference, float target)
    : sustained_actor_command_t(implement, unit),
      advancer::node_t(0),
      watched(std::move(watched)),
      root(std::sqrt(static_cast<float>(floor_at(reference, 0.0)))),
      target_scale(target) {}

void hiscale_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        finish();
        return;
    }
    if (!watched.expired()) {
        // Below the floor (or at no height) counts as the floor: no NaN scale.
        const float k = root == 0.0f ? 1.0f : std::sqrt(static_cast<float>(floor_at(on->logical.y, 0.0))) / root;
        // The scale follows the square root of the height: with a reference of 4 and a target of
        // 1.5, height 1 gives 1.25 and height 4 gives 1.5. It is not capped, so height 16 gives 2.
        // A reference of 0 or less applies the target at any height.
        const float s = target_scale == 1.0f ? 1.0f : 1.0f + (target_scale - 1.0f) * k;
        if (on->scale_base != s) {
            on->scale_base = s;
            on->update_scale();
        }
        return;
    }
    // Once the watched object is gone the base scale goes back to 1 before the command ends, as
    // nothing here would reset it later.
    if (on->scale_base != 1.0f) {
        on->scale_base = 1.0f;
        on->update_scale();
    }
    finish();
}

// ------------------------------------------------------------- unit wait

unit_wait_t::unit_wait_t(implement_t* implement, gameid::UNIT_ID unit, std::weak_ptr<const void> watched)
    : sustained_actor_command_t(implement, unit), advancer::node_t(0), watched(std::move(watched)) {}

void unit_wait_t::advance(const advance_info&) {
    // Does not look at whether the game is running, so the wait can also end during a pause.
    if (watched.expired()) finish();
}

// ------------------------------------------------------------------ swap

swap_t::swap_t(implement_t* implement, gameid::UNIT_ID unit, bool appear, horizontal_t<float> end, double time,
               std::weak_ptr<const void> watched)
    : sustained_command_t(implement),
      advancer::node_t(1),
      watched(std::move(watched)),
      unit(unit),
      end_point(end),
      centre{end.x, end.y - 0.2f},
      time(floor_at(time, DBL_MIN)) {
    // The centre lies 0.2 below the end point in y, so the raw angle is -π/2, wrapped to about
    // 4.71. The end point itself lies at a - π: an appearing figure turns half a circle to reach
    // that side, a vanishing one starts there and turns half a circle away.
    const float a = float_wrap_mod(std::atan2(centre.y - end.y, centre.x - end.x), 6.2831855f);
    constexpr float pi = 3.14159265f;
    if (appear) {
        opacity_from = 0.0;
        opacity_to = 1.0;
        angle_from = a;
        angle_to = a - pi;
    } else {
        opacity_from = 1.0;
        opacity_to = 0.0;
        angle_from = a - pi;
        angle_to = a - 2.0f * pi;
    }
}

void swap_t::advance(const advance_info& info) {
    // Here the watched object holds the command back: nothing happens until it has expired.
    if (!watched.expired()) return;
    // Done once, and before the running check, so the starting opacity applies even during a pause
    // and an appearing figure is hidden at once.
    if (bind_pending) {
        bind_pending = 0;
        const std::shared_ptr<actor_t> found = implement ? implement->find_actor(unit) : nullptr;
        other = found;
        if (found && found->puppet) opacity = found->puppet->push_modifier(opacity_from);
    }
    if (!info.running) return;
    elapsed += info.game_dt;
    const std::shared_ptr<actor_t> on = other.lock();
    if (time > elapsed) {
        const double r = elapsed / time;
        const double o = opacity_from == opacity_to ? opacity_from : opacity_from + (opacity_to - opacity_from) * r;
        if (opacity) *opacity = o;
        if (on) {
            angle = angle_from == angle_to ? angle_from
                                           : static_cast<float>(angle_from + (angle_to - angle_from) * r);
            const horizontal_t<float> p{centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius};
            // Moves only the drawn figure; the actor's logical position is not changed.
            if (on->puppet) on->puppet->position = stratum::point_to_world(p);
        }
        return;
    }
    if (on && on->puppet) on->puppet->position = stratum::point_to_world(end_point);
    finish();
}

// ---------------------------------------------------------------- makers

std::shared_ptr<move2_t> make_move2_command(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell,
                                            int32_t direction, double time, bool dust, float arc_height) {
    return std::make_shared<move2_t>(implement, unit, cell, direction, time, dust, arc_height);
}

std::shared_ptr<recipro_t> make_recipro_command(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell,
                                                horizontal_t<float> via, double go, double hold, double back) {
    return std::make_shared<recipro_t>(implement, unit, cell, via, go, hold, back);
}

std::shared_ptr<dynamic_t> make_dynamic_command(implement_t* implement, gameid::UNIT_ID unit, gameid::UNIT_ID other,
                                                int32_t point, double time, float arc_height) {
    return std::make_shared<dynamic_t>(implement, unit, other, point, time, arc_height);
}

std::shared_ptr<blur_t> make_blur_command(implement_t* implement, gameid::UNIT_ID unit,
                                          const std::shared_ptr<const void>& watched) {
    // The command stores a weak pointer, so it does not keep the watched object alive.
    return std::make_shared<blur_t>(implement, unit, watched);
}

std::shared_ptr<hiscale_t> make_hiscale_command(implement_t* implement, gameid::UNIT_ID unit,
                                                const std::shared_ptr<const void>& watched, float reference_height,
                                                float target_scale) {
    return std::make_shared<hiscale_t>(implement, unit, watched, reference_height, target_scale);
}

std::shared_ptr<unit_wait_t> make_unit_wait_command(implement_t* implement, gameid::UNIT_ID unit,
                                                    const std::weak_ptr<const void>& watched) {
    return std::make_shared<unit_wait_t>(implement, unit, watched);
}

std::shared_ptr<swap_t> make_swap_command(implement_t* implement, gameid::UNIT_ID unit, bool appear,
                                          horizontal_t<float> end, double time, std::weak_ptr<const void> watched) {
    return std::make_shared<swap_t>(implement, unit, appear, end, time, std::move(watched));
}

std::shared_ptr<actor_callback_t> interface_t::swap(uint32_t unit, bool appear, horizontal_t<float> end,
                                                    std::weak_ptr<const void> watched, double time) const {
    implement_t* owner = implement_raw;
    return actor_callback(unit, [owner, unit, appear, end, watched = std::move(watched), time](actor_t&) {
        // The swap command is built when the callback runs, not when swap is called. The callback
        // keeps a raw pointer to the implementation, which must still exist by then, and only a
        // weak one to the watched object.
        owner->facade->sub_driver()->push(make_swap_command(owner, unit, appear, end, time, watched));
    });
}

}  // namespace dunvel::Interface
