// The presentation of an action as the recording screen plays it: every node
// with its start frame on the fixed clock (1 frame = 1/60 s), read against
// times worked out from the action's motion times. A is the frame timeline A
// opened at, B the frame timeline B opened at.
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "support/battle_test_util.h"
#include "support/act_build_fixture.h"
#include "support/data_folder.h"
#include "support/golden_trace.h"
#include "support/plain_unit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

namespace act_build_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// The base is plain state with no gtest in it, so the table tests below build a separate
// buildtest::build_base for each row, while the single-case tests use the one inherited here.
struct build_fixture : ::testing::Test, buildtest::build_base {
    // Converts a duration to whole frames. Where two waits follow each other, the tests add
    // frames(a) + frames(b) rather than frames(a + b), because each wait is rounded on its own.
    static int64_t frames(double seconds) { return recording_screen::frames_of(seconds); }
};

// The four times read start, contact, release and last: 0.1, 0.3, 0.5 and 0.8 s. With no subject
// to hold, the close depends on the actor alone, and its done counter goes at 0.8 s, 48 frames
// after A opened.
TEST_F(build_fixture, AnActionWithoutSubjectsHoldsOnlyTheActorUntilItsLastMoment) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 0.5, 0.8);
    const push_target_t result = build();
    ASSERT_TRUE(result);
    ASSERT_TRUE(screen.run());

    EXPECT_TRUE(action.multi_hit.empty());
    EXPECT_TRUE(action.overridden.empty());
    EXPECT_TRUE(action.downed.empty());
    EXPECT_TRUE(of("log_line").empty());
    EXPECT_TRUE(steps.calls.empty());
    EXPECT_EQ(action.serial, 1u);

    // The turn is timed on B and the motion on A, so each is compared with the opening frame of
    // its own timeline.
    EXPECT_EQ(first("turn", 1).args, "0 1 0");
    EXPECT_EQ(first("turn", 1).frame, b_frame());
    EXPECT_EQ(first("puppet_motion", 1).args, "ATTACK0 t=0.8");
    EXPECT_EQ(first("puppet_motion", 1).frame, a_frame());
    ASSERT_EQ(of("unit_wait").size(), 1u);
    const auto closing = of("callback");
    ASSERT_EQ(closing.size(), 2u);  // the take-along token at 1.0, the done counter at last
    EXPECT_EQ(closing[0].frame, b_frame() + frames(1.0));
    EXPECT_EQ(closing[1].frame, a_frame() + frames(0.8));
    // The actor's wait ends as the done counter goes, one drive later.
    EXPECT_EQ(first("unit_wait", 1).finished, closing[1].frame + 1);
    EXPECT_EQ(first("take_along").frame, b_frame());
    EXPECT_TRUE(of("regard").empty());
    // The join watches one wait per held unit. With no subjects that leaves the actor's, so a
    // second entry here would mean that something else delays the close.
    ASSERT_TRUE(runner.join);
    EXPECT_EQ(runner.join->watched.size(), 1u);
    EXPECT_FALSE(runner.join_alt);
}

// The wait motion takes its length from the combine instead of from a figure, so both the turn and
// the lookup of times drop out, and the toss starts in the frame in which B opened.
TEST_F(build_fixture, TheWaitMotionHasNoTimesNoTurnAndTheShortestCombine) {
    motion(0x23000005, "WAIT");
    action.motion_id = 0x23000005;
    times(0.1, 0.3, 0.5, 0.8);  // ignored for the wait
    action.combine = std::make_unique<combine_record_t>();
    action.combine->unit = 5;
    action.combine->distance = 1.0f;
    action.combine->pace = std::numeric_limits<float>::quiet_NaN();
    action.combine->blur = true;  // the wait motion wins over the blurred toss
    build();
    ASSERT_TRUE(screen.run());

    EXPECT_TRUE(of("turn").empty());
    // The screen is not even asked for the figure's times, which is why the 0.8 s set above cannot
    // leak into the result.
    EXPECT_TRUE(screen.figures.asked.empty());
    EXPECT_EQ(first("se").args, "ef014 1");
    EXPECT_EQ(first("se").frame, b_frame());  // at the combine base, 0
    EXPECT_EQ(first("speak").args, "16777217:5 to");
    EXPECT_EQ(first("speak").frame, b_frame());
    // Everything from the start moves to the end of a 0.17 s combine.
    const double last = 0.17 + DBL_EPSILON;
    EXPECT_EQ(first("puppet_motion", 1).args, "WAIT t=" + recording_screen::fmt(last));
    EXPECT_EQ(of("callback").back().frame, a_frame() + frames(last));
    EXPECT_EQ(steps.calls, std::vector<std::string>{"toss 5 serial 42"});
    EXPECT_EQ(first("toss", 5).frame, b_frame());
}

