// Flames and ground flames: a reversed row of three ending at 1.0 s, a long
// frame making several flames as old as if made on time, and each flame's
// four rings, one flame emitter and (with the second-flame flag) one rising
// hit, with "ef063" once after the last.
#include "element_harness.h"

#include "effect/skills/flames.h"
#include "effect/skills/upper.h"

#include <set>

namespace flames_test {

using namespace effecttest;
using namespace efEffect;

using Flames = element_harness;

// Builds the record of effect 97 with one scale on all three axes. The float in `value` carries
// two things: its size is the number of flames and its sign the way the row marches, so -3 gives a
// count of 3 and a direction of -1.
EffectParam Row(float first, float heading, float scale = 2.0f) {
    EffectParam record;
    record.number = 97;
    record.position = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    record.rotation.x = heading;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.value = EffectValue::FromFloat(first);
    return record;
}

TEST_F(Flames, MinusThreeMakesThreeFlamesMarchingBackAndEndsAtOneSecond) {
    CGroundFlame* row = CreateGroundFlame(Row(-3.0f, 1.0f), 0xC8C85032u, 0);
    EXPECT_EQ(row->slot, -1) << "made unregistered";
    EXPECT_EQ(row->count, 3);
    EXPECT_EQ(row->direction, -1.0f);
    // The creator hands the row back unregistered, so the test must register it before
    // UpdateAllEffects can drive it.
    row->Register(1);
    std::vector<float> xs;
    std::set<CFlame*> seen;
    double t = 0.0;
    UpdateAllEffects(0.0);
    while (!live<CGroundFlame>().empty() && t < 2.0) {
        UpdateAllEffects(1.0 / 60.0);
        t += 1.0 / 60.0;
        // A flame stays live over several frames; the set of pointers lets each add its x once,
        // when first seen, so xs keeps the order of making.
        for (CFlame* flame : live<CFlame>())
            if (seen.insert(flame).second) xs.push_back(flame->position.x);
    }
    // The first flame stands at the record's x of 1 and each next one 3 further back: 1, -2, -5.
    EXPECT_EQ(xs, (std::vector<float>{1.0f, 1.0f - 3.0f, 1.0f - 6.0f}));
    EXPECT_NEAR(t, 1.0, 1e-9 + 1.0 / 60.0);
    EXPECT_GE(t + 1e-9, 1.0);
    EXPECT_EQ(played("ef064"), 3);
}

TEST_F(Flames, ALongFrameMakesSeveralFlamesAsOldAsIfMadeOnTime) {
    CGroundFlame* row = CreateGroundFlame(Row(4.0f, 1.0f), 0xC8C85032u, 0);
    // Update is called directly, so elapsed has to be set by hand first. 0.35 holds three whole
    // tenths, hence three flames, and their guides must come out aged 0.35, 0.25 and 0.15.
    row->elapsed = 0.35;
    ASSERT_TRUE(row->Update(0.35));
    EXPECT_EQ(row->made, 3);
    ASSERT_EQ(row->guides.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(row->guides[i]->elapsed, 0.35 - 0.1 * i, 1e-12);
    // The row was not registered, so the test still owns it and has to delete it.
    delete row;
}

TEST_F(Flames, EachFlameHasFourRingsAndOneEmitterAndTheSecondFlameARisingHit) {
    for (const uint8_t second : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(second));
        ReleaseAllEffects();
        sounds().clear();
        CGroundFlame* row = CreateGroundFlame(Row(2.0f, 1.0f), 0xC8643296u, second);
        row->elapsed = 0.1;
        // Marked after the row is made, so that fresh() counts only what the next Update adds.
        mark_pieces();
        ASSERT_TRUE(row->Update(0.1));
        EXPECT_EQ(fresh(5, "wind_00"), 4);
        EXPECT_EQ(static_cast<int>(live<CFlame>().size()), 1);
        EXPECT_EQ(static_cast<int>(live<CUpper>().size()), second);
        EXPECT_EQ(played("ef063"), 0);
        row->elapsed = 0.2;
        ASSERT_TRUE(row->Update(0.1));
        // The flag is 0 or 1, so it serves as the number of rising hits per flame: two flames give
        // 0 or 2.
        EXPECT_EQ(static_cast<int>(live<CUpper>().size()), 2 * second);
        for (const CUpper* rising : live<CUpper>()) {
            // The row was given 0xC8643296, so this shows that a rising hit does not take the
            // row's colour.
            EXPECT_EQ(rising->colour, 0xC8C85032u);
            EXPECT_FLOAT_EQ(rising->size, 1.2f * 2.0f);
            EXPECT_EQ(rising->piece_pass, 5);
        }
        EXPECT_EQ(played("ef063"), second) << "once, after the last flame";
        delete row;
    }
}

TEST_F(Flames, AFlameEmitsAboutThirteenPuffsOverItsLife) {
    auto* flame = new CFlame(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0.4, 0.4, 0.03, 1.5f, 3.0f, 0xC8C85032u);
    static_cast<void>(flame);
    int frames = 0;
    UpdateAllEffects(0.0);
    while (!live<CFlame>().empty() && frames < 60) {
        UpdateAllEffects(1.0 / 60.0);
        ++frames;
    }
    // The count follows from the 0.4 and 0.03 given to the constructor: 0.4 / 0.03 is 13.3, so 13
    // whole intervals fit.
    EXPECT_EQ(static_cast<int>(pieces(5, "smoke_00").size()), 13);
}

}  // namespace flames_test
