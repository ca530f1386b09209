// The falling strike and the ground impacts: the strike's squash at 0.675 s
// and its plain scale outside 0.5 .. 0.85 s, the fall onto the point, one
// landing burst even in a long frame, the alpha held to 1.0 s then falling
// linearly, the end in the first frame at 1.5 s before an alpha of 0, the
// strike without its mesh; the impact's six tubes and rings within 0.3 s;
// the grey smoke puff (2) and the smoke column's last fifth of a second (3).
#include "particle_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect_resource.h"
#include "effect/skills/plim_strike.h"
#include "effect/skills/smoke.h"
#include "field/field_map.h"
#include "field/model.h"

#include <algorithm>
#include <cmath>

namespace plim_strike_test {

using namespace effecttest;
using namespace efEffect;

// Plays the strike and the impacts by catalogue number, then inspects the live effects, their
// matrices, alphas, start delays and sounds. The play call's result is not used, so the objects
// are found by their type through live. A test that wants the strike to run must call with_mesh
// before strike, because a strike made without its mesh ends at its first update. Some tests set
// elapsed directly to sample one moment; others step frames to see what happens once, and when.
class PlimStrike : public particle_harness {
protected:
    void SetUp() override {
        particle_harness::SetUp();
        dunvel::effect_mesh_services::use_field_scene();
    }
    void TearDown() override {
        particle_harness::TearDown();
        // The mesh services stay in place until the base class has finished tearing down, so
        // whatever it still releases runs with them.
        dunvel::effect_mesh_services::reset();
    }
    // Copies the demo mesh into the test's own content folder. A failed ASSERT here returns from
    // this helper but does not stop the calling test.
    void with_mesh() {
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/mesh/effect/obj033.x", std::ios::binary);
        ASSERT_TRUE(in);
        content.folder().write("mesh/effect/obj033.x", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The strike number 208 makes at the origin at scale 7 (b = 1).
    static CPlimStrike* strike() {
        EffectParam record;
        record.number = 208;
        record.scale = D3DXVECTOR3(7.0f, 7.0f, 7.0f);
        static_cast<void>(play_effect_by_number(record));  // nothing handed back
        const std::vector<CPlimStrike*> strikes = live<CPlimStrike>();
        // Gives null unless exactly one strike is live, so callers must check the result before
        // using it.
        return strikes.size() == 1 ? strikes[0] : nullptr;
    }
    static const D3DXMATRIX& world_of(CPlimStrike* s) {
        // Needs a strike whose mesh has been loaded as a CFieldMap, which is why the caller checks
        // mesh.model first.
        return dynamic_cast<dunvel::field::CFieldMap*>(s->mesh.model)->model->world;
    }
    // The scale along each axis: the lengths of the matrix's first three rows.
    static D3DXVECTOR3 scale_of(const D3DXMATRIX& m) {
        // With row vectors each of these rows is the image of a model axis, so its length is the
        // scale along that axis even when the matrix also rotates.
        auto row = [&](int r) { return std::sqrt(m(r, 0) * m(r, 0) + m(r, 1) * m(r, 1) + m(r, 2) * m(r, 2)); };
        return D3DXVECTOR3(row(0), row(1), row(2));
    }
};

TEST_F(PlimStrike, ItFallsSquashesAtTheLandingAndStandsAgainFromEightyFiveHundredths) {
    with_mesh();
    CPlimStrike* s = strike();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->mesh.model, nullptr);
    EXPECT_FLOAT_EQ(scale_of(world_of(s)).x, 0.0f) << "nothing shows before the first update";
    // The heights fit a steady fall of 50 a second that reaches the ground at 0.5 s: 25 - 50 *
    // 0.25 = 12.5 and 25 - 50 * 0.49 = 0.5. The squash is sampled at 0.675 s, the middle of 0.5 to
    // 0.85.
    const struct {
        double t;
        D3DXVECTOR3 scale;
        float height;
    } cases[] = {
        {0.25, {1, 1, 1}, 12.5f}, {0.49, {1, 1, 1}, 0.5f}, {0.675, {2, 0.5f, 2}, 0.0f},
        {0.85, {1, 1, 1}, 0.0f},  {0.95, {1, 1, 1}, 0.0f}, {1.2, {1, 1, 1}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        s->elapsed = c.t;
        ASSERT_TRUE(s->Update(0.0));
        const D3DXVECTOR3 got = scale_of(world_of(s));
        EXPECT_NEAR(got.x, c.scale.x, 1e-4f);
        EXPECT_NEAR(got.y, c.scale.y, 1e-4f);
        EXPECT_NEAR(got.z, c.scale.z, 1e-4f);
        // Row 3 holds the translation, so element (3, 1) is the height.
        EXPECT_NEAR(world_of(s)(3, 1), c.height, 1e-4f);
    }
}

TEST_F(PlimStrike, TheLandingBurstsOnceEvenInALongFrame) {
    with_mesh();
    ASSERT_NE(strike(), nullptr);
    EXPECT_EQ(sounds(), std::vector<std::string>{"ef70z"});
    step(0.0);
    step(0.3);
    EXPECT_TRUE(live<CSmoke>().empty());
    // One step from 0.3 to 0.75 jumps over the landing at 0.5 s, and the burst must still come,
    // with two smokes and two models.
    step(0.45);  // to 0.75 s
    EXPECT_EQ(live<CSmoke>().size(), 2u);
    EXPECT_EQ(models_with_lifetime(0.7), 2);
    // A further frame after the landing must add nothing, so the exact sound list catches a
    // repeated burst.
    step(0.1);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef70z", "ef060", "ef061", "ef803"}));
}

TEST_F(PlimStrike, TheAlphaHoldsToOneSecondFallsLinearlyAndTheStrikeEndsBeforeZero) {
    with_mesh();
    CPlimStrike* s = strike();
    ASSERT_NE(s, nullptr);
    step(0.0);
    int frames = 0;
    float last_alpha = 1.0f;
    // The cap of 200 frames, over 3 s, stops the loop if the strike fails to end.
    while (!live<CPlimStrike>().empty() && frames < 200) {
        step(1.0 / 60.0);
        ++frames;
        // The strike may have been deleted in this step, so the loop leaves before s is read
        // again.
        if (live<CPlimStrike>().empty()) break;
        const double t = s->elapsed;
        // For example, at 1.25 s the alpha is 1 - 0.25 / 0.5 = 0.5.
        const float want = t < 1.0 ? 1.0f : static_cast<float>(1.0 - (t - 1.0) / 0.5);
        EXPECT_NEAR(s->mesh.alpha_a, want, 1e-5f) << t;
        last_alpha = s->mesh.alpha_a;
    }
    EXPECT_EQ(frames, 90) << "ends in the first frame at 1.5 s";
    // The last frame seen is the 89th, at about 1.483 s, where the alpha is still about 0.033.
    EXPECT_GT(last_alpha, 0.0f);
    ReleaseAllEffects();
    EXPECT_EQ(mesh_count(), 0u);
}

TEST_F(PlimStrike, WithoutItsMeshOnlyTheCreationSoundIsHeardAndItEndsAtOnce) {
    ASSERT_NE(strike(), nullptr);
    step(0.0);
    EXPECT_TRUE(live<CPlimStrike>().empty());
    // A whole second of frames passes the 0.5 s at which a landing would have made smoke.
    for (int i = 0; i < 60; ++i) step(1.0 / 60.0);
    EXPECT_TRUE(live<CSmoke>().empty());
    EXPECT_EQ(sounds(), std::vector<std::string>{"ef70z"});
}

TEST_F(PlimStrike, TheImpactsTubesAndRingsAllStartWithinThreeTenths) {
    for (const int32_t number : {180, 222}) {
        SCOPED_TRACE(number);
        ReleaseAllEffects();
        sounds().clear();
        EffectParam record;
        record.number = number;
        record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
        static_cast<void>(play_effect_by_number(record));
        std::vector<double> tubes, rings;
        // The lifetime tells the tubes (0.4 s) and the rings (0.29 s) from the other pieces. A
        // delayed piece starts with a negative elapsed, so negating it gives the delay.
        for (CEffectModel* m : live<CEffectModel>())
            if (std::abs(m->lifetime - 0.4) < 1e-9) tubes.push_back(-m->elapsed);
        for (const CBillboard* b : all(5))
            if (std::abs(b->lifetime - 0.29) < 1e-9) rings.push_back(-b->elapsed);
        std::sort(tubes.begin(), tubes.end());
        std::sort(rings.begin(), rings.end());
        const std::vector<double> want{0.0, 0.05, 0.1, 0.2, 0.25, 0.3};
        ASSERT_EQ(tubes.size(), 6u);
        ASSERT_EQ(rings.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            // Negating an elapsed of 0 gives -0.0, and adding 0.0 makes it plain 0.0.
            EXPECT_NEAR(tubes[i] + 0.0, want[i], 1e-9) << i;
            EXPECT_NEAR(rings[i] + 0.0, want[i], 1e-9) << i;
        }
        EXPECT_EQ(models_with_lifetime(0.7), 2) << "the two flat flashes";
        EXPECT_EQ(live<CSmoke>().size(), 2u);
        // Guards the begin() + 3 below; sounds after the first three are not checked.
        ASSERT_GE(sounds().size(), 3u);
        EXPECT_EQ(std::vector<std::string>(sounds().begin(), sounds().begin() + 3),
                  (std::vector<std::string>{"se910", "ef060", "ef073"}));
    }
}

TEST_F(PlimStrike, TheGreyPuffAndTheColumnsLastFifth) {
    EffectParam record;
    record.number = 2;
    record.position = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
    static_cast<void>(play_effect_by_number(record));
    const std::vector<CBillboard*> puffs = pieces(2, "smoke");
    ASSERT_EQ(puffs.size(), 2u);
    for (const CBillboard* puff : puffs) EXPECT_EQ(puff->param.colour, 0xA0F0F0F0u);

    record.number = 3;
    // The record is used again, so the column gets the position and scale set for number 2.
    static_cast<void>(play_effect_by_number(record));
    const std::vector<CSmoke*> columns = live<CSmoke>();
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_DOUBLE_EQ(columns[0]->elapsed, 0.4);
    // The record's y is 0, so the 0.5 is the column's own lift, while its size is the record's
    // scale.
    EXPECT_FLOAT_EQ(columns[0]->position.y, 0.5f);
    EXPECT_FLOAT_EQ(columns[0]->size, 2.0f);
}

}  // namespace plim_strike_test
