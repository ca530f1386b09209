/*
 * Checks the camp's flourish: the two effects it asks for, the shared layer that carries them and
 * the camera view for them. A layer counts its remaining time down as it is advanced; when the
 * time is up it waits another second if effects are still live, and otherwise removes itself.
 * Later requests reuse the layer or, once it is gone, get a new one. Effects are shared between
 * tests, so the fixture releases them both before and after.
 */
#include "camp/camp_effects.h"

#include "camp_fixture.h"
#include "dungeon_io.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "support/effect_creator_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <numbers>

namespace dunvel::camp::testing {
namespace camp_effects_test {

class camp_effects_fixture : public camp_fixture {
protected:
    void SetUp() override {
        camp_fixture::SetUp();
        ReleaseAllEffects();
    }
    void TearDown() override {
        ReleaseAllEffects();
        camp_process().release_body();
        camp_fixture::TearDown();
    }
    static void advance(effects_t& layer, double dt) {
        advance_info info;
        info.dt = dt;
        info.running = 1;
        layer.advance(info);
    }
};

TEST_F(camp_effects_fixture, FlourishesShareOneLayerThatOutlivesItsEffects) {
    system_t* system = open_camp();
    ASSERT_NE(system, nullptr);
    testsupport::effect_creator_recorder recorder;
    // With this answer the two effects count as live until ReleaseAllEffects, which the checks on
    // the layer's end depend on.
    recorder.answer_with(EffectCreator::CUpper, testsupport::effect_creator_recorder::answer::registered);

    play_flourish(*system);
    const std::shared_ptr<effects_t> layer = effect_layer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->remaining, 10.0);
    EXPECT_TRUE(system->effects_used);
    EXPECT_EQ(static_cast<const dunvel::draw::node_t&>(*layer).priority(), 0x7fff8015);

    // Two rising effects at one place, the scale btConfig 72 (5) x 0.4.
    const auto calls = recorder.calls_of(EffectCreator::CUpper);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args.colours[0], 0xC8C83232u);
    EXPECT_EQ(calls[1].args.colours[0], 0xC8C85032u);
    for (const auto& c : calls) {
        EXPECT_FLOAT_EQ(c.record.scale.x, 2.0f);
        EXPECT_EQ(c.args.values[0], 1.0f);
        EXPECT_EQ(c.args.ints[0], 1);
        EXPECT_EQ(c.args.ints[1], 5);
        EXPECT_EQ(c.record.position, calls[0].record.position);
    }

    // A second flourish four seconds later reuses the layer; the larger time wins.
    advance(*layer, 4.0);
    // Four seconds have left 6.0. The flourish asks for 10 and raises the time, while the request
    // for 3 below changes nothing.
    play_flourish(*system);
    EXPECT_EQ(effect_layer(), layer);
    EXPECT_EQ(layer->remaining, 10.0);
    (void)ensure_effect_layer(*system, 3.0);
    EXPECT_EQ(layer->remaining, 10.0);

    // Past its time the layer lives on while effects remain, looking each second.
    advance(*layer, 10.5);
    // The time ran out half a second ago with effects still live, so it is set to one more second
    // and not to what is left over.
    EXPECT_EQ(layer->remaining, 1.0);
    ASSERT_TRUE(layer->owner());
    advance(*layer, 0.5);
    EXPECT_EQ(layer->remaining, 0.5);
    // With the effects gone, the last half second takes the time to 0 and the layer loses its
    // owner.
    ReleaseAllEffects();
    advance(*layer, 0.5);
    EXPECT_FALSE(layer->owner());
    // The lookup may give nothing or a layer without an owner; both count as removed.
    EXPECT_FALSE(effect_layer() && effect_layer()->owner());
}

