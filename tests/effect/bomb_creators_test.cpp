// The bombs, ice spikes, glow grids, crush fields and dark magic through
// the catalogue's creators (211, 212, 48, 50, 55, 381, 56, 380, 410, 411,
// 345, 346, 347, 459): at 60 and 15 frames a second each ends in time,
// draws, plays exactly its sounds in order (the lime bomb's fires go off in
// a drawn order: its sounds are counted) and leaves nothing behind after
// ReleaseAllEffects (effects, pieces, textures, meshes), also when released
// half way; the class slots answer their effects; the meteor's explosion
// and sprays go through their slots with their constants.
#include "bomb_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/skills/dark_magic.h"
#include "effect/skills/ice_crystal.h"
#include "effect/skills/lime_bomb.h"
#include "effect/skills/skill_creators.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <map>

namespace effecttest {
namespace bomb_creators_test {

using Sounds = std::vector<std::string>;

// Tests play a catalogue number through the creators registered in SetUp, step and draw it with
// frame, and stop once neither effects nor billboards are live. The counters in
// expect_nothing_left mean something only after ReleaseAllEffects, because a finished run may
// still hold resources.
class BombCreators : public bomb_harness {
protected:
    void SetUp() override {
        bomb_harness::SetUp();
        for (const char* name : {"wind_03", "smoke", "smoke_00", "hit1", "hit2", "shine_00", "circle_17", "ring00",
                                 "effect01", "circle_30", "cross_01"})
            write_texture(name);
        efEffect::RegisterSkillEffectCreators();
    }
    void TearDown() override {
        // The creators are cleared before the base fixture goes down, in the reverse order of
        // SetUp, so none of them stays registered for the next test.
        ClearEffectCreators();
        bomb_harness::TearDown();
    }
    // Both counts are needed: billboards can outlive the effect that made them, so an empty effect
    // list alone doesn't end a run.
    static bool busy() { return effect_count() > 0 || billboard_count() > 0; }
    static bool frame(double dt) {
        UpdateAllEffects(dt);
        // Clearing the log between the update and the passes keeps device calls made while
        // updating out of the answer.
        backend().log.clear();
        device()->BeginScene();
        for (int32_t pass : {0, 2, 5, 6}) DrawEffectPass(pass, 0xFFFFFFFFu);
        device()->EndScene();
        return !backend().log.empty();
    }
    static EffectParam record_of(int32_t number) {
        EffectParam record;
        record.number = number;
        record.position = D3DXVECTOR3(0, -1, 0);
        record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
        return record;
    }
    // Plays the number and runs it out at fps; the seconds it took.
    static double play_out(int32_t number, double fps, bool* drew) {
        // The effect is reached through the global lists from here on, so the result of the call
        // isn't needed.
        static_cast<void>(play_effect_by_number(record_of(number)));
        double real = 0.0;
        *drew = frame(0.0);
        // The 10 s cap keeps an effect that never ends from hanging the test; the time returned
        // then lies above every limit checked here and fails it. In the loop frame stands left of
        // the ||, so a true *drew can't skip the step.
        while (busy() && real < 10.0) {
            *drew = frame(1.0 / fps) || *drew;
            // The opening frame of 0 s isn't counted, so 90 further frames at 60 a second return
            // 1.5 s.
            real += 1.0 / fps;
        }
        return real;
    }
    void expect_nothing_left() {
        EXPECT_EQ(effect_count(), 0);
        EXPECT_EQ(billboard_count(), 0);
        EXPECT_EQ(texture_refs(), 0);
        EXPECT_EQ(mesh_count(), 0u);
    }
};

// Appends s n times back to back: times(2, {a, b}) gives a, b, a, b, and n = 0 gives an empty
// list.
Sounds times(int n, const Sounds& s) {
    Sounds out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), s.begin(), s.end());
    return out;
}
// The left operand is taken by value and extended, so the shared constants below stay unchanged
// when they are joined.
Sounds operator+(Sounds a, const Sounds& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// kNumbers is built from these lists at start-up, and objects of one file are initialised from top
// to bottom, so they must stay above it.
const Sounds kSpikes{"ef376", "ef051", "ef095", "ef376"};
const Sounds kFieldEnd{"ef073", "ef810", "ef803", "ef806"};
const Sounds kCharge{"ef075", "ef109"};
const Sounds kBurst{"ef098", "ef153", "ef073"};
const Sounds kExtra{"ef931", "ef077b"};

// One row of the table: the catalogue number, its time limit and its whole sound list, which is
// compared in order.
struct Number {
    int32_t number;
    double ends;  // seconds, at the latest
    Sounds sounds;
};

// The vortices run 2 s past the burst where the dark vortex is made.
// Each crush piece sounds as it rises and again as it bursts.
Sounds crushes(int n) { return times(n, {"ef073", "ef060"}) + times(n, {"ef060", "ef061"}); }

// crushes(n) holds 4n names, with all n rises ahead of the n bursts. So 56 expects 1 + 4 + 100 =
// 105 sounds, and 410 expects 4 + 20 = 24.
const Number kNumbers[] = {
    {212, 6.5,
     Sounds{"ef805", "ef063", "ef064", "ef077"} + times(7, {"ef376", "ef051"}) + Sounds{"ef095", "ef376", "ef806", "ef803"}},
    {48, 2.5, kSpikes},
    {50, 3.0, kSpikes + Sounds{"ef806", "ef803"} + times(4, kSpikes)},
    {55, 1.5, {"ef060", "ef061", "ef073", "ef810"}},
    {381, 1.5, {"ef060", "ef061", "ef073", "ef810"}},
    {56, 2.6, Sounds{"ef077"} + kFieldEnd + crushes(25)},
    {380, 2.6, Sounds{"ef077"} + kFieldEnd + crushes(25)},
    {410, 2.6, kFieldEnd + crushes(5)},
    {411, 2.6, kFieldEnd + crushes(13)},
    {345, 3.6, kCharge + kBurst},
    {346, 3.6, kCharge + kBurst + kExtra},
    {459, 3.6, kCharge + kBurst + kExtra},
    {347, 3.6, kCharge + Sounds{"ef104"} + kBurst + kExtra + Sounds{"ef044", "ef082", "ef147"}},
};

TEST_F(BombCreators, EachEndsInTimeDrawsPlaysItsSoundsAndLeavesNothing) {
    for (const Number& n : kNumbers) {
        for (const double fps : {60.0, 15.0}) {
            SCOPED_TRACE(testing::Message() << n.number << " at " << fps);
            // The sound list is shared by all runs, so it is emptied before each one; otherwise
            // the exact comparison would see the previous number's sounds too.
            sounds().clear();
            bool drew = false;
            const double real = play_out(n.number, fps, &drew);
            // An end is noticed only at a frame boundary, so one frame is allowed on top: 212 at
            // 15 frames a second may take 6.5 + 0.067 s. The 1e-9 absorbs rounding from summing
            // the steps.
            EXPECT_LE(real, n.ends + 1.0 / fps + 1e-9);
            EXPECT_TRUE(drew);
            EXPECT_EQ(sounds(), n.sounds);
            ReleaseAllEffects();
            expect_nothing_left();
        }
    }
}

TEST_F(BombCreators, TheLimeBombEndsInTimeWithEveryFiresSounds) {
    for (const double fps : {60.0, 15.0}) {
        SCOPED_TRACE(fps);
        sounds().clear();
        bool drew = false;
        const double real = play_out(211, fps, &drew);
        EXPECT_GE(real, 4.3) << "the centre stone lands 1 s after its fire at 3.3 s";
        EXPECT_LE(real, 7.0 + 1.0 / fps);
        EXPECT_TRUE(drew);
        std::map<std::string, int> counted;
        // A name not yet in the map starts at 0, so the comparison below also fails on a sound
        // that isn't expected at all.
        for (const std::string& s : sounds()) ++counted[s];
        // The counts fit together: 17 times ef933, then 16 pairs of ef060 and ef061, and for the
        // remaining one the three closing sounds. With the four opening sounds that makes 56.
        const std::map<std::string, int> expected{{"ef805", 1},  {"ef063", 1},  {"ef064", 1},  {"ef077", 1},
                                                  {"ef933", 17}, {"ef060", 16}, {"ef061", 16}, {"ef929b", 1},
                                                  {"ef078b", 1}, {"ef079", 1}};
        EXPECT_EQ(counted, expected);
        // Guards the iterator arithmetic below: begin() + 5 and end() - 3 would leave a shorter
        // list.
        ASSERT_GE(sounds().size(), 7u);
        // Only the middle of the list has a drawn order; the first five and the last three sounds
        // are fixed and can be compared exactly.
        EXPECT_EQ(Sounds(sounds().begin(), sounds().begin() + 5), (Sounds{"ef805", "ef063", "ef064", "ef077", "ef933"}));
        EXPECT_EQ(Sounds(sounds().end() - 3, sounds().end()), (Sounds{"ef929b", "ef078b", "ef079"}))
            << "the centre stone lands last";
        ReleaseAllEffects();
        expect_nothing_left();
    }
}

TEST_F(BombCreators, ReleasedHalfWayNothingIsLeft) {
    for (const Number& n : kNumbers) {
        SCOPED_TRACE(n.number);
        static_cast<void>(play_effect_by_number(record_of(n.number)));
        frame(0.0);
        // Steps until half the limit is reached or just passed: for 212 that is 3.25 s, so 49
        // steps of 1/15 s, or about 3.27 s.
        for (double t = 0.0; t < n.ends / 2.0; t += 1.0 / 15.0) frame(1.0 / 15.0);
        ReleaseAllEffects();
        expect_nothing_left();
    }
    static_cast<void>(play_effect_by_number(record_of(211)));
    // One frame of 0 s and 59 of 1/15 s come to about 3.93 s, between the centre stone's fire at
    // 3.3 s and its landing at 4.3 s.
    for (int i = 0; i < 60; ++i) frame(i == 0 ? 0.0 : 1.0 / 15.0);  // stones in flight
    ReleaseAllEffects();
    expect_nothing_left();
}

TEST_F(BombCreators, TheClassSlotsAnswerTheirEffects) {
    // dynamic_cast gives null when the slot answers with another class, and the ASSERT then stops
    // the test before the pointer is used.
    auto* lime = dynamic_cast<efEffect::CLimeBomb*>(CreateEffectBy(EffectCreator::CLimeBomb, record_of(211)));
    ASSERT_NE(lime, nullptr);
    EXPECT_FLOAT_EQ(lime->size, 17.0f);
    EXPECT_DOUBLE_EQ(lime->fuse, 3.0);
    auto* quill = dynamic_cast<efEffect::CQuillBomb*>(CreateEffectBy(EffectCreator::CQuillBomb, record_of(212)));
    ASSERT_NE(quill, nullptr);
    EXPECT_FLOAT_EQ(quill->size, 17.0f);
    EXPECT_DOUBLE_EQ(quill->fuse, 3.0);
    const struct {
        int32_t number;
        bool extra;
        int32_t vortices;
        bool flash;
    } cases[] = {{345, false, 0, false}, {346, true, 16, false}, {459, true, 16, false}, {347, true, 20, true}};
    // The four numbers share one class and differ only in extra sounds, vortices and flash; size
    // and duration must come out equal for all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EffectParam record = record_of(c.number);
        record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
        auto* dark = dynamic_cast<efEffect::CDarkMagic*>(CreateEffectBy(EffectCreator::CDarkMagic, record));
        ASSERT_NE(dark, nullptr);
        EXPECT_EQ(dark->extra_sounds, c.extra);
        EXPECT_EQ(dark->vortex_count, c.vortices);
        EXPECT_EQ(dark->flash, c.flash);
        EXPECT_FLOAT_EQ(dark->size, 5.0f);
        EXPECT_DOUBLE_EQ(dark->duration, 1.0);
    }
    // The test never deletes what the creators returned; the effects are released here in one go.
    ReleaseAllEffects();
}