// Name and times fall back separately. The name comes from the combine's motion if it has a
// script, then from the action's own script, then is ATTACK0. The times come from the figure on
// screen, then from the figure table, and are zero if neither has any.
TEST_F(build_fixture, MotionNamesAndTimesFallBack) {
    // A row whose motion has no script expects serial 0: no number is drawn for it. The other rows
    // expect 1.
    const struct {
        const char* label;
        bool script, combine, combine_script, on_screen, in_table;
        const char* name;
        uint32_t serial;
        double last;
    } cases[] = {
        {"no record", false, false, false, true, false, "ATTACK0", 0, 0.8},
        {"combine motion missing", true, true, false, true, false, "SWING", 1, 0.8},
        {"combine motion", true, true, true, true, false, "TOSS", 1, 0.8},
        {"figure table", true, false, false, false, true, "SWING", 1, 0.6},
        {"no figure at all", true, false, false, false, false, "SWING", 1, 0.0},
    };
    // Each row gets a new base, so scripts and figures of one row cannot serve the next. The rows
    // that draw a serial each expect 1 again, so the count has to start afresh with every base as
    // well.
    for (const auto& c : cases) {
        buildtest::build_base b;
        b.action.motion_id = 0x23000100;
        if (c.script) b.motion(0x23000100, "SWING");
        if (c.combine_script) b.motion(0x23000003, "TOSS");
        if (c.combine) {
            b.action.combine = std::make_unique<combine_record_t>();
            b.action.combine->distance = 1.0f;
        }
        if (c.on_screen) b.times(0.1, 0.3, 0.5, 0.8);
        b.user_record.bytes[8] = 0xff, b.user_record.bytes[9] = 0xff, b.user_record.bytes[10] = 0xff,
        b.user_record.bytes[11] = 0x21;  // the figure is the record's own
        // The key is the actor's type id, 0x01000001. The last of these times, 0.6, is what the
        // "figure table" row expects as its end, in place of the 0.8 of a figure on screen.
        if (c.in_table) b.screen.figures.table[0x01000001] = motion_values_t{{0.0, 0.2, 0.4, 0.6}, false};
        b.build();
        ASSERT_TRUE(b.screen.run()) << c.label;
        // The arguments read "NAME t=seconds", so the part before the first space is compared and
        // the time is left to the callback's frame below.
        EXPECT_EQ(b.first("puppet_motion", 1).args.substr(0, b.first("puppet_motion", 1).args.find(' ')), c.name)
            << c.label;
        EXPECT_EQ(b.action.serial, c.serial) << c.label;
        EXPECT_EQ(b.of("callback").back().frame, b.a_frame() + frames(c.last)) << c.label;
    }
}

// A subject hit more than once gets a second wait that lasts until the release, if the release
// comes after the last moment. Here the last moment is 0.6 s (36 frames) and the release 1.2 s
// (72), so unit 2's waits finish at A + 37 and A + 73.
TEST_F(build_fixture, AMultiHitSubjectStaysHeldUntilReleaseAndTheHudFlagClears) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 1.2, 0.6);
    action.cue_flags = 0x02;  // the release may come after the end
    skill[0x52] = 0x08;
    // The second argument holds the unit's flags. Bit 1 marks a party member, which the clearing
    // of the HUD flag needs along with the skill byte below 0x53 set above.
    subject(2, 1).hit_count = 2;
    subject(3).hit_count = 2;
    // Unit 3 is hit just as often, but the exclusion keeps it out of multi_hit, so it gets no wait
    // until the release.
    action.subjects.back().multi_hit_exclusion = true;
    build();
    ASSERT_TRUE(screen.run());

    ASSERT_EQ(action.multi_hit.size(), 1u);
    EXPECT_EQ(action.multi_hit[0]->unit_id, 2u);
    const auto held = of("unit_wait", 2);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].finished, a_frame() + frames(0.6) + 1);  // the done counter
    EXPECT_EQ(held[1].finished, a_frame() + frames(1.2) + 1);  // the release
    EXPECT_EQ(first("unit_wait", 3).finished, a_frame() + frames(0.6) + 1);
    EXPECT_EQ(first("clear_hud_flag").frame, a_frame() + frames(0.6));
    EXPECT_EQ(screen.hud_flags_cleared, 1u);
    // Actor, two subjects, the multi-hit wait and its release.
    EXPECT_EQ(runner.join->watched.size(), 5u);
}

