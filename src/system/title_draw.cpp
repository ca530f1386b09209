/*
 * Draws the title screen through the shared Direct3D 9 device, straight to the back buffer. The
 * frame draw sets the render state first, clears the buffer, then paints the items layer by layer
 * and puts the hovered and pressed ones on top. For each item, the animation tracks are folded
 * into one pose, which shapes up to four quads: two for the shadow, the image and the glow. The
 * helpers share the device's blend state, so a step that changes the blend factors puts the
 * source-alpha blend back before the next quad.
 */
#include "system/title_draw.h"

#include "app/frame/balloon.h"
#include "app/settings.h"
#include "app/start/startup.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/scene_services.h"
#include "system/title_data.h"
#include "system/title_process.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

IDirect3DDevice9* device() { return dunvel::graphic_services::d3d().device; }

// A scale of zero or below counts as 1.0, so moves and shadows keep their size. game_area() tests
// the same condition, so scale and area change over together.
double display_scale() {
    const double s = dunvel::startup::AppState().content_scale;
    return s > 0.0 ? s : 1.0;
}

RECT game_area() {
    const dunvel::startup::app_state_t& app = dunvel::startup::AppState();
    if (app.content_scale > 0.0) return app.content_rect;
    const D3DApplication& d3d = dunvel::graphic_services::d3d();
    return RECT{0, 0, LONG(d3d.back_buffer_width), LONG(d3d.back_buffer_height)};
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

bool has_image(const title_item_t& item, int state) { return item.textures[state] != nullptr; }

// Callers pair this: D3DBLEND_ONE before an additive draw, D3DBLEND_INVSRCALPHA after it. Without
// the second call, later items would add to the picture instead of covering it.
void set_dest_blend(DWORD blend) {
    if (IDirect3DDevice9* d = device()) d->SetRenderState(D3DRS_DESTBLEND, blend);
}

// Step 1 of the title draw: the 2D state every item quad expects.
void set_title_state(IDirect3DDevice9* d) {
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    d->SetTransform(D3DTS_WORLD, &identity);
    // Any filter but point could blur images drawn one texel to one pixel; scaled images need the
    // linear one.
    const DWORD filter = display_scale() == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    // Clamping stops linear filtering at an image's border from blending in texels from the
    // opposite edge.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Texture times vertex colour, for colour and alpha alike: this is how the colour passed to
    // DrawTitleQuad tints, dims and fades an image.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    // With depth off, draw order alone decides what covers what.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // A negative scale from a track mirrors the quad and flips its winding; with culling on, it
    // would vanish.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // GetBackBuffer adds a reference, so the surface is released here whether or not the target
    // was set. SetRenderTarget also resets the viewport to the full target, so this must run
    // before set_viewport().
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back) {
        d->SetRenderTarget(0, back);
        back->Release();
    }
}

void set_viewport(IDirect3DDevice9* d, const RECT& r) {
    // The viewport fields are unsigned: a left edge of -10 would wrap to a huge number, so
    // negative positions and sizes are held at 0.
    D3DVIEWPORT9 v{DWORD(std::max<LONG>(r.left, 0)), DWORD(std::max<LONG>(r.top, 0)),
                   DWORD(std::max<LONG>(r.right - r.left, 0)), DWORD(std::max<LONG>(r.bottom - r.top, 0)), 0.0f, 1.0f};
    d->SetViewport(&v);
}

void maybe_balloon(const title_item_t& item, double time, const RECTF& rect) {
    CBalloon*& balloon = TitleBalloon();
    // An existing balloon is left alone, so the per-frame calls create one only while the shared
    // pointer is null.
    if (item.entry == -1 || balloon) return;
    // The hover time is in seconds and the setting in milliseconds: with BalloonTime 500, nothing
    // appears before 0.5.
    if (int64_t(time * 1000.0) < int64_t(dunvel::settings::Settings().BalloonTime)) return;
    const title_data_t& data = TitleData();
    // An entry with no text in the list takes "*", the same mark that suppresses a balloon in the
    // data.
    const std::string text =
        item.entry >= 0 && size_t(item.entry) < data.balloons.size() ? data.balloons[size_t(item.entry)] : "*";
    if (!text.empty() && text[0] == '*') return;
    balloon = CBalloon::Create(int32_t((rect.left + rect.right) / 2.0f), int32_t(rect.top), text.c_str(), 0);
}

}  // namespace

