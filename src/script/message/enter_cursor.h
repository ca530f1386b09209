// The enter cursor: the small animated sprite shown at the end of a page
// that waits for the player. Its animations tell the mode: "STANDARD" idle,
// "AUTO" and "SKIP" looping, each entered through its "_BEGIN" animation and
// left through its "_END" animation. A change of auto mode while an
// animation runs restarts the sequence from the sprite's step callback.
// Without the sprite file, or in glyph mode, no sprite is made; the cursor
// is then the glyph "▼" in the window's text font, bobbing, drawn into the
// frame while the page waits for input.
//
// Main thread only.
#pragma once

#include <cstdint>

class ISprite;

// The cursor's sprite file in the sprite folder.
inline constexpr const char* kEnterCursorSprite = "EnterCursor";

struct EnterCursorState {
    ISprite* sprite = nullptr;
    uint32_t flags = 0;        // bit 1: the page waits for input
    uint8_t enabled = 1;       // the cursor is shown at all
    uint8_t follows_text = 0;  // placed behind the last character
    uint8_t glyph = 0;         // drawn as a glyph, no sprite
    int32_t mode = 0;          // the begin animation shown: 1 auto, 0 skip
    int32_t auto_seen = 0;     // the auto mode the cursor last reacted to
    int8_t file_state = 0;     // 0 not looked up, 1 found, -1 missing for the run
};
EnterCursorState& EnterCursor();

// The sprite's visible bit among its play flags.
inline constexpr uint32_t kSpriteVisible = 1;

void UpdateEnterCursorMode();
void BeginEnterCursorMode();
void EndEnterCursorMode();
bool CreateEnterCursor();
void DestroyEnterCursor();
void ShowEnterCursor(bool wanted);
void PlaceEnterCursor();

int OnEnterCursorStep(ISprite* sprite, double step, void* user);
int OnEnterCursorBegun(ISprite* sprite, double left_over, void* user);
int OnEnterCursorEnded(ISprite* sprite, double left_over, void* user);
