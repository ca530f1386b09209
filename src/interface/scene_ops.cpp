// The facade's operations on the scene as a whole (camera, regard, lights,
// shakes, sounds, hand-overs, script requests) and the camera follow step
// the implementation object runs every sub-step.
#include "interface/implement.h"

#include "battle/floor/stratum_geometry.h"
#include "battle/orders/act_downed.h"
#include "engine/has_3d.h"
#include "interface/actors/speech.h"

#include <cmath>
#include <limits>

namespace dunvel::Interface {

namespace scene_ops_detail {

// Stands for "no value". A comparison with NaN is false (except !=), so the distance tests in
// measure_regard and follow_step cope with the answer look_at_point gives when there is no layer.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// One NaN component is enough to refuse the whole vector, so a point or a set of angles is not
// applied in part.
bool any_nan(const D3DXVECTOR3& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// Exact comparison without a tolerance: in follow_step the smallest change of the shown position
// counts as a step and may turn the lead.
bool same(const D3DXVECTOR3& a, const float b[3]) { return a.x == b[0] && a.y == b[1] && a.z == b[2]; }

// Null when the screen has no 3D side, so the result has to be tested before use.
core::has_3d_t::implement_t* layer_of(const implement_t& screen) {
    return screen.three_d ? screen.three_d->implement_raw : nullptr;
}

// The lags the camera step follows now (frames of approach per value; 1 or
// less: at once); the layer's speed records keep the defaults.
FieldCamera& lags_of(core::has_3d_t::implement_t& layer) { return layer.view->current.cameraSpeed; }

FieldPerspective& perspective_lags_of(core::has_3d_t::implement_t& layer) {
    return layer.view->current.perspectiveSpeed;
}

// Alpha is scaled with the colour; the fades of light_t pass a share between 0 and 1.
D3DCOLORVALUE scaled(const D3DCOLORVALUE& c, float t) { return {c.r * t, c.g * t, c.b * t, c.a * t}; }

}  // namespace scene_ops_detail

// One position shared by the point lights that leave a coordinate open. A light reads it inside
// apply, so a change here reaches a steady light no sooner than its next fade.
D3DXVECTOR3& light_fallback_position() {
    static D3DXVECTOR3 position(0.0f, 0.0f, 0.0f);
    return position;
}

// ------------------------------------------------------------------ camera

void implement_t::look_at(const D3DXVECTOR3& p, const float lag[3]) {
    core::has_3d_t::implement_t* layer = scene_ops_detail::layer_of(*this);
    // A refused point leaves the lags alone too: the target and its three lags change together or
    // not at all.
    if (!layer || scene_ops_detail::any_nan(p)) return;
    graphic::raw_camera_t& target = layer->camera_target();
    target.at_x = p.x;
    target.at_y = p.y;
    target.at_z = p.z;
    FieldCamera& lags = scene_ops_detail::lags_of(*layer);
    lags.targetX = lag[0];
    lags.targetY = lag[1];
    lags.targetZ = lag[2];
}

// The three approach lags for the look-at point. Without a layer or its speed records the answer
// is 1 for each axis, which means arriving at once.
std::array<float, 3> implement_t::default_lag() const {
    const core::has_3d_t::implement_t* layer = scene_ops_detail::layer_of(*this);
    if (!layer || !layer->default_camera_speeds) return {1.0f, 1.0f, 1.0f};
    const graphic::raw_camera_t& d = *layer->default_camera_speeds;
    return {d.at_x, d.at_y, d.at_z};
}

// The look-at point as the layer's view has it, or three NaNs without a layer.
D3DXVECTOR3 implement_t::look_at_point() const {
    const core::has_3d_t::implement_t* layer = scene_ops_detail::layer_of(*this);
    if (!layer) return {scene_ops_detail::nan_f, scene_ops_detail::nan_f, scene_ops_detail::nan_f};
    const graphic::raw_camera_t& c = *layer->view->camera_target;
    return {c.at_x, c.at_y, c.at_z};
}

// Chooses how follow_step moves the view: 1 when the look-at point already lies on the actor
// (closer than 0.001), so that it is carried along without lag, and -1 when it still has to
// approach. Without a layer the length is NaN, the test fails and the mode is -1.
void implement_t::measure_regard(const actor_t& actor) {
    const D3DXVECTOR3 d = actor.display - look_at_point();
    regard_mode = D3DXVec3Length(&d) < 0.001f ? 1 : -1;
}

// Begins or renews the regard of a unit's actor. An unknown unit ends the regard in progress.
void implement_t::start_regard(gameid::UNIT_ID unit) {
    const auto actor = find_actor(unit);
    if (!actor) {
        regard_target.reset();
        return;
    }
    // For another actor the lead and the last seen position start afresh. Taking the actor's
    // present position means that the first follow_step sees no movement unless the actor really
    // moved, and so invents no lead.
    if (regard_target.lock() != actor) {
        regard_target = actor;
        regarded_position[0] = actor->display.x;
        regarded_position[1] = actor->display.y;
        regarded_position[2] = actor->display.z;
        regard_offset[0] = regard_offset[1] = regard_offset[2] = 0.0f;
        regard_offset_active = 0;
        regard_mode = 0;
    } else if (regard_mode == 1) {
        // A locked view stays locked. While the actor walks, the look-at point lies 2.5 ahead of
        // it, so measuring again would find a distance, answer -1 and bring the lags back in the
        // middle of the walk.
        return;
    }
    measure_regard(*actor);
}

// Sets the camera's target for this step from the regarded actor, plus a lead in its walking
// direction. Mode 0 is not yet measured, -1 approaches with lags and 1 sticks to the actor. This
// method measures at mode 0 alone, so a view at -1 keeps its lags until start_regard measures
// again.
void implement_t::follow_step() {
    const auto actor = regard_target.lock();
    if (!actor) {
        regard_mode = 0;
        return;
    }
    while (!regard_holds.empty() && regard_holds.back().expired()) regard_holds.pop_back();
    // Expired holds were dropped from the back. One below a live hold may remain, which does no
    // harm because a single live hold already stops the following.
    if (!regard_holds.empty()) return;
    if (regard_mode == 0) measure_regard(*actor);
    D3DXVECTOR3 p = actor->display;
    while (!actor->move_tokens.empty() && actor->move_tokens.back().expired()) actor->move_tokens.pop_back();
    // Without a live move token the actor stands. The lead is then taken away once, and the last
    // seen position is set to where the actor stopped, so the next walk is measured from there.
    if (actor->move_tokens.empty()) {
        if (regard_offset_active) {
            regard_offset[0] = regard_offset[1] = regard_offset[2] = 0.0f;
            regard_offset_active = 0;
            regarded_position[0] = p.x;
            regarded_position[1] = p.y;
            regarded_position[2] = p.z;
        }
    } else if (!scene_ops_detail::same(p, regarded_position)) {
        const float dx = p.x - regarded_position[0], dz = p.z - regarded_position[2];
        // Straight up or down keeps the lead it had.
        if (dx != 0.0f || dz != 0.0f) {
            // The lead has a length of 2.5 whatever the size of the step. A step of dx 3 and dz 4
            // gives a cosine of 0.6 and a sine of 0.8, hence a lead of 1.5 in x and 2.0 in z.
            const float angle = std::atan2(dz, dx);
            regard_offset[0] = 2.5f * std::cos(angle);
            regard_offset[1] = 0.0f;
            regard_offset[2] = 2.5f * std::sin(angle);
        }
        regarded_position[0] = p.x;
        regarded_position[1] = p.y;
        regarded_position[2] = p.z;
        // Also set after a purely vertical step. If there was no lead before, the offset is still
        // zero and adding it changes nothing.
        regard_offset_active = 1;
    }
    if (regard_offset_active) p += D3DXVECTOR3(regard_offset[0], regard_offset[1], regard_offset[2]);
    const D3DXVECTOR3 at = look_at_point();
    // Mode 0 was measured above, so this branch is the approach at -1.
    if (regard_mode < 1) {
        // When the target already has this point nothing is written, and the lags of the last
        // approach stay in force.
        if (p.x != at.x || p.y != at.y || p.z != at.z) {
            const D3DXVECTOR3 d = p - at;
            const float distance = D3DXVec3Length(&d);
            const std::array<float, 3> lag = default_lag();
            if (distance < 0.001f) {
                const float none[3] = {0.0f, 0.0f, 0.0f};
                look_at(p, none);
            } else if (distance < 5.0f) {
                // Near the goal the lag shrinks with the square root of the distance, so the view
                // does not crawl over the last stretch. At 1.25 the factor is 0.5; below 0.3125
                // the floor of 0.25 takes over. At 5 it reaches 1 and meets the full lag of the
                // next branch without a jump.
                const float k = std::max(std::sqrt(distance / 5.0f), 0.25f);
                const float scaled_lag[3] = {lag[0] * k, lag[1] * k, lag[2] * k};
                look_at(p, scaled_lag);
            } else {
                look_at(p, lag.data());
            }
        }
        return;
    }
    // Locked on: zero lag puts the view on the actor, or on its lead, at once.
    const float none[3] = {0.0f, 0.0f, 0.0f};
    look_at(p, none);
}

// The step's times are not needed: this sets the target, and the pace comes from the lags written
// with it.
void implement_t::advance(const advance_info&) { follow_step(); }

// Sets one camera angle (0 to 2) or perspective parameter (3, 4) under the
// override rule: a NaN restores the default once after an override.
void implement_t::set_camera_value(int index, float value, float lag) {
    core::has_3d_t::implement_t* layer = scene_ops_detail::layer_of(*this);
    if (!layer) return;
    // One flag for each of the five values, so index has to lie between 0 and 4. The flag
    // remembers that an order has replaced the default.
    uint8_t& overridden = camera_overrides[index];
    if (!std::isnan(value)) {
        overridden = 1;
    } else if (overridden) {
        overridden = 0;
        const graphic::raw_camera_t& c = *graphic::default_camera();
        const _FLDPERS& p = *graphic::default_perspective();
        const float defaults[5] = {c.axis, c.angle, c.distance, p.fov, p.aspect};
        value = defaults[index];
    }
    // A NaN with no override standing ends here, leaving value and lag untouched. So after an
    // override the first NaN writes the default back, and a second one does nothing.
    if (std::isnan(value)) return;
    if (index < 3) {
        // A NaN lag asks for the layer's default speed of the same value.
        if (std::isnan(lag)) {
            const graphic::raw_camera_t& d = *layer->default_camera_speeds;
            const float lags[3] = {d.axis, d.angle, d.distance};
            lag = lags[index];
        }
        graphic::raw_camera_t& target = layer->camera_target();
        FieldCamera& lags = scene_ops_detail::lags_of(*layer);
        // The target and the lag record name their fields differently, axis beside yaw and angle
        // beside pitch. Both arrays must keep the same order, since one index picks from each.
        float* values[3] = {&target.axis, &target.angle, &target.distance};
        float* lag_values[3] = {&lags.yaw, &lags.pitch, &lags.distance};
        *values[index] = value;
        *lag_values[index] = lag;
    } else {
        if (std::isnan(lag)) {
            const _FLDPERS& d = *layer->default_perspective_speeds;
            lag = index == 3 ? d.fov : d.aspect;
        }
        _FLDPERS& target = layer->perspective_target();
        FieldPerspective& lags = scene_ops_detail::perspective_lags_of(*layer);
        (index == 3 ? target.fov : target.aspect) = value;
        (index == 3 ? lags.fov : lags.aspect) = lag;
    }
}

// ------------------------------------------------------------------- light

// A scene light that fades in, stays while its holder lives and fades out
// after it; owned by the core's keep-alive list once it has a slot.
class implement_t::light_t final : public advancer::node_t, public suicider::node_t, public suicider::has_on_suicide {
public:
    // Takes a slot and shows the light at once, but registers nothing: light() does that after
    // looking at has_slot.
    light_t(core::has_3d_t::implement_t* layer, std::weak_ptr<const void> holder, const D3DLIGHT9& light,
            double fade_in, double fade_out)
        : advancer::node_t(0),
          layer(layer),
          holder(std::move(holder)),
          target(light),
          current(light),
          fade_in(fade_in),
          fade_out(fade_out) {
        slot = layer ? layer->first_free_light() : -1;
        // The layer has eight light slots, 0 to 7. Any other number leaves the light without one,
        // and apply must not run then because the slot is used as an index.
        has_slot = slot >= 0 && slot < 8 ? 1 : 0;
        if (fade_in <= 0.0) {
            phase = 0;
        } else {
            // A fade-in starts from black while target keeps the full colours. The phase stays at
            // -1 until the fade is over.
            current.Diffuse = current.Specular = current.Ambient = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 0.0f};
        }
        if (has_slot) apply();
    }

