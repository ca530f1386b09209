// The catalogue's numbers of the storms, the black hole, the dots, the fire
// barrage, the heals and the cut-ins reach their classes with the record's
// values; and every creator, at 60 and at 15 frames a second, ends in time
// (a cut-in that never ends by itself when the table is released), plays
// exactly its sounds in order and leaves nothing held.
#include "vortex_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/cut_picture.h"
#include "effect/skills/fire_barrage.h"
#include "effect/skills/heal_spiral.h"
#include "effect/skills/snowstorm.h"
#include "engine/graphic_services.h"

#include <algorithm>
#include <functional>

namespace vortex_creators_test {

using namespace effecttest;
using namespace efEffect;

using VortexCreators = vortex_harness;

// An off-origin point with three different coordinates, so a creator that ignored the record's
// position or swapped its axes would fail the comparisons.
const D3DXVECTOR3 kAt(1.0f, 0.0f, 2.0f);

// Builds the smallest record a number needs and leaves every other field at its default. Tests
// then set just the fields they examine, so a value seen in an effect can be traced to one
// assignment. The scale is the same on all three axes.
EffectParam record_of(int32_t number, float scale = 2.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

// Follows value, start, scale and position into the storm and black hole classes. Each number is
// played alone and followed by ReleaseAllEffects, because live<> and pieces() look at everything
// that currently exists and would otherwise count leftovers.
TEST_F(VortexCreators, TheStormAndBlackHoleNumbersUseTheRecord) {
    EffectParam held = record_of(100);
    held.value = EffectValue::FromFloat(1.5f);
    held.start = 0.25;
    // This storm comes back unregistered, as the flag check below shows, so the caller owns it and
    // the unique_ptr must delete it. It goes before ReleaseAllEffects clears the rest.
    std::unique_ptr<CEffect> made(play_effect_by_number(held));
    auto* storm = dynamic_cast<CBlizzard*>(made.get());
    ASSERT_NE(storm, nullptr);
    EXPECT_FALSE(storm->flags & CEffect::flag_registered);
    EXPECT_NE(storm->guide, nullptr);
    // The storm stands one unit nearer on z than the record: (1, 0, 2) becomes (1, 0, 1).
    EXPECT_EQ(storm->position, kAt - D3DXVECTOR3(0, 0, 1));
    EXPECT_DOUBLE_EQ(storm->life, 1.5);
    EXPECT_DOUBLE_EQ(storm->elapsed, 0.25);
    EXPECT_EQ(storm->spread, 2.0f);
    made.reset();
    ReleaseAllEffects();

    // Here the answer is dropped and the storms are found through live<> instead. At scale 2 the
    // spreads 24 and 31.2 are 12 and 15.6 times the scale, and the quiet form must add no
    // circle_11 pieces.
    static_cast<void>(play_effect_by_number(record_of(693)));
    const auto quiet = live<CBlizzard>();
    ASSERT_EQ(quiet.size(), 2u);
    EXPECT_FLOAT_EQ(quiet[0]->spread, 24.0f);
    EXPECT_FLOAT_EQ(quiet[1]->spread, 31.2f);
    EXPECT_TRUE(pieces(5, "circle_11").empty());
    ReleaseAllEffects();

    struct Case {
        int32_t number;
        size_t storms;
    };
    for (const Case c : {Case{677, 2}, Case{678, 4}, Case{694, 4}}) {
        static_cast<void>(play_effect_by_number(record_of(c.number)));
        EXPECT_EQ(live<CBlizzard>().size(), c.storms) << c.number;
        ReleaseAllEffects();
    }

    // The value becomes the life and the scale the size. The log is cleared first because the
    // storms above may have written to it. The five sounds belong to the route through the number:
    // built directly in lives(), the class is expected to play none.
    EffectParam hole = record_of(107);
    hole.value = EffectValue::FromFloat(2.0f);
    sounds().clear();
    CEffect* answered = play_effect_by_number(hole);
    auto* black = dynamic_cast<CBlackHole*>(answered);
    ASSERT_NE(black, nullptr);
    EXPECT_DOUBLE_EQ(black->life, 2.0);
    EXPECT_EQ(black->size, 2.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef146b", "ef153", "ef931", "ef940", "ef077b"}));
}

// Checks how the variant sets the number of dots, and which of the two fire numbers obeys the
// record's position.
TEST_F(VortexCreators, TheDotAndFireNumbersUseTheRecord) {
    EffectParam sphere = record_of(128);
    sphere.variant = 2;
    static_cast<void>(play_effect_by_number(sphere));
    EXPECT_EQ(pieces(5, "ball_02").size(), 180u);
    ReleaseAllEffects();
    static_cast<void>(play_effect_by_number(record_of(684)));
    EXPECT_EQ(pieces(5, "ball_02").size(), 60u);
    ReleaseAllEffects();

    // Number 98 takes its place from the graphics service rather than from the record: x is 4, as
    // in this point, not the record's 1. The record's scale of 20 arrives as 2, a tenth, and the
    // angle is fixed at -0.15 pi, about -27 degrees.
    dunvel::graphic_services::d3d().at = D3DXVECTOR3(4.0f, 10.0f, 0.0f);
    static_cast<void>(play_effect_by_number(record_of(98, 20.0f)));
    auto fires = live<CSpecialFire>();
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0]->position, D3DXVECTOR3(4.0f, 4.0f, 1.0f));
    EXPECT_EQ(fires[0]->scale, 2.0f);
    EXPECT_FLOAT_EQ(fires[0]->angle, -0.4712389f);
    ReleaseAllEffects();
    EffectParam direct = record_of(662);
    direct.value = EffectValue::FromFloat(0.5f);
    static_cast<void>(play_effect_by_number(direct));
    // The list must be fetched again, since the pointers from the first fire died with
    // ReleaseAllEffects. Number 662 keeps the record's position and reads its angle from the
    // value.
    fires = live<CSpecialFire>();
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0]->position, kAt);
    EXPECT_EQ(fires[0]->angle, 0.5f);
}

