// The script message box: a framed menu of text lines over the story scene,
// closed by a click or a key. Its text also goes to the message log, without
// ruby groups, so the backlog can show it again.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

class CMenu;

// Builds the box from a text whose variable codes are expanded: one line at
// every line feed and at every "/" outside a ruby group, a leading "*"
// highlights a line, a leading "+" centres it. `style` keeps the box open on clicks outside it. Null when the
// toolkit refused the menu.
CMenu* ShowMessageBox(std::string_view text, bool style, int32_t top);

// The box's menu callback; the user value is unused (the box remembers the
// menu that was active before it). 1 when the event was taken.
int32_t MessageBoxCallback(CMenu* menu, int32_t event, intptr_t value, int32_t user);

// The log text of a box: every group from "{" to the next "}" removed (an
// unclosed "{" removes the rest).
[[nodiscard]] std::string MessageBoxLogText(std::string_view text);
