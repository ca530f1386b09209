// The device's life: creation over a backend, the swap chain, loss and
// reset, resources it makes, copies between surfaces, render targets, the
// scene, Clear, the draws and Present; and the test hooks of the device.
#include "platform/d3d9.h"

#include "platform/d3d9/d3d9_internal.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform::d3d9 {

// The order of the steps matters: the swap chain makes the surfaces that set_ref() then binds as
// render target and depth buffer. Each bound surface so carries two references, the core's own and
// the state's, and release_bindings() gives them back separately. The back pointer to the device
// is filled in later, by make().
device_core::device_core(const D3DPRESENT_PARAMETERS& p, std::unique_ptr<backend_t> b)
    : parameters(p), backend(std::move(b)) {
    make_swap_chain();
    initial_state(state, parameters.BackBufferWidth, parameters.BackBufferHeight);
    set_ref(state.render_target, back_buffer);
    set_ref(state.depth_stencil, auto_depth);
}

// The device's destructor normally ran release_bindings() already; a second pass finds null
// pointers and changes nothing. It is still needed here for a core that never had a device.
device_core::~device_core() {
    release_bindings();
    std::lock_guard lock(live_lock);
    // Resources outlive the core only through their own shared pointer, so
    // none is left here; the backend goes last.
}

// The device holds the core by shared pointer, while the core knows the device by a plain pointer.
// Counting both ways would keep the pair alive for ever. The core can therefore outlive its
// device, and ~IDirect3DDevice9 clears the plain pointer when that happens.
IDirect3DDevice9Ex* device_core::make(const D3DPRESENT_PARAMETERS& parameters, std::unique_ptr<backend_t> backend,
                                      std::shared_ptr<adapter_set> adapters) {
    auto core = std::make_shared<device_core>(parameters, std::move(backend));
    // Later code reads core_->adapters without a null test, so a caller passing none gets the null
    // adapter set here.
    core->adapters = adapters ? std::move(adapters) : null_adapters();
    auto* device = new IDirect3DDevice9Ex(core);
    core->device = device;
    return device;
}

// Used by both Reset and destruction. The bindings go first, then the core's own references to the
// swap chain. Each pointer is null afterwards, so the call can be repeated and the state refilled
// without losing a reference.
void device_core::release_bindings() {
    for (auto*& t : state.textures) set_ref<IDirect3DBaseTexture9>(t, nullptr);
    for (auto& s : state.streams) set_ref<IDirect3DVertexBuffer9>(s.buffer, nullptr);
    set_ref<IDirect3DIndexBuffer9>(state.indices, nullptr);
    set_ref<IDirect3DVertexDeclaration9>(state.declaration, nullptr);
    set_ref<IDirect3DSurface9>(state.render_target, nullptr);
    set_ref<IDirect3DSurface9>(state.depth_stencil, nullptr);
    // The swap chain's surfaces belong to the core: once it lets them go, a
    // caller still holding one has a surface without texels.
    for (IDirect3DSurface9** s : {&back_buffer, &auto_depth}) {
        // There is no automatic depth buffer when EnableAutoDepthStencil was off, and neither
        // surface is left after an earlier pass. The store's plain pointer to the core is cleared
        // below before Release(), because a caller's reference may keep the surface alive longer
        // than the core.
        if (!*s) continue;
        (*s)->store().drop();
        (*s)->store().core = nullptr;
        (*s)->Release();
        *s = nullptr;
    }
}

// Reads the stored parameters, so Reset must assign them before calling this. One back buffer is
// made whatever BackBufferCount says. The surfaces do not go through adopt_new(), as those of the
// Create* calls do; release_bindings() is what drops and releases them.
void device_core::make_swap_chain() {
    const auto& p = parameters;
    back_buffer = make_surface(p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                               D3DPOOL_DEFAULT, (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, this);
    // When this is skipped after release_bindings(), auto_depth stays null, the state has no depth
    // buffer bound, and Clear refuses depth and stencil flags until SetDepthStencilSurface()
    // supplies one.
    if (p.EnableAutoDepthStencil)
        auto_depth = make_surface(p.BackBufferWidth, p.BackBufferHeight, p.AutoDepthStencilFormat,
                                  D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false, this);
}

// Notes the pool and size of a live resource. drop_default_pool() uses the pool to find what a
// Reset must empty, and GetAvailableTextureMem() adds up the sizes. Both walk the map under this
// same lock.
void device_core::track(IDirect3DResource9* resource, D3DPOOL pool, uint64_t bytes) {
    std::lock_guard lock(live_lock);
    live[resource] = {pool, bytes};
}

// Erasing a key that is not in the map does nothing, so a resource that was never tracked may pass
// through here too.
void device_core::untrack(IDirect3DResource9* resource) {
    std::lock_guard lock(live_lock);
    live.erase(resource);
}

// Completes present parameters as the runtime does; false when they cannot
// be used.
bool complete_parameters(D3DPRESENT_PARAMETERS& p, const D3DPRESENT_PARAMETERS* current) {
    // Zero sizes keep the current ones on a Reset and become 640x480 without a current set: a
    // Reset asking for 0x0 on a 1024x768 device stays at 1024x768. Fields are filled in before the
    // checks, so `p` may be changed even when the result is false; Reset passes a copy for that
    // reason.
    if (p.BackBufferWidth == 0) p.BackBufferWidth = current ? current->BackBufferWidth : 640;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = current ? current->BackBufferHeight : 480;
    // An unknown format is filled in for windowed devices only. A full-screen request that leaves
    // it unknown fails at the format check two lines down.
    if (p.BackBufferFormat == D3DFMT_UNKNOWN && p.Windowed) p.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.BackBufferFormat != D3DFMT_X8R8G8B8 && p.BackBufferFormat != D3DFMT_A8R8G8B8) return false;
    // The limits are inclusive: 16384 texels a side and three back buffers still pass.
    if (p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384 || p.BackBufferCount > 3) return false;
    // A range test over the consecutive enum values. A structure left zeroed fails here, since
    // D3DSWAPEFFECT_DISCARD is 1.
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_FLIPEX) return false;
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) return false;
    if (p.EnableAutoDepthStencil) {
        // describe_format() gives null for a format it does not know, so the pointer is tested
        // before its kind. The format is looked at only when a depth buffer is asked for;
        // otherwise the field may hold anything.
        const auto* f = describe_format(p.AutoDepthStencilFormat);
        if (!f || f->kind != format_kind::depth) return false;
    }
    return true;
}

