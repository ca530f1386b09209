// The catalogue's numbers of the spell circles, byako beams, element
// bursts, resonance, circle flashes, shock hits, fire vortex and wind
// bursts reach their spawners with the record's values; the shared column
// and fire slots still make their other numbers; and every creator, at 60
// and at 15 frames a second, ends in time, draws, plays exactly its sounds
// in order and leaves nothing held.
#include "spell_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/burning.h"
#include "effect/skills/byako.h"
#include "effect/skills/element_bursts.h"
#include "effect/skills/fire_vortex.h"
#include "effect/skills/resonance.h"
#include "effect/skills/spell_circles.h"
#include "effect/skills/upper.h"
#include "effect/skills/wind_bursts.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <functional>

namespace spell_creators_test {

using namespace effecttest;
using namespace efEffect;

using SpellCreators = spell_harness;

// Plays effects by catalogue number and recognises the spawner behind each by the pieces or live
// effects that appear, then checks that values set in the record arrive. A table of creators with
// their expected sounds feeds the last test, which steps and draws one creator at a time until
// nothing is alive. That loop runs the whole table at two frame rates, so timing that depends on
// the step shows as a missing, extra or reordered sound.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);
const D3DXVECTOR3 kTarget(6.0f, 1.0f, 2.0f);

// Fills the fields the tests read back, with a target away from the position and a variant of 4,
// so that a value lost on the way can be noticed. The scale is the same on all three axes.
EffectParam record_of(int32_t number, float scale = 1.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.target = kTarget;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.variant = 4;
    return record;
}

TEST_F(SpellCreators, TheNumbersReachTheirSpawners) {
    struct Case {
        int32_t number;
        const char* texture;  // a piece the spawner makes at once
        int32_t pass;
        size_t count;
    };
    // Counted straight after playing, before an update, so just the pieces made at once are
    // included. Several numbers share a texture and a count, as 441 and 443 do.
    for (const Case& c : {Case{415, "magic_02", 5, 1}, Case{421, "cross_00", 5, 1500}, Case{423, "magic_00", 5, 1},
                          Case{444, "circle_04", 5, 2}, Case{429, "ball_05", 5, 30}, Case{580, "circle_02", 5, 3},
                          Case{585, "hit1", 5, 4}, Case{441, "wind_00", 5, 9}, Case{442, "wind_00", 5, 15},
                          Case{443, "wind_00", 5, 9}, Case{428, "wind_00", 5, 20}, Case{675, "wind_00", 5, 20}}) {
        static_cast<void>(play_effect_by_number(record_of(c.number)));
        EXPECT_EQ(pieces(c.pass, c.texture).size(), c.count) << c.number;
        // Needed between numbers: 441 and 442 both make wind_00 pieces, and 9 left over would turn
        // 15 into 24.
        ReleaseAllEffects();
    }
    static_cast<void>(play_effect_by_number(record_of(423)));
    // The texture check above saw a single piece for 423; the full set of columns shows that the
    // whole circle was built.
    EXPECT_EQ(live<CUpper>().size(), 157u);
    ReleaseAllEffects();
    static_cast<void>(play_effect_by_number(record_of(676)));
    EXPECT_EQ(live<CFire>().size(), 126u);
    ReleaseAllEffects();
    EffectParam shot = record_of(400);
    // For this number value is the flight time in seconds, while the target and variant come from
    // record_of.
    shot.value = EffectValue::FromFloat(0.5f);
    static_cast<void>(play_effect_by_number(shot));
    const auto heads = live<CByako>();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0]->end, kTarget);
    EXPECT_EQ(heads[0]->variant, 4);
    EXPECT_DOUBLE_EQ(heads[0]->flight_time, 0.5);
    ReleaseAllEffects();
    static_cast<void>(play_effect_by_number(record_of(584)));
    EXPECT_EQ(live<CResonance>().size(), 1u);
    ReleaseAllEffects();
    // Forgets the sounds of the numbers played before, so the count below belongs to 643 alone.
    timed().clear();
    static_cast<void>(play_effect_by_number(record_of(643, 2.0f)));
    EXPECT_EQ(times_played("ef077"), 1) << "the crush's third level";
}

TEST_F(SpellCreators, TheSharedSlotsStillMakeTheirOtherNumbers) {
    // The fire slot picks by number: 676 gave 126 fires above, while 60 must still give a single
    // one.
    static_cast<void>(play_effect_by_number(record_of(60, 6.0f)));
    EXPECT_EQ(live<CFire>().size(), 1u) << "a fire of another number";
    ReleaseAllEffects();
    // Likewise 372 makes one column where 423 made 157.
    static_cast<void>(play_effect_by_number(record_of(372)));
    EXPECT_EQ(live<CUpper>().size(), 1u) << "a column of another number";
}

