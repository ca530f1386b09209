/*
 * Draws lightning bolts and fading beams as screen-space ribbons, and runs a ball that throws out
 * bolts and glowing sparks. A bolt holds a smooth curve and a jagged copy: BuildBolt displaces the
 * copy at random, and Update calls it again at interval boundaries of elapsed. Volts and runs add
 * a lifetime, the first fading out, the second moving the visible range along the curve. Bolts and
 * beams fill g_points and leave the rest to draw_ribbon, which projects through the EffectView, so
 * that must be current when Draw runs.
 */
#include "effect/lightning.h"

#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "effect/tracks.h"
#include "effect/vertex_mgr.h"

#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/render_state.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831854820251465f;
// Bolts re-jag at every 0.03 s boundary of their time unless told otherwise.
constexpr float kRejagInterval = 0.03f;
constexpr double kBurstInterval = 0.015;

IDirect3DDevice9* device() { return dunvel::graphic_services::d3d().device; }

void set_texture(D3DTexture* texture) {
    const HRESULT hr = device()->SetTexture(0, texture ? texture->texture : nullptr);
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
}

// One point of a ribbon: where it is, its width in world units, its colour
// and its texture v.
struct ribbon_point {
    D3DXVECTOR3 position;
    float width;
    D3DCOLOR colour;
    float v;
};

struct projected_point {
    float x, y, z, rhw, w;
    bool behind;
};

// Scratch shared by every ribbon: nothing is allocated while drawing.
ribbon_point g_points[kBeamPointCount];
projected_point g_projected[kBeamPointCount];
// Bolts and beams share these arrays, so a bolt must not have more points than kBeamPointCount,
// and one ribbon must be drawn before the next is filled in.
BillboardVertex g_strip[2 * kBeamPointCount];

void flush_strip(int point_count) {
    // A strip of n points has 2n vertices and 2n - 2 triangles: 3 points give 4. A single point
    // has no area and is dropped.
    if (point_count >= 2)
        device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(2 * point_count - 2), g_strip,
                                  sizeof(BillboardVertex));
}

// Draws g_points[first .. last] (of `count`) as screen-space strips, each
// point two vertices across its direction on the screen; a point behind
// the camera ends the strip before it. With `tapered`, the range's first
// and last points close to a single point in `end_colour`.
void draw_ribbon(int count, int first, int last, float u_left, float u_right, bool tapered, D3DCOLOR end_colour) {
    const EffectView& view = GetEffectView();
    const D3DXMATRIX& m = view.view_projection;
    // Points outside first .. last are projected too, since the direction at the range's ends is
    // taken from their neighbours.
    for (int i = 0; i < count; ++i) {
        const D3DXVECTOR3& p = g_points[i].position;
        const float x = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
        const float y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
        const float z = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
        const float w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
        projected_point& out = g_projected[i];
        out.behind = z < 0.0f;
        out.x = (x / w + view.x_offset) * view.half_width;
        out.y = (view.y_offset - y / w) * view.half_height;
        out.z = z / w;
        out.rhw = 1.0f / w;
        out.w = w;
    }
    const float u_middle = (u_left + u_right) * 0.5f;
    int in_strip = 0;
    for (int i = first; i <= last; ++i) {
        const projected_point& p = g_projected[i];
        // With points 0 to 6 and point 3 behind, 0 .. 2 and 4 .. 6 become two strips; one strip
        // would draw triangles across the gap.
        if (p.behind) {
            flush_strip(in_strip);
            in_strip = 0;
            continue;
        }
        const ribbon_point& r = g_points[i];
        // For vertices already transformed to the screen, Direct3D takes the fog factor from the
        // specular alpha, so it is worked out here.
        const D3DCOLOR specular = view.fog.enabled ? FogFactorColor(view.fog, p.w, 0) : 0;
        BillboardVertex* v = &g_strip[2 * in_strip];
        if (tapered && (i == first || i == last)) {
            v[0] = {p.x, p.y, p.z, p.rhw, end_colour, specular, u_middle, r.v};
            v[1] = v[0];
        } else {
            // The direction runs from the previous point to the next, which shares a corner's turn
            // between its two segments; an end point stands in for its missing neighbour.
            const projected_point& before = g_projected[std::max(i - 1, 0)];
            const projected_point& after = g_projected[std::min(i + 1, count - 1)];
            float dx = after.x - before.x, dy = after.y - before.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length > 0.0f) {
                dx /= length;
                dy /= length;
            } else {
                dx = dy = 0.0f;  // no direction on the screen: no width either
            }
            // The distance from the centre line to one edge, in pixels: at w 10, with pixel_scale
            // 480 and width 0.5, it is 24, so the ribbon is 48 across.
            const float h = p.rhw * view.pixel_scale * r.width;
            v[0] = {p.x - dy * h, p.y + dx * h, p.z, p.rhw, r.colour, specular, u_left, r.v};
            v[1] = {p.x + dy * h, p.y - dx * h, p.z, p.rhw, r.colour, specular, u_right, r.v};
        }
        ++in_strip;
    }
    flush_strip(in_strip);
}

