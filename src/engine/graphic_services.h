// What the engine's drawing code needs of the modules above the engine: the
// device wrapper (`D3DApplication`: the one Direct3D device, its back-buffer
// size, the cached copies of its transforms and the remembered camera), the
// texture loader of the device layer with its mip-level setting, the camera
// hooks of the device layer, and the shell's drawing settings.
//
// The device layer creates the device and fills the wrapper in, and installs
// its texture loader and camera hooks; the shell writes the settings when it
// reads them and when it makes the device. Until then: no device, no back
// buffer, identity transforms, screen scale 1.0, point filtering, mip-mapping
// off, a texture loader that reads the file through the file layer and hands
// the bytes to D3DX, and camera entry points that remember their values and
// set the matrices they make (nothing derived is refreshed).
//
// Main thread only (the file-texture loader holds its own lock).
#pragma once

#include "platform/d3dx9.h"

// The device wrapper. Every engine setter of a transform keeps the cached
// matrix equal to the device's (engine/render_state.h, set_world_transform).
class D3DApplication {
public:
    D3DApplication();

    IDirect3DDevice9* device = nullptr;  // not owned here; null before the device is made
    UINT back_buffer_width = 0;
    UINT back_buffer_height = 0;
    D3DXMATRIXA16 world;
    D3DXMATRIXA16 view;
    D3DXMATRIXA16 projection;
    // The camera as the last D3D_SetPerspective and D3D_SetViewLookAt gave it.
    float perspective[4] = {};  // field of view, aspect, near, far
    D3DXVECTOR3 eye{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};  // the target looked at
    D3DXVECTOR3 up{0.0f, 0.0f, 0.0f};
};

// The mip levels the device layer gives a texture it creates from a file
// (1: no mip chain). Callers that want a chain set it around the load.
extern UINT D3D_TextureMipLevels;

namespace dunvel::graphic_services {

// The shell's settings that drawing code reads.
struct settings_t {
    // The back buffer's size relative to the base screen of 1280 x 720.
    double screen_scale = 1.0;
    // "TextureFilterMin" and "TextureFilterMag": 0 point, 1 linear, n > 1
    // anisotropic of degree 2^(n-1).
    int texture_filter_min = 0;
    int texture_filter_mag = 0;
    // The shader-enable setting (0 or 1).
    int shader_enable = 0;
    // Textures get a mip chain; cleared when the device cannot do it.
    bool mipmap_enabled = false;
    // The field renderer's switches: "BumpEnable" (normal maps, reflection
    // and under-water views), "ReflectLevel" (0 to 3, their size),
    // "GlareEnable", "ShadowEnable", and "FieldReduce" (field textures load
    // at 1 / 2^n of their size).
    int bump_enable = 1;
    int reflect_level = 1;
    int glare_enable = 1;
    int shadow_enable = 1;
    int field_reduce = 0;
};

D3DApplication& d3d();
settings_t& settings();

// Makes a texture from the file `path` (a content path as the file layer
// resolves it), honouring D3D_TextureMipLevels. Returns a result code; on
// success `*texture` holds one reference for the caller.
using texture_loader_t = HRESULT (*)(const char* path, IDirect3DTexture9** texture);
// Installs a loader (null: the default again) and returns the one before.
texture_loader_t set_texture_loader(texture_loader_t loader);
[[nodiscard]] HRESULT load_texture(const char* path, IDirect3DTexture9** texture);

// The camera entry points of the device wrapper. Each remembers its values
// in the wrapper; the perspective and the view also become the cached
// matrix and the device's transform. The device layer installs its own
// versions, which keep the values it derives from them (pixel scale, screen
// transform) in step; D3D_RefreshViewValues recomputes those and does
// nothing until the device layer is installed.
struct view_hooks_t {
    void (*set_perspective)(float fov, float aspect, float near_z, float far_z) = nullptr;
    void (*set_view_look_at)(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up) = nullptr;
    void (*refresh_view_values)() = nullptr;
};
// Installs hooks (a null entry: the default for that entry) and returns the ones before.
view_hooks_t set_view_hooks(const view_hooks_t& hooks);

void D3D_SetPerspective(float fov, float aspect, float near_z, float far_z);
void D3D_SetViewLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up);
void D3D_RefreshViewValues();

// Back to the start values: wrapper, settings, mip levels, loader and camera hooks (tests).
void reset();

}  // namespace dunvel::graphic_services
