/*
 * Checks the numbers worked out for units and items: growth, battle bonuses, chance rolls,
 * weighted picks, level costs, prices, storage limits, equipment and passives. The fixture writes
 * small unit, growth and expansion tables, installs sources for integer and real settings and
 * resets the game data around each test. Random functions are checked against a second generator
 * in the same state, which shows both the expected result and whether, or how far, the generator
 * moved. Other expected values are written as arithmetic or built from simpler functions of the
 * same module.
 */
#include "data/unit_params.h"

#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/random_helpers.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/valets.h"
#include "data_test_util.h"
#include "engine/hook_slot.h"
#include "support/data_folder.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::data;
using datatest::fld_file;
using G32 = Xorshift::xorshift_t<32>;
using G64 = Xorshift::xorshift_t<64>;

// real_source is installed as a plain function and has no fixture to read from, so its values live
// in a static map. The map outlives each test, and TearDown has to clear it.
std::map<uint32_t, double>& reals() {
    static std::map<uint32_t, double> r;
    return r;
}
double real_source(uint32_t n, double fallback) {
    const auto it = reals().find(n);
    return it == reals().end() ? fallback : it->second;
}

class UnitParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reload();
        data.write("btUnit", fld_file(std::string(datatest::kUnitFields) + R"(
            # id  group type spawn price stack init use  uval growth p0   p1  p2 p3 p4 order a b c f d e
            60    0     1    0     0     0     0    768  0    9      100  10  5  1  0  0     0 0 0 0 0 0
            61    0     1    0     0     0     0    0    0    0      0.5  1   1  1  0  0     0 0 0 0 0 0
            0x2000070 0 7    0     30    0     0    0    0    0      0    0   0  0  0  0     0x08 0 0 0 0 0
            0x2000071 0 9    0     40    0     0    0    0    0      0    0   0  0  0  0     0 0 0 0 0 0
            0x2000072 0 6    0     5     9     1    7    0    0      0    0   0  0  0  0     0 0 0 0 0 0
            0x2000073 0 8    0     0     0     0    0    0    0      0    0   0  0  0  0     0 0 0 0 0 0
        )"));
        // Growth row 9 is the one unit 60 names in its growth column; unit 61 names 0 and has no
        // growth.
        data.write("btGrow", fld_file(std::string(datatest::kGrowFields) +
                                      datatest::grow_row(9, {0.5, 0.25, 0, 0}, {2, 1, 0, 0})));
        data.write("btExpansion", fld_file(std::string(datatest::kExpansionFields) + "100\n200\n300\n"));
        set_config_source(&config);
        set_config_number_source(&real_source);
        register_data_reset_hooks();
        reset_game_data();
    }
    void TearDown() override {
        reset_game_data();
        // config is a member of the fixture, so the pointer to it has to be withdrawn before the
        // fixture is destroyed.
        set_config_source(nullptr);
        set_config_number_source(nullptr);
        reals().clear();
        reload();
    }
    static void reload() {
        info::unit_table().request_reload();
        info::grow_table().request_reload();
        reload_shop_tables();
    }
    testsupport::data_folder data;
    datatest::fake_config config;
};

TEST_F(UnitParamsTest, GrowthToALevel) {
    const param_block_t base{100, 10, 5, 1};
    const param_block_t rate{0.5, 0.25, 0, 0}, add{2, 1, 0, 0};
    // Level 1 is where growth starts, and lower levels count as level 1 instead of shrinking the
    // block.
    for (int32_t level : {1, 0, -5}) {
        param_block_t out;
        parameter_block_add(out, level, base, rate, add);
        EXPECT_EQ(out, base) << level;
    }
    param_block_t out;
    parameter_block_add(out, 3, base, rate, add);
    // At level 3 the rate part counts twice, once for each level above the first, and the add part
    // five times. The first element becomes 100 + 100 + 10 = 210 and the second 10 + 5 + 5 = 20;
    // zero rates leave the others alone.
    EXPECT_EQ(out, (param_block_t{100 + 2 * 50 + 5 * 2, 10 + 2 * 2.5 + 5 * 1, 5, 1}));
}

