#include "puppet/articulated_body.h"

#include "engine/graphic.h"
#include "jointed_fixture.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace articulated_body_test {

using namespace dunvel;
using namespace dunvel::puppet;
using namespace jointed_fixture;
using articulated::CArticulated;

struct second_t final : render_param_t {
    bool has = false;
    D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};
    bool has_second() const override { return has; }
    void second(D3DXVECTOR3* position, float* sx, float* sy) const override {
        *position = at;
        *sx = 1.0f;
        *sy = 1.0f;
    }
};

class JointedBody : public testing_support::null_device_test {
protected:
    void SetUp() override {
        null_device_test::SetUp();
        articulated::shared::ResetCaches();
        articulated::detail::ResetProcessState();
        platform::testing::record_null_draws(true);
        // walk_1 and walk_3 (the diagonals) last 1.0 s; idle 0.5 s.
        const std::string one = shown("p", "red");
        write_project(folder, "walker", part("p", 0),
                      anime("walk_1", 10, one) + anime("walk_3", 10, one) + anime("idle", 5, one));
        body = create_holder('A', string_t("walker"), false, 0, 0, nullptr);
        jointed = dynamic_cast<articulated_t*>(body.get());
        ASSERT_NE(jointed, nullptr);
        ASSERT_NE(jointed->figure(), nullptr);
        f = jointed->figure();

        D3DApplication& app = graphic_services::d3d();
        app.eye = D3DXVECTOR3(0.0f, 3.0f, -8.0f);
        const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&app.view, &app.eye, &app.at, &up);
        D3DXMatrixPerspectiveFovLH(&app.projection, D3DX_PI / 4, 1280.0f / 720.0f, 0.5f, 100.0f);
        device->SetTransform(D3DTS_VIEW, &app.view);
        device->SetTransform(D3DTS_PROJECTION, &app.projection);
    }
    void TearDown() override {
        body.reset();
        articulated::shared::ResetCaches();
        articulated::detail::ResetProcessState();
        null_device_test::TearDown();
    }

    void place(D3DCOLOR colour, float ground = std::numeric_limits<float>::quiet_NaN()) {
        const float position[3] = {0.0f, 0.0f, 0.0f}, scale[2] = {1.0f, 1.0f};
        const render::prepare_info_t context{nullptr};
        body->update(&context, position, scale, 0, 0, ground, colour);
    }

    size_t draws() const {
        size_t n = 0;
        for (const auto& r : backend->log) n += r.kind == platform::d3d9::draw_record_t::kind_t::draw;
        return n;
    }

    testsupport::data_folder folder;
    std::unique_ptr<holder_t> body;
    articulated_t* jointed = nullptr;
    CArticulated* f = nullptr;
};

TEST_F(JointedBody, MadeHiddenAndSharedAsItIs) {
    EXPECT_FALSE(f->visible);
    std::vector<std::shared_ptr<const void>> list;
    body->collect_drawables(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].get(), static_cast<const void*>(f));
    EXPECT_EQ(body->clone(), nullptr);
    EXPECT_DOUBLE_EQ(body->directional_length(string_t("walk")), 1.0);
    EXPECT_DOUBLE_EQ(body->motion_length(string_t("walk")), 0.0);
    EXPECT_DOUBLE_EQ(body->motion_length(string_t("idle")), 0.5);

    // A drawable copy outlives the body: the body's end hook goes with it.
    ASSERT_TRUE(body->play_repeat(string_t("walk"), 0.0, 2));
    const auto kept = std::static_pointer_cast<const CArticulated>(list[0]);
    body.reset();
    EXPECT_FALSE(static_cast<bool>(kept->onMotionEnd));
    const_cast<CArticulated&>(*kept).Advance(3.0);
    EXPECT_FALSE(kept->playing);
}

TEST_F(JointedBody, RepeatCarriesTheOvershootAndStopsInsideItsOwnCallback) {
    ASSERT_TRUE(body->play_repeat(string_t("walk"), 0.2, 2));
    EXPECT_TRUE(body->playing);
    EXPECT_FALSE(f->loop);
    EXPECT_DOUBLE_EQ(f->time, 0.2);
    body->advance(0.9);  // past the first end by 0.1: the second play runs from there
    EXPECT_TRUE(body->playing);
    EXPECT_TRUE(f->playing);
    EXPECT_NEAR(f->time, 0.1, 1e-9);
    body->advance(0.85);
    EXPECT_TRUE(body->playing);
    EXPECT_NEAR(f->time, 0.95, 1e-9);
    body->advance(0.1);  // the second end: the callback stops the body while it runs
    EXPECT_FALSE(body->playing);
    EXPECT_FALSE(f->playing);
    EXPECT_EQ(f->frame, f->lastFrame);
    body->advance(1.0);
    EXPECT_FALSE(body->playing);

    // A count of 0 shows the end at once and the body is no longer playing.
    ASSERT_TRUE(body->play_repeat(string_t("walk"), 0.0, 0));
    EXPECT_FALSE(body->playing);
    EXPECT_FALSE(f->playing);
    // A start with no variant of that name changes nothing; play_at stops.
    ASSERT_TRUE(body->play(string_t("idle"), false));
    EXPECT_FALSE(body->play_repeat(string_t("run"), 0.0, 1));
    EXPECT_TRUE(body->playing);
    EXPECT_FALSE(body->play_at(string_t("run"), 0.0));
    EXPECT_FALSE(body->playing);
}

