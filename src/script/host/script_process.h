// The story's process: one "Script" process stands on the process stack for
// each call frame of the script host (ScriptHostNotify pushes and releases
// them). Its update counts the story's timers down, turns keys, mouse
// buttons, the wheel and the pad into the story's actions (advance, finish
// the text, hide the windows, cancel, backlog), lets the page wait run out,
// runs one step of the top script (RunScript) and advances the scene; it
// also keeps a battle or field scene below it running. Its draw draws the
// scene and the message windows; its message handler takes the link input.
//
// Main thread only. The script step may destroy this process (a return
// pops its frame): after RunScript the update touches only process-wide
// state, never the process's own fields.
#pragma once

#include "engine/process.h"

#include <string>

class CScriptProcess final : public CProcess {
public:
    CScriptProcess();

    int Update(double dt) override;
    int Draw() override;
    int OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    std::string cancel_label;   // set by the script; non-empty: cancel input is reported
    uint8_t cancel_input = 0;   // a cancel was taken during a click wait
    // While set, the camp neither refreshes the save image nor writes the interrupt save.
    uint8_t scene_lock = 0;
};

// The top-most process named "Script", or null.
[[nodiscard]] CScriptProcess* TopScriptProcess();

// The Left arrow or keypad 4 / the Right arrow or keypad 6 is held.
[[nodiscard]] bool LeftHeld();
[[nodiscard]] bool RightHeld();
// The number of entries of the link list.
[[nodiscard]] int LinkCount();
