// Golden images on a headless OpenGL device: a sprite frame with additive,
// mirrored and turned cells; a lit quad of the 3D sprite draw; a plane drawn
// through an effect of the effect container. Every test skips, saying why,
// where no headless OpenGL exists.
#include "device/d3d_app.h"
#include "device/effect.h"
#include "device/plane.h"
#include "device/sprite.h"

#include "../../tools/sprite_text.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/temp_folder.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using dunvel::testing_support::expect_like_golden;

using platform::testing::rgba_image;

// Software rendering gives the same pixels on every machine.

class SpritePixels : public ::testing::Test {
protected:
    // The null Direct3D is switched off before the device is made, because these tests read real
    // pixels back. The device pointer is borrowed from D3DApp, which TearDown destroys. Depth
    // testing is off, so later cells paint over earlier ones, and blending is on because Direct3D
    // 9 starts with it disabled.
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        dunvel::graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(128, 96, false));
        d = D3DApp::instance()->device;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        // Mirrored planes turn their triangles round.
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        write_texture("cells.png");
    }
    // Runs after a skipped SetUp too, so it has to cope with there being no sprites and no device.
    // The sprite list is copied first because deleting a sprite takes it off that list. Sprites go
    // while the device still exists.
    void TearDown() override {
        for (ISprite* s : std::vector<ISprite*>(ISprite::List())) delete s;
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
    }

    // A 16 x 16 picture: red, green, blue and white quadrants, the white one
    // half transparent.
    void write_texture(const char* name) {
        rgba_image image;
        image.width = image.height = 16;
        for (unsigned y = 0; y < 16; ++y) {
            for (unsigned x = 0; x < 16; ++x) {
                // Numbers the quadrants row by row: x = 10, y = 3 gives 0 * 2 + 1 = 1, the green
                // one.
                const int q = (y / 8) * 2 + x / 8;
                const uint8_t c[4][4] = {{230, 40, 40, 255}, {40, 200, 60, 255}, {50, 70, 220, 255}, {255, 255, 255, 128}};
                image.pixels.insert(image.pixels.end(), c[q], c[q] + 4);
            }
        }
        ASSERT_TRUE(platform::testing::save_png((folder.path() / name).string(), image));
    }

    // Writes the sprite file into the folder that also holds cells.png, where its texture is
    // looked up, and replaces the file of an earlier call. The caller does not delete the sprite;
    // TearDown finds it through the sprite list.
    ISprite* sprite(const std::string& description) {
        folder.write("s.spr", sprite_text::build(description));
        auto* s = new ISprite();
        s->data = SpriteData::Create("pixels");
        const std::string path = (folder.path() / "s.spr").string();
        EXPECT_TRUE(ISprite::LoadFile(path.c_str(), s->data, 1, "pixels"));
        // Point filtering takes the nearest texel, so the edges between quadrants stay hard when
        // the picture is enlarged.
        s->filter = D3DTEXF_POINT;
        return s;
    }

    rgba_image frame() { return platform::testing::d3d9_read_render_target(d); }

    testsupport::temp_folder folder;
    IDirect3DDevice9Ex* d = nullptr;
};

TEST_F(SpritePixels, AFrameWithAdditiveMirroredAndTurnedCells) {
    // All three cells belong to frame 1. The second uses the texture entry with blend mode 2, the
    // additive one, and the transform turns the third cell by 0.6.
    ISprite* s = sprite(
        "magic SPA5\ntexture cells.png 0\ntexture cells.png 2\n"
        "cell 0 1 0 0 16 16 -16 -16\ncell 1 1 0 0 16 8 0 -8\ncell 0 1 8 0 8 16 -8 0\n"
        "transform 1 2 0 0 0.6 1 1 1\n"
        "animation a p1\n");
    ASSERT_TRUE(s->SetAnimation("a", ISprite::flag_playing));
    s->scale_x = s->scale_y = 2.0f;
    s->x = 40;
    s->y = 48;
    s->Draw(true);
    s->x = 96;
    s->play_flags |= ISprite::flag_mirror_x;
    s->Draw(true);
    RECT r;
    s->GetBoundingRect(&r);
    // The cells reach from -16 to 16 across, which the scale of 2 makes 32 on either side of x =
    // 96. Mirroring swaps the two sides and leaves this symmetric width alone.
    EXPECT_EQ(r.left, 96 - 32);
    EXPECT_EQ(r.right, 96 + 32);
    expect_like_golden(frame(), "sprite_frame.png");
}

