// Effect sounds: sound effects played by short name ("ef073") at a volume
// percent, at once or after a delay, with a guard that starts one name at
// most once per 0.05 s of effect time.
//
// The level of a sound is the player's sound-effect volume (under any volume
// limit) scaled by the requested percent and the current volume percent in
// integer steps: SE × ((percent × current) / 100) / 100, clamped to
// 0 .. 10000; the attenuation is level − 10000.
//
// Main thread only.
#pragma once

#include "effect/effect.h"

#include "platform/win32/win32_base.h"

#include <map>
#include <string>

class DSSound;

// Plays `name` (path kind 8) at `volume_percent`; a delay above 0 leaves it to
// a CSoundEffect (1 when one was made). Answers 1 without playing when the
// name played within the guard time or a volume is 0; otherwise the result
// of the sound layer.
int PlaySE(const char* name, int32_t volume_percent, double delay);
// Sees every PlaySE call (name, percent, delay) before anything is played,
// in call order, guarded names included; null at rest. For tests, which
// cannot hear the sounds of a skill effect.
using PlaySEWatcher = void (*)(const char* name, int32_t volume_percent, double delay);
PlaySEWatcher& PlaySEWatch();
// False while `name` is guarded; otherwise guards it for 0.05 s and answers true.
bool SoundRepeatGuard(const char* name);
// The guarded names with their remaining seconds.
std::map<std::string, double>& RecentSoundNames();
// Counts every guarded name down by dt and drops those at 0 or below.
void CountDownRecentSounds(double dt);
// A name's sound path (which of its file kinds is there) is worked out once
// and kept until this (ReleaseAllEffects calls it) or a change of the path
// tables, so a file added or removed between floors is found afresh.
void ForgetEffectSoundPaths();

// A sound whose delay runs as an effect's (only while its layer is active);
// it plays when the delay is over and is deleted after that one update.
class CSoundEffect final : public CEffect {
public:
    CSoundEffect(const char* name, int32_t volume_percent, double delay);

    bool Update(double dt) override;
    bool Draw() override { return true; }

    uint8_t sound_flag = 1;
    std::string name;
    int32_t requested_percent;
};
