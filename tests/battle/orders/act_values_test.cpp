/*
 * Checks the small value helpers used when actions are played: reading numbers and bools out of
 * parsed kdl nodes, interpolation and vector maths, seeded random draws, skill ids and record
 * flags, and one effect played over a list of positions. The reader cases use parsed documents
 * held by a local helper that keeps the text and the node tree together. The random cases depend
 * on order, because the double draws go through one shared generator that is seeded first and then
 * predicted with a copy. The effect case queues its nodes on a recording screen, runs it and
 * inspects what it noted.
 */
#include "battle/orders/act_values.h"

#include "battle/rules/reach_tests.h"
#include "support/battle_test_util.h"
#include "klib/kdl_reader.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dunvel;
using namespace dunvel::battle;

namespace {

// Member order matters: bytes is built first because root is deserialized from its storage, and
// the two then live equally long.
struct doc_t {
    std::vector<uint8_t> bytes;
    kdl::node_t root;
    explicit doc_t(std::string_view text)
        : bytes(battletest::document(text)), root(kdl::deserialize(bytes.data(), bytes.data() + bytes.size())) {}
    // Gives the address of an element inside the parsed list, without a bounds check, so the index
    // must lie in the top-level list. As the elements are adjacent, two such addresses also serve
    // as the begin and end of a range.
    const kdl::node_t* at(size_t i) const { return &root.list()->begin()[i]; }
};

}  // namespace

TEST(ActValues, MotionDataReadsWithDefaults) {
    const doc_t doc(R"([7, "2.5", [1, 2], {"a": 1}, true, false, null, "abc", 1.5, 0])");
    // Integers.
    EXPECT_EQ(act::kdl_get_int_or(doc.at(0), -1), 7);
    EXPECT_EQ(act::kdl_get_int_or(doc.at(2), -1), -1);
    EXPECT_EQ(act::kdl_get_int_or(nullptr, -1), -1);
    EXPECT_EQ(act::kdl_get_int_or_b(doc.at(0), -1), 7);
    EXPECT_EQ(act::kdl_get_int_or_b(doc.at(3), -9), -9);
    // Doubles: numbers and numeric text; containers, nothing and other text give the default.
    struct case_t {
        size_t index;
        double expected;
    };
    for (const case_t c : {case_t{0, 7.0}, {1, 2.5}, {2, -1.0}, {3, -1.0}, {6, -1.0}, {7, -1.0}, {8, 1.5}})
        EXPECT_DOUBLE_EQ(act::kdl_get_double_or(doc.at(c.index), -1.0), c.expected) << c.index;
    EXPECT_FLOAT_EQ(act::kdl_get_float_or(doc.at(1), -1.0f), 2.5f);
    EXPECT_FLOAT_EQ(act::kdl_get_float_or(doc.at(2), -1.0f), -1.0f);
    // Bools: tags and integers; containers and nothing give the default.
    EXPECT_TRUE(act::kdl_get_bool_or(doc.at(0), false));
    EXPECT_FALSE(act::kdl_get_bool_or(doc.at(9), true));
    EXPECT_TRUE(act::kdl_get_bool_or(doc.at(4), false));
    EXPECT_FALSE(act::kdl_get_bool_or(doc.at(5), true));
    EXPECT_TRUE(act::kdl_get_bool_or(doc.at(2), true));
    EXPECT_TRUE(act::kdl_get_bool_or(nullptr, true));
    // Reals, text and integers wider than 32 bits are no bools: the default.
    const doc_t odd(R"([1.5, "1", 1099511627776, -1, 0.0])");
    struct bool_case_t {
        size_t index;
        bool fallback, expected;
    };
    // 1099511627776 is 2^40, whose low 32 bits are 0: a reader that cut it down would say false,
    // so the row with fallback true tells the default from a truncated value. The 0.0 row works
    // the same way, and -1 shows that a nonzero integer other than 1 counts as true.
    for (const bool_case_t c : {bool_case_t{0, false, false}, {1, false, false}, {2, false, false}, {2, true, true},
                                {3, false, true}, {4, true, true}})
        EXPECT_EQ(act::kdl_get_bool_or(odd.at(c.index), c.fallback), c.expected) << c.index;
    // The iterator form reads and moves on; at its end it keeps the default.
    const kdl::node_t* cursor = doc.at(4);
    const kdl::node_t* end = doc.at(6);
    // The range covers elements 4 and 5, true and false. The first two fallbacks are the opposite
    // of the stored values, so a right answer proves that the node was read.
    EXPECT_TRUE(act::kdl_iter_next_bool_or(cursor, end, false));
    EXPECT_FALSE(act::kdl_iter_next_bool_or(cursor, end, true));
    EXPECT_EQ(cursor, end);
    EXPECT_TRUE(act::kdl_iter_next_bool_or(cursor, end, true));
    EXPECT_EQ(cursor, end);
}

