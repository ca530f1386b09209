/*
 * Checks how an act's motion times are found and adjusted, and how a skill's bytes choose the
 * flourish. Times are looked up through a figure source, here a fake that logs each question, and
 * fall back to zeros. The timing tests turn such values into a timing_t with initial_timing() and
 * then let the combine stretch, the release clamp or the settle step change it in place. Most
 * comparisons are exact, so reordering the floating-point sums in the tested code can break them.
 */
#include "battle/orders/act_motion.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::battle::act {
namespace {

// Stands in for the screen and the motion table. A missing key answers nullopt, which is what
// makes motion_times() go on to its next source, and the log shows whether a source was asked at
// all.
struct fake_figures final : figure_times_i {
    std::map<uint32_t, motion_values_t> on_screen;  // by unit id
    std::map<int32_t, motion_values_t> table;       // by figure id
    std::vector<std::string> asked;

    std::optional<motion_values_t> actor_motion(uint32_t unit_id, const string_t& motion) override {
        asked.push_back("actor " + std::to_string(unit_id) + " " + motion.str());
        auto it = on_screen.find(unit_id);
        if (it == on_screen.end()) return std::nullopt;
        return it->second;
    }
    std::optional<motion_values_t> table_motion(int32_t figure_id, const string_t& motion) override {
        asked.push_back("table " + std::to_string(figure_id) + " " + motion.str());
        auto it = table.find(figure_id);
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
};

// Builds a zeroed unit record with the id at byte 0 and the figure id at byte 8, lowest byte
// first: 0x21000005 is stored as 05 00 00 21. The casts to unsigned keep the shifts free of sign
// extension.
std::array<uint8_t, info::unitinf_t::size> record(int32_t id, int32_t figure) {
    std::array<uint8_t, info::unitinf_t::size> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * i));
        bytes[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(figure) >> (8 * i));
    }
    return bytes;
}

TEST(act_motion, TimesComeFromTheFigureThenTheTableThenNothing) {
    const motion_values_t screen{{0.1, 0.4, 0.5, 0.9}, true};
    const motion_values_t table{{0.2, 0.3, 0.3, 0.6}, false};
    fake_figures figures;
    figures.on_screen[7] = screen;
    figures.table[0x21000005] = table;  // the record's own id
    figures.table[0x21000100] = table;

    // The table has no row for this record's figure id 0x21ffffff, so its times must come from the
    // row under its own id. The second record is the reverse case, found under its figure id, and
    // the third has a row under neither.
    const auto own = record(0x21000005, 0x21ffffff);
    const auto other = record(0x21000006, 0x21000100);
    const auto missing = record(0x21000007, 0x21000200);
    pre_unit_t actor;
    actor.unit_id = 7;
    actor.info = info::unitinf_t(own.data());
    // Unit 7 has a figure on screen and a row in the table as well, and the screen's times win.
    EXPECT_EQ(motion_times(figures, actor, string_t("ATTACK0"), false), screen);

    actor.unit_id = 8;  // no figure on screen
    EXPECT_EQ(motion_times(figures, actor, string_t("ATTACK0"), false), table);
    actor.info = info::unitinf_t(other.data());
    EXPECT_EQ(motion_times(figures, actor, string_t("ATTACK0"), false), table);
    actor.info = info::unitinf_t(missing.data());
    EXPECT_EQ(motion_times(figures, actor, string_t("ATTACK0"), false), motion_values_t{});
    // Without a record there is no id to look up in the table, so the result is the default, not
    // an error.
    actor.info = info::unitinf_t();
    EXPECT_EQ(motion_times(figures, actor, string_t("ATTACK0"), false), motion_values_t{});
    EXPECT_EQ(figures.asked.size(), 8u);  // every lookup but the record-less one asks the table

    // The wait motion and a missing name ask nobody.
    figures.asked.clear();
    // Unit 7 does have a figure on screen, so an empty log proves that the wait flag and the empty
    // name are tested before any lookup.
    actor.unit_id = 7;
    EXPECT_EQ(motion_times(figures, actor, string_t("WAIT"), true), motion_values_t{});
    EXPECT_EQ(motion_times(figures, actor, string_t(), false), motion_values_t{});
    EXPECT_TRUE(figures.asked.empty());
}

TEST(act_motion, TheInitialTimingFollowsTheLaterOfContactAndRelease) {
    const timing_t early = initial_timing({{0.1, 0.4, 0.3, 0.9}, false});
    EXPECT_EQ(early.start, 0.1);
    EXPECT_EQ(early.contact, 0.4);
    EXPECT_EQ(early.release, 0.3);
    EXPECT_EQ(early.end, 0.9);
    EXPECT_EQ(early.last, 0.9);
    // The contact at 0.4 is later than the release at 0.3, so follow takes the contact and the gap
    // stays 0 instead of going negative.
    EXPECT_EQ(early.follow, 0.4);
    EXPECT_EQ(early.gap, 0.0);
    EXPECT_EQ(early.combine, 0.0);

    const timing_t late = initial_timing({{0.0, 0.25, 0.75, 1.0}, false});
    EXPECT_EQ(late.follow, 0.75);
    // The gap is the release minus the contact, 0.75 - 0.25. Both values are exact in binary, so
    // the exact comparison holds.
    EXPECT_EQ(late.gap, 0.5);
}

}  // namespace
}  // namespace dunvel::battle::act

