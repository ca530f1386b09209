// The script side brought to a fresh state, and the developer's list of
// selected global script variables ("Value List") with the names and
// comments of the script folder's "_variable.esc".
//
// Promises:
//   - InitScriptVariables makes sure the host exists, empties the script
//     variables, reloads the global ones, resets the game data only for a
//     new game that does not keep it, and calls the scripts' "initialized"
//     with the new-game flag, with a full collection before and after.
//   - ParseVariableList reads nothing before "グローバル変数インデックス"
//     (none without it) and nothing after the name "end"; it never reads
//     past the text's end.
//
// Main thread only.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

void InitScriptVariables(bool new_game, bool keep_game_data);
// Set while the program closes: the scene reset then leaves the host down.
bool& ScriptsClosing();

struct variable_list_row {
    std::string name;
    std::string comment;  // engine text
};

// The rows of a "_variable.esc" text (code page 932): a line beginning with
// "/" is a comment line; a line beginning with a letter or "_" names a
// variable, whose comment is the rest of the line after the next "/" (further
// "/", blanks and tabs skipped), found on a later line when its own has none.
[[nodiscard]] std::vector<variable_list_row> ParseVariableList(std::string_view text);

// The list's values as the window shows them: the row number, the name, the
// value in "%d" and "%08x", and the comment.
struct variable_list_line {
    std::string number, name, dec, hex, comment;
};
// The window's model: the rows of the script folder's "_variable.esc" read
// afresh, each with the current value of its script variable.
class variable_list_t {
public:
    void open();
    // Writes every row's current value again.
    void refresh();
    void close();
    [[nodiscard]] const std::vector<variable_list_line>& lines() const { return lines_; }
    [[nodiscard]] bool is_open() const { return open_; }

private:
    std::vector<variable_list_row> rows_;
    std::vector<variable_list_line> lines_;
    bool open_ = false;
};
variable_list_t& VariableList();

// The "Value List" dialog's procedure over VariableList() (dialog 111, its
// list view 1202 with the columns No., Name, Dec, Hex and Comment):
// WM_INITDIALOG opens the list, places the window bottom right of the
// screen and shows it without taking the activation, WM_USER refreshes the
// values, WM_SIZE fits the list view, WM_CLOSE ends the dialog and forgets
// it as the story's variable-check window, WM_DESTROY closes the list. 1 for
// the refresh, close and destroy messages, else 0.
INT_PTR VariableListDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Makes the "Value List" dialog, modeless, over `owner`; null when it
// cannot be made.
HWND OpenVariableListWindow(HWND owner);
