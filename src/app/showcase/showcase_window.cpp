/*
 * Switches the device to a window's viewport for the life of a scope, then puts the old viewport
 * and the camera copies back.
 */
#include "app/showcase/showcase_window.h"

#include "device/d3d_helpers.h"

#include <algorithm>

namespace dunvel::startup {

showcase_window_scope::showcase_window_scope(const D3DVIEWPORT9& window) : camera_(graphic_services::d3d()) {
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device || FAILED(device->GetViewport(&previous_))) return;
    // Set only once the old viewport has been read, so a null device_ tells the destructor that
    // there is nothing to put back.
    device_ = device;
    device_->SetViewport(&window);
}

showcase_window_scope::~showcase_window_scope() {
    if (!device_) return;
    device_->SetViewport(&previous_);
    // The guards put the device's transforms back; the manager's copies of
    // the camera follow them.
    D3DApplication& app = graphic_services::d3d();
    app.view = camera_.view;
    app.projection = camera_.projection;
    std::copy(camera_.perspective, camera_.perspective + 4, app.perspective);
    app.eye = camera_.eye;
    app.at = camera_.at;
    app.up = camera_.up;
    D3D_UpdateScreenTransform();
}

}  // namespace dunvel::startup
