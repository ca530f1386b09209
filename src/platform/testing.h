// Hooks for tests and headless runs. They move the layer's state out of the
// user's folders and let a test look behind it; none of them changes what the
// layer does in a normal run. Each component keeps its own section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// Parses a store file image as loading does; true when it would be accepted.
bool parse_registry_store(const uint8_t* data, size_t size);

// ---- Direct3D 9 device ----
// Devices, backends, the state record and the draw log are in
// platform/d3d9/d3d9_backend.h; these hooks make a device's state reads fail.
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


// ---- Direct3D 9: backend choice, device loss, pixels ----
// The same as platform::use_null_d3d9 (platform/d3d9.h), for tests.
void use_null_d3d9(bool on);
// Whether devices can draw pixels here (headless OpenGL); when not, `why`
// says what failed, for the skip message of tests that need pixels.
bool d3d9_pixels_available(std::string* why = nullptr);
// Makes the device lost: TestCooperativeLevel and Present answer
// D3DERR_DEVICELOST and Reset fails with it, touching nothing.
void d3d9_lose_device(IDirect3DDevice9* device);
// Ends the loss: TestCooperativeLevel answers D3DERR_DEVICENOTRESET until a
// Reset succeeds.
void d3d9_restore_device(IDirect3DDevice9* device);
// Default-pool resources (textures, standalone surfaces, buffers) alive on
// the device, the back buffer and automatic depth buffer excluded.
size_t d3d9_live_default_pool(IDirect3DDevice9* device);

// RGBA bytes, rows top-down.
struct rgba_image {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> pixels;
};
// Render target 0 as it is now.
rgba_image d3d9_read_render_target(IDirect3DDevice9* device);
// PNG files of such images, for golden-image tests; an empty image when the
// file cannot be read, false when it cannot be written.
rgba_image load_png(const std::string& path);
bool save_png(const std::string& path, const rgba_image& image);

}  // namespace platform::testing

#include "platform/win32/win32_base.h"

namespace platform::testing {

// ---- windows and message boxes ----
// Answers MessageBoxA when no box can be shown (headless): the function gets
// the text, the caption and the type and returns the button id (IDOK, IDYES
// ...); null gives the default button again. Every such box is recorded.
using message_box_answer_t = int (*)(const char* text, const char* caption, UINT type);
void set_message_box_answer(message_box_answer_t answer);
struct message_box_record {
    std::string text, caption;
    UINT type;
    int answer;
};
std::vector<message_box_record> take_message_boxes();
// Sets the modifier state the accelerators see (FSHIFT | FCONTROL | FALT).
void set_key_modifiers(BYTE modifiers);

}  // namespace platform::testing

namespace platform::testing {

// ---- DirectSound ----
// DirectSound devices made from now on mix into a null sink (true) or play
// through SDL audio (false, the normal choice).
void use_null_audio(bool on);
// Mixes the next `frames` output frames of the newest null-sink device and
// returns them: interleaved left and right 16-bit samples at 44100 Hz. Play
// cursors move only here. Empty when no such device is alive.
std::vector<int16_t> mix_audio(size_t frames);

}  // namespace platform::testing
