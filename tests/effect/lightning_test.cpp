// Bolts, volts, runs, thunder balls and beams on the null device: the curve
// and its jags, the defaults from the bolt's length, the travelling window
// of a run, the burst count of a ball, the beam's trail of points, the
// ribbon strips split at points behind the camera, and frames that
// allocate nothing.
#include "billboard_fixture.h"

#include "effect/easing.h"
#include "effect/lightning.h"
#include "engine/xorshift.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {
// Both are initialised at compile time, so the replaced operator new can use them even when it is
// called before main by the set-up of other globals. They are atomic because any thread may
// allocate.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

// Counts allocations while a test asks for it; otherwise plain malloc.
// The replacement pair allocates with malloc and frees with free; the
// compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    // Relaxed order is enough, as the number is only read by the thread that does the counted
    // work. The standard array form of new calls this one, so arrays are counted too.
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
    // asked for.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The no-throw form too: a sanitizer's own would otherwise hand out blocks
// that the delete above frees with free.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    // Returns null on failure, as the no-throw form must, where the form above throws.
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace effecttest {
namespace {

using platform::d3d9::draw_record_t;

// Starts every test from the same random state, so jags do not depend on which tests ran before,
// and gives the earlier state back at the end for the tests that follow.
class Lightning : public billboard_test {
protected:
    void SetUp() override {
        billboard_test::SetUp();
        saved_ = dunvel::xor128_global();
        dunvel::xor128_global() = dunvel::xor128_engine{};
    }
    void TearDown() override {
        dunvel::xor128_global() = saved_;
        billboard_test::TearDown();
    }

    // Views the recorded bytes of a draw as vertices. The pointer leads into the record itself, so
    // the record must be kept alive while it is used.
    static const BillboardVertex* vertices(const draw_record_t& d) {
        return reinterpret_cast<const BillboardVertex*>(d.vertices.data());
    }

    dunvel::xor128_engine saved_;
};

float distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

TEST_F(Lightning, DirectionFromAnglesTakesTheAzimuthFirst) {
    struct Case {
        float azimuth, elevation;
        D3DXVECTOR3 expected;
    };
    // The expected values follow x = cos e cos a, y = sin e, z = cos e sin a. The last case, half
    // a turn and 45 degrees up, gives (-0.707, 0.707, 0).
    const Case cases[] = {{0.0f, 0.0f, {1, 0, 0}},
                          {1.5707964f, 0.0f, {0, 0, 1}},
                          {0.0f, 1.5707964f, {0, 1, 0}},
                          {3.1415927f, 0.7853982f, {-0.70710677f, 0.70710677f, 0}}};
    for (const Case& c : cases) {
        const D3DXVECTOR3 d = DirectionFromAngles(c.azimuth, c.elevation);
        EXPECT_NEAR(d.x, c.expected.x, 1e-6f) << c.azimuth << " " << c.elevation;
        EXPECT_NEAR(d.y, c.expected.y, 1e-6f) << c.azimuth << " " << c.elevation;
        EXPECT_NEAR(d.z, c.expected.z, 1e-6f) << c.azimuth << " " << c.elevation;
    }
}

TEST_F(Lightning, AVoltTakesItsAmplitudeAndCountFromItsLengthAndWidth) {
    const D3DXVECTOR3 a(0, 0, 0), m(4, 3, 0), b(4, 8, 0);  // 5 + 5 units
    // An amplitude and a count of 0 ask for the defaults. With a length of 10 and a width of 2
    // these are 2 and a single segment, already built by the constructor.
    auto* volt = new CLightningVolt(a, m, b, 2.0f, 0.0f, 0, 1.0, 0.0f);
    EXPECT_EQ(volt->jag_amplitude, 2.0f);
    EXPECT_EQ(volt->segments, 1);
    EXPECT_EQ(volt->last, 1);
    EXPECT_EQ(volt->built_segments, 1);

    auto* many = new CLightningVolt(a, m, b, 2.0f, 0.5f, 50, 1.0, 0.0f);
    EXPECT_EQ(many->jag_amplitude, 0.5f);
    // A count of 50 is cut to the limit of 32 for building, while a given amplitude is kept as it
    // is.
    EXPECT_EQ(many->segments, 32);
    EXPECT_EQ(many->last, 50) << "the draw range is clamped when drawn";

    // A width of 0 would divide by zero: one segment (and no jag).
    auto* thin = new CLightningVolt(a, m, b, 0.0f, 0.0f, 0, 1.0, 0.0f);
    EXPECT_EQ(thin->segments, 1);
    EXPECT_EQ(thin->jag_amplitude, 0.0f);
    auto* negative = new CLightningVolt(a, m, b, -1.0f, 1.0f, 0, 1.0, 0.0f);
    EXPECT_EQ(negative->segments, 1);
    EXPECT_EQ(EffectPassCount(5), 4);
}

TEST_F(Lightning, TheCurveRunsThroughTheMiddleAndJagsStayWithinTheAmplitude) {
    const D3DXVECTOR3 a(0, 0, 0), m(4, 4, 0), b(8, 0, 0);
    auto* bolt = new CEffectThunder(a, m, b, 1.0f, 0.5f, 0.0f);
    // Four segments make five points, with the middle one at index 2 on the bend of the curve.
    bolt->segments = 4;
    ASSERT_TRUE(bolt->BuildBolt());
    // f 0.25 on the first piece, s 0.5: P/4 + K/2 + M/4 with K = M - (B - A)/4 = (2, 4, 0).
    const D3DXVECTOR3 expected[5] = {{0, 0, 0}, {2, 3, 0}, {4, 4, 0}, {6, 3, 0}, {8, 0, 0}};
    for (int i = 0; i <= 4; ++i) {
        EXPECT_NEAR(bolt->curve[i].x, expected[i].x, 1e-6f) << i;
        EXPECT_NEAR(bolt->curve[i].y, expected[i].y, 1e-6f) << i;
        EXPECT_LE(distance(bolt->jagged[i], bolt->curve[i]), 0.5f + 1e-6f) << i;
    }
    // The two ends are never jagged, so a bolt stays attached to what it connects; only the points
    // between them move.
    EXPECT_EQ(bolt->jagged[0], a);
    EXPECT_EQ(bolt->jagged[4], b);
    EXPECT_NE(bolt->jagged[2], bolt->curve[2]);
    const float v_top = bolt->uv[1];
    EXPECT_GT(v_top, 0.0f) << "the texture window slid";
    // Each build slides the window along v, but its height stays a quarter of the picture.
    EXPECT_EQ(bolt->uv[3] - v_top, 0.25f);

    // The same count again keeps the curve (even with a moved end) and only re-jags.
    const D3DXVECTOR3 kept = bolt->curve[1];
    const D3DXVECTOR3 before = bolt->jagged[1];
    // The curve is cached by its segment count. A moved end therefore shows only in the last
    // jagged point until the count changes, while the points between keep following the old curve.
    bolt->end = D3DXVECTOR3(100, 0, 0);
    ASSERT_TRUE(bolt->BuildBolt());
    EXPECT_EQ(bolt->curve[1], kept);
    EXPECT_NE(bolt->jagged[1], before);
    EXPECT_EQ(bolt->jagged[4], D3DXVECTOR3(100, 0, 0));
}

TEST_F(Lightning, ABoltRejagsAtEachIntervalAndDrawsNothingUnbuilt) {
    auto* bolt = new CEffectThunder(D3DXVECTOR3(-2, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(2, 0, 0), 0.2f, 0.3f, 0.1f);
    // Draw refuses whenever the built count differs from segments: here nothing is built yet, and
    // at the end of the test 9 are asked for with 8 built.
    EXPECT_FALSE(bolt->Draw()) << "nothing built";
    bolt->segments = 8;
    bolt->BuildBolt();
    const D3DXVECTOR3 first = bolt->jagged[3];
    UpdateAllEffects(0.0);
    // Elapsed is 0.05 here and 0.11 after the next step. Only a step that passes a multiple of the
    // interval moves the jags.
    UpdateAllEffects(0.05);
    EXPECT_EQ(bolt->jagged[3], first);
    UpdateAllEffects(0.06);  // 0.11 crosses 0.1
    EXPECT_NE(bolt->jagged[3], first);
    // The draw range starts empty: built but nothing to draw.
    backend().log.clear();
    // An empty range counts as success, unlike an unbuilt bolt, although no draw reaches the
    // device.
    EXPECT_TRUE(bolt->Draw());
    EXPECT_TRUE(take_draws().empty());
    bolt->last = 8;
    EXPECT_EQ(frame(0.0).size(), 1u);
    bolt->segments = 9;  // not built for 9
    EXPECT_FALSE(bolt->Draw());
}

TEST_F(Lightning, ARunShowsAWindowTravellingFromStartToEnd) {
    CLightningRun* run = CreateLightningRun("missing", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(16, 0, 0),
                                            D3DXVECTOR3(32, 0, 0), 0.2f, 0.1f, 32, 1.0, 0.25f);
    EXPECT_EQ(run->tapered, 1);
    EXPECT_EQ(run->built_segments, 32);
    struct Step {
        double dt;
        int first, last;
    };
    // f = elapsed × 1.25: first = trunc((f - 0.25)·32), last = trunc(32 f).
    const Step steps[] = {{0.0, 0, 0}, {0.1, 0, 4}, {0.4, 12, 20}, {0.5, 32, 32}};
    for (const Step& s : steps) {
        UpdateAllEffects(s.dt);
        EXPECT_EQ(run->first, s.first) << run->elapsed;
        EXPECT_EQ(run->last, s.last) << run->elapsed;
    }
    // At exactly 1.0 s the run is still in the table; only passing its lifetime ends it.
    UpdateAllEffects(0.01);
    EXPECT_EQ(EffectPassCount(5), 0) << "ended past its lifetime";
}

TEST_F(Lightning, AVoltFadesStopsRejaggingAndEnds) {
    auto* volt = new CLightningVolt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), 0.2f, 0.3f, 4,
                                    1.0, 0.05f);
    UpdateAllEffects(0.0);
    EXPECT_EQ(volt->colour, 0xFFFFA0FFu);
    UpdateAllEffects(0.5);
    // Half of the lifetime leaves half of 255, cut to 127. The end colour fades by the same alpha
    // and keeps its own red, green and blue.
    EXPECT_EQ(volt->colour >> 24, 127u);
    EXPECT_EQ(volt->end_colour, 0x7F603EFAu);
    // The interval was given as a float and widened, so it must be compared with double{0.05f},
    // which is not the same number as 0.05.
    EXPECT_EQ(volt->interval, double{0.05f});
    // Brings elapsed to 0.85 of a lifetime of 1 s, beyond the 80 % mark.
    UpdateAllEffects(0.35);
    EXPECT_EQ(volt->interval, 0.0) << "no more re-jagging after 80 %";
    UpdateAllEffects(0.15);
    EXPECT_EQ(EffectPassCount(5), 1) << "elapsed 1.0 has not passed the lifetime";
    UpdateAllEffects(0.01);
    EXPECT_EQ(EffectPassCount(5), 0);
}

TEST_F(Lightning, ABallThrowsABurstPerCrossingAndEndsOnItsCount) {
    CThunderBall* ball = CreateThunderBall(false, 1.0, D3DXVECTOR3(0, 0, 0), 18.0f, 1.0f);
    EXPECT_EQ(ball->pass, 16);
    EXPECT_EQ(ball->spark_size, 1.0f);
    UpdateAllEffects(0.0);
    EXPECT_EQ(ball->bursts, 0);
    UpdateAllEffects(0.01);
    EXPECT_EQ(ball->bursts, 0) << "no 0.015 s boundary crossed";
    // One long frame makes up for every boundary it passes: 0.015, 0.03, 0.045 and 0.06 s.
    UpdateAllEffects(0.05);  // 0.06: four boundaries
    EXPECT_EQ(ball->bursts, 4);
    auto volts = [] {
        int n = 0;
        // The cast gives null for effects of other types, so the comparison adds 1 for volts
        // alone.
        for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<CLightningVolt*>(e) != nullptr;
        return n;
    };
    EXPECT_EQ(volts(), 4) << "one volt a burst";
    ASSERT_NE(GetBillboardBatcher(5), nullptr);
    EXPECT_EQ(GetBillboardBatcher(5)->billboards.size(), 8u) << "two glow sparks a burst";
    // truncate(1.0 × 35) bursts, then it ends.
    while (EffectPassCount(16) == 1 && ball->elapsed < 2.0) UpdateAllEffects(0.015);
    EXPECT_EQ(EffectPassCount(16), 0);
}

TEST_F(Lightning, ABallWithATargetOfZeroEndsAfterItsFirstBurst) {
    int destroyed = 0;
    // 0.02 × 35 is 0.7, which is cut to a target of 0. The end is tested only after a burst, so a
    // ball that has not yet thrown one lives on even though its target is already met.
    CThunderBall* ball = CreateThunderBall(true, 0.02, D3DXVECTOR3(0, 0, 0), 9.0f, 1.0f);
    UpdateAllEffects(0.0);
    EXPECT_EQ(EffectPassCount(16), 1);
    EXPECT_TRUE(ball->Update(0.0)) << "no burst: it lives on";
    // Passes the boundary at 0.015 s: one burst is thrown, and the ball leaves the table in the
    // same step while its volt remains.
    UpdateAllEffects(0.016);
    EXPECT_EQ(EffectPassCount(16), 0);
    int volts = 0;
    for (CEffect* e : GetEffectTable().entries) volts += dynamic_cast<CLightningVolt*>(e) != nullptr;
    EXPECT_EQ(volts, 1) << "its one bolt";
    static_cast<void>(destroyed);
}

TEST_F(Lightning, TheBeamKeepsTheNewest129PointsWithTheirV) {
    auto* beam = new CEffectBeam(0xFFFFFFFFu, false, 1.0, 0.5f, 0.0f);
    beam->SetHeadPoint(D3DXVECTOR3(5, 5, 5));
    // An index of -1 stands for an empty trail, and moving the head does not add a first point.
    EXPECT_EQ(beam->newest, -1) << "nothing to move while empty";
    // Fills the trail exactly, so the next push is the first that has to drop a point.
    for (int i = 0; i < 129; ++i) beam->PushPoint(D3DXVECTOR3(float(i), 0, 0));
    EXPECT_EQ(beam->newest, 128);
    EXPECT_EQ(beam->v[0], 0.0f);
    EXPECT_EQ(beam->v[1], 1.0f) << "one unit over twice the width, times the u span";
    beam->PushPoint(D3DXVECTOR3(129, 0, 0));
    EXPECT_EQ(beam->newest, 128);
    // The oldest point fell out and the rest moved down by one, so newest stays at 128. The v
    // values move with their points and keep counting up, which keeps the texture from jumping
    // along the trail.
    EXPECT_EQ(beam->points[0], D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(beam->points[128], D3DXVECTOR3(129, 0, 0));
    EXPECT_EQ(beam->v[128], 129.0f);
    beam->SetHeadPoint(D3DXVECTOR3(128, 2, 0));
    // The head's v is worked out again from the point before it: (128, 0, 0) has v 128 and lies 2
    // units away, giving 130.
    EXPECT_EQ(beam->v[128], 130.0f);
}

TEST_F(Lightning, ABeamEndsOnceItsPointsAgedOutAndItsBillboardsAreGone) {
    auto* beam = new CEffectBeam(0xFFFFFFFFu, true, 0.5, 0.5f, 2.0f);
    beam->PushPoint(D3DXVECTOR3(0, 0, 0));
    beam->PushPoint(D3DXVECTOR3(1, 0, 0));
    auto* head = new CBillboard(1.0, param_at(0, 0, 0), 5);
    // Pushed into the beam's own list, the billboard is stepped with the beam and keeps it alive
    // beyond its points.
    beam->billboards.push_back(head);
    UpdateAllEffects(0.0);
    UpdateAllEffects(0.3);
    EXPECT_EQ(beam->v[0], 0.6f) << "scrolled by speed × dt";
    UpdateAllEffects(0.3);
    // The points are 0.6 s old, beyond their 0.5 s, but the head has a lifetime of 1 s. The beam
    // is marked as expired and stays until the head has gone too.
    EXPECT_EQ(beam->expired, 1);
    EXPECT_EQ(EffectPassCount(5), 1) << "the head billboard still lives";
    EXPECT_EQ(head->elapsed, 0.6);
    UpdateAllEffects(0.5);
    EXPECT_EQ(EffectPassCount(5), 0);

    // Without billboards, the beam ends with its points.
    auto* plain = new CEffectBeam(0xFFFFFFFFu, false, 0.5, 0.5f, 0.0f);
    plain->PushPoint(D3DXVECTOR3(0, 0, 0));
    UpdateAllEffects(0.0);
    UpdateAllEffects(0.25);
    EXPECT_EQ(EffectPassCount(5), 1);
    // 0.25 s is exact in binary, so the age is exactly 0.5 here. A point goes as soon as it
    // reaches its lifetime, whereas a volt must pass its own.
    UpdateAllEffects(0.25);
    EXPECT_EQ(EffectPassCount(5), 0);
}

TEST_F(Lightning, RibbonsSplitAtPointsBehindTheCameraAndTaperTheirEnds) {
    // The camera stands at z = -10: the middle point is behind it.
    auto* beam = new CEffectBeam(0xFF00FF00u, false, 10.0, 0.5f, 0.0f);
    const D3DXVECTOR3 trail[5] = {{-2, 0, 0}, {-1, 0, 0}, {0, 0, -30}, {1, 0, 0}, {2, 0, 0}};
    for (const D3DXVECTOR3& p : trail) beam->PushPoint(p);
    UpdateAllEffects(0.0);
    std::vector<draw_record_t> draws = frame(0.0);
    // The point behind the camera is left out and cuts the trail in two. Each half has two points,
    // so four vertices and two triangles.
    ASSERT_EQ(draws.size(), 2u);
    for (const draw_record_t& d : draws) {
        EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(d.primitive_count, 2u);
        EXPECT_EQ(d.stride, 32u);
        EXPECT_EQ(d.state->fvf, 452u);
    }
    // Across the ribbon: the two vertices of a point straddle it vertically.
    const BillboardVertex* v = vertices(draws[0]);
    EXPECT_EQ(v[0].x, v[1].x);
    EXPECT_GT(v[0].y, v[1].y);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(v[0].diffuse, 0xFF00FF00u);
    EXPECT_EQ(frame(0.0).size(), 2u);
    // Deleting the beam also takes its strips out of later frames, so the volt's strip is the only
    // draw below.
    delete beam;

    auto* volt = new CLightningVolt(D3DXVECTOR3(-2, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 0, 0), 0.3f, 0.2f, 4,
                                    1.0, 0.0f);
    volt->tapered = 1;
    volt->z_enable = 0;
    UpdateAllEffects(0.0);
    draws = frame(0.0);
    ASSERT_EQ(draws.size(), 1u);
    // Four segments have five points and ten vertices, which make eight triangles. The end points
    // are therefore vertices 0 and 1, and 8 and 9.
    EXPECT_EQ(draws[0].primitive_count, 8u);
    EXPECT_EQ(draws[0].state->render[D3DRS_ZENABLE], 0u);
    const BillboardVertex* bolt = vertices(draws[0]);
    for (int end : {0, 8}) {
        EXPECT_EQ(bolt[end].x, bolt[end + 1].x) << "a tapered end is one point";
        EXPECT_EQ(bolt[end].y, bolt[end + 1].y);
        EXPECT_EQ(bolt[end].diffuse, 0xFF603EFAu);
        // Both vertices of a tapered end take the middle of the window, which spans 0 to 0.25 in
        // u.
        EXPECT_EQ(bolt[end].u, 0.125f);
    }
    EXPECT_NE(bolt[2].y, bolt[3].y);
    EXPECT_EQ(bolt[2].diffuse, 0xFFFFA0FFu);
    EXPECT_EQ(bolt[2].v - bolt[0].v, 0.25f) << "v steps by the window's height a point";
    EXPECT_EQ(device()->GetRenderState(D3DRS_ZENABLE, nullptr), D3DERR_INVALIDCALL);
    // Starts at 0 so that the check passes only if the device really reports the depth test as on.
    // The volt switched it off for its own draw alone.
    DWORD z = 0;
    device()->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, 1u) << "the depth test is back";
}

TEST_F(Lightning, AnAgeFadedBeamFadesItsTailAndAHeadBillboardDrawsTwice) {
    auto* beam = new CEffectBeam(0xC0FFFFFFu, true, 1.0, 0.5f, 0.0f);
    for (int i = 0; i < 3; ++i) beam->PushPoint(D3DXVECTOR3(float(i) - 1.0f, 0, 0));
    beam->billboards.push_back(new CBillboard(5.0, param_at(0, 0, 0), 5));
    // Ages are set by hand, and the step of 0 that follows does not add to them. With a lifetime
    // of 1 s the three points have B = 0.25, 0.75 and 1.
    beam->ages[0] = 0.75;  // older points
    beam->ages[1] = 0.25;
    UpdateAllEffects(0.0);
    beam->elapsed = 2.0;  // past the point lifetime: B = 1 - age / lifetime
    // Draw is called directly here rather than through a pass, so the view has to be refreshed
    // first.
    RefreshEffectView();
    backend().log.clear();
    ASSERT_TRUE(beam->Draw());
    const std::vector<draw_record_t> draws = take_draws();
    ASSERT_EQ(draws.size(), 3u);
    const BillboardVertex* v = vertices(draws[0]);
    EXPECT_EQ(v[0].diffuse >> 24, 96u) << "B = 0.25: 192 × 0.5";
    EXPECT_EQ(v[2].diffuse >> 24, 192u) << "B = 0.75: full";
    EXPECT_EQ(draws[1].state->stage[0][D3DTSS_COLOROP], DWORD{D3DTOP_MODULATE});
    EXPECT_EQ(draws[2].state->stage[0][D3DTSS_COLOROP], DWORD{D3DTOP_MODULATE4X});
    const BillboardVertex* plain = vertices(draws[1]);
    const BillboardVertex* bright = vertices(draws[2]);
    // The second, brighter draw of the head is three quarters of the size of the first. It shrinks
    // the billboard's half_size for that draw and must put it back, or the head would get smaller
    // with every frame.
    EXPECT_NEAR((bright[1].x - bright[0].x) / (plain[1].x - plain[0].x), 0.75f, 1e-5f);
    EXPECT_EQ(beam->billboards[0]->half_size.x, 0.5f) << "its size is back";
    // Vertices 4 and 5 belong to the third and newest point of the ribbon, and their middle is
    // where the head must be centred.
    EXPECT_NEAR((plain[0].x + plain[1].x) / 2, v[4].x / 2 + v[5].x / 2, 1e-3f) << "drawn at the newest point";
    DWORD op = 0;
    device()->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, DWORD{D3DTOP_MODULATE});

    // Without age fade the width narrows with age instead.
    beam->age_fade = 0;
    backend().log.clear();
    beam->Draw();
    const std::vector<draw_record_t> narrowed = take_draws();
    ASSERT_FALSE(narrowed.empty());
    const BillboardVertex* narrow = vertices(narrowed[0]);
    EXPECT_EQ(narrow[0].diffuse, 0xC0FFFFFFu);
    const float tail = narrow[0].y - narrow[1].y, middle = narrow[2].y - narrow[3].y;
    // Width follows B now: 0.25 at the tail against 0.75 at the middle, a third. Both points are
    // equally deep in the view, so perspective does not disturb the ratio.
    EXPECT_NEAR(tail / middle, 0.25f / 0.75f, 1e-4f);
}

