/*
 * Places an `effect_t` body frame by frame and checks when it plays its effect number, with what
 * record, and what the playing effect is told afterwards. Each play runs `recipe`, which notes the
 * record, the layer flag and the new effect in `played`, and the tests reach the effects through
 * that list. `played`, `register_mode`, the layer flag, the recipes and the effect table are
 * shared by all tests, so the fixture sets or clears them around each one. Recipes must be in
 * place before the first placement that is opaque enough to play.
 */
#include "puppet/effect_body.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace dunvel::puppet;

namespace {

// An effect that notes what its figure tells it.
class told_effect final : public CEffect {
public:
    explicit told_effect(int mode) : CEffect(16, 1, 1, 0.0, mode) {}
    bool Update(double) override { return true; }
    void SetPosition(const float* xyz) override { positions.push_back(D3DXVECTOR3(xyz[0], xyz[1], xyz[2])); }
    void SetParam1(float value) override { sizes.push_back(value); }

    std::vector<D3DXVECTOR3> positions;
    std::vector<float> sizes;
};

struct played_t {
    EffectParam record;
    bool inherit_layer;
    told_effect* effect;
};
std::vector<played_t> played;
// Read by `recipe` at each call, so a test has to change it before the placement that plays. SetUp
// puts it back to 1.
int register_mode = 1;

// The layer flag is copied here, during the call, because the body puts it back once the effect is
// made; a test that read it later would see false.
CEffect* recipe(const EffectParam& record) {
    auto* effect = new told_effect(register_mode);
    played.push_back({record, InheritLayerFlag(), effect});
    return effect;
}

// Number 96 hands its effect back registered, 105 unregistered, 2 makes
// nothing the caller gets.
class EffectBody : public ::testing::Test {
protected:
    void SetUp() override {
        played.clear();
        register_mode = 1;
        SetInheritLayerFlag(false);
        SetEffectRecipe(96, recipe);
        SetEffectRecipe(105, recipe);
        SetEffectRecipe(2, recipe);
    }
    void TearDown() override {
        ResetEffectRecipes();
        ClearEffectTable();
    }
    // Only the second scale component follows `size`; the first stays 0.5. A record scale of (2,
    // 2, 2) therefore shows that the body spreads the second component over all three axes.
    static void place(effect_t& body, D3DCOLOR colour, D3DXVECTOR3 at = {1, 2, 3}, float size = 2.0f) {
        const float position[3] = {at.x, at.y, at.z}, scale[2] = {0.5f, size};
        body.update(nullptr, position, scale, 0, 0, std::numeric_limits<float>::quiet_NaN(), colour);
    }
};

TEST_F(EffectBody, PlaysAboveAlphaSixteenOnceWithTheRecordOfThatMoment) {
    effect_t body(96, false, 3, 0.25f, 0.75f);
    body.facing = 1.5f;
    // Alpha 0x10 is 16, which is still too faint: the limit itself does not play, and the number
    // stays pending.
    for (int i = 0; i < 3; ++i) place(body, 0x10FFFFFF);
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(body.param.number, 96);

    // Alpha 0x11 is 17, one above the limit. Three placements give one play because playing sets
    // the pending number to 0.
    for (int i = 0; i < 3; ++i) place(body, 0x11000000);
    ASSERT_EQ(played.size(), 1u);
    const EffectParam& r = played[0].record;
    EXPECT_EQ(r.number, 96);
    EXPECT_EQ(r.position, D3DXVECTOR3(1, 2, 3));
    // `facing` was set after construction, so 1.5 here shows that it is read at the moment of
    // playing.
    EXPECT_EQ(r.rotation, D3DXVECTOR3(1.5f, 0, 0));
    EXPECT_EQ(r.scale, D3DXVECTOR3(2, 2, 2));
    EXPECT_EQ(r.variant, 3);
    EXPECT_EQ(r.value.AsFloat(), 0.25f);
    EXPECT_EQ(r.value2.AsFloat(), 0.75f);
    EXPECT_TRUE(played[0].inherit_layer);  // not its own layer: layer 2
    EXPECT_FALSE(InheritLayerFlag());      // put back
    EXPECT_EQ(body.param.number, 0);
    told_effect* e = played[0].effect;
    EXPECT_EQ(body.effect, e);
    EXPECT_TRUE(e->flags & CEffect::flag_keep);
    EXPECT_TRUE(e->flags & CEffect::flag_registered);
    EXPECT_EQ(e->positions.size(), 1u);
    EXPECT_EQ(e->sizes, std::vector<float>{2.0f});
}

TEST_F(EffectBody, FadingOutAndInPlaysAgainWithTheFacingAndSizeOfThatMoment) {
    effect_t body(96, true, 0, 0, 0);
    place(body, 0xFF000000);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_FALSE(played[0].inherit_layer);
    // Taken while the effect lives, so that `live - 1` still names its entry after the fade. The
    // table sets the entry to null and keeps its place.
    const size_t live = GetEffectTable().entries.size();
    place(body, 0x00000000);  // the effect goes, the number is armed again
    EXPECT_EQ(body.effect, nullptr);
    EXPECT_EQ(body.param.number, 96);
    EXPECT_EQ(GetEffectTable().entries[live - 1], nullptr);

    body.facing = 0.5f;
    place(body, 0x80000000, {4, 5, 6}, 3.0f);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].record.rotation.x, 0.5f);
    EXPECT_EQ(played[1].record.scale, D3DXVECTOR3(3, 3, 3));
    EXPECT_EQ(played[1].record.position, D3DXVECTOR3(4, 5, 6));
}

