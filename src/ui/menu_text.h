// Menu fonts and item text: the shared fonts made from the four toolkit font
// kinds, the drawing of one item text in its cell (alignment, a layout cache
// per item, narrowed trailing punctuation, an eight-way outline) and the
// default item callbacks every grid menu starts with.
//
// Font creation, measuring and drawing go through `text_services_i`, which
// the device layer's fonts answer; tests put a recording stand-in there.
//
// Main thread only, except `CreateSharedFont`, which takes a lock of its own.
#pragma once

#include "device/font.h"
#include "ui/menu2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace menu2 {

class CMenu2;

struct FontRequest {
    int32_t height;
    int32_t kind;  // 0-3: the toolkit font kinds
    bool variant_a;  // bold
    bool variant_b;  // anti-aliased
    int32_t texture_size;  // 0: the font chooses
    float scale;  // the vertical offset; not a number: the kind's own
    uint32_t extra_flags;
};

using font_ptr = std::shared_ptr<D3DFont>;

// What item text needs of the fonts.
class text_services_i {
public:
    virtual ~text_services_i() = default;
    // The font of a description, or null.
    virtual D3DFont* create_font(D3DFont::SDesc& desc, UINT texture_size);
    virtual void release_font(D3DFont* font);
    virtual std::pair<int32_t, int32_t> measure(D3DFont& font, const char* begin, const char* end, uint32_t flags);
    // Draws the text at (x, y), repeated at each offset (null: once).
    virtual void draw(D3DFont& font, int32_t x, int32_t y, const D3DXVECTOR2* offsets, UINT offset_count,
                      const char* begin, const char* end, uint32_t flags, D3DCOLOR colour);
};
// Register (null: the device fonts); returns the previous registration.
text_services_i* set_text_services(text_services_i* services);
[[nodiscard]] text_services_i& text_services();

// The description of a toolkit font kind (0-3) and variant (0-3): regular
// and bold anti-aliased, regular and bold without anti-aliasing.
[[nodiscard]] const D3DFont::SDesc& FontKindVariant(int32_t kind, int32_t variant);

[[nodiscard]] font_ptr CreateSharedFont(const FontRequest& request);
[[nodiscard]] font_ptr MakeFont(int32_t height, int32_t kind, bool variant_a, int32_t texture_size, float scale);

// The line height of a font: |height| x 1.2, rounded.
[[nodiscard]] float LineHeight(const D3DFont& font);

// Item alignment bits.
inline constexpr uint32_t ALIGN_H_MASK = 0x30000, ALIGN_CENTRE = 0x10000, ALIGN_RIGHT = 0x20000;
inline constexpr uint32_t ALIGN_V_MASK = 0x300000, ALIGN_TOP = 0x100000, ALIGN_BOTTOM = 0x200000;
inline constexpr uint32_t ALIGN_TOP_LEFT = ALIGN_TOP;

using SDrawParam = CMenu2Item::SDrawParam;
using SBalloonParam = CMenu2Item::SBalloonParam;

// Draws one item text in its cell. `item_flags` carries the alignment and
// bits 0x400 and 0x800; a cache keeps the measured offsets while the item's
// revision, the font and the cell size stay.
void CreateTextItem(const SDrawParam& param, const char* text, int32_t length, D3DCOLOR colour, D3DCOLOR shadow,
                    D3DFont* font, uint32_t item_flags, const D3DXVECTOR2* offset, SLayoutCache* cache,
                    uint32_t revision = 0);
void DrawOutlinedText(int32_t x, int32_t y, const char* begin, const char* end, D3DCOLOR colour, D3DCOLOR shadow,
                      D3DFont& font, uint32_t flags);
// The text as measured for placement: a final "、" or "。" (possibly
// followed by white space) narrowed to its half-width form.
[[nodiscard]] std::string NarrowTrailingPunctuation(const std::string& text, bool* matched);

using CDefaultDraw = CMenu2Item::CDefaultDraw;
using CDefaultBalloon = CMenu2Item::CDefaultBalloon;

}  // namespace menu2