D3DXVECTOR3 quadratic(const D3DXVECTOR3& p, const D3DXVECTOR3& k, const D3DXVECTOR3& q, float s) {
    return p * ((1.0f - s) * (1.0f - s)) + k * (2.0f * s * (1.0f - s)) + q * (s * s);
}

float distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

// The defaults of a bolt drawn through three points: an amplitude of 0
// becomes L·width / 10 and a count of 0 truncate(L / width / 5), L the
// length start-middle-end. A width of 0 or less would divide by zero: it
// gets one segment.
void bolt_defaults(const D3DXVECTOR3& start, const D3DXVECTOR3& middle, const D3DXVECTOR3& end, float width,
                   float* amplitude, int32_t* count) {
    // Length 20 and width 0.5 give an amplitude of 1 and 20 / 0.5 / 5 = 8 segments.
    const float length = distance(start, middle) + distance(end, middle);
    if (*amplitude == 0.0f) *amplitude = length * width / 10.0f;
    if (*count == 0) {
        if (!(width > 0.0f)) {
            *count = 1;
        } else {
            const double n = static_cast<double>(length) / width / 5.0;
            // Beyond the 32 segments a bolt can have, the exact count no longer matters.
            *count = n >= 0.0 ? static_cast<int32_t>(std::min(n, 1e6)) : 0;
        }
    }
}

bool crossed(double elapsed, double dt, double interval) {
    // elapsed already includes dt. With interval 0.03, elapsed 0.07 and dt 0.02 the quotients
    // truncate to 2 and 1, so a boundary was passed; several in one step count once. An interval
    // of 0 never triggers.
    return interval != 0.0 && std::trunc(elapsed / interval) != std::trunc((elapsed - dt) / interval);
}

uint8_t fade_alpha(double elapsed, double lifetime) {
    // At 0.5 s of a 2 s lifetime this is 0.75 × 255, cut to 191. The negated test below also
    // catches the NaN of 0 / 0.
    const double a = (1.0 - elapsed / lifetime) * 255.0;
    if (!(a > 0.0)) return 0;
    return static_cast<uint8_t>(std::min(a, 255.0));
}

D3DCOLOR with_alpha(D3DCOLOR c, uint32_t alpha) { return (c & 0x00FFFFFFu) | (alpha << 24); }

}  // namespace

// ---- the bolt ----

CEffectThunder::CEffectThunder(const D3DXVECTOR3& start, const D3DXVECTOR3& middle, const D3DXVECTOR3& end,
                               float width, float jag_amplitude, float interval)
    : CEffect(5, 1, 1, 0.0, 1),
      start(start),
      middle(middle),
      end(end),
      width(width),
      jag_amplitude(jag_amplitude),
      interval(interval) {}

CEffectThunder::~CEffectThunder() {
    if (texture) texture->Release();
}

