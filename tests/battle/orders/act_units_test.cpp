// The act units' reactions and voices, read from the recording screen's
// records and start frames (1 frame = 1/60 s).
#include "battle/orders/act_records.h"
#include "battle/orders/act_units.h"
#include "engine/xorshift.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace act_units_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// Each test gets a fresh screen, two lines, fixed moments and an action whose skill bytes are all
// 0. Tests steer the code by writing single bytes into the two arrays.
struct units_fixture : ::testing::Test {
    recording_screen screen;
    chain_t lines;
    timing_t timing;
    action_t action{nullptr};
    std::array<uint8_t, 88> skill_bytes{};
    std::array<uint8_t, 76> voiced_info{};

    units_fixture() {
        lines.a = {&screen, screen.sub, {}};
        lines.b = {&screen, screen.main, {}};
        timing.start = 0.1;
        timing.contact = 0.3;
        timing.follow = 0.5;
        timing.release = 0.6;
        timing.end = 0.8;
        timing.last = 1.0;
        // The skill record reads skill_bytes in place: tests write bytes after this line and the
        // action sees them. The array must therefore live as long as the action is used.
        action.skill = info::skillinf_t(skill_bytes.data());
        // Marks the unit type as one that has voices; the voice cue test clears this byte at its
        // end to make the type mute.
        voiced_info[70] = 0x20;
    }
    // Returns copies, so a list fetched before screen.run() keeps its old frames. Fetch it again
    // to read start frames.
    std::vector<recording_screen::record_t> of(const std::string& op) const { return screen.of(op); }
    // Old and new place are equal, so a target stands still unless a test gives it a displacement.
    // Voice records print the type id in decimal: unit 7 has 0x01000007, shown as 16777223.
    subject_t target(uint32_t id, uint32_t flags = 0) {
        subject_t s;
        s.unit_id = id;
        s.type_id = static_cast<int32_t>(0x01000000 + id);
        s.flags = flags;
        s.area = s.new_area = {4, 5, 5, 6};
        return s;
    }
};

TEST_F(units_fixture, TheReactionTimeFollowsTheSkillBits) {
    // The rows with two bits fix the precedence: 0x20 wins over 0x40, and 0x40 over 0x80. The low
    // five bits change nothing, as 0x1F shows.
    const struct {
        uint8_t bits;
        double offset;
    } cases[] = {{0, 0.0}, {0x20, 0.4}, {0x60, 0.4}, {0x40, 0.2}, {0xC0, 0.2}, {0x80, 0.1}, {0x1F, 0.0}};
    for (const auto& c : cases) {
        skill_bytes[0x53] = c.bits;
        EXPECT_DOUBLE_EQ(reaction_offset(timing, action), c.offset) << int(c.bits);
    }
}

TEST_F(units_fixture, AUnitShowsItsChangeAtItsPlaceAndMovesTheLaneBehindAWait) {
    unit_t quiet;
    // show_change moves the lane it is given, so the test passes a copy and screen.main stays as
    // it is for comparison.
    push_target_t lane = screen.main;
    EXPECT_FALSE(quiet.show_change(screen, lane, action, 0.0));
    EXPECT_EQ(lane, screen.main);
    EXPECT_TRUE(screen.records.empty());

    unit_t hurt;
    hurt.unit_id = 3;
    hurt.flags = 1;
    hurt.area = {1, 1, 2, 2};
    hurt.new_area = {2, 1, 3, 2};
    hurt.hp = std::make_shared<hp_ex>();
    hurt.hp->change = -12;
    skill_bytes[28] = 2;  // a hostile action kind
    EXPECT_TRUE(hurt.show_change(screen, lane, action, 0.0));
    EXPECT_NE(lane, screen.main);
    ASSERT_EQ(of("hp_change_popup").size(), 1u);
    // Both rectangles are the new place, because bit 0 of byte 0x51 is still clear.
    EXPECT_EQ(of("hp_change_popup")[0].args, "2 1 3 2 from 2 1 3 2 -12 harm");
    EXPECT_EQ(of("set_hud_hp").size(), 1u) << "the player's gauge";

    // Bit 0 of byte 0x51: the rectangle before; the show-at-user byte: the user's.
    skill_bytes[0x51] = 1;
    action.user.area_before = {9, 9, 10, 10};
    action.show_at_user = 1;
    // This unit is given no rectangle, so the 9 9 10 10 in its record can only come from the user.
    unit_t amount_only;
    amount_only.amount = 5;
    // Passing the lane that the first call moved is what puts this popup behind the first one
    // instead of beside it.
    EXPECT_TRUE(amount_only.show_change(screen, lane, action, 0.0));
    EXPECT_EQ(of("hp_change_popup")[1].args, "9 9 10 10 from 9 9 10 10 5") << "the amount alone, 0.4 s on";

    ASSERT_TRUE(screen.run());
    const auto shown = of("hp_change_popup");
    EXPECT_EQ(shown[1].frame - shown[0].frame, 1 + 24 + 24) << "behind the first's wait and its own 0.4 s";
}

