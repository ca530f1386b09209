// Auras: each kind's spawner and period, the rhythm kept while the figure is
// too faint, the pause of a stopped actor, restarts, the resident effect that
// goes silent once the effect table lets it go, and kinds without a slot.
#include "actor_fixture.h"
#include "effect/catalogue/effect_catalogue.h"
#include "interface/actors/auras.h"
#include "interface/effects/singly_table.h"
#include "support/effect_creator_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace auras_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using testsupport::effect_creator_recorder;

// Switches auras on and off through change_aura and watches what they emit while time advances in
// small fixed steps. Spark auras are observed through a recorder that keeps the spawner calls with
// their arguments. The twinkle aura of kind 4 plays a test effect, which reports through static
// counters. Aura slots, the running list, effect recipes and the singly table are shared state, so
// a test has to set up its table before switching the aura on and restore it afterwards.
const char* const rows = "1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 0\n";
// The shortest period tested, 0.075 s, is 15 of these steps, so an error of one step stays well
// below a period.
constexpr double dt = 0.005;

// A slot holds an untyped pointer, so the cast goes to base_aura_t first and only then down to
// aura_t. Casting straight to aura_t would skip any pointer adjustment between the two. Nothing
// checks the type, so the slot has to hold an aura of that kind.
Interface::aura_t* aura_of(const Interface::actor_t& actor, int kind) {
    return static_cast<Interface::aura_t*>(static_cast<Interface::base_aura_t*>(actor.auras[kind].get()));
}

struct auras_test : actor_fixture {
    effect_creator_recorder recorder;
    auras_test() { load(rows); }
    // The list of running auras outlives a test, so it is emptied here to keep one test's entries
    // out of the next.
    ~auras_test() override { Interface::running_auras().clear(); }
    std::shared_ptr<Interface::actor_t> add_at(int32_t unit, int x, bool stoppable) {
        auto made = init(unit, 1, x, 3);
        // Set before the actor is added. The pause test shows the effect: the aura of an actor
        // with enemy 1 is registered and stops with it, while with enemy 0 it does neither.
        made->enemy = stoppable ? 1 : 0;
        return ui->implement->add_actor(made);
    }
    // The times of the calls of `which` over `seconds` in steps of dt.
    std::vector<double> call_times(EffectCreator which, double seconds) {
        std::vector<double> times;
        // Counting starts at the recorder's first call, so a caller has to clear the recorder
        // before; older calls would all be given the time of the first step.
        size_t seen = 0;
        // The 1e-9 keeps the last step when i * dt rounds to slightly more than the requested
        // time.
        for (int i = 1; i * dt <= seconds + 1e-9; ++i) {
            step(dt);
            const auto calls = recorder.calls_of(which);
            // Several calls within one step are each stored, with the same time.
            for (; seen < calls.size(); ++seen) times.push_back(i * dt);
        }
        return times;
    }
};