TEST_F(EffectBody, TellsPositionAndSizeOnlyWhenTheyChange) {
    effect_t body(96, true, 0, 0, 0);
    place(body, 0xFF000000);
    told_effect* e = played.at(0).effect;
    for (int i = 0; i < 5; ++i) place(body, 0xFF000000);
    EXPECT_EQ(e->positions.size(), 1u);
    EXPECT_EQ(e->sizes.size(), 1u);

    // Only z differs, 4 instead of 3, which is enough for one more position. The repeat adds none.
    place(body, 0xFF000000, {1, 2, 4});
    place(body, 0xFF000000, {1, 2, 4});
    ASSERT_EQ(e->positions.size(), 2u);
    EXPECT_EQ(e->positions[1], D3DXVECTOR3(1, 2, 4));
    EXPECT_EQ(e->sizes.size(), 1u);

    // Position and size are compared separately: a new size alone leaves the position count at 2.
    place(body, 0xFF000000, {1, 2, 4}, 5.0f);
    EXPECT_EQ(e->positions.size(), 2u);
    EXPECT_EQ(e->sizes, (std::vector<float>{2.0f, 5.0f}));

    // A place that is not a number never equals the last one.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    place(body, 0xFF000000, {nan, 0, 0}, 5.0f);
    place(body, 0xFF000000, {nan, 0, 0}, 5.0f);
    EXPECT_EQ(e->positions.size(), 4u);
}

TEST_F(EffectBody, AnUnregisteredEffectIsRegisteredAndKeptAfterItEnds) {
    // Must come before the placement, since the effect takes its mode when it is constructed.
    register_mode = 0;
    effect_t body(105, true, 0, 0, 0);
    place(body, 0xFF000000);
    told_effect* e = played.at(0).effect;
    EXPECT_TRUE(e->flags & CEffect::flag_registered);
    // `at` throws for a slot outside the table, so a slot that was never given cannot pass as a
    // match.
    EXPECT_EQ(GetEffectTable().entries.at(static_cast<size_t>(e->slot)), e);
    // Finished by itself: out of the table, still the body's.
    e->Unregister();
    place(body, 0xFF000000);
    EXPECT_EQ(body.effect, e);
    EXPECT_EQ(played.size(), 1u);
}

TEST_F(EffectBody, ANumberThatGivesNoEffectLeavesNothingPendingUntilFadedOutAndIn) {
    effect_t body(2, true, 0, 0, 0);
    place(body, 0xFF000000);
    ASSERT_EQ(played.size(), 1u);  // the recipe ran; the catalogue hands nothing back
    // The body never received this effect, so the test has to delete it. Afterwards only the size
    // of `played` is used, not this pointer.
    delete played[0].effect;
    EXPECT_EQ(body.effect, nullptr);
    EXPECT_EQ(body.param.number, 0);
    for (int i = 0; i < 3; ++i) place(body, 0xFF000000);
    EXPECT_EQ(played.size(), 1u);
    // Alpha 16 counts as faded out, the same limit as for playing, so the number is armed again
    // and the next opaque placement runs the recipe a second time.
    place(body, 0x10000000);
    EXPECT_EQ(body.param.number, 2);
    place(body, 0xFF000000);
    EXPECT_EQ(played.size(), 2u);
    delete played[1].effect;
}

TEST_F(EffectBody, EveryOtherOperationIsInert) {
    effect_t body(96, true, 0, 0, 0);
    EXPECT_FALSE(body.play("idle", true));
    EXPECT_FALSE(body.play_at("idle", 1.0));
    EXPECT_FALSE(body.play_repeat("idle", 1.0, 2));
    EXPECT_EQ(body.motion_length("idle"), 0.0);
    EXPECT_EQ(body.directional_length("idle"), 0.0);
    EXPECT_FALSE(body.is_blended());
    EXPECT_FALSE(body.is_3d());
    EXPECT_EQ(body.clone(), nullptr);
    EXPECT_EQ(body.locater(nullptr, "head"), nullptr);
    std::vector<std::shared_ptr<const void>> drawables;
    body.collect_drawables(drawables);
    EXPECT_TRUE(drawables.empty());
    body.stop();
    body.advance(1.0);
    EXPECT_TRUE(played.empty());
}

TEST_F(EffectBody, DestructionReleasesTheEffect) {
    size_t slot;
    {
        effect_t body(96, true, 0, 0, 0);
        place(body, 0xFF000000);
        // The slot is copied inside the block because the effect may not be read once the body is
        // gone.
        slot = static_cast<size_t>(played.at(0).effect->slot);
        EXPECT_NE(GetEffectTable().entries.at(slot), nullptr);
    }
    EXPECT_EQ(GetEffectTable().entries.at(slot), nullptr);
}

}  // namespace