TEST_F(units_fixture, DisplacementsStartBackAgainstThePushAndAfterTheirDelay) {
    subject_t moved = target(7);
    moved.displacement = std::make_unique<displace_t>();
    moved.displacement->unit_id = 7;
    // With equal rectangles the unit did not move, and the direction decides the start: 2 takes
    // one from both x values, {4, 5, 5, 6} to {3, 5, 4, 6}, while 9 shifts nothing.
    moved.displacement->before = moved.displacement->after = {4, 5, 5, 6};
    moved.displacement->dir = 2;
    EXPECT_EQ(displace_start(*moved.displacement), (rect_t{3, 5, 4, 6})) << "one cell left of where it stands";
    moved.displacement->dir = 9;
    EXPECT_EQ(displace_start(*moved.displacement), (rect_t{4, 5, 5, 6}));
    moved.displacement->dir = 2;
    // The direction is still 2 here, so the check shows that a real move overrides it.
    moved.displacement->after = {6, 5, 7, 6};
    EXPECT_EQ(displace_start(*moved.displacement), (rect_t{6, 5, 7, 6})) << "a unit that moved starts where it ended";

    // Own displacements: delay 0 -> 0.05 s, -0.1 -> 1/60 s.
    displace_t own;
    own.unit_id = 7;
    // The last argument marks a displacement of the unit itself. That adds 0.05 s and keeps the
    // wait at one frame or more: 0 gives 0.05, and -0.1 gives 1/60 instead of -0.05.
    show_displace(screen, screen, screen.main, own, own.after, 0.0, true);
    show_displace(screen, screen, screen.main, own, own.after, -0.1, true);
    show_displace(screen, screen, screen.main, own, own.after, -0.1, false);
    ASSERT_TRUE(screen.run());
    const auto waits = of("wait_time");
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].args, "0.05");
    EXPECT_EQ(waits[1].args, "0.0166667");
    const auto shown = of("hp_change_popup");
    ASSERT_EQ(shown.size(), 3u);
    // The three popups hang side by side on the main container, so each frame is that popup's own
    // wait: 0.05 s is 3 frames, 1/60 s is 1.
    EXPECT_EQ(shown[0].frame, 3);
    EXPECT_EQ(shown[1].frame, 1);
    EXPECT_EQ(shown[2].frame, 0) << "another unit's record without delay goes straight on the lane";
}

TEST_F(units_fixture, ASubjectShowsItsMoveThePileUpAndItsChange) {
    subject_t hit = target(7);
    hit.displacement = std::make_unique<displace_t>();
    hit.displacement->unit_id = 7;
    hit.displacement->before = {4, 5, 5, 6};
    hit.displacement->after = {5, 5, 6, 6};
    // The pile-up: unit 8 is knocked from x 6 to x 7. It is reached through the subject's pileups,
    // so it needs no show_change call of its own.
    auto node = std::make_shared<pileup_t>();
    node->crash_time = 0.2;
    node->crash = std::make_unique<displace_t>();
    node->crash->unit_id = 8;
    node->crash->before = {6, 5, 7, 6};
    node->crash->after = {7, 5, 8, 6};
    node->crash->crash_link = node;
    hit.pileups = node;
    push_target_t lane = screen.main;
    // False goes with an unmoved lane: the two popups are pushed beside it, behind waits of their
    // own.
    EXPECT_FALSE(hit.show_change(screen, lane, action, 0.1)) << "no HP change of its own";
    EXPECT_EQ(lane, screen.main);
    ASSERT_TRUE(screen.run());
    const auto shown = of("hp_change_popup");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].unit, 7u);
    EXPECT_EQ(shown[0].frame, 9) << "0.1 + 0.05";
    // The subject moved, so its popup starts from where it ended; the crashed unit below starts
    // from its place before the crash.
    EXPECT_EQ(shown[0].args, "5 5 6 6 from 5 5 6 6 0 harm");
    EXPECT_EQ(shown[1].unit, 8u);
    // 0.2 + 0.1 = 0.3 s, or 18 frames, without the 0.05 s added to the subject's own move.
    EXPECT_EQ(shown[1].frame, 18) << "its crash time plus the offset";
    EXPECT_EQ(shown[1].args, "7 5 8 6 from 6 5 7 6 0 harm");
    // A move without an HP change leaves the moved units' gauges as they are:
    // an enemy pushed at 37 HP still reads 37, not 0.
    EXPECT_TRUE(of("set_footer_hp").empty());
    EXPECT_TRUE(of("set_hud_hp").empty());
}

