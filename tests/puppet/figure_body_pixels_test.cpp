// Golden images of figure bodies on a headless OpenGL device: frame sprite
// figures at full and partial opacity, mirrored by their facing and drawn
// blended in pass 5; a mesh figure at a fixed time and half opacity. Every
// test skips, saying why, where no headless OpenGL exists.
#include "puppet/model_body.h"
#include "puppet/sprite_body.h"

#include "../../tools/sprite_text.h"
#include "device/d3d_app.h"
#include "device/d3d_object.h"
#include "device/sprite.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "field/model.h"
#include "platform/testing.h"
#include "platform/xfile_fixture.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::puppet;
using platform::testing::rgba_image;

// `second` leaves its outputs unwritten, which is allowed only because `has_second` answers false;
// a caller has to ask that first.
struct no_second_t final : render_param_t {
    bool has_second() const override { return false; }
    void second(D3DXVECTOR3*, float*, float*) const override {}
};

class FigureBodyPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp before a device exists. GoogleTest then omits the test body but
        // still runs TearDown, so TearDown has to cope with nothing having been made.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(160, 96, true));
        d = D3DApp::instance()->device;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        // These two choose the blend factors, source times alpha plus target times one minus
        // alpha. They have an effect only while alpha blending is enabled, which is a separate
        // state.
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        D3DXVECTOR3 eye(0, 1, -6), at(0, 1, 0), up(0, 1, 0);
        D3DXMATRIX view, projection, world;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // The aspect ratio repeats the 160 x 96 target, so both must change together. At the
        // camera's distance of 6 the view reaches about 2.5 units up and down and 4.1 to each
        // side, which holds figures from x = -1.8 to 1.8.
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 160.0f / 96.0f, 0.5f, 50.0f);
        D3DXMatrixIdentity(&world);
        d->SetTransform(D3DTS_VIEW, &view);
        d->SetTransform(D3DTS_PROJECTION, &projection);
        d->SetTransform(D3DTS_WORLD, &world);
    }
    void TearDown() override {
        D3DApp::Destroy();
        graphic_services::reset();
    }

    // A 16 x 32 figure picture: a red head, a green body, blue legs, the
    // body's right half half transparent.
    void write_texture(const char* name) {
        rgba_image image;
        image.width = 16;
        image.height = 32;
        for (unsigned y = 0; y < 32; ++y) {
            for (unsigned x = 0; x < 16; ++x) {
                // Each channel is bright in one band only. The pixel at x = 10, y = 10 lies in the
                // body's right half and becomes (40, 200, 60) with alpha 128.
                const uint8_t r = y < 8 ? 230 : 40, g = y >= 8 && y < 20 ? 200 : 50, b = y >= 20 ? 220 : 60;
                const uint8_t a = y >= 8 && y < 20 && x >= 8 ? 128 : 255;
                const uint8_t px[4] = {r, g, b, a};
                image.pixels.insert(image.pixels.end(), px, px + 4);
            }
        }
        // An ASSERT macro returns without a value on failure, so this helper has to return void.
        ASSERT_TRUE(platform::testing::save_png((folder.path() / name).string(), image));
    }

    // Runs through the passes in ascending order and leaves it to the body to draw in the one that
    // suits its state.
    void draw_all(sprite_t& body, int alpha) {
        const no_second_t param;
        for (int pass = 1; pass <= 6; ++pass)
            body.draw(render::pass_info_t{nullptr, pass, 1, false, false}, alpha, param);
    }

    rgba_image frame() { return platform::testing::d3d9_read_render_target(d); }

    testsupport::temp_folder folder;
    IDirect3DDevice9Ex* d = nullptr;
};

