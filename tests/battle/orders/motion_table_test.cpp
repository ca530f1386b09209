/*
 * Checks how a btMotion document becomes the motion table, and how motions are looked up and their
 * times resolved. A test writes the document into a data folder, resets the table and then asks
 * for it, in that order, because the table is read on first use and kept until the next reset.
 * Each entry yields a script whose parts are filed by time base and time in one or more schedules.
 * The tests reach into those schedules and cast the parts to their classes to see what was parsed.
 * The last test reads the packed demo archive instead of a loose file.
 */
#include "battle/orders/motion_table.h"

#include "engine/archive.h"
#include "klib/kdl_node.h"
#include "motion_fixture.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace motion_table_test {

using namespace dunvel::battle::act;
using namespace motiontest;

// The table is shared by the whole process, so it is reset before and after each test; otherwise a
// test would see the motions of the one before.
class MotionTableTest : public ::testing::Test {
protected:
    void SetUp() override { reset_motion_table(); }
    void TearDown() override { reset_motion_table(); }

    // The table read from a loose btMotion of these motions.
    const motion_table_t& load(const std::vector<motion>& motions) {
        // The file has to be in place before the table is next asked for, since that call does the
        // reading. The returned reference shows the shared table, so finish with it before loading
        // again.
        data.write("btMotion", document(motions));
        reset_motion_table();
        return motion_table();
    }
    // For documents that give exactly one entry; the first script is taken, so the motions passed
    // in must yield at least one.
    const motion_script_t& only(const std::vector<motion>& motions) {
        const motion_table_t& table = load(motions);
        EXPECT_EQ(table.size(), 1u);
        return table.begin()->second;
    }

    testsupport::data_folder data;
};

// Adds up the parts over all bases and times, so a test can check where parts went without naming
// their times.
size_t count(const part_schedule_t& schedule) {
    size_t n = 0;
    for (const auto& [base, times] : schedule)
        for (const auto& [time, parts] : times) n += parts.size();
    return n;
}

// The first part by base, then time, or null when the schedule holds none. The schedule still owns
// it, so the pointer must not be kept past a reload.
const part_t* first(const part_schedule_t& schedule) {
    for (const auto& [base, times] : schedule)
        for (const auto& [time, parts] : times)
            if (!parts.empty()) return parts.front().get();
    return nullptr;
}

TEST_F(MotionTableTest, AnEntryParsesIntoItsScript) {
    // The key 587202561 is 0x23000001 in decimal. The entry reads as number, name, then items: a
    // time item (base 0x100, 0.2), a sound (kind 3) and an end marker (0x80).
    const motion_script_t& script =
        only({{"587202561", {{"0", L({I(5), S("attack0"), L({I(0x100), D(0.2)}), L({I(3), S("se001")}),
                                    L({I(0x80)})})}}}});
    EXPECT_EQ(script.number, 5);
    // The motion's name is upper-cased, while the sound's name below keeps its case.
    EXPECT_EQ(script.name.str(), "ATTACK0");
    ASSERT_EQ(count(script.common), 1u);
    const auto& parts = script.common.at(0x100).at(0.2);
    ASSERT_EQ(parts.size(), 1u);
    const auto* se = dynamic_cast<const se_t*>(parts[0].get());
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->sound.str(), "se001");
    EXPECT_EQ(se->volume, 1.0f);
    EXPECT_FALSE(se->guard_sound);
    // The end marker carries no time of its own; it takes the base and time in force where it
    // stands, here 0x100 and 0.2.
    EXPECT_EQ(script.end_base, 0x100u);
    EXPECT_EQ(script.end_time, 0.2);
    EXPECT_EQ(script.end_flags, 0u);
    for (const auto* other : {&script.hooked, &script.overridden, &script.plain, &script.user_moved,
                              &script.user_unmoved})
        EXPECT_TRUE(other->empty());
    EXPECT_EQ(motion_table().begin()->first.id, 587202561u);
    EXPECT_EQ(motion_table().begin()->first.variant, 0u);
}

