#include "engine/graphic_services.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/string.h"
#include "platform/win32/win32_memory.h"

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
    LocalFree(bytes);
    if (FAILED(hr)) DebugPrintA("%s: %s \"%s\"", "D3DXCreateTextureFromFileInMemoryEx", GetErrorText(hr), path);
    return hr;
}

texture_loader_t installed_loader = nullptr;

}  // namespace

D3DApplication& d3d() { return wrapper; }

settings_t& settings() { return current_settings; }

texture_loader_t set_texture_loader(texture_loader_t loader) {
    texture_loader_t previous = installed_loader;
    installed_loader = loader;
    return previous;
}

HRESULT load_texture(const char* path, IDirect3DTexture9** texture) {
    if (!texture) return E_POINTER;
    return (installed_loader ? installed_loader : load_through_file_layer)(path ? path : "", texture);
}

void reset() {
    wrapper = D3DApplication();
    current_settings = settings_t();
    D3D_TextureMipLevels = 1;
    installed_loader = nullptr;
}

}  // namespace dunvel::graphic_services