TEST_F(units_fixture, ASilentSubjectGetsAMissPopupAndItsHitVoice) {
    action.user.flags = 1;  // the player acts
    const struct {
        int32_t result_kind;
        int32_t height;
    } heights[] = {{0, 5}, {1, 4}, {7, 4}, {3, 2}, {5, 2}, {4, 1}, {2, 3}, {6, 3}, {-1, 3}};
    // The kinds 2, 6 and -1 share height 3, so even a negative kind still gets its popup.
    for (const auto& h : heights) {
        subject_t enemy = target(7, 0x100);
        enemy.result_kind = h.result_kind;
        EXPECT_FALSE(enemy.act(screen, lines, timing, action));
        // The screen keeps the records of earlier rows, so the newest popup is the one that
        // belongs to this row.
        EXPECT_EQ(of("subject_effect_place").back().args, "4 5 5 6 h=" + std::to_string(h.height));
    }
    EXPECT_EQ(of("speak_voices").size(), 9u);
    EXPECT_EQ(of("speak_voices")[0].args, "16777223:14 to");

    // The same side stays quiet; an override speaks with its own speaker; silenced units never.
    subject_t ally = target(8, 2);
    EXPECT_FALSE(ally.act(screen, lines, timing, action));
    EXPECT_EQ(of("speak_voices").size(), 9u);
    // The byte stays set until the last check, so the mute subject below is quiet in spite of it.
    action.forced_voice = 1;
    // 0x01000099 prints as 16777369; the subject's own type would print 16777224.
    ally.voice_override = 0x01000099;
    ally.speakers = {1, 8};
    EXPECT_FALSE(ally.act(screen, lines, timing, action));
    EXPECT_EQ(of("speak_voices").back().args, "16777369:14 to 1 8");
    subject_t mute = target(9, 0x100);
    mute.silenced = true;
    EXPECT_FALSE(mute.act(screen, lines, timing, action));
    EXPECT_EQ(of("speak_voices").size(), 10u);

    // No reaction: no popup, and a voice only with the forced-voice byte.
    const size_t popups = of("subject_effect_place").size();
    subject_t still = target(10, 0x100);
    still.no_reaction = true;
    EXPECT_FALSE(still.act(screen, lines, timing, action));
    EXPECT_EQ(of("speak_voices").size(), 11u);
    // Only this byte changes between the two calls, so the count staying at 11 shows that the
    // voice before came from it.
    action.forced_voice = 0;
    EXPECT_FALSE(still.act(screen, lines, timing, action));
    EXPECT_EQ(of("speak_voices").size(), 11u);
    EXPECT_EQ(of("subject_effect_place").size(), popups);

    ASSERT_TRUE(screen.run());
    EXPECT_EQ(of("speak_voices")[0].frame, 18) << "at contact";
    EXPECT_EQ(of("subject_effect_place")[0].frame, 30) << "at follow";
}

TEST_F(units_fixture, HitsAndGaugesMakeASubjectSpeak) {
    action.user.flags = 1;
    subject_t twice = target(7, 0x100);
    twice.hit_count = 2;
    EXPECT_TRUE(twice.act(screen, lines, timing, action)) << "hit twice: not silent";
    EXPECT_TRUE(of("subject_effect_place").empty());
    EXPECT_TRUE(of("speak_voices").empty());

    // A changed gauge is enough for act() to return true, but the display is updated only for a
    // unit with bit 0 in its flags.
    subject_t dp_only = target(8, 0x100);  // no bit 0 in its flags
    dp_only.gauges = std::make_unique<gauge_record_t>();
    dp_only.gauges->blocks[2].before = 3;
    dp_only.gauges->blocks[2].after = 9;
    EXPECT_TRUE(dp_only.act(screen, lines, timing, action));
    EXPECT_TRUE(of("set_dp").empty());

    subject_t player = target(1, 1);
    player.gauges = std::make_unique<gauge_record_t>();
    // The numbers are before, after, maximum and change: 10 - 6 = 4 of 20 gives "4/20". Block 0
    // feeds set_mp, block 1 show_tp_change and block 2 set_dp, which records the new value alone.
    player.gauges->blocks[0] = {10, 4, 20, -6};
    player.gauges->blocks[1] = {50, 45, 100, -5};
    player.gauges->blocks[2] = {0, 2, 0, 2};
    EXPECT_TRUE(player.act(screen, lines, timing, action));
    ASSERT_EQ(of("set_mp").size(), 1u);
    EXPECT_EQ(of("set_mp")[0].args, "4/20 silent");
    EXPECT_EQ(of("show_tp_change")[0].args, "45/100 0");
    EXPECT_EQ(of("set_dp")[0].args, "2");
}

