// The Direct3D object: which backend devices get, the adapters with their
// display modes and identifier, the caps, and the format checks that drive
// the callers' fallbacks.
#include "platform/d3d9.h"

#include "platform/win32/win32_display.h"
#include "platform/d3d9/d3d9_internal.h"
#include "platform/win32/win32_debug.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace platform::d3d9 {
namespace {

// Answers display and format queries from a shared adapter_set and opens devices that draw through
// OpenGL or through a backend that draws nothing. Direct3DCreate9Ex picks the set, a fresh null
// one or the process-wide GL one, and wraps it in an IDirect3D9Ex. CreateDevice later asks that
// same set for a backend and passes both to the new device. The desktop is looked up on demand, so
// mode queries call refresh_desktop before they read the set. Process-wide test state can replace
// the desktop or refuse formats. The null switch acts only on objects created after it is set.
std::atomic<bool> null_requested{false};

constexpr D3DFORMAT render_target_formats[] = {
    D3DFMT_A8R8G8B8,     D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,      D3DFMT_R5G6B5,
    D3DFMT_A1R5G5B5,     D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A2R10G10B10,   D3DFMT_G16R16,
    D3DFMT_A16B16G16R16, D3DFMT_R16F,     D3DFMT_G16R16F,  D3DFMT_A16B16G16R16F, D3DFMT_R32F,
    D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F,
};

// These count as depth formats only for plain surfaces: format_supported refuses depth usage on
// textures, so an entry added here does not become a samplable depth texture.
constexpr D3DFORMAT depth_formats[] = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};

template <size_t N> bool listed(const D3DFORMAT (&list)[N], D3DFORMAT f) {
    return std::find(std::begin(list), std::end(list), f) != std::end(list);
}

// The usage bits that ask a question rather than describe a resource.
constexpr DWORD query_usage = 0x000F8000;

// Builds the caps from constants, with only the texture limits taken from info. What is claimed
// here has to agree with the format checks, since callers choose their paths from both.
D3DCAPS9 make_caps(const adapter_info& info, UINT adapter) {
    // Zeroed first, so a capability not named below reads as absent and a limit not set reads as
    // 0.
    D3DCAPS9 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.AdapterOrdinal = adapter;
    c.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_PERSTAGECONSTANT |
                          D3DPMISCCAPS_SEPARATEALPHABLEND;
    c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_SCISSORTEST;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;
    c.ShadeCaps = 0x000FFFFF;
    // No volume flag appears, which matches format_supported refusing volume resources. The
    // power-of-two flag is also absent, and in Direct3D that tells callers that texture sizes are
    // unrestricted in that respect.
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    c.TextureFilterCaps = c.CubeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER;
    c.MaxTextureWidth = c.MaxTextureHeight = info.max_texture_size;
    c.MaxTextureRepeat = 8192;
    // Equal to the largest side, so the ratio adds no limit of its own: a texture of full width
    // and height 1 still passes.
    c.MaxTextureAspectRatio = info.max_texture_size;
    // 1 means no anisotropy, in step with the filter caps above, which list point and linear only.
    c.MaxAnisotropy = 1;
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = c.GuardBandTop = -32768.0f;
    c.GuardBandRight = c.GuardBandBottom = 32768.0f;
    c.StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                    D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR |
                    D3DSTENCILCAPS_TWOSIDED;
    c.FVFCaps = 8;
    // SELECTARG1 to SUBTRACT, BLENDDIFFUSEALPHA to BLENDCURRENTALPHA,
    // MODULATEALPHA_ADDCOLOR to MODULATEINVCOLOR_ADDALPHA, DOTPRODUCT3,
    // MULTIPLYADD and LERP: bit (op - 1) for each.
    c.TextureOpCaps = 0x1FF | (0x1F << 11) | (0xF << 17) | (0x7 << 23);
    c.MaxTextureBlendStages = c.MaxSimultaneousTextures = 8;
    c.VertexProcessingCaps = D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0x00FFFFFF;
    c.MaxVertexIndex = 0x00FFFFFF;
    c.MaxStreams = 1;
    c.MaxStreamStride = 508;
    // The effect layer runs programmable stages of this level (GLSL 3.30).
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.PixelShader1xMaxValue = 8.0f;
    // Each adapter is master of its own group of one, so callers see no multi-head groups.
    c.MasterAdapterOrdinal = adapter;
    c.NumberOfAdaptersInGroup = 1;
    c.NumSimultaneousRTs = 1;
    c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MAGFLINEAR;
    return c;
}

