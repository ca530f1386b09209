// The floor's highlights on a headless OpenGL device against a golden image:
// a flat floor seen at an angle with its grid, a set of boxes at a fixed
// pulse phase, a ray and the textured frame of the demo content around a
// 2 x 2 area. Skips where no headless OpenGL context can be made. Set
// DV_UPDATE_GOLDEN=1 to write the image anew.
#include "battle/floor/battle_render_state.h"
#include "battle/floor/stratum_grid.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "device/texture_file_cache.h"
#include "engine/draw_tree.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/render_state.h"
#include "platform/testing.h"
#include "support/ascii_map.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace stratum_grid_pixels_test {

using namespace dunvel;
using namespace dunvel::stratum;
using testsupport::ascii_cell;


// The back buffer, the viewport and the aspect ratio of the projection (240 / 180 = 4 / 3) take
// their size from these two, so a change here also changes the image that is compared.
constexpr UINT width = 240, height = 180;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

// Registers itself as the battle's render state for its lifetime and puts the previous one back
// afterwards, so it must outlive the draw walk. The frame stamp can stay constant because the view
// never changes and only one frame is drawn.
class fixed_camera_t final : public battle::BattleRenderState {
public:
    fixed_camera_t() : previous_(battle::set_render_state(this)) {
        const D3DXVECTOR3 eye(3.0f, 34.0f, -32.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection_, 0.8f, float(width) / float(height), 1.0f, 200.0f);
        // Row vectors: view first, then projection. The product serves highlights that are
        // projected on the CPU, while the two factors stay public because the test hands them
        // separately to the device.
        D3DXMatrixMultiply(&matrix_, &view, &projection_);
    }
    ~fixed_camera_t() override { battle::set_render_state(previous_); }
    uint32_t frame_stamp() const override { return 1; }
    RECT viewport() const override { return {0, 0, LONG(width), LONG(height)}; }
    const D3DXMATRIX& view_projection() const override { return matrix_; }
    D3DXMATRIX view, projection_;

private:
    D3DXMATRIX matrix_;
    BattleRenderState* previous_;
};

// The frame image of the demo content, read from the source tree.
std::shared_ptr<D3DTexture> demo_frame_texture(const char*) {
    // The requested name is ignored; whatever the frame asks for, it gets this one image.
    std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/bmp/battle/waku02b.png", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    D3DTexture* texture = nullptr;
    // A missing file leaves the stream unreadable and the buffer empty, which ends here as null
    // instead of an exception.
    if (bytes.empty() || FAILED(D3DTexture::CreateFromMemory(bytes.data(), UINT(bytes.size()), &texture)) || !texture)
        return nullptr;
    return std::shared_ptr<D3DTexture>(texture, [](D3DTexture* t) { t->Release(); });
}

class GridPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves no device behind, and googletest still calls TearDown, which is why
        // that one first checks for an instance.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width, height, true));
        named_texture_maker_hook.emplace(&set_named_texture_maker, &demo_frame_texture);
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        named_texture_maker_hook.reset();
        D3DApp::Destroy();
        TextureFileCache::Clear();
        graphic_services::reset();
    }
    // Optional, so that the hook can be put in after the device exists and taken out at a chosen
    // point of TearDown, before the device is destroyed.
    std::optional<dunvel::scoped_hook> named_texture_maker_hook;
};

TEST_F(GridPixels, GridBoxesRayAndFrameOverAFlatFloor) {
    const testsupport::ascii_rows rows = {
        "########",
        "#......#",
        "#......#",
        "#...##.#",
        "#......#",
        "#......#",
        "########",
    };
    // Both containers are declared outside the block so that they outlive the map and the
    // highlights, which work on them through pointers.
    draw::container_t draws;
    advancer::container_t advancers;
    {
        fixed_camera_t camera;
        implement_t map(&draws, &advancers, testsupport::ascii_generator(rows));
        // The four results must be kept in variables: the map's caches do not own what they
        // return, so a dropped pointer would take its highlight out of the picture.
        auto grid = map.grid_line_drawer();
        auto boxes = map.grid_boxes({ascii_cell(rows, 1, 4), ascii_cell(rows, 2, 4), ascii_cell(rows, 1, 5)}, 0xFF40A0FF);
        // Runs from (2,1) to (6,1), five squares, and stops at the wall in column 7.
        auto ray = map.grid_ray(ascii_cell(rows, 1, 1), 2, 0xFFFF4040);
        auto frame = map.grid_frame({4, 4, 6, 6});
        ASSERT_TRUE(frame->texture);
        // A fixed phase: 2 x 0.3 = 0.6 rad, factor |cos 0.6|.
        advance_info step;
        // With running set, the phase moves on: |cos 0.6| is about 0.825, so the strong box alpha
        // of 191 is drawn as 158.
        step.dt = 0.3;
        step.running = 1;
        advancers.advance_all(step);

        IDirect3DDevice9* d = device();
        // The ground is transformed by the device and the boxes by the camera's own matrix; both
        // must describe the same view or the highlights would slide off the floor.
        D3DApp::instance()->SetTransform(D3DTS_VIEW, &camera.view);
        D3DApp::instance()->SetTransform(D3DTS_PROJECTION, &camera.projection_);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
        d->BeginScene();
        {
            // The floor: every cell a grey square on the ground, walls dark.
            struct vertex_t {
                // The member order has to match the vertex format set below: position, then
                // diffuse colour, 16 bytes in total.
                float x, y, z;
                D3DCOLOR colour;
            };
            std::vector<vertex_t> ground;
            for (int y = 0; y < int(rows.size()); ++y) {
                for (int x = 0; x < int(rows[0].size()); ++x) {
                    const D3DXVECTOR3 c = grid_no_to_world(ascii_cell(rows, x, y));
                    const D3DCOLOR colour = rows[size_t(y)][size_t(x)] == '#' ? 0xFF303030u : 0xFF707880u;
                    // A cell is 5 world units wide, so 2.5 either side of the centre makes
                    // neighbouring squares meet without a gap.
                    const float l = c.x - 2.5f, r = c.x + 2.5f, n = c.z - 2.5f, f = c.z + 2.5f;
                    for (const auto& [px, pz] : {std::pair{l, n}, {l, f}, {r, f}, {l, n}, {r, f}, {r, n}})
                        ground.push_back({px, 0.0f, pz, colour});
                }
            }
            graphic::world_transform_guard world(*graphic::default_matrix());
            graphic::fvf_guard fvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
            graphic::render_state_guard cull(D3DRS_CULLMODE, D3DCULL_NONE);
            graphic::render_state_guard z(D3DRS_ZENABLE, TRUE);
            // The ground fills the depth buffer at height 0. Highlights that test depth lie
            // slightly above it and so stay visible.
            graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, TRUE);
            graphic::texture_guard texture(0, nullptr);
            // 8 x 7 cells with six vertices each give 336 vertices, or 112 triangles.
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(ground.size() / 3), ground.data(), sizeof(vertex_t));
        }
        {
            // The draw layer of the battle: blending on, depth as each node sets it.
            graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
            graphic::render_state_guard src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            graphic::render_state_guard dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
            draw::draw_context context;
            context.transform = graphic::default_matrix();
            draws.draw_all(context);
        }
        d->EndScene();
        testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "stratum_grid.png");
    }
}

}  // namespace
