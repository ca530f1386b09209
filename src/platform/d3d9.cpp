// The device's bookkeeping: state, bound objects with their references, the
// read-failure hooks of tests, and the hand-off of Clear and draws to the
// backend.
#include "platform/d3d9.h"

#include "platform/d3d9_backend.h"
#include "platform/testing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace platform::d3d9 {
namespace {

// One row of the table below. Floating-point states are stored as the bits of the float, since the
// device keeps each state as a DWORD.
struct render_default_t {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// Every render state with its initial value (a device with a depth buffer).
const render_default_t render_defaults[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE},
    {D3DRS_FILLMODE, 3},   // solid
    {D3DRS_SHADEMODE, 2},  // Gouraud
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, 0},
    {D3DRS_FOGEND, 0x3F800000},      // 1.0f
    {D3DRS_FOGDENSITY, 0x3F800000},  // 1.0f
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, 1},  // keep
    {D3DRS_STENCILZFAIL, 1},
    {D3DRS_STENCILPASS, 1},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0},
    {D3DRS_WRAP2, 0},
    {D3DRS_WRAP3, 0},
    {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, 1},   // colour 1
    {D3DRS_SPECULARMATERIALSOURCE, 2},  // colour 2
    {D3DRS_AMBIENTMATERIALSOURCE, 0},   // material
    {D3DRS_EMISSIVEMATERIALSOURCE, 0},
    {D3DRS_VERTEXBLEND, 0},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, 0x3F800000},
    {D3DRS_POINTSIZE_MIN, 0x3F800000},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, 0x3F800000},
    {D3DRS_POINTSCALE_B, 0},
    {D3DRS_POINTSCALE_C, 0},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, 0},
    {D3DRS_DEBUGMONITORTOKEN, 0},
    {D3DRS_POINTSIZE_MAX, 0x42800000},  // 64.0f
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0x0F},
    {D3DRS_TWEENFACTOR, 0},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, 3},  // cubic
    {D3DRS_NORMALDEGREE, 1},    // linear
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, 0x3F800000},
    {D3DRS_MAXTESSELLATIONLEVEL, 0x3F800000},
    {D3DRS_ADAPTIVETESS_X, 0},
    {D3DRS_ADAPTIVETESS_Y, 0},
    {D3DRS_ADAPTIVETESS_Z, 0x3F800000},
    {D3DRS_ADAPTIVETESS_W, 0},
    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_CCW_STENCILFAIL, 1},
    {D3DRS_CCW_STENCILZFAIL, 1},
    {D3DRS_CCW_STENCILPASS, 1},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0x0F},
    {D3DRS_COLORWRITEENABLE2, 0x0F},
    {D3DRS_COLORWRITEENABLE3, 0x0F},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_SRGBWRITEENABLE, FALSE},
    {D3DRS_DEPTHBIAS, 0},
    {D3DRS_WRAP8, 0},
    {D3DRS_WRAP9, 0},
    {D3DRS_WRAP10, 0},
    {D3DRS_WRAP11, 0},
    {D3DRS_WRAP12, 0},
    {D3DRS_WRAP13, 0},
    {D3DRS_WRAP14, 0},
    {D3DRS_WRAP15, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Spreads the list above into arrays indexed by state number, so checking a state is one lookup.
// Numbers missing from the list, the gaps in the enumeration, stay invalid. A state added to the
// list must be below render_state_slots.
struct render_state_table {
    std::array<bool, render_state_slots> valid{};
    std::array<DWORD, render_state_slots> initial{};
    render_state_table() {
        for (const auto& d : render_defaults) {
            valid[d.state] = true;
            initial[d.state] = d.value;
        }
    }
};

// Built on first use and then shared by all devices; a device copies the initial values and
// changes its own copy.
const render_state_table& render_states() {
    static const render_state_table table;
    return table;
}

// The setters and getters use the type as an array index, so this check has to come before the
// access.
bool valid_sampler_state(DWORD type) { return type >= D3DSAMP_ADDRESSU && type <= D3DSAMP_DMAPOFFSET; }

// The stage states are numbered with gaps, so several ranges are tested; a number in a gap is
// refused like one past the end.
bool valid_stage_state(DWORD type) {
    return (type >= D3DTSS_COLOROP && type <= D3DTSS_TEXCOORDINDEX) ||
           (type >= D3DTSS_BUMPENVLSCALE && type <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
           (type >= D3DTSS_COLORARG0 && type <= D3DTSS_RESULTARG) || type == D3DTSS_CONSTANT;
}

// World matrices start at D3DTS_WORLD and run up to the size of the transform array. Numbers
// between the named groups are refused, although the array has slots for them.
bool valid_transform(DWORD type) {
    return type == D3DTS_VIEW || type == D3DTS_PROJECTION || (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) ||
           (type >= D3DTS_WORLD && type < transform_slots);
}

D3DMATRIX identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The light that LightEnable puts in place when an index was never set: white, directional,
// shining along +z.
D3DLIGHT9 default_light() {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    return light;
}

// Vertices, or indices, that a draw consumes. Four triangles take 12 as a list but 6 as a strip or
// fan, where each further triangle adds one. The count is 64 bits wide because 1,431,655,766 list
// triangles need 4,294,967,298 vertices, which would wrap to 2 in 32 bits.
uint64_t vertices_for(D3DPRIMITIVETYPE type, uint64_t primitives) {
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    }
    return 0;
}

bool valid_primitive(D3DPRIMITIVETYPE type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

// Sizes of draws from memory are computed in 64 bits and bounded, so a huge
// primitive count is refused instead of wrapping to a small one.
constexpr uint64_t max_draw_bytes = uint64_t{1} << 31;

// One reading that is to fail. The field "which" is the state, transform or light number and
// "stage" the sampler, stage or stream; either may be d3d9_any.
struct read_failure_t {
    testing::d3d9_read kind;
    DWORD which;
    DWORD stage;
};

// Puts an object into a counted slot; null empties it. The new object is counted before the old
// one is released, because both can be the same: releasing first could destroy an object whose
// last reference is this slot.
template <class T> void set_ref(T*& slot, T* object) {
    if (object) object->AddRef();
    if (slot) slot->Release();
    slot = object;
}

}  // namespace

// The part of a device behind the public interface: its current state, the backend that draws and
// the failures set by tests. IDirect3DDevice9 owns it and deletes it in its destructor, and the
// free functions at the end reach it through of().
class device_core {
public:
    // Sets the state a fresh device reports. Values not assigned here are those device_state_t
    // starts with.
    device_core(UINT width, UINT height, std::unique_ptr<backend_t> backend)
        : width_(width), height_(height), backend_(std::move(backend)) {
        state_.render = render_states().initial;
        for (auto& sampler : state_.sampler) {
            sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
            sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
            sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
            sampler[D3DSAMP_MAXANISOTROPY] = 1;
        }
        // Stage 0 multiplies the texture by the current colour and takes alpha from the texture;
        // the later stages are off. Each stage starts with the texture coordinate set of its own
        // number.
        for (DWORD i = 0; i < stage_count; ++i) {
            auto& stage = state_.stage[i];
            stage[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            stage[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            stage[D3DTSS_COLORARG2] = D3DTA_CURRENT;
            stage[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            stage[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            stage[D3DTSS_TEXCOORDINDEX] = i;
            stage[D3DTSS_COLORARG0] = stage[D3DTSS_ALPHAARG0] = stage[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        }
        // Slots that no transform can name are left untouched, as GetTransform refuses them.
        for (DWORD t = 0; t < transform_slots; ++t) {
            if (valid_transform(t)) state_.transform[t] = identity();
        }
        // Covers the whole back buffer, with depth from 0 to 1.
        state_.viewport = {0, 0, width, height, 0.0f, 1.0f};
    }

    // Gives back the references that the bindings hold. The template argument is written out
    // because it cannot be deduced from a plain nullptr.
    ~device_core() {
        for (auto*& t : state_.textures) set_ref<IDirect3DBaseTexture9>(t, nullptr);
        for (auto& s : state_.streams) set_ref<IDirect3DVertexBuffer9>(s.buffer, nullptr);
        set_ref<IDirect3DIndexBuffer9>(state_.indices, nullptr);
    }

    // Asked by the getters after their range checks. Readings without a number pass 0 for both
    // values; textures and streams pass their slot as the stage and 0 as "which", so a failure for
    // them must name the slot in the stage.
    bool read_fails(testing::d3d9_read kind, DWORD which = 0, DWORD stage = 0) const {
        for (const auto& f : failures_) {
            if (f.kind == kind && (f.which == testing::d3d9_any || f.which == which) &&
                (f.stage == testing::d3d9_any || f.stage == stage))
                return true;
        }
        return false;
    }

    static device_core* of(const IDirect3DDevice9* device) { return device->core_; }

    // Ownership passes down a chain: the device owns the core, and the core owns the backend.
    static IDirect3DDevice9* make(UINT width, UINT height, std::unique_ptr<backend_t> backend) {
        return new IDirect3DDevice9(new device_core(width, height, std::move(backend)));
    }

    // The back buffer size; SetViewport holds viewports to it.
    UINT width_, height_;
    std::unique_ptr<backend_t> backend_;
    device_state_t state_;
    std::vector<read_failure_t> failures_;
};

}  // namespace platform::d3d9

using platform::d3d9::device_core;
using platform::testing::d3d9_read;
namespace d3d = platform::d3d9;

// ---- resources ----

IDirect3DTexture9::IDirect3DTexture9(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool)
    : width_(width), height_(height), levels_(levels), usage_(usage), format_(format), pool_(pool) {}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    // Each level halves both sides, but neither falls below 1: level 7 of a 256 by 64 texture is 2
    // by 1. Checking the level first also keeps the shift small.
    if (!desc || level >= levels_) return D3DERR_INVALIDCALL;
    *desc = {format_, D3DRTYPE_SURFACE, usage_, pool_, 0, 0, std::max(1u, width_ >> level),
             std::max(1u, height_ >> level)};
    return D3D_OK;
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

// ---- device ----

IDirect3DDevice9::~IDirect3DDevice9() { delete core_; }

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // The bound is tested before the lookup, which would otherwise read past the table. The value
    // itself is stored unchecked, so a backend has to cope with odd ones.
    if (state >= d3d::render_state_slots || !d3d::render_states().valid[state]) return D3DERR_INVALIDCALL;
    core_->state_.render[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || state >= d3d::render_state_slots || !d3d::render_states().valid[state]) return D3DERR_INVALIDCALL;
    // A failure set by a test looks to the caller like a refused read, and the output is left
    // unwritten. The other getters follow the same pattern.
    if (core_->read_fails(d3d9_read::render_state, state)) return D3DERR_INVALIDCALL;
    *value = core_->state_.render[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= d3d::sampler_count || !d3d::valid_sampler_state(type)) return D3DERR_INVALIDCALL;
    core_->state_.sampler[sampler][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (!value || sampler >= d3d::sampler_count || !d3d::valid_sampler_state(type)) return D3DERR_INVALIDCALL;
    // For sampler states the type is matched as "which" and the sampler number as the stage.
    if (core_->read_fails(d3d9_read::sampler_state, type, sampler)) return D3DERR_INVALIDCALL;
    *value = core_->state_.sampler[sampler][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= d3d::stage_count || !d3d::valid_stage_state(type)) return D3DERR_INVALIDCALL;
    core_->state_.stage[stage][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= d3d::stage_count || !d3d::valid_stage_state(type)) return D3DERR_INVALIDCALL;
    if (core_->read_fails(d3d9_read::texture_stage_state, type, stage)) return D3DERR_INVALIDCALL;
    *value = core_->state_.stage[stage][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
    if (!matrix || !d3d::valid_transform(type)) return D3DERR_INVALIDCALL;
    // The matrix is copied, so the caller's may change or go away afterwards. This replaces the
    // old one and does not multiply with it.
    core_->state_.transform[type] = *matrix;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
    if (!matrix || !d3d::valid_transform(type)) return D3DERR_INVALIDCALL;
    if (core_->read_fails(d3d9_read::transform, type)) return D3DERR_INVALIDCALL;
    *matrix = core_->state_.transform[type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    // Added in 64 bits so that a large X cannot wrap round: X 0xFFFFFFFF with width 2 would come
    // to 1 in 32 bits and pass. An edge exactly on the back buffer's is accepted.
    uint64_t right = uint64_t{viewport->X} + viewport->Width;
    uint64_t bottom = uint64_t{viewport->Y} + viewport->Height;
    if (right > core_->width_ || bottom > core_->height_) return D3DERR_INVALIDCALL;
    core_->state_.viewport = *viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport || core_->read_fails(d3d9_read::viewport)) return D3DERR_INVALIDCALL;
    *viewport = core_->state_.viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // A light seen for the first time starts switched off. For a known index just the description
    // is replaced, so a light that is on stays on with its new values.
    auto [it, added] = core_->state_.lights.try_emplace(index, d3d::light_slot_t{*light, false});
    if (!added) it->second.light = *light;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light) {
    if (!light || core_->read_fails(d3d9_read::light, index)) return D3DERR_INVALIDCALL;
    auto it = core_->state_.lights.find(index);
    // An index that neither SetLight nor LightEnable has touched does not exist, and reading it
    // fails instead of giving a default.
    if (it == core_->state_.lights.end()) return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable) {
    // Switching a light that was never set creates it with the default description, even when
    // switching it off. After that GetLight succeeds for the index.
    auto [it, added] = core_->state_.lights.try_emplace(index, d3d::light_slot_t{d3d::default_light(), false});
    it->second.enabled = enable != FALSE;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || core_->read_fails(d3d9_read::light_enable, index)) return D3DERR_INVALIDCALL;
    auto it = core_->state_.lights.find(index);
    if (it == core_->state_.lights.end()) return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    core_->state_.material = *material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material) {
    if (!material || core_->read_fails(d3d9_read::material)) return D3DERR_INVALIDCALL;
    *material = core_->state_.material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= d3d::texture_slots) return D3DERR_INVALIDCALL;
    // The slot keeps a reference, so the caller may release its own once the texture is bound.
    // Null unbinds the slot.
    d3d::set_ref(core_->state_.textures[stage], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (!texture || stage >= d3d::texture_slots) return D3DERR_INVALIDCALL;
    if (core_->read_fails(d3d9_read::texture, 0, stage)) return D3DERR_INVALIDCALL;
    *texture = core_->state_.textures[stage];
    // The caller gets a reference of its own and must release it. An empty slot gives null with
    // success.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
    core_->state_.fvf = fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf) {
    if (!fvf || core_->read_fails(d3d9_read::fvf)) return D3DERR_INVALIDCALL;
    *fvf = core_->state_.fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    if (stream >= d3d::stream_count) return D3DERR_INVALIDCALL;
    auto& slot = core_->state_.streams[stream];
    // Offset and stride are stored as given, also when the buffer is null; none of the three is
    // checked against the buffer's length.
    d3d::set_ref(slot.buffer, buffer);
    slot.offset = offset;
    slot.stride = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
    if (!buffer || !offset || !stride || stream >= d3d::stream_count) return D3DERR_INVALIDCALL;
    if (core_->read_fails(d3d9_read::stream_source, 0, stream)) return D3DERR_INVALIDCALL;
    const auto& slot = core_->state_.streams[stream];
    *buffer = slot.buffer;
    // As with GetTexture, the buffer comes with a reference for the caller, while offset and
    // stride are plain copies.
    if (*buffer) (*buffer)->AddRef();
    *offset = slot.offset;
    *stride = slot.stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* indices) {
    // The device holds one index buffer at a time; null unbinds it.
    d3d::set_ref(core_->state_.indices, indices);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** indices) {
    if (!indices || core_->read_fails(d3d9_read::indices)) return D3DERR_INVALIDCALL;
    *indices = core_->state_.indices;
    if (*indices) (*indices)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* /*shared*/) {
    // The length of a full mip chain down to 1 by 1: for 256 by 64, bit_width(256) is 9, for the
    // widths 256, 128 and so on to 1. Asking for more levels is refused, and 0 asks for the full
    // chain.
    UINT full = static_cast<UINT>(std::bit_width(std::max(width, height)));
    if (!texture || width == 0 || height == 0 || levels > full) return D3DERR_INVALIDCALL;
    if (levels == 0) levels = full;
    *texture = new IDirect3DTexture9(width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, HANDLE* /*shared*/) {
    if (!buffer || length == 0) return D3DERR_INVALIDCALL;
    *buffer = new IDirect3DVertexBuffer9(length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, HANDLE* /*shared*/) {
    // The format decides how wide an index is, so nothing but the two index formats is accepted.
    if (!buffer || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
    *buffer = new IDirect3DIndexBuffer9(length, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil) {
    // At least one known flag must be set and no unknown one. A null list of rectangles is fine as
    // long as the count is 0.
    if ((count > 0 && !rects) || flags == 0 ||
        (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
        return D3DERR_INVALIDCALL;
    d3d::clear_call_t call{{rects, count}, flags, color, z, stencil};
    // With a count of 0 the pointer may still be set; the backend then sees an empty list, the
    // same as when no rectangles are passed.
    if (count == 0) call.rects = {};
    core_->backend_->clear(core_->state_, call);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void* vertices,
                                          UINT stride) {
    if (!vertices || stride == 0 || !d3d::valid_primitive(type)) return D3DERR_INVALIDCALL;
    const uint64_t vertex_count = d3d::vertices_for(type, primitive_count);
    if (vertex_count * stride > d3d::max_draw_bytes) return D3DERR_INVALIDCALL;
    const auto count = static_cast<UINT>(vertex_count);
    // The primitive count decides, not the vertex count: a strip of 0 primitives still works out
    // at 2 vertices. The backend is not called in that case, but the stream is unbound below.
    if (primitive_count > 0) {
        d3d::draw_call_t call{type,
                              primitive_count,
                              0,
                              count,
                              stride,
                              {static_cast<const uint8_t*>(vertices), size_t{count} * stride},
                              {},
                              D3DFMT_UNKNOWN};
        core_->backend_->draw(core_->state_, call);
    }
    // Drawing from memory leaves stream 0 unbound, as Direct3D 9 does, so a caller has to bind its
    // vertex buffer again before it relies on it. A refused call returns earlier and keeps the
    // binding.
    SetStreamSource(0, nullptr, 0, 0);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_vertex, UINT vertex_count,
                                                 UINT primitive_count, const void* indices, D3DFORMAT index_format,
                                                 const void* vertices, UINT stride) {
    if (!vertices || !indices || stride == 0 || !d3d::valid_primitive(type) ||
        (index_format != D3DFMT_INDEX16 && index_format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    // One past the last vertex the draw may use. Indices count from the start of the vertex memory
    // and not from min_vertex: with min_vertex 4 and 4 vertices, they must lie between 4 and 7.
    uint64_t end = uint64_t{min_vertex} + vertex_count;
    const uint64_t index_count = d3d::vertices_for(type, primitive_count);
    const size_t index_size = index_format == D3DFMT_INDEX16 ? 2 : 4;
    if (end * stride > d3d::max_draw_bytes || index_count * index_size > d3d::max_draw_bytes)
        return D3DERR_INVALIDCALL;
    const auto* index_bytes = static_cast<const uint8_t*>(indices);
    // The indices are checked before the backend is called, so a bad one near the end refuses the
    // draw as a whole and leaves the bindings in place.
    for (uint64_t i = 0; i < index_count; ++i) {
        const uint8_t* p = index_bytes + i * index_size;
        // Put together from single bytes, low byte first, so the index memory needs no alignment:
        // 0x34 0x12 reads as 0x1234. The top byte is widened to unsigned first, since shifting it
        // as an int could reach the sign bit.
        uint32_t index = index_size == 2 ? uint32_t(p[0] | (p[1] << 8))
                                         : uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
        if (index < min_vertex || index >= end) return D3DERR_INVALIDCALL;
    }
    if (primitive_count > 0) {
        // The vertex bytes run from vertex 0 to the end of the range, including those below
        // min_vertex, so the backend can use the indices unchanged. With min_vertex 4, 4 vertices
        // and a stride of 16, that is 128 bytes.
        d3d::draw_call_t call{type,
                              primitive_count,
                              min_vertex,
                              vertex_count,
                              stride,
                              {static_cast<const uint8_t*>(vertices), static_cast<size_t>(end * stride)},
                              {index_bytes, static_cast<size_t>(index_count * index_size)},
                              index_format};
        core_->backend_->draw(core_->state_, call);
    }
    SetStreamSource(0, nullptr, 0, 0);
    // The index binding goes as well as stream 0, so that an old buffer is not taken for the
    // memory just drawn from.
    SetIndices(nullptr);
    return D3D_OK;
}

// ---- factory and hooks ----

namespace platform::d3d9 {

IDirect3DDevice9* create_device(UINT back_buffer_width, UINT back_buffer_height, std::unique_ptr<backend_t> backend) {
    // Clear and the draws use the backend without testing it, so no device is made without one.
    if (!backend) return nullptr;
    return device_core::make(back_buffer_width, back_buffer_height, std::move(backend));
}

IDirect3DDevice9* create_null_device(UINT back_buffer_width, UINT back_buffer_height, null_backend_t** backend) {
    auto owned = std::make_unique<null_backend_t>();
    // Taken before ownership moves into the device; the move does not change the object's address.
    // The pointer is for looking on, must not be deleted and ends with the device.
    if (backend) *backend = owned.get();
    return create_device(back_buffer_width, back_buffer_height, std::move(owned));
}

// A live view of the state that later calls change, valid as long as the device. It goes round the
// getters, so failures set by tests do not affect it and bound objects gain no reference.
const device_state_t& state_of(const IDirect3DDevice9* device) { return device_core::of(device)->state_; }

backend_t& backend_of(IDirect3DDevice9* device) { return *device_core::of(device)->backend_; }

}  // namespace platform::d3d9

namespace platform::testing {

void d3d9_fail_read(IDirect3DDevice9* device, d3d9_read kind, unsigned which, unsigned stage) {
    // Failures add up and stay until they are cleared; a read fails as soon as one of them
    // matches. Setters and draws do not ask for them.
    device_core::of(device)->failures_.push_back({kind, which, stage});
}

void d3d9_clear_read_failures(IDirect3DDevice9* device) {
    // Takes the failures of all kinds away at once; the device's state is not changed.
    device_core::of(device)->failures_.clear();
}

}  // namespace platform::testing
