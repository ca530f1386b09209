/*
 * Checks how the unit, race number, growth and capture tables are read from data files, and how
 * their rows are found, decoded and classified. A test writes its tables into the fixture's data
 * folder and then calls the find functions. The tables are shared by the whole process and load at
 * the first lookup after a reload request, so a file has to be written before that lookup or be
 * followed by a new request. The last test needs no table and checks a mask test on plain values.
 */
#include "data/unit_table.h"

#include "data_test_util.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dunvel;
using datatest::fld_file;

// Unit rows: every field of the 76-byte layout in file order.
constexpr const char* kUnitFields =
    "id:i32 :pad[4] group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 :pad[2]\n";

class UnitTableTest : public ::testing::Test {
protected:
    // Requesting a reload reads nothing yet: the tests write their files afterwards and still find
    // the new rows.
    void SetUp() override { reload_all(); }
    // Without this second request, rows loaded here could still answer lookups in a later test
    // that asks for no reload.
    void TearDown() override { reload_all(); }
    static void reload_all() {
        info::unit_table().request_reload();
        info::grow_table().request_reload();
        info::raceno_table().request_reload();
        info::capture_table().request_reload();
    }

    testsupport::data_folder data;
};

// The file's own order column holds 99 in every row, yet order() must give the row's position in
// the file, counted from 0. The ids are deliberately unsorted, so position and sorted index
// differ.
TEST_F(UnitTableTest, RowsAreFoundByIdAndKnowTheirFilePosition) {
    data.write("btUnit", fld_file(std::string(kUnitFields) + R"(
        # id      group       type spawn price      stack init use  value growth p0   p1 p2 p3  p4   order a    b c f d e
        30        0           1    0     0x1F       0     0    0xFE00 0   7      10.5 2  3  4   0    99    0    0 0 0 0 4
        0x2000010 0x21000020  7    0     0x001FFFFF 0x06  5    0    0     0      0    0  0  0   0    99    0x08 0 0 0 0 0
        -5        0           2    0     0          0     0    3    9     0      0    0  0  0   0    99    0    0 0 0 0 0
        0x2000002 0x21000061  10   0     -2097052   20    3    1    77    0      0    0  0  0   0.25 99    1    2 0 0x80 0 0
        30        0           1    0     0          0     0    0    0     8      0    0  0  0   0    99    0    0 0 0 0 0
    )"));
    struct Case {
        int32_t id;
        int32_t order, type, price, stack_max, stack_initial, append_slots, valet_level, use_value;
    };
    // The prices fit one rule: the low 21 bits as a signed number, times 10. 0x1F is 31 and gives
    // 310; 0x1FFFFF is -1 and gives -10; -2097052 is -2^21 + 100, which leaves 100 and gives 1000.
    // The valet level is the signed second byte of use_kind, so 0xFE00 gives -2. For the type 7
    // row the stack column is no stack size: 0x06 gives two append slots and a stack of 1.
    const Case cases[] = {
        {30, 0, 1, 310, 1, 1, 0, -2, INT32_MIN},
        {0x2000010, 1, 7, -10, 1, 1, 2, 0, INT32_MIN},
        {-5, 2, 2, 0, 1, 1, 0, 0, INT32_MIN},
        {0x2000002, 3, 10, 1000, 20, 3, 0, 0, 77},
    };
    for (const Case& c : cases) {
        const info::unitinf_t row = info::find_unitinf(c.id);
        ASSERT_TRUE(row) << c.id;
        EXPECT_EQ(row.id(), c.id);
        EXPECT_EQ(row.order(), c.order) << c.id;
        EXPECT_EQ(row.type(), c.type);
        EXPECT_EQ(row.price(), c.price) << c.id;
        EXPECT_EQ(row.stack_max(), c.stack_max) << c.id;
        EXPECT_EQ(row.stack_initial(), c.stack_initial) << c.id;
        EXPECT_EQ(row.append_slots(), c.append_slots) << c.id;
        EXPECT_EQ(row.valet_initial_level(), c.valet_level) << c.id;
        // INT32_MIN means that the row has no use value. Row -5 holds 9 in that column, but with
        // use_kind 3 it still reports none.
        EXPECT_EQ(row.use_value_or_none(), c.use_value) << c.id;
    }
    const info::unitinf_t valet = info::find_unitinf(30);
    EXPECT_EQ(valet.growth_id(), 7) << "of equal ids the first in the file comes first";
    EXPECT_EQ(valet.base_params()[0], 10.5f);
    EXPECT_EQ(valet.base_params()[3], 4.0f);
    EXPECT_EQ(valet.flags_e(), 4);
    const info::unitinf_t goods = info::find_unitinf(0x2000002);
    EXPECT_EQ(goods.item_value4(), 0.25f);
    EXPECT_EQ(goods.flags_b(), 2);
    // The f column stands between c and d in the file, so this value catches flag bytes read in
    // alphabetical order.
    EXPECT_EQ(goods.flags_f(), 0x80);
    EXPECT_EQ(info::unit_table().records().size(), 5u);
    // Sorted by id the records are -5, 30, 30, 0x2000002, 0x2000010. Index 2 is the second 30, and
    // its order 4 shows that equal ids keep their file order.
    EXPECT_EQ(info::unit_table().records()[2].order(), 4);
    // Probes the edges of the sorted ids: just below -5, the gap up to 30, both neighbours of 30,
    // and values above the largest id.
    for (int32_t missing : {-6, 0, 29, 31, 0x2000011, INT32_MAX}) EXPECT_FALSE(info::find_unitinf(missing)) << missing;
}

// A failed load counts as a load. The first lookup logs the missing file and leaves the table
// empty, so the file written afterwards stays unseen until a reload is requested.
TEST_F(UnitTableTest, MissingTableIsEmptyUntilReloaded) {
    EXPECT_FALSE(info::find_unitinf(1));
    data.write("btUnit", fld_file(std::string(kUnitFields) + "1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"));
    EXPECT_FALSE(info::find_unitinf(1));
    std::string log = data.take_log();
    EXPECT_NE(log.find("File not found."), std::string::npos) << log;
    info::unit_table().request_reload();
    EXPECT_TRUE(info::find_unitinf(1));
}

// For type 7 the stack column takes part in the category: ids 1, 7 and 8 share type and group, and
// 0x06, 0x20 and 0x10 give categories 2, 13 and 5.
TEST_F(UnitTableTest, ItemCategories) {
    data.write("btUnit", fld_file(std::string(kUnitFields) + R"(
        1  0          7  0 0 0x06 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        2  0x21000050 7  0 0 0x00 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        3  0x21000099 10 0 0 5    0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        4  0x21000061 6  0 0 0    0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        5  0x21000020 8  0 0 0    0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        6  0x21000020 9  0 0 0    0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        7  0          7  0 0 0x20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        8  0          7  0 0 0x10 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        9  0x21000081 11 0 0 0    0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        10 0x21000063 10 0 0 0    0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        11 0x21000063 11 0 0 0    0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        12 0x21000060 2  0 0 0    0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
        13 0x21000030 0  0 0 0    0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
    )"));
    // The group checks need more than the group number. Ids 10 and 11 share 0x21000063, but of the
    // two just the type 10 row passes; id 12 has 0x21000060 with type 2 and fails the group 60
    // check.
    const struct {
        int32_t id;
        int category;
        bool goods, g60, g61, g63;
    } cases[] = {
        {1, 2, false, false, false, false},  {2, 6, false, false, false, false},  {3, 13, true, false, false, false},
        {4, 6, true, false, true, false},    {5, 7, false, false, false, false},  {6, 8, false, false, false, false},
        {7, 13, false, false, false, false}, {8, 5, false, false, false, false},  {9, 8, true, false, false, false},
        {10, 12, true, false, false, true},  {11, 12, true, false, false, false}, {12, 9, false, false, false, false},
        {13, 7, false, false, false, false},
    };
    for (const auto& c : cases) {
        const info::unitinf_t row = info::find_unitinf(c.id);
        ASSERT_TRUE(row) << c.id;
        EXPECT_EQ(data::item_category(row), c.category) << c.id;
        EXPECT_EQ(unitinf_is_goods(row), c.goods) << c.id;
        EXPECT_EQ(unitinf_is_group60(row), c.g60) << c.id;
        EXPECT_EQ(unitinf_is_group61(row), c.g61) << c.id;
        EXPECT_EQ(unitinf_is_group63(row), c.g63) << c.id;
    }
}

// Unit 6 also has a row under code 0x1B0000, whose 98 must not be returned. Units with the top bit
// set are included because mixing signed and unsigned comparison would lose them. A result of 0
// means no matching row.
TEST_F(UnitTableTest, RaceNumbersMatchCodeAndUnitExactly) {
    data.write("btRaceNo", fld_file(R"(
        code:u32   unit:u32    race:i32
        0x1B0001   0x80000001  7
        0x1B0002   5           99
        0x1B0001   6           3
        0x1B0000   6           98
        0x1B0001   0xFFFFFFFF  11
    )"));
    EXPECT_EQ(info::find_racenoinf(0x80000001), 7);
    EXPECT_EQ(info::find_racenoinf(6), 3);
    EXPECT_EQ(info::find_racenoinf(0xFFFFFFFF), 11);
    EXPECT_EQ(info::find_racenoinf(5), 0) << "only rows of other codes";
    EXPECT_EQ(info::find_racenoinf(7), 0);
}

// b3 lies at byte 64: 4 of id, 4 of padding, 8 of a0 and 48 skipped. Counted from byte 8 that is
// the eighth double, so growth_b() begins with the fifth.
TEST_F(UnitTableTest, GrowthAndCaptureRows) {
    data.write("btGrow", fld_file(R"(
        # doubles as their bit patterns: 1.5 and -2.0
        id:i32 :pad[4] a0:u64 :pad[48] b3:u64
        9 0x3FF8000000000000 0xC000000000000000
    )"));
    data.write("btCapture", fld_file(R"(
        id:i32 result:i32 :pad[20] rate:f32
        40 400 0.5
        20 0   1
    )"));
    ASSERT_TRUE(data::growinf_find(9));
    EXPECT_EQ(data::growinf_find(9).growth_a()[0], 1.5);
    EXPECT_EQ(data::growinf_find(9).growth_b()[3], -2.0);
    EXPECT_FALSE(data::growinf_find(8));
    const info::captureinf_t c = data::captureinf_find(40);
    ASSERT_TRUE(c);
    EXPECT_EQ(c.result_id(), 400);
    EXPECT_EQ(c.rate(), 0.5f);
    // A stored result of 0 is still an existing row, unlike id 30, whose handle tests false.
    EXPECT_EQ(data::captureinf_find(20).result_id(), 0);
    EXPECT_FALSE(data::captureinf_find(30));
}

// Bits 0x02 to 0x20 of the mask each select a test on the flag bytes, and a hit forbids passage;
// bit 0x01 reverses the outcome. With 0x02, f0 = 0x01 is refused, and with 0x03 it is allowed.
// Masks 0x00 and 0x01 select nothing and allow everything. Bit 0x40 counts as a selection that
// does not hit, so 0x40 allows and 0x41 refuses.
TEST(FlagMaskTest, PassabilityByMaskAndFlagBytes) {
    const struct {
        uint32_t mask;
        uint8_t f0, f1;
        bool allowed;
    } cases[] = {
        {0x00, 0xFF, 0xFF, true},  {0x01, 0xFF, 0xFF, true},  {0x80, 0xFF, 0xFF, true},
        {0x40, 0x00, 0x00, true},  {0x40, 0xFF, 0xFF, true},  {0x41, 0x00, 0x00, false}, {0x41, 0xFF, 0xFF, false},
        {0x02, 0x01, 0x00, false}, {0x02, 0x02, 0x00, true},  {0x03, 0x01, 0x00, true},  {0x03, 0x02, 0x00, false},
        {0x04, 0x02, 0x00, false}, {0x08, 0x00, 0x01, false}, {0x08, 0x01, 0x00, true},  {0x10, 0x00, 0x02, false},
        {0x20, 0x00, 0x04, false}, {0x20, 0x04, 0x00, false}, {0x20, 0x08, 0x00, false}, {0x20, 0x01, 0x03, true},
        {0x21, 0x08, 0x00, true},  {0x3F, 0x00, 0x00, false}, {0x3E, 0x00, 0x00, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data::flag_mask_allows(c.mask, c.f0, c.f1), c.allowed)
            << std::hex << c.mask << " " << int(c.f0) << " " << int(c.f1);
}

}  // namespace
