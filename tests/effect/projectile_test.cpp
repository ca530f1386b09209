// Thrown and shot projectiles: the two-half path, the straight glowing
// arrow, the heading at and past the end, the whole half-turns of spin, the
// trail batches of the glowing arrow, the arrival bursts, the start sounds,
// the drawing states, a missing mesh, and flights that do not move or take
// no time; and every creator of this share at 60 and 15 frames a second.
#include "impact_harness.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/crush.h"
#include "effect/skills/projectile.h"
#include "effect/skills/skill_creators.h"
#include "effect/tracks.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "support/effect_creator_recorder.h"

#include <cmath>
#include <filesystem>

namespace effecttest {
namespace {

using efEffect::CProjectile;

// Flies projectiles with chosen frame lengths and reads their path, heading and world matrix, the
// pieces and sounds they make and the draw calls they issue. An update of 0 comes first, so that a
// projectile's first run happens at its start; later updates move it on. Kinds 2 and 7 are deleted
// on arrival and the others rest for a while, so a pointer stays good only as long as its kind is
// known to be live. Bursts are checked through a recorder of creator calls, not through the
// effects themselves.
void expect_near(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// The world matrix applied to a point of the model.
D3DXVECTOR3 placed(const CProjectile* p, const D3DXVECTOR3& model_point = D3DXVECTOR3(0, 0, 0)) {
    // The default point is the model's origin. For kinds drawn with a lead this lies ahead of the
    // path point, so it is not the path position itself.
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &model_point, &p->world);
    return out;
}

// With row vectors, row r is the direction in which the model's axis r points in the world.
D3DXVECTOR3 row(const D3DXMATRIX& m, int r) { return D3DXVECTOR3(m.m[r][0], m.m[r][1], m.m[r][2]); }

class Projectile : public impact_harness {};

TEST_F(Projectile, TheTwoHalvesRunThroughTheMiddlePointAtHalfTime) {
    // A picture kind has no lead: its placement is the path point.
    auto* p = new CProjectile(6, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 4, 0), D3DXVECTOR3(10, 0, 0), 1.0f, 1.0);
    expect_near(p->PathPoint(0.0), D3DXVECTOR3(0, 0, 0));
    // A quarter of the way through the flight is halfway through the first half: x is half of 5,
    // but the height is already 3 of 4, as on a parabola that is level at the middle point.
    expect_near(p->PathPoint(0.25), D3DXVECTOR3(2.5f, 3, 0));
    expect_near(p->PathPoint(0.5), D3DXVECTOR3(5, 4, 0));
    expect_near(p->PathPoint(0.75), D3DXVECTOR3(7.5f, 3, 0));
    expect_near(p->PathPoint(1.0), D3DXVECTOR3(10, 0, 0));
    // Through the frame step: u 0, 0.5 and 1.
    UpdateAllEffects(0.0);
    expect_near(placed(p), D3DXVECTOR3(0, 0, 0));
    // Half of the 1.0 s flight in one frame lands exactly on the middle point.
    UpdateAllEffects(0.5);
    expect_near(placed(p), D3DXVECTOR3(5, 4, 0));
    // The tangent at the top is level; the forward difference already
    // heads a little down.
    EXPECT_GT(p->heading.x, 0.99f);
    EXPECT_LT(p->heading.y, 0.0f);
    UpdateAllEffects(0.5);
    expect_near(placed(p), D3DXVECTOR3(10, 0, 0));
}

TEST_F(Projectile, AGlowingArrowFliesStraightAtConstantSpeed) {
    efEffect::CreateGlowingArrow(D3DXVECTOR3(-4, 1, 2), D3DXVECTOR3(8, 1, -3), 2.0f, 0.5);
    ASSERT_EQ(live<CProjectile>().size(), 1u);
    CProjectile* arrow = live<CProjectile>()[0];
    EXPECT_EQ(arrow->kind, 1);
    EXPECT_EQ(arrow->pass, 5);
    // The size argument of 2.0 is expected to give a scale of 3.0, and the glow's half size is 1.5
    // times that again.
    EXPECT_EQ(arrow->scale, 3.0f);
    ASSERT_NE(arrow->picture, nullptr);
    EXPECT_EQ(arrow->picture->half_size, D3DXVECTOR2(4.5f, 4.5f));
    // A tenth of the whole way, (1.2, 0, -0.5). Eleven evenly spaced points show both the straight
    // line and the constant speed.
    const D3DXVECTOR3 step = (D3DXVECTOR3(8, 1, -3) - D3DXVECTOR3(-4, 1, 2)) / 10.0f;
    for (int i = 0; i <= 10; ++i) {
        expect_near(arrow->PathPoint(i / 10.0), D3DXVECTOR3(-4, 1, 2) + step * static_cast<float>(i), 1e-4f);
    }
    // The way is (12, 0, -5), whose length is 13.
    D3DXVECTOR3 way = D3DXVECTOR3(12, 0, -5) / 13.0f;
    UpdateAllEffects(0.0);
    // Eight frames are about 0.13 s, well inside the 0.5 s flight.
    for (int i = 0; i < 8; ++i) {
        UpdateAllEffects(1.0 / 60.0);
        expect_near(arrow->heading, way);
    }
}

TEST_F(Projectile, TheHeadingHoldsWhileTheMissileRestsAtTheEnd) {
    auto* p = new CProjectile(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 4, 0), D3DXVECTOR3(10, 0, 0), 1.0f, 0.3);
    UpdateAllEffects(0.0);
    while (p->elapsed < 0.3) UpdateAllEffects(1.0 / 60.0);
    // The look-ahead runs past the end of the second half: the arc still
    // points down there.
    const D3DXVECTOR3 d = p->PointOnHalf(false, 1.1) - D3DXVECTOR3(10, 0, 0);
    // The heading is the unit vector from the end point to a point a little further along the
    // second half, so it has a value even where the flight has stopped.
    expect_near(p->heading, d / D3DXVec3Length(&d));
    // Taken after arrival and compared exactly: while the missile rests, neither its place nor its
    // spin may change.
    const D3DXMATRIXA16 resting = p->world;
    UpdateAllEffects(1.0 / 60.0);
    UpdateAllEffects(1.0 / 60.0);
    EXPECT_EQ(p->world, resting);
    // A fifth of the lead is left at arrival.
    expect_near(placed(p), D3DXVECTOR3(10, 0, 0) + p->heading * (0.2f * 3.0f), 1e-4f);
}

