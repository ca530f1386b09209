// What sits behind the Direct3D 9 stand-in: the device's full state as one
// comparable record, the backend interface that receives Clear and the draws
// with that state, the null backend (counts and records, draws no pixels),
// and the factory of devices. Engine code never includes this header; device
// creation and tests do.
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

constexpr DWORD render_state_slots = 256;
constexpr DWORD sampler_count = 16;
constexpr DWORD sampler_state_slots = 14;
constexpr DWORD stage_count = 8;
constexpr DWORD stage_state_slots = 33;
constexpr DWORD transform_slots = 512;
constexpr DWORD texture_slots = 16;
constexpr DWORD stream_count = 16;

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
    std::array<stream_t, stream_count> streams{};
    IDirect3DIndexBuffer9* indices = nullptr;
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

class backend_t {
public:
    virtual ~backend_t() = default;
    virtual void clear(const device_state_t& state, const clear_call_t& call) = 0;
    virtual void draw(const device_state_t& state, const draw_call_t& call) = 0;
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

// A new device (one reference) over the backend, with a back buffer of the
// given size, the documented initial states and the viewport covering the
// back buffer. Depth and stencil buffers exist (ZENABLE starts TRUE).
IDirect3DDevice9* create_device(UINT back_buffer_width, UINT back_buffer_height, std::unique_ptr<backend_t> backend);
// The same over a null backend, which stays owned by the device.
IDirect3DDevice9* create_null_device(UINT back_buffer_width, UINT back_buffer_height,
                                     null_backend_t** backend = nullptr);

const device_state_t& state_of(const IDirect3DDevice9* device);
backend_t& backend_of(IDirect3DDevice9* device);

}  // namespace platform::d3d9
