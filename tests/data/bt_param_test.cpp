/*
 * Checks how btParam records are found by id and how numbers and weighted deliverable rows are
 * read from them. A test writes the file as JSON, and the first lookup loads it into a shared
 * table that later lookups reuse. A change to the file therefore shows only after
 * replace_table(nullptr). The last test also joins the rows with the unit table, which is why the
 * fixture reloads both tables.
 */
#include "data/bt_param.h"

#include "data_test_util.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace bt_param_test {

namespace btParam = dunvel::btParam;
using datatest::document;

// Puts rows and sum into one string, so a single comparison covers order, weights, ids and total.
std::string describe(const btParam::rows_t& r) {
    std::ostringstream out;
    for (const auto& row : r.rows) out << "(" << row.weight << "," << row.id << ")";
    out << " sum " << r.sum;
    return out.str();
}

class BtParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        btParam::replace_table(nullptr);
        dunvel::info::unit_table().request_reload();
    }
    void TearDown() override {
        btParam::replace_table(nullptr);
        dunvel::info::unit_table().request_reload();
    }

    void write(std::string_view json) { data.write("btParam", document(json)); }

    testsupport::data_folder data;
};

TEST_F(BtParamTest, RecordsByIdAndTheEmptyRecord) {
    write(R"({"12": {"life": 1}, "abc": {"life": 2}, "0": {"life": 3}, "-4": {"life": 4},
              " 7x": {"life": 7}, "8": 5, "9": [1]})");
    EXPECT_EQ(btParam::number(btParam::find(12), "life", 0), 1);
    EXPECT_EQ(btParam::number(btParam::find(-4), "life", 0), 4);
    EXPECT_EQ(btParam::number(btParam::find(7), "life", 0), 7) << "leading digits count";
    // Id 0 gives the empty record although the file has a "0" entry. Non-map records and unknown
    // ids return the same object, so callers can read fields without a null check and get their
    // defaults.
    const kdl::node_t& empty = btParam::find(0);
    EXPECT_EQ(&empty, &btParam::find(8)) << "a record must be a map";
    EXPECT_EQ(&empty, &btParam::find(9));
    EXPECT_EQ(&empty, &btParam::find(13));
    EXPECT_TRUE(empty.is_map());
    EXPECT_EQ(btParam::number(empty, "life", -1), -1);
}

TEST_F(BtParamTest, LaterEntryOfTheSameIdDoesNotReplaceTheFirst) {
    // "5" and "05" both parse to id 5, and the first in file order is kept.
    write(R"({"5": {"life": 1}, "05": {"life": 2}})");
    EXPECT_EQ(btParam::number(btParam::find(5), "life", 0), 1);
}

TEST_F(BtParamTest, NumbersFromSingleValuesAndLists) {
    write(R"({"1": {"usage-rate": [0.5, 2], "life": 3, "distance": ["x", -1.25, 4], "trap": "9",
                    "area-ratio": [], "friendly-unit": [null, "a"], "ignited-trap": 4294967295}})");
    const kdl::node_t& r = btParam::find(1);
    int asked = 0;
    // Counts how often value() really asks for an index. The index comes from a callback, so a
    // caller that draws it at random would spend a draw only on a list.
    auto index = [&](uint32_t i) {
        return [&asked, i] {
            ++asked;
            return i;
        };
    };
    EXPECT_EQ(btParam::number(r, "usage-rate", 9), 0.5);
    EXPECT_EQ(btParam::value(r, "usage-rate", 9, index(1)), 2);
    // Index 5 of a two-element list is held to the last element, 2.
    EXPECT_EQ(btParam::value(r, "usage-rate", 9, index(5)), 2) << "past the end: the last element";
    EXPECT_EQ(btParam::value(r, "usage-rate", 9, index(0)), 0.5);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(btParam::number(r, "life", 9), 3);
    EXPECT_EQ(btParam::value(r, "life", 9, index(4)), 3);
    EXPECT_EQ(asked, 3) << "a single value does not ask for an index";
    EXPECT_EQ(btParam::number(r, "distance", 9), -1.25);
    // Element 0 is the text "x", so the search goes on to -1.25. number() finds the same value, as
    // it starts from the front.
    EXPECT_EQ(btParam::value(r, "distance", 9, index(0)), -1.25) << "the first number from the index on";
    EXPECT_EQ(btParam::value(r, "distance", 9, index(2)), 4);
    EXPECT_EQ(btParam::number(r, "trap", 9), 9) << "a text is no number";
    EXPECT_EQ(btParam::number(r, "area-ratio", 9), 9);
    EXPECT_EQ(btParam::value(r, "area-ratio", 9, index(0)), 9);
    EXPECT_EQ(btParam::number(r, "friendly-unit", 9), 9);
    // Index 7 is held to "a", and the search does not turn back to earlier elements, so the
    // default is used.
    EXPECT_EQ(btParam::value(r, "friendly-unit", 9, index(7)), 9) << "the last element is no number";
    EXPECT_EQ(btParam::number(r, "ignited-trap", 9), 4294967295.0);
    EXPECT_EQ(btParam::number(r, "missing", 9), 9);
}

