// Golden image on a headless OpenGL device (320 x 180): solid boxes at full
// and scaled opacity (0x80 x 0.5), image boxes cut from a held checker
// texture at scale 1 and scaled (linear filtering), with snapping on and off,
// and boxes whose opacity comes out 0, which draw nothing. Skips, saying why,
// where no headless OpenGL exists.
#include "ui/image_table.h"
#include "ui/widget_boxes.h"

#include "device/d3d_app.h"
#include "engine/draw_tree.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace dunvel;

class hud_boxes_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(320, 180, false));
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        graphic_services::reset();
    }

    // A 16 x 16 checker of 4-texel squares, orange and half-transparent blue.
    std::shared_ptr<graphic::file_texture_t> checker(IDirect3DDevice9* d) {
        IDirect3DTexture9* t = nullptr;
        d->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        D3DLOCKED_RECT locked{};
        if (t && SUCCEEDED(t->LockRect(0, &locked, nullptr, 0))) {
            for (int y = 0; y < 16; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (int x = 0; x < 16; ++x) row[x] = ((x / 4 + y / 4) & 1) ? 0xFFFF8020u : 0x802040FFu;
            }
            t->UnlockRect(0);
        }
        auto holder = std::make_shared<graphic::file_texture_t>(string_t("checker"));
        holder->texture.reset(t, graphic::texture_releaser_t());
        return holder;
    }
};

TEST_F(hud_boxes_pixels, SolidAndImageBoxes) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    d->BeginScene();
    const auto texture = checker(d);

    draw::container_t tree;
    std::vector<std::shared_ptr<draw::node_t>> held;
    held.push_back(tree.push(widget::make_solid_box({10, 10, 110, 80}, 0xFF2060C0)));
    // 0x80 x 0.5: a quarter-opaque white over the blue box.
    auto faint = widget::make_solid_box({60, 40, 160, 110}, 0x80FFFFFF);
    faint->set_alpha(0.5).set_order(1, 0.0f);
    held.push_back(tree.push(faint));
    // Opacity 0: no draw at all.
    auto hidden = widget::make_solid_box({0, 0, 320, 180}, 0xFFFF0000);
    hidden->set_alpha(0.0).set_order(2, 0.0f);
    held.push_back(tree.push(hidden));

    // Scale 1, snapped (position rounds to whole pixels) and unsnapped.
    auto snapped = widget::make_image_box_at(texture, {0, 0, 16, 16}, {180.4f, 12.6f});
    auto loose = widget::make_image_box_at(texture, {0, 0, 16, 16}, {210.4f, 12.6f});
    loose->set_round(0);
    // Scaled 2.5 and 4: linear filtering.
    auto scaled = widget::make_image_box_at(texture, {0, 0, 16, 16}, {180.0f, 50.0f}, 1.0, 2.5f);
    auto large = widget::make_image_box_at(texture, {4, 4, 12, 12}, {240.0f, 50.0f}, 0.5, 4.0f);
    auto gone = widget::make_image_box_at(texture, {0, 0, 16, 16}, {100.0f, 130.0f}, 0.001);
    for (const auto& box : {snapped, loose, scaled, large, gone}) {
        box->set_order(3, 0.0f);
        held.push_back(tree.push(box));
    }

    {
        graphic::device_state_snapshot snapshot;
        graphic::texture_stage_state_guard colour_op(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        graphic::texture_stage_state_guard alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        graphic::texture_stage_state_guard alpha_arg(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        graphic::sampler_filter_guard point(D3DTEXF_POINT);
        draw::draw_context root;
        root.transform = graphic::default_matrix();
        root.point_filter = true;
        tree.prepare_all(root);
        tree.draw_all(root);
    }
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "hud_boxes.png");
}

}  // namespace
