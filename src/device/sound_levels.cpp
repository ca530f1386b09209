#include "device/sound_levels.h"

#include "engine/sound_volume.h"

#include <algorithm>

namespace dunvel::sound {
namespace {
voice_volume_fn g_voice_volume = nullptr;
}

levels_t& levels() {
    static levels_t l;
    return l;
}

void set_voice_volume(voice_volume_fn fn) { g_voice_volume = fn; }

}  // namespace dunvel::sound

int32_t GetVoiceVolume(const char* name, uint8_t voice_flag) {
    if (dunvel::sound::g_voice_volume) return dunvel::sound::g_voice_volume(name, voice_flag);
    if (!name || name[0] == '*' || dunvel::sound::levels().voice == 0) return 0;
    return 100;
}

int32_t GetLimitedMusicVolume() {
    const int32_t level = dunvel::sound::levels().music;
    if (!UpdateVolumeLimits().music) return level;
    const double x = std::clamp(level / 10000.0, 0.0, 1.0) * MusicLimitFactor() * 10000.0;
    return std::clamp(static_cast<int32_t>(x), 0, 10000);
}