TEST_F(Projectile, AFlightMakesAWholeNumberOfHalfTurns) {
    struct Case {
        // The kind sets the rate of spin, so the same 0.4 s gives 25 half turns for kind 0 and 6
        // for kind 4.
        int32_t kind;
        double flight;
        int half_turns;
    };
    // The count is cut down to a whole number. Kinds 0 and 3 fit 64 half turns a second: 0.4 s
    // holds 25.6 and gives 25, and a flight just short of 1/64 s gives 0.
    for (const Case& c : {Case{0, 0.4, 25}, Case{4, 0.4, 6}, Case{3, 1.0 / 64.0 - 1e-6, 0}, Case{4, 0.05, 0}}) {
        SCOPED_TRACE(c.kind);
        auto* p = new CProjectile(c.kind, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(10, 0, 0), 1.0f,
                                  c.flight);
        EXPECT_EQ(p->HalfTurns(), c.half_turns);
        UpdateAllEffects(0.0);
        // The path is straight, so the heading stays the same and a change in the model's x axis
        // comes from the spin alone.
        const D3DXVECTOR3 side_at_start = row(p->world, 0);
        // One step covers the whole flight, so the end is sampled at exactly its last moment.
        UpdateAllEffects(c.flight);
        const D3DXVECTOR3 side_at_end = row(p->world, 0);
        // The model's x axis ends where it began after an even count, turned
        // over after an odd one.
        expect_near(side_at_end, c.half_turns % 2 ? -side_at_start : side_at_start, 1e-4f);
        ReleaseAllEffects();
    }
}

TEST_F(Projectile, TheShurikenLiesFlatAndTheOthersPointAlongTheirWay) {
    // The way is 10 long with the middle point halfway, so the path is straight and its direction
    // is (0, 0.6, 0.8).
    const D3DXVECTOR3 from(0, 0, 0), to(0, 6, 8);
    auto* star = new CProjectile(4, from, (from + to) / 2.0f, to, 1.0f, 1.0);
    auto* arrow = new CProjectile(0, from, (from + to) / 2.0f, to, 1.0f, 1.0);
    UpdateAllEffects(0.0);
    const D3DXVECTOR3 way(0, 0.6f, 0.8f);
    // the shuriken's +z along the way
    expect_near(row(star->world, 2), way);
    // its +y as near world up as it can be
    expect_near(row(star->world, 1), D3DXVECTOR3(0, 0.8f, -0.6f));
    // an arrow's +y along the way
    expect_near(row(arrow->world, 1), way);
    // drawn a whole lead ahead at launch
    expect_near(placed(arrow), way * 3.0f);
}

