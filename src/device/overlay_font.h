// Fonts for the engine's developer overlay (engine/debugdraw.h) and the
// shell's status text: fonts of the default description at a given height.
//
// Main thread only.
#pragma once

#include "platform/d3d9/d3d9_types.h"

#include <cstdint>

// Installs (true) or removes (false) the overlay's font factory.
void InstallOverlayFontFactory(bool on);
// Draws text with a font of the default description at `height`, made on
// first use (and again after ReleaseAllFonts); false when it cannot be made.
[[nodiscard]] bool DrawStatusText(int32_t height, const char* text, int32_t x, int32_t y, D3DCOLOR colour);
