// The first floor of the running demo drawn again after the screen mode
// changes and changes back (the window's full-screen switch and its way
// back, each a device reset): the floor's tiles and walls, the heads-up
// display's panels and the radar look as they did before. The program is
// drawn on the headless OpenGL device (the test is skipped where none can be
// made) and played through the platform's key events; the story's pages are
// skipped with Ctrl held to keep the play short.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "app/window/main_window.h"
#include "device/d3d_app.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace device_reset_demo_test {

using namespace playtest;
using namespace demo_steps;

constexpr int kLeftCtrl = 0xE0;

class DemoDeviceReset : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        std::string why;
        if (!platform::testing::d3d9_pixels_available(&why)) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
    }
};

platform::testing::rgba_image frame_now() {
    return platform::testing::d3d9_read_render_target(D3DApp::instance()->device);
}

// The median colour of each 32 x 32 block whose top lies in rows [top,
// bottom), three values a block: small moving lights (the floor's motes,
// the blinking markers) do not sway a median.
std::vector<int> block_medians(const platform::testing::rgba_image& image, unsigned top, unsigned bottom) {
    std::vector<int> out;
    std::vector<uint8_t> values;
    for (unsigned by = top; by + 32 <= image.height && by < bottom; by += 32)
        for (unsigned bx = 0; bx + 32 <= image.width; bx += 32)
            for (size_t c = 0; c < 3; ++c) {
                values.clear();
                for (unsigned y = by; y < by + 32; ++y)
                    for (unsigned x = bx; x < bx + 32; ++x)
                        values.push_back(image.pixels[(size_t{y} * image.width + x) * 4 + c]);
                std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
                out.push_back(values[values.size() / 2]);
            }
    return out;
}

// The share (0 .. 1) of those blocks whose median moved by more than a few
// steps between the two frames.
double changed_blocks(const platform::testing::rgba_image& a, const platform::testing::rgba_image& b,
                      unsigned top, unsigned bottom) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 1.0;
    const std::vector<int> x = block_medians(a, top, bottom), y = block_medians(b, top, bottom);
    if (x.empty()) return 1.0;
    size_t changed = 0;
    for (size_t i = 0; i + 2 < x.size(); i += 3)
        changed += std::abs(x[i] - y[i]) + std::abs(x[i + 1] - y[i + 1]) + std::abs(x[i + 2] - y[i + 2]) > 12;
    return static_cast<double>(changed) / static_cast<double>(x.size() / 3);
}

play_t switch_on_the_floor(driver_t& d) {
    // The story up to the road's choice and on to the first floor, skipped
    // with Ctrl, which the choice menu takes without.
    d.press(kLeftCtrl);
    READ_PAGES_UNTIL(d, FramedMenus().active);
    d.release(kLeftCtrl);
    for (const int road_key : {kDown, kEnter}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(road_key);
    }
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    d.press(kLeftCtrl);
    READ_PAGES_UNTIL(d, battle::running_system() != nullptr);
    d.release(kLeftCtrl);
    PLAY_UNTIL(d, floor_with_player() != nullptr, 600);
    PLAY_UNTIL(d, player_may_act(), 600);
    // One step closes the key guide that stands over the floor.
    const arrow_t* arrow = nullptr;
    for (const arrow_t& a : kArrows)
        if (a.second == 0 && free_cell(after(a))) {
            arrow = &a;
            break;
        }
    PLAY_ASSERT(arrow != nullptr);
    STEP(d, *arrow);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    const platform::testing::rgba_image before = frame_now();
    for (int i = 0; i < 12; ++i) co_await d.frame();
    const platform::testing::rgba_image unreset = frame_now();

    // Full screen and back, as the window's switch asks for them.
    PLAY_ASSERT(dunvel::main_window::ResetDevice(true));
    for (int i = 0; i < 2; ++i) co_await d.frame();
    PLAY_ASSERT(dunvel::main_window::ResetDevice(false));
    for (int i = 0; i < 10; ++i) co_await d.frame();
    const platform::testing::rgba_image after = frame_now();
    // The heads-up display's band, the floor below it and the whole frame
    // (the radar's corner with it), each against the frame before the
    // switch; how much twelve frames move without a reset, for the message.
    const struct {
        const char* part;
        unsigned top, bottom;
        double limit;
    } parts[] = {{"the heads-up display", 0, 96, 0.15}, {"the floor", 96, 720, 0.08}, {"the frame", 0, 720, 0.08}};
    for (const auto& p : parts)
        EXPECT_LT(changed_blocks(before, after, p.top, p.bottom), p.limit)
            << p.part << " changed across the resets; without one, "
            << changed_blocks(before, unreset, p.top, p.bottom) << " of it changes in as many frames";
}

TEST_F(DemoDeviceReset, TheFloorLooksTheSameAfterFullScreenAndBack) {
    driver_t driver(&switch_on_the_floor);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
}

}  // namespace device_reset_demo_test
