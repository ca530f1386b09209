/*
 * Starts and stops the story's music, sound effects and voices for script commands. A voice name
 * picks a table row by its prefix, the row's settings give a volume or silence, OpenVoice turns
 * that into a buffer, and CmdPlayVoice starts it and keeps the reference in the voice list until
 * StopAllVoices releases it. Looping effects are kept in LoopingSounds in the same way. Music is
 * started by window messages, and the script variable MusicNo remembers the track, so that a
 * repeated request leaves it running. While a saved scene loads, music requests only change
 * MusicNo and the pending record.
 */
#include "script/scene/story_sound.h"

#include "app/settings.h"
#include "device/dsound_device.h"
#include "device/music.h"
#include "device/sound_levels.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/sound_volume.h"
#include "script/scene/back_voices.h"
#include "script/message/message_window.h"
#include "script/scene/scene_objects.h"
#include "script/scene/scene_restore.h"
#include "script/host/script_vars.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

// Other code passes row indexes around, so kVoiceEndRow must stay the index of the closing row.
// Its id 0 ends the search in SetCharacterVoice; its null prefix is not compared, because the
// prefix search stops before it.
const VoiceCharacterRow VoiceCharacterTable[4] = {
    {1191, 0, 0, "Me", "MENS", "*", "その他（男性）"},
    {1014, 0, 1, "Or", "ORLETHE", nullptr, "オルレーテ・ヴァルシュ"},
    {1192, 0, 1, "La", "LADIES", "*", "その他（女性）"},
    {0, 0, 0, nullptr, nullptr, nullptr, nullptr},
};

namespace {

constexpr char16_t kStoryVoiceSection[] = u"voice";

VoiceState g_voices;
// Settings of the end row, which settings_row does not look up. needs_store begins as 1, so
// StoryVoiceVolume stores a word on first use.
VoiceRowSettings g_end_row;
std::map<int32_t, std::string> g_voice_settings;
bool g_voice_settings_read = false;
uint8_t g_music_restart = 0;
std::string g_music_path;
HWND g_music_window_override = nullptr;

HWND music_window() { return g_music_window_override ? g_music_window_override : GetMusicWindow(); }

// Matches by key, so the order of the configuration need not follow the table. Null for the end
// row, an index out of range or a missing key; the callers then use g_end_row.
dunvel::settings::voice_character_t* settings_row(int32_t row) {
    if (row < 0 || row >= kVoiceEndRow) return nullptr;
    for (auto& c : dunvel::settings::VoiceCharacters())
        if (std::strcmp(c.key, VoiceCharacterTable[row].registry_name) == 0) return &c;
    return nullptr;
}

int32_t voice_level() { return ApplyVolumeLimitSE(dunvel::sound::levels().voice); }
int32_t sound_level() { return ApplyVolumeLimitSE(dunvel::sound::levels().sound); }

// An absent value, or one that is not four bytes long, counts as 1, which means switched on.
DWORD read_switch(const char* name) {
    DWORD v = 1, size = 0;
    if (!GetRegistryValue(HKEY_CURRENT_USER, kStoryVoiceSection, name, &v, 4, &size) || size != 4) return 1;
    return v;
}

bool voice_is_playing(DSSound* s) { return s && (s->GetStatus() & DSBSTATUS_PLAYING) != 0; }

}  // namespace

int32_t VoiceCharacterRowOf(const char* name) {
    if (!name) return kVoiceEndRow;
    for (int32_t row = 0; row < kVoiceEndRow; ++row) {
        const char* prefix = VoiceCharacterTable[row].prefix;
        if (strncasecmp(name, prefix, std::strlen(prefix)) == 0) return row;
    }
    return kVoiceEndRow;
}

const char* VoicePrefixOf(const char* name) {
    const int32_t row = VoiceCharacterRowOf(name);
    return row == kVoiceEndRow ? "" : VoiceCharacterTable[row].prefix;
}

VoiceRowSettings VoiceRowSettingsOf(int32_t row) {
    if (const auto* c = settings_row(row)) return {c->default_used ? 1 : 0, static_cast<int32_t>(c->word)};
    return g_end_row;
}

void SetVoiceRowSettings(int32_t row, const VoiceRowSettings& settings) {
    if (auto* c = settings_row(row)) {
        c->default_used = settings.needs_store != 0;
        c->word = static_cast<DWORD>(settings.word);
    } else {
        g_end_row = settings;
    }
}

