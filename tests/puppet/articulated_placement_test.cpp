/*
 * Checks where a jointed figure lands on screen and which device states its drawing sets. A test
 * writes a small project through make(), adjusts the figure's public fields, then runs
 * UpdateGeometry, GetBounds, DrawPart or Render. Results are read from the vertices in drawList,
 * from the backend's log of recorded draws, or from the device's render and stage states. Project
 * caches and process state are shared between tests, so they are reset before and after each one,
 * and the figure is let go before the caches are cleared.
 */
#include "puppet/articulated/articulated.h"
#include "puppet/articulated/frame_evaluation.h"

#include "jointed_fixture.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace articulated_placement_test {

using articulated::CArticulated;
using articulated::CExternalTransformRenderPreprocess3D;
using namespace jointed_fixture;

class JointedPlacement : public dunvel::testing_support::null_device_test {
protected:
    void SetUp() override {
        null_device_test::SetUp();
        articulated::shared::ResetCaches();
        articulated::detail::ResetProcessState();
        // draws() and the checks on backend->log depend on this recording.
        platform::testing::record_null_draws(true);
    }
    void TearDown() override {
        // The figure goes first, while the caches and the base fixture's device are still up; the
        // base TearDown comes last.
        figure.reset();
        articulated::shared::ResetCaches();
        articulated::detail::ResetProcessState();
        null_device_test::TearDown();
    }

    // A figure playing its first animation, placed in 2D at (100, 100, 0.5).
    void make(const std::string& parts, const std::string& partAnimes, const std::string& filter = "") {
        write_project(folder, "fig", parts, anime("go", 10, partAnimes), filter);
        figure = CArticulated::Create("fig");
        ASSERT_NE(figure, nullptr);
        ASSERT_TRUE(figure->Play({figure->currentPack, figure->currentAnimation}, true, 0.0));
        figure->position = D3DXVECTOR3(100.0f, 100.0f, 0.5f);
        // The position is assigned straight to the field, so the matrix has to be marked stale by
        // hand.
        figure->matrixDirty = true;
    }

    size_t draws() const {
        size_t n = 0;
        // Other kinds of record share the log, so the draws are picked out. Nothing here empties
        // the log, so a second count in one test includes the first.
        for (const auto& r : backend->log) n += r.kind == platform::d3d9::draw_record_t::kind_t::draw;
        return n;
    }

    testsupport::data_folder folder;
    CArticulated::Handle figure;
};

TEST_F(JointedPlacement, OutsideTheDepthRangeNothingIsDrawnOrUpdated) {
    make(part("p", 0), shown("p", "tall"));
    // Depth runs from 0 to 1, so 1.5 puts the figure out of range. The bounds then shrink to the
    // bare position, a rectangle without area at (100, 100).
    figure->position.z = 1.5f;
    const auto bounds = figure->GetBounds(nullptr, {});
    EXPECT_EQ(bounds.left, 100.0f);
    EXPECT_EQ(bounds.top, 100.0f);
    EXPECT_EQ(bounds.right, 100.0f);
    EXPECT_EQ(bounds.bottom, 100.0f);
    {
        CExternalTransformRenderPreprocess3D context(std::nullopt, 0, 0, 0, 1280, 720);
        figure->Render(context, {});
    }
    EXPECT_EQ(draws(), 0u);
    // The frame was not evaluated at all: it is still marked dirty, so the work remains to be done
    // once the figure is back in range.
    EXPECT_TRUE(figure->frameDirty);
    EXPECT_TRUE(figure->drawList.empty());
}

