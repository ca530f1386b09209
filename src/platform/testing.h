// Hooks for tests and headless runs. They move the layer's state out of the
// user's folders and let a test look behind it; none of them changes what the
// layer does in a normal run. Each component keeps its own section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32_base.h"

namespace platform::testing {

// ---- clock and debugger output ----
// A frozen clock that drives the performance counter, the tick counts, Sleep
// and GetMessageW; step_clock moves it (backwards too). Only the thread that
// switched it on moves it by sleeping or waiting for a timer; other threads
// sleep in real time, so their scheduling never shows in the clock.
// Switching it off never makes the real clock jump back.
void use_virtual_clock(bool on);
bool virtual_clock_on();
void step_clock(int64_t nanoseconds);
// Sets the virtual clock's reading: a run that must read the same times in
// every process starts from a fixed reading rather than the real one.
void set_clock(int64_t nanoseconds);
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

// ---- system facts ----
// What the processor, drive and operating-system stand-ins read: `root`
// stands for "/" when os-release, the mount table, the CPU topology and the
// root file system's sizes are read; a count or mask of 0 leaves the
// machine's; `processor_instructions` false makes the identification and
// time-stamp instructions absent; the memory sizes replace the totals of the
// memory status (physical memory, the process's address space). A default
// record gives the machine back.
struct system_facts {
    std::string root;
    unsigned processors = 0;
    uint64_t affinity = 0;
    bool processor_instructions = true;
    uint64_t physical_memory = 0;
    uint64_t address_space = 0;
};
void set_system_facts(const system_facts& facts);
// The primary screen's size for GetSystemMetrics; 0 x 0 asks the display again.
void set_screen_size(int width, int height);
// Adds a monitor beside the primary one (bounds and work area in screen
// pixels, its DPI); clear_monitors leaves the primary one alone again.
struct monitor_rect {
    int left, top, right, bottom;
};
void add_monitor(monitor_rect bounds, monitor_rect work, unsigned dpi);
void clear_monitors();

// ---- files ----
// While on, WriteFile writes nothing and fails with ERROR_DISK_FULL, as on a
// full disk.
void fail_file_writes(bool on);
// While `error` is not 0, CreateFileW, CopyFileW, MoveFileExW, DeleteFileW
// and SetFileAttributesW fail with it (ERROR_FILE_NOT_FOUND 2,
// ERROR_PATH_NOT_FOUND 3, ERROR_SHARING_VIOLATION 32, ERROR_LOCK_VIOLATION
// 33, ...) whenever one of their paths contains `path_part` (without regard
// to case; empty: every path), touching nothing. 0 switches it off.
void fail_file_calls(uint32_t error, std::u16string_view path_part = {});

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
    clip_plane,           // which: the plane index
};
constexpr unsigned d3d9_any = 0xFFFFFFFFu;
// From now on the matching Get* call of `device` fails with D3DERR_INVALIDCALL
// and writes nothing to its outputs.
void d3d9_fail_read(IDirect3DDevice9* device, d3d9_read kind, unsigned which = d3d9_any, unsigned stage = d3d9_any);
void d3d9_clear_read_failures(IDirect3DDevice9* device);
// While `cleared`, the device's caps lack the scissor test.
void d3d9_clear_scissor_cap(IDirect3DDevice9* device, bool cleared);
// From now on the device's caps ask for power-of-two and/or square textures
// (the textures it makes are not limited by it).
void d3d9_limit_texture_shapes(IDirect3DDevice9* device, bool power_of_two, bool square_only);
// While `size` is not 0, the device's CreateTexture refuses (D3DERR_INVALIDCALL)
// a texture wider or taller than `size`, as a device whose caps allow no more.
void d3d9_limit_texture_size(IDirect3DDevice9* device, unsigned size);


