// The part kinds of a motion script and the combine steps, each case a
// recorded trace on the recording screen's fixed clock: every node that
// started, in the order it was made, as "op#unit args @frame" (1 frame =
// 1/60 s; a node pushed onto a base lane starts at frame 0, and a node
// behind one that finishes at once starts on the next frame).
#include "battle/orders/act_records.h"
#include "battle/orders/act_steps.h"
#include "battle/orders/motion_parts.h"
#include "battle/orders/motion_table.h"
#include "engine/xorshift.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace motion_kinds_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// The far edges are exclusive: cell(5, 5) is {5, 5, 6, 6}, the form in which areas appear in the
// traces, and n = 3 gives a square three cells wide.
rect_t cell(int32_t x, int32_t y, int32_t n = 1) { return {x, y, x + n, y + n}; }

// Holds one screen, one set of lanes, one timing and one action for a test. Rows change these
// freely, call emit to let a part shift the timing anchors and act to let it push nodes, and trace
// then plays the clock and turns the started nodes into text.
struct kinds_fixture : ::testing::Test {
    recording_screen screen;
    chain_t lines;
    timing_t timing;
    action_t action{nullptr};
    motion_script_t script;
    std::array<uint8_t, 76> big_record{};

    kinds_fixture() { reset(); }
    // Restores lanes, anchors and the user's place, but not the subject lists or the screen's
    // records, which run_rows clears itself. At 60 frames a second the anchors fall on frames 6,
    // 18, 24, 30, 36 and 54.
    void reset() {
        lines = {};
        lines.a = {&screen, screen.main, {}};
        lines.b = {&screen, screen.sub, {}};
        timing = {};
        timing.start = 0.1;
        timing.contact = 0.3;
        timing.follow = 0.4;
        timing.release = 0.5;
        timing.end = 0.6;
        timing.last = 0.9;
        timing.gap = 0.1;
        action.user.unit_id = 1;
        action.user.type_id = 100;
        // Equal areas before and after mean a user that has not moved; a row that needs a walk
        // changes area_before alone.
        action.user.area_before = action.user.area_after = cell(5, 5);
        action.user.direction = 2;
        big_record[16] = 3;  // three cells per side
    }
    // Adds a subject that stays where it is until a row gives it another new_area. Two or more
    // hits also enter it in multi_hit, by address. Those addresses, and the reference returned
    // here, are used after further subjects were added, so the container must not move its
    // elements.
    subject_t& subject(uint32_t id, const rect_t& area, int32_t hits = 1) {
        subject_t& s = action.subjects.emplace_back();
        s.unit_id = id;
        s.type_id = static_cast<int32_t>(200 + id);
        s.area = s.new_area = area;
        s.hit_count = hits;
        if (hits >= 2) action.multi_hit.push_back(&s);
        return s;
    }
    // Both walks go through the parts' own interface with the whole screen,
    // as the action's walks do.
    void emit(const part_t& part, double t) { part.emit(screen, action, t, timing); }
    void act(const part_t& part, double t, bool secondary = false) {
        // The lanes are made anew from the base targets on each call, so two act calls in one row
        // do not queue behind each other: both start at frame 0.
        part_lanes lanes{lines.a.base, lines.b.base};
        part.act(lanes, screen, action, t, timing, script, secondary);
    }
    std::vector<std::string> trace() {
        // The clock has to run first, because start frames are known only once the nodes have
        // played.
        EXPECT_TRUE(screen.run());
        std::vector<std::string> out;
        for (const auto& r : screen.records) {
            // A node that was queued but did not start is left out, so an expected trace lists
            // only what really began.
            if (!r.started()) continue;
            std::string line = r.op;
            // Unit 0 and empty arguments add nothing to the line, which is why screen-wide nodes
            // such as dark carry no # part.
            if (r.unit) line += "#" + std::to_string(r.unit);
            if (!r.args.empty()) line += " " + r.args;
            out.push_back(line + " @" + std::to_string(r.frame));
        }
        return out;
    }
};

// One case: what it sets up and plays, and the trace it must leave.
struct row_t {
    const char* name;
    std::function<void(kinds_fixture&)> play;
    std::vector<std::string> expected;
};

void run_rows(kinds_fixture& f, const std::vector<row_t>& rows) {
    for (const row_t& row : rows) {
        // The rows share one fixture, so records and clock go back to zero first; otherwise a row
        // would see the nodes and frames of the one before.
        f.screen.records.clear();
        f.screen.frame = 0;
        // multi_hit and overridden point into subjects, so they are emptied along with it and
        // before the next row adds anything.
        f.action.subjects.clear();
        f.action.multi_hit.clear();
        f.action.overridden.clear();
        f.action.valets.clear();
        f.reset();
        // A row may hold checks of its own on the timing. An empty expected trace then adds that
        // nothing started.
        row.play(f);
        EXPECT_EQ(f.trace(), row.expected) << row.name;
    }
}

