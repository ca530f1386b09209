/*
 * Checks how the motion queue starts, fades, ends and deletes motions, and how the manager keeps
 * priorities. A probe motion records the weights it is given instead of changing a model, so the
 * tests can pass a null model. Advance adds a time step to the manager's clock, while
 * UpdateEntries is given the time itself. An entry starts at its first update, not when it is
 * queued, so the expected weights count from there.
 */
#include "framework_support.h"

#include "morph2d/framework/morph_motion_queue.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A motion that records the fade weight of every application.
class probe_motion : public AMorphMotion {
public:
    // A duration of -1 means the motion has no end of its own.
    explicit probe_motion(float duration = -1.0f) : _duration(duration) {}
    float GetDuration() override { return _duration; }
    void ApplyToModel(MorphModel*, float, float fadeWeight, MorphMotionQueueEntry*) override {
        weights.push_back(fadeWeight);
        *last_weight = fadeWeight;
    }
    // Returns -1 if nothing was applied yet, which cannot be confused with an applied weight of 0.
    float last() const { return weights.empty() ? -1.0f : weights.back(); }

    std::vector<float> weights;
    // The last weight applied, readable after the queue deleted the motion.
    std::shared_ptr<float> last_weight = std::make_shared<float>(-1.0f);

private:
    float _duration;
};

// Sine easing computed by hand: 0.5 - 0.5 cos(pi t).
constexpr float kEase025 = 0.14644661f;
constexpr float kEase075 = 0.85355339f;

class MotionQueueTest : public morph2d_test::FrameworkTest {
protected:
    // The manager lives on the heap so that TearDown can delete it, and with it the motions it
    // owns, before blocks are counted.
    void SetUp() override {
        FrameworkTest::SetUp();
        manager = MorphNew<MorphMotionManager>();
    }
    void TearDown() override {
        MorphDelete(manager);
        EXPECT_EQ(blocks_since_start(live_at_start), 0);
        FrameworkTest::TearDown();
    }
    // The caller must start the result with auto delete or delete it itself; the fixture keeps no
    // list of motions.
    probe_motion* make(float fade_in, float fade_out, float duration = -1.0f) {
        auto* motion = MorphNew<probe_motion>(duration);
        motion->SetFadeInTime(fade_in);
        motion->SetFadeOutTime(fade_out);
        return motion;
    }

    MorphMotionManager* manager = nullptr;
};

TEST_F(MotionQueueTest, PriorityIsReservedOnlyAboveTheReservedAndTheCurrentOne) {
    probe_motion* motion = make(0, 0);
    EXPECT_TRUE(manager->ReservePriority(2));
    EXPECT_FALSE(manager->ReservePriority(2)) << "equal to the reserved one";
    EXPECT_FALSE(manager->ReservePriority(1));
    manager->StartWithPriority(motion, true, 2);
    EXPECT_EQ(manager->GetReservePriority(), 0) << "starting the reserved priority clears the reservation";
    EXPECT_EQ(manager->GetCurrentPriority(), 2);
    EXPECT_FALSE(manager->ReservePriority(2)) << "equal to the current one";
    EXPECT_TRUE(manager->ReservePriority(3));
    // Setting is not checked like reserving: 1 is stored although the current priority is 2.
    manager->SetReservePriority(1);
    EXPECT_EQ(manager->GetReservePriority(), 1);
}

TEST_F(MotionQueueTest, EmptyQueueIsFinishedAndAdvanceResetsThePriority) {
    EXPECT_TRUE(manager->AllFinished());
    EXPECT_EQ(manager->StartMotion(nullptr, false, 0), InvalidMotionQueueEntryHandleValue);
    EXPECT_EQ(manager->GetEntryCount(), 0);
    // The priority is taken even though a null motion adds no entry. The next Advance finds
    // nothing playing and sets it back to 0.
    manager->StartWithPriority(nullptr, false, 3);
    EXPECT_EQ(manager->GetCurrentPriority(), 3);
    EXPECT_FALSE(manager->Advance(nullptr, 0.1f));
    EXPECT_EQ(manager->GetCurrentPriority(), 0);
}

TEST_F(MotionQueueTest, FadeInOfZeroIsFullAtOnceAndAnUnsetOneKeepsTheMotionSilent) {
    probe_motion* immediate = make(0, 0);
    probe_motion* unset = make(-1, 0);
    // Locals, so they are destroyed with their motions when the test ends, before TearDown counts
    // blocks.
    MorphMotionQueueManager a, b;
    a.StartMotion(immediate, true, 0);
    b.StartMotion(unset, true, 0);
    a.UpdateEntries(nullptr, 0.5f);
    b.UpdateEntries(nullptr, 0.5f);
    b.UpdateEntries(nullptr, 0.75f);
    EXPECT_EQ(immediate->last(), 1.0f);
    // An unset fade-in still gets its updates, but at weight 0. The entry has started all the
    // same, so a fade time set later counts from 0.5: (1.0 - 0.5) / 2 = 0.25.
    EXPECT_EQ(unset->weights, (std::vector<float>{0.0f, 0.0f}));
    unset->SetFadeInTime(2.0f);
    b.UpdateEntries(nullptr, 1.0f);  // a quarter of the fade after the start at 0.5
    EXPECT_NEAR(unset->last(), kEase025, 1e-6f);
}

