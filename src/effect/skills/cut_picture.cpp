/*
 * Shows one or two pictures on the screen, placed in pixels from the viewport centre, with a trail
 * of fading copies. The constructor loads the pictures and, for two of the numbers, has SetUpSlide
 * lay down a timetable of key positions and the additive planes behind. Update moves slot 0 along
 * the timetable and passes its place down the trail slots; Draw sets the common render state and
 * lets DrawPicture paint the slots. Without a timetable the picture stands still and Update never
 * ends the effect.
 */
#include "effect/skills/cut_picture.h"

#include "device/texture.h"
#include "effect/easing.h"
#include "effect/effect.h"
#include "effect/effect_sound.h"
#include "effect/tracks.h"

#include "engine/graphic_services.h"
#include "engine/path.h"
#include "engine/render_state.h"
#include "platform/win32.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace efEffect {
namespace cut_picture_detail {

constexpr float kPi = 3.1415927f;
constexpr double kSweep = 0.26666667;
constexpr double kDrift = 0.6;

IDirect3DDevice9* device() { return dunvel::graphic_services::d3d().device; }

D3DVIEWPORT9 viewport() {
    D3DVIEWPORT9 v{};
    if (IDirect3DDevice9* d = device()) static_cast<void>(d->GetViewport(&v));  // a failed read leaves zeros
    return v;
}

D3DXVECTOR3 normalized(const D3DXVECTOR3& v) {
    if (D3DXVec3Length(&v) == 0.0f) return v;
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}

D3DXVECTOR3 lerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float e) { return a + (b - a) * e; }

RECT rect(LONG left, LONG top, LONG right, LONG bottom) {
    RECT r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

}  // namespace cut_picture_detail

// Number 10 with no letter gives "effect\cut010", with letter 2 "effect\cutin10c". A second
// picture takes the cutin form even without a letter, so 7 gives "effect\cutin07".
std::string CutInPictureName(int32_t number, int32_t letter, bool second) {
    char name[256];
    // Only 'a' to 'z' name a picture; any other index would put a stray
    // character, or the end of the text, into the file name.
    const bool lettered = letter >= 0 && letter < 26;
    if (!lettered && !second) {
        std::snprintf(name, sizeof name, number < 1000 ? "effect\\cut%03d" : "effect\\cut%04d", number);
        return name;
    }
    const char* pattern = number < 100 ? "effect\\cutin%02d" : number < 1000 ? "effect\\cutin%03d" : "effect\\cutin%04d";
    int n = std::snprintf(name, sizeof name, pattern, number);
    if (lettered && n > 0 && n + 1 < static_cast<int>(sizeof name)) {
        name[n] = static_cast<char>('a' + letter);
        name[n + 1] = '\0';
    }
    return name;
}

// Numbers 90 and 10 bring their own offset and slide; position and scale then go unused, since
// SetUpSlide fills the slots itself. A second number of 0 means no second picture, and the unnamed
// argument is ignored.
CCutIn::CCutIn(int32_t number, int32_t letter, int32_t second, float alpha_factor, const D3DXVECTOR3& position,
               const float (&scale)[2], int32_t, uint8_t mirror, uint8_t sound)
    : CSkillEffect(8, 0.0, 3),
      display_scale(static_cast<float>(dunvel::graphic_services::settings().screen_scale)),
      alpha_factor(alpha_factor),
      mirror(mirror != 0) {
    Load(0, CutInPictureName(number, letter, false));
    if (second != 0) Load(1, CutInPictureName(second, letter, true));
    if (number == 90) {
        offset[0][0] = 20.0f;
        offset[0][1] = 120.0f;
        SetUpSlide(D3DXVECTOR3(1.0f, -2.0f, 0.0f), D3DXVECTOR3(-3.5f, -1.0f, 0.0f));
    } else if (number == 10) {
        offset[0][0] = 50.0f;
        offset[0][1] = 140.0f;
        SetUpSlide(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(-3.5f, -1.0f, 0.0f));
    }
    if (durations.empty()) {
        // Fills the whole trail, not just slot 0, or the older slots would be drawn at some other
        // place until the first shifts reach them.
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < kTrail; ++i) {
                positions[p][i] = position;
                slot_scales[p][i][0] = scale[0];
                slot_scales[p][i][1] = scale[1];
            }
    }
    if (sound) {
        PlaySE("ef70z2", 100, 0.0);
        PlaySE("ef906", 100, 0.9);
        PlaySE("ef907", 100, 0.9);
    } else {
        PlaySE("ef720", 100, 0.0);
    }
}

