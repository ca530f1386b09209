#include "app/showcase_field.h"

#include "device/d3d_helpers.h"
#include "engine/graphic_services.h"
#include "app/showcase_window.h"
#include "engine/render_state.h"
#include "field/draw_pass.h"
#include "field/field_map.h"

#include <algorithm>
#include <cmath>

namespace dunvel::startup {

namespace {

constexpr char kPath[] = "mesh\\map\\field01\\field01.x";
constexpr D3DVIEWPORT9 kWindow = {880, 20, 360, 220, 0.0f, 1.0f};
constexpr float kTurnPerSecond = 0.15f;  // radians
// The materials of the field take part in every pass it draws.
constexpr uint32_t kMask = 9;

}  // namespace

showcase_field_t::~showcase_field_t() {
    if (map_) map_->Release();
}

void showcase_field_t::load() {
    if (map_) return;
    if (field::CFieldMap* shared = field::FindFieldMap(kPath)) {
        shared->AddRef();
        map_ = shared;
        return;
    }
    map_ = new field::CFieldMap();
    std::unique_ptr<field::CXFileExtend> extension = field::OpenMaterialExtension(kPath);
    if (!map_->Load(kPath, extension.get(), 0, nullptr, false, D3DXMESH_MANAGED)) {
        map_->Release();
        map_ = nullptr;
    }
}

void showcase_field_t::advance(double elapsed) {
    angle_ = std::fmod(angle_ + kTurnPerSecond * static_cast<float>(elapsed), 6.2831855f);
}

void showcase_field_t::draw() const {
    if (!map_) return;
    const showcase_window_scope scope(kWindow);
    if (!scope.active()) return;
    IDirect3DDevice9* device = scope.device();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101830u, 1.0f, 0);
    const D3DXVECTOR3 eye(18.0f * std::sin(angle_), 9.0f, -18.0f * std::cos(angle_));
    D3D_SetViewLookAt(eye, D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    D3D_SetPerspective(0.9f, static_cast<float>(kWindow.Width) / static_cast<float>(kWindow.Height), 1.0f, 100.0f);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    field::DrawModelsPass(1, field::kAllOrders, kMask, map_);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 128);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    field::DrawModelsPass(4, field::kAllOrders, kMask, map_);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    field::DrawModelsSorted(true, 9, field::kAllOrders, kMask, map_);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    field::DrawModelsSorted(true, 13, field::kAllOrders, kMask, map_);
}

}  // namespace dunvel::startup