TEST_F(kinds_fixture, StepAndMoveParts) {
    run_rows(*this, {
        {"a step to follow at 0.2 ends at last: L = 0.4",
         [](kinds_fixture& f) {
             // From t = 0.2 to last at 0.6 is 0.4 s, or 24 frames, and frame 24 is where the wait
             // behind the step starts.
             f.timing.follow = 0.5, f.timing.last = 0.6;
             step_t step;
             step.anchor = 2;
             step.select.on_user = 1;
             f.act(step, 0.2);
         },
         {"step#1 5 5 6 6 dir 2 fig 0 o 0,nan t 0.1 0.4 nan r 0.45 x 0,0 @0", "wait_time 0.1 @24"}},
        {"a step later than its window end lasts 0",
         [](kinds_fixture& f) {
             step_t step;
             step.anchor = 4;
             step.select.on_user = 1;
             // 1.5 lies beyond every anchor, the latest being last at 0.9, so the length is held
             // at 0 instead of going negative. The wait behind it then starts on frame 1.
             f.act(step, 1.5);
         },
         {"step#1 5 5 6 6 dir 2 fig 0 o 0,nan t 0.1 0 nan r 0.45 x 0,0 @0", "wait_time 0.1 @1"}},
        {"a subject of size 3 steps 1.95 cells, turned from the user",
         [](kinds_fixture& f) {
             subject_t& s = f.subject(2, cell(5, 6, 3));
             // The size comes from the parsed record, whose byte 16 was set to 3; the area alone
             // does not supply it to the step.
             s.info = info::unitinf_t::parse(f.big_record);
             step_t step;
             // For this subject of size 3 the trace shows the offset as 0.5 x sqrt(3) = 0.866025,
             // not as the plain 0.5.
             step.dx = 0.5f;
             step.select.on_subjects = 1;
             f.act(step, 0.0);  // window: gap + contact + 0.25 = 0.65
         },
         {"step#2 5 6 8 9 dir 6 fig 0 o 0.866025,nan t 0.1 0.65 nan r 1.95 x 0,0 @0"}},
        {"an unmoved user's move changes no anchor but still moves",
         [](kinds_fixture& f) {
             user_move_t move;
             f.emit(move, 0.0);
             // Exact comparisons, as the anchors must be untouched and not merely recomputed to
             // about the same value.
             EXPECT_EQ(f.timing.start, 0.1);
             EXPECT_EQ(f.timing.last, 0.9);
             EXPECT_FALSE(f.timing.delay);
             f.act(move, 0.0);
         },
         {"move2#1 5 5 6 6 to 5 5 6 6 dir -1 t 0.1 h 0 @0"}},
        {"a user moved three cells waits 0.3 s with READY first",
         [](kinds_fixture& f) {
             // From column 2 to column 5 are three cells, giving 0.3 s. The old start, 0.1, is
             // kept as combine, and the checked anchors move back by the walk: start 0.1 to 0.4,
             // contact 0.3 to 0.6, last 0.9 to 1.2.
             f.action.user.area_before = cell(2, 5);
             user_move_t move;
             f.emit(move, 0.0);
             EXPECT_DOUBLE_EQ(f.timing.combine_length, 0.3);
             EXPECT_DOUBLE_EQ(f.timing.combine, 0.1);
             EXPECT_DOUBLE_EQ(f.timing.start, 0.4);
             EXPECT_DOUBLE_EQ(f.timing.contact, 0.6);
             EXPECT_DOUBLE_EQ(f.timing.release, 0.8);
             EXPECT_DOUBLE_EQ(f.timing.end, 0.9);
             EXPECT_DOUBLE_EQ(f.timing.last, 1.2);
             // Guards the reads through delay below. Inside a lambda a failed ASSERT leaves only
             // the lambda, so the row's trace is still compared.
             ASSERT_TRUE(f.timing.delay);
             EXPECT_DOUBLE_EQ(f.timing.delay->seconds, 0.3);
             EXPECT_DOUBLE_EQ(f.timing.delay->start, 0.9);
             EXPECT_EQ(f.timing.delay->motion.str(), "READY");
         },
         {}},
        {"with a combine motion none of the three pushes",
         [](kinds_fixture& f) {
             // The subject gives the step and the reciprocal part something to act on, so the
             // empty trace is owed to the secondary flag and not to a lack of targets.
             f.subject(2, cell(5, 6));
             step_t step;
             step.select.on_user = step.select.on_subjects = 1;
             f.act(step, 0.0, true);
             f.act(user_move_t{}, 0.0, true);
             f.act(recipro_t{}, 0.0, true);
         },
         {}},
    });
}

