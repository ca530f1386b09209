/*
 * Writes small field and room tables into a test data folder and checks the lookups that read
 * them, along with the splitting of floor names. Loaded tables are kept, so a test that changes a
 * file later has to call reload_floor_tables() before the change counts. A field lookup that
 * misses returns the record with the empty name, or an all-zero record if there is none. A room
 * lookup may draw from the engine it is given, so the engine's state is checked as well as the
 * result.
 */
#include "battle/floor/stratum_records.h"

#include "engine/byte_io.h"
#include "klib/fld_writer.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::stratum;

struct field_row {
    uint32_t id;
    std::string name;
    double value;
    float darkness;
};

std::vector<uint8_t> field_file(const std::vector<field_row>& rows) {
    std::vector<uint8_t> recs;
    byte_writer w(recs);
    for (const auto& r : rows) {
        w.u32(r.id);
        std::string name = r.name;
        // Padding the name to 16 bytes keeps the later fields at fixed offsets: 4 + 16 + 8 + 3 * 4
        // + 4 gives the record size of 44.
        name.resize(16, '\0');
        w.text(name);
        w.f64(r.value);
        w.f32(0.25f);
        w.f32(0.5f);
        w.f32(r.darkness);
        w.u8(0x0C);
        w.u8(1);
        w.u8(0x2F);
        w.u8(3);
    }
    return kdl::make_fld1(recs, 44);
}

// Records of (id, block columns); every other parameter 0.
std::vector<uint8_t> room_file(const std::vector<std::pair<uint32_t, int32_t>>& rows) {
    std::vector<uint8_t> recs;
    byte_writer w(recs);
    for (const auto& [id, marker] : rows) {
        w.u32(id);
        w.i32(marker);
        // The marker is parameter 0 and the loop adds 1 to 15, so a record takes 4 + 16 * 4 = 68
        // bytes. Parameter 14 is the one open_width() returns.
        for (int i = 1; i < 16; ++i) w.i32(i == 14 ? 40 : 0);
    }
    return kdl::make_fld1(recs, 68);
}

class FloorRecords : public ::testing::Test {
protected:
    void SetUp() override { reload_floor_tables(); }
    // Without this reload the next test could still meet tables read from this test's folder.
    void TearDown() override { reload_floor_tables(); }
    testsupport::data_folder data;
};

const double nan_d = std::numeric_limits<double>::quiet_NaN();