TEST_F(Projectile, ALongFrameMakesOneTrailBatch) {
    new CProjectile(1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(10, 0, 0), 1.0f, 1.0);
    step(0.0);
    EXPECT_EQ(fresh(5, "ball_02"), 0) << "no trail in the first run";
    step(1.0 / 60.0);
    EXPECT_EQ(fresh(5, "ball_02"), 0) << "no 0.02 s mark crossed";
    step(1.0 / 15.0);  // 0.017 to 0.083: three marks
    // One batch is made however many marks the frame passes: a single ball and two crosses.
    EXPECT_EQ(fresh(5, "ball_02"), 1);
    EXPECT_EQ(fresh(5, "cross_00"), 2);
    for (CBillboard* cross : pieces(5, "cross_00")) {
        EXPECT_EQ(cross->tracks[kTrackPosition].callback, &TrackBallistic3);
        // The y component of the second coefficient is negative, so the crosses are pulled down as
        // they fly.
        EXPECT_EQ(cross->tracks[kTrackPosition].b[1], -30.0f);
        EXPECT_EQ(cross->tracks[kTrackAlpha].ease, EaseFlicker);
        EXPECT_EQ(cross->z_enable, 0);
    }
}

TEST_F(Projectile, KindsTwoAndSevenBurstAndEndInTheirArrivalFrame) {
    // Stands in for the effect creators and keeps their calls, so the arguments of the bursts can
    // be read back.
    testsupport::effect_creator_recorder recorder;
    for (int32_t kind : {2, 7}) {
        SCOPED_TRACE(kind);
        // The recorder and the sound log outlive one kind, so both are emptied before the next.
        recorder.calls.clear();
        sounds().clear();
        new CProjectile(kind, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 3, 0), D3DXVECTOR3(10, 0, 0), 2.0f, 0.1);
        double previous = 0.0;
        step(0.0);
        while (!live<CProjectile>().empty()) {
            // Read before the step, since the step may delete the projectile.
            previous = live<CProjectile>()[0]->elapsed;
            step(1.0 / 60.0);
        }
        EXPECT_LT(previous, 0.1);
        // The last time seen is before 0.1 s and one more frame reaches it, so the projectile went
        // in its arrival frame. The 1e-9 allows for rounding, as six frames of 1/60 make exactly
        // 0.1.
        EXPECT_GE(previous + 1.0 / 60.0 + 1e-9, 0.1);
        const auto explosions = recorder.calls_of(EffectCreator::CExplode);
        ASSERT_EQ(explosions.size(), 1u);
        const EffectCreatorArgs& e = explosions[0].args;
        // The explosion is placed 2 above the target, while kind 2's shower is at the target
        // itself.
        EXPECT_EQ(explosions[0].record.position, D3DXVECTOR3(10, 2, 0));
        if (kind == 2) {
            const auto showers = recorder.calls_of(EffectCreator::SpawnSparkShower);
            ASSERT_EQ(showers.size(), 1u);
            EXPECT_EQ(showers[0].record.position, D3DXVECTOR3(10, 0, 0));
            EXPECT_EQ(showers[0].args.values[0], 8.0f);
            EXPECT_EQ(showers[0].args.colours[0], 0xC8C86432u);
            EXPECT_EQ(recorder.calls[0].which, EffectCreator::SpawnSparkShower) << "the shower first";
            EXPECT_EQ(e.values[0], 0.0f);
            EXPECT_EQ(e.values[1], 0.1f);
            EXPECT_EQ(e.values[2], 5.0f);
            EXPECT_EQ(e.values[3], 0.0f);
            EXPECT_EQ(e.ints[1], 1);
            EXPECT_EQ(e.colours[0], 0xC8C85032u);
            // Kind 2 also makes one billboard directly, which the recorder does not list.
            EXPECT_EQ(fresh(5, "circle_04"), 1);
            EXPECT_EQ(sounds(), (std::vector<std::string>{"ef044", "ef037", "ef803"}));
        } else {
            EXPECT_EQ(e.values[0], 8.8f);
            EXPECT_EQ(e.values[1], 0.8f);
            EXPECT_EQ(e.values[2], 4.0f);
            EXPECT_EQ(e.values[3], 3.2f);
            EXPECT_EQ(e.ints[1], -1);
            // The alpha of this colour is zero, unlike the 0xC8 that kind 2 passes.
            EXPECT_EQ(e.colours[0], 0x00C85032u);
            EXPECT_EQ(sounds(), (std::vector<std::string>{"ef060", "ef061"}));
        }
        EXPECT_EQ(e.ints[0], 0) << "not spherical";
        EXPECT_EQ(e.ints[2], 1) << "depth test on";
    }
}

