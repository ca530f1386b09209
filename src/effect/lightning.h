// Lightning bolts and beam trails: ribbons drawn in screen space along a
// polyline. A bolt (`CEffectThunder`) follows a jagged curve through a
// start, a middle and an end point and is re-jagged at intervals;
// `CLightningVolt` fades one out, a lightning run lets a short piece of a
// bolt travel from start to end, `CThunderBall` throws out many short bolts
// and glow sparks from a centre. `CEffectBeam` is the trail of the recent
// positions of a moving point.
//
// Promises:
//   - Points behind the camera break a ribbon into separate strips rather
//     than being clipped.
//   - Fixed arrays (33 bolt points, 129 beam points) and one static vertex
//     scratch: advancing and drawing allocate nothing.
//   - A missing texture draws the ribbon untextured.
//
// Random draws come from the shared xorshift128 state (effect/easing.h).
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <vector>

class D3DTexture;

constexpr int kBoltPointCount = 33;
constexpr int kBeamPointCount = 129;

class CEffectThunder : public CEffect {
public:
    // Pass 5, layer 1 (2 under the inherit-layer flag), draw mask 1,
    // registered; nothing built and the draw range empty until the creator
    // sets the segment count, builds and sets the range.
    CEffectThunder(const D3DXVECTOR3& start, const D3DXVECTOR3& middle, const D3DXVECTOR3& end, float width,
                   float jag_amplitude, float interval);
    ~CEffectThunder() override;

    // Clamps the segment count to 1 .. 32; rebuilds the curve (two quadratic
    // pieces meeting at the middle) only when that count changed; jags every
    // inner point by a random offset of up to the amplitude and slides the
    // texture window down by a random amount. True.
    bool BuildBolt();
    // Re-jags at each crossed multiple of the interval (none for 0). True.
    bool Update(double dt) override;
    // False while nothing is built; otherwise draws points first .. last.
    bool Draw() override;

    int32_t built_segments = -1;
    D3DXVECTOR3 curve[kBoltPointCount];
    D3DXVECTOR3 jagged[kBoltPointCount];
    D3DTexture* texture = nullptr;
    D3DXVECTOR3 start, middle, end;
    float width;
    float jag_amplitude;
    int32_t segments = 0;
    double interval;
    D3DCOLOR colour = 0xFFFFA0FFu;
    float uv[4] = {0.0f, 0.0f, 0.25f, 0.25f};  // uLeft, vTop, uRight, vBottom
    int32_t first = 0, last = 0;               // the draw range, in points
    uint8_t tapered = 0;                       // the range's end points shrink to a point
    D3DCOLOR end_colour = 0xFF603EFAu;
    uint8_t z_enable = 1;
};

class CLightningVolt : public CEffectThunder {
public:
    // A jag amplitude of 0 becomes L·width / 10 and a segment count of 0
    // becomes truncate(L / width / 5) (1 for a width of 0 or less), L the
    // length start-middle-end; draws every segment; built at once.
    CLightningVolt(const D3DXVECTOR3& start, const D3DXVECTOR3& middle, const D3DXVECTOR3& end, float width,
                   float jag_amplitude, int32_t segment_count, double lifetime, float interval);
    // Fades out over the lifetime ("thunder_10" in pass 6, else "thunder_00"
    // when it has no texture), stops re-jagging after 80 % of it and ends
    // once past it.
    bool Update(double dt) override;

    double lifetime;
};

class CLightningRun : public CEffectThunder {
public:
    CLightningRun(const D3DXVECTOR3& start, const D3DXVECTOR3& middle, const D3DXVECTOR3& end, float width,
                  float jag_amplitude, int32_t segment_count, double lifetime, float run_length);
    // A piece run length × n segments long travels from start to end over
    // the lifetime; ends once past it.
    bool Update(double dt) override;

    double lifetime;
    float run_length;
};

// A lightning run with the texture `name` and tapered ends, built.
CLightningRun* CreateLightningRun(const char* name, const D3DXVECTOR3& start, const D3DXVECTOR3& middle,
                                  const D3DXVECTOR3& end, float width, float jag_amplitude, int32_t segment_count,
                                  double lifetime, float run_length);

class CThunderBall : public CEffect {
public:
    CThunderBall(bool variant, double lifetime, const D3DXVECTOR3& centre, float radius, float scale);
    // One burst of a bolt and two glow sparks per 0.015 s crossed; ends once
    // truncate(lifetime × 35) bursts were thrown.
    bool Update(double dt) override;

    double lifetime;
    D3DXVECTOR3 centre;
    float radius;
    float scale;
    float spark_size;
    int32_t bursts = 0;
    int32_t glow = 1;
    uint8_t variant;
};

// Pass 16, draw mask 1, registered. The variant swaps the bolts' orange
// texture and glow for blue ones.
CThunderBall* CreateThunderBall(bool variant, double lifetime, const D3DXVECTOR3& centre, float radius, float scale);

class CEffectBeam : public CEffect {
public:
    // Pass 5, layer 1 (2 under the inherit-layer flag), draw mask 1, registered.
    CEffectBeam(D3DCOLOR colour, bool age_fade, double point_lifetime, float width, float scroll_speed);
    // Releases the texture and deletes the attached billboards.
    ~CEffectBeam() override;

    // Adds the newest point; with 129 held the oldest is dropped.
    void PushPoint(const D3DXVECTOR3& point);
    // Moves the newest point (nothing while empty).
    void SetHeadPoint(const D3DXVECTOR3& point);
    // Takes the billboard over: it is advanced with the beam's elapsed time,
    // drawn at the newest point and deleted once its own update ends it (or
    // with the beam). A null billboard is ignored.
    void AddHeadBillboard(CBillboard* billboard);
    // Whether an attached billboard is still alive.
    bool HasHeadBillboards() const { return !billboards.empty(); }
    // Every point has aged out (set by Update).
    bool IsFinished() const { return expired != 0; }
    // Ages the points and scrolls their v; advances the attached billboards.
    // False once every point aged out and no billboard is left.
    bool Update(double dt) override;
    // The ribbon, then each attached billboard at the newest point twice:
    // as it is, and brightened four times at three quarters of its size.
    bool Draw() override;

    uint8_t expired = 0;
    int32_t newest = -1;
    double ages[kBeamPointCount] = {};
    D3DXVECTOR3 points[kBeamPointCount];
    D3DCOLOR colour;
    float v[kBeamPointCount] = {};
    std::vector<CBillboard*> billboards;
    D3DTexture* texture = nullptr;
    float u_left = 0.0f;
    float u_right = 1.0f;
    float width;
    double point_lifetime;
    float scroll_speed;
    uint8_t age_fade;
    uint8_t z_enable = 1;

private:
    float NextV(const D3DXVECTOR3& point, int index) const;
};
