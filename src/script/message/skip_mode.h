// The per-frame skip test and the wheel-advance test of the story's pages.
//
// Main thread only.
#pragma once

#include <cstdint>

// The key went down in this frame (held now, not in the previous sample of
// the input manager's key arrays).
[[nodiscard]] bool IsKeyNewlyPressed(uint32_t virtual_key);
// The wheel has been turned far enough towards the player to advance a page.
[[nodiscard]] bool IsWheelAdvance();
