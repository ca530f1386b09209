// Inside the Direct3D 9 stand-in: where resources keep their texels and
// bytes, the device's bookkeeping (state, live resources, loss), and the
// format table. Only .cpp files inside src/platform include this.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::d3d9 {

// What a backend keeps for a resource (a GL texture, a buffer); made and
// read by the backend only, destroyed with the resource or by a reset.
class backend_object {
public:
    virtual ~backend_object() = default;
};

// ---- formats ----

enum class format_kind { color, depth, compressed };

struct format_desc {
    D3DFORMAT format;
    format_kind kind;
    UINT block_bytes;  // bytes of one texel, or of one 4x4 block
    bool alpha;        // has an alpha channel
    bool is_float;
};

// Null for a format no resource of the layer can hold.
const format_desc* describe_format(D3DFORMAT format);
// Bytes between rows (rows of blocks) and the number of such rows.
UINT format_pitch(const format_desc& f, UINT width);
UINT format_rows(const format_desc& f, UINT height);

// One texel as floats 0..1 (float formats unclamped), red first.
struct rgba_t {
    float r, g, b, a;
};

// Converts `count` texels of a colour format (not compressed) between its
// bytes and floats. Formats without alpha read alpha 1; luminance reads as
// grey and is written from red; writes round to nearest and clamp.
void decode_texels(const format_desc& f, const uint8_t* src, UINT count, rgba_t* out);
void encode_texels(const format_desc& f, const rgba_t* in, UINT count, uint8_t* dst);
// A whole DXT surface (or a whole 4x4-block rectangle of it) to RGBA rows.
void decode_blocks(const format_desc& f, const uint8_t* src, UINT pitch, UINT width, UINT height, rgba_t* out);
void encode_blocks(const format_desc& f, const rgba_t* in, UINT width, UINT height, uint8_t* dst, UINT pitch);

rgba_t color_to_rgba(D3DCOLOR color);
D3DCOLOR rgba_to_color(const rgba_t& c);

// ---- resources ----

struct surface_store {
    D3DSURFACE_DESC desc{};
    const format_desc* format = nullptr;
    UINT pitch = 0;
    // The texels; empty until first needed (a new surface reads as zero).
    // Depth-stencil surfaces never have any.
    std::vector<uint8_t> bytes;
    bool lockable = true;
    bool locked = false;
    bool dropped = false;  // a default-pool surface released by a reset
    // Bumped by every write from the CPU side; the backend uploads when its
    // copy is older.
    uint64_t version = 1;
    // The backend drew into the surface after the last CPU write: bytes are
    // stale until the backend downloads them.
    bool gpu_newer = false;
    // While `uniform_version` equals `version`, every texel is `uniform`'s
    // first block_bytes (a new surface's zeros, or a fill of the whole):
    // a copy from it converts one texel, not each.
    uint64_t uniform_version = 0;
    uint8_t uniform[16] = {};
    // Set for a level or face of a texture; the texture owns the surface.
    IDirect3DBaseTexture9* container = nullptr;
    UINT level = 0;
    UINT face = 0;
    std::unique_ptr<backend_object> gpu;  // standalone render targets and depth surfaces
    device_core* core = nullptr;          // null for surfaces made without a device
    // Copies and fills into this surface by a device that draws no pixels,
    // which nothing may ever read: each is made when the bytes are first
    // needed, in order, exactly as it would have been at once. Before a
    // surface such a copy reads changes (or goes), its `readers` make theirs.
    struct pending_copy_t {
        surface_store* source;  // null: a fill of `to` with `colour`
        RECT from, to;
        D3DTEXTUREFILTERTYPE filter;
        D3DCOLOR colour;
    };
    std::vector<pending_copy_t> pending;
    std::vector<surface_store*> readers;

    surface_store() = default;
    surface_store(const surface_store&) = delete;
    surface_store& operator=(const surface_store&) = delete;
    ~surface_store();

    size_t byte_size() const { return size_t{pitch} * format_rows(*format, desc.Height); }
    // Makes `bytes` current (making pending copies, downloading what the
    // backend drew) and sized.
    std::vector<uint8_t>& cpu_bytes();
    // cpu_bytes() and marks them newer than the backend's copy.
    std::vector<uint8_t>& cpu_bytes_for_write();
    // Keeps a copy of `from` of `source` into `to` (checked as StretchRect
    // checks it) for when the bytes are needed; a kept copy whose rectangle
    // the new one covers is forgotten, as nothing could read what it wrote.
    void defer_copy(surface_store& source, const RECT& from, const RECT& to, D3DTEXTUREFILTERTYPE filter);
    // The same for a ColorFill of `to`.
    void defer_fill(const RECT& to, D3DCOLOR colour);
    // cpu_bytes(), and the one texel every texel is, or null when they differ
    // (or it is not known that they do not).
    const uint8_t* uniform_texel();
    // Replaces every byte (`from` holds byte_size() of them), as a write.
    void overwrite(const std::vector<uint8_t>& from);
    void drop();

private:
    // Makes the pending copies now, in order.
    void make_pending();
    // Adds a pending copy or fill (a write to this surface).
    void defer(const pending_copy_t& copy);
    // Forgets the pending copies (and this surface as their sources' reader).
    void forget_pending();
    // The readers make their pending copies: this surface is about to change.
    void settle_readers();
};

