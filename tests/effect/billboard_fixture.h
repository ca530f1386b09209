// The fixture of the billboard tests: a device manager over the null backend
// (its draws are logged), a camera 10 units before the origin looking at it,
// and the effect framework reset before and after each test.
#pragma once

#include "effect_probe.h"

#include "device/d3d_helpers.h"
#include "effect/billboard.h"
#include "effect/vertex_mgr.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/d3d_app_fixture.h"

#include <vector>

namespace effecttest {

class billboard_test : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        effect_test::reset_framework();
        D3D_SetPerspective(D3DX_PI / 4, 16.0f / 9.0f, 1.0f, 100.0f);
        D3D_SetViewLookAt(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    }
    void TearDown() override {
        effect_test::reset_framework();
        d3d_app_test::TearDown();
    }

    static platform::d3d9::null_backend_t& backend() {
        return dynamic_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }
    // The draws logged since the last call.
    static std::vector<platform::d3d9::draw_record_t> take_draws() {
        std::vector<platform::d3d9::draw_record_t> draws;
        for (auto& record : backend().log) {
            if (record.kind == platform::d3d9::draw_record_t::kind_t::draw) draws.push_back(std::move(record));
        }
        backend().log.clear();
        return draws;
    }
    // One frame: every effect advanced by dt, then pass `pass` drawn.
    static std::vector<platform::d3d9::draw_record_t> frame(double dt, int32_t pass = 5) {
        UpdateAllEffects(dt);
        backend().log.clear();
        device()->BeginScene();
        DrawEffectPass(pass, 0xFFFFFFFFu);
        device()->EndScene();
        return take_draws();
    }

    static BillboardParam param_at(float x, float y, float z, D3DCOLOR colour = 0xFFFFFFFFu) {
        BillboardParam p;
        const float uv[4] = {0, 0, 1, 1};
        SetBillboardParam(&p, D3DXVECTOR3(x, y, z), D3DXVECTOR2(0.5f, 0.5f), colour, uv, 0.0f);
        return p;
    }
};

}  // namespace effecttest
