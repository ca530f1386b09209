// The dialog after an unclean exit (template 116): shown before anything
// else when the previous run left `SafetyQuit` at 1. It shows the shipped
// explanation "emergency.txt" (UTF-16LE), and lets the user start anyway (1,
// which writes `SafetyQuit` 0 at once), give up (2, Esc or the close box:
// `SafetyQuit` stays 1), read the manual, or prepare a help-desk mail whose
// report (the crashed run's log followed by "support.txt", one UTF-16
// string) goes to the clipboard for pasting.
//
// Main thread only.
#pragma once

#include "platform/win32.h"

#include <string>

namespace dunvel::emergency {

inline constexpr WORD kTemplate = 116;
inline constexpr int kExplanation = 1267, kMailButton = 1266, kManualButton = 41028;
// The maker's help desk.
inline constexpr char kHelpDeskAddress[] = "support@trelvash.example";

INT_PTR EmergencyDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Fills the clipboard with the report and opens a new mail to the help desk.
void SendHelpDeskMail(HWND dialog);
// The address SendHelpDeskMail opens (UTF-8).
std::string HelpDeskMailAddress();

// Runs the dialog (modal, no owner): 2 when the user gave up (end the
// program), else 1 (start), also when the dialog could not be made.
int ShowEmergencyDialog();
void RegisterEmergencyTemplate();

}  // namespace dunvel::emergency
