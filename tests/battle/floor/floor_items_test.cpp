/*
 * Checks how items reach a floor: the initial placing by category counts, enemy drops, reward
 * slots, bonus items, collectibles and the pop-ups that announce them. Most cases write the drop
 * or difficulty rows first, call the item code of the fixture's battle, and then read back the
 * objects lying on the floor. Placed objects collect in the battle's lowers, so a case that places
 * again empties that list first. Table rows are cached by the system as well, so a changed serial
 * has no effect until the caches are invalidated. Several cases also compare random generators
 * before and after, since who draws from them and when is part of the contract.
 */
#include "floor_objects_fixture.h"

#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/sections.h"

#include <cmath>
#include <limits>
#include <set>

namespace unittest {
namespace {

// Both overrides start from the rows of the base fixture and extend or change them, so whatever
// the base tables provide stays available to these tests.
class FloorItems : public FloorObjectsFixture {
protected:
    std::string unit_rows() const override {
        std::string rows = FloorObjectsFixture::unit_rows();
        for (int32_t id : kItemGroupA)
            if (id != kGroupA1) rows += row(id, 6, 0, 0, 0, 0, 0x21000050, 5);
        return rows;
    }
    // Floor 1005: 2 items in all, category 1 {3, 3} and category 8 {1, 1};
    // collectible counts 3 (kind 1) and 4 (kind 2).
    std::vector<floor_row_t> floor_rows() const override {
        std::vector<floor_row_t> rows = FloorObjectsFixture::floor_rows();
        floor_row_t& first = rows.front();
        // The pairs are a lower and an upper count, with category n at 2n and 2n + 1 and the total
        // at 0 and 1. Equal ends leave nothing to chance. The categories ask for 3 + 1 = 4 items
        // against a total of 2, so the placing has to cut two.
        first.pairs[0] = first.pairs[1] = 2;
        first.pairs[2] = first.pairs[3] = 3;
        first.pairs[16] = first.pairs[17] = 1;
        first.b92 = 3;
        first.b93 = 4;
        return rows;
    }
    // The ids keep the order of the placed objects, so comparing the whole vector also checks the
    // order of placing.
    std::vector<int32_t> item_ids() {
        std::vector<int32_t> out;
        for (const auto& item : items()) out.push_back(item->item.id);
        return out;
    }
    // The value is the first number of the fourth group of four, which follows one single number,
    // six groups of five and three groups of four. The row is read by position, so a number added
    // or dropped before it would move the float into another column.
    void bonus_float(float c) {
        write_difficulty("0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  " +
                         std::to_string(c) + " 0 0 0  0 0 0 0  0 0 0 0  0");
    }
    // The reward rows: every slot but 6 has a kind that always drops.
    void reward_rows() {
        write_dropped(dropped_row(kSword, 100) + dropped_row(kRing, 100) + dropped_row(kBall60, 100) +
                      dropped_row(kBall62, 100) + dropped_row(kArmour, 100));
    }
};

// Entry 0 of the counts is the total and the others are categories. Fitting lowers categories
// until their sum meets the total, here from 3 + 1 = 4 down to 2. It never raises one, which is
// why category 8 stays at 0 or 1.
TEST(ItemCounts, FittingEndsAtTheTotal) {
    for (const bool first_floors : {true, false}) {
        for (uint64_t seed = 1; seed <= 64; ++seed) {
            item_counts_t counts{};
            counts[0] = 2;
            counts[1] = 3;
            counts[8] = 1;
            // Multiplying by an odd constant maps the 64 small seeds to 64 different ones spread
            // over the whole 64-bit range.
            generator_t setup(seed * 0x9E3779B97F4A7C15ull);
            fit_item_counts(counts, first_floors, setup);
            EXPECT_EQ(counts[1] + counts[8], 2) << "seed " << seed << " first " << first_floors;
            EXPECT_GE(counts[1], 0);
            EXPECT_GE(counts[8], 0);
            EXPECT_LE(counts[8], 1);
        }
    }
    // One entry left: each round still takes one, so the fitting ends.
    item_counts_t one{};
    one[0] = 1;
    one[3] = 5;
    generator_t setup(7);
    fit_item_counts(one, true, setup);
    // Four rounds take the only filled category from 5 down to the total of 1.
    EXPECT_EQ(one[3], 1);
    // Already within the total: nothing drawn.
    item_counts_t within{};
    within[0] = 5;
    within[2] = 2;
    generator_t untouched(9);
    fit_item_counts(within, false, untouched);
    EXPECT_EQ(within[2], 2);
    // A generator equals a fresh one of the same seed only while nothing has been drawn from it.
    EXPECT_EQ(untouched, generator_t(9));
}

TEST_F(FloorItems, InitialItemsNeverPlaceCategory13) {
    // The category 13 row holds 10000 of the total weight of 10200, so it would turn up in nearly
    // every draw if it were not filtered out beforehand.
    write_dropped(dropped_row(kSword, 100) + dropped_row(kRing, 100) + dropped_row(kOdd, 10000));
    battle().floor_record->floor_no = 2;
    EXPECT_TRUE(battle().items.add_initial_items(false));
    const std::vector<int32_t> ids = item_ids();
    EXPECT_EQ(ids.size(), 2u) << "fitted into the total of 2";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kOdd), 0);

