// Hooks for tests and headless runs. They move the layer's state out of the
// user's folders and let a test look behind it; none of them changes what the
// layer does in a normal run. Each component keeps its own section.
#pragma once

#include <cstdint>
#include <string>

namespace platform::testing {

// ---- clock and debugger output ----
// A frozen clock that drives the performance counter, the tick counts, Sleep
// and GetMessageW; step_clock moves it (backwards too). Switching it off never
// makes the real clock jump back.
void use_virtual_clock(bool on);
bool virtual_clock_on();
void step_clock(int64_t nanoseconds);
// Collects what OutputDebugString* writes until taken.
void capture_debug_output(bool on);
std::u16string take_debug_output();
// Copies debugger output to standard error (also: DV_DEBUG_OUTPUT=1).
void send_debug_output_to_stderr(bool on);

// ---- folders ----
// Move the documents ("personal") and temporary folders of win32_folders.h;
// an empty text gives the environment's folders again. The program folder is
// set with platform::set_program_folder, as the program itself does.
void set_documents_folder(std::u16string_view folder);
void set_temp_folder(std::u16string_view folder);

// ---- registry ----
// Keeps the registry store in `folder` (empty: the user's config folder again)
// and forgets the registry loaded so far.
void set_registry_folder(const std::string& folder);
// Forgets the registry held in memory, as the end of the process would; the
// next registry call reads the store file again. Open key handles stay usable.
void reload_registry();
// The store file in use.
std::string registry_store_path();

// ---- Direct3D 9 device ----
// Devices, backends, the state record and the draw log are in
// platform/d3d9_backend.h; these hooks make a device's state reads fail.
}  // namespace platform::testing
class IDirect3DDevice9;
namespace platform::testing {
enum class d3d9_read {
    render_state,         // which: the D3DRS value
    sampler_state,        // which: the D3DSAMP value, stage: the sampler
    texture_stage_state,  // which: the D3DTSS value, stage: the stage
    transform,            // which: the D3DTS value
    viewport,
    light,                // which: the light index
    light_enable,         // which: the light index
    material,
    texture,              // stage: the stage
    fvf,
    stream_source,        // stage: the stream
    indices,
};
constexpr unsigned d3d9_any = 0xFFFFFFFFu;
// From now on the matching Get* call of `device` fails with D3DERR_INVALIDCALL
// and writes nothing to its outputs.
void d3d9_fail_read(IDirect3DDevice9* device, d3d9_read kind, unsigned which = d3d9_any, unsigned stage = d3d9_any);
void d3d9_clear_read_failures(IDirect3DDevice9* device);

}  // namespace platform::testing
