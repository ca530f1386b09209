// Virtual-key codes, the keyboard layout and the key and mouse state of the
// Win32 stand-in. Key state arrays are indexed by virtual keys; bit 7 of an
// entry set means held.
//
// Promises:
//   - The layout is the Japanese 106/109-key one: a window-system key becomes
//     a set-1 scan code (0xE0 or 0xE1 in the high byte for prefixed keys)
//     and a virtual key of that layout. The numeric keypad always types
//     digits (VK_NUMPAD0 ..).
//   - MapVirtualKeyA: MAPVK_VSC_TO_VK_EX maps a scan code with its prefix to
//     the left- or right-hand key (VK_LSHIFT ..); MAPVK_VSC_TO_VK knows only
//     unprefixed codes and answers VK_SHIFT, VK_CONTROL, VK_MENU for both
//     sides; MAPVK_VK_TO_VSC(_EX) gives the first scan code of a key (with
//     its prefix for _EX). 0 when there is no mapping.
//   - GetKeyNameTextA names a key by its key data (scan code in bits 16-23,
//     E0 in bit 24; with bit 25 the right-hand Shift, Ctrl and Alt take the
//     left-hand names) from the layer's own table; 0 and an empty text for a
//     key without a name.
//   - GetAsyncKeyState and GetKeyState report the state the window layer saw
//     last (0x8000 held; GetKeyState also 1 when toggled an odd number of
//     times) for keys and mouse buttons; both sides and the generic key of
//     Shift, Ctrl and Alt are kept.
//   - GetSystemMetrics (with the screen metrics, win32_display.h): SM_SWAPBUTTON 0,
//     SM_MOUSEWHEELPRESENT 1, SM_CXDRAG and SM_CYDRAG 4 (the drag distance).
//     SystemParametersInfoA fails for the keyboard delay and speed: there is
//     no portable source for them.
#pragma once

#include "platform/win32/win32_base.h"

constexpr BYTE VK_LBUTTON = 0x01;
constexpr BYTE VK_RBUTTON = 0x02;
constexpr BYTE VK_MBUTTON = 0x04;
constexpr BYTE VK_XBUTTON1 = 0x05;
constexpr BYTE VK_XBUTTON2 = 0x06;
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_PAUSE = 0x13;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_NUMPAD0 = 0x60;
constexpr BYTE VK_NUMPAD5 = 0x65;
constexpr BYTE VK_MULTIPLY = 0x6A;
constexpr BYTE VK_ADD = 0x6B;
constexpr BYTE VK_SUBTRACT = 0x6D;
constexpr BYTE VK_DECIMAL = 0x6E;
constexpr BYTE VK_DIVIDE = 0x6F;
constexpr BYTE VK_F1 = 0x70;
constexpr BYTE VK_F2 = 0x71;
constexpr BYTE VK_NUMLOCK = 0x90;
constexpr BYTE VK_OEM_5 = 0xDC;    // the yen key
constexpr BYTE VK_OEM_102 = 0xE2;  // the backslash key

constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;  // Alt
constexpr BYTE VK_CAPITAL = 0x14;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_LWIN = 0x5B;
constexpr BYTE VK_RWIN = 0x5C;
constexpr BYTE VK_NUMPAD1 = 0x61;
constexpr BYTE VK_NUMPAD2 = 0x62;
constexpr BYTE VK_NUMPAD3 = 0x63;
constexpr BYTE VK_NUMPAD4 = 0x64;
constexpr BYTE VK_NUMPAD6 = 0x66;
constexpr BYTE VK_NUMPAD7 = 0x67;
constexpr BYTE VK_NUMPAD8 = 0x68;
constexpr BYTE VK_NUMPAD9 = 0x69;
constexpr BYTE VK_LSHIFT = 0xA0;
constexpr BYTE VK_RSHIFT = 0xA1;
constexpr BYTE VK_LCONTROL = 0xA2;
constexpr BYTE VK_RCONTROL = 0xA3;
constexpr BYTE VK_LMENU = 0xA4;
constexpr BYTE VK_RMENU = 0xA5;

// Mouse and modifier bits of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_XBUTTON1 = 0x0020;
constexpr WPARAM MK_XBUTTON2 = 0x0040;
constexpr WORD XBUTTON1 = 0x0001;
constexpr WORD XBUTTON2 = 0x0002;
constexpr int WHEEL_DELTA = 120;

constexpr UINT MAPVK_VK_TO_VSC = 0;
constexpr UINT MAPVK_VSC_TO_VK = 1;
constexpr UINT MAPVK_VSC_TO_VK_EX = 3;
constexpr UINT MAPVK_VK_TO_VSC_EX = 4;

constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_MOUSEWHEELPRESENT = 75;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;

constexpr UINT SPI_GETKEYBOARDSPEED = 0x000A;
constexpr UINT SPI_GETKEYBOARDDELAY = 0x0016;

UINT MapVirtualKeyA(UINT code, UINT mapType);
// Up to size - 1 characters (code page 932) and a terminator; the length.
int GetKeyNameTextA(LONG keyData, LPSTR buffer, int size);
SHORT GetAsyncKeyState(int virtualKey);
SHORT GetKeyState(int virtualKey);
// Fills 256 bytes, one per virtual key, as GetKeyState reports them.
BOOL GetKeyboardState(BYTE* keys);
int GetSystemMetrics(int index);
BOOL SystemParametersInfoA(UINT action, UINT param, void* value, UINT update);
