// The Direct3D 9 stand-in: the Direct3D object (adapters, caps, format
// checks, device creation), the device, and its resources.
//
// The device keeps every state drawing code sets (render, sampler and
// texture-stage states, transforms, viewport, scissor, lights, material,
// textures, vertex format, streams, indices, render targets) so that each
// Get* answers from what was set, and hands Clear and the draws, with the
// state in force, to a backend (platform/d3d9/d3d9_backend.h): OpenGL 3.3 or the
// null backend, which draws nothing.
//
// Objects are reference counted as COM objects: a creator holds one reference,
// AddRef/Release return the new count and the last Release destroys. The device
// holds a reference to everything bound to it; Get* calls that hand out an
// object add one for the caller, who releases it. A surface that is a level
// of a texture shares the texture's count.
//
// Resources keep their texels in memory in their own format, so LockRect
// answers the exact bytes of the format (A8R8G8B8 is B, G, R, A in memory);
// the backend copies them to the GPU when they are drawn and back when they
// were drawn into.
//
// Device loss: while the device is lost (platform/testing.h can force it),
// TestCooperativeLevel and Present answer D3DERR_DEVICELOST and draws do
// nothing; once it may be reset, TestCooperativeLevel answers
// D3DERR_DEVICENOTRESET. Reset (and ResetEx) drops every D3DPOOL_DEFAULT
// resource still alive: the object stays valid for Release and GetDesc, but
// its contents are gone, LockRect fails and it draws as no texture. Their
// owners release them before the reset and make them again after it.
// Managed and system-memory resources keep their contents.
//
// Main thread only, except the reference counts (atomic) and LockRect/Lock of
// different resources, which other threads may do concurrently.
#pragma once

#include "platform/com.h"
#include "platform/d3d9/d3d9_types.h"

#include <atomic>
#include <memory>
#include <vector>

struct RGNDATA;
class IDirect3DDevice9;
class IDirect3DDevice9Ex;
class IDirect3DBaseTexture9;

namespace platform::d3d9 {
class device_core;
class adapter_set;
struct surface_store;
struct buffer_store;
struct texture_store;

// The reference count shared by the device and its resources.
class ref_counted : public IUnknown {
public:
    ref_counted(const ref_counted&) = delete;
    ref_counted& operator=(const ref_counted&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    ref_counted() = default;
    ~ref_counted() override = default;
    virtual bool implements(REFIID iid) const;

private:
    std::atomic<ULONG> refs_{1};
};
}  // namespace platform::d3d9

inline constexpr IID IID_IDirect3D9 = platform::com::layer_guid(0xD3D90000, 1);
inline constexpr IID IID_IDirect3D9Ex = platform::com::layer_guid(0xD3D90000, 2);
inline constexpr IID IID_IDirect3DDevice9 = platform::com::layer_guid(0xD3D90000, 3);
inline constexpr IID IID_IDirect3DDevice9Ex = platform::com::layer_guid(0xD3D90000, 4);
inline constexpr IID IID_IDirect3DResource9 = platform::com::layer_guid(0xD3D90000, 5);
inline constexpr IID IID_IDirect3DBaseTexture9 = platform::com::layer_guid(0xD3D90000, 6);
inline constexpr IID IID_IDirect3DTexture9 = platform::com::layer_guid(0xD3D90000, 7);
inline constexpr IID IID_IDirect3DCubeTexture9 = platform::com::layer_guid(0xD3D90000, 8);
inline constexpr IID IID_IDirect3DSurface9 = platform::com::layer_guid(0xD3D90000, 9);
inline constexpr IID IID_IDirect3DVertexBuffer9 = platform::com::layer_guid(0xD3D90000, 10);
inline constexpr IID IID_IDirect3DIndexBuffer9 = platform::com::layer_guid(0xD3D90000, 11);
inline constexpr IID IID_IDirect3DVertexDeclaration9 = platform::com::layer_guid(0xD3D90000, 13);
// The Direct3D 12 translation layer does not exist here: no device answers it.
inline constexpr IID IID_IDirect3DDevice9On12 = platform::com::layer_guid(0xD3D90000, 12);
inline constexpr IID IID_ID3D12Device = platform::com::layer_guid(0xD3D12000, 1);

// Asked of a device through QueryInterface; never handed out by this layer.
class IDirect3DDevice9On12 : public IUnknown {
public:
    virtual HRESULT GetD3D12Device(REFIID iid, void** device) = 0;
};

class IDirect3DResource9 : public platform::d3d9::ref_counted {
public:
    virtual D3DRESOURCETYPE GetType() = 0;
    // The device that made the resource (one reference for the caller);
    // D3DERR_INVALIDCALL for a resource made without one.
    HRESULT GetDevice(IDirect3DDevice9** device);

protected:
    IDirect3DResource9() = default;
    ~IDirect3DResource9() override;
    bool implements(REFIID iid) const override;
    friend class platform::d3d9::device_core;
    std::shared_ptr<platform::d3d9::device_core> core_;
};

// A rectangle of texels: a level (or cube face level) of a texture, a render
// target, a depth-stencil surface, an offscreen plain surface or the back buffer.
class IDirect3DSurface9 final : public IDirect3DResource9 {
public:
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    // Null rect: the whole surface. Pitch is the byte distance between rows
    // (rows of 4x4 blocks for DXT formats, whose rectangles must be whole
    // blocks). Depth-stencil surfaces, render targets made not lockable, a
    // second lock and a dropped default-pool surface give D3DERR_INVALIDCALL.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();
    // The texture of a level surface, one reference for the caller;
    // E_NOINTERFACE for a surface that is no level.
    HRESULT GetContainer(REFIID iid, void** container);

