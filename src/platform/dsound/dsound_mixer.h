// The mixer behind the DirectSound stand-in: the secondary buffers of one
// output and the sum of them. Only .cpp files in src/platform include this.
#pragma once

#include "platform/dsound.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::dsound {

constexpr DWORD output_rate = 44100;

// A buffer's bytes: its own, or the ones it shares with the buffer it was
// duplicated from and that one's other duplicates (a write through any of
// them shows in all of them, as the system's duplicates share memory).
class sample_bytes {
public:
    void assign(size_t bytes, uint8_t fill) { block_ = std::make_shared<std::vector<uint8_t>>(bytes, fill); }
    void share(const sample_bytes& other) { block_ = other.block_; }
    uint8_t* data() { return block_ ? block_->data() : nullptr; }
    const uint8_t* data() const { return block_ ? block_->data() : nullptr; }
    size_t size() const { return block_ ? block_->size() : 0; }

private:
    std::shared_ptr<std::vector<uint8_t>> block_;
};

// The part of a secondary buffer the mixer reads. Every field is guarded by
// `lock`, which Lock..Unlock hold as well; the bytes a duplicate shares are
// guarded by the lock of the buffer written through.
struct voice_state {
    std::recursive_mutex lock;
    WAVEFORMATEX format{};
    sample_bytes data;
    LONG volume = 0;
    LONG pan = 0;
    DWORD frequency = 0;  // 0: the format's rate
    bool playing = false;
    bool looping = false;
    // The play position in frames, 32.32 fixed point.
    uint64_t position = 0;

    DWORD frames() const { return static_cast<DWORD>(data.size() / format.nBlockAlign); }
    DWORD play_cursor() const { return static_cast<DWORD>(position >> 32) * format.nBlockAlign; }
};

class mixer {
public:
    void add(voice_state* voice);
    void remove(voice_state* voice);
    // Sums every playing voice into `frames` interleaved stereo frames and
    // moves their play positions on. The sum goes through the limiter, so
    // overlapping sounds never reach full scale.
    void mix(int16_t* out, size_t frames);

private:
    std::mutex lock_;  // the voice list; taken before any voice's own lock
    std::vector<voice_state*> voices_;
    std::vector<int32_t> sum_;
    double limiter_gain_ = 1.0;
};

// The level no mixed sample goes beyond: 1 dB under full scale.
constexpr int32_t limiter_ceiling = 29204;

// A peak limiter over interleaved stereo sums: the gain drops at once to
// what keeps the louder side of a frame at the ceiling and recovers over
// about 50 ms, so a sum under the ceiling passes untouched once the gain
// is back at 1. `gain` carries the limiter's state from one call to the next.
void limit(const int32_t* sum, int16_t* out, size_t frames, double& gain);

// Adds one voice's next `frames` frames into `sum` (interleaved stereo).
void mix_voice(voice_state& voice, int32_t* sum, size_t frames);

}  // namespace platform::dsound
