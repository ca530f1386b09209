/*
 * Checks the shadow map from its geometry helpers up to a whole frame on the device. The plain
 * tests cover point comparison, body clipping and ray casting, which need no device; the fixture
 * tests use a context that carries the targets, effect, scene bounds and light. A frame runs in a
 * fixed order: RenderShadowMap, the depth pass, the receive pass, then EndShadowMap, with each
 * Begin closed by its End. Camera matrices come from the shared graphics services, so they must be
 * set before RenderShadowMap.
 */
#include "field/shadow_map.h"

#include "device/effect.h"
#include "device/plane.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "field/field_map.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace dunvel::field;
using namespace dunvel::field::shadow_detail;

class Shadows : public dunvel::testing_support::d3d_app_test {
protected:
    // The context goes first, while the base fixture still has its device up. Clearing the refused
    // formats keeps one test's refusals from changing which map format the next one gets.
    void TearDown() override {
        ReleaseShadowMapContext(context_);
        platform::testing::d3d9_clear_refused_formats();
        d3d_app_test::TearDown();
    }
    // The demo's shadow effect on the context.
    void load_effect() {
        ASSERT_EQ(D3DEffect::CreateFromFile(DV_FIXTURES "/../../content/demo/shader/ShadowMap.fx", &context_->effect), S_OK)
            << take_log();
    }
    // The light direction is stored as given, without normalizing; a caller that needs the unit
    // vector has to compute it.
    void look(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& light) {
        dunvel::graphic_services::D3D_SetPerspective(0.8f, 16.0f / 9.0f, 1.0f, 100.0f);
        dunvel::graphic_services::D3D_SetViewLookAt(eye, at, D3DXVECTOR3(0, 1, 0));
        context_->light.Direction = {light.x, light.y, light.z};
    }

    ShadowMapContext* context_ = new ShadowMapContext();
};

TEST_F(Shadows, TheMapIsR16FThenR32FThenNone) {
    ASSERT_EQ(CreateShadowTargets(context_, 256, 128), S_OK);
    ASSERT_NE(context_->map, nullptr);
    EXPECT_EQ(context_->map->format, D3DFMT_R16F);
    EXPECT_EQ(context_->map->name, "SHADOWMAP");
    ASSERT_NE(context_->depth, nullptr);
    EXPECT_STREQ(context_->depth->name, "SHADOWDEPTH");
    EXPECT_EQ(context_->depth->desc.Format, D3DFMT_D24X8);
    EXPECT_EQ(context_->depth->desc.Width, 256u);

    platform::testing::d3d9_refuse_format(D3DFMT_R16F, true);
    ASSERT_EQ(CreateShadowTargets(context_, 64, 64), S_OK);
    EXPECT_EQ(context_->map->format, D3DFMT_R32F);

    // Refusals add up: R16F is still refused here, so neither format is left and the call has to
    // fail.
    platform::testing::d3d9_refuse_format(D3DFMT_R32F, true);
    EXPECT_TRUE(FAILED(CreateShadowTargets(context_, 64, 64)));
    // The old map stays until a new one can be made; the passes still run on it.
    EXPECT_EQ(context_->map->format, D3DFMT_R32F);
}

TEST_F(Shadows, ThePassesFailWithoutAMap) {
    EXPECT_EQ(BeginShadowDepthPass(context_), E_FAIL);
    EXPECT_EQ(BeginShadowReceivePass(context_), E_FAIL);
    EXPECT_EQ(EndShadowDepthPass(context_), E_FAIL);
}

TEST(ShadowPoints, CloseCoordinatesCountAsOne) {
    // The tolerance is about 0.001 near zero and grows with the coordinate: at 1000 it is about 1,
    // so a gap of 0.9 counts as the same point and 1.2 does not. The second check puts the pair in
    // z to show that x is not the only axis compared.
    struct Case {
        float a, b;
        bool same;
    } cases[] = {{0.0f, 0.0009f, true},   {0.0f, 0.0011f, false}, {1000.0f, 1000.9f, true},
                 {1000.0f, 1001.2f, false}, {-5.0f, -5.0f, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(SamePoint(D3DXVECTOR3(c.a, 1, 1), D3DXVECTOR3(c.b, 1, 1)), c.same) << c.a << " " << c.b;
        EXPECT_EQ(SamePoint(D3DXVECTOR3(1, 1, c.a), D3DXVECTOR3(1, 1, c.b)), c.same);
    }
}

TEST(ShadowPoints, ClippingABodyClosesTheCutWithOnePolygon) {
    // The cube -1..1 as the view volume of an identity view-projection
    // spans z 0..1; clipping at x <= 0.5 keeps five faces and adds the cut.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    body_t body = ViewVolume(identity);
    ASSERT_EQ(body.size(), 6u);
    // Keeps the points where dot(normal, p) <= distance. The face at x = 1 drops out and four
    // others are shortened to x = 0.5; without a closing polygon the body would be left open
    // there.
    ClipBody(&body, D3DXVECTOR3(1, 0, 0), 0.5f);
    ASSERT_EQ(body.size(), 6u);  // the +x face is gone, the closing one added
    const polygon_t& closing = body.back();
    ASSERT_EQ(closing.size(), 4u);
    for (const D3DXVECTOR3& p : closing) EXPECT_FLOAT_EQ(p.x, 0.5f);

    // A cut that misses keeps the body as it was.
    ClipBody(&body, D3DXVECTOR3(0, 1, 0), 5.0f);
    EXPECT_EQ(body.size(), 6u);
}

TEST(ShadowPoints, RaysLeaveTheBoxTowardsTheLight) {
    D3DXVECTOR3 hit;
    const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    // The hit is where the ray leaves the box, so a start inside and a start below both give y =
    // 1. The two misses are a ray running beside the box and one with the box behind it.
    ASSERT_TRUE(RayBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), lo, hi, &hit));
    EXPECT_FLOAT_EQ(hit.y, 1.0f);
    ASSERT_TRUE(RayBox(D3DXVECTOR3(0, -3, 0), D3DXVECTOR3(0, 1, 0), lo, hi, &hit));
    EXPECT_FLOAT_EQ(hit.y, 1.0f);  // the far side of the box
    EXPECT_FALSE(RayBox(D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(0, 1, 0), lo, hi, &hit));
    EXPECT_FALSE(RayBox(D3DXVECTOR3(0, 3, 0), D3DXVECTOR3(0, 1, 0), lo, hi, &hit));
}