// Empties the D3DPOOL_DEFAULT resources for a Reset but leaves the objects alive, as callers still
// hold references to them. Nothing in the loop may release a resource: untrack() takes the same
// lock and erases from the map being walked.
void device_core::drop_default_pool() {
    std::lock_guard lock(live_lock);
    for (auto& [resource, info] : live) {
        if (info.pool != D3DPOOL_DEFAULT) continue;
        if (auto* t = dynamic_cast<IDirect3DBaseTexture9*>(resource)) {
            // Works on the texture's store as a whole. Its levels are not in the map themselves,
            // because the Create* calls track the texture alone.
            t->store().drop();
        } else if (auto* s = dynamic_cast<IDirect3DSurface9*>(resource)) {
            s->store().drop();
        } else if (auto* vb = dynamic_cast<IDirect3DVertexBuffer9*>(resource)) {
            auto& b = vb->store();
            // The draws test this flag and refuse a dropped buffer, so the flag must be set
            // together with emptying the bytes.
            b.dropped = true;
            b.gpu.reset();
            // Swapping with an empty temporary gives the memory back; clear() would keep the
            // capacity allocated for as long as someone holds the buffer.
            std::vector<uint8_t>().swap(b.bytes);
        } else if (auto* ib = dynamic_cast<IDirect3DIndexBuffer9*>(resource)) {
            auto& b = ib->store();
            b.dropped = true;
            b.gpu.reset();
            std::vector<uint8_t>().swap(b.bytes);
        }
    }
}

}  // namespace platform::d3d9

namespace d3d = platform::d3d9;
using d3d::device_core;

namespace {

// Levels of a mip chain down to 1x1, which is the bit width of the longer side. For 256x64 that is
// bit_width(256) = 9: 256, 128 and so on to 1. A 300-wide texture also has 9, since halving rounds
// down. Zero by zero gives 0, and the callers refuse zero sizes themselves.
UINT full_chain(UINT width, UINT height) { return UINT(std::bit_width(std::max(width, height))); }

// An empty or inverted rectangle is refused as well as one that leaves the surface. Left and top
// are tested against 0 first, and right and bottom must exceed them, so the casts to UINT never
// see a negative value.
bool in_rect(const RECT& r, UINT width, UINT height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= width &&
           UINT(r.bottom) <= height;
}

RECT whole(const d3d::surface_store& s) { return {0, 0, LONG(s.desc.Width), LONG(s.desc.Height)}; }

// Compressed formats store blocks of 4x4 texels, so a copy must start on a block boundary. It must
// end on one too, or at the edge of the surface. On a level 10 texels wide, a right edge of 8 or
// 10 passes and 9 does not; a whole 2x2 level passes because its edges are the limits.
bool block_aligned(const d3d::surface_store& s, const RECT& r) {
    if (s.format->kind != d3d::format_kind::compressed) return true;
    auto edge_ok = [](LONG v, UINT limit) { return (v & 3) == 0 || UINT(v) == limit; };
    return (r.left & 3) == 0 && (r.top & 3) == 0 && edge_ok(r.right, s.desc.Width) && edge_ok(r.bottom, s.desc.Height);
}

// The common last step of the Create* calls: ties the resource to the core, enters it in the live
// map and hands it out. It has no failure path and frees nothing, so the caller must have finished
// its checks before making the resource. `bytes` is what GetAvailableTextureMem() will charge for
// it.
template <class T> HRESULT adopt_new(const std::shared_ptr<device_core>& core, T* resource, D3DPOOL pool,
                                     uint64_t bytes, T** out) {
    device_core::adopt(resource, core);
    core->track(resource, pool, bytes);
    *out = resource;
    return D3D_OK;
}

// Adds up all surfaces of the store, so the mip levels and the faces of a cube count towards the
// memory in use, not just the top level.
uint64_t texture_bytes(const d3d::texture_store& t) {
    uint64_t total = 0;
    for (auto* s : t.surfaces) total += s->store().byte_size();
    return total;
}

}  // namespace

// ---- lifetime, identity ----

IDirect3DDevice9::IDirect3DDevice9(std::shared_ptr<device_core> core) : core_(std::move(core)) {}

// Resources may keep the core alive after the device is gone. Clearing the plain pointer makes
// their GetDevice() fail instead of returning a destroyed object, and letting go of the bindings
// here does not wait for the last of those resources.
IDirect3DDevice9::~IDirect3DDevice9() {
    core_->release_bindings();
    core_->device = nullptr;
}

bool IDirect3DDevice9::implements(REFIID iid) const {
    return iid == IID_IDirect3DDevice9 || ref_counted::implements(iid);
}

// Answers for its own identifier and passes the others down the chain: first the plain device,
// then ref_counted.
bool IDirect3DDevice9Ex::implements(REFIID iid) const {
    return iid == IID_IDirect3DDevice9Ex || IDirect3DDevice9::implements(iid);
}

// Fails when the resource has no core or when the device is already gone. `*device` is then null.
// On success the caller owns the added reference and must release it.
HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = core_ ? core_->device : nullptr;
    if (!*device) return D3DERR_INVALIDCALL;
    (*device)->AddRef();
    return D3D_OK;
}

// The states follow one another: lost, then not_reset once the device can be recovered, then ok
// after a successful Reset. A caller polls this and calls Reset on D3DERR_DEVICENOTRESET; while
// the device is still lost, Reset is refused.
HRESULT IDirect3DDevice9::TestCooperativeLevel() {
    switch (core_->loss) {
    case d3d::loss_t::ok: return D3D_OK;
    case d3d::loss_t::lost: return D3DERR_DEVICELOST;
    case d3d::loss_t::not_reset: return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

// An estimate, not a measurement: half the physical memory (1 GiB when sysconf gives no answer)
// less the tracked D3DPOOL_DEFAULT bytes, rounded down to whole MiB. With 8 GiB installed, half is
// capped to 4095 MiB. A 100-byte vertex buffer then lowers the answer to 4094 MiB because of the
// rounding.
UINT IDirect3DDevice9::GetAvailableTextureMem() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    uint64_t total = (pages > 0 && page > 0) ? uint64_t(pages) * uint64_t(page) / 2 : uint64_t{1} << 30;
    // The largest whole number of MiB that fits a UINT. Without the cap, the cast at the end would
    // wrap on machines with 8 GiB or more.
    total = std::min<uint64_t>(total, 0xFFF00000u);
    uint64_t used = 0;
    {
        std::lock_guard lock(core_->live_lock);
        for (const auto& [resource, info] : core_->live) {
            if (info.pool == D3DPOOL_DEFAULT) used += info.bytes;
        }
    }
    // The resources in use may add up to more than the estimate, so the unsigned subtraction is
    // guarded and the answer stops at 0.
    const uint64_t left = used >= total ? 0 : total - used;
    return UINT(left & ~uint64_t{0xFFFFF});
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** d3d) {
    if (!d3d) return D3DERR_INVALIDCALL;
    *d3d = d3d::adapter_set::make(core_->adapters);
    return D3D_OK;
}

// Starts from the caps of adapter 0 and then applies what the test hooks asked for. The hooks
// change the report alone: CreateTexture does not test the shape bits, so it is up to the caller
// to honour them.
HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = core_->adapters->caps(0);
    if (core_->no_scissor_cap) caps->RasterCaps &= ~DWORD(D3DPRASTERCAPS_SCISSORTEST);
    caps->TextureCaps |= core_->extra_texture_caps;
    return D3D_OK;
}

