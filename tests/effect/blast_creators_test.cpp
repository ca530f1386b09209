// The blasts through the catalogue's creators (555, 622, 264, 383, 51 to
// 54, 412, 413, 88, 285, 286, 288, 289, 4, 723, 724, 78, 79, 668, 80, 430,
// 431): at 60 and 15 frames a second each ends in time, draws, plays
// exactly its sounds in order and leaves nothing behind after
// ReleaseAllEffects (effects, pieces, textures, meshes), also when released
// half way; and the class slots answer their effects.
#include "impact_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/skills/crush.h"
#include "effect/skills/explosion.h"
#include "effect/skills/fireball.h"
#include "effect/skills/line_blast.h"
#include "effect/skills/skill_creators.h"
#include "platform/d3d9/d3d9_backend.h"

namespace effecttest {
namespace blast_creators_test {

// Stages each blast on the impact harness, with the textures written and the creators registered
// before a test body runs. A test makes a record with record_of, plays it by number and steps it
// through frame until busy turns false or the effects are released early. Every such run finishes
// in expect_nothing_left, which compares the harness's shared counters with zero. Those counters
// and the sound list outlive a single run, so a test that plays several numbers has to release,
// and clear the sounds where it compares them, between runs.
class BlastCreators : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"effect06", "wind_00", "wind_03", "thunder_00", "thunder_04", "thunder_10", "smoke",
                                 "smoke_00", "hit1", "hit2", "shine_00", "heart_01", "explo_00", "ball_05", "ice_00",
                                 "circle_30"})
            write_texture(name);
        RefreshEffectView();
        efEffect::RegisterSkillEffectCreators();
    }
    void TearDown() override {
        // The creators go before the base fixture is torn down, in the reverse order of SetUp.
        ClearEffectCreators();
        impact_harness::TearDown();
    }
    // Billboards are counted as well as effects, since pieces may still be fading after the effect
    // that made them has ended.
    static bool busy() { return effect_count() > 0 || billboard_count() > 0; }
    // One frame drawn in the passes the pieces use; whether it drew.
    static bool frame(double dt) {
        UpdateAllEffects(dt);
        // Cleared after the update and before the passes, so commands logged while updating cannot
        // count as drawing.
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
        record.target = D3DXVECTOR3(8, -1, 0);
        record.scale = D3DXVECTOR3(1.5f, 1.5f, 1.5f);
        // Numbers 52 and 54 get 2.0, the other numbers 0.5; the class slot test reads that 0.5
        // back as the fireball's duration.
        record.value = EffectValue::FromFloat(number == 52 || number == 54 ? 2.0f : 0.5f);
        record.value2 = EffectValue::FromFloat(1.0f);
        record.variant = 5;
        return record;
    }
    void expect_nothing_left() {
        EXPECT_EQ(effect_count(), 0);
        EXPECT_EQ(billboard_count(), 0);
        EXPECT_EQ(texture_refs(), 0);
        EXPECT_EQ(mesh_count(), 0u);
    }
};

using Sounds = std::vector<std::string>;
const Sounds kLineBlast{"ef073", "ef044", "ef082", "ef703", "ef810", "ef933"};
const Sounds kExplosion{"ef929b", "ef078b", "ef079"};
const Sounds kGrid{"ef153", "ef931", "ef930b"};
const Sounds kLoudGrid{"ef153", "ef931", "ef930", "ef803"};
const Sounds kFireball{"ef064", "ef063", "ef063", "ef064", "ef704", "ef703"};
const Sounds kStorm{"ef077", "ef933", "ef803", "ef063", "ef064", "ef072"};