    platform::d3d9::surface_store& store() { return *store_; }

    // Made by the layer only (surface_store is internal).
    explicit IDirect3DSurface9(std::unique_ptr<platform::d3d9::surface_store> store);

private:
    ~IDirect3DSurface9() override;
    bool implements(REFIID iid) const override;
    std::unique_ptr<platform::d3d9::surface_store> store_;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    DWORD GetLevelCount();
    // Remakes levels 1 and below from level 0 of a D3DUSAGE_AUTOGENMIPMAP
    // texture; nothing for others.
    void GenerateMipSubLevels();

    platform::d3d9::texture_store& store() { return *store_; }

protected:
    IDirect3DBaseTexture9() = default;
    ~IDirect3DBaseTexture9() override;
    bool implements(REFIID iid) const override;
    friend class IDirect3DDevice9;
    std::unique_ptr<platform::d3d9::texture_store> store_;
};

// A 2D texture with its chain of levels; each level halves the size of the
// one above, down to 1.
class IDirect3DTexture9 final : public IDirect3DBaseTexture9 {
public:
    // A texture that belongs to no device (its texels live in memory only).
    IDirect3DTexture9(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    // One reference for the caller (shared with the texture).
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    // Texels are copied whole; the rectangle is accepted and not needed.
    HRESULT AddDirtyRect(const RECT* rect);

private:
    friend class IDirect3DDevice9;
    IDirect3DTexture9() = default;
    bool implements(REFIID iid) const override;
};

// Six square faces in D3DCUBEMAP_FACES order, each with its chain of levels.
class IDirect3DCubeTexture9 final : public IDirect3DBaseTexture9 {
public:
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect);

private:
    friend class IDirect3DDevice9;
    IDirect3DCubeTexture9() = default;
    bool implements(REFIID iid) const override;
};

// Vertices in memory. Lock hands out the bytes from offset (size 0: to the
// end); locks may nest, each Lock needs its Unlock.
class IDirect3DVertexBuffer9 final : public IDirect3DResource9 {
public:
    // A buffer that belongs to no device.
    IDirect3DVertexBuffer9(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();

    platform::d3d9::buffer_store& store() { return *store_; }

private:
    ~IDirect3DVertexBuffer9() override;
    bool implements(REFIID iid) const override;
    std::unique_ptr<platform::d3d9::buffer_store> store_;
};

class IDirect3DIndexBuffer9 final : public IDirect3DResource9 {
public:
    IDirect3DIndexBuffer9(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();

    platform::d3d9::buffer_store& store() { return *store_; }

private:
    ~IDirect3DIndexBuffer9() override;
    bool implements(REFIID iid) const override;
    std::unique_ptr<platform::d3d9::buffer_store> store_;
};

class IDirect3D9;

// A vertex layout made by IDirect3DDevice9::CreateVertexDeclaration: the
// elements of stream 0 that the backends read (positions of two to four
// floats, a normal, D3DCOLOR diffuse and specular colours, texture
// coordinates of one to four floats).
class IDirect3DVertexDeclaration9 final : public platform::d3d9::ref_counted {
public:
    // `count` receives the number of elements with the end marker; with
    // `elements` null only the count is given.
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count);

    const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }

    // Made by the layer only.
    explicit IDirect3DVertexDeclaration9(std::vector<D3DVERTEXELEMENT9> elements) : elements_(std::move(elements)) {}

private:
    ~IDirect3DVertexDeclaration9() override = default;
    bool implements(REFIID iid) const override;
    std::vector<D3DVERTEXELEMENT9> elements_;  // without the end marker
};

// Made by IDirect3D9::CreateDevice(Ex), or by platform::d3d9::create_device
// (platform/d3d9/d3d9_backend.h). A state that does not exist, a stage or slot out
// of range, or a null record gives D3DERR_INVALIDCALL and changes nothing.
class IDirect3DDevice9 : public platform::d3d9::ref_counted {
public:
    // D3D_OK, D3DERR_DEVICELOST while lost, D3DERR_DEVICENOTRESET once it may
    // be reset.
    HRESULT TestCooperativeLevel();
    // Bytes of memory still free for resources (an estimate, rounded to MiB).
    UINT GetAvailableTextureMem();
    HRESULT GetDirect3D(IDirect3D9** d3d);
    HRESULT GetDeviceCaps(D3DCAPS9* caps);
    // Swap chain 0 only: the display mode the device shows on (in a window
    // the desktop's, in full screen the back buffer's size and refresh rate).
    HRESULT GetDisplayMode(UINT swap_chain, D3DDISPLAYMODE* mode);
    // The mouse cursor the device shows in full screen: an A8R8G8B8 surface
    // of at most 64 x 64 with its hot spot; kept for the window to show.
    HRESULT SetCursorProperties(UINT hot_x, UINT hot_y, IDirect3DSurface9* image);
    void SetCursorPosition(int x, int y, DWORD flags);
    // The previous visibility.
    BOOL ShowCursor(BOOL show);

    // New back buffer and depth buffer from the parameters (a width or height
    // of 0 takes the window's size, or the current one without a window);
    // every state goes back to its initial value and every binding is
    // dropped, as are the default-pool resources still alive. While the
    // device is lost: D3DERR_DEVICELOST and nothing changes.
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);
    // Shows the back buffer (with a window; headless it stays readable).
    // D3DERR_DEVICELOST while lost.
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty);
    // Swap chain 0, buffer 0 only.
    HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);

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
    // User clip planes 0-5 as a, b, c, d in world space: a point p of an
    // untransformed vertex stays where a·x + b·y + c·z + d ≥ 0, for each plane
    // whose bit D3DRS_CLIPPLANEENABLE holds. Pre-transformed vertices are
    // not clipped by them.
    HRESULT SetClipPlane(DWORD index, const float* plane);
    HRESULT GetClipPlane(DWORD index, float* plane);
    // The rectangle must lie inside render target 0.
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    // Used while D3DRS_SCISSORTESTENABLE is on; initially render target 0.
    HRESULT SetScissorRect(const RECT* rect);
    HRESULT GetScissorRect(RECT* rect);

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
    // A format and a declaration exclude each other: SetFVF unbinds the
    // declaration, SetVertexDeclaration (non-null) sets the format to 0.
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf);
    // Elements in stream 0 only, each of a type and usage the backends read,
    // at most one per usage and index; D3DERR_INVALIDCALL otherwise.
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    // Null (D3D_OK) when none is set.
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration);
    // Streams 0-15.
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices);
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices);

    // Render targets 0-3; target 0 cannot be unset. Setting target 0 resets
    // the viewport and the scissor rectangle to its size.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    // D3DERR_NOTFOUND for an empty slot.
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    // D3DERR_NOTFOUND when none is set.
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);

    // levels 0 makes the whole chain down to 1 x 1; more levels than that chain
    // has is an invalid call. D3DUSAGE_AUTOGENMIPMAP keeps the whole chain but
    // shows one level. Render targets must be in the default pool; a format
    // CheckDeviceFormat refuses gives D3DERR_INVALIDCALL.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared);
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* shared);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared);
    // Default pool; lockable ones can be read with LockRect.
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface, HANDLE* shared);
    // Any pool but managed.
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared);

    // Copies from a system-memory surface into a default-pool one of the same
    // format, at `dest_point` (null: 0, 0).
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* dest,
                          const POINT* dest_point);
    // Copies every level of a system-memory texture into the matching levels
    // of a default-pool texture of the same type and format.
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest);
    // Copies a render target into a system-memory surface of its size and format.
    HRESULT GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* dest);
    // Copies between default-pool surfaces, scaling with a point or linear
    // filter; the destination must be a render target or offscreen surface.
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* dest,
                        const RECT* dest_rect, D3DTEXTUREFILTERTYPE filter);
    // Fills a default-pool surface (null rect: all of it) with the colour
    // converted to its format.
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color);

    // A scene frames the draws of a frame; neither call nests (D3DERR_INVALIDCALL).
    HRESULT BeginScene();
    HRESULT EndScene();

    // Clears the whole viewport (count 0) or the given rectangles.
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    // Draws from the vertex buffer of stream 0 (and the index buffer); every
    // vertex read must lie inside the buffer.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_vertex, UINT vertex_count,
                                 UINT start_index, UINT primitive_count);
    // Draws from memory. Afterwards stream 0 is unbound, and after the indexed
    // form the indices too. Every index must lie below min_vertex + vertex_count.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void* vertices, UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_vertex, UINT vertex_count,
                                   UINT primitive_count, const void* indices, D3DFORMAT index_format,
                                   const void* vertices, UINT stride);