TEST_F(units_fixture, TheVoiceCueChoosesTogglesAndSpeaks) {
    // The context refers to the action instead of copying it: cue_flags is set further down and
    // still reaches the cue.
    voice_context_t context{screen, lines, action, timing};
    pre_unit_t unit;
    unit.type_id = 0x01000005;
    unit.info = info::unitinf_t(voiced_info.data());

    unit.voices = {17, 16, 15, 15};
    // The cue rewrites the unit's list in place, leaving the one voice it spoke.
    unit_voice_cue(context, unit, 0.0);
    EXPECT_EQ(unit.voices, (std::vector<int32_t>{15}));
    ASSERT_EQ(of("speak_voice_list").size(), 1u);
    EXPECT_EQ(of("speak_voice_list")[0].args, "16777221:15 to");

    unit.voices.clear();
    // A candidate of 0 is not drawn, so alone it leaves the unit without a voice.
    unit.voice_candidates = {0};
    unit_voice_cue(context, unit, 0.0);
    EXPECT_TRUE(unit.voices.empty());
    // If zeros took part in the draw, a single pass would still give 7 one time in 3; five in a
    // row would be 1 in 243. Clearing the voices makes each pass draw anew.
    for (int i = 0; i < 5; ++i) {
        unit.voices.clear();
        unit.voice_candidates = {0, 0, 7};
        unit_voice_cue(context, unit, 0.0);
        EXPECT_EQ(unit.voices, (std::vector<int32_t>{7}));
    }
    // Two candidates: each draw takes the generator's next value modulo two.
    xor128_engine copy = xor128_global();
    // The copy was taken before the call and advances on its own, so its next value is the one the
    // cue draws from the global generator.
    unit.voices.clear();
    unit.voice_candidates = {9, 3};
    unit_voice_cue(context, unit, 0.0);
    // An odd value gives 9 and an even one 3, so the draw does not index the candidates in the
    // order assigned, where 0 would give 9.
    EXPECT_EQ(unit.voices, (std::vector<int32_t>{copy.next() % 2 ? 9 : 3}));

    // The cue flags speak 12 at contact + offset and 34 at last, each alone.
    const size_t before = of("speak_voice_list").size();
    action.cue_flags = 3;
    unit.voices = {34, 12, 20};
    // 12 is due at 0.3 + 0.2 = 0.5 s, frame 30, and 34 at 1.0 s, frame 60. Both leave the list,
    // and 20 stays as the unit's ordinary voice.
    unit_voice_cue(context, unit, 0.2);
    EXPECT_EQ(unit.voices, (std::vector<int32_t>{20}));
    const auto spoken = of("speak_voice_list");
    ASSERT_EQ(spoken.size(), before + 3);
    // Records stand in the order of the pushes, 12, 34, 20, and not in the order they are heard,
    // which is 12, 20, 34.
    EXPECT_EQ(spoken[before].args, "16777221:12 to");
    EXPECT_EQ(spoken[before + 1].args, "16777221:34 to");
    EXPECT_EQ(spoken[before + 2].args, "16777221:20 to");
    ASSERT_TRUE(screen.run());
    const auto played = of("speak_voice_list");
    EXPECT_EQ(played[before].frame, 30);
    EXPECT_EQ(played[before + 1].frame, 60);
    EXPECT_EQ(played[before + 2].frame, 48);

    // Silenced units and unit types without voices say nothing.
    const size_t total = played.size();
    unit.voices = {5};
    unit.silenced = true;
    unit_voice_cue(context, unit, 0.0);
    // Silence is taken back first, so that only the cleared type byte can stop the second call.
    // Neither call touches the unit's list.
    unit.silenced = false;
    voiced_info[70] = 0;
    unit_voice_cue(context, unit, 0.0);
    EXPECT_EQ(of("speak_voice_list").size(), total);
    EXPECT_EQ(unit.voices, (std::vector<int32_t>{5}));
}

}  // namespace
