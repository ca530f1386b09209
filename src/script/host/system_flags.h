// The 27 system flags that steer the story mode: process-wide 32-bit words
// numbered 0 to 26. A flag reads true only when its word is exactly 1.
// Flags 9, 10 and 15 are the in-memory values of the settings
// AdvEffectEnable, MovieSkip and MsgSkipLowCancel; flag 16 is the frame
// loop's skip-draw request; flag 22 is computed from the strict wait; flag
// 26 is the log's own switch. SetSystemFlag applies each flag's rule.
//
// Main thread only; no lock.
#pragma once

#include <cstdint>

inline constexpr int32_t kSystemFlagCount = 27;

enum SystemFlagId : int32_t {
    LoadEnable = 0,
    SaveEnable = 1,
    RestartEnable = 2,
    MsgAutoMode = 3,
    DisableSkip = 4,
    DisableLog = 5,
    DisableRecord = 6,
    DisableSystemMenu = 7,
    DisableInput = 8,
    AdvEffectFlag = 9,
    MovieSkipFlag = 10,
    DisableSavePoint = 11,
    DisableSelSkip = 12,
    SSUploadEnable = 13,
    MsgSkipFlag = 14,
    MsgSkipLowCancelFlag = 15,
    SkipRender = 16,
    MsgUpper = 17,
    FaceRight = 18,
    MultiMsg = 19,
    CancelLoadSkip = 20,
    EnableRealtimeScene = 21,
    StrictWaitSkipped = 22,
    MsgSkipMode = 23,
    DisableCtrlSkip = 24,
    ThumbnailMosaic = 25,
    DebugMsgFlag = 26,
};

// The flag's name as the state dump prints it; null for 9, 10, 15 and
// numbers outside 0..26.
[[nodiscard]] const char* SystemFlagName(int32_t type);
// The flag's word (0 outside 0..26). Flag 22 reads 1 while the strict wait
// mode is -1.
[[nodiscard]] int32_t SystemFlagWord(int32_t type);
// Stores the word without any rule (the scene reset and the loading of a
// game write flags directly); nothing outside 0..26 and for 22.
void StoreSystemFlagWord(int32_t type, int32_t value);
// Applies the flag's rule and stores 0 or 1; whether the word was exactly 1
// before. False and nothing changed for 7, 15, 22 and outside 0..26; false
// for 14 and 23, which only toggle the skip request.
bool SetSystemFlag(int32_t type, bool value);
[[nodiscard]] bool GetSystemFlagValue(int32_t type);
// The start values: 0, 2 and 26 set, the settings' flags from the settings,
// the others clear.
void ResetSystemFlags();

// The skip request (flag 23) and skipping (flag 14): toggles the request
// where skipping is allowed (neither DisableSkip nor DisableInput set) and
// recomputes both flags.
void UpdateSkipState();
// The skip test of this frame: the skip request, a held Ctrl, custom key 6
// pressed now or pad button 2 held, unless skipping is disabled or the game
// window is inactive with PauseInactive set (skip_mode.cpp).
[[nodiscard]] bool IsSkipping();
void ClearSkipRequest();