TEST_F(kinds_fixture, DamageAndHitMarkParts) {
    run_rows(*this, {
        {"the default damage turns each multi-hit subject and shows pose 9 for the window",
         [](kinds_fixture& f) {
             // Two hits put the subject in multi_hit, which this part walks. The window is 0.5 s
             // because 0.5 - 0.3 = 0.2 falls below the minimum, so the closing callback comes at
             // frame 30.
             f.subject(2, cell(5, 6), 2).facing = 6;
             f.act(damage_t{}, 0.3);  // W = max(0.5 - 0.3, 0.5)
         },
         {"turn#2 6 0 0 @0", "set_pose_held#2 9 held @0", "wait_time 0.5 @0", "callback @30"}},
        {"pose 200 shows 109 and pose -20 shows 9",
         [](kinds_fixture& f) {
             f.subject(2, cell(5, 6), 2);
             damage_t high, low;
             high.pose = 200, low.pose = -20;
             // With mode 1 the trace holds no turn, unlike the default mode of the row before.
             high.mode = low.mode = 1;
             f.act(high, 0.3);
             f.act(low, 0.3);
         },
         {"set_pose_held#2 109 held @0", "wait_time 0.5 @0", "callback @30", "set_pose_held#2 9 held @0",
          "wait_time 0.5 @0", "callback @30"}},
        {"an overridden unit's counter motion lasts at least 0.625 s",
         [](kinds_fixture& f) {
             subject_t& s = f.subject(3, cell(5, 6));
             s.voice_override = 7;
             s.facing = 2;
             // The helper fills only multi_hit, so the row enters this unit by hand. One hit keeps
             // it out of multi_hit, and the counter motion is all it shows. Its 0.625 s outlasts
             // the 0.5 s window of the wait beside it.
             f.action.overridden.push_back(&s);
             f.act(damage_t{}, 0.3);
         },
         {"turn#3 2 0 0 @0", "puppet_motion#3 FIRE hooked t=0 @0",
          "damage_step#3 5 6 6 7 dir 6 0 t 0.1 0.625 0.2 s 0.3 nan @0", "wait_time 0.5 @0", "callback @30"}},
        {"a hit mark on one subject hit three times is the heavy one",
         [](kinds_fixture& f) {
             f.subject(2, cell(5, 6), 3);
             hitmark_t mark;
             // 0x34 is the 52 of the traces. Three hits replace it by 50, the heavy mark.
             mark.singly = 0x34;
             f.act(mark, 0.3);
         },
         {"singly#2 50 5 5 6 6 at 5 6 6 7 @0"}},
        {"two subjects hit twice and four times get the two marks in two groups",
         [](kinds_fixture& f) {
             f.subject(2, cell(5, 6), 2);
             // Two hits keep mark 52 and four take 50, so the change lies above two hits. With two
             // subjects the marks go out as play_singly with a target, one group for each mark.
             f.subject(3, cell(6, 6), 4);
             hitmark_t mark;
             mark.singly = 0x34;
             f.act(mark, 0.3);
         },
         {"play_singly 52 from 5 5 6 6 to 2 @0", "play_singly 50 from 5 5 6 6 to 3 @0"}},
    });
}