TEST_F(UnitParamsTest, BlocksAddElementByElement) {
    const param_block_t a{100, -10, 0.5, 0}, b{-100, 2.25, 0.5, 7};
    // The 9s would show in the result if the sum were added to the old output instead of replacing
    // it.
    param_block_t out{9, 9, 9, 9};
    parameter_block_sum(out, a, b);
    EXPECT_EQ(out, (param_block_t{0, -7.75, 1.0, 7}));
    param_block_t self = a;
    parameter_block_sum(self, self, a);
    EXPECT_EQ(self, (param_block_t{200, -20, 1.0, 0})) << "the output may be one of the inputs";
}

TEST_F(UnitParamsTest, BonusLevelsOfBattleUnits) {
    config.ints[113] = 3;
    reals()[115] = 2.0;
    const param_block_t base{100, 10, 5, 1};
    const info::growinf_t growth = growinf_find(9);
    auto grown = [&](int32_t level) {
        param_block_t out;
        parameter_block_add(out, level, base, growth.growth_a(), growth.growth_b());
        return out;
    };
    // Setting 113 shifts levels by 3. From level 10, p alone or q alone grows the block at 13; q
    // with r grows it at 10 and lowers the bonus level to 7; all three give 13 and 7. The first
    // element is then multiplied by 1 + 2.0 * 0.10 = 1.2 or 1 + 2.0 * 0.07 = 1.14, with the 2.0
    // coming from setting 115.
    const struct {
        bool p, q, r;
        int32_t growth_level, hp_level;
    } cases[] = {{true, false, false, 13, 10}, {false, true, false, 13, 10}, {false, true, true, 10, 7},
                 {true, true, true, 13, 7}};
    for (const auto& c : cases) {
        param_block_t expected = grown(c.growth_level);
        expected[0] *= 1.0 + 2.0 * (c.hp_level / 100.0);
        EXPECT_EQ(scaled_parameters(10, c.p, c.q, c.r, base, growth), expected) << c.p << c.q << c.r;
    }
    EXPECT_EQ(scaled_parameters(10, false, false, true, base, growth), grown(10)) << "R alone changes nothing";
    // The second element is compared because the first would still carry the bonus factor.
    EXPECT_EQ(scaled_parameters(10, true, false, false, base, info::growinf_t())[1], 10) << "no growth row";

    EXPECT_EQ(unit_max_hp(60), grown(3)[0]) << "at the row's initial level";
    get_or_create_valet(60, 1).first->level = 5;
    EXPECT_EQ(unit_max_hp(60), grown(5)[0]) << "at the valet's stored level";
    // The first parameter of unit 61 is 0.5 and is raised to 1. Unit 62, which has no row at all,
    // gives 1 as well.
    EXPECT_EQ(unit_max_hp(61), 1.0) << "never below 1";
    EXPECT_EQ(unit_max_hp(62), 1.0);
}

TEST_F(UnitParamsTest, ChanceRollsDrawOnlyBetweenTheEnds) {
    // Chances at or beyond either end, and NaN, are settled without a draw. For 0.5 the generator
    // moves two steps, and the result column is not used, since the outcome depends on the number
    // drawn.
    const struct {
        double p;
        bool result;
        int draws;
    } cases[] = {{1.0, true, 0}, {1.5, true, 0}, {0.0, false, 0}, {-1.0, false, 0}, {NAN, false, 0}, {0.5, true, 2}};
    for (const auto& c : cases) {
        G32 g(12345u), expected(12345u);
        expected.discard(static_cast<uint64_t>(c.draws));
        // Drawn from a separate generator with the same seed, so that g itself has not moved
        // before the roll.
        const double u = [] {
            G32 copy(12345u);
            return uniform_canonical(copy);
        }();
        EXPECT_EQ(roll_chance(g, c.p), c.draws ? c.p > u : c.result) << c.p;
        EXPECT_EQ(g, expected) << c.p;

        // Passing true selects the second generator, which must end where the single one did.
        std::array<G32, 2> pair{G32(1u), G32(12345u)};
        static_cast<void>(roll_chance_pick(pair, c.p, true));
        EXPECT_EQ(pair[1], expected);
        EXPECT_EQ(pair[0], G32(1u)) << "the other generator of the pair stays";

        // Both start in the default state. The 64-bit roll moves its generator by the same count
        // as the 32-bit one.
        G64 g64, e64;
        e64.discard(static_cast<uint64_t>(c.draws));
        static_cast<void>(roll_chance64(g64, c.p));
        EXPECT_EQ(g64, e64) << c.p;
    }
}

