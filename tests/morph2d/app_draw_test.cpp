// Drawing and placement on the null backend: the render-target size, its
// fallback to the screen size, what a draw leaves of the device's states,
// the draw matrix, hit-area rectangles in back-buffer pixels, the view's
// matrices, the sprite's quad and shared textures.
#include "app_support.h"

#include "device/texture.h"
#include "morph2d/framework/morph_model.h"
#include "platform/d3d9/d3d9_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using morph2d_test::AppFixture;

class DrawTest : public AppFixture {
protected:
    MAppModel* playing(const char* setting = "hina.morph.json") {
        MAppModel* m = load(setting);
        if (m) {
            m->PlayMotionByName("Idle", 2);
            run(0.1);
        }
        return m;
    }
    // Restarts the layer on another screen.
    void screen(int width, int height) {
        stop_layer();
        start_layer(width, height, false);
    }
};

TEST_F(DrawTest, TheRenderTargetIsThePowerOfTwoFrom2048ThatCoversTheScreen) {
    struct Case {
        int width, height, side;
    };
    for (const Case& c : {Case{1280, 720, 2048}, Case{2560, 1440, 4096}, Case{1920, 1080, 2048}, Case{720, 2049, 4096},
                          Case{4097, 2304, 8192}}) {
        set_screen(c.width, c.height);
        int32_t w = 0, h = 0;
        GetRenderTargetSize(&w, &h);
        EXPECT_EQ(w, c.side) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.side) << c.width << "x" << c.height;
    }
}

TEST_F(DrawTest, ATargetThatCannotBeMadeAtThePowerOfTwoIsMadeAtTheScreenSizeFromThenOn) {
    MAppModel* m = playing();
    ASSERT_NE(m, nullptr);
    platform::testing::d3d9_limit_texture_size(device(), 1500);
    device()->BeginScene();
    m->Draw();
    device()->EndScene();
    int32_t w = 0, h = 0;
    GetRenderTargetSize(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    ASSERT_TRUE(view()->GetSharedFrame().IsValid());
    EXPECT_EQ(view()->GetSharedFrame().GetBufferWidth(), 1280u);
    // After a loss the frame is made again straight at the screen size.
    view()->GetSharedFrame().DestroyOffscreenFrame();
    platform::testing::d3d9_limit_texture_size(device(), 0);
    device()->BeginScene();
    m->Draw();
    device()->EndScene();
    EXPECT_EQ(view()->GetSharedFrame().GetBufferWidth(), 1280u);
}

TEST_F(DrawTest, AModelAtAlphaZeroTouchesNoDeviceStateAndADrawPutsBackWhatItSets) {
    MAppModel* m = playing();
    ASSERT_NE(m, nullptr);
    IDirect3DDevice9Ex* d = device();
    // Unusual values, so that a state left at the draw's own shows.
    for (DWORD stage = 0; stage < 2; ++stage) {
        d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
        d->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 4);
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_DESTALPHA);
    d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVDESTALPHA);

    const platform::d3d9::device_state_t before = platform::d3d9::state_of(d);
    m->SetAlpha(0.0f);
    d->BeginScene();
    m->Draw();
    d->EndScene();
    EXPECT_TRUE(platform::d3d9::state_of(d) == before)
        << platform::d3d9::describe_difference(before, platform::d3d9::state_of(d));
    EXPECT_FALSE(view()->GetSharedFrame().IsValid());

    m->SetAlpha(1.0f);
    d->BeginScene();
    m->Draw();
    d->EndScene();
    EXPECT_TRUE(view()->GetSharedFrame().IsValid());
    const platform::d3d9::device_state_t& after = platform::d3d9::state_of(d);
    for (DWORD stage = 0; stage < 2; ++stage) {
        for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_MAXANISOTROPY,
                                      D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
            EXPECT_EQ(after.sampler[stage][s], before.sampler[stage][s]) << "stage " << stage << " sampler " << s;
    }
    for (D3DRENDERSTATETYPE s : {D3DRS_ALPHABLENDENABLE, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA,
                                 D3DRS_DESTBLENDALPHA, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE})
        EXPECT_EQ(after.render[s], before.render[s]) << "render state " << s;
    EXPECT_EQ(after.render_target, before.render_target);
}

