// The program's settings: the values of registry sections "main", "voice" and
// "custom" read once at start into process-wide variables that every part
// reads, with the corrections start-up applies and the values derived from
// them (sound levels, the window colour in both forms).
//
// Promises:
//   - A value that is missing (or of the wrong size for a byte value) leaves
//     the built-in default; reading never writes to the registry.
//   - A channel volume above 100 is replaced by that channel's default;
//     MasterVolume is kept as stored and the levels clamp the product to 1.
//   - "WndColorHSV" wins over "WndColor" only when it is exactly 16 bytes.
//
// Main thread only.
#pragma once

#include "platform/d3d9.h"
#include "platform/win32/win32_base.h"

#include <cstdint>
#include <vector>

namespace dunvel::settings {

struct settings_t {
    // shell and network
    DWORD SafetyQuit = 0, SafetyPause = 0, PauseInactive = 0, D3D9On12 = 0;
    DWORD ConnectNetwork = 1, AutoUpdate = 1, StaffSkip = 0;
    std::vector<uint8_t> UserAccount;
    // message window
    DWORD MsgSkipUnseen = 0, MsgSkipLowCancel = 0, TextSpeed = 8, MsgAutoInterval = 1000, MsgAutoUnit = 60;
    DWORD MsgAutoNoVoiceToSkip = 0, MsgUseRuby = 1, MsgAlreadyColor = 0, MsgBtnAutoHide = 0, VoiceSkip = 0;
    DWORD WndColor = 0x99FFFFFF;
    // sound
    DWORD MasterVolume = 100, SoundVolume = 95, MusicVolume = 35, VoiceVolume = 100, BackVolume = 100;
    DWORD MasterMute = 0, SoundMute = 0, MusicMute = 0, VoiceMute = 0, BackMute = 0, VoicePower = 0;
    // graphics and interface
    DWORD AdvEffectEnable = 1, LimitDifferenceCG = 0, MipMap = 1, DwmComposition = 1;
    DWORD MovieSkip = 0, EvrMode2 = 0, HSceneSkip = 1, ShadowEnable = 1, GlareEnable = 1, BumpEnable = 1;
    DWORD ReflectLevel = 1, TextureFilterMin = 1, TextureFilterMag = 1, BalloonEnable = 1, BalloonTime = 500;
    DWORD CursorAutoMove = 1, CursorSpeed = 4, CursorImage = 2, WindowDisguiseType = 2;
    DWORD FullScreenDisguiseType = 2, CaptureFormat = 3;
    // battle options
    DWORD BtlSkipEnable = 0, BtlTextVisible = 1, BtlReopen = 1, BtlExclamation = 1, BtlSortMode = 2;
    // device and input
    DWORD DevType = 1, DisplayAdapter = 0, Fullscreen = 0, ScreenWidth = 1280, ScreenHeight = 720;
    DWORD RefreshRate = 0, Vsync = 1, FieldReduce = 0, CharReduce = 0, HWCursor = 1, ShaderEnable = 1;
    DWORD WheelEnable = 1;
};

// Levels derived from the sound values: music linear 0..10000, the others
// through VolumeToLevel.
struct sound_levels_t {
    int32_t music = 0, sound = 0, voice = 0, voice_configured = 0, back = 0;
};

// One row of the character voice table: the runtime word and what the voice
// page shows of the character.
struct voice_character_t {
    const char* key;  // value name under "voice"
    bool female;
    DWORD word;       // bits 0-15 volume, 16 off, 17 group switch off
    bool default_used;
    int32_t check_box = 0;        // the voice page's check box
    bool secret = false;          // name hidden until the value exists
    const char* code = "";        // prefix of the character's voice files
    const char* pattern = nullptr; // "*" for the catch-all rows
    const char* caption = "";     // UTF-8
};

settings_t& Settings();
sound_levels_t& SoundLevels();
// The character voice table in page order, with its runtime words.
std::vector<voice_character_t>& VoiceCharacters();
// The "male" and "female" group switches as read at start.
struct voice_switches_t {
    DWORD male = 1, female = 1;
};
voice_switches_t& VoiceSwitches();

// Back to the built-in defaults (tests). The texture loader's
// EnableImageCache follows the machine's memory.
void ResetSettings();

// Section "main": the message, sound, graphics, interface and battle values
// in start-up order, the window colour, the volume corrections and the levels.
void ReadMainSettings();
// The network values: ConnectNetwork (asking with `ask` when it is absent:
// true for Yes), AutoUpdate (a copy of ConnectNetwork when absent) and the
// account data. Absent values that get an answer are written back, unless
// `storeAnswers` is false (nobody was there to answer), or the program was
// asked to end while the question was up (platform::end_modal_loops): then
// they hold for this run only and the question stays open.
void ReadNetworkSettings(bool (*ask)(), bool storeAnswers = true);
// The device values of section "main".
void ReadDeviceSettings();
void ReadTextureFilterSettings();
// Section "voice".
void ReadVoiceSettings();
// Section "custom": the key assignment (read on first use by GetCustomKey).
DWORD CustomKey(int index);

// Percent volumes to levels, as the sound players keep them.
void ComputeSoundLevels();
// The HSV record (hue, saturation, value, alpha) of an ARGB colour.
void ArgbToHsv(DWORD argb, int32_t hsv[4]);
// The ARGB colour of an HSV record; a component outside its range (hue
// 0..359, the others 0..255) counts as the nearer end of it.
DWORD HsvToArgb(const int32_t hsv[4]);
// Level 0..10000 of a linear volume fraction.
int32_t VolumeToLevel(double fraction);

// Windows Vista or 7: never on this platform.
[[nodiscard]] bool IsWindowsVistaOr7();

}  // namespace dunvel::settings
