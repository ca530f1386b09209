/*
 * Saves the Direct3D device's state, sets it up for drawing figures and puts it back when the
 * context object is destroyed. The constructor takes the snapshot before its first change, and the
 * drawing code can reapply single values from it. A 3D context also hands each figure its own
 * stencil reference, clearing the stencil only when the references run out. A process-wide record
 * holds the stencil mask and a count of camera changes, which figures compare to see whether their
 * depths are stale.
 */
#include "puppet/articulated/render_preprocess.h"

#include "engine/graphic_services.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace articulated {

namespace {

// The destructor restores only what is listed here, and Saved finds nothing else. A state that
// drawing code changes must be added, unless that code restores it itself as DrawPart does with
// D3DRS_ALPHAFUNC.
constexpr D3DRENDERSTATETYPE kRenderStates[] = {
    D3DRS_ZWRITEENABLE,     D3DRS_ZENABLE,           D3DRS_ZFUNC,
    D3DRS_SRCBLEND,         D3DRS_DESTBLEND,         D3DRS_BLENDOP,
    D3DRS_SRCBLENDALPHA,    D3DRS_DESTBLENDALPHA,    D3DRS_BLENDOPALPHA,
    D3DRS_ALPHABLENDENABLE, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHAREF,         D3DRS_TEXTUREFACTOR,     D3DRS_CULLMODE,
    D3DRS_SCISSORTESTENABLE, D3DRS_STENCILENABLE,    D3DRS_STENCILREF,
    D3DRS_STENCILFUNC,      D3DRS_STENCILPASS,       D3DRS_STENCILZFAIL,
    D3DRS_STENCILFAIL,      D3DRS_STENCILMASK,       D3DRS_STENCILWRITEMASK,
    D3DRS_COLORWRITEENABLE,
};
constexpr D3DSAMPLERSTATETYPE kSamplerStates[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER,
                                                  D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
// Stages 1 and 2 are included because the multiply blend sets them up while parts are drawn.
constexpr struct {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
} kStageStates[] = {
    {0, D3DTSS_COLORARG1}, {0, D3DTSS_ALPHAARG1}, {1, D3DTSS_RESULTARG}, {1, D3DTSS_COLOROP},
    {1, D3DTSS_COLORARG1}, {1, D3DTSS_COLORARG2}, {1, D3DTSS_ALPHAOP},   {1, D3DTSS_ALPHAARG1},
    {2, D3DTSS_COLOROP},   {2, D3DTSS_ALPHAOP},
};

// Shared by all contexts in the process. It has no lock, so it relies on drawing from one thread.
struct process_state_t {
    D3DXMATRIX lastCamera;
    bool haveCamera = false;
    int counter = 0;
    DWORD stencilMask = 0;  // 0: not found yet
};

process_state_t& process() {
    static process_state_t p;
    return p;
}

IDirect3DDevice9* engine_device() { return dunvel::graphic_services::d3d().device; }

D3DXMATRIX current_camera_matrix() {
    const D3DApplication& app = dunvel::graphic_services::d3d();
    return app.view * app.projection;
}

}  // namespace

// The world matrix is the identity, so product is simply view times projection.
CameraParam MakeCameraParam(const D3DVIEWPORT9& viewport, const D3DMATRIX& view, const D3DMATRIX& projection) {
    CameraParam cam;
    cam.viewport = viewport;
    std::memcpy(&cam.view, &view, sizeof view);
    std::memcpy(&cam.projection, &projection, sizeof projection);
    D3DXMatrixIdentity(&cam.world);
    cam.product = cam.view * cam.projection * cam.world;
    return cam;
}

// Reads the camera from the device's own transforms. Without a device, the result has identity
// matrices and an empty viewport.
CameraParam BuildCameraParam() {
    D3DVIEWPORT9 viewport{};
    D3DMATRIX view, projection;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    std::memcpy(&view, &identity, sizeof view);
    std::memcpy(&projection, &identity, sizeof projection);
    if (IDirect3DDevice9* d = engine_device()) {
        d->GetViewport(&viewport);
        d->GetTransform(D3DTS_VIEW, &view);
        d->GetTransform(D3DTS_PROJECTION, &projection);
    }
    return MakeCameraParam(viewport, view, projection);
}

// Rises when a context is built under another camera matrix than the one before. Only a difference
// from a stored value has meaning, not the amount.
int CameraChangeCounter() { return process().counter; }

// The saved filters and result argument keep their defaults if the device cannot report them. The
// Get calls for texture, indices and declaration add references, which the destructor releases.
CRenderPreprocess::CRenderPreprocess(const std::optional<CameraParam>& cam, DWORD reference)
    : alphaRef(reference), camera(cam), device_(engine_device()) {
    IDirect3DDevice9* d = device_;
    if (d) {
        DWORD v = 0;
        if (SUCCEEDED(d->GetTextureStageState(0, D3DTSS_RESULTARG, &v))) savedResultArg = v;
        if (SUCCEEDED(d->GetSamplerState(0, D3DSAMP_MAGFILTER, &v))) savedMagFilter = v;
        if (SUCCEEDED(d->GetSamplerState(0, D3DSAMP_MINFILTER, &v))) savedMinFilter = v;
        if (SUCCEEDED(d->GetSamplerState(0, D3DSAMP_MIPFILTER, &v))) savedMipFilter = v;

        // The snapshot, before anything is changed.
        d->GetTexture(0, &texture_);
        d->GetIndices(&indices_);
        d->GetVertexDeclaration(&declaration_);
        haveFvf_ = SUCCEEDED(d->GetFVF(&fvf_));
        for (const D3DRENDERSTATETYPE s : kRenderStates) {
            saved_t<D3DRENDERSTATETYPE> e{s};
            // Whether the read worked is kept with the value, so that the destructor does not
            // write back a value it never got.
            e.have = SUCCEEDED(d->GetRenderState(s, &e.value));
            render_.push_back(e);
        }
        for (const D3DSAMPLERSTATETYPE s : kSamplerStates) {
            saved_t<D3DSAMPLERSTATETYPE> e{s};
            e.have = SUCCEEDED(d->GetSamplerState(0, s, &e.value));
            sampler_.push_back(e);
        }
        for (const auto& s : kStageStates) {
            saved_t<stage_key_t> e{{s.stage, s.type}};
            e.have = SUCCEEDED(d->GetTextureStageState(s.stage, s.type, &e.value));
            stage_.push_back(e);
        }
    }
    magFilter = savedMagFilter;
    minFilter = savedMinFilter;

    if (d) {
        d->SetFVF(kPreTransformedFvf);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Mipmaps need both the setting and a minifying filter better than point; otherwise they
        // are switched off for the figures.
        const bool mip = dunvel::graphic_services::settings().mipmap_enabled && savedMinFilter > D3DTEXF_POINT;
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, mip ? D3DTEXF_LINEAR : D3DTEXF_NONE);
    }

