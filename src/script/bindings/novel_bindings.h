// The story scripts' commands for the message window's font and frame, the
// picture layers, sprites and stands of the scene, effects, transitions,
// waits, captures and links: the script API rows that forward to the scene
// commands and the scene objects, and those that do their work themselves.
//
// Main thread only.
#pragma once

#include "script/bindings/binding.h"

#include <cstdint>
#include <span>

// The rows.
std::span<const script_api::row_t> NovelBindings();

// `_font`: the current window's font description and text colour.
void SetMessageFont(double scale, int32_t weight, bool italic, bool underline, bool strike_out, const char* face,
                    int32_t red, int32_t green, int32_t blue);
// `_wait`: 2 while the named object still has commands, 1 when it has none,
// 0 when nothing has the name; with no name the page waits `seconds`.
int32_t CmdWait(const char* target, double seconds, bool clear);
void CmdStrictWait(double time, bool mode);
// `_startlink`: the link wait, or during a replay the saved answer.
void CmdStartLink(bool cancel_allowed, const char* cursor_target, const char* label);
void CmdLayer(const char* picture, const char* layer, int32_t alpha, int32_t red, int32_t green, int32_t blue,
              int32_t priority, double width, double height);
