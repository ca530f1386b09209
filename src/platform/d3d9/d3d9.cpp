// The device's state: initial values, the Set*/Get* pairs with their checks,
// bound objects with their references, and the read-failure hooks of tests.
#include "platform/d3d9.h"

#include "platform/d3d9/d3d9_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace platform::d3d9 {
namespace {

// Holds a Direct3D 9 device's state in memory and answers the Set and Get calls made on it. A
// setter checks its arguments and writes to core_->state, and the matching getter copies from
// there. Getters other than GetVertexDeclaration also ask read_fails, so a test can make a valid
// read return D3DERR_INVALIDCALL. The table of render defaults has two uses: it seeds
// initial_state and decides which render states exist. Setters of textures, buffers and
// declarations swap references through set_ref, and their getters add one for the caller.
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

// Spreads render_defaults over arrays indexed by state number, so checking a state is one lookup.
// Numbers without a row keep valid false and initial 0, so a state left out of render_defaults is
// refused by SetRenderState and GetRenderState.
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

// Built on the first call and unchanged after that. A function-local static is constructed once
// even if several threads arrive together.
const render_state_table& render_states() {
    static const render_state_table table;
    return table;
}

// The enumeration has no gaps between these ends, so two comparisons are enough. Index 0 exists in
// the sampler array but names no state and is refused.
bool valid_sampler_state(DWORD type) { return type >= D3DSAMP_ADDRESSU && type <= D3DSAMP_DMAPOFFSET; }

// Stage states are numbered with gaps, so each run is tested on its own: 11 (D3DTSS_TEXCOORDINDEX)
// passes, 12 fails and 22 (D3DTSS_BUMPENVLSCALE) passes again.
bool valid_stage_state(DWORD type) {
    return (type >= D3DTSS_COLOROP && type <= D3DTSS_TEXCOORDINDEX) ||
           (type >= D3DTSS_BUMPENVLSCALE && type <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
           (type >= D3DTSS_COLORARG0 && type <= D3DTSS_RESULTARG) || type == D3DTSS_CONSTANT;
}

// Accepts view (2), projection (3), the texture matrices (16 to 23) and world matrices from 256 to
// the end of the array. The last bound also keeps the index that SetTransform and GetTransform use
// in range.
bool valid_transform(DWORD type) {
    return type == D3DTS_VIEW || type == D3DTS_PROJECTION || (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) ||
           (type >= D3DTS_WORLD && type < transform_slots);
}

D3DMATRIX identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The light LightEnable puts in a slot that no SetLight call has filled: white, shining along +z,
// with the members not named here zero.
D3DLIGHT9 default_light() {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    return light;
}

}  // namespace

// Lists share no vertices, so 4 triangles take 12, while a strip or fan adds one vertex per
// triangle after the first two and takes 6. The 64-bit arithmetic keeps a 32-bit count times 3
// from wrapping. Zero primitives still give 1 for a line strip and 2 for a triangle strip or fan,
// so a caller must handle that count itself.
uint64_t vertices_for(D3DPRIMITIVETYPE type, uint64_t primitives) {
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    }
    // Reached with a value outside the enumeration, which valid_primitive refuses.
    return 0;
}