TEST_F(auras_test, EveryKindCallsItsSpawnerAtOnceAndThenEveryPeriod) {
    // Kinds 14, 15 and 20 pass their number less 14 as the element, but 21 passes 12 rather than
    // 7, so the element cannot be computed from the kind alone.
    const struct {
        int kind;
        EffectCreator spawner;
        int32_t index;  // colour or element
        double period;
        float b_factor;
    } cases[] = {
        {1, EffectCreator::SpawnBlueSparkBurst, 0, 0.1, 0.7f},  {2, EffectCreator::SpawnBlueSparks, 0, 0.1, 1.2f},
        {3, EffectCreator::SpawnBlueSparkBurst, 0, 0.1, 0.7f},  {5, EffectCreator::SpawnOrangeSparks, 0, 0.075, 1.2f},
        {6, EffectCreator::SpawnColoredSparks, 4, 0.3, 1.2f},   {7, EffectCreator::SpawnColoredSparks, 1, 0.3, 1.2f},
        {9, EffectCreator::SpawnColoredSparks, 3, 0.3, 1.2f},   {10, EffectCreator::SpawnColoredSparks, 2, 0.3, 1.2f},
        {11, EffectCreator::SpawnColoredSparks, 6, 0.3, 1.2f},  {12, EffectCreator::SpawnColoredSparks, 7, 0.3, 1.2f},
        {13, EffectCreator::SpawnBlueWhiteSparks, 0, 0.15, 1.2f}, {14, EffectCreator::SpawnTypedSparks, 0, 0.1, 1.2f},
        {15, EffectCreator::SpawnTypedSparks, 1, 0.1, 1.2f},    {20, EffectCreator::SpawnTypedSparks, 6, 0.1, 1.2f},
        {21, EffectCreator::SpawnTypedSparks, 12, 0.1, 1.2f},
    };
    auto actor = add_at(1, 2, false);
    for (const auto& c : cases) {
        recorder.calls.clear();
        actor->change_aura(core.get(), {c.kind, 1.0f, 2.0f}, true);
        // With the longest period, 0.3 s, calls fall at about 0.005, 0.305 and 0.605 s. A window
        // of 0.65 s is thus just long enough for the three calls required below.
        const std::vector<double> times = call_times(c.spawner, 0.65);
        ASSERT_GE(times.size(), 3u) << "kind " << c.kind;
        EXPECT_DOUBLE_EQ(times[0], dt) << "kind " << c.kind;
        // Calls can only happen on whole steps, so an interval may differ from the period by one
        // step; the factor 1.01 absorbs rounding.
        for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], c.period, dt * 1.01) << c.kind;
        const auto call = recorder.calls_of(c.spawner).front();
        EXPECT_EQ(call.args.ints[0], c.index) << "kind " << c.kind;
        // The second parameter 2.0 is scaled by the kind's factor, for example 2.0 · 0.7 = 1.4 for
        // kind 1.
        EXPECT_FLOAT_EQ(call.args.values[1], 2.0f * c.b_factor) << "kind " << c.kind;
        // Switched off so that the next kind is recorded alone.
        actor->change_aura(core.get(), {c.kind, 0.0f, 0.0f}, false);
    }
}

TEST_F(auras_test, AFaintFigureEmitsNothingButKeepsTheRhythm) {
    auto steady = add_at(1, 2, false), faint = add_at(2, 6, false);
    steady->change_aura(core.get(), {1, 1.0f, 1.0f}, true);
    faint->change_aura(core.get(), {1, 1.0f, 1.0f}, true);
    figure_of(*faint).alpha = 0.25f;
    // Cell 2 lies at x -15, cell 6 at x 5: the pulled points keep their sides.
    std::vector<int> steady_steps, faint_steps;
    for (int i = 1; i <= 160; ++i) {
        // Changed before step 61 runs, so that step may already emit. An alpha of 0.25 is too
        // faint and 0.3 is enough.
        if (i == 61) figure_of(*faint).alpha = 0.3f;
        recorder.calls.clear();
        step(dt);
        for (const auto& call : recorder.calls)
            (call.record.position.x > 0.0f ? faint_steps : steady_steps).push_back(i);
    }
    ASSERT_FALSE(faint_steps.empty());
    EXPECT_GT(faint_steps.front(), 60);
    // After the fade the faint actor emits in the same steps as the steady one.
    std::vector<int> steady_after;
    for (const int s : steady_steps)
        if (s > 60) steady_after.push_back(s);
    // Equal step numbers show that the timer ran on while nothing was emitted. A timer that paused
    // or restarted with the fade would put the later calls in other steps.
    EXPECT_EQ(faint_steps, steady_after);
}

