// The screenshot upload dialog "スクリーンショットの投稿" (template 125): it
// fetches the game server's posting rules, shows them, takes a title and the
// spoiler option, confirms, posts the picture and reports the answer.
//
// Rules:
//   - The rules are shown only when their text starts with "*"; any other
//     answer ends the dialog and is shown as an error.
//   - Only an empty title is refused; the title holds at most 140
//     characters.
//   - The form: "comment" (the title), "secret" ("1" or "0"), then the file
//     part "ss" with the screenshot (its path is the part's file name).
//   - The answer's status decides the box: 100 "お知らせ" with the message,
//     above 100 "エラー" with the message, below 100 the connection failure
//     text, no status token "Error".
//
// Main thread only. The requests run under a wait note (app/net/wait_note.h):
// its Cancel ends the request at once and the dialog with it, without a
// message.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dunvel::upload {

inline constexpr WORD kUploadTemplate = 125;
inline constexpr int kRulesText = 1303, kTitleLabel = 1304, kTitle = 1305, kSpoiler = 1306;
inline constexpr int kTitleLimit = 140;

// The box that reports an upload's answer: its text and caption (UTF-8
// captions, the text as the server sent it or one of ours in code page 932).
struct upload_report_t {
    std::string text;
    std::string caption;
};
upload_report_t UploadReport(std::string_view answer);

// The dialog parameter: the screenshot's path (8-bit text).
INT_PTR ScreenshotUploadDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void RegisterUploadTemplate();
// Opens the dialog modally over the main window.
void ShowUploadDialog(const std::string& path);

}  // namespace dunvel::upload