TEST_F(kinds_fixture, KnockBackTossRiseFallAndWarpParts) {
    // A subject blown four cells straight south, sliding the whole way.
    const auto blown = [](kinds_fixture& f, uint32_t id, int32_t x) -> subject_t& {
        // The lambda names its reference return type on purpose: plain deduction would copy the
        // subject, and a pile-up attached to the copy would not reach the action. The via point
        // equals the landing cell, so the push has no second leg.
        subject_t& s = f.subject(id, cell(x, 6));
        s.new_area = cell(x, 10);
        s.displacement = std::make_unique<displace_t>();
        s.displacement->via_x = x, s.displacement->via_y = 10;
        return s;
    };
    run_rows(*this, {
        {"four cells at 0.1 s a cell take 0.4 s plus the height term",
         [&](kinds_fixture& f) {
             blown(f, 2, 5);
             blow_t blow;
             blow.cell_time = 0.1;
             f.emit(blow, 0.0);
             // emit adds 4 x 0.1 + 0.15 = 0.55 s to the anchor, while the move that act pushes
             // lasts 4 x 0.1 + 0.045 = 0.445 s; the height term differs between the two walks.
             EXPECT_DOUBLE_EQ(f.timing.end, 0.6 + 0.55);
             f.act(blow, 0.0);
         },
         {"move2#2 5 6 6 7 to 5 10 6 11 dir -1 t 0.445 h 0 @0", "waits_watch 1 @0"}},
        {"with the cube root four cells take 4^(1/3) x 0.1 s plus the height term",
         [&](kinds_fixture& f) {
             blown(f, 2, 5);
             blow_t blow;
             blow.cell_time = 0.1;
             // 4^(1/3) is about 1.5874, so the move lasts 0.15874 + 0.045 = 0.20374 s.
             blow.cube_root = true;
             f.act(blow, 0.0);
         },
         {"move2#2 5 6 6 7 to 5 10 6 11 dir -1 t 0.20374 h 0 @0", "waits_watch 1 @0"}},
        {"two blown subjects raise end and last by both totals; a pile-up landing at 0 moves at once, "
         "one landing later lands with sb005",
         [&](kinds_fixture& f) {
             // The reference is used again after the second subject is added, to hang the pile-up
             // on the first one.
             subject_t& s = blown(f, 2, 5);
             blown(f, 3, 7);
             // A unit pushed 3 cells from where the push turned: it starts at 0
             // and lands at 0 + 0.15 - 3 x 0.05 = 0.
             s.pileups = std::make_shared<pileup_t>();
             pileup_t& node = *s.pileups;
             node.unit_id = 4;
             node.area = cell(5, 11);
             node.new_area = cell(5, 14);
             node.displacement = std::make_unique<displace_t>();
             node.displacement->via_x = 5, node.displacement->via_y = 11;
             // A second unit behind it, slid 1 cell toward where it turned: starts at
             // 0.15 + 1 and lands at 1.15 + 0.15 - 0.05.
             node.pileups = std::make_shared<pileup_t>();
             pileup_t& next = *node.pileups;
             next.unit_id = 5;
             next.area = cell(5, 15);
             next.new_area = cell(5, 16);
             next.displacement = std::make_unique<displace_t>();
             next.displacement->via_x = 5, next.displacement->via_y = 16;
             blow_t blow;
             blow.cell_time = 1.0;
             f.emit(blow, 0.0);
             // emit stores the landing time in the pile-up node itself, and act reads it from
             // there later.
             EXPECT_DOUBLE_EQ(next.blow_landing, 1.25);
             // The first subject counts with its pile-up chain, 0.15 + 1.15 = 1.3, and the second,
             // which hits nobody, with its flight, 4 x 1.0 + 0.15 = 4.15. Together they move end
             // from 0.6 to 6.05 and last from 0.9 to 6.35.
             EXPECT_DOUBLE_EQ(f.timing.end, 0.6 + (0.15 + 1.15) + (4.0 + 0.15));
             EXPECT_DOUBLE_EQ(f.timing.last, 0.9 + (0.15 + 1.15) + (4.0 + 0.15));
             // Changed only after emit, so the stored landings stay: the moves shrink to the 0.045
             // s height term, yet unit 5 still waits 1.25 s and lands with its sound at frame 75.
             blow.cell_time = 0.0;  // short moves, for a short trace
             f.act(blow, 0.0);
         },
         {"move2#2 5 6 6 7 to 5 10 6 11 dir -1 t 0.045 h 0 @0", "move2#4 5 11 6 12 to 5 14 6 15 dir -1 t 0.045 h 0 @0",
          "wait_time 1.25 @0", "se sb005 1 @75", "move2#5 5 15 6 16 to 5 16 6 17 dir -1 t 0.045 h 0 @75",
          "waits_watch 3 @0", "move2#3 7 6 8 7 to 7 10 8 11 dir -1 t 0.045 h 0 @0", "waits_watch 1 @0"}},
        {"warp mode 0 pushes nothing",
         [](kinds_fixture& f) {
             // A subject hit twice is present, so the empty trace comes from the mode and not from
             // an empty list.
             f.subject(2, cell(5, 6), 2);
             f.act(warp_t{}, 0.0);
         },
         {}},
        {"a fall with the defaults drops from 60, sinks 1.0 s, flashes 0.05 s later and steps back 1.0 over 0.5 s",
         [](kinds_fixture& f) {
             // The user drops onto the target's cell and ends on its own. The sink starts at frame
             // 1 and takes 60 frames, the wait at 61 takes 3, so the flash and the step back start
             // at 64; 0.5 s later, at 94, a last flash plays at (5, 5).
             f.action.target_area = cell(8, 5);
             f.act(fall_t{}, 0.0);
         },
         {"drop_position#1 8,5 h 60 @0", "subside#1 1 @1", "wait_time 0.05 @61", "play_singly 41 from 8 5 9 6 to 1 @64",
          "play_singly 40 from 8 5 9 6 to 1 @64", "wait_time 0 @64", "stepback#1 5,5 dir 2 d 1 t 0.5 @64",
          "play_singly 41 from 5 5 6 6 to 1 @94"}},
    });
}