TEST_F(BombCreators, TheMeteorsExplosionAndSpraysGoThroughTheirSlots) {
    testsupport::effect_creator_recorder recorder;
    const D3DXVECTOR3 at(1.0f, 0.0f, 2.0f);
    new efEffect::CLimeBombFire(at, 2.0f, 0.6, false, true);
    UpdateAllEffects(0.0);
    // 110 frames of 1/60 s are about 1.83 s.
    for (int i = 0; i < 110; ++i) UpdateAllEffects(1.0 / 60.0);  // the fuse, then the stone's flight
    const auto sprays = recorder.calls_of(EffectCreator::SpawnSprayBurst);
    // Exactly two sprays are required before the loop indexes them, and their order matters: the
    // ball spray first, then the stone spray 0.1 higher.
    ASSERT_EQ(sprays.size(), 2u);
    const struct {
        const char* name;
        float values[4];
        D3DCOLOR colour;
        int32_t ints[3];
        float y;
    } expected[] = {{"ball_05", {0.6f, 2.0f, 30.0f, 0.0f}, 0xC8C85032u, {5, 4, 1}, 0.0f},
                    {"stone_01", {1.4f, 4.2f, 16.8f, 0.0f}, 0xFFFFDCC8u, {2, 2, 1}, 0.1f}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(sprays[i].args.name, expected[i].name);
        for (int v = 0; v < 4; ++v) EXPECT_NEAR(sprays[i].args.values[v], expected[i].values[v], 1e-5f);
        EXPECT_EQ(sprays[i].args.colours[0], expected[i].colour);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(sprays[i].args.ints[k], expected[i].ints[k]);
        EXPECT_NEAR(sprays[i].record.position.y, expected[i].y, 1e-6f);
    }
    const auto explosions = recorder.calls_of(EffectCreator::CExplode);
    ASSERT_EQ(explosions.size(), 1u);
    const EffectCreatorArgs& e = explosions[0].args;
    // The stone spray above starts at 1.4, and 3 times 1.4 is the 4.2 expected here.
    EXPECT_NEAR(e.values[0], 4.2f, 1e-5f);  // out to 3 z
    EXPECT_FLOAT_EQ(e.values[1], 0.5f);
    EXPECT_NEAR(e.values[2], 4.2f, 1e-5f);
    EXPECT_FLOAT_EQ(e.values[3], 0.0f);
    EXPECT_EQ(e.ints[0], 0);
    EXPECT_EQ(e.ints[1], 1);
    EXPECT_EQ(e.ints[2], 0);
    EXPECT_EQ(e.colours[0], 0x8CC85032u);
}

}  // namespace bomb_creators_test
}  // namespace effecttest