// The fixed mode table up to the desktop, then the desktop's own mode.
std::vector<D3DDISPLAYMODE> modes_for(const D3DDISPLAYMODE& desk) {
    // Sorted by width, then height. The duplicate check at the end of modes_for relies on this
    // order, so put a new size in its sorted place.
    static constexpr struct {
        UINT w, h;
    } sizes[] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},  {1280, 1024},
                 {1366, 768},  {1600, 900},  {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160}};
    std::vector<D3DDISPLAYMODE> modes;
    for (const auto& s : sizes) {
        // Both sides must fit. On a 1366x768 desktop, 1280x720 stays while 1280x800 and 1280x1024
        // drop out for their height.
        if (s.w <= desk.Width && s.h <= desk.Height)
            modes.push_back({s.w, s.h, desk.RefreshRate, D3DFMT_X8R8G8B8});
    }
    // If the desktop's size is in the table it is the last one kept, so comparing with back() is
    // enough to avoid a duplicate. A 1920x1200 desktop ends on its own entry and gains nothing,
    // while 1600x1200 ends on 1600x900 and is appended. A desktop below 640x480 leaves the list
    // empty, and the empty() test then keeps back() from being called. The result therefore has at
    // least one mode.
    if (modes.empty() || modes.back().Width != desk.Width || modes.back().Height != desk.Height)
        modes.push_back(desk);
    return modes;
}

// Must run again whenever info.desktop changes, as the modes are derived from it and stored beside
// it.
void fill_modes(adapter_set& set) { set.modes = modes_for(set.info.desktop); }

// A desktop a test put in place of the display's.
struct desktop_override_t {
    // Guards both fields below. Readers copy the mode out while holding it, so they can't see a
    // half-written one.
    std::mutex lock;
    bool on = false;
    D3DDISPLAYMODE mode{};
};
desktop_override_t& desktop_override() {
    // Built on first use, so a caller in another file's static initialisation still finds it
    // constructed.
    static desktop_override_t o;
    return o;
}

}  // namespace

// The one rule for which formats a resource may have. Buffers are judged by format alone; for
// textures and surfaces the usage picks the list to search. D24S8, for example, passes as a
// depth-stencil surface but fails as a depth-stencil texture. Types without a case, such as volume
// textures, are refused.
bool format_supported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    usage &= ~query_usage;
    const format_desc* f = describe_format(format);
    switch (type) {
    case D3DRTYPE_VERTEXBUFFER: return format == D3DFMT_VERTEXDATA;
    case D3DRTYPE_INDEXBUFFER: return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32;
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_CUBETEXTURE:
    case D3DRTYPE_SURFACE:
        // A format without a description is refused here, which also makes the later read of
        // f->kind valid.
        if (!f) return false;
        // Tested before render target usage, so a request with both bits is judged as depth.
        if (usage & D3DUSAGE_DEPTHSTENCIL) return type == D3DRTYPE_SURFACE && listed(depth_formats, format);
        if (usage & D3DUSAGE_RENDERTARGET) return listed(render_target_formats, format);
        // 24-bit texels exist in files and system memory only.
        return f->kind != format_kind::depth && format != D3DFMT_R8G8B8;
    default: return false;
    }
}

