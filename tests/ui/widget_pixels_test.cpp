// Golden image on a headless OpenGL device: gradation boxes in four
// directions and three gradient lengths, a balloon box at half opacity over
// them, and a text widget's Japanese line, all drawn through the draw tree.
// Skips, saying why, where no headless OpenGL exists.
#include "ui/widget.h"
#include "ui/font_text.h"

#include "app/frame/balloon.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font_desc.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/data_folder.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using dunvel::testing_support::expect_like_golden;

using namespace dunvel;
using platform::testing::rgba_image;


class widget_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(320, 240, false));
        GdiPlusStartUp();
        // The balloon's frame: 4 x 4 cells of 16 pixels, pale blue.
        std::filesystem::create_directories(content.folder().path() / "bmp");
        rgba_image frame;
        frame.width = frame.height = 64;
        for (int i = 0; i < 64 * 64; ++i) frame.pixels.insert(frame.pixels.end(), {0xC0, 0xE0, 0xFF, 0xFF});
        ASSERT_TRUE(platform::testing::save_png((content.folder().path() / "bmp" / "balloon.png").string(), frame));
        startup::AppState().message_font_size = 16;
        startup::AppState().content_rect = {0, 0, 320, 240};
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        while (!BalloonList().empty()) delete BalloonList().front();
        startup::AppState() = {};
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        D3DApp::Destroy();
        graphic_services::reset();
    }

    testsupport::data_folder content;
};

TEST_F(widget_pixels, GradationsBalloonAndJapaneseText) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    d->BeginScene();

    draw::container_t tree;
    std::vector<std::shared_ptr<draw::node_t>> held;
    // Columns: the four directions; rows: lengths 12, not a number, longer than the box.
    const float lengths[3] = {12.0f, std::nanf(""), 500.0f};
    for (int row = 0; row < 3; ++row) {
        for (int dir = 0; dir < 4; ++dir) {
            const float x = 10.0f + 76.0f * float(dir), y = 10.0f + 48.0f * float(row);
            held.push_back(tree.push(std::make_shared<widget::gradation_box_t>(
                lengths[row], widget::rect_t{x, y, x + 70.0f, y + 40.0f}, widget::directional_t(dir), 0xFF2060C0,
                0xFFFFE040)));
        }
    }

    CBalloon* balloon = CBalloon::Create(160, 120, "Help/balloon", 0);
    ASSERT_NE(balloon, nullptr);
    auto box = std::make_shared<widget::balloon_box_t>();
    box->balloon = balloon;
    box->set_alpha(0.5);
    box->set_order(1, 0.0f);
    held.push_back(tree.push(box));

    auto text = std::make_shared<widget::font_text_t>(20u, D3DXVECTOR2{12.0f, 200.0f}, 0xFFFFFFFFu);
    text->set_align(-1, -1);
    text->set_text(string_t(to_engine(u"ウィジェットの文字 Text")));
    text->set_order(2, 0.0f);
    held.push_back(tree.push(text));

    {
        graphic::device_state_snapshot snapshot;
        // The balloon's frame takes its opacity from the vertex colour.
        graphic::texture_stage_state_guard alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        graphic::texture_stage_state_guard alpha_arg(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        const draw::draw_context root = [] {
            draw::draw_context c;
            c.transform = graphic::default_matrix();
            return c;
        }();
        tree.prepare_all(root);
        tree.draw_all(root);
    }
    d->EndScene();
    expect_like_golden(platform::testing::d3d9_read_render_target(d), "widget_boxes.png");
}

}  // namespace