void SetCharacterVoice(int32_t id, int32_t volume, bool enabled) {
    const DWORD male = read_switch("male"), female = read_switch("female");
    for (int32_t row = 0; VoiceCharacterTable[row].id != 0; ++row) {
        if (VoiceCharacterTable[row].id != id) continue;
        VoiceRowSettings settings = VoiceRowSettingsOf(row);
        // Bits 0 to 17 are built anew and the higher ones survive. Volume 150, not enabled, with
        // the gender switched on gives 100 + 65536 = 65636.
        uint32_t word = static_cast<uint32_t>(settings.word) & ~0x3FFFFu;
        word |= static_cast<uint32_t>(std::clamp(volume, 0, 100));
        if (!enabled) word |= 1u << 16;
        if ((VoiceCharacterTable[row].female ? female : male) == 0) word |= 1u << 17;
        settings.word = static_cast<int32_t>(word);
        SetVoiceRowSettings(row, settings);
        return;
    }
}

std::map<int32_t, std::string>& VoiceSettings() {
    if (!g_voice_settings_read) {
        g_voice_settings_read = true;
        for (int32_t row = 0; row < kVoiceEndRow; ++row) {
            // One byte more than the read may fill, so the text ends in a zero even when all 1024
            // are used.
            char text[1025] = {};
            const std::string value = std::string("S_") + VoiceCharacterTable[row].registry_name;
            DWORD size = 0;
            if (GetRegistryValue(HKEY_CURRENT_USER, kStoryVoiceSection, value.c_str(), text, 1024, &size))
                g_voice_settings[row] = std::string(text, strnlen(text, size));
        }
    }
    return g_voice_settings;
}

VoiceState& Voices() { return g_voices; }

// The order matters: names with "_" return before any setting is read, a name is noted even when
// its group is muted, and a missing word is stored before the mute bits are tested. A word of 80
// gives 80; the same word with bit 16 or 17 set gives 0.
int32_t StoryVoiceVolume(const char* name, uint8_t note) {
    if (!name || !*name) return 0;
    if (name[0] == '_') return 100;
    const int32_t row = VoiceCharacterRowOf(name);
    if (note) VoiceSettings()[row] = name;
    VoiceRowSettings settings = VoiceRowSettingsOf(row);
    // The group has no stored word yet: it starts at 100 percent, with bit 17 when its gender is
    // switched off. Clearing needs_store keeps later calls from writing it again.
    if (settings.needs_store) {
        settings.needs_store = 0;
        settings.word = 100;
        const bool female = VoiceCharacterTable[row].female != 0;
        if (read_switch(female ? "female" : "male") == 0) settings.word |= 1 << 17;
        const char* value = VoiceCharacterTable[row].registry_name ? VoiceCharacterTable[row].registry_name : "";
        const DWORD word = static_cast<DWORD>(settings.word);
        (void)SetRegistryValue(HKEY_CURRENT_USER, kStoryVoiceSection, value, REG_DWORD, &word, 4);
        SetVoiceRowSettings(row, settings);
    }
    if (voice_level() == 0 || name[0] == '*' || (settings.word & ((1 << 16) | (1 << 17)))) return 0;
    return static_cast<int16_t>(settings.word & 0xFFFF);
}

HRESULT OpenVoice(const char* name, int32_t note, DSSound** buffer, int32_t* volume) {
    *buffer = nullptr;
    const int32_t v = StoryVoiceVolume(name, static_cast<uint8_t>(note != 0));
    if (volume) *volume = v;
    if (v <= 0) return S_OK;
    // While messages are skipped, a voice that exists counts as nothing to play. A missing one
    // still goes on to CreateWaveBuffer, whose result reaches the caller.
    if (GetSystemFlagValue(MsgSkipFlag)) {
        ArchiveFindDataA found{};
        int where = 0;
        if (FindFileA(MakePathA(10, name), &found, &where)) return S_OK;
    }
    const float level = dunvel::sound::levels().voice_power ? 2.0f : 1.0f;
    DirectSound* device = DirectSound::instance();
    if (!device) return E_FAIL;
    return device->CreateWaveBuffer(MakePathA(10, name), buffer, DSBCAPS_CTRLVOLUME, 0, level);
}

