/*
 * Keeps the one set of levels the sound players share and derives from it the voice percent and
 * the limited music level. The voice lookup, when set, replaces the default rule completely.
 */
#include "device/sound_levels.h"

#include "engine/hook_slot.h"
#include "engine/sound_volume.h"

#include <algorithm>

namespace dunvel::sound {
namespace {
dunvel::hook_slot<voice_volume_fn> g_voice_volume{"device/sound_levels.voice_volume"};
}

levels_t& levels() {
    static levels_t l;
    return l;
}

voice_volume_fn set_voice_volume(voice_volume_fn fn) { return g_voice_volume.set(fn); }

}  // namespace dunvel::sound

int32_t GetVoiceVolume(const char* name, uint8_t voice_flag) {
    if (const auto lookup = dunvel::sound::g_voice_volume.get()) return lookup(name, voice_flag);
    if (!name || name[0] == '*' || dunvel::sound::levels().voice == 0) return 0;
    return 100;
}

int32_t GetLimitedMusicVolume() {
    const int32_t level = dunvel::sound::levels().music;
    if (!UpdateVolumeLimits().music) return level;
    // Level 5000 with a limit factor of 0.5 gives 0.5 * 0.5 * 10000 = 2500.
    const double x = std::clamp(level / 10000.0, 0.0, 1.0) * MusicLimitFactor() * 10000.0;
    return std::clamp(static_cast<int32_t>(x), 0, 10000);
}
