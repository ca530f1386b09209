/*
 * Turns a record of the effect table into a callback that plays it between a subject and its
 * targets. interface_t::effect resolves the record's flags into a tp_table_play_t and a list of
 * from/to pairs made by effect_instances; running the callback plays one effect per pair. Of
 * several pairs one sounds at the normal levels and the rest go through start_quietly. That
 * function changes the shared sound levels during its call, as play_one does the inherit-layer
 * flag, so both put back what they found.
 */
#include "interface/effects/effect_player.h"

#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/player_unit.h"
#include "data/bt_config.h"
#include "device/sound_levels.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "effect/effect_light.h"
#include "effect/effect_step.h"
#include "engine/sound_volume.h"
#include "engine/view_snapshot.h"
#include "interface/actors/actor_table.h"
#include "interface/implement.h"
#include "interface/effects/screen_flash.h"

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

namespace dunvel::Interface {

namespace {

constexpr float tp_nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float tp_pi_f = std::numbers::pi_v<float>;
constexpr float tp_cell = stratum::world_cell_size;

bool tp_has(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// Directions are an eighth of a turn apart: direction 2 gives pi / 2. Outside 0 to 7 the NaN
// spreads into whatever is computed from the heading.
float tp_facing_heading(int32_t direction) {
    return direction >= 0 && direction < 8 ? static_cast<float>(direction) * (tp_pi_f / 4.0f) : tp_nan_f;
}

// The world point of a grid point at a height (NaN stays NaN).
D3DXVECTOR3 tp_world_at(horizontal_t<float> p, float height) {
    D3DXVECTOR3 w = stratum::point_to_world(p);
    w.y = height;
    return w;
}

// The angle instance offsets turn from: along the pair, or from the facing
// for a self pair or two points closer than a tenth of a cell.
float tp_base_angle(horizontal_t<float> f, horizontal_t<float> t, bool self, int32_t direction) {
    const float dx = t.x - f.x, dy = t.y - f.y;
    if (!self && std::sqrt(dx * dx + dy * dy) > 0.1f) return std::atan2(dy, dx);
    // Headings count from the z axis and these angles from grid x, hence the quarter turn: heading
    // pi / 2 becomes angle 0, along positive x.
    return tp_facing_heading(direction) - tp_pi_f / 2.0f;
}

effect_instance_t tp_make_instance(effectinf_t r, horizontal_t<float> f, horizontal_t<float> t, bool self,
                                int32_t direction, float height_factor) {
    horizontal_t<float> from = f, to = t;
    const bool offset_from = r.from_distance() != 0.0f;
    const bool offset_to = r.to_distance() != 0.0f;
    // The angle is computed only if an offset needs it. With a NaN facing, even a distance of 0
    // times the cosine would be NaN and spoil the point.
    if (offset_from || offset_to) {
        const float a = tp_base_angle(f, t, self, direction);
        if (offset_from) {
            from.x += std::cos(a + r.from_angle()) * r.from_distance();
            from.y += std::sin(a + r.from_angle()) * r.from_distance();
        }
        if (offset_to) {
            to.x += std::cos(a + r.to_angle()) * r.to_distance();
            to.y += std::sin(a + r.to_angle()) * r.to_distance();
        }
    }
    float hf = r.from_height() * tp_cell;
    if (tp_has(r.flags(), effectinf_t::from_height_factor)) hf *= height_factor;
    effect_instance_t out{tp_world_at(from, hf), tp_world_at(to, r.to_height() * tp_cell)};
    if (tp_has(r.flags(), effectinf_t::ring_end)) {
        const float a2 = tp_base_angle(f, t, self, direction);
        const horizontal_t<float> g{stratum::world_x_to_grid(out.from.x), stratum::world_z_to_grid(out.from.z)};
        // Dividing by the larger component stretches a circle into a square ring. At 45 degrees a
        // distance of 2 becomes 2 / 0.707 = 2.83, which is 2 cells along both axes when to_angle
        // is 0. The ring is centred on the start after its offset, and the end's height counts
        // from the start's height.
        const float k = r.to_distance() / std::max(std::fabs(std::cos(a2)), std::fabs(std::sin(a2)));
        const horizontal_t<float> ring{g.x + std::cos(a2 + r.to_angle()) * k, g.y + std::sin(a2 + r.to_angle()) * k};
        out.to = tp_world_at(ring, out.from.y + r.to_height() * tp_cell);
    }
    // Comes last, because the offsets and heights above refer to the ends before the exchange.
    if (tp_has(r.flags(), effectinf_t::swap_ends)) std::swap(out.from, out.to);
    return out;
}

// The height factor of the subject's actor record, or configuration value 77.
float tp_subject_height_factor(const effect_subject_t& subject) {
    if (const actorinf_t record = find_actorinf(static_cast<gameid::RACE_ID>(subject.actor_record)))
        return record.tall();
    return static_cast<float>(btConfig::get_double(77, 1.0));
}

// With no points the centre itself is returned, which makes the distance 0. Of equally near points
// the first wins, since only a strictly smaller distance replaces it.
horizontal_t<float> tp_nearest_target(horizontal_t<float> centre, const std::vector<horizontal_t<float>>& points) {
    if (points.empty()) return centre;
    const auto d2 = [centre](horizontal_t<float> p) {
        const float dx = p.x - centre.x, dy = p.y - centre.y;
        return dx * dx + dy * dy;
    };
    horizontal_t<float> best = points.front();
    float best_d = d2(best);
    for (size_t i = 1; i < points.size(); ++i)
        if (const float d = d2(points[i]); d < best_d) {
            best = points[i];
            best_d = d;
        }
    return best;
}

EffectValue tp_negated(EffectValue v, bool as_int) {
    if (as_int) return {0u - v.bits};  // two's complement, wrapping at the lowest value
    return EffectValue::FromFloat(-v.AsFloat());
}

// What the callback of a record keeps and does. It keeps the record's flags,
// not a view of the record: a game-data reset may free the table before a
// queued callback runs.
struct tp_table_play_t {
    uint32_t flags = 0;
    EffectParam param;
    float lift = 0.0f;
    float size = 1.0f;
    float base_heading = 0.0f;
    float extra_heading = 0.0f;
    core::core_t* core = nullptr;
    std::function<std::vector<effect_instance_t>()> provider;

    void play_one(const effect_instance_t& instance, const std::optional<EffectParam>& mirror) const {
        EffectParam p = param;
        p.position = instance.to + D3DXVECTOR3(0.0f, lift, 0.0f);
        p.target = instance.from + D3DXVECTOR3(0.0f, lift, 0.0f);
        p.scale = D3DXVECTOR3(size, size, size);
        const float dx = instance.to.x - instance.from.x, dz = instance.to.z - instance.from.z;
        // The heading is 0 along positive z. Two ends above the same ground point have no
        // direction, so the subject's facing stands in, which is NaN for a direction outside 0 to
        // 7.
        const float heading = dx == 0.0f && dz == 0.0f ? base_heading : std::atan2(dx, dz);
        p.rotation.x = heading + extra_heading;
        const graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
        // Only the scale passed with the position is kept; the one for the target is thrown away.
        // camera_pull is handed x alone, so y and z are copied from it afterwards.
        float unused = 1.0f;
        (void)graphic::camera_pull(view, p.target, unused, 0.5f);
        (void)graphic::camera_pull(view, p.position, p.scale.x, 0.5f);
        p.scale.y = p.scale.z = p.scale.x;
        if (mirror) {
            // Adds pi and wraps into 0 to 2 pi, so `negative` means a heading on the -pi to 0
            // side, extra turn included. A heading of 3 pi / 2 gives 5 pi / 2, wrapped to pi / 2;
            // less pi that is negative, the same as for -pi / 2.
            float turned = std::fmod(p.rotation.x + tp_pi_f, 2.0f * tp_pi_f);
            if (turned < 0.0f) turned += 2.0f * tp_pi_f;
            const bool negative = turned - tp_pi_f < 0.0f;
            p.value = negative && tp_has(flags, effectinf_t::mirror_value)
                          ? tp_negated(mirror->value, tp_has(flags, effectinf_t::value_int))
                          : mirror->value;
            p.value2 = negative && tp_has(flags, effectinf_t::mirror_value2)
                           ? tp_negated(mirror->value2, tp_has(flags, effectinf_t::value2_int))
                           : mirror->value2;
        }
        // Two numbers bypass the catalogue. For the flash, value picks the speed (below -0.01
        // slow, above 0.01 sudden, otherwise normal) and value2 is passed on as a float.
        if (p.number == 65536) {
            const float v = p.value.AsFloat();
            const ScreenFlashSpeed speed = v < -0.01f  ? ScreenFlashSpeed::slow
                                           : v > 0.01f ? ScreenFlashSpeed::sudden
                                                       : ScreenFlashSpeed::normal;
            playScreenFlash(core, speed, p.value2.AsFloat());
        } else if (p.number == 65537) {
            (void)play_fly_appearance(core, p, "ITEM005");
        } else {
            const bool saved = InheritLayerFlag();
            SetInheritLayerFlag(true);
            drop_unkept_effect(play_effect_by_number(p));
            SetInheritLayerFlag(saved);
        }
    }

    void operator()() const {
        std::optional<EffectParam> mirror;
        if (flags & (effectinf_t::mirror_value | effectinf_t::mirror_value2)) mirror = param;
        const std::vector<effect_instance_t> list = provider ? provider() : std::vector<effect_instance_t>{};
        if (list.empty()) return;
        const size_t n = list.size();
        // With three pairs, audible_last plays 2 at the normal levels and then 1 and 0 quietly;
        // otherwise 1 and 2 start quietly before 0 sounds. The quiet ones share one start_quietly
        // call, so the update inside it runs once for them together.
        if (tp_has(flags, effectinf_t::audible_last)) {
            play_one(list[n - 1], mirror);
            if (n >= 2)
                start_quietly(0.0, [&] {
                    for (size_t i = n - 1; i-- > 0;) play_one(list[i], mirror);
                });
        } else {
            if (n >= 2)
                start_quietly(0.0, [&] {
                    for (size_t i = 1; i < n; ++i) play_one(list[i], mirror);
                });
            play_one(list[0], mirror);
        }
    }
};

}  // namespace

int32_t effect_player_unit_id(core::core_t* core) {
    auto* system = battle::battle_system_of(core);
    if (!system) return 0;
    const auto player = party_of(*system).current_player_unit();
    return player ? static_cast<int32_t>(player->id()) : 0;
}

void drop_unkept_effect(CEffect* effect) {
    if (effect && !(effect->flags & CEffect::flag_registered)) delete effect;
}

void start_quietly(double factor, const std::function<void()>& start) {
    sound::levels_t& levels = sound::levels();
    const int32_t sound_level = levels.sound, voice_level = levels.voice;
    // Levels are handled as attenuation below 10000: level 7000 is passed to ScaleAttenuation as
    // -3000 and the result is added back to 10000. The negated test sends NaN, like 0 and negative
    // factors, to level 0.
    const auto scaled = [factor](int32_t level) {
        if (!(factor > 0.0)) return 0;
        return 10000 + ScaleAttenuation(level - 10000, factor);
    };
    levels.sound = scaled(sound_level);
    levels.voice = scaled(voice_level);
    // `start` and the zero-step update after it both run before the levels are restored, so a
    // sound begun in that update also meets the lowered levels.
    start();
    RefreshEffectView();
    efEffect::ApplyEffectLights();
    (void)UpdateAllEffects(0.0);
    SetEffectViewValid(false);
    levels.sound = sound_level;
    levels.voice = voice_level;
}

effect_times_t effect_timing(int32_t id, const effect_subject_t& subject, horizontal_t<float> point) {
    const effectinf_t r = find_effectinf(id);
    if (!r) return {};
    effect_times_t t{r.travel(), r.time1(), r.time2(), r.time3()};
    if (tp_has(r.flags(), effectinf_t::per_cell_travel)) {
        const horizontal_t<float> c = h_rect_center(subject.cells);
        const double dx = static_cast<double>(point.x) - c.x, dy = static_cast<double>(point.y) - c.y;
        // Travel is per cell here, and the other three moments shift with it. A target 3 cells
        // across and 4 down is 5 away: with travel 0.2 the first moment is 1.0, and a time1 of 0.5
        // becomes 1.5.
        t[0] = std::sqrt(dx * dx + dy * dy) * r.travel();
        for (int i = 1; i < 4; ++i) t[i] += t[0];
    }
    return t;
}

std::vector<effect_instance_t> effect_instances(effectinf_t record, const effect_subject_t& subject,
                                                int32_t direction, const std::vector<horizontal_t<float>>& points,
                                                const std::vector<horizontal_t<float>>& second,
                                                const std::vector<horizontal_t<int>>& cells) {
    std::vector<effect_instance_t> list;
    if (!record) return list;
    const horizontal_t<float> centre = h_rect_center(subject.cells);
    const uint32_t flags = record.flags();
    const float factor = tp_has(flags, effectinf_t::from_height_factor) ? tp_subject_height_factor(subject) : 1.0f;
    const auto add = [&](horizontal_t<float> t, bool self) {
        list.push_back(tp_make_instance(record, centre, t, self, direction, factor));
    };
    // self_only outranks target_cells, which outranks the choice between the two point lists.
    // self_only gives exactly one pair whatever the lists hold; the others may give none, and then
    // nothing is played.
    if (tp_has(flags, effectinf_t::self_only)) {
        add(centre, true);
    } else if (tp_has(flags, effectinf_t::target_cells)) {
        list.reserve(cells.size());
        for (const auto& c : cells) add(stratum::point_to_float(c), false);
    } else {
        const auto& targets = tp_has(flags, effectinf_t::target_second) ? second : points;
        list.reserve(targets.size());
        for (const auto& t : targets) add(t, false);
    }
    return list;
}

std::shared_ptr<callback_t> interface_t::effect(int32_t id, const effect_subject_t& subject, int32_t direction,
                                                const std::vector<horizontal_t<float>>& points,
                                                const std::vector<horizontal_t<float>>& second,
                                                const std::vector<horizontal_t<int>>& cells,
                                                effect_adjuster_t adjuster) const {
    const horizontal_t<float> centre = h_rect_center(subject.cells);
    // Timing uses the nearest of `points` even when the record aims at `second` or `cells`. The
    // result is read only for value_is_travel.
    const effect_times_t timing = effect_timing(id, subject, tp_nearest_target(centre, points));
    const effectinf_t record = find_effectinf(id);
    if (!record) return std::make_shared<callback_t>(implement_raw, nullptr);

    const uint32_t flags = record.flags();
    auto play = std::make_shared<tp_table_play_t>();
    play->flags = flags;
    play->core = core;
    // The pairs are fixed now, but the adjuster runs each time the callback does. It is given the
    // subject's end, which sits in `to` after swap_ends. The list is kept between runs, so a
    // second run starts from what the first left.
    play->provider = [list = effect_instances(record, subject, direction, points, second, cells),
                      adjuster = std::move(adjuster), at_end = tp_has(flags, effectinf_t::swap_ends)]() mutable {
        if (adjuster)
            for (effect_instance_t& i : list) adjuster(at_end ? i.to : i.from);
        return list;
    };

    EffectParam& p = play->param;
    p.number = record.effect();
    const int32_t player = tp_has(flags, effectinf_t::value_zero | effectinf_t::value_player |
                                          effectinf_t::value_player_rounded | effectinf_t::value2_player)
                               ? effect_player_unit_id(core)
                               : 0;
    // Integer division drops the units digit: 27 becomes 20. Only value_player_rounded and
    // value2_player read this; value_player takes the id as it is.
    const int32_t by_tens = tp_has(flags, effectinf_t::player_by_tens) ? player / 10 * 10 : player;
    const auto stored = [](double v, bool as_int) {
        return as_int ? EffectValue::FromInt(effect_int(v)) : EffectValue::FromFloat(static_cast<float>(v));
    };
    const bool value_int = tp_has(flags, effectinf_t::value_int);
    // The first matching flag wins, so value_zero beats the player flags and they beat the travel
    // time. Without such a flag the record's bits are copied as they are, whatever their type.
    if (tp_has(flags, effectinf_t::value_zero))
        p.value = stored(0.0, value_int);
    else if (tp_has(flags, effectinf_t::value_player))
        p.value = stored(player, value_int);
    else if (tp_has(flags, effectinf_t::value_player_rounded))
        p.value = stored(by_tens, value_int);
    else if (tp_has(flags, effectinf_t::value_is_travel))
        p.value = stored(timing[0], value_int);
    else
        p.value = {record.value_bits()};
    // Exchanges 10 and 20 and sends any other id to 0.
    if (tp_has(flags, effectinf_t::value2_player))
        p.value2 = stored(by_tens == 10 ? 20 : by_tens == 20 ? 10 : 0, tp_has(flags, effectinf_t::value2_int));
    else
        p.value2 = {record.value2_bits()};

    const double width = static_cast<double>(subject.cells.x1) - static_cast<double>(subject.cells.x0);
    play->size = record.scale() * (tp_has(flags, effectinf_t::size_by_width) ? static_cast<float>(width) : 1.0f);
    play->lift = record.lift();
    play->base_heading = tp_facing_heading(direction);
    play->extra_heading = tp_has(flags, effectinf_t::turn_half) ? tp_pi_f : 0.0f;
    return std::make_shared<callback_t>(implement_raw, [play] { (*play)(); });
}

}  // namespace dunvel::Interface
