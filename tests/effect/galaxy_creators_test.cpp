// The catalogue's numbers of the galaxy ball, charms, spears and curse rain
// reach their creators with the record's values; and every creator, at 60
// and at 15 frames a second, ends in time, draws, plays exactly its sounds
// in order and leaves nothing held.
#include "galaxy_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/curse_rain.h"
#include "effect/skills/fire_spear.h"
#include "effect/skills/galaxy_ball.h"
#include "effect/skills/vorin.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace galaxy_creators_test {

using namespace effecttest;
using namespace efEffect;

using GalaxyCreators = galaxy_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);
const D3DXVECTOR3 kTarget(6.0f, 1.0f, 2.0f);

// Gives the record both a position and a target, so that an effect using the wrong one shows up in
// the end points checked below. The default scale of 2 enters those numbers too.
EffectParam record_of(int32_t number, float scale = 2.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.target = kTarget;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

TEST_F(GalaxyCreators, TheNumbersBuildTheirCharmsSpearsAndSpells) {
    // The returned pointer is dropped because these effects are found through live<>(); the held
    // orbs further down must be taken by the caller instead.
    static_cast<void>(play_effect_by_number(record_of(424)));
    ASSERT_EQ(live<CGalaxyBall>().size(), 1u);
    EXPECT_TRUE(live<CGalaxyBall>()[0]->variant);
    EXPECT_DOUBLE_EQ(live<CGalaxyBall>()[0]->duration, 3.0);
    ReleaseAllEffects();
    static_cast<void>(play_effect_by_number(record_of(661)));
    ASSERT_EQ(live<CGalaxyBall>().size(), 1u);
    EXPECT_FALSE(live<CGalaxyBall>()[0]->variant);
    EXPECT_DOUBLE_EQ(live<CGalaxyBall>()[0]->duration, 2.0);
    ReleaseAllEffects();

    static_cast<void>(play_effect_by_number(record_of(445)));
    const auto holds = live<CVorinHold>();
    ASSERT_EQ(holds.size(), 6u);
    // The six charms stand 60 degrees apart on a circle around the target. Charm 1 is at 1.0471976
    // rad, so with a radius of 2 its x is 6 + 2 * 0.5 = 7. The height is the target's 1 plus 2.
    EXPECT_NEAR(holds[1]->end.x, 6.0f + 2.0f * std::cos(1.0471976f), 1e-5);
    EXPECT_EQ(holds[1]->end.y, 3.0f);
    ReleaseAllEffects();
    static_cast<void>(play_effect_by_number(record_of(447)));
    const auto gourai = live<CVorinGourai>();
    ASSERT_EQ(gourai.size(), 7u);
    // The seventh charm hangs over the target itself, with its x and z, while the first shares its
    // height of 12.
    EXPECT_EQ(gourai[6]->end, D3DXVECTOR3(6.0f, 12.0f, 2.0f));
    EXPECT_EQ(gourai[0]->end.y, 12.0f);
    EXPECT_FLOAT_EQ(gourai[0]->rotation, 1.5707964f);
    ReleaseAllEffects();
    static_cast<void>(play_effect_by_number(record_of(446)));
    EXPECT_EQ(live<CVorinSexy>().size(), 3u);
    ReleaseAllEffects();
    static_cast<void>(play_effect_by_number(record_of(450)));
    ASSERT_EQ(live<CVorinAttack>().size(), 1u);
    EXPECT_EQ(live<CVorinAttack>()[0]->end, kTarget);
    ReleaseAllEffects();

    // One row for each spear number: how many spears it makes, then the charm texture and the ring
    // count of the first of them. The other spears of a volley are only counted.
    struct Spears {
        int32_t number;
        size_t count;
        const char* first;
        int32_t rings;
    };
    // 448, 438 and 440 share a texture, so it is the number of spears, 1, 30 and 60, that tells
    // them apart.
    for (const Spears s : {Spears{436, 1, "spear_p", 3}, Spears{448, 1, "spear_n", 0}, Spears{449, 1, "sword_n", 0},
                           Spears{438, 30, "spear_n", 1}, Spears{439, 9, "spear_f", 1}, Spears{440, 60, "spear_n", 1}}) {
        static_cast<void>(play_effect_by_number(record_of(s.number)));
        const auto spears = live<CFireSpear>();
        ASSERT_EQ(spears.size(), s.count) << s.number;
        EXPECT_EQ(stem(spears[0]->charm->texture->path), s.first) << s.number;
        EXPECT_EQ(spears[0]->ring_count, s.rings) << s.number;
        ReleaseAllEffects();
    }
    // A scale other than the default shows that the rain's size comes from the record.
    static_cast<void>(play_effect_by_number(record_of(422, 3.0f)));
    ASSERT_EQ(live<CCurseRain>().size(), 1u);
    EXPECT_EQ(live<CCurseRain>()[0]->size, 3.0f);
}

TEST_F(GalaxyCreators, TheHeldOrbsComeBackUnregisteredAndLive) {
    for (const int32_t number : {679, 681}) {
        // The orb comes back unregistered, so nothing else frees it and the unique_ptr takes
        // ownership.
        std::unique_ptr<CEffect> orb(play_effect_by_number(record_of(number)));
        ASSERT_NE(orb, nullptr) << number;
        EXPECT_FALSE(orb->flags & CEffect::flag_registered);
        EXPECT_TRUE(orb->Update(0.0));
        orb->elapsed = 10.0;
        EXPECT_TRUE(orb->Update(1.0)) << "never ends by itself";
    }
}

TEST_F(GalaxyCreators, EmptySlotsAreCalledWithTheirValues) {
    testsupport::effect_creator_recorder recorder;
    // Must be set before the ball is made, since the creator slot is called while CreateGalaxyBall
    // runs. Answering with a registered effect lets the test look up through live<>() what became
    // of each returned effect.
    recorder.answer_with(EffectCreator::CConcentrate, testsupport::effect_creator_recorder::answer::registered);
    CreateGalaxyBall(kAt, false, 1.0f, 3.0);
    const auto fountains = recorder.calls_of(EffectCreator::CConcentrate);
    ASSERT_EQ(fountains.size(), 2u);
    EXPECT_EQ(fountains[1].args.colours[0], 0x50969632u) << "the core's colour at half alpha";
    EXPECT_FLOAT_EQ(fountains[0].args.values[2], 24.0f);
    const auto made = live<testsupport::recorded_effect>();
    ASSERT_EQ(made.size(), 2u);
    // The second fountain waits for 0.9 of the duration: 0.9 * 3 s = 2.7 s.
    EXPECT_NEAR(made[1]->elapsed, -2.7, 1e-9) << "held back to the finale";
}

// ---- every creator's life ----

struct life {
    const char* name;
    // Run once for each frame rate, so it must make a new effect on every call and leave it
    // registered; nobody keeps the pointer.
    std::function<void()> make;
    // The whole list expected over the effect's life, repeats included: a sound too many fails
    // just as a missing one does.
    std::vector<std::string> sounds;
    bool any_order = false;  // volleys whose pieces' sounds interleave by the frame rate
};

// Repeats the whole list, not each name: times({a, b}, 2) gives a, b, a, b. With n of 0 the result
// is empty.
std::vector<std::string> times(std::vector<std::string> names, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), names.begin(), names.end());
    return out;
}
// Takes the first list by value, so it can append to its own copy and leave the caller's list as
// it was.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<life> lives() {
    // Local copies for the [=] lambdas below to capture. They must be captured by value, because
    // the lambdas run after this function has returned.
    const D3DXVECTOR3 p = kAt, q = kTarget;
    // The pair played by a single CFireSpear; the fan of nine spears repeats it nine times.
    const std::vector<std::string> launch = {"ef044", "ef037"};
    return {
        {"CreateGalaxyBall", [=] { CreateGalaxyBall(p, true, 0.5f, 2.0); },
         {"ef075", "ef104", "ef077", "ef940", "ef146b", "ef930", "ef931", "ef933"}},
        {"CVorinAttack", [=] { new CVorinAttack(p, q, 0.0f, 0.3, 1.0f); }, {}},
        {"CVorinGourai", [=] { new CVorinGourai(p, q, 0.0f, 0.3, 1.7, 1.0f); },
         {"ef104", "ef153", "ef146b", "ef931", "ef930b"}},
        // The failed-item puff sounds as it starts.
        {"CVorinHold", [=] { new CVorinHold(p, q, 0.0f, 0.3, 1.5, 1.0f); },
         {"ef075", "ef064", "ef098", "ef072", "ef103", "ef098"}},
        {"SpawnHeartCharms", [=] { SpawnHeartCharms(p, 2.0f); },
         {"ef037", "ef044", "ef071", "ef075", "ef108", "ef112", "ef70z2"}},
        {"CFireSpear", [=] { new CFireSpear("spear_p", p, SpearHoverPoint(p, q), q, 5.0f, 0.0f, 3, 0.5, 0.5, 0.25, -1.0); },
         launch},
        {"ThrowSpear", [=] { ThrowSpear("spear_n", p, q); }, {"ef037"}},
        {"SpawnSpearFan", [=] { SpawnSpearFan(p, q, 2.0f); },
         joined({"ef075", "ef109b"}, joined(times({"ef063", "ef064"}, 9),
                                            joined(times(launch, 9), times({"ef063", "ef064", "ef704", "ef703"}, 9)))),
         true},
        {"RainSpears", [=] { RainSpears(p, 2.0f); },
         joined({"ef075", "ef109b", "ef060", "ef061", "ef803"},
                joined(times({"ef044", "ef037", "sb020"}, 15), times({"ef037"}, 15))),
         true},
        {"CreateCurseRain", [=] { CreateCurseRain(p, 0.3f); },
         joined(joined({"ef940", "ef077", "ef077", "ef077", "ef807z", "ef807z", "ef807z", "ef807z", "ef807z"},
                       times({"ef703", "ef704"}, 40)),
                {})},
    };
}