CCutIn::~CCutIn() {
    for (auto& plane : planes) plane.reset();
    resources.Release();
}

void CCutIn::Load(int slot, const std::string& name) {
    std::string path = MakePathA(17, name.c_str());
    if (PathIsRelativeA(path.c_str())) path = MakePathA(19, name.c_str());
    if (!resources.AddTexture(path.c_str())) return;  // a missing picture is not kept
    // back() is the new texture only after a successful AddTexture. On failure the slot stays as
    // it was, and without picture 0 Draw paints nothing.
    pictures[slot] = resources.textures.back();
}

// Lays out four phases: sweep in along d1, slow drift, sweep out along d2, and a wait for the
// trail. Phase i runs from key i to key i + 1, so keys, flashes, easings and durations must stay
// equally long and in step. A zero d1, as for number 10, leaves the first three keys at the
// centre: the first picture is there from the start and only sweeps out.
void CCutIn::SetUpSlide(D3DXVECTOR3 d1, D3DXVECTOR3 d2) {
    using namespace cut_picture_detail;
    d1 = normalized(d1);
    d2 = normalized(d2);
    if (D3DXVec3Length(&d2) == 0.0f) d2 = d1;
    const D3DVIEWPORT9 v = viewport();
    const auto w = static_cast<float>(v.Width), h = static_cast<float>(v.Height);
    // The diagonal, 1000 for an 800 by 600 viewport, puts the outer keys 2000 pixels from the
    // centre, four times as far as the corners.
    const float g = std::sqrt(w * w + h * h);
    durations = {kSweep, kDrift, kSweep, trail_length * trail_interval};
    easings = {EaseSqrt, EaseLinear, EaseSquare, nullptr};
    keys[0] = {-2.0f * g * d1, -40.0f * d1, 40.0f * d1, 2.0f * g * d2};
    // The second picture runs the same path backwards, and the two meet at the centre halfway
    // through the drift.
    keys[1] = {keys[0][3], keys[0][2], keys[0][1], keys[0][0]};
    flashes = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kTrail; ++i) {
            positions[p][i] = keys[p][0];
            slot_scales[p][i][0] = slot_scales[p][i][1] = 1.0f;
        }
    const float angle = std::atan2(d2.y, d2.x) + kPi / 2.0f;
    const D3DXVECTOR3 centre(static_cast<float>(v.X) + w / 2.0f, static_cast<float>(v.Y) + h / 2.0f, plane_depth);
    const double life = kSweep + kDrift + kSweep;
    for (int i = 0; i < 2; ++i) {
        BillboardParam param;
        const float uv[4] = {0.0f, 0.0f, i == 0 ? 2.0f : 1.5f, 1.0f};
        SetBillboardParam(&param, centre, D3DXVECTOR2(0.6f * g, 0.6f * g), i == 0 ? 0xC8FFFFFFu : 0x64FFFFFFu, uv,
                          angle);
        planes[i] = std::make_unique<C2DPlane>(life, param, 5);
        C2DPlane& plane = *planes[i];
        static_cast<void>(LoadEffectTexture(&plane.texture, "cutin"));  // a missing texture draws untextured
        const float speed = i == 0 ? 1.0f : 1.5f;
        SetTrack(plane.tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {i == 0 ? 0.25f : 0.5f}, {0.75f}});
        // Both v edges move by the same amount, so the texture scrolls without stretching.
        SetTrack(plane.tracks[kTrackUV], {kTrackUV, TrackRate4, EaseSquare, {0.0f, speed, 0.0f, speed}});
        plane.elapsed = i == 0 ? 0.0 : 0.1;
    }
    if (streak) {
        BillboardParam param;
        const float uv[4] = {0.1f, 0.6f, 0.4f, 1.4f};
        const D3DCOLOR colour = 0x80000000u | (static_cast<D3DCOLOR>(tint[0] * 255.0f) << 16) |
                                (static_cast<D3DCOLOR>(tint[1] * 255.0f) << 8) | static_cast<D3DCOLOR>(tint[2] * 255.0f);
        SetBillboardParam(&param, centre, D3DXVECTOR2(0.6f * g, 0.6f * g), colour, uv, angle + kPi / 2.0f);
        static_cast<void>(AddPiece(new C2DPlane(life, param, 5), "effect06",
                                   {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.25f}, {0.75f}}}, false));
    }
}

