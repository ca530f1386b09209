// The catalogue's numbers of the poison, blindness, stat-down, cure,
// revival, blessing, leaf and healing effects reach their creators with the
// record's values; and every creator, at 60 and at 15 frames a second, ends
// in time, draws, plays exactly its sounds in order and leaves nothing held.
#include "affliction_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/ground_rings.h"
#include "effect/skills/healing.h"
#include "effect/skills/leaves.h"
#include "effect/skills/recovery.h"
#include "platform/testing.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace affliction_creators_test {

using namespace effecttest;
using namespace efEffect;

using AfflictionCreators = affliction_harness;

// At the origin a height or offset read off a piece is also its distance from the record's
// position, so values such as the leaves' y of 2.8 can be compared directly.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Only the number, the position and a uniform scale are filled in. The value and the target keep
// EffectParam's defaults, so a test of an effect that reads them sets them on the returned record.
// The default scale of 3 is behind the expected sizes below, such as (0.6 * 3 + 2) / 3 for number
// 32.
EffectParam record_of(int32_t number, float scale = 3.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

// Each number goes through the catalogue, and its clouds are read before any update, so the fields
// are still as the creator left them.
TEST_F(AfflictionCreators, ThePoisonNumbersMakeTheirCloudsInTheirColours) {
    struct Case {
        int32_t number;
        // Entry i of smoke and of passes describes the i-th live cloud, in the order live returns
        // them, and the length of smoke is also the expected number of clouds. The numbers with
        // two clouds expect the black one on pass 2 first, then the coloured one on pass 5.
        std::vector<D3DCOLOR> smoke;
        std::vector<int32_t> passes;
        // One size serves every cloud of a number. Number 92 takes the record's scale of 3 whole,
        // while number 32 gives 3.8 / 3, about 1.27.
        float size;
    };
    const Case cases[] = {
        {29, {0xA032C832u}, {5}, 1.0f},
        {360, {0xA032C832u}, {5}, 1.0f},
        {92, {0xA032C832u}, {5}, 3.0f},
        {30, {0xA032C832u}, {5}, 1.0f},
        {32, {0xA032C832u}, {5}, (0.6f * 3.0f + 2.0f) / 3.0f},
        {34, {0xA0C86496u}, {5}, 1.0f},
        {582, {0xA0000000u, 0xA0643296u}, {2, 5}, 1.0f},
        {720, {0xA0000000u, 0xA0C83232u}, {2, 5}, 1.0f},
        {94, {0xA0000000u, 0xA0643296u}, {2, 5}, 1.0f},
    };
    for (const Case& c : cases) {
        static_cast<void>(play_effect_by_number(record_of(c.number)));  // the table holds them
        const auto clouds = live<CBatPoison>();
        // An assertion, since the loop below indexes the expected lists by the number of live
        // clouds.
        ASSERT_EQ(clouds.size(), c.smoke.size()) << c.number;
        for (size_t i = 0; i < clouds.size(); ++i) {
            EXPECT_EQ(clouds[i]->smoke_colour, c.smoke[i]) << c.number;
            EXPECT_EQ(clouds[i]->bubble_pass, c.passes[i]) << c.number;
            EXPECT_FLOAT_EQ(clouds[i]->size_scale, c.size) << c.number;
        }
        // live sees everything in the effect table, so a cloud left from one number would be
        // counted with the next.
        ReleaseAllEffects();
    }
}

TEST_F(AfflictionCreators, TheStatusNumbersMakeTheirClassesWithTheRecordsValues) {
    struct Case {
        int32_t number;
        float value;
        const char* what;
        // Runs after the record is played and before the release, and looks at the live effects.
        // It gives a single bool, so a failure names only the number and the text in what, not the
        // field that differed.
        std::function<bool()> made;
    };
    // Builds the check for one stat-down number. With the record's scale of 3 the height unit is
    // the scale itself and the spread unit is 4, one more. The size test comes first, so d[0] is
    // read only when there is exactly one.
    const auto one_downer = [](D3DCOLOR colour) {
        return [colour] {
            const auto d = live<CDowner>();
            return d.size() == 1 && d[0]->colour == colour && d[0]->spread_unit == 4.0f && d[0]->height_unit == 3.0f;
        };
    };
    // The cure numbers differ only in colour here: all three expect a spread of 1 and a size of
    // 0.75. Both values are exact in binary, so plain equality holds.
    const auto one_cure = [](D3DCOLOR colour) {
        return [colour] {
            const auto c = live<CCureBadStatus>();
            return c.size() == 1 && c[0]->colour == colour && c[0]->spread == 1.0f && c[0]->size == 0.75f;
        };
    };
    // The returned check copies its three expected values, because it is called long after this
    // function's parameters are gone.
    const auto one_revival = [](int32_t bursts, float heal, bool bright) {
        return [=] {
            const auto r = live<CRevival>();
            return r.size() == 1 && r[0]->cross_bursts == bursts && r[0]->heal_size == heal && r[0]->bright == bright;
        };
    };
    // The value column shows which numbers read it. Number 25 turns 2.7 into 2 bursts, dropping
    // the fraction, and 317 turns 4.0 into 4. Numbers 416 and 418 carry 0 and still expect 3 and
    // 8, so their counts are fixed by the number. A heal size of 3 is the record's scale.
    const Case cases[] = {
        {37, 0, "grey failed item", [] { return live<CBatFailItem>().size() == 1 &&
                                              live<CBatFailItem>()[0]->smoke_colour == 0xA0B4B4B4u; }},
        {364, 0, "orange failed item", [] { return live<CBatFailItem>().size() == 1 &&
                                                live<CBatFailItem>()[0]->second_colour == 0x78C86432u; }},
        {365, 0, "blindness", [] { return live<CBatBlind>().size() == 1; }},
        {38, 0, "yellow", one_downer(0xC8969632u)},
        {39, 0, "red", one_downer(0xC8C83232u)},
        {355, 0, "red", one_downer(0xC8C83232u)},
        {40, 0, "orange", one_downer(0xC8C86432u)},
        {356, 0, "orange", one_downer(0xC8C86432u)},
        {359, 0, "blue", one_downer(0xC83232C8u)},
        {391, 0, "the cross fall's blue", one_downer(0xC86464C8u)},
        {27, 0, "white cure", one_cure(0x78FFFFFFu)},
        {370, 0, "green cure", one_cure(0xA064FA14u)},
        {631, 0, "red cure", one_cure(0xA0C83232u)},
        {25, 2.7f, "revival", one_revival(2, 3.0f, true)},
        {317, 4.0f, "dim revival", one_revival(4, 0.0f, false)},
        {416, 0, "revival of three", one_revival(3, 0.0f, true)},
        {418, 0, "revival of eight", one_revival(8, 3.0f, true)},
        {722, 0, "blessing trio", [] { return live<CFortune>().size() == 3; }},
        {23, 4.0f, "area healing", [] {
             // The record's value arrives unchanged as the height, so it is compared exactly. The
             // centre size is the result of float arithmetic and gets a small tolerance.
             const auto h = live<CAreaHealing>();
             return h.size() == 1 && h[0]->height == 4.0f && std::abs(h[0]->centre_size - 3.6f) < 1e-5f;
         }},
        {393, 4.0f, "leaf healing", [] {
             // One healing comes with three groups of leaves. The third has an elapsed time of
             // -0.4: a negative start is a wait, so its leaves begin 0.4 s later. The size test
             // precedes the indexing for the same reason as in the checks above.
             const auto l = live<CSakura>();
             return live<CAreaHealing>().size() == 1 && l.size() == 3 && l[0]->count_limit == 27 &&
                    l[2]->elapsed == -0.4 && std::abs(l[0]->position.y - 2.8f) < 1e-5f;
         }},
    };
    for (const Case& c : cases) {
        EffectParam record = record_of(c.number);
        // Set for every row, zero included, so no row depends on the default value of a record.
        record.value = EffectValue::FromFloat(c.value);
        static_cast<void>(play_effect_by_number(record));  // the table holds them
        // A soft expectation, so a failing row still reaches the release and the rows after it
        // start from an empty table.
        EXPECT_TRUE(c.made()) << c.number << " " << c.what;
        ReleaseAllEffects();
    }
}

// A revival's bursts come from the record's value: whatever it holds, one
// record spawns a bounded number of crosses, and a cut is logged.
TEST_F(AfflictionCreators, ARevivalRecordSpawnsABoundedNumberOfCrosses) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t number;
        float value;
        // The count is the value cut to a whole number and held to 0 to 64: 64.9 gives 64 with
        // nothing lost to the limit, 1e5 and infinity give 64, and -3 and NaN give 0.
        int32_t bursts;
        // 64 bursts make 128 crosses, and number 25 adds its large one for 129. That large cross
        // does not depend on the bursts: at -3 there are none, and one cross is still expected.
        size_t crosses;      // two a burst, and number 25's large one
        const char* logged;  // null: nothing is cut
    };
    // Only going over the upper limit is logged; the rows raised to 0 expect silence. The infinity
    // row matches just the text after the number, so the way infinity is printed does not matter.
    const Case cases[] = {
        {317, 64.9f, 64, 128, nullptr},
        {317, 1e5f, 64, 128, "CRevival: 100000 cross bursts asked for, 64 made"},
        {25, 2e9f, 64, 129, "CRevival: 2e+09 cross bursts asked for, 64 made"},
        {317, inf, 64, 128, " cross bursts asked for, 64 made"},
        {317, nan, 0, 0, nullptr},
        {25, -3.0f, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        // Taking the output empties it, so the log read below holds only what this row's record
        // caused.
        static_cast<void>(platform::testing::take_debug_output());
        EffectParam record = record_of(c.number, 1.0f);
        record.value = EffectValue::FromFloat(c.value);
        static_cast<void>(play_effect_by_number(record));  // the table holds it
        const auto revivals = live<CRevival>();
        ASSERT_EQ(revivals.size(), 1u) << c.value;
        // Read before the first update, so the limit must already be applied when the revival is
        // built.
        EXPECT_EQ(revivals[0]->cross_bursts, c.bursts) << c.value;
        std::string log;
        // The debug output is UTF-16. ASCII characters are narrowed as they are and others become
        // a question mark, which is enough to search for the English text.
        for (char16_t ch : platform::testing::take_debug_output()) log += ch < 0x80 ? static_cast<char>(ch) : '?';
        // Rows without a cut look only for the words of this one message, so other debug output
        // does not fail them.
        if (c.logged) EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else EXPECT_EQ(log.find("cross bursts"), std::string::npos) << log;
        // 1.33 s: past the bursts at 1.2 s.
        for (int frame = 0; frame < 80; ++frame) UpdateAllEffects(frame == 0 ? 0.0 : 1.0 / 60.0);
        // Counts the crosses present now, on every pass, not those ever made. The total therefore
        // also needs the earliest crosses to be still there when the last burst has come.
        EXPECT_EQ(anywhere("cross_01").size(), c.crosses) << c.value;
        ReleaseAllEffects();
    }
}

