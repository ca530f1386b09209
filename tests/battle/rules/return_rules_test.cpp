/*
 * Checks where place_returning puts a unit and whether it turns it. A unit is built either off the
 * grid or standing on the floor, the call gets a remembered cell and perhaps a reference area, and
 * then the unit's cell, its direction and the returned flags are compared.
 */
#include "rule_floor.h"

#include "battle/rules/return_rules.h"

namespace ruletest {
namespace return_rules_test {

class ReturnRules : public RuleFloorFixture {
protected:
    // A unit of the floor's system kept off the grid.
    std::shared_ptr<test_unit> off_grid(int32_t dir = 4) {
        auto u = make(kSmall, 0, 0, kValetSide, &battle());
        // This step decides the placed flag: a unit moved to this area is reported as placed,
        // while the one left standing in the facing test is not.
        u->restore_area(logic::off_grid_area(1));
        u->set_dir(dir);
        return u;
    }
    static cell_t cell_of(const unit_t& u) { return {u.cell_area().x0, u.cell_area().z0}; }
};

TEST_F(ReturnRules, ReturnsToTheRememberedCellOrTheNearestFreeOne) {
    struct case_t {
        testsupport::ascii_rows rows;
        cell_t remembered, expected;
    };
    const case_t cases[] = {
        {{"#####", "#...#", "#...#", "#####"}, {2, 1}, {2, 1}},  // free: exactly there
        {{"#####", "#E.##", "#####"}, {1, 1}, {2, 1}},          // taken: the only free cell beside it
        {{"###", "#E#", "###"}, {1, 1}, {1, 1}},                // nothing free: the remembered cell anyway
    };
    for (const case_t& c : cases) {
        // Units of the previous case would otherwise still occupy cells of the new floor.
        battle().units.clear();
        (void)floor(c.rows);
        auto u = off_grid();
        const logic::returned_t r = logic::place_returning(c.remembered, battle(), *u, std::nullopt);
        EXPECT_TRUE(r.placed);
        EXPECT_FALSE(r.turned);
        EXPECT_EQ(cell_of(*u), c.expected) << c.remembered.x << "," << c.remembered.y;
        // x1 is exclusive, so a unit one cell wide at x 2 ends at 3.
        EXPECT_EQ(u->cell_area().x1, c.expected.x + 1);
    }
}

TEST_F(ReturnRules, FacesTheReferenceUnlessStraightAlongAnAxis) {
    (void)floor({"#######", "#.....#", "#.....#", "#.....#", "#######"});
    auto u = make(kSmall, 2, 3, kValetSide, &battle());
    u->set_dir(4);
    // Straight above: the direction stays.
    logic::returned_t r = logic::place_returning({2, 3}, battle(), *u, unit::rect_t{2, 1, 3, 2});
    EXPECT_FALSE(r.placed);
    EXPECT_FALSE(r.turned);
    EXPECT_EQ(u->dir(), 4);
    // Up and to the right: it turns to direction 1.
    r = logic::place_returning({2, 3}, battle(), *u, unit::rect_t{4, 1, 5, 2});
    // The reference lies two columns right and two rows up, so neither axis offset is zero.
    EXPECT_TRUE(r.turned);
    EXPECT_EQ(u->dir(), 1);
}

TEST_F(ReturnRules, AnOffGridUnitReturnsToTheReferenceCentre) {
    (void)floor({"#######", "#.....#", "#.....#", "#.....#", "#######"});
    auto u = off_grid();
    // The remembered cell {1, 1} is free too, yet the reference's cell wins for a unit off the
    // grid.
    const logic::returned_t r = logic::place_returning({1, 1}, battle(), *u, unit::rect_t{3, 2, 4, 3});
    EXPECT_TRUE(r.placed);
    EXPECT_EQ(cell_of(*u), (cell_t{3, 2}));
}

}  // namespace return_rules_test
}  // namespace ruletest