TEST_F(Projectile, StartSoundsFireAtAHundredthOfASecondEvenForShorterFlights) {
    struct Case {
        int32_t kind;
        std::vector<std::string> played;
    };
    for (const Case& c : {Case{1, {"ef933", "ef037"}}, Case{2, {"ef044", "ef037", "ef803"}}, Case{0, {}}}) {
        SCOPED_TRACE(c.kind);
        sounds().clear();
        // The flight of 0.005 s is over before the 0.01 s at which the sounds are due, so a
        // projectile that stopped its timeline at arrival would stay silent.
        new CProjectile(c.kind, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), 1.0f, 0.005);
        UpdateAllEffects(0.0);
        EXPECT_TRUE(sounds().empty());
        // This single frame passes both the arrival and the sound mark.
        UpdateAllEffects(1.0 / 60.0);
        EXPECT_EQ(sounds(), c.played);
        ReleaseAllEffects();
    }
}

TEST_F(Projectile, DrawingTurnsLightingAndTheGlowsDepthTestOffAndBack) {
    auto* arrow = new CProjectile(1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), 0.3f, 1.0);
    // The lighting checks below need the draws of the mesh, which come before the glow.
    ASSERT_NE(arrow->mesh, nullptr);
    UpdateAllEffects(0.0);
    IDirect3DDevice9* d = device();
    // Both states are switched on beforehand, so the test can see them turned off for the draws
    // and put back afterwards.
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    RefreshEffectView();
    // Drops earlier entries, so the log holds just the draws of this call.
    backend().log.clear();
    ASSERT_TRUE(arrow->Draw());
    auto draws = take_draws();
    ASSERT_GE(draws.size(), 2u);
    // Leaves out the last draw, which is the glow. Writing i + 1 avoids taking one from an
    // unsigned size.
    for (size_t i = 0; i + 1 < draws.size(); ++i) EXPECT_EQ(draws[i].state->render[D3DRS_LIGHTING], 0u) << i;
    EXPECT_EQ(draws.back().state->render[D3DRS_ZENABLE], 0u) << "the glow is drawn last, over the scene";
    EXPECT_EQ(platform::d3d9::state_of(d).render[D3DRS_LIGHTING], 1u);
    EXPECT_EQ(platform::d3d9::state_of(d).render[D3DRS_ZENABLE], 1u);

    // Makes reading the lighting state fail. Without the old value it could not be put back, so
    // the projectile must not change it.
    platform::testing::d3d9_fail_read(d, platform::testing::d3d9_read::render_state, D3DRS_LIGHTING);
    ASSERT_TRUE(arrow->Draw());
    draws = take_draws();
    EXPECT_EQ(draws.front().state->render[D3DRS_LIGHTING], 1u) << "a lighting state that cannot be read is left";
    // Removes the forced failure so that later reads on the device work again.
    platform::testing::d3d9_clear_read_failures(d);
}

TEST_F(Projectile, WithoutItsMeshAProjectileDrawsItsBillboardOnly) {
    // The file has to go before the projectiles are made, because the mesh is looked up at
    // construction.
    std::filesystem::remove(content.folder().path() / "mesh/obj/arrow01.x");
    auto* arrow = new CProjectile(1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), 0.3f, 1.0);
    auto* plain = new CProjectile(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), 0.3f, 1.0);
    EXPECT_EQ(arrow->mesh, nullptr);
    UpdateAllEffects(0.0);
    RefreshEffectView();
    backend().log.clear();
    ASSERT_TRUE(arrow->Draw());
    EXPECT_EQ(take_draws().size(), 1u);
    ASSERT_TRUE(plain->Draw());
    // Kind 0 has no billboard, so without its mesh Draw still reports success but issues nothing.
    EXPECT_TRUE(take_draws().empty());
}

