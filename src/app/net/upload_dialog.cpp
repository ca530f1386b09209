/*
 * Runs the screenshot upload as one modal dialog with two server requests. ShowUploadDialog
 * registers the template and passes the path in; WM_INITDIALOG fetches the rules and may end the
 * dialog there, and IDOK checks the title, asks for confirmation and posts the form. Both requests
 * run on a wait note's worker while this thread waits, and share the answer buffer in state().
 * UploadReport turns the final answer into the box that end_with shows.
 */
#include "app/net/upload_dialog.h"

#include "app/config/config_dialog.h"
#include "app/start/launcher_words.h"
#include "app/net/game_server.h"
#include "app/net/http_client.h"
#include "app/start/startup.h"
#include "app/net/wait_note.h"

#include <vector>

namespace dunvel::upload {
namespace {

// The upload's words are the content's where it words them.
std::string sjis(const char* utf8) { return launcher_words::WordSjis(utf8); }

// The one open dialog's screenshot path and answer buffer.
struct dialog_state_t {
    // Copied from the dialog parameter, which arrives only with WM_INITDIALOG, while send needs
    // the path later.
    std::string path;
    // Serves both requests: the upload's answer overwrites the rules, which the text control has
    // copied by then.
    std::vector<char> answer = std::vector<char>(game_server::kAnswerBytes, '\0');
};
dialog_state_t& state() {
    static dialog_state_t s;
    return s;
}

// EndDialog only marks the dialog for closing; the window lives until its procedure returns, so it
// can still own the message box.
void end_with(HWND dialog, const std::string& text, const std::string& caption) {
    (void)EndDialog(dialog, 0);
    (void)MessageBoxA(dialog, text.c_str(), caption.c_str(), MB_OK);
}

std::string title_of(HWND dialog) {
    // Room for far more than the title limit, even at two bytes a character; a failed read leaves
    // the zeros and so an empty title.
    std::vector<char> title(4096, '\0');
    (void)GetDlgItemTextA(dialog, kTitle, title.data(), static_cast<int>(title.size()));
    return title.data();
}

void open(HWND dialog, LPARAM path) {
    dialog_state_t& s = state();
    s.path = path ? reinterpret_cast<const char*>(path) : "";
    const wait_note::outcome_t rules = wait_note::RunWithWaitNote(dialog, [&s] {
        return game_server::RequestGameServer(game_server::kRegulationPage, nullptr, s.answer.data(), s.answer.size());
    });
    // The player's cancel ends the dialog as its own Cancel button does.
    if (rules == wait_note::outcome_t::cancelled) {
        (void)EndDialog(dialog, IDCANCEL);
        return;
    }
    if (rules == wait_note::outcome_t::failed) {
        end_with(dialog, sjis(game_server::kConnectionFailed), sjis("エラー"));
        return;
    }
    // The star is not cut off: the text goes into the control as it came.
    if (s.answer[0] != '*') {
        end_with(dialog, s.answer.data(), sjis("エラー"));
        return;
    }
    (void)SetDlgItemTextA(dialog, kRulesText, s.answer.data());
    (void)SendDlgItemMessageA(dialog, kTitle, EM_LIMITTEXT, kTitleLimit, 0);
    (void)SetFocus(GetDlgItem(dialog, kTitle));
}

void send(HWND dialog) {
    // Blanks are not trimmed, so a title of one space passes.
    if (title_of(dialog).empty()) {
        (void)MessageBoxA(dialog, sjis("タイトルを入力してください。").c_str(), launcher_words::NoticeCaptionSjis().c_str(), MB_OK);
        return;
    }
    const bool spoiler = IsDlgButtonChecked(dialog, kSpoiler) == BST_CHECKED;
    const std::string question = title_of(dialog) + "\r\n" +
                                 sjis(spoiler ? "ネタバレ属性：あり" : "ネタバレ属性：なし") + "\r\n" +
                                 sjis("この内容でアップロードしてもよろしいですか？");
    // No is the default button, so a stray Enter does not upload. Answering No leaves the dialog
    // open with its fields still editable.
    if (MessageBoxA(dialog, question.c_str(), sjis("確認").c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    (void)EnableWindow(GetDlgItem(dialog, kTitleLabel), FALSE);
    (void)EnableWindow(GetDlgItem(dialog, kTitle), FALSE);
    (void)SetDlgItemTextA(dialog, kRulesText, sjis("\nデータをアップロード中です...").c_str());
    const std::string title = title_of(dialog);
    dialog_state_t& s = state();
    // The form is given pointers into title and s.path. Both outlive the request, because
    // RunWithWaitNote joins its worker before it returns.
    http::HttpForm form;
    form.fields = {{"comment", title.c_str()}, {"secret", spoiler ? "1" : "0"}};
    form.files = {{"ss", s.path.c_str(), 0}};
    const wait_note::outcome_t sent = wait_note::RunWithWaitNote(
        dialog, [&form, &s] { return game_server::PostGameServer(form, s.answer.data(), s.answer.size()); });
    if (sent == wait_note::outcome_t::cancelled) {
        (void)EndDialog(dialog, IDCANCEL);
        return;
    }
    if (sent == wait_note::outcome_t::failed) {
        end_with(dialog, sjis(game_server::kConnectionFailed), sjis("エラー"));
        return;
    }
    const upload_report_t report = UploadReport(s.answer.data());
    end_with(dialog, report.text, report.caption);
}

}  // namespace

upload_report_t UploadReport(std::string_view answer) {
    game_server::tokenizer_t tokens{answer};
    const game_server::status_line_t line = game_server::ParseStatusLine(tokens);
    // The status means something only when a token was found, so this test comes before the
    // comparisons.
    if (!line.found) return {"Error", sjis("エラー")};
    if (line.status == 100) return {line.message, launcher_words::NoticeCaptionSjis()};
    if (line.status > 100) return {line.message, sjis("エラー")};
    return {sjis(game_server::kConnectionFailed), sjis("エラー")};
}

INT_PTR ScreenshotUploadDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // FALSE keeps the focus that open gave to the title field; TRUE would let the dialog
        // manager set it by its own choice.
        case WM_INITDIALOG: open(dialog, lparam); return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case IDOK: send(dialog); return TRUE;
                case IDCANCEL: (void)EndDialog(dialog, IDCANCEL); return TRUE;
                default: return FALSE;
            }
        default: return FALSE;
    }
}

