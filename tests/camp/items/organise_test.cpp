// The organising order over a small unit table: owners, identification and
// look groups, listing order, stacks, strength, stability, and a sort that
// survives an order that is not transitive.
#include "camp/items/organise.h"

#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace dunvel::camp {
namespace organise_test {

// Sorts small item lists over ten unit rows and three skill rows, and checks both the resulting
// order and the rules behind it. goods and gear build records from the loaded tables, organised
// sorts a copy of them for one player, and listing turns the result into a short string to
// compare. The owner key, strength and pair comparison are also called directly. The last two
// tests feed the sorts contradictory orders and check only that no item is lost or doubled.
constexpr int32_t kPlayer = 0x21100001, kSecond = 0x21100002, kThird = 0x21100003;
constexpr int32_t kPotion = 0x2000002, kHerb = 0x2000003, kSalve = 0x2000006;
constexpr int32_t kSword = 0x2000010, kRing = 0x2000030, kRing2 = 0x2000031, kCharm = 0x2000032;

// group: look group; a: bit 0 known without identification. The order key
// is the row's place in the file (written when the table loads).
constexpr const char* kUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x2000002  0 2 10 0 10  9    1 0 0 0 0  0 0 0 0 1  1 0 0 0 0 0 0\n"
    "0x2000003  0 2 10 0 10  9    1 0 0 0 0  0 0 0 0 4  1 0 0 0 0 0 0\n"
    "0x2000006  0 2 10 0 10  9    1 0 0 0 0  0 0 0 0 4  1 0 0 0 0 0 0\n"
    "0x2000010  0 1 7  0 100 0x01 0 0 0 0 0  0 0 0 0 5  1 0 0 0 0 0 0\n"
    "0x2000030  0 7 9  0 100 0    0 0 0 0 0  0 0 0 0 3  0 0 0 0 0 0 0\n"
    "0x2000031  0 8 9  0 100 0    0 0 0 0 0  0 0 0 0 2  0 0 0 0 0 0 0\n"
    "0x2000032  0 7 9  0 100 0    0 0 0 0 0  0 0 0 0 1  0 0 0 0 0 0 0\n"
    "0x21100001 0 0 1  0 1   0    0 0 0 0 50 0 0 0 0 0  0 0 0 0 0 0 0\n"
    "0x21100002 0 0 1  0 1   0    0 0 0 0 50 0 0 0 0 0  0 0 0 0 0 0 0\n"
    "0x21100003 0 0 1  0 1   0    0 0 0 0 50 0 0 0 0 0  0 0 0 0 0 0 0\n";

// The effect block of a skill row: flag byte, word, selector, three reals.
constexpr const char* kSkills =
    "id:i32 :pad[24] kind:i32 fl:u8 :pad[3] w4:i32 sel:i32 :pad[8] f20:f32 f24:f32 f28:f32 :pad[24]\n"
    "0x2000002 2 0x10 0 0 1 10 0\n"
    "0x2000003 2 0x10 0 0 1 20 0\n"
    "0x2000006 2 0x04 0 0 1 5 0\n";

class OrganiseTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("btUnit", datatest::fld_file(kUnits));
        folder.write("btSkill", datatest::fld_file(kSkills));
        // The reloads are requested after both files are written, since records are built from the
        // rows found in these tables.
        info::unit_table().request_reload();
        info::skill_table().request_reload();
    }
    // Asks for another reload, so that rows of this test do not stay behind for the next one.
    void TearDown() override {
        info::unit_table().request_reload();
        info::skill_table().request_reload();
    }

    // `tag` rides in the level of goods, which the order never reads.
    static data::item_t goods(int32_t id, int32_t count, uint32_t tag = 0) {
        data::item_t r(info::find_unitinf(id), 2);
        r.count_or_owner = count;
        r.level = tag;
        return r;
    }
    static data::item_t gear(int32_t id, int32_t owner, int32_t level = 0, uint32_t identification = 0x10) {
        data::item_t r(info::find_unitinf(id), 2);
        // Both identification bits are cleared first, so just the one passed in remains: 0x10 is
        // identified, 0x08 is not. Flags of 0x18 with 0x08 passed in become 0x09, the 0x01 being
        // set for every piece.
        r.flags = (r.flags & ~0x18u) | identification | 0x01u;
        r.count_or_owner = owner;
        r.set_level_int(level);
        return r;
    }
    // Prints each record as id/count or owner/level, the first two as the low byte in hex: a sword
    // 0x2000010 owned by 0x21100002 at level 0 gives "10/2/0". Ids or owners that differ only
    // above the low byte would look the same.
    static std::string listing(const std::vector<data::item_t>& items) {
        std::string out;
        for (const data::item_t& r : items) {
            if (!out.empty()) out += " ";
            char text[48];
            // The longest text is "ff/ff/4294967295", 16 characters and the terminator, well
            // within the buffer.
            std::snprintf(text, sizeof text, "%x/%x/%u", unsigned(r.id & 0xff), unsigned(r.count_or_owner & 0xff),
                          unsigned(r.level));
            out += text;
        }
        return out;
    }
    // Takes the items by value, so moving them into the list leaves the caller's case table as it
    // was.
    static std::string organised(std::vector<data::item_t> items, int32_t player = kPlayer) {
        data::item_list_t list;
        list.records = std::move(items);
        organise(list, {player, {10.0, 10.0, 10.0, 10.0}});
        return listing(list.records);
    }

    testsupport::data_folder folder;
};

