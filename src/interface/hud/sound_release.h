// Two small services the battle screen's overlays need from the sound side.
//
// The deferred release: sound buffers that must not be cut off (the alert's
// looping sound) are handed over when their owner ends. A 100 ms thread
// timer of the main thread then fades every buffer by 0.1 of its linear
// volume a tick and releases it once it has stopped, fallen silent or its
// status cannot be read. Because each new attenuation is truncated towards
// 0, a buffer at full volume is at -151 after the first tick, -8989 after the
// tenth and is stopped and released at the eleventh. While the program is
// quitting the buffers are released at once.
//
// The sound mute: while any holder keeps the mute token, sound effects are
// silenced at once and the music fades out over one second; when the last
// holder lets go, sound effects return at once and the music fades back in
// over one second, after which the mute node removes itself. One mute node
// and one token at most exist at a time.
//
// Main thread only (the timer is dispatched by the main message loop).
#pragma once

#include "engine/core.h"
#include "engine/node.h"
#include "engine/sound_volume.h"
#include "platform/win32.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class DSSound;

namespace dunvel::Interface {

// A list of buffers, each pointer owning one reference.
using sound_list_t = std::vector<DSSound*>;

// Takes the list over (leaving it empty): appended to the deferred list, the
// timer started when none runs; released at once while quitting.
void release_sounds_later(sound_list_t& list);
// One step of the deferred release (the timer's procedure).
void sound_release_tick(HWND window, UINT message, UINT_PTR id, DWORD tick);

struct deferred_sound_list_t {
    deferred_sound_list_t() { ready = true; }
    ~deferred_sound_list_t();

    std::list<sound_list_t> entries;
    int32_t count = 0;
    UINT_PTR timer = 0;
    bool ready = false;
};
deferred_sound_list_t& deferred_sounds();
// For tests: releases what is left and stops the timer.
void reset_deferred_sounds();

// ---- the mute ----

class sound_mute_t final : public advancer::node_t, public suicider::node_t {
public:
    sound_mute_t();
    ~sound_mute_t() override;
    void advance(const advance_info& info) override;

    std::weak_ptr<int32_t> token;
    double music = 1.0;
    double sound = 1.0;
    volume_limit_t music_limit;
    volume_limit_t sound_limit;
};

// Registered in the core's advancer list and keep-alive vector.
std::shared_ptr<sound_mute_t> make_sound_mute(core::core_t* core);
// The live token, or a new one (and a new mute node when the last has gone).
[[nodiscard]] std::shared_ptr<int32_t> acquire_sound_mute(core::core_t* core);
// The process-wide reference to the mute node.
[[nodiscard]] std::weak_ptr<sound_mute_t>& sound_mute_reference();

}  // namespace dunvel::Interface
