/*
 * Makes fonts from the default description with only the height changed, and draws single strings
 * with them. The factory installed here hands out a new overlay_font_t holding a font and a
 * colour, while DrawStatusText keeps one font of its own between calls.
 */
#include "device/overlay_font.h"

#include "device/font.h"
#include "device/font_desc.h"
#include "engine/debugdraw.h"

#include <cstring>
#include <memory>

namespace {

D3DFont* make_font(int32_t height) {
    D3DFont::SDesc desc = *DefaultFontDesc();
    desc.logfont.lfHeight = height;
    D3DFont* font = nullptr;
    // A failed call may still have set the pointer, so what it left is released and the caller
    // gets null.
    if (FAILED(CreateD3DFont(&font, &desc, 0)) && font) {
        smart_ptr::releaser_t()(font);
        font = nullptr;
    }
    return font;
}

void draw(D3DFont* font, int32_t x, int32_t y, const char* text, D3DCOLOR colour) {
    D3DFont::Draw(font->shared.get(), x, y, nullptr, 0, text, text + std::strlen(text), font->scale_x, font->scale_y,
                  font->draw_flags, colour, &font->pending_colour, &font->current_colour, &font->user_icons);
}

class overlay_font_t final : public dunvel::debugdraw::font_i {
public:
    overlay_font_t(D3DFont* font, D3DCOLOR colour) : font_(font), colour_(colour) {}
    void Draw(int x, int y, const char* text) override {
        if (D3DFont* f = font_.get(); f && text) draw(f, x, y, text, colour_);
    }

private:
    font_ref font_;
    D3DCOLOR colour_;
};

}  // namespace

void InstallOverlayFontFactory(bool on) {
    if (!on) {
        dunvel::debugdraw::set_font_factory({});
        return;
    }
    dunvel::debugdraw::set_font_factory([](int height, D3DCOLOR colour) -> std::shared_ptr<dunvel::debugdraw::font_i> {
        D3DFont* font = make_font(height);
        if (!font) return nullptr;
        return std::make_shared<overlay_font_t>(font, colour);
    });
}

bool DrawStatusText(int32_t height, const char* text, int32_t x, int32_t y, D3DCOLOR colour) {
    // Allocated and never deleted, so no destructor runs for it at exit. `height` counts only when
    // the font is made; later calls draw with the font already there.
    static font_ref* status_font = new font_ref;
    if (!status_font->get()) status_font->reset(make_font(height));
    D3DFont* font = status_font->get();
    if (!font) return false;
    if (text) draw(font, x, y, text, colour);
    return true;
}