// The potion and the unworn sword share the last owner key, so their rows in the unit table decide
// between them, and the potion's comes earlier.
TEST_F(OrganiseTest, EquipmentOfThePlayerFirstThenOthersByOwnerAndUnwornWithTheRest) {
    EXPECT_EQ(organised({goods(kPotion, 1), gear(kSword, kThird), gear(kSword, 0), gear(kSword, kPlayer),
                         gear(kSword, kSecond)}),
              "10/1/0 10/2/0 10/3/0 2/1/0 10/0/0");
}

TEST_F(OrganiseTest, OrderCases) {
    struct Case {
        const char* what;
        std::vector<data::item_t> items;
        std::string expected;
    };
    // The inputs are arranged so that a missing rule would show. By file order the ring 30
    // precedes the charm 32, so "32 30" in the third case comes from identification alone. In the
    // fifth case the same result is the input order, kept because the two compare as equal.
    const Case cases[] = {
        {"two stacks of one consumable: the bigger first", {goods(kPotion, 2), goods(kPotion, 5)}, "2/5/0 2/2/0"},
        {"identical items keep their order", {goods(kPotion, 3, 1), goods(kPotion, 3, 2), goods(kPotion, 3, 3)},
         "2/3/1 2/3/2 2/3/3"},
        {"an unidentified item after an identified one of its look group",
         {gear(kRing, 0, 0, 0x08), gear(kCharm, 0, 0, 0x10)}, "32/0/0 30/0/0"},
        {"different look groups go by record, identified or not",
         {gear(kRing2, 0, 0, 0x10), gear(kRing, 0, 0, 0x08)}, "30/0/0 31/0/0"},
        {"two unidentified items of one group are equal", {gear(kCharm, 0, 0, 0x08), gear(kRing, 0, 0, 0x08)},
         "32/0/0 30/0/0"},
        {"records in file order", {goods(kSalve, 1), goods(kHerb, 1), goods(kPotion, 1)}, "2/1/0 3/1/0 6/1/0"},
    };
    for (const Case& c : cases) EXPECT_EQ(organised(c.items), c.expected) << c.what;
}

