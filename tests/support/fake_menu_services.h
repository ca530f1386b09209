// Stand-ins for the grid menu's font and shell services: fonts that are
// plain records (10 pixels a byte wide, their height high) with every draw
// recorded, and a shell whose pointer warps, keys and clock are recorded or
// set by the test.
#pragma once

#include "ui/grid_menu.h"
#include "ui/menu_text.h"

#include <string>
#include <vector>

namespace dunvel::testing_support {

// Replaces the registered text services for its lifetime, so menu code can measure and draw
// without real glyphs and the results stay predictable.
struct fake_text_services : menu2::text_services_i {
    struct draw_t {
        int32_t x, y;
        UINT offsets;
        std::string text;
        D3DCOLOR colour;
        uint32_t flags;
    };

    fake_text_services() : previous(menu2::set_text_services(this)) {}
    ~fake_text_services() override { menu2::set_text_services(previous); }

    D3DFont* create_font(D3DFont::SDesc& desc, UINT texture_size) override {
        descs.push_back(desc);
        sizes.push_back(texture_size);
        // Only the shared description is filled in, which is what measure reads the height from.
        auto* f = new D3DFont;
        f->shared = std::make_shared<D3DFont::SSharedObject>();
        f->shared->desc = desc;
        ++live;
        return f;
    }
    void release_font(D3DFont* font) override {
        // Balances create_font: live is back at 0 once every font made here has been released, and
        // above 0 while some are still held.
        --live;
        delete font;
    }
    std::pair<int32_t, int32_t> measure(D3DFont& font, const char* begin, const char* end, uint32_t) override {
        measured.emplace_back(begin, end);
        // Width counts bytes, not characters: "abc" in a font of height 24 measures {30, 24}, and
        // a two-byte character is 20 wide.
        return {int32_t(end - begin) * 10, font.shared->desc.logfont.lfHeight};
    }
    void draw(D3DFont&, int32_t x, int32_t y, const D3DXVECTOR2*, UINT offset_count, const char* begin, const char* end,
              uint32_t flags, D3DCOLOR colour) override {
        // The range is copied, so the caller's buffer may change afterwards. Of the offsets only
        // their count is kept.
        draws.push_back({x, y, offset_count, std::string(begin, end), colour, flags});
    }

    std::vector<D3DFont::SDesc> descs;
    std::vector<UINT> sizes;
    std::vector<std::string> measured;
    std::vector<draw_t> draws;
    int live = 0;
    menu2::text_services_i* previous;
};

// Pointer warps and automatic moves go to separate lists, so a test can tell which way the menu
// moved the pointer.
struct fake_menu_shell : menu2::grid_menu_services_i {
    fake_menu_shell() : previous(menu2::set_grid_menu_services(this)) {}
    ~fake_menu_shell() override { menu2::set_grid_menu_services(previous); }

    bool cursor_auto_move() override { return auto_move; }
    void set_pointer(int32_t x, int32_t y) override { warps.push_back({x, y}); }
    void start_auto_move(int32_t x, int32_t y) override { moves.push_back({x, y}); }
    // Codes outside the table's 256 entries count as not pressed instead of indexing past it.
    bool key_down(int vk) override { return vk >= 0 && vk < 256 && keys[vk]; }
    bool pad_down(int) override { return false; }
    double now() override { return clock; }

    struct point_t {
        int32_t x, y;
        friend bool operator==(const point_t&, const point_t&) = default;
    };
    bool auto_move = false;
    bool keys[256] = {};
    // Time stands still until the test changes this, so delays are stepped through exactly.
    double clock = 10.0;
    std::vector<point_t> warps, moves;
    menu2::grid_menu_services_i* previous;
};

}  // namespace dunvel::testing_support
