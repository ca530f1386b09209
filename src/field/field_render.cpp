/*
 * Draws one frame of a field through Direct3D 9. RenderField drives it: it sets up the targets and
 * drawing defaults, renders the mirrored view and the view below the water when their targets
 * exist, then the background and the scene, and last the glare that copies an off-screen scene to
 * the caller's target. The passes share the record from FieldState (targets, water plane, pass
 * flags, the cached glare program) and the device's render states, so each step relies on what the
 * one before it left set. The geometry, layout and fog functions compute values the drawing code
 * uses; the glare tries one program pass first and falls back to blended passes.
 */
#include "field/field_render.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/scene_services.h"
#include "field/field_map.h"
#include "field/field_scene.h"
#include "field/geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace dunvel::field {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// May be null. The small state helpers below test it on each call, so without a device they do
// nothing.
IDirect3DDevice9* device() { return graphic_services::d3d().device; }

void set_state(D3DRENDERSTATETYPE state, DWORD value) {
    if (IDirect3DDevice9* d = device()) d->SetRenderState(state, value);
}

// Gives 0 without a device, so RenderField then takes lighting and fog as off.
DWORD get_state(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    if (IDirect3DDevice9* d = device()) (void)d->GetRenderState(state, &value);
    return value;
}

void set_address(DWORD u, DWORD v) {
    if (IDirect3DDevice9* d = device()) {
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, u);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, v);
    }
}

void set_stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (IDirect3DDevice9* d = device()) d->SetTextureStageState(stage, type, value);
}

D3DCOLOR pack(float r, float g, float b, float a) {
    // PackChannel clamps and truncates each channel: (1, 0.5, 0, 1) becomes 0xFFFF7F00, since 0.5
    // * 255 = 127.5 gives 127.
    return (PackChannel(a) << 24) | (PackChannel(r) << 16) | (PackChannel(g) << 8) | PackChannel(b);
}

// Every channel, alpha too, times `scale`.
D3DCOLOR scale_colour(D3DCOLOR c, float scale) {
    // Takes a byte to 0..1 before scaling; `pack` clamps the result, so a scale above 1 saturates
    // and does not spill into the next channel: 200 at 1.5 is about 1.18, stored as 255.
    auto ch = [&](int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f * scale; };
    return pack(ch(16), ch(8), ch(0), ch(24));
}

// `bgColor`, or for 0 black, or the fog colour while fog is on.
D3DCOLOR clear_colour(const FieldViewSettings& settings, bool fog, D3DCOLOR fog_colour) {
    // 0 means "not set". Opaque black is 0xFF000000 and thus not 0, so it can still be chosen
    // while fog is on.
    if (settings.bgColor != 0) return settings.bgColor;
    return fog ? fog_colour : 0xFF000000u;
}

void set_viewport(DWORD x, DWORD y, DWORD width, DWORD height) {
    D3DVIEWPORT9 viewport{x, y, width, height, 0.0f, 1.0f};
    // The app's own setter is preferred when there is an app; the bare device is the fallback. The
    // depth range is the full 0 to 1 either way.
    if (D3DApp* app = D3DApp::instance()) {
        app->SetViewport(viewport);
    } else if (IDirect3DDevice9* d = device()) {
        d->SetViewport(&viewport);
    }
}

void set_viewport(const RECT& r) {
    set_viewport(static_cast<DWORD>(r.left), static_cast<DWORD>(r.top), static_cast<DWORD>(r.right - r.left),
                 static_cast<DWORD>(r.bottom - r.top));
}

void set_transform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& m) {
    if (D3DApp* app = D3DApp::instance()) {
        app->SetTransform(type, &m);
    } else if (IDirect3DDevice9* d = device()) {
        d->SetTransform(type, &m);
    }
}

void set_target(D3DTexture* texture) {
    // A failure is logged and not returned, so the caller goes on drawing into whichever target
    // was bound before.
    const HRESULT hr = D3D_SetRenderTarget(texture);
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetRenderTarget", GetErrorText(hr));
}

void clear(DWORD count, const RECT* rect, DWORD flags, D3DCOLOR colour) {
    IDirect3DDevice9* d = device();
    if (!d) return;
    D3DRECT r{};
    if (rect) r = {rect->left, rect->top, rect->right, rect->bottom};
    // Direct3D wants a count of 0 with a null rect, which clears the whole viewport; callers pass
    // the two together. Depth is cleared to 1, the far end, and stencil to 0, each when its flag
    // is given.
    d->Clear(count, rect ? &r : nullptr, flags, colour, 1.0f, 0);
}

// The field order is the one the vertex format below prescribes, so fields can't be moved or added
// without changing kSkyFVF; the same holds for the other vertex structs here.
struct SkyVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(SkyVertex) == 24);
constexpr DWORD kSkyFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Already in screen space: with `rhw` the device skips the world, view and projection transforms.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);
constexpr DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The specular colour is here for its alpha, in which pre-transformed vertices carry their fog
// factor; LandscapeGround fills it.
struct GroundVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
static_assert(sizeof(GroundVertex) == 32);
constexpr DWORD kGroundFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// (x, y, z, w) · M as four components.
D3DXVECTOR4 transform4(float x, float y, float z, float w, const D3DXMATRIX& m) {
    // The vector is a row on the left, so the fourth matrix row holds the translation. With w = 0
    // that row drops out and (x, y, z) is transformed as a direction, which LandscapeHorizon uses
    // for a point at infinity.
    return {x * m._11 + y * m._21 + z * m._31 + w * m._41, x * m._12 + y * m._22 + z * m._32 + w * m._42,
            x * m._13 + y * m._23 + z * m._33 + w * m._43, x * m._14 + y * m._24 + z * m._34 + w * m._44};
}

void draw_quad(D3DTexture* image, const RECT& r, D3DCOLOR colour, const BackgroundUV& uv) {
    // Direct3D 9 puts pixel centres on whole coordinates, so the edges move half a pixel up and
    // left to line texels up with pixels. The corners run top left, top right, bottom left, bottom
    // right, the order of a triangle strip.
    const float l = static_cast<float>(r.left) - 0.5f, t = static_cast<float>(r.top) - 0.5f;
    const float rt = static_cast<float>(r.right) - 0.5f, b = static_cast<float>(r.bottom) - 0.5f;
    const ScreenVertex quad[4] = {{l, t, 0, 1, colour, uv.u0, uv.v0},
                                  {rt, t, 0, 1, colour, uv.u1, uv.v0},
                                  {l, b, 0, 1, colour, uv.u0, uv.v1},
                                  {rt, b, 0, 1, colour, uv.u1, uv.v1}};
    (void)D3DTexture::DrawPrimitive(image, kScreenFVF, quad, sizeof(ScreenVertex));  // failures are logged there
}

