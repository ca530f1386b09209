/*
 * Fades out sounds that are no longer wanted, and mutes the game while a token is held. Sounds
 * handed to release_sounds_later() wait in one shared list, where a 100 ms timer lowers them until
 * they can be stopped and released. The mute is a shared node that watches a weak token in its
 * steps: it lowers two volume limits while the token lives, raises them once it is gone and then
 * removes itself.
 */
#include "interface/hud/sound_release.h"

#include "app/start/startup.h"
#include "device/dsound_device.h"
#include "device/music.h"
#include "device/sound_levels.h"
#include "engine/pre_shared.h"

#include <algorithm>
#include <cmath>

namespace dunvel::Interface {

namespace {

deferred_sound_list_t deferred_list;

// A buffer of the device that still lists it. The device's teardown destroys
// every buffer whatever its count, so a pointer kept here past it must not be
// touched again.
bool listed(DSSound* sound) {
    const DirectSound* device = DirectSound::instance();
    if (!sound || !device) return false;
    return std::find(device->buffers.begin(), device->buffers.end(), sound) != device->buffers.end();
}

void release(DSSound* sound) {
    if (listed(sound)) (void)DSSound::release_wrapper(sound);
}

// Turns hundredths of a decibel into a loudness from 0 to 1 in which 10 dB is a halving: -1000
// gives 10^(-10 / 33.2), about 0.5. The lowest value, -10000, counts as silence.
double linear_of(int32_t attenuation) {
    if (attenuation < -9999) return 0.0;
    if (attenuation >= 0) return 1.0;
    return std::clamp(std::pow(10.0, attenuation / 100.0 / 33.2), 0.0, 1.0);
}

// The inverse of linear_of(): 0.4 gives trunc(-1321.2) = -1321. The factor must be above zero,
// which the tick checks before calling.
int32_t attenuation_of(double factor) {
    if (factor >= 1.0) return 0;
    const double a = std::trunc(std::log10(factor) * 3320.0000000000005);
    return static_cast<int32_t>(std::clamp(a, -10000.0, 0.0));
}

// The music level under the limits, told to the music window.
void tell_music_volume() {
    const int32_t v = GetLimitedMusicVolume();
    if (const HWND window = GetMusicWindow()) (void)SendMessageA(window, WM_MUSIC_VOLUME, static_cast<WPARAM>(v), 0);
}

}  // namespace

deferred_sound_list_t& deferred_sounds() { return deferred_list; }

deferred_sound_list_t::~deferred_sound_list_t() {
    for (sound_list_t& entry : entries)
        for (DSSound* sound : entry) release(sound);
    entries.clear();
}

// Releases what is waiting without a fade and stops the timer.
void reset_deferred_sounds() {
    deferred_sound_list_t& list = deferred_sounds();
    for (sound_list_t& entry : list.entries)
        for (DSSound* sound : entry) release(sound);
    list.entries.clear();
    list.count = 0;
    if (list.timer != 0) (void)KillTimer(nullptr, list.timer);
    list.timer = 0;
}

// Takes over the sounds and leaves handed empty. If the list is not ready or the application is
// quitting, they are released at once without a fade.
void release_sounds_later(sound_list_t& handed) {
    deferred_sound_list_t& list = deferred_sounds();
    if (list.ready && startup::AppState().quitting == 0) {
        list.entries.push_back(std::move(handed));
        ++list.count;
        // One timer serves all entries. It has no window, so its ticks need this thread's message
        // loop.
        if (list.timer == 0) list.timer = SetTimer(nullptr, 0, 100, &sound_release_tick);
    }
    // After a hand-over the vector has been moved out and this loop finds nothing.
    for (DSSound* sound : handed) release(sound);
    handed.clear();
}

void sound_release_tick(HWND, UINT, UINT_PTR, DWORD) {
    deferred_sound_list_t& list = deferred_sounds();
    for (auto entry = list.entries.begin(); entry != list.entries.end();) {
        for (auto it = entry->begin(); it != entry->end();) {
            DSSound* sound = *it;
            const bool alive = listed(sound);
            // The listing is tested first, so a sound the device has dropped is forgotten without
            // being touched.
            if (!alive || (sound->GetStatus() & DSBSTATUS_PLAYING) == 0) {
                if (alive) (void)DSSound::release_wrapper(sound);
                it = entry->erase(it);
                continue;
            }
            const int32_t a = sound->attenuation();
            // Each tick takes off a tenth of full loudness. The level is read back from the sound,
            // so no fade state is stored; from full volume the fade takes about a second.
            const double f = linear_of(a) - 0.1;
            if (f <= 0.0) {
                (void)sound->Stop();
                (void)DSSound::release_wrapper(sound);
                it = entry->erase(it);
                continue;
            }
            const int32_t next = attenuation_of(f);
            if (next != a) (void)sound->SetVolume(next);
            ++it;
        }
        if (entry->empty()) {
            entry = list.entries.erase(entry);
            --list.count;
        } else {
            ++entry;
        }
    }
    // The next hand-over starts a new timer.
    if (list.entries.empty() && list.timer != 0) {
        (void)KillTimer(nullptr, list.timer);
        list.timer = 0;
    }
}

// ---- the mute ----

sound_mute_t::sound_mute_t()
    : advancer::node_t(0),
      music_limit(1.0, volume_limit_flags_t{1, 0}),
      sound_limit(1.0, volume_limit_flags_t{0, 1}) {}

sound_mute_t::~sound_mute_t() {
    // If the node goes while the music is still lowered, the window must hear of the full level
    // now, as no later step will tell it.
    if (music < 1.0) {
        music = 1.0;
        music_limit.set_factor(music);
        tell_music_volume();
    }
    // The sound-effect limit goes first, then the music limit.
    sound_limit = volume_limit_t();
    music_limit = volume_limit_t();
}

void sound_mute_t::advance(const advance_info& info) {
    if (!info.running) return;
    // Effects are cut at once, while the music falls over one second.
    if (!token.expired()) {
        if (sound > 0.0) {
            sound = 0.0;
            sound_limit.set_factor(sound);
        }
        if (music > 0.0) {
            music = std::max(0.0, music - info.dt);
            music_limit.set_factor(music);
            tell_music_volume();
        }
        return;
    }
    if (sound < 1.0) {
        sound = 1.0;
        sound_limit.set_factor(sound);
    }
    // The music takes a second to return. A token taken during the rise turns it down again from
    // where it stands.
    music += info.dt;
    music_limit.set_factor(music);
    tell_music_volume();
    if (music >= 1.0 && owner()) suicider::suicide(*this);
}

std::weak_ptr<sound_mute_t>& sound_mute_reference() {
    static std::weak_ptr<sound_mute_t> reference;
    return reference;
}

std::shared_ptr<sound_mute_t> make_sound_mute(core::core_t* core) {
    auto made = pre_shared::make<sound_mute_t>();
    if (core) {
        suicider::adopt(core->keep_alive(), made);
        core->advancers().push(std::static_pointer_cast<advancer::node_t>(made));
    }
    return made;
}

// Holders share one token, so the mute lasts until the last of them lets go. A node that no longer
// has an owner is replaced.
std::shared_ptr<int32_t> acquire_sound_mute(core::core_t* core) {
    std::weak_ptr<sound_mute_t>& reference = sound_mute_reference();
    auto node = reference.lock();
    if (!node || !node->owner()) {
        node = make_sound_mute(core);
        reference = node;
    }
    if (auto live = node->token.lock()) return live;
    auto token = std::make_shared<int32_t>(0);
    node->token = token;
    return token;
}

}  // namespace dunvel::Interface
