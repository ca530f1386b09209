/*
 * Keeps one device wrapper, one settings record and the mip-level count for the whole process, and
 * routes texture loading and camera changes through two replaceable slots. load_texture and the
 * D3D_ functions look in their slot at the time of the call: a filled entry takes the call over
 * whole, an empty one leaves it to the default here. The camera defaults store their values in the
 * wrapper, build a left-handed matrix and pass it to set_cached_transform.
 */
#include "engine/graphic_services.h"

#include "engine/archive.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/string.h"
#include "platform/win32/win32_memory.h"

// D3DX leaves a matrix made without arguments unset, so the three cached transforms need the
// identity written here.
D3DApplication::D3DApplication() {
    D3DXMatrixIdentity(&world);
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);
}

UINT D3D_TextureMipLevels = 1;

namespace dunvel::graphic_services {
namespace {

D3DApplication wrapper;
settings_t current_settings;

// Until the device layer installs its texture manager: the file through the
// file layer, the image through D3DX.
HRESULT load_through_file_layer(const char* path, IDirect3DTexture9** texture) {
    *texture = nullptr;
    DWORD size = 0;
    void* bytes = LoadFile(to_wide(string_t(path)).c_str(), &size, 0);
    if (!bytes) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(wrapper.device, bytes, size, D3DX_DEFAULT, D3DX_DEFAULT,
                                                     D3D_TextureMipLevels, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
    // D3DX has read the bytes by the time it returns, so the buffer is freed on success and
    // failure alike.
    LocalFree(bytes);
    if (FAILED(hr)) DebugPrintA("%s: %s \"%s\"", "D3DXCreateTextureFromFileInMemoryEx", GetErrorText(hr), path);
    return hr;
}

dunvel::hook_slot<texture_loader_t> installed_loader{"engine/graphic_services.texture_loader"};
dunvel::hook_slot<view_hooks_t> installed_hooks{
    "engine/graphic_services.view_hooks", {},
    [](const view_hooks_t& h) { return h.set_perspective || h.set_view_look_at || h.refresh_view_values; }};

void set_cached_transform(D3DXMATRIXA16& cached, D3DTRANSFORMSTATETYPE type, const D3DXMATRIX& matrix) {
    cached = matrix;
    // The cache is written even without a device, so the matrices can be read before one exists.
    if (wrapper.device) wrapper.device->SetTransform(type, &matrix);
}

}  // namespace

D3DApplication& d3d() { return wrapper; }

settings_t& settings() { return current_settings; }

texture_loader_t set_texture_loader(texture_loader_t loader) { return installed_loader.set(loader); }

HRESULT load_texture(const char* path, IDirect3DTexture9** texture) {
    if (!texture) return E_POINTER;
    // A null path reaches the loader as an empty string; a null result pointer has already been
    // turned away.
    return (installed_loader.get() ? installed_loader.get() : load_through_file_layer)(path ? path : "", texture);
}

view_hooks_t set_view_hooks(const view_hooks_t& hooks) { return installed_hooks.set(hooks); }

void D3D_SetPerspective(float fov, float aspect, float near_z, float far_z) {
    // Nothing below runs when a hook is installed, so keeping the wrapper's values and matrix is
    // then the hook's job.
    if (installed_hooks.get().set_perspective) return installed_hooks.get().set_perspective(fov, aspect, near_z, far_z);
    wrapper.perspective[0] = fov;
    wrapper.perspective[1] = aspect;
    wrapper.perspective[2] = near_z;
    wrapper.perspective[3] = far_z;
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, fov, aspect, near_z, far_z);
    set_cached_transform(wrapper.projection, D3DTS_PROJECTION, m);
}

void D3D_SetViewLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up) {
    if (installed_hooks.get().set_view_look_at) return installed_hooks.get().set_view_look_at(eye, at, up);
    wrapper.eye = eye;
    wrapper.at = at;
    wrapper.up = up;
    D3DXMATRIX m;
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    set_cached_transform(wrapper.view, D3DTS_VIEW, m);
}

void D3D_RefreshViewValues() {
    if (installed_hooks.get().refresh_view_values) installed_hooks.get().refresh_view_values();
}

void reset() {
    // The device pointer is only dropped, not released, because the wrapper does not own it.
    wrapper = D3DApplication();
    current_settings = settings_t();
    D3D_TextureMipLevels = 1;
    installed_loader.set(nullptr);
    installed_hooks.set(view_hooks_t());
}

}  // namespace dunvel::graphic_services
