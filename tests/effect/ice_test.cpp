// Ice needles and special ice: a reversed row of four clusters 0.18 s apart,
// each cluster's five shards, two glows, two rings and one sound, the
// shatter at 0.8 s (with sparkles only for a cluster of size 0.5 or more),
// and the special ice's 18 rows from the top level down.
#include "element_harness.h"

#include "effect/skills/ice.h"

namespace ice_test {

using namespace effecttest;
using namespace efEffect;

using Ice = element_harness;

EffectParam Row(float first, float heading, float scale) {
    EffectParam record;
    record.number = 99;
    record.position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    record.rotation.x = heading;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.value = EffectValue::FromFloat(first);
    return record;
}

TEST_F(Ice, MinusFourMakesFourClustersBackwardsTheFirstAtOnceThenEvery018) {
    CIceNeedle* row = CreateIceNeedle(Row(-4.0f, 1.0f, 1.0f));
    EXPECT_EQ(row->slot, -1);
    EXPECT_EQ(row->count, 4);
    EXPECT_EQ(row->direction, -1.0f);
    row->Register(1);
    std::vector<int> made_at;  // in hundredths
    UpdateAllEffects(0.0);
    if (row->made == 1) made_at.push_back(0);
    for (int frame = 1; frame <= 40; ++frame) {
        const int before = row->made;
        UpdateAllEffects(0.01);
        if (row->made > before) made_at.push_back(frame);
    }
    EXPECT_EQ(made_at, (std::vector<int>{0, 18, 36}));
    ASSERT_EQ(row->guides.size(), 3u);
    // Cluster i of 4 has size (5 + i) / 8, stands 1.5 sizes per step back
    // along x, its guide 0.8 of its size further back.
    for (int i = 0; i < 3; ++i) {
        const float s = (5.0f + static_cast<float>(i)) / 8.0f;
        EXPECT_NEAR(row->guides[i]->param.position.x, -1.5f * s * static_cast<float>(i) - 0.8f * s, 1e-5) << i;
    }
    EXPECT_EQ(played("ef051"), 3);
}

TEST_F(Ice, EachClusterIsFiveShardsTwoGlowsTwoRingsAndOneSound) {
    CIceNeedle* row = CreateIceNeedle(Row(1.0f, 0.0f, 2.0f));
    mark_pieces();
    ASSERT_TRUE(row->Update(0.0));
    EXPECT_EQ(models_with_lifetime(0.8), 5);
    EXPECT_EQ(fresh(5, "ball_02"), 2);
    EXPECT_EQ(fresh(2, "wind_00"), 2);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef051"}));
    for (CEffectModel* shard : live<CEffectModel>()) {
        EXPECT_EQ(shard->up_axis, 1);
        EXPECT_EQ(shard->spare[0], 4u) << "sparkle count 2 s truncated, the cluster size 2";
    }
    delete row;
}

TEST_F(Ice, ASingleClusterEndsAfter08AndItsShardsShatterThen) {
    const struct {
        float scale;
        int sparkles;
    } cases[] = {{1.0f, 2 * 5}, {0.4f, 0}};  // sparkle counts 2 and 0
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        ReleaseAllEffects();
        CIceNeedle* row = CreateIceNeedle(Row(1.0f, 0.0f, c.scale));
        row->Register(1);
        UpdateAllEffects(0.0);
        int frames = 0;
        while (!live<CIceNeedle>().empty() && frames < 100) {
            UpdateAllEffects(0.1);
            ++frames;
        }
        EXPECT_EQ(frames, 8);
        for (int i = 0; i < 2; ++i) UpdateAllEffects(0.1);
        EXPECT_EQ(models_with_lifetime(0.8), 0) << "shattered";
        EXPECT_GT(static_cast<int>(pieces(5, "ice_00").size()), 0) << "the flying pieces";
        int sparkles = 0;
        for (CBillboard* b : pieces(5, "cross_00")) sparkles += dynamic_cast<CBBAfter*>(b) != nullptr;
        EXPECT_EQ(sparkles, c.sparkles);
        EXPECT_EQ(static_cast<int>(pieces(5, "ice_01").size()), c.sparkles * 2);
    }
}

TEST_F(Ice, SpecialIceRegistersEighteenRowsTheGroundLevelFifthOfASecondLater) {
    EffectParam record = Row(0.0f, 0.0f, 1.0f);
    record.number = 149;
    CIceSpecial* special = CreateIceSpecial(record);
    EXPECT_EQ(special->slot, -1);
    const auto rows = live<CIceNeedle>();
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows.front()->elapsed, 0.0);
    EXPECT_NEAR(rows.front()->position.y, 30.0f, 1e-5) << "20 × 1.5 above";
    EXPECT_NEAR(rows.back()->elapsed, -0.2, 1e-12);
    EXPECT_EQ(rows.back()->position.y, 0.0f);
    EXPECT_NEAR(special->column, 52.5f, 1e-4);
    delete special;
}

}  // namespace ice_test