// OpenVoice comes before the stop, so a muted or failing voice leaves the running ones alone and
// next_stops_others set for a later call.
int32_t CmdPlayVoice(const char* name, int32_t note) {
    MessageText().voice_played = 1;
    DSSound* sound = nullptr;
    int32_t v = 0;
    if (FAILED(OpenVoice(name, note, &sound, &v))) return 0;
    if (!sound) return 1;
    if (g_voices.next_stops_others) StopAllVoices();
    sound->play_mode = 2;
    const std::string shown = g_voices.backlog_replaying ? std::string("@@") + name : std::string(name);
    (void)sound->SetName(shown.c_str());
    sound->volume_percent = v;
    // DirectSound takes an attenuation, 0 for full and -10000 for silence, so a level of 7000
    // becomes -3000. current_level keeps the result on the scale that starts at 0.
    int32_t a = voice_level() - 10000;
    if (v < 100) {
        a = ScaleAttenuation(a, v / 100.0);
        g_voices.current_level = a + 10000;
    } else {
        g_voices.current_level = voice_level();
    }
    (void)sound->SetVolume(a);
    if (IDirectSoundBuffer8* b = sound->buffer()) (void)b->Play(0, 0, 0);
    StoryState& st = Story();
    st.page_wait = 0;
    st.strict_wait_mode = st.strict_wait_mode != 0 ? -1 : 0;
    st.strict_wait_time = 0.0;
    g_voices.playing.push_back(sound);
    return 1;
}

void StopAllVoices() {
    std::vector<DSSound*> voices;
    // Swapped out first, so the shared list is already empty while the buffers are released.
    voices.swap(g_voices.playing);
    for (DSSound* s : voices) (void)s->Release();
    MessageText().voice_played = 0;
    g_voices.next_stops_others = false;
}

bool AnyVoicePlaying() {
    return std::any_of(g_voices.playing.begin(), g_voices.playing.end(), voice_is_playing);
}

// The named form opens the voice as if to play it, which also notes the name, and gives 0 for a
// muted, skipped or failing voice. Without a name, a 5 second voice with 2 left and a 4 second
// voice with 3.5 left give 3.0.
double GetVoiceTime(const char* name) {
    if (name) {
        DSSound* sound = nullptr;
        (void)OpenVoice(name, 1, &sound, nullptr);
        if (!sound) return 0.0;
        double seconds = 0.0;
        (void)sound->GetDuration(&seconds);
        (void)sound->Release();
        return seconds;
    }
    double furthest = 0.0;
    bool any = false;
    for (DSSound* s : g_voices.playing) {
        if (!voice_is_playing(s)) continue;
        double length = 0.0, left = 0.0;
        if (FAILED(s->GetDuration(&length)) || FAILED(s->GetRemainingTime(&left))) continue;
        const double position = length - left;
        // An infinite or NaN position would spoil the maximum, so such a voice is passed over.
        if (!std::isfinite(position)) continue;
        furthest = any ? std::max(furthest, position) : position;
        any = true;
    }
    return any ? furthest : 0.0;
}

uint8_t& MusicRestart() { return g_music_restart; }

void SetMusicWindowForTests(HWND window) { g_music_window_override = window; }

namespace {
// WM_USER makes the value list window read the variables again, so that a changed MusicNo shows.
void refresh_variable_window() {
    if (const HWND w = Story().debug_window) (void)SendMessageA(w, WM_USER, 0, 0);
}
// `percent` of the limited music level. The percentage comes from a script:
// reckoned wide, it cannot overflow.
int32_t music_percent(int32_t percent) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{GetLimitedMusicVolume()} * percent / 100, INT32_MIN, INT32_MAX));
}
void stop_music() {
    if (g_music_window_override) (void)SendMessageA(g_music_window_override, WM_MUSIC_STOP, 0, 0);
    else (void)StopMusic();
}
}  // namespace

