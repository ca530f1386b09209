// The timed commands of the story's scene objects: what a command's progress
// is at a time step, how lists are combined, and the three runners that
// apply a list to a picture layer, a sprite or a Morph2D model once per frame.
//
// Kinds (a dash: ignored by that runner, though it still runs its time and
// blocks like any other):
//
//   kind  layer            sprite          model             operands
//    1    pivot            -               pivot             x, y
//    2    move to          move to         move to           x, y
//    3    move by          move by         move by           dx, dy
//    4    fade             fade            fade (opacity)    alpha 0..255 (int)
//    5    scale            scale           scale             x, y
//    6    rotate           -               rotate            degrees
//    7    -                -               -
//    8    shake            shake           shake             amplitude x, y (pixels)
//    9    blend / mosaic   draw mode       -                 mode (int), mosaic size (int)
//   10    remove           remove          remove
//   11    -                animation       motion            flag or index (int), text
//   12    rewind           rewind          rewind            text = label
//   13    priority         priority        priority          priority (int)
//   14    scroll           -               -                 speed u, v
//   15    sound            sound           sound             volume 0..10000 (int), text = file
//   16    tint             tint            fade (alpha)      ARGB (int)
//   17    label            label           label             text = label name
//
// Promises:
//   - A runner returns 0 when the object is to be removed (kind 10), else 1.
//   - A rewind goes back to the first label of the list whatever its text;
//     without a label it logs and restarts the whole list.
//   - A list whose commands have all finished is emptied by the next pass.
//   - While skipping every command completes on its first pass.
//
// Main thread only, inside the frame.
#pragma once

#include "script/scene/scene_objects.h"

#include <cstdint>
#include <vector>

// The process-wide total of the durations of the commands made, in seconds;
// the scene reset sets it to 0.
double& CommandTimeTotal();

// 0.0 .. 1.0; a negative step resets the command.
float CommandProgress(ObjectCommand& command, double step);

// Mode 0 replaces `target` with the source, 1 inserts copies at the front,
// 2 appends copies; other modes discard the source. The source is emptied.
void AssignCommandList(std::vector<ObjectCommand>& target, std::vector<ObjectCommand>& source, int32_t mode);
// The same, then the moved flag set when the list holds a move (kind 2 or 3).
void AssignLayerCommands(CLayer& layer, std::vector<ObjectCommand>& source, int32_t mode);
void AssignModelCommands(CM2DModel& model, std::vector<ObjectCommand>& source, int32_t mode);

int RunLayerCommands(CLayer& layer, double step);
int RunSpriteCommands(CSprite& sprite, double step);
int RunModelCommands(CM2DModel& model, double step);

// Asks the game window to evaluate the link hover again when `sprite` is
// the object of a link.
void RefreshLinkHover(const CSprite& sprite);
