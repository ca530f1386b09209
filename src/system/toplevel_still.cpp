/*
 * Keeps a half-size copy of the back buffer as a textured plane and paints it over the screen as a
 * blurred, darkened backdrop. `capture` drops the old plane before making a new one, so a failed
 * capture leaves none. `draw` tolerates that and gives a plain black screen. The plane is shared
 * state: `draw` alters its position and colour for its passes and puts them back before returning.
 */
#include "system/toplevel_still.h"

#include "device/d3d_app.h"
#include "device/plane.h"
#include "device/texture.h"
#include "engine/render_state.h"

namespace dunvel::system_menu {

namespace {

IDirect3DDevice9* device() { return D3DApp::current_device(); }

}  // namespace

// False means no still is held, even if there was one before the call.
bool toplevel_still_t::capture(UINT screen_width, UINT screen_height) {
    release();
    IDirect3DDevice9* d = device();
    const UINT w = screen_width / 2, h = screen_height / 2;
    // A width or height below 2 halves to 0, which would also be the divisor of the scales below.
    if (!d || w == 0 || h == 0) return false;
    auto* made = new D3DPlane();
    (void)made->SetName("System menu BG");
    // The plane's quad is the texture's size with its corners half a pixel
    // up and left; the scales stretch it over the screen.
    if (FAILED(made->CreateTexture(w, h, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, true)) || !made->texture) {
        made->Release();
        return false;
    }
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* target = nullptr;
    bool copied = false;
    if (SUCCEEDED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back &&
        SUCCEEDED(static_cast<IDirect3DTexture9*>(made->texture->texture)->GetSurfaceLevel(0, &target)) && target) {
        copied = SUCCEEDED(d->StretchRect(back, nullptr, target, nullptr, D3DTEXF_LINEAR));
    }
    // Both getters add a reference to the surface they return, so each is given back whether or
    // not the copy succeeded.
    if (target) target->Release();
    if (back) back->Release();
    if (!copied) {
        made->Release();
        return false;
    }
    // Dividing by the truncated size covers odd sizes too: 1280 gives 640 and 2.0, 1281 gives 640
    // and about 2.0016.
    made->scale_x = float(screen_width) / float(w);
    made->scale_y = float(screen_height) / float(h);
    made->flags |= D3DPlane::flag_position_dirty;
    plane_ = made;
    return true;
}

void toplevel_still_t::release() {
    if (plane_) plane_->Release();
    plane_ = nullptr;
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
    // Cleared before the plane is checked, so without a still the screen is black rather than the
    // last frame.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    if (!plane_) return;

    // Linear replaces the point filter set above, since the passes enlarge the texture and land on
    // fractional offsets.
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    fvf_guard fvf(TVertex_FVF);
    D3DPlane& plane = *plane_;
    const float x = plane.x, y = plane.y, depth = plane.z;
    const D3DCOLOR colour = plane.colour;
    // Alpha 0x20 is about 12.5% per pass. Over black, five passes of an opaque texel add up to 1 -
    // 0.8745^5, roughly 49% brightness.
    plane.colour = (colour & 0x00FFFFFFu) | 0x20000000u;
    plane.flags |= D3DPlane::flag_alpha_dirty;
    // A scale of 1 shifts the copies by 1.875 pixels, 1.5 by 2.8125, so the blur grows with the
    // display.
    const float step = scale * 1.25f * 1.5f;
    const float offsets[5][2] = {{0.0f, 0.0f}, {0.0f, step}, {0.0f, -step}, {step, 0.0f}, {-step, 0.0f}};
    bool first = true;
    for (const auto& o : offsets) {
        // Half a pixel on, the scaled corners land on the pixels' edges.
        plane.x = x + 0.5f + o[0];
        plane.y = y + 0.5f + o[1];
        plane.z = first ? depth : 0.0f;
        first = false;
        plane.flags |= D3DPlane::flag_position_dirty;
        (void)plane.Draw(false);
    }
    // The next call takes its base from these fields; left as they are, the last pass's offset
    // would add up from draw to draw.
    plane.colour = colour;
    plane.x = x;
    plane.y = y;
    plane.z = depth;
    plane.flags |= D3DPlane::flag_position_dirty | D3DPlane::flag_alpha_dirty;
    // A bound texture is referenced by the device, so unbinding keeps it from outliving `release`.
    d->SetTexture(0, nullptr);
}

}  // namespace dunvel::system_menu