// The counterpart of the test above: the skill byte is the same and the subject is hit three
// times, but it is not made a party member, so the HUD flag stays. The release at 0.5 also lies
// before the last moment at 0.8, so one wait is enough.
TEST_F(build_fixture, TheHudFlagStaysWithoutAPartyMemberHitMoreThanOnce) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 0.5, 0.8);
    skill[0x52] = 0x08;
    subject(2).hit_count = 3;
    build();
    ASSERT_TRUE(screen.run());
    EXPECT_TRUE(of("clear_hud_flag").empty());
    EXPECT_EQ(of("unit_wait", 2).size(), 1u);  // release before last: no hold
}

// One row of the camera table. The flags are the actor's, b51 to b57 go into the skill bytes of
// those hex offsets, and an empty regard or regard_cell means that no such node may appear.
// turn_after counts seconds from the opening of B.
struct camera_case {
    const char* label;
    uint32_t flags;
    uint8_t b51, b52, b56, b57;
    bool frame_camera;
    bool pending;  // an earlier action left a regard pending
    const char* regard;
    const char* regard_cell;
    double turn_after;
    int pending_after;
};

// The camera's choice hangs on who acts, on the skill bytes, on frame_camera and on a regard left
// over from an earlier action. Each row checks the node, the delay of the turn, and whether a
// regard is still pending after the build.
TEST_F(build_fixture, TheCameraBeforeTheMotion) {
    // In the regard arguments h is shown as the bits of a float: 7fc00000 is a quiet NaN and
    // 3f800000 is 1.0. The 0.3 s delay of the turn does not depend on a camera node: the enemy
    // without a camera move has none and still turns 18 frames late.
    const camera_case cases[] = {
        {"the player acts", 1, 0, 0, 0, 0, true, false, "2 2 3 3 h=7fc00000", "", 0.0, 0},
        {"an enemy without a camera move", 0x200, 0, 0, 0x02, 0, false, false, "", "", 0.3, 1},
        {"an enemy's sphere", 0x200, 0, 0, 0x02, 0x20, true, false, "", "3.5 1 3.5 h=1", 0.3, 1},
        {"an enemy regarded itself", 0x200, 0, 0, 0x02, 0, true, false, "2 2 3 3 h=3f800000", "", 0.3, 1},
        {"a pending regard replays", 0, 0, 0, 0, 0, true, true, "8 8 9 9 h=7fc00000", "", 0.3, 0},
        {"a bystander's action", 0, 0, 0, 0x02, 0x20, true, false, "", "", 0.0, 0},
        {"an enemy ends the regard", 0x200, 0, 0x04, 0, 0, true, false, "", "", 0.0, 0},
    };
    for (const auto& c : cases) {
        buildtest::build_base b;
        b.motion(0x23000100, "ATTACK0");
        b.times(0.1, 0.3, 0.5, 0.8);
        b.action.user.flags = c.flags;
        b.skill[0x51] = c.b51, b.skill[0x52] = c.b52, b.skill[0x56] = c.b56, b.skill[0x57] = c.b57;
        b.action.frame_camera = c.frame_camera;
        // Unit 9 must turn up in regard_unit wherever a regard stays pending. The rectangle is
        // unlike any expected one, so a regard that used it would show.
        b.action.focus_unit = 9;
        b.action.focus_area = {7, 7, 8, 8};
        b.subject(2).area = {4, 4, 5, 5};
        // These sizes give the sphere row its numbers. The actor's cell has its centre at (2.5,
        // 2.5) and the subject's at (4.5, 4.5), so the middle is 3.5 on both axes; half of each
        // height 2.0 is 1, and so is their mean: "3.5 1 3.5".
        b.screen.extents[1] = {0.5f, 2.0f};
        b.screen.extents[2] = {0.5f, 2.0f};
        // Unit 8 and its rectangle stand for the earlier action's regard. The row expects this
        // rectangle to be shown and the pending mark to be used up by the build.
        if (c.pending) {
            b.runner.regard_pending = 1;
            b.runner.regard_unit = 8;
            b.runner.regard_rect = {8, 8, 9, 9};
        }
        b.build();
        // Both values are copied right after the build, because the mark is overwritten before the
        // run and the checks come after it.
        const uint8_t pending = b.runner.regard_pending;
        const uint32_t target = b.runner.regard_unit;
        b.runner.regard_pending = 0;  // no replay by the runner's end
        ASSERT_TRUE(b.screen.run()) << c.label;
        EXPECT_EQ(b.of("regard").empty() ? "" : b.of("regard")[0].args, c.regard) << c.label;
        EXPECT_EQ(b.of("regard_cell_b").empty() ? "" : b.of("regard_cell_b")[0].args, c.regard_cell) << c.label;
        EXPECT_EQ(b.first("turn", 1).frame, b.b_frame() + frames(c.turn_after)) << c.label;
        EXPECT_EQ(pending, c.pending_after) << c.label;
        if (c.pending_after) {
            EXPECT_EQ(target, 9u) << c.label;
        }
    }
}