TEST_F(DrawTest, ThePlacementMovesTheModelAboutItsPivotAndTheDrawMatrixGoesBack) {
    MAppModel* m = playing();
    ASSERT_NE(m, nullptr);
    float model[16];
    std::memcpy(model, m->GetModelMatrix()->GetArray(), sizeof model);
    // Pivot (0, 0) at the screen's centre: where the model matrix puts it.
    m->SetPosition(640.0f, 360.0f);
    float draw[16];
    m->ComputeDrawMatrix(draw);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(draw[i], model[i], 1e-6) << i;
    // A quarter turn, doubled, with the pivot 64 px right of the origin and
    // the position 128 px right of the centre. The view is 2 units wide over
    // 1280 px and 1.125 units tall over 720 px (y upwards).
    m->SetPivot(64.0f, 0.0f);
    m->SetScale(2.0f, 2.0f);
    m->SetRotation(static_cast<float>(M_PI / 2));
    m->SetPosition(768.0f, 360.0f);
    m->ComputeDrawMatrix(draw);
    // The model origin: moved to (-0.1, 0), doubled, turned to (0, -0.2), moved by 0.2 to the right.
    EXPECT_NEAR(draw[12], 0.2f, 1e-5);
    EXPECT_NEAR(draw[13], -0.2f, 1e-5);
    // The model's x axis turns to y: one unit along x becomes two along y.
    EXPECT_NEAR(draw[0], 0.0f, 1e-5);
    EXPECT_NEAR(draw[1], 2.0f * model[0], 1e-5);
    // Drawing leaves the model matrix as it found it.
    device()->BeginScene();
    m->Draw();
    device()->EndScene();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m->GetModelMatrix()->GetArray()[i], model[i]) << i;
}

TEST_F(DrawTest, HitAreaRectanglesAreInBackBufferPixelsWithTheirOffsetAndScale) {
    screen(1920, 1080);
    mdl3w::model_setting_file s = morph2d_test::demo_setting(false);
    mdl3w::setting_motion idle;
    idle.file = "hina/motions/idle_00.motion.json";
    s.motions = std::vector<std::pair<std::string, std::vector<mdl3w::setting_motion>>>{{"Idle", {idle}}};
    s.hit_areas = std::vector<mdl3w::setting_hit_area>{{"ArtMesh_Body", "Body", {}, {}, {}, {}},
                                                       {"ArtMesh_Body", "Moved", 10.0f, -4.0f, {}, {}},
                                                       {"ArtMesh_Body", "Wide", {}, {}, 2.0f, 0.5f},
                                                       {"ArtMesh_Nowhere", "Missing", {}, {}, {}, {}}};
    write_setting("h.morph.json", s);
    MAppModel* m = load("h.morph.json");
    ASSERT_NE(m, nullptr);
    // The model's origin at the screen's centre (the position counts from
    // the top-left corner).
    m->SetPosition(960.0f, 540.0f);
    m->PlayMotionByName("Idle", 2);
    registry()->OnUpdate(0.001);
    registry()->OnUpdate(0.001);

    float l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(m->GetHitAreaRect("Body", &l, &t, &r, &b));
    // The body spans x -0.25..0.25 and y 0.5 (down) to about -0.05 in model
    // units; the view is 2 units over 1920 px and its y is scaled by 16:9.
    EXPECT_NEAR(l, 960.0f - 0.25f * 960.0f, 0.5f);
    EXPECT_NEAR(r, 960.0f + 0.25f * 960.0f, 0.5f);
    EXPECT_NEAR(b, 540.0f + 0.5f * 960.0f, 0.5f);
    EXPECT_LT(t, b);
    float ml = 0, mt = 0, mr = 0, mb = 0;
    ASSERT_TRUE(m->GetHitAreaRect("Moved", &ml, &mt, &mr, &mb));
    // Display scale 1.5: 10 becomes 15 px, -4 becomes -6 px.
    EXPECT_NEAR(ml - l, 15.0f, 1e-3);
    EXPECT_NEAR(mr - r, 15.0f, 1e-3);
    EXPECT_NEAR(mt - t, -6.0f, 1e-3);
    float wl = 0, wt = 0, wr = 0, wb = 0;
    ASSERT_TRUE(m->GetHitAreaRect("Wide", &wl, &wt, &wr, &wb));
    EXPECT_NEAR(wr - wl, 2.0f * (r - l), 1e-3);
    EXPECT_NEAR((wl + wr) / 2, (l + r) / 2, 1e-3);
    EXPECT_NEAR(wb - wt, 0.5f * (b - t), 1e-3);
    EXPECT_FALSE(m->GetHitAreaRect("Missing", &l, &t, &r, &b));
    EXPECT_FALSE(m->GetHitAreaRect("Absent", &l, &t, &r, &b));
    m->SetAlpha(0.5f);
    registry()->OnUpdate(0.01);
    EXPECT_FALSE(m->GetHitAreaRect("Body", &l, &t, &r, &b));
}