TEST_F(kinds_fixture, SoundVoiceAndMusicParts) {
    run_rows(*this, {
        {"an empty sound is pushed with its empty name",
         [](kinds_fixture& f) { f.act(se_t{}, 0.0); },
         {"se  1 @0"}},
        {"the guard sound without multi-hit subjects plays the part's own",
         [](kinds_fixture& f) {
             se_t se;
             se.sound = string_t("sw001");
             se.volume = 0.5f;
             // multi_hit is empty here, so there is no one to guard and the part's own name and
             // volume are used.
             se.guard_sound = true;
             f.act(se, 0.0);
         },
         {"se sw001 0.5 @0"}},
        {"a subject hit three times switches to the enemy's guard sound",
         [](kinds_fixture& f) {
             // The same part as in the row before apart from its volume; the three hits alone
             // replace sw001 by the guard sound.
             f.subject(2, cell(5, 6), 3);
             se_t se;
             se.sound = string_t("sw001");
             se.guard_sound = true;
             f.act(se, 0.0);
         },
         {"se ef073 1 @0"}},
        {"a voice nobody matches is still made; a silenced speaker says nothing",
         [](kinds_fixture& f) {
             voice_t voice;
             // No unit of the action has id 77. The node is made all the same, with nothing after
             // "to" in its arguments.
             voice.speaker = 77;
             voice.kind = 4;
             f.act(voice, 0.0);
             // The second voice uses the defaults and leaves no line, so the single trace line
             // belongs to the call before it.
             f.action.user.silenced = true;
             f.act(voice_t{}, 0.0);
         },
         {"speak_callback 77:4 to @0"}},
        {"music modes 0 and 3 push nothing, 1 and 2 give 0 and 1",
         [](kinds_fixture& f) {
             // The four modes are played in one row, so the two trace lines also show that 0 and 3
             // add nothing between or after them.
             for (const int32_t mode : {0, 1, 2, 3}) {
                 resume_music_t music;
                 music.mode = mode;
                 f.act(music, 0.0);
             }
         },
         {"resume_music 0 @0", "resume_music 1 @0"}},
    });
}