bool CEffectThunder::BuildBolt() {
    const int32_t n = std::clamp(segments, 1, kBoltPointCount - 1);
    segments = n;
    // The smooth curve is computed only when the segment count changes; later calls displace the
    // same curve afresh. A new start or end then moves just the end points, not the points
    // between.
    if (n != built_segments) {
        built_segments = n;
        // Two quadratic curves meet at middle. Their control points lie at middle - lean and
        // middle + lean, on one line through it, so the join has no corner.
        const D3DXVECTOR3 lean = (end - start) * 0.25f;
        for (int32_t i = 0; i <= n; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(n);
            curve[i] = f < 0.5f ? quadratic(start, middle - lean, middle, 2.0f * f)
                                : quadratic(middle, middle + lean, end, 2.0f * f - 1.0f);
        }
    }
    for (int32_t i = 1; i < n; ++i) {
        // The random numbers are drawn in separate statements, which fixes their order; C++ leaves
        // it open between the arguments of one call.
        const float azimuth = kTwoPi * RandomUnitFloat();
        const float elevation = kTwoPi * RandomUnitFloat();
        const float reach = jag_amplitude * RandomUnitFloat();
        jagged[i] = curve[i] + DirectionFromAngles(azimuth, elevation) * reach;
    }
    jagged[0] = start;
    jagged[n] = end;
    // Both v values move by the same amount: the texture jumps along the bolt at a rebuild, while
    // its stretch, uv[3] - uv[1], stays.
    const float slide = RandomUnitFloat();
    uv[1] += slide;
    uv[3] += slide;
    return true;
}

bool CEffectThunder::Update(double dt) {
    if (crossed(elapsed, dt, interval)) static_cast<void>(BuildBolt());  // always true
    return true;
}

bool CEffectThunder::Draw() {
    const int32_t n = segments;
    // After segments is changed, jagged still holds the old shape, so nothing is drawn until
    // BuildBolt has run.
    if (n != built_segments || n < 1) return false;
    // The visible range is cut to 0 .. n: with n = 8, first 3 and last 20 it is 3 .. 8. An empty
    // range draws nothing.
    int32_t from = std::max(0, std::min(first, last));
    int32_t to = std::min(n, last);
    if (to < from) to = from;
    if (from >= to || !device()) return true;
    const float v_step = uv[3] - uv[1];
    for (int32_t i = 0; i <= n; ++i) {
        // v counts from the first visible point, so on a run the texture travels with the moving
        // range.
        g_points[i] = {jagged[i], width, colour, uv[1] + v_step * static_cast<float>(i - from)};
    }
    set_texture(texture);
    device()->SetFVF(kBillboardFVF);
    dunvel::graphic::render_state_guard z(D3DRS_ZENABLE, z_enable);
    draw_ribbon(n + 1, from, to, uv[0], uv[2], tapered != 0, end_colour);
    return true;
}

// ---- the volt ----

CLightningVolt::CLightningVolt(const D3DXVECTOR3& start, const D3DXVECTOR3& middle, const D3DXVECTOR3& end,
                               float width, float jag_amplitude, int32_t segment_count, double lifetime, float interval)
    : CEffectThunder(start, middle, end, width, jag_amplitude, interval), lifetime(lifetime) {
    // The parameter hides the member, hence this->. The count is defaulted in the local copy and
    // stored afterwards.
    bolt_defaults(start, middle, end, width, &this->jag_amplitude, &segment_count);
    segments = segment_count;
    last = segment_count;
    static_cast<void>(BuildBolt());  // always true
}

bool CLightningVolt::Update(double dt) {
    static_cast<void>(CEffectThunder::Update(dt));  // always true
    if (elapsed > lifetime) return false;
    // Loading waits for Update, so a creator can still set a texture or another pass after
    // construction.
    if (!texture) static_cast<void>(LoadEffectTexture(&texture, pass == 6 ? "thunder_10" : "thunder_00"));  // untextured when missing
    const uint8_t alpha = fade_alpha(elapsed, lifetime);
    colour = with_alpha(colour, alpha);
    end_colour = with_alpha(end_colour, alpha);
    // Over the last fifth of its life the bolt keeps its shape while it fades: with a lifetime of
    // 0.7 s, from 0.56 s on.
    if (elapsed > lifetime * 0.8) interval = 0.0;
    return true;
}