    void advance(const advance_info& info) override {
        if (!info.running) return;
        if (holder.expired()) {
            // The first step after the holder has gone. The present colours become the starting
            // point, so a light cut off halfway through its fade-in does not jump to full strength
            // first: from 0.5, half of fade_out later, it stands at 0.25. Positions filled in by
            // apply are frozen here as well.
            if (phase < 1) {
                target = current;
                elapsed = 0.0;
                phase = 1;
            }
            elapsed += info.game_dt;
            // This test also guards the division below: a fade_out of 0 ends the light in this
            // step.
            if (elapsed >= fade_out) {
                (void)suicider::suicide(*this);
                return;
            }
            const float t = static_cast<float>(elapsed / fade_out);
            current.Diffuse = scene_ops_detail::scaled(target.Diffuse, 1.0f - t);
            current.Specular = scene_ops_detail::scaled(target.Specular, 1.0f - t);
            current.Ambient = scene_ops_detail::scaled(target.Ambient, 1.0f - t);
        } else if (phase < 0) {
            elapsed += info.game_dt;
            if (elapsed >= fade_in) {
                phase = 0;
                current = target;
            } else {
                // The phase is below 0 only when fade_in is above 0, so the division is defined.
                const float t = static_cast<float>(elapsed / fade_in);
                current.Diffuse = scene_ops_detail::scaled(target.Diffuse, t);
                current.Specular = scene_ops_detail::scaled(target.Specular, t);
                current.Ambient = scene_ops_detail::scaled(target.Ambient, t);
            }
        } else {
            // A steady light has nothing new to tell the layer, so its values are not sent again.
            return;
        }
        if (owner()) apply();
    }