float title_ease(int32_t code, float x) {
    const float pi = std::numbers::pi_v<float>;
    // A triangle that rises to 1 at the midpoint and falls back: x = 0.25 gives 0.5, 0.5 gives 1,
    // 0.75 gives 0.5. Codes built on it return to their start, so code 20 gives 0.25 at x = 0.25.
    const float tri = 2.0f * std::min(x, 1.0f - x);
    const float x0 = std::max(x, 0.0f), t0 = std::max(tri, 0.0f);
    switch (code) {
    case 1: return x;
    case 2: return std::sin(pi * x / 2.0f);
    case 3: return (1.0f - std::cos(pi * x)) / 2.0f;
    case 4: return std::sqrt(x0);
    case 5: return std::pow(x0, 0.25f);
    case 6: return std::pow(x0, 0.125f);
    case 7: return std::pow(x0, 0.0625f);
    case 9: return x * x;
    case 10: return x * x * x;
    case 11: return x * x * x * x;
    case 12: return tri;
    case 13: return std::sin(pi * x);
    case 14: return (std::cos((2.0f * x - 1.0f) * pi) + 1.0f) / 2.0f;
    case 15: return std::sqrt(t0);
    case 16: return std::pow(t0, 0.25f);
    case 17: return std::pow(t0, 0.125f);
    case 18: return std::pow(t0, 0.0625f);
    case 20: return tri * tri;
    case 21: return tri * tri * tri;
    case 22: return tri * tri * tri * tri;
    // A constant 1 puts the track's full target value in force at once, even during its delay.
    default: return 1.0f;  // 0, 8, 19 and codes outside the table
    }
}

title_pose_t title_item_pose(const title_item_t& item, int state) {
    title_pose_t pose;
    const uint32_t bit = state == 2 ? 2u : 1u;
    int32_t skip_kind = 0;
    for (const title_track_t& t : item.tracks) {
        // Once a track has counted, directly following tracks of its kind are passed over. A track
        // of another kind ends the run even if it takes no part itself: with kinds 1, 1, 4, 1, the
        // last one is evaluated again and replaces the first result.
        if (skip_kind != 0) {
            if (t.kind == skip_kind) continue;
            skip_kind = 0;
        }
        // A zero duration would divide by zero below. A track dropped here does not set skip_kind,
        // so the next one of its kind can still count.
        if (t.duration == 0.0f || !(t.state_mask & bit)) continue;
        // Delay 0.2, duration 0.5 and elapsed 0.45 give 0.5. Before the delay is over the result
        // is 0, so a reversed track waits at its far end.
        const float run = std::clamp((t.elapsed - t.delay) / t.duration, 0.0f, 1.0f);
        const float p = t.reverse ? 1.0f - run : run;
        switch (t.kind) {
        case 1: {
            const float e = title_ease(t.easing, p);
            pose.move_x = t.values[0] * e;
            pose.move_y = t.values[1] * e;
            break;
        }
        case 2: {
            const float e = title_ease(t.easing, p);
            // Blends from the neutral 1 towards the target: a value of 1.5 at e = 0.5 gives 1.25.
            // Colours work the same way.
            pose.scale_x = 1.0f + (t.values[0] - 1.0f) * e;
            pose.scale_y = 1.0f + (t.values[1] - 1.0f) * e;
            break;
        }
        case 3: {
            // Reverse negates the progress here instead of running it from 1 to 0, so a linear
            // turn goes the other way from the same starting position.
            const float e = title_ease(t.easing, t.reverse ? -run : run);
            // Counted in whole turns until the end of the function. The added 1 is a full turn and
            // leaves the look unchanged: 0.25 at e = 1 becomes 1.25 turns, seen as a quarter turn
            // clockwise.
            pose.angle = e * t.values[0] + 1.0f;
            break;
        }
        case 4: {
            const float e = title_ease(t.easing, p);
            pose.r = 1.0f + (t.values[0] - 1.0f) * e;
            pose.g = 1.0f + (t.values[1] - 1.0f) * e;
            pose.b = 1.0f + (t.values[2] - 1.0f) * e;
            pose.a = 1.0f + (t.values[3] - 1.0f) * e;
            break;
        }
        default: break;
        }
        skip_kind = t.kind;
    }
    if (pose.angle != 0.0f) pose.angle *= 2.0f * std::numbers::pi_v<float>;
    return pose;
}

