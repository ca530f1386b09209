// The ice needle row: the catalogue's count and size from the scale, the
// needles' places along the heading, one needle a tick at 60 frames a second
// and four in one long frame with their flat rings 0.08 s apart, the
// needles' back-dated start, the row's end, the shattering sounds asked for
// from 0.5 s on and a count of 0 taken as one.
#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/ice_needle2.h"

#include <algorithm>
#include <cmath>

namespace ice_needle2_test {

using namespace effecttest;
using namespace efEffect;

class IceNeedle2 : public particle_harness {
protected:
    void SetUp() override {
        particle_harness::SetUp();
        for (const char* name : {"ice_00", "cross_00", "circle_04"}) write_texture(name);
    }
    // The needle meshes (the 0.5 s models).
    static std::vector<CEffectModel*> needles() {
        std::vector<CEffectModel*> out;
        for (CEffectModel* m : live<CEffectModel>())
            if (std::abs(m->lifetime - 0.5) < 1e-9) out.push_back(m);
        return out;
    }
    static int count_of(const std::string& name) {
        return static_cast<int>(std::count(sounds().begin(), sounds().end(), name));
    }
};

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(IceNeedle2, TheCatalogueRowsCountAndSizeFollowTheScale) {
    const struct {
        float scale;
        uint32_t count;
        float size;
    } cases[] = {{1.0f, 1, 3.5f}, {9.9f, 1, 3.5f}, {0.0f, 1, 3.5f}, {20.0f, 4, 5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        ReleaseAllEffects();
        EffectParam record;
        record.number = 190;
        record.position = kAt;
        record.scale = D3DXVECTOR3(c.scale, c.scale, c.scale);
        record.rotation.x = 1.5707964f;  // along +x
        static_cast<void>(play_effect_by_number(record));
        const std::vector<CIceNeedle2*> rows = live<CIceNeedle2>();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->count, c.count);
        EXPECT_FLOAT_EQ(rows[0]->size, c.size);
    }
    // Scale 20: the four needles stand 0, 7.5, 15 and 22.5 along the heading.
    step(0.0);
    std::vector<float> xs;
    for (int frame = 0; frame < 30; ++frame) {
        step(1.0 / 60.0);
        for (CEffectModel* m : needles()) xs.push_back(m->param.position.x);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end(), [](float a, float b) { return std::abs(a - b) < 1e-4f; }), xs.end());
    ASSERT_EQ(xs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(xs[i], 7.5f * static_cast<float>(i), 1e-4f);
}

TEST_F(IceNeedle2, AtSixtyFramesOneNeedleComesEveryThirdFrameAsOldAsIfOnTime) {
    auto* row = new CIceNeedle2(kAt, D3DXVECTOR3(1, 0, 0), 3, 1.0f);
    step(0.0);
    std::vector<int> made_in;
    for (int frame = 1; frame <= 9; ++frame) {
        const uint32_t before = row->made;
        step(1.0 / 60.0);
        if (row->made != before) {
            made_in.push_back(frame);
            EXPECT_EQ(row->made - before, 1u);
            // Made in the frame crossing (m + 1) × 0.05 s, started 0.05 m back.
            for (CEffectModel* m : needles()) {
                if (std::abs(m->param.position.x - 1.5f * static_cast<float>(before)) > 1e-4f) continue;
                EXPECT_NEAR(m->elapsed, row->elapsed - 0.05 * before, 1e-9);
                EXPECT_GE(m->elapsed, 0.05 - 1e-9);
                EXPECT_LE(m->elapsed, 0.05 + 1.0 / 60.0 + 1e-9);
            }
        }
    }
    EXPECT_EQ(made_in, (std::vector<int>{3, 6, 9}));
}

TEST_F(IceNeedle2, OneLongFrameMakesFourNeedlesTheirFlatRingsLater) {
    auto* row = new CIceNeedle2(kAt, D3DXVECTOR3(1, 0, 0), 5, 1.0f);
    step(0.0);
    mark_pieces();
    step(0.21);
    EXPECT_EQ(row->made, 4u);
    std::vector<double> delays;
    for (const CBillboard* ring : pieces(5, "circle_04"))
        if (is_fresh(ring)) delays.push_back(-ring->elapsed);
    std::sort(delays.begin(), delays.end());
    ASSERT_EQ(delays.size(), 8u);  // two a needle
    const double want[8] = {0.0, 0.0, 0.08, 0.08, 0.16, 0.16, 0.24, 0.24};
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(delays[i] + 0.0, want[i], 1e-9) << i;
}

TEST_F(IceNeedle2, ARowEndsOnceItsLastNeedleHasRunAndShattersAsItGoes) {
    const struct {
        uint32_t count;
        double ends;
    } cases[] = {{3, 0.6}, {0, 0.5}, {1, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        ReleaseAllEffects();
        sounds().clear();
        new CIceNeedle2(kAt, D3DXVECTOR3(0, 0, 1), c.count, 1.0f);
        step(0.0);
        int frames = 0;
        int first_shatter_frame = -1;
        while (!live<CIceNeedle2>().empty() && frames < 120) {
            step(1.0 / 60.0);
            ++frames;
            if (first_shatter_frame < 0 && count_of("ef095") > 0) first_shatter_frame = frames;
        }
        EXPECT_EQ(frames, static_cast<int>(std::lround(c.ends * 60.0)));
        EXPECT_EQ(first_shatter_frame, 30) << "from the first frame at 0.5 s";
        // Asked in every frame from 0.5 s on (the sound guard thins them).
        EXPECT_EQ(count_of("ef095"), frames - 29);
        EXPECT_EQ(count_of("ef095"), count_of("ef376"));
        EXPECT_EQ(count_of("ef051"), static_cast<int>(std::max(c.count, 1u)));
    }
}

}  // namespace ice_needle2_test
