/*
 * Runs the life of a Direct3D 9Ex device, from the creation of the Direct3D object through resets
 * to the final release. Create makes the manager and the Direct3D object, and SetDevice then picks
 * the adapter and makes the device. publish_device copies the device and its back buffer size to
 * the engine's services after each change. Reset lets go of resources in the default pool, resets
 * the device and builds them again, calling the registered callbacks before and after. The
 * resource lists, the callback list and the manager pointer are shared state, changed under the
 * resource lock during Reset and most of Destroy.
 */
#include "device/d3d_app.h"
#include "device/skinning.h"

#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "device/d3d_runtime.h"
#include "device/effect.h"
#include "device/font.h"
#include "device/format_name.h"
#include "device/plane.h"
#include "device/resource_lock.h"
#include "device/texture.h"
#include "device/texture_file_cache.h"
#include "engine/core_services.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/system.h"

#include <algorithm>
#include <list>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

// Read by SetDevice when it makes a device, so a change has no effect on a device that already
// exists.
UINT D3DApp::chosen_adapter = 0;

namespace {

using dunvel::device::resource_lock;

// Set from Create until Destroy. A manager that is present may still have no device, so users must
// test both.
D3DApp* the_manager = nullptr;

// The pair of function and context is the identity of an entry. Nothing rejects a duplicate: a
// pair added twice is called twice in each phase and takes two removals to go.
struct reset_callback_entry {
    D3DApp::reset_callback_t callback;
    void* context;
};

std::list<reset_callback_entry>& reset_callbacks() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::list<reset_callback_entry>;
    return *list;
}

// Calls every callback registered when the walk starts and still registered
// when its turn comes, in registration order.
void call_reset_callbacks(int phase, int result) {
    // The walk runs over a copy because a callback may add or remove entries, which could
    // invalidate an iterator into the live list. If A removes B during its call, B is skipped; if
    // A adds C, C waits for the next walk.
    std::vector<reset_callback_entry> walk;
    {
        // Reset already holds this lock when it gets here, so the lock must allow the same thread
        // to take it again.
        resource_lock lock;
        walk.assign(reset_callbacks().begin(), reset_callbacks().end());
    }
    for (const reset_callback_entry& entry : walk) {
        const auto& list = reset_callbacks();
        // Looks in the live list, not in the copy, so a context whose owner has just unregistered
        // it is not used.
        const bool still_there = std::any_of(list.begin(), list.end(), [&](const reset_callback_entry& e) {
            return e.callback == entry.callback && e.context == entry.context;
        });
        if (still_there) entry.callback(phase, result, entry.context);
    }
}

// The full-screen display mode of the present parameters; null in a window.
D3DDISPLAYMODEEX* full_screen_mode(const D3DPRESENT_PARAMETERS& pp, D3DDISPLAYMODEEX& mode) {
    // CreateDeviceEx and ResetEx require a null mode for a windowed device and a filled one for
    // full screen.
    if (pp.Windowed) return nullptr;
    // The result points into the caller's variable, which must therefore outlive the Direct3D call
    // that uses it.
    mode = {sizeof(D3DDISPLAYMODEEX), pp.BackBufferWidth, pp.BackBufferHeight, pp.FullScreen_RefreshRateInHz,
            pp.BackBufferFormat, D3DSCANLINEORDERING_UNKNOWN};
    return &mode;
}

const char* device_type_name(D3DDEVTYPE type) {
    switch (type) {
    case D3DDEVTYPE_HAL: return "HAL";
    case D3DDEVTYPE_REF: return "REF";
    case D3DDEVTYPE_NULLREF: return "NULLREF";
    default: return "Unknown";
    }
}

int format_bits(D3DFORMAT format) {
    int bits = 0;
    // The format table gives the name as its result and the bit count through the pointer; only
    // the count is wanted here.
    D3DFormatName(format, &bits);
    return bits;
}