TEST_F(JointedPlacement, BoundsCoverTheAdmittedPartsHalfAPixelIn) {
    // "tall" is 10 x 20 about its centre; the added part sits 40 to the right.
    make(part("p", 0) + part("glow", 1, "add"), shown("p", "tall") + shown("glow", "tall", 40.0f, 0.0f));
    // The plain part spans 95 to 105 by 90 to 110 and the added one 135 to 145 across. Half a
    // pixel on top gives 95.5 and 90.5 at one corner, 145.5 and 110.5 at the other. An empty layer
    // list admits both parts.
    const auto all = figure->GetBounds(nullptr, {});
    EXPECT_EQ(all.left, 95.5f);
    EXPECT_EQ(all.top, 90.5f);
    EXPECT_EQ(all.right, 145.5f);
    EXPECT_EQ(all.bottom, 110.5f);
    const auto added = figure->GetBounds(nullptr, {articulated::BLEND_ADD});
    EXPECT_EQ(added.left, 135.5f);
    EXPECT_EQ(added.right, 145.5f);
    // Drawing the add layer draws that part alone, in the depth and the colour pass.
    {
        CExternalTransformRenderPreprocess3D context(std::nullopt, 0, all.left, all.top, all.right, all.bottom);
        figure->Render(context, {articulated::BLEND_ADD});
    }
    EXPECT_EQ(draws(), 2u);
    // A remapped code is what the layer list sees.
    static const int remap[4] = {articulated::BLEND_ADD, 0, 0, 0};
    // The first entry turns the plain part's blend into add, so an add-only query now reaches back
    // to its left edge at 95.5. The table is static because the figure lives on until TearDown,
    // after the test body has ended.
    figure->blendRemap = remap;
    const auto remapped = figure->GetBounds(nullptr, {articulated::BLEND_ADD});
    EXPECT_EQ(remapped.left, 95.5f);
    figure->visible = false;
    // A hidden figure has the same collapsed bounds as one out of depth range: the right edge
    // falls back to the position's x.
    EXPECT_EQ(figure->GetBounds(nullptr, {}).right, 100.0f);
}

TEST_F(JointedPlacement, TurningAboutThePivot) {
    // NaN in pivotRatio asks for the automatic pivot; a number, such as 0 for the origin, is taken
    // as given.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A quarter turn of the 10 x 20 part: about its mid-height (the automatic
    // pivot, 10 above the origin) or about the origin.
    const struct {
        float pivot;
        float lt[2], lb[2];
    } cases[] = {
        {nan, {100.0f, 85.0f}, {80.0f, 85.0f}},
        {0.0f, {110.0f, 95.0f}, {90.0f, 95.0f}},
    };
    for (const auto& c : cases) {
        make(part("p", 0), shown("p", "tall"));
        // Half of pi, in radians. With y pointing down, an offset (x, y) from the pivot becomes
        // (-y, x). About (100, 90) the top left corner (95, 90) has offset (-5, 0) and lands on
        // (100, 85); about (100, 100) its offset is (-5, -10) and it lands on (110, 95).
        figure->rotation = 1.5707964f;
        figure->pivotRatio = c.pivot;
        figure->UpdateGeometry(nullptr);
        ASSERT_EQ(figure->drawList.size(), 1u);
        const auto& v = figure->drawList[0]->vertices;
        EXPECT_NEAR(v[0].x, c.lt[0], 1e-3f) << c.pivot;
        EXPECT_NEAR(v[0].y, c.lt[1], 1e-3f) << c.pivot;
        EXPECT_NEAR(v[2].x, c.lb[0], 1e-3f) << c.pivot;
        EXPECT_NEAR(v[2].y, c.lb[1], 1e-3f) << c.pivot;
        // The turn stays in the screen plane, so the depth is compared exactly.
        EXPECT_EQ(v[0].z, 0.5f);
        figure.reset();
        articulated::shared::ResetCaches();
    }
}

// Snapping needs both point filtering and flags 1. The wanted values fit rounding to a whole pixel
// and stepping half a pixel back: 10.2 goes to 10 and then 9.5, 10.7 to 11 and then 10.5. Flags 2
// or a linear filter leave x alone.
TEST_F(JointedPlacement, PointFilteringSnapsToPixelCentres) {
    const struct {
        std::string filter;
        int flags;
        float want[2];
    } cases[] = {
        {"", 1, {9.5f, 10.5f}},
        {"", 2, {10.2f, 10.7f}},
        {"<overrideTexSettings>1</overrideTexSettings><filterMode>linear</filterMode>", 1, {10.2f, 10.7f}},
    };
    for (const auto& c : cases) {
        make(part("p", 0), shown("p", "tall"), c.filter);
        figure->UpdateGeometry(nullptr);
        ASSERT_EQ(figure->drawList.size(), 1u);
        // A reference, not a copy: DrawPart snaps the vertices inside the record, and the checks
        // below read them back from there.
        articulated::PartRecord& r = *figure->drawList[0];
        r.vertices[0].x = 10.2f;
        r.vertices[1].x = 10.7f;
        CExternalTransformRenderPreprocess3D context(std::nullopt, 0, 0, 0, 200, 200);
        const articulated::LayerList none;
        figure->DrawPart({&context, &none, &r}, c.flags);
        EXPECT_EQ(r.vertices[0].x, c.want[0]) << c.filter << c.flags;
        EXPECT_EQ(r.vertices[1].x, c.want[1]) << c.filter << c.flags;
        const auto& drawn = backend->log.back();
        EXPECT_EQ(drawn.stride, 28u);
        EXPECT_EQ(drawn.type, D3DPT_TRIANGLELIST);
        const std::vector<uint8_t> quad = {2, 0, 0, 0, 1, 0, 1, 0, 3, 0, 2, 0};
        EXPECT_EQ(drawn.indices, quad);
        // The next case writes the same project name with another filter, so the cached project
        // must go or its old settings could be reused.
        figure.reset();
        articulated::shared::ResetCaches();
    }
}