    process_state_t& p = process();
    const D3DXMATRIX now = current_camera_matrix();
    // The matrices are compared byte by byte, so the smallest camera movement counts. The first
    // context counts as a change too.
    if (!p.haveCamera || std::memcmp(&now, &p.lastCamera, sizeof now) != 0) {
        p.lastCamera = now;
        p.haveCamera = true;
        if (++p.counter == 0) p.counter = 1;
    }
}

// Contexts that overlap in time must end in reverse order, since each one restores what it found.
CRenderPreprocess::~CRenderPreprocess() {
    IDirect3DDevice9* d = device_;
    if (!d) return;
    for (const auto& e : stage_)
        if (e.have) d->SetTextureStageState(e.key.stage, e.key.type, e.value);
    for (const auto& e : sampler_)
        if (e.have) d->SetSamplerState(0, e.key, e.value);
    for (const auto& e : render_)
        if (e.have) d->SetRenderState(e.key, e.value);
    if (haveFvf_) d->SetFVF(fvf_);
    // Comes after SetFVF, because setting a vertex format replaces the current declaration.
    d->SetVertexDeclaration(declaration_);
    d->SetIndices(indices_);
    d->SetTexture(0, texture_);
    if (texture_) texture_->Release();
    if (indices_) indices_->Release();
    if (declaration_) declaration_->Release();
}

// Gives the value from before the context changed anything, not the current one. It is empty if
// the state is not listed or could not be read.
std::optional<DWORD> CRenderPreprocess::Saved(D3DRENDERSTATETYPE state) const {
    for (const auto& e : render_)
        if (e.key == state) return e.have ? std::optional<DWORD>(e.value) : std::nullopt;
    return std::nullopt;
}

