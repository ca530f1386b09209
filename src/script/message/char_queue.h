// The typewriter: the queue of timed character draws through which a
// message's text appears character by character, and the text end cursor
// behind the last character placed.
//
// Main thread only.
#pragma once

#include "device/font.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Draws one line (or one character) of message text at (x, y) with a text
// object in a colour; a colour continued from earlier text comes in through
// `colour_io` (0: none) and the colour at the end of the text goes out.
using MessageLineDraw = void (*)(int32_t x, int32_t y, D3DFont* text_object, D3DCOLOR colour, D3DCOLOR* colour_io,
                                 std::string_view text);

struct CharacterDraw {
    MessageLineDraw draw = nullptr;
    int32_t x = 0, y = 0;
    std::unique_ptr<font_ref> text_object;  // holds one reference
    D3DCOLOR colour = 0;
    std::string text;
    double reveal = 0.0;  // seconds on the reveal clock; -1 once drawn
};

struct CharacterQueue {
    std::vector<CharacterDraw> entries;
    double reveal_clock = 0.0;  // the reveal time of the next draw queued
    double play_clock = 0.0;    // how far the reveal has come
    int32_t end_x = 0, end_y = 0;  // the text end cursor
};
CharacterQueue& Characters();

// Seconds per character: the text speed when it is 0 or more, else the
// TextSpeed setting's entry of the table.
[[nodiscard]] double SecondsPerCharacter();
[[nodiscard]] double TextSpeedTable(uint32_t index);

void ClearCharacterQueue();
void QueueCharacterDraw(MessageLineDraw draw, int32_t x, int32_t y, D3DFont* text_object, D3DCOLOR colour,
                        std::string_view text, bool advance);
void SetTextEndCursor(int32_t x, int32_t y, D3DFont* text_object, std::string_view text);

// The text end cursor; with the text draw point set, moved from the text
// texture to the screen relative to the window's word plane.
[[nodiscard]] POINT GetTextEndPoint();

// No draw is waiting for its time.
[[nodiscard]] bool AllCharactersShown();
// Every waiting draw is due now.
void RevealAllCharacters();
// Advances the play clock by `step` and draws what is due into the current
// window's text texture; true when something is still waiting.
bool RevealCharacters(double step);