TEST_F(Projectile, AStillPathAndAFlightOfNoTimeAreHandled) {
    // Coincident points: no direction to take, so the first heading is +z.
    const D3DXVECTOR3 here(1, 2, 3);
    auto* still = new CProjectile(0, here, here, here, 1.0f, 0.5);
    // No flight time: at the end at once.
    auto* instant = new CProjectile(6, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 5, 0), D3DXVECTOR3(4, 0, 0), 1.0f, 0.0);
    // A negative flight time counts as already over, like zero.
    auto* burst = new CProjectile(2, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 5, 0), D3DXVECTOR3(4, 0, 0), 1.0f, -1.0);
    // The first update below deletes this one, so the pointer is not used again.
    static_cast<void>(burst);
    UpdateAllEffects(0.0);
    EXPECT_EQ(still->heading, D3DXVECTOR3(0, 0, 1));
    // An arrow points its +y axis along the heading, so row 1 shows the fallback of +z.
    expect_near(row(still->world, 1), D3DXVECTOR3(0, 0, 1));
    for (int i = 0; i < 3; ++i) {
        // Dividing by a zero length or a zero flight time would show up as NaN in the matrix.
        EXPECT_FALSE(std::isnan(still->world.m[0][0]));
        UpdateAllEffects(1.0 / 60.0);
    }
    EXPECT_EQ(still->heading, D3DXVECTOR3(0, 0, 1));
    expect_near(placed(instant), D3DXVECTOR3(4, 0, 0));
    EXPECT_EQ(instant->HalfTurns(), 0);
    // The two left are the still one, in flight, and the instant one, resting at its end.
    EXPECT_EQ(live<CProjectile>().size(), 2u) << "kind 2 arrived in its first run";
}

// Every creator of this share at 60 and at 15 frames a second: ends in time,
// plays exactly its sounds in order and leaves no texture or mesh after
// ReleaseAllEffects.
TEST_F(Projectile, EachCreatorEndsInTimeWithItsSoundsAndReleasesEverything) {
    testsupport::effect_creator_recorder recorder;
    // The loop below waits for live CCrush, CCriticalHit and CProjectile objects, so the real
    // creators must be registered, after the recorder is in place.
    efEffect::RegisterSkillEffectCreators();
    struct Case {
        const char* what;
        EffectCreator creator;
        int32_t kind;
        // The age in seconds at which the effect must go. The bursting arrow ends with its 0.4 s
        // flight; the other two arrows rest 0.2 s longer.
        double ends_by;
        std::vector<std::string> played;
    };
    const Case cases[] = {
        {"crush", EffectCreator::CCrush, 0, 2.45, {"ef073", "ef060", "ef060", "ef061"}},
        {"critical hit", EffectCreator::CCriticalHit, 0, 0.15, {}},
        {"plain arrow", EffectCreator::CProjectile, 0, 0.6, {}},
        {"glowing arrow", EffectCreator::CProjectile, 1, 0.6, {"ef933", "ef037"}},
        {"bursting arrow", EffectCreator::CProjectile, 2, 0.4, {"ef044", "ef037", "ef803"}},
    };
    for (double fps : {60.0, 15.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(fps));
            sounds().clear();
            EffectParam record;
            record.position = D3DXVECTOR3(0, 0, 0);
            record.target = D3DXVECTOR3(10, 0, 5);
            record.scale = D3DXVECTOR3(12, 12, 12);
            // For a projectile this is the flight time in seconds.
            record.value = EffectValue::FromFloat(0.4f);
            record.value2 = EffectValue::FromFloat(3.0f);
            EffectCreatorArgs args;
            args.ints[0] = c.kind;
            args.values[0] = 1.0f;
            args.colours[0] = 0x78C83232u;
            args.colours[1] = 0xA0C83232u;
            static_cast<void>(CreateEffectBy(c.creator, record, args));
            // Covers the three classes of the table, so one loop serves the different creators.
            auto alive = [&] { return !live<efEffect::CCrush>().empty() || !live<efEffect::CCriticalHit>().empty() ||
                                      !live<CProjectile>().empty(); };
            ASSERT_TRUE(alive());
            double t = 0.0;
            step(0.0);
            // The 5 s limit ends the loop if an effect stays alive; the upper bound below then
            // fails.
            while (alive() && t < 5.0) {
                step(1.0 / fps);
                t += 1.0 / fps;
            }
            EXPECT_GE(t + 1e-9, c.ends_by);
            // The end may come up to one frame late. At 15 frames a second the crush is due at
            // 2.45 s and goes in frame 37, at about 2.467 s.
            EXPECT_LT(t, c.ends_by + 1.0 / fps + 1e-9);
            EXPECT_EQ(sounds(), c.played);
            ReleaseAllEffects();
            // Counted after the release, so a texture or mesh still held by an effect or by its
            // leftover pieces shows up here.
            EXPECT_EQ(texture_refs(), 0);
            EXPECT_EQ(mesh_count(), 0u);
        }
    }
}

}  // namespace
}  // namespace effecttest
