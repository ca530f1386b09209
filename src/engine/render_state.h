// Scope guards over Direct3D device state, and the two drawing-state
// snapshots built from them. Drawing code changes device state only through
// these, so a routine leaves the device as it found it whatever path it takes.
//
// Every guard reads the current value when it is made and is armed only when
// that read succeeds; only an armed guard sets its new value, and at its end
// an armed guard writes the saved value back. References a guard holds (a
// shared record, a bound object) are released at its end, armed or not. Ends
// never fail. A guard made without a new value only saves.
//
// A snapshot ends its guards in the reverse order of their making, so a state
// changed twice inside it returns to the value it had before the snapshot.
//
// Guards live on the stack of one drawing routine (main thread only).
#pragma once

#include "engine/graphic.h"
#include "engine/noncopyable.h"
#include "platform/d3dx9.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace dunvel::graphic {

// The one way the engine changes the world transform: the device wrapper's
// cached world matrix and the device's stay equal.
void set_world_transform(const D3DMATRIX& matrix);

class render_state_guard : noncopyable {
public:
    explicit render_state_guard(D3DRENDERSTATETYPE state);
    render_state_guard(D3DRENDERSTATETYPE state, DWORD value);
    ~render_state_guard();

    D3DRENDERSTATETYPE state;
    DWORD saved = 0;
    bool armed = false;
};

class sampler_state_guard : noncopyable {
public:
    sampler_state_guard(DWORD stage, D3DSAMPLERSTATETYPE type);
    sampler_state_guard(DWORD stage, D3DSAMPLERSTATETYPE type, DWORD value);
    ~sampler_state_guard();

    D3DSAMPLERSTATETYPE type;
    DWORD stage;
    DWORD saved = 0;
    bool armed = false;
};

class texture_stage_state_guard : noncopyable {
public:
    texture_stage_state_guard(DWORD stage, D3DTEXTURESTAGESTATETYPE type);
    texture_stage_state_guard(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    ~texture_stage_state_guard();

    D3DTEXTURESTAGESTATETYPE type;
    DWORD stage;
    DWORD saved = 0;
    bool armed = false;
};

class fvf_guard : noncopyable {
public:
    fvf_guard();
    explicit fvf_guard(DWORD fvf);
    ~fvf_guard();

    DWORD saved = 0;
    bool armed = false;
};

// Sets and restores through set_world_transform.
class world_transform_guard : noncopyable {
public:
    world_transform_guard();
    explicit world_transform_guard(const D3DMATRIX& matrix);
    ~world_transform_guard();

    std::shared_ptr<D3DXMATRIXA16> saved;
    bool armed = false;
};

// Keeps the device wrapper's cached view matrix equal to the device's.
class view_transform_guard : noncopyable {
public:
    view_transform_guard();
    explicit view_transform_guard(const D3DMATRIX& matrix);
    ~view_transform_guard();

    std::shared_ptr<D3DXMATRIXA16> saved;
    bool armed = false;
};

// Keeps the device wrapper's cached projection matrix equal to the device's.
class projection_transform_guard : noncopyable {
public:
    projection_transform_guard();
    explicit projection_transform_guard(const D3DMATRIX& matrix);
    ~projection_transform_guard();

    std::shared_ptr<D3DXMATRIXA16> saved;
    bool armed = false;
};

class viewport_guard : noncopyable {
public:
    viewport_guard();
    explicit viewport_guard(const D3DVIEWPORT9& viewport);
    ~viewport_guard();

    std::shared_ptr<D3DVIEWPORT9> saved;
    bool armed = false;
};

// A light the device does not have yet cannot be read: the guard stays unarmed.
class light_guard : noncopyable {
public:
    explicit light_guard(DWORD index);
    light_guard(DWORD index, const D3DLIGHT9& light);
    ~light_guard();

    DWORD index;
    std::shared_ptr<D3DLIGHT9> saved;
    bool armed = false;
};

class light_enable_guard : noncopyable {
public:
    explicit light_enable_guard(DWORD index);
    light_enable_guard(DWORD index, bool enable);
    ~light_enable_guard();