// The engine's file textures hold textures of their own, outside the
// resource lists: they let go of them before a reset and load them again
// after it.
void reset_engine_textures(int phase, int /*result*/, void* /*context*/) {
    // True asks for the textures to be let go, false for them to be loaded again. The result of
    // the reset plays no part in the choice.
    dunvel::graphic::reset_file_textures(phase == 0);
}

// Meshes keep their buffers inside the mesh objects, outside the resource
// lists: those in the default pool are copied before a reset and made again
// after it.
void reset_meshes(int phase, int /*result*/, void* /*context*/) { ResetDefaultPoolMeshes(phase == 0); }

// The engine's texture loader while a device exists: the shared texture of
// the path, its Direct3D texture handed out with a reference of its own.
// The engine only reads its file textures, so the texture is kept after its
// release for the next load of the same picture.
HRESULT load_engine_texture(const char* path, IDirect3DTexture9** out) {
    *out = nullptr;
    D3DTexture* texture = nullptr;
    const HRESULT hr =
        D3DTexture::CreateFromFile(path, D3DTexture::flag_keep, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture);
    if (FAILED(hr)) return hr;
    // A cube texture is not an IDirect3DTexture9, so the cast below would be wrong for it. The
    // caller gets a failure and a null pointer.
    if (texture->flags & D3DTexture::flag_cube) {
        texture->Release();
        return E_FAIL;
    }
    *out = static_cast<IDirect3DTexture9*>(texture->texture);
    (*out)->AddRef();
    // Must come after the AddRef above: giving up the shared texture first could drop the last
    // reference to the Direct3D texture being handed out.
    texture->Release();
    return hr;
}

}  // namespace

// ---- creation and destruction ----

D3DApp* D3DApp::instance() { return the_manager; }

IDirect3DDevice9Ex* D3DApp::current_device() { return the_manager ? the_manager->device : nullptr; }

// Makes the manager and the Direct3D object but no device; that needs a later SetDevice. An
// earlier manager is destroyed first, along with its device and resources.
bool D3DApp::Create(bool prefer_9on12) {
    Destroy();
    auto* manager = new (std::nothrow) D3DApp();
    if (!manager) return false;
    // Stored before anything is registered, because Destroy does nothing without it and the
    // failure path below relies on Destroy to undo the callbacks and the hooks.
    the_manager = manager;
    AddResetCallback(&reset_engine_textures, nullptr);
    AddResetCallback(&reset_meshes, nullptr);
    dunvel::graphic_services::set_view_hooks({&D3D_SetPerspective, &D3D_SetViewLookAt, &D3D_UpdateScreenTransform});
    manager->d3d = dunvel::device::create_direct3d(prefer_9on12, dunvel::device::runtime_entry_points());
    if (!manager->d3d) {
        Destroy();
        return false;
    }
    return true;
}

// Takes things down in order of dependence: resources, then the device, then the Direct3D object,
// and last the manager. Does nothing when there is no manager, so it can be called repeatedly.
void D3DApp::Destroy() {
    D3DApp* manager = the_manager;
    if (!manager) return;
    ReleaseAllFonts();
    ReleaseAllMeshes();
    {
        // Each loop below starts again from the front, since a Release may take the object off its
        // list and make an iterator invalid. The loops end only because an object leaves its list
        // once its last reference is gone.
        resource_lock lock;
        while (!D3DEffect::List().empty()) D3DEffect::List().front()->Release();
        while (!D3DSurface::List().empty()) D3DSurface::List().front()->Release();
        while (!D3DPlane::List().empty()) D3DPlane::List().front()->Release();
        while (!D3DTexture::List().empty()) D3DTexture::List().front()->Release();
        // Has to follow the texture loop, because a texture made with the keep flag can outlive
        // its release and would still hold on to the device.
        D3DTexture::ReleaseKept();
        TextureFileCache::Clear();
        ReleaseImagingFactory();
        if (manager->device) manager->device->Release();
        if (manager->d3d) manager->d3d->Release();
        manager->device = nullptr;
        manager->d3d = nullptr;
        // Runs after the device pointer is nulled, so the engine gets a null device, a back buffer
        // size of 0 by 0 and no texture loader.
        manager->publish_device();
        the_manager = nullptr;
        dunvel::graphic_services::set_view_hooks({});
        static_cast<void>(RemoveResetCallback(&reset_engine_textures, nullptr));
        static_cast<void>(RemoveResetCallback(&reset_meshes, nullptr));
    }
    // Done outside the block above, so the lock is no longer held when the manager goes.
    delete manager;
}