    // Gives the slot back by switching it off; without a slot there is no entry to touch.
    void on_suicide(bool) override {
        if (has_slot && layer) layer->view->current.lightEnabled[slot] = 0;
    }

    void apply() {
        if (!layer) return;
        if (current.Type == D3DLIGHT_POINT) {
            const D3DXVECTOR3& fallback = light_fallback_position();
            // The test looks at target, not at current: target keeps its NaN through the fade-in,
            // so each apply takes the fallback as it is then.
            if (std::isnan(target.Position.x)) current.Position.x = fallback.x;
            if (std::isnan(target.Position.y)) current.Position.y = fallback.y;
            if (std::isnan(target.Position.z)) current.Position.z = fallback.z;
        }
        (void)layer->set_light(slot, current);
        layer->view->current.lightEnabled[slot] = 1;
    }

    core::has_3d_t::implement_t* layer;
    int32_t slot = -1;
    std::weak_ptr<const void> holder;
    // The colours at full strength; once the fade-out begins, the colours it started from.
    D3DLIGHT9 target;
    D3DLIGHT9 current;
    double fade_in, fade_out;
    // Seconds of game time in the fade under way; it starts again at zero for the fade-out.
    double elapsed = 0.0;
    // -1 fades in, 0 is steady, 1 fades out.
    int32_t phase = -1;
    uint8_t has_slot = 0;
};

std::shared_ptr<void> implement_t::light(const std::shared_ptr<const void>& holder, const D3DLIGHT9& light,
                                         double fade_in, double fade_out) {
    auto made = std::make_shared<light_t>(scene_ops_detail::layer_of(*this), holder, light, fade_in, fade_out);
    // Without a layer or a free slot the new light ends here, before any list knows it.
    if (!made->has_slot) return nullptr;
    core->advancers().push(std::static_pointer_cast<advancer::node_t>(made));
    // From here on the keep-alive list owns the light, so the caller may drop the returned
    // pointer, as light_sequence does.
    suicider::adopt(core->keep_alive(), made);
    return made;
}

// --------------------------------------------------------- facade makers

std::shared_ptr<callback_t> interface_t::regard(const h_rect_t<int>& cells, float height) const {
    const horizontal_t<float> centre = h_rect_center(cells);
    return regard_cell_b(centre, height);
}

std::shared_ptr<callback_t> interface_t::regard_cell_b(horizontal_t<float> point, float height) const {
    // The command keeps the plain implementation pointer, as the other makers below do, so it must
    // not run after the implementation has gone.
    implement_t* screen = implement_raw;
    D3DXVECTOR3 at = stratum::point_to_world(point);
    at.y = std::isnan(height) ? 0.0f : height;
    return callback_with([screen, at] {
        // The default lag is read when the command runs, not when it is made.
        const std::array<float, 3> lag = screen->default_lag();
        screen->look_at(at, lag.data());
    });
}

std::shared_ptr<callback_t> interface_t::make_regard_callback(const D3DXVECTOR3& at, float lag) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, at, lag] {
        if (scene_ops_detail::any_nan(at)) return;
        if (std::isnan(lag)) {
            screen->look_at(at, screen->default_lag().data());
        } else {
            // One lag serves all three axes.
            const float lags[3] = {lag, lag, lag};
            screen->look_at(at, lags);
        }
    });
}