TEST_F(DrawTest, AHitAreaOnADrawableWithoutVerticesHasNoRectangle) {
    // The demo description with one more mesh that has no vertices.
    std::string text = morph2d_test::read_text(morph2d_test::demo_model_folder() + "hina/hina.mdl3.txt");
    text.replace(text.find("group slots=8"), std::string("group slots=8").size(),
                 "mesh ArtMesh_Empty parent_part=0 texture=0\nkeyform opacity=1 draw_order=500\ngroup slots=9");
    text += "object mesh 8\n";
    mdl3w::model description;
    int version = 4;
    std::string error;
    ASSERT_TRUE(mdl3w::parse_description(text, description, version, error)) << error;
    folder.write("hina/empty.mdl3", mdl3w::write(description, version, false).bytes);
    mdl3w::model_setting_file s = morph2d_test::demo_setting(false);
    s.mdl = "hina/empty.mdl3";
    s.hit_areas = std::vector<mdl3w::setting_hit_area>{{"ArtMesh_Empty", "Empty", {}, {}, {}, {}}};
    write_setting("e.morph.json", s);
    MAppModel* m = load("e.morph.json");
    if (!m) GTEST_SKIP() << "the Core refuses a mesh without vertices: " << take_log();
    ASSERT_GE(m->GetModel()->GetDrawableIndex(MorphFramework::GetIdRegistry()->GetId("ArtMesh_Empty")), 0);
    float l = 0, t = 0, r = 0, b = 0;
    EXPECT_FALSE(m->GetHitAreaRect("Empty", &l, &t, &r, &b));
    EXPECT_FALSE(m->HitTest("Empty", 0.0f, 0.0f));
}

