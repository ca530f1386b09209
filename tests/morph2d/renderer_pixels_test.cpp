// Golden images of the model renderer on a headless OpenGL device: the three
// blends over a coloured background, masked and inverted drawables with one
// and with five clipping contexts, and a render order that changes between
// frames; and the destination alpha an additive drawable leaves. Every test
// skips, saying why, where no headless OpenGL exists.
#include "render_support.h"

#include "morph2d/framework/morph_offscreen_frame.h"
#include "morph2d/framework/morph_renderer.h"
#include "platform/d3dx9.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using dunvel::testing_support::expect_like_golden;
using morph2d_test::drawable_spec;
using morph2d_test::quad;

// Software rendering gives the same pixels on every machine.

drawable_spec coloured(drawable_spec d, float r, float g, float b) {
    // The spec is taken by value, so the quad passed in keeps its own colour. Over the white
    // textures of this fixture the multiply factors are the colour drawn.
    d.multiply[0] = r, d.multiply[1] = g, d.multiply[2] = b;
    return d;
}

// The three corners keep the order given; the third samples the middle of the v = 1 edge.
drawable_spec triangle(const std::string& id, float x0, float y0, float x1, float y1, float x2, float y2) {
    drawable_spec d;
    d.id = id;
    d.positions = {x0, y0, x1, y1, x2, y2};
    d.uvs = {0, 0, 1, 0, 0.5f, 1};
    d.indices = {0, 1, 2};
    return d;
}

// Holds the device, two textures and the renderer around the model of the base fixture. A test
// calls make_model first and then draw, because the renderer is initialized with that model.
// Teardown runs the other way, from the renderer to the model.
class RendererPixels : public morph2d_test::DrawableModelFixture {
protected:
    // The skip comes before anything is created on the device. TearDown still runs after it, so
    // the members start as null and the releases there are guarded.
    void SetUp() override {
        DrawableModelFixture::SetUp();
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
        D3DPRESENT_PARAMETERS p = dunvel::testing_support::windowed_parameters(64, 64);
        ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr,
                                      &device),
                  D3D_OK);
        // Texture 0 is opaque and texture 1 has alpha 128 of 255, about one half. A drawable picks
        // one by its texture number.
        textures[0] = texture(255);
        textures[1] = texture(128);
        MorphRenderer_D3D9::SetConstantSettings(1, device);
    }
    void TearDown() override {
        // The renderer, its statics and the textures go before the device, since whatever still
        // refers to the device would keep its reference count above zero.
        MorphRenderer_D3D9::Delete(renderer);
        MorphRenderer_D3D9::ReleaseStatics();
        MorphRenderer_D3D9::SetConstantSettings(0, nullptr);
        for (IDirect3DTexture9* t : textures) {
            if (t) t->Release();
        }
        if (device) {
            // Zero means the fixture held the last reference; a texture, surface or state block
            // left behind by a test or the renderer shows up here.
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d) d3d->Release();
        // The base deletes the model and compares the block count, so it has to come after the
        // renderer is gone.
        DrawableModelFixture::TearDown();
    }

    // White with the given alpha, premultiplied as the renderer expects of
    // textures without premultiplied alpha (the colour is kept).
    IDirect3DTexture9* texture(uint8_t alpha) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 8; ++y) {
            // Rows are Pitch bytes apart, which may be more than the 8 * 4 = 32 bytes of texels.
            auto* row = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
            for (int x = 0; x < 8; ++x) {
                // A8R8G8B8 lies in memory as blue, green, red, alpha, so byte 3 of each texel is
                // the alpha.
                row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = 255;
                row[x * 4 + 3] = alpha;
            }
        }
        t->UnlockRect(0);
        return t;
    }

    // One frame over a background of (0.2, 0.3, 0.5).
    void draw(D3DCOLOR background = 0xFF334D80) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        device->BeginScene();
        MorphRenderer_D3D9::BeginFrame(device, 64, 64);
        // Made in the first frame and kept, so a second draw in the same test goes through the
        // same renderer. Textures are bound only here, so later frames rely on the renderer
        // remembering them after UnbindTextures.
        if (!renderer) {
            renderer = MorphRenderer_D3D9::Create();
            renderer->Initialize(model);
            renderer->BindTexture(0, textures[0]);
            renderer->BindTexture(1, textures[1]);
        }
        MorphMatrix44 identity;
        // With an identity matrix model units are clip coordinates: x = -0.8 falls at (-0.8 + 1) /
        // 2 * 64 = 6.4 pixels from the left.
        renderer->SetMvpMatrix(&identity);
        renderer->DrawModel();
        renderer->UnbindTextures();
        device->EndScene();
    }
    platform::testing::rgba_image frame() { return platform::testing::d3d9_read_render_target(device); }

    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;
    IDirect3DTexture9* textures[2] = {};
    MorphRenderer_D3D9* renderer = nullptr;
};