void PlayMusic(int32_t number, uint32_t start, int32_t volume) {
    // Read before it is cleared, since it must still force this call. While loading the byte stays
    // set: recording already stores MusicNo, and without the byte a later call with the same
    // number would return early.
    const bool force = g_music_restart != 0;
    if (!ScriptLoading()) g_music_restart = 0;
    if (number != 0 && number == GetScriptVar("MusicNo") && !force) return;
    if (ScriptLoading()) {
        Replay().pending_music = PendingMusicRecord{number, static_cast<int32_t>(start), volume};
        SetScriptVar("MusicNo", number);
        return;
    }
    if (number == 0) {
        stop_music();
        SetScriptVar("MusicNo", 0);
        return;
    }
    SetScriptVar("MusicNo", number);
    stop_music();
    g_music_path = MakePathA(1, number);
    const HWND window = music_window();
    if (window) {
        KillTimer(window, 2);
        (void)SendMessageA(window, WM_MUSIC_PLAY, start, reinterpret_cast<LPARAM>(g_music_path.c_str()));
    }
    const int32_t v = music_percent(volume);
    if (window) {
        if (!g_music_window_override) dunvel::music::target_level() = v;
        (void)SendMessageA(window, WM_MUSIC_VOLUME, static_cast<WPARAM>(v), 0);
        (void)SendMessageA(window, WM_MUSIC_PAUSE, 0, 0);
    }
    refresh_variable_window();
}

void StopMusicByScript() {
    if (ScriptLoading()) {
        Replay().pending_music.number = 0;
        SetScriptVar("MusicNo", 0);
        return;
    }
    stop_music();
    SetScriptVar("MusicNo", 0);
    refresh_variable_window();
}

// The product is formed in double, so it cannot overflow: 50 percent of 8000 gives 4000 - 10000 =
// -6000. The clamp leaves room for the subtraction within 32 bits.
int32_t PercentAttenuation(int32_t percent, int32_t level) {
    const double scaled = std::clamp(std::trunc(static_cast<double>(percent) * level / 100.0), -1e9, 1e9);
    return static_cast<int32_t>(scaled) - 10000;
}

void FadeMusicVolume(int32_t volume, double seconds) {
    if (ScriptLoading()) {
        Replay().pending_music.volume = volume;
        return;
    }
    const int32_t target = music_percent(volume);
    const int ms = GetSystemFlagValue(MsgSkipFlag) ? 0 : FadeMilliseconds(seconds);
    (void)FadeMusic(ms, target);
}

void CmdPlaySound(const char* file, const char* name, int32_t volume, int32_t repeat) {
    if (sound_level() == 0) return;
    const bool named = name && *name;
    // A named sound loops by default, and a repeat of 0 or more overrides that. Only the value 1
    // loops; a 2 plays once.
    int32_t loop = named ? 1 : 0;
    if (repeat >= 0) loop = repeat;
    // Done before the loading check, so a sound that is not started during a replay still ends the
    // earlier one of its name.
    if (named && FindNamedSound(name)) CmdStopSound(name);
    if (ScriptLoading() && loop != 1) return;
    DirectSound* device = DirectSound::instance();
    if (!device) return;
    DSSound* sound = nullptr;
    if (FAILED(device->CreateWaveBuffer(MakePathA(8, file ? file : ""), &sound, DSBCAPS_CTRLVOLUME, 0, 1.0f)) || !sound)
        return;
    sound->play_mode = 1;
    sound->volume_percent = volume;
    if (named) (void)sound->SetName(name);
    (void)sound->SetVolume(PercentAttenuation(volume, sound_level()));
    if (loop == 1) {
        if (IDirectSoundBuffer8* b = sound->buffer()) (void)b->Play(0, 0, DSBPLAY_LOOPING);
        LoopingSounds().push_back(KeptSound{volume, 1, named ? name : "", file ? file : "", sound});
    } else {
        (void)sound->PlayAndDelete();
    }
}

void CmdStopSound(const char* name) {
    if (!name || !*name) {
        StopLoopingSounds();
        return;
    }
    DSSound* sound = FindNamedSound(name);
    if (!sound) return;
    // The entry goes before the release, so the list is left with no pointer to the released
    // buffer.
    std::vector<KeptSound>& loops = LoopingSounds();
    loops.erase(std::remove_if(loops.begin(), loops.end(), [sound](const KeptSound& k) { return k.sound == sound; }),
                loops.end());
    (void)sound->Release();
}

bool CmdPlayMovie(const char* name) {
    (void)name;
    SetMessageFace(nullptr);
    CmdClear(nullptr);
    return false;
}

void ResetStorySound() {
    // Must come first: assigning a fresh VoiceState would drop the buffer pointers without
    // releasing them.
    StopAllVoices();
    g_voices = VoiceState{};
    g_end_row = VoiceRowSettings{};
    g_voice_settings.clear();
    g_voice_settings_read = false;
    g_music_restart = 0;
    g_music_path.clear();
}