TEST_F(SpritePixels, ALitQuadInTheScene) {
    D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view, projection, world;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // At distance 5 the 45 degree view shows about 2.07 units above and below the centre and, at 4
    // to 3, about 2.76 to each side, so quads centred at -1.2 and 1.2 are in view.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 128.0f / 96.0f, 0.1f, 100.0f);
    D3DXMatrixIdentity(&world);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetTransform(D3DTS_WORLD, &world);
    // The light travels towards +z, away from the eye, and so falls on the side the camera sees.
    // The fixture has D3DRS_LIGHTING off and this test leaves that state alone; flag_lit is what
    // asks for lighting.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0.6f, -0.3f, 1.0f};
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
    ISprite* s = sprite("magic SPX4\ntexture cells.png 0\ncell 0 0 0 0 16 16 -8 -16\nanimation a p0\n");
    ASSERT_TRUE(s->SetAnimation("a", ISprite::flag_playing | ISprite::flag_lit));
    s->pixels_per_unit = 8;
    s->colour = 0xFFFFE0C0;
    s->x = -1.2f;
    s->Draw3D(5);
    // The same quad in the plane mode, unlit, on the right.
    s->play_flags = ISprite::flag_playing | ISprite::flag_fractional;
    s->x = 1.2f;
    s->Draw3D(5);
    expect_like_golden(frame(), "sprite_lit_quad.png");
}

TEST_F(SpritePixels, APlaneThroughAnEffect) {
    folder.write("invert.fx",
                 "effect 1\n"
                 "parameter texture Base\n"
                 "parameter float4 Tint\n"
                 "technique Invert\n"
                 "  pass P0\n"
                 "    state AlphaBlendEnable False\n"
                 "    vertex\n"
                 "      out vec2 uv;\n"
                 "      void main() { uv = a_tex0.xy; gl_Position = dv_screen(a_position); }\n"
                 "    end\n"
                 "    fragment\n"
                 "      in vec2 uv;\n"
                 "      void main() { vec4 c = texture(Base, uv); o_color = vec4((1.0 - c.rgb) * Tint.rgb, 1.0); }\n"
                 "    end\n"
                 "  end\n"
                 "end\n");
    D3DEffect* effect = nullptr;
    ASSERT_EQ(D3DEffect::CreateFromFile((folder.path() / "invert.fx").string().c_str(), &effect), S_OK);
    D3DPlane* plane = nullptr;
    ASSERT_EQ(D3DPlane::CreateFromFile((folder.path() / "cells.png").string().c_str(), true, 0, D3DFMT_UNKNOWN,
                                       D3DPOOL_MANAGED, &plane),
              S_OK);
    plane->x = 64;
    plane->y = 48;
    // Half of the 16-pixel picture, so turning and mirroring happen about its centre.
    plane->pivot_x = plane->pivot_y = 8;
    plane->scale_x = -3;
    plane->scale_y = 3;
    plane->angle = 0.3f;
    plane->flags |= D3DPlane::flag_position_dirty;
    // Drawn plainly on the left, through the effect in the middle.
    plane->Draw(true);
    plane->x = 20;
    plane->flags |= D3DPlane::flag_position_dirty;
    plane->Draw(true);
    plane->x = 100;
    plane->flags |= D3DPlane::flag_position_dirty;
    // The red quadrant 230, 40, 40 inverts to 25, 215, 215, and the tint makes that about 25, 172,
    // 129. The shader writes alpha 1 with blending off, so the half transparent white quadrant
    // comes out opaque here.
    const D3DXVECTOR4 tint(1, 0.8f, 0.6f, 1);
    // The parameters are set before BeginPass so that the pass picks them up; by the D3DX rules a
    // change made inside a pass needs CommitChanges before drawing.
    ASSERT_EQ(effect->effect->SetTexture("Base", plane->texture->texture), S_OK);
    ASSERT_EQ(effect->effect->SetVector("Tint", &tint), S_OK);
    ASSERT_EQ(effect->Begin(), S_OK);
    ASSERT_EQ(effect->effect->BeginPass(0), S_OK);
    EXPECT_EQ(plane->Draw(true), S_OK);
    effect->effect->EndPass();
    effect->End();
    const rgba_image image = frame();
    // The effect's corner: the inverted red quadrant, tinted.
    expect_like_golden(image, "plane_effect.png");
    // TearDown deletes only sprites, so the plane and the effect are released here, while the
    // device is still alive.
    plane->Release();
    effect->Release();
}

}  // namespace
