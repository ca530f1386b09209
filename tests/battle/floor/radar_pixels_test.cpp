// The radar of a generated floor with its left half trodden, drawn through
// its mask on a headless OpenGL device, against a golden image. Skips where
// no headless OpenGL context can be made. Set DV_UPDATE_GOLDEN=1 to write
// the image anew.
#include "battle/floor/radar_canvas.h"

#include "device/d3d_app.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/rules_random.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <string>

namespace radar_pixels_test {

using ROGUE::CRogueMap;

constexpr UINT width = 640, height = 360;

class RadarPixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        dunvel::graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width, height, false));
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        TextureFileCache::Clear();
        dunvel::graphic_services::reset();
    }
};

TEST_F(RadarPixels, HalfTroddenFloorThroughItsMask) {
    const dunvel::scoped_hook factory(&ROGUE::set_radar_canvas_factory, &ROGUE::make_radar_canvas);
    CRogueMap map;
    dunvel::xor128_rules() = {21u * 2654435761u + 1u, 0x1234567u + 21u, 0x89ABCDEFu, 0x55555555u ^ 21u};
    ASSERT_TRUE(map.SplitRect(9, 9, 5, 5, 1, 1, 2, 2) && map.SetPass() && map.SetTip(10, 10, 13, 13, 6, 6));
    ASSERT_TRUE(map.BuildRadar(0, true));
    ASSERT_LE(map.cellsH * 4, static_cast<int>(height));
    // The party walked every open cell of the left half, seeing one cell around each.
    for (int y = 0; y < map.cellsH; ++y)
        for (int x = 0; x < map.cellsW / 2; ++x)
            if (map.cell_at(x, y).kind != CRogueMap::kCellWall) {
                map.cells[static_cast<size_t>(x + y * map.cellsW)].flags |= CRogueMap::kFlagTrodden;
                map.SetSeen(x - 1, y - 1, x + 1, y + 1);
            }

    IDirect3DDevice9Ex* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (DWORD stage : {0u, 1u}) {
        d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    // 8 design pixels a cell on a half-size screen: 4 pixels a cell, centred.
    map.DrawRadar(8.0f, 1);
    d->EndScene();
    EXPECT_EQ(map.radar_scale(), 0.5f);
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "radar_half_trodden.png");
}

}  // namespace radar_pixels_test