TEST_F(FloorRecords, FieldNamesAreFoundWhateverTheirCase) {
    data.write("btField", field_file({{7, "f02\\cave", 2.0, 1.0f},
                                      {0, "", 9.5, 0.0f},
                                      {fieldinf_t::special_id, "anything", 3.0, 0.0f},
                                      {5, "F01\\Room", nan_d, 0.75f},
                                      {9, "\x83\x61x", 4.0, 0.0f}}));
    struct Case {
        const char* key;
        uint32_t id;
    };
    // 0x83 opens a two-byte character, so the 0x61 behind it is not a letter to fold: the final x
    // matches X, but 0x41 in place of 0x61 makes another name. A miss gives id 0, the id of the
    // default record.
    const Case cases[] = {{"f02\\cave", 7}, {"F02\\CAVE", 7},  {"f01\\room", 5}, {":", fieldinf_t::special_id},
                          {"\x83\x61X", 9}, {"\x83\x41X", 0}, {"f03", 0},      {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(fieldinf_by_name(c.key).id, c.id) << c.key;
    EXPECT_EQ(fieldinf_by_name(nullptr).id, 0u);
    EXPECT_EQ(fieldinf_by_name(std::string(300, 'a').c_str()).id, 0u) << "beyond the key's limit";

    const fieldinf_t room = fieldinf_by_name("f01\\room");
    EXPECT_EQ(room.name_view(), "F01\\ROOM");
    EXPECT_EQ(room.value, 9.5) << "NaN takes the default record's value";
    EXPECT_EQ(room.darkness_scale, 0.75f) << "the rest stays the record's own";
    EXPECT_EQ(room.style2_chance, 0.5f);
    EXPECT_EQ(room.flags_a, 0x0C);
    EXPECT_EQ(room.flags_b, 0x2F);
    EXPECT_EQ(fieldinf_by_name("f02\\cave").value, 2.0);
    EXPECT_EQ(fieldinf_default().value, 9.5);
}

TEST_F(FloorRecords, WithoutFieldsEveryLookupIsAllZero) {
    const fieldinf_t f = fieldinf_by_name("f01\\room");
    EXPECT_EQ(f.id, 0u);
    EXPECT_EQ(f.value, 0.0);
    EXPECT_EQ(f.name_view(), "");

    data.write("btField", field_file({{7, "f02\\cave", 2.0, 1.0f}}));
    reload_floor_tables();
    EXPECT_EQ(fieldinf_default().id, 0u) << "a table without an empty name has no default record";
    EXPECT_EQ(fieldinf_by_name("f02\\cave").id, 7u);
}

TEST_F(FloorRecords, TheDefaultRecordIsForgottenWhenTheTablesReload) {
    data.write("btField", field_file({{1, "", 1.0, 0.0f}, {2, "a\\b", 0.0, 0.0f}}));
    // This first read makes the default record a remembered one, which the reload then has to
    // drop.
    EXPECT_EQ(fieldinf_default().value, 1.0);
    data.write("btField", field_file({{1, "", 2.0, 0.0f}}));
    reload_floor_tables();
    // The remembered record pointed into the old image: it must not be used.
    EXPECT_EQ(fieldinf_default().value, 2.0);
    EXPECT_EQ(fieldinf_by_name("a\\b").value, 2.0) << "a\\b is gone: the default record";
}

TEST_F(FloorRecords, RoomRecordsByIdAndByGroup) {
    data.write("btRoom", room_file({{1200, 50}, {7, 40}, {3, 31}, {3, 32}, {3, 33}}));
    xor128_engine engine{1, 2, 3, 4};

    // The copy is taken before the lookup so that it can repeat the same draw: below(3) gives 0 to
    // 2, hence marker 31, 32 or 33.
    xor128_engine expected = engine;
    const uint32_t pick = expected.below(3);
    const roominf_t three = find_roominf(3, engine);
    ASSERT_TRUE(three);
    EXPECT_EQ(three.block_columns(), 31 + static_cast<int32_t>(pick)) << "records of one id keep file order";
    EXPECT_EQ(engine, expected) << "a run of three costs one draw";

    struct Case {
        uint32_t id;
        int32_t marker;  // 0: none
    };
    // Id 5 has no record and gets that of 7; 9 lies past 7 and falls back to it; 0 gets the first
    // record of id 3 without a draw. At 1000 and 1300 nothing is found although 1200 exists.
    const Case cases[] = {{5, 40}, {9, 40}, {0, 31}, {1200, 50}, {1300, 0}, {1000, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        const xor128_engine before = engine;
        const roominf_t r = find_roominf(c.id, engine);
        if (c.marker == 0) {
            EXPECT_FALSE(r) << c.id;
        } else {
            ASSERT_TRUE(r) << c.id;
            EXPECT_EQ(r.block_columns(), c.marker) << c.id;
        }
        EXPECT_EQ(engine, before) << "no run, no draw: " << c.id;
    }
    EXPECT_EQ(find_roominf(1200, engine).open_width(), 40);

    data.write("btRoom", room_file({{1200, 50}}));
    reload_floor_tables();
    EXPECT_FALSE(find_roominf(3, engine)) << "no record below 1000";
    EXPECT_TRUE(find_roominf(1200, engine));

    data.remove("btRoom");
    reload_floor_tables();
    EXPECT_FALSE(find_roominf(1200, engine));
}

TEST(FloorRecordDefaults, TheGeneratorDefaults) {
    const roominf_t d = default_roominf();
    const int32_t expected[16] = {5, 5, 1, 1, 2, 2, 9, 9, 10, 10, 13, 13, 6, 6, 21, 15};
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(d.param(i), expected[i]) << i;
    EXPECT_EQ(d.open_width(), 21);
    EXPECT_EQ(d.id(), 0u);
}

TEST(FloorNames, SplitIntoFolderAndFile) {
    struct Case {
        std::string name, folder, file;
    };
    // A name without a separator serves as both folder and file. The bytes 0x95 0x5C form one
    // character whose second byte equals a backslash, so a plain byte search would split inside
    // it.
    const Case cases[] = {
        {"f01", "f01", "f01"},          {"dir\\f01", "dir", "f01"},   {"a\\b\\c", "a\\b", "c"},
        {"dir\\\\f", "dir", "f"},       {"a/b", "a", "b"},            {"\x95\x5C", "\x95\x5C", "\x95\x5C"},
        {"\x95\x5C\\f", "\x95\x5C", "f"}, {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto [folder, file] = split_stratum_name(c.name);
        EXPECT_EQ(folder, c.folder) << c.name;
        EXPECT_EQ(file, c.file) << c.name;
    }
    EXPECT_EQ(stratum_key("f01").str(), "f01\\f01");
    EXPECT_EQ(stratum_key("dun\\f03").str(), "dun\\f03");
}

}  // namespace
