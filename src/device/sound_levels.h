// The sound levels the players read, filled by the settings, and the
// per-character voice volume the voice players ask for.
//
// Levels: music linear 0 .. 10000; sound effects and voices on the scale of
// VolumeToLevel (engine/sound_volume.h). Full levels until the settings set
// them. Main thread.
#pragma once

#include <cstdint>

namespace dunvel::sound {

struct levels_t {
    int32_t music = 10000;
    int32_t sound = 10000;
    int32_t voice = 10000;
    bool voice_power = false;  // voices decode with a gain of 2
};
levels_t& levels();

// (voice file name, voice flag) → percent; see GetVoiceVolume.
using voice_volume_fn = int32_t (*)(const char* name, uint8_t voice_flag);
// Registers the voice volume lookup of the voice settings (null: the
// default); returns the previous one.
voice_volume_fn set_voice_volume(voice_volume_fn fn);

}  // namespace dunvel::sound

// The volume percent of the character a voice file belongs to. Without a
// registered lookup: 0 for a name beginning with '*' or while the voice level
// is 0, else 100.
int32_t GetVoiceVolume(const char* name, uint8_t voice_flag);
// The music level under the music channel's volume limit, 0 .. 10000.
int32_t GetLimitedMusicVolume();