TEST_F(UnitParamsTest, AntiStreakRoll) {
    // The state holds the last result and how many times in a row it has come up. An opposite
    // result starts the count again at 1, an equal one adds to it, so {false, 5} becomes 6 after
    // another failure. The result and the count are compared only for rows that do not draw.
    const struct {
        double p;
        streak_state_t before;
        bool result;
        bool draws;
        int32_t streak_after;
    } cases[] = {
        {0.1, {true, 1}, false, false, 1},   // after a success a low chance fails
        {0.9, {false, 1}, true, false, 1},   // after a failure a high chance succeeds
        {0.5, {true, 3}, false, false, 1},   // three equal results turn over
        {0.5, {false, 3}, true, false, 1},
        {0.0, {false, 5}, false, false, 6},  // the ends never draw, and count
        {1.0, {false, 5}, true, false, 1},
        {0.4, {true, 9}, true, true, 10},    // a band that never forces
    };
    for (const auto& c : cases) {
        streak_state_t s = c.before;
        G64 g, untouched;
        const double u = [] {
            G64 copy;
            return canonical64(copy);
        }();
        const bool result = roll_chance_streak(s, c.p, g);
        if (c.draws) {
            // The chance is remapped before it is compared with the draw, so the expected outcome
            // needs the same remap.
            double q = c.p;
            static_cast<void>(remap_timing_band(q, 0));
            EXPECT_EQ(result, q > u);
            EXPECT_NE(g, untouched);
        } else {
            EXPECT_EQ(result, c.result) << c.p;
            EXPECT_EQ(g, untouched) << c.p;
            EXPECT_EQ(s.streak, c.streak_after) << c.p;
        }
    }
    double p = 0.1;
    static_cast<void>(remap_timing_band(p, 0));
    // The band from 0 to 0.15 is stretched to 0 to 0.175, which turns 0.1 into about 0.1167.
    EXPECT_DOUBLE_EQ(p, 0.1 / 0.15 * 0.175);
}

