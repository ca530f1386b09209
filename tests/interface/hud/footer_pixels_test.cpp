// Golden image on a headless OpenGL device of actor footers from the demo's
// pictures: an enemy with its number and a normal gauge, a second enemy in a
// pinch (orange number, large gauge), a valet's large gauge and a named
// actor's text, with the texts kept shown by the setting. Skips, saying why,
// where no headless OpenGL exists.
#include "demo_pixels.h"

#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/view_snapshot.h"
#include "interface/hud/footer.h"
#include "platform/testing.h"
#include "ui/image_table.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

namespace footer_pixels_test {

using namespace dunvel;
using namespace dunvel::screen_testing;

struct footer_pixels : hud_actor_pixels {
    Interface::text_visible_fn setting = Interface::set_text_visible_setting([] { return true; });

    void TearDown() override {
        (void)Interface::set_text_visible_setting(setting);
        hud_actor_pixels::TearDown();
    }
};

TEST_F(footer_pixels, EnemiesValetAndNameUnderTheirFeet) {
    auto& view = graphic::shared_view_snapshot();
    view.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 0.05f, 0.05f, 1.0f);
    view.captured.view = scale;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    view.captured.projection = identity;

    const struct {
        int32_t unit, kind;
        float x;
    } actors[] = {{1, 6, -12.0f}, {2, 9, -4.0f}, {3, 12, 4.0f}, {4, 3, 12.0f}};
    std::vector<std::shared_ptr<Interface::actor_t>> held;
    for (const auto& a : actors) {
        auto actor = add(a.unit, 1);
        actor->marker.kind = a.kind;
        figure_of(*actor).position = D3DXVECTOR3(a.x, 0.0f, 0.5f);
        held.push_back(actor);
    }
    held[0]->set_footer_hp(0, 35.0, 50.0);
    held[1]->set_footer_hp(1, 6.0, 40.0);
    held[2]->set_footer_hp(1, 9.0, 30.0);
    held[3]->set_footer_text("Slime");
    advance_info info;
    core->inputters().dispatch(info);

    IDirect3DDevice9* d = D3DApp::instance()->device;
    const auto draw_footers = [&] {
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
        return platform::testing::d3d9_read_render_target(d);
    };
    testing_support::expect_like_golden(draw_footers(), "actor_footers_1280.png");

    // The party gauge hidden for a frame comes back with the widgets it kept
    // and draws as it did.
    const auto kept_frame = held[2]->footer->hp->frame;
    auto token = std::make_shared<int>(0);
    ui->implement->hide_party_gauges(token);
    (void)draw_footers();
    EXPECT_FALSE(held[2]->footer->hp->frame);
    token.reset();
    const auto again = draw_footers();
    EXPECT_EQ(held[2]->footer->hp->frame, kept_frame);
    testing_support::expect_like_golden(again, "actor_footers_1280.png");
}

}  // namespace footer_pixels_test