// With these skill bytes the regard comes after the turn has begun and takes in where the subject
// ends up, so new_area counts here and not area.
TEST_F(build_fixture, TheCameraAfterTheMotionGoesToTheStartAndSubjects) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.5, 0.6, 0.8);
    action.user.flags = 0x200;
    skill[0x56] = 0x04;
    skill[0x57] = 0x20;
    subject(2, 1).new_area = {6, 2, 7, 3};
    // Unit 1 gets no extent and so counts with height 0, while unit 2's height of 4.0 puts its
    // centre at 2. The middle of the two heights is the 1 expected below.
    screen.extents[2] = {0.5f, 4.0f};
    build();
    ASSERT_TRUE(screen.run());
    // The start (2.5, 0, 2.5) and the subject (6.5, 2, 2.5): the middle.
    EXPECT_EQ(first("regard_cell_b").args, "4.5 1 2.5 h=1");
    EXPECT_EQ(first("regard_cell_b").frame, b_frame() + frames(0.3));
    EXPECT_EQ(runner.regard_unit, 2u);  // the subject of the party
    EXPECT_EQ(runner.regard_pending, 1);
    // Cleared after the checks, so that no regard is left pending when the fixture's runner ends.
    runner.regard_pending = 0;
}

// The subjects add their waits to the main join, and the actor's return is watched by join_alt. A
// warp moves that return forward from 0.9 s to 0.505 s and makes the main container wait as well.
TEST_F(build_fixture, StoppersJoinTheCloseAndTheActorsReturnPoint) {
    for (const bool warped : {false, true}) {
        buildtest::build_base b;
        b.motion(0x23000100, "ATTACK0");
        b.times(0.1, 0.3, 0.5, 0.8);
        b.action.user.flags = 1;
        b.subject(2);
        b.subject(3);
        if (warped) {
            b.action.warp = std::make_shared<Interface::warp_t>();
            // The warp takes the counter's value first and the counter steps on afterwards: serial
            // 6, counter 7. The wait on the counter must name 6, the warp's own number, and not
            // the new value.
            warp_counter() = 6;
        }
        b.build();
        ASSERT_TRUE(b.runner.join);
        EXPECT_EQ(b.runner.join->watched.size(), 3u);  // the actor and both subjects
        ASSERT_TRUE(b.runner.join_alt);
        ASSERT_EQ(b.runner.join_alt->watched.size(), 1u);
        // The join holds its nodes weakly. That lock() succeeds shows that something else owns the
        // node after the build, and the shared pointer keeps it alive during the run.
        const auto watched = b.runner.join_alt->watched[0].lock();
        ASSERT_TRUE(watched);
        ASSERT_TRUE(b.screen.run());
        const auto callbacks = b.of("callback");
        // settle = release = 0.5: the return at 0.505 with a warp, else at 0.9.
        const double back = warped ? 0.505 : 0.9;
        bool found = false;
        // Other callbacks, such as the done counter, are in the same list, so the return is looked
        // for by its frame and not by its position.
        for (const auto& c : callbacks) found |= c.frame == b.a_frame() + frames(back);
        EXPECT_TRUE(found) << warped;
        if (warped) {
            EXPECT_EQ(b.action.warp->serial, 6u);
            EXPECT_EQ(warp_counter(), 7u);
            EXPECT_EQ(b.first("counter_wait", 1).args, "6");
            // The main container is held until max(release + 0.1, last - 0.5).
            EXPECT_EQ(b.first("wait_watch").finished, b.b_frame() + frames(0.6) + 1);
        } else {
            EXPECT_EQ(warp_counter(), 0u);
        }
    }
}

// The hold adds to the last moment: 0.8 + 0.5 = 1.3 s, or 78 frames on B. Lane A starts its watch
// as it opens and stays on it until B has passed that point.
TEST_F(build_fixture, TheHoldTimeKeepsLaneAUntilBPassesIt) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 0.5, 0.8);
    action.hold_time = 0.5;
    build();
    ASSERT_TRUE(screen.run());
    ASSERT_EQ(of("wait_watch").size(), 1u);
    EXPECT_EQ(first("wait_watch").frame, a_frame());
    EXPECT_EQ(first("wait_watch").finished, b_frame() + frames(1.3));
}