TEST_F(UnitParamsTest, WeightedPicksAndRemap) {
    G64 g, untouched;
    EXPECT_EQ(weighted_pick(g, {}), 0);
    EXPECT_EQ(g, untouched) << "an empty list draws nothing";
    EXPECT_EQ(weighted_pick(g, {{0.0, 5}, {0.0, 6}}), 5) << "a draw of 0 stops at the first row (d <= weight)";
    {
        // The copy is taken here because the picks above may have moved g. The given total is 100
        // although the weights add up to 2, so any draw above 1, such as 50, passes both rows and
        // ends on the last one.
        G64 copy = g;
        const double d = canonical64(copy) * 100.0;
        EXPECT_EQ(weighted_pick_total(g, {{1.0, 7}, {1.0, 8}}, 100.0), d <= 1.0 ? 7 : 8) << "the last row when the walk runs out";
    }
    for (int i = 0; i < 50; ++i) {
        // Both ends belong to the range; the loop checks the bounds, not how evenly the values
        // fall.
        const int32_t x = uniform_index(g, -2, 2);
        EXPECT_GE(x, -2);
        EXPECT_LE(x, 2);
    }
    // No generator is passed and nothing is drawn: the first argument is mapped in a straight line
    // from the range 0 to 1 onto the last two arguments and held at their ends. Halfway between 10
    // and 20 gives 15.
    EXPECT_EQ(xorshift_uniform_float(5, 0, 1, 10, 20), 20);
    EXPECT_EQ(xorshift_uniform_float(-5, 0, 1, 20, 10), 20);
    EXPECT_EQ(xorshift_uniform_float(0.5, 0, 1, 10, 20), 15);
    EXPECT_EQ(xorshift_uniform_float(0.5, 1, 1, 10, 20), 20) << "x0 = x1 maps to the far end";

    // The settings go in pairs of weight and id: 122 with 123, 124 with 125, 126 with 127. The
    // middle pair weighs 5.0 but has id 0, so its weight is left out of the total too. That leaves
    // 0.0 + 1.0, which is why the expected draw is scaled by 1.0.
    config.ints = {{123, 4}, {125, 0}, {127, 9}};
    reals() = {{122, 0.0}, {124, 5.0}, {126, 1.0}};
    EXPECT_EQ(weighted_config_choice(g, true), 0) << "nothing in the short list";
    G64 copy = g;
    const double d = canonical64(copy) * 1.0;
    EXPECT_EQ(weighted_config_choice(g, false), d <= 0.0 ? 4 : 9) << "a pair without an id is skipped";
}

TEST_F(UnitParamsTest, FlagsMatch) {
    // A positive need must be among the ids, a negative one must not be, and 0 asks for nothing.
    // Here 5 has to be present and 7 absent, so {5, 7, 1} fails on the 7 and {4, 3, 1} on the
    // missing 5.
    const std::array<int32_t, 3> needs{5, -7, 0};
    const struct {
        std::array<int32_t, 3> ids;
        bool match;
    } cases[] = {{{5, 3, 99}, true}, {{5, 0, 0}, true}, {{5, 7, 1}, false}, {{4, 3, 1}, false}};
    for (const auto& c : cases) EXPECT_EQ(flags_match(c.ids, needs), c.match);
    // INT_MIN has no positive counterpart in 32 bits, so looking for its negated value must not
    // overflow.
    EXPECT_TRUE(flags_match({0, 0, 0}, {INT_MIN, 0, 0}));
}

TEST_F(UnitParamsTest, LevelCostIsTheTableWithoutTheTable) {
    const std::vector<int32_t>& table = build_up_cost_table();
    for (int32_t level : {1, 2, 50, 98, 99}) EXPECT_EQ(level_cost(level), table[static_cast<size_t>(level)]) << level;
    EXPECT_EQ(level_cost(0), 0);
    EXPECT_EQ(level_cost(-4), 0);
    EXPECT_EQ(level_cost(150), 999999);
    // A configuration whose costs leave 32 bits, with an enormous N: the
    // costs stay at the top, the walk stays short.
    config.ints = {{10, 1000000000}, {11, 2000000000}, {13, 100}};
    reals()[12] = 10.0;
    EXPECT_EQ(level_cost(32760), INT32_MAX);
    // The last level gives setting 11 unchanged, while 32760 is held at the top of the 32-bit
    // range.
    EXPECT_EQ(level_cost(32767), 2000000000);
    // The table was first built under the earlier settings; after the reset the next call builds
    // it from the new ones.
    reset_game_data();
    // Levels run up to 32767, and index 0 takes one more entry.
    EXPECT_EQ(build_up_cost_table().size(), 32768u);
    EXPECT_EQ(build_up_cost_table()[1], INT32_MAX);
}