// ---- the run ----

CLightningRun::CLightningRun(const D3DXVECTOR3& start, const D3DXVECTOR3& middle, const D3DXVECTOR3& end, float width,
                             float jag_amplitude, int32_t segment_count, double lifetime, float run_length)
    : CEffectThunder(start, middle, end, width, jag_amplitude, kRejagInterval),
      lifetime(lifetime),
      run_length(run_length) {
    bolt_defaults(start, middle, end, width, &this->jag_amplitude, &segment_count);
    segments = segment_count;
}

bool CLightningRun::Update(double dt) {
    if (elapsed > lifetime) return false;
    const int32_t n = segments;
    // f runs from 0 to run_length + 1; the head is at f and the tail run_length behind it, as
    // shares of the curve. With 10 segments, run_length 0.5 and half the lifetime gone, f is 0.75
    // and points 2 .. 7 show. At the end both stand at 10 and nothing is left to draw.
    const double f = elapsed / lifetime * (static_cast<double>(run_length) + 1.0);
    auto point = [n](double x) {
        const double at = std::trunc(x);
        // at == at is false for NaN, which a lifetime of 0 gives at elapsed 0. Clamping precedes
        // the cast, as converting a double beyond the int range is undefined.
        return static_cast<int32_t>(std::clamp(at == at ? at : 0.0, 0.0, static_cast<double>(n)));
    };
    first = point((f - run_length) * n);
    last = point(n * f);
    return CEffectThunder::Update(dt);
}

CLightningRun* CreateLightningRun(const char* name, const D3DXVECTOR3& start, const D3DXVECTOR3& middle,
                                  const D3DXVECTOR3& end, float width, float jag_amplitude, int32_t segment_count,
                                  double lifetime, float run_length) {
    auto* run = new CLightningRun(start, middle, end, width, jag_amplitude, segment_count, lifetime, run_length);
    // Built at once, because the constructor does not do it and Update builds only at an interval
    // boundary.
    static_cast<void>(run->BuildBolt());  // always true
    static_cast<void>(LoadEffectTexture(&run->texture, name));  // untextured when missing
    run->tapered = 1;
    return run;
}

// ---- the ball ----

CThunderBall::CThunderBall(bool variant, double lifetime, const D3DXVECTOR3& centre, float radius, float scale)
    : CEffect(16, 1, 1, 0.0, 1),
      lifetime(lifetime),
      centre(centre),
      radius(radius),
      scale(scale),
      spark_size(radius / 18.0f),
      variant(variant ? 1 : 0) {}

CThunderBall* CreateThunderBall(bool variant, double lifetime, const D3DXVECTOR3& centre, float radius, float scale) {
    return new CThunderBall(variant, lifetime, centre, radius, scale);
}

