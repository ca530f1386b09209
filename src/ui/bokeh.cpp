/*
 * Blurs a screen rectangle by copying it from the back buffer into a shared render target and
 * blending nine shifted copies back over it. Each effect object holds a strong reference to the
 * one shared target, while the file itself keeps only a weak one, so the target goes away with its
 * last user. A draw first settles the target's size, then copies, then draws with the device state
 * it needs and puts back what it could read. The picture is whatever the back buffer holds at that
 * moment, so content meant to stay sharp on top must be drawn afterwards.
 */
#include "ui/bokeh.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/log.h"
#include "ui/draw_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace menu2 {
namespace {

std::weak_ptr<bokeh_t::shared_t>& live_shared() {
    static std::weak_ptr<bokeh_t::shared_t> live;
    return live;
}

// The context is the raw pointer registered by the shared_t constructor. The texture lives in the
// default pool, and Direct3D 9 refuses to reset a device while such resources remain.
void reset_callback(int phase, int, void* context) {
    if (phase == 0) static_cast<bokeh_t::shared_t*>(context)->on_reset();
}

// The texture is reference counted, so the shared_ptr must give up its reference rather than
// delete the object.
struct texture_releaser_t {
    void operator()(D3DTexture* t) const noexcept {
        if (t) t->Release();
    }
};

// A render-state or sampler value set for one draw and put back afterwards.
class render_guard_t {
public:
    render_guard_t(IDirect3DDevice9* d, D3DRENDERSTATETYPE type, DWORD value) : d_(d), type_(type) {
        // If the old value cannot be read, the destructor leaves the new one in place instead of
        // writing a made-up 0.
        read_ = SUCCEEDED(d->GetRenderState(type, &saved_));
        d->SetRenderState(type, value);
    }
    ~render_guard_t() {
        if (read_) d_->SetRenderState(type_, saved_);
    }
    render_guard_t(const render_guard_t&) = delete;
    render_guard_t& operator=(const render_guard_t&) = delete;

private:
    IDirect3DDevice9* d_;
    D3DRENDERSTATETYPE type_;
    DWORD saved_ = 0;
    bool read_ = false;
};

// The same scheme for sampler stage 0, the only stage the blur uses.
class sampler_guard_t {
public:
    sampler_guard_t(IDirect3DDevice9* d, D3DSAMPLERSTATETYPE type, DWORD value) : d_(d), type_(type) {
        read_ = SUCCEEDED(d->GetSamplerState(0, type, &saved_));
        d->SetSamplerState(0, type, value);
    }
    ~sampler_guard_t() {
        if (read_) d_->SetSamplerState(0, type_, saved_);
    }
    sampler_guard_t(const sampler_guard_t&) = delete;
    sampler_guard_t& operator=(const sampler_guard_t&) = delete;

private:
    IDirect3DDevice9* d_;
    D3DSAMPLERSTATETYPE type_;
    DWORD saved_ = 0;
    bool read_ = false;
};

}  // namespace

const bokeh_tap_t* bokeh_taps() {
    static const auto taps = [] {
        // The centre tap goes first and at full opacity replaces the picture with about 70% of its
        // brightness; the eight white taps then blend over it. On an evenly white area the sum
        // comes to about 94%. At scale 1 the offsets are 1.25 and 2.5 pixels.
        const float s = interface_scale;
        const float a = 1.25f * s, b = 2.5f * s;
        std::array<bokeh_tap_t, 9> t{{{0.0f, 0.0f, 0xFFB2B2B2},
                                      {-a, -a, 0x3FFFFFFF},
                                      {+a, -a, 0x3FFFFFFF},
                                      {-a, +a, 0x3FFFFFFF},
                                      {+a, +a, 0x3FFFFFFF},
                                      {0.0f, -b, 0x1FFFFFFF},
                                      {0.0f, +b, 0x1FFFFFFF},
                                      {-b, 0.0f, 0x1FFFFFFF},
                                      {+b, 0.0f, 0x1FFFFFFF}}};
        return t;
    }();
    return taps.data();
}

bokeh_t::shared_t::shared_t() { D3DApp::AddResetCallback(reset_callback, this); }

bokeh_t::shared_t::~shared_t() {
    // Must name the same function and pointer as the registration, or a later reset would call
    // into a destroyed object.
    D3DApp::RemoveResetCallback(reset_callback, this);
    texture.reset();
}

std::shared_ptr<bokeh_t::shared_t> bokeh_t::shared_t::get() {
    std::shared_ptr<shared_t> s = live_shared().lock();
    if (!s) {
        s = std::make_shared<shared_t>();
        live_shared() = s;
    }
    return s;
}

