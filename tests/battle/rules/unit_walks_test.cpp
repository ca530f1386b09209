// The walks over the floor's units, given the unit map and the floor map
// alone: no battle system is built, and the units belong to none.
#include "unit_records.h"

#include "battle/rules/reach_tests.h"

#include <gtest/gtest.h>

#include <set>

namespace unit_walks_test {

using namespace dunvel::battle;
using namespace dunvel::battle::logic;
using testsupport::unit_records;

TEST(UnitWalks, AnchorsInIdOrderPassingOverEmptyEntries) {
    unit_records r;
    r.add(7, 4, 1);
    r.add(2, 1, 2, 2);
    r.units[5] = nullptr;
    EXPECT_EQ(unit_anchor_cells(r.units), (cells_t{{1, 2}, {4, 1}})) << "a large unit's anchor is its top-left cell";
}

TEST(UnitWalks, CellsOnTheFloorOnlyAndTheOutOfPlayAlone) {
    unit_records r;
    r.draw({
        "######",
        "#....#",
        "#....#",
        "######",
    });
    const int32_t w = 6;
    r.add(1, 1, 1);
    const auto large = r.add(2, 4, 2, 3);  // reaches past the floor's right and bottom edges
    EXPECT_EQ(unit_cells(r.units, r.floor.get(), true), (std::set<int32_t>{1 + w, 4 + 2 * w, 5 + 2 * w, 4 + 3 * w, 5 + 3 * w}));
    EXPECT_TRUE(unit_cells(r.units, r.floor.get(), false).empty()) << "every unit is in play";
    ASSERT_TRUE(large->set_info(large->info(), false, true));
    EXPECT_EQ(unit_cells(r.units, r.floor.get(), false), (std::set<int32_t>{4 + 2 * w, 5 + 2 * w, 4 + 3 * w, 5 + 3 * w}));
    EXPECT_TRUE(unit_cells(r.units, nullptr, true).empty()) << "no floor, no cells";
}

TEST(UnitWalks, AVisitorMayEmptyTheMapItWalks) {
    unit_records r;
    for (int32_t id = 1; id <= 3; ++id) r.add(id, id, 1);
    std::vector<uint32_t> seen;
    for_each_live_unit(r.units, [&](const std::shared_ptr<unit::unit_t>& u) {
        seen.push_back(u->id());
        r.units.clear();
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3})) << "the walk goes over the units live when it began";
}

}  // namespace unit_walks_test