TEST_F(UnitParamsTest, Prices) {
    reals()[16] = 1.5;
    const info::unitinf_t weapon = info::find_unitinf(0x2000070);
    item_t sword(weapon, 2);
    sword.append = {3, 4};
    EXPECT_EQ(sword.append_count_ex(), 2);
    // The table price 30 counts in tens, giving 300. Each of the two filled appends multiplies it
    // by setting 16, so the factor is 1.5 * 1.5 = 2.25 and the price 675.
    EXPECT_EQ(item_base_price(weapon, &sword), static_cast<int32_t>(std::trunc(300 * 2.25)));
    sword.set_level_int(2);
    // The level cost is added first and the sum cut down to a multiple of ten; only then does the
    // append factor apply.
    EXPECT_EQ(item_base_price(weapon, &sword), static_cast<int32_t>(std::trunc((300 + level_cost(2)) / 10 * 10 * 2.25)));
    EXPECT_EQ(item_base_price(weapon, nullptr), 300);

    const info::unitinf_t ring = info::find_unitinf(0x2000071);
    item_t charm(ring, 2);
    charm.append = {3, 4};
    charm.set_level_int(5);
    EXPECT_EQ(item_base_price(ring, &charm), 400) << "category 9 whatever its level and appends";

    reals()[15] = 0.0;
    // With the selling factor at 0, the 400 would come out as 0 and is raised to 1. An item whose
    // base price is 0 stays at 0.
    EXPECT_EQ(item_sell_price(ring, &charm), 1) << "never 0 for a positive price";
    EXPECT_EQ(item_sell_price(info::find_unitinf(0x2000073), nullptr), 0);
    EXPECT_EQ(item_base_price(info::find_unitinf(60), nullptr), 0) << "not an item";

    const info::unitinf_t expansion = info::find_unitinf(0x2000072);
    // Bits from 12 upward mark the expansions already bought. Bit 14 is the first clear one, so
    // the index is 2 and the price is the third row, 300, not the unit row's own price. With bits
    // 12 to 14 set the next index would be 3, past the last row.
    set_ivalue(17, (1 << 12) | (1 << 13) | (1 << 15));
    EXPECT_EQ(next_expansion_index(), 2);
    EXPECT_EQ(item_base_price(expansion, nullptr), 300);
    set_ivalue(17, (1 << 12) | (1 << 13) | (1 << 14));
    EXPECT_EQ(next_expansion_index(), -1) << "the table has no fourth price";
    EXPECT_EQ(item_base_price(expansion, nullptr), 0);
}

std::array<int32_t, 3> storage_values() { return {5, 100, 20}; }

TEST_F(UnitParamsTest, StorageExpansions) {
    const uint32_t bits = (1u << 12) | (1u << 13) | (1u << 15) | 0x7;
    // Without a storage source nothing is applied, and no bits are reported.
    EXPECT_EQ(apply_storage_expansions(bits), (std::pair<uint32_t, bool>{0, false}));
    const scoped_hook source(&set_storage_settings_source, {&storage_values, nullptr});
    strage_mut().limit = 10;
    // The low bits 0x7 are not expansions and drop out of the returned mask; bits 12, 13 and 15
    // remain.
    EXPECT_EQ(apply_storage_expansions(bits), (std::pair<uint32_t, bool>{bits & ~0x7u, true}));
    EXPECT_EQ(strage().value.limit, 35) << "base 20 and three expansions of 5";
    strage_mut().limit = 50;
    apply_storage_expansions(bits);
    EXPECT_EQ(strage().value.limit, 50) << "never lowered";
}

TEST_F(UnitParamsTest, BestRecordOfAKind) {
    const info::unitinf_t weapon = info::find_unitinf(0x2000070);
    auto sword = [&](int32_t owner, int32_t level, std::array<int32_t, 2> append) {
        // For a weapon this field holds the owner, and 0 means nobody.
        item_t s(weapon, 2);
        s.count_or_owner = owner;
        s.set_level_int(level);
        s.append = append;
        return s;
    };
    item_list_t list;
    list.records = {sword(40, 1, {0, 0}), sword(41, 1, {1, 1}), sword(40, 1, {1, 1}), sword(0, 1, {0, 0}),
                    sword(0, 2, {5, 5})};
    // The unowned level 2 record has higher appends but is passed over, because the level asked
    // for must match.
    EXPECT_EQ(list.pick_best(40, {0x2000070, 1}), &list.records[3]) << "an unowned record first";
    list.records.erase(list.records.begin() + 3);
    EXPECT_EQ(list.pick_best(40, {0x2000070, 1}), &list.records[1]) << "then another owner's";
    // Owner 40 has two records at this level, and the one with filled appends wins over the plain
    // one before it.
    EXPECT_EQ(list.pick_best(41, {0x2000070, 1}), &list.records[2]) << "the better of another owner's";
    EXPECT_EQ(list.pick_best(40, {0x2000070, 3}), nullptr);
    EXPECT_EQ(list.pick_best(40, {0, 1}), nullptr);
    // After the erase, index 3 is the unowned level 2 record.
    EXPECT_EQ(list.find_smallest_stack(0x2000070, 2, 40), &list.records[3]) << "a weapon's smallest stack is its best";
}

