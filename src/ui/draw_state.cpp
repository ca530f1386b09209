/*
 * Changes Direct3D 9 state for the length of a scope and puts the earlier state back at its end.
 * The guards that read the device store each value with a flag telling whether the read worked,
 * and the destructors write back only flagged values. The texture divisor and the draw depth are
 * program globals, so they are saved and restored without a flag. Guards may nest as long as the
 * inner one ends first, since each restores what it found at its own start.
 */
#include "ui/draw_state.h"

#include "device/texture.h"
#include "engine/graphic_services.h"

namespace menu2 {

IDirect3DDevice9* ui_device() { return dunvel::graphic_services::d3d().device; }

bool CanScissor() {
    IDirect3DDevice9* d = ui_device();
    if (!d) return false;
    D3DCAPS9 caps{};
    // A failed caps read counts as having no scissor test, which sends ClipRectGuard::apply() to
    // the viewport.
    if (FAILED(d->GetDeviceCaps(&caps))) return false;
    return (caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
}

namespace {

void save_render(IDirect3DDevice9* d, D3DRENDERSTATETYPE type, saved_state_t& s) {
    s.read = SUCCEEDED(d->GetRenderState(type, &s.value));
}

void save_sampler(IDirect3DDevice9* d, D3DSAMPLERSTATETYPE type, saved_state_t& s) {
    s.read = SUCCEEDED(d->GetSamplerState(0, type, &s.value));
}

}  // namespace

UiDrawStateScope::UiDrawStateScope(bool linear)
    : device_(ui_device()),
      render_types_{D3DRS_CULLMODE,      D3DRS_LIGHTING,        D3DRS_ZENABLE,        D3DRS_ZWRITEENABLE,
                    D3DRS_ZFUNC,         D3DRS_SRCBLEND,        D3DRS_DESTBLEND,      D3DRS_BLENDOP,
                    D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC,   D3DRS_ALPHAREF,
                    D3DRS_SCISSORTESTENABLE, D3DRS_STENCILENABLE, D3DRS_STENCILREF,   D3DRS_STENCILMASK,
                    D3DRS_STENCILWRITEMASK, D3DRS_STENCILFUNC,   D3DRS_STENCILFAIL,   D3DRS_STENCILZFAIL},
      divisor_(D3D_TextureDivisor) {
    if (!device_) return;
    IDirect3DDevice9* d = device_;
    // Matched by index with render_types_ in the initializer list: entry 1 sets D3DRS_LIGHTING to
    // FALSE, entry 4 sets D3DRS_ZFUNC to D3DCMP_ALWAYS. An entry added or moved in one list must
    // be added or moved in the other, and render_count must agree.
    const DWORD values[render_count] = {D3DCULL_CCW,    FALSE,      D3DZB_TRUE,         FALSE,
                                        D3DCMP_ALWAYS,  D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
                                        TRUE,           FALSE,      D3DCMP_GREATEREQUAL, 0,
                                        FALSE,          FALSE,      0,                  0xFFFFFFFF,
                                        0xFFFFFFFF,     D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP};
    for (int i = 0; i < render_count; ++i) {
        save_render(d, render_types_[i], render_[i]);
        d->SetRenderState(render_types_[i], values[i]);
    }
    // This state has a slot of its own outside the arrays, so the destructor restores it
    // separately too.
    save_render(d, D3DRS_STENCILPASS, stencil_pass_);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    const D3DSAMPLERSTATETYPE samplers[4] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER};
    const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    const DWORD sampler_values[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, filter, filter};
    for (int i = 0; i < 4; ++i) {
        save_sampler(d, samplers[i], sampler_[i]);
        d->SetSamplerState(0, samplers[i], sampler_values[i]);
    }
    // GetStreamSource, GetIndices and GetTexture each add a reference to the object they return.
    // The scope owns those references until its destructor releases them.
    stream_read_ = SUCCEEDED(d->GetStreamSource(0, &stream_, &stream_offset_, &stream_stride_));
    d->SetStreamSource(0, nullptr, 0, 0);
    indices_read_ = SUCCEEDED(d->GetIndices(&indices_));
    d->SetIndices(nullptr);
    // The texture and the vertex format are read but not changed here; saving them lets code
    // inside the scope set its own.
    texture_read_ = SUCCEEDED(d->GetTexture(0, &texture_));
    fvf_read_ = SUCCEEDED(d->GetFVF(&fvf_));
    D3D_TextureDivisor = 1;
}

UiDrawStateScope::~UiDrawStateScope() {
    // The divisor was saved whether or not there was a device, so it goes back before the null
    // check.
    D3D_TextureDivisor = divisor_;
    if (!device_) return;
    IDirect3DDevice9* d = device_;
    for (int i = 0; i < render_count; ++i) {
        if (render_[i].read) d->SetRenderState(render_types_[i], render_[i].value);
    }
    if (stencil_pass_.read) d->SetRenderState(D3DRS_STENCILPASS, stencil_pass_.value);
    // Must keep the constructor's order, because sampler_ is matched to it by index.
    const D3DSAMPLERSTATETYPE samplers[4] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER};
    for (int i = 0; i < 4; ++i) {
        if (sampler_[i].read) d->SetSamplerState(0, samplers[i], sampler_[i].value);
    }
    // Each object is bound again before its reference is released, so it cannot be destroyed in
    // between.
    if (stream_read_) d->SetStreamSource(0, stream_, stream_offset_, stream_stride_);
    if (stream_) stream_->Release();
    if (indices_read_) d->SetIndices(indices_);
    if (indices_) indices_->Release();
    if (texture_read_) d->SetTexture(0, texture_);
    if (texture_) texture_->Release();
    if (fvf_read_) d->SetFVF(fvf_);
}