D3DXVECTOR3 view_direction() {
    const D3DApplication& app = graphic_services::d3d();
    // Not normalised: PipeUV needs just the ratio of x and z, and SphereUV divides by the length
    // itself.
    return {app.at.x - app.eye.x, app.at.y - app.eye.y, app.at.z - app.eye.z};
}

// The image's share of its texture (textures may be padded to powers of two).
float image_share(UINT image, UINT texture) {
    // A 640 wide image in a 1024 wide texture gives 0.625, the u at which the image ends. An
    // unknown texture size of 0 counts as unpadded.
    return texture ? static_cast<float>(image) / static_cast<float>(texture) : 1.0f;
}

void draw_sky(D3DTexture* sky, const FieldViewSettings& settings, const MirrorView& mirror, D3DCOLOR ambient,
              D3DCOLOR light, bool fog, D3DCOLOR fog_colour, double t) {
    // Lighting is off for the sky, so its colour is worked out here as the halved sum of ambient
    // and light, rounded down: 0x40 and 0xFF give (64 + 255) / 2 = 159.
    auto mean = [&](int shift) { return (((ambient >> shift) & 0xFF) + ((light >> shift) & 0xFF)) / 2; };
    const D3DCOLOR colour = (mean(24) << 24) | (mean(16) << 16) | (mean(8) << 8) | mean(0);
    const D3DXVECTOR2 o = SkyOrigin(settings, t);
    const float x = settings.skySizeX, y = settings.skyHeight, z = settings.skySizeZ, tile = settings.skyTiling;
    SkyVertex strip[4] = {{-x, y, -z, colour, o.x, o.y},
                          {x, y, -z, colour, o.x + tile, o.y},
                          {-x, y, z, colour, o.x, o.y + tile},
                          {x, y, z, colour, o.x + tile, o.y + tile}};
    // The reflection's projection is flipped vertically, which reverses the winding of triangles;
    // with culling off the sheet shows whichever way it faces.
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    set_state(D3DRS_LIGHTING, 0);
    set_state(D3DRS_AMBIENT, 0xFFFFFFFFu);
    set_state(D3DRS_FOGENABLE, 0);
    // The sky neither tests nor writes depth, so whatever the scene draws later covers it, however
    // low the sheet lies.
    set_state(D3DRS_ZENABLE, 0);
    set_state(D3DRS_ZWRITEENABLE, 0);
    D3DXMATRIX rotation, translation, world;
    // Turned first, about the origin, then moved to the water point. In the other order the
    // rotation would swing the sheet away from that point.
    D3DXMatrixRotationAxis(&rotation, &mirror.axis, mirror.angle);
    const D3DXVECTOR3& b = FieldState().waterPointB;
    D3DXMatrixTranslation(&translation, b.x, b.y, b.z);
    D3DXMatrixMultiply(&world, &rotation, &translation);
    set_transform(D3DTS_WORLD, world);
    (void)D3DTexture::DrawPrimitive(sky, kSkyFVF, strip, sizeof(SkyVertex));  // logs "D3D_SetTexture" itself
    // Device fog was switched off above, so fog reaches the sky as this second draw of the same
    // strip, untextured and at alpha 0x80, about half.
    if (fog) {
        // A half-transparent veil of the fog colour over the sky.
        for (SkyVertex& v : strip) v.diffuse = 0x80000000u | (fog_colour & 0xFFFFFFu);
        set_state(D3DRS_ALPHABLENDENABLE, 1);
        (void)D3DTexture::DrawPrimitive(nullptr, kSkyFVF, strip, sizeof(SkyVertex));
        set_state(D3DRS_ALPHABLENDENABLE, 0);
    }
    set_state(D3DRS_ZENABLE, 1);
}