TEST_F(UnitParamsTest, EquipmentVisitAndParameters) {
    const info::unitinf_t weapon = info::find_unitinf(0x2000070);
    const info::unitinf_t armour = info::find_unitinf(0x2000073);
    item_list_t list;
    auto equip = [&](const info::unitinf_t& row, int32_t owner) {
        item_t r(row, 2);
        r.count_or_owner = owner;
        list.records.push_back(r);
    };
    equip(weapon, 40);
    equip(armour, 40);
    equip(armour, 41);
    equip(weapon, 40);
    // One id for each kind of equipment: the owner's second weapon does not appear, and the kind
    // without a record stays 0.
    EXPECT_EQ(equipped_ids(list, 40), (std::array<int32_t, 3>{0x2000070, 0x2000073, 0}));
    std::vector<const item_t*> seen;
    auto visit = [&](const item_t* candidate, bool replace) {
        seen.clear();
        visit_owner_equipment(list, 40, candidate, replace, [&](const item_t& r) { seen.push_back(&r); });
        return seen;
    };
    // A copy outside the list, so it stands for an item the owner does not hold yet.
    const item_t other = list.records[2];
    EXPECT_EQ(visit(nullptr, false), (std::vector<const item_t*>{&list.records[0], &list.records[1], &list.records[3]}));
    // With replace set, the owner's armour gives way to the candidate, which is visited last.
    // Without it, a candidate already in the list is left out and nothing takes its place.
    EXPECT_EQ(visit(&other, true), (std::vector<const item_t*>{&list.records[0], &list.records[3], &other}));
    EXPECT_EQ(visit(&list.records[0], false), (std::vector<const item_t*>{&list.records[1], &list.records[3]}));
    seen.clear();
    // Owner 0 marks unowned records, so asking for it must not visit them.
    visit_owner_equipment(list, 0, nullptr, false, [&](const item_t& r) { seen.push_back(&r); });
    EXPECT_TRUE(seen.empty());

    // The items' own blocks alone, without passive rows.
    const param_block_t owner{100, 20, 5, 5};
    // Starts at zero because equipment_parameters returns only what the items add, without the
    // owner's own block.
    param_block_t sum{};
    for (const item_t* r : visit(nullptr, false)) {
        const passive_table_t table = collect_item_passives(*r, 0, true);
        item_add_to_block(*r, sum, owner, &table);
    }
    EXPECT_EQ(equipment_parameters(owner, 40, list, nullptr, false), sum);
    EXPECT_EQ(equipment_parameters(owner, 0, list, nullptr, false), param_block_t{});
}

}  // namespace