TEST_F(MotionTableTest, TheNameSlot) {
    // A nil is no name and not used up; a list there is an empty name that
    // takes the item with it; a number is its decimal text.
    const motion_table_t& table = load({{"1",
                                         {{"0", L({N(), L({I(3), S("a")})})},
                                          {"1", L({L({I(3), S("lost")}), L({I(3), S("kept")})})},
                                          {"2", L({I(7), I(42), L({I(3), S("b")})})},
                                          {"3", L({D(1.9), S("x")})}}}});
    // Keys are written id first, then variant, so this is variant 0 of motion 1.
    const motion_script_t& nil_name = table.at({1, 0});
    EXPECT_TRUE(nil_name.name.empty());
    EXPECT_EQ(count(nil_name.common), 1u);
    const motion_script_t& list_name = table.at({1, 1});
    EXPECT_TRUE(list_name.name.empty());
    ASSERT_EQ(count(list_name.common), 1u);
    // first() gives null for an empty schedule, hence the count asserted before it is
    // dereferenced. Casting to a reference throws if the part is of another class.
    EXPECT_EQ(dynamic_cast<const se_t&>(*first(list_name.common)).sound.str(), "kept");
    const motion_script_t& number_name = table.at({1, 2});
    EXPECT_EQ(number_name.number, 7);
    EXPECT_EQ(number_name.name.str(), "42");
    EXPECT_EQ(count(number_name.common), 1u);
    EXPECT_EQ(table.at({1, 3}).number, 1) << "a floating number is cut to an integer";
    EXPECT_EQ(table.at({1, 3}).name.str(), "X");
}

// 0x61 and 0x7A are the codes of a and z. Upper-casing byte by byte would turn them into 0x41 and
// 0x5A and so change the character they end.
TEST_F(MotionTableTest, AShiftJisNameKeepsTrailBytesThatLookLikeSmallLetters) {
    // 0x83 0x61 and 0x81 0x7A are double-byte characters; the ASCII around them is upper-cased.
    const motion_script_t& script = only({{"1", {{"0", L({S("a\x83\x61z\x81\x7A" "b")})}}}});
    // The literal is split before B because a hex escape takes in every hex digit that follows,
    // and B is one.
    EXPECT_EQ(script.name.str(), "A\x83\x61Z\x81\x7A" "B");
    // 0xE0 and 0xFC do lead a pair, so the byte after each is kept and only the q between them
    // changes.
    EXPECT_EQ(dunvel::upper_cp932("\xE0\x7A" "q\xFC\x61").str(), "\xE0\x7A" "Q\xFC\x61");
    EXPECT_EQ(dunvel::upper_cp932("\xA0z\x80y").str(), "\xA0Z\x80Y") << "single-byte kana and 0x80 lead nothing";
}

