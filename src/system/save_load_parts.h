#pragma once

// What the save and load menus' sources share: the kinds of slot, the guide
// of an editing state, and the drawing of rectangles, images and text.

#include "platform/win32.h"
#include "system/save_data.h"
#include "ui/frame_appearance.h"
#include "ui/menu_text.h"

#include <cstdint>
#include <string>
#include <utility>

namespace dunvel::system_menu::save_load_parts {

// The type of the menus' question boxes (Yes and No) and the Yes answer.
inline constexpr UINT kQuestionType = 0x10000004;
inline constexpr int kYes = 6;

// A press moves this far before it drags a slot.
inline constexpr int kDragDistance = 16;

inline constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFF808080u, kCurrent = 0xFF7FF4FFu;

inline bool is_normal(int slot) { return slot >= 0 && slot < kFirstAutoSlot; }
inline bool is_auto(int slot) { return slot >= kFirstAutoSlot && slot < kInterruptSlot; }

void play(const char* name);
std::pair<int32_t, int32_t> measure(const menu2::font_ptr& font, const std::string& text);

// The guide line of an editing state (1 to 5), empty for the others.
std::string guide_of(int state);

void fill_rect(float x0, float y0, float x1, float y1, D3DCOLOR colour, bool additive);
void draw_image(const menu2::texture_ptr& image, float x, float y, float w, float h, D3DCOLOR colour, bool point);
void draw_text(const menu2::font_ptr& font, const std::string& text, float x, float y, D3DCOLOR colour,
               D3DCOLOR shadow, bool with_shadow);
// A grey of `level` (0 to 255) at `opacity` (0 to 1).
D3DCOLOR grey_level(float level, float opacity);

}  // namespace dunvel::system_menu::save_load_parts
