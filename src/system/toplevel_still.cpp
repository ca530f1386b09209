#include "system/toplevel_still.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/render_state.h"

namespace dunvel::system_menu {

namespace {

IDirect3DDevice9* device() { return D3DApp::instance() ? D3DApp::instance()->device : nullptr; }

}  // namespace

bool toplevel_still_t::capture(UINT screen_width, UINT screen_height) {
    release();
    IDirect3DDevice9* d = device();
    const UINT w = screen_width / 2, h = screen_height / 2;
    if (!d || w == 0 || h == 0) return false;
    D3DTexture* made = nullptr;
    if (FAILED(D3DTexture::CreateEmpty(w, h, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &made)) ||
        !made) {
        return false;
    }
    (void)made->SetName("System menu BG");
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* target = nullptr;
    bool copied = false;
    if (SUCCEEDED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back &&
        SUCCEEDED(static_cast<IDirect3DTexture9*>(made->texture)->GetSurfaceLevel(0, &target)) && target) {
        copied = SUCCEEDED(d->StretchRect(back, nullptr, target, nullptr, D3DTEXF_LINEAR));
    }
    if (target) target->Release();
    if (back) back->Release();
    if (!copied) {
        made->Release();
        return false;
    }
    texture_ = made;
    width_ = float(screen_width);
    height_ = float(screen_height);
    return true;
}

void toplevel_still_t::release() {
    if (texture_) texture_->Release();
    texture_ = nullptr;
}

void toplevel_still_t::draw(float scale) {
    IDirect3DDevice9* d = device();
    if (!d) return;
    using namespace graphic;
    render_state_guard lighting(D3DRS_LIGHTING, FALSE);
    render_state_guard alpha_ref(D3DRS_ALPHAREF, 0);
    render_state_guard src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    render_state_guard dst(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    render_state_guard fog(D3DRS_FOGENABLE, FALSE);
    render_state_guard cull(D3DRS_CULLMODE, D3DCULL_CCW);
    render_state_guard specular(D3DRS_SPECULARENABLE, FALSE);
    render_state_guard stencil(D3DRS_STENCILENABLE, FALSE);
    render_state_guard z(D3DRS_ZENABLE, D3DZB_TRUE);
    render_state_guard zfunc(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    render_state_guard zwrite(D3DRS_ZWRITEENABLE, FALSE);
    render_state_guard separate(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
    render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, FALSE);
    render_state_guard alpha_func(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    sampler_state_guard address_u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    sampler_state_guard address_v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    sampler_state_guard min_filter(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    sampler_state_guard mag_filter(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    texture_stage_state_guard colour_op(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    texture_stage_state_guard colour_1(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    texture_stage_state_guard colour_2(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    texture_stage_state_guard alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    texture_stage_state_guard alpha_1(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    texture_stage_state_guard alpha_2(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    texture_stage_state_guard coord_index(0, D3DTSS_TEXCOORDINDEX, 0);
    texture_stage_state_guard transform(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);

    d->SetTexture(0, nullptr);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    if (!texture_) return;

    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    fvf_guard fvf(TVertex_FVF);
    d->SetTexture(0, texture_->texture);
    const float step = scale * 1.25f * 1.5f;
    const float offsets[5][2] = {{0.0f, 0.0f}, {0.0f, step}, {0.0f, -step}, {step, 0.0f}, {-step, 0.0f}};
    const D3DCOLOR colour = 0x20FFFFFF;
    for (const auto& o : offsets) {
        // The quad's corners sit half a pixel up and left; the draw moves
        // them back so texels land on pixels.
        const float x0 = -0.5f + 0.5f + o[0], y0 = -0.5f + 0.5f + o[1];
        const float x1 = x0 + width_, y1 = y0 + height_;
        const TVertex quad[4] = {{x0, y0, 0.0f, 1.0f, colour, 0.0f, 0.0f},
                                 {x1, y0, 0.0f, 1.0f, colour, 1.0f, 0.0f},
                                 {x0, y1, 0.0f, 1.0f, colour, 0.0f, 1.0f},
                                 {x1, y1, 0.0f, 1.0f, colour, 1.0f, 1.0f}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TVertex));
    }
    d->SetTexture(0, nullptr);
}

}  // namespace dunvel::system_menu