TEST_F(AfflictionCreators, TheStrikeOfLeavesFallsAtTheTargetAfterTheFirstValue) {
    EffectParam record = record_of(586);
    // Different from the record's position on all three axes, so leaves built at the position
    // instead of the target would fail.
    record.target = D3DXVECTOR3(4.0f, 2.0f, -1.0f);
    record.value = EffectValue::FromFloat(0.25f);
    static_cast<void>(play_effect_by_number(record));
    const auto leaves = live<CSakura>();
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0]->position, record.target);
    EXPECT_EQ(leaves[0]->landing_height, -3.0f);
    EXPECT_EQ(leaves[0]->count_limit, 100);
    EXPECT_FALSE(leaves[0]->long_path);
    EXPECT_EQ(leaves[0]->piece_pass, 5);
    // The value of 0.25 becomes a wait: the leaves start with their clock a quarter of a second
    // before zero.
    EXPECT_DOUBLE_EQ(leaves[0]->elapsed, -0.25);
}

// ---- every creator's life ----

struct life {
    const char* name;
    // Called once for each frame rate, so it must build the effect afresh each time.
    std::function<void()> make;
    // The full list in playing order, where a sound named twice must be played twice. An empty
    // list means the creator is silent.
    std::vector<std::string> sounds;
    double seconds;  // all its pieces gone by then
};

