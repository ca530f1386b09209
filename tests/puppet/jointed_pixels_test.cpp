// Jointed figures drawn on a headless OpenGL device: the stencil pass keeps a
// silhouette to one fill, the sub and mul blends against a known background,
// the device state put back, and golden images of the demo walker in 2D and
// 3D placement. Every test skips, saying why, where no headless OpenGL exists.
#include "puppet/articulated/articulated.h"

#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "jointed_fixture.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace jointed_pixels_test {

using namespace dunvel;
using namespace jointed_fixture;
using articulated::CArticulated;
using articulated::CExternalTransformRenderPreprocess3D;
using platform::testing::rgba_image;

// Runs against the real OpenGL backend, with process-wide caches and state reset both before and
// after each test, so that one test's figures and textures can't reach the next.
class JointedPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp here and the test body doesn't run, but TearDown still
        // does. It therefore has to work with no device made and no figures.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        articulated::shared::ResetCaches();
        articulated::detail::ResetProcessState();
        ASSERT_TRUE(testing_support::make_pixel_device(160, 96, true));
        // Borrowed from the app: TearDown destroys the app and never releases this pointer, so it
        // mustn't be used after that.
        d = D3DApp::instance()->device;
        // Direct3D 9 starts with lighting on, which would ignore the plain vertex colours of the
        // wall drawn in the 3D test.
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    void TearDown() override {
        // The handles go first, since figures still held here would outlive the caches and the
        // device that are torn down next.
        figures.clear();
        articulated::shared::ResetCaches();
        articulated::detail::ResetProcessState();
        D3DApp::Destroy();
        graphic_services::reset();
    }

    void clear(D3DCOLOR colour) { d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour, 1.0f, 0); }

    // Draws the figure through a context over its own bounds.
    static void draw(CArticulated& f, const articulated::LayerList& layers = {}) {
        // Only a 3D figure gets a camera. The same one goes to GetBounds and to the context, so
        // the rectangle and the drawing agree; a 2D figure passes null and nullopt.
        const std::optional<articulated::CameraParam> cam =
            f.mode3D ? std::optional(articulated::BuildCameraParam()) : std::nullopt;
        const auto b = f.GetBounds(cam ? &*cam : nullptr, layers);
        CExternalTransformRenderPreprocess3D context(cam, 128, b.left, b.top, b.right, b.bottom);
        f.Render(context, layers);
    }

    // Starts the figure's own current animation from time 0. On failure it records the error and
    // returns a null handle, so a caller that can go on should test the result before using it.
    CArticulated::Handle make(const char* name, float x, float y) {
        auto f = CArticulated::Create(name);
        EXPECT_NE(f, nullptr);
        if (!f) return f;
        EXPECT_TRUE(f->Play({f->currentPack, f->currentAnimation}, true, 0.0));
        f->position = D3DXVECTOR3(x, y, 0.5f);
        // Keeps the figure alive until TearDown even when the caller's handle ends with its loop
        // pass.
        figures.push_back(f);
        return f;
    }

    rgba_image frame() { return platform::testing::d3d9_read_render_target(d); }
    static const uint8_t* at(const rgba_image& image, unsigned x, unsigned y) {
        // Four bytes a pixel, rows from the top: (50, 48) in a 160 wide image is (48 x 160 + 50) x
        // 4 = byte 30920. x and y must lie inside the image, and the pointer is good only while
        // the image lives.
        return &image.pixels[(size_t{y} * image.width + x) * 4];
    }

    void use_demo_project() {
        const std::filesystem::path from = std::filesystem::path(DV_FIXTURES) / ".." / ".." / "content" / "demo" /
                                           "articulated";
        // Without an overwrite option the copy throws on a file that already exists, so this
        // belongs before anything else is written to the folder.
        std::filesystem::copy(from, folder.folder().path() / "articulated", std::filesystem::copy_options::recursive);
    }

    void camera() {
        D3DApplication& app = graphic_services::d3d();
        app.eye = D3DXVECTOR3(0.0f, 1.5f, -6.0f);
        app.at = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&app.view, &app.eye, &app.at, &up);
        // The aspect must match the 160 x 96 target made in SetUp. The eye is at z -6 looking
        // towards +z, so a smaller z is nearer.
        D3DXMatrixPerspectiveFovLH(&app.projection, D3DX_PI / 4, 160.0f / 96.0f, 0.5f, 50.0f);
        // The app and the device each hold their own matrices. The wall is drawn straight through
        // the device and depends on these calls.
        d->SetTransform(D3DTS_VIEW, &app.view);
        d->SetTransform(D3DTS_PROJECTION, &app.projection);
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        d->SetTransform(D3DTS_WORLD, &world);
    }

    testsupport::data_folder folder;
    IDirect3DDevice9Ex* d = nullptr;
    std::vector<CArticulated::Handle> figures;
};

