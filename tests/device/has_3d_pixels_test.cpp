// A frame of the 3D layer on a headless OpenGL device through the device
// manager's camera entry points, against a golden image: a field renderer
// that draws a ground and calls the layer at its stages, lit boxes in render
// passes 1 to 7, two round shadows, fog, one light, and a 2D band in each
// half of the draw tree. Skips where no headless OpenGL context can be made.
// Set DV_UPDATE_GOLDEN=1 to write the image anew.
#include "device/d3d_app.h"
#include "engine/core_services.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/has_3d.h"
#include "engine/render_state.h"
#include "engine/view_snapshot.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace dunvel {
namespace {

using dunvel::testing_support::expect_like_golden;


constexpr UINT width = 240, height = 180;

// Looked up at each call, because SetUp makes the device and TearDown destroys it.
IDirect3DDevice9* device() { return D3DApp::instance()->device; }

struct lit_vertex_t {
    // The member order is the one Direct3D fixes for lit_fvf: position, normal, diffuse colour.
    float x, y, z, nx, ny, nz;
    D3DCOLOR colour;
};
constexpr DWORD lit_fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

struct screen_vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// An axis-aligned box of half size h standing on the ground at (x, z).
std::vector<lit_vertex_t> box(float x, float z, float h, D3DCOLOR colour) {
    std::vector<lit_vertex_t> v;
    // h is half the edge, so the box is 2h high: 0.6 gives 1.2.
    const float y0 = 0.0f, y1 = 2.0f * h;
    auto face = [&](D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 d, D3DXVECTOR3 n) {
        // Two triangles with the edge a to c in common: six vertices a face, 30 for the five
        // faces. There is no bottom face, as it would lie on the ground.
        for (const D3DXVECTOR3& p : {a, b, c, a, c, d}) v.push_back({p.x, p.y, p.z, n.x, n.y, n.z, colour});
    };
    const float l = x - h, r = x + h, f = z - h, k = z + h;
    face({l, y1, f}, {l, y1, k}, {r, y1, k}, {r, y1, f}, {0, 1, 0});
    face({l, y0, f}, {l, y1, f}, {r, y1, f}, {r, y0, f}, {0, 0, -1});
    face({r, y0, k}, {r, y1, k}, {l, y1, k}, {l, y0, k}, {0, 0, 1});
    face({l, y0, k}, {l, y1, k}, {l, y1, f}, {l, y0, f}, {-1, 0, 0});
    face({r, y0, f}, {r, y1, f}, {r, y1, k}, {r, y0, k}, {1, 0, 0});
    return v;
}

// A box in one render pass.
class box_node_t : public render::node_t {
public:
    box_node_t(int pass, float x, float z, D3DCOLOR colour) : pass(pass), vertices(box(x, z, 0.6f, colour)) {}
    void render(const render::pass_info_t& info) override {
        // The node is called for other passes as well and draws nothing in them, so the box
        // appears in the order of its own pass.
        if (info.pass != pass) return;
        // The guards put the former states back when the function returns, so the next node finds
        // them unchanged. Culling is off, which makes the winding of the faces irrelevant.
        graphic::fvf_guard fvf(lit_fvf);
        graphic::render_state_guard lighting(D3DRS_LIGHTING, 1);
        graphic::render_state_guard cull(D3DRS_CULLMODE, D3DCULL_NONE);
        graphic::render_state_guard z(D3DRS_ZENABLE, 1);
        graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, 1);
        graphic::texture_guard texture(0, nullptr);
        device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3), vertices.data(),
                                  sizeof(lit_vertex_t));
    }
    int pass;
    std::vector<lit_vertex_t> vertices;
};

// Draws the ground itself (lit) and calls the layer at the stages of a frame.
class ground_field_t final : public scene_services::field_i {
public:
    class map_t final : public CFieldMap {
    public:
        ULONG AddRef() override { return ++count; }
        ULONG Release() override {
            // The count is kept in a local, because the object is gone after the delete.
            const ULONG left = --count;
            if (left == 0) delete this;
            return left;
        }
        ULONG count = 1;
    };

    // Registers itself for as long as it lives and puts the former field back at the end. The test
    // makes it before the layer, so the layer is destroyed first.
    ground_field_t() : previous_(scene_services::set_field(this)) {}
    ~ground_field_t() { scene_services::set_field(previous_); }

