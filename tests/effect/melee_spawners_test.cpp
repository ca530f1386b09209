// Every spawner of the knife slashes, spark impacts, thrust skill hits, spin
// attack and sword skill at 60 and at 15 frames a second: it shows pieces,
// plays exactly its sounds in order, ends within its time and leaves no
// texture or mesh held once the framework lets go.
#include "particle_harness.h"

#include "effect/skills/impacts.h"
#include "effect/skills/knife.h"
#include "effect/skills/skill_hit10.h"
#include "effect/skills/spin_attack.h"
#include "support/effect_creator_recorder.h"

#include <functional>

namespace melee_spawners_test {

using namespace effecttest;
using namespace efEffect;

// Adds the two textures that the shared particle fixture does not write. A spawner added to the
// table below may need its own texture named here.
class MeleeSpawners : public particle_harness {
protected:
    void SetUp() override {
        particle_harness::SetUp();
        for (const char* name : {"thunder_04", "circle_02"}) write_texture(name);
    }
};

const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);

using strings = std::vector<std::string>;
// What one SpawnSkillHit10 plays. The ring and row forms repeat it whole, seven and three times,
// so a change here changes all three expectations.
const strings kOpening = {"se910", "se911", "ef060", "ef073", "ef704"};
// Shared by the spark impact, the spark blast, which adds three more sounds after it, and the
// large smoke impact.
const strings kSparkSounds = {"ef909", "ef060", "ef061", "ef933", "ef063", "ef064", "ef082", "ef703", "ef704"};

