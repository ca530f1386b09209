// DirectInput records of the input stand-in: the keyboard state by scan code
// and the extended joystick state, laid out as the device layer fills them.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstddef>

// The keyboard state is 256 bytes indexed by scan code; bit 7 set means held.
constexpr size_t DIKEYBOARD_STATE_SIZE = 256;
constexpr BYTE DIKEY_HELD = 0x80;

// Scan codes read by the engine.
constexpr BYTE DIK_YEN = 0x7D;

// A point-of-view hat that is not pressed in any direction.
constexpr DWORD DIPOV_CENTERED = 0xFFFFFFFFu;

struct DIJOYSTATE2 {
    LONG lX, lY, lZ;     // axes
    LONG lRx, lRy, lRz;  // rotation axes
    LONG rglSlider[2];
    DWORD rgdwPOV[4];    // hundredths of a degree clockwise from north, or DIPOV_CENTERED
    BYTE rgbButtons[128];  // bit 7 set means held
    LONG lVX, lVY, lVZ;
    LONG lVRx, lVRy, lVRz;
    LONG rglVSlider[2];
    LONG lAX, lAY, lAZ;
    LONG lARx, lARy, lARz;
    LONG rglASlider[2];
    LONG lFX, lFY, lFZ;
    LONG lFRx, lFRy, lFRz;
    LONG rglFSlider[2];
};
static_assert(sizeof(DIJOYSTATE2) == 272);
static_assert(offsetof(DIJOYSTATE2, rgdwPOV) == 32);
static_assert(offsetof(DIJOYSTATE2, rgbButtons) == 48);
static_assert(offsetof(DIJOYSTATE2, lVX) == 176);