bool CCutIn::Update(double dt) {
    using namespace cut_picture_detail;
    const double t = elapsed;
    if (!durations.empty()) {
        // Adds up the durations to find the phase: at t = 0.5 the first has ended at 0.267, so the
        // drift is u = 0.39 along. The last phase also takes any later time.
        double start = 0.0;
        for (size_t i = 0; i < durations.size(); ++i) {
            const double d = durations[i];
            const bool last = i + 1 == durations.size();
            if (t < start + d || last) {
                if (easings[i] && i + 1 < keys[0].size()) {
                    const double u = std::clamp((t - start) / d, 0.0, 1.0);
                    const float e = easings[i](u);
                    for (int p = 0; p < 2; ++p) positions[p][0] = lerp(keys[p][i], keys[p][i + 1], e);
                    // The flash follows the plain fraction u, not the eased e, so it rises evenly
                    // during the sweep out and is 0.5 halfway through.
                    flash = flashes[i] + (flashes[i + 1] - flashes[i]) * static_cast<float>(u);
                } else {
                    for (int p = 0; p < 2; ++p) positions[p][0] = keys[p][i];
                    flash = flashes[i];
                    if (last && Reached(t, start + d)) return false;
                }
                break;
            }
            start += d;
        }
    }
    for (auto& plane : planes) {
        if (!plane) continue;
        // This effect owns the planes, so it must advance their clocks itself; a plane that
        // reports its end is freed at once.
        plane->elapsed += dt;
        if (plane->elapsed >= 0.0 && !plane->Update(dt)) plane.reset();
    }
    // Copies from the oldest slot down to slot 1; the other order would spread slot 0 over the
    // whole trail in one tick. Slot 0 itself keeps its place.
    for (int n = TicksCrossed(t, dt, trail_interval); n > 0; --n)
        for (int p = 0; p < 2; ++p)
            for (int j = kTrail - 1; j >= 1; --j) {
                positions[p][j] = positions[p][j - 1];
                slot_scales[p][j][0] = slot_scales[p][j - 1][0];
                slot_scales[p][j][1] = slot_scales[p][j - 1][1];
            }
    return true;
}

