// Headless pixel probe of a figure's colour inversion: a textured quad drawn
// between the model render callback's begin and end of an inverted pass
// shows white minus the texture colour, times the vertex colour, with the
// texture's alpha; after the end, and in passes that are not inverted, the
// same quad shows its own colours again. Skips, saying why, where no
// headless OpenGL exists.
#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "figure_support.h"
#include "platform/testing.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <array>

using namespace puppet_test;

namespace {

struct screen_vertex_t {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

class InversionPixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(32, 32, false));
        device = D3DApp::instance()->device;
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int row = 0; row < 2; ++row) {
            auto* line = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch);
            line[0] = line[1] = 0xFF3060C0u;
        }
        texture->UnlockRect(0);
    }
    void TearDown() override {
        if (texture) texture->Release();
        if (D3DApp::instance()) D3DApp::Destroy();
        graphic_services::reset();
    }

    // Draws the quad over the whole target with `diffuse` and answers the
    // centre pixel as 0xRRGGBB.
    uint32_t draw(D3DCOLOR diffuse) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        const std::array<screen_vertex_t, 4> quad = {{{0, 0, 0.5f, 1, diffuse, 0, 0},
                                                      {32, 0, 0.5f, 1, diffuse, 1, 0},
                                                      {0, 32, 0.5f, 1, diffuse, 0, 1},
                                                      {32, 32, 0.5f, 1, diffuse, 1, 1}}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device->SetTexture(0, texture);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(screen_vertex_t));
        device->SetTexture(0, nullptr);
        device->EndScene();
        const platform::testing::rgba_image image = platform::testing::d3d9_read_render_target(device);
        const size_t at = (16u * image.width + 16u) * 4u;
        return (uint32_t{image.pixels[at]} << 16) | (uint32_t{image.pixels[at + 1]} << 8) | image.pixels[at + 2];
    }

    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

TEST_F(InversionPixels, AnInvertedPassDrawsWhiteMinusTheTextureTimesTheVertexColour) {
    const auto table = table_from("{}");
    noting_body* body = nullptr;
    const auto figure = figure_over(body, "HERO", {});
    puppet_t handle(figure);
    auto inverted = std::make_shared<bool>(true);
    figure->push_invert(inverted);

    EXPECT_EQ(draw(0xFFFFFFFFu), 0x3060C0u);  // the texture as it is

    EXPECT_FALSE(figure->on_model_render(true, 1, 0, 0));
    ASSERT_NE(figure->inversion_states, nullptr);
    EXPECT_EQ(draw(0xFFFFFFFFu), 0xCF9F3Fu);
    // Times the vertex colour: 0xCF * 0x80 / 255 and so on, within rounding.
    const uint32_t halved = draw(0xFF808080u);
    EXPECT_NEAR(int(halved >> 16), 0x68, 1);
    EXPECT_NEAR(int((halved >> 8) & 0xFF), 0x50, 1);
    EXPECT_NEAR(int(halved & 0xFF), 0x20, 1);

    EXPECT_FALSE(figure->on_model_render(false, 1, 0, 0));
    EXPECT_EQ(figure->inversion_states, nullptr);
    EXPECT_EQ(draw(0xFFFFFFFFu), 0x3060C0u);  // the states are back

    // Passes 4 to 7 are never inverted; a released request inverts nothing.
    figure->on_model_render(true, 5, 0, 0);
    EXPECT_EQ(draw(0xFFFFFFFFu), 0x3060C0u);
    inverted.reset();
    figure->on_model_render(true, 2, 0, 0);
    EXPECT_EQ(draw(0xFFFFFFFFu), 0x3060C0u);
    figure->on_model_render(false, 2, 0, 0);
}

}  // namespace
