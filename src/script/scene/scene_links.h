// The scene links: sprites (or picture layers) of the scene that the player
// picks as a choice. The script declares them (`_setlink`) and waits for the
// choice (`_startlink`); the story process reports the pointer entering and
// leaving a link and the click; this component plays each link's state
// animations for its whole group, keeps the hovered link and, on a click,
// answers the script through "Code" (the clicked link's group).
//
//   event                 each link of the group, sprite         without a sprite (a layer)
//   enter                 state 3 once, then 1; else 1           shake 3.0
//   leave                 state 4 once, then 0; else 0           shake 0.5
//   click                 state 2 once; holds the script         shake 0.5
//                         until it ends
//
// A cancel (right button, Escape, Space while cancelling is allowed) picks
// the default link as a click when one is named, else ends the choice with
// "Code" -1 and "se002". A click plays "se001". Outside a replay every
// answer is appended to the choice history.
//
// Animations play with flags 9 (once) for states 2 to 4 and 25 (held) for
// states 0 and 1.
//
// Main thread only: the story process's input and the sprites' updates.
#pragma once

#include "script/scene/story_services.h"

#include <cstdint>
#include <optional>
#include <string>

class ISprite;

void EnterSpriteLink(int32_t link);
// The pointer left the hovered link (nothing when none is hovered).
void LeaveSpriteLink();
// A click on `link`, or a cancel with a negative index. A negative index
// while cancelling is not allowed, or an index past the list, is ignored.
void SelectSpriteLink(int32_t link);
// Every link removed; the enter and leave callbacks taken off their sprites.
void ClearSpriteLinks();

// The sprites' end callbacks; each returns 1. The user value is the link's
// index plus one.
int LinkEnterEndCallback(ISprite* sprite, double left_over, void* link);
int LinkLeaveEndCallback(ISprite* sprite, double left_over, void* link);
int ReleaseLinkHover(ISprite* sprite, double left_over, void* link);

// The scene object a link names, as the story process hit-tests it.
std::optional<story_services::link_target> FindLinkTarget(const std::string& name);
// The hint pictures of the links (sprites named "_" + a link's sprite name)
// after a mouse move: hidden while their link is hovered, else shown and
// faded out from two seconds on.
void UpdateLinkHints(int32_t hovered);
