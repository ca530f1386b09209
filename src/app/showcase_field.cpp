/*
 * Shows a demo map in a small fixed window, seen from a camera that circles it. load() takes one
 * reference to the map, either shared or newly made, and the destructor gives it back. advance()
 * changes only the angle, which draw() turns into an eye position before it sets the lights and
 * hands the frame to the field renderer. While no map is held, draw() does nothing.
 */
#include "app/showcase_field.h"

#include "device/d3d_helpers.h"
#include "engine/graphic_services.h"
#include "app/showcase_window.h"
#include "engine/render_state.h"
#include "field/draw_pass.h"
#include "field/field_render.h"
#include "field/field_settings.h"
#include "field/field_map.h"

#include <algorithm>
#include <cmath>

namespace dunvel::startup {

namespace {

constexpr char kPath[] = "mesh\\map\\field02\\field02.x";
constexpr char kSettings[] = "mesh\\map\\field02\\field02_env.txt";
// Covers x 880 to 1240 and y 20 to 240, with the full depth range.
constexpr D3DVIEWPORT9 kWindow = {880, 20, 360, 220, 0.0f, 1.0f};
constexpr float kTurnPerSecond = 0.15f;  // radians
}  // namespace

showcase_field_t::~showcase_field_t() {
    if (map_) map_->Release();
}

void showcase_field_t::load() {
    if (map_) return;
    if (field::CFieldMap* shared = field::FindFieldMap(kPath)) {
        // The map belongs to others too, so a reference of its own is taken here; the destructor's
        // Release then balances on this path as well as after new.
        shared->AddRef();
        map_ = shared;
        return;
    }
    map_ = new field::CFieldMap();
    std::unique_ptr<field::CXFileExtend> extension = field::OpenMaterialExtension(kPath);
    if (!map_->Load(kPath, extension.get(), 0, nullptr, false, D3DXMESH_MANAGED)) {
        // Dropping the failed map and clearing the pointer lets draw() skip it and a later load()
        // try again.
        map_->Release();
        map_ = nullptr;
        return;
    }
    settings_.Reset();
    (void)field::LoadFieldSettings(&settings_, kSettings);  // the defaults without the file
}

void showcase_field_t::advance(double elapsed) {
    // Wrapping at a full turn (about 42 s at this speed) keeps the float small, so that small
    // steps do not lose precision.
    angle_ = std::fmod(angle_ + kTurnPerSecond * static_cast<float>(elapsed), 6.2831855f);
}

void showcase_field_t::draw() const {
    if (!map_) return;
    const showcase_window_scope scope(kWindow);
    if (!scope.active()) return;
    IDirect3DDevice9* device = scope.device();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101830u, 1.0f, 0);
    // The eye moves on a circle of radius 13 at height 11: angle 0 gives (0, 11, -13), a quarter
    // turn (13, 11, 0). It stays about 17 units from the centre, well between the clip planes at 1
    // and 100.
    const D3DXVECTOR3 eye(13.0f * std::sin(angle_), 11.0f, -13.0f * std::cos(angle_));
    D3D_SetViewLookAt(eye, D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    D3D_SetPerspective(0.9f, static_cast<float>(kWindow.Width) / static_cast<float>(kWindow.Height), 1.0f, 100.0f);
    // The field's own light and ambient colour; the window's scope puts
    // light 0 and the states back.
    FieldViewSettings lit = settings_;
    // Only the copy loses lights 1 to 7; settings_ keeps its own values for the next frame.
    for (int i = 1; i < 8; ++i) lit.lightEnabled[i] = 0;
    ApplyFieldLights(lit);
    ApplyAmbient(lit);
    graphic::render_state_guard stencil(D3DRS_STENCILENABLE);
    graphic::render_state_guard shade(D3DRS_SHADEMODE);
    graphic::render_state_guard alpha_ref(D3DRS_ALPHAREF);
    graphic::render_state_guard alpha_func(D3DRS_ALPHAFUNC);
    graphic::render_state_guard clipping(D3DRS_CLIPPLANEENABLE);
    // The whole frame: water with its reflection and sky, the background
    // panorama, shadows and glare, inside the window.
    const RECT rect{static_cast<LONG>(kWindow.X), static_cast<LONG>(kWindow.Y),
                    static_cast<LONG>(kWindow.X + kWindow.Width), static_cast<LONG>(kWindow.Y + kWindow.Height)};
    (void)field::RenderField(nullptr, &settings_, &rect, map_);
}

}  // namespace dunvel::startup