// With no selector bit a part is common. 0x10000 files it under hooked, 0x4000000 under overridden
// and 0x20000 under plain, and several of them file it several times. The two bits for the user's
// movement count only when none of those three is set, and 0x80000 then wins over 0x100000.
TEST_F(MotionTableTest, SelectorBitsFileParts) {
    const struct {
        uint32_t flags;
        size_t common, hooked, overridden, plain, moved, unmoved;
    } cases[] = {
        {0, 1, 0, 0, 0, 0, 0},
        {0x10000 | 0x4000000, 0, 1, 1, 0, 0, 0},
        {0x20000, 0, 0, 0, 1, 0, 0},
        {0x10000 | 0x20000 | 0x4000000 | 0x80000, 0, 1, 1, 1, 0, 0},
        {0x80000 | 0x100000, 0, 0, 0, 0, 1, 0},
        {0x100000, 0, 0, 0, 0, 0, 1},
        {0x10000 | 0x100000, 0, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // The low byte is the kind, here 2, and the selector bits sit above it in the same
        // integer.
        const motion_script_t& script = only({{"1", {{"0", L({N(), L({I(c.flags | 2)})})}}}});
        EXPECT_EQ(count(script.common), c.common);
        EXPECT_EQ(count(script.hooked), c.hooked);
        EXPECT_EQ(count(script.overridden), c.overridden);
        EXPECT_EQ(count(script.plain), c.plain);
        EXPECT_EQ(count(script.user_moved), c.moved);
        EXPECT_EQ(count(script.user_unmoved), c.unmoved);
        if (c.hooked && c.overridden) {
            // A part filed in two schedules is made twice, not shared between them.
            EXPECT_NE(first(script.hooked), first(script.overridden));
        }
    }
}

TEST_F(MotionTableTest, TimeItemsSetTheBaseAndTimeOfLaterParts) {
    // Kind 3 is repeated after each time item, so the place of each part shows which base and time
    // were in force. The end marker comes last and adds the flag 0x10000.
    const motion_script_t& script =
        only({{"1", {{"0", L({N(), L({I(3)}), L({I(0x600), D(0.5)}), L({I(3)}), L({I(0x100)}), L({I(3)}),
                              L({I(0x400), S("0.25")}), L({I(3)}), L({I(0x800), S("late")}), L({I(3)}),
                              L({I(0x10000 | 0x80)})})}}}});
    EXPECT_EQ(script.common.at(0x100).at(0.0).size(), 2u) << "the start of an entry and a time item without a time";
    EXPECT_EQ(script.common.at(0x600).at(0.5).size(), 1u);
    EXPECT_EQ(script.common.at(0x400).at(0.25).size(), 1u) << "a text that reads as a number";
    EXPECT_EQ(script.common.at(0x800).at(0.0).size(), 1u) << "an unreadable time is 0";
    // The marker takes over the last time item, 0x800 with its unreadable time as 0, and its flag
    // is stored without the 0x80 that marks it.
    EXPECT_EQ(script.end_base, 0x800u);
    EXPECT_EQ(script.end_time, 0.0);
    EXPECT_EQ(script.end_flags, 0x10000u);
}

// A single base bit adds t to its moment: 0x100 to 0, 0x200 to start, 0x400 to contact, 0x800 to
// follow, 0x1000 to release; no bit adds it to the end. With more bits the two lowest count: the
// higher one's moment, plus the distance of t from it multiplied by the lower one's moment.
TEST(MotionTime, ResolveTime) {
    timing_t timing;
    timing.start = 0.3;
    timing.contact = 0.7;
    timing.follow = 1.1;
    timing.release = 1.5;
    timing.end = 2.0;
    const struct {
        uint32_t base;
        double t, expected;
    } cases[] = {
        {0x100, 0.2, 0.2},   {0x200, 0.1, 0.4},   {0x400, 0.1, 0.8},  {0x800, -0.1, 1.0},
        {0x1000, 0.5, 2.0},  {0, 0.25, 2.25},     {0x600, 0.5, 0.64},  // 0.7 + (0.5 - 0.7) * 0.3
        {0x600, 0.7, 0.7},   {0x1100, 0.4, 1.5},  // 0x100's anchor 0 scales (t - release) away
        {0x1800, 1.5, 1.5},  {0x1800, 2.5, 2.6},  // 1.5 + (2.5 - 1.5) * 1.1
        {0x1F00, 0.0, 0.3},  // 0x100 and 0x200: start + (0 - start) * 0
    };
    // A tolerance is needed because values such as 0.7 + (0.5 - 0.7) * 0.3 do not come out exact
    // in binary.
    for (const auto& c : cases) EXPECT_NEAR(resolve_time(timing, c.base, c.t), c.expected, 1e-12) << c.base;
    // Gives the lowest base bit of the set above the one passed in, or 0 when there is none, so
    // starting from 0 walks them all. 0x1600 holds 0x200, 0x400 and 0x1000.
    EXPECT_EQ(next_time_base(0x1600, 0x200), 0x400u);
    EXPECT_EQ(next_time_base(0x1600, 0), 0x200u);
    EXPECT_EQ(next_time_base(0x100, 0x100), 0u);
    // 0xE0FF has bits on both sides of the base bits but none of the five from 0x100 to 0x1000.
    EXPECT_EQ(next_time_base(0xE0FF, 0), 0u);
}

// An exact match comes first, then variant 0 of the same id, then null. Motion 10 has variants 0
// and 7, so asking for 8 gives the one named BASE; motion 11 has no variant 0 to fall back on.
TEST_F(MotionTableTest, FindMotionFallsBackToVariantZeroOnly) {
    load({{"10", {{"0", L({S("base")})}, {"7", L({S("seven")})}}},
          {"4294967295", {{"0", L({S("max")})}}},
          {"11", {{"7", L({S("only seven")})}}}});
    ASSERT_NE(find_motion(10, 7), nullptr);
    EXPECT_EQ(find_motion(10, 7)->name.str(), "SEVEN");
    EXPECT_EQ(find_motion(10, 8)->name.str(), "BASE");
    EXPECT_EQ(find_motion(10, 0)->name.str(), "BASE");
    EXPECT_EQ(find_motion(11, 7)->name.str(), "ONLY SEVEN");
    EXPECT_EQ(find_motion(11, 0), nullptr) << "variant 0 never looks at others";
    EXPECT_EQ(find_motion(11, 8), nullptr);
    ASSERT_NE(find_motion(0xFFFFFFFFu, 3), nullptr);
    EXPECT_EQ(find_motion(0xFFFFFFFFu, 3)->name.str(), "MAX");
    // Ordered by variant, then id, both unsigned.
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    for (const auto& [key, script] : motion_table()) keys.emplace_back(key.variant, key.id);
    // Compared as signed numbers, 0xFFFFFFFF would be -1 and come before 10.
    EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}, {0, 0xFFFFFFFFu}, {7, 10}, {7, 11}}));
}