// A plain step from 0xFFFFFFFF would give 0, the serial that an action without a motion script
// keeps. The count therefore skips 0 and goes on at 1.
TEST_F(build_fixture, ThePresentationSerialWrapsToOne) {
    motion(0x23000100, "ATTACK0");
    presentation_serial() = 0xFFFFFFFFu;
    build();
    EXPECT_EQ(action.serial, 1u);
    EXPECT_EQ(presentation_serial(), 1u);
}

// Null entries stand before and after the real line, so the builder has to pass over them without
// ending its loop early. The line at contact starts 18 frames after B opened.
TEST_F(build_fixture, SuordersRunOnBAndNullOnesAreSkipped) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 0.5, 0.8);
    action.suborders.push_back(nullptr);
    show_log_t<3>* line = action.push_show_log3(string_t("struck"));
    ASSERT_NE(line, nullptr);
    line->timing = 3;  // contact
    line->serial = 7;
    action.suborders.push_back(nullptr);
    build();
    ASSERT_TRUE(screen.run());
    ASSERT_EQ(of("show_log").size(), 1u);
    EXPECT_EQ(first("show_log").args, "7 struck");
    EXPECT_EQ(first("show_log").frame, b_frame() + frames(0.3));
}

// Entries of the same time are grouped behind one wait per timeline. Two parts at 0.2 s therefore
// make two waits in all, one on A and one on B, not four.
TEST_F(build_fixture, PartsAndSubordersOfOneTimeShareOneWait) {
    motion_script_t& script = motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 0.5, 0.8);
    for (const double t : {0.2, 0.2, 0.4}) script.common[0x100][t].push_back(std::make_shared<se_t>());
    script.common[0x100][0.3].push_back(std::make_shared<se_t>());
    // Contact and the part above are both exactly 0.3, so lines and parts fall into the same group
    // on B. If they were grouped apart, the count for 0.3 would be three.
    for (int i = 0; i < 3; ++i) action.push_show_log3(string_t("line"))->timing = 3;  // contact, 0.3
    build();
    ASSERT_TRUE(screen.run());
    // Counts the waits by the text of their seconds, across both timelines together.
    const auto count = [&](const char* seconds) {
        size_t n = 0;
        for (const auto& r : of("wait_time")) n += r.args == seconds;
        return n;
    };
    EXPECT_EQ(count("0.2"), 2u);  // one on each timeline
    EXPECT_EQ(count("0.4"), 2u);
    EXPECT_EQ(count("0.3"), 2u);  // the parts' and the lines' on B are one
    for (const auto& line : of("show_log")) EXPECT_EQ(line.frame, b_frame() + frames(0.3));
}

TEST_F(build_fixture, FlourishAndSideEffects) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 0.5, 0.8);
    skill[0x55] = 0x01;
    skill[0x50] = 0x80;  // the actor calls it out
    // Inserted as 4, then 3, yet the node below lists them as "3 4": the order of insertion does
    // not carry through.
    action.side_effects.insert({4, {1, 1, 2, 2}});
    action.side_effects.insert({3, {5, 5, 6, 6}});
    build();
    ASSERT_TRUE(screen.run());
    EXPECT_EQ(first("speak").args, "16777217:8 to");
    EXPECT_EQ(first("singly", 1).args, "11 2 2 3 3 at 2 2 3 3");
    EXPECT_EQ(first("turn", 1).frame, b_frame());
    // The pair waited 0.75 s after the flourish.
    EXPECT_EQ(first("play_singly").args, "80 from 2 2 3 3 to 3 4");
    // Two waits in a row: 0.75 s is 45 frames and the contact at 0.3 s is 18, so the effect starts
    // 63 frames after B opened.
    EXPECT_EQ(first("play_singly").frame, b_frame() + frames(0.75) + frames(0.3));
    EXPECT_EQ(first("se").args, "ef228 1");
    EXPECT_EQ(first("puppet_motion", 1).frame, a_frame());
}