namespace {

TEST_F(UnitParamsTest, YoukonSourcesAndTableCleanUp) {
    data.write("btPassive", fld_file(std::string(datatest::kPassiveFields) + R"(
        # source    level required kind target 2nd 3rd a   b    flags
        0x2C010201  0     0        1    0      0   0   10  0.5  0
        0x2C010202  0     0        1    1      0   0   2   0    2
        0x2C010203  0     0        5    0      0   0   0   0    1
        0x2C010204  0     0        5    0      0   0   0   0    0
    )"));
    // The fixture's reload leaves the passive table out, so it is requested here after the rows
    // are written.
    info::passive_inf_table().request_reload();
    valet_t& v = *get_or_create_valet(60, 1).first;
    v.youkon = {0, 0, 3, 0};
    passive_table_ptr slot;
    const std::vector<std::pair<const info::conditioninf_t*, int>> none;
    valet_passives(slot, info::find_unitinf(60), none, false);
    ASSERT_TRUE(slot);
    std::vector<uint32_t> sources;
    for (const auto& [kind, entry] : *slot) sources.push_back(entry.first.source_id);
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<uint32_t>{0x2C010201, 0x2C010202, 0x2C010203})) << "three points of slot 2";
    // A fourth point would bring in the fourth row, but a slot that already holds a table is not
    // filled again.
    v.youkon[2] = 4;
    EXPECT_EQ(valet_passives(slot, info::find_unitinf(60), none, false)->size(), 3u) << "an existing table is kept";

    const param_block_t base{100, 10, 5, 1};
    param_block_t out;
    v.youkon[2] = 3;
    apply_parameter_passives(out, base, *slot);
    // The first parameter gains half of its base and then 10: 100 + 50 + 10 = 160. The second
    // gains 2, and the kind 5 row changes neither.
    EXPECT_EQ(out, (param_block_t{160, 12, 5, 1}));
    EXPECT_EQ(apply_first_parameter_passives(100, *slot), 160);
    EXPECT_EQ(valet_parameters(60, base), out);
    EXPECT_EQ(valet_parameters(61, base), base) << "no valet record";

    passive_table_t table = *slot;
    // Works on a copy, since the purge changes the table it is given. Of the three rows only the
    // one with flag value 1 goes; the flag value 2 stays.
    const removed_passives_t removed = purge_passives(table);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].second.first.source_id, 0x2C010203u);
    EXPECT_EQ(table.size(), 2u);

    const auto rows = info::passiveinf_equal_range(0x2C010202);
    condition_table_t held;
    auto hold = [&](uint32_t id, double remaining, bool with_row) {
        held_condition_t h;
        h.id = id;
        h.remaining = remaining;
        if (with_row) h.row = rows[0];
        // Every entry goes in under the same key, so the table has to accept duplicates.
        held.emplace(info::passive{1}, h);
    };
    hold(7, 0.5, true);
    hold(7, 1.0, true);
    hold(8, 0.0, true);
    hold(9, 5.0, false);
    // Takes 1 off the remaining time of condition 7. The entry at 0.5 falls below 0 and goes,
    // while the one at 1.0 reaches exactly 0 and stays. Condition 9 is not the one asked for but
    // goes too, because it has no passive row.
    const removed_conditions_t gone = passive_list_from(held, 7);
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(held.size(), 2u) << "one turn of condition 7 left, condition 8 untouched";
    for (const auto& [kind, h] : held) EXPECT_EQ(h.remaining, 0.0);
    EXPECT_EQ(purge_passives_ex(held).size(), 2u) << "no condition row behind them";

    // Over held conditions: the ones whose row is gone or marks them removable go.
    condition_table_t conditions;
    auto keep = [&](uint32_t id, info::passiveinf_t row) {
        held_condition_t h;
        h.id = id;
        h.row = row;
        conditions.emplace(info::passive{1}, h);
    };
    keep(11, info::passiveinf_equal_range(0x2C010203)[0]);
    keep(12, rows[0]);
    keep(13, {});
    std::vector<uint32_t> removed_ids;
    for (const auto& [kind, h] : purge_passives(conditions)) removed_ids.push_back(h.id);
    // Sorted because the test checks which entries went, not the order they come back in.
    std::sort(removed_ids.begin(), removed_ids.end());
    EXPECT_EQ(removed_ids, (std::vector<uint32_t>{11, 13}));
    ASSERT_EQ(conditions.size(), 1u);
    EXPECT_EQ(conditions.begin()->second.id, 12u);
}

}  // namespace
