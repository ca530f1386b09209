// The Direct3D device manager: the one Direct3D object and the one device of
// the program, the present parameters the device was made or last reset
// with, the adapter's caps, and the cached camera, transforms and viewport
// that drawing code reads back instead of asking the device.
//
// Engine code sees the manager through the device wrapper of
// engine/graphic_services.h (`D3DApplication`): the manager keeps the
// wrapper's device pointer and back-buffer size up to date, the cached
// world, view and projection matrices and the remembered camera are the
// wrapper's own, and while a manager exists the wrapper's camera entry
// points are the ones of device/d3d_helpers.h.
//
// Promises:
//   - Every operation that needs the device returns E_FAIL without one.
//   - Reset brings a lost device back: reset callbacks are told in phase 0,
//     default-pool textures are backed up and released, the device is reset,
//     the textures are rebuilt from their backups and the callbacks are told
//     in phase 1 whether everything came back. A device that is still lost
//     makes Reset return D3DERR_DEVICELOST with nothing touched.
//   - Destroy releases every listed resource whatever its count, clears the
//     texture file cache and releases the device.
//   - Direct3D failures are logged as "%s: %s" (operation, error text) and
//     returned; nothing is retried beyond the documented fallbacks.
//
// Resource lists, the reset callback list, Reset and Destroy run under
// D3DResourceLock (device/resource_lock.h). Everything else: main thread.
#pragma once

#include "engine/graphic_services.h"
#include "platform/d3dx9.h"

#include <cstdint>

class D3DApp {
public:
    // (phase, result, context): phase 0 before a reset (result 0), phase 1
    // after it (result 1 when the reset and every restore succeeded).
    using reset_callback_t = void (*)(int phase, int result, void* context);

    // Replaces the manager by a new one holding a Direct3D object (no device
    // yet). With `prefer_9on12` the translation-layer entry point is tried
    // first where the runtime has one. False (and no manager) on failure.
    [[nodiscard]] static bool Create(bool prefer_9on12);
    // The manager, or null while none exists.
    [[nodiscard]] static D3DApp* instance();
    // The manager's device, or null while there is no manager or no device.
    [[nodiscard]] static IDirect3DDevice9Ex* current_device();
    // Releases every resource, the device, the Direct3D object and the manager.
    static void Destroy();

    // Reads the caps of an adapter and device type and whether it takes an
    // X8R8G8B8 back buffer in full screen (bit 0) and the desktop format in a
    // window (bit 1); remembers adapter and type.
    [[nodiscard]] HRESULT SelectAdapter(UINT adapter, D3DDEVTYPE type);
    // Makes the device on the adapter the shell chose (`chosen_adapter`) for
    // the main window, from `parameters` (null: the stored ones), and writes
    // the driver report to the log.
    [[nodiscard]] HRESULT SetDevice(const D3DPRESENT_PARAMETERS* parameters, D3DDEVTYPE type);
    // Null: keep the stored present parameters.
    [[nodiscard]] HRESULT Reset(const D3DPRESENT_PARAMETERS* parameters);
    void LogDisplayMode();

    // The list outlives resets and managers. Removing takes the first
    // matching pair only; false when there was none.
    static void AddResetCallback(reset_callback_t callback, void* context);
    static bool RemoveResetCallback(reset_callback_t callback, void* context);

    // World, view and projection are kept in the cache; then the device.
    void SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    void SetViewport(const D3DVIEWPORT9& viewport);

    D3DXMATRIXA16& world();
    D3DXMATRIXA16& view();
    D3DXMATRIXA16& projection();

    // The adapter ordinal the shell chose for the device.
    static UINT chosen_adapter;

    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;
    UINT adapter = 0;
    D3DPRESENT_PARAMETERS present_parameters{};
    D3DDEVTYPE device_type{};
    DWORD capability_flags = 0;
    D3DCAPS9 caps{};
    D3DADAPTER_IDENTIFIER9 adapter_identifier{};

    // Camera and screen transform (device/d3d_helpers.h). The remembered
    // perspective, eye, target and up are the device wrapper's own.
    float (&perspective)[4] = dunvel::graphic_services::d3d().perspective;  // field of view, aspect, near, far
    D3DXVECTOR3& eye = dunvel::graphic_services::d3d().eye;
    D3DXVECTOR3& at = dunvel::graphic_services::d3d().at;
    D3DXVECTOR3& up = dunvel::graphic_services::d3d().up;
    D3DVIEWPORT9 viewport{};
    // A shift of the view that the field renderer's visibility test widens
    // its screen margin by (the second value); 0 unless set.
    float viewShift[3] = {0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 view_direction{};
    float pixel_scale = 0.0f;
    D3DXMATRIX viewport_matrix{};
    D3DXMATRIX view_projection{};
    D3DXMATRIX view_projection_viewport{};
    float view_projection_viewport_determinant = 0.0f;
    D3DXMATRIX view_projection_viewport_inverse{};

private:
    D3DApp() = default;
    ~D3DApp() = default;
    void publish_device();
};

// Writes the display report to the log: the texture memory, the adapter and
// the display mode.
void D3D_DispInfo();