TEST_F(GalaxyCreators, EveryCreatorEndsInTimeDrawsPlaysItsSoundsAndLetsGo) {
    constexpr double kSeconds = 8.0;  // all of them and their pieces (the smoke trails) gone by then
    // A frame at 15 a second is four times as long as one at 60, so it can cross several events at
    // once. Both rates must still give the same sounds, none lost or doubled.
    for (const double fps : {60.0, 15.0}) {
        for (const life& l : lives()) {
            // Cleared before make(), because some effects already play sounds while they are being
            // made.
            sounds().clear();
            l.make();
            const size_t draws = run_until_gone(fps, kSeconds, {2, 5, 6, 8});
            EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
            EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            EXPECT_GT(draws, 0u) << l.name << " at " << fps;
            // Copies, so that the sorting below touches neither the harness's list nor the
            // table's.
            std::vector<std::string> played = sounds(), expected = l.sounds;
            // Sorting both sides gives up the order but still compares how often each sound was
            // played.
            if (l.any_order) {
                std::sort(played.begin(), played.end());
                std::sort(expected.begin(), expected.end());
            }
            // Built after the sort, so for a volley the failure message lists the sounds by name
            // and not in the order played.
            std::string all;
            for (const std::string& name : played) all += name + " ";
            EXPECT_EQ(played, expected) << l.name << " at " << fps << ": " << all;
            // Comes last, once the effects and billboards have been counted, so that its release
            // cannot hide something left over from those checks.
            release_and_expect_nothing_held(l.name);
        }
    }
}

}  // namespace galaxy_creators_test
