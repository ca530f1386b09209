// The catalogue's numbers of the burst slash, impact bursts, knife and leaf
// showers, thrust strikes, cross slashes, morning shot and tornado reach
// their spawners; and every creator, at 60 and at 15 frames a second, ends
// in time, draws, plays exactly its sounds in order and leaves nothing held.
#include "slash_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/cross_slash.h"
#include "effect/skills/curling_sprites.h"
#include "effect/skills/explosion.h"
#include "effect/skills/knife.h"
#include "effect/skills/leaves.h"
#include "effect/skills/maple_storm.h"
#include "effect/skills/morning_shot.h"
#include "effect/skills/reppa.h"
#include "effect/skills/rotate_blow.h"
#include "effect/skills/smoke.h"
#include "effect/skills/upper.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace slash_creators_test {

using namespace effecttest;
using namespace efEffect;

using SlashCreators = slash_harness;

// The tests hand records to play_effect_by_number or call the spawners directly, then look at what
// turned up in the shared tables of live effects and billboard pieces. Those tables and the list
// of played sounds outlast a single call, so they are emptied before anything new is counted. The
// first four tests look only at the moment of creation, with no time stepped. The last one takes
// every row of lives(), starts it, runs it until it is gone at each frame rate, and only then
// checks the tables, the draws, the sounds and what is still held.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f), kTarget(6.0f, 0.0f, 0.0f);

// Fills in a record that differs between tests only by its number and scale. The default scale of
// 2 is an ordinary size, while tests pass 0 to reach the size used when a record has none. The
// value is stored as a float and can be replaced afterwards, as the flight test does.
EffectParam record_of(int32_t number, float scale = 2.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.target = kTarget;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.value = EffectValue::FromFloat(0.3f);
    return record;
}