void RegisterUploadTemplate() {
    platform::dialog_template t;
    t.x = 0;
    t.y = 0;
    t.cx = 280;
    t.cy = 200;
    t.style = WS_POPUP | WS_CAPTION;
    t.caption = sjis("スクリーンショットの投稿");
    t.font = "メイリオ";
    t.point_size = 9;
    // Positions are dialog units with a margin of 7: the wide items end at 7 + 266 = 273, which is
    // 280 - 7.
    t.items = {
        {kRulesText, "static", 7, 7, 266, 120, 0, ""},
        {kTitleLabel, "static", 7, 134, 40, 12, 0, sjis("タイトル")},
        {kTitle, "edit", 50, 132, 223, 14, 0, ""},
        {kSpoiler, "check", 7, 152, 266, 12, 0, sjis("ネタバレ扱いにする（サムネイルに表示されません）")},
        {IDOK, "button", 150, 178, 60, 14, 0, sjis("送信する")},
        {IDCANCEL, "button", 213, 178, 60, 14, 0, sjis("キャンセル")},
    };
    platform::register_dialog_template(kUploadTemplate, std::move(t));
}

void ShowUploadDialog(const std::string& path) {
    RegisterUploadTemplate();
    (void)DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kUploadTemplate), startup::AppState().main_window,
                          &ScreenshotUploadDlgProc, reinterpret_cast<LPARAM>(path.c_str()));
}

}  // namespace dunvel::upload
