/*
 * Reaches a point in the story by running its script quickly and silently instead of restoring
 * each object. SettleScene is the single step: it ends a click wait, runs the script and lets the
 * scene catch up. RestoreSceneAfterLoad repeats it from page 0 up to the saved page, and
 * SkipToNextStop repeats it from the current position until a stop is reported. Both put silence
 * and begin before their loop and finish after it, and both give up when replay_blocked names a
 * reason. The replay state and the list of looping sounds are shared with other code through
 * accessors.
 */
#include "script/scene/scene_restore.h"

#include "app/settings.h"
#include "device/dsound_device.h"
#include "engine/log.h"
#include "engine/process.h"
#include "script/host/LuaScript.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/message/page_commands.h"
#include "script/message/select_menu.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

ReplayState g_replay;
// An entry's sound pointer, when set, is a reference that StopLoopingSounds gives back; the other
// fields are enough to start the sound again.
std::vector<KeptSound> g_loops;

using story_services::scene;

int current_window() { return CurrentMessageWindow(); }

// Why a replay cannot reach its stop, or null while it still may.
const char* replay_blocked(int32_t steps_without_page) {
    // The host is tested first because the frames are read through it. An empty process stack does
    // not block; only a top process other than the script's does.
    const ScriptHost* host = GetScriptHost();
    if (!host) return "no script host";
    if (ScriptErrorCount() != 0) return "script error";
    if (host->frames.empty()) return "the script has ended";
    if (const CProcess* top = CProcess::GetTopProcess(); top && top->name != "Script")
        return "another process is on top";
    // Counts steps in a row that brought no new page. Without the limit, a script that loops
    // without making a page would keep the replay running forever.
    if (steps_without_page >= kReplayStepLimit) return "no new page";
    return nullptr;
}

void log_stop(const char* reason) {
    DebugPrintA("Script Loading Error. replay stopped: %s (page %d of %d)", reason, PageCommands().page_count,
                g_replay.target);
}

// Silence for the replay; gives back the limit to restore.
int32_t silence() {
    // Read before it is overwritten. The caller must pass it to finish, or the sound stays at the
    // silent limit.
    const int32_t limit = GetSoundMasterLimit();
    SetSoundMasterLimit(-10000);
    return limit;
}

void begin(bool until_stop, int32_t target) {
    SelectMenuState& menus = SelectMenus();
    g_replay.script_loading = 1;
    g_replay.target = target;
    menus.load_until_stop = until_stop;
    menus.load_stop_reached = false;
    menus.replay_index = 0;
    g_replay.pending_music = PendingMusicRecord{};
    g_replay.skipped_effect_time = 0.0;
}

// What every replay does at its end, however it ended.
void finish(int32_t limit) {
    // Cleared before music and sounds are started below, so code that asks ScriptLoading meanwhile
    // sees ordinary play.
    g_replay.script_loading = 0;
    g_replay.target = 0;
    const PendingMusicRecord music = g_replay.pending_music;
    if (music.number != 0) scene().PlayMusic(music.number, music.start, music.volume);
    else scene().StopMusicByScript();
    SetSoundMasterLimit(limit);
    // The loops began under the silent limit, so they are stopped and started again under the
    // restored one. The copy is needed because stopping them empties the list.
    std::vector<KeptSound> loops;
    CopyLoopingSoundList(loops);
    StopLoopingSounds();
    for (const KeptSound& k : loops) scene().CmdPlaySound(k.file, k.named ? k.name : std::string(), k.volume, true);
}

// The entry of a page the replay passes goes nowhere.
void commit_unrecorded() {
    // The story may have recording turned off itself, so the earlier value is put back rather than
    // 0.
    const int32_t saved = SystemFlagWord(DisableRecord);
    StoreSystemFlagWord(DisableRecord, 1);
    GetMessageLog().CommitEntry();
    StoreSystemFlagWord(DisableRecord, saved);
}

}  // namespace

ReplayState& Replay() { return g_replay; }
bool ScriptLoading() { return g_replay.script_loading != 0; }

void ResetReplayState() {
    // The recorded choice answers are left alone here; ResetScene clears that history separately.
    g_replay = ReplayState{};
    SelectMenuState& menus = SelectMenus();
    menus.load_until_stop = false;
    menus.load_stop_reached = false;
    menus.replay_index = 0;
}

std::vector<KeptSound>& LoopingSounds() { return g_loops; }

void StopLoopingSounds() {
    for (KeptSound& k : g_loops) {
        if (!k.sound) continue;
        // The lock is held for one sound at a time. Entries without a sound skip this but still
        // leave the list with the clear below.
        std::lock_guard guard(SoundLock());
        (void)k.sound->Stop();
        (void)k.sound->Release();
        k.sound = nullptr;
    }
    g_loops.clear();
}

void CopyLoopingSoundList(std::vector<KeptSound>& out) {
    // `out` must not be the kept list itself, which this would empty before it is read. The copies
    // carry no sound pointer, so their holder has nothing to release.
    out.clear();
    for (const KeptSound& k : g_loops) {
        KeptSound copy = k;
        copy.sound = nullptr;
        out.push_back(std::move(copy));
    }
}

