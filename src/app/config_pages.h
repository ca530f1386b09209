// The pages of the configuration dialog (app/config_dialog.h) built here:
// "メッセージ" (template 119) with the message font and offset dialogs
// (template 133), and "その他" (template 115) with its battle options group.
//
// Main thread only.
#pragma once

#include "device/font.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>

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

void RegisterPageTemplates();

}  // namespace dunvel::config
