// What the running demo's frame draws over its top process: the software
// cursor when the settings turn the hardware cursor off, the sprites shown
// on the sprite list and the planes flagged as overlays. The program runs
// on the null device, whose record of draws is read for one frame.
#include "demo_program.h"
#include "play_driver.h"

#include "app/frame/cursor.h"
#include "device/d3d_app.h"
#include "device/plane.h"
#include "device/sprite.h"
#include "device/texture.h"
#include "engine/process.h"
#include "engine/registry.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "system/title_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace frame_overlays_demo_test {

using namespace playtest;

struct quad_t {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The draws of the next frame that sample `texture` on stage 0, as the
// bounds of their first four pre-transformed vertices.
std::vector<quad_t> drawn_with(const std::vector<platform::d3d9::draw_record_t>& log,
                               const IDirect3DBaseTexture9* texture) {
    std::vector<quad_t> out;
    for (const auto& r : log) {
        if (r.kind != platform::d3d9::draw_record_t::kind_t::draw || !r.state || r.state->textures[0] != texture)
            continue;
        if (r.stride < 8 || r.vertices.size() < size_t{r.stride} * 4) continue;
        quad_t q{1e9f, 1e9f, -1e9f, -1e9f};
        for (size_t v = 0; v < 4; ++v) {
            float xy[2];
            std::memcpy(xy, r.vertices.data() + v * r.stride, sizeof xy);
            q.left = std::min(q.left, xy[0]);
            q.top = std::min(q.top, xy[1]);
            q.right = std::max(q.right, xy[0]);
            q.bottom = std::max(q.bottom, xy[1]);
        }
        out.push_back(q);
    }
    return out;
}

platform::d3d9::null_backend_t& null_backend() {
    return dynamic_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(D3DApp::instance()->device));
}

class DemoFrameOverlays : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        // The software cursor: the settings turn the hardware one off.
        ASSERT_TRUE(SetRegistryDword(0, u"main", "HWCursor"));
        setenv("TRELVASH_DEMO_TITLE", "1", 1);
    }
    void TearDown() override {
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        demo_program_test::TearDown();
    }
};

play_t draw_over_the_title(driver_t& d) {
    PLAY_UNTIL(d, TitleManager() != nullptr && CProcess::IsTopProcess("Title"), 600);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    // Off every title item, the title shows the arrow: kind 1, its hot spot
    // at the cell's corner (content/demo/cursors/mainCursor.txt).
    d.point(37, 41);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    PLAY_ASSERT(dunvel::cursor::CursorState().applied_kind == 1);
    D3DTexture* cursor = dunvel::cursor::SoftwareCursor();
    PLAY_ASSERT(cursor != nullptr);

    // A sprite shown on the list at (300, 200) and a 24 x 12 overlay plane at (500, 400).
    ISprite* sprite = ISprite::Create("EnterCursor", 1);
    PLAY_ASSERT(sprite != nullptr);
    PLAY_ASSERT(sprite->SetAnimation("STANDARD", ISprite::flag_playing | ISprite::flag_loop));
    sprite->x = 300;
    sprite->y = 200;
    sprite->play_flags |= ISprite::flag_shown;
    D3DTexture* square = D3DTexture::New();
    PLAY_ASSERT(SUCCEEDED(square->Create(24, 12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)));
    const RECT whole{0, 0, 24, 12};
    D3DPlane* plane = nullptr;
    PLAY_ASSERT(SUCCEEDED(D3DPlane::CreateFromTextureRect(square, &whole, &plane)) && plane);
    plane->x = 500;
    plane->y = 400;
    plane->flags |= D3DPlane::flag_overlay | D3DPlane::flag_position_dirty;
    // A plane without the flag is not the frame's to draw.
    D3DPlane* owned = nullptr;
    PLAY_ASSERT(SUCCEEDED(D3DPlane::CreateFromTextureRect(square, &whole, &owned)) && owned);

    co_await d.frame();
    platform::testing::record_null_draws(true);
    null_backend().log.clear();
    co_await d.frame();
    const auto log = null_backend().log;
    platform::testing::record_null_draws(false);

    // The cursor's 16 x 16 cell with its corner on the pointer, once.
    const auto cursors = drawn_with(log, cursor->texture);
    EXPECT_EQ(cursors.size(), 1u);
    if (!cursors.empty()) {
        EXPECT_FLOAT_EQ(cursors[0].left, 37 - 0.5f);
        EXPECT_FLOAT_EQ(cursors[0].top, 41 - 0.5f);
        EXPECT_FLOAT_EQ(cursors[0].right - cursors[0].left, 16.0f);
        EXPECT_FLOAT_EQ(cursors[0].bottom - cursors[0].top, 16.0f);
    }
    // The sprite's first cell: 16 x 16, its origin 8 left and 16 up of the cell.
    const auto sprites = drawn_with(log, sprite->data->textures[0]->texture);
    EXPECT_EQ(sprites.size(), 1u);
    if (!sprites.empty()) {
        EXPECT_NEAR(sprites[0].left, 292.0f, 0.5f);
        EXPECT_NEAR(sprites[0].top, 184.0f, 0.5f);
        EXPECT_NEAR(sprites[0].right - sprites[0].left, 16.0f, 0.01f);
    }
    EXPECT_EQ(sprite->drawn, 1);
    // The overlay plane, and not its twin without the flag.
    const auto planes = drawn_with(log, square->texture);
    EXPECT_EQ(planes.size(), 1u);
    if (!planes.empty()) {
        EXPECT_NEAR(planes[0].left, 500.0f, 0.5f);
        EXPECT_NEAR(planes[0].top, 400.0f, 0.5f);
        EXPECT_NEAR(planes[0].right - planes[0].left, 24.0f, 0.01f);
    }
    owned->Release();
    plane->Release();
    square->Release();
    delete sprite;
}

TEST_F(DemoFrameOverlays, SoftwareCursorShownSpritesAndOverlayPlanesAreDrawn) {
    driver_t driver(&draw_over_the_title);
    run(driver, 60 * 20);
    EXPECT_TRUE(driver.finished());
}

}  // namespace frame_overlays_demo_test
