#include "platform/dsound/dsound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::dsound {
namespace {

// Amplitude of an attenuation in hundredths of a decibel.
double amplitude(LONG hundredths) { return std::pow(10.0, static_cast<double>(hundredths) / 2000.0); }

// One channel of one frame as a signed 16-bit value.
int32_t sample_at(const uint8_t* frame, WORD bits, WORD channel) {
    if (bits == 8) return (static_cast<int32_t>(frame[channel]) - 128) * 256;
    const uint8_t* p = frame + channel * 2;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

void mixer::add(voice_state* voice) {
    std::lock_guard guard(lock_);
    voices_.push_back(voice);
}

void mixer::remove(voice_state* voice) {
    std::lock_guard guard(lock_);
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

namespace {

// One voice's frames, with its sample format fixed at compile time so the
// inner loop carries no format tests.
template <WORD Bits, bool Stereo>
void mix_frames(voice_state& v, int32_t* sum, size_t frames, double left, double right) {
    const DWORD total = v.frames();
    const WORD align = v.format.nBlockAlign;
    const DWORD rate = v.frequency ? v.frequency : v.format.nSamplesPerSec;
    const uint64_t step = (static_cast<uint64_t>(rate) << 32) / output_rate;
    const bool looping = v.looping;
    const uint8_t* data = v.data.data();
    uint64_t position = v.position;
    for (size_t n = 0; n < frames; ++n) {
        DWORD index = static_cast<DWORD>(position >> 32);
        if (index >= total) {
            if (!looping) {
                v.playing = false;
                v.position = 0;
                return;
            }
            position -= static_cast<uint64_t>(total) << 32;
            index = static_cast<DWORD>(position >> 32);
        }
        DWORD next = index + 1;
        if (next >= total) next = looping ? 0 : index;
        const double frac = static_cast<double>(static_cast<uint32_t>(position)) / 4294967296.0;
        const uint8_t* a = data + static_cast<size_t>(index) * align;
        const uint8_t* b = data + static_cast<size_t>(next) * align;
        const int32_t l0 = sample_at(a, Bits, 0), l1 = sample_at(b, Bits, 0);
        const int32_t r0 = Stereo ? sample_at(a, Bits, 1) : l0;
        const int32_t r1 = Stereo ? sample_at(b, Bits, 1) : l1;
        const double l = l0 + (l1 - l0) * frac;
        const double r = r0 + (r1 - r0) * frac;
        sum[2 * n] += static_cast<int32_t>(l * left);
        sum[2 * n + 1] += static_cast<int32_t>(r * right);
        position += step;
        if ((position >> 32) >= total) {
            if (!looping) {
                // The last frame has played.
                v.playing = false;
                v.position = 0;
                return;
            }
            // Back round at once: the play cursor stays inside the buffer
            // even when a block ends exactly at its end.
            position %= static_cast<uint64_t>(total) << 32;
        }
    }
    v.position = position;
}

}  // namespace

void mix_voice(voice_state& v, int32_t* sum, size_t frames) {
    const DWORD total = v.frames();
    if (!v.playing || total == 0) return;
    const double gain = v.volume <= DSBVOLUME_MIN ? 0.0 : amplitude(v.volume);
    const double left = gain * (v.pan > 0 ? amplitude(-v.pan) : 1.0);
    const double right = gain * (v.pan < 0 ? amplitude(v.pan) : 1.0);
    const bool stereo = v.format.nChannels > 1;
    if (v.format.wBitsPerSample == 8) {
        if (stereo) mix_frames<8, true>(v, sum, frames, left, right);
        else mix_frames<8, false>(v, sum, frames, left, right);
    } else {
        if (stereo) mix_frames<16, true>(v, sum, frames, left, right);
        else mix_frames<16, false>(v, sum, frames, left, right);
    }
}

namespace {

// At or above this gain a sample within the ceiling scales back to itself
// (|v| x (1 - gain) stays under half a step), so scaling can be skipped.
constexpr double kTransparentGain = 1.0 - 1.0 / 65536.0;

// Copies the sums into `out` as they are and answers whether every one was
// within the ceiling. A sum is out of range exactly when v + ceiling or
// ceiling - v, taken modulo 2^32, has its top bit set; those bits are
// gathered with plain adds and ors over fixed-size chunks through a local
// buffer, so the compiler keeps the loop in vector registers.
bool copy_within_ceiling(const int32_t* sum, int16_t* out, size_t count) {
    constexpr size_t kChunk = 16;
    constexpr uint32_t ceiling = limiter_ceiling;
    uint32_t outside[kChunk] = {};
    size_t i = 0;
    for (; i + kChunk <= count; i += kChunk) {
        int16_t chunk[kChunk];
        for (size_t k = 0; k < kChunk; ++k) {
            const uint32_t v = static_cast<uint32_t>(sum[i + k]);
            outside[k] |= (v + ceiling) | (ceiling - v);
            chunk[k] = static_cast<int16_t>(sum[i + k]);
        }
        std::memcpy(out + i, chunk, sizeof chunk);
    }
    uint32_t any = 0;
    for (; i < count; ++i) {
        const uint32_t v = static_cast<uint32_t>(sum[i]);
        any |= (v + ceiling) | (ceiling - v);
        out[i] = static_cast<int16_t>(sum[i]);
    }
    for (uint32_t o : outside) any |= o;
    return (any & 0x80000000u) == 0;
}

}  // namespace

void limit(const int32_t* sum, int16_t* out, size_t frames, double& gain) {
    // The share of the way back to 1 the gain makes up each frame: a time
    // constant of 50 ms.
    static const double recovery = 1.0 - std::exp(-1.0 / (0.05 * output_rate));
    // A block under the ceiling with the gain (nearly) back at 1 passes as it
    // is; only the gain's recovery is carried on, frame by frame as below,
    // until it stops moving. Any other block is (re)written frame by frame.
    if (gain >= kTransparentGain && copy_within_ceiling(sum, out, frames * 2)) {
        for (size_t n = 0; n < frames; ++n) {
            const double next = std::min(1.0, gain + (1.0 - gain) * recovery);
            if (next == gain) break;
            gain = next;
        }
        return;
    }
    for (size_t n = 0; n < frames; ++n) {
        const int32_t l = sum[2 * n], r = sum[2 * n + 1];
        const double peak = std::max(std::abs(static_cast<double>(l)), std::abs(static_cast<double>(r)));
        const double most = peak > limiter_ceiling ? limiter_ceiling / peak : 1.0;
        gain = std::min(most, gain + (1.0 - gain) * recovery);
        const auto scaled = [gain](int32_t v) {
            const double x = std::nearbyint(static_cast<double>(v) * gain);
            return static_cast<int16_t>(std::clamp(x, -double(limiter_ceiling), double(limiter_ceiling)));
        };
        out[2 * n] = gain == 1.0 ? static_cast<int16_t>(l) : scaled(l);
        out[2 * n + 1] = gain == 1.0 ? static_cast<int16_t>(r) : scaled(r);
    }
}

void mixer::mix(int16_t* out, size_t frames) {
    std::lock_guard guard(lock_);
    sum_.assign(frames * 2, 0);
    for (voice_state* voice : voices_) {
        std::lock_guard voice_guard(voice->lock);
        mix_voice(*voice, sum_.data(), frames);
    }
    limit(sum_.data(), out, frames, limiter_gain_);
}

}  // namespace platform::dsound