// The left list is taken by value, so appending to it leaves the shared constants unchanged.
Sounds operator+(Sounds a, const Sounds& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Number {
    int32_t number;
    double ends;  // seconds, at the latest
    Sounds sounds;
};

// Built from the sound lists above, which must stay defined before it in this file. An empty list,
// as for 80, is a claim too: the blast must be silent. The sums append in order, so 723 expects
// its own 5 sounds and then the 6 of kStorm, 11 in all.
const Number kNumbers[] = {
    {555, 0.7, kLineBlast},
    {622, 0.7, kLineBlast},
    {264, 2.6, kExplosion},
    {383, 2.6, kExplosion},
    {51, 1.4, kGrid},
    {52, 1.4, kGrid},
    {53, 1.4, kLoudGrid},
    {54, 1.4, kLoudGrid},
    {412, 1.4, {"ef153", "ef931"}},
    {413, 1.4, {"ef153", "ef931", "ef930b", "ef803"}},
    {285, 1.5, {"sb002", "sb005", "ef064"}},
    {286, 1.5, {"sb002", "sb005", "ef064", "ef060"}},
    {288, 1.5, {"sb002", "sb005", "ef061"}},
    {289, 1.5, {"sb002", "sb005", "ef061", "ef060"}},
    {4, 3.3, {"ef072"}},
    {723, 3.5, Sounds{"ef048", "ef075", "ef063", "ef064", "ef704"} + kStorm},
    {724, 3.5, Sounds{"ef063", "ef064", "ef704"} + kStorm},
    // The fireball's fires hop their embers on after the ball has landed.
    {78, 3.0, kFireball},
    {79, 3.0, kFireball},
    {668, 3.0, kFireball},
    {80, 1.5, {}},
    {430, 1.5, {"ef014", "ef014", "ef014", "ef014", "ef014"}},
    {431, 1.5, {"ef014"}},
};

TEST_F(BlastCreators, EachEndsInTimeDrawsPlaysItsSoundsAndLeavesNothing) {
    for (const Number& n : kNumbers) {
        for (const double fps : {60.0, 15.0}) {
            SCOPED_TRACE(testing::Message() << n.number << " at " << fps);
            sounds().clear();
            static_cast<void>(play_effect_by_number(record_of(n.number)));  // each registered itself
            // Stops here if the number made nothing, since the loop below would then end at once.
            ASSERT_TRUE(busy());
            double real = 0.0;
            bool drew = frame(0.0);
            // The 10 second cap keeps an effect that never ends from hanging the test; it then
            // fails the time check below.
            while (busy() && real < 10.0) {
                // The call to frame stands left of the or, because once drew is true the other
                // order would skip it and time would no longer advance.
                drew = frame(1.0 / fps) || drew;
                real += 1.0 / fps;
            }
            // The end is noticed only on a whole frame, so one frame of slack is given, plus a
            // little for the rounding of the sum. At 15 frames a second 555 may take 0.7 + 0.067
            // s, which is 11 frames or 0.733 s.
            EXPECT_LE(real, n.ends + 1.0 / fps + 1e-9);
            EXPECT_TRUE(drew);
            EXPECT_EQ(sounds(), n.sounds);
            ReleaseAllEffects();
            expect_nothing_left();
        }
    }
}

// Number 88 stands apart from the table because it is also held to a shortest time, so losing its
// late part would fail. Its sounds are not compared.
TEST_F(BlastCreators, TheElementCrushEndsInTimeAndLeavesNothing) {
    for (const double fps : {60.0, 15.0}) {
        SCOPED_TRACE(fps);
        static_cast<void>(play_effect_by_number(record_of(88)));
        double real = 0.0;
        bool drew = frame(0.0);
        while (busy() && real < 10.0) {
            drew = frame(1.0 / fps) || drew;
            real += 1.0 / fps;
        }
        EXPECT_GE(real, 3.0);  // the last swirl ring
        EXPECT_LE(real, 3.5 + 1.0 / fps);
        EXPECT_TRUE(drew);
        ReleaseAllEffects();
        expect_nothing_left();
    }
}

TEST_F(BlastCreators, ReleasedHalfWayNothingIsLeft) {
    for (const Number& n : kNumbers) {
        SCOPED_TRACE(n.number);
        static_cast<void>(play_effect_by_number(record_of(n.number)));
        frame(0.0);
        // Steps just past half of the latest end: for 555 the half is 0.35 s, so t runs from 0 to
        // 5/15 and six frames make 0.4 s.
        for (double t = 0.0; t < n.ends / 2.0; t += 1.0 / 15.0) frame(1.0 / 15.0);
        ReleaseAllEffects();
        expect_nothing_left();
    }
    static_cast<void>(play_effect_by_number(record_of(88)));
    // One frame of no time and 19 of 1/15 s, about 1.27 s, well before the 3 s that 88 lasts at
    // least.
    for (int i = 0; i < 20; ++i) frame(i == 0 ? 0.0 : 1.0 / 15.0);
    ReleaseAllEffects();
    expect_nothing_left();
}

TEST_F(BlastCreators, TheClassSlotsAnswerTheirEffects) {
    const EffectParam record = record_of(0);
    CEffect* blast = CreateEffectBy(EffectCreator::CPellaSkill7, record);
    // The cast gives null both for a missing effect and for one of another class, so one check
    // covers both.
    ASSERT_NE(dynamic_cast<efEffect::CPellaSkill7*>(blast), nullptr);
    auto* explosion = dynamic_cast<efEffect::CExplosion*>(CreateEffectBy(EffectCreator::CExplosion, record));
    ASSERT_NE(explosion, nullptr);
    // The record carries variant 5, so this 1 shows that the slot does not pass the record's
    // variant on.
    EXPECT_EQ(explosion->variant, 1);
    EXPECT_FLOAT_EQ(explosion->flash_strength, 1.0f);
    auto* fireball = dynamic_cast<efEffect::CFireball*>(CreateEffectBy(EffectCreator::CFireball, record));
    ASSERT_NE(fireball, nullptr);
    EXPECT_EQ(fireball->to, record.target);
    EXPECT_DOUBLE_EQ(fireball->duration, 0.5);
    // Any crush number but 88 keeps the crush the slot held before (56 and
    // 380, 410 and 411 are the crush fields of effect/skills/glow_grids.h).
    EffectParam crush = record;
    crush.number = 409;
    EXPECT_NE(dynamic_cast<efEffect::CCrush*>(CreateEffectBy(EffectCreator::CCrush, crush)), nullptr);
    ReleaseAllEffects();
}

}  // namespace blast_creators_test
}  // namespace effecttest
