// Volumes of the sound side and the process-wide volume limits.
//
// Attenuations are DirectSound volumes in hundredths of a decibel: 0 is full,
// -10000 silence. A linear volume v (0 .. 1) and an attenuation a meet at
// a = 3320 x log10(v); a level is 10000 + a (0 .. 10000).
//
// Volume limits let any part cap the music or the sound-effect volume for a
// while (an overlay that dims the sound while it is shown): each limit is a
// factor 0 .. 1 for the music channel, the sound channel or both, and the
// lowest factor per channel wins. Limits are read and changed under their own
// lock; the factors are recomputed lazily, at the next UpdateVolumeLimits
// after a change.
#pragma once

#include <cstdint>

// -10000 for v <= 0 (and NaN), 0 for v >= 1, else log10(v) x 3320 truncated
// toward zero and clamped to -10000 .. 0.
int32_t VolumeToAttenuation(double volume);
// 10000 + VolumeToAttenuation(volume).
int32_t VolumeToLevel(double volume);
// The attenuation of `attenuation`'s linear volume times `factor`; a factor
// above 1 raises a quiet sound at most to full level.
int32_t ScaleAttenuation(int32_t attenuation, double factor);
// A fade's length in seconds, as scripts give it, in whole milliseconds: 0
// for a negative or NaN time, at most INT32_MAX.
int32_t FadeMilliseconds(double seconds);

struct volume_limit_flags_t {
    uint8_t music = 0;
    uint8_t sound = 0;
};
struct volume_limited_t {
    bool music = false;
    bool sound = false;
};

// Registers a limit and returns its id (never 0); a NaN factor registers
// nothing and returns 0. The factor is clamped to 0 .. 1.
int32_t PushVolumeLimit(double factor, volume_limit_flags_t flags);
// Changes the factor of a registered limit (clamped to 0 .. 1).
void SetVolumeLimitFactor(int32_t id, double factor);
// Removes a limit; id 0 and unknown ids change nothing.
void ReleaseVolumeLimit(int32_t id);
// Recomputes the channel factors when a change asks for it and tells which
// channels are limited (factor below 1).
volume_limited_t UpdateVolumeLimits();
// The current channel factors (after UpdateVolumeLimits).
double MusicLimitFactor();
double SoundLimitFactor();
// A sound level 0 .. 10000 (the scale of VolumeToLevel) under the sound
// channel's limit; unchanged when the channel is not limited.
int32_t ApplyVolumeLimitSE(int32_t level);

namespace dunvel {

// Owns one volume limit: destroying the handle releases it.
class volume_limit_t {
public:
    volume_limit_t() = default;
    explicit volume_limit_t(int32_t id) : id_(id) {}
    volume_limit_t(double factor, volume_limit_flags_t flags) : id_(PushVolumeLimit(factor, flags)) {}
    ~volume_limit_t() { ReleaseVolumeLimit(id_); }
    volume_limit_t(volume_limit_t&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    volume_limit_t& operator=(volume_limit_t&& other) noexcept {
        if (this != &other) {
            ReleaseVolumeLimit(id_);
            id_ = other.id_;
            other.id_ = 0;
        }
        return *this;
    }
    volume_limit_t(const volume_limit_t&) = delete;
    volume_limit_t& operator=(const volume_limit_t&) = delete;

    int32_t id() const { return id_; }
    void set_factor(double factor) const { SetVolumeLimitFactor(id_, factor); }

private:
    int32_t id_ = 0;
};

// For tests: no limits, factors 1.0, the id counter back at 0.
void reset_volume_limits();

}  // namespace dunvel