// Reads the display's mode once, on the first query that needs it, and rebuilds the mode list from
// it. A failed read leaves the flag clear and the earlier desktop and modes in place, so the next
// query tries again. After a success later calls return at once, and a change of display mode is
// not picked up here.
void adapter_set::refresh_desktop() {
    std::lock_guard<std::mutex> hold(desktop_lock_);
    if (desktop_known_) return;
    D3DDISPLAYMODE mode{};
    if (!started_desktop_mode(&mode)) return;
    desktop_known_ = true;
    info.desktop = mode;
    fill_modes(*this);
}

D3DCAPS9 adapter_set::caps(UINT adapter) const { return make_caps(info, adapter); }

// The null backend is made without a window and leaves why alone. The GL path can return null, and
// the caller then reports the text in why.
std::unique_ptr<backend_t> adapter_set::make_backend(HWND window, std::string* why) const {
    if (!info.gl) return std::make_unique<null_backend_t>();
    return make_gl_backend(window, why);
}

// Makes a set that needs no GL. The modes are filled from the default desktop right away, so the
// list is not empty even if the display's mode can't be read later.
std::shared_ptr<adapter_set> null_adapters() {
    auto set = std::make_shared<adapter_set>();
    set->info.description = "Null renderer (draws no pixels)";
    set->info.driver = "null";
    fill_modes(*set);
    return set;
}

IDirect3D9Ex* adapter_set::make(std::shared_ptr<adapter_set> set) { return new IDirect3D9Ex(std::move(set)); }

}  // namespace platform::d3d9

namespace d3d = platform::d3d9;

// Objects may share one set: those made on GL hold the same one, so a desktop found through one of
// them is seen by the others.
IDirect3D9::IDirect3D9(std::shared_ptr<d3d::adapter_set> adapters) : adapters_(std::move(adapters)) {}

IDirect3D9::~IDirect3D9() = default;

bool IDirect3D9::implements(REFIID iid) const { return iid == IID_IDirect3D9 || ref_counted::implements(iid); }

// Tries its own id, then the base interface, then ref_counted, so an extended object also answers
// to the plain IDirect3D9 id.
bool IDirect3D9Ex::implements(REFIID iid) const { return iid == IID_IDirect3D9Ex || IDirect3D9::implements(iid); }

