// Where the Direct3D object comes from: the runtime's entry points and the
// order in which device creation tries them.
//
// The runtime library ("d3d9.dll", from the system folder only, loaded once
// for the life of the process) may export a second entry point that makes the
// object on the Direct3D 12 translation layer; `Direct3DCreate9Ex` itself is
// always there. Which one goes first follows the caller's preference:
//   - without the translation-layer entry point: Direct3DCreate9Ex alone;
//   - preferred: the translation layer, then Direct3DCreate9Ex when it fails;
//   - not preferred: Direct3DCreate9Ex, then the translation layer when it fails.
// A call that succeeds but gives no object counts as failed.
#pragma once

#include "platform/d3d9.h"

namespace dunvel::device {

// The one override record of the translation layer's entry point.
struct d3d9on12_args_t {
    BOOL Enable9On12;
    IUnknown* pD3D12Device;
    IUnknown* ppD3D12Queues[2];
    UINT NumQueues;
    UINT NodeMask;
};

using create9ex_t = HRESULT (*)(UINT sdk_version, IDirect3D9Ex** d3d);
using create9on12ex_t = HRESULT (*)(UINT sdk_version, d3d9on12_args_t* overrides, UINT override_count,
                                    IDirect3D9Ex** d3d);

struct runtime_entry_points_t {
    create9ex_t create9ex = nullptr;
    create9on12ex_t create9on12ex = nullptr;  // null: not exported
};

// The runtime's entry points (the library is loaded on the first call).
runtime_entry_points_t runtime_entry_points();

// The Direct3D object (one reference), or null when every try failed.
[[nodiscard]] IDirect3D9Ex* create_direct3d(bool prefer_9on12, const runtime_entry_points_t& entry_points);

// The device's vertex processing: hardware (behaviour 0x46: hardware vertex
// processing, multithreaded, FPU preserved) when the caps have hardware
// transform and lighting and a vertex shader version above 1.1, else
// software (0x26). The label goes to the driver report.
struct vertex_processing_t {
    DWORD behaviour;
    const char* label;
};
vertex_processing_t vertex_processing_for(const D3DCAPS9& caps);

// The device answers the translation layer's interface and has a Direct3D 12
// device behind it.
[[nodiscard]] bool device_runs_on_d3d12(IDirect3DDevice9* device);

}  // namespace dunvel::device