    DWORD index;
    bool enabled = false;
    bool armed = false;
};

// Both filters of sampler 0 (minification and magnification) for a scope.
class sampler_filter_guard : noncopyable {
public:
    explicit sampler_filter_guard(D3DTEXTUREFILTERTYPE filter);

    sampler_state_guard min;
    sampler_state_guard mag;
};

// The bound-object guards hold a reference to the saved object until their end.
class texture_guard : noncopyable {
public:
    texture_guard(DWORD stage, IDirect3DBaseTexture9* texture);
    // Binds the holder's texture, loading it first when it has not tried
    // yet; a null or failed holder binds no texture.
    texture_guard(DWORD stage, texture_t* holder);
    texture_guard(DWORD stage, std::nullptr_t) : texture_guard(stage, static_cast<IDirect3DBaseTexture9*>(nullptr)) {}
    // Saves stage 0 and binds no texture.
    texture_guard() : texture_guard(0, static_cast<IDirect3DBaseTexture9*>(nullptr)) {}
    ~texture_guard();

    DWORD stage;
    IDirect3DBaseTexture9* saved = nullptr;
    bool armed = false;
};

class stream_source_guard : noncopyable {
public:
    stream_source_guard(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    // Saves stream 0 and unbinds it (no buffer, offset 0, stride 0).
    stream_source_guard() : stream_source_guard(0, nullptr, 0, 0) {}
    ~stream_source_guard();

    UINT stream;
    IDirect3DVertexBuffer9* saved = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    bool armed = false;
};

class indices_guard : noncopyable {
public:
    explicit indices_guard(IDirect3DIndexBuffer9* indices);
    ~indices_guard();

    IDirect3DIndexBuffer9* saved = nullptr;
    bool armed = false;
};

// The device prepared for 2D drawing in screen coordinates: pre-transformed
// vertices with a colour, nothing bound, no lighting, fog or depth test,
// alpha test and alpha blending on (extended preset 1), stage 0 clamped and
// filtered with the default filter, stage 1 point-filtered and wrapped.
class device_state_snapshot : noncopyable {
public:
    device_state_snapshot();

private:
    fvf_guard fvf_;
    texture_guard texture_;
    stream_source_guard stream_;
    indices_guard indices_;
    render_state_guard cull_, lighting_, specular_, fog_, z_, z_write_, z_func_, depth_bias_, slope_bias_,
        alpha_test_, alpha_func_, alpha_ref_, alpha_blend_;
    sampler_state_guard min0_, min1_, mag0_, mag1_, mip0_, mip1_, lod_bias0_, lod_bias1_, max_mip0_, max_mip1_,
        anisotropy0_, anisotropy1_, address_u0_, address_u1_, address_v0_, address_v1_, address_w0_, address_w1_,
        border0_, border1_;
    blend_ex_guard blend_;
};

// The device prepared for drawing 3D models: nothing bound, lighting, depth
// test and write, alpha test and blending on; fog, ambient, specular, the
// blend states and light 0 saved for restoring; stage 0 filtered as the
// "TextureFilterMin" and "TextureFilterMag" settings say.
class device_state_snapshot_b : noncopyable {
public:
    device_state_snapshot_b();

private:
    texture_guard texture_;
    stream_source_guard stream_;
    indices_guard indices_;
    render_state_guard cull_, lighting_, ambient_, specular_, z_, z_write_, z_func_, depth_bias_, slope_bias_,
        alpha_test_, alpha_func_, alpha_ref_, alpha_blend_, fog_, fog_vertex_mode_, fog_table_mode_, fog_color_,
        range_fog_, fog_start_, fog_end_;
    sampler_state_guard min0_, min1_, mag0_, mag1_, mip0_, mip1_, lod_bias0_, lod_bias1_, max_mip0_, max_mip1_,
        anisotropy0_, anisotropy1_;
    blend_ex_guard blend_;
    light_guard light_;
    light_enable_guard light_enable_;
};

// A texture filter setting as the device takes it: 0 POINT, 1 LINEAR, larger
// ANISOTROPIC; and its degree of anisotropy: 2^(n-1) for an anisotropic
// setting n (at most 2^31), 1 otherwise.
D3DTEXTUREFILTERTYPE filter_of_setting(int setting);
DWORD anisotropy_of_setting(int setting);

}  // namespace dunvel::graphic
