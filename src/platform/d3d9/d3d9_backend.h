// What sits behind the Direct3D 9 stand-in: the device's full state as one
// comparable record, the backend interface that receives Clear, the draws and
// Present with that state, the null backend (counts and records, draws no
// pixels), the OpenGL backend's entry points, and the factory of devices.
// Engine code never includes this header; device creation and tests do.
#pragma once

#include "platform/d3d9.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::d3d9 {

struct surface_store;

constexpr DWORD render_state_slots = 256;
constexpr DWORD sampler_count = 16;
constexpr DWORD sampler_state_slots = 14;
constexpr DWORD stage_count = 8;
constexpr DWORD stage_state_slots = 33;
constexpr DWORD transform_slots = 512;
constexpr DWORD texture_slots = 16;
constexpr DWORD stream_count = 16;
constexpr DWORD clip_plane_count = 6;

struct stream_t {
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

struct light_slot_t {
    D3DLIGHT9 light;
    bool enabled;
};

// Everything a Set* call can change. Slots of states that do not exist stay 0.
// Bound objects are plain pointers; the device holds their references.
struct device_state_t {
    std::array<DWORD, render_state_slots> render{};
    std::array<std::array<DWORD, sampler_state_slots>, sampler_count> sampler{};
    std::array<std::array<DWORD, stage_state_slots>, stage_count> stage{};
    std::array<D3DMATRIX, transform_slots> transform{};
    D3DVIEWPORT9 viewport{};
    std::map<DWORD, light_slot_t> lights;  // only the indices ever set or enabled
    D3DMATERIAL9 material{};
    std::array<IDirect3DBaseTexture9*, texture_slots> textures{};
    DWORD fvf = 0;
    IDirect3DVertexDeclaration9* declaration = nullptr;  // used instead of fvf when set
    std::array<stream_t, stream_count> streams{};
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DSurface9* render_target = nullptr;  // target 0; never null on a device
    IDirect3DSurface9* depth_stencil = nullptr;
    RECT scissor{};
    // a, b, c, d of each user clip plane, in world space.
    std::array<std::array<float, 4>, clip_plane_count> clip_planes{};
};

// Bitwise equality (floats compared by their bits, so -0 and NaN count as set).
bool operator==(const device_state_t& a, const device_state_t& b);
// A readable list of the fields that differ ("" when none), for test messages.
std::string describe_difference(const device_state_t& before, const device_state_t& after);

struct clear_call_t {
    std::span<const D3DRECT> rects;  // empty: the whole viewport
    DWORD flags;
    D3DCOLOR color;
    float z;
    DWORD stencil;
};

// A draw from memory. `vertices` covers vertex 0 up to min_vertex + vertex_count;
// `indices` is empty for the non-indexed form.
struct draw_call_t {
    D3DPRIMITIVETYPE type;
    UINT primitive_count;
    UINT min_vertex;
    UINT vertex_count;
    UINT stride;
    std::span<const uint8_t> vertices;
    std::span<const uint8_t> indices;
    D3DFORMAT index_format;  // D3DFMT_UNKNOWN without indices
};

// A program of the effect container (platform/d3dx9/d3dx9_effect.h) that
// replaces the fixed-function program for the draws made while it is set.
// The stages are complete GLSL 3.30 texts using the attribute names of the
// fixed-function programs; the values are uniforms by name; each sampler
// uniform reads the texture bound to the device's stage of its unit, with
// that sampler's states.
struct effect_program_t {
    uint64_t id = 0;  // one per pair of stage texts: backends cache by it
    std::string vertex, fragment;
    struct value_t {
        std::string name;
        UINT count = 0;  // floats of one element; 16 for a matrix
        UINT elements = 0;  // an array's length; 0 for a single value
        bool matrix = false;
        std::vector<float> values;  // count floats, or count x elements
    };
    std::vector<value_t> values;
    std::vector<std::pair<std::string, UINT>> samplers;  // uniform name, texture stage
    std::vector<std::pair<std::string, UINT>> cube_samplers;  // the same for cube textures
};

// Receives what the device asks to be drawn. Texels live in the resources
// (platform/d3d9/d3d9_internal.h); a backend that draws into a surface marks it
// newer than its bytes and brings them back in download().
class backend_t {
public:
    virtual ~backend_t() = default;
    virtual void clear(const device_state_t& state, const clear_call_t& call) = 0;
    virtual void draw(const device_state_t& state, const draw_call_t& call) = 0;
    // Shows the back buffer (nothing to do without a window); `interval` is
    // the present parameters' PresentationInterval.
    virtual void present(IDirect3DSurface9* /*back_buffer*/, UINT /*interval*/) {}
    // Copies what was drawn into the surface back to its bytes (sized by the
    // caller's surface_store::byte_size()).
    virtual void download(surface_store& /*surface*/) {}
    // Copies the rectangle `from` of `source` to the same-sized rectangle at
    // `to` of `dest` where both live, without bringing texels back; `dest`
    // is then newer than its bytes. False when the backend cannot (the
    // caller copies the bytes itself); the caller checked that the result
    // equals that of a copy of the bytes.
    virtual bool copy_rect(surface_store& /*source*/, const RECT& /*from*/, surface_store& /*dest*/,
                           POINT /*to*/) {
        return false;
    }
    // The texels of `source` that a point-filtered copy of its rectangle
    // `from` to dw x dh texels picks (point_sample() of each column and
    // row), in the source's own byte layout, dw texels a row, without
    // bringing the rest of what was drawn back. False when the backend
    // cannot (the caller reads them from the bytes).
    virtual bool read_point_sampled(surface_store& /*source*/, const RECT& /*from*/, UINT /*dw*/, UINT /*dh*/,
                                    std::vector<uint8_t>& /*out*/) {
        return false;
    }
    // A short name for logs and the adapter identifier.
    virtual const char* name() const { return "null"; }
    // The effect container's hooks. Compiling reports the compiler's text;
    // a backend without a compiler accepts every program. While a program is
    // set (null: none) draws use it instead of the fixed-function one.
    virtual bool compile_program(const effect_program_t& /*program*/, std::string* /*log*/) { return true; }
    virtual void set_effect_program(std::shared_ptr<const effect_program_t> /*program*/) {}
    virtual void forget_program(uint64_t /*id*/) {}
};

// One entry of the null backend's log, with copies of the data and the state.
struct draw_record_t {
    enum class kind_t { clear, draw };
    kind_t kind;
    // clear
    std::vector<D3DRECT> rects;
    DWORD flags = 0;
    D3DCOLOR color = 0;
    float z = 0;
    DWORD stencil = 0;
    // draw
    D3DPRIMITIVETYPE type = D3DPT_POINTLIST;
    UINT primitive_count = 0;
    UINT min_vertex = 0;
    UINT vertex_count = 0;
    UINT stride = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    D3DFORMAT index_format = D3DFMT_UNKNOWN;
    std::shared_ptr<const device_state_t> state;
};

// Counts every clear and draw. It keeps a record of each (with a copy of its
// vertices and state) only while records are asked for
// (platform::testing::record_null_draws): a program running over it for
// hours would otherwise grow by every frame it draws.
class null_backend_t final : public backend_t {
public:
    void clear(const device_state_t& state, const clear_call_t& call) override;
    void draw(const device_state_t& state, const draw_call_t& call) override;

