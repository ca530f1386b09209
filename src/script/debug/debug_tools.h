// The developer tools of the story mode: a script's text to the debug log
// (DispDebugMsg), the state dump that Shift + Print Screen writes to the log
// (DumpScriptState), and the modal dialog 118 in which the player types a
// text a script asked for (TextInputDlgProc, shown by ShowTextInputDialog
// when the main window gets the text-input message).
//
// All of them write only while the log switch (system flag DebugMsgFlag) is
// set. Main thread only.
#pragma once

#include "platform/win32.h"

#include <string>

// Writes the text and a line end to the debug log; null: an empty line.
void DispDebugMsg(const char* text);
void DumpScriptState();

// The dialog procedure of template 118.
INT_PTR TextInputDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Keeps template 118 as a dialog resource; safe to call again.
void RegisterTextInputDialog();
// The main window's answer to the text-input message: `slot` is the address
// of the current-request slot. The request goes to state 1, the dialog is
// shown modally over `owner`, then the request is in state 3.
void ShowTextInputDialog(HWND owner, LPARAM slot);

// Control ids of template 118.
inline constexpr int kTextInputDialog = 118;
inline constexpr int kTextInputPrompt = 1357;
inline constexpr int kTextInputEdit = 1298;