TEST_F(DrawTest, TheViewMapsTheDisplayAreaAndAnEmptyAreaLeavesItsMatrices) {
    const float* d = view()->GetDeviceToScreen()->GetArray();
    // 1280 x 720: a pixel maps to ((x - 640) / 640, -(y - 360) / 640).
    EXPECT_FLOAT_EQ(d[0], 2.0f / 1280.0f);
    EXPECT_FLOAT_EQ(d[5], -2.0f / 1280.0f);
    EXPECT_FLOAT_EQ(d[12], -1.0f);
    EXPECT_FLOAT_EQ(d[13], 0.5625f);
    MorphViewMatrix* v = view()->GetViewMatrix();
    EXPECT_FLOAT_EQ(v->GetScreenLeft(), -1.0f);
    EXPECT_FLOAT_EQ(v->GetScreenRight(), 1.0f);
    EXPECT_FLOAT_EQ(v->GetScreenBottom(), -0.5625f);
    EXPECT_FLOAT_EQ(v->GetScreenTop(), 0.5625f);
    EXPECT_FLOAT_EQ(v->GetMaxScale(), 4.0f);

    float kept[16];
    std::memcpy(kept, d, sizeof kept);
    dunvel::startup::AppState().content_rect.right = dunvel::startup::AppState().content_rect.left;
    dunvel::settings::Settings().ScreenWidth = 640;
    view()->Initialize();
    EXPECT_EQ(std::memcmp(kept, view()->GetDeviceToScreen()->GetArray(), sizeof kept), 0);
    EXPECT_FLOAT_EQ(v->GetScreenRight(), 1.0f);
}

TEST_F(DrawTest, TheSpriteQuadFollowsTheScreenOfEachDraw) {
    Morph2DSprite* sprite = view()->GetSprite();
    ASSERT_NE(sprite, nullptr);
    sprite->Render(nullptr, 1280, 720, nullptr);
    const float* v = sprite->GetVertices();
    // Half-pixel edges: left -640.5 / 640, right 639.5 / 640, top -359.5 / 360, bottom 360.5 / 360.
    const std::vector<float> at1280 = {-640.5f / 640, -359.5f / 360, 0, 0, 639.5f / 640, -359.5f / 360, 1, 0,
                                       -640.5f / 640, 360.5f / 360,  0, 1, 639.5f / 640, 360.5f / 360,  1, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(v[i], at1280[i]) << i;

    // The screen changes (a new device mode); the same sprite over the same
    // rectangle is drawn for the new screen.
    set_screen(1920, 1080);
    sprite->Render(nullptr, 1920, 1080, nullptr);
    EXPECT_FLOAT_EQ(v[0], -960.5f / 960);
    EXPECT_FLOAT_EQ(v[4], (1280.0f - 0.5f - 960.0f) / 960);
    EXPECT_FLOAT_EQ(v[1], -539.5f / 540);
    EXPECT_FLOAT_EQ(v[9], (720.0f + 0.5f - 540.0f) / 540);
    // Nothing for an empty target.
    sprite->Render(nullptr, 0, 1080, nullptr);
    EXPECT_FLOAT_EQ(v[0], -960.5f / 960);
}

TEST_F(DrawTest, ATextureSharedByTwoModelsIsOneEngineTextureWithTwoIds) {
    MAppModel* a = load("hina.morph.json");
    MAppModel* b = load("hina.morph.json");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    MAppTextureManager* textures = MAppAllocator::GetInstance()->GetTextureManager();
    ASSERT_EQ(textures->GetCount(), 2);
    const uint64_t ida = a->GetBoundTextureIds()[0], idb = b->GetBoundTextureIds()[0];
    EXPECT_EQ(ida + 1, idb);
    D3DTexture* shared = textures->GetEngineTexture(0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(textures->GetEngineTexture(1), shared);
    EXPECT_EQ(shared->refcount, 2);
    EXPECT_EQ(textures->GetRecord(0)->width, 64);
    textures->ReleaseTexture(ida);
    EXPECT_EQ(shared->refcount, 1);
    EXPECT_EQ(textures->Find(ida), -1);
    EXPECT_EQ(textures->Find(idb), 0);
    textures->ReleaseTexture(12345);
    EXPECT_EQ(textures->GetCount(), 1);
    // A file that gives no texture is said and registers nothing.
    take_log();
    EXPECT_EQ(textures->CreateTexture(path_of("hina/nothing.png").c_str(), 1), nullptr);
    EXPECT_NE(take_log().find("Texture Load Error : "), std::string::npos);
    EXPECT_EQ(textures->GetLastId(), idb);
}

}  // namespace
