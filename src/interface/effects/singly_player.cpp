/*
 * Turns singly records into callbacks that start effects. play_singly reads the caller's arrays at
 * once and stores finished points and sizes in a shared play object, so the arrays may go away
 * before the callback runs. make_flash_callback works the other way round and looks up both record
 * and position when run. Both set the layer flag around each effect they start and put the old
 * value back afterwards.
 */
#include "interface/effects/singly_player.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "engine/float_math.h"
#include "engine/xorshift.h"
#include "interface/effects/effect_player.h"
#include "interface/implement.h"
#include "interface/effects/screen_flash.h"
#include "interface/effects/singly_table.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

namespace dunvel::Interface {

namespace {

constexpr float sp_pi_f = std::numbers::pi_v<float>;
constexpr float sp_jitter = 1.6580628f;  // 95 degrees

enum class sp_sound_mode { plain, silent, half };

struct sp_placement_t {
    D3DXVECTOR3 position;
    float size;
};

// Plays one number at each point.
struct sp_singly_play_t {
    std::vector<sp_placement_t> points;
    int32_t number = 0;
    bool sized = false;
    sp_sound_mode sound = sp_sound_mode::plain;
    core::core_t* core = nullptr;

    // The two special numbers are dealt with before the layer flag is touched, so leaving early
    // never leaves a changed flag behind.
    void play_points() const {
        for (const sp_placement_t& p : points) {
            if (number == 65536) {
                playScreenFlash(core, ScreenFlashSpeed::normal, 0.3);
                continue;
            }
            if (number == 65537) continue;
            const bool saved = InheritLayerFlag();
            SetInheritLayerFlag(true);
            drop_unkept_effect(sized ? play_effect_toward(number, p.position, nullptr, p.size)
                                     : play_effect_at(number, p.position));
            SetInheritLayerFlag(saved);
        }
    }
    // The quiet modes wrap the same playback in start_quietly with level 0 or 0.5. Their lambdas
    // borrow this object, which the callback made by play_singly keeps alive through its shared
    // pointer.
    void operator()() const {
        switch (sound) {
            case sp_sound_mode::plain: play_points(); break;
            case sp_sound_mode::silent: start_quietly(0.0, [this] { play_points(); }); break;
            case sp_sound_mode::half: start_quietly(0.5, [this] { play_points(); }); break;
        }
    }
};

Xorshift::xorshift_t<32>& sp_generator() {
    static Xorshift::xorshift_t<32> made = Xorshift::xorshift_t<32>::seeded();
    return made;
}

// Copies bytes instead of casting the pointer, so an element inside a larger caller structure
// needs no particular alignment. T has to be trivially copyable.
template <class T> T sp_read_at(const void* base, size_t stride, size_t i) {
    T value{};
    std::memcpy(&value, static_cast<const unsigned char*>(base) + stride * i, sizeof value);
    return value;
}

}  // namespace

const rs_volume_t& default_volume() {
    static const rs_volume_t volume{2.5f, 7.5f};
    return volume;
}

// The shifted state is below 2^31, so the quotient is a fraction of the range: a state of 2^30
// gives 0.5, which between 0.1 and 0.6 lands on 0.35. Every call advances the shared generator, so
// adding or reordering calls changes all later placements.
float singly_draw(float lo, float hi) {
    const uint32_t x = sp_generator().next();  // the state shifted right by one
    return lo + (hi - lo) * static_cast<float>(static_cast<double>(x) / 2147483648.0);
}

volume_filter_t standard_volume_filter(implement_t* implement) {
    // The filter holds a bare pointer and looks the unit up on each call, so the implement must
    // outlive it. A null one makes it answer false, which leaves play_singly on the default
    // volume.
    return [implement](rs_volume_t& volume, gameid::UNIT_ID unit) {
        const action_informer_t* informer = implement ? implement->effect_target(unit) : nullptr;
        if (!informer) return false;
        const actorinf_t record = informer->actorinf();
        const float* scale = informer->figure_scale();
        const float width = record && !std::isnan(record.width()) ? record.width() : 1.0f;
        const float tall = record && !std::isnan(record.tall()) ? record.tall() : 1.0f;
        volume.radius = stratum::world_cell_size * scale[0] * width;
        volume.height = stratum::world_cell_size * scale[1] * tall;
        return true;
    };
}

std::shared_ptr<callback_t> play_singly(implement_t* implement, int32_t id, const h_rect_t<int>& origin, size_t n,
                                        const void* units, size_t unit_stride, const void* rects,
                                        size_t rect_stride, const volume_filter_t& filter) {
    // The table is searched only when there is something to place; otherwise the null view leads
    // to the empty callback below.
    const singlyinf_t record = n > 0 && rects ? find_singlyinf(id) : singlyinf_t();
    if (!record) return std::make_shared<callback_t>(implement, nullptr);

    // A NaN field means "not given", and a rate wins over an absolute value when a record has
    // both.
    const bool height_relative = !std::isnan(record.height_rate());
    const bool height_absolute = !height_relative && !std::isnan(record.height());
    const bool size_relative = !std::isnan(record.scale_rate());
    const bool size_absolute = !size_relative && !std::isnan(record.scale());

    auto play = std::make_shared<sp_singly_play_t>();
    play->points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        rs_volume_t volume = default_volume();
        const auto unit = units ? sp_read_at<gameid::UNIT_ID>(units, unit_stride, i) : gameid::UNIT_ID{0};
        if (filter) {
            // The filter writes into a separate volume, so one that answers false after a partial
            // write cannot disturb the defaults.
            rs_volume_t filled;
            if (filter(filled, unit)) {
                volume.radius = std::isnan(filled.radius) ? default_volume().radius : filled.radius;
                volume.height = std::isnan(filled.height) ? default_volume().height : filled.height;
            }
        }
        const auto target = sp_read_at<h_rect_t<int>>(rects, rect_stride, i);
        D3DXVECTOR3 p = stratum::point_to_world(h_rect_center(target));
        p.y = 0.0f;
        if (height_relative) {
            p.y += volume.height * record.height_rate();
        } else if (height_absolute) {
            p.y += record.height();
        } else {
            // Half a turn is the fallback when the target has no direction from the origin, being
            // the same rectangle or having the same centre.
            float angle = sp_pi_f;
            if (target != origin) {
                const D3DXVECTOR3 o = stratum::point_to_world(h_rect_center(origin));
                const float dx = p.x - o.x, dz = p.z - o.z;
                // atan2 points from the origin to the target, and adding pi turns it back: a
                // target straight along +x gives pi/2, then 3pi/2, which faces the acting unit.
                if (dx != 0.0f || dz != 0.0f) angle = std::atan2(dx, dz) + sp_pi_f;
            }
            // The angle is drawn before the height, two draws for each target placed this way;
            // records with a given height draw none.
            const float j = singly_draw(-sp_jitter, sp_jitter);
            const D3DXVECTOR3 offset = transform_axis_by_angles(angle + j, 0.0f, 1.75f);
            p.x += offset.x;
            p.z += offset.z;
            const float h = singly_draw(0.1f, 0.6f);
            p.y += offset.y + 10.0f * h;
        }
        // With the default radius of 2.5 a rate of 2 gives size 5. The plain 1 is only a filler,
        // since unsized effects are started without it.
        const float size = size_relative ? volume.radius * record.scale_rate() : size_absolute ? record.scale() : 1.0f;
        play->points.push_back({p, size});
    }
    play->number = record.effect();
    play->sized = size_relative || size_absolute;
    play->sound = (record.flags() & 1u) ? sp_sound_mode::silent : (record.flags() & 2u) ? sp_sound_mode::half : sp_sound_mode::plain;
    play->core = implement ? implement->core : nullptr;
    return std::make_shared<callback_t>(implement, [play] { (*play)(); });
}

