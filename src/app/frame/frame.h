// The frame step: one call advances and draws one frame of the whole program.
// It measures the time since the previous frame on the process clock, keeps
// the device usable (a lost device is reset, a pending display-mode switch is
// made once and reported), advances the sprite, plane and menu animation,
// updates the process stack under the system-menu rule, draws the top
// process and the overlays above it, and presents.
//
// Promises:
//   - An advancing frame moves by 1/990 s to 1/15 s, never by exactly 0
//     (the smallest positive double when no time passed); a pause request
//     makes it exactly 1/30 s and blocks afterwards; a frame that does not
//     advance, a blocked one and one under a dialog move by 0.
//   - Below 1/990 s since the previous frame the step sleeps 1 ms once and
//     measures again instead of spinning.
//   - While a "SystemMenu" process exists it is updated first, and the
//     process second from the top only when the menu's update returned
//     nonzero; otherwise the top process alone is updated. Whenever the top
//     process's name changes during the update, the update runs again with a
//     step of 0. Only the top process is drawn.
//
// Main thread only.
#pragma once

// Sets the 53-bit floating-point precision, runs a frame, and a second one
// at once when the redo request is set (clearing it).
void RunFrameFpu(bool advance);
void RunFrame(bool advance);
// Whether a frame runs now: a dialog or a box a frame opened is up.
bool FrameRunning();
// Draws the status text (frame rate, screen, formats, cursor) when the
// status overlay is on.
void DrawStatusOverlay();
// Polls every input device and runs the shell's system-menu key check.
void PollSystemMenuKey();
// Between frames: puts back into the back buffer what the software pointer
// covered in the frame last shown, so that a copy of it taken now holds the
// picture alone. The next frame draws the pointer again.
void TakePointerOffBackBuffer();