TEST_F(JointedBody, DirectionChangeKeepsTheMotionAtItsTime) {
    body->facing = 0.0f;  // sector 4: the variant 3
    ASSERT_TRUE(body->play_repeat(string_t("walk"), 0.0, 1));
    EXPECT_EQ(f->currentAnimation->name, "walk_3");
    body->advance(0.3);
    place(0xFFFFFFFF);
    EXPECT_EQ(f->currentAnimation->name, "walk_3");
    body->facing = 1.5707964f;  // sector 6: the variant 1, mirrored
    place(0xFFFFFFFF);
    EXPECT_EQ(f->currentAnimation->name, "walk_1");
    EXPECT_FALSE(f->loop);
    EXPECT_NEAR(f->time, 0.3, 1e-9);
    EXPECT_TRUE(f->flipH);
    EXPECT_TRUE(static_cast<bool>(f->onMotionEnd));  // the end of the play still stops the body
    body->advance(0.8);
    EXPECT_FALSE(body->playing);
}

TEST_F(JointedBody, PlacementWritesOnlyChangesAndHidesTransparentFiguresForBounds) {
    ASSERT_TRUE(body->play(string_t("idle"), false));
    place(0xFFFFFFFF);
    EXPECT_TRUE(f->mode3D);
    EXPECT_FALSE(f->visible);
    EXPECT_GT(jointed->rect.right - jointed->rect.left, 1.0f);
    f->verticesDirty = false;
    place(0xFFFFFFFF);
    EXPECT_FALSE(f->verticesDirty);
    place(0xFFFFFFFF, 0.0f);  // a ground height appears
    EXPECT_EQ(f->groundHeight, 0.0f);

    place(0x00FFFFFF);  // alpha 0: the bounds of an invisible figure, its position
    EXPECT_EQ(jointed->rect.left, jointed->rect.right);
    EXPECT_EQ(jointed->rect.left, f->position.x);
    EXPECT_FALSE(f->visible);
    second_t param;
    body->draw(render::pass_info_t{nullptr, 1, 0, false, false}, 0, param);
    EXPECT_EQ(draws(), 0u);
}

TEST_F(JointedBody, DrawsByPass) {
    ASSERT_TRUE(body->play(string_t("idle"), false));
    place(0xFFFFFFFF);
    second_t param;
    const auto drawn_in = [&](int pass, bool flag) {
        const size_t before = draws();
        body->draw(render::pass_info_t{nullptr, pass, 0, false, flag}, 255, param);
        EXPECT_FALSE(f->visible);
        return draws() - before;
    };
    // The red part is a mix part: the main drawing (layers 1 and 4) draws it
    // in the depth pass (twice: the alpha split) and in the colour pass.
    EXPECT_EQ(drawn_in(1, false), 3u);
    EXPECT_EQ(drawn_in(3, false), 0u);  // no part of layer 3
    EXPECT_EQ(drawn_in(5, false), 0u);  // nor of layer 2
    body->set_blended(true);
    EXPECT_EQ(drawn_in(1, false), 0u);
    EXPECT_EQ(drawn_in(1, true), 3u);
    EXPECT_EQ(drawn_in(5, false), 3u);
    EXPECT_EQ(drawn_in(2, false), 0u);
    // The second placement is used for pass 5 and put back afterwards.
    param.has = true;
    param.at = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 anchor = f->anchor3D;
    drawn_in(5, false);
    EXPECT_EQ(f->anchor3D, anchor);
}

// The main drawing's depth pass splits the parts by alpha whatever alpha
// test the device had: the texels above the reference write depth, the rest
// are drawn without, so that a part's transparent texels hide nothing drawn
// after the figure. The device's own states come back afterwards.
TEST_F(JointedBody, MainDrawingWritesDepthOnlyForOpaqueTexels) {
    ASSERT_TRUE(body->play(string_t("idle"), false));
    place(0xFFFFFFFF);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    backend->log.clear();
    second_t param;
    body->draw(render::pass_info_t{nullptr, 1, 0, false, false}, 255, param);
    std::vector<platform::d3d9::device_state_t> states;
    for (const auto& record : backend->log)
        if (record.kind == platform::d3d9::draw_record_t::kind_t::draw) states.push_back(*record.state);
    ASSERT_EQ(states.size(), 3u);  // the depth pass's two draws, then the colour pass
    for (size_t i = 0; i < 2; ++i) {
        const bool opaque = i == 0;
        EXPECT_EQ(states[i].render[D3DRS_ALPHATESTENABLE], DWORD(TRUE)) << i;
        EXPECT_EQ(states[i].render[D3DRS_ALPHAREF], 128u) << i;
        EXPECT_EQ(states[i].render[D3DRS_ALPHAFUNC], DWORD(opaque ? D3DCMP_GREATER : D3DCMP_LESSEQUAL)) << i;
        EXPECT_EQ(states[i].render[D3DRS_ZWRITEENABLE], DWORD(opaque ? TRUE : FALSE)) << i;
    }
    DWORD v = 0;
    device->GetRenderState(D3DRS_ALPHAFUNC, &v);
    EXPECT_EQ(v, DWORD(D3DCMP_ALWAYS));
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &v);
    EXPECT_EQ(v, DWORD(FALSE));
}

}  // namespace articulated_body_test