TEST_F(auras_test, AStoppableActorsAuraPausesWhileStoppedAndOthersIgnoreIt) {
    auto stoppable = add_at(1, 2, true), other = add_at(2, 6, false);
    // The stop lasts as long as this token lives. The actors do not keep it alive, so resetting
    // this one pointer ends the stop for both.
    auto stop = std::make_shared<int>(0);
    stoppable->invert_color(stop, true);
    other->invert_color(stop, true);
    stoppable->change_aura(core.get(), {1, 1.0f, 1.0f}, true);
    other->change_aura(core.get(), {1, 1.0f, 1.0f}, true);
    EXPECT_EQ(aura_of(*stoppable, 1)->registered, 1);
    EXPECT_EQ(aura_of(*other, 1)->registered, 0);
    ASSERT_EQ(Interface::running_auras().size(), 1u);
    // The stoppable actor stands at x -15, the other at x 5.
    const auto stoppable_calls = [&] {
        int n = 0;
        for (const auto& call : recorder.calls) n += call.record.position.x < 0.0f ? 1 : 0;
        return n;
    };
    for (int i = 0; i < 60; ++i) step(dt);
    EXPECT_EQ(stoppable_calls(), 0);
    // 60 steps are 0.3 s, which at a period of 0.1 s gives three calls, and all of them come from
    // the actor that ignores the stop.
    EXPECT_EQ(recorder.calls.size(), 3u);
    stop.reset();
    step(dt);
    // The paused aura had not spent its first call, so it emits in the first step after the stop
    // ends.
    EXPECT_EQ(stoppable_calls(), 1);
}

