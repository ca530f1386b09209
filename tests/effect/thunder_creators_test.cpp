// The catalogue's numbers of the lightning, arrow, enchant, aria and combo
// families reach their creators with the record's values; effect 103's volt
// is held and let go; and every creator, at 60 and at 15 frames a second,
// ends in time, draws, plays exactly its sounds in order and leaves nothing
// held.
#include "thunder_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/arrows.h"
#include "effect/skills/enchant.h"
#include "effect/skills/thunder.h"

#include <functional>

namespace thunder_creators_test {

using namespace effecttest;
using namespace efEffect;

using ThunderCreators = thunder_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Builds a record whose three position components all differ, so a creator that swaps or drops an
// axis gives a visibly wrong place. The target lies 10 further along x at the same height. Value,
// second value, rotation and start keep their defaults until a test sets them.
EffectParam record_of(int32_t number, float scale = 1.0f) {
    EffectParam record;
    record.number = number;
    record.position = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    record.target = D3DXVECTOR3(11.0f, 2.0f, 3.0f);
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

TEST_F(ThunderCreators, TheStormsAndVoltsTakeTheirNumbersSizes) {
    struct Case {
        int32_t number;
        float bolt, ring;
    };
    for (const Case c : {Case{538, 0.65f, 0.65f}, Case{539, 0.9f, 0.95f}, Case{540, 1.25f, 1.35f}}) {
        play_effect_by_number(record_of(c.number));
        const auto storms = live<CThunder>();
        ASSERT_EQ(storms.size(), 1u) << c.number;
        // Exact equality is right for these floats: the sizes are expected to arrive as the very
        // same constants, with no arithmetic in between.
        EXPECT_EQ(storms[0]->bolt_scale, c.bolt);
        EXPECT_EQ(storms[0]->ring_scale, c.ring);
        EXPECT_EQ(storms[0]->height, 40.0f);
        ReleaseAllEffects();
    }
    EffectParam record = record_of(102, 3.0f);
    record.value = EffectValue::FromFloat(0.5f);
    // A negative start becomes the volt's elapsed time unchanged, so its clock begins a quarter of
    // a second before zero.
    record.start = -0.25;
    play_effect_by_number(record);
    auto volts = live<CThunderVolt>();
    ASSERT_EQ(volts.size(), 1u);
    // Number 102 reads the record's position as a point on the ground: its x and y, 1 and 2,
    // become the world's x and z, and the height is 0.3. Number 342 below uses the same record
    // position as it stands.
    EXPECT_EQ(volts[0]->position, D3DXVECTOR3(1.0f, 0.3f, 2.0f));
    EXPECT_EQ(volts[0]->delay, 0.5);
    EXPECT_EQ(volts[0]->elapsed, -0.25);
    EXPECT_EQ(volts[0]->scale, 3.0f);
    ReleaseAllEffects();
    play_effect_by_number(record_of(342, 3.0f));
    volts = live<CThunderVolt>();
    ASSERT_EQ(volts.size(), 1u);
    // The record asks for a scale of 3, but this number is made at 2.
    EXPECT_EQ(volts[0]->scale, 2.0f);
    EXPECT_EQ(volts[0]->position, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
}

TEST_F(ThunderCreators, Effect103LeavesNothingLiveAfterItEnds) {
    EffectParam record = record_of(103);
    record.value = EffectValue::FromFloat(10.0f);
    EXPECT_EQ(play_effect_by_number(record), nullptr);
    // The volt is absent from the live effects although effects do exist: a holder keeps it and
    // lets go of it at the end.
    EXPECT_EQ(live<efEffect::CLightningVolt>().size(), 0u) << "not in the table";
    EXPECT_GT(effect_count(), 0);
    // Its holder ends with the volt's 0.2 s; the runs and the flash end on their own.
    expect_ends_and_releases(60.0, 1.0);
    // Let go with the table as well.
    play_effect_by_number(record);
    // The second run is released at once, which covers the holder giving up its volt before the
    // volt's time has run out.
    ReleaseAllEffects();
    EXPECT_EQ(effect_count(), 0);
}

TEST_F(ThunderCreators, TheRailgunArrowsBeamsAndBallsReadTheRecord) {
    EffectParam rail = record_of(104, 2.0f);
    // The sign in the rotation's x is the direction the railgun fires along, so -1 must come out
    // as -1 and not as its default.
    rail.rotation.x = -1.0f;
    rail.value = EffectValue::FromFloat(0.5f);
    rail.value2 = EffectValue::FromFloat(1.0f);
    auto* gun = dynamic_cast<CRailgun*>(play_effect_by_number(rail));
    ASSERT_NE(gun, nullptr) << "effect 104 hands its railgun back";
    EXPECT_TRUE(gun->blue);
    EXPECT_EQ(gun->direction, -1.0f);
    EXPECT_EQ(gun->lifetime, 0.5);
    EXPECT_EQ(gun->width, 2.0f);
    ReleaseAllEffects();

    EffectParam shot = record_of(69, 2.0f);
    shot.value = EffectValue::FromFloat(0.4f);
    shot.value2 = EffectValue::FromFloat(1.0f);
    play_effect_by_number(shot);
    auto arrows = live<CArrow>();
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_TRUE(arrows[0]->blue);
    EXPECT_EQ(arrows[0]->launch_level, 1);
    // The record stores a float, and 0.4f widened to double is about 0.400000006, not 0.4.
    // Comparing with the plain double 0.4 would fail.
    EXPECT_EQ(arrows[0]->duration, static_cast<double>(0.4f));
    EXPECT_EQ(arrows[0]->end, shot.target);
    ReleaseAllEffects();

    EffectParam lob = record_of(592, 2.0f);
    lob.value = EffectValue::FromFloat(0.4f);
    lob.value2 = EffectValue::FromFloat(5.0f);
    play_effect_by_number(lob);
    arrows = live<CArrow>();
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_TRUE(arrows[0]->shine);
    EXPECT_EQ(arrows[0]->impact_level, 2);
    // The arc's top lies the second value above the shot: the height 2 shared by position and
    // target, plus 5, gives 7.
    EXPECT_EQ(arrows[0]->apex.y, 7.0f);
    ReleaseAllEffects();

    play_effect_by_number(record_of(242, 14.0f));
    auto beams = live<CThunderBeam>();
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_TRUE(beams[0]->blue);
    EXPECT_TRUE(beams[0]->default_bolt);
    EXPECT_EQ(beams[0]->radius, 20.0f);
    EXPECT_EQ(beams[0]->width, 0.35f);
    ReleaseAllEffects();

    play_effect_by_number(record_of(489, 2.0f));
    const auto balls = live<CThunderBall>();
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_EQ(balls[0]->radius, 10.0f) << "1.5 × 3 + 5.5";
    EXPECT_EQ(balls[0]->variant, 1);
}

TEST_F(ThunderCreators, TheAriasEnchantsAndCombosReadTheRecord) {
    EffectParam aria = record_of(129, 2.0f);
    aria.value = EffectValue::FromFloat(2.0f);
    auto* made = dynamic_cast<CAria*>(play_effect_by_number(aria));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->duration, 1.2);
    // Written without its top byte, this colour has an alpha of zero, unlike the opaque one
    // expected of number 211 below.
    EXPECT_EQ(made->colour_a, 0x6464C8u);
    ReleaseAllEffects();

    play_effect_by_number(record_of(211));
    const auto arias = live<CAria>();
    ASSERT_EQ(arias.size(), 1u);
    // As with number 102, the record's x and y land on the world's x and z.
    EXPECT_EQ(arias[0]->position, D3DXVECTOR3(1.0f, 6.0f, 2.0f));
    EXPECT_EQ(arias[0]->colour_a, 0xFFC86432u);
    EXPECT_EQ(arias[0]->duration, 0.8);
    ReleaseAllEffects();

    EffectParam enchant = record_of(372, 2.0f);
    enchant.value2 = EffectValue::FromFloat(1.5f);
    auto* aura = dynamic_cast<CEffectEnchant*>(play_effect_by_number(enchant));
    ASSERT_NE(aura, nullptr);
    // A slot of -1 marks an effect that is not in the table, so ReleaseAllEffects would not free
    // it. The asker owns it, which is why this test deletes it.
    EXPECT_EQ(aura->slot, -1) << "handed to its holder";
    EXPECT_EQ(aura->colour, 0x64000000u);
    // The size is the record's scale times its second value, 2 × 1.5.
    EXPECT_EQ(aura->size, 3.0f);
    delete aura;
    ReleaseAllEffects();

    sounds().clear();
    play_effect_by_number(record_of(7));
    // Number 7 makes a pair, and the checks depend on the order of making: the first combo is
    // silent and draws in pass 5, the second carries the sound and draws in pass 2. With both
    // sounding, it would be played twice.
    const auto combos = live<CCombo>();
    ASSERT_EQ(combos.size(), 2u);
    EXPECT_FALSE(combos[0]->sound);
    EXPECT_EQ(combos[0]->piece_pass, 5);
    EXPECT_TRUE(combos[1]->sound);
    EXPECT_EQ(combos[1]->piece_pass, 2);
    ReleaseAllEffects();

    play_effect_by_number(record_of(177, 2.0f));
    EXPECT_EQ(pieces(5, "cross_01").size(), 1u);
    EXPECT_EQ(pieces(5, "ring00").size(), 1u);
}

// ---- every creator's life ----

struct life {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> sounds;
    double seconds;  // all its pieces gone by then
};

// Builds the rows afresh at each call. The lambdas capture by value because the points and records
// are locals of this function and are gone by the time a row is run.
std::vector<life> lives() {
    const D3DXVECTOR3 p(0.0f, 0.0f, 0.0f), q(10.0f, 0.0f, 0.0f);
    EffectParam rail = record_of(104);
    rail.value = EffectValue::FromFloat(0.5f);
    EffectParam burst = record_of(103);
    burst.value = EffectValue::FromFloat(10.0f);
    const EffectParam planet = record_of(105);
    return {
        {"CThunder", [=] { new CThunder(p, 40.0f, 0.65f, 0.65f); }, {}, 2.0},
        {"CThunderVolt", [=] { new CThunderVolt(p, 0.5, 0.0, 1.0f); }, {"ef153", "ef931"}, 2.0},
        {"SpawnLightningBurst", [=] { new efEffect::CLightningVolt(p, 1.0f, true, 0.0, 0.0f, 10.0f); }, {"ef153", "ef931"}, 1.0},
        {"SpawnThunderBallStrike", [=] { SpawnThunderBallStrike(p, 1.0f); }, {"ef153"}, 1.0},
        {"SpawnRailgun", [=] { SpawnRailgun(rail); },
         {"ef925b", "ef077c", "ef048", "ef082", "ef153", "ef810", "ef931"}, 1.5},
        {"CThunderBeam", [=] { new CThunderBeam(p, 0.0f, false, false, 1.0, 0.4f, 20.0f); }, {}, 2.5},
        {"CThunderBomb", [=] { new CThunderBomb(p, 1.0f); }, {}, 1.6},
        {"CPlanetThunderSpark", [=] { BuildPlanetThunderSpark(planet)->Register(1); },
         {"ef075", "ef077b", "ef940", "ef146b", "ef153", "ef931", "ef803"}, 4.5},
        {"SpawnMagicArrow3", [=] { SpawnMagicArrow3(p, q, 1.0f, false, 0.4); },
         {"ef933", "ef037", "ef044", "ef048", "ef082", "ef703", "ef931"}, 2.0},
        {"SpawnLobArrow1", [=] { SpawnLobArrow1(p, q, 3.0f, 1.0f, 0.4); }, {"ef044", "ef037", "sb023"}, 2.0},
        {"SpawnEnchantFlash", [=] { SpawnEnchantFlash(p, 0xC8FFFFFFu, 2.0f); }, {"ef906"}, 1.1},
        {"SpawnEnchantCharge", [=] { SpawnEnchantCharge(p, 2); }, {"ef906", "ef802"}, 2.0},
        {"CreateAria", [=] { CreateAria(p, 3, 2.0f, 1.0); }, {"ef805"}, 1.8},
        {"CCombo", [=] { new CCombo(p, 0x64C86432u, 0x78C83232u, 1, 5, 1.0f); }, {"ef802"}, 0.8},
        {"SpawnSparkShower", [=] { arrows::SpawnSparkShower(p, 2.0f, 0xC8C86432u); }, {}, 0.8},
    };
}

TEST_F(ThunderCreators, EveryCreatorEndsInTimeDrawsPlaysItsSoundsAndLetsGo) {
    for (const double fps : {60.0, 15.0}) {
        for (const life& l : lives()) {
            sounds().clear();
            l.make();
            int frames = 0;
            size_t draws = 0;
            // The two extra frames make room for the first one, which passes no time, and for the
            // rounding down of the product. A limit of 1.1 s at 15 frames a second is 16.5, cut to
            // 16, so 18 frames are allowed.
            while ((effect_count() > 0 || billboard_count() > 0) && frames < static_cast<int>(l.seconds * fps) + 2) {
                // The first update passes no time, so pieces are drawn once at their starting
                // state before they begin to age.
                UpdateAllEffects(frames == 0 ? 0.0 : 1.0 / fps);
                device()->BeginScene();
                for (int32_t pass : {0, 2, 5, 6}) DrawEffectPass(pass, 0xFFFFFFFFu);
                device()->EndScene();
                // Draws are taken and added up each frame, since an effect needs to draw at some
                // point in its life and not in every frame.
                draws += take_draws().size();
                ++frames;
            }
            // The loop can also stop at its frame limit, so these two counts are what tells an
            // effect that ended from one that ran out of time.
            EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
            EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            EXPECT_GT(draws, 0u) << l.name << " at " << fps;
            // The full list is compared, repeats included, so a sound played twice at one of the
            // two frame rates fails here.
            EXPECT_EQ(sounds(), l.sounds) << l.name << " at " << fps;
            ReleaseAllEffects();
            // References are checked after the release, so a texture, model or mesh still held at
            // this point belongs to a piece that did not give it back.
            EXPECT_EQ(texture_refs(), 0) << l.name;
            EXPECT_EQ(model_count(), 0) << l.name;
            EXPECT_EQ(mesh_count(), 0u) << l.name;
        }
    }
}

}  // namespace thunder_creators_test