TEST(ActValues, NumberHelpers) {
    // a = b counts as t = 1, so the far end, unless both ends agree.
    EXPECT_FLOAT_EQ(act::remap_float(5.0f, 2.0f, 2.0f, 10.0f, 20.0f), 20.0f);
    EXPECT_FLOAT_EQ(act::remap_float(5.0f, 2.0f, 2.0f, 10.0f, 10.0f), 10.0f);
    // t = (3 - 2) / (4 - 2) = 0.5, so the result is 10 + 0.5 x 10 = 15.
    EXPECT_FLOAT_EQ(act::remap_float(3.0f, 2.0f, 4.0f, 10.0f, 20.0f), 15.0f);
    EXPECT_DOUBLE_EQ(act::powf_double(2.0f, 0.5), std::sqrt(2.0));
    EXPECT_FLOAT_EQ(logic::vector_length(3.0f, 4.0f), 5.0f);
    const auto [angle, length] = logic::vector_polar(0.0f, 2.0f);
    EXPECT_FLOAT_EQ(angle, static_cast<float>(std::atan2(2.0, 0.0)));
    EXPECT_FLOAT_EQ(length, 2.0f);
}

TEST(ActValues, RandomDraws) {
    // Seeds the shared generator behind random_double. The equal-bounds draw must not use up a
    // step, or the copy started from the same seed below would fall out of line with it.
    act::reseed_random_double(12345u);
    // Equal bounds: lo, and the state does not move.
    EXPECT_EQ(act::random_double(4.0, 4.0), 4.0);
    EXPECT_EQ(act::random_double_state().state(), 12345u);
    // Two 31-bit steps make the fraction.
    Xorshift::xorshift_t<32> copy(12345u);
    // Declarators are evaluated left to right, so s1 is the first step. It supplies the low part
    // and s2, scaled by 2^31, the high part; swapping them would predict another fraction.
    const double s1 = copy.next(), s2 = copy.next();
    const double r = (s1 + s2 * std::ldexp(1.0, 31)) / std::ldexp(1.0, 62);
    EXPECT_DOUBLE_EQ(act::random_double(1.0, 3.0), 1.0 + r * 2.0);
    // Bounds the wrong way round are swapped; every draw stays in [lo, hi).
    for (int i = 0; i < 200; ++i) {
        const double d = act::random_double(5.0, -5.0);
        EXPECT_GE(d, -5.0);
        EXPECT_LT(d, 5.0);
    }
    // g and h start alike: random_float advances the generator it is handed, and h, stepped once,
    // predicts that draw. The float form takes a single step over 2^31, not two.
    Xorshift::xorshift_t<32> g(99u), h(99u);
    const float f = act::random_float(g, 2.0f, 4.0f);
    EXPECT_FLOAT_EQ(f, 2.0f + static_cast<float>(h.next() / std::ldexp(1.0, 31)) * 2.0f);
}

TEST(ActValues, SkillIdsAndRecords) {
    for (const uint32_t folded : {0x220000f6u, 0x220000f7u, 0x220000fdu})
        EXPECT_EQ(logic::canonical_skill_id(folded), 0x220000f0u);
    for (const uint32_t kept : {0x220000f8u, 0x220000f0u, 0x220000feu, 0u})
        EXPECT_EQ(logic::canonical_skill_id(kept), kept);

    std::array<uint8_t, info::skillinf_t::size> bytes{};
    // The record reads through to bytes, so the writes below change its answers without building
    // it again.
    const info::skillinf_t record(bytes.data());
    EXPECT_FALSE(logic::skill_flag_set(record));
    bytes[80] = 0x40;
    EXPECT_TRUE(logic::skill_flag_set(record));
    // Cleared so that the flag can only come from byte 84 in the next check.
    bytes[80] = 0;
    bytes[84] = 0x80 | 0x20;
    EXPECT_TRUE(logic::skill_flag_set(record));
    EXPECT_EQ(logic::skill_flag_pair(record), 2u);

    logic::meddling_pair_t pair;
    pair.treatment = 1;
    pair.cells = {3, 4};
    // Preparing the pair hands its cells over and leaves the source list empty, so they have to be
    // taken from the result afterwards.
    const auto [treatment, cells] = logic::meddling_pair_prepare(pair);
    EXPECT_EQ(treatment, 1);
    EXPECT_EQ(cells.size(), 2u);
    EXPECT_TRUE(pair.cells.empty());

    const logic::cell_triple_t triple;
    for (const auto& entry : triple.entries) {
        // The cast compares bit patterns: a default coordinate holds 0x80000000, which keeps it
        // apart from the real cell 0.
        EXPECT_EQ(static_cast<uint32_t>(entry.x), 0x80000000u);
        EXPECT_EQ(static_cast<uint32_t>(entry.y), 0x80000000u);
        EXPECT_EQ(entry.value, 0);
    }
}

TEST(ActValues, EffectOverPositionsPlaysEachThenTheCallback) {
    dunvel::testing::recording_screen screen;
    const std::vector<singly_target_t> positions{{4, {1, 1, 2, 2}}, {5, {3, 3, 4, 4}}};
    // The callback captures this counter by reference, so it has to outlive the run. Two positions
    // must still leave it at 1, since the callback belongs to the whole list and not to each
    // position.
    int done = 0;
    push_target_t lane = screen.sub_driver();
    act::play_singly_positions(screen, lane, 80, {0, 0, 1, 1}, positions, [&] { ++done; });
    ASSERT_TRUE(screen.run());
    const auto played = screen.of("play_singly");
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0].args.ends_with("to 4")) << played[0].args;
    EXPECT_TRUE(played[1].args.ends_with("to 5")) << played[1].args;
    EXPECT_EQ(done, 1);
}
