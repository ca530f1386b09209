// A message frame sprite for the button bar tests, written by the sprite
// text writer (tools/sprite_text.h) into a program folder: frame 0 is the
// frame ("FRAME") with its four points; frame 1 + 4 x button + state is a
// button's state (ENABLE, OVER, DOWN, DISABLE). Buttons are 32 x 16 and 40
// apart along the bar; where the bar lies is the test's choice.
#pragma once

#include "platform/testing.h"
#include "support/temp_folder.h"
#include "../../tools/sprite_text.h"

#include <string>

namespace scripttest {

enum class bar_side { bottom, top, right, left };

inline const char* const kBarButtons[8] = {"SKIP", "AUTO", "LOG", "MENU", "SAVE", "QSAVE", "LOAD", "QLOAD"};
inline const char* const kBarStates[4] = {"ENABLE", "OVER", "DOWN", "DISABLE"};

// The top-left corner of button i's cell relative to the bar's origin (the
// drawing area's bottom-left corner at scale 1).
inline POINT bar_cell_offset(bar_side side, int i) {
    switch (side) {
        case bar_side::bottom: return POINT{900 + 40 * i, -30};
        case bar_side::top: return POINT{900 + 40 * i, -700};
        case bar_side::right: return POINT{1220, -650 + 40 * i};
        case bar_side::left: return POINT{20, -650 + 40 * i};
    }
    return POINT{0, 0};
}

inline std::string bar_sprite_text(bar_side side, bool with_qload = true) {
    std::string t = "magic SPA4\ntexture message.png 0\n";
    // The frame: a band over the lower window.
    t += "cell 0 0 0 0 128 48 0 -48\n";
    t += "cell 0 0 0 0 128 48 128 -48\n";
    t += "points 1180,-40 100,-150 140,-120 0,-160\n";
    for (int i = 0; i < 8; ++i) {
        const POINT o = bar_cell_offset(side, i);
        for (int s = 0; s < 4; ++s) {
            const int frame = 1 + 4 * i + s;
            t += "cell 0 " + std::to_string(frame) + " " + std::to_string(32 * s) + " 48 32 16 " +
                 std::to_string(o.x) + " " + std::to_string(o.y) + "\n";
        }
    }
    t += "animation FRAME p0\n";
    for (int i = 0; i < 8; ++i) {
        if (!with_qload && i == 7) continue;
        for (int s = 0; s < 4; ++s)
            t += std::string("animation ") + kBarButtons[i] + "_" + kBarStates[s] + " p" + std::to_string(1 + 4 * i + s) +
                 "\n";
    }
    return t;
}

// The texture: a blue band and four button looks (grey, light, orange, dark).
inline platform::testing::rgba_image bar_texture() {
    platform::testing::rgba_image img;
    img.width = 128;
    img.height = 64;
    img.pixels.resize(size_t(img.width) * img.height * 4);
    const uint32_t looks[4] = {0xFF8090A0u, 0xFFD0E0F0u, 0xFFF09030u, 0xFF404040u};
    for (unsigned y = 0; y < img.height; ++y) {
        for (unsigned x = 0; x < img.width; ++x) {
            uint32_t c = 0xB0304870u;  // the band, translucent
            if (y < 2) c = 0xFFA0C0FFu;
            if (y >= 48) {
                const bool edge = x % 32 == 0 || x % 32 == 31 || y == 48 || y == 63;
                c = edge ? 0xFF101010u : looks[(x / 32) % 4];
            }
            uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = uint8_t(c >> 24);
        }
    }
    return img;
}

// Writes "sprite/message.spr" and its texture under `root`/program.
inline bool write_bar_sprite(const testsupport::temp_folder& root, bar_side side, bool with_qload = true) {
    std::string error;
    const std::vector<uint8_t> bytes = sprite_text::build(bar_sprite_text(side, with_qload), &error);
    if (bytes.empty()) return false;
    root.write("program/sprite/message.spr", bytes);
    std::filesystem::create_directories(root.path() / "program" / "sprite");
    return platform::testing::save_png((root.path() / "program" / "sprite" / "message.png").string(), bar_texture());
}

}  // namespace scripttest