std::shared_ptr<callback_t> interface_t::regard_actor(uint32_t unit) const {
    implement_t* screen = implement_raw;
    // The unit is looked up when the command runs, so an actor created by an earlier step is
    // found.
    return callback_with([screen, unit] { screen->start_regard(unit); });
}

std::shared_ptr<callback_t> interface_t::end_regard() const {
    implement_t* screen = implement_raw;
    // Lets go of the target and nothing else: the camera stays where it is, and the next
    // follow_step puts the mode back to 0.
    return callback_with([screen] { screen->regard_target.reset(); });
}

std::shared_ptr<callback_t> interface_t::make_regard_end_callback_b() const {
    implement_t* screen = implement_raw;
    return callback_with([screen] {
        // With a regard still standing, one follow step is made at once. Without one, the view
        // goes straight to the actor last named by actor_update, if that one still lives.
        if (!screen->regard_target.expired()) {
            screen->follow_step();
        } else if (const auto updated = screen->updated_actor.lock()) {
            const float none[3] = {0.0f, 0.0f, 0.0f};
            screen->look_at(updated->display, none);
        }
    });
}

std::shared_ptr<callback_t> interface_t::actor_update(uint32_t unit) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, unit] {
        // An unknown unit leaves the actor named before in place.
        if (const auto actor = screen->find_actor(unit)) screen->updated_actor = actor;
    });
}