TEST_F(SpellCreators, TheResonanceRingsGoThroughTheirSlot) {
    testsupport::effect_creator_recorder recorder;
    // Built directly instead of by number; the recorder then sees what the effect asks of its slot
    // as it runs.
    static_cast<void>(BuildResonance(record_of(584, 1.0f)));
    UpdateAllEffects(0.0);
    // By 0.1 s exactly one ring has been asked for, so the effect spaces its rings out in time
    // instead of making them together.
    UpdateAllEffects(0.1);
    const auto rings = recorder.calls_of(EffectCreator::CreateGrowingCircle);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].record.position, kAt);
    EXPECT_FLOAT_EQ(rings[0].args.values[2], 0.4f);
    EXPECT_EQ(rings[0].args.colours[1], 0x7DC86432u) << "towards the next colour at the band's alpha";
}

// ---- every creator's life ----

struct life {
    // Used in failure messages to tell which creator and frame rate went wrong.
    const char* name;
    // Called once for each frame rate, so it must be able to run again after a full release.
    std::function<void()> make;
    // The expected names in playing order, repeats included; an empty list means the creator must
    // be silent.
    std::vector<std::string> sounds;
    // When set, both lists are sorted before comparing. Order is then ignored, but the number of
    // times a name occurs still counts.
    bool any_order = false;  // sounds of pieces that start by the frame rate
    // Kept as a number so that the table need not repeat the names; the test adds three to the
    // expected list for each explosion.
    int explosions = 0;      // orange explosions, each opening with its own three sounds
};

std::vector<life> lives() {
    // Locals that the lambdas copy. Capturing them by reference would leave the makers pointing at
    // variables gone by the time they are called.
    const D3DXVECTOR3 p = kAt, q = kTarget;
    return {
        {"SpawnMagicCircle", [=] { SpawnMagicCircle(p, 1.0f); }, {"ef096b", "ef098"}},
        {"SpawnHealingSpiral", [=] { SpawnHealingSpiral(p, 0.5f); },
         {"ef109", "ef109", "ef048", "ef071", "ef075", "ef108", "ef112", "ef121"}},
        {"SpawnColumnCircle", [=] { SpawnColumnCircle(p, 0.3f); },
         {"ef064", "ef109", "ef802", "ef064", "ef109", "ef802", "ef104", "ef104"}},
        {"SpawnPowerSwirl", [=] { SpawnPowerSwirl(p, 2.0f, 1.0f); }, {"ef044", "ef061", "ef703", "ef908", "ef933"}},
        {"SpawnByakoRain", [=] { SpawnByakoRain(p, 0.5f); },
         {"ef044", "ef082", "ef933", "ef044", "ef082", "ef933", "ef044", "ef082", "ef933", "ef044", "ef082", "ef933",
          "ef044", "ef082", "ef933", "ef044", "ef082", "ef933", "ef044", "ef082", "ef933", "ef044", "ef082", "ef933",
          "ef044", "ef082", "ef933", "ef044", "ef082", "ef933", "ef044", "ef082", "ef933", "ef044", "ef082", "ef933",
          "ef044", "ef082", "ef933", "ef044", "ef082", "ef933", "ef044", "ef082", "ef933", "ef077", "ef147", "ef148",
          "ef077", "ef147", "ef148", "ef077", "ef147", "ef148", "ef104"},
         false, 10},
        {"SpawnByakoShot", [=] { SpawnByakoShot(p, q, 1.0f, 7, 0.3); }, {"ef044", "ef082", "ef933"}, false, 1},
        {"SpawnElementBursts fire", [=] { SpawnElementBursts(p, 1, 1.0f, 1); }, {"ef063", "ef064"}},
        {"SpawnElementBursts swirl", [=] { SpawnElementBursts(p, 2, 1.0f, 2); },
         {"ef105", "ef105", "ef105", "ef105", "ef105", "ef105", "ef105", "ef105", "ef105", "ef105", "ef105", "ef105",
          "ef105", "ef105", "ef105", "ef933"}},
        // The sonic wind's own sounds as it starts and blows.
        {"SpawnElementBursts wind blade", [=] { SpawnElementBursts(p, 3, 1.0f, 1); },
         {"ef075b", "ef075b", "ef075b", "ef933", "ef810", "ef810", "ef061", "ef044", "ef810", "ef061", "ef044"}},
        {"SpawnElementBursts thunder", [=] { SpawnElementBursts(p, 4, 1.0f, 3); },
         {"ef153", "ef931", "ef153", "ef931", "ef153", "ef931", "ef153", "ef931", "ef153", "ef931", "ef153", "ef931",
          "ef153", "ef931", "ef153", "ef931", "ef930b", "ef803"}},
        // The crushes' own sounds as they break.
        {"SpawnElementBursts crush", [=] { SpawnElementBursts(p, 6, 1.0f, 1); },
         {"ef060", "ef061", "ef073", "ef060", "ef073", "ef060", "ef073", "ef060", "ef073", "ef060", "ef073", "ef060"}},
        {"SpawnElementBursts ice", [=] { SpawnElementBursts(p, 7, 1.0f, 1); }, {"ef376", "ef051", "ef095", "ef376"}},
        {"CResonance", [=] { static_cast<void>(BuildResonance(record_of(584, 1.0f))); },
         {"ef109", "ef805", "se910", "se911", "ef060", "ef073"}},
        {"SpawnCircleFlashes", [=] { SpawnCircleFlashes(p, 2.0f); }, {}},
        {"SpawnShockHit", [=] { SpawnShockHit(p, 1.0f, 0.15); }, {"ef044", "ef048"}},
        {"SpawnFireVortex", [=] { SpawnFireVortex(p, 0.3f, 1.0); },
         {"ef063", "ef064", "ef704", "ef703", "ef077b", "ef078b", "ef929b", "ef082", "ef077", "ef147", "ef148", "ef077",
          "ef147", "ef148"}},
        {"SpawnFireVortexRings", [=] { SpawnFireVortexRings(p, 0.3f); },
         {"ef063", "ef064", "ef704", "ef703", "ef077b", "ef078b", "ef929b", "ef082", "ef077", "ef147", "ef148", "ef077",
          "ef147", "ef148", "ef078b", "ef079"}},
        {"SpawnWindBurst", [=] { SpawnWindBurst(p, 0xC8C86432u, 1.0f, 5, 3.2f); }, {}},
        {"SpawnWindBurstFlat", [=] { SpawnWindBurstFlat(p, 1.0f, 3.2f); }, {}},
    };
}

