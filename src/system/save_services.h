// What saving and loading ask of the script engine beyond its variables,
// frames and flags: the save-point state that a save records and a load
// replays, the slot thumbnails, and the after-load music flag.
//
// The registered object answers for the script engine's own parts. The
// defaults answer as a script engine that counts no pages and makes no
// choices, replays nothing, writes no thumbnail (and fails none) and keeps the queue of Auto
// slots waiting for a thumbnail and the after-load music flag in itself.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace save_services {

// One choice made since the last save point: the values of the script
// variables "Result" and "Code" after it.
struct save_choice_t {
    uint32_t result = 0;
    uint32_t code = 0;
};

class script_side_i {
public:
    // ---- save-point state ----
    // Message pages shown since the last save point.
    [[nodiscard]] virtual uint32_t SavePointPageCount();
    // Whether the last save point was reached without a label.
    [[nodiscard]] virtual bool SavePointWithoutLabel();
    // The choices since the last save point, oldest first.
    [[nodiscard]] virtual std::vector<save_choice_t> SavePointChoices();
    // Replays the scene after a load from a saved page count and choices.
    virtual void RestoreSceneAfterLoad(uint32_t pages, const std::vector<save_choice_t>& choices);
    // A loaded game is being replayed.
    [[nodiscard]] virtual bool Replaying();

    // ---- thumbnails ----
    // Writes the slot's thumbnail from the current snapshot. False only when
    // there is a snapshot and its file could not be written (the save then
    // fails); with none, the slot's thumbnail is left as it is.
    virtual bool WriteSnapshotFile(int slot);
    virtual void delete_slot_thumbnail(int slot);
    // While true, automatic saves queue no thumbnail.
    [[nodiscard]] virtual bool AutoThumbnailsStopped();
    // The Auto slots waiting for a thumbnail at the next save snapshot.
    virtual std::vector<int>& AutoThumbnailQueue();

    // ---- music ----
    // The next music request is the first after a load.
    virtual void RaiseAfterLoadMusicFlag();
    [[nodiscard]] virtual bool AfterLoadMusicFlag();

protected:
    ~script_side_i() = default;

private:
    std::vector<int> queue_;
    bool after_load_music_ = false;
};

// The story's side (StoryScriptSide, system/system_registration.h) unless
// another is registered. Register (null: the defaults above) and return the
// previous registration. A registered object must outlive its registration.
script_side_i* set_script_side(script_side_i* side);
script_side_i& script_side();

}  // namespace save_services