// Number of 0.1 second updates that cover the given time, with one to spare: 0.25 gives 2 + 1 = 3
// and 0 gives 1. NaN counts as 0, the cap of 60 seconds keeps the result at 601 or less, and a
// negative time such as -0.25 gives 0.
int32_t SettleUpdateCount(double seconds) {
    if (std::isnan(seconds)) seconds = 0.0;
    seconds = std::min(seconds, 60.0);
    const double n = std::trunc(seconds / 0.1);
    return n >= 0.0 ? static_cast<int32_t>(n) + 1 : 0;
}

void SettleScene() {
    StoryState& st = Story();
    const int cw = current_window();
    // Ends the wait as a click would, before the script runs, so that the script can go on past
    // it.
    if (st.click_wait && scene().WindowShown(cw)) {
        st.click_wait = 0;
        st.page_wait = 0;
        st.strict_wait_time = 0.0;
        if (st.strict_wait_mode != 0) st.strict_wait_mode = -1;
        // With both windows in use, only the other one (1 - cw, so 1 when 0 is current) has its
        // line count set to -1, and neither is hidden.
        if (SystemFlagWord(MultiMsg) != 0) {
            scene().SetWindowLineCount(1 - cw, -1);
        } else {
            scene().SetWindowLineCount(cw, -1);
            scene().HideMessageWindows(cw, true);
        }
        if (dunvel::settings::Settings().VoiceSkip && scene().AnyVoicePlaying()) scene().StopAllVoices();
    }
    StoreSystemFlagWord(MsgAutoMode, 0);
    ClearSkipRequest();
    SetWheelAccumulatorFromInput();
    // Zeroed just before the script runs, so the value read afterwards is the effect time skipped
    // in this step alone.
    g_replay.skipped_effect_time = 0.0;
    if (GetScriptHost()) (void)RunScript();
    const int32_t updates = SettleUpdateCount(g_replay.skipped_effect_time);
    for (int32_t i = 0; i < updates; ++i) scene().ScriptSceneUpdate(0.1);
}

bool RestoreSceneAfterLoad() {
    if (!GetScriptHost()) return false;
    PageCommandState& pages = PageCommands();
    // The saved count becomes the target, and the live count restarts at 0 so the replay can count
    // up to it.
    const int32_t b = pages.page_count;
    if (b <= 0) return true;
    const int32_t limit = silence();
    pages.page_count = 0;
    begin(false, b);
    int32_t last_pages = 0, steps = 0;
    SelectMenuState& menus = SelectMenus();
    for (;;) {
        // A game saved at a choice counted it as its last page. Once the
        // pages before it are passed and every recorded answer is given,
        // the next choice is the one the player had not yet answered: the
        // replay stops there and shows it.
        if (pages.page_count + 1 >= b && static_cast<size_t>(std::max(0, menus.replay_index)) >= menus.history.size())
            menus.load_until_stop = true;
        SettleScene();
        if (menus.load_stop_reached) break;
        // Pages on the way are dropped from the log; the page the replay was aiming for is
        // recorded and its window shown at once.
        if (scene().WindowHasLines(current_window())) {
            if (pages.page_count >= b) {
                GetMessageLog().CommitEntry();
                ShowMessageWindowNow();
            } else {
                commit_unrecorded();
            }
        }
        // Tested after the commit above, so the target page is logged and shown before the loop
        // ends.
        if (pages.page_count >= b) break;
        steps = pages.page_count != last_pages ? 0 : steps + 1;
        last_pages = pages.page_count;
        if (const char* reason = replay_blocked(steps)) {
            log_stop(reason);
            break;
        }
    }
    menus.load_until_stop = false;
    finish(limit);
    scene().ResumeBackVoices();
    // Also true when the replay was blocked on the way; false means only that there was no script
    // host.
    return true;
}

bool SkipToNextStop() {
    auto& system = story_system::system();
    const CProcess* top = CProcess::GetTopProcess();
    // Every refusal comes before silence and begin, so a false result leaves sound and replay
    // state untouched.
    if (!GetScriptHost() || !top || top->name != "Script" || system.toplevel_menu_open() ||
        system.save_load_menu_open() || SystemFlagWord(DisableInput) != 0 || SystemFlagWord(DisableSelSkip) != 0 ||
        scene().IsBacklogOpen() || !scene().AllMenusFinished() || scene().ChoicePending() || Links().active)
        return false;
    const int32_t limit = silence();
    // Stops at the next stop instead of a page, so the target is 0 and the page count runs on from
    // where it is.
    begin(true, 0);
    PageCommandState& pages = PageCommands();
    int32_t last_pages = pages.page_count, steps = 0;
    SettleScene();
    while (!SelectMenus().load_stop_reached) {
        steps = pages.page_count != last_pages ? 0 : steps + 1;
        last_pages = pages.page_count;
        if (const char* reason = replay_blocked(steps)) {
            log_stop(reason);
            break;
        }
        // Unlike in a restore, the passed pages go into the log. This has to come before the next
        // SettleScene, which may clear the window's lines.
        if (scene().WindowHasLines(current_window())) GetMessageLog().CommitEntry();
        SettleScene();
    }
    SelectMenus().load_until_stop = false;
    finish(limit);
    return true;
}
