// The knife and leaf showers: the knife ring cycles its colours every four
// strikes and is full at 0.69 s, the maple showers share their delay and
// land S below their point, the volley asks the knife slot for its flurry,
// and the storm's hundred leaves follow each other 0.005 s apart.
#include "slash_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/skills/knife.h"
#include "effect/skills/leaves.h"
#include "effect/skills/maple_storm.h"
#include "effect/skills/rotate_blow.h"
#include "effect/tracks.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <cmath>

namespace maple_storm_test {

using namespace effecttest;
using namespace efEffect;

using MapleStorm = slash_harness;

// Lies off the origin, so the checks below have to subtract it or add to it.
const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

// Each of the 24 strikes makes one shower and one slash with the same start, 0.03 s after the
// strike before. The last, number 23, falls at 23 × 0.03 = 0.69 s.
TEST_F(MapleStorm, TheKnifeRingCyclesItsColoursEveryFourStrikesAndIsFullAt069) {
    SpawnKnifeSakuraRing(kAt);
    const std::vector<CSakura*> showers = live<CSakura>();
    const std::vector<CKnifeSkill*> slashes = live<CKnifeSkill>();
    ASSERT_EQ(showers.size(), 24u);
    ASSERT_EQ(slashes.size(), 24u);
    // Both tables hold the same four colours and differ only in alpha, 0xF0 for the showers and
    // 0x96 for the slashes.
    constexpr D3DCOLOR bright[4] = {0xF0C86496u, 0xF0643296u, 0xF0C83232u, 0xF0FFFFFFu};
    constexpr D3DCOLOR soft[4] = {0x96C86496u, 0x96643296u, 0x96C83232u, 0x96FFFFFFu};
    // The table may hand out freed slots in any order: each strike is known
    // by its start.
    std::vector<int> shower_strikes, slash_strikes;
    for (const CSakura* shower : showers) {
        // A start of -0.15 s gives strike 5, which takes colour 5 % 4 = 1. Rounding to the nearest
        // number absorbs the error of the division, which a plain cast could turn into 4.
        const int k = static_cast<int>(std::lround(-shower->elapsed / 0.03));
        SCOPED_TRACE(k);
        shower_strikes.push_back(k);
        EXPECT_NEAR(shower->elapsed, -0.03 * k, 1e-12);
        EXPECT_EQ(shower->colour, bright[k % 4]);
        // Measured from the shower's own height: it lands 1.6 + 8 = 9.6 below where it starts.
        EXPECT_NEAR(shower->landing_height, shower->position.y - 1.6f - 8.0f, 1e-5f);
    }
    for (const CKnifeSkill* slash : slashes) {
        const int k = static_cast<int>(std::lround(-slash->elapsed / 0.03));
        SCOPED_TRACE(k);
        slash_strikes.push_back(k);
        EXPECT_EQ(slash->colour, soft[k % 4]);
        EXPECT_EQ(slash->length, 60.0f);
        const D3DXVECTOR3 d = slash->position - kAt;
        // The slashes stand on a circle of radius 11.2 round the point, 5.6 above it.
        EXPECT_NEAR(std::hypot(d.x, d.z), 11.2f, 1e-4f);
        EXPECT_NEAR(d.y, 5.6f, 1e-5f);
    }
    std::sort(shower_strikes.begin(), shower_strikes.end());
    std::sort(slash_strikes.begin(), slash_strikes.end());
    std::vector<int> all(24);
    for (int k = 0; k < 24; ++k) all[k] = k;
    // Comparing the sorted numbers with 0 to 23 proves that each strike happens exactly once. The
    // counts of 24 alone would let a doubled strike hide a missing one.
    EXPECT_EQ(shower_strikes, all);
    EXPECT_EQ(slash_strikes, all);
    // Relies on the sounds being recorded in the order of the strikes, so entry k carries the
    // delay of strike k.
    for (int k = 0; k < 24; ++k) EXPECT_NEAR(timed_sounds()[k].second, 0.03 * k, 1e-12);
    EXPECT_NEAR(timed_sounds().back().second, 0.69, 1e-12) << "the last strike fills the ring";
    // Two pieces with this texture for each of the 24 strikes.
    EXPECT_EQ(fresh(5, "hit1"), 48);
}

TEST_F(MapleStorm, MapleShowersShareTheirDelayAndLandSBelowTheirPoint) {
    SpawnMapleLeaves(kAt, 4.0f, 0.3);
    const std::vector<CSakura*> showers = live<CSakura>();
    ASSERT_EQ(showers.size(), 4u);
    // The four showers are two colours, each in passes 3 and 5. The pairs are sorted before the
    // comparison because the table's order is not fixed.
    std::vector<std::pair<D3DCOLOR, int32_t>> looks;
    for (const CSakura* shower : showers) {
        EXPECT_EQ(shower->texture, "maple");
        EXPECT_EQ(shower->elapsed, -0.3);
        EXPECT_EQ(shower->landing_height, kAt.y - 4.0f);
        // Size and travel both scale with S; for S = 4 they are 0.32 and 9.6.
        EXPECT_EQ(shower->size, 0.08f * 4.0f);
        EXPECT_EQ(shower->travel, 2.4f * 4.0f);
        EXPECT_EQ(shower->count_limit, 30);
        EXPECT_FALSE(shower->long_path);
        looks.emplace_back(shower->colour, shower->piece_pass);
    }
    std::sort(looks.begin(), looks.end());
    const std::vector<std::pair<D3DCOLOR, int32_t>> expected{
        {0xC8FFFFFFu, 3}, {0xC8FFFFFFu, 5}, {0xFFC83232u, 3}, {0xFFC83232u, 5}};
    EXPECT_EQ(looks, expected);
    // The first step has no length, so 18 steps reach only 17/60 s, about 0.283, just short of the
    // delay.
    for (int i = 0; i < 18; ++i) step(i == 0 ? 0.0 : 1.0 / 60.0);
    EXPECT_EQ(pieces(3, "maple").size() + pieces(5, "maple").size(), 0u) << "nothing before 0.3 s";
    // Three more steps reach 20/60 s, about 0.333, and by then leaves must show in both passes.
    for (int i = 0; i < 3; ++i) step(1.0 / 60.0);
    EXPECT_GT(pieces(3, "maple").size(), 0u);
    EXPECT_GT(pieces(5, "maple").size(), 0u);
}

TEST_F(MapleStorm, TheVolleyAsksTheKnifeSlotForItsFlurry) {
    {
        // Lives only in this inner block, so it is gone before the effects are played by number
        // and counted below.
        testsupport::effect_creator_recorder recorder;
        SpawnKnifeVolley(kAt);
        const auto calls = recorder.calls_of(EffectCreator::CKnifeSkill);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].record.position, kAt);
        // The number of slashes asked for, the same 24 that are counted live when 718 is played.
        EXPECT_EQ(calls[0].args.ints[0], 24);
        EXPECT_EQ(calls[0].args.ints[1], 1) << "with sparks";
        EXPECT_EQ(calls[0].args.values[0], 8.0f);
        EXPECT_EQ(calls[0].args.values[1], 0.03f);
        EXPECT_EQ(calls[0].args.colours[0], 0xC8C83232u);
    }
    EffectParam record;
    record.number = 718;
    record.position = kAt;
    static_cast<void>(play_effect_by_number(record));  // the table holds them
    EXPECT_EQ(live<CKnifeSkill>().size(), 24u) << "718 is the volley of 24";
    // The slashes of 718 are still alive and would make the next count 48.
    ReleaseAllEffects();
    record.number = 588;
    static_cast<void>(play_effect_by_number(record));
    EXPECT_EQ(live<CKnifeSkill>().size(), 24u);
    EXPECT_EQ(live<CSakura>().size(), 24u) << "588 is the knife ring";
}

