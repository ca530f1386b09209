// Units speaking in battle: voice lines from the voice table, some kinds at
// once, the others queued per speaker so that one speaker's lines never
// start on top of each other.
//
//   kind                      plays
//   1, 3 .. 14                at once, even while the speaker is busy
//   2, 0 and above 14         queued per speaker: at once when the speaker
//                             is free and has nothing waiting
//
// A line that starts keeps its speaker busy for at least 0.25 s (the busy
// table lives as long as the program); kinds 33 and 34 bring the sound
// "sc025" with them; a reply table entry for the line's kind makes the
// reply speaker answer (busy as long as the first speaker).
//
// A line the voice table lacks, or any line while the voice volume is off,
// plays nothing: no busy time, no sound, no reply.
//
// The waiting lines live in `speak_t`, a node the core advances and owns
// while lines wait; it removes itself once every queue is empty.
//
// Main thread only.
#pragma once

#include "engine/advance_info.h"
#include "engine/node.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class DSSound;

namespace dunvel::core {
class core_t;
}

namespace dunvel::Interface {

// One voice line request; the voice table finds it by speaker (low 16
// bits) | variant << 16 | kind << 24. A speaker or kind of 0 is no line.
struct voice_line_t {
    uint32_t speaker = 0;
    uint32_t variant = 0;
    uint32_t kind = 0;
};

// A follow-up line: who answers, with which kind.
struct reply_t {
    uint32_t speaker = 0;
    uint32_t kind = 0;
};
using reply_table_t = std::map<uint32_t, reply_t>;

// The reply table the battle hands over as a set: each entry is a reply
// packed like a voice key, the answering speaker in the low 16 bits, the
// reply's kind in bits 16 to 23 and the kind it answers in the top byte.
// Entries with a speaker, reply kind or answered kind of 0 are no reply; of
// two entries for one kind the first (the lower) counts.
[[nodiscard]] reply_table_t reply_table_of(const std::set<uint32_t>& entries);
// One entry of such a set.
[[nodiscard]] constexpr uint32_t reply_entry(uint32_t kind, uint32_t speaker, uint32_t reply_kind) {
    return (speaker & 0xFFFFu) | ((reply_kind & 0xFFu) << 16) | ((kind & 0xFFu) << 24);
}

// What speech uses of the sound module and the clock. The default plays
// through the sound module (voice table "btVoice") on the elapsed-time
// clock; tests register a fake table and clock.
class speech_sound_i {
public:
    virtual ~speech_sound_i() = default;
    // Seconds on the elapsed-time clock.
    virtual double now() = 0;
    // Plays the line at full volume when voices are audible and the table
    // has it; true when a sound started.
    virtual bool play_line(const voice_line_t& line) = 0;
    // Plays one of the candidates at full volume; the one that started.
    virtual std::optional<voice_line_t> play_one_of(const std::vector<voice_line_t>& candidates) = 0;
    // A sound effect at full volume, played to its end.
    virtual void play_sound(const char* name) = 0;
};
// Registers the sound side (null: the sound module's); returns the previous one.
speech_sound_i* set_speech_sound(speech_sound_i* sound);

// The time until which each speaker's queued lines wait.
std::map<uint32_t, double>& speech_busy_table();

class speak_t final : public advancer::node_t, public suicider::node_t {
public:
    struct entry_t {
        std::vector<voice_line_t> lines;
        reply_table_t replies;
    };

    explicit speak_t(core::core_t* core) : core(core) {}
    void advance(const advance_info& info) override;

    // The live one still owned by the core, else a new one made current.
    static std::shared_ptr<speak_t> current(core::core_t* core);

    std::map<uint32_t, std::deque<entry_t>> queues;
    core::core_t* core;
};

// One line.
void speak_voice(core::core_t* core, const voice_line_t& line, const reply_table_t& replies);
// Candidate lines: one of the immediate ones plays at once; the queued ones
// wait per speaker, where one of each speaker's plays. The list is consumed.
void speak_voices(core::core_t* core, std::vector<voice_line_t>& lines, const reply_table_t& replies);

// A sound effect by name at `volume` through the sound module: silent for an
// empty name, a volume of 0 or a sound level of 0; "*name" plays on the
// second channel kind.
void play_sound_effect(const char* name, float volume);
// As play_sound_effect, the buffers started appended to `started`, each with
// one reference the caller owns.
void play_sound_effect_kept(const char* name, float volume, std::vector<DSSound*>& started);

}  // namespace dunvel::Interface