// The three blended quads each lie partly over the green quad and partly over the bare background,
// so one image shows each blend on two destinations. Additive over green is (0.2, 0.8, 0.2) +
// (0.6, 0.2, 0.2) = (0.8, 1.0, 0.4); multiplied over green is (0.2, 0.4, 0.1).
TEST_F(RendererPixels, BlendsOverABackground) {
    drawable_spec additive = coloured(quad("Add", -0.8f, -0.5f, -0.3f, 0.5f), 0.6f, 0.2f, 0.2f);
    additive.flags = 1;
    drawable_spec multiplied = coloured(quad("Mul", -0.2f, -0.5f, 0.3f, 0.5f), 1.0f, 0.5f, 0.5f);
    multiplied.flags = 2;
    drawable_spec half = coloured(quad("Half", 0.4f, -0.5f, 0.8f, 0.5f), 1.0f, 1.0f, 0.0f);
    half.texture = 1;
    // Drawn last over everything, if its texture number had a texture.
    drawable_spec untextured = quad("NoTexture", -1, -1, 1, 1);
    // draw binds numbers 0 and 1 only. The quad covers the whole target, so if it were drawn after
    // all, every part of the image would change.
    untextured.texture = 5;
    untextured.draw_order = 900;
    make_model({coloured(quad("Back", -0.9f, -0.9f, 0.9f, 0.1f), 0.2f, 0.8f, 0.2f), additive, multiplied, half,
                untextured});
    draw();
    expect_like_golden(frame(), "morph_blends.png");
}

TEST_F(RendererPixels, MaskedAndInvertedWithOneContext) {
    // The mask is invisible itself and still masks.
    drawable_spec mask = triangle("Mask", -0.8f, -0.8f, 0.8f, -0.8f, 0.0f, 0.8f);
    mask.opacity = 0;
    drawable_spec inside = coloured(quad("Inside", -0.9f, -0.9f, 0.0f, 0.9f), 1.0f, 0.3f, 0.3f);
    // Masks are indices into the list given to make_model, where the mask is entry 0.
    inside.masks = {0};
    drawable_spec outside = coloured(quad("Outside", 0.0f, -0.9f, 0.9f, 0.9f), 0.9f, 0.9f, 0.2f);
    outside.masks = {0};
    outside.flags = 8;
    make_model({mask, inside, outside});
    draw();
    // Both drawables name the same mask list, so they share a context even though one of them is
    // inverted.
    ASSERT_EQ(renderer->GetClippingManager()->GetClippingContexts().GetSize(), 1);
    expect_like_golden(frame(), "morph_masks_one_context.png");
}

