// The emit and act walks of a motion script, with test parts that record
// what they were called with; start times read from the recording screen
// (1 frame = 1/60 s).
#include "battle/orders/motion_parts.h"
#include "battle/orders/motion_table.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace motion_parts_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// One logged call. The lane pointers are kept as bare addresses, to be compared with each other
// and with the screen's own lanes; an emit entry leaves both null because emit is given no lanes.
struct call_t {
    std::string name;
    double t;
    driver::has_push_t* main;
    driver::has_push_t* side;
};

// A part that logs its calls; its act pushes a named moment onto the main
// lane, its emit may move contact.
struct probe_t final : part_t {
    probe_t(std::vector<call_t>& log, recording_screen& screen, std::string name, bool emits = false,
            double move_contact = 0.0)
        : log(log), screen(screen), name(std::move(name)), emits(emits), move_contact(move_contact) {}
    [[nodiscard]] bool needs_emit() const override { return emits; }
    void emit(const screen_faces_t&, action_t&, double t, timing_t& timing) const override {
        // The prefix keeps emit and act entries apart, since both walks write to the same log.
        log.push_back({"emit " + name, t, nullptr, nullptr});
        // Changes the timing the walk itself is using, so a part visited later can see the moved
        // contact.
        timing.contact += move_contact;
    }
    void act(part_lanes& lanes, const screen_faces_t&, action_t&, double t, timing_t&, const motion_script_t&,
             bool) const override {
        log.push_back({name, t, lanes.main.get(), lanes.side.get()});
        // The command carries the part's name, which start() later looks for among the screen's
        // records.
        lanes.main->push(screen.actor_command(name, 0, 0.0));
    }
    // Log and screen belong to the fixture and are held by reference, so a part must not be called
    // after the fixture is gone.
    std::vector<call_t>& log;
    recording_screen& screen;
    std::string name;
    bool emits;
    double move_contact;
};

// A script filled by hand instead of parsed, with an action and two base lanes on one recording
// screen. The six moments all differ, so a resolved time shows which one it was counted from.
struct walk_fixture : ::testing::Test {
    recording_screen screen;
    chain_t lines;
    timing_t timing;
    action_t action{nullptr};
    motion_script_t script;
    std::vector<call_t> log;
    subject_t someone;

    walk_fixture() {
        lines.a = {&screen, screen.main, {}};
        lines.b = {&screen, screen.sub, {}};
        timing.start = 0.1;
        timing.contact = 0.3;
        timing.follow = 0.4;
        timing.release = 0.5;
        timing.end = 0.6;
        timing.last = 0.9;
    }
    // Files a probe under its base and unresolved time; parts of the same pair keep the order of
    // the calls. Since no parser runs here, has_emit must be raised by hand for the emit walk to
    // ask the parts.
    void add(part_schedule_t& schedule, uint32_t base, double t, std::string name, bool emits = false,
             double move_contact = 0.0) {
        schedule[base][t].push_back(std::make_shared<probe_t>(log, screen, std::move(name), emits, move_contact));
        if (emits) script.has_emit = 1;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : log) out.push_back(c.name);
        return out;
    }
    // Frame of the first record with this name, read after screen.run(). A missing name fails the
    // test but lets it go on, and -2 matches none of the expected frames.
    int64_t start(const std::string& name) const {
        for (const auto& r : screen.records)
            if (r.op == name) return r.frame;
        ADD_FAILURE() << "no record " << name;
        return -2;
    }
};

// Common parts run in each case. One more schedule follows from the hook: plain at 0, overridden
// at 1 with someone in the list, hooked at 2 and 3, even when the list is filled. The last follows
// from whether the user's area moved.
TEST_F(walk_fixture, TheActionPicksItsThreeSchedules) {
    add(script.common, 0x100, 0.0, "common");
    add(script.hooked, 0x100, 0.0, "hooked");
    add(script.overridden, 0x100, 0.0, "overridden");
    add(script.plain, 0x100, 0.0, "plain");
    add(script.user_moved, 0x100, 0.0, "moved");
    add(script.user_unmoved, 0x100, 0.0, "unmoved");
    const struct {
        int32_t hook_state;
        bool overrides;
        int32_t moved_x, moved_z;
        std::vector<std::string> expected;
    } cases[] = {
        {0, false, 0, 0, {"common", "plain", "unmoved"}},
        {1, true, 0, 0, {"common", "overridden", "unmoved"}},
        {2, true, 1, 0, {"common", "hooked", "moved"}},
        {3, false, 0, -1, {"common", "hooked", "moved"}},
    };
    for (const auto& c : cases) {
        log.clear();
        action.hook_state = c.hook_state;
        action.overridden.clear();
        if (c.overrides) action.overridden.push_back(&someone);
        action.user.area_before = {2, 3, 2, 3};
        // With moved_z of -1 the corner goes from (2, 3) to (2, 2), which counts as moved; the 9s
        // differ from the old far corner in every case and must not matter.
        action.user.area_after = {2 + c.moved_x, 3 + c.moved_z, 9, 9};  // only the first corner counts
        act_parts(script, lines, screen, action, timing, false);
        EXPECT_EQ(names(), c.expected) << c.hook_state;
    }
}