    size_t clear_count() const { return clears_; }
    size_t draw_count() const { return draws_; }
    std::vector<draw_record_t> log;

private:
    std::shared_ptr<const device_state_t> keep(const device_state_t& state);
    size_t clears_ = 0;
    size_t draws_ = 0;
};

// A new device (one reference, an IDirect3DDevice9Ex) over the backend, with
// an X8R8G8B8 back buffer of the given size in a window, a D24S8 depth
// buffer, the documented initial states and the viewport covering the back
// buffer (ZENABLE starts TRUE).
IDirect3DDevice9* create_device(UINT back_buffer_width, UINT back_buffer_height, std::unique_ptr<backend_t> backend);
// The same over a null backend, which stays owned by the device.
IDirect3DDevice9* create_null_device(UINT back_buffer_width, UINT back_buffer_height,
                                     null_backend_t** backend = nullptr);

const device_state_t& state_of(const IDirect3DDevice9* device);
backend_t& backend_of(IDirect3DDevice9* device);

// ---- OpenGL ----

// Whether an OpenGL 3.3 core context can be made without a window (EGL
// surfaceless on Mesa); when not, `why` says what failed. Tried once per
// process.
bool gl_headless_available(std::string* why = nullptr);
// A backend drawing with OpenGL: headless into offscreen framebuffers, or
// with a window given by the SDL window resolver below. Null (and `why`)
// when no context can be made.
std::unique_ptr<backend_t> make_gl_backend(HWND window, std::string* why);

// The window layer tells the device how to reach the SDL window (an
// SDL_Window*) behind a window handle; a device created for a window the
// resolver answers (non-null) gets an SDL GL context on it, other devices
// render headless. Null resolver: every device is headless.
using sdl_window_resolver = void* (*)(HWND window);
void set_sdl_window_resolver(sdl_window_resolver resolver);
// The window layer calls this before it destroys an SDL window: devices
// drawing into it stop drawing (as a device outliving its window does) and
// can still be released.
void sdl_window_closing(void* sdl_window);

}  // namespace platform::d3d9
