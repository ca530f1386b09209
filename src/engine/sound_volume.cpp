/*
 * Converts between linear volumes, attenuations and levels, and combines the registered limits
 * into one factor per channel. Changes to the limit table only mark the result stale;
 * UpdateVolumeLimits then recomputes it, and the factor getters return what was last computed. One
 * mutex guards the table and the cached results together.
 */
#include "engine/sound_volume.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace {

struct limit_entry {
    double factor;
    volume_limit_flags_t flags;
};

struct limit_state {
    std::mutex lock;
    std::map<int32_t, limit_entry> limits;
    int32_t next = 0;
    double music = 1.0, sound = 1.0;
    volume_limited_t limited;
    bool stale = false;
};

limit_state& limits() {
    static limit_state s;
    return s;
}

// The linear volume of an attenuation.
double attenuation_to_volume(int32_t attenuation) {
    if (attenuation <= -10000) return 0.0;
    if (attenuation >= 0) return 1.0;
    // The inverse of VolumeToAttenuation: -1000 gives 10^(-1000 / 3320), about 0.5.
    return std::clamp(std::pow(10.0, attenuation / 100.0 / 33.2), 0.0, 1.0);
}

}  // namespace

int32_t VolumeToAttenuation(double volume) {
    // Written as a negation so that NaN, which fails each comparison, also ends here as silence.
    if (!(volume > 0.0)) return -10000;
    if (volume >= 1.0) return 0;
    // For 0.5 this is about -999.4, which the cast below truncates to -999.
    const double a = std::log10(volume) * (33.2 * 100);
    if (a <= -10000.0) return -10000;
    return std::clamp(static_cast<int32_t>(a), -10000, 0);
}

int32_t VolumeToLevel(double volume) { return 10000 + VolumeToAttenuation(volume); }

int32_t FadeMilliseconds(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    if (!(ms > 0.0)) return 0;
    // Compared as doubles before the cast, because converting an out-of-range double to an integer
    // is undefined.
    return ms >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(ms);
}

int32_t ScaleAttenuation(int32_t attenuation, double factor) {
    return VolumeToAttenuation(attenuation_to_volume(attenuation) * factor);
}

int32_t PushVolumeLimit(double factor, volume_limit_flags_t flags) {
    if (std::isnan(factor)) return 0;
    factor = std::clamp(factor, 0.0, 1.0);
    limit_state& s = limits();
    std::lock_guard guard(s.lock);
    // Skips 0 when the counter comes round to it, since 0 means no limit.
    if (++s.next == 0) ++s.next;
    s.limits[s.next] = {factor, flags};
    // A factor of 1 cannot lower a minimum that starts at 1, so the cached result stays valid.
    if (factor < 1.0) s.stale = true;
    return s.next;
}

void SetVolumeLimitFactor(int32_t id, double factor) {
    factor = std::clamp(factor, 0.0, 1.0);
    limit_state& s = limits();
    std::lock_guard guard(s.lock);
    const auto it = s.limits.find(id);
    // An unchanged factor returns early and spares the recomputation.
    if (it == s.limits.end() || it->second.factor == factor) return;
    it->second.factor = factor;
    s.stale = true;
}

void ReleaseVolumeLimit(int32_t id) {
    if (id == 0) return;
    limit_state& s = limits();
    std::lock_guard guard(s.lock);
    if (s.limits.erase(id) > 0) s.stale = true;
}

volume_limited_t UpdateVolumeLimits() {
    limit_state& s = limits();
    std::lock_guard guard(s.lock);
    if (!s.stale) return s.limited;
    // Starts from no limit and takes the minimum, not the product: music limits of 0.5 and 0.3
    // give 0.3.
    s.music = 1.0;
    s.sound = 1.0;
    for (const auto& [id, e] : s.limits) {
        if (e.flags.music) s.music = std::min(s.music, e.factor);
        if (e.flags.sound) s.sound = std::min(s.sound, e.factor);
    }
    s.limited = {s.music < 1.0, s.sound < 1.0};
    s.stale = false;
    return s.limited;
}

double MusicLimitFactor() {
    limit_state& s = limits();
    std::lock_guard guard(s.lock);
    return s.music;
}

double SoundLimitFactor() {
    limit_state& s = limits();
    std::lock_guard guard(s.lock);
    return s.sound;
}

int32_t ApplyVolumeLimitSE(int32_t level) {
    // This call has let go of the lock before SoundLimitFactor() takes it; the mutex is not
    // recursive, so the two must not nest.
    if (!UpdateVolumeLimits().sound) return level;
    const int32_t a = level - 10000;
    double x;
    if (a <= -10000)
        x = 0.0;
    else if (a >= 0)
        x = 1.0;
    else
        x = std::clamp(std::pow(10.0, a / 100.0 / 33.2), 0.0, 1.0);
    // Scales the linear volume, not the level: level 10000 under a factor of 0.5 becomes 10000 -
    // 999 = 9001.
    return VolumeToLevel(x * SoundLimitFactor());
}

namespace dunvel {

void reset_volume_limits() {
    limit_state& s = limits();
    std::lock_guard guard(s.lock);
    s.limits.clear();
    // Ids start over, so a handle kept across the reset may hold an id that is given out again.
    s.next = 0;
    s.music = s.sound = 1.0;
    s.limited = {};
    s.stale = false;
}

}  // namespace dunvel