TEST_F(FigureBodyPixels, SpriteFiguresOpaqueFadedMirroredAndBlended) {
    // The sprite description names this picture, so it is written before the sprite is loaded.
    write_texture("figure.png");
    folder.write("figure.spr", sprite_text::build("magic SPA4\ntexture figure.png 0\n"
                                                  "cell 0 1 0 0 16 32 -4 -32\n"
                                                  "animation STAND_0 p1\n"));
    // The name given here, in `LoadFile` and in `ISprite::Create` has to be the same, because the
    // bodies find their sprite data by it.
    SpriteData* data = SpriteData::Create("golden_figure");
    const std::string path = (folder.path() / "figure.spr").string();
    ASSERT_TRUE(ISprite::LoadFile(path.c_str(), data, 1, "golden_figure"));

    struct setup_t {
        float x;
        float facing;
        int alpha;
        bool blended;
    };
    // Facing 0 leaves variant 0 unmirrored; 1.0 rad mirrors it.
    for (const setup_t s : {setup_t{-1.8f, 0.0f, 255, false}, setup_t{-0.6f, 0.0f, 200, false},
                            setup_t{0.6f, 1.0f, 255, false}, setup_t{1.8f, 0.0f, 255, true}}) {
        sprite_t body(ISprite::Create("golden_figure", 1), 0);
        ASSERT_NE(body.sprite(), nullptr);
        // Point filtering picks single texels, so the edges between the colour bands stay sharp in
        // the golden image.
        body.sprite()->filter = D3DTEXF_POINT;
        body.facing = s.facing;
        body.set_blended(s.blended);
        ASSERT_TRUE(body.play(string_t("STAND"), false));
        const float position[3] = {s.x, 0.0f, 0.0f};
        const float scale[2] = {2.0f, 2.0f};
        // The cast comes before the shift because 255 << 24 does not fit a signed int. Alpha 200
        // gives 0xC8FFFFFF.
        const D3DCOLOR colour = (static_cast<D3DCOLOR>(s.alpha) << 24) | 0xFFFFFFu;
        body.update(nullptr, position, scale, 0, 0, std::numeric_limits<float>::quiet_NaN(), colour);
        draw_all(body, s.alpha);
    }
    // Released only after the loop, when each body that used the data has been destroyed.
    data->Release();
    testing_support::expect_like_golden(frame(), "figure_body_sprites.png");
}

TEST_F(FigureBodyPixels, MeshFigureAtAFixedTimeAndHalfOpacity) {
    const std::string path = (folder.path() / "two_bones.x").string();
    folder.write("two_bones.x", std::string(kTwoBoneModel));
    field::SetSubsetSetup(nullptr);
    auto* model = new field::CModel();
    ASSERT_EQ(model->Load(path.c_str(), nullptr, nullptr, false, D3DXMESH_SYSTEMMEM), S_OK);
    model_t body(model, 0, 5.0f);
    // Farther back: the model stands 2 units up in its own transform.
    D3DXVECTOR3 eye(0, 3, -14), at(0, 3, 0), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // Replaces only the view; SetUp's projection stays. From a distance of 14 it shows about 5.8
    // units above and below y = 3.
    d->SetTransform(D3DTS_VIEW, &view);
    body.facing = 0.5f;
    // The time is set once and `advance` is never called, so the pose is the same on each run.
    ASSERT_TRUE(body.play_at(string_t("Walk"), 0.5));
    const float position[3] = {0.0f, 0.0f, 0.0f};
    const float scale[2] = {0.5f, 0.5f};
    // The top byte 0x80 is 128, the same opacity that `draw` gets below.
    body.update(nullptr, position, scale, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0x80FFFFFFu);
    body.draw(render::pass_info_t{nullptr, 1, 1, false, false}, 128, no_second_t());
    // After the body's draw the model has to carry this flag. The mesh is then rendered here by
    // hand.
    ASSERT_TRUE(model->flags & field::CModel::kDrawable);
    // Without blending enabled, the half opacity would not show against the background.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(model->mesh->Render(), S_OK);
    testing_support::expect_like_golden(frame(), "figure_body_mesh.png");
    field::ResetModels();
}

}  // namespace