    // The map starts with a count of 1, which the caller takes over and has to release.
    CFieldMap* NewFieldMap() override { return new map_t(); }
    void AdvanceAllModels(double) override {}
    void RenderField(const FieldViewSettings&, const scene_services::back_buffer_size_t&, CFieldMap*) override {
        // Fog is worked out per vertex: a grid of small squares shows it.
        std::vector<lit_vertex_t> ground;
        // 20 by 20 squares of 2 units cover -20 to 20 on both axes: 400 squares, 800 triangles.
        for (int gz = -10; gz < 10; ++gz) {
            for (int gx = -10; gx < 10; ++gx) {
                const float x0 = gx * 2.0f, x1 = x0 + 2.0f, z0 = gz * 2.0f, z1 = z0 + 2.0f;
                const D3DCOLOR c = ((gx + gz) & 1) ? 0xFFC0E0A0u : 0xFFA0C080u;
                for (const auto& [x, z] : {std::pair{x0, z0}, {x0, z1}, {x1, z1}, {x0, z0}, {x1, z1}, {x1, z0}})
                    ground.push_back({x, 0.0f, z, 0.0f, 1.0f, 0.0f, c});
            }
        }
        {
            // These guards end with the block, so the layer's stages below do not run under the
            // ground's states.
            graphic::fvf_guard fvf(lit_fvf);
            graphic::render_state_guard cull(D3DRS_CULLMODE, D3DCULL_NONE);
            graphic::render_state_guard z(D3DRS_ZENABLE, 1);
            graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, 1);
            graphic::texture_guard texture(0, nullptr);
            graphic::set_world_transform(*graphic::default_matrix());
            device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(ground.size() / 3), ground.data(),
                                      sizeof(lit_vertex_t));
        }
        // The field's passes leave lighting off; what wants light sets it.
        graphic::render_state_guard lighting(D3DRS_LIGHTING, 0);
        // The stages are called in rising order with lighting off; leaving one out would skip what
        // the layer does there.
        for (int stage : {0, 1, 5, 6, 9, 13, 14, 15, 16}) scene_services::render_callback()(stage, 0);
    }

private:
    scene_services::field_i* previous_;
};

class Has3dPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // Ends the test before anything is reset; TearDown still runs, which is why it asks for
        // the instance first.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        // These services keep global state, so a test before this one could otherwise change the
        // picture.
        graphic_services::reset();
        graphic::reset_defaults();
        graphic::reset_view_snapshot();
        scene_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width, height, true));
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        graphic_services::reset();
        graphic::reset_defaults();
        graphic::reset_view_snapshot();
        scene_services::reset();
    }

    // A soft round spot: opaque in the middle, clear at the rim.
    static std::shared_ptr<IDirect3DTexture9> spot_texture() {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device()->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 16; ++y) {
            // Rows are Pitch bytes apart, which may be more than the 64 bytes of 16 pixels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 16; ++x) {
                // The centre lies between pixels 7 and 8. Pixel (7, 7) is 0.71 away, so d is 0.088
                // and the alpha 232; a corner has d 1.33 and is clear. Without the check for 1 a
                // negative float would be cast to unsigned, which is undefined.
                const float d = std::hypot(x - 7.5f, y - 7.5f) / 8.0f;
                const uint32_t a = d >= 1.0f ? 0u : static_cast<uint32_t>((1.0f - d) * 255.0f);
                row[x] = a << 24 | 0x00FFFFFFu;
            }
        }
        texture->UnlockRect(0);
        // The texture is a COM object, so the deleter has to release it and not delete it.
        return std::shared_ptr<IDirect3DTexture9>(texture, graphic::texture_releaser_t());
    }

    static void fill_shadow(core::ROUND_SHADOW::shadow_t& shadow, float x, float z, float r) {
        const D3DCOLOR c = 0xC0FFFFFFu;
        // A flat square 2r wide, 0.02 above the ground so that the two do not fight for the same
        // depth.
        shadow.vertices = {{{x - r, 0.02f, z - r, c}, 0, 1},
                           {{x - r, 0.02f, z + r, c}, 0, 0},
                           {{x + r, 0.02f, z + r, c}, 1, 0},
                           {{x + r, 0.02f, z - r, c}, 1, 1}};
        shadow.indices = {0, 1, 2, 0, 2, 3};
    }
};

