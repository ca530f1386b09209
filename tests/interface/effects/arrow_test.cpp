// The direction arrow: where its head starts, its colours and closed
// outline, that it draws in pass 7 only, the degenerate arrow, its line
// object's settings and reset callbacks, and the render list holding it
// weakly.
#include "interface/effects/arrow.h"

#include "device/d3d_app.h"
#include "engine/view_snapshot.h"
#include "platform/d3d9/d3d9_backend.h"
#include "screen_fixture.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace arrow_test {

using namespace dunvel;
using namespace dunvel::Interface;

// Fixture that gives the arrows a known camera. The view snapshot is shared by the whole process,
// so SetUp copies it before changing it and TearDown puts the copy back; otherwise this camera
// would leak into later tests.
class arrows : public testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        saved = graphic::shared_view_snapshot();
        graphic::view_snapshot_t& v = graphic::shared_view_snapshot();
        v.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        const D3DXVECTOR3 eye(0.0f, 40.0f, -40.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMATRIX view, projection;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // The angle is 45 degrees in radians, and the aspect matches the viewport: 1280 / 720 = 16
        // / 9.
        D3DXMatrixPerspectiveFovLH(&projection, 0.785398f, 16.0f / 9.0f, 1.0f, 1000.0f);
        v.captured.view = view;
        v.captured.projection = projection;
        // Points at the shared snapshot itself, not at a copy, so a later change to the snapshot
        // is seen through the pass as well.
        pass.view = &graphic::shared_view_snapshot();
    }
    void TearDown() override {
        graphic::shared_view_snapshot() = saved;
        d3d_app_test::TearDown();
    }
    // The cast is unchecked: it relies on the device of this fixture running on the null backend,
    // whose draw and clear counters the tests compare.
    static platform::d3d9::null_backend_t& backend() {
        return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(D3DApp::instance()->device));
    }
    graphic::view_snapshot_t saved;
    render::pass_info_t pass{};
};

// The head starts at a sample index that grows with length and steepness. At 15 units it moves
// from 25 when flat to 28 at height 10, and both long arrows reach 29.
TEST_F(arrows, HeadLengthFollowsLengthAndSteepness) {
    const struct {
        D3DXVECTOR3 start, end;
        float height;
        int head;
    } cases[] = {
        {{-30.0f, 0.0f, 0.0f}, {30.0f, 0.0f, 0.0f}, 0.0f, 29},  // long and flat: one sample
        {{-100.0f, 0.0f, 5.0f}, {100.0f, 0.0f, 5.0f}, 2.0f, 29},
        {{-7.5f, 0.0f, 0.0f}, {7.5f, 0.0f, 0.0f}, 0.0f, 25},    // three cells, flat
        {{-7.5f, 0.0f, 0.0f}, {7.5f, 0.0f, 0.0f}, 10.0f, 28},   // three cells, steep
    };
    for (const auto& c : cases) {
        arrow_t arrow(0xffff0000u, c.start, c.end, c.height);
        EXPECT_EQ(arrow.head_start, c.head) << c.start.x << " " << c.height;
        // 31 cross-sections and the head's base, two points each.
        ASSERT_EQ(arrow.fill.size(), 64u);
        // Two triangles for each of the 30 gaps between 31 cross-sections, 180 indices. The extra
        // pair at the head's base adds points but no indices to this count.
        EXPECT_EQ(arrow.indices.size(), 30u * 6u);
    }
}

TEST_F(arrows, ColoursAndAClosedOutline) {
    arrow_t arrow(0xffff0000u, {-7.5f, 0.0f, -5.0f}, {7.5f, 0.0f, -5.0f}, 5.0f);
    // The fill halves the alpha and keeps the colour (ff to 7f in the top byte); the edge keeps
    // the alpha and halves the red instead.
    for (const auto& v : arrow.fill) EXPECT_EQ(v.colour, 0x7fff0000u);
    for (const auto& v : arrow.edge) EXPECT_EQ(v.colour, 0xff7f0000u);
    EXPECT_EQ(arrow.edge_colour, 0xff7f0000u);
    // The 64 fill points plus the first one repeated, which closes the loop.
    ASSERT_EQ(arrow.outline.size(), 65u);
    EXPECT_EQ(arrow.outline.front(), arrow.outline.back());
    // Back along one edge, forward along the other.
    const auto& last = arrow.fill.back();
    EXPECT_EQ(arrow.outline.front(), D3DXVECTOR3(last.x, last.y, last.z));
    // One edge takes places 0 to 31, so the other begins at 32, with the first fill point.
    EXPECT_EQ(arrow.outline[32], D3DXVECTOR3(arrow.fill[0].x, arrow.fill[0].y, arrow.fill[0].z));
    ASSERT_NE(arrow.line, nullptr);
    EXPECT_TRUE(arrow.line->GetAntialias());
    EXPECT_EQ(arrow.line->GetWidth(), 1.5f);
}