bool CThunderBall::Update(double dt) {
    const double before = elapsed - dt;
    const double now_steps = std::trunc(elapsed / kBurstInterval), before_steps = std::trunc(before / kBurstInterval);
    // One burst for each 0.015 s boundary passed: from 0.02 to 0.05 the steps go from 1 to 3, so 2
    // bursts. The cap keeps the cast in range after a very long step.
    const int burst_count = now_steps > before_steps ? static_cast<int>(std::min(now_steps - before_steps, 1e4)) : 0;
    // The ball ends after truncate(lifetime × 35) bursts; a target of 0 ends
    // it after its first, which an exact match would never see.
    const double target = std::trunc(lifetime * 35.0);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < burst_count; ++i) {
        // Growth is the fourth root of time over half the lifetime, fast at first: at lifetime 1
        // and before = 0.03125, reach is 0.0625 and growth 0.5.
        const double reach = std::max(0.0, (i * 0.03 + before) / (lifetime * 0.5));
        const float growth = static_cast<float>(std::sqrt(std::sqrt(reach)));
        const float azimuth = kTwoPi * RandomUnitFloat();
        const float elevation = kTwoPi * RandomUnitFloat();
        // spark_size starts as radius / 18, so at growth 1 the tip is radius² / 18 away: 18 for a
        // radius of 18, but 2 for a radius of 6.
        const D3DXVECTOR3 tip = centre + DirectionFromAngles(azimuth, elevation) * (radius * spark_size * growth);
        const float bolt_width = (0.6f + 0.39999998f * RandomUnitFloat()) * spark_size * scale;
        const float amplitude = (1.8f + 0.4000001f * RandomUnitFloat()) * spark_size;
        const auto count = static_cast<int32_t>(5 + dunvel::uniform_int(dunvel::xor128_global(), 0, 2147483647) % 4);
        // The middle lies halfway to the tip, so the bolt is straight before it is jagged. The
        // ball keeps no pointer to it, and the bolt can outlive the ball.
        auto* bolt = new CLightningVolt(centre, (centre + tip) * 0.5f, tip, bolt_width, amplitude, count,
                                        static_cast<double>(0.7f), kRejagInterval);
        bolt->tapered = 1;
        bolt->z_enable = 0;
        if (!variant) static_cast<void>(LoadEffectTexture(&bolt->texture, "thunder_04"));  // the volt loads its own when missing
        if (glow) {
            for (int g = 0; g < 2; ++g) {
                const float half = (0.8f + 1.6000001f * RandomUnitFloat()) * spark_size;
                const double life = 0.5 + 0.3 * EffectRandom();
                const float flight = (1.0f + 16.0f * RandomUnitFloat()) * spark_size;
                const float glow_azimuth = kTwoPi * RandomUnitFloat();
                const float glow_elevation = kTwoPi * RandomUnitFloat();
                const D3DXVECTOR3 target_point = centre + DirectionFromAngles(glow_azimuth, glow_elevation) * flight;
                BillboardParam param;
                SetBillboardParam(&param, centre, D3DXVECTOR2(half, half), variant ? 0xFF6464C8u : 0xFFC86432u, whole,
                                  0.0f);
                auto* spark = new CBillboard(life, param, 5);
                spark->z_enable = 0;
                BillboardTrack& move = spark->tracks[kTrackPosition];
                move.callback = TrackLerp3;
                move.ease = EaseSqrt;
                move.a[0] = target_point.x;
                move.a[1] = target_point.y;
                move.a[2] = target_point.z;
                BillboardTrack& flicker = spark->tracks[kTrackAlpha];
                flicker.callback = TrackFadeInOut;
                flicker.ease = EaseRandomBlink;
                flicker.a[0] = 0.0f;
                flicker.b[0] = 1.0f;
                AddBillboardWithTexture("ball_02", spark);
            }
        }
        ++bursts;
        // Tested inside the loop, so a long step with many bursts still stops at the target. At
        // lifetime 1 that is 35 bursts, reached after about 35 × 0.015 = 0.525 s.
        if (bursts >= target) return false;
    }
    return true;
}

// ---- the beam ----

CEffectBeam::CEffectBeam(D3DCOLOR colour, bool age_fade, double point_lifetime, float width, float scroll_speed)
    : CEffect(5, 1, 1, 0.0, 1),
      colour(colour),
      width(width),
      point_lifetime(point_lifetime),
      scroll_speed(scroll_speed),
      age_fade(age_fade ? 1 : 0) {}

CEffectBeam::~CEffectBeam() {
    if (texture) texture->Release();
    // The beam owns its billboards; deleting an entry already set to null does nothing.
    for (CBillboard* b : billboards) delete b;
}

float CEffectBeam::NextV(const D3DXVECTOR3& point, int index) const {
    // v grows by the u span for every 2 × width of length, so the texture keeps its proportions:
    // width 0.5, span 1 and distance 3 add 3. Needs an index of at least 1 and a width other than
    // 0.
    return v[index - 1] + distance(point, points[index - 1]) * (u_right - u_left) / (2.0f * width);
}