// One adapter per monitor: every adapter offers the same modes, and a
// caller keeps those that fit its monitor.
UINT IDirect3D9::GetAdapterCount() { return std::max(adapters_->count, platform::monitor_count()); }

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD /*flags*/, D3DADAPTER_IDENTIFIER9* identifier) {
    if (!identifier || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    *identifier = {};
    const auto& info = adapters_->info;
    // snprintf cuts a long name to the fixed array and still terminates it.
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", info.driver.c_str());
    std::snprintf(identifier->Description, sizeof identifier->Description, "%s", info.description.c_str());
    // Adapters count from 0 but display names from 1: adapter 0 becomes \\.\DISPLAY1.
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    const uint64_t v = (uint64_t{info.version[0]} << 48) | (uint64_t{info.version[1]} << 32) |
                       (uint64_t{info.version[2]} << 16) | info.version[3];
    identifier->DriverVersion.QuadPart = LONGLONG(v);
    return D3D_OK;
}

namespace {

// The desktop and its modes, a test's desktop first.
D3DDISPLAYMODE adapter_desktop_of(d3d::adapter_set& set) {
    {
        // The inner block drops this lock before refresh_desktop takes its own, so the two are not
        // held together. With an override on, the display isn't asked at all.
        std::lock_guard hold(d3d::desktop_override().lock);
        if (d3d::desktop_override().on) return d3d::desktop_override().mode;
    }
    set.refresh_desktop();
    return set.info.desktop;
}

std::vector<D3DDISPLAYMODE> adapter_modes_of(d3d::adapter_set& set) {
    {
        std::lock_guard hold(d3d::desktop_override().lock);
        // The list is worked out afresh from the test's desktop and the set's stored modes stay
        // untouched, so they return as soon as the override is turned off.
        if (d3d::desktop_override().on) return d3d::modes_for(d3d::desktop_override().mode);
    }
    set.refresh_desktop();
    return set.modes;
}

}  // namespace

UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    // A count has no error code, so a bad adapter and an unlisted format both give 0.
    if (adapter >= GetAdapterCount() || format != D3DFMT_X8R8G8B8) return 0;
    return UINT(adapter_modes_of(*adapters_).size());
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    if (!out || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    // Works on its own copy, and the index is checked against that copy. The desktop may have
    // changed since the caller asked for the count, in which case a stale index fails instead of
    // reading past the end.
    const std::vector<D3DDISPLAYMODE> modes = adapter_modes_of(*adapters_);
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (!mode || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    *mode = adapter_desktop_of(*adapters_);
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display_format,
                                    D3DFORMAT back_buffer_format, BOOL /*windowed*/) {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || display_format != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    // The back buffer may add alpha to the display format, but no other difference is accepted. A
    // 16-bit back buffer is refused, for instance.
    if (back_buffer_format != D3DFMT_X8R8G8B8 && back_buffer_format != D3DFMT_A8R8G8B8) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

namespace {

// Formats a test told CheckDeviceFormat to refuse.
std::set<unsigned>& refused_formats() {
    static std::set<unsigned> formats;
    return formats;
}

}  // namespace

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, DWORD usage,
                                      D3DRESOURCETYPE resource_type, D3DFORMAT format) {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || adapter_format != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    // Asked before the real check, so a refused format fails for every usage and resource type and
    // a test can force a caller onto its fallback. Other queries, such as CheckDepthStencilMatch,
    // don't consult this set.
    if (refused_formats().count(format)) return D3DERR_NOTAVAILABLE;
    return d3d::format_supported(usage & ~D3DUSAGE_AUTOGENMIPMAP, resource_type, format) ? D3D_OK
                                                                                        : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL /*windowed*/,
                                               D3DMULTISAMPLE_TYPE multisample, DWORD* quality_levels) {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    // Cleared before the refusals below, so a caller that ignores the result finds 0 levels. Only
    // a known format without multisampling reaches the 1.
    if (quality_levels) *quality_levels = 0;
    if (type != D3DDEVTYPE_HAL || !d3d::describe_format(format)) return D3DERR_NOTAVAILABLE;
    if (multisample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (quality_levels) *quality_levels = 1;
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format,
                                           D3DFORMAT render_target_format, D3DFORMAT depth_format) {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    // Each format is checked alone and no pair is ruled out: A16B16G16R16F with D16 matches just
    // as X8R8G8B8 with D24S8 does.
    if (type != D3DDEVTYPE_HAL || adapter_format != D3DFMT_X8R8G8B8 ||
        !d3d::format_supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, render_target_format) ||
        !d3d::format_supported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth_format))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    if (!caps || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    *caps = adapters_->caps(adapter);
    return D3D_OK;
}

HMONITOR IDirect3D9::GetAdapterMonitor(UINT adapter) {
    return adapter < adapters_->count ? platform::monitor_of_adapter(adapter) : nullptr;
}

// Checks the arguments, gets a backend and then builds the device around it. The order matters for
// the caller: until a backend exists, a failure leaves the device pointer null and the
// presentation parameters as they were passed in.
HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behavior,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!parameters || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // At least one way of processing vertices has to be named; behavior without any of the three
    // bits is an invalid call.
    if ((behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                     D3DCREATE_MIXED_VERTEXPROCESSING)) == 0)
        return D3DERR_INVALIDCALL;
    // Completed on a copy, which is written back only after the backend has been made.
    D3DPRESENT_PARAMETERS p = *parameters;
    if (!d3d::complete_parameters(p, nullptr)) return D3DERR_INVALIDCALL;
    std::string why;
    // The device window wins, and the focus window stands in when none was given.
    auto backend = adapters_->make_backend(p.hDeviceWindow ? p.hDeviceWindow : focus_window, &why);
    if (!backend) {
        OutputDebugStringA(("Direct3D: no device: " + why + "\n").c_str());
        return D3DERR_NOTAVAILABLE;
    }
    *parameters = p;
    // Ownership of the backend moves to the device here, so the local pointer is empty afterwards.
    IDirect3DDevice9Ex* made = d3d::device_core::make(p, std::move(backend), adapters_);
    d3d::device_core::of(made)->behavior = behavior;
    *device = made;
    return D3D_OK;
}

