// Message text laid out into lines of the current window: the width limit,
// the characters that may not begin a line, the indent, colour tags, ruby
// ("{base/reading}"), inline icons ("{n}", a cell wide), the variable codes
// "#0" to "#5", and runs of digits and English words kept whole (Japanese
// breaks between any two characters the line-start rule allows); the
// typewriter queues each character with its reveal time, otherwise a line is
// drawn whole once it is laid out.
//
// Text is Shift-JIS; lengths are byte lengths. Nothing is read past the end
// of a text, and lines and results have no fixed limit.
//
// Main thread only.
#pragma once

#include "script/message/char_queue.h"

#include <cstdint>
#include <string>
#include <string_view>

// The 55 characters that may not begin a line and the 12 that begin a line
// without its indent (the first is the ideographic space).
[[nodiscard]] const std::string& LineStartProhibited();
[[nodiscard]] const std::string& LineHeadCharacters();

// The byte length of the character at `p` (1 or 2; never past `end`).
[[nodiscard]] size_t MessageCharLength(const char* p, const char* end);

// Width of a text in pixels through the font (the tags skipped); tests
// install a measure of their own (null: the font's). Returns the previous.
using MessageMeasure = int32_t (*)(D3DFont* font, std::string_view text);
MessageMeasure SetMessageMeasure(MessageMeasure measure);
[[nodiscard]] int32_t MeasureMessageText(D3DFont* font, std::string_view text);

// Draws the line into the current window's text texture: a grey mask in the
// upper half, the coloured text in the lower half.
void DrawMessageLine(int32_t x, int32_t y, D3DFont* text_object, D3DCOLOR colour, D3DCOLOR* colour_io,
                     std::string_view text);

// Lays out one line: the name line (name_line and a name) or the next text
// line of the message, from byte `*count` on (0 when count is null); the
// count grows by the bytes consumed, one more at the end of the message. 1,
// or 0 when a character had to be replaced by a space.
int LayoutMessageLine(const char* name, std::string_view message, int32_t* count, D3DCOLOR* colour_io,
                      int32_t* first_call, bool name_line, D3DFont* text_object, bool first_line,
                      MessageLineDraw draw = &DrawMessageLine);

// The layout of one line from (x0, y): appends to `line` and adds the bytes
// consumed to `*count`; `text` is what remains of the message.
int GetGlobalWord(int32_t x0, int32_t y, std::string_view text, int32_t* count, std::string& line, D3DCOLOR colour,
                  D3DCOLOR* colour_io, bool escapes, MessageLineDraw draw, D3DFont* text_object, bool typewriter);

// "#n" replaced by FormatResultVariable(n) ("#" alone: 0).
[[nodiscard]] std::string MessageCommand(std::string_view text);
// 0 Result, 1 Code as signed decimals, 2 and 3 unsigned, 4 and 5 as real
// numbers; other codes log and give "".
[[nodiscard]] std::string FormatResultVariable(int32_t code);
// The text as the player reads it: variables expanded, ruby reduced to its
// base, colour tags removed.
[[nodiscard]] std::string GetMsgLength(std::string_view text);