// Separates what the record decides in the heals from what each number fixes for itself, such as
// wave counts and colours.
TEST_F(VortexCreators, TheHealNumbersUseTheRecord) {
    EffectParam crosses = record_of(348);
    crosses.value = EffectValue::FromFloat(3.0f);
    auto* heal = dynamic_cast<CHeal*>(play_effect_by_number(crosses));
    ASSERT_NE(heal, nullptr);
    EXPECT_EQ(heal->waves, 3);
    EXPECT_TRUE(heal->cross);
    EXPECT_EQ(heal->a, 1.0f);
    EXPECT_EQ(heal->colour, 0xC85050F0u);
    ReleaseAllEffects();
    // Without a value the plain form reports zero waves and no cross, against three waves and a
    // cross for number 348 above.
    static_cast<void>(play_effect_by_number(record_of(318)));
    ASSERT_EQ(live<CHeal>().size(), 1u);
    EXPECT_FALSE(live<CHeal>()[0]->cross);
    EXPECT_EQ(live<CHeal>()[0]->waves, 0);
    ReleaseAllEffects();

    // Like the storm of number 100, this effect is handed to the caller to delete, hence the
    // unique_ptr and the reset.
    std::unique_ptr<CEffect> simple(play_effect_by_number(record_of(281)));
    ASSERT_NE(dynamic_cast<CSimpleHeal*>(simple.get()), nullptr);
    simple.reset();

    struct Case {
        int32_t number;
        int32_t waves;
        float end_cross, height;
        D3DCOLOR colour;
    };
    // All five rows get the value 5, yet the wave counts stay 4, 6 or 0, so the number sets them
    // and not the value. Where a cross is expected, 7.2 is 3.6 times the record's scale of 2. The
    // colours are compared without alpha, so their top byte is zero.
    const Case cases[] = {{21, 4, 0.0f, 5.0f, 0x6464C8u},  {22, 6, 7.2f, 5.0f, 0x6464C8u},
                          {517, 6, 7.2f, 4.0f, 0x969632u}, {526, 6, 7.2f, 4.0f, 0xC83296u},
                          {690, 0, 0.0f, 5.0f, 0x50C810u}};
    for (const Case& c : cases) {
        EffectParam r = record_of(c.number);
        r.value = EffectValue::FromFloat(5.0f);
        static_cast<void>(play_effect_by_number(r));
        const auto made = live<CHealing>();
        ASSERT_EQ(made.size(), 1u) << c.number;
        EXPECT_EQ(made[0]->waves, c.waves) << c.number;
        EXPECT_FLOAT_EQ(made[0]->end_cross, c.end_cross) << c.number;
        EXPECT_FLOAT_EQ(made[0]->height, c.height) << c.number;
        EXPECT_EQ(made[0]->rgb, c.colour) << c.number;
        ReleaseAllEffects();
    }

    static_cast<void>(play_effect_by_number(record_of(214)));
    const auto cures = live<CPointCure>();
    ASSERT_EQ(cures.size(), 1u);
    EXPECT_EQ(cures[0]->position, kAt + D3DXVECTOR3(0, 2, 0));
    EXPECT_EQ(cures[0]->star, 1);
}