// Leaves and showers come one after the other: the last leaf starts at 0.495 s, the first shower
// at 0.6 s.
TEST_F(MapleStorm, TheStormsLeavesFollowEachOtherOnTheirBowedPaths) {
    SpawnMapleStorm(kAt);
    const std::vector<CBillboard*> leaves = fresh_pieces(3, "maple");
    ASSERT_EQ(leaves.size(), 100u);
    std::vector<double> starts;
    int white = 0;
    for (const CBillboard* leaf : leaves) {
        starts.push_back(leaf->elapsed);
        // Adds 1 for each white leaf; the comparison below wants exactly half of the hundred.
        white += leaf->colour == 0xC8FFFFFFu;
        // The lifetime varies by a tenth either way, from 0.63 to 0.77 s.
        EXPECT_NEAR(leaf->lifetime, 0.7, 0.07 + 1e-9);
        const D3DXVECTOR3 d = leaf->position - kAt;
        // The spread is 18 with the same tenth on top, so no leaf starts further out than 19.8.
        EXPECT_LE(std::hypot(d.x, d.z), 18.0f * 1.1f + 1e-3f);
        EXPECT_EQ(leaf->tracks[kTrackPosition].callback, TrackBulge3);
        EXPECT_EQ(leaf->tracks[kTrackPosition].a[1], kAt.y + 12.0f);
        EXPECT_EQ(leaf->tracks[kTrackHalfSize].callback, TrackThrowPulse2B);
    }
    std::sort(starts.begin(), starts.end());
    // Starts are negative delays, so after sorting the leaf that waits longest comes first: 99 ×
    // 0.005 = 0.495 s.
    EXPECT_NEAR(starts.front(), -0.495, 1e-12);
    EXPECT_EQ(starts.back(), 0.0);
    EXPECT_EQ(white, 50);
    std::vector<double> shower_delays;
    for (const CSakura* shower : live<CSakura>()) shower_delays.push_back(-shower->elapsed);
    ASSERT_EQ(shower_delays.size(), 20u);
    // The twenty showers spread their delays over 0.6 to 1.2 s, and the extremes are found without
    // relying on the table's order.
    EXPECT_NEAR(*std::min_element(shower_delays.begin(), shower_delays.end()), 0.6, 1e-12);
    EXPECT_NEAR(*std::max_element(shower_delays.begin(), shower_delays.end()), 1.2, 1e-12);
}