// The functions capture p by value because they run after this function has returned. Pointers
// from new are dropped, since the effects are reached and released through the effect table.
std::vector<life> lives() {
    const D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    const std::vector<std::string> cloud = {"ef072", "ef807z"};
    const std::vector<std::string> large = {"ef072", "ef807z", "ef098", "ef098"};
    std::vector<std::string> strike = {"sb020", "sb023"};
    // The strike's two hit sounds come before those of the large cloud, six in all.
    strike.insert(strike.end(), large.begin(), large.end());
    const std::vector<std::string> dark = {"ef807z", "ef063", "ef064", "ef098", "ef103", "sb022", "sb023"};
    return {
        {"CBatPoison", [=] { new CBatPoison(p, 1.0f, 0.6f, 0xA032C832u, 0x7832C832u, 5); }, {}, 3.0},
        {"SpawnBallFountain", [=] { SpawnBallFountain(p, 0x7832C832u, 1.0f, 5, 0.1); }, {}, 1.5},
        {"SpawnPoisonCloud", [=] { SpawnPoisonCloud(p, 3.0f); }, cloud, 3.0},
        {"SpawnPoisonCloudBurst", [=] { SpawnPoisonCloudBurst(p, 3.0f); }, {"ef072", "ef807z", "ef098"}, 3.0},
        {"SpawnPoisonCloudLarge", [=] { SpawnPoisonCloudLarge(p, 3.0f); }, large, 3.0},
        {"SpawnPoisonStrike", [=] { SpawnPoisonStrike(p, 3.0f); }, strike, 3.0},
        {"SpawnDarkPoisonCloud", [=] { SpawnDarkPoisonCloud(p, 3.0f); }, dark, 3.0},
        {"SpawnSmokeBillow", [=] { SpawnSmokeBillow(p, 0xC8000000u, 1.0f, 5.0f, 2, 0.6, 0.0); }, {}, 0.8},
        {"SpawnSmokeVortex", [=] { SpawnSmokeVortex(p, 3.0f, 4.0f, 6.2831855f, 0.9); }, {}, 3.5},
        {"CBatBlind", [=] { BuildBatBlind(record_of(365)); }, {"ef072", "ef103", "ef098", "ef077b"}, 3.0},
        {"SpawnBubblesAndSmoke", [=] { SpawnBubblesAndSmoke(p, 0xA0C86496u, 3.0f, 10); }, {}, 2.5},
        {"SpawnBubbleCloud", [=] { SpawnBubbleCloud(p, 3.0f); }, {"ef072", "ef807z", "ef098", "ef077b"}, 3.0},
        {"CBatFailItem", [=] { new CBatFailItem(p, 1.0f, 0.8f, 0xA0B4B4B4u, 0x78B4B4B4u); },
         {"ef072", "ef103", "ef098"}, 3.0},
        {"SpawnWhirlWisp", [=] { SpawnWhirlWisp(p, 0.5f, 1.0f, 1.0f, 0.0f, 1.2, 0.1); }, {}, 1.5},
        {"SpawnWhirlwindColumn", [=] { SpawnWhirlwindColumn(p, 3.0f, 6.6f, 0.2); }, {"ef073", "ef810", "ef098"}, 2.0},
        {"CDowner", [=] { new CDowner(p, 3.0f, 4.0f, 0xC8643296u); }, {"ef064", "ef098"}, 2.0},
        {"SpawnStatDownRed", [=] { SpawnStatDownRed(p, 3.0f); }, {"ef064", "ef098"}, 2.0},
        {"SpawnStatDownOrange", [=] { SpawnStatDownOrange(p, 3.0f); }, {"ef064", "ef098"}, 2.0},
        {"SpawnCrossFall", [=] { SpawnCrossFall(p, 3.0f); }, {"ef064", "ef098"}, 2.0},
        {"SpawnSpiderWeb", [=] { SpawnSpiderWeb(p, 3.0f); }, {"ef044", "ef044", "ef044", "ef048"}, 1.2},
        {"SpawnSpiralRings", [=] { SpawnSpiralRings(p, 3.0f); }, {"ef075", "ef075b", "ef075b", "ef098", "ef103"},
         2.2},
        {"SpawnShrinkingRings", [=] { SpawnShrinkingRings(p, 3.0f); }, {"ef098", "ef103"}, 1.6},
        {"SpawnPulsingRings", [=] { SpawnPulsingRings(p, 3.0f); }, {"ef098", "se027", "se027"}, 1.6},
        {"CCureBadStatus", [=] { new CCureBadStatus(p, 3.0f, 0xA0C83232u, 1.5f); }, {"ef109"}, 1.2},
        {"SpawnCureSparkle", [=] { SpawnCureSparkle(p, 3.0f); }, {"ef109"}, 1.2},
        {"SpawnCureShower", [=] { SpawnCureShower(p, 3.0f); }, {"ef109"}, 2.0},
        {"CRevival", [=] { new CRevival(p, 1.0f, 2, 1.0f, true); }, {"ef107", "ef108", "ef112"}, 3.5},
        {"CFortune", [=] { new CFortune(p, 3.0f, 0x50C83232u, 0x50969632u, 0.8); }, {"ef107"}, 2.5},
        {"SpawnFortuneTrio", [=] { SpawnFortuneTrio(p, 3.0f); }, {"ef107", "ef107", "ef107"}, 3.0},
        {"SpawnCrossBurst", [=] { SpawnCrossBurst(p, 3.0f); }, {"ef906", "se070"}, 1.6},
        {"CreateSakura", [=] { CreateSakura("sakura", p, 0.4f, 0xF0643296u, 12.0f, 100, -5.0f, 5, 1.5, 0.1); }, {},
         2.2},
        {"CSakura", [=] { new CSakura("maple", p, 0.8f, 0xE1FFFFFFu, 10.0f, 120, 0.0f, 2, true, 2.0, 0.0); }, {}, 2.6},
        {"CreateAreaHealing", [=] { CreateAreaHealing(p, 3.0f, 4.0f); }, {"ef071", "ef112"}, 2.0},
        {"SpawnLeafHealing", [=] { SpawnLeafHealing(p, 3.0f, 4.0f); }, {"ef071", "ef112"}, 4.0},
        {"SpawnHealingRain", [=] { SpawnHealingRain(p, 3.0f, 4.0f); }, {"ef071"}, 2.6},
    };
}

TEST_F(AfflictionCreators, EveryCreatorEndsInTimeDrawsPlaysItsSoundsAndLetsGo) {
    // At 60 frames a second a frame is shorter than the poison's 0.04 s tick; at 15 it is about
    // 0.067 s and can hold two ticks. The same ends and sounds are expected from both.
    for (const double fps : {60.0, 15.0}) {
        for (const life& l : lives()) {
            // Cleared before the effect is made, because many creators play their sounds at once,
            // before the first frame.
            sounds().clear();
            l.make();
            const size_t draws = run_until_gone(fps, l.seconds, {2, 5});
            EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
            // Counted apart from the effects, since a billboard can outlive the effect that made
            // it: a poison cloud's last bubble appears in the very frame the cloud ends.
            EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            EXPECT_GT(draws, 0u) << l.name << " at " << fps;
            EXPECT_EQ(sounds(), l.sounds) << l.name << " at " << fps;
            // Checked after each creator, so anything still held is reported under the name of the
            // one that took it.
            release_and_expect_nothing_held(l.name);
        }
    }
}

}  // namespace affliction_creators_test
