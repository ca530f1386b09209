// Sounds by name: sound effects and character voices played by short name,
// from a cache of decoded sounds, at the configured level under the volume
// limits, as one or two DirectSound buffers per play.
//
// Kinds: 1 sound effect ("sound\<name>", .ogg else .wav), 2 voice
// ("voice\<name>", .ogg else .wav). A name given to `play` is a sound effect
// unless it begins with '*'; a name in a voice record is a voice unless it
// begins with '*'. The '*' is never part of the file name.
//
// Promises:
//   - The cache keys sounds by their lower-case name (the kind of the first
//     request decides the folder) and holds at most 128 entries: the least
//     recently used one goes first. A sound that cannot be decoded is not
//     cached and not logged.
//   - A volume factor above 1 plays as two buffers of half the factor each,
//     started one after the other.
//   - Voices are found by number in the voice table "btVoice"; a record may
//     name up to two alternatives, one of which is picked at random.
//   - Without a sound device nothing plays and every result is empty.
//
// The cache has its own lock; everything else runs on the main thread.
#pragma once

#include "device/dsound_device.h"
#include "engine/string.h"
#include "engine/xorshift.h"
#include "klib/fld_table.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::core_services {
class sound_i;
}

namespace dunvel::sound {

class buffer_t : public std::enable_shared_from_this<buffer_t> {
public:
    buffer_t() = default;
    ~buffer_t();
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;

    // Computes and keeps the effective volume factor; true when audible.
    bool set_volume(float volume);
    // Creates and starts the buffer(s) at `level` (0 .. 10000) and `volume`;
    // `pan` -1 (left) .. 1 (right). With a `started` list the buffers go into
    // it (the list holds their references); without one they end themselves.
    bool play(int32_t level, float volume, float pan, std::vector<DSSound*>* started);

    string_t name;
    uint8_t voice_flag = 0;
    int32_t kind = 0;
    void* pcm = nullptr;  // LocalAlloc
    DWORD size = 0;
    WAVEFORMATEX format{};
    double duration = 0;
    float factor = std::numeric_limits<float>::quiet_NaN();
    float last_volume = 1.0f;
};

[[nodiscard]] std::shared_ptr<buffer_t> load_buffer(int32_t kind, const char* name, uint8_t voice_flag);
std::shared_ptr<buffer_t> play(const char* name, float volume, float pan = 0.0f,
                               std::vector<DSSound*>* started = nullptr);

// The pan in hundredths of a decibel for a pan of -1 .. 1.
LONG pan_to_hundredths(float pan);

// ---- voices ----

struct voiceinf_t : fld_record<voiceinf_t, 44> {
    using fld_record::fld_record;
    uint32_t id() const { return field<uint32_t, 0>(); }
    int16_t priority() const { return field<int16_t, 4>(); }
    uint8_t flags() const { return field<uint8_t, 6>(); }
    std::string_view main_name() const { return text<8, 12>(); }
    std::string_view first_alternative() const { return text<20, 12>(); }
    std::string_view second_alternative() const { return text<32, 12>(); }
    using fld_less = fld_detail::key_less<voiceinf_t, uint32_t, &voiceinf_t::id>;

    [[nodiscard]] bool is_audible(float volume) const;
    std::shared_ptr<buffer_t> play(float volume, float pan) const;
};

struct voice_t {
    uint32_t number = 0;
    uint32_t variant = 0;
    uint32_t character = 0;
};

struct voice_result_t {
    std::shared_ptr<buffer_t> buffer;
    uint32_t number = 0;
    uint32_t variant = 0;
    uint32_t character = 0;
};

constexpr uint32_t pack_voice_id(const voice_t& v) {
    return (v.character << 24) | ((v.variant & 0xFF) << 16) | (v.number & 0xFFFF);
}

voiceinf_t find_voiceinf(uint32_t id);
[[nodiscard]] std::optional<voice_result_t> play_voice(const voice_t& voice, float volume, float pan);
[[nodiscard]] std::optional<voice_result_t> play_random(const std::vector<voice_t>& candidates, float volume, float pan);

// ---- shared state ----

// The sound code's random generator; seeded once at start-up.
Xorshift::xorshift_t<32>& random();
void seed_random(uint32_t seed);
// The core services' sound effects, played through `play`.
core_services::sound_i& core_sound();

// For tests: empties the cache, reloads the voice table and forgets the
// voice priorities.
void reset_sounds();
size_t cache_size();

}  // namespace dunvel::sound
