// The save snapshot: a small picture of the scene and the text that was on
// screen, taken at a quiet moment so that a save made at any time shows a
// settled scene. The script process decides once per update whether the
// scene is quiet (SnapshotForSave); the frame step then takes the picture
// at the end of the frame, after everything but the cursor and the
// frame-rate overlay is drawn (TakeSaveSnapshot), and writes the thumbnails
// of the Auto slots queued since the last one.
//
// The picture is 256 x 144 (32 x 18 in small mode) in X1R5G5B5, copied from
// the drawing area of the back buffer; the capture target is kept and
// reused while the mode stays the same.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class D3DTexture;

struct SaveSnapshotState {
    std::string text;                    // the caption of the last snapshot
    D3DTexture* texture = nullptr;       // the last picture (one reference), or null
    uint8_t small = 0;                   // the last picture's small-mode byte
    D3DTexture* cached = nullptr;        // the reusable capture target (one reference)
    uint8_t cached_small = 0;            // the mode the target was made for
    uint8_t writes_allowed = 0;          // queued thumbnails may be written at the next snapshot
    uint8_t busy = 0;                    // the scene was animating at the last decision
    uint16_t notice = 0;                 // set by a cleared wait; no request while not 0
    uint8_t notice_seen = 0;             // the last decision met a notice
    std::vector<int32_t> write_queue;    // slots whose thumbnails wait for the next snapshot
};
SaveSnapshotState& SaveSnapshot();
// Drops both pictures, the caption, the current page text and the queue.
void ResetSaveSnapshot();

// The thumbnail's pixel size in a mode: 256 x 144, or 32 x 18 when small.
struct SnapshotSize {
    uint32_t width, height;
};
[[nodiscard]] SnapshotSize SnapshotTextureSize(bool small);

// Whether a command list of these durations makes the scene busy: a command
// of more than 0 and at most 3 seconds.
[[nodiscard]] bool CommandListBusy(const std::vector<double>& durations);

void SnapshotForSave();
void TakeSaveSnapshot();
bool CaptureSnapshotTexture();
// The slot's thumbnail from the current snapshot; false without one or when
// the write fails.
bool WriteSnapshotFile(int32_t slot);