// A windowed device reports the desktop's mode, a full-screen one its own back buffer size. The
// desktop is refreshed before the branch because the full-screen case needs it too: a requested
// refresh rate of 0 is answered with the desktop's rate.
HRESULT IDirect3DDevice9::GetDisplayMode(UINT swap_chain, D3DDISPLAYMODE* mode) {
    if (!mode || swap_chain != 0) return D3DERR_INVALIDCALL;
    const auto& p = core_->parameters;
    core_->adapters->refresh_desktop();
    if (p.Windowed) {
        *mode = core_->adapters->info.desktop;
    } else {
        const UINT desktop_rate = core_->adapters->info.desktop.RefreshRate;
        *mode = {p.BackBufferWidth, p.BackBufferHeight,
                 p.FullScreen_RefreshRateInHz ? p.FullScreen_RefreshRateInHz : desktop_rate, D3DFMT_X8R8G8B8};
    }
    return D3D_OK;
}

// The caller must fill in Size beforehand; a wrong value is refused. The mode is gathered in a
// local structure, so the caller's stays untouched when GetDisplayMode() fails, for instance for a
// swap chain other than 0.
HRESULT IDirect3DDevice9Ex::GetDisplayModeEx(UINT swap_chain, D3DDISPLAYMODEEX* mode, void* /*rotation*/) {
    if (!mode || mode->Size != sizeof(D3DDISPLAYMODEEX)) return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE m{};
    const HRESULT hr = GetDisplayMode(swap_chain, &m);
    if (hr != D3D_OK) return hr;
    *mode = {sizeof(D3DDISPLAYMODEEX), m.Width, m.Height, m.RefreshRate, m.Format, D3DSCANLINEORDERING_PROGRESSIVE};
    return D3D_OK;
}

// The image must be A8R8G8B8, at most 256x256, with the hot spot inside it: for a 32x32 image the
// hot spot goes up to 31, 31. All checks come before the first assignment, so a refused call
// leaves the former cursor as it was.
HRESULT IDirect3DDevice9::SetCursorProperties(UINT hot_x, UINT hot_y, IDirect3DSurface9* image) {
    if (!image) return D3DERR_INVALIDCALL;
    auto& s = image->store();
    if (s.desc.Format != D3DFMT_A8R8G8B8 || s.dropped || s.desc.Width > 256 || s.desc.Height > 256 ||
        hot_x >= s.desc.Width || hot_y >= s.desc.Height)
        return D3DERR_INVALIDCALL;
    auto& c = core_->cursor;
    c.hot_x = hot_x;
    c.hot_y = hot_y;
    c.width = s.desc.Width;
    c.height = s.desc.Height;
    c.image = s.cpu_bytes();
    return D3D_OK;
}

void IDirect3DDevice9::SetCursorPosition(int x, int y, DWORD /*flags*/) {
    core_->cursor.x = x;
    core_->cursor.y = y;
}

// Returns the visibility from before the call, so a caller can put it back later. Any non-zero
// argument shows the cursor.
BOOL IDirect3DDevice9::ShowCursor(BOOL show) {
    const BOOL was = core_->cursor.shown ? TRUE : FALSE;
    core_->cursor.shown = show != FALSE;
    return was;
}

// ---- reset and present ----

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters) {
    // All refusals come before the first change, so a failed Reset leaves bindings, resources and
    // the loss state as they were. After that point there is no failure path. A device that is
    // still lost must first become not_reset.
    auto& core = *core_;
    if (!parameters) return D3DERR_INVALIDCALL;
    if (core.loss == d3d::loss_t::lost) return D3DERR_DEVICELOST;
    // The flag is cleared before returning, so a single Reset fails and the next one goes through.
    // A call refused above because the device is lost does not use it up.
    if (core.fail_next_reset) {
        core.fail_next_reset = false;
        return D3DERR_INVALIDCALL;
    }
    // Completed in a copy: the caller's structure changes only on success, when it receives the
    // values really used. Passing the current parameters lets zero sizes keep the present back
    // buffer size.
    D3DPRESENT_PARAMETERS p = *parameters;
    if (!d3d::complete_parameters(p, &core.parameters)) return D3DERR_INVALIDCALL;
    // Bindings are let go before the pool is emptied, so the state no longer points at resources
    // that are about to lose their contents. This call also releases the old swap chain, which
    // must happen before make_swap_chain() overwrites its pointers.
    core.release_bindings();
    core.drop_default_pool();
    core.parameters = p;
    *parameters = p;
    core.make_swap_chain();
    // The documented initial values replace all that was set before, so the caller has to set its
    // states again. The pointers in the state are already null here; the new swap chain is bound
    // afterwards, as in the constructor.
    d3d::initial_state(core.state, p.BackBufferWidth, p.BackBufferHeight);
    d3d::set_ref(core.state.render_target, core.back_buffer);
    d3d::set_ref(core.state.depth_stencil, core.auto_depth);
    // A scene left open before the Reset does not carry over, so the next BeginScene() succeeds.
    core.in_scene = false;
    core.loss = d3d::loss_t::ok;
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode) {
    // A display mode belongs to full screen: it must be given there and must be null for a
    // windowed device. Its size is compared with the parameters as passed, before Reset() fills in
    // zeros.
    if (!parameters || (parameters->Windowed ? mode != nullptr : mode == nullptr)) return D3DERR_INVALIDCALL;
    if (mode && (mode->Size != sizeof(D3DDISPLAYMODEEX) || mode->Width != parameters->BackBufferWidth ||
                 mode->Height != parameters->BackBufferHeight))
        return D3DERR_INVALIDCALL;
    return Reset(parameters);
}

