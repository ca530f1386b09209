/*
 * Steps timelines of keys over an object and checks the pose, flags and recorded calls that
 * result. A test queues its keys through the fixture's add, then passes elapsed time to
 * RunObjectTimeline; time adds up inside the timeline, so each expectation depends on the steps
 * before it. Timelines sit in one shared list searched by object, which the fixture empties after
 * each test. Moving keys are computed from stored bases, while trigger keys act when a step passes
 * their start.
 */
#include "field/object_timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace object_timeline_test {

using namespace dunvel;
using namespace dunvel::field;

float squared(double t) { return static_cast<float>(t * t); }

// Records the operations the trigger keys reach.
class recording_object final : public CObject {
public:
    void ClearMotion() override { calls.push_back("clear"); }
    void SetMotion(const char* name, bool loop, double start) override {
        calls.push_back(std::string("motion ") + name + (loop ? " loop " : " once ") + std::to_string(start));
    }
    void SaveState() override { calls.push_back("save"); }
    // Writes a fixed pose, so a test can tell whether the timeline reads the object again after
    // this call.
    void RestoreState() override {
        calls.push_back("restore");
        SetPosition(7, 8, 9);
        SetColor(0.5f, 0.5f, 0.5f, 0.5f);
    }
    std::vector<std::string> calls;
};

// Leaves the easing and payload at their TimelineKey defaults for the caller to fill; a key
// without an ease runs linearly.
TimelineKey key(int kind, double start, double duration) {
    TimelineKey k;
    k.kind = kind;
    k.start = start;
    k.duration = duration;
    return k;
}

class ObjectTimelines : public ::testing::Test {
protected:
    void TearDown() override { ObjectTimelineList().clear(); }
    // The bases are captured here, so a starting pose has to be set on the object before this
    // call. An earlier timeline of the same object stays queued beside the new one.
    ObjectTimeline& add(const std::shared_ptr<CObject>& o, std::vector<TimelineKey> keys) {
        ObjectTimeline tl;
        tl.object = o;
        tl.TakeBases(*o);
        tl.keys = std::move(keys);
        ObjectTimelineList().push_back(std::move(tl));
        return ObjectTimelineList().back();
    }
    std::shared_ptr<recording_object> o = std::make_shared<recording_object>();
};

TEST_F(ObjectTimelines, MoveKeysOfOneKindChainFromWhereTheLastEnds) {
    TimelineKey first = key(7, 0.0, 1.0), second = key(7, 1.0, 1.0);
    first.SetFloats(10, 0, 0);
    second.SetFloats(20, 0, 0);
    first.ease = second.ease = &squared;
    add(o, {first, second});
    ASSERT_TRUE(RunObjectTimeline(o, 1.5));
    EXPECT_FLOAT_EQ(o->position[0], 12.5f);  // 10 + 10 x 0.5^2
    // The stored bases never move: a second step rebuilds from them.
    ASSERT_TRUE(RunObjectTimeline(o, 0.25));
    // Time is now 1.75, so the second key is at t = 0.75 and its ease gives 0.75^2 = 0.5625.
    EXPECT_FLOAT_EQ(o->position[0], 10.0f + 10.0f * 0.5625f);
}