TEST_F(BtParamTest, DeliverableRowsInFileOrder) {
    write(R"({"3": {"deliverable": [
        {"3": [101, 102], "1": 103},
        "skip",
        {"2": 201, "0": 202, "-2": 203, "x": 204, "0.5": [0, 205], "4": [], "1e1": 206, "5": 0},
        {"9": [301, 302, 303]}]}})");
    const kdl::node_t& r = btParam::find(3);
    // Without splitting, each id in a list gets the full weight: 3 + 3 + 1 = 7. With splitting,
    // weight 3 is shared by two ids, giving 1.5 + 1.5 + 1 = 4.
    EXPECT_EQ(describe(btParam::deliverable_rows(r, 0, false)), "(3,101)(3,102)(1,103) sum 7");
    EXPECT_EQ(describe(btParam::deliverable_rows(r, 0, true)), "(1.5,101)(1.5,102)(1,103) sum 4");
    EXPECT_EQ(describe(btParam::deliverable_rows(r, 1, false)), "(2,201)(0.5,205)(10,206) sum 12.5")
        << "the first map from the index on; bad weights and id 0 are skipped without their weight";
    // The share is worked out before id 0 is dropped: 0.5 over the two entries [0, 205] leaves
    // 0.25 for 205, and the other half is lost from the sum.
    EXPECT_EQ(describe(btParam::deliverable_rows(r, 1, true)), "(2,201)(0.25,205)(10,206) sum 12.25");
    // Index 9 is past the end and is held to the last map, where 9 split over three ids gives 3
    // apiece.
    EXPECT_EQ(describe(btParam::deliverable_rows(r, 9, true)), "(3,301)(3,302)(3,303) sum 9");
    EXPECT_EQ(describe(btParam::deliverable_rows(btParam::find(4), 0, false)), " sum 0");
}

TEST_F(BtParamTest, WeightMapOrderIsTheFileOrderWhateverTheKeys) {
    std::string json = R"({"1": {"deliverable": [{)";
    std::string expected;
    double sum = 0;
    // The keys run down from 40 to 1, so a table sorted by key would give the reverse of the
    // expected order. The weights add up to 820.
    for (int n = 40; n >= 1; --n) {
        json += (n == 40 ? "" : ",") + ("\"" + std::to_string(n) + "\": " + std::to_string(1000 + n));
        expected += "(" + std::to_string(n) + "," + std::to_string(1000 + n) + ")";
        sum += n;
    }
    json += "}]}}";
    write(json);
    std::ostringstream tail;
    tail << " sum " << sum;
    EXPECT_EQ(describe(btParam::deliverable_rows(btParam::find(1), 0, false)), expected + tail.str());
}

TEST_F(BtParamTest, MissingOrBrokenFileGivesNoRecords) {
    // This lookup loads the missing file, and the empty result stays in use even after a good file
    // is written.
    EXPECT_EQ(btParam::number(btParam::find(1), "life", 5), 5);
    write(R"({"1": {"life": 1}})");
    EXPECT_EQ(btParam::number(btParam::find(1), "life", 5), 5) << "loaded once until replaced";
    btParam::replace_table(nullptr);
    EXPECT_EQ(btParam::number(btParam::find(1), "life", 5), 1);
    btParam::replace_table(nullptr);
    // A list as root has no ids to look up, so it gives no records, just like the unreadable bytes
    // further down.
    write(R"([{"life": 1}])");
    EXPECT_EQ(btParam::number(btParam::find(1), "life", 5), 5);
    btParam::replace_table(nullptr);
    data.write("btParam", {0xFF, 0xFE});
    EXPECT_EQ(btParam::number(btParam::find(1), "life", 5), 5);
}

TEST_F(BtParamTest, DeliverableWeightsKeepOnlyIdsWithAUnitRow) {
    // Units 103 and 101 exist but 102 does not. The rows are in the opposite order to the
    // deliverable list, so the result shows which of the two decides the order.
    data.write("btUnit", datatest::fld_file(R"(
        id:i32 :pad[72]
        103
        101
    )"));
    write(R"({"3": {"deliverable": [{"3": [101, 102], "1": 103}]}})");
    const dunvel::data::unit_rows_t rows = dunvel::data::deliverable_weights(btParam::find(3), 0);
    // Stops the test here if the count is wrong, as the lines below index both rows.
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0].unit.id(), 101);
    EXPECT_EQ(rows.rows[0].weight, 3);
    EXPECT_EQ(rows.rows[1].unit.id(), 103);
    EXPECT_EQ(rows.rows[1].weight, 1);
    // The dropped 102 takes its weight with it: 3 + 3 + 1 becomes 4. Weights are not split here,
    // so 101 keeps the full 3.
    EXPECT_EQ(rows.sum, 4);
}

}  // namespace
