/*
 * Runs the device helpers against the fixture's device: scoped state guards, colour fills, render
 * target switches, the cached transforms and the screen transform. A test calls a helper, then
 * reads the outcome back from the device state, from the last entry of the null backend's draw
 * log, or from the values cached in the application object. The final test stands outside the
 * fixture and covers the helpers' behaviour when no device exists.
 */
#include "device/d3d_helpers.h"

#include "device/d3d_app.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class D3DHelpersTest : public dunvel::testing_support::d3d_app_test {
protected:
    const platform::d3d9::device_state_t& state() { return platform::d3d9::state_of(device()); }
    platform::d3d9::null_backend_t& backend() {
        // The cast is to a reference, so a backend of another type throws std::bad_cast here
        // instead of giving a null pointer.
        return dynamic_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }
    // Copies the four corner vertices out of the newest log entry. Something must have been drawn
    // first, since back() needs a log that is not empty, and that draw must hold at least four
    // ColorVertex.
    std::vector<ColorVertex> last_fill() {
        const auto& record = backend().log.back();
        std::vector<ColorVertex> quad(4);
        std::memcpy(quad.data(), record.vertices.data(), sizeof(ColorVertex) * 4);
        return quad;
    }
};

TEST_F(D3DHelpersTest, NestedGuardsRestoreToTheOutermostValue) {
    // The starting values differ from those the guards set below, so a missing restore would show.
    device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    {
        RenderStateGuard<D3DRS_CULLMODE> outer(D3DCULL_NONE);
        SamplerStateGuard<D3DSAMP_MAGFILTER> filter(D3DTEXF_LINEAR);
        EXPECT_EQ(state().render[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
        EXPECT_EQ(state().sampler[0][D3DSAMP_MAGFILTER], static_cast<DWORD>(D3DTEXF_LINEAR));
        {
            RenderStateGuard<D3DRS_CULLMODE> inner(D3DCULL_CW);
            EXPECT_EQ(state().render[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_CW));
        }
        // The inner guard puts back the value it found, D3DCULL_NONE, and not the D3DCULL_CCW from
        // before the outer guard.
        EXPECT_EQ(state().render[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    }
    EXPECT_EQ(state().render[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(state().sampler[0][D3DSAMP_MAGFILTER], static_cast<DWORD>(D3DTEXF_POINT));
}

TEST_F(D3DHelpersTest, GuardWhoseReadFailsStillSetsButRestoresNothing) {
    device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // With the read failing, the guard has no old value to keep: it stays unarmed, still sets
    // D3DCMP_ALWAYS, and its destructor leaves that in place.
    platform::testing::d3d9_fail_read(device(), platform::testing::d3d9_read::render_state, D3DRS_ZFUNC);
    {
        RenderStateGuard<D3DRS_ZFUNC> guard(D3DCMP_ALWAYS);
        EXPECT_FALSE(guard.armed);
        EXPECT_EQ(state().render[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_ALWAYS));
    }
    EXPECT_EQ(state().render[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_ALWAYS));

    // The same rule for a texture stage: the guard cannot learn what was bound, so its texture is
    // still on stage 0 after the scope ends.
    platform::testing::d3d9_fail_read(device(), platform::testing::d3d9_read::texture, platform::testing::d3d9_any, 0);
    D3DTexture* texture = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture), S_OK);
    {
        TextureStageGuard guard(texture->texture);
        EXPECT_EQ(state().textures[0], texture->texture);
    }
    EXPECT_EQ(state().textures[0], texture->texture);
    platform::testing::d3d9_clear_read_failures(device());
    // Stage 0 still holds the texture because nothing was restored, so it is unbound before the
    // test gives up its own reference.
    device()->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(D3DHelpersTest, StreamGuardPutsTheBufferBack) {
    IDirect3DVertexBuffer9 *a = nullptr, *b = nullptr;
    // 280 bytes are ten vertices of 28 bytes. Binding at offset 28 starts at the second one, which
    // tells the restored offset from the guard's 0.
    ASSERT_EQ(device()->CreateVertexBuffer(280, 0, TVertex_FVF, D3DPOOL_SYSTEMMEM, &a, nullptr), S_OK);
    ASSERT_EQ(device()->CreateVertexBuffer(280, 0, TVertex_FVF, D3DPOOL_SYSTEMMEM, &b, nullptr), S_OK);
    device()->SetStreamSource(0, a, 28, 28);
    {
        StreamSourceGuard guard(b, 0, 20);
        EXPECT_EQ(state().streams[0].buffer, b);
    }
    EXPECT_EQ(state().streams[0].buffer, a);
    EXPECT_EQ(state().streams[0].offset, 28u);
    device()->SetStreamSource(0, nullptr, 0, 0);
    a->Release();
    b->Release();
}

TEST_F(D3DHelpersTest, ColorFillCoversTheBackBufferOrTheRectangleAsGiven) {
    ASSERT_EQ(device()->BeginScene(), S_OK);
    ASSERT_EQ(D3D_ColorFill(nullptr, 0x80112233u), S_OK);
    auto q = last_fill();
    // Corner 0 is the top left and corner 3 the bottom right. Without a rectangle the quad is
    // moved by half a pixel, 1280 - 0.5 = 1279.5, because Direct3D 9 puts pixel centres on whole
    // coordinates.
    EXPECT_EQ(q[0].x, -0.5f);
    EXPECT_EQ(q[0].y, -0.5f);
    EXPECT_EQ(q[3].x, 1279.5f);
    EXPECT_EQ(q[3].y, 719.5f);
    EXPECT_EQ(q[1].diffuse, 0x80112233u);
    EXPECT_EQ(backend().log.back().state->fvf, ColorVertex_FVF);

    // A rectangle from the caller gets no half-pixel shift: 0 and 100 arrive unchanged.
    const RECT r{0, 0, 100, 100};
    ASSERT_EQ(D3D_ColorFillRect(&r, 0xFF000000u), S_OK);
    q = last_fill();
    EXPECT_EQ(q[0].x, 0.0f);
    EXPECT_EQ(q[3].x, 100.0f);
    EXPECT_EQ(q[3].y, 100.0f);
    device()->EndScene();
}

TEST_F(D3DHelpersTest, RenderTargetSwitchRereadsTheViewport) {
    D3DTexture* target = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(256, 128, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
              S_OK);
    // Direct3D 9 resets the viewport to the whole of a new target, so the cached copy must follow:
    // 256 x 128 here, and the back buffer's 1280 x 720 after a null target.
    ASSERT_EQ(D3D_SetRenderTarget(target), S_OK);
    EXPECT_EQ(app().viewport.Width, 256u);
    EXPECT_EQ(app().viewport.Height, 128u);
    ASSERT_EQ(D3D_SetRenderTarget(nullptr), S_OK);
    EXPECT_EQ(app().viewport.Width, 1280u);
    EXPECT_EQ(app().viewport.Height, 720u);
    target->Release();
}

TEST_F(D3DHelpersTest, OnlyWorldViewAndProjectionAreCached) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1.0f, 2.0f, 3.0f);
    // A texture matrix goes through to the device but must leave the cached world and view
    // matrices at identity.
    app().SetTransform(D3DTS_TEXTURE0, &m);
    EXPECT_EQ(std::memcmp(&state().transform[D3DTS_TEXTURE0], &m, sizeof m), 0);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&app().world()));
    EXPECT_TRUE(D3DXMatrixIsIdentity(&app().view()));
    app().SetTransform(D3DTS_WORLD, &m);
    // The translation lies in the fourth row, so _42 is the y of 2 and _43 the z of 3.
    EXPECT_EQ(app().world()._42, 2.0f);
    EXPECT_EQ(dunvel::graphic_services::d3d().world._43, 3.0f);
}

TEST_F(D3DHelpersTest, ScreenTransformMapsTheLookAtPointToTheViewportCentre) {
    app().SetViewport({0, 0, 1280, 720, 0.0f, 1.0f});
    // Half of the 90 degree angle has a cotangent of 1, so the pixel scale comes out as half the
    // viewport height, 720 / 2 = 360.
    D3D_SetPerspective(static_cast<float>(M_PI / 2), 1280.0f / 720.0f, 1.0f, 100.0f);
    D3D_SetViewLookAt({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    // Comes after the viewport, projection and view are set, since the matrix checked below
    // combines all three.
    D3D_UpdateScreenTransform();
    EXPECT_EQ(app().perspective[2], 1.0f);
    EXPECT_EQ(app().projection()._34, 1.0f);
    EXPECT_EQ(std::memcmp(&state().transform[D3DTS_PROJECTION], &app().projection(), sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(app().view_direction.z, 1.0f);
    EXPECT_NEAR(app().pixel_scale, 360.0f, 1e-3);

    D3DXVECTOR3 origin(0, 0, 0), screen;
    D3DXVec3TransformCoord(&screen, &origin, &app().view_projection_viewport);
    EXPECT_NEAR(screen.x, 640.0f, 1e-3);
    EXPECT_NEAR(screen.y, 360.0f, 1e-3);
    D3DXVECTOR3 up(0, 1, 0);
    D3DXVec3TransformCoord(&screen, &up, &app().view_projection_viewport);
    EXPECT_LT(screen.y, 360.0f);  // up is up on screen

    D3DXMATRIX product;
    // A matrix times its inverse is the identity up to rounding. A failing cell prints its row and
    // column.
    D3DXMatrixMultiply(&product, &app().view_projection_viewport, &app().view_projection_viewport_inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-4) << r << c;
    EXPECT_NE(app().view_projection_viewport_determinant, 0.0f);
}

TEST(D3DHelpersNoDeviceTest, HelpersWithoutADeviceGiveEFail) {
    EXPECT_EQ(D3D_SetRenderTarget(nullptr), E_FAIL);
    EXPECT_EQ(D3D_ColorFill(nullptr, 0), E_FAIL);
    // These two calls have no result checked; getting past them without a device is the test.
    D3D_SetPerspective(1.0f, 1.0f, 1.0f, 10.0f);
    D3D_UpdateScreenTransform();
}

}  // namespace