    // All categories: every row of a category with a count, once.
    battle().lowers = {};
    EXPECT_TRUE(battle().items.add_initial_items(true));
    EXPECT_EQ(item_ids(), (std::vector<int32_t>{kSword, kRing}));

    // A listed row is placed whatever its category; a floor without a row places nothing.
    battle().lowers = {};
    write_dropped(dropped_row(kOdd, 100, true));
    EXPECT_TRUE(battle().items.add_initial_items(false));
    EXPECT_EQ(item_ids(), (std::vector<int32_t>{kOdd}));
    battle().floor_record->serial = 4000;
    battle().floor_record->floor_info = {};
    // The row chosen for floor 1005 is kept by the caches. Without this call the lookup would
    // still find it, and the last check would see items placed.
    battle().floor_caches.invalidate_tables();
    EXPECT_FALSE(battle().items.add_initial_items(true));
}

TEST_F(FloorItems, AnEnemysItemIsDrawnByWeightFromTheFloorsRows) {
    generator_t g(11);
    write_dropped(dropped_row(kRing, 100));
    EXPECT_EQ(pick_enemy_item(&battle(), g), kRing);
    // Two rows of equal weight: both come, nothing else does.
    write_dropped(dropped_row(kSword, 100) + dropped_row(kRing, 100));
    std::set<int32_t> seen;
    // With two equal weights, the chance that 64 draws miss one of the items is about 1 in 2^63,
    // and the set drops the repeats.
    for (int i = 0; i < 64; ++i) seen.insert(pick_enemy_item(&battle(), g));
    EXPECT_EQ(seen, (std::set<int32_t>{kSword, kRing}));
    // No rows on the floor, or no battle: nothing.
    write_dropped("");
    EXPECT_EQ(pick_enemy_item(&battle(), g), 0);
    EXPECT_EQ(pick_enemy_item(nullptr, g), 0);
}

TEST_F(FloorItems, RewardSlotsArePlacedInTheRanksOrder) {
    reward_rows();
    // Rewards are drawn during a battle whose own random sequence must not shift, so the complete
    // set of generators is copied and compared afterwards.
    const floor_generators_t before = battle().generators;
    EXPECT_EQ(battle().items.add_reward_item(4, 3, 4, 0.0f, 0, false), 0);
    // Rank 1: slots 4, 5, 6, 0, 0, 0, 7, 3, 3; slot 6 has no kind and stays empty.
    EXPECT_EQ(item_ids(), (std::vector<int32_t>{kRing, kBall60, kSword, kSword, kSword, kBall62, kArmour, kArmour}));
    EXPECT_TRUE(battle().generators == before) << "a reward leaves the generators as it found them";
    for (const auto& item : items()) EXPECT_TRUE(item->item.is_identified()) << std::hex << item->item.id;

    // Rank 3 from variable 13: two swords only (one reference record), no goods.
    battle().lowers = {};
    // Variable 13 is the last of the 14 entries assigned here. Its value 7 moves the reward to
    // rank 3, which leaves five items instead of eight.
    data::ivalues().value.assign(14, 0);
    data::ivalues().value[13] = 7;
    (void)battle().items.add_reward_item(4, 3, 9, 0.0f, 0, false);
    EXPECT_EQ(item_ids(), (std::vector<int32_t>{kRing, kSword, kSword, kArmour, kArmour}));
}