TEST_F(SpellCreators, EveryCreatorEndsInTimeDrawsPlaysItsSoundsAndLetsGo) {
    // The longest life allowed, in seconds. With two spare frames it is a limit of 482 frames at
    // 60 a second and 122 at 15, so an effect that does not end fails the checks instead of
    // hanging the test.
    constexpr double kSeconds = 8.0;
    for (const double fps : {60.0, 15.0}) {
        for (const life& l : lives()) {
            // Cleared before make, because some sounds are asked for at once while spawning.
            sounds().clear();
            l.make();
            int frames = 0;
            size_t draws = 0;
            // Both counts are watched, as billboards can outlive the effect that made them and an
            // effect can be alive with no billboard yet.
            while ((effect_count() > 0 || billboard_count() > 0) && frames < static_cast<int>(kSeconds * fps) + 2) {
                // The first step is zero, so the opening state is updated and drawn before time
                // moves on.
                UpdateAllEffects(frames == 0 ? 0.0 : 1.0 / fps);
                device()->BeginScene();
                // The draws of these four passes are added up over the whole life; the check asks
                // just that something was drawn.
                for (int32_t pass : {2, 5, 6, 8}) DrawEffectPass(pass, 0xFFFFFFFFu);
                device()->EndScene();
                draws += take_draws().size();
                ++frames;
            }
            // Checked before the release further down, which would clear away leftovers and hide
            // an effect that failed to end.
            EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
            EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            EXPECT_GT(draws, 0u) << l.name << " at " << fps;
            // Copies, because the expected list is extended and both may be sorted, while the
            // table entry has to stay unchanged.
            std::vector<std::string> played = sounds(), expected = l.sounds;
            // Added at the end, so for creators with explosions these sounds must come after those
            // in the table. The byako rain's ten explosions add 30 names.
            for (int i = 0; i < l.explosions; ++i)
                for (const char* name : {"ef929b", "ef078b", "ef079"}) expected.push_back(name);
            if (l.any_order) {
                std::sort(played.begin(), played.end());
                std::sort(expected.begin(), expected.end());
            }
            std::string all;
            // Joined into one line so that a failure shows the whole sequence played.
            for (const std::string& name : played) all += name + " ";
            EXPECT_EQ(played, expected) << l.name << " at " << fps << ": " << all;
            ReleaseAllEffects();
            EXPECT_EQ(effect_count(), 0) << l.name;
            // Models and textures are counted after the release: a reference still held here would
            // be a leak by the creator just run.
            EXPECT_EQ(model_count(), 0) << l.name;
            EXPECT_EQ(texture_refs(), 0) << l.name;
        }
    }
}

}  // namespace spell_creators_test