// ---- Direct3D 9: backend choice, device loss, pixels ----
// The same as platform::use_null_d3d9 (platform/d3d9.h), for tests.
void use_null_d3d9(bool on);
// Every Direct3D adapter's desktop mode (its modes: the fixed table up to
// it); width 0 gives the display's back.
void set_desktop_mode(UINT width, UINT height, UINT refresh_rate);
// While on, null backends keep a record of every clear and draw in their log
// (platform/d3d9/d3d9_backend.h); off (the start), they only count them.
void record_null_draws(bool on);
bool null_draws_recorded();
// Whether devices can draw pixels here (headless OpenGL); when not, `why`
// says what failed, for the skip message of tests that need pixels.
bool d3d9_pixels_available(std::string* why = nullptr);
// While refused, IDirect3D9::CheckDeviceFormat answers D3DERR_NOTAVAILABLE
// for `format` (a D3DFORMAT value) whatever the usage.
void d3d9_refuse_format(unsigned format, bool refused);
void d3d9_clear_refused_formats();
// Makes the device lost: TestCooperativeLevel and Present answer
// D3DERR_DEVICELOST and Reset fails with it, touching nothing.
void d3d9_lose_device(IDirect3DDevice9* device);
// Ends the loss: TestCooperativeLevel answers D3DERR_DEVICENOTRESET until a
// Reset succeeds.
void d3d9_restore_device(IDirect3DDevice9* device);
// The device's next Reset fails with D3DERR_INVALIDCALL (a mode the display
// refuses), touching nothing.
void d3d9_fail_next_reset(IDirect3DDevice9* device);
// Buffer failures, for all devices: after `skip` more successful steps of
// the kind, the next vertex or index buffer creation fails with
// D3DERR_OUTOFVIDEOMEMORY, or the next buffer Lock with D3DERR_INVALIDCALL;
// once. Clearing forgets the planned failures.
enum class d3d9_buffer_step { create, lock };
void d3d9_fail_next_buffer(d3d9_buffer_step step, unsigned skip = 0);
void d3d9_clear_buffer_failures();
// Default-pool resources (textures, standalone surfaces, buffers) alive on
// the device, the back buffer and automatic depth buffer excluded.
size_t d3d9_live_default_pool(IDirect3DDevice9* device);

// What the OpenGL device's draws fill, counted while on (off at the start)
// and handed over by d3d9_take_fill_counts(), which starts again from zero.
// A draw's extent is the rectangle around its vertices on the target,
// clipped to the viewport and the scissor rectangle; a full-screen draw or
// clear covers a whole viewport at least as large as the screen (of the
// size given), into whichever target.
struct d3d9_fill_counts {
    uint64_t draws = 0;        // every draw
    uint64_t full_screen = 0;  // full-screen draws
    uint64_t clears = 0;       // full-screen colour clears
    double screens = 0;        // the draws' extents added up, in screens
    // The draws' triangles added up, each clipped to the viewport (and the
    // scissor rectangle) and cut at the eye, in screens: what the renderer
    // fills; a triangle the cull mode turns away counts nothing. Triangles
    // of one draw that overlap count each time, which the extents do not (a
    // batch of large quads counts at most one screen there). Points and
    // lines count their extent.
    double covered = 0;
};
void d3d9_count_fills(bool on, unsigned screen_width = 1280, unsigned screen_height = 720);
d3d9_fill_counts d3d9_take_fill_counts();
// Waits until the headless OpenGL context has drawn all it was given, so
// that a frame's time includes its pixels.
void d3d9_finish_drawing();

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