// The fallback is used when the snapshot has no value. The value chosen is returned even without a
// device.
DWORD CRenderPreprocess::RestoreSaved(D3DRENDERSTATETYPE state, DWORD fallback) {
    const DWORD value = Saved(state).value_or(fallback);
    if (device_) device_->SetRenderState(state, value);
    return value;
}

namespace detail {

// The mask has a one for each usable stencil bit: 8 bits give 255 and 4 bits give 15. Other
// formats count as a single bit.
DWORD StencilMaskOf(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D24S8:
            return 255;
        case D3DFMT_D24X4S4:
            return 15;
        default:
            return 1;
    }
}

// Found once and then kept, as StencilMaskOf does not return 0. Even the result of a failed query
// stays until ResetProcessState, which must be called when the depth buffer's format changes.
DWORD StencilMask() {
    process_state_t& p = process();
    if (p.stencilMask) return p.stencilMask;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (IDirect3DDevice9* d = engine_device()) {
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(d->GetDepthStencilSurface(&surface)) && surface) {
            D3DSURFACE_DESC desc{};
            if (SUCCEEDED(surface->GetDesc(&desc))) format = desc.Format;
            surface->Release();
        }
    }
    p.stencilMask = StencilMaskOf(format);
    return p.stencilMask;
}

// Forgets the camera and its count as well as the mask. A given format sets the mask at once,
// without asking the device.
void ResetProcessState(std::optional<D3DFORMAT> depthStencilFormat) {
    process() = process_state_t{};
    if (depthStencilFormat) process().stencilMask = StencilMaskOf(*depthStencilFormat);
}

CRenderPreprocess3D::CRenderPreprocess3D(const std::optional<CameraParam>& cam, DWORD reference, float x0, float y0,
                                         float x1, float y1)
    : CRenderPreprocess(cam, reference) {
    const D3DApplication& app = dunvel::graphic_services::d3d();
    const auto trunc_int = [](float v) {
        if (!(std::fabs(v) < 2.0e9f)) return static_cast<LONG>(v < 0.0f ? -2000000000 : 2000000000);
        return static_cast<LONG>(std::trunc(v));
    };
    // The area gets a margin of 2 pixels and is cut to the back buffer: 10.7 to 100.2 becomes 8 to
    // 102. An area wholly off screen ends up empty or reversed, which Preprocess checks for.
    clear.left = std::max<LONG>(0, trunc_int(x0) - 2);
    clear.top = std::max<LONG>(0, trunc_int(y0) - 2);
    clear.right = std::min<LONG>(static_cast<LONG>(app.back_buffer_width), trunc_int(x1) + 2);
    clear.bottom = std::min<LONG>(static_cast<LONG>(app.back_buffer_height), trunc_int(y1) + 2);
    clearValid = true;
}

// Run once for each figure, before its depth pass. Older marks can stay in the buffer because each
// figure compares against a new number. With a mask of 255, figures get 1 to 255 before a clear is
// needed; with a mask of 1, each figure needs one.
void CRenderPreprocess3D::Preprocess() {
    IDirect3DDevice9* d = device();
    if (!d) return;
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    // Pixels that fail the stencil or depth test keep their old mark, so parts hidden by the scene
    // are not coloured later.
    d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    const DWORD mask = StencilMask();
    if (stencilReady) {
        stencilRef = (stencilRef + 1) & mask;
        // Zero is what a cleared buffer holds, so it cannot serve as a reference; reaching it
        // means that the numbers have wrapped around.
        if (stencilRef != 0) {
            d->SetRenderState(D3DRS_STENCILREF, stencilRef);
            return;
        }
    }
    stencilReady = true;
    stencilRef = 1;
    d->SetRenderState(D3DRS_STENCILREF, 1);
    bool cleared = false;
    if (clearValid && clear.right > clear.left && clear.bottom > clear.top) {
        const D3DRECT rect{clear.left, clear.top, clear.right, clear.bottom};
        cleared = SUCCEEDED(d->Clear(1, &rect, D3DCLEAR_STENCIL, 0, 1.0f, 0));
    }
    // An empty area or a failed clear falls back to the whole viewport, because old marks would
    // otherwise match the restarted numbers.
    if (!cleared) d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

}  // namespace detail

}  // namespace articulated