SamplerFilterGuard::SamplerFilterGuard(D3DTEXTUREFILTERTYPE filter) {
    IDirect3DDevice9* d = ui_device();
    if (!d) return;
    save_sampler(d, D3DSAMP_MINFILTER, min_);
    save_sampler(d, D3DSAMP_MAGFILTER, mag_);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
}

SamplerFilterGuard::~SamplerFilterGuard() {
    IDirect3DDevice9* d = ui_device();
    if (!d) return;
    // If there was no device at construction, both read flags are still false and nothing is
    // written.
    if (min_.read) d->SetSamplerState(0, D3DSAMP_MINFILTER, min_.value);
    if (mag_.read) d->SetSamplerState(0, D3DSAMP_MAGFILTER, mag_.value);
}

ClipRectGuard::ClipRectGuard(const RECT* r) {
    // The original state is read once, before any clip is applied. Later calls of Set() therefore
    // return to this state and not to an earlier clip.
    if (IDirect3DDevice9* d = ui_device()) {
        scissor_test_read_ = SUCCEEDED(d->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor_test_));
        scissor_read_ = SUCCEEDED(d->GetScissorRect(&scissor_));
        viewport_read_ = SUCCEEDED(d->GetViewport(&viewport_));
    }
    Set(r);
}

ClipRectGuard::~ClipRectGuard() {
    undo_scissor();
    undo_viewport();
}

// Keeps the pointer, not a copy, so the rectangle must stay valid until it has been applied. A
// null r only undoes the current clip.
void ClipRectGuard::Set(const RECT* r) {
    undo_scissor();
    undo_viewport();
    pending_ = r;
    has_pending_ = r != nullptr;
    ApplyPending();
}

void ClipRectGuard::ApplyPending() {
    if (!has_pending_ || !pending_ || !ui_device()) return;
    // Cleared before applying, so one Set() applies its rectangle once. Without a device the flag
    // stays set and a later call tries again.
    has_pending_ = false;
    apply(*pending_);
}

void ClipRectGuard::apply(const RECT& r) {
    IDirect3DDevice9* d = ui_device();
    // The scissor is used only when both of its states were read, since otherwise they could not
    // be put back.
    if (CanScissor() && scissor_read_ && scissor_test_read_) {
        d->SetScissorRect(&r);
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        scissor_applied_ = true;
        undo_viewport();
    } else if (viewport_read_) {
        // A viewport takes a size where RECT holds edges: left 10, top 20, right 110, bottom 70
        // become X 10, Y 20, Width 100, Height 50.
        D3DVIEWPORT9 v{};
        v.X = DWORD(r.left);
        v.Y = DWORD(r.top);
        v.Width = DWORD(r.right - r.left);
        v.Height = DWORD(r.bottom - r.top);
        v.MinZ = 0.0f;
        v.MaxZ = 1000.0f;
        d->SetViewport(&v);
        viewport_applied_ = true;
        undo_scissor();
    }
}

void ClipRectGuard::undo_scissor() {
    // The flag makes a repeated undo do nothing, so Set(), apply() and the destructor can call
    // this freely.
    if (!scissor_applied_) return;
    scissor_applied_ = false;
    IDirect3DDevice9* d = ui_device();
    if (!d) return;
    if (scissor_read_) d->SetScissorRect(&scissor_);
    if (scissor_test_read_) d->SetRenderState(D3DRS_SCISSORTESTENABLE, scissor_test_);
}

void ClipRectGuard::undo_viewport() {
    if (!viewport_applied_) return;
    viewport_applied_ = false;
    IDirect3DDevice9* d = ui_device();
    if (d && viewport_read_) d->SetViewport(&viewport_);
}

TextureScaleGuard::TextureScaleGuard(unsigned divisor) : saved_(D3D_TextureDivisor) { D3D_TextureDivisor = divisor; }
TextureScaleGuard::~TextureScaleGuard() { D3D_TextureDivisor = saved_ == 0 ? 1 : saved_; }

DepthGuard::DepthGuard(float depth) : saved_(D3D_ScreenZ) { D3D_ScreenZ = depth; }
DepthGuard::~DepthGuard() { D3D_ScreenZ = saved_; }

ScissorRectRestore::ScissorRectRestore() = default;
ScissorRectRestore::~ScissorRectRestore() {
    // Only the rectangle is put back; whether the scissor test is enabled is left alone. Code that
    // fills rect must also set saved, which starts false.
    if (!saved) return;
    if (IDirect3DDevice9* d = ui_device()) d->SetScissorRect(&rect);
}

}  // namespace menu2
