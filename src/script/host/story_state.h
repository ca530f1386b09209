// The state of the running story that the script process counts down and
// consumes and that the commands, the backlog and the button bar set: the
// wheel timers, the click and page waits, the strict wait, the pending
// advance, the curtain, the release wait and the restart request; the link
// state the script process reads; the key-repeat state; and the save
// snapshot's request flags.
//
// Everything is process-wide and lives for the program's run; the scene
// reset clears it (ResetStoryState).
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct StoryState {
    double wheel_lock_timer = 0.0;      // seconds; while above 0 the wheel and the skip button do not count
    double wheel_cooldown_timer = 0.0;  // seconds; while above 0 the wheel does not advance the page
    int32_t click_wait = 0;             // the page waits for the player
    int32_t saved_click_wait = 0;       // kept while auto mode runs
    int32_t saved_auto_wait = 0;        // auto mode set the page wait
    uint32_t page_wait = 0;             // milliseconds
    double page_wait_request = 0.0;     // seconds, turned into the page wait by an early click
    double strict_wait_time = 0.0;      // elapsed-time clock; 0: none
    int32_t strict_wait_mode = 0;       // 0 none, 1 timed, -1 cut short or of no length
    uint8_t pending_advance = 0;        // the wheel asked for one more advance
    double curtain_timer = 0.0;         // seconds; the script does not step while above 0
    uint8_t release_wait = 0;           // story input waits until every key is released
    uint8_t restart_request = 0;        // the update ends with RestartScript
    // The keys synthesised from the pad for the links.
    double link_key_timer = 0.0;
    uint16_t link_key = 0;
    uint8_t link_key_first = 1;
    uint8_t stick_latch = 0;
    uint8_t was_skipping = 0;      // skipping in the previous update
    int32_t wheel_remainder = 0;   // the message handler's own wheel sum
    int32_t mouse_move_skip = 0;   // ignore one mouse move
    HWND debug_window = nullptr;   // the variable-check window
    // The real-time clock of the scene update.
    double realtime_start = 0.0;
    double realtime_previous = 0.0;
};
StoryState& Story();

// One clickable scene object of the link choice: the sprite or layer that
// shows it, its group (links of one group react together; a click answers
// the group) and its animations by state: 0 normal, 1 hover, 2 selected,
// 3 entering (once before hover), 4 leaving (once before normal).
struct SceneLink {
    std::string sprite_name;
    int32_t group = -1;
    std::map<int32_t, std::string> animations;
};

struct LinkState {
    uint8_t active = 0;  // the link choice is running
    int32_t hovered = -1;
    std::vector<SceneLink> links;
    // Held while link animations run; the camp's process wrapper also holds
    // it while it updates the process it wraps. The script does not step
    // while it is not 0.
    int32_t pending_animations = 0;
    uint8_t cancel_allowed = 0;  // right button, Escape or Space cancel the choice
    uint8_t cancel_latch = 0;    // the cancel keys wait until they are released
    std::string default_name;    // the link a cancel chooses; empty: none
};
LinkState& Links();

// Clears the story state and the link state (the scene reset's part).
void ResetStoryState();

// The repeat of one key for the views that step through items with held
// keys: a new key fires at once, again after the input's first repeat
// delay, then once per repeat interval.
struct KeyRepeatState {
    uint8_t ready = 1;       // the next firing waits the first delay
    double remaining = 0.0;  // seconds
    uint16_t key = 0;

    // The key when it fires this time, else 0.
    uint16_t Update(double step, uint16_t key);
};

// Undoes the hold the camp's process wrapper puts on the script when the
// wrapper is left early: when armed, one count of the pending link
// animations counter is released.
class ScriptHoldGuard {
public:
    explicit ScriptHoldGuard(bool armed = true) : armed_(armed) {}
    ~ScriptHoldGuard() { Release(); }
    ScriptHoldGuard(const ScriptHoldGuard&) = delete;
    ScriptHoldGuard& operator=(const ScriptHoldGuard&) = delete;
    void Release();
    void Disarm() { armed_ = false; }
    [[nodiscard]] bool armed() const { return armed_; }

private:
    bool armed_;
};

// The request flags of the save snapshot.
struct SnapshotFlags {
    uint8_t pending = 0;  // SnapshotPending: take a snapshot
    uint8_t armed = 0;    // SnapshotArmed: the next page may take one
    uint8_t hold = 0;     // SnapshotHold: no snapshot while set
};
SnapshotFlags& Snapshot();
// A page or a choice may make a new save point: requests the snapshot unless
// save points are disabled (system flag 11) and nothing armed one.
void UpdateSaveFlags();