struct texture_store {
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
    UINT width = 0, height = 0, levels = 0, faces = 1;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    bool dropped = false;
    // A backend keeps the texture in storage of its own rather than sharing
    // storage with other textures (set once an effect's program samples it).
    bool own_storage = false;
    std::vector<IDirect3DSurface9*> surfaces;  // face * levels + level
    std::unique_ptr<backend_object> gpu;
    device_core* core = nullptr;

    IDirect3DSurface9* surface(UINT face, UINT level) const { return surfaces[face * levels + level]; }
    void drop();
};

struct buffer_store {
    std::vector<uint8_t> bytes;
    DWORD usage = 0;
    DWORD fvf = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    std::atomic<int> locks{0};
    std::atomic<uint64_t> version{1};
    bool dropped = false;
    std::unique_ptr<backend_object> gpu;
};

// The test hook of buffer failures (platform/testing.h): true when this
// vertex or index buffer creation, or this buffer lock, is to fail.
bool buffer_creation_fails();
bool buffer_lock_fails();

// Builds a texture's store and level surfaces (the caller checked the arguments).
void build_texture(IDirect3DBaseTexture9* texture, D3DRESOURCETYPE type, UINT width, UINT height, UINT levels,
                   DWORD usage, D3DFORMAT format, D3DPOOL pool, device_core* core);
// A standalone surface (render target, depth stencil, offscreen, back buffer).
IDirect3DSurface9* make_surface(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                                bool lockable, device_core* core);

// Texels of a rectangle as floats, row by row, and back. Compressed formats
// work on the 4x4 blocks the rectangle covers; callers pass whole blocks.
std::vector<rgba_t> read_rect(surface_store& s, const RECT& r);
void write_rect(surface_store& s, const RECT& r, const rgba_t* texels);
// Fills a rectangle of an uncompressed colour surface with one colour,
// converted once.
void fill_rect(surface_store& s, const RECT& r, const rgba_t& colour);
// Copies a rectangle between surfaces of one format, byte for byte.
void copy_rect(surface_store& src, const RECT& source, surface_store& dst, POINT at);
// StretchRect's copy on the bytes: byte for byte between rectangles of one
// size and format, else converted and scaled with the filter.
void stretch_texels(surface_store& src, const RECT& source, surface_store& dst, const RECT& dest,
                    D3DTEXTUREFILTERTYPE filter);
// Scales `src` (sw x sh texels) into `dst` (dw x dh) with a point or linear filter.
void resample(const rgba_t* src, UINT sw, UINT sh, rgba_t* dst, UINT dw, UINT dh, bool linear);
// The same over a source whose every texel is `texel`, with the same arithmetic.
void resample_one(const rgba_t& texel, UINT sw, UINT sh, rgba_t* dst, UINT dw, UINT dh, bool linear);
// The source texel (0 .. source_size - 1) the point filter picks for
// destination texel `i` of `dest_size`.
UINT point_sample(UINT i, UINT source_size, UINT dest_size);
// The rectangle scaled to dw x dh texels with the point filter, as
// resample(read_rect(s, r), ..., false) gives.
std::vector<rgba_t> read_point_sampled(surface_store& s, const RECT& r, UINT dw, UINT dh);

// ---- the device ----

struct adapter_info;

// Vertices (or indices) a draw of that many primitives reads.
uint64_t vertices_for(D3DPRIMITIVETYPE type, uint64_t primitives);
bool valid_primitive(D3DPRIMITIVETYPE type);
// Sizes of draws are computed in 64 bits and bounded, so a huge primitive
// count is refused instead of wrapping to a small one.
constexpr uint64_t max_draw_bytes = uint64_t{1} << 31;
// Every state at its initial value for a render target of that size
// (bindings are left alone).
void initial_state(device_state_t& state, UINT width, UINT height);

