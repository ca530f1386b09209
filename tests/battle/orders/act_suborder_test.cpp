// Suborders on the action timeline, read from the start frames that the
// recording screen keeps (1 frame = 1/60 s).
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborder.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <cmath>

namespace act_suborder_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// A suborder at an anchor that pushes one named moment onto its lane.
struct anchored_t final : timing_suborder_t<0> {
    // The anchor reaches the base at run time, so one type serves each row of the test table,
    // numbers that match no moment included.
    anchored_t(recording_screen& screen, int32_t anchor, std::string name)
        : timing_suborder_t<0>(anchor), screen(screen), name(std::move(name)) {}
    // The command is given a length of 0 s: a test reads only its start frame, which shows when
    // the wait in front of it ended.
    void body(const screen_faces_t&, const push_target_t& lane) override { lane->push(screen.actor_command(name, 0, 0.0)); }
    recording_screen& screen;
    std::string name;
};

// A suborder at a free start time.
struct at_time_t final : suborder_t {
    at_time_t(recording_screen& screen, double t, std::string name) : screen(screen), t(t), name(std::move(name)) {}
    void run(const screen_faces_t&, chain_t& lines, const timing_t&) override {
        // Skips the anchor lookup and asks for the lane by a raw double, so a test can pass times
        // that no anchor gives, such as the one just below contact.
        timeline_lane(lines.b, t)->push(screen.actor_command(name, 0, 0.0));
    }
    recording_screen& screen;
    double t;
    std::string name;
};

// The erase of the example: fade, a wait, the removal and the token release
// one behind the other, at contact.
struct erase_like_t final : suborder_t {
    void run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) override {
        auto token = std::make_shared<int32_t>(0);
        // Each push returns the target for the next one, so the four nodes run in a row instead of
        // side by side. The fade still sees the token, because the object part of a chained call
        // is evaluated before the arguments of the call that moves it.
        timeline_lane(lines.b, timing.contact)
            ->push(ui.actors->fade(unit, token, -1, 0.0))
            ->push(ui.lanes->wait_time(fade))
            ->push(ui.actors->erase_actor(unit))
            ->push(ui.lanes->callback(std::move(token)));
    }
    uint32_t unit = 7;
    double fade = 0.5;
};

// The HP display of the example: the gauges at last.
struct hp_like_t final : suborder_t {
    void run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) override {
        timeline_lane(lines.b, timing.last)->push(ui.hud->set_hud_hp(40, 50, true));
    }
};

// A test fills list, calls play() once and then reads start frames. The whole list is pushed
// before the first frame passes.
struct suborder_fixture : ::testing::Test {
    recording_screen screen;
    chain_t lines;
    timing_t timing;
    std::vector<std::unique_ptr<suborder_t>> list;

    suborder_fixture() {
        // B on the main container itself: its waits start at frame 0.
        lines.a = {&screen, screen.sub, {}};
        lines.b = {&screen, screen.main, {}};
        // The moments rise strictly and lie at least 0.05 s, or 3 frames, apart, so a suborder on
        // the wrong moment shows up as a different start frame.
        timing.start = 0.05;
        timing.combine = 0.1;
        timing.contact = 0.3;
        timing.follow = 0.4;
        timing.release = 0.5;
        timing.end = 0.6;
        timing.last = 0.9;
    }
    // Takes the first record with that name, so names must be unique within a test. A missing
    // record adds a failure and yields -2, which no test expects.
    int64_t start(const std::string& name) const {
        for (const auto& r : screen.records)
            if (r.op == name) return r.frame;
        ADD_FAILURE() << "no record " << name;
        return -2;
    }
    // A failing ASSERT_TRUE leaves only this helper, so the checks that follow in the test still
    // run.
    void play() {
        run_suborders(screen, lines, timing, list);
        ASSERT_TRUE(screen.run());
    }
};

