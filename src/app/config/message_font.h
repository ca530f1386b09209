// The message window's font description as the settings make it: the
// stored "MessageFont" (a 60-byte LOGFONTA) with the face's vertical offset
// and the creation flags its face calls for, or the default message font.
// The message window (above this module) rebuilds its font from it and
// redraws its frame with the window colour through the link it registers.
//
// Promises:
//   - A "MessageFont" value that is missing or not exactly 60 bytes gives
//     the whole default message font description.
//   - A stored face gets height and width 0, the vertical offset of the face
//     (registry consulted) and flags 0 for the faces that need no help, 4
//     where the pitch must be detected and 3 otherwise.
//
// Main thread only.
#pragma once

#include "device/font.h"

#include <cstdint>
#include <span>

namespace dunvel::message_font {

// What the message window does for the shell.
struct message_window_link_t {
    void (*ResetMessageFont)() = nullptr;
    void (*UpdateMessageWindowAlpha)() = nullptr;
};
// Returns the link it replaces.
message_window_link_t set_message_window_link(const message_window_link_t& link);
void ResetMessageFont();
void UpdateMessageWindowAlpha();

// The current message font description (the default one until loaded).
const D3DFont::SDesc& MessageFontDesc();
// Reads "MessageFont" into the current description and rebuilds the
// message window's font.
void LoadMessageFont();
// The description a stored value gives (the reading of LoadMessageFont
// without the rebuild): `stored` empty or of another size than 60 bytes
// gives the default message font.
D3DFont::SDesc MessageFontFromValue(std::span<const uint8_t> stored);
// The 60 bytes of a LOGFONTA as "MessageFont" holds them, and back.
void StoreLogFont(const LOGFONTA& font, uint8_t out[60]);
LOGFONTA ReadLogFont(std::span<const uint8_t, 60> bytes);
// Back to the default description (tests).
void ResetMessageFontDesc();

}  // namespace dunvel::message_font
