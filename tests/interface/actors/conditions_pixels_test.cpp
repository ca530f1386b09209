// Golden image on a headless OpenGL device of an actor's marks from the
// demo's pictures: two condition icons (the poison's shown), the anger mark
// beside the head, and a smoke aura, whose sparks are effects drawn by the
// 3D layer's passes and so leave this 2D image alone. Skips, saying why,
// where no headless OpenGL exists.
#include "demo_pixels.h"

#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/view_snapshot.h"
#include "interface/actors/auras.h"
#include "interface/actors/conditions.h"
#include "platform/testing.h"
#include "ui/image_table.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

namespace conditions_pixels_test {

using namespace dunvel;
using namespace dunvel::screen_testing;

using conditions_pixels = hud_actor_pixels;

TEST_F(conditions_pixels, IconsAngerMarkAndSmokeAura) {
    auto& view = graphic::shared_view_snapshot();
    view.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 0.05f, 0.05f, 1.0f);
    view.captured.view = scale;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    view.captured.projection = identity;
    auto actor = add(1, 1);
    dunvel::testing::recording_figure& figure = figure_of(*actor);
    figure.position = D3DXVECTOR3(0.0f, -4.0f, 0.5f);
    actor->set_conditions({0x24000001, 0x24000002}, {{1, 1.0f, 1.0f}});
    actor->change_aura(core.get(), {8, 1.0f, 0.0f}, true);
    ASSERT_TRUE(actor->auras[1]);

    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    {
        graphic::device_state_snapshot snapshot;
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        D3DXMatrixIdentity(root.transform.get());
        core->draw_nodes().sort();
        core->draw_nodes().prepare_all(root);
        core->draw_nodes().draw_all(root);
    }
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "actor_marks_1280.png");
}

}  // namespace conditions_pixels_test