// Must be called after every change of the device pointer or of the back buffer size, or the
// engine goes on using old values. The texture loader is installed only while a device exists.
void D3DApp::publish_device() {
    D3DApplication& wrapper = dunvel::graphic_services::d3d();
    wrapper.device = device;
    wrapper.back_buffer_width = device ? present_parameters.BackBufferWidth : 0;
    wrapper.back_buffer_height = device ? present_parameters.BackBufferHeight : 0;
    dunvel::graphic_services::set_texture_loader(device ? &load_engine_texture : nullptr);
}

// ---- adapter and device ----

HRESULT D3DApp::SelectAdapter(UINT new_adapter, D3DDEVTYPE type) {
    auto fail = [](HRESULT hr) {
        DebugPrintA("%s: %s", "", GetErrorText(hr));
        return hr;
    };
    if (!d3d) return E_FAIL;
    // Cleared before the first query, so that a failure does not leave the values of the adapter
    // used before.
    caps = D3DCAPS9{};
    capability_flags = 0;
    HRESULT hr = d3d->GetDeviceCaps(new_adapter, type, &caps);
    if (FAILED(hr)) return fail(hr);
    D3DDISPLAYMODE mode{};
    if (FAILED(hr = d3d->GetAdapterDisplayMode(new_adapter, &mode))) return fail(hr);
    // Bit 1 means full screen with X8R8G8B8 is supported. Its absence is not an error; only the
    // windowed check below can fail the call.
    if (SUCCEEDED(d3d->CheckDeviceType(new_adapter, type, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE)))
        capability_flags |= 1;
    // Asks for windowed drawing in the desktop's current format, which sets bit 2. An adapter that
    // passes both checks ends with flags of 3.
    hr = d3d->CheckDeviceType(new_adapter, type, mode.Format, mode.Format, TRUE);
    // The adapter and type are stored before the result is tested, so they are updated even when
    // the windowed check fails.
    adapter = new_adapter;
    device_type = type;
    if (FAILED(hr)) return fail(hr);
    capability_flags |= 2;
    return hr;
}

