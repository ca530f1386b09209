// The story's music, sound effects and character voices: the script
// commands that start and stop them and the per-character voice volumes.
//
// Voice files are named after their character group by a short prefix
// ("Me", "Or", "La"); each group has a settings word in the registry section
// "voice" (bits 0-15 volume percent, bit 16 muted, bit 17 the group's gender
// switched off), written with 100 the first time a group is heard when it
// was not there. Names beginning with "_" are system voices at 100 percent
// whatever the settings; names beginning with "*" never play.
//
// Promises:
//   - Without a sound device every play command does nothing; a voice that
//     cannot be opened makes CmdPlayVoice return 0 and adds nothing.
//   - While a saved scene is replayed the music is only recorded
//     (PendingMusic) and only looping sounds are started.
//   - The music is reached only through the messages of the music window
//     (1024 play, 1026 pause, 1027 level); tests may put a window of their
//     own in its place.
//
// Main thread only; the sound buffers are guarded by the sound lock of the
// device layer.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class DSSound;

struct VoiceCharacterRow {
    int32_t id;               // 0 ends the table
    uint8_t hidden_name;      // the settings page hides the name until the group is heard
    uint8_t female;
    const char* prefix;       // null on the end row
    const char* registry_name;
    const char* generic;
    const char* display_name;
};
// Me, Or, La, then the end row (the voices of no group).
extern const VoiceCharacterRow VoiceCharacterTable[4];
inline constexpr int32_t kVoiceEndRow = 3;

// The row of a voice name: the first whose prefix begins it, without regard
// to case; the end row when none does.
[[nodiscard]] int32_t VoiceCharacterRowOf(const char* name);
// The prefix of that row; empty for the end row (every name begins with it).
[[nodiscard]] const char* VoicePrefixOf(const char* name);

// A group's settings: whether its word still has to be stored, and the word.
struct VoiceRowSettings {
    int32_t needs_store = 1;
    int32_t word = 100;
};
// The settings of a row (0 .. kVoiceEndRow); rows 0 to 2 are the settings
// the program read at start.
VoiceRowSettings VoiceRowSettingsOf(int32_t row);
void SetVoiceRowSettings(int32_t row, const VoiceRowSettings& settings);
// Applies one character's settings from the configuration: the volume
// clamped to 0..100, muted when not enabled, and the group switch of the
// character's gender ("male"/"female" under "voice", on when absent) as bit
// 17; the word's other bits stay. An unknown id changes nothing.
void SetCharacterVoice(int32_t id, int32_t volume, bool enabled);
// The last voice heard of each named row, read from the registry on first use.
std::map<int32_t, std::string>& VoiceSettings();

// The voices started since the last StopAllVoices, each holding a reference.
struct VoiceState {
    std::vector<DSSound*> playing;
    bool next_stops_others = false;
    // The backlog replays a voice: played buffers carry "@@" + the name.
    bool backlog_replaying = false;
    int32_t current_level = 10000;
};
VoiceState& Voices();

// The volume percent of a voice; 0: do not play. With `note` the name is
// kept as its group's last voice heard. The program registers it as the
// device layer's GetVoiceVolume.
int32_t StoryVoiceVolume(const char* name, uint8_t note);
// S_OK with no buffer when there is nothing to play (`*buffer` null).
HRESULT OpenVoice(const char* name, int32_t note, DSSound** buffer, int32_t* volume);
// 1 played or nothing to play, 0 failure.
int32_t CmdPlayVoice(const char* name, int32_t note);
void StopAllVoices();
[[nodiscard]] bool AnyVoicePlaying();
// With a name: that voice's length; without: the furthest play position of
// the playing voices (looping ones skipped). Seconds.
double GetVoiceTime(const char* name);

// The music and its restart byte (set by a load: the next PlayMusic starts
// the music even when its number plays already).
uint8_t& MusicRestart();
void PlayMusic(int32_t number, uint32_t start, int32_t volume);
void StopMusicByScript();
void FadeMusicVolume(int32_t volume, double seconds);
// The attenuation of `percent` of a level (0 .. 10000). The percentage comes
// from a script: far outside any sensible range it is held there rather than
// overflowing.
int32_t PercentAttenuation(int32_t percent, int32_t level);
// The window the music requests go to: the music window unless a test put
// another in its place (null: back to the music window).
void SetMusicWindowForTests(HWND window);

// A sound effect; repeat < 0: loop when named.
void CmdPlaySound(const char* file, const char* name, int32_t volume, int32_t repeat);
// Null or empty: every looping sound.
void CmdStopSound(const char* name);
// No movie plays: the face and the scene are cleared; false.
bool CmdPlayMovie(const char* name);

// Back to the start (tests and the scene reset's voice part): no voices,
// flags clear, the end row unstored, the settings map unread.
void ResetStorySound();
