// The render contexts a jointed figure draws through: one lives for one
// drawing call, prepares the device for pre-transformed textured quads,
// caches the states drawing sets through it, and puts back on destruction
// every state it found. The 3D form tags one figure's pixels in the stencil
// buffer with a reference of its own.
//
// Promises:
//   - The snapshot reads 25 render states, 5 sampler-0 states and 10 texture
//     stage states, the stage-0 texture, the index buffer, the vertex
//     declaration and the FVF; a state whose read fails is neither saved nor
//     restored. Destruction restores every saved state and binding and drops
//     the references the snapshot took.
//   - The camera change counter moves (skipping 0) only when the camera's
//     screen matrix differs from the one the last context saw.
//   - The stencil mask (255 for D24S8, 15 for D24X4S4, 1 otherwise) is found
//     once per process; a reference that wraps to 0 clears the stencil again.
//
// Main thread only; the counter, the last camera matrix and the mask are
// process-wide and unguarded.
#pragma once

#include "platform/d3dx9.h"

#include <optional>
#include <vector>

namespace articulated {

// Pre-transformed position with reciprocal w, a diffuse colour and one pair
// of texture coordinates: the vertices every part is drawn with.
constexpr DWORD kPreTransformedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A viewport with the view, projection and world (identity) matrices and
// their product view x projection x world.
struct CameraParam {
    D3DVIEWPORT9 viewport{};
    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXMATRIX world;
    D3DXMATRIX product;
};

// From the device's current viewport, view and projection transforms.
CameraParam BuildCameraParam();
// From a viewport and the view and projection matrices.
CameraParam MakeCameraParam(const D3DVIEWPORT9& viewport, const D3DMATRIX& view, const D3DMATRIX& projection);

// The change counter of the device's current camera.
int CameraChangeCounter();

class CRenderPreprocess {
public:
    static constexpr int kNoBlend = 5;

    CRenderPreprocess(const std::optional<CameraParam>& camera, DWORD alphaRef);
    virtual ~CRenderPreprocess();
    CRenderPreprocess(const CRenderPreprocess&) = delete;
    CRenderPreprocess& operator=(const CRenderPreprocess&) = delete;

    // Called before the depth pass of a drawing.
    virtual void Preprocess() {}

    // The snapshot's value of `state`, or `fallback` when it was not saved;
    // the device's state is set to the answer.
    DWORD RestoreSaved(D3DRENDERSTATETYPE state, DWORD fallback);
    // The snapshot's value, without touching the device.
    std::optional<DWORD> Saved(D3DRENDERSTATETYPE state) const;

    IDirect3DDevice9* device() const { return device_; }

    DWORD savedResultArg = D3DTA_CURRENT;
    DWORD savedMagFilter = D3DTEXF_POINT;
    DWORD savedMinFilter = D3DTEXF_POINT;
    DWORD savedMipFilter = D3DTEXF_NONE;
    DWORD alphaRef = 0;  // 0: no two-pass drawing
    std::optional<CameraParam> camera;

    // What drawing has set through this context.
    int currentBlend = kNoBlend;
    int multiplyStage = -1;  // -1: not set yet
    DWORD addressMode = 0x7FFFFFFF;
    DWORD magFilter = D3DTEXF_POINT;
    DWORD minFilter = D3DTEXF_POINT;
    int announcedBlend = kNoBlend;  // the code an onBlend hook was last told

private:
    template <class Key> struct saved_t {
        Key key;
        DWORD value = 0;
        bool have = false;
    };
    struct stage_key_t {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
    };

    IDirect3DDevice9* device_ = nullptr;
    std::vector<saved_t<D3DRENDERSTATETYPE>> render_;
    std::vector<saved_t<D3DSAMPLERSTATETYPE>> sampler_;
    std::vector<saved_t<stage_key_t>> stage_;
    IDirect3DBaseTexture9* texture_ = nullptr;
    IDirect3DIndexBuffer9* indices_ = nullptr;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    DWORD fvf_ = 0;
    bool haveFvf_ = false;
};

namespace detail {

class CRenderPreprocess3D : public CRenderPreprocess {
public:
    // The clear rectangle: 2 pixels wider on each side, clamped to the back
    // buffer.
    CRenderPreprocess3D(const std::optional<CameraParam>& camera, DWORD alphaRef, float x0, float y0, float x1,
                        float y1);
    ~CRenderPreprocess3D() override = default;

    // Stencil test on, the next reference; the first use and a wrapped
    // reference clear the stencil (inside the rectangle when it is valid).
    void Preprocess() override;

    RECT clear{0, 0, 0, 0};
    bool clearValid = false;
    bool stencilReady = false;
    DWORD stencilRef = 0;
};

// The stencil mask of a depth-stencil format.
DWORD StencilMaskOf(D3DFORMAT format);
// The process's stencil mask, found from the device's depth-stencil buffer
// on first use.
DWORD StencilMask();
// Forgets the mask, the last camera matrix and the counter (tests); with a
// format, the mask is that format's instead of the device's.
void ResetProcessState(std::optional<D3DFORMAT> depthStencilFormat = std::nullopt);

}  // namespace detail

// The context the figure bodies draw through.
class CExternalTransformRenderPreprocess3D final : public detail::CRenderPreprocess3D {
public:
    using detail::CRenderPreprocess3D::CRenderPreprocess3D;
};

}  // namespace articulated
