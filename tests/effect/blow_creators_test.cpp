// The catalogue's numbers of the god power, rotating blows, spinning
// strikes, knife skills and pillars reach their creators with the record's
// values; and every creator, at 60 and at 15 frames a second, ends in time,
// draws, plays exactly its sounds in order and leaves nothing held.
#include "blow_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/lightning.h"
#include "effect/skills/god_power.h"
#include "effect/skills/knife.h"
#include "effect/skills/knife_flurry.h"
#include "effect/skills/marro_skill7.h"
#include "effect/skills/rotate_blow.h"
#include "effect/skills/skill_hit10.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spin_attack.h"
#include "effect/skills/sword_skill05.h"

#include <cmath>
#include <functional>

namespace blow_creators_test {

using namespace effecttest;
using namespace efEffect;

using BlowCreators = blow_harness;

// The origin, so that a position read back from an effect is also its offset from the point it was
// played at.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// The heading is 0.5 radians in rotation.x, which the direction checks below turn into (sin 0.5,
// 0, cos 0.5). Only the scale varies between callers; value and value2 are the same for every
// number.
EffectParam record_of(int32_t number, float scale = 2.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.rotation = D3DXVECTOR3(0.5f, 0.0f, 0.0f);
    record.value = EffectValue::FromFloat(5.0f);
    record.value2 = EffectValue::FromFloat(0.1f);
    return record;
}

TEST_F(BlowCreators, EachNumberMakesItsEffects) {
    struct Case {
        int32_t number;
        // The columns are positional: their order must match both the rows below and the checks in
        // the loop, or a count is silently compared with the wrong class.
        int powers, blows, spirals, attacks, hits, runs, bursts, knives, pillars, strong;
    };
    // The zeros matter as much as the counts, since they catch a number that reaches a second
    // creator as well. 202, for example, must make one CRotateAttack and 30 CLightningRun and none
    // of the rest, while 198 makes a CSwordSkill05 together with a CRotateAttack.
    const Case cases[] = {
        {67, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {193, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {576, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {205, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {256, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},  {567, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {188, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},  {258, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {198, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},  {254, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
        {255, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  {61, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {183, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},  {202, 0, 0, 0, 1, 0, 30, 0, 0, 0, 0},
        {206, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  {207, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0},
        {228, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0},  {229, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0},
        {378, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0},  {66, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0},
        {389, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0}, {196, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {344, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},  {463, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0},
        {626, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0},  {547, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {625, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Released before each number, because live counts whatever is still running and the
        // previous row would add to this one.
        ReleaseAllEffects();
        static_cast<void>(play_effect_by_number(record_of(c.number)));  // the table holds them
        EXPECT_EQ(live<CGodPower>().size(), static_cast<size_t>(c.powers));
        EXPECT_EQ(live<CRotateBlow>().size(), static_cast<size_t>(c.blows));
        EXPECT_EQ(live<CSwordSkill05>().size(), static_cast<size_t>(c.spirals));
        EXPECT_EQ(live<CRotateAttack>().size(), static_cast<size_t>(c.attacks));
        EXPECT_EQ(live<CSkillHit10>().size(), static_cast<size_t>(c.hits));
        EXPECT_EQ(live<CLightningRun>().size(), static_cast<size_t>(c.runs));
        EXPECT_EQ(live<CKnifeSkill04>().size(), static_cast<size_t>(c.bursts));
        EXPECT_EQ(live<CKnifeSkill>().size(), static_cast<size_t>(c.knives));
        EXPECT_EQ(live<CMarroSkill7>().size(), static_cast<size_t>(c.pillars));
        EXPECT_EQ(live<CHoumeizan>().size(), static_cast<size_t>(c.strong));
    }
}

// Each block plays one number, reads the fields of the live effect and releases it, so that index
// 0 is the effect just made.
TEST_F(BlowCreators, TheNumbersTakeTheirDirectionsSizesSchemesAndDelays) {
    play_effect_by_number(record_of(193));
    ASSERT_EQ(live<CGodPower>().size(), 1u);
    // The heading of 193 comes from the record's rotation, about (0.479, 0, 0.878), while 67 below
    // ignores that rotation and points straight up.
    EXPECT_EQ(live<CGodPower>()[0]->direction, D3DXVECTOR3(std::sin(0.5f), 0.0f, std::cos(0.5f)));
    EXPECT_EQ(live<CGodPower>()[0]->release_time, 0.3);
    ReleaseAllEffects();
    play_effect_by_number(record_of(67));
    EXPECT_EQ(live<CGodPower>()[0]->direction, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(live<CGodPower>()[0]->release_time, 0.9, 1e-12);
    // The glow before the god power: flat on the point, half a second, at the record's size.
    ASSERT_EQ(pieces(5, "ball_02").size(), 1u);
    const CBillboard* glow = pieces(5, "ball_02")[0];
    EXPECT_NE(dynamic_cast<const CPrimitive*>(glow), nullptr) << "in the world, not on the screen";
    EXPECT_EQ(glow->lifetime, 0.5);
    EXPECT_EQ(glow->param.position, kAt);
    ReleaseAllEffects();
    // The record's scale of 6 arrives as a radius of 3, half of it, and the effect's own scale
    // stays 1.
    play_effect_by_number(record_of(567, 6.0f));
    ASSERT_EQ(live<CRotateBlow>().size(), 1u);
    EXPECT_EQ(live<CRotateBlow>()[0]->radius, 3.0f);
    EXPECT_EQ(live<CRotateBlow>()[0]->scale, 1.0f);
    EXPECT_TRUE(live<CRotateBlow>()[0]->blue);
    ReleaseAllEffects();
    play_effect_by_number(record_of(188, 6.0f));
    EXPECT_FALSE(live<CRotateBlow>()[0]->blue);
    ReleaseAllEffects();
    play_effect_by_number(record_of(206, 2.0f));
    // The burst stands off the point along the record's heading: with a scale of 2 the distance is
    // 1.6, so x is about 0.767.
    EXPECT_NEAR(live<CKnifeSkill04>()[0]->position.x, 1.6f * std::sin(0.5f), 1e-6);
    ReleaseAllEffects();
    EffectParam delayed = record_of(344, 2.0f);
    // A negative start is a delay: the clock begins below zero and has to climb to it. The check
    // on beam_02 shows that the pillar's pieces wait along with it.
    delayed.start = -0.4;
    play_effect_by_number(delayed);
    ASSERT_EQ(live<CMarroSkill7>().size(), 1u);
    EXPECT_FALSE(live<CMarroSkill7>()[0]->blue);
    EXPECT_EQ(live<CMarroSkill7>()[0]->scale, 3.5f);
    EXPECT_EQ(pieces(5, "beam_02")[0]->elapsed, -0.4);
    ReleaseAllEffects();
    play_effect_by_number(record_of(463, 2.0f));
    // Counts the pillars 4 units from the point, within 1e-4. The number makes eight in the table
    // above, so seven stand on the circle and one does not.
    int on_circle = 0;
    for (const CMarroSkill7* pillar : live<CMarroSkill7>()) {
        EXPECT_TRUE(pillar->blue);
        // The record sets no start here, so the wait of one second comes from the number itself.
        EXPECT_EQ(pillar->elapsed, -1.0);
        const D3DXVECTOR3 d = pillar->position - kAt;
        on_circle += std::fabs(D3DXVec3Length(&d) - 4.0f) < 1e-4f;
    }
    EXPECT_EQ(on_circle, 7);
    ReleaseAllEffects();
    // All four effects are left running together and read back in the order they were made: 625
    // and 547 at scale 0, then both at scale 2.
    for (const float scale : {0.0f, 2.0f}) {
        play_effect_by_number(record_of(625, scale));
        play_effect_by_number(record_of(547, scale));
    }
    std::vector<float> scales;
    for (const CHoumeizan* h : live<CHoumeizan>()) scales.push_back(h->scale);
    // 625 falls back to 6 when the record's scale is 0 and otherwise takes the scale, here 2. 547
    // gives 6 both times, whatever the record says.
    EXPECT_EQ(scales, (std::vector<float>{6.0f, 6.0f, 2.0f, 6.0f}));
}

TEST_F(BlowCreators, TheKnifeSlotStillMakesTheSingleSlashForOtherCallers) {
    play_effect_by_number(record_of(716));  // its default spawner asks the slot for a slash
    EXPECT_GE(live<CKnifeSkill>().size(), 1u);
    // Needed before the second half, whose exact count of 3 would otherwise include the slashes of
    // 716.
    ReleaseAllEffects();
    EffectCreatorArgs args;
    // The count asked of the slot; the check below expects one CKnifeSkill for each.
    args.ints[0] = 3;
    args.values[1] = 0.05f;
    static_cast<void>(CreateEffectBy(EffectCreator::CKnifeSkill, record_of(0, 1.0f), args));  // a spawner answers null
    EXPECT_EQ(live<CKnifeSkill>().size(), 3u) << "a flurry of the caller's count";
}

// ---- every creator's life ----

struct life {
    const char* name;
    // Held as a function so that nothing is made while the list is built: the effect starts only
    // after the sounds are cleared, and afresh for each frame rate.
    std::function<void()> make;
    std::vector<std::string> sounds;
};

std::vector<std::string> times(const char* name, int n) { return std::vector<std::string>(n, name); }

// The lambdas capture by value, since they run after this function has returned and its locals p
// and up are gone.
std::vector<life> lives() {
    const D3DXVECTOR3 p(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    std::vector<std::string> power;
    // Six pairs, matching the 6 handed to CGodPower below, then eight closing sounds: 20 in all.
    // Changing one 6 means changing the other.
    for (int i = 0; i < 6; ++i) power.insert(power.end(), {"ef109", "ef70z"});
    power.insert(power.end(), {"ef704", "ef933", "ef044", "ef048", "ef082", "ef703", "ef931", "ef933"});
    // Some calls pass arguments of zero or less on purpose: SpawnKnifeFlurrySlow with 0 must still
    // sound 6 times and SpawnKnifeFlurryFast with -1 still 16 times, whereas SpawnKnifeFlurry
    // sounds exactly the 4 it is given.
    return {
        {"CGodPower", [=] { new CGodPower(p, up, 1.0f, 6); }, power},
        {"SpawnRotateBlow", [=] { SpawnRotateBlow(p, 2.0f); },
         {"ef909", "ef933", "ef044", "ef703", "ef061", "ef810", "ef810"}},
        {"SpawnSwordSkill05", [=] { SpawnSwordSkill05(p, 2.0f); },
         {"ef060", "ef073", "ef704", "ef810", "ef810", "ef810", "ef933", "ef063", "ef064", "ef072"}},
        {"SpawnSkillHitSmoke", [=] { SpawnSkillHitSmoke(p, 2.0f); }, {"se910", "se911", "ef060", "ef073", "ef704"}},
        {"SpawnLightningSpin", [=] { SpawnLightningSpin(p, 2.0f); },
         {"ef060", "ef073", "ef704", "ef810", "ef810", "ef810", "ef933", "ef153", "ef930b"}},
        {"SpawnBlowSpin", [=] { SpawnBlowSpin(p, 2.0f); },
         {"ef909", "ef933", "ef044", "ef703", "ef061", "ef810", "ef810", "ef931", "ef077"}},
        {"SpawnKnifeSkill04", [=] { SpawnKnifeSkill04(p, 2.0f, 0.5f); },
         {"ef907", "ef909", "ef933", "ef044", "ef703"}},
        {"SpawnKnifeCrossSeries", [=] { SpawnKnifeCrossSeries(p, 5, 1.0f, 0.1); }, times("ef908", 5)},
        {"SpawnKnifeFlurry", [=] { SpawnKnifeFlurry(p, 4, 1.0f, true, 0xA06464C8u, 0.05); }, times("ef908", 4)},
        {"SpawnKnifeFlurryFixed", [=] { SpawnKnifeFlurryFixed(p, 1.0f); }, times("ef908", 16)},
        {"SpawnKnifeFlurrySlow", [=] { SpawnKnifeFlurrySlow(p, 0, 1.0f, 0.0); }, times("ef908", 6)},
        {"SpawnKnifeFlurryFast", [=] { SpawnKnifeFlurryFast(p, -1, 1.0f, -1.0); }, times("ef908", 16)},
        {"CMarroSkill7", [=] { new CMarroSkill7(p, 2.0f, false, 0.5); },
         {"ef909", "ef153", "ef933", "ef931", "ef930b", "ef803"}},
        {"CHoumeizan", [=] { new CHoumeizan(p, 2.0f); },
         {"ef077", "ef078b", "ef153", "ef933", "ef931", "ef930", "ef803"}},
    };
}

TEST_F(BlowCreators, EveryCreatorEndsInTimeDrawsPlaysItsSoundsAndLetsGo) {
    constexpr double kSeconds = 3.0;  // all of them and their pieces gone by then
    for (const double fps : {60.0, 15.0}) {
        for (const life& l : lives()) {
            // Cleared before the effect is made, not after, so that sounds played while it is
            // being constructed are kept.
            sounds().clear();
            l.make();
            // One limit serves every creator, so an effect still alive after 3 seconds shows up as
            // a count above zero in the checks that follow.
            const size_t draws = run_until_gone(fps, kSeconds, {2, 5, 8});
            EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
            EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            EXPECT_GT(draws, 0u) << l.name << " at " << fps;
            // The harness notes a sound when it is requested, whatever its delay, so this is the
            // order of the requests and not the order in which they would be heard.
            EXPECT_EQ(sounds(), l.sounds) << l.name << " at " << fps;
            // Run for each creator in turn, so that something left held is reported under its own
            // name and does not carry over into the next one.
            release_and_expect_nothing_held(l.name);
        }
    }
}

}  // namespace blow_creators_test