TEST_F(suborder_fixture, AnchorsStartAtTheirMomentsAndShareOneWaitPerTime) {
    struct case_t {
        int32_t anchor;
        int64_t frame;
    };
    // 8: one frame of 1/30 s after last (0.9 + 0.0333 = 56 frames). A wait
    // of 0 s ends on the first frame.
    const case_t cases[] = {{0, 1}, {1, 3}, {2, 6}, {3, 18}, {4, 24}, {5, 30}, {6, 36}, {7, 54}, {8, 56},
                            {9, 1}, {-1, 1}, {3, 18}};
    // Names come from the row index and not from the anchor: anchor 3 occurs twice, and start()
    // would return the first record for both.
    for (size_t i = 0; i < std::size(cases); ++i)
        list.push_back(std::make_unique<anchored_t>(screen, cases[i].anchor, "s" + std::to_string(i)));
    play();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(start("s" + std::to_string(i)), cases[i].frame) << "anchor " << cases[i].anchor;
    // One wait per distinct time: 0 (anchors 0, 9, -1), 1..8 once each, 3 shared.
    EXPECT_EQ(screen.of("wait_time").size(), 9u);
    // The lane table grows together with the waits: a repeated time finds its entry and adds
    // neither.
    EXPECT_EQ(lines.b.lanes.size(), 9u);
    EXPECT_DOUBLE_EQ(anchor_time(timing, 8), timing.last + 1.0 / 30.0);
    EXPECT_EQ(anchor_time(timing, 42), 0.0);
}

TEST_F(suborder_fixture, TimesOneStepApartGetTwoWaitsAndZeroHasALaneOfItsOwn) {
    // Unequal to contact but far less than a frame away, which tells an exact lookup from one with
    // a tolerance.
    const double below = std::nextafter(timing.contact, 0.0);
    list.push_back(std::make_unique<at_time_t>(screen, timing.contact, "at"));
    list.push_back(std::make_unique<at_time_t>(screen, below, "below"));
    list.push_back(std::make_unique<at_time_t>(screen, timing.contact, "at again"));
    list.push_back(std::make_unique<at_time_t>(screen, 0.0, "zero"));
    play();
    const auto waits = screen.of("wait_time");
    // Four suborders make three waits, recorded in order of first use: contact, below, 0. The
    // third suborder finds the lane that the first one made.
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_EQ(waits[2].args, "0");  // time 0 still pushes a wait of 0 s
    EXPECT_EQ(start("at"), 18);
    EXPECT_EQ(start("at again"), 18);
    // The split does not show in frames, since both waits end on frame 18; only the number of
    // waits proves it.
    EXPECT_EQ(start("below"), 18);
    EXPECT_EQ(start("zero"), 1);
}

TEST_F(suborder_fixture, NullSuborderEntriesAreSkipped) {
    list.push_back(nullptr);
    list.push_back(std::make_unique<anchored_t>(screen, 3, "only"));
    list.push_back(nullptr);
    play();
    EXPECT_EQ(start("only"), 18);
    // A single wait means that the null entries made no lane, not even one at time 0.
    EXPECT_EQ(screen.of("wait_time").size(), 1u);
}

TEST_F(suborder_fixture, ContactAndLastExamplePlacesLineFadeRemovalAndGauges) {
    auto line = std::make_unique<show_log_t<3>>();
    line->text = "hit";
    line->serial = 5;
    list.push_back(std::move(line));
    list.push_back(std::make_unique<erase_like_t>());
    list.push_back(std::make_unique<hp_like_t>());
    play();
    EXPECT_EQ(screen.of("wait_time").size(), 3u);  // 0.3, the fade's 0.5, 0.9
    EXPECT_EQ(start("show_log"), 18);
    EXPECT_EQ(screen.of("show_log")[0].args, "5 hit");
    // The line and the fade start together on the contact lane. The removal comes behind the
    // fade's wait, 18 + 0.5 * 60 = 48, and the callback holding the token follows on the same
    // frame.
    EXPECT_EQ(start("fade"), 18);
    EXPECT_EQ(start("erase_actor"), 48);
    EXPECT_EQ(start("callback"), 48);
    EXPECT_EQ(start("set_hud_hp"), 54);
}

TEST_F(suborder_fixture, ChainWaitMovesBothBasesAndLaterTimesCountFromThere) {
    // Must come before play(), while no lane exists yet, so that the contact lane is hung behind
    // this wait.
    lines.wait(0.5);
    list.push_back(std::make_unique<anchored_t>(screen, 3, "after"));
    play();
    EXPECT_EQ(start("after"), 30 + 18);
}

