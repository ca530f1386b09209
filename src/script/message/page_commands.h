// The commands that close a page of the story: the queued lines of the
// current message window are laid out into it and queued for the
// typewriter, the page is noted as read, and the story waits for a click,
// a timed wait or the auto mode.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/bindings/binding.h"

struct PageCommandState {
    int32_t page_count = 0;         // pages ended since the script's start
    std::string current_page_text;  // the text output since the last snapshot
    uint8_t page_text_restart = 0;  // the snapshot asks for a fresh page text
};
PageCommandState& PageCommands();

// Lays one queued line out into the current window; false when a character
// had to be replaced (the line is then logged with a warning).
bool OutputQueuedText(const std::string& line);
// OutputQueuedText for each queued line of the current window, then empties
// the queue.
void FlushQueuedText();
// Ends page `page`: notes it as read when asked, lays the queued text out,
// sets the click wait and, for a wait above 0 seconds or in auto mode, the
// page wait in milliseconds counted from the end of the typewriter.
void CmdPage(int32_t page, bool note_read, double wait);

// The speaker of the current message window's next message: a name, "#n"
// for the result variable n as text, "*" (or nothing) for none. The window's
// text starts afresh and its face is removed.
void SetSpeakerName(const char* name);

// The text bindings `_text`, `_page`, `_name` and `_face`.
std::span<const script_api::row_t> TextBindings();
