// The scene commands with which a story script composes a page besides its
// text: the message window's frame, timed object commands collected and
// handed to a scene object, picture patches, sprites, rule transitions,
// stand pictures and clickable sprite links.
//
// `_effect` kinds 1 to 17 collect one command each (values from x and y as
// the kind reads them: positions in drawing-area fractions, alpha 0..1,
// turns 0..1, ...); kind 0 hands the collected list to the object named (or
// the current target) in mode int(x) (0 replace, 1 front, 2 append) and runs
// it once with a zero step. Durations: 0 with the fade setting off; 1000 is
// instant; a negative one does not block.
//
// Main thread only.
#pragma once

#include "script/scene/scene_objects.h"

#include <cstdint>
#include <string>
#include <vector>

// The commands `_effect` collects until its kind 0 hands them over.
std::vector<ObjectCommand>& PendingObjectCommands();
// The number the next unnamed sprite takes ("sp%04d").
int32_t& GeneratedSpriteNumber();

void CmdFrame(const char* frame, const char* back_image, bool force);
void CmdEffect(int32_t kind, double x, double y, int32_t a, int32_t r, int32_t g, int32_t b, const char* text,
               double duration, int32_t easing);
void CmdPatch(const char* file, const char* layer, int32_t x, int32_t y);
void CmdSprite(const char* file, const char* name, double x, double y, const char* animation, bool loop);
void CmdTrans(const char* name, const char* rule, float time);
void CmdStand(const char* file, int32_t slot, double fade, int32_t easing);
void CmdSetLink(const char* sprite, int32_t group, const char* a0, const char* a1, const char* a2, const char* a3,
                const char* a4);

// The guard file a picture patch leaves behind when it does not come back.
inline constexpr char16_t kPatchGuardFile[] = u"LimitDifferenceCGCheck.dat";