// Checks that the cut-in numbers find a picture file and pass on the mirror, scale and sounds. The
// files are written first because the picture pointer is tested straight after the effect is made.
TEST_F(VortexCreators, TheCutInNumbersNameTheirPictures) {
    write_texture("cutin12c");
    write_texture("cut010");
    EffectParam named = record_of(599, 0.5f);
    named.value = EffectValue::FromFloat(12.0f);
    named.value2 = EffectValue::FromFloat(2.0f);
    // A negative x rotation is how the record asks for a mirrored picture; it is expected back as
    // the mirror flag.
    named.rotation.x = -1.0f;
    sounds().clear();
    static_cast<void>(play_effect_by_number(named));
    auto cuts = live<CCutIn>();
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_NE(cuts[0]->pictures[0], nullptr);
    EXPECT_TRUE(cuts[0]->mirror);
    EXPECT_EQ(cuts[0]->slot_scales[0][0][0], 0.5f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef70z2", "ef906", "ef907"}));
    ReleaseAllEffects();
    sounds().clear();
    static_cast<void>(play_effect_by_number(record_of(556)));
    cuts = live<CCutIn>();
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_NE(cuts[0]->pictures[0], nullptr);
    EXPECT_EQ(cuts[0]->durations.size(), 4u);
    EXPECT_EQ(sounds(), std::vector<std::string>{"ef720"});
}

// One row of the lifetime test: how to make an effect, the exact sounds it must play in order, and
// its time limit. What make creates is not returned, so the test finds and frees it through the
// global effect and billboard counts.
struct life {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> sounds;
    double seconds;  // all its pieces gone by then; 0: released instead
};

// Builds the table afresh for each frame rate. The lambdas run after this function has returned,
// so they capture by copy; a capture by reference would leave p and the array one dangling.
std::vector<life> lives() {
    const D3DXVECTOR3 p = kAt;
    const std::vector<std::string> storm = {"ef077b", "ef117c", "ef121"};
    const std::vector<std::string> quad = {"ef077b", "ef117c", "ef121", "ef075"};
    const std::vector<std::string> vortex = {"ef048", "ef075", "ef098", "ef112", "ef077"};
    const float one[2] = {1.0f, 1.0f};
    return {
        {"CBlizzard", [=] { new CBlizzard(p, 1, 0, 1.0, 0.0, 4.0f, 6.0f); }, {}, 2.0},
        {"CreateBlizzardPair", [=] { CreateBlizzardPair(p, 0.5f); }, storm, 4.0},
        {"CreateBlizzardQuad", [=] { CreateBlizzardQuad(p, 0.5f); }, quad, 4.0},
        {"CreateBlizzardQuadQuiet", [=] { CreateBlizzardQuadQuiet(p, 0.5f); }, {}, 4.0},
        {"SpawnInwardVortex", [=] { SpawnInwardVortex(p, 1.0f); }, vortex, 2.0},
        {"CBlackHole", [=] { new CBlackHole(p, 0.0, 2.0f, 1.0); }, {}, 1.5},
        {"SpawnDotSphere", [=] { SpawnDotSphere(p, 1, 2.0f); }, {"ef048", "ef075b", "ef228", "ef109b"}, 1.8},
        {"SpawnDotRing", [=] { SpawnDotRing(p, 7, 2.0f); }, {}, 0.8},
        {"CSpecialFire", [=] { new CSpecialFire(p, 1.0f, -0.4712389f); }, {}, 4.5},
        {"SpawnFireBlast", [=] { SpawnFireBlast(p, true, 0.6, 2.0f, 8.0f, 1); }, {}, 2.0},
        {"SpawnExplosionSprite", [=] { SpawnExplosionSprite(p, 0.6, 2.0f, 1, 0.0); }, {}, 1.0},
        {"CHeal", [=] { new CHeal(p, 0xC85050F0u, 0, 2, 1, 1.0f, 1.0f); }, {"ef071", "ef108"}, 5.0},
        {"CHealPlain", [=] { new CHeal(p, 0xC828C828u, 0, 0, 0, 1.0f, 1.0f); }, {"ef071"}, 2.0},
        {"CHealing", [=] { new CHealing(p, 1.0f, 0xC86464C8u, 0, 6, 3.6f, 2.0f, 3.0f); }, {"ef071", "ef112"}, 5.0},
        {"CPointCure", [=] { new CPointCure(p, 0xC8C85032u, 1, 1.0f, 2.0f); }, {"ef70z", "ef014"}, 1.2},
        {"CCutIn10", [=] { new CCutIn(10, -1, 0, 1.0f, D3DXVECTOR3(0, 0, 0), one, 0, 0, 1); },
         {"ef70z2", "ef906", "ef907"}, 2.2},
        {"CCutIn", [=] { CreateCutIn(7, -1, 1.0f, 0, 0); }, {"ef720"}, 0.0},
    };
}

// Runs each row at a fine and a coarse frame rate, so that work due at fixed times must come out
// the same whether a frame is 1/60 s or 1/15 s long.
TEST_F(VortexCreators, EveryCreatorEndsInTimePlaysItsSoundsAndLetsGo) {
    for (const char* name : {"cut007", "cut010"}) write_texture(name);
    for (const double fps : {60.0, 15.0}) {
        for (const life& l : lives()) {
            sounds().clear();
            l.make();
            // A row with 0 seconds still runs for 3 s, to prove that the effect does not end by
            // itself in that time.
            const double seconds = l.seconds > 0.0 ? l.seconds : 3.0;
            int frames = 0;
            // Pieces can outlive the effect that made them, so both counts must reach zero. The
            // limit keeps a stuck effect from looping for ever: 2.0 s at 15 frames a second allows
            // 32 steps, of which the first has no length.
            while ((effect_count() > 0 || billboard_count() > 0) && frames < static_cast<int>(seconds * fps) + 2) {
                step(frames == 0 ? 0.0 : 1.0 / fps);
                ++frames;
            }
            if (l.seconds > 0.0) {
                EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
                EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            } else {
                // The cut-in made by CreateCutIn must still be there after its 3 s; the release
                // below then has to remove it.
                EXPECT_EQ(effect_count(), 1) << l.name << " at " << fps;
            }
            // This row's empty sound list is not compared. The number of sounds depends on where
            // the frames fall, so counts within bounds replace an exact list.
            if (std::string(l.name) == "CSpecialFire") {
                // Its streaks and blasts sound as they go: a streak per
                // 0.015 s for 1.6 s, 24 blasts, one late rumble.
                const auto n = [](const char* s) { return std::count(sounds().begin(), sounds().end(), s); };
                // Stops the test here if the log is too short, since the next two lines index into
                // it.
                ASSERT_GE(sounds().size(), 2u);
                EXPECT_EQ(sounds()[0], "ef147");
                EXPECT_EQ(sounds()[1], "ef148");
                // The frame that passes 1.6 s (or 0.8 s, 2.0 s) decides
                // whether the tick on the bound counts.
                EXPECT_GE(n("ef064"), 106) << fps;
                // 1.6 / 0.015 is 106.67, which gives 106 whole ticks, or 107 when one more falls
                // within the last frame.
                EXPECT_LE(n("ef064"), 107) << fps;
                EXPECT_EQ(n("ef063"), n("ef064")) << fps;
                EXPECT_GE(n("ef061") + n("ef803"), 23) << fps;
                EXPECT_LE(n("ef061") + n("ef803"), 25) << fps;
                EXPECT_EQ(n("ef077b"), 1) << fps;
                // Accounts for every sound played: ef147, ef148 and ef077b make 3, each streak
                // adds ef064 and ef063, each blast one of two sounds. With 106 streaks and 24
                // blasts that is 3 + 212 + 24 = 239, so an unlisted sound would break the sum.
                EXPECT_EQ(static_cast<long>(sounds().size()),
                          3 + 2 * n("ef064") + n("ef061") + n("ef803")) << fps;
            } else {
                EXPECT_EQ(sounds(), l.sounds) << l.name << " at " << fps;
            }
            // Textures are checked only after the release, because an effect that is still alive,
            // as the cut-in is, may rightly hold its picture.
            ReleaseAllEffects();
            EXPECT_EQ(effect_count(), 0) << l.name;
            EXPECT_EQ(texture_refs(), 0) << l.name;
        }
    }
}

}  // namespace vortex_creators_test
