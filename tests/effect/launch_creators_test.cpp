// Every upper hit, slam, cone, down hit, fire, bubble, blood and sword hit
// composition, at 60 and at 15 frames a second, ends in time, draws, plays
// exactly its sounds in order and leaves nothing held.
#include "launch_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/burning.h"
#include "effect/skills/ground_blows.h"
#include "effect/skills/launch_hits.h"
#include "effect/skills/slash_bars.h"
#include "effect/skills/toxic_bubbles.h"

#include <functional>

namespace launch_creators_test {

using namespace effecttest;
using namespace efEffect;

using LaunchCreators = launch_harness;

// Puts a table of compositions through one shared check at two frame rates. An entry holds a name
// for messages, a closure that starts the composition and the full list of sounds expected from
// it. The test clears the sound log, starts the entry, runs it for a fixed time and looks at what
// is left before releasing anything. Entries run one after another on the same effect tables, so
// one that left something behind would spoil the next.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Packs the inputs the record-based spawners read: one scale for the three axes, the direction in
// rotation.x and the length as a float in value. record_of(6, 1, 10) gives scale (6, 6, 6),
// direction 1 and length 10.
EffectParam record_of(float scale, float direction, float length) {
    EffectParam record;
    record.position = kAt;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.rotation = D3DXVECTOR3(direction, 0.0f, 0.0f);
    record.value = EffectValue::FromFloat(length);
    return record;
}

struct life {
    const char* name;
    // Kept as a closure so that nothing starts while the table is built; an effect made then would
    // run during the checks of other entries. It is called once for each frame rate and has to
    // start afresh each time.
    std::function<void()> make;
    // In the order played and with repeats; an empty list means that the composition must stay
    // silent.
    std::vector<std::string> sounds;
};

// Takes the first list by value and extends that copy, so the shared slash list is unchanged for
// later entries. The order of the arguments is the order of playing: the slam with volts has its
// slash sounds first, the upper lightning has them last.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Built anew on each call. A new composition needs an entry here to be covered, with its sounds
// and with sizes that let it finish within the test's time limit.
std::vector<life> lives() {
    // The closures capture by value because they run after this function has returned; a reference
    // to this local would dangle.
    const D3DXVECTOR3 p = kAt;
    const std::vector<std::string> slash = {"ef061", "ef933"};
    return {
        {"CTwinkleBom", [=] { new CTwinkleBom(p, 0x80C86432u, 1.0f, 0.4, 1.0f); }, {}},
        {"CUpperHitEx", [=] { new CUpperHitEx(p, 0, 1, 1, 1.0f, 2.0f); },
         {"ef073", "ef060", "ef061", "ef064", "ef933"}},
        {"CUpperHitEx2", [=] { new CUpperHitEx2(p, 0, 1, 2.0f); },
         {"ef073", "ef060", "ef061", "ef803", "ef064", "ef077"}},
        {"SpawnUpperSlashRays", [=] { SpawnUpperSlashRays(record_of(2.0f, 1.0f, 0.0f)); }, slash},
        {"SpawnSideSlashRays", [=] { SpawnSideSlashRays(record_of(2.0f, -1.0f, 0.0f)); }, slash},
        {"SpawnStoneBurst", [=] { SpawnStoneBurst(record_of(2.0f, 0.0f, 0.0f)); }, {"ef060", "ef061", "ef803"}},
        {"SpawnGroundSlam", [=] { SpawnGroundSlam(record_of(6.0f, 1.0f, 10.0f)); }, slash},
        {"SpawnGroundSlamVolt", [=] { static_cast<void>(SpawnGroundSlamVolt(record_of(2.0f, 1.0f, 12.0f))); },
         joined(slash, {"ef153", "ef931"})},
        {"SpawnUpperLightning", [=] { SpawnUpperLightning(record_of(2.0f, 1.0f, 10.0f)); },
         joined({"ef153", "ef931"}, slash)},
        {"CDirImpact", [=] { new CDirImpact(p, D3DXVECTOR3(0.0f, 0.0f, 1.0f), 15.0f); }, {"ef073", "ef044"}},
        {"CDownHitEx", [=] { new CDownHitEx(p, 3.0f); }, {"ef073", "ef060", "ef061", "ef803", "ef078b"}},
        {"CWaveImpact",
         [=] {
             EffectParam wave = record_of(6.0f, 0.0f, 0.0f);
             // This one is started by its catalogue number instead of its constructor, so the
             // lookup is tested as well.
             wave.number = 551;
             static_cast<void>(play_effect_by_number(wave));
         },
         {"ef073"}},
        {"SpawnOrangeFlashHit", [=] { SpawnOrangeFlashHit(p, 2.0f, 0.5f); }, {}},
        {"PlayConePair", [=] { PlayConePair(p, D3DXVECTOR3(1.0f, 0.0f, 1.0f), 0.05); }, {"ef044"}},
        {"PlayConeFan", [=] { PlayConeFan(p, 1.0f); }, {"ef073", "ef810", "ef703", "ef044"}},
        {"PlayImpactRings", [=] { PlayImpactRings(p, 2.0f); }, {"ef073", "ef060", "ef061"}},
        {"PlaySweepHit", [=] { PlaySweepHit(p, 2.0f); }, {"ef061", "sb006", "sb023"}},
        {"CMolotov", [=] { new CMolotov(p, 0.4f, 6.0f, 12, 0x786464C8u, 0xC83232C8u, 0, 0.04, 1.2, 2.0f, 1.8f); }, {}},
        {"CFire", [=] { new CFire(p, 0.45f, 9.0f, 13, 0xA06464C8u, 0xC83232C8u, 1, 0.035, 1.4, 3.0f, 3.0f); }, {}},
        {"CMoveFire", [=] { new CMoveFire(p, D3DXVECTOR3(10.0f, 0.0f, 0.0f), 0xA0C85032u, 0.5, 1.0f); },
         {"ef044", "ef064"}},
        {"PlayFireBottleSmall", [=] { PlayFireBottleSmall(p, 2.0f); }, {"ef063", "ef064"}},
        {"PlayFireBottle", [=] { PlayFireBottle(p, 3.0f); }, {"ef063", "ef064", "ef704"}},
        {"PlayFireBottleLarge", [=] { PlayFireBottleLarge(p, 4.0f); }, {"ef063", "ef064", "ef704", "ef703"}},
        {"CBubblePoison", [=] { new CBubblePoison(p, D3DXVECTOR3(0.0f, 0.0f, 1.0f), 0xC832C832u, 2.0f); },
         {"ef807z", "ef703", "ef061"}},
        {"CFlareHolder", [=] { new CFlareHolder(new CFlareBurst(p, 0.6, 0.0, 1.0f, 2.0f)); }, {}},
        {"PlayPillarFlash", [=] { PlayPillarFlash(record_of(2.0f, 0.0f, 0.0f)); }, {"ef104"}},
        {"PlayBloodBurst", [=] { PlayBloodBurst(p, 3.0f); }, {"ef098", "sb022", "sb023"}},
        {"PlayBloodSplash", [=] { PlayBloodSplash(p, 3.0f); }, {"se089"}},
        {"CTeskSkill1", [=] { new CTeskSkill1(p, 0x786464C8u, -0.1f, 40.0f); }, {}},
        {"PlayBlueSlashHit", [=] { PlayBlueSlashHit(p); }, {}},
        {"PlaySwordHitSmall", [=] { PlaySwordHitSmall(p, 0, 6.0f); }, {}},
        // The grey-blue hit's spark impact plays its own.
        {"PlaySwordHitLarge", [=] { PlaySwordHitLarge(p, 1, 12.0f); },
         {"ef061", "sb006", "ef909", "ef060", "ef061", "ef933", "ef063", "ef064", "ef082", "ef703", "ef704"}},
    };
}

TEST_F(LaunchCreators, EveryCompositionEndsInTimeDrawsPlaysItsSoundsAndLetsGo) {
    constexpr double kSeconds = 3.0;  // all of them and their pieces gone by then
    // At 15 frames a second a step is about 0.067 s, longer than intervals such as the 0.035 and
    // 0.04 passed to the fires above, so several of their ticks can fall into one frame.
    for (const double fps : {60.0, 15.0}) {
        for (const life& l : lives()) {
            // The whole log is compared below, so it must hold nothing from the entry before.
            sounds().clear();
            l.make();
            // Runs the full time and draws the three listed passes; the result is the number of
            // draws, which shows that something was seen.
            const size_t draws = run_until_gone(fps, kSeconds, {2, 3, 5});
            // These two counts must come before the release at the end of the loop, which would
            // empty the tables and hide an effect that did not end by itself.
            EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
            EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            // The holder is the one entry that need not draw. The name is a plain character
            // pointer, so it is made a string to compare its text and not its address.
            if (std::string(l.name) != "CFlareHolder") {
                EXPECT_GT(draws, 0u) << l.name << " at " << fps;
            }
            // Compares the full list, so an extra, missing or swapped sound fails; the large sword
            // hit, for instance, must play ef061 twice.
            EXPECT_EQ(sounds(), l.sounds) << l.name << " at " << fps;
            release_and_expect_nothing_held(l.name);
        }
    }
}

}  // namespace launch_creators_test