// The difficulty float times the bonus argument gives a number of items. The whole part is placed
// for certain and the fraction is the chance of one more: 2.5 x 1.0 gives two items and a roll at
// one half. A product beyond the 32-bit range, such as 3e9, gives none.
TEST_F(FloorItems, BonusItemsFollowTheDifficultyFloat) {
    const struct {
        const char* name;
        float c, bonus;
        bool floor_record;
        int at_least, at_most;
    } cases[] = {
        {"2.5: two and a roll", 2.5f, 1.0f, true, 2, 3},
        {"2.0: two and a discarded draw", 2.0f, 1.0f, true, 2, 2},
        {"0.0: none", 0.0f, 1.0f, true, 0, 0},
        {"b = 0: none", 2.0f, 0.0f, true, 0, 0},
        {"no floor record: none", 2.0f, 1.0f, false, 0, 0},
        {"beyond the range: none", 3e9f, 1.0f, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new floor, because one of them clears the floor record and that must
        // not carry over to the next.
        floor(1005, kRoom40);
        battle().lowers = {};
        bonus_float(c.c);
        if (!c.floor_record) battle().floor_record->floor_info = {};
        const floor_generators_t before = battle().generators;
        (void)battle().items.add_reward_item(4, 3, 4, c.bonus, 0, false);
        const auto placed = static_cast<int>(items().size());
        EXPECT_GE(placed, c.at_least);
        EXPECT_LE(placed, c.at_most);
        // The last hex digit is masked off, so any of the sixteen ids from 0x06300000 to
        // 0x0630000F passes.
        for (const auto& item : items()) EXPECT_EQ(static_cast<uint32_t>(item->item.id) & 0xFFFFFFF0u, 0x06300000u);
        EXPECT_TRUE(battle().generators == before);
    }
    const struct {
        double c;
        int32_t n;
        double fraction;
    } counts[] = {{2.5, 2, 0.5}, {2.0, 2, 0.0}, {0.5, 0, 0.5}, {0.99995, 1, 0.0}, {1e10, 0, 0.0}};
    // A value very close to the next whole number is taken as that number, so 0.99995 counts as 1
    // with no fraction left. 1e10 does not fit the count and gives 0 for both parts.
    for (const auto& c : counts) {
        const bonus_count_t b = bonus_count(c.c);
        EXPECT_EQ(b.count, c.n) << c.c;
        EXPECT_NEAR(b.fraction, c.fraction, 1e-9) << c.c;
    }
}

// Identifying clears bit 0x08 and sets bit 0x10 while bit 0x01 stays, so 0x09 becomes 0x11.
// Whether it happens depends on how the item came to lie on the floor and, for origin 5, on
// whether 0x08 was set.
TEST_F(FloorItems, PlacingIdentifiesByOrigin) {
    data::dungeon_body_t* body = data::dungeon_data().parsed();
    ASSERT_NE(body, nullptr);
    // The sword's kind is entered as known. The ring gets no entry, which is why its flags stay
    // unchanged at the end even with origin 0.
    body->knowledge_map()[kSword] = {2, 1};
    const info::unitinf_t record = info::find_unitinf(kSword);
    const struct {
        int32_t origin;
        uint32_t flags, want;
    } cases[] = {
        {0, 0x09, 0x11}, {2, 0x09, 0x11}, {3, 0x01, 0x11}, {4, 0x09, 0x11},
        {1, 0x09, 0x09}, {6, 0x01, 0x01},  // put down or thrown: kept
        {5, 0x09, 0x09},                   // a drop with a bit: kept
        {5, 0x01, 0x11},                   // a drop without one: identified
    };
    int32_t x = 1;
    for (const auto& c : cases) {
        data::item_t item(record, 0);
        item.flags = c.flags;
        const auto made = battle().items.add_floor_item(record, {x++, 2}, c.origin, item, {});
        ASSERT_TRUE(made.item);
        EXPECT_EQ(made.item->item.flags, c.want) << "origin " << c.origin;
    }
    // An unknown kind stays as it is.
    data::item_t ring(info::find_unitinf(kRing), 1);
    EXPECT_EQ(battle().items.add_floor_item(ring.info, {1, 3}, 0, ring, {}).item->item.flags, 0x09u);
}

// The result carries the collectible in its value: byte 93 of the flag row is 4, and the reward
// returns it negated as -4. Zero means that no collectible was given.
TEST_F(FloorItems, CollectiblesStopAtTheLimit) {
    // Kind 1 always succeeds; the flag row's byte 93 gives the youkon count.
    EXPECT_EQ(battle().items.add_reward_item(4, 3, 4, 0.0f, 15, false), -4);
    EXPECT_EQ(battle().items.floor_flag(1), 3);
    EXPECT_EQ(battle().items.floor_flag(2), 4);
    EXPECT_EQ(battle().items.floor_flag(0), 0);
    EXPECT_EQ(battle().items.add_reward_item(4, 3, 4, 0.0f, 0, false), 0) << "no collectible asked";

    const struct {
        double limit;
        int32_t count, want;
    } limits[] = {{5, 4, 2}, {5, 5, 0}, {0, 0, 0}, {-3, 0, 0}};
    // The count in variable 4 must be below the limit in setting 180. With a limit of 5, a count
    // of 4 still gives a collectible and a count of 5 does not; a limit of zero or less allows
    // none.
    for (const auto& l : limits) {
        configure({{180, l.limit}});
        data::ivalues().value.assign(5, 0);
        data::ivalues().value[4] = l.count;
        EXPECT_EQ(battle().items.roll_reward_collectible(1, 0), l.want) << l.limit << " " << l.count;
    }
    // The limit is taken away first, so that the zeros below come from the flags alone: entry 3
    // switches off the reward roll and entry 4 the drop roll.
    configure({});
    battle().items.collectible_flags[3] = 0;
    EXPECT_EQ(battle().items.roll_reward_collectible(1, 0), 0);
    battle().items.collectible_flags[4] = 0;
    EXPECT_EQ(battle().items.roll_drop_collectible(kEnemy, nullptr, 0), 0);
}

TEST_F(FloorItems, PopupsQueueTheirLogLineBehindAQuarterSecond) {
    // Steps recorded while the floor was set up are dropped, since the checks below address the
    // steps by index.
    screen().steps.clear();
    battle().items.popup_youkon(3, true, 1.5);
    battle().items.popup_youkon(0, true, 1.5);  // nothing to log
    battle().items.popup_kotodama(0x08100010, false, 1.0);
    battle().items.popup_kotodama(0, true, 1.0);  // no id: no line
    using step = presentation_step_t;
    std::vector<step::kind_t> kinds;
    for (const step& s : screen().steps) kinds.push_back(s.kind);
    // Only the first call adds a wait and a log line. The other three show their pop-up alone,
    // because the amount is 0, logging is off or the id is 0. That makes 3 + 1 + 1 + 1 = 6 steps.
    EXPECT_EQ(kinds, (std::vector<step::kind_t>{step::popup_youkon, step::wait_time, step::log_text, step::popup_youkon,
                                                step::popup_kotodama, step::popup_kotodama}));
    EXPECT_EQ(screen().steps[0].value, 3);
    EXPECT_EQ(screen().steps[0].seconds, 1.5);
    EXPECT_EQ(screen().steps[1].seconds, 0.25) << "a fixed wait, not the pop-up's time";
    EXPECT_EQ(screen().steps[4].value, 0x08100010);
}

}  // namespace
}  // namespace unittest