TEST_F(camp_effects_fixture, AFreshLayerHasNoTimeAndARemovedOneIsFollowedByANewOne) {
    system_t* system = open_camp();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<effects_t> made = make_effects(*system);
    EXPECT_EQ(made->remaining, 0.0);
    EXPECT_EQ(static_cast<const dunvel::draw::node_t&>(*made).depth(), 1.0f);
    EXPECT_TRUE(made->owner()) << "the keep-alive list holds it";
    EXPECT_EQ(made->shared_self(), made);
    (void)suicider::suicide(*made);

    // The layer made by hand has been removed, so this request makes its own, which starts at 0
    // and is raised to 2.
    std::shared_ptr<effects_t> first = ensure_effect_layer(*system, 2.0);
    EXPECT_EQ(first->remaining, 2.0);
    EXPECT_EQ(ensure_effect_layer(*system, 1.0), first);
    EXPECT_EQ(first->remaining, 2.0) << "a shorter request leaves the time";
    const std::weak_ptr<effects_t> first_self = first->weak_from_this();

    advance(*first, 2.5);  // no effects left: it goes
    EXPECT_FALSE(first->owner());
    const std::shared_ptr<effects_t> second = ensure_effect_layer(*system, 1.0);
    // The test still holds first, so both layers exist at once and the new one cannot have taken
    // the old address.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->remaining, 1.0);
    // This is the last strong reference; the weak pointer expiring shows that nothing else keeps a
    // removed layer alive.
    first.reset();
    EXPECT_TRUE(first_self.expired());
    EXPECT_EQ(second->weak_from_this().lock(), second);
}

struct placed_probe_t : pre_shared::enable_pre_shared_from_this<placed_probe_t> {
    // Counting destructor runs tells them apart from the memory merely being freed, which the weak
    // pointer shows.
    ~placed_probe_t() { ++destroyed; }
    static inline int destroyed = 0;
};

TEST_F(camp_effects_fixture, APlacementThatThrowsFreesTheBlockWithoutTheDestructor) {
    placed_probe_t::destroyed = 0;
    std::weak_ptr<placed_probe_t> seen;
    EXPECT_THROW((void)make_and_place<placed_probe_t>([&](const std::shared_ptr<placed_probe_t>& p) {
                     // A weak copy of the pointer handed to the callback lets the test see, after
                     // the throw, that no owner is left.
                     seen = p;
                     throw std::bad_alloc();
                 }),
                 std::bad_alloc);
    EXPECT_TRUE(seen.expired()) << "the block is freed";
    EXPECT_EQ(placed_probe_t::destroyed, 0);

    std::shared_ptr<placed_probe_t> made = make_and_place<placed_probe_t>([](const std::shared_ptr<placed_probe_t>&) {});
    EXPECT_EQ(made->shared_self(), made);
    made.reset();
    EXPECT_EQ(placed_probe_t::destroyed, 1);
}

TEST_F(camp_effects_fixture, InTheDungeonTheFlourishIsItsSoundsOnly) {
    EXPECT_EQ(camp_process().launch([this] { return make_system(facility, std::make_shared<dungeon_io_t>()); }), 1);
    system_t* system = current_camp();
    ASSERT_NE(system, nullptr);
    testsupport::effect_creator_recorder recorder;
    // Cleared after the camp is launched, so that the list holds the flourish's sounds alone.
    sound.played.clear();
    const std::shared_ptr<effects_t> before = effect_layer();
    play_flourish(*system);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"ef064", "ef109", "ef802"}));
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(effect_layer(), before);
}

TEST_F(camp_effects_fixture, NarrowDisplaysWidenTheCameraView) {
    const double base = 25.0 * std::numbers::pi / 180.0;
    struct case_t {
        double aspect, fov;
    };
    // At 16:9 or wider the view stays at 25 degrees. Below that it grows by 16/9 over the aspect:
    // 4:3 gives 25 x 4/3, about 33.3 degrees, and 16:10 gives 25 x 10/9, about 27.8.
    const case_t cases[] = {
        {16.0 / 9.0, base},
        {21.0 / 9.0, base},
        {4.0 / 3.0, base * (16.0 / 9.0) / (4.0 / 3.0)},
        {16.0 / 10.0, base * (16.0 / 9.0) / 1.6},
    };
    for (const case_t& c : cases) EXPECT_NEAR(effect_camera_fov(c.aspect), c.fov, 1e-12) << c.aspect;
    int32_t runs = 0;
    with_effect_camera([&](const D3DVIEWPORT9&, const D3DXMATRIX&, const D3DXMATRIX&) { ++runs; });
    // An empty function is accepted and nothing is called, so the count stays at 1.
    with_effect_camera({});
    EXPECT_EQ(runs, 1);
}

}  // namespace camp_effects_test
}  // namespace dunvel::camp::testing
