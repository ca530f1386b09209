// The Direct3D 9 stand-in: a device that keeps every state drawing code sets
// (render, sampler and texture-stage states, transforms, viewport, lights,
// material, textures, vertex format, streams, indices) so that each Get*
// answers from what was set, and that hands Clear and the draws, with the
// state in force, to a backend (platform/d3d9_backend.h).
//
// Objects are reference counted as COM objects: a creator holds one reference,
// AddRef/Release return the new count and the last Release destroys. The device
// holds a reference to everything bound to it; GetTexture, GetStreamSource and
// GetIndices add one for the caller, who releases it.
//
// Main thread only, except the reference counts, which are atomic.
#pragma once

#include "platform/d3d9_types.h"

#include <atomic>

namespace platform::d3d9 {
class device_core;

// The reference count shared by the device and its resources.
class ref_counted {
public:
    ref_counted(const ref_counted&) = delete;
    ref_counted& operator=(const ref_counted&) = delete;

    ULONG AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    ref_counted() = default;
    virtual ~ref_counted() = default;

private:
    std::atomic<ULONG> refs_{1};
};
}  // namespace platform::d3d9

class IDirect3DResource9 : public platform::d3d9::ref_counted {
public:
    virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    virtual DWORD GetLevelCount() = 0;
};

// A 2D texture: its size, format, mip levels, usage and pool. It holds no
// texels yet (nothing draws pixels).
class IDirect3DTexture9 final : public IDirect3DBaseTexture9 {
public:
    IDirect3DTexture9(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return levels_; }
    // Each level halves the size of the one above, down to 1.
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);

private:
    UINT width_, height_, levels_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
};

class IDirect3DVertexBuffer9 final : public IDirect3DResource9 {
public:
    IDirect3DVertexBuffer9(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool) : desc_{
            D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf} {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);

private:
    D3DVERTEXBUFFER_DESC desc_;
};

class IDirect3DIndexBuffer9 final : public IDirect3DResource9 {
public:
    IDirect3DIndexBuffer9(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : desc_{format, D3DRTYPE_INDEXBUFFER, usage, pool, length} {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);

private:
    D3DINDEXBUFFER_DESC desc_;
};

// Made by platform::d3d9::create_device (platform/d3d9_backend.h). A state that
// does not exist, a stage or slot out of range, or a null record gives
// D3DERR_INVALIDCALL and changes nothing.
class IDirect3DDevice9 final : public platform::d3d9::ref_counted {
public:
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    // Samplers 0-15.
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
    // Stages 0-7.
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix);
    // The rectangle must lie inside the back buffer.
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);

    // Any index; GetLight and GetLightEnable fail for an index never set.
    // Enabling an index never set first gives it the default light (directional,
    // white diffuse, pointing along +z).
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL* enable);
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material);

    // Stages 0-15.
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture);
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf);
    // Streams 0-15.
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices);
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices);

    // levels 0 makes the whole chain down to 1 x 1; more levels than that chain
    // has is an invalid call.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared);

    // Clears the whole viewport (count 0) or the given rectangles.
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    // Draws from memory. Afterwards stream 0 is unbound, and after the indexed
    // form the indices too. Every index must lie below min_vertex + vertex_count.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void* vertices, UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_vertex, UINT vertex_count,
                                   UINT primitive_count, const void* indices, D3DFORMAT index_format,
                                   const void* vertices, UINT stride);

private:
    friend class platform::d3d9::device_core;
    explicit IDirect3DDevice9(platform::d3d9::device_core* core) : core_(core) {}
    ~IDirect3DDevice9() override;
    platform::d3d9::device_core* core_;
};