// Keys are read as numbers, and entries that come out equal add their parts to one script. The
// name and number end up as the last entry gives them.
TEST_F(MotionTableTest, EntriesOfOneKeyPairMerge) {
    // "5", " +5" and "05x" are all motion 5.
    const motion_table_t& table =
        load({{"5", {{"0", L({I(1), S("first"), L({I(3), S("a")}), L({I(0x80)})})}}},
              {" +5", {{"00", L({N(), L({I(0x200), D(0.1)}), L({I(3), S("b")})})}}},
              {"05x", {{"0", L({I(9), S("last"), L({I(3), S("c")})})}}}});
    ASSERT_EQ(table.size(), 1u);
    const motion_script_t& script = table.at({5, 0});
    EXPECT_EQ(script.name.str(), "LAST");
    EXPECT_EQ(script.number, 9);
    EXPECT_EQ(script.end_base, 0x100u) << "kept from the first entry";
    // The sounds a and c. Each entry starts again at base 0x100 and time 0, so c is not filed at
    // the 0x200 and 0.1 that the entry before it ended on.
    EXPECT_EQ(script.common.at(0x100).at(0.0).size(), 2u);
    EXPECT_EQ(script.common.at(0x200).at(0.1).size(), 1u);
}

// A failed read counts as a read: the empty table is kept until a reset, and nothing is written to
// the log.
TEST_F(MotionTableTest, AMissingOrBadFileLeavesTheTableEmptyForGood) {
    EXPECT_TRUE(motion_table().empty());
    EXPECT_EQ(find_motion(1, 0), nullptr);
    data.write("btMotion", document({{"1", {{"0", L({S("late")})}}}}));
    EXPECT_TRUE(motion_table().empty()) << "read once, never retried";
    EXPECT_EQ(data.take_log(), "");

    // A well-formed document whose root is a list, where the table needs a map of motions.
    auto list_root = kdl::writer_t::new_list_document();
    list_root.put_int(1);
    std::vector<uint8_t> bytes;
    list_root.finish(bytes);
    // The wrong root, bytes that are no document, and a file of no length. Each needs its own
    // reset, or the empty table of the round before would be seen again.
    for (const auto& file : {bytes, std::vector<uint8_t>{0xFF, 0x00, 0x13}, std::vector<uint8_t>{}}) {
        data.write("btMotion", file);
        reset_motion_table();
        EXPECT_TRUE(motion_table().empty());
    }
    EXPECT_EQ(data.take_log(), "");
}

TEST_F(MotionTableTest, BadLevelsItemsAndKindsAreSkipped) {
    // Only variant 2 of motion 2 is usable. Each nested writer lives in its own braces, so it is
    // gone before its parent is written to again.
    auto doc = kdl::writer_t::new_map_document();
    doc.put_string("1");
    doc.put_int(5);  // a motion that is no map
    doc.put_string("2");
    {
        auto variants = kdl::writer_t::open_map(doc);
        variants.put_string("0");
        variants.put_string("not a list");
        variants.put_string("1");
        { auto empty = kdl::writer_t::open_list(variants); }
        variants.put_string("2");
        {
            auto entry = kdl::writer_t::open_list(variants);
            // Fills the name slot first; without it the bare 3 on the next line would be read as
            // the entry's number instead of as a bad item.
            put(entry, S("x"));
            put(entry, I(3));                   // no list
            put(entry, L({}));                  // an empty list
            put(entry, L({S("3")}));            // a code that is no integer: kind 0
            // Kinds that make no part. They are dropped without ending the entry, so the sound
            // after them is still read.
            for (int kind : {0, 6, 7, 8, 10, 11, 13, 31, 0x7F}) put(entry, L({I(kind)}));
            put(entry, L({I(3), S("kept")}));
        }
    }
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    data.write("btMotion", bytes);
    reset_motion_table();
    const motion_table_t& table = motion_table();
    ASSERT_EQ(table.size(), 1u);
    const motion_script_t& script = table.at({2, 2});
    EXPECT_EQ(count(script.common), 1u);
    EXPECT_EQ(dynamic_cast<const se_t&>(*first(script.common)).sound.str(), "kept");
}