TEST_F(ObjectTimelines, NanComponentsAreLeftAloneAndZeroDurationsJump) {
    o->SetPosition(0, 5, 0);
    o->SetColor(1, 1, 1, 1);
    // Kind 7 drives position, 12 color and 9 scale. At time 0.5 the move is halfway, while the
    // fade, having no duration, is already at its target.
    TimelineKey move = key(7, 0.0, 1.0), fade = key(12, 0.0, 0.0), grow = key(9, 0.5, 0.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    move.SetFloats(10, nan, -10);
    fade.SetFloats(nan, 0, 0, 0.25f);
    grow.SetFloats(2, 3, 4);
    add(o, {move, fade, grow});
    ASSERT_TRUE(RunObjectTimeline(o, 0.5));
    EXPECT_FLOAT_EQ(o->position[0], 5.0f);
    EXPECT_FLOAT_EQ(o->position[1], 5.0f);
    EXPECT_FLOAT_EQ(o->position[2], -5.0f);
    EXPECT_EQ(o->color[0], 1.0f);
    EXPECT_EQ(o->color[1], 0.0f);
    EXPECT_EQ(o->color[3], 0.25f);
    EXPECT_EQ(o->scale[0], 1.0f);  // its start is not below the time yet
    ASSERT_TRUE(RunObjectTimeline(o, 0.01));
    EXPECT_EQ(o->scale[0], 2.0f);
    EXPECT_EQ(o->scale[2], 4.0f);
}

TEST_F(ObjectTimelines, TriggersFireInTheStepThatPassesTheirStart) {
    TimelineKey value = key(6, 1.0, 0.0);
    value.SetInts(2, 9);
    add(o, {value});
    ASSERT_TRUE(RunObjectTimeline(o, 1.0));  // the time after the step equals the start
    EXPECT_TRUE(o->values.empty());
    // A trigger fires when before <= start < after. This step runs from 1.0 to 1.5, so a start on
    // the border of two steps fires once, in the later one.
    ASSERT_TRUE(RunObjectTimeline(o, 0.5));  // the time before it does
    EXPECT_EQ(o->values, (std::vector<int32_t>{0, 0, 9}));
    o->values.clear();
    ASSERT_TRUE(RunObjectTimeline(o, 0.5));
    EXPECT_TRUE(o->values.empty());
}

TEST_F(ObjectTimelines, FlagScaleMotionAndStateKeys) {
    TimelineKey hide = key(4, 0.0, 0.0), mark = key(5, 0.0, 0.0), speed = key(2, 0.0, 0.0), motion = key(13, 0.1, 0.0),
                save = key(14, 0.0, 0.0);
    mark.payload[0] = 3;  // only bit 0 counts
    speed.SetDouble(0.5);
    motion.SetName("WALK%d with a long tail");
    motion.loop = 1;
    add(o, {hide, mark, speed, motion, save});
    ASSERT_TRUE(RunObjectTimeline(o, 0.25));
    EXPECT_EQ(o->flags, CObject::kActive | CObject::kRemove);
    EXPECT_EQ(o->GetTimeScale(), 0.5);
    // The motion starts at 0.25 - 0.1 = 0.15, the time already past its key, unaffected by the
    // time scale of 0.5. Its name is cut to 15 characters and the % arrives unformatted. Save
    // comes last despite its earlier start because keys due in the same step run in list order.
    EXPECT_EQ(o->calls, (std::vector<std::string>{"clear", "motion WALK%d with a l loop 0.150000", "save"}));
}

TEST_F(ObjectTimelines, RestoreKeysReadTheObjectBackEveryStep) {
    // Unlike the other triggers, this key acts again in later steps, and the move after it in the
    // list takes its base from the restored pose.
    TimelineKey restore = key(15, 0.0, 0.0), move = key(7, 0.0, 1.0);
    move.SetFloats(17, 8, 9);
    add(o, {restore, move});
    ASSERT_TRUE(RunObjectTimeline(o, 0.5));
    EXPECT_FLOAT_EQ(o->position[0], 12.0f);  // from 7 (read back) halfway to 17
    EXPECT_EQ(o->color[2], 0.5f);
    ASSERT_TRUE(RunObjectTimeline(o, 0.5));
    EXPECT_EQ(o->calls, (std::vector<std::string>{"restore", "restore"}));
    EXPECT_FLOAT_EQ(o->position[0], 17.0f);
}

TEST_F(ObjectTimelines, EndKeysAndEmptyTimelinesAreRemoved) {
    EXPECT_FALSE(RunObjectTimeline(o, 1.0));  // none at all
    add(o, {});
    EXPECT_FALSE(RunObjectTimeline(o, 1.0));
    EXPECT_TRUE(ObjectTimelineList().empty());

    auto other = std::make_shared<recording_object>();
    add(other, {key(7, 0.0, 1.0)});
    add(o, {key(1, 0.5, 0.0)});
    add(o, {key(7, 0.0, 1.0)});
    EXPECT_TRUE(RunObjectTimeline(o, 0.25));
    EXPECT_EQ(ObjectTimelineList().size(), 3u);
    // Time 0.75 passes the end key at 0.5, which removes its own timeline and leaves the object's
    // other one queued.
    EXPECT_TRUE(RunObjectTimeline(o, 0.5));
    ASSERT_EQ(ObjectTimelineList().size(), 2u);
    EXPECT_EQ(FindObjectTimeline(other), &ObjectTimelineList().front());
    EXPECT_EQ(FindObjectTimeline(o), &ObjectTimelineList().back());
    EXPECT_TRUE(RemoveObjectTimeline(o));
    EXPECT_FALSE(RemoveObjectTimeline(o));
    EXPECT_EQ(ObjectTimelineList().size(), 1u);
}

TEST_F(ObjectTimelines, AnExpiredObjectReadsAsTheEmptyHandle) {
    {
        // A timeline does not keep its object alive: this pointer is the last owner, and once it
        // goes the entry matches a null handle.
        auto gone = std::make_shared<recording_object>();
        add(gone, {key(1, 0.0, 0.0)});
    }
    EXPECT_EQ(FindObjectTimeline(o), nullptr);
    EXPECT_NE(FindObjectTimeline(nullptr), nullptr);
    EXPECT_TRUE(RunObjectTimeline(nullptr, 1.0));  // runs to its end with nothing to move
    EXPECT_TRUE(ObjectTimelineList().empty());
}

TEST_F(ObjectTimelines, ScriptCurvesFallBackToTWithoutAnAnswer) {
    TimelineKey move = key(7, 0.0, 1.0);
    move.SetFloats(10, 0, 0);
    std::strncpy(move.easeScript, "curve", sizeof move.easeScript);
    add(o, {move});
    {
        scoped_hook none(ScriptCurveHook(), nullptr);
        ASSERT_TRUE(RunObjectTimeline(o, 0.25));
        EXPECT_FLOAT_EQ(o->position[0], 2.5f);
    }
    {
        scoped_hook failing(ScriptCurveHook(), [](const char*, double, double*) { return false; });
        ASSERT_TRUE(RunObjectTimeline(o, 0.25));
        EXPECT_FLOAT_EQ(o->position[0], 5.0f);
    }
    {
        // Time has reached 0.75, and 0.75^3 = 0.421875. A wrong script name would answer -1 and
        // put the object at -10, so this also checks that easeScript is handed to the hook.
        scoped_hook cubed(ScriptCurveHook(), [](const char* name, double t, double* v) {
            *v = std::string(name) == "curve" ? t * t * t : -1.0;
            return true;
        });
        ASSERT_TRUE(RunObjectTimeline(o, 0.25));
        EXPECT_FLOAT_EQ(o->position[0], 10.0f * 0.421875f);
    }
}

}  // namespace object_timeline_test