TEST_F(arrows, DrawsInPassSevenOnly) {
    arrow_t arrow(0xffff0000u, {-7.5f, 0.0f, 0.0f}, {7.5f, 0.0f, 0.0f}, 5.0f);
    // Read after the arrow is built, so that the differences below come from render alone.
    const size_t draws = backend().draw_count(), clears = backend().clear_count();
    for (int p = 0; p < 7; ++p) {
        pass.pass = p;
        arrow.render(pass);
    }
    EXPECT_EQ(backend().draw_count(), draws);
    EXPECT_EQ(backend().clear_count(), clears);
    pass.pass = 7;
    arrow.render(pass);
    EXPECT_EQ(backend().clear_count(), clears + 1);
    // Both faces and at least one stretch of outline.
    EXPECT_GE(backend().draw_count(), draws + 3);
    // The states come back as they were.
    DWORD cull = 0, z = 0;
    D3DApp::instance()->device->GetRenderState(D3DRS_CULLMODE, &cull);
    D3DApp::instance()->device->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(z, static_cast<DWORD>(TRUE));
}

// Start and end coincide, so there is no direction to build along, and a height of 3 does not
// change that. Rendering uses pass 7, where an arrow with length would draw.
TEST_F(arrows, AnArrowWithoutLengthKeepsNothingAndDrawsNothing) {
    for (const float height : {0.0f, 3.0f}) {
        arrow_t arrow(0xffff0000u, {2.0f, 1.0f, 3.0f}, {2.0f, 1.0f, 3.0f}, height);
        EXPECT_TRUE(arrow.fill.empty());
        EXPECT_TRUE(arrow.indices.empty());
        EXPECT_TRUE(arrow.outline.empty());
        const size_t draws = backend().draw_count(), clears = backend().clear_count();
        pass.pass = 7;
        arrow.render(pass);
        EXPECT_EQ(backend().draw_count(), draws);
        EXPECT_EQ(backend().clear_count(), clears);
    }
}

TEST_F(arrows, ResetCallbackLivesWithTheArrowAndTheListHoldsItWeakly) {
    auto layer = pre_shared::make_self<screen_testing::battle_core>();
    auto arrow = make_arrow(*layer, {-7.5f, 0.0f, 0.0f}, {7.5f, 0.0f, 0.0f}, 5.0f);
    EXPECT_EQ(layer->renders->live_count(), 1u);
    // Lost, then reset: the line draws again.
    arrow_reset_callback(0, 0, arrow.get());
    EXPECT_EQ(arrow->line->Begin(), D3DERR_INVALIDCALL);
    // A first argument of 0 reports the device lost and 1 reports it reset; between the two calls
    // Begin is refused.
    arrow_reset_callback(1, 0, arrow.get());
    EXPECT_EQ(arrow->line->Begin(), S_OK);
    EXPECT_EQ(arrow->line->End(), S_OK);
    // The pair is registered exactly once while the arrow lives.
    arrow_t* raw = arrow.get();
    // Removing succeeds only if the pair was registered. It goes straight back in, so the arrow's
    // end has a registration to take away.
    EXPECT_TRUE(D3DApp::RemoveResetCallback(&arrow_reset_callback, raw));
    D3DApp::AddResetCallback(&arrow_reset_callback, raw);
    arrow.reset();
    // The arrow is gone here, and `raw` serves as a key that is compared, never followed. A
    // registration left behind would make this true, and a later device reset would call back into
    // freed memory.
    EXPECT_FALSE(D3DApp::RemoveResetCallback(&arrow_reset_callback, raw));
    EXPECT_EQ(layer->renders->live_count(), 0u);
}

}  // namespace arrow_test
