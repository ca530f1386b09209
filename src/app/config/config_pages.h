// The pages of the configuration dialog (app/config/config_dialog.h) built here:
// "メッセージ" (template 119) with the message font and offset dialogs
// (template 133), and "その他" (template 115) with its battle options group.
//
// Main thread only.
#pragma once

#include "device/font.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

class DSSound;
struct SoundDriverInfo;

namespace dunvel::config {

// ---- the message page ----
INT_PTR MessagePageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
// One row of the auto-advance speed table.
struct auto_advance_speed_t {
    const char* name;  // UTF-8
    DWORD interval_ms;
    DWORD unit_ms;
};
inline constexpr int kAutoAdvanceRows = 5;
// The row at `index` held to 0..4.
const auto_advance_speed_t& AutoAdvanceSpeedEntry(int index);
// The first row whose unit is not above MsgAutoUnit; else the row of unit
// 60; else the middle row.
int FindAutoAdvanceSpeedIndex();
// Seconds per character of a TextSpeed (0 for the whole text at once).
double TextSpeedSecondsPerCharacter(DWORD text_speed);
// One tick of the sample text of edit 1255 on `page`.
void TextSpeedSampleTick(HWND page);
// The sample's state: characters shown (-1: start again) and time gathered.
struct text_speed_sample_t {
    int32_t shown = -1;
    double seconds = 0.0;
    DWORD last_tick = 0;
    bool ticked = false;
};
text_speed_sample_t& TextSpeedSample();
UINT_PTR MessageFontHookProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR FontOffsetPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The text "Aaあぁアァ亜宇＿" with its horizontal centre at x and its top at y
// plus the face's baseline adjustment and pixel height × offset.
void DrawFontSample(HDC dc, const D3DFont::SDesc& desc, float offset, int centre_x, int top_y);
inline constexpr WORD kMessagePageTemplate = 119, kFontOffsetTemplate = 133;

// ---- the "その他" page ----
INT_PTR GraphicsPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
inline constexpr WORD kGraphicsPageTemplate = 115;
inline constexpr UINT kRefreshLabel = WM_USER + 24;
// The filter rows a device offers for the minification (or magnification)
// list: their values 0..5.
std::vector<int> OfferedTextureFilters(const D3DCAPS9& caps, bool minification);
// The default of EnableImageCache on this machine: 1 from 1 GiB of memory.
DWORD DefaultImageCacheSetting();

// ---- the battle options of the "その他" page ----
void InitBattleOptions(HWND page);
void SaveBattleOptions(HWND page);
void ResetBattleOptions(HWND page);

// ---- the "ボイス" page ----
// Per-character voices on and off, their volumes (template 132, a looping
// preview while the thumb is held), the male and female group switches and
// VoiceSkip. The rows are the character voice table's (settings.h) in page
// order; each gets a volume button 1100 + row index made at run time.
INT_PTR VoicePageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
inline constexpr WORD kVoicePageTemplate = 131, kVoiceVolumeTemplate = 132;
inline constexpr int kVoiceButtonBase = 1100;
struct CharacterVoiceEntry {
    int32_t check_box;  // 0 ends the list
    uint8_t secret;
    uint8_t female;
    const char* code;
    const char* key;
    const char* pattern;  // "*" for the catch-all rows, null for a named character
    const char* caption;  // UTF-8
};
// The rows of the character voice table, then the end row.
std::vector<CharacterVoiceEntry> CharacterVoiceEntries();
struct voice_group_switches_t {
    bool male = true, female = true;
};
// "male" and "female" under "voice"; on when absent.
voice_group_switches_t ReadVoiceGroupSwitches();
// What a row shows: its stored word (100 when absent), or "？？？",
// disabled, for a secret character without one.
struct voice_row_state_t {
    std::string caption;  // code page 932
    bool enabled = false;
    bool off = false;
    int32_t volume = 100;
};
voice_row_state_t ReadVoiceRow(int index, bool male, bool female);
void RefreshVoiceRow(HWND page, int index, bool male, bool female);
// The parameter of template 132.
struct voice_volume_request_t {
    HWND page;
    int32_t index;
    int32_t on;
    int32_t volume;
};
INT_PTR VoiceVolumeDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// What the page needs of the story's voices: a character's settings applied
// to its runtime word (check box id, volume, on) and the voice most recently
// played for a character (its registry key; empty when none). Without a
// registered link the page applies the same rule to the table itself and
// knows no recent voice. Returns the previous link.
struct voice_page_link_t {
    void (*set_character_voice)(int32_t id, int32_t volume, bool on) = nullptr;
    std::string (*last_voice)(const char* key) = nullptr;
};
voice_page_link_t set_voice_page_link(const voice_page_link_t& link);
// The preview sound of the volume dialog while its thumb is held (null when none).
DSSound* VoicePreviewSound();

// ---- the "動作環境" page ----
// A summary of the machine from the system report, a dark detail view of the
// log text and a button that copies that text to the clipboard.
INT_PTR SystemInfoPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
inline constexpr WORD kSystemPageTemplate = 117;
// The processor clock (units of 10 kHz): "%d.%02dMHz" below 100000, else "%d.%02dGHz".
std::string FormatProcessorClock(uint32_t clock);
// A 64-bit driver version as "%d.%02d.%02d.%04d" (product, version, sub-version, build).
std::string FormatDriverVersion(uint64_t version);
// The sound card's version field: its driver version, or, where the driver
// has no version (a Linux sound server or driver), the driver's name.
std::string SoundDriverVersionText(const SoundDriverInfo& driver);
// Installs (or with null removes) the repaint-everything subclass on a control.
void SetInvalidateOnPaint(HWND control);

void RegisterPageTemplates();

}  // namespace dunvel::config
