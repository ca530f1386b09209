// The reach previews drawn on a headless OpenGL device against golden
// images: the line of a skill ahead of the leader, the ring of an area skill
// with the unit it hits outlined, and an aimed line with its arrow. Skips
// where no headless OpenGL context can be made. Set DV_UPDATE_GOLDEN=1 to
// write the images anew.
#include "reach_preview_fixture.h"

#include "battle/floor/battle_render_state.h"
#include "battle/floor/stratum_grid.h"
#include "device/d3d_app.h"
#include "device/texture_file_cache.h"
#include "engine/draw_tree.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <vector>

namespace reach_preview_pixels_test {

using namespace reach_preview_fixture;

// The device, the camera's viewport and its aspect ratio (240 / 180 = 1.333) all take their size
// from here, so a change alters every frame and needs new golden images.
constexpr UINT width = 240, height = 180;

// Installs itself as the battle's render state for as long as it lives and puts the previous one
// back on destruction. It must therefore outlive the drawing that asks the battle for its camera,
// and nested instances must end in reverse order.
class fixed_camera_t final : public battle::BattleRenderState {
public:
    fixed_camera_t() : previous_(battle::set_render_state(this)) {
        const D3DXVECTOR3 eye(-2.0f, 45.0f, -38.0f), at(-2.0f, 0.0f, -3.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.9f, float(width) / float(height), 1.0f, 300.0f);
        // D3DX uses row vectors, so the view comes first and the projection second; swapping them
        // would give a different matrix.
        D3DXMatrixMultiply(&matrix_, &view, &projection);
    }
    ~fixed_camera_t() override { battle::set_render_state(previous_); }
    uint32_t frame_stamp() const override { return 1; }
    RECT viewport() const override { return {0, 0, LONG(width), LONG(height)}; }
    const D3DXMATRIX& view_projection() const override { return matrix_; }
    D3DXMATRIX view, projection;

private:
    D3DXMATRIX matrix_;
    BattleRenderState* previous_;
};

class ReachPreviewPixels : public ReachPreviewFixture {
protected:
    void SetUp() override {
        // The skip leaves SetUp before set_up is set. GoogleTest still calls TearDown after a
        // skip, and the flag then stops it from undoing a base setup that never ran.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ReachPreviewFixture::SetUp();
        // Set before the device is made, so that a failed assertion there still gets a full
        // teardown.
        set_up = true;
        graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width, height, true));
        // The same floor, drawn into this test's containers.
        battle().floor_map->map =
            std::make_unique<stratum::implement_t>(&draws, &advancers, testsupport::ascii_generator(preview_rows()));
    }
    void TearDown() override {
        if (!set_up) return;
        // The map was given pointers to draws and advancers, which are members of this class and
        // die before the base fixture's state. It has to go first, or the battle would be left
        // with a map pointing at destroyed containers.
        battle().floor_map->map.reset();
        // The instance can be missing here when SetUp stopped at the device assertion.
        if (D3DApp::instance()) D3DApp::Destroy();
        TextureFileCache::Clear();
        graphic_services::reset();
        ReachPreviewFixture::TearDown();
    }

    // The floor as grey squares, walls dark, then the draw layer.
    void expect_frame(const char* golden) {
        fixed_camera_t camera;
        IDirect3DDevice9* d = D3DApp::instance()->device;
        // The camera object serves code that asks the battle for its matrices; the device needs
        // its own copy for the fixed-function ground below.
        D3DApp::instance()->SetTransform(D3DTS_VIEW, &camera.view);
        D3DApp::instance()->SetTransform(D3DTS_PROJECTION, &camera.projection);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
        d->BeginScene();
        {
            struct vertex_t {
                float x, y, z;
                D3DCOLOR colour;
            };
            // Two triangles for each cell: 11 x 7 cells make 77 squares, 462 vertices and 154
            // triangles.
            std::vector<vertex_t> ground;
            const auto& rows = preview_rows();
            for (int y = 0; y < int(rows.size()); ++y) {
                for (int x = 0; x < int(rows[0].size()); ++x) {
                    const D3DXVECTOR3 c = stratum::grid_no_to_world(testsupport::ascii_cell(rows, x, y));
                    const D3DCOLOR colour = rows[size_t(y)][size_t(x)] == '#' ? 0xFF303030u : 0xFF707880u;
                    const float l = c.x - 2.5f, r = c.x + 2.5f, n = c.z - 2.5f, f = c.z + 2.5f;
                    for (const auto& [px, pz] : {std::pair{l, n}, {l, f}, {r, f}, {l, n}, {r, f}, {r, n}})
                        ground.push_back({px, 0.0f, pz, colour});
                }
            }
            // These guards hold only to the end of the block, so the ground's states don't carry
            // over into the draw layer.
            graphic::world_transform_guard world(*graphic::default_matrix());
            graphic::fvf_guard fvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
            // With culling off, the winding of the ground triangles doesn't matter.
            graphic::render_state_guard cull(D3DRS_CULLMODE, D3DCULL_NONE);
            graphic::render_state_guard z(D3DRS_ZENABLE, TRUE);
            graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, TRUE);
            graphic::texture_guard texture(0, nullptr);
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(ground.size() / 3), ground.data(), sizeof(vertex_t));
        }
        {
            // Source-alpha blending mixes the draw layer with the ground already in the target, so
            // the ground has to be drawn first.
            graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
            graphic::render_state_guard src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            graphic::render_state_guard dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
            draw::draw_context context;
            context.transform = graphic::default_matrix();
            draws.draw_all(context);
        }
        d->EndScene();
        testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), golden);
    }

    draw::container_t draws;
    advancer::container_t advancers;
    bool set_up = false;
};

TEST_F(ReachPreviewPixels, ALineAhead) {
    (void)add_leader(3, 1, 4);
    const preview_result_t r = reach_preview(battle(), info::find_skillinf(kLineSkill));
    ASSERT_NE(r.drawable, nullptr);
    expect_frame("reach_preview_line.png");
}

// The enemy at (5, 3) is one cell off the leader at (4, 2) on both axes, which matches the ring's
// last offset pair, (1, 1).
TEST_F(ReachPreviewPixels, AnAreaWithTheUnitItHits) {
    (void)add_leader(4, 2, 4);
    (void)plain(kEnemySide, 5, 3);
    const preview_result_t r = reach_preview(battle(), info::find_skillinf(kRingSkill));
    ASSERT_NE(r.drawable, nullptr);
    expect_frame("reach_preview_area.png");
}

// The enemy shares the leader's x and stands two cells away in z, within the skill's length of 4.
TEST_F(ReachPreviewPixels, AnAimedLineWithItsArrow) {
    (void)add_leader(3, 1, 4);
    (void)plain(kEnemySide, 3, 3);
    const preview_result_t r = aimed_reach_preview(battle(), info::find_skillinf(kAimedSkill), 0);
    ASSERT_NE(r.drawable, nullptr);
    expect_frame("reach_preview_aimed.png");
}

}  // namespace reach_preview_pixels_test