// Replaces the device. Null parameters reuse the stored ones. The old device goes before the new
// one is tried, so after a failure past that point there is no device at all.
HRESULT D3DApp::SetDevice(const D3DPRESENT_PARAMETERS* parameters, D3DDEVTYPE type) {
    auto fail = [](HRESULT hr) {
        DebugPrintA("%s: %s", "D3DApp::SetDevice", GetErrorText(hr));
        return hr;
    };
    if (!d3d) return fail(E_FAIL);
    if (parameters) present_parameters = *parameters;
    if (device) {
        // Kept textures belong to the device that goes.
        D3DTexture::ReleaseKept();
        ReleaseRetiredFontObjects();
        device->Release();
        device = nullptr;
        // Published at once, since the steps below can fail and return while the engine would
        // still hold the released device.
        publish_device();
    }
    HRESULT hr = SelectAdapter(chosen_adapter, type);
    if (FAILED(hr)) return fail(hr);

    // Depends on the caps that SelectAdapter has just filled, so it cannot move above that call.
    const dunvel::device::vertex_processing_t processing = dunvel::device::vertex_processing_for(caps);

    D3DDISPLAYMODEEX mode{};
    D3DDISPLAYMODEEX* full = full_screen_mode(present_parameters, mode);
    // The call writes back into the present parameters: a windowed back buffer size given as 0
    // becomes the real size. The steps that follow read the size from there.
    hr = d3d->CreateDeviceEx(chosen_adapter, type, dunvel::core_services::shell().main_window(), processing.behaviour,
                             &present_parameters, full, &device);
    if (FAILED(hr)) {
        device = nullptr;
        return fail(hr);
    }
    adapter = chosen_adapter;
    publish_device();
    d3d->GetAdapterIdentifier(adapter, 0, &adapter_identifier);

    // Four 16-bit numbers packed in 64 bits. A high part of 0x001E000F and a low part of
    // 0x000B0007 print as 30.15.11.0007.
    const LARGE_INTEGER version = adapter_identifier.DriverVersion;
    DebugPrintA("Display Driver Name: %s", adapter_identifier.Description);
    DebugPrintA("Driver File Name: %s", adapter_identifier.Driver);
    DebugPrintA("Driver Version: %d.%02d.%02d.%04d", HIWORD(static_cast<DWORD>(version.u.HighPart)),
                LOWORD(static_cast<DWORD>(version.u.HighPart)), HIWORD(version.u.LowPart),
                LOWORD(version.u.LowPart));
    if (adapter_identifier.WHQLLevel != 0) DebugPrintA("WHQL Certified.");
    DebugPrintA("Device Type: %s", device_type_name(type));
    DebugPrintA("Behavior: %s", processing.label);
    // The low word holds the major version in its upper byte and the minor in its lower one:
    // 0xFFFF0300 prints as 3.0. The mask drops the upper word.
    DebugPrintA("Pixel Shader: %d.%d", static_cast<int>((caps.PixelShaderVersion >> 8) & 0xFF),
                static_cast<int>(caps.PixelShaderVersion & 0xFF));
    DebugPrintA("Vertex Shader: %d.%d", static_cast<int>((caps.VertexShaderVersion >> 8) & 0xFF),
                static_cast<int>(caps.VertexShaderVersion & 0xFF));
    DebugPrintA("Backend: Direct3D %d", dunvel::device::device_runs_on_d3d12(device) ? 12 : 9);

    D3DDISPLAYMODE desktop{};
    d3d->GetAdapterDisplayMode(adapter, &desktop);
    // Direct3D may report a rate of 0 for the adapter's default, in which case no rate is printed.
    if (desktop.RefreshRate != 0)
        DebugPrintA("Desktop: %dx%dx%d(%dHz)", static_cast<int>(desktop.Width), static_cast<int>(desktop.Height),
                    format_bits(desktop.Format), static_cast<int>(desktop.RefreshRate));
    else
        DebugPrintA("Desktop: %dx%dx%d", static_cast<int>(desktop.Width), static_cast<int>(desktop.Height),
                    format_bits(desktop.Format));
    // Covers the whole back buffer with the full depth range, and also stores the viewport in the
    // manager.
    SetViewport({0, 0, present_parameters.BackBufferWidth, present_parameters.BackBufferHeight, 0.0f, 1.0f});
    LogDisplayMode();
    return hr;
}

void D3DApp::LogDisplayMode() {
    if (!device) return;
    D3DDISPLAYMODE mode{};
    device->GetDisplayMode(0, &mode);
    DebugPrintA(present_parameters.Windowed ? "\r\nChanged windowed mode: %dx%dx%d:%dHz"
                                            : "\r\nChanged fullscreen mode: %dx%dx%d:%dHz",
                static_cast<int>(present_parameters.BackBufferWidth),
                static_cast<int>(present_parameters.BackBufferHeight), format_bits(mode.Format),
                static_cast<int>(mode.RefreshRate));
    IDirect3DSurface9* surface = nullptr;
    D3DSURFACE_DESC desc{};
    // GetRenderTarget and GetDepthStencilSurface add a reference to the surface they return.
    // Without the Release after each, the surface would stay alive and make a later reset fail.
    if (SUCCEEDED(device->GetRenderTarget(0, &surface))) {
        surface->GetDesc(&desc);
        DebugPrintA("Back Buffer:  %dx%d(%s)", static_cast<int>(desc.Width), static_cast<int>(desc.Height),
                    D3DFormatName(desc.Format, nullptr));
        surface->Release();
    }
    // Asked only when the device was told to make its own depth buffer.
    if (present_parameters.EnableAutoDepthStencil && SUCCEEDED(device->GetDepthStencilSurface(&surface))) {
        surface->GetDesc(&desc);
        DebugPrintA("Depth Buffer: %dx%d(%s)", static_cast<int>(desc.Width), static_cast<int>(desc.Height),
                    D3DFormatName(desc.Format, nullptr));
        surface->Release();
    }
}