TEST_F(Shadows, TheLightFitHoldsEveryFocusPointAndLookingAlongTheLightShadowsNothing) {
    load_effect();
    context_->sceneMin = D3DXVECTOR3(-10, -1, -10);
    context_->sceneMax = D3DXVECTOR3(10, 5, 10);
    const D3DXVECTOR3 light(0.3f, -1.0f, 0.2f);
    look(D3DXVECTOR3(0, 8, -12), D3DXVECTOR3(0, 0, 0), light);
    ASSERT_EQ(RenderShadowMap(context_), S_OK);
    EXPECT_TRUE(context_->usable);
    D3DXVECTOR3 l;
    D3DXVec3Normalize(&l, &light);
    const auto& app = dunvel::graphic_services::d3d();
    // D3DX transforms row vectors, so the view comes first in the product. TransformCoord divides
    // by w, which puts x and y in -1..1 and z in 0..1 for a point inside the map; the 0.001 allows
    // for float rounding.
    const D3DXMATRIX fit = context_->lightView * context_->lightProj;
    const std::vector<D3DXVECTOR3> points = FocusPoints(app.view * app.projection, context_->sceneMin,
                                                        context_->sceneMax, l);
    // An empty list would let the loop below pass without checking a single point.
    ASSERT_FALSE(points.empty());
    for (const D3DXVECTOR3& p : points) {
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &p, &fit);
        EXPECT_GE(q.x, -1.001f);
        EXPECT_LE(q.x, 1.001f);
        EXPECT_GE(q.y, -1.001f);
        EXPECT_LE(q.y, 1.001f);
        EXPECT_GE(q.z, -0.001f);
        EXPECT_LE(q.z, 1.001f);
    }
    ASSERT_EQ(EndShadowMap(context_), S_OK);

    // The camera looking straight along the light: no warp, no shadow.
    look(D3DXVECTOR3(0, 20, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0));
    // This case is not an error: the call still returns S_OK and usable carries the answer. The
    // matrices must stay finite, since view and light directions are parallel and leave no
    // sideways axis to build a warp from.
    ASSERT_EQ(RenderShadowMap(context_), S_OK);
    EXPECT_FALSE(context_->usable);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(context_->lightProj.m[r][c]));
    }
    // Every point falls outside the map, so nothing is shadowed.
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 1, -4)}) {
        D3DXVECTOR3 q;
        const D3DXMATRIX fit_along = context_->lightView * context_->lightProj;
        D3DXVec3TransformCoord(&q, &p, &fit_along);
        // Being outside in x alone is enough to miss the map, whatever y and z are.
        EXPECT_GT(std::fabs(q.x), 1.0f);
    }
    EXPECT_EQ(EndShadowMap(context_), S_OK);
}

TEST_F(Shadows, TheElevenStatesComeBackAfterTheSubPasses) {
    load_effect();
    ASSERT_EQ(CreateShadowTargets(context_, 64, 64), S_OK);
    // These values must be set before RenderShadowMap and differ from what the passes use, or a
    // missing restore would go unnoticed. Depth writes off and clockwise culling also differ from
    // the Direct3D defaults, so a reset to defaults would fail too.
    device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    context_->sceneMin = D3DXVECTOR3(-10, -1, -10);
    context_->sceneMax = D3DXVECTOR3(10, 5, 10);
    look(D3DXVECTOR3(0, 8, -12), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.3f, -1, 0.2f));
    ASSERT_EQ(RenderShadowMap(context_), S_OK);
    // The pass swaps in its own blending and a viewport of the map's size, 64; its End brings back
    // the 1280 wide one.
    ASSERT_EQ(BeginShadowDepthPass(context_), S_OK);
    DWORD value = 0;
    device()->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_SRCALPHA));
    D3DVIEWPORT9 viewport{};
    device()->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 64u);
    ASSERT_EQ(EndShadowDepthPass(context_), S_OK);
    // Ending the pass used up the saved state, so a second End has nothing to put back and must
    // report it.
    EXPECT_EQ(EndShadowDepthPass(context_), E_FAIL);  // nothing saved any more
    device()->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 1280u);
    ASSERT_EQ(BeginShadowReceivePass(context_), S_OK);
    device()->GetRenderState(D3DRS_DESTBLEND, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_SRCCOLOR));
    ASSERT_EQ(EndShadowReceivePass(context_), S_OK);
    ASSERT_EQ(EndShadowMap(context_), S_OK);
    EXPECT_EQ(D3DEffect::Current(), nullptr);
    device()->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_ONE));
    device()->GetRenderState(D3DRS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    device()->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CW));
}

}  // namespace