// The downed units: their log lines from the battle texts, their falls, and
// the sound of unit type 1011 at the configured volume.
struct downed_fixture : build_fixture {
    // Both tables are dropped before the new files are written, so the next lookup loads these
    // files and not what an earlier test left in memory. The names in group "1" are keyed by type
    // id in decimal: 16777217 is 0x01000001.
    downed_fixture() {
        btText::reset();
        btConfig::unload();
        data.write("btText", battletest::document(R"({
            "0": {"299": "sb030"},
            "1": {"1011": "Golem", "16777219": "Ally", "16777217": "Hero"},
            "2": {"105": "<unit> retreats", "106": "<unit> broke", "107": "<unit> fell",
                  "141": "<unit> vanished", "244": "<unit> was felled by <str>"}})"));
        // 155 zeros come first, so the 0.5 lands at index 155. It is the volume that the fall
        // sound of type 1011 is expected to play at.
        std::string config = "[";
        for (int n = 0; n < 155; ++n) config += "0, ";
        config += "0.5]";
        data.write("btConfig", battletest::document(config));
    }
    // The tables outlive the test, so they are dropped here too. The body runs before the member
    // data is destroyed, so the folder still exists at that moment.
    ~downed_fixture() override {
        btText::reset();
        btConfig::unload();
    }
    testsupport::data_folder data;
};

// Three ways to go down in one action: unit 3 by its own fall state, unit 4 by capture, and unit 7
// by being pushed into. Each takes another path through log, pose and fall, and unit 2, which did
// the pushing, stays up.
TEST_F(downed_fixture, UnitsThatWentDownGetALogLineAndAFall) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 0.5, 0.8);
    action.user.flags = 1;
    user_record.bytes[70] = 0x20;  // the actor has voices
    // A subject that was pushed into unit 7, which fell; 7 was no subject.
    subject_t& pusher = subject(2);
    pusher.displacement = std::make_unique<displace_t>();
    pusher.displacement->unit_id = 7;
    pusher.displacement->type_id = 1011;
    pusher.displacement->flags = 0x100;
    pusher.displacement->fall_state = 1;
    pusher.displacement->fall_reason = 3;
    pusher.displacement->after = {9, 9, 10, 10};
    // Each subject is filled in before the next one is added, so the reference is not needed after
    // the list has grown.
    subject_t& ally = subject(3, 1);
    ally.fall_state = 1;
    subject_t& caught = subject(4);
    // A capture alone is enough to count as downed, with no fall state set. It gives no log line,
    // and its fall runs on A instead of B.
    caught.capture = 5;
    build();

    // The subjects come first, in their order, and the unit that was pushed into comes after them.
    // That is why unit 7, which has no subject entry, is looked for at index 2.
    ASSERT_EQ(action.downed.size(), 3u);
    EXPECT_EQ(action.downed[2].unit_id, 7u);
    EXPECT_TRUE(action.downed[2].moved);
    ASSERT_TRUE(screen.run());

    const auto lines = of("log_line");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].args, "42 [80ffff]Ally[] retreats");
    EXPECT_EQ(lines[0].frame, b_frame() + frames(0.5));  // at follow
    EXPECT_EQ(lines[1].args, "42 [ff8000]Golem[] broke");
    EXPECT_EQ(lines[1].frame, b_frame() + frames(0.8));  // moved: at last
    EXPECT_EQ(first("set_pose_held", 3).args, "5 held");
    EXPECT_EQ(first("set_pose_held", 3).frame, a_frame() + frames(0.8));
    EXPECT_EQ(first("hold_with_actor", 3).frame, a_frame() + frames(0.8));
    ASSERT_EQ(screen.held_by_actors.size(), 1u);

    // Unit 3 has no entry here: the party member does not fall but keeps a pose and is held by an
    // actor, as checked above.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"fall 4 capture 5", "fall 7 capture 0"}));
    EXPECT_EQ(first("fall", 4).frame, a_frame() + frames(0.5));  // captured: A at follow
    EXPECT_EQ(first("fall", 7).frame, b_frame() + frames(0.5));
    bool sounded = false;
    for (const auto& se : of("se")) sounded |= se.args == "sb030 0.5" && se.frame == b_frame() + frames(0.5);
    EXPECT_TRUE(sounded);
    // Unit 7 was an enemy that fell: the actor's cry at last.
    bool cried = false;
    for (const auto& v : of("speak_voices"))
        cried |= v.args == "16777217:2 to" && v.frame == b_frame() + frames(0.8);
    EXPECT_TRUE(cried);
}

