/*
 * Checks how a timeline key takes its easing from a function in the "_global" script.
 * TimelineScriptCurve calls the named function with t, writes the number through the pointer and
 * returns whether there was an answer at all. The second test installs it in ScriptCurveHook and
 * runs timelines through it.
 */
#include "script/host/timeline_curve.h"

#include "engine/hook_slot.h"
#include "field/object_timeline.h"
#include "script_fixture.h"

#include <cstring>

namespace timeline_curve_test {

using namespace dunvel;

using TimelineCurve = scripttest::ScriptTest;

TEST_F(TimelineCurve, NumbersAreTheValueOtherResultsZeroFailuresNoAnswer) {
    double value = -1.0;
    EXPECT_FALSE(TimelineScriptCurve("half", 0.5, &value));  // no host
    script("_global",
           "function half(t) return t / 2 end\n"
           "function word(t) return 'fast' end\n"
           "function nothing(t) end\n"
           "function broken(t) error('no curve') end\n");
    ASSERT_TRUE(InitScriptHost());
    ASSERT_TRUE(TimelineScriptCurve("half", 0.5, &value));
    EXPECT_EQ(value, 0.25);
    for (const char* name : {"word", "nothing"}) {
        // Preset to -1, so the 0 found below must have been written by the call.
        value = -1.0;
        ASSERT_TRUE(TimelineScriptCurve(name, 0.5, &value)) << name;
        EXPECT_EQ(value, 0.0) << name;
    }
    EXPECT_FALSE(TimelineScriptCurve("broken", 0.5, &value));
    EXPECT_FALSE(TimelineScriptCurve("missing", 0.5, &value));
}

// Through a timeline: a curve answering a string holds the move at its start;
// one that fails moves by t.
TEST_F(TimelineCurve, ATimelineKeyEasesByTheScriptFunction) {
    script("_global",
           "function word(t) return 'fast' end\n"
           "function square(t) return t * t end\n");
    ASSERT_TRUE(InitScriptHost());
    scoped_hook curve(field::ScriptCurveHook(), &TimelineScriptCurve);
    struct curve_case {
        const char* name;
        float x;
    };
    // The move goes from 0 to 10 over 1.0 and is run by 0.5. "word" counts as 0 and x stays 0,
    // "square" gives 0.25 and x is 2.5, "missing" leaves plain t and x is 5.
    for (const curve_case c : {curve_case{"word", 0.0f}, {"square", 2.5f}, {"missing", 5.0f}}) {
        auto o = std::make_shared<field::CObject>();
        field::TimelineKey move;
        move.kind = 7;
        move.duration = 1.0;
        move.SetFloats(10, 0, 0);
        std::strncpy(move.easeScript, c.name, sizeof move.easeScript - 1);
        field::ObjectTimeline tl;
        tl.object = o;
        tl.keys.push_back(move);
        field::ObjectTimelineList().push_back(tl);
        EXPECT_TRUE(field::RunObjectTimeline(o, 0.5));
        EXPECT_FLOAT_EQ(o->position[0], c.x) << c.name;
        // The list is shared, so it is emptied before the next case adds its own timeline.
        field::ObjectTimelineList().clear();
    }
}

}  // namespace timeline_curve_test