// Draws nothing and allocates nothing.
class silent_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    // Only counts, so the test can prove that the quiet frames really drew something.
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override { ++draws; }
    size_t draws = 0;
};

TEST_F(Lightning, FramesOfBoltsAndABeamAllocateNothingAfterTheFirst) {
    // A device whose backend keeps no log, so that only the effects' own
    // allocations count.
    auto owned = std::make_unique<silent_backend>();
    // The device takes over the backend, so this plain pointer is good only until the device is
    // released.
    silent_backend* silent = owned.get();
    IDirect3DDevice9* quiet = platform::d3d9::create_device(1280, 720, std::move(owned));
    IDirect3DDevice9* saved = dunvel::graphic_services::d3d().device;
    dunvel::graphic_services::d3d().device = quiet;
    for (int i = 0; i < 10; ++i) {
        // An interval of 0.03 s is less than two frames, so re-jagging also happens many times
        // while allocations are counted.
        auto* bolt = new CEffectThunder(D3DXVECTOR3(float(i), -3, 0), D3DXVECTOR3(float(i) + 0.5f, 0, 0),
                                        D3DXVECTOR3(float(i), 3, 0), 0.2f, 0.3f, 0.03f);
        bolt->segments = 12;
        bolt->last = 12;
        bolt->tapered = 1;
        bolt->BuildBolt();
    }
    // Points live for 10 s and the test runs for less than 2 s, so none expires. Two points and 99
    // more also stay below the 129 a beam can hold.
    auto* beam = new CEffectBeam(0xFFFFFFFFu, true, 10.0, 0.3f, 1.0f);
    beam->PushPoint(D3DXVECTOR3(0, 0, 0));
    // The first frame through the pass drawer; then the effects' own steps
    // and draws (the pass drawer's state guards are not the effects' cost).
    beam->PushPoint(D3DXVECTOR3(4, 0, 0));
    // Buffers that grow on first use do so in this frame, before the counting begins.
    UpdateAllEffects(1.0 / 60.0);
    DrawEffectPass(5, 0xFFFFFFFFu);
    auto step = [&](int i) {
        beam->PushPoint(D3DXVECTOR3(std::cos(i * 0.1f) * 4.0f, std::sin(i * 0.1f) * 4.0f, 0.0f));
        UpdateAllEffects(1.0 / 60.0);
        RefreshEffectView();
        DrawAllEffects(static_cast<int32_t>(GetEffectTable().entries.size()));
    };
    // Reset before counting starts, and counting stops before the first check, because GoogleTest
    // may allocate memory itself.
    g_allocations = 0;
    g_counting = true;
    for (int i = 1; i < 100; ++i) step(i);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    // Ten bolts and one beam must each have drawn at least once in each of the 99 frames.
    EXPECT_GE(silent->draws, 99u * 11u);
    // The effects go while the quiet device is still in place; then the saved device is put back,
    // and only after that is the quiet one released.
    ReleaseAllEffects();
    dunvel::graphic_services::d3d().device = saved;
    quiet->Release();
}

}  // namespace
}  // namespace effecttest