TEST_F(kinds_fixture, EffectParts) {
    // Set once before the rows, since clearing between rows leaves the screen's effect times
    // alone. The second value becomes the contact and the fourth end and last; the third is the
    // release time, whose sign changes how it is used.
    screen.effect_times[7] = {0.0, 0.2, 0.3, 1.5};
    screen.effect_times[8] = {0.0, 0.2, -0.3, 0.1};
    run_rows(*this, {
        {"an effect that sets no timing leaves the anchors",
         [](kinds_fixture& f) {
             effect_t effect;
             effect.effect = 7;
             effect.sets_timing = false;
             // Such an effect reports that it needs no emit, and calling emit anyway must still
             // leave contact and release as they were.
             EXPECT_FALSE(effect.needs_emit());
             f.emit(effect, 0.0);
             EXPECT_EQ(f.timing.contact, 0.3);
             EXPECT_EQ(f.timing.release, 0.5);
         },
         {}},
        {"at t = 0 a release time of 0.3 gives 0.8 and one of -0.3 gives 0.3",
         [](kinds_fixture& f) {
             effect_t effect;
             effect.effect = 7;
             f.emit(effect, 0.0);
             EXPECT_DOUBLE_EQ(f.timing.contact, 0.2);
             EXPECT_DOUBLE_EQ(f.timing.release, 0.8);
             EXPECT_DOUBLE_EQ(f.timing.end, 1.5);
             EXPECT_DOUBLE_EQ(f.timing.last, 1.5);
             // This emit starts from the anchors the first one left, release 0.8. The result 0.3
             // is the bare size of -0.3; adding it to the old release would have given 0.5.
             effect.effect = 8;
             f.emit(effect, 0.0);
             EXPECT_DOUBLE_EQ(f.timing.release, 0.3);
         },
         {}},
        {"the target list plays once at the user with the multi-hit centres",
         [](kinds_fixture& f) {
             // A two-cell square at (5, 6) has its centre at (5.5, 6.5), while a single cell's
             // centre is its own coordinate. The other subject is hit once and so is missing from
             // both lists of the trace.
             f.subject(2, cell(5, 6, 2), 2);
             f.subject(3, cell(9, 9));
             effect_t effect;
             effect.effect = 7;
             effect.range = 0x220000F4;
             f.act(effect, 0.0);
         },
         {"effect 7 5 5 6 6 type 100 dir 2 points [5.5,6.5] targets [5.5,6.5] grid 0 @0"}},
        {"every subject's centre, leaving the figure's named point",
         [](kinds_fixture& f) {
             f.subject(2, cell(5, 6), 2);
             f.subject(3, cell(9, 9));
             f.screen.locaters[1] = {1.0f, 2.0f, 3.0f};
             effect_t effect;
             effect.effect = 7;
             // This range fills points with both subjects, 5,6 and 9,9, while targets still holds
             // only the one hit twice.
             effect.range = 0x220000F3;
             // Picks entry 1 of the screen's named points, so the effect starts from 1,2,3.
             effect.from_figure = 1;
             f.act(effect, 0.0);
             // Index 1 is the subject hit once: acting stores the centre for it too, not just for
             // the multi-hit one.
             EXPECT_TRUE(f.action.subjects[1].centre_cached);
         },
         {"effect 7 5 5 6 6 type 100 dir 2 points [5,6 9,9] targets [5,6] grid 0 origin 1,2,3 @0"}},
        {"a singly of id 0 and an empty valet list push nothing; valets flash together",
         [](kinds_fixture& f) {
             f.act(singly_t{}, 0.0);
             f.act(valets_flash_t{}, 0.0);
             // The list is filled only after the first flash was tried, so the two trace lines
             // come from the last call alone.
             f.action.valets = {6, 7};
             f.act(valets_flash_t{}, 0.0);
         },
         {"flash#6 11 @0", "flash#7 11 @0"}},
    });
}

TEST_F(kinds_fixture, FigureAndScreenParts) {
    run_rows(*this, {
        {"negative in and out times are fractions of the length",
         [](kinds_fixture& f) {
             scale_t scale;
             // Both times become 0.25 x 1.0 = 0.25 s. The wait beside the first scaling lasts 1.0
             // - 0.25 = 0.75 s, so the return to scale 1 starts at frame 45 and ends exactly with
             // the length.
             scale.scale = 2.0f, scale.length = 1.0, scale.in_time = -0.25, scale.out_time = -0.25;
             scale.select.on_user = 1;
             f.act(scale, 0.0);
         },
         {"scale#1 2 t 0.25 @0", "wait_time 0.75 @0", "scale#1 1 t 0.25 @45"}},
        {"an out time beyond the length waits 0",
         [](kinds_fixture& f) {
             scale_t scale;
             // 0.5 - 0.8 is negative, so the wait is held at 0 and the return starts on frame 1.
             // It keeps its full 0.8 s and so runs past the length.
             scale.scale = 2.0f, scale.length = 0.5, scale.out_time = 0.8;
             scale.select.on_user = 1;
             f.act(scale, 0.0);
         },
         {"scale#1 2 t 0 @0", "wait_time 0 @0", "scale#1 1 t 0.8 @1"}},
        {"an alpha item without selector bits affects the user and every subject",
         [](kinds_fixture& f) {
             f.subject(2, cell(5, 6), 2);
             // The three subjects differ in kind: hit twice, overridden and hit once. None of
             // these states may keep one out of the effect.
             f.subject(3, cell(6, 6)).voice_override = 1;
             f.subject(4, cell(7, 6));
             alpha_t alpha;
             alpha.select = part_selectors(0, true);
             alpha.alpha = 0.5;
             f.act(alpha, 0.0);
         },
         {"alpha#1 0.5 0 0 0 @0", "alpha#2 0.5 0 0 0 @0", "alpha#3 0.5 0 0 0 @0", "alpha#4 0.5 0 0 0 @0"}},
        {"a passive pose 0 pushes nothing; a pose is held for its duration",
         [](kinds_fixture& f) {
             f.act(passive_anime_t{}, 0.0);
             passive_anime_t anime;
             // The held pose, its wait and the callback at frame 30 come from this part; the
             // default one before it left nothing.
             anime.pose = 7, anime.duration = 0.5;
             f.act(anime, 0.0);
         },
         {"set_pose_held#1 7 held @0", "wait_time 0.5 @0", "callback @30"}},
        {"the default darkness is 0.5, lifted after the duration",
         [](kinds_fixture& f) {
             dark_t dark;
             // 0.25 s are 15 frames. The wait starts on frame 1, behind the darkening, so the
             // light returns at 16.
             dark.duration = 0.25;
             f.act(dark, 0.0);
         },
         {"dark 0 0.5 @0", "wait_time 0.25 @1", "dark 0 0 @16"}},
        {"no flagged subject: no camera; a flagged one is regarded",
         [](kinds_fixture& f) {
             f.subject(2, cell(5, 6));
             // The only subject has no flag yet, so this call leaves nothing and the shake heads
             // the trace.
             f.act(end_regard_t{}, 0.0);
             f.act(shake_t{}, 0.0);
             // The flag on the second subject makes the later call choose it over the unflagged
             // first.
             f.subject(3, cell(6, 6)).flags = 1;
             f.act(end_regard_t{}, 0.0);
         },
         {"shake 0.5 t 0.5 @0", "end_regard @0", "regard#3 6 6 7 7 h=7fc00000 @1"}},
    });
}