TEST_F(OrganiseTest, OwnerKeysAndStrengthOfEquipmentByParameterSums) {
    EXPECT_EQ(organise_owner_key(gear(kSword, kPlayer), kPlayer), kPlayer);
    // The offset puts the player first even when another owner has a lower id: with the third
    // member as player, the key 0x21100003 is still below the second's 0x21108001.
    EXPECT_EQ(organise_owner_key(gear(kSword, kSecond), kPlayer), kSecond + 0x7fff);
    EXPECT_EQ(organise_owner_key(gear(kSword, 0), kPlayer), 0x7ffffffd);
    // The count of 4 is not read as an owner; goods get the same key as unworn equipment, above
    // those of the owners here.
    EXPECT_EQ(organise_owner_key(goods(kPotion, 4), kPlayer), 0x7ffffffd);
    const organise_context_t context{kPlayer, {10.0, 10.0, 10.0, 10.0}};
    const data::item_t weak = gear(kSword, 0, 0), strong = gear(kSword, 0, 9);
    EXPECT_EQ(organise_strength(strong, weak, context), 1);
    EXPECT_EQ(organise_strength(weak, strong, context), -1);
    EXPECT_EQ(organise_strength(weak, gear(kSword, 0, 9, 0x08), context), 0) << "an unidentified side";
    // A negative result puts the first argument ahead, so the weaker of two identified swords is
    // listed before the stronger.
    EXPECT_LT(organise_compare(weak, strong, context), 0);
    // Consumables of kind 2: 10 (potion), 5 + the first base value (salve), 20 (herb).
    EXPECT_EQ(organise_strength(goods(kHerb, 1), goods(kPotion, 1), context), 1);
    // The salve comes to 5 + 10.0 = 15 with the context's first value, which places it between the
    // potion's 10 and the herb's 20.
    EXPECT_EQ(organise_strength(goods(kPotion, 1), goods(kSalve, 1), context), -1);
    EXPECT_EQ(organise_strength(goods(kSalve, 1), goods(kHerb, 1), context), -1);
}

// a < b (groups differ: by record), b < c (both identified: by record),
// c < a (one group, one unidentified): the sort still keeps every item.
TEST_F(OrganiseTest, AnIntransitiveTripleTerminatesAndKeepsAllItems) {
    const organise_context_t context{kPlayer, {}};
    const data::item_t a = gear(kRing, 0, 0, 0x08), b = gear(kRing2, 0, 0, 0x10), c = gear(kCharm, 0, 0, 0x10);
    EXPECT_LT(organise_compare(a, b, context), 0);
    EXPECT_LT(organise_compare(b, c, context), 0);
    // This closes the circle: no arrangement of the three satisfies all the comparisons, so the
    // test cannot expect a particular order.
    EXPECT_LT(organise_compare(c, a, context), 0);
    std::vector<data::item_t> items;
    for (uint32_t i = 0; i < 60; ++i) {
        data::item_t r = i % 3 == 0 ? a : i % 3 == 1 ? b : c;
        // Each of the 60 items carries its index as its level, which makes the twenty copies of a,
        // b and c distinguishable after the sort.
        r.set_level_int(int32_t(i));
        items.push_back(r);
    }
    data::item_list_t list;
    list.records = items;
    organise(list, context);
    // Has to stop the test on a mismatch, because the loop at the end indexes 60 levels.
    ASSERT_EQ(list.records.size(), items.size());
    std::vector<int32_t> levels;
    for (const data::item_t& r : list.records) levels.push_back(r.level_int());
    // Sorting the plain integers removes the unspecified order and leaves 0 to 59 if every item
    // survived.
    std::sort(levels.begin(), levels.end());
    for (int32_t i = 0; i < 60; ++i) EXPECT_EQ(levels[size_t(i)], i);
}

TEST_F(OrganiseTest, MergeSortKeepsEveryElementUnderARandomOrder) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        // Gives 1 to 97 elements, so odd, even and single-element lengths can occur but an empty
        // list cannot.
        std::vector<data::item_t> items(1 + random() % 97);
        for (size_t i = 0; i < items.size(); ++i) items[i].id = int32_t(i);
        // The answer ignores its arguments and may contradict itself from call to call. std::sort
        // would have undefined behaviour with such a predicate, so the sort under test must stay
        // within bounds whatever it is told.
        stable_merge_sort(items, [&random](const data::item_t&, const data::item_t&) { return (random() & 1) != 0; });
        std::vector<int32_t> ids;
        for (const data::item_t& r : items) ids.push_back(r.id);
        std::sort(ids.begin(), ids.end());
        for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], int32_t(i)) << "seed " << seed;
    }
}

}  // namespace organise_test
}  // namespace dunvel::camp