TEST_F(JointedPlacement, BlendStatesByCodeAndTheHookThatTakesThemOver) {
    make(part("s", 0, "sub") + part("m", 1, "mul"), shown("s", "red") + shown("m", "white"));
    figure->UpdateGeometry(nullptr);
    ASSERT_EQ(figure->drawList.size(), 2u);
    const articulated::LayerList none;
    {
        CExternalTransformRenderPreprocess3D context(std::nullopt, 0, 0, 0, 200, 200);
        figure->DrawPart({&context, &none, figure->drawList[0]}, 2);
        // The states are read while the context is alive, because the device is expected to be
        // back as it was once drawing is over. Subtract takes the source away from the
        // destination, and alpha gets blend factors of its own.
        EXPECT_EQ(render(D3DRS_SEPARATEALPHABLENDENABLE), DWORD{TRUE});
        EXPECT_EQ(render(D3DRS_BLENDOP), DWORD{D3DBLENDOP_REVSUBTRACT});
        EXPECT_EQ(render(D3DRS_DESTBLENDALPHA), DWORD{D3DBLEND_DESTALPHA});
        EXPECT_EQ(stage(1, D3DTSS_COLOROP), DWORD{D3DTOP_DISABLE});
        figure->DrawPart({&context, &none, figure->drawList[1]}, 2);
        // Zero and source colour multiply the destination by the source, with no alpha in the
        // formula. Stage 1 therefore fades the colour towards the white texture factor as alpha
        // drops: at alpha 0 the source is white and the destination stays unchanged.
        EXPECT_EQ(render(D3DRS_SRCBLEND), DWORD{D3DBLEND_ZERO});
        EXPECT_EQ(render(D3DRS_DESTBLEND), DWORD{D3DBLEND_SRCCOLOR});
        EXPECT_EQ(stage(1, D3DTSS_COLOROP), DWORD{D3DTOP_BLENDCURRENTALPHA});
        EXPECT_EQ(stage(1, D3DTSS_COLORARG2), DWORD{D3DTA_TFACTOR});
        EXPECT_EQ(render(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
    }
    // A hook answering 0 leaves every blend state to itself; it hears each
    // code it announced leave again.
    std::vector<std::pair<int, bool>> heard;
    figure->onBlend = [&](const CArticulated::Handle&, int code, bool leaving) {
        heard.emplace_back(code, leaving);
        return 0;
    };
    {
        CExternalTransformRenderPreprocess3D context(std::nullopt, 0, 0, 0, 200, 200);
        figure->Render(context, {});
        // The depth pass drew as mix; the colour pass set nothing over it.
        EXPECT_EQ(render(D3DRS_BLENDOP), DWORD{D3DBLENDOP_ADD});
        EXPECT_EQ(render(D3DRS_SEPARATEALPHABLENDENABLE), DWORD{FALSE});
        EXPECT_EQ(stage(1, D3DTSS_COLOROP), DWORD{D3DTOP_DISABLE});
    }
    // Subtract is code 3 and multiply code 4, and one is left before the next is announced. There
    // are two pairs rather than four because the depth pass does not ask the hook.
    const std::vector<std::pair<int, bool>> want = {{3, false}, {3, true}, {4, false}, {4, true}};
    EXPECT_EQ(heard, want);
}

TEST_F(JointedPlacement, RenderLeavesTheDeviceAsItFoundIt) {
    make(part("p", 0) + part("q", 1, "mul"), shown("p", "red") + shown("q", "white", 10.0f, 0.0f));
    figure->silhouetteColour = 0;
    // Taken before the context exists and compared after its block closes, so whatever the
    // context's end restores is included.
    const auto before = dump();
    {
        // The 128 brings in the alpha split; tests passing 0 get one depth draw for a part. Here
        // it makes 2 parts times (2 depth + 1 colour) = 6 draws.
        CExternalTransformRenderPreprocess3D context(std::nullopt, 128, 0, 0, 300, 300);
        figure->Render(context, {});
    }
    // Two parts, each twice (the alpha split) in the depth pass, once in colour.
    EXPECT_EQ(draws(), 6u);
    EXPECT_TRUE(dump() == before) << platform::d3d9::describe_difference(before, dump());
    // The last-owner check: a hook that lets the figure go stops the drawing.
    CArticulated* raw = figure.get();
    // The test works through a raw pointer because a second handle would keep the figure alive and
    // the hook's reset would not drop the last owner. After the Render call below, raw must not be
    // used again.
    raw->onRender = [this](const CArticulated::Handle&, bool&, const articulated::LayerList&) { figure.reset(); };
    const size_t drawn = draws();
    {
        CExternalTransformRenderPreprocess3D context(std::nullopt, 0, 0, 0, 300, 300);
        raw->Render(context, {});
    }
    EXPECT_EQ(draws(), drawn);
}

TEST_F(JointedPlacement, StandingInThe3DSceneWithAGround) {
    make(part("p", 0), shown("p", "red"));
    D3DApplication& app = dunvel::graphic_services::d3d();
    app.eye = D3DXVECTOR3(0.0f, 4.0f, -10.0f);
    app.at = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&app.view, &app.eye, &app.at, &up);
    D3DXMatrixPerspectiveFovLH(&app.projection, D3DX_PI / 4, 1280.0f / 720.0f, 0.5f, 100.0f);
    device->SetTransform(D3DTS_VIEW, &app.view);
    device->SetTransform(D3DTS_PROJECTION, &app.projection);
    // Built after the camera is set up, since its viewport and product are used to project and
    // unproject below.
    const articulated::CameraParam cam = articulated::BuildCameraParam();

    // Standing on the ground at the origin, 2 units tall: the red cell's
    // lower half lies below the ground.
    figure->SetAnchor3D(0.0f, 0.0f, 0.0f);
    figure->SetSize3D(2.0f, 2.0f);
    // Setting the same anchor again reports no change.
    EXPECT_FALSE(figure->SetAnchor3D(0.0f, 0.0f, 0.0f));
    figure->GetBounds(&cam, {});
    ASSERT_EQ(figure->drawList.size(), 1u);
    D3DXVECTOR3 anchor;
    // The product already combines view and projection, so it is passed as the projection and the
    // other two matrices stay null.
    D3DXVec3Project(&anchor, &figure->anchor3D, &cam.viewport, &cam.product, nullptr, nullptr);
    EXPECT_NEAR(figure->position.x, anchor.x, 1e-3f);
    EXPECT_NEAR(figure->position.y, anchor.y, 1e-3f);
    // Copied by value, because the second GetBounds rewrites the same record with the ground taken
    // into account.
    const articulated::PartVertex board[4] = {figure->drawList[0]->vertices[0], figure->drawList[0]->vertices[1],
                                              figure->drawList[0]->vertices[2], figure->drawList[0]->vertices[3]};

    figure->groundHeight = 0.0f;
    // Neither anchor nor size has changed, so the rebuild with the new ground height is asked for
    // by hand.
    figure->verticesDirty = true;
    figure->GetBounds(&cam, {});
    const auto& v = figure->drawList[0]->vertices;
    for (int i = 0; i < 4; ++i) {
        // Every vertex of the upright board lies on the anchor's plane.
        D3DXVECTOR3 world, screen(board[i].x, board[i].y, board[i].z);
        D3DXVec3Unproject(&world, &screen, &cam.viewport, &cam.product, nullptr, nullptr);
        EXPECT_NEAR(world.z, 0.0f, 1e-2f) << i;
        // Vertices 0 and 1 are the upper edge, 2 and 3 the lower one.
        if (i < 2) {
            EXPECT_EQ(v[i].z, board[i].z) << i;  // above the ground: kept
        } else {
            // Below it: the depth of the ground point the camera sees there.
            EXPECT_LT(v[i].z, board[i].z) << i;
            // The camera looks down from (0, 4, -10), so its ray meets the ground before it
            // reaches the board. Towards a board point at y = -1, z = 0 it crosses y = 0 after 4/5
            // of the way, at z = -2, which is nearer and so has a smaller depth.
            D3DXVECTOR3 ground, at(v[i].x, v[i].y, v[i].z);
            D3DXVec3Unproject(&ground, &at, &cam.viewport, &cam.product, nullptr, nullptr);
            EXPECT_NEAR(ground.y, 0.0f, 1e-2f) << i;
        }
    }
}

}  // namespace articulated_placement_test