TEST_F(kinds_fixture, CombineScatterAndItemPopSteps) {
    const auto toss = [](kinds_fixture& f, float height, double fraction, int32_t kind) {
        // Start, flight target and final place are three different cells: the unit flies to (5, 8)
        // but is set down on (5, 9), so the trace tells which field is used where.
        combine_record_t record;
        record.unit = 9;
        record.from_x = 5, record.from_y = 5;
        record.to_x = 5, record.to_y = 8;
        record.place_x = 5, record.place_y = 9;
        record.height = height;
        record.fraction = fraction;
        record.kind = kind;
        // With combine at 0 the opening wait ends at once and the rest starts on frame 1. The
        // flight takes 0.5 s, to frame 31, and a subside of 1.0 s, where there is one, ends at 91.
        f.timing.combine = 0.0;
        f.timing.combine_length = 0.5;
        toss_step(f.screen, f.lines, f.timing, record, 3);
    };
    run_rows(*this, {
        {"a toss without height flies and subsides without arc or scale",
         [&](kinds_fixture& f) { toss(f, 0.0f, 0.0, 0); },
         {"wait_time 0 @0", "move_actor#9 h=3 @1", "actor_effect#9 @1", "callback @1", "fly#9 5 8 t 0.5 @1",
          "subside#9 1 @31", "place_actor_callback#9 5 9 @91", "release_at @91"}},
        {"kind 0 at height 1 with fraction 0.99 lands without subsiding and is placed",
         [&](kinds_fixture& f) { toss(f, 1.0f, 0.99, 0); },
         {"wait_time 0 @0", "move_actor#9 h=3 @1", "actor_effect#9 @1", "callback @1", "hiscale#9 h 1 x 1.5 @1",
          "toss_arc#9 h 1 lift 0 t 0.5 f 0.99 @1", "fly#9 5 8 t 0.5 @1", "place_actor_callback#9 5 9 @31",
          "release_at @31"}},
        {"a scatter entry on the record's point, and one without a target cell, are set down in place",
         [](kinds_fixture& f) {
             scatter_record_t record;
             // The first entry has the same cell as this point, so there is no distance to fly and
             // no toss is made.
             record.x = 4.0f, record.y = 4.0f;
             record.entries.push_back({});
             record.entries.back().unit = 6, record.entries.back().x = 4, record.entries.back().y = 4;
             record.entries.push_back({});
             // Kind 1 ends differently from the default kind: after the same 1.0 s subside it
             // plays another sound and the actor is erased.
             record.entries.back().unit = 7, record.entries.back().kind = 1;
             // 0x80000000 in both coordinates stands for no target cell; cell 0 could not, being a
             // real place.
             record.entries.back().x = static_cast<int32_t>(0x80000000u);
             record.entries.back().y = static_cast<int32_t>(0x80000000u);
             f.timing.combine = 0.0;
             scatter_step(f.screen, f.lines, f.timing, record, 3);
         },
         {"wait_time 0 @0", "actor_effect#6 @1", "callback @1", "move_actor#6 h=3 @1", "subside#6 1 @1",
          "se sc033 1 @61", "release_at @61", "actor_effect#7 @1", "callback @1", "move_actor#7 h=3 @1",
          "subside#7 1 @1", "se ef093 1 @61", "erase_actor#7 0 @61", "release_at @61"}},
        {"three item pops from 0.2 s pop at 0.2, 0.7 and 1.2 s",
         [](kinds_fixture& f) { item_pop_step(f.screen, f.lines, {11, 12, 13}, cell(5, 5), false); },
         {"wait_time 0.2 @0", "wait_time 0 @12", "item_pop 11 at 5 5 shape 1 @12", "wait_time 0.5 @12",
          "item_pop 12 at 5 5 shape 1 @42", "wait_time 1 @12", "item_pop 13 at 5 5 shape 1 @72"}},
        {"a merge without placement erases both units right after contact + 1/60 s",
         [](kinds_fixture& f) {
             combine_t merge;
             // No placement is given, so both units are removed. Contact is frame 18, and the
             // extra 1/60 s moves the erasing to 19.
             merge.unit_a = 2, merge.unit_b = 3, merge.dir_1 = 1, merge.dir_2 = 5;
             // Run through the base type, as a list of suborders would run it.
             static_cast<suborder_t&>(merge).run(f.screen, f.lines, f.timing);
         },
         {"puppet_motion#2 COMBINE t=0 @0", "turn#2 1 0 0 @0", "wait_time -0.233333 @1", "turn#2 5 0 0 @1",
          "wait_time 0.1 @0", "dynamic#2 0 dir 1 5 with 3 0 t 0.2 0 @6", "wait_time 0.3 @0", "wait_time 0.0166667 @18",
          "erase_actor#2 0 @19", "erase_actor#3 0 @19"}},
    });
}