HRESULT IDirect3DDevice9::Present(const RECT* /*source*/, const RECT* /*dest*/, HWND /*window*/,
                                  const RGNDATA* /*dirty*/) {
    // Both lost and not_reset are reported as D3DERR_DEVICELOST. This is where a program drawing
    // frames notices a loss, since Clear and the draws still return D3D_OK in those states.
    if (core_->loss != d3d::loss_t::ok) return D3DERR_DEVICELOST;
    core_->backend->present(core_->back_buffer, core_->parameters.PresentationInterval);
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::PresentEx(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty,
                                      DWORD /*flags*/) {
    return Present(source, dest, window, dirty);
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // There is one swap chain with one buffer to hand out, whatever BackBufferCount was asked for,
    // so any index other than 0 is refused. `*surface` is already null on these failures.
    if (swap_chain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !core_->back_buffer)
        return D3DERR_INVALIDCALL;
    *surface = core_->back_buffer;
    (*surface)->AddRef();
    return D3D_OK;
}

// ---- scissor, render targets ----

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect) {
    // An inverted rectangle is refused, while an empty one is kept, as left may equal right. The
    // rectangle is stored without being clipped to the render target.
    if (!rect || rect->left > rect->right || rect->top > rect->bottom) return D3DERR_INVALIDCALL;
    core_->state.scissor = *rect;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetScissorRect(RECT* rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = core_->state.scissor;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    // Target 0 is the one that can be set, and it cannot be unbound with null. This keeps the rule
    // that a device's render target is not null.
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    const auto& s = surface->store();
    if (!(s.desc.Usage & D3DUSAGE_RENDERTARGET) || s.desc.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    d3d::set_ref(core_->state.render_target, surface);
    // A new target resets viewport and scissor to its full size, even when the same surface is set
    // again. Callers that want a smaller viewport must set it after the target, not before.
    core_->state.viewport = {0, 0, s.desc.Width, s.desc.Height, 0.0f, 1.0f};
    core_->state.scissor = {0, 0, LONG(s.desc.Width), LONG(s.desc.Height)};
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Indices 1 to 3 are valid but have nothing bound, so they answer D3DERR_NOTFOUND; from 4 on,
    // the index itself is wrong.
    if (index > 3) return D3DERR_INVALIDCALL;
    if (index != 0 || !core_->state.render_target) return D3DERR_NOTFOUND;
    *surface = core_->state.render_target;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    // Null is accepted and unbinds the depth buffer. Clear then refuses the depth and stencil
    // flags.
    if (surface && surface->store().format->kind != d3d::format_kind::depth) return D3DERR_INVALIDCALL;
    d3d::set_ref(core_->state.depth_stencil, surface);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = core_->state.depth_stencil;
    // An unbound depth buffer is an ordinary state, so it has its own answer, D3DERR_NOTFOUND,
    // with null written to `*surface`.
    if (!*surface) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

// ---- resource creation ----

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const UINT full = full_chain(width, height);
    if (width == 0 || height == 0 || levels > full || shared || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    // Set by the test hook d3d9_limit_texture_size(); 0 means no limit. With 2048, a 2048x2048
    // texture passes and 2049x1 is refused.
    const UINT limit = core_->texture_size_limit;
    if (limit && (width > limit || height > limit)) return D3DERR_INVALIDCALL;
    // The automatic mipmap flag is left out of the question, so that a format is judged by its
    // other usages.
    if (!d3d::format_supported(usage & ~D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, format)) return D3DERR_INVALIDCALL;
    // Textures that are drawn into must be in the default pool. SetRenderTarget() checks the pool
    // again for the surface it is given.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && levels > 1) return D3DERR_INVALIDCALL;
    // Zero levels asks for the whole chain: 256x64 becomes 9 levels. With automatic mipmaps the
    // chain is also completed when the caller asked for 1 level, because UpdateTexture() copies
    // the top level and has the rest generated.
    if (levels == 0) levels = full;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = full;
    auto* t = new IDirect3DTexture9();
    t->store_ = std::make_unique<d3d::texture_store>();
    d3d::build_texture(t, D3DRTYPE_TEXTURE, width, height, levels, usage, format, pool, core_.get());
    return adopt_new(core_, t, pool, texture_bytes(t->store()), texture);
}

HRESULT IDirect3DDevice9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** texture, HANDLE* shared) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The faces are square, so the edge stands for both sides. The rules for levels and pools are
    // then those of CreateTexture.
    const UINT full = full_chain(edge, edge);
    if (edge == 0 || levels > full || shared || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    if (!d3d::format_supported(usage & ~D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_CUBETEXTURE, format))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && levels > 1) return D3DERR_INVALIDCALL;
    if (levels == 0 || (usage & D3DUSAGE_AUTOGENMIPMAP)) levels = full;
    auto* t = new IDirect3DCubeTexture9();
    t->store_ = std::make_unique<d3d::texture_store>();
    d3d::build_texture(t, D3DRTYPE_CUBETEXTURE, edge, edge, levels, usage, format, pool, core_.get());
    return adopt_new(core_, t, pool, texture_bytes(t->store()), texture);
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, HANDLE* shared) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || shared || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    // Asked after the arguments are checked, so a bad call gets D3DERR_INVALIDCALL and does not
    // reach the question of failing the creation.
    if (d3d::buffer_creation_fails()) return D3DERR_OUTOFVIDEOMEMORY;
    return adopt_new(core_, new IDirect3DVertexBuffer9(length, usage, fvf, pool), pool, length, buffer);
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // With the format limited to these two, the draws can take any buffer that is not
    // D3DFMT_INDEX16 to have 4-byte indices.
    if (length == 0 || shared || pool > D3DPOOL_SCRATCH || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    if (d3d::buffer_creation_fails()) return D3DERR_OUTOFVIDEOMEMORY;
    return adopt_new(core_, new IDirect3DIndexBuffer9(length, usage, format, pool), pool, length, buffer);
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multisample, DWORD /*quality*/, BOOL lockable,
                                             IDirect3DSurface9** surface, HANDLE* shared) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || shared || multisample != D3DMULTISAMPLE_NONE ||
        !d3d::format_supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format))
        return D3DERR_INVALIDCALL;
    auto* s = d3d::make_surface(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable != FALSE,
                                core_.get());
    return adopt_new(core_, s, D3DPOOL_DEFAULT, s->store().byte_size(), surface);
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multisample, DWORD /*quality*/,
                                                    BOOL /*discard*/, IDirect3DSurface9** surface, HANDLE* shared) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || shared || multisample != D3DMULTISAMPLE_NONE ||
        !d3d::format_supported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format))
        return D3DERR_INVALIDCALL;
    auto* s = d3d::make_surface(width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false, core_.get());
    // The memory account charges 4 bytes a texel, so 800x600 counts as 1,920,000 bytes. The width
    // is widened first, which keeps the product from wrapping at 32 bits.
    return adopt_new(core_, s, D3DPOOL_DEFAULT, uint64_t{width} * height * 4, surface);
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, HANDLE* shared) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The managed pool is refused for plain surfaces; default, system memory and scratch remain.
    // The surface is made lockable, which a render target is only on request.
    if (width == 0 || height == 0 || shared || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH ||
        !d3d::format_supported(0, D3DRTYPE_SURFACE, format))
        return D3DERR_INVALIDCALL;
    auto* s = d3d::make_surface(width, height, format, 0, pool, true, core_.get());
    return adopt_new(core_, s, pool, s->store().byte_size(), surface);
}