std::shared_ptr<callback_t> interface_t::make_camera_angles_callback(const D3DXVECTOR3& angles, float lag) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, angles, lag] {
        core::has_3d_t::implement_t* layer = scene_ops_detail::layer_of(*screen);
        // Here one NaN refuses all three angles, unlike the maker below, where each angle is
        // judged by itself.
        if (!layer || scene_ops_detail::any_nan(angles)) return;
        float lags[3] = {lag, lag, lag};
        if (std::isnan(lag)) {
            const graphic::raw_camera_t& d = *layer->default_camera_speeds;
            lags[0] = d.axis;
            lags[1] = d.angle;
            lags[2] = d.distance;
        }
        const float values[3] = {angles.x, angles.y, angles.z};
        layer->start_glide(values, lags);
    });
}

std::shared_ptr<callback_t> interface_t::make_camera_angle_each_callback(const D3DXVECTOR3& angles, float lag) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, angles, lag] {
        // For angles of NaN, 0.5 and NaN, the second is set while the first and third go back to
        // their defaults, if they had been overridden.
        screen->set_camera_value(0, angles.x, lag);
        screen->set_camera_value(1, angles.y, lag);
        screen->set_camera_value(2, angles.z, lag);
    });
}

std::shared_ptr<callback_t> interface_t::make_camera_perspective_callback(float first, float second_value,
                                                                          float lag) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, first, second_value, lag] {
        screen->set_camera_value(3, first, lag);
        screen->set_camera_value(4, second_value, lag);
    });
}