TEST(hiscale_factor, GrowsWithTheFlightsAngleAndIsPlainWithoutCells) {
    // A flight along x gives 1.125 and one along y 1.5. The diagonal, 45 of 90 degrees, lies
    // halfway: 1.125 + 0.375 / 2 = 1.3125. A coordinate that is not a number falls back to 1.125.
    EXPECT_FLOAT_EQ(hiscale_factor(0, 0, 4, 0), 1.125f);
    EXPECT_FLOAT_EQ(hiscale_factor(0, 0, 0, -4), 1.5f);
    EXPECT_FLOAT_EQ(hiscale_factor(0, 0, 3, 3), 1.3125f);
    EXPECT_FLOAT_EQ(hiscale_factor(0, 0, std::nanf(""), 3), 1.125f);
}

TEST_F(kinds_fixture, ScatterTossesAFarEntryWithSeededDraws) {
    // The seed source is shared beyond this test. It is set again before the second scatter, so
    // that both draw the same numbers, and dropped afterwards so that later tests do not inherit
    // it.
    set_seed_source(1234u);
    scatter_record_t record;
    record.x = 4.0f, record.y = 4.0f;
    record.entries.push_back({});
    // The offset from (4, 4) is (3, 4), so the distance is 5 and the entry is far enough to be
    // tossed.
    record.entries.back().unit = 6, record.entries.back().x = 7, record.entries.back().y = 8;  // d = 5
    scatter_step(screen, lines, timing, record, 3);
    std::string first;
    // Arguments are noted when a node is made, so they can be read without running the screen.
    for (const auto& r : screen.records)
        if (r.op == "toss_arc") first = r.args;
    // Without this the second scatter's nodes would be added to the first's, and the count of one
    // toss below would fail.
    screen.records.clear();
    set_seed_source(1234u);
    scatter_step(screen, lines, timing, record, 3);
    set_seed_source(std::nullopt);
    ASSERT_EQ(screen.of("toss_arc").size(), 1u);
    EXPECT_EQ(screen.of("toss_arc")[0].args, first) << "the same seed scatters alike";
    // Height 2 x 5^0.8 + U(1, 5) lies within [8.25, 12.25]; the time, U(0, 0.2) + U(0.1, 0.3) x 5^0.8,
    // within [0.362, 1.288].
    float height = 0.0f;
    double seconds = 0.0;
    // Both conversions must succeed before the ranges mean anything; the text between the numbers
    // has to match as well.
    ASSERT_EQ(std::sscanf(first.c_str(), "h %f lift 0 t %lf", &height, &seconds), 2) << first;
    // 5^0.8 is about 3.624, so the height lies between 7.248 + 1 and 7.248 + 5. The limits are a
    // little wider because the number was rounded when it was printed.
    EXPECT_GE(height, 8.24f);
    EXPECT_LE(height, 12.25f);
    EXPECT_GE(seconds, 0.36);
    EXPECT_LE(seconds, 1.29);
    EXPECT_EQ(screen.of("drop_position").at(0).args, "4,4 h 5");
    // Only the target cell is compared, since the flight time behind it is drawn at random.
    EXPECT_EQ(screen.of("fly").at(0).args.substr(0, 4), "7 8 ");
}

}  // namespace motion_kinds_test