TEST_F(auras_test, SwitchingOnAgainMakesANewAuraThatEmitsInItsFirstTick) {
    auto actor = add_at(1, 2, false);
    actor->change_aura(core.get(), {3, 1.0f, 1.0f}, true);
    const std::weak_ptr<void> first = actor->auras[3];
    step(dt);
    step(dt);
    // Two steps are 0.01 s, far less than the 0.1 s period, so only the first tick has emitted.
    // The second call below can therefore only come from the new aura's own first tick.
    EXPECT_EQ(recorder.calls.size(), 1u);
    actor->change_aura(core.get(), {3, 1.0f, 1.0f}, true);
    EXPECT_TRUE(first.expired());
    step(dt);
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(auras_test, KindZeroEmptiesItsSlotAndKindsWithoutASlotAreIgnored) {
    auto actor = add_at(1, 2, false);
    // Any object will do as a placeholder, since the slot is untyped. It shows that kind 0 clears
    // its slot even when asked to switch on.
    actor->auras[0] = std::make_shared<int>(0);
    actor->change_aura(core.get(), {0, 1.0f, 1.0f}, true);
    EXPECT_FALSE(actor->auras[0]);
    const auto before = actor->aura_params;
    // The slots end at 21. Numbers on either side of the range must leave both the slots and the
    // stored parameters as they were.
    for (const int kind : {-1, 22, 1000}) actor->change_aura(core.get(), {kind, 5.0f, 5.0f}, true);
    EXPECT_EQ(actor->aura_params, before);
    for (const auto& slot : actor->auras) EXPECT_FALSE(slot);
}

// An effect that records how it is driven. Its statics are shared by the tests here: alive counts
// the existing instances, so a leaked or doubly deleted effect shows up as a wrong count.
class kept_effect final : public CEffect {
public:
    kept_effect() : CEffect(16, 1, 1, 0.0, registering) { ++alive; }
    ~kept_effect() override { --alive; }
    bool Update(double dt) override {
        steps.push_back(dt);
        return true;
    }
    void SetParam2(uint32_t value) override { last_alpha = value; }
    static inline int alive = 0;
    // The table mode the effect registers with (0: it is not registered).
    static inline int registering = 1;
    static inline uint32_t last_alpha = 0;
    // Holds the dt of each Update call. use_number() clears it, so its size counts the updates
    // since then.
    static inline std::vector<double> steps;
};

// Each call hands out a new object that the receiver has to delete; the tests check this by
// expecting alive to return to 0.
CEffect* twinkle_recipe(const EffectParam&) { return new kept_effect(); }

TEST_F(auras_test, AResidentAuraWhoseEffectTheTableLetGoGoesSilent) {
    // A number whose recipe hands its registered main effect back plays the
    // test's effect for record 38.
    int32_t number = 1;
    while (!GetEffectRecipe(number) || !EffectNumberReturns(number) || EffectNumberReturnsUnregistered(number))
        ++number;
    ASSERT_TRUE(SetEffectRecipe(number, twinkle_recipe));
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(kdl::fld_text_to_file("id:i32 effect:i32 height:f32 scale:f32 rate:f32 scale_rate:f32 pull:f32 "
                                      "flags:u32\n38 " + std::to_string(number) + " nan 4 nan nan 0 0\n",
                                      bytes, error))
        << error;
    // The table file has to be written before the reload, and both before change_aura, because the
    // aura creates its effect as soon as it is switched on.
    folder.write("btSingly", bytes);
    Interface::reload_singly_table();
    auto actor = add_at(1, 2, false);
    actor->change_aura(core.get(), {4, 1.0f, 1.0f}, true);
    auto* twinkle = static_cast<Interface::twinkle_aura_t*>(aura_of(*actor, 4));
    ASSERT_TRUE(twinkle->effect);
    EXPECT_EQ(twinkle->effect_registered, 1);
    EXPECT_TRUE(twinkle->effect->flags & CEffect::flag_keep);
    // The radius is the 4 in the scale column of the row written above.
    EXPECT_EQ(twinkle->size.radius, 4.0f);
    step(dt);
    EXPECT_EQ(kept_effect::alive, 1);
    // The table unregisters a finished effect it keeps.
    twinkle->effect->Unregister();
    step(dt);
    EXPECT_FALSE(twinkle->effect);
    EXPECT_EQ(kept_effect::alive, 0);
    for (int i = 0; i < 10; ++i) step(dt);
    EXPECT_FALSE(twinkle->effect);
    // The aura goes first, while its recipe and table still exist; then the shared recipes and
    // tables are put back for other tests.
    actor->change_aura(core.get(), {4, 0.0f, 0.0f}, false);
    ResetEffectRecipes();
    Interface::reload_singly_table();
    ClearEffectTable();
}

TEST_F(auras_test, SparkSizesComeFromTheExtentAndTheDrawnScale) {
    const struct {
        int kind;
        EffectCreator spawner;
        float height;
    } cases[] = {{1, EffectCreator::SpawnBlueSparkBurst, 7.0f}, {2, EffectCreator::SpawnBlueSparks, 12.0f}};
    auto actor = add_at(1, 2, false);
    for (const auto& c : cases) {
        recorder.calls.clear();
        actor->change_aura(core.get(), {c.kind, 1.0f, 10.0f}, true);
        // Read before the step, so it is the size the aura is about to emit with.
        const float s = Interface::emit_point(*aura_of(*actor, c.kind)).size;
        ASSERT_GT(s, 0.0f);
        step(dt);
        const auto calls = recorder.calls_of(c.spawner);
        ASSERT_EQ(calls.size(), 1u) << c.kind;
        EXPECT_FLOAT_EQ(calls[0].args.values[0], s) << "the ring radius is the drawn scale";
        // With 10 as the second parameter, kind 1 gives 10 · 0.7 = 7 and kind 2 gives 10 · 1.2 =
        // 12.
        EXPECT_FLOAT_EQ(calls[0].args.values[1], c.height) << c.kind;
        actor->change_aura(core.get(), {c.kind, 0.0f, 0.0f}, false);
    }
}

TEST_F(auras_test, ElementKindsHaveASlotEachAndTheSameKindReplaces) {
    auto actor = add_at(1, 2, false);
    actor->change_aura(core.get(), {14, 1.0f, 1.0f}, true);
    actor->change_aura(core.get(), {21, 1.0f, 1.0f}, true);
    const std::weak_ptr<void> first = actor->auras[14];
    ASSERT_TRUE(actor->auras[14]);
    ASSERT_TRUE(actor->auras[21]);
    EXPECT_EQ(static_cast<Interface::element_aura_t*>(aura_of(*actor, 14))->element, 0);
    EXPECT_EQ(static_cast<Interface::element_aura_t*>(aura_of(*actor, 21))->element, 12);
    actor->change_aura(core.get(), {14, 1.0f, 1.0f}, true);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(actor->auras[21]) << "the other kind stays";
}

// Plays the test's effect for record 38 through a number of the kind `registered` asks for.
struct twinkle_fixture : auras_test {
    void use_number(bool registered) {
        int32_t number = 1;
        // Skips numbers without a recipe, those that return no effect, and those whose
        // registration differs from the one asked for. The search has no upper limit and relies on
        // such a number existing.
        while (!GetEffectRecipe(number) || !EffectNumberReturns(number) ||
               EffectNumberReturnsUnregistered(number) == registered)
            ++number;
        ASSERT_TRUE(SetEffectRecipe(number, twinkle_recipe));
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(kdl::fld_text_to_file("id:i32 effect:i32 height:f32 scale:f32 rate:f32 scale_rate:f32 "
                                          "pull:f32 flags:u32\n38 " +
                                              std::to_string(number) + " nan 4 nan nan 0 0\n",
                                          bytes, error))
            << error;
        folder.write("btSingly", bytes);
        Interface::reload_singly_table();
        kept_effect::steps.clear();
        // Has to agree with the kind of number chosen above, since the effect passes this mode to
        // its base constructor.
        kept_effect::registering = registered ? 1 : 0;
    }
    // Runs before the base destructor, so recipes and tables are restored while the rest of the
    // fixture still exists.
    ~twinkle_fixture() override {
        kept_effect::registering = 1;
        ResetEffectRecipes();
        Interface::reload_singly_table();
        ClearEffectTable();
    }
};

TEST_F(twinkle_fixture, AFaintFigureGivesTheTwinkleItsAlphaAndNoSparks) {
    use_number(true);
    auto actor = add_at(1, 2, false);
    figure_of(*actor).alpha = 0.2f;
    actor->change_aura(core.get(), {4, 1.0f, 1.0f}, true);
    actor->change_aura(core.get(), {1, 1.0f, 1.0f}, true);
    // 40 steps are 0.2 s, two periods of kind 1, so the missing sparks are due to the alpha and
    // not to a timer still waiting.
    for (int i = 0; i < 40; ++i) step(dt);
    EXPECT_TRUE(recorder.calls_of(EffectCreator::SpawnBlueSparkBurst).empty());
    EXPECT_EQ(kept_effect::last_alpha, 51u) << "0.2 x 255 truncated";
    figure_of(*actor).alpha = 1.0f;
    step(dt);
    EXPECT_EQ(kept_effect::last_alpha, 255u);
    actor->change_aura(core.get(), {4, 0.0f, 0.0f}, false);
    EXPECT_EQ(kept_effect::alive, 0) << "the aura deletes the effect it keeps";
}

TEST_F(twinkle_fixture, AnUnregisteredTwinkleIsDrivenByTheAuraAndHeldWhileItsActorIsStopped) {
    use_number(false);
    auto actor = add_at(1, 2, true);
    actor->change_aura(core.get(), {4, 1.0f, 1.0f}, true);
    auto* twinkle = static_cast<Interface::twinkle_aura_t*>(aura_of(*actor, 4));
    ASSERT_TRUE(twinkle->effect);
    EXPECT_EQ(twinkle->effect_registered, 0);
    step(dt);
    // Exactly one update per step: the table does not drive an unregistered effect, so the aura
    // does it.
    ASSERT_EQ(kept_effect::steps.size(), 1u);
    EXPECT_DOUBLE_EQ(kept_effect::steps.back(), dt);
    auto stop = std::make_shared<int>(0);
    actor->invert_color(stop, true);
    step(dt);
    ASSERT_EQ(kept_effect::steps.size(), 2u);
    // While stopped the effect is still updated, but with a time of 0, so it is held in place
    // rather than skipped.
    EXPECT_EQ(kept_effect::steps.back(), 0.0);
    stop.reset();
    step(dt);
    EXPECT_DOUBLE_EQ(kept_effect::steps.back(), dt);
    actor->change_aura(core.get(), {4, 0.0f, 0.0f}, false);
    EXPECT_EQ(kept_effect::alive, 0);
}

}  // namespace auras_test