// Fall reason 2 picks the text with a second name in it, and <str> is filled with the actor's
// name. The actor is not flagged as a party member here, so its name gets the same colour as the
// foe's.
TEST_F(downed_fixture, ALostUnitWithAnActorOnScreenFlashesAndTheCulpritIsNamed) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 0.5, 0.8);
    subject_t& foe = subject(5, 0x100);
    foe.fall_state = 1;
    foe.fall_reason = 2;
    foe.type_id = 1011;
    build();
    ASSERT_TRUE(screen.run());
    EXPECT_EQ(first("log_line").args, "42 [ff8000]Golem[] was felled by [ff8000]Hero[]");
    const auto flash = first("singly", 5);
    EXPECT_EQ(flash.args, "45 10 4 11 5 at 10 4 11 5");
    // The flash follows the fall by a wait of its own: 30 frames for 0.5 s and 6 for 0.1 s, 36
    // after B opened.
    EXPECT_EQ(flash.frame, b_frame() + frames(0.5) + frames(0.1));
}

// play_motion makes its own action, so the fixture's action plays no part; the script and the
// screen do. The times are stored under unit id 12, and their last value, 0.4, must come back in
// the motion's arguments.
TEST_F(build_fixture, PlayMotionBuildsAHookedActionOfOneUnitOnItself) {
    buildtest::unit_record record(0x01000009);
    motion(0x23000100, "SPIN");
    screen.figures.on_screen[12] = motion_values_t{{0.0, 0.2, 0.3, 0.4}, false};
    unit::unit_init_t init;
    init.id = 12;
    init.info = record.view();
    init.x = 3;
    init.z = 4;
    testsupport::plain_unit unit(init);
    push_target_t result;
    play_motion(result, screen, 0x23000100, unit);
    ASSERT_TRUE(result);
    ASSERT_TRUE(screen.run());
    EXPECT_EQ(first("puppet_motion", 12).args, "SPIN hooked t=0.4");
    EXPECT_EQ(of("unit_wait", 12).size(), 2u);  // as actor and as its own subject
}

TEST(build_order, AnActionPlaysAsAnOrderOfTheList) {
    buildtest::build_base b;
    b.motion(0x23000100, "ATTACK0");
    b.times(0.1, 0.3, 0.5, 0.8);
    auto action = std::make_shared<action_t>(nullptr);
    action->user.unit_id = 1;
    action->user.type_id = 0x01000001;
    action->motion_id = 0x23000100;
    // The null order in front must be passed over. The list shares the action with the test, so
    // its serial can still be read after the run.
    play_orders(b.screen, {nullptr, action});
    ASSERT_TRUE(b.screen.run());
    EXPECT_EQ(b.first("puppet_motion", 1).args, "ATTACK0 t=0.8");
    EXPECT_EQ(action->serial, 1u);
}

// A property of random actions: the actor and every subject are released
// exactly when timeline A reaches the last moment, and no node of either
// timeline starts before the timeline opened.
TEST(build_property, ClosingWaitsEndAtTheLastMomentOfRandomActions) {
    // The seed is fixed, so with the same standard library the round number in a failure message
    // leads back to the same action. Adding or moving a draw changes every action after it.
    std::mt19937 rng(20261212);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    for (int round = 0; round < 200; ++round) {
        buildtest::build_base b;
        b.motion(0x23000100, "ATTACK0");
        const double start = uniform(0.0, 0.5), contact = start + uniform(0.0, 0.5);
        // The release may fall up to 0.2 s before contact or after the last moment, so that the
        // clamping below has work to do. The last moment is never before contact.
        b.times(start, contact, contact + uniform(-0.2, 0.8), contact + uniform(0.0, 0.6));
        b.action.cue_flags = static_cast<uint8_t>(rng() % 4);
        b.action.user.flags = std::array<uint32_t, 4>{0, 1, 0x200, 0x201}[rng() % 4];
        b.action.frame_camera = static_cast<uint8_t>(rng() % 2);
        b.action.hold_time = rng() % 3 == 0 ? 0.4 : 0.0;
        for (const size_t at : {0x4d, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57})
            b.skill[at] = static_cast<uint8_t>(rng());
        if (rng() % 4 == 0) b.action.warp = std::make_shared<Interface::warp_t>();
        const int count = static_cast<int>(rng() % 5);
        for (int i = 0; i < count; ++i) {
            // Ids start at 2 because unit 1 is the actor; a subject with the same id would confuse
            // the lookup of waits by unit.
            subject_t& s = b.subject(static_cast<uint32_t>(2 + i), std::array<uint32_t, 3>{0, 1, 0x100}[rng() % 3]);
            s.hit_count = static_cast<int32_t>(rng() % 3);
            s.fall_state = rng() % 4 == 0 ? 1 : 0;
        }
        b.build();
        b.runner.regard_pending = 0;
        ASSERT_TRUE(b.screen.run()) << round;

        // The last moment as the builder's steps make it.
        const motion_values_t v = b.screen.figures.on_screen[1];
        // The same steps in the same order as in the builder, with cue bit 2 allowing a late
        // release. The test therefore checks where the waits end, not how the last moment is
        // worked out.
        timing_t t = initial_timing(v);
        clamp_release(t, (b.action.cue_flags & 2) != 0);
        settle_timing(t, false);
        const int64_t a = b.a_frame();
        // A watch ends in the drive that saw the callback run, or in the next
        // when its container was driven first.
        const int64_t last_at = a + recording_screen::frames_of(t.last);
        // Looks at a unit's first wait. A subject hit twice may have a second one, which ends at
        // the release and not at the last moment.
        const auto released = [&](uint32_t unit) {
            const int64_t finished = b.first("unit_wait", unit).finished;
            return finished == last_at || finished == last_at + 1;
        };
        EXPECT_TRUE(released(1)) << round;
        for (const subject_t& s : b.action.subjects) EXPECT_TRUE(released(s.unit_id)) << round << " " << s.unit_id;
        for (const auto& r : b.screen.records) {
            // Waits that never started have no frame worth comparing, so they are passed over.
            if (r.op != "wait_time" || !r.started()) continue;
            EXPECT_GE(r.frame, b.b_frame()) << round;
            // A wait that starts in A's opening frame must last exactly its own seconds, read back
            // from its arguments. Later waits are held only to the lower bound above.
            if (r.frame == a) {
                EXPECT_EQ(r.finished, a + recording_screen::frames_of(std::strtod(r.args.c_str(), nullptr)))
                    << round;
            }
        }
    }
}

