/*
 * Decides when a requested voice line sounds. Immediate kinds go straight to the sound side, while
 * the others first pass must_wait and, if the speaker is busy or has lines waiting, join a queue
 * in speak_t that its advance drains. Once a sound has really started, after_start extends the
 * speaker's busy time and may send a reply back through speak_voice. Both paths share the busy
 * table and g_sound, whose clock gives the busy times their meaning.
 */
#include "interface/actors/speech.h"

#include "device/sound_buffer.h"
#include "device/sound_levels.h"
#include "engine/core.h"
#include "engine/sound_volume.h"
#include "engine/system.h"

#include <algorithm>

namespace dunvel::Interface {

namespace {

class module_sound_t final : public speech_sound_i {
public:
    double now() override { return GetElapsedSeconds(); }
    bool play_line(const voice_line_t& line) override {
        if (!(ApplyVolumeLimitSE(sound::levels().voice) > 0)) return false;
        const std::optional<sound::voice_result_t> played =
            sound::play_voice(sound::voice_t{line.speaker, line.variant, line.kind}, 1.0f, 0.0f);
        if (!played || !played->buffer) return false;
        played->buffer->set_volume(1.0f);
        return true;
    }
    std::optional<voice_line_t> play_one_of(const std::vector<voice_line_t>& candidates) override {
        if (!(ApplyVolumeLimitSE(sound::levels().voice) > 0)) return std::nullopt;
        std::vector<sound::voice_t> table_lines;
        for (const voice_line_t& v : candidates) table_lines.push_back({v.speaker, v.variant, v.kind});
        const std::optional<sound::voice_result_t> played = sound::play_random(table_lines, 1.0f, 0.0f);
        if (!played || !played->buffer) return std::nullopt;
        played->buffer->set_volume(1.0f);
        return voice_line_t{played->number, played->variant, played->character};
    }
    void play_sound(const char* name) override { (void)sound::play(name, 1.0f); }
};

module_sound_t module_sound;
speech_sound_i* g_sound = &module_sound;

// Held weakly: the core's keep-alive list owns the node, so this pointer does not prolong its
// life.
std::weak_ptr<speak_t> g_current;

bool is_immediate(uint32_t kind) { return kind == 1 || (kind >= 3 && kind <= 14); }

void after_start(core::core_t* core, uint32_t speaker, uint32_t kind, const reply_table_t& replies) {
    auto& busy = speech_busy_table();
    double& until = busy[speaker];
    // Busy time is only ever raised here: at 10.0 an entry of 10.1 becomes 10.25, while one of
    // 12.0 stays.
    until = std::max(until, g_sound->now() + 0.25);
    if (kind == 33 || kind == 34) g_sound->play_sound("sc025");
    if (const auto it = replies.find(kind); it != replies.end()) {
        // The answering speaker is made busy before its line is requested, so a queued kind waits
        // for the first speaker's time while an immediate one still sounds at once. The empty
        // reply table keeps an answer from being answered in turn.
        busy[it->second.speaker] = busy[speaker];
        speak_voice(core, voice_line_t{it->second.speaker, 0, it->second.kind}, {});
    }
}

void play_now(core::core_t* core, const voice_line_t& line, const reply_table_t& replies) {
    if (line.speaker == 0 || line.kind == 0) return;
    if (g_sound->play_line(line)) after_start(core, line.speaker, line.kind, replies);
}

void play_candidates(core::core_t* core, std::vector<voice_line_t>& lines, const reply_table_t& replies) {
    const std::optional<voice_line_t> played = g_sound->play_one_of(lines);
    lines.clear();
    if (played) after_start(core, played->speaker, played->kind, replies);
}

// Whether the speaker's lines must wait (an empty queue is made for it).
bool must_wait(speak_t& speak, uint32_t speaker) {
    const double until = speech_busy_table()[speaker];
    // A queue counts even when the busy time is over; otherwise a new line could overtake those
    // waiting for the next advance.
    const bool queued = !speak.queues[speaker].empty();
    return until > g_sound->now() || queued;
}

}  // namespace

speech_sound_i* set_speech_sound(speech_sound_i* sound) {
    // Null stands for the default, so handing the returned value back later restores what was set
    // before. The pointer is not owned and must stay valid while registered.
    speech_sound_i* previous = g_sound == &module_sound ? nullptr : g_sound;
    g_sound = sound ? sound : &module_sound;
    return previous;
}

std::map<uint32_t, double>& speech_busy_table() {
    static std::map<uint32_t, double> table;
    return table;
}

std::shared_ptr<speak_t> speak_t::current(core::core_t* core) {
    if (std::shared_ptr<speak_t> live = g_current.lock(); live && live->owner()) return live;
    auto made = std::make_shared<speak_t>(core);
    g_current = made;
    if (core) {
        core->advancers().push(made);
        suicider::adopt(core->keep_alive(), made);
    }
    return made;
}

void speak_t::advance(const advance_info&) {
    for (auto it = queues.begin(); it != queues.end();) {
        std::deque<entry_t>& queue = it->second;
        while (!queue.empty()) {
            // A line that starts makes its speaker busy and so ends this loop. One that plays
            // nothing adds no busy time, and the next entry gets its turn in the same step.
            if (speech_busy_table()[it->first] > g_sound->now()) break;
            // Taken out before it plays, because its reply may push into these queues, even this
            // one. Adding to a std::map leaves the iterator and the queue reference valid.
            entry_t front = std::move(queue.front());
            queue.pop_front();
            play_candidates(core, front.lines, front.replies);
        }
        it = queue.empty() ? queues.erase(it) : std::next(it);
    }
    if (queues.empty()) (void)suicider::suicide(*this);
}

void speak_voice(core::core_t* core, const voice_line_t& line, const reply_table_t& replies) {
    if (line.speaker == 0 || line.kind == 0) return;
    if (is_immediate(line.kind)) {
        play_now(core, line, replies);
        return;
    }
    const std::shared_ptr<speak_t> speak = speak_t::current(core);
    if (must_wait(*speak, line.speaker)) {
        speak->queues[line.speaker].push_back({{line}, replies});
        return;
    }
    play_now(core, line, replies);
}

void speak_voices(core::core_t* core, std::vector<voice_line_t>& lines, const reply_table_t& replies) {
    // Kinds 2, 5 and 33 split into 2 and 33 to be queued and 5 to play now. The order within each
    // part may change, and only one of the immediate lines plays, whoever speaks it.
    const auto first_immediate = std::partition(lines.begin(), lines.end(),
                                                [](const voice_line_t& v) { return !is_immediate(v.kind); });
    if (first_immediate != lines.end()) {
        std::vector<voice_line_t> immediate(first_immediate, lines.end());
        lines.erase(first_immediate, lines.end());
        play_candidates(core, immediate, replies);
    }
    if (lines.empty()) return;
    const std::shared_ptr<speak_t> speak = speak_t::current(core);
    std::map<uint32_t, std::vector<voice_line_t>> by_speaker;
    for (const voice_line_t& v : lines) by_speaker[v.speaker].push_back(v);
    lines.clear();
    for (auto& [speaker, group] : by_speaker) {
        // Asked afresh for each group, since a line started for an earlier speaker may have made
        // this one busy through its reply.
        if (must_wait(*speak, speaker)) {
            speak->queues[speaker].push_back({std::move(group), replies});
        } else {
            play_candidates(core, group, replies);
        }
    }
}

void play_sound_effect(const char* name, float volume) {
    if (name && *name) (void)sound::play(name, volume);
}

void play_sound_effect_kept(const char* name, float volume, std::vector<DSSound*>& started) {
    if (name && *name) (void)sound::play(name, volume, 0.0f, &started);
}

reply_table_t reply_table_of(const std::set<uint32_t>& entries) {
    reply_table_t table;
    for (const uint32_t entry : entries) {
        // 0x05020007 reads as speaker 7 answering kind 5 with kind 2. The set runs in ascending
        // order and try_emplace keeps the first, so this entry wins over 0x05030001.
        const uint32_t kind = entry >> 24, speaker = entry & 0xFFFFu, reply_kind = (entry >> 16) & 0xFFu;
        if (kind == 0 || speaker == 0 || reply_kind == 0) continue;
        (void)table.try_emplace(kind, reply_t{speaker, reply_kind});
    }
    return table;
}

}  // namespace dunvel::Interface