// ---- copies ----

HRESULT IDirect3DDevice9::UpdateSurface(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* dest,
                                        const POINT* dest_point) {
    if (!source || !dest) return D3DERR_INVALIDCALL;
    auto& s = source->store();
    auto& d = dest->store();
    // The copy runs one way, from system memory to the default pool, and converts nothing, so the
    // formats must match.
    if (s.desc.Pool != D3DPOOL_SYSTEMMEM || d.desc.Pool != D3DPOOL_DEFAULT || s.desc.Format != d.desc.Format ||
        s.dropped || d.dropped || s.locked || d.locked || s.format->kind == d3d::format_kind::depth)
        return D3DERR_INVALIDCALL;
    const RECT r = source_rect ? *source_rect : whole(s);
    const POINT at = dest_point ? *dest_point : POINT{0, 0};
    // No scaling: the target rectangle takes its size from the source. Copying a 64x32 area to the
    // point 16, 8 covers 16, 8 to 80, 40, and this whole rectangle must lie inside the
    // destination.
    const RECT target{at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
    if (!in_rect(r, s.desc.Width, s.desc.Height) || !in_rect(target, d.desc.Width, d.desc.Height) ||
        !block_aligned(s, r) || !block_aligned(d, target))
        return D3DERR_INVALIDCALL;
    d3d::copy_rect(s, r, d, at);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
    if (!source || !dest) return D3DERR_INVALIDCALL;
    auto& s = source->store();
    auto& d = dest->store();
    if (s.pool != D3DPOOL_SYSTEMMEM || d.pool != D3DPOOL_DEFAULT || s.type != d.type || s.format != d.format ||
        s.dropped || d.dropped)
        return D3DERR_INVALIDCALL;
    // The source may have more levels than the destination: its level whose
    // size matches the destination's top level goes first.
    UINT first = 0;
    while (first < s.levels && std::max(1u, s.width >> first) != d.width) ++first;
    // Running out of levels means no width matched; that test must come first, before the height
    // is compared. For a 256x256 source and a 64x64 destination the search stops at level 2, as
    // 256 >> 2 is 64.
    if (first == s.levels || std::max(1u, s.height >> first) != d.height) return D3DERR_INVALIDCALL;
    const bool autogen = (d.usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // Copies as many levels as both sides have: 9 source levels from level 2 on leave 7, so a
    // 3-level destination receives 3. With automatic mipmaps the top level is enough, as the
    // others are generated from it after the loop.
    const UINT levels = autogen ? 1 : std::min(d.levels, s.levels - first);
    for (UINT face = 0; face < d.faces; ++face) {
        for (UINT level = 0; level < levels; ++level) {
            auto& from = s.surface(face, first + level)->store();
            if (from.locked || d.surface(face, level)->store().locked) return D3DERR_INVALIDCALL;
            d3d::copy_rect(from, whole(from), d.surface(face, level)->store(), {0, 0});
        }
    }
    if (autogen) dest->GenerateMipSubLevels();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* dest) {
    if (!render_target || !dest) return D3DERR_INVALIDCALL;
    // A plain copy into system memory: size and format must be equal, since nothing is scaled or
    // converted.
    auto& s = render_target->store();
    auto& d = dest->store();
    if (!(s.desc.Usage & D3DUSAGE_RENDERTARGET) || d.desc.Pool != D3DPOOL_SYSTEMMEM || s.desc.Format != d.desc.Format ||
        s.desc.Width != d.desc.Width || s.desc.Height != d.desc.Height || s.dropped || d.dropped || d.locked)
        return D3DERR_INVALIDCALL;
    // The shortcut needs equal pitches because the backend writes rows laid out for the target,
    // and these bytes become the destination's as they are. In the other cases copy_rect() below
    // goes through the target's own bytes.
    if (s.gpu_newer && s.pitch == d.pitch && s.core && s.core->backend) {
        // What was drawn goes straight into the destination's bytes; the
        // target's own bytes stay stale (and are brought back when read).
        auto& into = d.cpu_bytes_for_write();
        // download() writes to the surface's own bytes, so the destination's buffer is lent to the
        // target for that one call. The second swap must follow in order to give each store its
        // own buffer back; the drawn texels are then in the destination.
        std::swap(s.bytes, into);
        s.core->backend->download(s);
        std::swap(s.bytes, into);
        return D3D_OK;
    }
    d3d::copy_rect(s, whole(s), d, {0, 0});
    return D3D_OK;
}

namespace {

// A device over the null backend never reads a surface's texels to draw:
// its copies and fills into them can wait until someone reads the bytes.
bool draws_no_pixels(const d3d::device_core& core) {
    return dynamic_cast<const d3d::null_backend_t*>(core.backend.get()) != nullptr;
}

// Whether a same-sized copy the backend makes between the texels it drew
// gives the bytes a copy on the CPU side would, so that the texels need not
// come back first. The source must hold what was drawn (its bytes would be
// downloaded, so an X8 source's unused byte reads 0xFF either way); both
// formats keep 8 bits a channel, which the backend stores exactly; an X8
// destination's unused bytes come back as 0xFF, as the CPU copy writes them
// only where it copies, so elsewhere they must have been drawn already.
bool copies_exactly_where_drawn(const d3d::surface_store& s, const d3d::surface_store& d) {
    // For instance, a drawn X8 source may go to an A8 destination in either state, but an A8
    // source goes to an X8 destination only if that one was drawn into as well. Other formats, or
    // a source whose bytes are current, take a later path in StretchRect.
    const auto eight_bits = [](D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; };
    return s.gpu_newer && eight_bits(s.desc.Format) &&
           (d.desc.Format == D3DFMT_A8R8G8B8 || (d.desc.Format == D3DFMT_X8R8G8B8 && d.gpu_newer)) &&
           s.desc.MultiSampleType == D3DMULTISAMPLE_NONE && d.desc.MultiSampleType == D3DMULTISAMPLE_NONE;
}

}  // namespace

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* dest,
                                      const RECT* dest_rect, D3DTEXTUREFILTERTYPE filter) {
    // After the checks, four ways are tried from the cheapest on: a copy inside the backend, a
    // deferred copy over the null backend, reading back just the texels picked, and at last a
    // stretch of the bytes. A backend that answers false changes nothing in the outcome, as the
    // next way takes over.
    if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
    auto& s = source->store();
    auto& d = dest->store();
    // The destination must be a render target or a surface of its own; a level of an ordinary
    // texture has a container and is refused.
    const bool dest_ok = (d.desc.Usage & D3DUSAGE_RENDERTARGET) || !d.container;
    const bool colours = s.format->kind == d3d::format_kind::color && d.format->kind == d3d::format_kind::color;
    // Of the filters, none, point and linear pass, being the values 0 to 2. The kind test above
    // already rules out depth and compressed formats.
    if (s.desc.Pool != D3DPOOL_DEFAULT || d.desc.Pool != D3DPOOL_DEFAULT || !dest_ok || s.dropped || d.dropped ||
        s.locked || d.locked || !colours || filter > D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    const RECT sr = source_rect ? *source_rect : whole(s);
    const RECT dr = dest_rect ? *dest_rect : whole(d);
    if (!in_rect(sr, s.desc.Width, s.desc.Height) || !in_rect(dr, d.desc.Width, d.desc.Height))
        return D3DERR_INVALIDCALL;
    const UINT sw = UINT(sr.right - sr.left), sh = UINT(sr.bottom - sr.top);
    const UINT dw = UINT(dr.right - dr.left), dh = UINT(dr.bottom - dr.top);
    // With equal sizes each texel maps to one texel, so the filter makes no difference and is not
    // looked at. Both surfaces must belong to this core, because its backend is the one asked to
    // copy between them.
    if (sw == dw && sh == dh && s.core == core_.get() && d.core == core_.get() && copies_exactly_where_drawn(s, d) &&
        core_->loss == d3d::loss_t::ok &&
        core_->backend->copy_rect(s, sr, d, {dr.left, dr.top}))
        return D3D_OK;
    // Kept until the destination's bytes are read: most never are.
    if (s.core == core_.get() && d.core == core_.get() && draws_no_pixels(*core_)) {
        d.defer_copy(s, sr, dr, filter);
        return D3D_OK;
    }
    // Linear filtering mixes neighbouring texels, so picked texels would not be enough for it. For
    // the other filters, shrinking 1920x1080 to 64x36 brings back 2,304 texels instead of more
    // than two million.
    if (filter != D3DTEXF_LINEAR && s.gpu_newer && s.core == core_.get() && core_->loss == d3d::loss_t::ok) {
        // From what the GPU drew, only the texels the filter picks come back.
        std::vector<uint8_t> picked;
        if (core_->backend->read_point_sampled(s, sr, dw, dh, picked)) {
            std::vector<d3d::rgba_t> scaled(size_t{dw} * dh);
            // The backend returns rows packed without padding, in the source's format. At 4 bytes
            // a texel, a width of 64 gives 256 bytes a row, so row 2 starts at byte 512. Each row
            // is decoded to rgba_t before write_rect() stores it in the destination's format.
            const size_t row_bytes = size_t{dw} * s.format->block_bytes;
            for (UINT y = 0; y < dh; ++y)
                d3d::decode_texels(*s.format, picked.data() + y * row_bytes, dw, scaled.data() + size_t{y} * dw);
            d3d::write_rect(d, dr, scaled.data());
            return D3D_OK;
        }
    }
    // The general case, working from bytes: linear filtering, surfaces of another core, a lost
    // device, or a backend that declined.
    d3d::stretch_texels(s, sr, d, dr, filter);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    if (!surface) return D3DERR_INVALIDCALL;
    auto& s = surface->store();
    if (s.desc.Pool != D3DPOOL_DEFAULT || s.dropped || s.locked || s.format->kind != d3d::format_kind::color)
        return D3DERR_INVALIDCALL;
    const RECT r = rect ? *rect : whole(s);
    if (!in_rect(r, s.desc.Width, s.desc.Height)) return D3DERR_INVALIDCALL;
    // Over the null backend the fill is put off, as in StretchRect. The surface must belong to
    // this core, since it is this core's backend that was asked about.
    if (s.core == core_.get() && draws_no_pixels(*core_)) {
        s.defer_fill(r, color);
        return D3D_OK;
    }
    d3d::fill_rect(s, r, d3d::color_to_rgba(color));
    return D3D_OK;
}

// ---- scene, clear, draws ----

HRESULT IDirect3DDevice9::BeginScene() {
    // Scenes do not nest, and EndScene() needs an open one. The flag serves this pairing: Clear
    // and the draws in this device do not ask whether a scene is open.
    if (core_->in_scene) return D3DERR_INVALIDCALL;
    core_->in_scene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
    if (!core_->in_scene) return D3DERR_INVALIDCALL;
    core_->in_scene = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil) {
    // A count without rectangles is refused, as are no flags at all and flags other than the three
    // known ones.
    if ((count > 0 && !rects) || flags == 0 ||
        (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* depth = core_->state.depth_stencil;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) return D3DERR_INVALIDCALL;
    // Only D24S8 is accepted for a stencil clear. The test may follow the pointer because the line
    // above has already refused a missing depth buffer.
    if ((flags & D3DCLEAR_STENCIL) && depth->store().desc.Format != D3DFMT_D24S8) return D3DERR_INVALIDCALL;
    // A lost device accepts the call and draws nothing. The arguments are checked first, so a
    // wrong call fails the same way whether or not the device is lost.
    if (core_->loss != d3d::loss_t::ok) return D3D_OK;
    d3d::clear_call_t call{{rects, count}, flags, color, z, stencil};
    // The backend takes an empty span as the whole viewport. Resetting it also drops a pointer the
    // caller may have passed along with a count of 0.
    if (count == 0) call.rects = {};
    core_->backend->clear(core_->state, call);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) {
    const auto& stream = core_->state.streams[0];
    if (!d3d::valid_primitive(type) || !stream.buffer || stream.stride == 0) return D3DERR_INVALIDCALL;
    auto& b = stream.buffer->store();
    const uint64_t count = d3d::vertices_for(type, primitive_count);
    // Worked out in 64 bits, since a start vertex times the stride can exceed 32. With offset 64,
    // stride 32, start vertex 10 and two triangles of a list, the 6 vertices span bytes 384 to
    // 576, and the buffer must hold at least 576.
    const uint64_t begin = uint64_t{stream.offset} + uint64_t{start_vertex} * stream.stride;
    const uint64_t end = begin + count * stream.stride;
    if (b.dropped || count * stream.stride > d3d::max_draw_bytes || end > b.bytes.size()) return D3DERR_INVALIDCALL;
    // No primitives, or a lost device, is a success without a draw. It comes after the checks, so
    // invalid arguments are still reported.
    if (primitive_count == 0 || core_->loss != d3d::loss_t::ok) return D3D_OK;
    // The span begins at the start vertex, so for the backend the draw starts at vertex 0.
    d3d::draw_call_t call{type,          primitive_count, 0, UINT(count), stream.stride,
                          {b.bytes.data() + begin, size_t(end - begin)}, {}, D3DFMT_UNKNOWN};
    core_->backend->draw(core_->state, call);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_vertex,
                                               UINT vertex_count, UINT start_index, UINT primitive_count) {
    const auto& stream = core_->state.streams[0];
    IDirect3DIndexBuffer9* ib = core_->state.indices;
    if (!d3d::valid_primitive(type) || !stream.buffer || stream.stride == 0 || !ib) return D3DERR_INVALIDCALL;
    auto& vb = stream.buffer->store();
    auto& ix = ib->store();
    // CreateIndexBuffer() admits two formats, so what is not 16-bit is 32-bit.
    const size_t index_size = ix.format == D3DFMT_INDEX16 ? 2 : 4;
    const uint64_t index_count = d3d::vertices_for(type, primitive_count);
    const uint64_t index_begin = uint64_t{start_index} * index_size;
    if (vb.dropped || ix.dropped || index_count * index_size > d3d::max_draw_bytes ||
        index_begin + index_count * index_size > ix.bytes.size())
        return D3DERR_INVALIDCALL;
    // Signed, because the base vertex may be negative as long as the stream offset makes up for
    // it. Offset 320 with base -4 and stride 32 starts at byte 192; offset 0 with base -1 would
    // start before the buffer and is refused.
    const int64_t first = int64_t{stream.offset} + int64_t{base_vertex} * stream.stride;
    if (first < 0) return D3DERR_INVALIDCALL;
    // Indices are relative to the base vertex; each must name a vertex inside
    // the buffer (min_vertex and vertex_count only widen what is passed on).
    const uint8_t* indices = ix.bytes.data() + index_begin;
    // Counts vertices, so it is one past the largest index used. It starts from the range the
    // caller declared, and the loop raises it when an index goes beyond.
    uint64_t highest = uint64_t{min_vertex} + vertex_count;
    for (uint64_t i = 0; i < index_count; ++i) {
        const uint8_t* p = indices + i * index_size;
        // Put together byte by byte, lowest first, so the data needs no alignment: bytes 0x2C,
        // 0x01 make 300, which raises `highest` to at least 301.
        const uint32_t index = index_size == 2 ? uint32_t(p[0] | (p[1] << 8))
                                               : uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
        highest = std::max<uint64_t>(highest, uint64_t{index} + 1);
    }
    // Whole vertices between the base vertex and the end of the buffer. With 1000 bytes, a start
    // at 192 and stride 32 there are 808 / 32 = 25, so index 24 is the last one allowed. The min()
    // gives 0 instead of wrapping when the start lies past the end.
    const uint64_t available = (vb.bytes.size() - std::min<uint64_t>(vb.bytes.size(), uint64_t(first))) / stream.stride;
    if (highest > available || highest * stream.stride > d3d::max_draw_bytes) return D3DERR_INVALIDCALL;
    if (primitive_count == 0 || core_->loss != d3d::loss_t::ok) return D3D_OK;
    // The vertex span starts at the base vertex, which is where the indices count from, so they
    // are passed on unchanged. The lowest vertex is given as 0 and the count covers all up to the
    // highest index.
    d3d::draw_call_t call{type,
                          primitive_count,
                          0,
                          UINT(highest),
                          stream.stride,
                          {vb.bytes.data() + first, size_t(highest * stream.stride)},
                          {indices, size_t(index_count * index_size)},
                          ix.format};
    core_->backend->draw(core_->state, call);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void* vertices,
                                          UINT stride) {
    if (!vertices || stride == 0 || !d3d::valid_primitive(type)) return D3DERR_INVALIDCALL;
    const uint64_t vertex_count = d3d::vertices_for(type, primitive_count);
    // Checked on the 64-bit product, before the count is narrowed to a UINT.
    if (vertex_count * stride > d3d::max_draw_bytes) return D3DERR_INVALIDCALL;
    const auto count = static_cast<UINT>(vertex_count);
    if (primitive_count > 0 && core_->loss == d3d::loss_t::ok) {
        d3d::draw_call_t call{type,
                              primitive_count,
                              0,
                              count,
                              stride,
                              {static_cast<const uint8_t*>(vertices), size_t{count} * stride},
                              {},
                              D3DFMT_UNKNOWN};
        core_->backend->draw(core_->state, call);
    }
    // Drawing from caller memory leaves stream 0 unbound, even when nothing was drawn because of a
    // loss or a zero count. A caller mixing this with DrawPrimitive must set its stream again. A
    // refused call returns earlier and keeps the binding.
    SetStreamSource(0, nullptr, 0, 0);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_vertex, UINT vertex_count,
                                                 UINT primitive_count, const void* indices, D3DFORMAT index_format,
                                                 const void* vertices, UINT stride) {
    if (!vertices || !indices || stride == 0 || !d3d::valid_primitive(type) ||
        (index_format != D3DFMT_INDEX16 && index_format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    // One past the last vertex declared. With min_vertex 4 and vertex_count 8 this is 12, and the
    // caller's memory must hold 12 vertices from vertex 0 on, although the first four are not
    // used.
    uint64_t end = uint64_t{min_vertex} + vertex_count;
    const uint64_t index_count = d3d::vertices_for(type, primitive_count);
    const size_t index_size = index_format == D3DFMT_INDEX16 ? 2 : 4;
    if (end * stride > d3d::max_draw_bytes || index_count * index_size > d3d::max_draw_bytes)
        return D3DERR_INVALIDCALL;
    const auto* index_bytes = static_cast<const uint8_t*>(indices);
    for (uint64_t i = 0; i < index_count; ++i) {
        const uint8_t* p = index_bytes + i * index_size;
        uint32_t index = index_size == 2 ? uint32_t(p[0] | (p[1] << 8))
                                         : uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
        // Stricter than DrawIndexedPrimitive, which widens its range: here the size of the
        // caller's memory is known only from the declared range, so an index outside it (below 4
        // or above 11 in the example) refuses the whole draw.
        if (index < min_vertex || index >= end) return D3DERR_INVALIDCALL;
    }
    if (primitive_count > 0 && core_->loss == d3d::loss_t::ok) {
        // Unlike in DrawIndexedPrimitive, min_vertex is passed on as given. The vertex span still
        // starts at vertex 0, so the indices need no adjustment.
        d3d::draw_call_t call{type,
                              primitive_count,
                              min_vertex,
                              vertex_count,
                              stride,
                              {static_cast<const uint8_t*>(vertices), static_cast<size_t>(end * stride)},
                              {index_bytes, static_cast<size_t>(index_count * index_size)},
                              index_format};
        core_->backend->draw(core_->state, call);
    }
    // The index buffer is unbound along with stream 0, again whether or not something was drawn.
    // Both must be set again before the next DrawIndexedPrimitive.
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    return D3D_OK;
}

// ---- factory and hooks ----

namespace platform::d3d9 {

// A missing backend gives a null device. The parameters go to the core directly, not through
// complete_parameters(), so all the fields the swap chain needs are filled in here.
IDirect3DDevice9* create_device(UINT back_buffer_width, UINT back_buffer_height, std::unique_ptr<backend_t> backend) {
    if (!backend) return nullptr;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = back_buffer_width;
    p.BackBufferHeight = back_buffer_height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    return device_core::make(p, std::move(backend), nullptr);
}

// The plain pointer is taken before the ownership moves on. It stays valid as long as the core
// that owns the backend, so a test must not use it after the device and its resources are gone.
IDirect3DDevice9* create_null_device(UINT back_buffer_width, UINT back_buffer_height, null_backend_t** backend) {
    auto owned = std::make_unique<null_backend_t>();
    if (backend) *backend = owned.get();
    return create_device(back_buffer_width, back_buffer_height, std::move(owned));
}

// A view of the live state, which changes with later calls on the device. To compare before and
// after, take a copy; its object pointers then hold no references of their own.
const device_state_t& state_of(const IDirect3DDevice9* device) { return device_core::of(device)->state; }

backend_t& backend_of(IDirect3DDevice9* device) { return *device_core::of(device)->backend; }

}  // namespace platform::d3d9

namespace platform::testing {

// Entries add up over several calls, so a test can have more than one read fail. They stay until
// d3d9_clear_read_failures().
void d3d9_fail_read(IDirect3DDevice9* device, d3d9_read kind, unsigned which, unsigned stage) {
    device_core::of(device)->failures.push_back({kind, which, stage});
}

void d3d9_clear_read_failures(IDirect3DDevice9* device) { device_core::of(device)->failures.clear(); }

void d3d9_clear_scissor_cap(IDirect3DDevice9* device, bool cleared) {
    device_core::of(device)->no_scissor_cap = cleared;
}

// Replaces both bits at once instead of adding to them, so calling it with two false values takes
// the limits away again.
void d3d9_limit_texture_shapes(IDirect3DDevice9* device, bool power_of_two, bool square_only) {
    device_core::of(device)->extra_texture_caps =
        (power_of_two ? D3DPTEXTURECAPS_POW2 : 0u) | (square_only ? D3DPTEXTURECAPS_SQUAREONLY : 0u);
}

void d3d9_limit_texture_size(IDirect3DDevice9* device, unsigned size) {
    device_core::of(device)->texture_size_limit = size;
}

void d3d9_lose_device(IDirect3DDevice9* device) { device_core::of(device)->loss = d3d::loss_t::lost; }

// Moves on from lost only. A device that is working stays ok, and a lost one still needs a Reset
// before it draws again.
void d3d9_restore_device(IDirect3DDevice9* device) {
    auto* core = device_core::of(device);
    if (core->loss == d3d::loss_t::lost) core->loss = d3d::loss_t::not_reset;
}

void d3d9_fail_next_reset(IDirect3DDevice9* device) { device_core::of(device)->fail_next_reset = true; }

// Counts objects that are alive, not contents: a resource emptied by a Reset stays in the map
// until it is untracked. This shows a test which default-pool resources a program failed to
// release.
size_t d3d9_live_default_pool(IDirect3DDevice9* device) {
    auto* core = device_core::of(device);
    std::lock_guard lock(core->live_lock);
    return size_t(std::count_if(core->live.begin(), core->live.end(),
                                [](const auto& entry) { return entry.second.pool == D3DPOOL_DEFAULT; }));
}

// Returns an empty image when there is no target, its contents were dropped or it is not a plain
// colour format. A caller can tell by the width and height.
rgba_image d3d9_read_render_target(IDirect3DDevice9* device) {
    rgba_image image;
    IDirect3DSurface9* target = device_core::of(device)->state.render_target;
    if (!target) return image;
    auto& s = target->store();
    if (s.format->kind != d3d::format_kind::color || s.dropped) return image;
    const auto texels = d3d::read_rect(s, {0, 0, LONG(s.desc.Width), LONG(s.desc.Height)});
    image.width = s.desc.Width;
    image.height = s.desc.Height;
    image.pixels.resize(texels.size() * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        // D3DCOLOR keeps alpha in the top byte, then red, green and blue, while the image wants
        // red, green, blue, alpha in memory. 0x80FF4020 is stored as FF, 40, 20, 80.
        const D3DCOLOR c = d3d::rgba_to_color(texels[i]);
        image.pixels[i * 4 + 0] = uint8_t(c >> 16);
        image.pixels[i * 4 + 1] = uint8_t(c >> 8);
        image.pixels[i * 4 + 2] = uint8_t(c);
        image.pixels[i * 4 + 3] = uint8_t(c >> 24);
    }
    return image;
}

}  // namespace platform::testing
