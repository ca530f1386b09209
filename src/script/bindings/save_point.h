// Save points: the script binding `_save` (label, text, write flag). A save
// point empties the choice history and the page count, so that a load
// replays from here, and with saving allowed (system flag 1) has the save
// layer build the save image under the label as its title, resuming at the
// text's label when there is one (else at the top script's label), and write
// it when the flag asks.
//
// A save point inside a nested script call is refused with a warning: a load
// could not come back into the caller. The title keeps at most 63 bytes and
// never half a double-byte character; a leading "*" is dropped.
//
// Main thread only.
#pragma once

#include "script/bindings/binding.h"

#include <cstdint>
#include <span>
#include <string>

struct SavePointState {
    uint8_t no_text = 1;  // the last save point had no text: a load replays its pages
};
SavePointState& SavePoint();

// The save label `_save` makes of a label: without a leading "*", cut to 63
// bytes at a character boundary.
[[nodiscard]] std::string SavePointLabel(const char* label);
void CmdSavePoint(const char* label, const char* text, bool write);

// `_save`.
std::span<const script_api::row_t> SaveBindings();