TEST_F(MotionQueueTest, EndlessMotionEndsOnlyByAFadeOutOrAStop) {
    probe_motion* endless = make(0, 2.0f);
    manager->StartWithPriority(endless, true, 1);
    for (int i = 0; i < 100; ++i) manager->Advance(nullptr, 1.0f);
    EXPECT_EQ(manager->GetEntryCount(), 1);
    EXPECT_EQ(manager->GetCurrentPriority(), 1);

    // The next update applies it once more as before and sets its end 2 s on.
    manager->StartMotion(make(0, 0), true, 0);
    manager->Advance(nullptr, 1.0f);  // now 101, end 103
    EXPECT_EQ(endless->last(), 1.0f);
    manager->Advance(nullptr, 0.5f);  // 0.75 of the fade left
    EXPECT_NEAR(endless->last(), kEase075, 1e-6f);
    manager->Advance(nullptr, 1.0f);  // 0.25 left
    EXPECT_NEAR(endless->last(), kEase025, 1e-6f);
    // Shares ownership of the recorded weight, because the next Advance deletes the motion itself.
    const std::shared_ptr<float> applied = endless->last_weight;
    manager->Advance(nullptr, 1.0f);  // past the end: applied at 0 and dropped (deleted)
    EXPECT_EQ(*applied, 0.0f);
    EXPECT_EQ(manager->GetEntryCount(), 1);

    manager->StopAll();
    EXPECT_EQ(manager->GetEntryCount(), 0);
}

TEST_F(MotionQueueTest, EachPlayingMotionFadesOutWithItsOwnTime) {
    probe_motion* first = make(0, 1.0f);
    probe_motion* second = make(0, 2.0f);
    manager->StartMotion(first, true, 0);
    manager->StartMotion(second, true, 0);  // asks the first to fade out
    manager->Advance(nullptr, 1.0f);        // first: end 2
    manager->StartMotion(make(0, 0), true, 0);
    manager->Advance(nullptr, 1.0f);  // second: end 4; first at 2, its end
    // An entry is dropped only when time is past its end, not at it. At exactly 2 the first motion
    // is applied with 0 and still exists, so it can be read here.
    EXPECT_EQ(first->last(), 0.0f);
    EXPECT_EQ(second->last(), 1.0f);
    manager->Advance(nullptr, 1.5f);  // 3.5: first gone, second 0.5 of 2 s left
    // The second and third motions remain. The second has (4 - 3.5) / 2 = 0.25 of its fade left.
    EXPECT_EQ(manager->GetEntryCount(), 2);
    EXPECT_NEAR(second->last(), kEase025, 1e-6f);
}

TEST_F(MotionQueueTest, MotionWithADurationFinishesAndThePriorityFallsBack) {
    probe_motion* motion = make(0, 0, 1.0f);
    manager->StartWithPriority(motion, false, 2);
    EXPECT_TRUE(manager->Advance(nullptr, 0.5f));
    EXPECT_FALSE(manager->AllFinished());
    EXPECT_EQ(manager->GetCurrentPriority(), 2);
    // The update that passes the end still applies the motion and returns true; the entry and the
    // priority are gone when the call returns.
    EXPECT_TRUE(manager->Advance(nullptr, 1.5f));  // 2.0 is past the end at 1.5
    EXPECT_TRUE(manager->AllFinished());
    EXPECT_EQ(manager->GetCurrentPriority(), 0);
    EXPECT_EQ(manager->GetEntryCount(), 0);
    // Without auto delete the motion is the caller's.
    MorphDelete(motion);
}

TEST_F(MotionQueueTest, EarlyFadeOutKeepsItsEndOverTheDuration) {
    probe_motion* motion = make(0, 1.0f, 10.0f);
    // The handle is the entry's own pointer, which allows the cast.
    auto* entry = static_cast<MorphMotionQueueEntry*>(manager->StartMotion(motion, true, 0));
    // Sets the end at 0 + 1 = 1 before the entry has started. Starting at 0.5 with a duration of
    // 10 would put it at 10.5, and the earlier end must hold.
    entry->ApplyFadeOut(1.0f, 0.0f);
    manager->Advance(nullptr, 0.5f);
    EXPECT_NEAR(motion->last(), 0.5f, 1e-6f) << "half of the 1 s fade-out before the end at 1";
}

}  // namespace