// Completes present parameters as the runtime does (sizes of 0 from
// `current`, or 640 x 480); false when they cannot be used.
bool complete_parameters(D3DPRESENT_PARAMETERS& p, const D3DPRESENT_PARAMETERS* current);
// Which formats a resource of that usage and type can have (the answer of
// IDirect3D9::CheckDeviceFormat).
bool format_supported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);
// Adapters of the null backend: what devices made by create_device answer.
std::shared_ptr<adapter_set> null_adapters();
// Describes the OpenGL implementation (renderer, driver, limits, displays);
// false and `why` when no context can be made.
bool describe_gl(adapter_info* info, std::string* why);
// The primary display's desktop mode, once the video system has started (it
// knows no display before that); false until then.
bool started_desktop_mode(D3DDISPLAYMODE* mode);

template <class T> void set_ref(T*& slot, T* object) {
    // The slot's own reference stays: setting what is set changes nothing.
    if (slot == object) return;
    if (object) object->AddRef();
    if (slot) slot->Release();
    slot = object;
}

enum class loss_t { ok, lost, not_reset };

// What IDirect3D9 knows of the backend it made the device over.
struct adapter_info {
    std::string description;
    std::string driver;
    uint16_t version[4] = {0, 0, 0, 0};
    UINT max_texture_size = 8192;
    D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
    bool gl = false;
};

// The adapters one Direct3D object answers for, and the backend its devices get.
class adapter_set {
public:
    static IDirect3D9Ex* make(std::shared_ptr<adapter_set> set);
    adapter_info info;
    std::vector<D3DDISPLAYMODE> modes;  // X8R8G8B8 modes of adapter 0
    UINT count = 1;
    // Takes the desktop (and the modes that fit it) from the display once the
    // video system has started, so that a description made before the first
    // window does not keep reporting the default desktop.
    void refresh_desktop();
    D3DCAPS9 caps(UINT adapter) const;
    // A new backend for a device showing in `window` (null: headless).
    std::unique_ptr<backend_t> make_backend(HWND window, std::string* why) const;

private:
    std::mutex desktop_lock_;
    bool desktop_known_ = false;
};

class device_core {
public:
    device_core(const D3DPRESENT_PARAMETERS& parameters, std::unique_ptr<backend_t> backend);
    ~device_core();

    static device_core* of(const IDirect3DDevice9* device) { return device->core_.get(); }
    static std::shared_ptr<device_core> shared(const IDirect3DDevice9* device) { return device->core_; }
    static IDirect3DDevice9Ex* make(const D3DPRESENT_PARAMETERS& parameters, std::unique_ptr<backend_t> backend,
                                    std::shared_ptr<adapter_set> adapters);
    static void adopt(IDirect3DResource9* resource, const std::shared_ptr<device_core>& core) {
        resource->core_ = core;
    }

    bool read_fails(testing::d3d9_read kind, DWORD which = 0, DWORD stage = 0) const;
    void reset_state();
    void release_bindings();
    // Back buffer and depth buffer for the present parameters.
    void make_swap_chain();
    void track(IDirect3DResource9* resource, D3DPOOL pool, uint64_t bytes);
    void untrack(IDirect3DResource9* resource);
    // Drops every default-pool resource still alive.
    void drop_default_pool();

    D3DPRESENT_PARAMETERS parameters{};
    std::unique_ptr<backend_t> backend;
    std::shared_ptr<adapter_set> adapters;  // null for devices made by create_device
    device_state_t state;
    struct read_failure_t {
        testing::d3d9_read kind;
        DWORD which;
        DWORD stage;
    };
    std::vector<read_failure_t> failures;
    bool no_scissor_cap = false;  // tests: the device reports no scissor test
    DWORD extra_texture_caps = 0;  // tests: texture-shape limits the device reports
    UINT texture_size_limit = 0;  // tests: the widest texture the device makes (0: no limit)
    IDirect3DSurface9* back_buffer = nullptr;  // one reference
    IDirect3DSurface9* auto_depth = nullptr;   // one reference, or null
    IDirect3DDevice9Ex* device = nullptr;  // null once the device is destroyed
    loss_t loss = loss_t::ok;
    bool fail_next_reset = false;
    bool in_scene = false;
    DWORD behavior = 0;
    struct cursor_t {
        UINT hot_x = 0, hot_y = 0;
        int x = 0, y = 0;
        bool shown = false;
        std::vector<uint8_t> image;  // A8R8G8B8 rows
        UINT width = 0, height = 0;
    } cursor;

    // Resources alive (textures, standalone surfaces, buffers), with their
    // pool and size; the default-pool ones are dropped by a reset.
    struct live_t {
        D3DPOOL pool;
        uint64_t bytes;
    };
    std::mutex live_lock;
    std::map<IDirect3DResource9*, live_t> live;
};

}  // namespace platform::d3d9