TEST_F(SlashCreators, EachNumberMakesItsEffects) {
    // The rows below are filled by position, so a new column must be added at the same place in
    // every row. The first eight counts are of live effect objects, the last two of billboard
    // pieces picked by pass and texture.
    struct Case {
        int32_t number;
        size_t reppas, shots, knives, showers, blows, lines, explosions, uppers;
        size_t blades, curls;  // "wind_00" on pass 5 (blades and rings), "kyper0" on pass 2
    };
    // Reading a row: 588 expects 24 CKnifeSkill and 24 CSakura and none of the other kinds. A row
    // of zeros, such as 596, says only that none of the counted kinds appear; its streaks are
    // checked in the next test.
    const Case cases[] = {
        {63, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},    {64, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0},
        {399, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},   {586, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
        {621, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},   {629, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {718, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0},  {587, 0, 0, 0, 8, 1, 0, 0, 0, 0, 0},
        {588, 0, 0, 24, 24, 0, 0, 0, 0, 0, 0}, {593, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0},
        {591, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0},   {594, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0},
        {596, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {456, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {628, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},   {87, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {387, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},   {457, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},
        {492, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0},  {565, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0},
        {77, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},    {95, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {404, 0, 0, 0, 0, 0, 0, 0, 1, 0, 30},  {405, 0, 0, 0, 0, 0, 0, 0, 1, 0, 90},
        {466, 0, 0, 0, 0, 0, 0, 0, 0, 160, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // The counts below cover the whole table, so effects left by the previous row would be
        // added to this one.
        ReleaseAllEffects();
        static_cast<void>(play_effect_by_number(record_of(c.number)));  // the table holds them
        // Nothing has been stepped yet, so these are the objects made by the call itself, not
        // those that effects make in later updates.
        EXPECT_EQ(live<CReppa>().size(), c.reppas);
        EXPECT_EQ(live<CMorningShot>().size(), c.shots);
        EXPECT_EQ(live<CKnifeSkill>().size(), c.knives);
        EXPECT_EQ(live<CSakura>().size(), c.showers);
        EXPECT_EQ(live<CRotateBlow>().size(), c.blows);
        EXPECT_EQ(live<CConcentrate>().size(), c.lines);
        EXPECT_EQ(live<CExplosion>().size(), c.explosions);
        EXPECT_EQ(live<CUpper>().size(), c.uppers);
        EXPECT_EQ(pieces(5, "wind_00").size(), c.blades);
        EXPECT_EQ(pieces(2, "kyper0").size(), c.curls);
    }
}

TEST_F(SlashCreators, TheNumbersTakeTheirSizesTargetsAndRepeats) {
    play_effect_by_number(record_of(629, 0.0f));
    // Must stop the test on failure, because the next lines index element 0 and that is undefined
    // on an empty vector.
    ASSERT_EQ(live<CReppa>().size(), 1u);
    EXPECT_EQ(live<CReppa>()[0]->size, 5.0f) << "no scale is 5";
    EXPECT_EQ(live<CReppa>()[0]->position, kAt);
    ReleaseAllEffects();
    play_effect_by_number(record_of(621, 0.0f));
    // The scale of 0 falls back to a size here too, and the first argument of the half-size track
    // shows which one. Using at(0) throws if the piece is missing instead of reading past the end.
    EXPECT_EQ(pieces(5, "circle_30").at(0)->tracks[kTrackHalfSize].a[0], 14.0f) << "the blue burst of 5";
    ReleaseAllEffects();
    play_effect_by_number(record_of(596));
    EXPECT_EQ(pieces(5, "ball_03").size(), 9u) << "nine thrust streaks";
    ReleaseAllEffects();
    play_effect_by_number(record_of(593));
    std::vector<double> delays;
    // An effect that is to start later begins with a negative elapsed time, so the sign is turned
    // to get the wait: an elapsed of -0.3 is a delay of 0.3 s.
    for (const CSakura* shower : live<CSakura>()) delays.push_back(-shower->elapsed);
    // Sorted so that the first and last entries are the shortest and longest waits, whatever order
    // the table lists the showers in.
    std::sort(delays.begin(), delays.end());
    ASSERT_EQ(delays.size(), 16u);
    EXPECT_EQ(delays.front(), 0.0);
    EXPECT_NEAR(delays.back(), 0.3, 1e-12) << "the fourth call's showers";
}

TEST_F(SlashCreators, AFlightThatIsNoTimeIsNone) {
    // The three values slip past different checks: -1 fails a test for being positive, NaN
    // compares false with everything, and infinity is positive but not finite.
    for (const float value : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(value);
        ReleaseAllEffects();
        EffectParam record = record_of(64);
        record.value = EffectValue::FromFloat(value);
        static_cast<void>(play_effect_by_number(record));  // the table holds them
        ASSERT_EQ(live<CReppa>().size(), 1u);
        // The effect still has to appear, but with no wait, and the blades get a lifetime of 0. A
        // NaN that got through would fail here as well, since it equals nothing.
        EXPECT_EQ(live<CReppa>()[0]->elapsed, 0.0);
        for (const CBillboard* blade : pieces(5, "wind_00")) EXPECT_EQ(blade->lifetime, 0.0);
    }
}

TEST_F(SlashCreators, TheSlotsTheSpawnersCallSeeTheirArguments) {
    // Has to exist before the spawners run in order to catch the arguments they pass to the
    // creator slots.
    testsupport::effect_creator_recorder recorder;
    SpawnConvergeBurst(kAt, 2.0f, 0.5);
    const auto lines = recorder.calls_of(EffectCreator::CConcentrate);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].args.colours[0], 0x783232C8u);
    EXPECT_EQ(lines[0].args.values[2], 14.0f);
    EXPECT_EQ(lines[1].args.colours[0], 0x78FFFFFFu);
    EXPECT_EQ(lines[1].args.values[2], 18.0f);
    // Emptied so that the volley is checked against its own calls alone.
    recorder.calls.clear();
    SpawnKnifeVolley(kAt);
    ASSERT_EQ(recorder.calls_of(EffectCreator::CKnifeSkill).size(), 1u);
    // The volley is one creator call that asks for 24, not 24 calls; its row in lives() expects
    // the sound of each one.
    EXPECT_EQ(recorder.calls_of(EffectCreator::CKnifeSkill)[0].args.ints[0], 24);
}

// ---- every creator's life ----

struct life {
    const char* name;
    // Starts the effect and drops any pointer it gets, because the effect table owns what is made.
    std::function<void()> make;
    // The names expected from creation to the end, in playing order; an empty list means the
    // effect must stay silent.
    std::vector<std::string> sounds;
};

std::vector<std::string> times(const char* name, int n) { return std::vector<std::string>(n, name); }

// Builds the rows afresh on each call. The lambdas capture by value because they run after this
// function has returned, when references to p and q would dangle.
std::vector<life> lives() {
    const D3DXVECTOR3 p(0.0f, 0.0f, 0.0f), q(4.0f, 0.0f, 2.0f);
    std::vector<std::string> ring_sounds = times("ef908", 24);
    std::vector<std::string> converge{"ef026", "ef300"};
    // SpawnImpactBurstBlue and SpawnCrossSlashWide are given 0.0f where their sibling rows pass
    // 2.0f, so they must still draw and sound with it.
    return {
        {"CReppa", [=] { new CReppa(p, 2.0f, 0.2); }, {"ef933", "ef044", "ef703", "sb020"}},
        {"SpawnWindSpin", [=] { SpawnWindSpin(p, q, 3.0f, 0xC86464C8u, 0.4, 0.1); }, {}},
        {"SpawnImpactBurst", [=] { SpawnImpactBurst(p, q, 2.0f, false, false, 0.3); },
         {"ef061", "ef044", "sb020", "ef907"}},
        {"SpawnImpactBurstBlue", [=] { SpawnImpactBurstBlue(p, q, 0.0f, false, 0.0); },
         {"ef061", "ef044", "sb020", "ef907"}},
        {"SpawnKnifeVolley", [=] { SpawnKnifeVolley(p); }, times("ef908", 24)},
        {"SpawnSakuraBlow", [=] { SpawnSakuraBlow(p); },
         {"ef909", "ef933", "ef044", "ef703", "ef061", "ef810", "ef810"}},
        {"SpawnKnifeSakuraRing", [=] { SpawnKnifeSakuraRing(p); }, ring_sounds},
        {"SpawnMapleLeaves", [=] { SpawnMapleLeaves(p, 4.0f, 0.2); }, {}},
        {"SpawnShineHitCombo", [=] { SpawnShineHitCombo(p, 2.0f); }, {}},
        {"SpawnBlueWhiteSparks", [=] { showers::SpawnBlueWhiteSparks(p, 2.0f, 0.5f); }, {}},
        // The fire rings' sounds, then their fire bottle's and smoke ball's.
        {"SpawnMapleStorm", [=] { SpawnMapleStorm(p); },
         {"ef048", "ef075", "ef063", "ef064", "ef704", "ef077", "ef933", "ef803", "ef063", "ef064", "ef072"}},
        {"SpawnThrustStrike", [=] { SpawnThrustStrike(p, 2.0f, 30.0f, -1.0f, 1.0f, 0.1); }, {"ef908", "ef703"}},
        {"SpawnCrossSlash", [=] { SpawnCrossSlash(p, true, true, 2.0f); },
         {"ef909", "ef933", "ef044", "ef703", "sb022"}},
        {"SpawnCrossSlashWide", [=] { SpawnCrossSlashWide(p, 0.0f); }, {"ef909", "ef933", "ef044", "ef703", "sb022"}},
        {"SpawnCrossSlashBright", [=] { SpawnCrossSlashBright(p, 2.0f); },
         {"ef909", "ef933", "ef044", "ef703", "sb022"}},
        {"SpawnConvergeRing", [=] { SpawnConvergeRing(p, 2.0f, true); }, converge},
        {"SpawnCircleFlashEffect", [=] { SpawnCircleFlashEffect(p, 5, 2.0f, 0.2); }, {"ef929b", "ef078b", "ef079"}},
        {"CMorningShot", [=] { new CMorningShot(p, 1.0f); },
         {"sb005", "sb001", "sb000", "sb006", "ef909", "ef044", "ef703"}},
        {"SpawnGridBursts", [=] { SpawnGridBursts(p, 1.0f); }, {"ef044", "sb001", "sb022", "ef703"}},
        {"SpawnCurlingSprites", [=] { SpawnCurlingSprites(p, 0.6f, 2.0f, 2.0f, 1.0, 0.3); }, {}},
        {"SpawnRisingStreaks", [=] { SpawnRisingStreaks(p, 0.4f, 2.0f, 0.0); }, {}},
        {"SpawnTornado", [=] { SpawnTornado(p, 2.0f); },
         {"ef073", "ef810", "ef098", "ef073", "ef810", "ef098", "ef703"}},
    };
}

TEST_F(SlashCreators, EveryCreatorEndsInTimeDrawsPlaysItsSoundsAndLetsGo) {
    constexpr double kSeconds = 4.0;  // all of them and their pieces gone by then
    // At 15 frames a second one step is about 0.067 s, so several timed events can fall within a
    // single update and must still all happen, in order.
    for (const double fps : {60.0, 15.0}) {
        for (const life& l : lives()) {
            // The list keeps growing across rows, so it is cleared before the effect is made; some
            // sounds may play as early as creation.
            sounds().clear();
            l.make();
            const size_t draws = run_until_gone(fps, kSeconds, {0, 2, 3, 5, 8});
            // The run is given 4 s, which is 240 frames at 60 a second and 60 at 15, so an effect
            // that does not end shows up here as a count above 0.
            EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
            EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            EXPECT_GT(draws, 0u) << l.name << " at " << fps;
            EXPECT_EQ(sounds(), l.sounds) << l.name << " at " << fps;
            // Comes last because it releases what is left, which would make the two counts above
            // meaningless.
            release_and_expect_nothing_held(l.name);
        }
    }
}

}  // namespace slash_creators_test