HRESULT IDirect3D9Ex::CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behavior,
                                     D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode,
                                     IDirect3DDevice9Ex** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    // The mode must be null for a windowed device and present for a full-screen one. Parameters
    // are tested first because the second half reads Windowed through them.
    if (!parameters || (parameters->Windowed ? mode != nullptr : mode == nullptr)) return D3DERR_INVALIDCALL;
    if (mode && mode->Size != sizeof(D3DDISPLAYMODEEX)) return D3DERR_INVALIDCALL;
    IDirect3DDevice9* made = nullptr;
    const HRESULT hr = CreateDevice(adapter, type, focus_window, behavior, parameters, &made);
    // The downcast holds because CreateDevice builds an IDirect3DDevice9Ex and returns it through
    // the base pointer. It must change if CreateDevice ever makes another type.
    if (hr == D3D_OK) *device = static_cast<IDirect3DDevice9Ex*>(made);
    return hr;
}

HRESULT Direct3DCreate9Ex(UINT sdk_version, IDirect3D9Ex** d3d) {
    if (!d3d) return D3DERR_INVALIDCALL;
    *d3d = nullptr;
    if (sdk_version != D3D_SDK_VERSION) return D3DERR_NOTAVAILABLE;
    // Tested before the static below, so a process that only asks for the null renderer never
    // starts GL. Each such call gets a set of its own.
    if (d3d::null_requested.load()) {
        *d3d = d3d::adapter_set::make(d3d::null_adapters());
        return D3D_OK;
    }
    // One description of the GL implementation per process.
    static const std::shared_ptr<d3d::adapter_set> gl = [] {
        std::string why;
        auto set = std::make_shared<d3d::adapter_set>();
        // The outcome is kept for the life of the process, failure included. If GL can't be
        // described once, later calls share the same null set and don't try again, and creation
        // still returns D3D_OK.
        if (!d3d::describe_gl(&set->info, &why)) {
            OutputDebugStringA(("Direct3D: OpenGL unavailable, drawing nothing: " + why + "\n").c_str());
            return d3d::null_adapters();
        }
        // This flag sends make_backend down the GL path, so it is set only once the description
        // has succeeded.
        set->info.gl = true;
        d3d::fill_modes(*set);
        return set;
    }();
    *d3d = d3d::adapter_set::make(gl);
    return D3D_OK;
}

void platform::use_null_d3d9(bool on) { d3d::null_requested.store(on); }

namespace platform::testing {

void use_null_d3d9(bool on) { platform::use_null_d3d9(on); }

// Puts a desktop in place for later mode queries. A width or height of 0 turns the override off:
// set_desktop_mode(0, 0, 0) brings back the display's own mode. The mode is stored either way but
// is read only while the override is on.
void set_desktop_mode(UINT width, UINT height, UINT refresh_rate) {
    std::lock_guard hold(d3d::desktop_override().lock);
    d3d::desktop_override().on = width > 0 && height > 0;
    d3d::desktop_override().mode = {width, height, refresh_rate, D3DFMT_X8R8G8B8};
}

bool d3d9_pixels_available(std::string* why) { return d3d::gl_headless_available(why); }

void d3d9_refuse_format(unsigned format, bool refused) {
    if (refused) refused_formats().insert(format);
    else refused_formats().erase(format);
}

// The set outlives a single test, so a test that refuses formats should call this, or undo each
// refusal, before the next one runs.
void d3d9_clear_refused_formats() { refused_formats().clear(); }

}  // namespace platform::testing