TEST(untimed_start, TableOfStartRules) {
    timing_t t;
    t.start = 0.05;
    t.contact = 0.3;
    t.follow = 0.4;
    t.release = 0.5;
    t.end = 0.6;
    t.last = 0.9;
    // Apart from shake, whose two fields work together, each set switches on one field, so a
    // failing row points at one rule.
    start_fields_t late;
    late.late = true;
    start_fields_t shake;
    shake.lead = 0.5;
    shake.length = 0.2;
    start_fields_t offset;
    offset.offset = 0.1;
    start_fields_t early;
    early.early = true;
    start_fields_t at_once;
    at_once.at_once = true;
    start_fields_t at_last;
    at_last.at_last = true;
    start_fields_t at_end;
    at_end.at_end = true;
    start_fields_t delay;
    delay.delay = 0.2;
    using enum untimed_t;
    struct case_t {
        untimed_t kind;
        start_fields_t fields;
        double expected;
    };
    // The same field can mean different moments: late moves shake_so and sound_so to follow, 0.4,
    // but effect_so to last, 0.9. The shake's lead is a share of its length: 0.3 - 0.5 * 0.2 =
    // 0.2. A delay moves update_marker_t to last; added to contact it would give 0.5.
    const case_t cases[] = {
        {dead_to_hide_like_so, {}, 0.9},  {shake_so, shake, 0.3 - 0.1}, {shake_so, late, 0.4},
        {singly_so, offset, 0.3 + 0.1},   {effect_so, late, 0.9},         {sound_so, late, 0.4},
        {sound_so, {}, 0.3},              {footer_so, {}, 0.9},           {scope_so, {}, 0.4},
        {marker_so, early, 0.3},          {marker_so, {}, 0.4},           {begin_hug_so, {}, 0.3},
        {erase_actors_t, late, 0.4},      {modify_actor_s, at_once, 0.0}, {modify_actor_s, {}, 0.3},
        {dash_actor_t, {}, 0.6},          {actor_condition_so, at_last, 0.9},
        {actor_condition_so, at_end, 0.6}, {actor_condition_so, {}, 0.4}, {update_marker_t, {}, 0.3},
        {update_marker_t, delay, 0.9},    {hide_marker_t, {}, 0.3 - 0.1}, {show_consumed_t, {}, 0.05},
        {show_consumed_voices, {}, 0.85}, {show_hp_t, at_once, 0.0},      {show_hp_t, {}, 0.9},
        {show_dark_so, {}, 0.3},          {the_world_so, {}, 0.6},        {add_valet_cockpit_so, {}, 0.4},
    };
    for (const auto& c : cases) {
        const auto got = untimed_start(c.kind, t, c.fields);
        // A kind may have no start time, so the optional is tested before it is read.
        ASSERT_TRUE(got) << static_cast<int>(c.kind);
        EXPECT_DOUBLE_EQ(*got, c.expected) << static_cast<int>(c.kind);
    }
    // Exactly the double below the moment, so it gets a lane of its own.
    EXPECT_EQ(*untimed_start(update_detect_so, t), std::nextafter(0.3, 0.0));
    // These checks compare exactly, because EXPECT_DOUBLE_EQ accepts neighbouring doubles and
    // would miss a single step.
    EXPECT_EQ(*untimed_start(touch_ladar_so, t), std::nextafter(0.5, 0.0));
    EXPECT_LT(*untimed_start(update_detect_so, t), 0.3);
    EXPECT_FALSE(untimed_start(show_valet_turn_t, t));
    timing_t early_hit = t;
    early_hit.contact = -0.2;
    EXPECT_EQ(*untimed_start(begin_hug_so, early_hit), 0.0);
    // A positive contact can still end below zero: 0.05 - 0.1 = -0.05 is cut to 0, like the
    // negative contact above.
    early_hit.contact = 0.05;
    EXPECT_EQ(*untimed_start(hide_marker_t, early_hit), 0.0);
}

}  // namespace
