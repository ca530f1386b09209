// Reach between units: adjacency, the corridor line rule, the relation
// types, meddling pairs and out-of-play units, the skills' reach radius and
// the range tests, on hand-drawn floors.
#include "rule_fixture.h"

#include "battle/rules/reach_tests.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_hug.h"
#include "data/skill_tables.h"
#include "support/ascii_map.h"

#include <gtest/gtest.h>

namespace reach_tests_test {

using namespace ruletest;
using dunvel::stratum::implement_t;
using testsupport::ascii_rows;

constexpr uint32_t kPlayer = 0x01, kValetSide = 0x02, kEnemySide = 0x100, kReserve = 0x200;

class ReachTests : public RuleFixture {
protected:
    // The range table is static and outlives a test. The tests below write btRange without asking
    // for a reload, so they rely on the unload here to have their own document read.
    void SetUp() override {
        RuleFixture::SetUp();
        rangeinf_t::unload_table();
    }
    void TearDown() override {
        rangeinf_t::unload_table();
        RuleFixture::TearDown();
    }
    // Swaps the map under a running battle. Units placed earlier keep their cells, so a test can
    // change a wall and ask the same question again.
    void floor(const ascii_rows& rows) {
        battle().floor_map->map = std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }
    static void out_of_play(test_unit& u) { (void)u.set_info(u.info(), false, true); }
};

// Rectangles are half-open: cell(3, 3, 2) is {3, 3, 5, 5} and covers columns and rows 3 and 4.
unit::rect_t cell(int32_t x, int32_t y, int32_t size = 1) { return {x, y, x + size, y + size}; }

TEST_F(ReachTests, Adjacency) {
    // Overlapping areas and touching edges or corners are adjacent, a gap of one cell is not:
    // cell(3, 3) ends at 4 and cell(5, 3) starts at 5, so column 4 lies between them.
    const struct {
        unit::rect_t a, b;
        bool adjacent;
    } cases[] = {
        {cell(3, 3), cell(3, 3), true},       {cell(3, 3), cell(4, 4), true},     {cell(3, 3), cell(5, 3), false},
        {cell(2, 2), cell(3, 3, 2), true},    {cell(5, 5), cell(3, 3, 2), true},  {cell(6, 5), cell(3, 3, 2), false},
        {cell(3, 3, 2), cell(5, 5, 2), true}, {cell(0, 0, 2), cell(3, 0, 2), false}, {cell(0, 0, 2), cell(2, 1, 2), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_adjacent(c.a, c.b), c.adjacent) << c.a.x0 << "," << c.a.z0 << " " << c.b.x0 << "," << c.b.z0;
        EXPECT_EQ(is_adjacent(c.b, c.a), c.adjacent);
    }
}

TEST_F(ReachTests, CorridorDiagonalNeedsAnOpenLine) {
    // Actor and target are two diagonal steps apart, so (2, 2) is the one cell between them. The
    // dots are corridor, not room, which brings the line rule in.
    floor({
        "#######",
        "#.#...#",
        "#..#..#",
        "#...#.#",
        "#######",
    });
    auto actor = plain(kPlayer, 1, 1);
    auto target = plain(kEnemySide, 3, 3);
    const cells_t reach{{3, 3}, {2, 2}, {1, 3}};  // unsorted on purpose
    EXPECT_TRUE(area_in_reach(*actor, target->cell_area(), true, reach)) << "(2, 2) between them is open";
    floor({
        "#######",
        "#.#...#",
        "#.##..#",
        "#...#.#",
        "#######",
    });
    EXPECT_FALSE(area_in_reach(*actor, target->cell_area(), true, reach)) << "the middle cell is a wall";
    EXPECT_TRUE(area_in_reach(*actor, target->cell_area(), false, reach)) << "without the line check";
    EXPECT_FALSE(area_in_reach(*actor, cell(5, 1), false, reach)) << "no cell of the area in the list";
}

TEST_F(ReachTests, LineRuleCases) {
    floor({
        "#########",
        "#.......#",
        "#.......#",
        "#.......#",
        "#.......#",
        "#########",
    });
    auto actor = plain(kPlayer, 1, 1);
    // Each cell of the 9 by 6 map is in the list, so a refusal can come from the line rule alone.
    const cells_t everything = rect_cells({0, 0, 9, 6});
    struct case_t {
        unit::rect_t area;
        bool in;
    };
    // Measured from the actor at (1, 1): (4, 2) is dx 3, dz 1, so neither straight nor diagonal.
    // The wide area {0, 3, 4, 4} covers columns 0 to 3 and so takes in the actor's column 1.
    const case_t cases[] = {
        {cell(3, 3), true},   // two steps diagonally over an open cell
        {cell(4, 2), false},  // neither straight nor diagonal
        {cell(2, 2), true},   // adjacent
        {cell(1, 4), true},   // the same column: spans the actor's columns
        {cell(2, 4), false},  // dx 1 != dy 3
        {{0, 3, 4, 4}, true}, // spans the actor's columns
    };
    for (const case_t& c : cases)
        EXPECT_EQ(area_in_reach(*actor, c.area, true, everything), c.in) << c.area.x0 << "," << c.area.z0;
}

TEST_F(ReachTests, RoomsIgnoreTheLine) {
    // The digits make these cells a room. From (1, 1), (5, 2) is dx 4, dz 1 and (4, 3) is dx 3, dz
    // 2, offsets the line rule would turn away in a corridor.
    floor({
        "#######",
        "#00000#",
        "#00000#",
        "#00000#",
        "#######",
    });
    auto actor = plain(kPlayer, 1, 1);
    EXPECT_TRUE(area_in_reach(*actor, cell(5, 2), true, cells_t{{5, 2}})) << "both in rooms: any member cell counts";
    EXPECT_TRUE(area_in_reach(*actor, cell(4, 3), true, cells_t{{4, 3}}));
}

TEST_F(ReachTests, SideTests) {
    auto player = plain(kPlayer);
    auto valet = plain(kValetSide);
    auto enemy = plain(kEnemySide);
    auto reserve = plain(kReserve);
    // Rows: relation 1 to 8 with override off, then on.
    struct case_t {
        const test_unit* x;
        const test_unit* y;
        bool off[8];
        bool on[8];
    };
    // Entry t - 1 holds relation t. With the override on, friendly and hostile pairs differ in
    // relation 8 alone. Relation 3 holds throughout, relation 7 needs the override, and relations
    // 1, 5 and 6 fail under it.
    const case_t cases[] = {
        {valet.get(), player.get(), {true, false, true, true, false, true, false, false}, {false, true, true, true, false, false, true, false}},
        {enemy.get(), player.get(), {false, true, true, false, true, true, false, true}, {false, true, true, true, false, false, true, true}},
        {player.get(), enemy.get(), {false, true, true, false, true, true, false, true}, {false, true, true, true, false, false, true, true}},
        {reserve.get(), enemy.get(), {true, false, true, true, false, true, false, false}, {false, true, true, true, false, false, true, false}},
    };
    for (const case_t& c : cases)
        for (int32_t t = 1; t <= 8; ++t) {
            EXPECT_EQ(side_test(*c.x, *c.y, t, false), c.off[t - 1]) << "type " << t << " off";
            EXPECT_EQ(side_test(*c.x, *c.y, t, true), c.on[t - 1]) << "type " << t << " on";
        }
    for (int32_t t : {0, 9, -1}) EXPECT_FALSE(side_test(*enemy, *player, t, true));
}

TEST_F(ReachTests, MeddlingPairsLiveWhileHeld) {
    // The floor is six columns wide, so a cell's number is x + 6 * z; the hidden unit at (4, 2)
    // stands on cell 16.
    floor({"......", "......", "......"});
    auto actor = plain(kPlayer, 0, 0);
    auto hidden = plain(kEnemySide, 4, 2);
    out_of_play(*hidden);
    EXPECT_EQ(current_meddling_pair()->treatment, 0);
    EXPECT_FALSE(is_meddling_unit(*actor, *hidden, 2)) << "no live pair: never";
    {
        // The shared pointer decides how long a pair counts, so the nested scopes are part of the
        // test: leaving one ends its pair.
        auto first = make_meddling_pair();
        EXPECT_EQ(first->treatment, 3);
        EXPECT_EQ(make_meddling_pair(), first) << "the live pair of treatment 3 is handed out again";
        EXPECT_TRUE(is_meddling_unit(*actor, *hidden, 2));
        EXPECT_FALSE(is_meddling_unit(*actor, *hidden, 4)) << "the relation still applies";
        {
            auto taken = meddling_cache_take({4 + 2 * 6});
            EXPECT_EQ(current_meddling_pair(), taken);
            EXPECT_TRUE(is_meddling_unit(*actor, *hidden, 2)) << "one of its cells lies in the unit's area";
            // Cell 15 is the neighbour (3, 2), and 1000 is past the map's 18 cells. Neither 1000
            // nor -1 may wrap round into the unit's area.
            taken->cells = {3 + 2 * 6, -1, 1000};
            EXPECT_FALSE(is_meddling_unit(*actor, *hidden, 2)) << "negative and far numbers lie nowhere";
            // Relation 4 fails for foes without the override and holds with it, as in SideTests.
            // The answer is yes although none of the listed cells lies in the unit's area.
            taken->treatment = 2;
            EXPECT_TRUE(is_meddling_unit(*actor, *hidden, 4)) << "treatment 2 forces the override on";
            EXPECT_NE(make_meddling_pair(), first) << "the newest live pair is not of treatment 3";
        }
        EXPECT_EQ(current_meddling_pair(), first);
        // Watches without owning: if anything else kept a strong reference, the pair would outlive
        // the reset.
        const std::weak_ptr<meddling_pair_t> watch = first;
        first.reset();
        EXPECT_TRUE(watch.expired());
    }
    EXPECT_EQ(current_meddling_pair()->treatment, 0);
    auto again = make_meddling_pair();
    EXPECT_EQ(again->treatment, 3);
    // Relation 5 holds for foes with the override off and fails with it on, so a live pair of
    // treatment 3 does not force it here.
    EXPECT_TRUE(is_meddling_unit(*actor, *plain(kEnemySide, 5, 2), 5)) << "units in play answer the side test";
}

TEST_F(ReachTests, ReachRadius) {
    // The JSON key is decimal: 570425600 is 0x22000100, the reach id in the records below. Its
    // widest offset is 4, from (0, -4).
    data.write("btRange", datatest::document(R"({"570425600": {"1": [0, [0, -4], [2, -2]]}})"));
    // Records with their reach id (byte 12), reach mode (byte 80) and target byte (84).
    data.write("btSkill", datatest::fld_file(R"(id:i32 mp:i8 :pad[1] tier:i16 action:i32 reach:u32 area:i32 :pad[4] order:i32 kind:i32 :pad[48] b80:u8 :pad[3] b84:u8 :pad[3]
0x22000400 0 0 0 0x22000100 0 0 4 0 0x20
0x22000401 0 0 0 0x220000fc 0 0 4 0 0x20
0x22000402 0 0 0 0x22000100 0 0 4 0 0
0x22000403 0 0 0 0x22ffffff 0 0 4 0 0x20
0x22000404 0 0 0 0x22000100 0 0 4 0x08 0x20
)"));
    info::skill_table().request_reload();
    auto player = plain(kPlayer);
    auto enemy = plain(kEnemySide);
    EXPECT_EQ(skills_reach_radius({}, *player), 3) << "no skills: btConfig 176's default";
    EXPECT_EQ(skills_reach_radius({0x7777, 0x22000403}, *player), 3) << "no record; the plain attack";
    EXPECT_EQ(skills_reach_radius({0x22000400}, *player), 4) << "the widest offset over all facings";
    EXPECT_EQ(skills_reach_radius({0x22000400, 0x22000401}, *player), 10) << "a reach without a shape";
    EXPECT_EQ(skills_reach_radius({0x22000402}, *enemy), 3) << "enemies skip records without target bit 0x20";
    EXPECT_EQ(skills_reach_radius({0x22000402}, *player), 4);
    // Reach mode 0x08 keeps straight lines. (0, -4) is vertical and (2, -2) diagonal, so nothing
    // is dropped and the radius stays 4.
    EXPECT_EQ(skills_reach_radius({0x22000404}, *enemy), 4) << "the straight lines keep (0, -4) and (2, -2)";

    // A kind whose record carries the reach-bonus flag (byte 72, 0x08).
    constexpr int32_t kFar = 77;
    std::string far_row = kind_row(kFar, 1, 0, 10);
    // Overwrites the row's last two columns by character count, so kind_row must end in two
    // one-digit fields and a line break, four characters like the replacement.
    far_row.replace(far_row.size() - 4, 4, "8 0\n");
    data.write("btUnit", datatest::fld_file(std::string(datatest::kUnitFields) + unit_rows() + far_row));
    info::unit_table().request_reload();
    auto far = plain(kPlayer, 0, 0, kFar);
    // The bonus is 2 here: 3 + 2 = 5 without skills, 4 + 2 = 6 with a measured shape, while the
    // fixed 10 stays.
    EXPECT_EQ(skills_reach_radius({}, *far), 5) << "the bonus on the base radius";
    EXPECT_EQ(skills_reach_radius({0x22000400}, *far), 6) << "the bonus on a measured radius";
    EXPECT_EQ(skills_reach_radius({0x22000401}, *far), 10) << "a reach without a shape takes no bonus";
}

// The memo answers as can_attack while only the target moves, also when the
// attacker holds the target and its reach takes in the target's cell.
TEST_F(ReachTests, AttackReachMemoAnswersAsCanAttack) {
    // The test units' plain attack: the eight neighbours.
    data.write("btRange", datatest::document(R"({"0": {"1": [0, [0, -1], [1, -1]]}})"));
    // The two records are alike but for byte 84, so a difference in their answers comes from whom
    // they may target.
    data.write("btSkill", datatest::fld_file(R"(id:i32 mp:i8 :pad[1] tier:i16 action:i32 reach:u32 area:i32 :pad[4] order:i32 kind:i32 :pad[48] b80:u8 :pad[3] b84:u8 :pad[3]
0x22000410 0 0 0 0 0 0 4 0 0x60
0x22000411 0 0 0 0 0 0 4 0 0x10
)"));
    info::skill_table().request_reload();
    floor({"#######", "#.....#", "#.....#", "#.....#", "#.#...#", "#######"});
    auto attacker = plain(kEnemySide, 3, 2);
    auto target = plain(kPlayer, 1, 1);
    const unit::rect_t start = target->cell_area();
    for (const bool holding : {false, true}) {
        if (holding) {
            ASSERT_NE(unit::make_hug(*target, *attacker), nullptr);
        }
        for (const int32_t id : {0x22000410, 0x22000411}) {
            const info::skillinf_t record = info::find_skillinf(id);
            ASSERT_TRUE(record);
            // Built after the hug and before the target moves: what the memo has worked out for
            // the attacker must stay true while it is in use.
            attack_reach_memo_t memo(*attacker, record);
            // The second record's side test (same side) turns the player away.
            const bool away = memo.turns_away(*target);
            EXPECT_EQ(away, id == 0x22000411) << std::hex << id;
            int32_t hits = 0;
            for (int32_t z = 1; z <= 4; ++z)
                for (int32_t x = 1; x <= 5; ++x) {
                    target->restore_area(cell(x, z));
                    const bool expected = can_attack(*attacker, *target, record);
                    EXPECT_EQ(memo.can_attack(*target), expected)
                        << std::hex << id << std::dec << " at " << x << "," << z << (holding ? ", held" : "");
                    EXPECT_FALSE(away && expected) << "turned away, yet hit at " << x << "," << z;
                    // Counted because the comparison alone would also pass if both sides refused
                    // everywhere.
                    hits += expected ? 1 : 0;
                }
            target->restore_area(start);
            if (id == 0x22000410) {
                // Once held, the target must be hit on more cells than the eight neighbours, so
                // the sweep really covers what the hug adds.
                EXPECT_GT(hits, holding ? 8 : 0) << (holding ? "held" : "free");
            }
        }
    }
}

TEST_F(ReachTests, NegativeRangesCountAsZero) {
    // The units stand side by side, so range 1 is the least that joins them.
    auto a = plain(kPlayer, 3, 3);
    auto b = plain(kEnemySide, 4, 3);
    EXPECT_FALSE(object_in_range(*a, b->cell_area(), -5));
    EXPECT_FALSE(object_in_range(*a, b->cell_area(), 0));
    EXPECT_TRUE(object_in_range(*a, b->cell_area(), 1));
    // A negative range acts as 0 and not as a refusal: overlapping areas still pass.
    EXPECT_TRUE(object_in_range(*a, cell(3, 3), -5)) << "overlapping areas";
    EXPECT_FALSE(unit_sees_unit(*a, *b, -2, false));
    EXPECT_TRUE(unit_sees_unit(*a, *b, 1, false));
    EXPECT_FALSE(in_view(*a, *b, -1, {-3, true}));
    EXPECT_TRUE(in_view(*a, *b, -1, {1, true}));
    EXPECT_TRUE(point_in_range(*a, {3, 3}, -1));
    EXPECT_FALSE(point_in_range(*a, {4, 3}, -1));
    EXPECT_TRUE(point_in_range(*a, {4, 3}, 1));
}

}  // namespace reach_tests_test