TEST_F(RendererPixels, FiveContextsShareTheMaskChannels) {
    std::vector<drawable_spec> drawables;
    for (int i = 0; i < 5; ++i) {
        const float left = -1.0f + 0.4f * static_cast<float>(i);
        drawables.push_back(triangle("Mask" + std::to_string(i), left + 0.05f, -0.6f, left + 0.35f, -0.6f,
                                     left + 0.2f, 0.6f));
    }
    // The masks were pushed first, so mask i has index i in the model; putting the clipped quads
    // ahead of them would break d.masks. The last quad is the inverted one.
    for (int i = 0; i < 5; ++i) {
        const float left = -1.0f + 0.4f * static_cast<float>(i);
        drawable_spec d = coloured(quad("Clipped" + std::to_string(i), left, -0.9f, left + 0.4f, 0.9f),
                                   0.2f * static_cast<float>(i), 1.0f - 0.15f * static_cast<float>(i), 0.4f);
        d.masks = {i};
        d.flags = i == 4 ? 8 : 0;
        drawables.push_back(d);
    }
    make_model(drawables);
    draw();
    ASSERT_EQ(renderer->GetClippingManager()->GetClippingContexts().GetSize(), 5);
    expect_like_golden(frame(), "morph_masks_five_contexts.png");
}

// The second quad keeps the default order 500. The first has 400 at parameter 0 and lies below it,
// then 600 at parameter 1 and lies above; the images differ where the quads overlap.
TEST_F(RendererPixels, SwappedRenderOrderDrawsInTheNewOrder) {
    drawable_spec first = coloured(quad("First", -0.8f, -0.8f, 0.3f, 0.3f), 1.0f, 0.2f, 0.2f);
    first.draw_order = 400;
    first.draw_order_at_one = 600;
    drawable_spec second = coloured(quad("Second", -0.3f, -0.3f, 0.8f, 0.8f), 0.2f, 0.2f, 1.0f);
    make_model({first, second});
    draw();
    expect_like_golden(frame(), "morph_order.png");
    model->SetParameter(id("ParamOrder"), 1.0f);
    // The new parameter value reaches the draw orders through Update, so it must come before the
    // draw.
    model->Update();
    draw();
    expect_like_golden(frame(), "morph_order_swapped.png");
}

// Draws into an offscreen target instead of calling draw, because the alpha is chosen by the
// target's own clear. The renderer is still stored in the fixture so that TearDown deletes it.
TEST_F(RendererPixels, AdditiveKeepsTheDestinationAlpha) {
    drawable_spec additive = coloured(quad("Add", -1, -1, 1, 1), 0.5f, 0.25f, 0.0f);
    additive.flags = 1;
    make_model({additive});
    MorphOffscreenFrame_D3D9 target;
    ASSERT_TRUE(target.CreateOffscreenFrame(device, 64, 64));
    device->BeginScene();
    target.BeginDraw(device);
    target.Clear(device, 0.0f, 0.5f, 0.0f, 0.5f);
    MorphRenderer_D3D9::BeginFrame(device, 64, 64);
    renderer = MorphRenderer_D3D9::Create();
    renderer->Initialize(model);
    renderer->BindTexture(0, textures[0]);
    MorphMatrix44 identity;
    renderer->SetMvpMatrix(&identity);
    renderer->DrawModel();
    renderer->UnbindTextures();
    target.EndDraw(device);
    device->EndScene();

    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(target.GetTexture()->GetSurfaceLevel(0, &level), D3D_OK);
    // The render target is read through a system memory copy, which must match it in size and
    // format for GetRenderTargetData.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(level, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, 0), D3D_OK);
    // The texel at (32, 32), well inside the quad that covers the target; its bytes are blue,
    // green, red, alpha.
    const auto* texel = static_cast<const uint8_t*>(locked.pBits) + 32 * locked.Pitch + 32 * 4;
    // 0.5 * 255 is 127.5, so either rounding passes. Green is 0.5 + 0.25, about 191 of 255.
    EXPECT_NEAR(texel[3], 127, 1);        // alpha as cleared
    EXPECT_NEAR(texel[2], 128, 2);        // red added to none
    EXPECT_NEAR(texel[1], 127 + 64, 2);   // green added to the cleared half
    EXPECT_NEAR(texel[0], 0, 1);
    copy->UnlockRect();
    copy->Release();
    level->Release();
    // The surfaces and the target are let go here because TearDown expects no other reference to
    // the device.
    target.DestroyOffscreenFrame();
}

}  // namespace