// ---- reset ----

HRESULT D3DApp::Reset(const D3DPRESENT_PARAMETERS* parameters) {
    // Without a device, or with one still lost, the function returns before any callback runs or
    // any resource is let go. Past those checks phase 0 is always followed by phase 1.
    if (!device) return E_FAIL;
    resource_lock lock;
    HRESULT hr = device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST) {
        DebugPrintA("%s: %s", "D3DApplication::Reset", GetErrorText(hr));
        return hr;
    }

    call_reset_callbacks(0, 0);
    // Comes after the callbacks, so textures that become kept while the callbacks let go of theirs
    // are released as well.
    D3DTexture::ReleaseKept();
    ReleaseRetiredFontObjects();
    for (D3DEffect* effect : D3DEffect::List()) {
        if (effect->effect) effect->effect->OnLostDevice();
    }
    for (D3DSurface* surface : D3DSurface::List()) {
        // Only the default pool has to be emptied for a reset. The null pointer left behind marks
        // the surface for the restore step.
        if (surface->desc.Pool != D3DPOOL_DEFAULT || !surface->surface) continue;
        surface->surface->Release();
        surface->surface = nullptr;
    }
    for (D3DPlane* plane : D3DPlane::List()) {
        if (!(plane->flags & D3DPlane::flag_surface) || plane->surface_pool != D3DPOOL_DEFAULT || !plane->surface)
            continue;
        plane->surface->Release();
        plane->surface = nullptr;
    }
    // Listed in descending hash; a backup never changes the list.
    for (D3DTexture* texture : D3DTexture::List()) {
        if (texture->pool != D3DPOOL_DEFAULT || !texture->texture) continue;
        // A failed backup is logged by Backup; the texture then comes back
        // filled black, which is all a reset can offer it.
        static_cast<void>(texture->Backup());
        texture->texture->Release();
        texture->texture = nullptr;
    }

    // Replaced only after the old resources are gone; null keeps the stored parameters. They stay
    // replaced even if the reset fails.
    if (parameters) present_parameters = *parameters;
    D3DDISPLAYMODEEX mode{};
    hr = device->ResetEx(&present_parameters, full_screen_mode(present_parameters, mode));
    int result = 0;
    if (FAILED(hr)) {
        DebugPrintA("%s: %s", "D3DApplication::Reset", GetErrorText(hr));
    } else {
        // The back buffer size may have changed, and the restore steps and phase 1 callbacks
        // should find the new one.
        publish_device();
        // The first failing step ends the restore phase.
        auto restore = [&]() {
            for (D3DEffect* effect : D3DEffect::List()) {
                // The lambda writes to the outer hr, so a failed restore step becomes the return
                // value of Reset even though ResetEx itself succeeded.
                if (effect->effect && FAILED(hr = effect->effect->OnResetDevice())) return false;
            }
            for (D3DTexture* texture : D3DTexture::List()) {
                if (texture->pool == D3DPOOL_DEFAULT && FAILED(hr = texture->Restore())) return false;
            }
            for (D3DPlane* plane : D3DPlane::List()) {
                // A plane without a copy of its surface has nothing to restore from and is passed
                // over.
                if (!(plane->flags & D3DPlane::flag_surface) || !plane->surface_copy ||
                    plane->surface_pool != D3DPOOL_DEFAULT)
                    continue;
                if (FAILED(hr = plane->RestoreSurface())) return false;
            }
            for (D3DSurface* surface : D3DSurface::List()) {
                // The null test picks out surfaces let go above, and does not restore one that
                // already has its surface.
                if (surface->desc.Pool == D3DPOOL_DEFAULT && !surface->surface && FAILED(hr = surface->Restore()))
                    return false;
            }
            return true;
        };
        const bool restored = restore();
        if (!restored) DebugPrintA("%s: %s", "D3DApplication::Reset", GetErrorText(hr));
        if (restored) {
            LogDisplayMode();
            result = 1;
        }
    }
    // Called after a failure too, with result 0; 1 means that both the reset and every restore
    // step succeeded.
    call_reset_callbacks(1, result);
    return hr;
}