TEST_F(JointedPixels, SilhouetteFillsOverlappingPartsOnceAndTheDeviceIsPutBack) {
    EXPECT_EQ(articulated::detail::StencilMask(), 255u);  // the GL backend's D24S8
    // Two white 32 x 32 parts overlapping by 16 pixels.
    write_project(folder, "pair", part("a", 0) + part("b", 1), anime("go", 10, shown("a", "white") + shown("b", "white", 16.0f)));
    clear(0xFF000000);
    const auto f = make("pair", 60.0f, 48.0f);
    f->silhouetteColour = 0x80FF0000;
    // Taken after the clear and after make, so the comparison covers the draw alone.
    const auto before = platform::d3d9::state_of(d);
    draw(*f);
    EXPECT_TRUE(platform::d3d9::state_of(d) == before)
        << platform::d3d9::describe_difference(before, platform::d3d9::state_of(d));
    const rgba_image image = frame();
    const uint8_t* one = at(image, 50, 48);      // the first part alone
    const uint8_t* both = at(image, 70, 48);     // where they overlap
    const uint8_t* outside = at(image, 60, 31);  // inside the clear rectangle, just above the parts
    // Half-opaque red over black gives about 128. A second fill of the overlap would bring it to
    // about 192, which the next check on the overlap would catch.
    EXPECT_NEAR(one[0], 128, 3);
    EXPECT_EQ(one[1], 0);
    EXPECT_NEAR(both[0], one[0], 1) << "the overlap is filled once";
    EXPECT_EQ(outside[0], 0);
}

TEST_F(JointedPixels, SubtractAndMultiplyAgainstAKnownBackground) {
    write_project(folder, "blends", part("s", 0, "sub") + part("m", 1, "mul"),
                  anime("go", 10, shown("s", "white", -30.0f) + shown("m", "red", 30.0f)));
    // Mid grey leaves room for both results to show: on black, subtracting and multiplying would
    // give 0 whatever was drawn.
    clear(0xFF808080);
    const auto f = make("blends", 80.0f, 48.0f);
    draw(*f);
    const rgba_image image = frame();
    const uint8_t* sub = at(image, 50, 48);
    const uint8_t* mul = at(image, 110, 48);
    const uint8_t* grey = at(image, 80, 10);
    // The figure stands at x 80, so the parts centre on 50 and 110. Subtracting 255 from 128 stops
    // at 0 instead of wrapping round.
    EXPECT_NEAR(sub[0], 0, 2);  // grey - white
    EXPECT_NEAR(sub[1], 0, 2);
    EXPECT_NEAR(mul[0], 128, 2);  // grey x red
    EXPECT_NEAR(mul[1], 0, 2);
    EXPECT_NEAR(grey[0], 128, 2);
}

TEST_F(JointedPixels, DemoWalkerIn2D) {
    use_demo_project();
    clear(0xFF203040);
    const struct {
        float x;
        double time;
        bool mirrored;
    } poses[] = {{30.0f, 0.0, false}, {80.0f, 0.5, false}, {130.0f, 0.5, true}};
    for (const auto& p : poses) {
        const auto f = make("demo", p.x, 40.0f);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->Play(f->FindAnimation("walk"), true, p.time));
        f->scale = D3DXVECTOR2(0.3f, 0.3f);
        f->flipH = p.mirrored;
        // Scale and flip are assigned straight to the fields after Play, so the flag is raised by
        // hand to have the matrix built from them.
        f->matrixDirty = true;
        draw(*f);
    }
    testing_support::expect_like_golden(frame(), "jointed_walker_2d.png");
}

TEST_F(JointedPixels, DemoWalkerIn3DWithSilhouetteAndBehindAWall) {
    use_demo_project();
    camera();
    clear(0xFF203040);
    // A wall quad in front of the right-hand figure, writing depth.
    struct {
        float x, y, z;
        D3DCOLOR c;
    } wall[4] = {{1.0f, 0.0f, -1.0f, 0xFF607080},
                 {1.0f, 1.2f, -1.0f, 0xFF607080},
                 {3.0f, 0.0f, -1.0f, 0xFF607080},
                 {3.0f, 1.2f, -1.0f, 0xFF607080}};
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // Drawn before the figures, because they're tested against the depth it leaves. The stride is
    // 16 bytes, three floats and a colour, and must keep matching the vertex format set above.
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof wall[0]);
    const struct {
        float x;
        D3DCOLOR silhouette;
    } figures3d[] = {{-2.0f, 0}, {0.0f, 0xC0FFD020}, {2.0f, 0}};
    // Seen from the eye, the figure at x 2, z 0 crosses the wall's plane at x 1.67, inside its 1
    // to 3, so the wall hides its lower part. The other two stand clear of it.
    for (const auto& p : figures3d) {
        const auto f = make("demo", 0.0f, 0.0f);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->Play(f->FindAnimation("walk"), true, 0.5));
        f->SetAnchor3D(p.x, 0.0f, 0.0f);
        f->SetSize3D(0.5f, 0.5f);
        f->silhouetteColour = p.silhouette;
        draw(*f);
    }
    testing_support::expect_like_golden(frame(), "jointed_walker_3d.png");
}

}  // namespace jointed_pixels_test