std::shared_ptr<callback_t> interface_t::make_camera_perspective1_callback(float value, float lag) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, value, lag] { screen->set_camera_value(3, value, lag); });
}

std::shared_ptr<callback_t> interface_t::make_shake_callback(float amplitude, double duration) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, amplitude, duration] {
        if (core::has_3d_t::implement_t* layer = scene_ops_detail::layer_of(*screen))
            layer->add_shake(amplitude, duration);
    });
}

std::shared_ptr<callback_t> interface_t::light_sequence(std::shared_ptr<const void> holder, const D3DLIGHT9& light,
                                                        double fade_in, double fade_out) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, holder = std::move(holder), light, fade_in, fade_out]() mutable {
        // The command keeps the holder alive until it runs and then lets it go. From then on the
        // light lasts as long as somebody else keeps the holder; if nobody does, it begins to fade
        // out on its next running step.
        if (holder) (void)screen->light(holder, light, fade_in, fade_out);
        holder.reset();
    });
}

std::shared_ptr<callback_t> interface_t::se(const string_t& name, float volume) const {
    return callback_with([name, volume] {
        // An empty name is silent; make_se_callback turns a null name into one.
        if (!name.empty()) play_sound_effect(name.c_str(), volume);
    });
}

std::shared_ptr<callback_t> interface_t::make_se_callback(const char* name, float volume) const {
    return se(string_t(name ? name : ""), volume);
}

std::shared_ptr<callback_t> interface_t::take_along(std::weak_ptr<const void> object) const {
    core::core_t* on = core;
    return callback_with([on, object = std::move(object)] {
        // The switch is asked when the command runs, whereas the maker below fixes its answer when
        // the command is made.
        if (!battle::act::take_along_switch()) on->add_boost_blocker(object);
    });
}

std::shared_ptr<callback_t> interface_t::make_take_along_callback(uint8_t skip,
                                                                  std::weak_ptr<const void> object) const {
    core::core_t* on = core;
    return callback_with([on, skip, object = std::move(object)] {
        if (!skip) on->add_boost_blocker(object);
    });
}

std::shared_ptr<callback_t> interface_t::query(const string_t& text, std::function<void()> first,
                                               std::function<void()> second_function) const {
    // The request list is taken when the command is made; if there was none then, running the
    // command does nothing.
    battle::script_requests_t* requests = implement_raw->requests;
    return callback_with([requests, text, first = std::move(first), second_function = std::move(second_function)] {
        if (requests) requests->queue.push_back({string_t(), text, first, second_function});
    });
}

std::shared_ptr<callback_t> interface_t::discard_objects(std::vector<std::shared_ptr<const void>> objects) const {
    return callback_list(std::move(objects));
}

std::shared_ptr<callback_t> interface_t::make_release_vector_callback(
    std::vector<std::shared_ptr<const void>> objects) const {
    return callback_list(std::move(objects));
}

std::shared_ptr<callback_t> interface_t::make_reset_move_time_callback() const {
    implement_t* screen = implement_raw;
    return callback_with([screen] {
        for (const auto& [unit, actor] : screen->actors)
            if (actor) actor->carried_time = 0.0;
    });
}

}  // namespace dunvel::Interface
