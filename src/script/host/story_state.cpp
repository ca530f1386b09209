/*
 * Holds the story, link and snapshot state as three process-wide objects, with the rules for
 * resetting the state, repeating a held key, releasing a script hold and requesting a snapshot.
 */
#include "script/host/story_state.h"

#include "engine/input_services.h"
#include "script/host/system_flags.h"

#include <algorithm>

namespace {
StoryState g_story;
LinkState g_links;
SnapshotFlags g_snapshot;
}  // namespace

StoryState& Story() { return g_story; }
LinkState& Links() { return g_links; }
SnapshotFlags& Snapshot() { return g_snapshot; }

void ResetStoryState() {
    // The debug window and the real-time clock outlive a reset.
    const HWND debug_window = g_story.debug_window;
    const double realtime_start = g_story.realtime_start, realtime_previous = g_story.realtime_previous;
    g_story = StoryState{};
    g_story.debug_window = debug_window;
    g_story.realtime_start = realtime_start;
    g_story.realtime_previous = realtime_previous;
    g_links = LinkState{};
}

uint16_t KeyRepeatState::Update(double step, uint16_t new_key) {
    if (new_key == key) {
        if (remaining > 0.0) {
            remaining = std::max(0.0, remaining - step);
            if (remaining != 0.0) {
                ready = 0;
                return 0;
            }
        }
    } else {
        remaining = 0.0;
        ready = 1;
    }
    if (new_key == 0) {
        ready = remaining == 0.0;
        key = 0;
        return 0;
    }
    const DIApplication& input = dunvel::input_services::devices();
    // With a delay of 0.5 and steps of 0.25, a new key fires at once, is silent on the next step
    // and fires on the second; ready is 0 by then, so the interval applies.
    remaining = ready ? input.repeat_delay : input.repeat_interval;
    ready = remaining == 0.0;
    key = new_key;
    return new_key;
}

void ScriptHoldGuard::Release() {
    // One count is given back at most once, even when the destructor follows an explicit release.
    if (!armed_) return;
    --Links().pending_animations;
    armed_ = false;
}

void UpdateSaveFlags() {
    const bool save_points = SystemFlagWord(11) == 0;
    // armed still holds the previous call's answer, so the first call after save points are
    // disabled can request one more snapshot.
    if ((g_snapshot.armed || save_points) && g_snapshot.hold == 0) g_snapshot.pending = 1;
    g_snapshot.armed = save_points;
}