#include "platform/win32/win32_dialog_driver.h"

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
// The labels (UTF-8) of the buttons a shown box of `type` offers for `text`
// (code page 932), in their order.
std::vector<std::string> message_box_buttons(const char* text, UINT type);
// Sets the modifier state the accelerators see (FSHIFT | FCONTROL | FALT).
void set_key_modifiers(BYTE modifiers);
// The modal dialogs' driver (platform/win32/win32_dialog_driver.h).
using platform::dialog_driver_t;
using platform::set_dialog_driver;
using platform::dialog_driver;
using platform::dialog_ended;
// The MessageBeep types since the last call.
std::vector<UINT> take_beeps();
// One frame of a dialog (with the pages shown over it) as its view draws it
// with a display, drawn on the headless OpenGL context at the dialog's size
// with no pointer over it. Empty when that context cannot be had.
rgba_image render_dialog_window(HWND dialog);
// A one-line read-only field, a label (a static or a group's caption) or a
// check box's label of a dialog as its view drew it: the control's id (-1 for a label that is no
// control), its text, what the view showed of it and whether that fits the
// control's width (a check box's with its box before it).
// A control drawn with no text of its own (an unlabelled check box, a
// button, a field, a slider) comes with an empty `shown` and `control` set;
// `box` is where the label's text or the control was drawn (dialog pixels).
struct drawn_field {
    int id = 0;
    std::string text, shown;  // UTF-8
    bool fits = true;
    bool control = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};
// The fields and labels of the dialog frame last drawn (taken once).
std::vector<drawn_field> take_drawn_fields();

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

#include "platform/xinput.h"

namespace platform::testing {

// ---- keyboard, mouse and raw input ----
// Feed a window the events the window system would send, through the same
// path (key state, WM_INPUT while raw input is registered, the ordinary
// messages). Keys are USB HID usages (the window system's scan codes: 0x04
// A, 0x28 Enter, 0x58 keypad Enter, 0xE0 left Ctrl ...); mouse buttons 1
// left, 2 middle, 3 right, 4 and 5 the X buttons; the wheel in 1/120 notches.
void inject_key(HWND window, int usage, bool down, bool repeat = false);
// A key event as the window system reports it while a modal dialog, message
// box or menu window of the platform takes the events.
void inject_modal_key(int usage, bool down);
void inject_mouse_motion(HWND window, int x, int y, int dx, int dy);
void inject_mouse_button(HWND window, int button, bool down, int x = 0, int y = 0);
void inject_mouse_wheel(HWND window, int delta);
// Posts WM_INPUT with a record of exactly these bytes.
void inject_raw_input(HWND window, const void* record, size_t size);
// The window GetActiveWindow answers (null: none).
void set_active_window(HWND window);
// How the window system shows a top-level window: its rectangle on the
// screen and whether it is full screen (an empty rectangle without one).
struct shown_window {
    RECT rect{};
    bool full_screen = false;
};
shown_window window_shown(HWND window);
// RegisterRawInputDevices fails with ERROR_INVALID_PARAMETER while on.
void fail_raw_input_registration(bool on);
// GetKeyNameTextA answers `name` for the key (null: the key has no name).
void set_key_name_text(int scan_code, bool extended, const char* name);
void reset_key_name_texts();
// Every key and button up, raw input unregistered, no registration failure
// and the layout's own key names.
void reset_input();

// ---- game pads ----
// Pads are the window system's game controllers (XInput users 0-3, in order
// of arrival) and its other joysticks (DirectInput devices). These hooks
// attach virtual ones; while `use_fake_pads_only` is on, the machine's own
// pads are not seen. Ids are -1 on failure.
void use_fake_pads_only(bool on);
int attach_fake_game_controller(const char* name);
int attach_fake_joystick(const char* name, int axes, int buttons, int hats);
void detach_fake_pad(int id);
void detach_all_fake_pads();
// A game controller's whole state in XInput terms (Y up positive); a Y of
// -32768 reads back as -32767.
void set_fake_game_controller(int id, const XINPUT_GAMEPAD& state);
// Joystick axes in -32768..32767, hats as DirectInput angles (hundredths of
// a degree, 0xFFFFFFFF centred; multiples of 4500).
void set_fake_joystick_axis(int id, int axis, int value);
void set_fake_joystick_button(int id, int button, bool down);
void set_fake_joystick_hat(int id, int hat, DWORD angle);

}  // namespace platform::testing