std::shared_ptr<callback_t> interface_t::singly(int32_t id, const h_rect_t<int>& origin, uint32_t unit,
                                                const h_rect_t<int>& target) const {
    // The addresses of the two parameters are enough, because play_singly reads them before it
    // returns.
    return play_singly(implement_raw, id, origin, 1, &unit, sizeof unit, &target, sizeof target,
                       standard_volume_filter(implement_raw));
}

std::shared_ptr<callback_t> make_flash_callback(implement_t* implement, int32_t id, const interface_t& ui,
                                                gameid::UNIT_ID unit) {
    // Only the core pointer is taken from ui now, so the callback does not depend on ui itself. It
    // does use implement without a test, so that must be non-null and still alive when the
    // callback runs.
    core::core_t* core = ui.core;
    return std::make_shared<callback_t>(implement, [implement, id, core, unit] {
        // Looking the record up here means that a table reload between making and running the
        // callback takes effect.
        const singlyinf_t record = find_singlyinf(id);
        if (!record) return;
        D3DXVECTOR3 p = *implement->position_of(unit);
        // Height and scale are used without a NaN fallback, unlike in play_singly, so records
        // meant for this callback have to give both.
        p.y += record.height();
        if (record.effect() == 65536) {
            playScreenFlash(core, ScreenFlashSpeed::normal, 0.3);
            return;
        }
        if (record.effect() == 65537) return;
        const bool saved = InheritLayerFlag();
        SetInheritLayerFlag(true);
        drop_unkept_effect(play_effect_toward(record.effect(), p, nullptr, record.scale()));
        SetInheritLayerFlag(saved);
    });
}

}  // namespace dunvel::Interface