// Each variant holds items of one or a few kinds, some bare to show the defaults and some with
// values of the wrong type. A value that can't be read takes its parameter's default and does not
// shift the ones after it.
TEST_F(MotionTableTest, ParametersReadWithTheirDefaults) {
    const motion_table_t& table = load({{"1",
                                         {{"1", L({N(), L({I(1)})})},
                                          {"2", L({N(), L({I(1 | 0x400000 | 0x4000000 | 0x800000), S("1.5"),
                                                          S("bad"), I(2), D(0.5), N(), D(3.9), U(7)})})},
                                          {"3", L({N(), L({I(5), D(7.0), S("12"), I(0)})})},
                                          {"4", L({N(), L({I(5 | 0x40000 | 0x1000000), I(9)})})},
                                          {"5", L({N(), L({I(18)})})},
                                          {"6", L({N(), L({I(3), I(12), S("x"), U(0x100000000ull)})})},
                                          {"7", L({N(), L({I(27)}), L({I(16), D(0.25), I(1), I(0)})})},
                                          {"8", L({N(), L({I(19)}), L({I(2)}), L({I(14)})})}}}});
    const auto& plain_step = dynamic_cast<const step_t&>(*first(table.at({1, 1}).common));
    EXPECT_EQ(plain_step.dx, 0.0f);
    // NaN stands for a value that was not given, so 0 remains usable as a real one. It equals
    // nothing, itself included, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(plain_step.dy));
    EXPECT_EQ(plain_step.out_time, 0.1);
    EXPECT_TRUE(std::isnan(plain_step.back_time));
    EXPECT_EQ(plain_step.end_offset, 0.25);
    EXPECT_EQ(plain_step.anchor, 1);
    EXPECT_EQ(plain_step.reach, 0.45f);
    EXPECT_EQ(plain_step.select.on_user, 1);
    EXPECT_EQ(plain_step.select.on_subjects + plain_step.select.on_overridden + plain_step.select.on_multi_hit, 0);
    EXPECT_EQ(table.at({1, 1}).has_emit, 1);

    // Parameters go by position: the text 1.5 is dx, bad is dy, 2 is out_time, 0.5 is back_time,
    // nil is end_offset, 3.9 is cut to anchor 3 and 7 is reach. The item's flags file it under
    // overridden and also replace the default choice of moving the user alone.
    const auto& step = dynamic_cast<const step_t&>(*first(table.at({1, 2}).overridden));
    EXPECT_EQ(step.dx, 1.5f);
    EXPECT_TRUE(std::isnan(step.dy)) << "an unreadable value takes the default";
    EXPECT_EQ(step.out_time, 2.0);
    EXPECT_EQ(step.back_time, 0.5);
    EXPECT_EQ(step.end_offset, 0.25) << "a nil takes the default";
    EXPECT_EQ(step.anchor, 3);
    EXPECT_EQ(step.reach, 7.0f);
    EXPECT_EQ(step.select.on_user, 0);
    EXPECT_EQ(step.select.on_subjects, 1);
    EXPECT_EQ(step.select.on_overridden, 1);
    EXPECT_EQ(step.select.on_multi_hit, 0);
    EXPECT_EQ(step.toward_user, 1);

    const auto& effect = dynamic_cast<const effect_t&>(*first(table.at({1, 3}).common));
    EXPECT_EQ(effect.effect, 0) << "int (0): a floating number reads 0";
    EXPECT_EQ(effect.range, 12);
    EXPECT_FALSE(effect.sets_timing);
    EXPECT_EQ(table.at({1, 3}).has_emit, 0) << "an effect that sets no timing needs no emit";
    // With one parameter given, sets_timing takes its default of true, and that is what makes this
    // script need the emit walk.
    const auto& placed = dynamic_cast<const effect_t&>(*first(table.at({1, 4}).common));
    EXPECT_EQ(placed.effect, 9);
    EXPECT_EQ(placed.range, 0x220000F1);
    EXPECT_TRUE(placed.sets_timing);
    EXPECT_EQ(placed.at_target, 1);
    EXPECT_EQ(placed.from_figure, 1);
    EXPECT_EQ(table.at({1, 4}).has_emit, 1);

    const auto& alpha = dynamic_cast<const alpha_t&>(*first(table.at({1, 5}).common));
    // The four flags are 0 or 1, so a sum of 4 means that a bare alpha part applies to all of
    // them.
    EXPECT_EQ(alpha.select.on_user + alpha.select.on_subjects + alpha.select.on_overridden +
                  alpha.select.on_multi_hit,
              4);

    const auto& se = dynamic_cast<const se_t&>(*first(table.at({1, 6}).common));
    EXPECT_EQ(se.sound.str(), "12") << "a number as its decimal text";
    EXPECT_EQ(se.volume, 1.0f);
    EXPECT_FALSE(se.guard_sound) << "an integer wider than four bytes is no truth value";

    // Neither item has a time item before it, so both land at base 0x100 and time 0, in file
    // order: the pause first, then the blow.
    const motion_script_t& seven = table.at({1, 7});
    const auto& parts = seven.common.at(0x100).at(0.0);
    ASSERT_EQ(parts.size(), 2u);
    // The smallest positive normal double: the default pause is practically no time, yet still
    // greater than 0.
    EXPECT_EQ(dynamic_cast<const pause_bogey_t&>(*parts[0]).duration, 2.2250738585072014e-308);
    const auto& blow = dynamic_cast<const blow_t&>(*parts[1]);
    EXPECT_EQ(blow.cell_time, 0.25);
    EXPECT_TRUE(blow.face);
    EXPECT_FALSE(blow.cube_root);
    EXPECT_EQ(blow.rise, 0.9f);
    EXPECT_EQ(blow.land_time, 0.15);

    // The has_ fields are set while parsing, so a reader of the script can tell what it holds
    // without searching the schedules.
    const motion_script_t& eight = table.at({1, 8});
    EXPECT_EQ(eight.has_valets_flash, 1);
    EXPECT_EQ(eight.has_damage, 1);
    EXPECT_EQ(eight.has_emit, 1);
    // Index 1 because the damage item stands second of the three that share this time.
    const auto& damage = dynamic_cast<const damage_t&>(*eight.common.at(0x100).at(0.0)[1]);
    EXPECT_EQ(damage.mode, 3);
    EXPECT_EQ(damage.pose, 0);
}