void CCutIn::DrawPicture(int picture, const D3DVIEWPORT9& viewport, float aspect, const RECT& source) {
    using namespace dunvel::graphic;
    const float half_w = static_cast<float>(viewport.Width) / 2.0f;
    const float half_h = static_cast<float>(viewport.Height) / 2.0f;
    // Full strength up to a flash of 0.5, then down to nothing at 1; 0.75 gives 0.5.
    const float k = flash < 0.5f ? 1.0f : 2.0f - 2.0f * flash;
    for (int i = kTrail - 1; i >= 0; --i) {
        const float sx = slot_scales[picture][i][0] * picture_scale[picture][0] * display_scale;
        const float sy = slot_scales[picture][i][1] * picture_scale[picture][1] * display_scale;
        const float cx = positions[picture][i].x + sx * offset[picture][0] + static_cast<float>(viewport.X) + half_w;
        const float cy = positions[picture][i].y + sy * offset[picture][1] + static_cast<float>(viewport.Y) + half_h;
        // At a scale of 1 a picture is 1024 high whatever the size of its texture, and the aspect
        // sets its width.
        const float hw = 512.0f * sx * aspect, hh = 512.0f * sy;
        const RECT dest = cut_picture_detail::rect(static_cast<LONG>(cx - hw), static_cast<LONG>(cy - hh),
                                                   static_cast<LONG>(cx + hw), static_cast<LONG>(cy + hh));
        // Slot 0 gets 1 and the oldest 1 / kTrail, which fades the copies. Below, the tint
        // replaces white as f falls, so a tint of 0.2 at f = 0.5 gives 0.6.
        const float f = static_cast<float>(kTrail - i) / static_cast<float>(kTrail);
        float a = 255.0f * k * alpha_factor * f;
        if (i != 0) a *= 0.4f;
        const auto alpha = static_cast<D3DCOLOR>(std::clamp(a, 0.0f, 255.0f));
        D3DCOLOR rgb = 0;
        for (int c = 0; c < 3; ++c) {
            const float channel = std::clamp(tint[c] + (1.0f - tint[c]) * f, 0.0f, 1.0f);
            rgb |= static_cast<D3DCOLOR>(channel * 255.0f) << (16 - 8 * c);
        }
        static_cast<void>(D3DTexture::Draw(pictures[picture], &dest, &source, (alpha << 24) | rgb, 0.0f));  // logged
        // Draws the picture a second time, added onto itself and brightened by the fourfold
        // modulate; both guards restore their state at the end of the block.
        if (flash > 0.0f) {
            texture_stage_state_guard burn(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
            render_state_guard add(D3DRS_DESTBLEND, D3DBLEND_ONE);
            const auto grey = static_cast<D3DCOLOR>(std::clamp(flash, 0.0f, 1.0f) * 255.0f);
            static_cast<void>(D3DTexture::Draw(pictures[picture], &dest, &source,
                                               (alpha << 24) | (grey << 16) | (grey << 8) | grey, 0.0f));  // idem
        }
    }
}

bool CCutIn::Draw() {
    using namespace cut_picture_detail;
    using namespace dunvel::graphic;
    if (alpha_factor == 0.0f || !pictures[0] || !device()) return true;
    const D3DApplication& app = dunvel::graphic_services::d3d();
    const D3DXMATRIX view_projection = D3DXMATRIX(app.view) * D3DXMATRIX(app.projection);
    const D3DXVECTOR3 look(app.at.x, app.at.y, plane_depth);
    D3DXVECTOR3 projected;
    D3DXVec3TransformCoord(&projected, &look, &view_projection);
    // D3D_ScreenZ is not a member of this effect, so the old value has to go back before Draw
    // returns; a return placed in between would leave it changed.
    const float saved_z = D3D_ScreenZ;
    D3D_ScreenZ = projected.z;
    const D3DVIEWPORT9 v = viewport();
    {
        texture_stage_state_guard modulate(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        render_state_guard source_blend(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        render_state_guard dest_blend(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        render_state_guard z(D3DRS_ZENABLE, FALSE);
        render_state_guard z_write(D3DRS_ZWRITEENABLE, FALSE);
        for (auto& plane : planes) {
            if (!plane) continue;
            sampler_state_guard wrap_u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            sampler_state_guard wrap_v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
            render_state_guard plane_source(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            render_state_guard plane_dest(D3DRS_DESTBLEND, D3DBLEND_ONE);
            plane->position.z = projected.z;
            static_cast<void>(plane->Draw());  // a plane that builds no vertices draws nothing
        }
        // The source rectangle runs right to left when mirrored: the picture
        // flips about its own centre while its rectangle stays where it was.
        // Its coordinates then run below 0, which only a wrapping sampler maps
        // back onto the picture.
        sampler_state_guard wrap_u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        const auto w = static_cast<LONG>(pictures[0]->image_width);
        const auto h = static_cast<LONG>(pictures[0]->image_height);
        const RECT source = rect(0, 0, mirror ? -w : w, h);
        const float aspect = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 0.0f;
        // Picture 1 goes first and lies under picture 0, whose size and aspect serve for both.
        if (pictures[1]) DrawPicture(1, v, aspect, source);
        DrawPicture(0, v, aspect, source);
    }
    D3D_ScreenZ = saved_z;
    return true;
}

// Only a negative mirror value flips the picture; 0 and 1 do not. The scale matters for numbers
// without a slide of their own, and the layer flag is raised for the construction alone.
void CreateCutIn(int32_t number, int32_t letter, float scale, int32_t mirror, uint8_t sound) {
    SetInheritLayerFlag(true);
    const float size[2] = {scale, scale};
    new CCutIn(number, letter, 0, 1.0f, D3DXVECTOR3(0.0f, 0.0f, 0.0f), size, 0, mirror < 0 ? 1 : 0, sound);  // left to the table
    SetInheritLayerFlag(false);
}

}  // namespace efEffect
