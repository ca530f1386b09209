// Stand pictures and stand models: characters standing on the story scene
// in numbered slots, as picture layers (records of kind 1) or as Morph2D
// models (kind 3). A slot fixes the place as fractions of the drawing area,
// a scale (times the display scale) and the drawing priority.
//
// A stand is found by its key (its file name unless one is given) among the
// records named "s_..." (either case):
//   - the same picture again: in another slot it moves there (a move that
//     does not block beside a blocking scale, so both run together, and an
//     alpha fade it had keeps its target); in its own slot or slot 1
//     nothing changes;
//   - with slot 1, another picture of the same character (the key differs
//     first at a character that is not a letter, or just after a digit) is
//     replaced in its place: slot, position, scale and priority kept;
//   - otherwise the stand in the slot (slot 1 counts as slot 3) is replaced.
// A replacement is covered by CaptureCrossFade: the screen as it was is
// frozen into the layer "FADE" at priority 199 and fades out over the time.
// An empty name fades the stand of the slot out (at once without a time).
// A picture missing under its name is looked for with "l" appended when it
// stands left of the middle, else "r".
//
// Main thread only.
#pragma once

#include "script/scene/scene_objects.h"

#include <cstdint>

struct StandSlot {
    float x, y;  // fractions of the drawing area
    float scale;
    int32_t priority;
};
inline constexpr int32_t kStandSlotCount = 11;
extern const StandSlot StandSlotTable[kStandSlotCount];

// The stand's layer, or null (nothing made, removed, or a slot outside the
// table). `key` null: the file name.
CLayer* StandPictureCommand(const char* file, int32_t slot, float seconds, int32_t easing, const char* key);
CM2DModel* StandModelCommand(const char* file, int32_t slot, float seconds, int32_t easing, const char* key);
// False when the screen could not be captured.
bool CaptureCrossFade(float seconds);