void CEffectBeam::PushPoint(const D3DXVECTOR3& point) {
    if (newest < 0) {
        newest = 0;
        points[0] = point;
        ages[0] = 0.0;
        v[0] = 0.0f;
        expired = 0;
        return;
    }
    if (newest == kBeamPointCount - 1) {
        // A full beam drops its oldest point. These overlapping copies work because the
        // destination starts before the source.
        std::copy(points + 1, points + kBeamPointCount, points);
        std::copy(ages + 1, ages + kBeamPointCount, ages);
        std::copy(v + 1, v + kBeamPointCount, v);
    } else {
        ++newest;
    }
    v[newest] = NextV(point, newest);
    points[newest] = point;
    ages[newest] = 0.0;
}

void CEffectBeam::SetHeadPoint(const D3DXVECTOR3& point) {
    if (newest < 0) return;
    // Moves the head without adding a point: its age stays, and v is computed again for the new
    // length of the last segment.
    points[newest] = point;
    if (newest > 0) v[newest] = NextV(point, newest);
}

void CEffectBeam::AddHeadBillboard(CBillboard* billboard) {
    if (billboard) billboards.push_back(billboard);
}

bool CEffectBeam::Update(double dt) {
    // Stays true without points, so a beam given neither a point nor a billboard ends at its first
    // Update.
    bool all_expired = true;
    for (int i = 0; i <= newest; ++i) {
        if (ages[i] < point_lifetime) {
            ages[i] += dt;
            v[i] += static_cast<float>(scroll_speed * dt);
        }
        all_expired = all_expired && ages[i] >= point_lifetime;
    }
    expired = all_expired ? 1 : 0;
    bool any = false;
    for (CBillboard*& b : billboards) {
        if (!b) continue;
        // The beam calls Update directly, not through step_effect, which would advance elapsed, so
        // the billboards take the beam's.
        b->elapsed = elapsed;
        if (b->Update(dt)) {
            any = true;
        } else {
            delete b;
            b = nullptr;
        }
    }
    // Finished billboards leave null entries until none is alive; Draw skips them.
    if (!any) billboards.clear();
    return !(expired && billboards.empty());
}

bool CEffectBeam::Draw() {
    if (!device()) return true;
    if (newest >= 1) {
        const double lifetime = point_lifetime;
        for (int i = 0; i <= newest; ++i) {
            ribbon_point& r = g_points[i];
            r.position = points[i];
            r.v = v[i];
            if (age_fade) {
                double b;
                // elapsed - age is the time at which the point was laid. During the first lifetime
                // early points are fainter: with lifetime 1, one laid at 0.1 has b = 0.1 and 20 %
                // of the alpha. Later b is the share of life left, so a point fades over its
                // second half.
                if (elapsed < lifetime) b = (elapsed - ages[i]) / lifetime;
                else if (1.0 - ages[i] / lifetime > 0.0) b = 1.0 - ages[i] / lifetime;
                else b = 0.0;
                const double alpha = static_cast<double>(colour >> 24) * std::min(1.0, 2.0 * b);
                r.colour = with_alpha(colour, alpha > 0.0 ? static_cast<uint32_t>(std::min(alpha, 255.0)) : 0u);
                r.width = width;
            } else {
                r.colour = colour;
                // Without age_fade the ribbon thins instead: a quarter through its life a point
                // has 75 % of the width.
                r.width = width * static_cast<float>(std::max(0.0, 1.0 - ages[i] / lifetime));
            }
        }
        set_texture(texture);
        device()->SetFVF(kBillboardFVF);
        dunvel::graphic::render_state_guard z(D3DRS_ZENABLE, z_enable);
        draw_ribbon(newest + 1, 0, newest, u_left, u_right, false, 0);
    }
    if (newest < 0) return true;
    for (CBillboard* b : billboards) {
        if (!b) continue;
        b->position = points[newest];
        static_cast<void>(b->Draw());  // a billboard behind the camera draws nothing
        // The second draw, at three quarters of the size and brighter, makes a bright core. The
        // old size must be put back, or the billboard would shrink at every draw.
        const D3DXVECTOR2 half = b->half_size;
        b->half_size = D3DXVECTOR2(half.x * 0.75f, half.y * 0.75f);
        {
            dunvel::graphic::texture_stage_state_guard bright(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
            static_cast<void>(b->Draw());
        }
        b->half_size = half;
    }
    return true;
}
