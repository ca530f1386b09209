// Records every text the menus hand to the fonts, then draws it as the fonts
// would: a play keeps its real fonts and can still ask what a box showed.
// Texts are engine text (code page 932); `since` marks where to start reading.
//
// Main thread only.
#pragma once

#include "engine/string.h"
#include "ui/menu_text.h"

#include <string>
#include <vector>

namespace dunvel::testing_support {

struct drawn_text_recorder : menu2::text_services_i {
    struct draw_t {
        int32_t x, y;
        std::string text;
        D3DCOLOR colour;
    };

    drawn_text_recorder() : forward(&menu2::text_services()), previous(menu2::set_text_services(this)) {}
    ~drawn_text_recorder() override { menu2::set_text_services(previous); }
    drawn_text_recorder(const drawn_text_recorder&) = delete;
    drawn_text_recorder& operator=(const drawn_text_recorder&) = delete;

    D3DFont* create_font(D3DFont::SDesc& desc, UINT texture_size) override {
        return forward->create_font(desc, texture_size);
    }
    void release_font(D3DFont* font) override { forward->release_font(font); }
    std::pair<int32_t, int32_t> measure(D3DFont& font, const char* begin, const char* end, uint32_t flags) override {
        return forward->measure(font, begin, end, flags);
    }
    void draw(D3DFont& font, int32_t x, int32_t y, const D3DXVECTOR2* offsets, UINT offset_count, const char* begin,
              const char* end, uint32_t flags, D3DCOLOR colour) override {
        draws.push_back({x, y, std::string(begin, end), colour});
        forward->draw(font, x, y, offsets, offset_count, begin, end, flags, colour);
    }

    // The texts drawn from draw `from` on, each once, in the order first drawn.
    std::vector<std::string> texts_since(size_t from) const {
        std::vector<std::string> out;
        for (size_t i = from; i < draws.size(); ++i) {
            bool seen = false;
            for (const std::string& t : out) seen = seen || t == draws[i].text;
            if (!seen) out.push_back(draws[i].text);
        }
        return out;
    }
    // Whether `text` (engine text) was drawn from draw `from` on.
    bool drew_since(size_t from, const std::string& text) const {
        for (size_t i = from; i < draws.size(); ++i)
            if (draws[i].text == text) return true;
        return false;
    }

    std::vector<draw_t> draws;
    menu2::text_services_i* forward;
    menu2::text_services_i* previous;
};

}  // namespace dunvel::testing_support