// Clears `rect` and draws the background image into it in the manner `bgForm` selects. With no
// image the clear colour is the whole background; with neither image nor settings not even the
// clear happens.
void background(const FieldViewSettings* settings, const RECT& rect, DWORD clear_flags, bool fog,
                D3DCOLOR fog_colour, DWORD lighting) {
    D3DTexture* image = FieldState().targets[kBackgroundImage];
    if (!image) {
        if (!settings) return;
        D3DCOLOR c = clear_colour(*settings, fog, fog_colour);
        if (settings->lightScale != 1.0f) c = scale_colour(c, settings->lightScale);
        clear(1, &rect, clear_flags, c);
        return;
    }
    // The image is only there when settings made it.
    const FieldViewSettings defaults;
    const FieldViewSettings& s = settings ? *settings : defaults;
    D3DCOLOR c = s.bgColor;
    // The landscape covers the part below the horizon, so the colour has to be cleared for the
    // rest. Forms 0 to 2 fill the whole rect with the image, so for them the target flag is taken
    // out and `c` serves as the image's vertex colour.
    if (s.bgForm == 3) {
        c = scale_colour(clear_colour(s, fog, fog_colour), s.lightScale);
        clear(1, &rect, clear_flags, c);
    } else {
        c = scale_colour(c, s.lightScale);
        clear(1, &rect, clear_flags & ~static_cast<DWORD>(D3DCLEAR_TARGET), c);
    }
    set_state(D3DRS_ALPHABLENDENABLE, 0);
    set_state(D3DRS_ALPHATESTENABLE, 0);
    set_state(D3DRS_SRCBLEND, D3DBLEND_ONE);
    set_state(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    set_state(D3DRS_LIGHTING, 0);
    set_state(D3DRS_FOGENABLE, 0);
    // The background is drawn after the depth clear without testing or writing depth, so the scene
    // starts from an empty depth buffer.
    set_state(D3DRS_ZENABLE, 0);
    set_state(D3DRS_ZWRITEENABLE, 0);
    const float fov = graphic_services::d3d().perspective[0], aspect = graphic_services::d3d().perspective[1];
    const float us = image_share(image->image_width, image->texture_width) * s.bgImageValue1;
    switch (s.bgForm) {
    case 0: {
        set_address(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
        // The source is measured in image pixels from the top left: with a bgImageValue1 of 0.5, a
        // 640 wide image gives its left 320 columns, stretched over the rect.
        const RECT source{0, 0, static_cast<LONG>(static_cast<float>(image->image_width) * s.bgImageValue1),
                          static_cast<LONG>(static_cast<float>(image->image_height) * s.bgImageValue2)};
        (void)D3DTexture::Draw(image, &rect, &source, c, 0.0f);  // failures are logged there
        break;
    }
    case 1:
        // u follows the heading and may run past the image's edge; mirroring makes the repeats
        // meet without a seam.
        set_address(D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP);
        draw_quad(image, rect, c, PipeUV(view_direction(), us, fov));
        break;
    case 2: {
        set_address(D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
        const float vs = image_share(image->image_height, image->texture_height) * s.bgImageValue2;
        draw_quad(image, rect, c, SphereUV(view_direction(), us, vs, fov, aspect));
        break;
    }
    case 3:
        set_address(D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
        // Fog was switched off above for the image forms. It has to be back on before
        // LandscapeGround, which captures the fog state to compute its vertex factors.
        set_state(D3DRS_FOGENABLE, fog ? 1 : 0);
        LandscapeGround(rect, c, s);
        break;
    default:
        break;
    }
    // Gives the scene pass the lighting, fog, depth and addressing it had before. Blending and
    // alpha test need no restoring, as RenderField had them off already.
    set_address(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
    set_state(D3DRS_LIGHTING, lighting);
    set_state(D3DRS_FOGENABLE, fog ? 1 : 0);
    set_state(D3DRS_ZENABLE, 1);
    set_state(D3DRS_ZWRITEENABLE, 1);
}

// Adds the glare's copies up in the small sum target: one pass over a few
// thousand texels per copy instead of one over the whole frame, which a
// software renderer pays for in full.
void sum_glare(D3DTexture* sum, D3DTexture* glare_target, const GlareCopies& copies, D3DCOLOR colour,
               const RECT& rect) {
    // Expects additive blending to be on already and leaves `sum` as the render target; `glare`
    // sees to both sides.
    set_target(sum);
    set_viewport(0, 0, sum->texture_width, sum->texture_height);
    clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u);
    // Divides by the size of `rect`, which `glare` has checked to be positive. The factors map
    // frame pixels to sum pixels: a 160 wide sum for a 640 wide rect gives 0.25, so a copy
    // starting 64 pixels left of the rect starts at -16 here.
    const float sx = static_cast<float>(sum->texture_width) / static_cast<float>(rect.right - rect.left);
    const float sy = static_cast<float>(sum->texture_height) / static_cast<float>(rect.bottom - rect.top);
    for (const RECT& d : copies.destinations) {
        // Kept in floats: rounded to whole pixels of the small target, neighbouring glare steps
        // could fall on the same edges.
        const RECTF f{static_cast<float>(d.left - rect.left) * sx, static_cast<float>(d.top - rect.top) * sy,
                      static_cast<float>(d.right - rect.left) * sx, static_cast<float>(d.bottom - rect.top) * sy};
        (void)D3DTexture::DrawF(glare_target, &f, nullptr, colour, 0.0f);
    }
}

// Nearest texels while it lives: the scene copied one texel to one pixel
// lands on texel centres, where a linear filter weighs a single texel, so
// point sampling gives the same bytes and a software renderer fetches a
// quarter of the texels.
struct point_filter_scope {
    IDirect3DDevice9* d = device();
    // Linear is what the destructor would set if the filters could not be read.
    DWORD min = D3DTEXF_LINEAR, mag = D3DTEXF_LINEAR;
    point_filter_scope() {
        if (!d) return;
        (void)d->GetSamplerState(0, D3DSAMP_MINFILTER, &min);
        (void)d->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    ~point_filter_scope() {
        if (!d) return;
        d->SetSamplerState(0, D3DSAMP_MINFILTER, min);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
    }
    // A copy would restore the filters a second time, at the end of its own life, so copying is
    // ruled out.
    point_filter_scope(const point_filter_scope&) = delete;
    point_filter_scope& operator=(const point_filter_scope&) = delete;
};

// The glare's composition as one program pass. Each pass it replaces
// leaves 8-bit bytes in the target, so the program rounds each step as the
// target does (to nearest, ties to even) and blends as the software
// renderer's 8-bit blending does: x * y / 255 as (t + (t >> 8) + 128) >> 8
// with t = x * y, the two products added (the target holds the sum at 255).
// The sum is on stage 0 with the filter its own pass would take; the scene
// on stage 1, nearest. The colours are the same for the whole quad, so they
// are not interpolated.
constexpr char kGlareComposition[] = R"(effect 1
parameter texture Sum
parameter texture Scene
technique compose
  pass one
    vertex
      flat out vec4 v_grey;
      flat out vec4 v_blend;
      out vec4 v_coord;
      void main() {
        gl_Position = dv_screen(a_position);
        v_grey = a_diffuse;
        v_blend = a_specular;
        v_coord = vec4(a_tex0.xy, a_tex1.xy);
      }
    end
    fragment
      flat in vec4 v_grey;
      flat in vec4 v_blend;
      in vec4 v_coord;
      vec4 stored(vec4 x) { return roundEven(x * 255.0); }
      vec4 times(vec4 x, float y) {
        vec4 t = x * y;
        return floor((t + floor(t * (1.0 / 256.0)) + 128.0) * (1.0 / 256.0));
      }
      void main() {
        vec4 scene = texture(Scene, v_coord.zw);
        vec4 lit = min(stored(scene * v_grey) + stored(texture(Sum, v_coord.xy)), 255.0);
        vec4 over = stored(scene * v_blend);
        o_color = (times(over, over.a) + times(lit, 255.0 - over.a)) * (1.0 / 255.0);
      }
    end
  end
end
)";

// In the composition program the diffuse colour is the grey that scales the scene, and the
// specular colour holds the alpha at which the scene is blended back. (u0, v0) address the sum,
// (u1, v1) the scene.
struct ComposeVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(ComposeVertex) == 40);
constexpr DWORD kComposeFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// Whether the passes draw as the program computes: stage 0 modulating its
// texel by the vertex colour (alpha too) from its first coordinates, stage 1
// off, added blending without a separate alpha blend, no sRGB writes. The
// frame sets these up; anything else leaves the composition to the passes.
bool passes_as_program() {
    // Used without a null test: ComposeGlare checks the device before it calls this.
    IDirect3DDevice9* d = device();
    auto stage = [&](DWORD s, D3DTEXTURESTAGESTATETYPE type) {
        DWORD value = 0;
        (void)d->GetTextureStageState(s, type, &value);
        return value;
    };
    // On stage 0 there is no earlier stage, so "current" is the vertex's diffuse colour.
    // RenderField sets that value, and either spelling is accepted.
    auto from_vertex = [](DWORD arg) { return arg == D3DTA_CURRENT || arg == D3DTA_DIFFUSE; };
    return stage(0, D3DTSS_COLOROP) == D3DTOP_MODULATE && stage(0, D3DTSS_ALPHAOP) == D3DTOP_MODULATE &&
           stage(0, D3DTSS_COLORARG1) == D3DTA_TEXTURE && from_vertex(stage(0, D3DTSS_COLORARG2)) &&
           stage(0, D3DTSS_ALPHAARG1) == D3DTA_TEXTURE && from_vertex(stage(0, D3DTSS_ALPHAARG2)) &&
           stage(0, D3DTSS_RESULTARG) == D3DTA_CURRENT && stage(0, D3DTSS_TEXCOORDINDEX) == 0 &&
           stage(0, D3DTSS_TEXTURETRANSFORMFLAGS) == D3DTTFF_DISABLE && stage(1, D3DTSS_COLOROP) == D3DTOP_DISABLE &&
           get_state(D3DRS_BLENDOP) == D3DBLENDOP_ADD && get_state(D3DRS_SEPARATEALPHABLENDENABLE) == 0 &&
           get_state(D3DRS_SRGBWRITEENABLE) == 0;
}

// The program for the current device, made on first use; null when the
// device cannot make it (asked once per device).
ID3DXEffect* glare_program() {
    FieldRenderState& state = FieldState();
    IDirect3DDevice9* d = device();
    if (!d) return nullptr;
    // A null program is a valid cached answer as well: a device that failed once is not asked
    // again on every frame.
    if (state.glareProgramDevice == d) return state.glareProgram;
    if (state.glareProgram) state.glareProgram->Release();
    state.glareProgram = nullptr;
    // Recorded before the attempt, so that a failure is remembered for this device too.
    state.glareProgramDevice = d;
    ID3DXEffect* made = nullptr;
    // The length leaves out the string's closing zero.
    if (SUCCEEDED(D3DXCreateEffect(d, kGlareComposition, sizeof kGlareComposition - 1, nullptr, nullptr, 0, nullptr,
                                   &made, nullptr)))
        state.glareProgram = made;
    return state.glareProgram;
}

// The glare's composition as passes over `rect` of the current target, with
// blending off: the scene copied at `grey` from its nearest texels, what
// `add` draws added over it, then, when `blend_scene`, the scene blended
// over that at `alpha`, nearest again.
template <class Add>
void glare_passes(D3DTexture* scene, const RECT& rect, D3DCOLOR grey, uint32_t alpha, bool blend_scene, Add add) {
    {
        // The inner block ends the scope before `add` runs, because the glare images are stretched
        // and need the filter that was set before.
        const point_filter_scope point;
        (void)D3DTexture::Draw(scene, &rect, &rect, grey, 0.0f);
    }
    set_state(D3DRS_ALPHABLENDENABLE, 1);
    // One plus one adds the drawn colour to what is there, saturating at 255.
    set_state(D3DRS_SRCBLEND, D3DBLEND_ONE);
    set_state(D3DRS_DESTBLEND, D3DBLEND_ONE);
    add();
    // Set even when the last draw is skipped, so this is the blend state left behind in either
    // case. ComposeGlare sets the same on success.
    set_state(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    set_state(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (blend_scene) {
        const point_filter_scope point;
        (void)D3DTexture::Draw(scene, &rect, &rect, (alpha << 24) | 0xFFFFFFu, 0.0f);
    }
}

// Shrinks the scene into the glare target, adds the spread copies up in the sum target when there
// is one, then puts scene and glare together in `target`. It changes render targets and viewport
// on the way and leaves `target` bound.
void glare(const FieldViewSettings* settings, D3DTexture* target, const RECT& rect) {
    FieldRenderState& state = FieldState();
    D3DTexture* scene = state.targets[kSceneTarget];
    D3DTexture* glare_target = state.targets[kGlareTarget];
    D3DTexture* sum = state.targets[kGlareSumTarget];
    // Clamped so that filtering at the borders does not bring in colour from the opposite side of
    // the image.
    set_address(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    set_state(D3DRS_ALPHATESTENABLE, 0);
    set_state(D3DRS_ALPHABLENDENABLE, 0);
    set_state(D3DRS_SRCBLEND, D3DBLEND_ONE);
    set_state(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    set_state(D3DRS_FOGENABLE, 0);
    set_state(D3DRS_LIGHTING, 0);
    set_state(D3DRS_SPECULARENABLE, 0);
    set_state(D3DRS_ZENABLE, 0);
    set_state(D3DRS_ZWRITEENABLE, 0);
    if (glare_target) {
        set_target(glare_target);
        set_viewport(0, 0, glare_target->texture_width, glare_target->texture_height);
        const RECT whole{0, 0, static_cast<LONG>(glare_target->texture_width),
                         static_cast<LONG>(glare_target->texture_height)};
        (void)D3DTexture::Draw(scene, &whole, &rect, 0xFFFFFFFFu, 0.0f);
    }
    GlareCopies copies;
    D3DCOLOR colour = 0;
    // An empty rect is kept out because sum_glare divides by its width and height.
    const bool composed = glare_target && settings && sum && rect.right > rect.left && rect.bottom > rect.top;
    if (glare_target && settings) {
        const D3DApplication& app = graphic_services::d3d();
        copies = GlareLayout(*settings, rect, app.back_buffer_width, app.back_buffer_height);
        // The factor 0x10101 repeats the grey byte in red, green and blue: 0x20 becomes 0x202020,
        // with full alpha on top.
        colour = 0xFF000000u | copies.grey * 0x10101u;
        if (composed) {
            // The source factor is already one from above, so changing the destination factor is
            // enough for adding. Both changes are undone afterwards, since the scene copy that
            // follows must replace what is in the target.
            set_state(D3DRS_ALPHABLENDENABLE, 1);
            set_state(D3DRS_DESTBLEND, D3DBLEND_ONE);
            sum_glare(sum, glare_target, copies, colour, rect);
            set_state(D3DRS_ALPHABLENDENABLE, 0);
            set_state(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        }
    }
    set_target(target);
    // Comes after set_target, because Direct3D 9 resets the viewport to the whole surface when
    // render target 0 changes.
    set_viewport(rect);
    // Nothing to add, so the scene is copied across unchanged.
    if (!glare_target || !settings) {
        const RECTF r{static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right),
                      static_cast<float>(rect.bottom)};
        (void)D3DTexture::DrawF(scene, &r, &r, 0xFFFFFFFFu, 0.0f);
    } else if (composed) {
        // 0 means the scene is not blended back over the glare; a glareValue5 of 0.5 gives 127.
        // The grey 0xD9 is 217 of 255, so the scene's first copy is taken at about 85 per cent.
        const uint32_t alpha = settings->glareValue5 > 0.0f ? PackChannel(settings->glareValue5) : 0;
        if (!ComposeGlare(scene, sum, rect, 0xFFD9D9D9u, alpha)) DrawGlarePasses(scene, sum, rect, 0xFFD9D9D9u, alpha);
    } else {
        // Without a usable sum target each copy is drawn straight over the frame at full size, in
        // place of one stretched sum.
        glare_passes(scene, rect, 0xFFD9D9D9u, PackChannel(settings->glareValue5), settings->glareValue5 > 0.0f, [&] {
            for (const RECT& d : copies.destinations) (void)D3DTexture::Draw(glare_target, &d, nullptr, colour, 0.0f);
        });
    }
    set_address(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
}

}  // namespace

uint32_t PackChannel(float value) {
    if (value >= 1.0f) return 255;
    // Written as a negated test so that NaN ends here too; converting NaN or a negative number to
    // an unsigned integer would be undefined.
    if (!(value > 0.0f)) return 0;
    return static_cast<uint32_t>(value * 255.0f);
}

void DrawGlarePasses(D3DTexture* scene, D3DTexture* sum, const RECT& rect, D3DCOLOR grey, uint32_t alpha) {
    // glare_passes expects blending off, or its first copy would mix with the old content of the
    // target.
    set_state(D3DRS_ALPHABLENDENABLE, 0);
    glare_passes(scene, rect, grey, alpha, alpha > 0,
                 [&] { (void)D3DTexture::Draw(sum, &rect, nullptr, 0xFFFFFFFFu, 0.0f); });
}

// Draws the composition in one pass, or returns false for the caller to use DrawGlarePasses. Its
// tests come before any state is changed, and the stage 1 sampler and texture are put back whether
// or not the draw worked. Success leaves the device as the passes would.
bool ComposeGlare(D3DTexture* scene, D3DTexture* sum, const RECT& rect, D3DCOLOR grey, uint32_t alpha) {
    IDirect3DDevice9* d = device();
    if (!d || !scene || !sum || !scene->texture_width || !scene->texture_height || !sum->texture_width ||
        !sum->texture_height || !passes_as_program())
        return false;
    ID3DXEffect* program = glare_program();
    if (!program) return false;
    // The sum's whole image and the scene's rect, as their own passes map them.
    const ComposeVertex corner{0, 0, D3D_ScreenZ, 1.0f, grey, (std::min<uint32_t>(alpha, 255) << 24) | 0xFFFFFFu,
                               0, 0, 0, 0};
    const float l = static_cast<float>(rect.left), t = static_cast<float>(rect.top);
    const float r = static_cast<float>(rect.right), b = static_cast<float>(rect.bottom);
    const float su0 = sum->SourceU(0.0f), su1 = sum->SourceU(static_cast<float>(sum->image_width));
    const float sv0 = sum->SourceV(0.0f), sv1 = sum->SourceV(static_cast<float>(sum->image_height));
    ComposeVertex quad[4] = {corner, corner, corner, corner};
    const float xs[2] = {l, r}, ys[2] = {t, b};
    // Bit 0 of `i` picks left or right and bit 1 top or bottom, which gives strip order: i = 2 is
    // the bottom left corner.
    for (int i = 0; i < 4; ++i) {
        ComposeVertex& v = quad[i];
        // The half pixel shift applies to the position alone; the texture coordinates come from
        // the unshifted edges, so each scene texel meets its own pixel.
        v.x = xs[i & 1] - 0.5f;
        v.y = ys[i >> 1] - 0.5f;
        v.u0 = (i & 1) ? su1 : su0;
        v.v0 = (i >> 1) ? sv1 : sv0;
        v.u1 = scene->SourceU(xs[i & 1]);
        v.v1 = scene->SourceV(ys[i >> 1]);
    }
    // These are the values put back if a query fails.
    DWORD min = D3DTEXF_POINT, mag = D3DTEXF_POINT, address_u = D3DTADDRESS_WRAP, address_v = D3DTADDRESS_WRAP;
    (void)d->GetSamplerState(1, D3DSAMP_MINFILTER, &min);
    (void)d->GetSamplerState(1, D3DSAMP_MAGFILTER, &mag);
    (void)d->GetSamplerState(1, D3DSAMP_ADDRESSU, &address_u);
    (void)d->GetSamplerState(1, D3DSAMP_ADDRESSV, &address_v);
    IDirect3DBaseTexture9* stage1 = nullptr;
    (void)d->GetTexture(1, &stage1);
    DWORD address[2] = {D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP};
    (void)d->GetSamplerState(0, D3DSAMP_ADDRESSU, &address[0]);
    (void)d->GetSamplerState(0, D3DSAMP_ADDRESSV, &address[1]);
    // In the passes the scene is drawn on stage 0 with point filtering, so stage 1 gets that
    // filter and stage 0's address modes to sample it alike.
    d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(1, D3DSAMP_ADDRESSU, address[0]);
    d->SetSamplerState(1, D3DSAMP_ADDRESSV, address[1]);
    // The program does the blending itself and writes the finished colour.
    set_state(D3DRS_ALPHABLENDENABLE, 0);
    bool drawn = false;
    // With this flag the effect doesn't save or restore device state, which is why stage 1 is
    // saved by hand above.
    if (SUCCEEDED(program->SetTexture("Sum", sum->texture)) && SUCCEEDED(program->SetTexture("Scene", scene->texture)) &&
        SUCCEEDED(program->Begin(nullptr, D3DXFX_DONOTSAVESTATE))) {
        if (SUCCEEDED(program->BeginPass(0))) {
            // Two triangles from the four corners. `drawn` becomes true when both the format and
            // the draw succeed, so each earlier failure leads to the passes.
            drawn = SUCCEEDED(d->SetFVF(kComposeFVF)) &&
                    SUCCEEDED(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ComposeVertex)));
            (void)program->EndPass();
        }
        (void)program->End();
    }
    // Nothing of the textures held past the frame.
    (void)program->SetTexture("Sum", nullptr);
    (void)program->SetTexture("Scene", nullptr);
    d->SetTexture(1, stage1);
    // GetTexture added a reference to the old texture; it is dropped once the device holds the
    // texture again.
    if (stage1) stage1->Release();
    d->SetSamplerState(1, D3DSAMP_MINFILTER, min);
    d->SetSamplerState(1, D3DSAMP_MAGFILTER, mag);
    d->SetSamplerState(1, D3DSAMP_ADDRESSU, address_u);
    d->SetSamplerState(1, D3DSAMP_ADDRESSV, address_v);
    if (!drawn) return false;
    // What the passes leave.
    d->SetTexture(0, scene->texture);
    d->SetFVF(TVertex_FVF);
    set_state(D3DRS_ALPHABLENDENABLE, 1);
    set_state(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    set_state(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    return true;
}

// Reflects eye and target in the water plane and derives the turn from level ground to the plane.
// `normal` should have unit length, as its horizontal part is read as a sine. On false, `out` may
// be partly written and must not be used.
bool MirrorCamera(const D3DXPLANE& plane, const D3DXVECTOR3& normal, const D3DXVECTOR3& eye, const D3DXVECTOR3& at,
                  MirrorView& out) {
    // Without a normal there is no mirror to reflect in.
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) return false;
    auto mirror = [&](const D3DXVECTOR3& p, D3DXVECTOR3& m) {
        // q lies one normal away from p, so the line through both meets the plane at the foot of
        // the perpendicular, f. The image is as far beyond it: for the plane y = 0 and p = (0, 5,
        // -10), f is (0, 0, -10) and m is (0, -5, -10).
        const D3DXVECTOR3 q(p.x - normal.x, p.y - normal.y, p.z - normal.z);
        D3DXVECTOR3 f;
        if (!D3DXPlaneIntersectLine(&f, &plane, &p, &q)) return false;
        m = D3DXVECTOR3(2.0f * f.x - p.x, 2.0f * f.y - p.y, 2.0f * f.z - p.z);
        return std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z);
    };
    if (!mirror(eye, out.eye) || !mirror(at, out.at)) return false;
    // (0, 1, 0) × n
    D3DXVECTOR3 axis(normal.z, 0.0f, -normal.x);
    // For a unit normal this is the sine of the angle between the normal and straight up.
    const float length = std::sqrt(axis.x * axis.x + axis.z * axis.z);
    float angle = 0.0f;
    if (length >= 1e-6f) {
        // Rounding can bring the length slightly above 1, where asin would give NaN.
        angle = std::asin(std::min(length, 1.0f));
    } else {
        // Level water: the cross product vanishes and has no direction, so a fixed horizontal axis
        // stands in. The angle is then 0, or pi for a normal pointing down.
        axis = D3DXVECTOR3(-1.0f, 0.0f, 0.0f);
    }
    // asin stops at 90 degrees, so a downward normal is taken to the other side: (0, -1, 0) gives
    // pi rather than 0.
    if (normal.y < 0.0f) angle = kPi - angle;
    out.axis = axis;
    out.angle = angle;
    D3DXMATRIX turn;
    // Turning up by twice the tilt gives the reflected up vector with its sign reversed.
    // RenderField makes up for the sign by negating `_22` of the projection, so the two belong
    // together. On level water up stays (0, 1, 0).
    D3DXMatrixRotationAxis(&turn, &axis, 2.0f * angle);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXVec3TransformNormal(&out.up, &up, &turn);
    return true;
}

D3DXVECTOR2 SkyOrigin(const FieldViewSettings& settings, double t) {
    // The product is formed before it is narrowed to float: a scroll of 0.5 at time 5 starts the
    // texture at 2.5.
    return {static_cast<float>(settings.skyScrollU * t), static_cast<float>(settings.skyScrollV * t)};
}

BackgroundUV PipeUV(const D3DXVECTOR3& d, float us, float fov) {
    // The left edge of the view takes the heading's share of a full turn, and the view's width is
    // added to it. Looking along +x with a `fov` of pi / 2 and `us` of 1 gives u from 0.25 to 0.5.
    // Pitch plays no part, so v spans the whole texture.
    const float u0 = std::atan2(d.x, d.z) / (2.0f * kPi) * us;
    return {u0, u0 + fov / (2.0f * kPi) * us, 0.0f, 1.0f};
}

BackgroundUV SphereUV(const D3DXVECTOR3& d, float us, float vs, float fov, float aspect) {
    const float uc = std::atan2(d.x, d.z) / (2.0f * kPi) * us;
    const float share = fov / (2.0f * kPi);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Maps the pitch to 0 straight up, half of `vs` when level and `vs` straight down. A zero
    // direction counts as level, which avoids dividing by 0.
    const float vc = (std::asin(length > 0.0f ? -d.y / length : 0.0f) / (kPi / 2.0f) + 1.0f) * 0.5f * vs;
    const float hv = share * aspect * vs;
    // Centred on the view direction, unlike PipeUV. Level, with a `fov` of pi / 2, `aspect` 1 and
    // `vs` 1, v runs from 0.25 to 0.75.
    return {uc - us * share, uc + us * share, vc - hv, vc + hv};
}

GlareCopies GlareLayout(const FieldViewSettings& settings, const RECT& rect, UINT width, UINT height) {
    GlareCopies out;
    const int steps = settings.glareSteps, rays = settings.glareRays;
    // No steps means no copies, and it keeps the divisions below from dividing by 0.
    if (steps <= 0) return out;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (rays < 2) {
        // The intensity is shared among the copies so that their sum comes near the whole:
        // intensity 1 in 4 steps gives 63 each, 252 together.
        out.grey = PackChannel(settings.glareIntensity / static_cast<float>(steps));
        for (int i = 1; i <= steps; ++i) {
            // Without rays the copies grow evenly about the centre. The half splits the growth
            // between two sides: length 0.25, 2 steps and a width of 800 move each side out by 50,
            // then by 100.
            const float k = settings.glareLength * (static_cast<float>(i) / static_cast<float>(steps)) * 0.5f;
            const LONG dx = static_cast<LONG>(w * k), dy = static_cast<LONG>(h * k);
            out.destinations.push_back({rect.left - dx, rect.top - dy, rect.right + dx, rect.bottom + dy});
        }
        return out;
    }
    out.grey = PackChannel(settings.glareIntensity / static_cast<float>(steps * rays));
    for (int r = 0; r < rays; ++r) {
        // The half step turns the rays off the axes: 4 rays point to 45, 135, 225 and 315 degrees.
        const float a = (static_cast<float>(r) + 0.5f) * 2.0f * kPi / static_cast<float>(rays);
        for (int i = 1; i <= steps; ++i) {
            const float k = settings.glareLength * (static_cast<float>(i) / static_cast<float>(steps));
            const LONG ox = static_cast<LONG>(w * k * std::cos(a)), oy = static_cast<LONG>(h * k * std::sin(a));
            RECT d = rect;
            // The edge on the ray's side moves out and the opposite edge stays, so the copy is
            // stretched along the ray. With ox = 30 and oy = -20 the right edge goes 30 right and
            // the top edge 20 up.
            if (ox >= 0) d.right += ox; else d.left += ox;
            if (oy >= 0) d.bottom += oy; else d.top += oy;
            out.destinations.push_back(d);
        }
    }
    return out;
}

// Finds the screen row at which the ground starts, held within `rect`: the top means ground
// everywhere, the bottom means none in view.
int LandscapeHorizon(const RECT& rect, const FieldViewSettings& settings) {
    const D3DApplication& app = graphic_services::d3d();
    D3DXVECTOR3 d(app.at.x - app.eye.x, 0.0f, app.at.z - app.eye.z);
    D3DXVec3Normalize(&d, &d);
    const D3DXMATRIX vp = D3DXMATRIX(app.view) * D3DXMATRIX(app.projection);
    D3DXVECTOR4 p;
    // With fog the ground ends where fog is complete, so its edge is the projected point fogEnd
    // ahead of the camera's target at ground height.
    if (settings.fogEnable) {
        const float dist = settings.fogEnd;
        p = transform4(app.at.x + d.x * dist, settings.bgFormValue, app.at.z + d.z * dist, 1.0f, vp);
    } else {
        // The horizon of an unbounded ground: the direction itself, at infinity.
        p = transform4(d.x, 0.0f, d.z, 0.0f, vp);
    }
    const double half = static_cast<double>(static_cast<unsigned>(rect.bottom - rect.top) / 2u);
    // Clip space runs from +1 at the top to -1 at the bottom. In a rect of 480 rows starting at 0,
    // p.y / p.w = 0.25 gives 0.75 * 240 = row 180.
    const double hy = rect.top + (1.0 - static_cast<double>(p.y) / p.w) * half;
    // p.w can be 0, for instance when looking straight down without fog. The whole rect then
    // counts as ground.
    if (!std::isfinite(hy)) return rect.top;
    if (hy >= rect.bottom) return rect.bottom;
    if (hy <= rect.top) return rect.top;
    return static_cast<int>(hy);
}

// 1 means no fog and 0 full fog; -1 reports a mode without a formula, for which LandscapeGround
// leaves the specular colour at 0.
float GroundFogFactor(const FogRecord& fog, float w) {
    float f;
    switch (fog.mode) {
    case D3DFOG_EXP: f = 1.0f / std::exp(fog.density * w); break;
    case D3DFOG_EXP2: f = 1.0f / std::exp((fog.density * w) * (fog.density * w)); break;
    // In linear mode the `density` field is the distance where fog starts: start 20, end 100 and w
    // = 60 give 40 / 80 = 0.5.
    case D3DFOG_LINEAR: f = (fog.end - w) / (fog.end - fog.density); break;
    default: return -1.0f;
    }
    // The negated test also turns a NaN, as from 0 / 0 when start, end and w are equal, into full
    // fog.
    if (!(f > 0.0f)) return 0.0f;
    return std::min(f, 1.0f);
}

// Draws the ground plane as one screen quad from the horizon down. For each corner it finds the
// ground point seen there and takes depth, fog and texture coordinates from that point, so the
// image lies flat in the world while the quad is fixed to the screen.
void LandscapeGround(const RECT& rect, D3DCOLOR colour, const FieldViewSettings& settings) {
    const int hy = LandscapeHorizon(rect, settings);
    // No ground in view; the colour that `background` cleared to stays.
    if (hy >= rect.bottom) return;
    RECT area = rect;
    if (hy > rect.top) area.top = hy;
    // The corners are picked in the whole rect, whose viewport the camera
    // fills: picking them in a rect of the draw area's own size would aim the
    // top corners above the horizon, at ground behind the eye.
    const LONG w = rect.right - rect.left, h = rect.bottom - rect.top, top = area.top - rect.top;
    const D3DXPLANE ground(0.0f, 1.0f, 0.0f, -settings.bgFormValue);
    const RECT pick{0, 0, w, h};
    const int corners[4][2] = {{0, static_cast<int>(top)}, {static_cast<int>(w), static_cast<int>(top)},
                               {0, static_cast<int>(h)}, {static_cast<int>(w), static_cast<int>(h)}};
    const D3DApplication& app = graphic_services::d3d();
    const D3DXMATRIX vp = D3DXMATRIX(app.view) * D3DXMATRIX(app.projection);
    FogRecord fog;
    CaptureFogState(fog);
    const float sx[2] = {static_cast<float>(area.left) - 0.5f, static_cast<float>(area.right) - 0.5f};
    const float sy[2] = {static_cast<float>(area.top) - 0.5f, static_cast<float>(area.bottom) - 0.5f};
    GroundVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 origin, direction, g;
        (void)ScreenRay(&origin, &direction, corners[i][0], corners[i][1], &pick);
        const D3DXVECTOR3 far_point(origin.x + direction.x, origin.y + direction.y, origin.z + direction.z);
        // The plane test works on an endless line and also finds points behind the eye. The dot
        // product with the ray's direction keeps those in front.
        const bool ahead = D3DXPlaneIntersectLine(&g, &ground, &origin, &far_point) &&
                           (g.x - origin.x) * direction.x + (g.y - origin.y) * direction.y +
                                   (g.z - origin.z) * direction.z > 0.0f;
        if (!ahead) {
            // A ray at or above the horizon: the ground as far as the view reaches.
            D3DXVECTOR3 flat(direction.x, 0.0f, direction.z);
            D3DXVec3Normalize(&flat, &flat);
            const float reach = app.perspective[3];
            g = D3DXVECTOR3(origin.x + flat.x * reach, settings.bgFormValue, origin.z + flat.z * reach);
        }
        D3DXVECTOR4 p;
        D3DXVec3Transform(&p, &g, &vp);
        GroundVertex& v = quad[i];
        v.x = sx[i & 1];
        v.y = sy[i >> 1];
        // With the true 1 / w the device interpolates the texture in perspective; a constant here
        // would make the ground look like a flat picture.
        v.rhw = 1.0f / p.w;
        v.z = p.z / p.w;
        v.diffuse = colour;
        v.specular = 0;
        if (fog.enabled) {
            const float f = GroundFogFactor(fog, p.w);
            // Fog factors sit in the top byte: 0.5 becomes 127, stored as 0x7F000000.
            if (f >= 0.0f) v.specular = static_cast<D3DCOLOR>(f * 255.0f) << 24;
        }
        // The two values are the world size of one image repeat: x = 125 with a size of 50 gives u
        // = 2.5. z is negated because v grows downwards in the image, so its top points to +z.
        v.u = g.x / settings.bgImageValue1;
        v.v = -g.z / settings.bgImageValue2;
    }
    (void)D3DTexture::DrawPrimitive(FieldState().targets[kBackgroundImage], kGroundFVF, quad, sizeof(GroundVertex));
}

// Renders the frame in a fixed order: the reflection and under-water targets first, then the
// background and scene, then glare. `map` may be null, as may `settings`, which leaves out target
// setup, reflection and glare, and `rect`, which then means the whole frame target. Returns 0 in
// every case.
int RenderField(D3DTexture* target, const FieldViewSettings* settings, const RECT* rect, CFieldMap* map) {
    // 1. The context.
    CFieldMap* context = map;
    if (!context && !FieldMapList().empty()) context = FieldMapList().front();
    // 2. Targets.
    if (settings) SetupFieldTargets(*settings, context);
    FieldRenderState& state = FieldState();
    IDirect3DDevice9* d = device();
    // 3. The saved target and the frame target.
    IDirect3DSurface9* saved = nullptr;
    if (d) (void)d->GetRenderTarget(0, &saved);  // none: nothing to restore
    D3DTexture* scene_target = state.targets[kSceneTarget];
    // With a scene target the frame goes there first, because glare has to read it as a texture;
    // otherwise it is drawn straight into `target`.
    D3DTexture* frame_target = scene_target ? scene_target : target;
    // 4. Drawing defaults.
    set_address(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
    set_state(D3DRS_ALPHABLENDENABLE, 0);
    set_state(D3DRS_ALPHATESTENABLE, 0);
    set_state(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // 0x60 is 96: wherever the alpha test is switched on with these values, pixels with alpha
    // below 96 are dropped.
    set_state(D3DRS_ALPHAREF, 0x60);
    set_state(D3DRS_ZENABLE, 1);
    set_stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    set_stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    set_stage(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    set_stage(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Stage 1 is off but gets its arguments as well. passes_as_program looks for the stage 0
    // values set here, so changing them sends the glare to the slower passes.
    for (DWORD s = 0; s < 2; ++s) {
        set_stage(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        set_stage(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
        set_stage(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        set_stage(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    }
    // 5. Lighting and fog as they stand.
    const DWORD lighting = get_state(D3DRS_LIGHTING), ambient = get_state(D3DRS_AMBIENT);
    // Read before the passes below switch fog and lighting off and on; these copies are what they
    // restore from.
    const bool fog = get_state(D3DRS_FOGENABLE) != 0;
    const D3DCOLOR fog_colour = get_state(D3DRS_FOGCOLOR);
    // White stands in when lighting is off or light 0 is not enabled.
    D3DCOLOR light_colour = 0xFFFFFFFFu;
    if (d && lighting) {
        BOOL enabled = FALSE;
        D3DLIGHT9 light{};
        if (SUCCEEDED(d->GetLightEnable(0, &enabled)) && enabled && SUCCEEDED(d->GetLight(0, &light)))
            light_colour = pack(light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, light.Diffuse.a);
    }
    // 6. The rect and the clear flags.
    RECT frame{0, 0, 0, 0};
    if (rect) {
        frame = *rect;
    } else if (frame_target) {
        frame = {0, 0, static_cast<LONG>(frame_target->texture_width), static_cast<LONG>(frame_target->texture_height)};
    } else {
        frame = {0, 0, static_cast<LONG>(graphic_services::d3d().back_buffer_width),
                 static_cast<LONG>(graphic_services::d3d().back_buffer_height)};
    }
    DWORD clear_flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    D3DApp* app = D3DApp::instance();
    if (app) {
        const D3DFORMAT depth = app->present_parameters.AutoDepthStencilFormat;
        // Asking Direct3D to clear a stencil that the depth format lacks makes the whole clear
        // fail, so the flag is added just for formats with stencil bits.
        if (depth == D3DFMT_D15S1 || depth == D3DFMT_D24S8 || depth == D3DFMT_D24X4S4) clear_flags |= D3DCLEAR_STENCIL;
    }
    // 7. The reflection.
    MirrorView mirror{};
    const D3DApplication& camera = graphic_services::d3d();
    if (D3DTexture* reflect = state.targets[kReflectTarget];
        reflect && settings &&
        MirrorCamera(state.waterPlane, state.waterPlaneNormal, camera.eye, camera.at, mirror)) {
        set_target(reflect);
        set_viewport(0, 0, reflect->texture_width, reflect->texture_height);
        clear(0, nullptr, clear_flags, clear_colour(*settings, fog, fog_colour));
        // Copied by value, so that the main camera can be put back after the mirrored view has
        // been set.
        const D3DXMATRIX saved_view = camera.view, saved_projection = camera.projection;
        D3DXMATRIX view, projection = saved_projection;
        D3DXMatrixLookAtLH(&view, &mirror.eye, &mirror.at, &mirror.up);
        set_transform(D3DTS_VIEW, view);
        projection._22 = -projection._22;
        set_transform(D3DTS_PROJECTION, projection);
        if (D3DTexture* sky = state.targets[kSkyImage]) {
            // The sky scrolls by the model's clock, not by real time; without a model it stands at
            // its starting place.
            const double t = context && context->model ? context->model->time : 0.0;
            draw_sky(sky, *settings, mirror, ambient, light_colour, fog, fog_colour, t);
        }
        // draw_sky switched lighting and fog off and set ambient to white; the mirrored scene
        // needs the frame's own values.
        set_state(D3DRS_LIGHTING, lighting);
        set_state(D3DRS_AMBIENT, ambient);
        set_state(D3DRS_FOGENABLE, fog ? 1 : 0);
        if (d) {
            // Cuts away what lies on the plane's negative side, where a*x + b*y + c*z + d is below
            // 0, so geometry behind the water surface stays out of the mirrored picture.
            const float plane[4] = {state.waterPlane.a, state.waterPlane.b, state.waterPlane.c, state.waterPlane.d};
            d->SetClipPlane(0, plane);
        }
        set_state(D3DRS_CLIPPLANEENABLE, 1);
        state.passFlags = kPassReflection;
        (void)RenderFieldScene(context);
        // The passes after this use the normal camera and no clipping, so all three are undone
        // here.
        set_transform(D3DTS_VIEW, saved_view);
        set_transform(D3DTS_PROJECTION, saved_projection);
        set_state(D3DRS_CLIPPLANEENABLE, 0);
    }
    // 8. Below the water.
    if (D3DTexture* under = state.targets[kUnderTarget]) {
        set_target(under);
        set_viewport(0, 0, under->texture_width, under->texture_height);
        clear(0, nullptr, clear_flags, 0xFFFFFFFFu);
        state.passFlags = kPassUnder;
        (void)RenderFieldScene(context);
    }
    // 9. The frame.
    set_target(frame_target);
    // The earlier passes set viewports of their own target's size, so the frame's has to be set
    // again after its target is bound.
    set_viewport(frame);
    // 10. The background.
    background(settings, frame, clear_flags, fog, fog_colour, lighting);
    // 11. The scene.
    state.passFlags = 0;
    (void)RenderFieldScene(context);
    // 12. Glare.
    if (scene_target) glare(settings, target, frame);
    // 13. The end of the frame.
    if (scene_services::render_callback_t callback = scene_services::render_callback()) (void)callback(15, 0);
    // 14. Render target 0 back.
    if (d && saved) d->SetRenderTarget(0, saved);
    // GetRenderTarget added a reference, which would otherwise leak a surface reference on every
    // frame.
    if (saved) saved->Release();
    return 0;
}

}  // namespace dunvel::field
