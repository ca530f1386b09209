// The message window's frame and its button bar. The frame is a sprite file
// ("message" by default) whose animation "FRAME" is drawn behind the text and
// whose named points place the enter cursor, the speaker's name and the text;
// the lower window's bar is eight copies of that sprite, each playing its
// button's animation ("SKIP_ENABLE", "SKIP_OVER", "SKIP_DOWN",
// "SKIP_DISABLE", ...): skip, auto, backlog, system menu, save, quick save,
// load and quick load.
//
// The bar follows the enable rule one button per frame, shows the button
// under the mouse, acts on a click released over the pressed button or on
// Enter, steps along the bar with the arrow keys and the pad, and with
// MsgBtnAutoHide slides out of sight (0.2 s) while the mouse is away from
// its edge of the screen.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"
#include "script/host/story_state.h"

#include <climits>
#include <cstdint>

class CBalloon;
class ISprite;

enum MessageButtonIndex : int32_t {
    BUTTON_SKIP = 0,
    BUTTON_AUTO,
    BUTTON_LOG,
    BUTTON_MENU,
    BUTTON_SAVE,
    BUTTON_QSAVE,
    BUTTON_LOAD,
    BUTTON_QLOAD,
    BUTTON_NONE,  // also the count
};
inline constexpr int32_t kButtonCount = BUTTON_NONE;

// State 0 "ENABLE", 1 "OVER", 2 "DOWN", 3 "DOWN" (a latched mode).
struct MessageButton {
    ISprite* sprite = nullptr;  // a copy of the lower window's frame sprite
    int32_t state = 0;
    bool enabled = true;
    RECT rect{INT_MAX, 0, 0, 0};  // left INT_MAX: not measured
};

struct ButtonBarState {
    MessageButton buttons[kButtonCount];
    RECT bar{INT_MAX, 0, 0, 0};   // the union of the measured rectangles
    int32_t orientation = 0;      // 1 top, 2 bottom, -2 left, -1 right; 0 not computed
    RECT zone{INT_MAX, 0, 0, 0};  // where the mouse shows the bar
    double visibility = 0.0;      // 0 hidden, 1 shown
    int32_t pressed = BUTTON_NONE;
    int32_t threshold = 0;            // horizontal bars below it are at the bottom
    int32_t scene_command_value = 0;  // 2 x min(window top, text top) - B
    KeyRepeatState repeat;
    // Why SKIP did not start: a help balloon over the button while the page
    // it was refused on waits, for a few seconds.
    CBalloon* skip_hint = nullptr;
    double skip_hint_left = 0.0;  // seconds
};
ButtonBarState& ButtonBar();

// The frame sprite a window owns, with its fourth point.
[[nodiscard]] ISprite* MessageFrameSprite(int window);
[[nodiscard]] POINT MessageFourthPoint(int window);

// The mouse cursor as the bar sees it: whether a cursor kind is in use,
// whether the cursor is the software one, and the software cursor's glide
// target with its two timers (which the shell's cursor reads).
struct BarCursor {
    bool (*kind_in_use)() = nullptr;  // null: the shell cursor's kind is not 0
    bool (*software)() = nullptr;     // null: the frame step has a software cursor texture
};
BarCursor& ButtonBarCursor();
struct CursorGlide {
    POINT target{-1, -1};
    double timers[2] = {-1.0, -1.0};
};
CursorGlide& SoftwareCursorGlide();

// Deletes the eight button sprites and the skip hint (the scene reset's part).
void ReleaseButtonSprites();
// The visibility a reset bar starts with: 1 without MsgBtnAutoHide, else 0.
void ResetButtonBarVisibility();
// Forgets the "message" file lookup (tests).
void ResetMessageFrameLookup();

bool LoadMessageFrame();
void SetButtonAnimation(int32_t button);
bool SetButtonState(int32_t button, int32_t state);
bool GetButtonRect(int32_t button, RECT* out, bool keep);
[[nodiscard]] RECT GetButtonBarRect(bool keep);
[[nodiscard]] int32_t GetButtonBarOrientation();
void PlaceButtonBar();
[[nodiscard]] bool ButtonEnabled(int32_t button);
void RefreshButtonEnables();
int32_t UpdateButtonHover(POINT mouse, bool forced, bool ignore_enables);
int32_t UpdateButtonHoverAtCursor();
bool ButtonAction(int32_t button, bool open);
bool ToggleBacklog();
bool ButtonCursorPoint(POINT mouse, POINT* out);
bool MoveCursorOffButtonBar(POINT mouse, bool& in_client);
void UpdateButtonBarVisibility(POINT mouse, double elapsed);
void HandleButtonBarInput(POINT mouse, double elapsed, bool& handled, bool& in_client);
// Draws the eight sprites, the last first, at the bar's alpha times `fade`
// (the lower window's fade, 0..1).
void DrawButtonBar(float fade);
// The current window's frame sprite at an alpha of 0..255.
void DrawMessageFrame(int32_t alpha);
// The windows' frame sprites and the bar's buttons are drawn by the windows
// alone: each is marked drawn for this frame, so that the frame step's walk
// of the sprite list passes over the ones a hidden or empty window left
// undrawn (a window's frame would otherwise stand on the scene as a bare
// box, without its text or its buttons).
void MarkMessageSpritesDrawn();