D3DCOLOR title_colour(float r, float g, float b, float a) {
    // Adding 0.5 before truncating rounds to nearest: 0.5 becomes 128, and 0.625 becomes 159.
    auto byte = [](float v) { return DWORD(clamp01(v) * 255.0f + 0.5f); };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

HRESULT DrawTitleQuad(D3DTexture* texture, const RECTF& dest, const RECT* source, D3DCOLOR colour, float scale_x,
                      float scale_y, float angle) {
    IDirect3DDevice9* d = device();
    if (!d) return E_FAIL;
    float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
    // Source pixels become texture coordinates: left 64 in a 256-wide texture gives 0.25. With no
    // source or a zero texture size, the full 0..1 range stays.
    if (texture && source && texture->texture_width && texture->texture_height) {
        const float w = float(texture->texture_width), h = float(texture->texture_height);
        u0 = float(source->left) / w;
        u1 = float(source->right) / w;
        v0 = float(source->top) / h;
        v1 = float(source->bottom) / h;
    }
    TVertex v[4];
    if (scale_x != 1.0f || scale_y != 1.0f || angle != 0.0f) {
        const float hw = (dest.right - dest.left) / 2.0f * scale_x, hh = (dest.bottom - dest.top) / 2.0f * scale_y;
        // Direct3D 9 puts pixel centres on whole coordinates, so both branches shift by half a
        // pixel to line texels up with pixels.
        const float cx = (dest.left + dest.right) / 2.0f - 0.5f, cy = (dest.top + dest.bottom) / 2.0f - 0.5f;
        const float c = std::cos(angle), s = std::sin(angle);
        // Corners run top left, top right, bottom left, bottom right, the order a two-triangle
        // strip needs; the texture coordinates below follow it.
        const float dx[4] = {-hw, hw, -hw, hw}, dy[4] = {-hh, -hh, hh, hh};
        for (int i = 0; i < 4; ++i) {
            v[i].x = cx + dx[i] * c - dy[i] * s;
            v[i].y = cy + dx[i] * s + dy[i] * c;
        }
    } else {
        const float xs[4] = {dest.left, dest.right, dest.left, dest.right};
        const float ys[4] = {dest.top, dest.top, dest.bottom, dest.bottom};
        for (int i = 0; i < 4; ++i) {
            v[i].x = xs[i] - 0.5f;
            v[i].y = ys[i] - 0.5f;
        }
    }
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        v[i].z = 0.0f;
        v[i].rhw = 1.0f;
        v[i].diffuse = colour;
        v[i].u = us[i];
        v[i].v = vs[i];
    }
    const HRESULT set = d->SetTexture(0, texture ? texture->texture : nullptr);
    // A failed bind is only logged; the quad is still submitted.
    if (FAILED(set)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(DWORD(set)));
    // Pre-transformed vertices skip the transform stage, so positions are screen pixels. The
    // format must match TVertex's memory layout.
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    return d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
}