// The golden traces: every node the builder makes, with its start and end
// frame.
using dunvel::testing_support::expect_golden_trace;

// One action that touches many paths at once: a subject hit twice, one that falls, one without a
// reaction, a null suborder and two real ones. It needs the downed fixture, since the fallen
// unit's log line comes from its texts.
TEST_F(downed_fixture, GoldenTraceOfAFullAction) {
    motion(0x23000100, "ATTACK0");
    times(0.1, 0.3, 0.5, 0.8);
    action.user.flags = 1;
    user_record.bytes[70] = 0x20;
    action.user.voices = {12};
    action.cue_flags = 0x01;
    skill[0x53] = 0x40;  // the reactions half-way from the start
    subject_t& first_subject = subject(2, 0x100);
    first_subject.hp = std::make_shared<hp_ex>();
    first_subject.hp->change = -20;
    first_subject.hit_count = 2;
    subject_t& second = subject(3, 0x100);
    second.fall_state = 1;
    second.fall_reason = 0;
    subject(4, 0x100).no_reaction = true;
    action.push_show_log3(string_t("The blow lands"))->timing = 3;
    action.suborders.push_back(nullptr);
    action.add_suborder(std::make_unique<singly_so>());
    build();
    ASSERT_TRUE(screen.run());
    expect_golden_trace(trace(), "act_build_full.txt");
}

// The demo's plain attack, from the demo's motion table and battle texts;
// its target goes down.
TEST_F(build_fixture, GoldenTraceOfTheDemoPlainAttack) {
    testsupport::data_folder data;
    // Copies a table of the demo into this test's own data folder under the same name. A file that
    // cannot be opened is reported with its name, and the test goes on to the motion check below.
    const auto demo_document = [&](const char* name) {
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/range/" + name + ".json", std::ios::binary);
        EXPECT_TRUE(in) << name;
        std::stringstream json;
        json << in.rdbuf();
        data.write(name, battletest::document(json.str()));
    };
    demo_document("btMotion");
    demo_document("btText");
    // Both resets must come after the files are written and before the first lookup, or the tables
    // could still hold what an earlier test loaded.
    reset_motion_table();
    btText::reset();
    // Stops here if the demo has no such motion for this type, because the build would otherwise
    // fall back to ATTACK0 and the trace would differ for a less obvious reason.
    ASSERT_NE(find_motion(0x23000001, 0x01000001), nullptr);
    action.motion_id = 0x23000001;
    times(0.0, 0.25, 0.3, 0.6);
    action.user.flags = 1;
    subject_t& target = subject(2, 0x100);
    target.hp = std::make_shared<hp_ex>();
    target.hp->change = -12;
    target.fall_state = 1;
    target.fall_reason = 3;
    build();
    ASSERT_TRUE(screen.run());
    // This fixture does not reset the texts by itself, so the demo's are dropped here before
    // another test can read them.
    btText::reset();
    expect_golden_trace(trace(), "act_build_demo_attack.txt");
}

}  // namespace act_build_test
