// Planes and surfaces: the screen-space drawables and the render surfaces
// that the device manager keeps alive across device resets.
//
// `D3DPlane` is a small vertex buffer of pre-transformed vertices (mostly a
// four-vertex strip), the texture it shows and a 2D transform (position,
// pivot, scale with mirroring, rotation) and colour applied to the vertices
// when they change. A plane can also own an offscreen plain surface loaded
// from an image, with a system-memory copy when the surface lives in the
// default pool, so that a reset can rebuild it. Derived classes (picture
// layers) add their own fields.
//
// `D3DSurface` is a render target, depth-stencil or offscreen plain surface
// that a reset re-creates from its stored description.
//
// Promises:
//   - Planes and surfaces are reference-counted and listed in creation order
//     from construction to destruction; D3DApp's reset releases and rebuilds
//     their default-pool surfaces and its destruction releases them all.
//   - Failures are logged "%s: %s \"%s\"" (operation, error text, the name or
//     path, "(NULL)" without one) and returned; a failed load leaves the
//     plane without the object it tried to make.
//   - A strip or fan of fewer than three vertices draws nothing.
//
// Construction, destruction and the list walks run under D3DResourceLock;
// everything else on the main thread.
#pragma once

#include "device/texture.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <vector>

// The pre-transformed vertex with two texture coordinate sets: FVF 0x244.
struct TVertex2 {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
    float u2, v2;
};
static_assert(sizeof(TVertex2) == 36);
constexpr DWORD TVertex2_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

class D3DPlane {
public:
    // (plane, elapsed seconds, user data) → nonzero on success.
    using UpdateCallback = int (*)(D3DPlane* plane, double elapsed, void* user);

    static constexpr DWORD flag_borrowed_texture = 1u << 0;
    static constexpr DWORD flag_surface = 1u << 1;
    static constexpr DWORD flag_vertex_buffer = 1u << 2;
    static constexpr DWORD flag_position_dirty = 1u << 16;
    static constexpr DWORD flag_colour_dirty = 1u << 17;
    static constexpr DWORD flag_alpha_dirty = 1u << 18;
    static constexpr DWORD flag_own_texture = 1u << 21;
    static constexpr DWORD flag_mirror_u = 1u << 22;
    static constexpr DWORD flag_snap = 1u << 23;
    // The frame step draws the plane over the top process, before the
    // sprites and menus.
    static constexpr DWORD flag_overlay = 1u << 24;

    // Listed, count 1, everything cleared.
    D3DPlane();
    D3DPlane(const D3DPlane&) = delete;
    D3DPlane& operator=(const D3DPlane&) = delete;

    int32_t AddRef() { return ++refcount; }
    // The remaining count; at 0 the plane is destroyed.
    int32_t Release();

    // E_OUTOFMEMORY for a null name.
    HRESULT SetName(const char* name);
    HRESULT CreateSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, const char* log_name);
    HRESULT LoadSurface(const char* path, D3DFORMAT format, D3DPOOL pool);
    HRESULT CreateVB(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, UINT count, DWORD usage,
                     D3DPOOL pool);
    HRESULT ReleaseVB();
    HRESULT RemakeVB_TVertex2();
    HRESULT Transform(bool full);
    HRESULT LoadTexture(const char* path, DWORD flags, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    HRESULT CreateTexture(UINT width, UINT height, DWORD usage, D3DFORMAT format, bool set_surface_size);
    HRESULT Draw(bool set_blend);
    HRESULT Update(double elapsed);
    // Copies the system-memory copy back into the (re-created) default-pool
    // surface after a reset.
    HRESULT RestoreSurface();
    void ReleaseSurfaces();

    static HRESULT CreateFromFile(const char* path, bool as_texture, DWORD texture_flags, D3DFORMAT format,
                                  D3DPOOL pool, D3DPlane** out);
    static HRESULT CreateFromTextureRect(D3DTexture* texture, const RECT* rect, D3DPlane** out);

    // The live planes in creation order.
    static const std::vector<D3DPlane*>& List();

    int32_t refcount = 1;
    DWORD flags = 0;
    char* name = nullptr;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* surface_copy = nullptr;
    PALETTEENTRY palette[256] = {};
    D3DPRIMITIVETYPE primitive_type = D3DPT_POINTLIST;
    UINT stride = 0;
    DWORD fvf = 0;
    std::vector<uint8_t> vertices;  // the untransformed vertices, `stride` bytes each
    IDirect3DVertexBuffer9* vertex_buffer = nullptr;
    UINT vertex_count = 0;
    D3DTexture* texture = nullptr;
    D3DPOOL surface_pool = D3DPOOL_DEFAULT;
    UpdateCallback update = nullptr;
    void* user = nullptr;
    float bounds[4] = {};  // min x, min y, max x, max y
    float x = 0, y = 0, z = 0;
    UINT surface_width = 0, surface_height = 0;
    float pivot_x = 0, pivot_y = 0;
    float scale_x = 1.0f, scale_y = 1.0f;
    float angle = 0;
    D3DCOLOR colour = 0xFFFFFFFF;
    D3DTEXTUREFILTERTYPE filter = D3DTEXF_NONE;
    D3DBLEND source_blend = D3DBLEND_SRCALPHA, dest_blend = D3DBLEND_INVSRCALPHA;
    // Set by the frame step's update walk for the planes still to update.
    bool update_pending = false;

protected:
    virtual ~D3DPlane();

private:
    HRESULT make_quad(UINT width, UINT height, UINT texture_width, UINT texture_height, bool mirror);
};

class D3DSurface {
public:
    // Made by the Create* functions: listed, count 1.
    static HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                      DWORD quality, BOOL lockable, const char* name, D3DSurface** out);
    static HRESULT CreateDepthStencil(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                      DWORD quality, BOOL discard, const char* name, D3DSurface** out);
    static HRESULT CreateOffscreenPlain(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, const char* name,
                                        D3DSurface** out);

    int32_t AddRef() { return ++refcount; }
    int32_t Release();
    // Re-creates a released default-pool surface by its kind.
    HRESULT Restore();

    static const std::vector<D3DSurface*>& List();

    int32_t refcount = 1;
    char* name = nullptr;
    IDirect3DSurface9* surface = nullptr;
    D3DSURFACE_DESC desc{};
    int32_t lockable = -1;
    int32_t discard = -1;

private:
    D3DSurface();
    ~D3DSurface();
    static HRESULT finish(D3DSurface* made, HRESULT hr, const char* operation, D3DSurface** out);
};