// The left list is taken by value and extended, so the named constants stay as they are. Order is
// kept because the test compares the lists in order.
strings operator+(strings a, const strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Zero repeats give an empty list. For the ring form, 7 times the five opening sounds make 35, and
// with the four in front 39 are expected.
strings times(const strings& a, int n) {
    strings out;
    for (int i = 0; i < n; ++i) out = out + a;
    return out;
}

// The table fills these members by position, so their order must match its rows. The spawn call is
// wrapped in a function so that building the table makes no effect; the test runs each one when
// its turn comes.
struct spawner {
    const char* name;
    std::function<void()> spawn;
    strings sounds;
    double seconds;  // by when everything has ended
};

std::vector<spawner> spawners() {
    // A lambda can capture only a local variable, not one at namespace scope, hence this copy.
    // Each lambda then holds its own, which stays valid after the function returns.
    const D3DXVECTOR3 p = kAt;
    return {
        {"SpawnKnifeSlash", [p] { SpawnKnifeSlash(p, 0xC8643296u, 1.0f); }, {"ef908", "sb020"}, 0.6},
        {"SpawnKnifeSlashB", [p] { SpawnKnifeSlashB(p, 1.0f); }, {"ef908", "sb020"}, 0.6},
        {"SpawnKnifeBurst", [p] { SpawnKnifeBurst(p, 0xC8643296u, 1.0f, 7.5f, -1.57f); }, {}, 0.8},
        {"SpawnKnifeStrike", [p] { SpawnKnifeStrike(p, 0xC86464C8u, 1.0f, 0.0f); },
         {"ef909", "ef933", "ef044", "ef703"}, 0.8},
        {"SpawnKnifeStrikeAngled", [p] { SpawnKnifeStrikeAngled(p, 1.0f, -30.0f, 1.0f); },
         {"ef909", "ef933", "ef044", "ef703"}, 0.8},
        {"SpawnKnifeStrikeAngledB", [p] { SpawnKnifeStrikeAngledB(p, 1.0f, 30.0f, -1.0f); },
         {"ef909", "ef933", "ef044", "ef703"}, 0.8},
        {"SpawnKnifeCross", [p] { SpawnKnifeCross(p, 1.0f); },
         {"sb006", "ef908", "ef909", "ef933", "ef044", "ef703"}, 0.9},
        {"SpawnSparkleBurst", [p] { SpawnSparkleBurst(p, 1.0f, 0.2); }, {}, 1.2},
        {"SpawnRingBurst", [p] { SpawnRingBurst(p, 1.0f); },
         {"sb005", "sb001", "sb006", "ef933", "ef044", "ef703"}, 1.6},
        {"SpawnSparkImpact", [p] { SpawnSparkImpact(p, true, 1.0f, 45.0f, 1.0f, 3.0f, 2.0f, true, 4, 0.2); },
         kSparkSounds, 1.6},
        {"SpawnSparkBlast", [p] { SpawnSparkBlast(p, 1.0f); }, kSparkSounds + strings{"sb005", "sb002", "sb006"}, 1.6},
        {"SpawnSmokeImpactLarge", [p] { SpawnSmokeImpactLarge(p, 1.0f, 180.0f, 0.0f); }, kSparkSounds, 1.6},
        {"SpawnIceImpact", [p] { SpawnIceImpact(p, true, 1.0f, 0.0f, 1.0f, 3.0f, 2.0f, true); },
         {"ef909", "ef376", "ef933", "ef095", "ef082", "ef703", "ef806"}, 1.6},
        {"SpawnThunderSparks", [p] { SpawnThunderSparks(p, 1.0f, 0.6, 0.1); }, {}, 1.2},
        {"SpawnSkillHit10", [p] { SpawnSkillHit10(p, 1.0f, 0.1); }, kOpening, 1.0},
        {"SpawnSkillHit10Ring", [p] { SpawnSkillHit10Ring(p, 1.0f); },
         strings{"ef933", "ef933", "ef073", "ef704"} + times(kOpening, 7), 1.4},
        {"SpawnSkillHit10Row", [p] { SpawnSkillHit10Row(p, 1.0f); }, strings{"ef933"} + times(kOpening, 3), 1.4},
        {"SpawnRotateAttack", [p] { SpawnRotateAttack(p, 3.0f); }, {"ef060", "ef073", "ef704", "ef810", "ef810"}, 1.6},
        {"SpawnRotateAttackWide", [p] { SpawnRotateAttackWide(p, 3.0f); },
         {"ef060", "ef073", "ef704", "ef810", "ef810", "ef810", "ef933"}, 1.6},
        {"CSwordSkill", [p] { new CSwordSkill(p, 0.5f, 1, 4.0f, 2.5f); },
         {"ef908", "ef933", "ef060", "ef153", "ef931"}, 1.0},
    };
}

// At 15 frames a second one frame spans about 0.067 s and can cross several of an effect's time
// marks at once. The same sounds in the same order are expected at both rates, so none may be lost
// or doubled by a long frame.
TEST_F(MeleeSpawners, EachShowsPlaysItsSoundsEndsInTimeAndLetsGo) {
    for (const double fps : {60.0, 15.0}) {
        for (const spawner& s : spawners()) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(static_cast<int>(fps)));
            // Sounds pile up over the whole test, so the list is emptied before each spawner.
            sounds().clear();
            s.spawn();
            step(0.0);
            EXPECT_GT(billboard_count() + effect_count(), 0);
            // The time allowed is turned into whole frames plus two: 1.6 s is 98 frames at 60 a
            // second and 26 at 15. The call also releases everything, so the next spawner starts
            // from an empty table.
            expect_ends_and_releases(fps, s.seconds);
            // Compared only after the effect has ended, so sounds started partway through are
            // counted too.
            EXPECT_EQ(sounds(), s.sounds);
            EXPECT_EQ(billboard_count(), 0);
        }
    }
}

TEST_F(MeleeSpawners, TheSmokeFormsAskTheEmptySmokeCloudSlotForEachPuff) {
    testsupport::effect_creator_recorder recorder;
    // Setting a slot returns the function it held, so clearing it is the way to get hold of the
    // recorder's own function. This must come before the registration below, which overwrites the
    // slot.
    const EffectCreatorFunction recording = SetEffectCreator(EffectCreator::SpawnSmokeCloud, nullptr);
    RegisterSkillEffectCreators();  // the real creators; the smoke cloud's slot recorded again below
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnSmokeCloud, recording));  // the real one is dropped
    SpawnSmokeImpactMedium(kAt, 1.0f, 30.0f, 1.0f);
    EXPECT_EQ(recorder.calls_of(EffectCreator::SpawnSmokeCloud).size(), 160u);
    // Without this the 160 calls of the medium form would still be there and the small form could
    // not be seen to make none.
    recorder.calls.clear();
    SpawnSmokeImpactSmall(kAt, 1.0f, 30.0f, 1.0f);
    EXPECT_TRUE(recorder.calls_of(EffectCreator::SpawnSmokeCloud).empty()) << "no spiral without its length";
}

}  // namespace melee_spawners_test
