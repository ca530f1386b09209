// Keyboard and pad operation of the title: everything becomes the mouse
// actions the title already answers.
//
// `CCursor` moves the real mouse pointer between the clickable items (a
// mouse move is posted so the hover follows) or posts clicks:
//   | key                     | action                                        |
//   | an item's bound key     | pointer to that item, left click (Page Up:    |
//   |                         | click id 1001, Page Down: 1002)               |
//   | Return / Escape         | left / right click where the pointer is       |
//   | Left, Up, Right, Down   | from the item under the pointer to its        |
//   |                         | neighbour; from outside every item to the     |
//   |                         | nearest item that way, else the nearest       |
// A title that opens, or takes the pointer again, with the pointer over no
// item brings it to the first clickable item (`Home`), so Return chooses at
// once and the arrows go on from there.
// Neighbours: the nearest item that way whose extent overlaps across the
// direction, else the nearest item that way, else the item itself.
//
// The input pump, run at the start of every title update, turns pad
// buttons, extra keys, mouse-button edges and stick or wheel directions into
// posted window messages, and answers the frame step: ten times faster with
// Ctrl, the custom fast key 6 or pad button 2.
//
// Main thread only.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <memory>
#include <vector>

struct title_item_t;

struct title_cursor_target_t {
    int32_t centre_x = 0, centre_y = 0;
    RECT rect{};
    int32_t bound_key = 0;
    int32_t neighbours[4] = {};  // Left, Up, Right, Down
};

struct CCursor {
    std::vector<title_cursor_target_t> targets;
    std::vector<int32_t> keys;  // Left, Up, Right, Down, Return, Escape

    // A key press with the pointer at `mouse` (client pixels of `window`);
    // true when something was done.
    bool OnKey(HWND window, POINT mouse, int32_t key);
    // A pointer at `mouse` over no target goes to the first one, so that the
    // title opens with an item lit; true when it moved.
    bool Home(HWND window, POINT mouse);
};

// Rebuilds the cursor's targets from the items; false when none is clickable.
bool rebuild_title_cursor_targets(CCursor& cursor, const std::vector<std::unique_ptr<title_item_t>>& items);

// The input pump: posts the messages of this frame's pad, key, button and
// direction input to `window` and answers the step to use for `dt`.
double PumpTitleInput(HWND window, double dt);
// Tests: the direction repeat timers back to their start.
void ResetTitleInputPump();
