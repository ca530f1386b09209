/*
 * Keeps one unit's picture on the battle screen: its figure, place, scale, alpha, marker, auras
 * and the light it is drawn under. Both the constructor and `rebuild` get the figure from
 * build_figure, so a unit can change race or scale while the actor object stays. The logical
 * position plus an offset for the unit's size gives the display position, which goes to the figure
 * unless the actor is being carried. Many effects last as long as a handle is held, so resetting a
 * member is how they are ended. On destruction the actor leaves its last state in the shared
 * `residua` map.
 */
#include "interface/actors/actor.h"

#include "battle/system/system_services.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/xorshift.h"
#include "interface/actors/auras.h"
#include "interface/actors/conditions.h"
#include "interface/actors/hug.h"
#include "interface/actors/puppet_figure.h"
#include "interface/implement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

namespace dunvel::Interface {

namespace {

// The figure engine unless a test puts its own factory in.
dunvel::hook_slot<figure_factory_i*> g_factory{"interface/figure.figure_factory", &puppet_figures()};

// The constructor takes a position with a NaN in it as none given and leaves `logical` as it was.
bool any_nan(const D3DXVECTOR3& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// A facing offset for fixed-facing races: 0..12 from a generator seeded once.
uint32_t random_below(uint32_t n) {
    static std::mutex lock;
    static Xorshift::xorshift_t<64> generator;
    static std::optional<uint32_t> seeded_under;
    const std::lock_guard<std::mutex> guard(lock);
    if (seeded_under != seed_source_epoch()) {  // again after each set_seed_source
        seeded_under = seed_source_epoch();
        generator.seed();
    }
    // The high half of the product maps a 32-bit draw onto 0..n-1 without a division. With n = 13
    // a draw of 0x80000000 gives 6, which the constructor turns into exactly 270 degrees; 0 and 12
    // give 210 and 330.
    return static_cast<uint32_t>((static_cast<uint64_t>(generator.next()) * n) >> 32);
}

const std::string& item_path() {
    static const std::string path = "BATTLE\\ITEM";
    return path;
}

}  // namespace

figure_factory_i* set_figure_factory(figure_factory_i* factory) { return g_factory.set(factory); }

figure_factory_i* figure_factory() { return g_factory.get(); }

// Answers an empty result without a record or a factory, and the factory's own result may be null,
// so callers test `figure` before use. The record's figure kind decides the request: 'E' asks for
// an effect, the others for a figure found by path.
built_figure_t build_figure(core::core_t* core, const actorinf_t& record, uint8_t stoppable, float scale, float alpha,
                            uint8_t figure_option, bool live) {
    built_figure_t built;
    figure_factory_i* factory = g_factory.get();
    if (!record || !factory) return built;
    const float figure_scale = scale * record.figure_scale();
    const char kind = record.figure_kind();
    if (kind == 'E') {
        effect_figure_request_t request;
        request.number = record.figure_number();
        request.own_layer = stoppable != 0;
        request.scale = figure_scale;
        request.value = record.figure_param_a();
        request.value2 = record.figure_param_b();
        request.not_live = !live;
        built.figure = factory->make_effect(core, request);
    } else {
        figure_request_t request;
        request.kind = kind;
        request.scale = figure_scale;
        request.quick_turn = figure_option == 0;
        request.not_live = !live;
        if (kind == 'M') {
            // The sign of the first parameter picks the folder: 0 and above is ENEMY, below is
            // OBJ.
            request.path = std::string(record.figure_param_a() >= 0.0f ? "ENEMY" : "OBJ") + "\\" +
                           std::string(record.figure_name());
        } else if (kind == 'S' && record.figure_number() == -1) {
            request.path = item_path();
        } else {
            char path[32];
            // Number 7 gives UNIT\CH007.
            std::snprintf(path, sizeof path, "UNIT\\CH%03d", record.figure_number());
            request.path = path;
        }
        built.figure = factory->make(core, request);
    }
    // An alpha of 1 makes no modifier, so `built.alpha` is then empty.
    if (built.figure && alpha != 1.0f) built.alpha = built.figure->push_modifier(alpha);
    return built;
}

// Poses outside 0..pose_run get the empty name. From 9 on they share DAMAGE, except pose_run,
// which has the last entry whatever its number is.
const string_t& actor_t::pose_name(int32_t pose) {
    static const string_t names[] = {string_t(""),      string_t("STAND"), string_t("HUNGRY"),
                                     string_t("FREEZE"), string_t("DAMAGE"), string_t("DEAD"),
                                     string_t("READY"),  string_t("CHARGE"), string_t("CAST"),
                                     string_t("DAMAGE"), string_t("RUN")};
    if (pose < 0 || pose > pose_run) return names[0];
    if (pose == pose_run) return names[10];
    return names[pose < 9 ? pose : 9];
}

actor_t::actor_t(const std::weak_ptr<actor_t>& self, const battle::unit_actor_init_t& init,
                 const actor_context_t& context)
    : figure_option(context.figure_option),
      tag(init.grid_geometry),
      hideable(init.flag_a),
      race(static_cast<gameid::RACE_ID>(init.figure_key)),
      record(context.record),
      base_scale(init.scale_a),
      current_scale(init.scale_a),
      owner(context.owner),
      unit(static_cast<gameid::UNIT_ID>(init.unit_id)),
      side(init.player),
      size(init.size),
      option_b(init.flag_b) {
    // 1-2: the copies, then the offset of a unit wider than one cell.
    aura_params = {std::bit_cast<int32_t>(1.0f), std::bit_cast<int32_t>(init.rate)};
    // Copied from the owner so that the destructor can reach the map by itself; it stores nothing
    // when the map is already gone.
    if (owner) residua = owner->residua;
    const float half = static_cast<float>(size - 1) * 5.0f * 0.5f;
    // Half of the extra cells at 5 units each: size 1 gives 0, size 3 gives (5, 0, -5).
    offset = D3DXVECTOR3(half, 0.0f, -half);
    display = logical + offset;
    // 3: the marker.
    marker.base_kind = init.appearance;
    // The flag overrides only the current kind. `base_kind` keeps the unit's own, which
    // set_marker_kind goes back to when given 0.
    marker.kind = (record.flags() & actorinf_t::flag_marker_3) ? 3 : init.appearance;
    marker.done = marker.kind == 13 ? 1 : 0;
    marker.unit = unit;
    // Must be set before the auras below, because change_aura locks it to pass the actor on.
    marker.self = self;
    // 4-5: the figure.
    stoppable = (record.flags() & actorinf_t::flag_unstoppable) ? 0 : context.stoppable;
    // `init.scale_b` goes in as the alpha, not as a second scale.
    built_figure_t built = build_figure(owner ? owner->core : nullptr, record, stoppable, init.scale_a, init.scale_b,
                                        figure_option, true);
    puppet = std::move(built.figure);
    alpha = std::move(built.alpha);
    // A figure whose picture is missing draws nothing: the unit would be on
    // the floor unseen.
    if (!puppet)
        DebugPrintA("Screen: error: no figure for unit %u of race %d", unit, static_cast<int>(race));
    else if (!puppet->has_body())
        DebugPrintA("Screen: error: the figure of unit %u of race %d (kind %c, number %d) was not found", unit,
                    static_cast<int>(race), record.figure_kind(), record.figure_number());
    // 6: a fixed facing turns a little at random around 270 degrees.
    if (record.flags() & actorinf_t::flag_fixed_facing)
        yaw = (static_cast<float>(random_below(13)) - 6.0f) * 0.17453292f + 4.712389f;
    if (puppet) {
        // 7: the standing passive.
        if (!record.passive_name().empty())
            passives.push_back(puppet->add_passive(upper_cp932(record.passive_name()), 0x80007FFF, true));
    }
    // 8: the position.
    if (!any_nan(context.position)) {
        // Written directly instead of through set_position, so a starting height makes no
        // `height_alpha`.
        logical = context.position;
        display = logical + offset;
        if (puppet) puppet->position = display;
    }
    if (puppet) {
        // 9: the facing.
        if (!std::isnan(context.yaw)) {
            // The given yaw is added to the fixed facing, it does not replace it.
            puppet->yaw = yaw + context.yaw;
            puppet->recompute();
        } else if (yaw != 0.0f) {
            puppet->yaw = yaw;
            puppet->recompute();
        }
        // 10: lift, depth and the base values.
        puppet->offset = D3DXVECTOR3(0.0f, record.height() * init.scale_a, record.depth());
        puppet->threshold = 0.01f;
        puppet->set_base_values(record.base_value(), 1.0f);
        // 11: models are drawn under the actor's light and ambient.
        if (puppet->kind == 'M' || puppet->kind == 'm') install_render_hook();
        // 12
        puppet->resolve_locater(D3DXVECTOR3(0.0f, 0.0f, -record.depth()));
        facing = puppet->yaw;
        tilt = puppet->tilt;
    }
    // 13: auras.
    const int32_t aura_kind = static_cast<int32_t>(init.extra & 0xFFFFFFFFu);
    // The starting auras share `aura_params`, here 1.0 and the unit's rate. A kind named both here
    // and by a flag is started again in its slot, so it does not double.
    if (aura_kind != 0) switch_aura(aura_kind, true);
    if (record.flags() & actorinf_t::flag_aura_1) switch_aura(1, true);
    if (record.flags() & actorinf_t::flag_aura_3) switch_aura(3, true);
    if (record.flags() & actorinf_t::flag_aura_4) switch_aura(4, true);
    // 14-15
    floating((record.flags() & actorinf_t::flag_floating) != 0);
    if (context.cell != marker.cell) (void)set_cell(context.cell);
}

// The figure's scale and value are read for the residuum while the figure is still there; the
// passives go after that, newest first.
actor_t::~actor_t() {
    // A carried actor's hug puts it down (it holds the actor weakly and ends
    // with it). Then the residuum, unless the unit has one already.
    end_hug(false);
    if (const auto map = residua.lock()) {
        residuum_t left;
        left.record = record;
        left.display = display;
        left.logical = logical;
        const float* pair = figure_scale();
        left.scale[0] = pair[0];
        left.scale[1] = pair[1];
        left.value = figure_value();
        map->emplace(unit, left);
    }
    while (!passives.empty()) passives.pop_back();
    // The hook holds a plain pointer to this actor and must not stay on a figure that something
    // else may still hold.
    if (puppet) puppet->set_render_hook({});
}

// The pointer leads into the figure itself, so it must not be kept across `rebuild`, which
// replaces the figure.
const float* actor_t::figure_scale() const { return puppet ? puppet->scale : no_figure_scale_; }

float actor_t::figure_value() const { return puppet ? puppet->figure_value() : 0.0f; }

// An unchanged position returns at once and does not raise `position_watch`. While the actor is
// carried only the stored positions change, and the figure stays where the carrying puts it.
void actor_t::set_position(const D3DXVECTOR3& p) {
    if (p.x == logical.x && p.y == logical.y && p.z == logical.z) return;
    if (p.y != logical.y) {
        // Fades a unit out as it rises: full up to a height of 10, 0.5 at 20, and 0 from 30 on.
        const double a = 1.0 - ((static_cast<double>(p.y) - 10.0) / 20.0) * 1.0;
        if (a >= 1.0 || std::isnan(p.y)) {
            height_alpha.reset();
        } else {
            const double value = a < 0.0 ? 0.0 : a;
            // One modifier is made and then written through, so successive heights replace each
            // other instead of multiplying.
            if (!height_alpha) height_alpha = push_alpha(value);
            *height_alpha = value;
        }
    }
    logical = p;
    display = p + offset;
    if (!is_carried() && puppet) puppet->position = display;
    if (position_watch) *position_watch = 1;
}

// For a changed `offset` or the end of a carry, where set_position with the same point would
// return early.
void actor_t::refresh_display_position() {
    display = logical + offset;
    if (!is_carried() && puppet) puppet->position = display;
}

// A hug that has ended counts as not carrying, even while `carried` is still set.
bool actor_t::is_carried() const { return carried != 0 && !hug.expired(); }

// The room is looked up only when the cell changes; the same cell answers the stored one. The
// result is the room, then the cell's x.
std::array<int32_t, 2> actor_t::set_cell(horizontal_t<int> cell) {
    if (cell != marker.cell) {
        marker.cell = cell;
        marker.room = owner ? owner->cell_room(cell).room : stratum::cell_room_index(nullptr, cell).room;
    }
    return {marker.room, cell.x};
}

// The list holds the factor weakly, so it lasts as long as the caller keeps the handle. Changing
// or dropping the handle shows only at the next update_scale.
std::shared_ptr<float> actor_t::push_scale(float factor) {
    auto made = std::make_shared<float>(factor);
    scale_modifiers.push_back(made);
    if (factor != 1.0f) update_scale();
    return made;
}

// Starts from `scale_base` each time, so factors never pile up on an already scaled figure: base 1
// with live factors 1.5 and 2 gives 3. Factors whose handle is gone are removed on the way.
void actor_t::update_scale() {
    float s = scale_base;
    for (auto it = scale_modifiers.begin(); it != scale_modifiers.end();) {
        if (const auto live = it->lock()) {
            s *= *live;
            ++it;
        } else {
            it = scale_modifiers.erase(it);
        }
    }
    if (!puppet) return;
    puppet->scale[0] = s;
    puppet->scale[1] = s;
}

std::shared_ptr<double> actor_t::push_alpha(double value) {
    // Without a figure the handle affects nothing, but callers can still write through it.
    if (!puppet) return std::make_shared<double>(value);
    return puppet->push_modifier(value);
}

void actor_t::hungry(bool on) {
    if (!on) {
        hungry_passive.reset();
        return;
    }
    if (hungry_passive || !puppet) return;
    // Reached only when the passive is about to start, so a repeated call leaves `held` alone.
    held.clear();
    hungry_passive = puppet->add_passive(pose_name(pose_hungry), pose_hungry, true);
}

// With the same race and scale only the alpha is replaced and the figure stays. Otherwise a new
// figure is built, takes over the old one's placement, value and modifiers, and only then replaces
// it.
void actor_t::rebuild(gameid::RACE_ID new_race, float scale, float new_alpha, int32_t marker_kind) {
    if (record && race == new_race && current_scale == scale) {
        if (new_alpha == 1.0f)
            alpha.reset();
        else
            alpha = push_alpha(new_alpha);
    } else {
        // Indexed by the slots of `auras`, so it must be at least as long as that array.
        std::array<bool, 22> in_use{};
        for (size_t i = 0; i < auras.size(); ++i) in_use[i] = auras[i] != nullptr;
        const actorinf_t next = find_actorinf(new_race);
        if (!next) return;
        built_figure_t built =
            build_figure(owner ? owner->core : nullptr, next, stoppable, scale, new_alpha, figure_option, true);
        // Nothing in the actor has changed up to here, so an unknown race or a failed build keeps
        // the old figure, record and marker.
        if (!built.figure) return;
        figure_i& made = *built.figure;
        if (puppet) {
            made.position = puppet->position;
            made.offset = puppet->offset;
            made.yaw = puppet->yaw;
            made.tilt = puppet->tilt;
            made.threshold = puppet->threshold;
            made.set_base_values(puppet->figure_value(), 1.0f);
            made.adopt_modifiers(*puppet);
            made.recompute();
        }
        alpha = std::move(built.alpha);
        made.resolve_locater(D3DXVECTOR3(0.0f, 0.0f, -next.depth()));
        current_scale = scale;
        race = new_race;
        record = next;
        if (puppet) puppet->set_render_hook({});
        puppet = std::move(built.figure);
        if (puppet->kind == 'M' || puppet->kind == 'm') install_render_hook();
        // Measured against the scale at construction: from 1 to 2 the ratio is 2, which
        // tall_extent and wide_extent multiply in.
        scale_ratio = scale / base_scale;
        puppet->advance_body(0.0);
        transfer_holders();
        // Auras are not moved over but made again, since make_aura has to see the actor with its
        // new figure. Slots that were empty are cleared.
        for (size_t i = 0; i < auras.size(); ++i) switch_aura(static_cast<int32_t>(i), in_use[i]);
    }
    floating((record.flags() & actorinf_t::flag_floating) != 0);
    set_marker_kind(marker_kind);
}

// Kinds 1 to 6 keep their completion state; any other clears it here and in the owner. Kind 0 with
// a base kind of 3 therefore becomes 3 and returns early.
void actor_t::set_marker_kind(int32_t kind) {
    marker.kind = kind != 0 ? kind : marker.base_kind;
    if (marker.kind >= 1 && marker.kind <= 6) return;
    marker.done = 0;
    if (owner) owner->forget_completed_marker(unit);
}

// Uses the parameters of the last aura switched on; they are floats stored as their bits in
// integers.
void actor_t::switch_aura(int32_t kind, bool on) {
    aura_request_t request;
    request.kind = kind;
    request.a = std::bit_cast<float>(aura_params[0]);
    request.b = std::bit_cast<float>(aura_params[1]);
    change_aura(owner ? owner->core : nullptr, request, on);
}

void actor_t::change_aura(core::core_t* core, const aura_request_t& request, bool on) {
    // A kind outside the slots would index past them.
    if (request.kind < 0 || request.kind >= static_cast<int32_t>(auras.size())) return;
    std::shared_ptr<void>& slot = auras[static_cast<size_t>(request.kind)];
    if (!on) {
        slot.reset();
        return;
    }
    // Remembered for later switch_aura calls, even when kind 0 then starts nothing. Switching off
    // leaves them as they are.
    aura_params = {std::bit_cast<int32_t>(request.a), std::bit_cast<int32_t>(request.b)};
    slot.reset();  // the old aura ends before the new one starts
    if (request.kind == 0) return;
    slot = make_aura(core, marker.self.lock(), request);
}

void actor_t::set_conditions(const std::vector<uint32_t>& ids, const std::vector<aura_request_t>& requests) {
    core::core_t* core = owner ? owner->core : nullptr;
    if (ids.empty()) {
        conditions.reset();
    } else if (conditions) {
        conditions->replace(ids);
    } else {
        conditions = make_conditions(core, marker.self.lock(), ids);
    }
    std::map<int32_t, std::array<float, 2>> wanted;
    for (const aura_request_t& r : requests) {
        // Requests of one kind merge into the larger of each parameter: (2, 0.5) and (1, 0.8) give
        // (2, 0.8). Starting from 0 turns negative values into 0.
        auto& entry = wanted.try_emplace(r.kind, std::array<float, 2>{0.0f, 0.0f}).first->second;
        entry[0] = std::max(entry[0], r.a);
        entry[1] = std::max(entry[1], r.b);
    }
    for (int32_t kind = 0; kind < static_cast<int32_t>(auras.size()); ++kind) {
        // A wanted aura is started again on each call. An unwanted one is ended only if the
        // previous call asked for it, so auras set by the constructor's flags survive.
        if (const auto it = wanted.find(kind); it != wanted.end())
            change_aura(core, {kind, it->second[0], it->second[1]}, true);
        else if (mark_table.count(kind) != 0)
            change_aura(core, {kind, 0.0f, 0.0f}, false);
    }
    // Replaced after the loop, which still needs the previous call's kinds.
    mark_table = std::move(wanted);
}

// A NaN in the record means no height is given and answers a plain 1, unscaled. Otherwise a height
// of 2 at figure scale 1.5 and ratio 2 gives 6.
float actor_t::tall_extent() const {
    if (std::isnan(record.tall())) return 1.0f;
    return (puppet ? puppet->scale[1] : 1.0f) * record.tall() * scale_ratio;
}

// The record's width counts in cells of 5 units, so a NaN falls back to one cell.
float actor_t::wide_extent() const {
    if (std::isnan(record.width())) return 5.0f;
    return record.width() * 5.0f * (puppet ? puppet->scale[0] : 1.0f) * scale_ratio;
}

// The position added last wins, and expired ones are dropped until a live one is found. The
// returned handle keeps that position alive for the caller; the fallback has none and points into
// this actor.
actor_t::shown_t actor_t::shown_position() {
    while (!carried_positions.empty()) {
        if (auto live = carried_positions.back().lock()) {
            // Taken before `live` is moved into the result and becomes null.
            const D3DXVECTOR3* at = live.get();
            return {std::move(live), true, at};
        }
        carried_positions.pop_back();
    }
    return {nullptr, true, &display};
}

// The begin call puts the actor's ambient in place and turns its light off if it was on; the end
// call undoes just what the flags say was changed. The hook keeps a plain pointer to the actor, so
// the destructor and `rebuild` clear it from the figure they give up.
void actor_t::install_render_hook() {
    if (!puppet) return;
    actor_t* self = this;
    puppet->set_render_hook([self](const render_hook_param_t& param) {
        IDirect3DDevice9* device = graphic_services::d3d().device;
        if (!device || !self->owner || !self->owner->cockpit_raw) return false;
        if (param.begin) {
            const cockpit_t::light_t light = self->owner->cockpit_raw->actor_light(self->unit);
            // Nothing has been changed yet, so the flags stay clear and the end call has nothing
            // to restore.
            if (!light.present) return false;
            BOOL enabled = FALSE;
            if (SUCCEEDED(device->GetLightEnable(static_cast<DWORD>(light.index), &enabled)) && enabled) {
                self->light_index = light.index;
                self->light_off = 1;
                device->LightEnable(static_cast<DWORD>(light.index), FALSE);
            }
            DWORD ambient = 0;
            if (SUCCEEDED(device->GetRenderState(D3DRS_AMBIENT, &ambient))) {
                self->saved_ambient = ambient;
                if (ambient != light.ambient) {
                    self->ambient_set = 1;
                    device->SetRenderState(D3DRS_AMBIENT, light.ambient);
                }
            }
        } else {
            if (self->ambient_set) {
                self->ambient_set = 0;
                device->SetRenderState(D3DRS_AMBIENT, self->saved_ambient);
            }
            if (self->light_off) {
                self->light_off = 0;
                device->LightEnable(static_cast<DWORD>(self->light_index), TRUE);
            }
        }
        return false;
    });
}

// The constructor's first argument, the weak pointer to the actor itself, comes from make_self; it
// is needed during construction for the auras.
std::shared_ptr<actor_t> make_actor(const battle::unit_actor_init_t& init, const actor_context_t& context) {
    return pre_shared::make_self<actor_t>(init, context);
}

}  // namespace dunvel::Interface
