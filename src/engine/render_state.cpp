/*
 * Changes Direct3D 9 device state for the length of a scope and puts the old state back
 * afterwards. Each guard reads the current value in its constructor, sets a new one if given, and
 * restores the old one in its destructor; when the read fails it stays unarmed and changes
 * nothing. The transform guards also keep the cached matrices in the d3d service in step with the
 * device. The two snapshots are built from many such guards, so one object covers a whole drawing
 * setup. Guards on the same state must end in the reverse order of their creation, or an older
 * value is overwritten by a newer one.
 */
#include "engine/render_state.h"

#include "engine/graphic_services.h"

#include <algorithm>

namespace dunvel::graphic {
namespace {

IDirect3DDevice9* device() { return graphic_services::d3d().device; }

// Each guard needs its own copy, since GetTransform writes into it and must not alter the matrix
// that default_matrix() refers to.
std::shared_ptr<D3DXMATRIXA16> private_matrix() { return std::make_shared<D3DXMATRIXA16>(*default_matrix()); }

// Reads a transform into a private matrix; false when the read fails.
bool read_transform(D3DTRANSFORMSTATETYPE type, std::shared_ptr<D3DXMATRIXA16>& saved) {
    // Assigned before the device is asked, so the pointer is set even when the read fails.
    saved = private_matrix();
    IDirect3DDevice9* d = device();
    return d && SUCCEEDED(d->GetTransform(type, saved.get()));
}

// World, view and projection changes in these guards go through here, so that the cache and the
// device get the same matrix. The cache is updated even when there is no device.
void set_cached_transform(D3DXMATRIXA16& cached, D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix) {
    cached = matrix;
    if (IDirect3DDevice9* d = device()) d->SetTransform(type, &matrix);
}

}  // namespace

void set_world_transform(const D3DMATRIX& matrix) {
    set_cached_transform(graphic_services::d3d().world, D3DTS_WORLD, matrix);
}

// ---- render, sampler and texture-stage states ----

render_state_guard::render_state_guard(D3DRENDERSTATETYPE state) : state(state) {
    IDirect3DDevice9* d = device();
    // Arming depends on the read: without a known old value there would be nothing to restore, so
    // the value constructor then leaves the state alone.
    armed = d && SUCCEEDED(d->GetRenderState(state, &saved));
}

// The delegated constructor saves the old value before the body sets the new one. An armed guard
// has just used the device, which is why device() is not tested again here.
render_state_guard::render_state_guard(D3DRENDERSTATETYPE state, DWORD value) : render_state_guard(state) {
    if (armed) device()->SetRenderState(state, value);
}

render_state_guard::~render_state_guard() {
    if (armed) {
        // The device is looked up again and not remembered from the constructor, so the restore is
        // skipped when there is none by now.
        if (IDirect3DDevice9* d = device()) d->SetRenderState(state, saved);
    }
}

sampler_state_guard::sampler_state_guard(DWORD stage, D3DSAMPLERSTATETYPE type) : type(type), stage(stage) {
    IDirect3DDevice9* d = device();
    armed = d && SUCCEEDED(d->GetSamplerState(stage, type, &saved));
}

// Sampler states belong to one stage, so the guard keeps stage and type together and restores
// exactly that pair.
sampler_state_guard::sampler_state_guard(DWORD stage, D3DSAMPLERSTATETYPE type, DWORD value)
    : sampler_state_guard(stage, type) {
    if (armed) device()->SetSamplerState(stage, type, value);
}

sampler_state_guard::~sampler_state_guard() {
    if (armed) {
        if (IDirect3DDevice9* d = device()) d->SetSamplerState(stage, type, saved);
    }
}

texture_stage_state_guard::texture_stage_state_guard(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
    : type(type), stage(stage) {
    IDirect3DDevice9* d = device();
    armed = d && SUCCEEDED(d->GetTextureStageState(stage, type, &saved));
}

// Works like the sampler guard, but for the texture-stage states that control how a stage combines
// its inputs.
texture_stage_state_guard::texture_stage_state_guard(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
    : texture_stage_state_guard(stage, type) {
    if (armed) device()->SetTextureStageState(stage, type, value);
}

texture_stage_state_guard::~texture_stage_state_guard() {
    if (armed) {
        if (IDirect3DDevice9* d = device()) d->SetTextureStageState(stage, type, saved);
    }
}

fvf_guard::fvf_guard() {
    IDirect3DDevice9* d = device();
    armed = d && SUCCEEDED(d->GetFVF(&saved));
}

// SetFVF replaces the whole vertex format code, so one saved DWORD is enough to restore it.
fvf_guard::fvf_guard(DWORD fvf) : fvf_guard() {
    if (armed) device()->SetFVF(fvf);
}

fvf_guard::~fvf_guard() {
    if (armed) {
        if (IDirect3DDevice9* d = device()) d->SetFVF(saved);
    }
}

// ---- transforms and viewport ----

world_transform_guard::world_transform_guard() { armed = read_transform(D3DTS_WORLD, saved); }

// The old matrix comes from the device and not from the cache. On restore it is written to both,
// so the two agree afterwards even if they differed before.
world_transform_guard::world_transform_guard(const D3DMATRIX& matrix) : world_transform_guard() {
    if (armed) set_world_transform(matrix);
}

world_transform_guard::~world_transform_guard() {
    if (armed) set_world_transform(*saved);
}

view_transform_guard::view_transform_guard() { armed = read_transform(D3DTS_VIEW, saved); }

view_transform_guard::view_transform_guard(const D3DMATRIX& matrix) : view_transform_guard() {
    if (armed) set_cached_transform(graphic_services::d3d().view, D3DTS_VIEW, matrix);
}

// Restoring through the cache helper matters: a plain SetTransform would leave the cached view at
// the temporary matrix.
view_transform_guard::~view_transform_guard() {
    if (armed) set_cached_transform(graphic_services::d3d().view, D3DTS_VIEW, *saved);
}

projection_transform_guard::projection_transform_guard() { armed = read_transform(D3DTS_PROJECTION, saved); }

// Changes the projection only; code that needs another view as well has to hold a view guard too.
projection_transform_guard::projection_transform_guard(const D3DMATRIX& matrix) : projection_transform_guard() {
    if (armed) set_cached_transform(graphic_services::d3d().projection, D3DTS_PROJECTION, matrix);
}

projection_transform_guard::~projection_transform_guard() {
    if (armed) set_cached_transform(graphic_services::d3d().projection, D3DTS_PROJECTION, *saved);
}

viewport_guard::viewport_guard() : saved(std::make_shared<D3DVIEWPORT9>()) {
    IDirect3DDevice9* d = device();
    armed = d && SUCCEEDED(d->GetViewport(saved.get()));
}

// The whole viewport is replaced, its depth range included, so the caller must fill in MinZ and
// MaxZ as well.
viewport_guard::viewport_guard(const D3DVIEWPORT9& viewport) : viewport_guard() {
    if (armed) device()->SetViewport(&viewport);
}

viewport_guard::~viewport_guard() {
    if (armed) {
        if (IDirect3DDevice9* d = device()) d->SetViewport(saved.get());
    }
}

// ---- lights ----

light_guard::light_guard(DWORD index) : index(index), saved(std::make_shared<D3DLIGHT9>()) {
    IDirect3DDevice9* d = device();
    armed = d && SUCCEEDED(d->GetLight(index, saved.get()));
}

// Replaces the light's properties only. Whether the light is on is a separate state, held by
// light_enable_guard.
light_guard::light_guard(DWORD index, const D3DLIGHT9& light) : light_guard(index) {
    if (armed) device()->SetLight(index, &light);
}

light_guard::~light_guard() {
    if (armed) {
        if (IDirect3DDevice9* d = device()) d->SetLight(index, saved.get());
    }
}

light_enable_guard::light_enable_guard(DWORD index) : index(index) {
    IDirect3DDevice9* d = device();
    BOOL on = FALSE;
    armed = d && SUCCEEDED(d->GetLightEnable(index, &on));
    // Any non-zero answer counts as on, and an unarmed guard records off.
    enabled = armed && on != FALSE;
}

light_enable_guard::light_enable_guard(DWORD index, bool enable) : light_enable_guard(index) {
    if (armed) device()->LightEnable(index, enable ? TRUE : FALSE);
}

// Writes the saved switch back in either case, so a light that was off is turned off again.
light_enable_guard::~light_enable_guard() {
    if (armed) {
        if (IDirect3DDevice9* d = device()) d->LightEnable(index, enabled ? TRUE : FALSE);
    }
}

// ---- bound objects ----

texture_guard::texture_guard(DWORD stage, IDirect3DBaseTexture9* texture) : stage(stage) {
    IDirect3DDevice9* d = device();
    // GetTexture adds a reference to the texture it returns. The guard owns that reference, which
    // keeps the old texture alive while another one is bound.
    armed = d && SUCCEEDED(d->GetTexture(stage, &saved));
    if (!armed) saved = nullptr;
    // A null texture is a valid argument and unbinds the stage for the length of the guard.
    if (armed) d->SetTexture(stage, texture);
}

namespace {
IDirect3DBaseTexture9* prepared_texture(texture_t* holder) {
    // A missing holder or a failed prepare() gives null, so the stage is left without a texture
    // and does not keep the previous one.
    return holder && holder->prepare() ? holder->base_texture() : nullptr;
}
}  // namespace

// The argument is evaluated first, so prepare() has finished before the current binding is read
// and saved.
texture_guard::texture_guard(DWORD stage, texture_t* holder) : texture_guard(stage, prepared_texture(holder)) {}

// Covers stage 0 only and leaves its mip filter alone. The two guards arm separately, so one can
// take effect when the other's read fails.
sampler_filter_guard::sampler_filter_guard(D3DTEXTUREFILTERTYPE filter)
    : min(0, D3DSAMP_MINFILTER, filter), mag(0, D3DSAMP_MAGFILTER, filter) {}

texture_guard::~texture_guard() {
    if (armed) {
        if (IDirect3DDevice9* d = device()) d->SetTexture(stage, saved);
    }
    // Gives back the reference from GetTexture. It comes after SetTexture, which takes the
    // device's own reference, so the texture cannot be destroyed in between.
    if (saved) saved->Release();
}

stream_source_guard::stream_source_guard(UINT stream, IDirect3DVertexBuffer9* buffer, UINT new_offset,
                                         UINT new_stride)
    : stream(stream) {
    IDirect3DDevice9* d = device();
    // The buffer, its offset and its stride are saved together, because SetStreamSource sets all
    // three at once. The returned buffer carries a reference, as with textures.
    armed = d && SUCCEEDED(d->GetStreamSource(stream, &saved, &offset, &stride));
    if (!armed) saved = nullptr;
    if (armed) d->SetStreamSource(stream, buffer, new_offset, new_stride);
}

stream_source_guard::~stream_source_guard() {
    if (armed) {
        if (IDirect3DDevice9* d = device()) d->SetStreamSource(stream, saved, offset, stride);
    }
    // Released even when there is no device left to restore to; otherwise the reference would
    // leak.
    if (saved) saved->Release();
}

indices_guard::indices_guard(IDirect3DIndexBuffer9* indices) {
    IDirect3DDevice9* d = device();
    // A device with no index buffer bound can succeed here with a null pointer. The guard is then
    // armed, and its destructor unbinds again.
    armed = d && SUCCEEDED(d->GetIndices(&saved));
    if (!armed) saved = nullptr;
    if (armed) d->SetIndices(indices);
}

indices_guard::~indices_guard() {
    if (armed) {
        if (IDirect3DDevice9* d = device()) d->SetIndices(saved);
    }
    if (saved) saved->Release();
}

// ---- snapshots ----

device_state_snapshot::device_state_snapshot()
    : fvf_(D3DFVF_XYZRHW | D3DFVF_DIFFUSE),
      texture_(0, nullptr),
      stream_(0, nullptr, 0, 0),
      indices_(nullptr),
      cull_(D3DRS_CULLMODE, D3DCULL_CCW),
      lighting_(D3DRS_LIGHTING, FALSE),
      specular_(D3DRS_SPECULARENABLE, FALSE),
      fog_(D3DRS_FOGENABLE, FALSE),
      z_(D3DRS_ZENABLE, D3DZB_FALSE),
      z_write_(D3DRS_ZWRITEENABLE, TRUE),
      z_func_(D3DRS_ZFUNC, D3DCMP_LESSEQUAL),
      depth_bias_(D3DRS_DEPTHBIAS, 0),
      slope_bias_(D3DRS_SLOPESCALEDEPTHBIAS, 0),
      alpha_test_(D3DRS_ALPHATESTENABLE, TRUE),
      alpha_func_(D3DRS_ALPHAFUNC, D3DCMP_GREATER),
      alpha_ref_(D3DRS_ALPHAREF, 0),
      alpha_blend_(D3DRS_ALPHABLENDENABLE, TRUE),
      min0_(0, D3DSAMP_MINFILTER, default_filter()),
      min1_(1, D3DSAMP_MINFILTER, D3DTEXF_POINT),
      mag0_(0, D3DSAMP_MAGFILTER, default_filter()),
      mag1_(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT),
      mip0_(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE),
      mip1_(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE),
      lod_bias0_(0, D3DSAMP_MIPMAPLODBIAS, 0),
      lod_bias1_(1, D3DSAMP_MIPMAPLODBIAS, 0),
      max_mip0_(0, D3DSAMP_MAXMIPLEVEL, 0),
      max_mip1_(1, D3DSAMP_MAXMIPLEVEL, 0),
      anisotropy0_(0, D3DSAMP_MAXANISOTROPY, 1),
      anisotropy1_(1, D3DSAMP_MAXANISOTROPY, 1),
      address_u0_(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP),
      address_u1_(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
      address_v0_(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP),
      address_v1_(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
      address_w0_(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP),
      address_w1_(1, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP),
      border0_(0, D3DSAMP_BORDERCOLOR, 0),
      border1_(1, D3DSAMP_BORDERCOLOR, 0) {
    // By now the member guards have saved the old states and set their own. The blend setup must
    // be read before the preset below is applied, or blend_ would hold the preset instead of the
    // caller's setup.
    capture_blend_ex(blend_);
    apply_blend_ex_preset(1);
}

device_state_snapshot_b::device_state_snapshot_b()
    : texture_(0, nullptr),
      stream_(0, nullptr, 0, 0),
      indices_(nullptr),
      cull_(D3DRS_CULLMODE, D3DCULL_CCW),
      lighting_(D3DRS_LIGHTING, TRUE),
      ambient_(D3DRS_AMBIENT),
      specular_(D3DRS_SPECULARENABLE),
      z_(D3DRS_ZENABLE, D3DZB_TRUE),
      z_write_(D3DRS_ZWRITEENABLE, TRUE),
      z_func_(D3DRS_ZFUNC, D3DCMP_LESSEQUAL),
      depth_bias_(D3DRS_DEPTHBIAS, 0),
      slope_bias_(D3DRS_SLOPESCALEDEPTHBIAS, 0),
      alpha_test_(D3DRS_ALPHATESTENABLE, TRUE),
      alpha_func_(D3DRS_ALPHAFUNC, D3DCMP_GREATER),
      alpha_ref_(D3DRS_ALPHAREF, 0),
      alpha_blend_(D3DRS_ALPHABLENDENABLE, TRUE),
      fog_(D3DRS_FOGENABLE),
      fog_vertex_mode_(D3DRS_FOGVERTEXMODE),
      fog_table_mode_(D3DRS_FOGTABLEMODE),
      fog_color_(D3DRS_FOGCOLOR),
      range_fog_(D3DRS_RANGEFOGENABLE),
      fog_start_(D3DRS_FOGSTART),
      fog_end_(D3DRS_FOGEND),
      min0_(0, D3DSAMP_MINFILTER),
      min1_(1, D3DSAMP_MINFILTER, D3DTEXF_POINT),
      mag0_(0, D3DSAMP_MAGFILTER),
      mag1_(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT),
      mip0_(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE),
      mip1_(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE),
      lod_bias0_(0, D3DSAMP_MIPMAPLODBIAS, 0),
      lod_bias1_(1, D3DSAMP_MIPMAPLODBIAS, 0),
      max_mip0_(0, D3DSAMP_MAXMIPLEVEL, 0),
      max_mip1_(1, D3DSAMP_MAXMIPLEVEL, 0),
      anisotropy0_(0, D3DSAMP_MAXANISOTROPY),
      anisotropy1_(1, D3DSAMP_MAXANISOTROPY, 1),
      light_(0),
      light_enable_(0) {
    // Guards above that were given no value, such as ambient, specular and the fog states, only
    // save. The caller's values stay in force, and changes made during the snapshot are undone at
    // its end. Unlike the other snapshot, this one applies no blend preset.
    capture_blend_ex(blend_);
    // The configured filters of stage 0. Each is set only where its guard will
    // put the old value back, so a failed read cannot leave the device changed.
    const auto& s = graphic_services::settings();
    IDirect3DDevice9* d = device();
    if (!d) return;
    if (min0_.armed) d->SetSamplerState(0, D3DSAMP_MINFILTER, filter_of_setting(s.texture_filter_min));
    if (mag0_.armed) d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter_of_setting(s.texture_filter_mag));
    if (anisotropy0_.armed) {
        // Stage 0 has a single anisotropy limit for both filters, so the larger one wins: settings
        // 3 and 2 give max(4, 2) = 4.
        d->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, std::max(anisotropy_of_setting(s.texture_filter_min),
                                                              anisotropy_of_setting(s.texture_filter_mag)));
    }
}

// Settings of 0 or less give point filtering, 1 gives linear, and 2 or more anisotropic.
D3DTEXTUREFILTERTYPE filter_of_setting(int setting) {
    if (setting <= 0) return D3DTEXF_POINT;
    return setting == 1 ? D3DTEXF_LINEAR : D3DTEXF_ANISOTROPIC;
}

DWORD anisotropy_of_setting(int setting) {
    if (setting <= 1) return 1;
    // Doubles with each step: 2 gives 2, 3 gives 4, 5 gives 16. The shift stops at 31 because
    // shifting a 32-bit value by 32 or more is undefined.
    return DWORD{1} << std::min(setting - 1, 31);
}

}  // namespace dunvel::graphic