TEST(MotionTableKinds, EveryKindOfTheTableMakesItsClass) {
    const std::vector<kdl::node_t> none;
    const part_params_t params{none, 0};
    int made = 0;
    // A kind without a class gives null and is not counted. The range also catches a kind added
    // below 40, and the expected count must then change with it.
    for (uint32_t kind = 0; kind < 40; ++kind)
        if (new_part(kind, params)) ++made;
    EXPECT_EQ(made, 24);
    // The part is a temporary that lives until the end of the statement, long enough for the cast
    // to look at it.
    EXPECT_NE(dynamic_cast<toss_t*>(new_part(30, params).get()), nullptr);
    EXPECT_NE(dynamic_cast<fall_t*>(new_part(29, params).get()), nullptr);
    EXPECT_EQ(dynamic_cast<fall_t&>(*new_part(29, params)).back_distance, 1.0f);
}

// The demo's motions, as the build packed them: read from the archive.
TEST_F(MotionTableTest, TheDemoMotionsReadFromThePackedArchive) {
    // Without the archive no lookup below could succeed, so the test stops here if it can't be
    // mounted.
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    // Makes the next lookup read the table anew, now that the archive is there to be read.
    reset_motion_table();
    const motion_script_t* attack = find_motion(0x23000001, 0x01000001);
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(attack->name.str(), "ATTACK0");
    EXPECT_EQ(attack->has_damage, 1);
    // This motion's end is counted from the release, so it moves along when the release does.
    EXPECT_EQ(attack->end_base, 0x1000u);
    ASSERT_NE(find_motion(0x23020002, 0), nullptr);
    EXPECT_EQ(find_motion(0x23020002, 0)->name.str(), "ATTACK2");
    ASSERT_NE(find_motion(0x23000005, 0), nullptr);
    // A motion without a name is still in the table, so an empty name must not be taken for a
    // missing motion.
    EXPECT_TRUE(find_motion(0x23000005, 0)->name.empty());
    // TearDown resets just the table, so the archive is let go here, before later tests look for
    // their loose files.
    ResetArchives();
}

}  // namespace