void D3DApp::AddResetCallback(reset_callback_t callback, void* context) {
    resource_lock lock;
    auto& list = reset_callbacks();
    if (list.size() >= list.max_size()) throw std::length_error("list too long");
    list.push_back({callback, context});
}

// Removes the first matching entry only and leaves the order of the others alone. False means the
// pair was not registered.
bool D3DApp::RemoveResetCallback(reset_callback_t callback, void* context) {
    resource_lock lock;
    auto& list = reset_callbacks();
    auto it = std::find_if(list.begin(), list.end(), [&](const reset_callback_entry& e) {
        return e.callback == callback && e.context == context;
    });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// ---- cached transforms ----

D3DXMATRIXA16& D3DApp::world() { return dunvel::graphic_services::d3d().world; }
D3DXMATRIXA16& D3DApp::view() { return dunvel::graphic_services::d3d().view; }
D3DXMATRIXA16& D3DApp::projection() { return dunvel::graphic_services::d3d().projection; }

// World, view and projection are also cached, even with no device, so the matrix must not be null
// for them. Any other state goes to the device alone and is dropped when there is none.
void D3DApp::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (state == D3DTS_WORLD)
        world() = *matrix;
    else if (state == D3DTS_VIEW)
        view() = *matrix;
    else if (state == D3DTS_PROJECTION)
        projection() = *matrix;
    if (device) device->SetTransform(state, matrix);
}

// The viewport is remembered even without a device, but only a call made while one exists reaches
// Direct3D.
void D3DApp::SetViewport(const D3DVIEWPORT9& new_viewport) {
    viewport = new_viewport;
    if (device) device->SetViewport(&viewport);
}

// ---- report ----

void D3D_DispInfo() {
    resource_lock lock;
    D3DApp* app = D3DApp::instance();
    if (app && app->device)
        DebugPrintA("\r\n%-24s: %s", "AvailableTextureMem", FormatByteSize(app->device->GetAvailableTextureMem()));
    // Windows reports the video memory through DirectDraw, which Linux does
    // not have and whose failure to load told a reader nothing. The display
    // the frames go to is reported instead: the adapter that draws them and
    // the mode of the screen they are shown on.
    if (!app) return;
    // An empty description is reported as unknown, so the line appears even when no adapter has
    // been identified.
    DebugPrintA("%-24s: %s", "Display Adapter",
                app->adapter_identifier.Description[0] ? app->adapter_identifier.Description : "unknown");
    D3DDISPLAYMODE mode{};
    // A mode with a zero width or height is left out, and a refresh rate of 0 drops only the rate.
    if (app->device && SUCCEEDED(app->device->GetDisplayMode(0, &mode)) && mode.Width && mode.Height) {
        if (mode.RefreshRate)
            DebugPrintA("%-24s: %ux%u, %u Hz", "Display Mode", mode.Width, mode.Height, mode.RefreshRate);
        else
            DebugPrintA("%-24s: %ux%u", "Display Mode", mode.Width, mode.Height);
    }
}
