/*
 * Loads an animated model, turns it about its vertical axis and draws it with a camera and a light
 * of its own in a fixed window. Until load() has succeeded, advance() and draw() return at once.
 * Drawing changes both the device and the camera copies kept in the shared D3DApplication, so
 * draw() has to put back both before other code draws.
 */
#include "app/showcase_puppet.h"

#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"

#include <algorithm>
#include <cmath>

namespace dunvel::startup {

namespace {

constexpr float kTurnPerSecond = 0.6f;  // radians
constexpr D3DVIEWPORT9 kWindow = {880, 250, 360, 440, 0.0f, 1.0f};

}  // namespace

showcase_puppet_t::~showcase_puppet_t() {
    if (object_) object_->Release();
}

void showcase_puppet_t::load() {
    // The test of object_ comes first, so a second call does not create another model over the one
    // already held.
    if (object_ || FAILED(D3DObject::Create(&object_, "mesh\\chara\\puppet.x", D3DXMESH_MANAGED))) return;
    const int32_t sway = object_->FindAnimationSet("Sway");
    // A negative index means that the set was not found; the model is still kept and drawn.
    if (sway >= 0) (void)object_->SetAnimation(sway, 0);
}

void showcase_puppet_t::advance(double elapsed) {
    if (!object_) return;
    // The angle wraps after a full turn, about 10.5 s at 0.6 radians a second.
    object_->rotation.y = std::fmod(object_->rotation.y + kTurnPerSecond * static_cast<float>(elapsed),
                                    6.2831855f);
    object_->flags |= 1;  // the placement changed: the world matrix is rebuilt
    object_->UpdateTransform(elapsed);
}

void showcase_puppet_t::draw() const {
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!object_ || !device) return;
    D3DVIEWPORT9 previous{};
    // Without the old viewport nothing could be put back, so the draw gives up before it has
    // changed anything.
    if (FAILED(device->GetViewport(&previous))) return;
    D3DApplication& app = graphic_services::d3d();
    // A copy by value, not a reference: it must be taken before the view and projection calls
    // below overwrite the camera in app.
    const D3DApplication camera = app;
    graphic::device_state_snapshot_b states;
    graphic::view_transform_guard view;
    graphic::projection_transform_guard projection;
    graphic::fvf_guard fvf(0);
    graphic::texture_stage_state_guard colour_op(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    graphic::texture_stage_state_guard alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetViewport(&kWindow);
    // Clears depth only, and only inside the viewport just set: the picture behind the puppet
    // stays, but its depth can no longer hide the puppet.
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 1.6f, -4.6f), D3DXVECTOR3(0.0f, 1.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    D3D_SetPerspective(0.8f, static_cast<float>(kWindow.Width) / static_cast<float>(kWindow.Height), 0.1f, 50.0f);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = {0.6f, -0.5f, 0.7f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF505050);
    (void)object_->Render();
    device->SetViewport(&previous);
    // The guards put the device's transforms back; the manager's copies of
    // the camera follow them.
    app.view = camera.view;
    app.projection = camera.projection;
    std::copy(camera.perspective, camera.perspective + 4, app.perspective);
    app.eye = camera.eye;
    app.at = camera.at;
    app.up = camera.up;
    // Comes last, once the old viewport and camera copies are back in place.
    D3D_UpdateScreenTransform();
}

}  // namespace dunvel::startup