TEST_F(Has3dPixels, FrameWithFieldBoxesShadowsFogLightAndBothLayers) {
    ground_field_t field;
    core::has_3d_t layer;
    std::optional<dunvel::scoped_hook> aspect_hook;
    // The hook is held in an optional so that it can be taken off right after load_field, before
    // the frame is drawn.
    aspect_hook.emplace(&core_services::set_display_aspect, 16.0 / 9.0);
    ASSERT_TRUE(layer.implement->load_field([](core::has_3d_t::view_t& view, CFieldMap*, std::vector<CModel*>&) {
        FieldViewSettings& s = view.loaded;
        s.camera = {0.0f, 0.5f, 0.0f, 0.35f, 0.55f, 16.0f};
        // The cast keeps the division from being an integer one: 240 / 180 is 1.33, not 1.
        s.perspective = {0.9f, static_cast<float>(width) / height, 1.0f, 100.0f};
        s.lightEnabled[0] = 1;
        s.lights[0].Direction = {-0.4f, -1.0f, 0.6f};
        s.ambientColor = 0xFF606060u;
        s.fogEnable = 1;
        s.fogColor = 0xFF6080C0u;
        s.fogStart = 14.0f;
        s.fogEnd = 40.0f;
        return true;
    }));
    aspect_hook.reset();

    std::vector<std::shared_ptr<box_node_t>> boxes;
    const D3DCOLOR colours[7] = {0xFFE04040, 0xFFE0A040, 0xFFE0E040, 0xFF40E040,
                                 0xFF40E0E0, 0xFF4040E0, 0xFFE040E0};
    for (int pass = 1; pass <= 7; ++pass) {
        // Spreads the boxes from -6.6 to 6.6 along x, with the odd passes at z 3 and the even ones
        // at z 0.
        const float x = (pass - 4) * 2.2f, z = (pass % 2) * 3.0f;
        boxes.push_back(layer.renders->push(std::make_shared<box_node_t>(pass, x, z, colours[pass - 1])));
    }
    auto shadow_texture = std::make_shared<graphic::file_texture_t>(make_string("battle\\shadow"));
    // The picture is put in by hand, so it does not come from a file of that name.
    shadow_texture->texture = spot_texture();
    std::vector<std::shared_ptr<core::ROUND_SHADOW::shadow_t>> shadows;
    for (int i = 0; i < 2; ++i) {
        auto shadow = std::make_shared<core::ROUND_SHADOW::shadow_t>();
        shadow->texture = shadow_texture;
        fill_shadow(*shadow, i == 0 ? -1.5f : 3.0f, i == 0 ? -4.0f : -3.0f, 1.8f);
        layer.shadows->push_back(shadow);
        shadows.push_back(shadow);
    }
    // No time passes in this step, so the picture does not depend on a clock.
    layer.implement->step_camera(0.0);

    auto band = [](float top, D3DCOLOR colour) {
        // A strip in screen coordinates, 224 by 12 pixels. Depth test, lighting and fog are
        // switched off below, so the scene's settings do not change its colour.
        const screen_vertex_t v[4] = {{8, top, 0, 1, colour}, {232, top, 0, 1, colour},
                                      {8, top + 12, 0, 1, colour}, {232, top + 12, 0, 1, colour}};
        graphic::fvf_guard fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        graphic::render_state_guard z(D3DRS_ZENABLE, 0);
        graphic::render_state_guard lighting(D3DRS_LIGHTING, 0);
        graphic::render_state_guard fog(D3DRS_FOGENABLE, 0);
        graphic::texture_guard texture(0, nullptr);
        device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(screen_vertex_t));
    };
    IDirect3DDevice9* d = device();
    // The same colour as the fog, so that the far ground fades into the background.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF6080C0u, 1.0f, 0);
    d->BeginScene();
    layer.draw([] {},
               [&](core::has_3d_t::LAYER half) {
                   // The back half is drawn over by the later passes; the front half over everything.
                   if (half == core::has_3d_t::LAYER_BACK) band(4, 0xC0FFFFFFu);
                   else band(160, 0xC0202020u);
               });
    d->EndScene();
    for (const auto& shadow : shadows) EXPECT_EQ(shadow->generation, 0);
    expect_like_golden(platform::testing::d3d9_read_render_target(d), "has_3d_frame.png");
}

}  // namespace
}  // namespace dunvel
