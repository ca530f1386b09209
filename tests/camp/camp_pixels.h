// The camp pixel tests' frame: the camp's draw walk, then the toolkit's
// registry, at half the design size over a plain background, compared with
// a golden image.
#pragma once

#include "camp/camp_system.h"
#include "device/d3d_app.h"
#include "engine/draw_tree.h"
#include "engine/render_state.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "ui/registry.h"

#include <memory>

namespace dunvel::camp::testing {

inline void expect_camp_frame_like_golden(system_t& system, const char* golden) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    {
        graphic::device_state_snapshot snapshot;
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        D3DXMatrixScaling(root.transform.get(), 0.5f, 0.5f, 1.0f);
        system.draw_nodes().sort();
        system.draw_nodes().prepare_all(root);
        system.draw_nodes().draw_all(root);
        menu2::CWidgets::GetInstance().DrawAll();
    }
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), golden);
}

}  // namespace dunvel::camp::testing
