// The configuration dialog "環境設定": a modal dialog (template 113) with a
// tab control of five pages, each a modeless child dialog of its own
// template and procedure, and the rules every page shares.
//
// Page table, in tab order:
//   tab  caption        command  template  page
//   0    "サウンド"     41012    126       SoundPageProc
//   1    "メッセージ"   41013    119       MessagePageProc
//   2    "ボイス"       41015    131       VoicePageProc
//   3    "その他"       41014    115       GraphicsPageProc
//   4    "動作環境"     41011    117       SystemInfoPageProc
// A tab whose page cannot be made shows an empty tab, as a command outside
// the table would.
//
// Promises:
//   - Every open starts on tab 0 unless the command names another tab; a tab
//     change destroys the shown page (which stores its values) before the
//     next page is made and reads them.
//   - Pages store their settings with SetRegistryDwordIfChanged when they
//     close, so untouched defaults leave no value; a reset asks first
//     (ConfirmPageReset: "No" is the default button) and deletes the page's
//     values.
//   - A control with a help text shows it as a balloon tooltip while
//     BalloonEnable is on, after BalloonTime ms (low 16 bits); the pointer
//     leaving the control removes it at once.
//   - Numbers typed into the pages' number edits saturate at the ends of
//     32 bits before they are held to a control's range.
//
// Main thread only.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>

namespace dunvel::config {

inline constexpr WORD kFrameTemplate = 113;
inline constexpr int kTabControl = 1270;
inline constexpr UINT kCommandSound = 41012, kCommandMessage = 41013, kCommandVoice = 41015;
inline constexpr UINT kCommandOther = 41014, kCommandSystem = 41011, kCommandConfig = 41050;

struct config_page_t {
    const char* caption;  // UTF-8
    UINT command;
    WORD page_template;
    DLGPROC procedure;  // null: no page
};
// The five rows in tab order.
const config_page_t (&ConfigPages())[5];

// One row of a page's help table: the control and its help text (UTF-8).
struct ConfigPageHelpEntry {
    int32_t control;
    const char* text;
};

// Code page 932 text of a UTF-8 text (the control model keeps code page 932).
std::string Sjis(const char* utf8);

// Builders of dialog templates as data: dialog units, UTF-8 texts made code
// page 932.
namespace templates {
platform::dialog_item_template item(int id, const char* kind, int x, int y, int cx, int cy, const char* text = "",
                                    DWORD style = 0);
platform::dialog_template dialog(int x, int y, int cx, int cy, DWORD style, const char* caption, int point_size = 8,
                                 const char* font = "メイリオ");
}  // namespace templates

// Opens the dialog at the page of `command` (any other value: tab 0), with the
// dialog mode of the device around it; posts 1046 to the main window after.
void ShowConfigDialog(UINT command);
INT_PTR ConfigDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The page of `command` as a modeless child of the tab control; null for a
// command outside the table or a page that cannot be made.
HWND CreateConfigPage(HWND tab, UINT command);
// The first step of a page's WM_INITDIALOG: the page becomes a sibling of the
// tab control at the same screen position.
void PrepareConfigPage(HWND page);
// Attaches each row whose control exists on the page.
void AttachHelpTexts(HWND page, const ConfigPageHelpEntry* rows, size_t count);
template <size_t N>
void AttachHelpTexts(HWND page, const ConfigPageHelpEntry (&rows)[N]) {
    AttachHelpTexts(page, rows, N);
}
void AttachHelpBalloon(HWND control, const char* text_cp932);
LRESULT HelpBalloonWndProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
void FitComboDropWidth(HWND combo);
// Keeps a trackbar and its number edit in step; true when *value changed.
bool SyncSliderEdit(HWND page, int trackbar, int edit, int32_t* value, int32_t new_value, int32_t maximum);
// The number at the start of a text ("-12abc" gives -12), saturated to 32 bits;
// false when the text starts with no number.
bool ParseSignedNumber(const char* text, int32_t* value);
// The reset question of every page; true for Yes.
bool ConfirmPageReset(HWND page);

// The page window shown now (null when none) and the selected tab.
HWND CurrentConfigPage();
int CurrentConfigTab();

// Registers the dialog templates of the frame and the pages (done by
// ShowConfigDialog; tests may call it first).
void RegisterConfigTemplates();

}  // namespace dunvel::config