HRESULT DrawTitleItem(title_item_t& item, double time, int state, int alpha) {
    // The image falls back to a lower state, but the pose and the balloon test keep using the
    // requested one.
    int shown = std::clamp(state, 0, 2);
    while (shown >= 0 && !has_image(item, shown)) --shown;
    if (shown < 0) return S_OK;
    const title_pose_t pose = title_item_pose(item, state);
    const double scale = display_scale();
    // Track moves are in unscaled units: a move of 10 at scale 1.5 shifts the item by 15 pixels.
    RECTF rect{float(item.screen.left) + float(pose.move_x * scale), float(item.screen.top) + float(pose.move_y * scale),
               float(item.screen.right) + float(pose.move_x * scale),
               float(item.screen.bottom) + float(pose.move_y * scale)};
    IDirect3DDevice9* d = device();
    if ((item.style & 1) && d) {
        const int size = int(scale * 6.0);
        if (size > 0) {
            // Result = destination x shade, so with a neutral pose a background value of 200 drops
            // to about 125. The pose's alpha plays no part in this blend.
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
            const D3DCOLOR shade = title_colour(0.625f * pose.r, 0.625f * pose.g, 0.625f * pose.b, pose.a);
            // The right strip stops at the item's bottom edge and the lower strip covers the
            // corner, so in an unturned, unscaled pose no pixel is darkened twice.
            const float s = float(size);
            (void)DrawTitleQuad(nullptr, RECTF{rect.right, rect.top + s, rect.right + s, rect.bottom}, nullptr, shade,
                                pose.scale_x, pose.scale_y, pose.angle);
            (void)DrawTitleQuad(nullptr, RECTF{rect.left + s, rect.bottom, rect.right + s, rect.bottom + s}, nullptr,
                                shade, pose.scale_x, pose.scale_y, pose.angle);
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        }
    }
    const float dim = (item.style & 4) && shown == 0 ? 0.5f : 1.0f;
    RECTF dest = rect;
    if (scale != 1.0) {
        dest.right += 0.5f;
        dest.bottom += 0.5f;
    }
    HRESULT result = DrawTitleQuad(item.textures[shown], dest, &item.source[shown],
                                   title_colour(pose.r * dim, pose.g * dim, pose.b * dim, pose.a), pose.scale_x,
                                   pose.scale_y, pose.angle);
    if ((item.style & 2) && shown != 0) {
        // Additive: the glow brightens blue by its alpha and never darkens the image.
        set_dest_blend(D3DBLEND_ONE);
        result = DrawTitleQuad(nullptr, rect, nullptr, title_colour(0.0f, 0.0f, 0.625f * pose.b, alpha / 255.0f * pose.a),
                               pose.scale_x, pose.scale_y, pose.angle);
        set_dest_blend(D3DBLEND_INVSRCALPHA);
    }
    if (state == 1) maybe_balloon(item, time, rect);
    return result;
}

void title_manager_t::draw() {
    IDirect3DDevice9* d = device();
    if (!d) return;
    set_title_state(d);
    const D3DApplication& d3d = dunvel::graphic_services::d3d();
    // Clear is confined to the viewport, so it must span the whole back buffer first; narrowing it
    // to the game area before that would leave the bars uncleared.
    set_viewport(d, RECT{0, 0, LONG(d3d.back_buffer_width), LONG(d3d.back_buffer_height)});
    const RECT area = game_area();
    // The title is the only thing the frame draws while it is on top, and its
    // items need not cover the screen: the whole back buffer starts black, so
    // that nothing of the frame before (the pointer, a closed menu, the
    // letterbox bars, the scene the title came from) stays behind the items.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    set_viewport(d, area);
    const int32_t count = int32_t(items.size());
    auto valid = [&](int32_t i) { return i >= 0 && i < count; };
    const bool decided_pressed = valid(decided) && has_image(*items[size_t(decided)], 2);
    // An item that is both hovered and pressed is drawn once, as pressed. A hovered item without a
    // hover image stays in its layer in the normal state, and so gets neither pulse nor balloon.
    const bool hovered_pulses =
        valid(hovered) && has_image(*items[size_t(hovered)], 1) && !(hovered == decided && decided_pressed);
    for (int32_t layer = 0; layer < 16; ++layer) {
        // The effects are added on top of layers 0 to 7 and lie beneath layers 8 to 15. The blend
        // is restored for those later layers.
        if (layer == 8) {
            auto& effects = dunvel::scene_services::effects();
            effects.RefreshEffectView();
            effects.ApplyEffectLights();
            set_dest_blend(D3DBLEND_ONE);
            effects.DrawEffectPass(5, 0xFFFFFFFFu);
            set_dest_blend(D3DBLEND_INVSRCALPHA);
            auto& state = dunvel::scene_services::effect_state();
            state.frame_flags[0] = state.frame_flags[1] = 0;
        }
        for (int32_t i = 0; i < count; ++i) {
            title_item_t& item = *items[size_t(i)];
            // Items in a layer outside 0 to 15 are not drawn by this loop.
            if (item.layer != layer) continue;
            // Held back for the draws after the loop; otherwise the normal image would also show
            // beneath the hover or pressed one.
            if (i == hovered && has_image(item, 1)) continue;
            if (i == decided && decided_pressed) continue;
            (void)DrawTitleItem(item, 0.0, 0, 0);
        }
    }
    // The glow strength is 255 at time 0, falls to 0 at about 0.52 and is back at full at about
    // 1.05.
    if (hovered_pulses)
        (void)DrawTitleItem(*items[size_t(hovered)], hover_time, 1, int(std::fabs(std::cos(3.0 * hover_time)) * 255.0));
    if (decided_pressed) (void)DrawTitleItem(*items[size_t(decided)], 0.0, 2, 255);
}