void ReleaseBokehTarget() {
    // Looks only for a living instance, so releasing never creates one.
    if (const std::shared_ptr<bokeh_t::shared_t> live = live_shared().lock()) live->on_reset();
}

void bokeh_t::shared_t::on_reset() {
    texture.reset();
    // With the flag set, the next draw sizes the target from its own rectangle alone, which is why
    // the remembered sizes are cleared.
    needs_recreate = true;
    needed_width = 0;
    needed_height = 0;
}

bool bokeh_t::draw(const RECT& rect, float alpha) {
    IDirect3DDevice9* d = ui_device();
    if (!d) return false;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return false;
    D3DSURFACE_DESC back_desc{};
    const bool described = SUCCEEDED(back->GetDesc(&back_desc));
    if (!described) {
        back->Release();
        return false;
    }
    const LONG W = LONG(back_desc.Width), H = LONG(back_desc.Height);
    // A rectangle wholly off the screen collapses to zero size here and is turned away below.
    RECT r{std::clamp(rect.left, LONG(0), W), std::clamp(rect.top, LONG(0), H), std::clamp(rect.right, LONG(0), W),
           std::clamp(rect.bottom, LONG(0), H)};
    // The target is sized for half the region: 1200 by 800 needs 600 by 400, which leads to a 1024
    // square. One pixel of width halves to 0 and draws nothing.
    const LONG hw = (r.right - r.left) / 2, hh = (r.bottom - r.top) / 2;
    if (hw <= 0 || hh <= 0) {
        back->Release();
        return false;
    }

    shared_t& sh = *shared;
    // The needs only grow between recreations, so rectangles of different sizes drawn in turn do
    // not remake the texture each time.
    if (!sh.needs_recreate && (sh.needed_width < hw || sh.needed_height < hh)) {
        sh.needed_width = std::max(sh.needed_width, int(hw));
        sh.needed_height = std::max(sh.needed_height, int(hh));
    }
    if (sh.texture && (int(sh.texture->texture_width) < sh.needed_width ||
                       int(sh.texture->texture_height) < sh.needed_height)) {
        sh.needs_recreate = true;
    }
    if (sh.needs_recreate) {
        // Dropped before the new one is made, so this object does not hold both in video memory.
        sh.texture.reset();
        sh.needs_recreate = false;
        sh.needed_width = int(hw);
        sh.needed_height = int(hh);
        int size = 512;
        while (size < std::max(sh.needed_width, sh.needed_height)) size *= 2;
        // If the device refuses a size, halves are tried down to 32; a smaller target just gives a
        // coarser picture.
        for (; size >= 32; size /= 2) {
            D3DTexture* made = nullptr;
            if (SUCCEEDED(D3DTexture::CreateEmpty(UINT(size), UINT(size), D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_DEFAULT, &made)) &&
                made) {
                (void)made->SetName("Bokeh");
                sh.texture = std::shared_ptr<D3DTexture>(made, texture_releaser_t{});
                break;
            }
        }
    }
    if (!sh.texture || !sh.texture->texture) {
        back->Release();
        return false;
    }

    const float s = interface_scale;
    const bool scissor = CanScissor();
    // With scissoring the copied area reaches 4 units beyond the rectangle, so the blur at the rim
    // draws on real neighbours and the excess is cut off. Without it the area shrinks by 4, more
    // than the largest offset of 2.5, so shifted copies stay inside: at scale 1, 100 to 300
    // becomes 96 to 304 or 104 to 296.
    const LONG m = scissor ? LONG(std::ceil(4.0f * s)) : LONG(std::floor(-4.0f * s));
    const RECT source{std::clamp(r.left - m, LONG(0), W), std::clamp(r.top - m, LONG(0), H), std::clamp(r.right + m, LONG(0), W),
                      std::clamp(r.bottom + m, LONG(0), H)};
    const LONG tw = LONG(sh.texture->texture_width), th = LONG(sh.texture->texture_height);
    // Copied one to one where it fits and shrunk where it does not. Without scissoring a rectangle
    // 6 pixels wide comes out as 6 - 8 = -2 and is rejected next.
    const RECT dest{0, 0, std::min(source.right - source.left, tw), std::min(source.bottom - source.top, th)};
    if (dest.right <= 0 || dest.bottom <= 0) {
        back->Release();
        return false;
    }
    IDirect3DSurface9* target = nullptr;
    auto* tex = static_cast<IDirect3DTexture9*>(sh.texture->texture);
    if (FAILED(tex->GetSurfaceLevel(0, &target)) || !target) {
        back->Release();
        return false;
    }
    // One copy is taken before any quad is drawn, so all nine taps read the same untouched
    // picture.
    d->StretchRect(back, &source, target, &dest, D3DTEXF_LINEAR);
    target->Release();
    back->Release();

    const float u1 = float(dest.right) / float(tw), v1 = float(dest.bottom) / float(th);
    const float x0 = float(source.left) - 0.5f, y0 = float(source.top) - 0.5f;
    const float x1 = float(source.right) - 0.5f, y1 = float(source.bottom) - 0.5f;
    TVertex vertices[54];
    const bokeh_tap_t* taps = bokeh_taps();
    for (int t = 0; t < 9; ++t) {
        const float a = float(taps[t].colour >> 24) * alpha;
        // Negative or NaN opacity becomes 0 before the cast, and large values stop at 255. At
        // opacity 0.5 the three weights 255, 63 and 31 become 127, 31 and 15.
        const DWORD byte = a > 0.0f ? DWORD(std::min(a, 255.0f)) : 0;
        const D3DCOLOR c = (taps[t].colour & 0x00FFFFFFu) | (byte << 24);
        const float dx = taps[t].dx, dy = taps[t].dy;
        const TVertex tl{x0 + dx, y0 + dy, 0.0f, 1.0f, c, 0.0f, 0.0f};
        const TVertex tr{x1 + dx, y0 + dy, 0.0f, 1.0f, c, u1, 0.0f};
        const TVertex br{x1 + dx, y1 + dy, 0.0f, 1.0f, c, u1, v1};
        const TVertex bl{x0 + dx, y1 + dy, 0.0f, 1.0f, c, 0.0f, v1};
        TVertex* q = vertices + 6 * t;
        q[0] = tl;
        q[1] = tr;
        q[2] = br;
        q[3] = tl;
        q[4] = br;
        q[5] = bl;
    }

    SamplerFilterGuard filter(D3DTEXF_LINEAR);
    // Clamping keeps filtering at the rim from fetching texels from the opposite edge of the
    // texture.
    sampler_guard_t address_u(d, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    sampler_guard_t address_v(d, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    render_guard_t cull(d, D3DRS_CULLMODE, D3DCULL_NONE);
    render_guard_t lighting(d, D3DRS_LIGHTING, FALSE);
    render_guard_t z(d, D3DRS_ZENABLE, D3DZB_FALSE);
    render_guard_t zwrite(d, D3DRS_ZWRITEENABLE, FALSE);
    render_guard_t zfunc(d, D3DRS_ZFUNC, D3DCMP_ALWAYS);
    render_guard_t src(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    render_guard_t dst(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    render_guard_t op(d, D3DRS_BLENDOP, D3DBLENDOP_ADD);
    render_guard_t blend(d, D3DRS_ALPHABLENDENABLE, TRUE);
    render_guard_t alpha_test(d, D3DRS_ALPHATESTENABLE, FALSE);
    render_guard_t scissor_test(d, D3DRS_SCISSORTESTENABLE, scissor ? TRUE : FALSE);
    DWORD saved_fvf = 0;
    const bool fvf_read = SUCCEEDED(d->GetFVF(&saved_fvf));
    d->SetFVF(TVertex_FVF);
    // GetTexture adds a reference, which is released after the old texture is bound again.
    IDirect3DBaseTexture9* saved_texture = nullptr;
    const bool texture_read = SUCCEEDED(d->GetTexture(0, &saved_texture));
    const HRESULT set = d->SetTexture(0, sh.texture->texture);
    if (FAILED(set)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(DWORD(set)));
    ScissorRectRestore restore;
    if (scissor) {
        restore.saved = SUCCEEDED(d->GetScissorRect(&restore.rect));
        // Cuts at the requested rectangle, not the widened source, so the margin feeds the blur
        // without showing.
        d->SetScissorRect(&r);
    }
    const bool drawn = SUCCEEDED(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 18, vertices, sizeof(TVertex)));
    // Done even when the old texture was null, so the render target does not stay bound to the
    // stage.
    if (texture_read) d->SetTexture(0, saved_texture);
    if (saved_texture) saved_texture->Release();
    if (fvf_read) d->SetFVF(saved_fvf);
    return drawn;
}

bool DrawBokeh(std::shared_ptr<CVirtual>& holder, const RECT& rect, float alpha) {
    // A null holder or one with another kind of object fails the cast, and its content is
    // replaced. The raw pointer stays valid after the move because the holder then owns the
    // effect.
    auto* effect = dynamic_cast<bokeh_t*>(holder.get());
    if (!effect) {
        auto made = std::make_shared<bokeh_t>();
        effect = made.get();
        holder = std::move(made);
    }
    return effect->draw(rect, alpha);
}

}  // namespace menu2
