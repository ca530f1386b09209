// The replay that rebuilds a scene without showing it: after a load, the
// script runs from the saved label up to the saved page (RestoreSceneAfterLoad);
// from the skip button, it runs up to the next command that needs the player
// (SkipToNextStop). While it runs the sound is silenced, the commands skip
// their waits and presentation (they read ScriptLoading), choices and links
// are answered from the saved choice history, and the music the script asks
// for is only recorded, to be started when the replay ends; the looping
// sounds are restarted then too.
//
// A replay ends at its page, at a stop, or when the script cannot bring it
// there: a script error, an empty call stack, another process on top of the
// story (a battle, the camp) or 1,000 steps without a new page. Each of
// those is logged, and the sound, music and loops come back as at a normal
// end.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DSSound;

// The music a replay asked for last: number 0 is none.
struct PendingMusicRecord {
    int32_t number = 0;
    int32_t start = 0;
    int32_t volume = 0;
};

// The replay state beside the choice menu's (SelectMenus(): the history,
// the replay index, LoadUntilStop and LoadStopReached).
struct ReplayState {
    uint8_t script_loading = 0;      // ScriptLoading
    int32_t target = 0;              // the page count a restore stops at; 0 outside one
    double skipped_effect_time = 0;  // SkippedEffectTime, seconds
    PendingMusicRecord pending_music;
};
ReplayState& Replay();
[[nodiscard]] bool ScriptLoading();
// ScriptLoading, LoadUntilStop, LoadStopReached, the target, the index, the
// music record and the time cleared.
void ResetReplayState();

// One sound played with repetition: what restarts it.
struct KeptSound {
    int32_t volume = 0;  // percent
    uint8_t named = 0;
    std::string name;
    std::string file;
    DSSound* sound = nullptr;  // one reference, or null
};
std::vector<KeptSound>& LoopingSounds();
// Each looping sound stopped and released (under the sound lock); the list
// is empty afterwards.
void StopLoopingSounds();
// A copy of the list in order; the copy holds no sound references.
void CopyLoopingSoundList(std::vector<KeptSound>& out);

// Ends a pending click wait as a click would, runs one script step and
// advances the scene by the time that step asked to wait: trunc(t / 0.1) + 1
// updates of 0.1 s, with t held to 60 s and NaN read as 0.
void SettleScene();
// The number of 0.1 s updates SettleScene gives a skipped time.
[[nodiscard]] int32_t SettleUpdateCount(double seconds);
// Replays the loaded script up to the saved page count; false without a
// script host.
bool RestoreSceneAfterLoad();
// Runs the script at once up to its next stop; false when the story may not
// skip now.
bool SkipToNextStop();

// Settle steps without a new page after which a replay gives up.
inline constexpr int32_t kReplayStepLimit = 1000;