TEST_F(walk_fixture, PartsOfOneTimeShareLanesInFileOrderAndEarlyTimesUseTheBaseLanes) {
    add(script.common, 0x400, 0.0, "at contact 1");   // 0.3
    add(script.common, 0x400, 0.0, "at contact 2");
    add(script.common, 0x100, 0.3, "also 0.3");      // another (base, time), the same moment
    add(script.common, 0x200, -0.1, "at zero");      // 0.1 - 0.1
    add(script.common, 0x100, -0.5, "before zero");
    add(script.common, 0x100, 0.6, "late");
    act_parts(script, lines, screen, action, timing, false);
    // Stops here on a wrong count, as the checks below index up to log[5].
    ASSERT_EQ(log.size(), 6u);
    // Visited by base, then time: 0x100 (-0.5, 0.3, 0.6), 0x200, 0x400.
    EXPECT_EQ(names(), (std::vector<std::string>{"before zero", "also 0.3", "late", "at zero", "at contact 1",
                                                 "at contact 2"}));
    EXPECT_EQ(log[0].main, screen.main.get());
    EXPECT_EQ(log[0].side, screen.sub.get());
    EXPECT_EQ(log[3].main, screen.main.get()) << "a time of 0 starts at once";
    // Entry 1 is 0x100 with 0.3 and entry 4 is 0x400 with 0.0, that is contact 0.3 + 0. Lanes go
    // by the resolved moment, not by the pair a part was filed under.
    EXPECT_EQ(log[1].main, log[4].main) << "one lane per moment";
    EXPECT_EQ(log[4].main, log[5].main);
    EXPECT_EQ(log[4].side, log[5].side);
    EXPECT_NE(log[4].main, log[4].side);
    ASSERT_TRUE(screen.run());
    EXPECT_EQ(start("before zero"), 0);
    EXPECT_EQ(start("at zero"), 0);
    // 0.3 s at 60 frames a second is frame 18, and 0.6 s below is frame 36. The part set before
    // zero starts at frame 0 instead of being dropped.
    EXPECT_EQ(start("at contact 1"), 18);
    EXPECT_EQ(start("at contact 2"), 18);
    EXPECT_EQ(start("late"), 36);
}

TEST_F(walk_fixture, TheEmitWalkRunsOnlyWithEmittingPartsAndResolvesEachTimeAfresh) {
    add(script.common, 0x100, 0.0, "first", true, 0.2);  // moves contact 0.3 -> 0.5
    add(script.common, 0x400, 0.1, "second", true);
    emit_parts(script, screen, action, timing);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].name, "emit second");
    // Contact is 0.5 once the first part has run, so 0.5 + 0.1 = 0.6. Times resolved before the
    // walk would give 0.4.
    EXPECT_DOUBLE_EQ(log[1].t, 0.6);

    // Without has_emit no part is asked, but the end marker still counts.
    log.clear();
    script.has_emit = 0;
    script.end_base = 0x100;
    script.end_time = 1.2;
    emit_parts(script, screen, action, timing);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(timing.end, 1.2);
    EXPECT_EQ(timing.release, 1.2);
    EXPECT_EQ(timing.last, 1.2);
}

// An end marker later than the end raises it whatever the outcome; release and last follow only
// where the flags fit the action. This is not the act walk's choice of schedule: 0x20000 reaches
// at hook state 2 once someone is overridden, where that walk takes the hooked parts.
TEST_F(walk_fixture, TheEndMarkerOfSomeOutcomesRaisesOnlyTheEndElsewhere) {
    const struct {
        uint32_t flags;
        int32_t hook_state;
        bool overrides;
        bool reaches;
    } cases[] = {
        {0x20000, 1, false, false},  {0x20000, 2, false, false}, {0x20000, 2, true, true},
        {0x10000, 2, false, true},   {0x4000000, 0, true, false}, {0x80000, 0, false, true},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, because emit_parts raises the moments in place.
        timing_t t = timing;
        script.end_flags = c.flags;
        script.end_base = 0x1000;
        script.end_time = 0.5;  // release + 0.5 = 1.0
        action.hook_state = c.hook_state;
        action.overridden.clear();
        if (c.overrides) action.overridden.push_back(&someone);
        emit_parts(script, screen, action, t);
        EXPECT_EQ(t.end, 1.0) << c.flags << " " << c.hook_state;
        EXPECT_EQ(t.release, c.reaches ? 1.0 : 0.5) << c.flags << " " << c.hook_state;
        EXPECT_EQ(t.last, c.reaches ? 1.0 : 0.9) << c.flags << " " << c.hook_state;
    }
    // An end marker before the end changes nothing.
    timing_t t = timing;
    // Base 0x100 counts from 0, so the marker falls at 0.2, before the end at 0.6.
    script.end_flags = 0;
    script.end_base = 0x100;
    script.end_time = 0.2;
    emit_parts(script, screen, action, t);
    EXPECT_EQ(t.end, 0.6);
    EXPECT_EQ(t.last, 0.9);
}

}  // namespace
