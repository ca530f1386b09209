#include "script/scene/back_voices.h"

#include "app/settings.h"
#include "device/dsound_device.h"
#include "engine/sound_volume.h"
#include "engine/xorshift.h"
#include "script/scene/scene_restore.h"
#include "script/scene/story_sound.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

std::map<int32_t, BackVoiceChannel> g_channels;

bool sound_is_playing(DSSound* s) { return s && (s->GetStatus() & DSBSTATUS_PLAYING) != 0; }

// The background voices' full level as an attenuation.
int32_t back_attenuation() { return ApplyVolumeLimitSE(dunvel::settings::SoundLevels().back) - 10000; }

bool back_muted() { return dunvel::settings::Settings().BackMute != 0; }

// The main voice that makes the channel give way, if any plays.
bool main_voice_conflicts(const std::string& current_name) {
    for (DSSound* voice : Voices().playing) {
        if (!sound_is_playing(voice)) continue;
        const char* name = voice->name();
        if (!name || !*name) return true;
        const char* prefix = VoicePrefixOf(name);
        if (strncasecmp(current_name.c_str(), prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

}  // namespace

BackVoiceChannel::BackVoiceChannel() { dunvel::generate_unique_id(random.data()); }

BackVoiceChannel::~BackVoiceChannel() { Clear(); }

uint32_t BackVoiceChannel::NextRandom() {
    auto& [x, y, z, w] = random;
    const uint32_t t = x ^ (x << 11);
    x = y, y = z, z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

void BackVoiceChannel::RefillBag() {
    bag.clear();
    for (const BackVoiceEntry& e : entries) bag.insert(bag.end(), 2, &e);
    for (size_t i = 1; i < bag.size(); ++i) {
        const auto m = static_cast<uint32_t>(i + 1);
        uint32_t u;
        do u = NextRandom();
        while (!(u / m < 0xFFFFFFFFu / m || 0xFFFFFFFFu % m == m - 1));
        const uint32_t r = u % m;
        if (r != i) std::swap(bag[i], bag[r]);
    }
}

void BackVoiceChannel::Update(double step) {
    for (auto it = fading.begin(); it != fading.end();) {
        DSSound* sound = it->first;
        if (!sound_is_playing(sound)) {
            if (sound) (void)sound->Release();
            it = fading.erase(it);
            continue;
        }
        it->second -= 2.0 * step;
        const double v = sound->volume_percent * it->second / 100.0;
        if (v <= 0.0) {
            (void)sound->Stop();
            (void)sound->Release();
            it = fading.erase(it);
            continue;
        }
        (void)sound->SetVolume(ScaleAttenuation(back_attenuation(), v));
        ++it;
    }
    if (timer >= 0.0) timer -= step;
    if (timer > 0.0 || (!current && !play)) return;
    timer = 0.5;
    if (main_voice_conflicts(current_name)) {
        if (current) fading.emplace_back(std::exchange(current, nullptr), 1.0);
        return;
    }
    if (current) {
        if (sound_is_playing(current)) {
            if (back_muted()) fading.emplace_back(std::exchange(current, nullptr), 1.0);
            return;
        }
        (void)std::exchange(current, nullptr)->Release();
        current_name.clear();
    }
    if (!play || back_muted()) return;
    const size_t n = entries.size();
    for (size_t attempt = 0; attempt < n; ++attempt) {
        const BackVoiceEntry* entry = &entries.front();
        if (n > 1) {
            if (bag.empty()) RefillBag();
            entry = bag.back();
            bag.pop_back();
        }
        DSSound* sound = nullptr;
        int32_t percent = 0;
        if (FAILED(OpenVoice(entry->name.c_str(), 1, &sound, &percent)) || !sound) continue;
        const int32_t pct = std::clamp(entry->volume * percent / 100, 0, 100);
        if (current) (void)current->Release();
        current = sound;
        current_name = entry->name;
        sound->play_mode = 2;
        (void)sound->SetName(entry->name.c_str());
        sound->volume_percent = pct;
        const int32_t a = back_attenuation();
        (void)sound->SetVolume(pct == 100 ? a : ScaleAttenuation(a, pct / 100.0));
        if (IDirectSoundBuffer8* b = sound->buffer()) (void)b->Play(0, 0, 0);
        return;
    }
    timer = 5.0;
}

void BackVoiceChannel::Clear() {
    if (current) {
        (void)current->Stop();
        (void)std::exchange(current, nullptr)->Release();
    }
    for (auto& [sound, level] : fading)
        if (sound) {
            (void)sound->Stop();
            (void)sound->Release();
        }
    fading.clear();
    bag.clear();
    play = 0;
    entries.clear();
    current_name.clear();
}

std::map<int32_t, BackVoiceChannel>& BackVoiceChannels() { return g_channels; }

void UpdateBackVoices(double step) {
    for (auto& [number, channel] : g_channels) channel.Update(step);
}

void ClearBackVoiceChannels() { g_channels.clear(); }

void CmdBackVoice(int32_t channel, const std::vector<std::pair<std::string, int32_t>>& pairs) {
    if (channel == 0) return;
    BackVoiceChannel& k = g_channels.try_emplace(channel).first->second;
    CmdStopBackVoice(k);
    for (const auto& [name, value] : pairs)
        if (!name.empty()) k.entries.push_back(BackVoiceEntry{name, value});
    if (!ScriptLoading()) k.play = k.entries.empty() ? 0 : 1;
}

void CmdStopBackVoice(BackVoiceChannel& k) {
    if (k.current) k.fading.emplace_back(std::exchange(k.current, nullptr), 1.0);
    k.play = 0;
    k.bag.clear();
    k.entries.clear();
}

DSSound* FindNamedSound(const char* name) { return FindSoundByName(name); }

void SetPlaneAlpha(D3DPlane& plane, int32_t alpha) {
    plane.colour = (plane.colour & 0x00FFFFFFu) | ((static_cast<uint32_t>(alpha) & 0xFF) << 24);
    plane.flags |= D3DPlane::flag_alpha_dirty;
}
