// A request the player waits for, with a note and a Cancel button.
//
// `RunWithWaitNote` runs a job that talks to a server (the scripts' requests,
// the screenshot upload's) on a worker thread, so that a slow or silent
// server never leaves the player before a frozen game:
//   1. The job starts on its own thread, whose cancel flag
//      (http::SetThreadCancelFlag) is fresh.
//   2. The calling thread waits for it up to kQuietMs: a quick answer shows
//      nothing.
//   3. Then the note (template kWaitTemplate: the text "サーバーと通信して
//      います..." and the button "キャンセル") is shown modally over
//      `owner` until the job ends; it closes by itself then.
//   4. Cancel (the button or Esc) sets the job's cancel flag: its transfer
//      ends at once, the job fails, and the note closes.
//   5. The worker is joined before the call returns.
// A headless run without a dialog driver has nobody to see the note: it
// waits for the job without one.
//
// Main thread. The job must not touch windows or dialogs.
#pragma once

#include "platform/win32.h"

#include <functional>

namespace dunvel::wait_note {

inline constexpr WORD kWaitTemplate = 2130;
inline constexpr int kWaitText = 2131;
inline constexpr unsigned kQuietMs = 250;

enum class outcome_t { succeeded, failed, cancelled };

outcome_t RunWithWaitNote(HWND owner, const std::function<bool()>& job);

}  // namespace dunvel::wait_note
