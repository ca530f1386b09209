/*
 * Looks up the functions that can create a Direct3D 9Ex object, makes the object through them, and
 * derives or checks properties of the device. The entry points travel as a plain table from
 * runtime_entry_points to create_direct3d, so the choice depends on its arguments alone. The
 * module handle is the only state kept between calls.
 */
#include "device/d3d_runtime.h"

#include "engine/system.h"

#include <mutex>

namespace dunvel::device {
namespace {

HMODULE runtime_module() {
    static std::once_flag once;
    static HMODULE module = nullptr;
    std::call_once(once, [] { module = LoadSystemLibrary(u"d3d9.dll"); });
    return module;
}

IDirect3D9Ex* try_9ex(const runtime_entry_points_t& entry) {
    IDirect3D9Ex* d3d = nullptr;
    if (!entry.create9ex) return nullptr;
    if (FAILED(entry.create9ex(D3D_SDK_VERSION, &d3d))) return nullptr;
    return d3d;
}

IDirect3D9Ex* try_9on12(const runtime_entry_points_t& entry) {
    d3d9on12_args_t args{};
    // The other fields stay zero: with no device or queues given, the translation layer makes its
    // own Direct3D 12 device.
    args.Enable9On12 = TRUE;
    IDirect3D9Ex* d3d = nullptr;
    if (FAILED(entry.create9on12ex(D3D_SDK_VERSION, &args, 1, &d3d))) return nullptr;
    return d3d;
}

}  // namespace

runtime_entry_points_t runtime_entry_points() {
    runtime_entry_points_t entry;
    entry.create9ex = &Direct3DCreate9Ex;
    // If the library can't be loaded the entry stays null, and create_direct3d then uses
    // Direct3DCreate9Ex alone.
    if (HMODULE module = runtime_module())
        entry.create9on12ex = reinterpret_cast<create9on12ex_t>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "Direct3DCreate9On12Ex")));
    return entry;
}

IDirect3D9Ex* create_direct3d(bool prefer_9on12, const runtime_entry_points_t& entry) {
    if (!entry.create9on12ex) return try_9ex(entry);
    if (!prefer_9on12) {
        if (IDirect3D9Ex* d3d = try_9ex(entry)) return d3d;
    }
    if (IDirect3D9Ex* d3d = try_9on12(entry)) return d3d;
    // When 9Ex was not put second, it has already failed above, so it isn't tried again.
    return prefer_9on12 ? try_9ex(entry) : nullptr;
}

vertex_processing_t vertex_processing_for(const D3DCAPS9& caps) {
    if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0 && caps.VertexShaderVersion > D3DVS_VERSION(1, 1))
        return {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE, "Hardware vp"};
    return {D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE, "Software vp"};
}

bool device_runs_on_d3d12(IDirect3DDevice9* device) {
    if (!device) return false;
    IDirect3DDevice9On12* on12 = nullptr;
    if (FAILED(device->QueryInterface(IID_IDirect3DDevice9On12, reinterpret_cast<void**>(&on12))) || !on12)
        return false;
    // GetD3D12Device adds a reference, which is dropped at once since only the answer matters.
    IUnknown* d3d12 = nullptr;
    const bool ok = SUCCEEDED(on12->GetD3D12Device(IID_ID3D12Device, reinterpret_cast<void**>(&d3d12)));
    if (d3d12) d3d12->Release();
    on12->Release();
    return ok;
}

}  // namespace dunvel::device