namespace dunvel::battle::act {
namespace {

TEST(act_motion, ACombineWithinOneCellTakesExactlyTheFixedTime) {
    // Within one cell there is nothing to stretch, but zero times an infinite or NaN pace would be
    // NaN. The pace must therefore stay out of the sum here.
    for (float pace : {0.0f, 2.5f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        for (float distance : {0.0f, 0.5f, 1.0f}) {
            timing_t t = initial_timing({{0.25, 0.5, 0.75, 1.0}, false});
            combine_stretch(t, distance, pace);
            EXPECT_EQ(t.combine_length, 0.17) << pace << " " << distance;
            EXPECT_EQ(t.combine, 0.25);
            EXPECT_EQ(t.contact, 0.25 + 0.17);
            EXPECT_EQ(t.settle, 0.25 + 0.17);
            // The new contact at 0.42 is still before the end, so end and last keep their values.
            EXPECT_EQ(t.end, 1.0);
            EXPECT_EQ(t.last, 1.0);
        }
    }
}

TEST(act_motion, ALongCombineCarriesTheEndWithIt) {
    timing_t t = initial_timing({{0.0, 0.0, 0.0, 0.0}, false});
    combine_stretch(t, 9.0f, 0.5f);  // 8^(2/3) = 4
    // The stretch of 4 times the pace 0.5 is 2, plus the fixed 0.17. The power may be off in its
    // last bits, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(t.combine_length, 2.17);
    // The contact at 2.17 has passed the old end at 0, so the end is carried just behind it.
    EXPECT_EQ(t.end, t.contact + DBL_EPSILON);
    EXPECT_EQ(t.last, t.end);
    // Past one second the epsilon falls below the spacing of doubles.
    EXPECT_EQ(t.end, t.contact);
}

TEST(act_motion, TheReleaseIsClampedAndThenFollowsContact) {
    timing_t t = initial_timing({{0.0, 0.5, 2.0, 1.0}, false});
    // With true the release may stay past the end. This call has to come first, because the next
    // one lowers the release to the end at 1.0.
    clamp_release(t, true);
    EXPECT_EQ(t.release, 2.0);
    clamp_release(t, false);
    EXPECT_EQ(t.release, 1.0);

    timing_t zero = initial_timing({});
    settle_timing(zero, false);
    // A release that is not after the contact moves to the next double above it, so the two never
    // coincide even when the whole motion is zero.
    EXPECT_EQ(zero.release, std::nextafter(0.0, 1.0));
    EXPECT_GT(zero.release, zero.contact);
    EXPECT_EQ(zero.follow, zero.release);
    EXPECT_EQ(zero.settle, zero.release);

    timing_t combined = initial_timing({{0.0, 0.5, 0.75, 1.0}, false});
    combined.combine = 0.125;
    settle_timing(combined, true);
    // With the flag set, settle is the time from contact to release added to the combine: 0.25 +
    // 0.125 = 0.375.
    EXPECT_EQ(combined.settle, 0.75 - 0.5 + 0.125);
}

}  // namespace
}  // namespace dunvel::battle::act

namespace dunvel::battle::act {
namespace {

TEST(act_motion, TheFlourishFollowsTheSkillBytes) {
    struct case_t {
        std::vector<std::pair<size_t, uint8_t>> bytes;
        bool combine, flash, counter, silenced;
        flourish_t expected;
    } cases[] = {
        {{}, false, false, false, false, {}},
        {{{0x55, 0x04}}, false, false, false, false, {10, false}},
        {{{0x54, 0x01}, {0x50, 0x80}}, false, false, false, false, {10, false}},
        {{{0x55, 0x01}}, false, false, false, false, {11, false}},
        {{{0x51, 0x10}, {0x50, 0x80}}, false, false, false, false, {11, true}},
        {{{0x51, 0x10}, {0x50, 0x80}}, false, false, false, true, {11, false}},
        {{{0x55, 0x03}}, false, false, false, false, {}},  // bit 0x02 suppresses the call
        {{{0x55, 0x04}, {0x56, 0x08}}, false, false, false, false, {}},
        {{{0x55, 0x04}}, true, false, false, false, {}},
        {{{0x55, 0x04}}, false, true, false, false, {}},
        {{{0x55, 0x04}}, false, false, true, false, {}},
    };
    // The first value becomes 10 or 11 by the skill's bits, and the second is true just for the
    // 0x51/0x50 pair while not silenced. The last four rows start from a skill that gives 10 and
    // cancel it by one more bit, a combine, a flash or a counter.
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::array<uint8_t, info::skillinf_t::size> bytes{};
        for (auto [at, value] : cases[i].bytes) bytes[at] = value;
        const info::skillinf_t skill(bytes.data());
        EXPECT_EQ(choose_flourish(skill, cases[i].combine, cases[i].flash, cases[i].counter, cases[i].silenced),
                  cases[i].expected)
            << i;
    }
    // A skill without a record behind it is accepted and chooses nothing.
    EXPECT_EQ(choose_flourish(info::skillinf_t(), false, false, false, false), flourish_t{});
}

}  // namespace
}  // namespace dunvel::battle::act