TEST_F(MapleStorm, TheSharedSparksAndTheShineComboReachTheirSpawners) {
    SpawnBlueWhiteSparks(kAt, 2.0f, 0.5f);  // the aura's call, through the slot
    const std::vector<CBillboard*> sparks = fresh_pieces(5, "ball_02");
    ASSERT_EQ(sparks.size(), 10u);
    for (const CBillboard* spark : sparks) {
        EXPECT_EQ(spark->colour, 0x500000FFu);
        EXPECT_EQ(spark->lifetime, 1.0);
    }
    // Clears the sparks, so the second half starts with an empty table.
    ReleaseAllEffects();
    EffectParam record;
    record.position = kAt;
    record.scale = D3DXVECTOR3(4.0f, 4.0f, 4.0f);
    EffectCreatorArgs args;
    // This value serves as S: the showers land 4 below the point, and there are four of them, as
    // with SpawnMapleLeaves.
    args.values[0] = 4.0f;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnShineHitCombo, record, args));  // a spawner keeps nothing
    ASSERT_EQ(live<CSakura>().size(), 4u);
    EXPECT_EQ(live<CSakura>()[0]->landing_height, kAt.y - 4.0f);
}

TEST_F(MapleStorm, TheSakuraBlowStacksEightShowers) {
    SpawnSakuraBlow(kAt);
    ASSERT_EQ(live<CRotateBlow>().size(), 1u);
    const std::vector<CSakura*> showers = live<CSakura>();
    ASSERT_EQ(showers.size(), 8u);
    for (const CSakura* shower : showers) {
        // The showers stand 0.9 apart in height, so the height gives back the place in the stack
        // whatever order the table returns. The top one, i = 7, is 6.3 above the point and starts
        // after 0.49 s.
        const int i = static_cast<int>(std::lround((shower->position.y - kAt.y) / 0.9f));
        // Each shower falls 6 from its own height, so the landing heights are stacked like the
        // showers and do not share one floor.
        EXPECT_NEAR(shower->landing_height, shower->position.y - 6.0f, 1e-5f);
        EXPECT_NEAR(shower->elapsed, -0.07 * i, 1e-12);
    }
    // The last sound recorded carries a delay of its own, 0.3 s, which is no multiple of the
    // showers' 0.07 s.
    EXPECT_EQ(timed_sounds().back(), (std::pair<std::string, double>{"ef810", 0.3}));
}

}  // namespace maple_storm_test
