// Background voices: numbered channels that murmur a list of voices in a
// shuffled order while the story goes on, giving way to the main voices of
// their character; and the small sound helpers the story shares (a sound by
// name, a plane's alpha).
//
// A channel plays one voice at a time and looks at it every 0.5 s: a voice
// that has ended is released and the next is picked from a bag holding
// every voice of the list twice, shuffled by the channel's own xorshift
// generator; a main voice of the same character (or any main voice without
// a group or name) makes the channel's voice fade out over 0.5 s and holds
// new ones back; BackMute does the same. When no voice could be started the
// channel waits 5 s.
//
// Main thread only (the sound lock is taken where the device's buffer list
// is walked).
#pragma once

#include "device/plane.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class DSSound;

struct BackVoiceEntry {
    std::string name;
    int32_t volume = 100;  // percent of the voice's own volume
};

struct BackVoiceChannel {
    std::vector<BackVoiceEntry> entries;
    std::vector<const BackVoiceEntry*> bag;  // taken from the back
    std::array<uint32_t, 4> random{};        // x, y, z, w
    DSSound* current = nullptr;              // one reference
    std::deque<std::pair<DSSound*, double>> fading;  // (reference, level 1 .. 0)
    std::string current_name;
    uint8_t play = 0;
    double timer = 0.0;

    // A channel seeded from the program's seed source.
    BackVoiceChannel();
    ~BackVoiceChannel();
    BackVoiceChannel(const BackVoiceChannel&) = delete;
    BackVoiceChannel& operator=(const BackVoiceChannel&) = delete;

    void Update(double step);
    // Stops everything and empties the channel (its generator and timer stay).
    void Clear();
    // The next draw of the channel's generator.
    uint32_t NextRandom();
    // The bag filled twice over with every entry and shuffled.
    void RefillBag();
};

// The channels by number, in number order; the scene reset empties it.
std::map<int32_t, BackVoiceChannel>& BackVoiceChannels();
// Each channel's update in channel order.
void UpdateBackVoices(double step);
// Every channel cleared and removed.
void ClearBackVoiceChannels();

// Channel 0 does nothing; `pairs` holds ten (name, value) pairs, empty names skipped.
void CmdBackVoice(int32_t channel, const std::vector<std::pair<std::string, int32_t>>& pairs);
void CmdStopBackVoice(BackVoiceChannel& channel);

// The first buffer on the device's list named exactly `name`; null without
// a device. No reference is added.
DSSound* FindNamedSound(const char* name);
// The plane's colour takes `alpha` as its top byte; its next draw writes it.
void SetPlaneAlpha(D3DPlane& plane, int32_t alpha);