bool valid_primitive(D3DPRIMITIVETYPE type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

// Puts back the start values for a target of the given size. Bound objects are not touched:
// textures, declaration, indices, render target, depth stencil and the stream buffers stay as they
// are, so unbinding them is up to the caller.
void initial_state(device_state_t& state, UINT width, UINT height) {
    state.render = render_states().initial;
    for (auto& sampler : state.sampler) {
        // States not named below start at zero, and this also wipes what an earlier use left
        // behind.
        sampler.fill(0);
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (DWORD i = 0; i < stage_count; ++i) {
        auto& stage = state.stage[i];
        stage.fill(0);
        // Only stage 0 is active at the start. D3DTOP_DISABLE as a colour operation ends the
        // cascade, so the later stages have no effect until they are set.
        stage[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        stage[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        stage[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage 3, for example, uses coordinate set 3 until told otherwise.
        stage[D3DTSS_TEXCOORDINDEX] = i;
        stage[D3DTSS_COLORARG0] = stage[D3DTSS_ALPHAARG0] = stage[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    // Numbers that are no transform get zeros instead of an identity. Each slot needs a defined
    // value, because comparing two states reads the whole array byte by byte.
    for (DWORD t = 0; t < transform_slots; ++t) state.transform[t] = valid_transform(t) ? identity() : D3DMATRIX{};
    state.viewport = {0, 0, width, height, 0.0f, 1.0f};
    // A RECT holds right and bottom edges, not a size. They equal width and height only because
    // left and top are 0.
    state.scissor = {0, 0, LONG(width), LONG(height)};
    // With no slots left, GetLight and GetLightEnable fail for an index until SetLight or
    // LightEnable creates it.
    state.lights.clear();
    state.material = {};
    state.fvf = 0;
    for (auto& s : state.streams) s.offset = s.stride = 0;
    state.clip_planes = {};
}

// An entry matches if its kind is equal and its which and stage are each equal or d3d9_any; one
// for transforms with d3d9_any in both fails the read of every transform. An empty list fails
// nothing. Getters test their pointer and index first, so a bad argument is refused whatever the
// list holds.
bool device_core::read_fails(testing::d3d9_read kind, DWORD which, DWORD stage) const {
    for (const auto& f : failures) {
        if (f.kind == kind && (f.which == testing::d3d9_any || f.which == which) &&
            (f.stage == testing::d3d9_any || f.stage == stage))
            return true;
    }
    return false;
}

}  // namespace platform::d3d9

using platform::d3d9::device_core;
using platform::testing::d3d9_read;
namespace d3d = platform::d3d9;

// ---- device ----

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // The bound must come first, since it guards the lookup in valid. The value itself is stored
    // unchecked.
    if (state >= d3d::render_state_slots || !d3d::render_states().valid[state]) return D3DERR_INVALIDCALL;
    core_->state.render[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    // The same test as in the setter, so whatever can be set can be read back. On failure *value
    // is left as it was.
    if (!value || state >= d3d::render_state_slots || !d3d::render_states().valid[state]) return D3DERR_INVALIDCALL;
    if (core_->read_fails(d3d9_read::render_state, state)) return D3DERR_INVALIDCALL;
    *value = core_->state.render[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= d3d::sampler_count || !d3d::valid_sampler_state(type)) return D3DERR_INVALIDCALL;
    core_->state.sampler[sampler][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (!value || sampler >= d3d::sampler_count || !d3d::valid_sampler_state(type)) return D3DERR_INVALIDCALL;
    // The state type goes in as which and the sampler number as stage, so a test can fail one
    // state on one sampler.
    if (core_->read_fails(d3d9_read::sampler_state, type, sampler)) return D3DERR_INVALIDCALL;
    *value = core_->state.sampler[sampler][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    // valid_stage_state bounds the second index too: the largest type it lets through is
    // D3DTSS_CONSTANT, 32.
    if (stage >= d3d::stage_count || !d3d::valid_stage_state(type)) return D3DERR_INVALIDCALL;
    core_->state.stage[stage][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= d3d::stage_count || !d3d::valid_stage_state(type)) return D3DERR_INVALIDCALL;
    if (core_->read_fails(d3d9_read::texture_stage_state, type, stage)) return D3DERR_INVALIDCALL;
    *value = core_->state.stage[stage][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
    if (!matrix || !d3d::valid_transform(type)) return D3DERR_INVALIDCALL;
    // Stores a copy, so the caller's matrix may change or go away after the call.
    core_->state.transform[type] = *matrix;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
    if (!matrix || !d3d::valid_transform(type)) return D3DERR_INVALIDCALL;
    if (core_->read_fails(d3d9_read::transform, type)) return D3DERR_INVALIDCALL;
    *matrix = core_->state.transform[type];
    return D3D_OK;
}

// Reads four floats from plane, so the caller's array must hold at least that many.
HRESULT IDirect3DDevice9::SetClipPlane(DWORD index, const float* plane) {
    if (!plane || index >= d3d::clip_plane_count) return D3DERR_INVALIDCALL;
    std::copy(plane, plane + 4, core_->state.clip_planes[index].begin());
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetClipPlane(DWORD index, float* plane) {
    if (!plane || index >= d3d::clip_plane_count) return D3DERR_INVALIDCALL;
    if (core_->read_fails(d3d9_read::clip_plane, index)) return D3DERR_INVALIDCALL;
    std::copy(core_->state.clip_planes[index].begin(), core_->state.clip_planes[index].end(), plane);
    return D3D_OK;
}

// Accepts a viewport only if it lies inside the current render target, which must be bound because
// its description is always fetched. Reaching the edge is allowed: on a target 640 wide, X 320
// with Width 320 gives 640 and passes, while Width 321 fails.
HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    // Widened before the addition. In 32 bits, X 0xFFFFFFFF plus Width 2 would wrap to 1 and pass
    // the test below.
    uint64_t right = uint64_t{viewport->X} + viewport->Width;
    uint64_t bottom = uint64_t{viewport->Y} + viewport->Height;
    D3DSURFACE_DESC target{};
    core_->state.render_target->GetDesc(&target);
    if (right > target.Width || bottom > target.Height) return D3DERR_INVALIDCALL;
    core_->state.viewport = *viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport || core_->read_fails(d3d9_read::viewport)) return D3DERR_INVALIDCALL;
    *viewport = core_->state.viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // A new slot starts disabled. try_emplace leaves an existing slot alone, so only its light is
    // then overwritten and its enabled flag survives.
    auto [it, added] = core_->state.lights.try_emplace(index, d3d::light_slot_t{*light, false});
    if (!added) it->second.light = *light;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light) {
    if (!light || core_->read_fails(d3d9_read::light, index)) return D3DERR_INVALIDCALL;
    // A find does not create a slot, so asking about an unknown index fails without changing the
    // state.
    auto it = core_->state.lights.find(index);
    if (it == core_->state.lights.end()) return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

// Creates the slot when the index is new, even if enable is FALSE: after LightEnable(5, FALSE) on
// an unused index, GetLight(5) succeeds and returns the default light. An existing slot keeps its
// light.
HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable) {
    auto [it, added] = core_->state.lights.try_emplace(index, d3d::light_slot_t{d3d::default_light(), false});
    // Any non-zero BOOL counts as on, so a 2 passed here reads back as TRUE.
    it->second.enabled = enable != FALSE;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || core_->read_fails(d3d9_read::light_enable, index)) return D3DERR_INVALIDCALL;
    auto it = core_->state.lights.find(index);
    // An index that was never set or enabled is an error, not a light that is off.
    if (it == core_->state.lights.end()) return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    core_->state.material = *material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material) {
    if (!material || core_->read_fails(d3d9_read::material)) return D3DERR_INVALIDCALL;
    *material = core_->state.material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= d3d::texture_slots) return D3DERR_INVALIDCALL;
    // A null texture empties the slot.
    d3d::set_ref(core_->state.textures[stage], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (!texture || stage >= d3d::texture_slots) return D3DERR_INVALIDCALL;
    // A texture read has no state type, so which is 0 and the slot number goes in as stage. A
    // failure entry needs 0 or d3d9_any in which to match.
    if (core_->read_fails(d3d9_read::texture, 0, stage)) return D3DERR_INVALIDCALL;
    *texture = core_->state.textures[stage];
    // The caller gets a reference of its own and must Release it; an empty slot gives null and
    // still succeeds.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

// An FVF code and a declaration both describe the vertex layout, and the one set last wins.
// Dropping the declaration here and zeroing fvf in SetVertexDeclaration keeps the two from being
// in force together. An fvf of 0 drops the declaration too, which leaves neither.
HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
    core_->state.fvf = fvf;
    d3d::set_ref<IDirect3DVertexDeclaration9>(core_->state.declaration, nullptr);
    return D3D_OK;
}

// With null elements this reports only the size, end marker included, so 3 elements give 4. With
// an array it also writes that many entries. The incoming *count is not read, so the array must
// already be large enough.
HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
    if (!count) return D3DERR_INVALIDCALL;
    *count = UINT(elements_.size() + 1);
    if (elements) {
        std::copy(elements_.begin(), elements_.end(), elements);
        elements[elements_.size()] = D3DDECL_END();
    }
    return D3D_OK;
}

bool IDirect3DVertexDeclaration9::implements(REFIID iid) const {
    return iid == IID_IDirect3DVertexDeclaration9 || ref_counted::implements(iid);
}

// Checks the elements one by one and makes an object from a copy of them. The accepted usages,
// their index limits and the ban on repeats allow at most 14 elements: one position, a normal, a
// tangent, a binormal, two colours and eight texture coordinate sets. An array with only the end
// marker gives an empty declaration.
HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration) {
    if (!declaration) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    // The output is already null here, so each failure from this point leaves the caller with null
    // and not a stale pointer.
    if (!elements) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    // Stream 0xFF is the end marker, so the caller must close the array with D3DDECL_END.
    for (UINT i = 0; elements[i].Stream != 0xFF; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        // The end marker counts towards MAXD3DDECLLENGTH, hence i + 1.
        if (i + 1 >= MAXD3DDECLLENGTH || e.Stream != 0 || e.Method != D3DDECLMETHOD_DEFAULT || e.Offset % 4 != 0)
            return D3DERR_INVALIDCALL;
        bool known = false;
        switch (e.Usage) {
        case D3DDECLUSAGE_POSITION:
            known = e.UsageIndex == 0 && e.Type >= D3DDECLTYPE_FLOAT2 && e.Type <= D3DDECLTYPE_FLOAT4;
            break;
        case D3DDECLUSAGE_POSITIONT: known = e.UsageIndex == 0 && e.Type == D3DDECLTYPE_FLOAT4; break;
        case D3DDECLUSAGE_NORMAL:
        case D3DDECLUSAGE_TANGENT:
        case D3DDECLUSAGE_BINORMAL: known = e.UsageIndex == 0 && e.Type == D3DDECLTYPE_FLOAT3; break;
        case D3DDECLUSAGE_COLOR: known = e.UsageIndex < 2 && e.Type == D3DDECLTYPE_D3DCOLOR; break;
        // D3DDECLTYPE_FLOAT1 is 0, so the upper bound alone admits one to four floats.
        case D3DDECLUSAGE_TEXCOORD: known = e.UsageIndex < 8 && e.Type <= D3DDECLTYPE_FLOAT4; break;
        default: break;
        }
        if (!known) return D3DERR_INVALIDCALL;
        for (const auto& seen : list) {
            // POSITION and POSITIONT are different usages, so comparing usage and index alone
            // would let a vertex have both.
            const bool both_positions = (seen.Usage == D3DDECLUSAGE_POSITION || seen.Usage == D3DDECLUSAGE_POSITIONT) &&
                                        (e.Usage == D3DDECLUSAGE_POSITION || e.Usage == D3DDECLUSAGE_POSITIONT);
            if (both_positions || (seen.Usage == e.Usage && seen.UsageIndex == e.UsageIndex))
                return D3DERR_INVALIDCALL;
        }
        list.push_back(e);
    }
    auto* made = new IDirect3DVertexDeclaration9(std::move(list));
    *declaration = made;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    d3d::set_ref(core_->state.declaration, declaration);
    // Null leaves the FVF code alone, so a layout given by SetFVF stays in force when null is
    // bound after it.
    if (declaration) core_->state.fvf = 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
    if (!declaration) return D3DERR_INVALIDCALL;
    *declaration = core_->state.declaration;
    if (*declaration) (*declaration)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf) {
    if (!fvf || core_->read_fails(d3d9_read::fvf)) return D3DERR_INVALIDCALL;
    *fvf = core_->state.fvf;
    return D3D_OK;
}

// Offset and stride are stored even with a null buffer, so GetStreamSource can return null
// together with non-zero numbers.
HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    if (stream >= d3d::stream_count) return D3DERR_INVALIDCALL;
    auto& slot = core_->state.streams[stream];
    d3d::set_ref(slot.buffer, buffer);
    slot.offset = offset;
    slot.stride = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
    if (!buffer || !offset || !stride || stream >= d3d::stream_count) return D3DERR_INVALIDCALL;
    if (core_->read_fails(d3d9_read::stream_source, 0, stream)) return D3DERR_INVALIDCALL;
    const auto& slot = core_->state.streams[stream];
    *buffer = slot.buffer;
    if (*buffer) (*buffer)->AddRef();
    *offset = slot.offset;
    *stride = slot.stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* indices) {
    d3d::set_ref(core_->state.indices, indices);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** indices) {
    if (!indices || core_->read_fails(d3d9_read::indices)) return D3DERR_INVALIDCALL;
    *indices = core_->state.indices;
    if (*indices) (*indices)->AddRef();
    return D3D_OK;
}