protected:
    friend class platform::d3d9::device_core;
    explicit IDirect3DDevice9(std::shared_ptr<platform::d3d9::device_core> core);
    ~IDirect3DDevice9() override;
    bool implements(REFIID iid) const override;
    std::shared_ptr<platform::d3d9::device_core> core_;
};

// Every device of the layer is an Ex device.
class IDirect3DDevice9Ex final : public IDirect3DDevice9 {
public:
    HRESULT PresentEx(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty, DWORD flags);
    // Reset; `mode` is required in full screen and must be null in a window.
    HRESULT ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode);
    HRESULT GetDisplayModeEx(UINT swap_chain, D3DDISPLAYMODEEX* mode, void* rotation);

private:
    friend class platform::d3d9::device_core;
    using IDirect3DDevice9::IDirect3DDevice9;
    bool implements(REFIID iid) const override;
};

// The Direct3D object: the adapters of the backend in use and their answers.
// Adapter 0 is the only adapter unless SDL reports several displays; an
// adapter ordinal beyond them gives D3DERR_INVALIDCALL. Every device type but
// D3DDEVTYPE_HAL gives D3DERR_NOTAVAILABLE.
class IDirect3D9 : public platform::d3d9::ref_counted {
public:
    UINT GetAdapterCount();
    // Names the backend honestly: the GL renderer and driver version, or the
    // null renderer.
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
    // Display modes of an adapter for X8R8G8B8 (R5G6B5 and others have none).
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out);
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
    // Back buffers: X8R8G8B8 or A8R8G8B8 on an X8R8G8B8 display, in full
    // screen and in a window. D3DERR_NOTAVAILABLE otherwise.
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display_format, D3DFORMAT back_buffer_format,
                            BOOL windowed);
    // D3D_OK when a resource of that type, usage and format can be made;
    // D3DERR_NOTAVAILABLE otherwise.
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, DWORD usage,
                              D3DRESOURCETYPE resource_type, D3DFORMAT format);
    // No multisampling: only D3DMULTISAMPLE_NONE is accepted (one quality level).
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multisample, DWORD* quality_levels);
    // Depth formats D24S8, D24X8 and D16 go with every render-target format.
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format,
                                   D3DFORMAT render_target_format, D3DFORMAT depth_format);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    // The layer has no monitors: null.
    HMONITOR GetAdapterMonitor(UINT adapter);
    // The parameters are completed as on Windows (a zero back-buffer size
    // takes the window's, D3DFMT_UNKNOWN in a window the display format, a
    // back-buffer count of 0 becomes 1).
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behavior,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);

protected:
    friend class platform::d3d9::adapter_set;
    explicit IDirect3D9(std::shared_ptr<platform::d3d9::adapter_set> adapters);
    ~IDirect3D9() override;
    bool implements(REFIID iid) const override;
    std::shared_ptr<platform::d3d9::adapter_set> adapters_;
};

class IDirect3D9Ex final : public IDirect3D9 {
public:
    // `mode` is required in full screen and must be null in a window.
    HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behavior,
                           D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** device);

private:
    friend class platform::d3d9::adapter_set;
    using IDirect3D9::IDirect3D9;
    bool implements(REFIID iid) const override;
};

// D3DERR_NOTAVAILABLE for an SDK version other than D3D_SDK_VERSION. The
// backend is chosen here: OpenGL when a context can be made, else the null
// backend; platform::use_null_d3d9 asks for the null backend.
HRESULT Direct3DCreate9Ex(UINT sdk_version, IDirect3D9Ex** d3d);

namespace platform {
// From now on Direct3DCreate9Ex makes Direct3D objects whose devices use the
// null backend (nothing drawn, no OpenGL needed); false gives the normal
// choice back. A headless run falls back to it when OpenGL makes no device.
void use_null_d3d9(bool on);
// Whether nobody reads what the device draws: it draws over the null
// backend, which keeps no pixels, while no records of its draws are asked
// for (platform::testing::record_null_draws). False for a null device.
[[nodiscard]] bool draws_unread(IDirect3DDevice9* device);
}  // namespace platform
