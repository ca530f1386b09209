/*
 * Checks how a valet joins the battle beside the player: whether it may enter, which cell it gets,
 * what happens to its stored hit points and which presentation steps are queued. Most tests put a
 * leader in the middle of a small walled hall, call enter() and compare the valet's cell with one
 * worked out by beside(). Entering changes both the unit table and the party's valet registration,
 * so a test that enters the same valet again first clears both.
 */
#include "unit_kinds_fixture.h"

#include "battle/rules/cell_rules.h"
#include "battle/floor/placement.h"
#include "battle/floor/stratum_map.h"
#include "support/ascii_map.h"

namespace unittest {
namespace {

using dunvel::testing::recording_screen;

// The open cells run over x 1 to 9 and z 1 to 5. The leader at (5, 3) is in the centre, so its
// eight neighbours start out free.
const testsupport::ascii_rows kHall = {
    "###########",
    "#000000000#",
    "#000000000#",
    "#000000000#",
    "#000000000#",
    "#000000000#",
    "###########",
};

class ValetEntry : public KindFixture {
protected:
    void SetUp() override {
        KindFixture::SetUp();
        battle().floor_map->map =
            std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(kHall));
        // The fixture's units take ids apart from the system's.
        counter = 0x1000;
    }
    std::shared_ptr<player_unit_t> leader(int32_t dir) {
        unit_init_t init = init_of(kHero, 0x01, 5, 3);
        init.dir = dir;
        return own(std::make_shared<player_unit_t>(init));
    }
    static horizontal_t<int> cell_of(const unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }
    // Turns a place in the spiral search into a map cell around the leader. The side picks where
    // the spiral starts, and the offset's y is added to the z coordinate.
    static horizontal_t<int> beside(int32_t index, int32_t side) {
        const logic::cell_t offset = logic::spiral_offset(index, side);
        return {5 + offset.x, 3 + offset.y};
    }
    // Puts the arguments the tests vary most first and fills in the rest, so a plain enter() has
    // no target, no given cell, no panel and does not keep hit points.
    system_t::spawn_t enter(int32_t entry_value = 0, const horizontal_t<int>* target = nullptr,
                            const horizontal_t<int>* cell = nullptr, int32_t keep_hp = 0,
                            const std::shared_ptr<void>& completion = {},
                            const std::shared_ptr<const void>& panel = {}) {
        return battle().party.add_valet_unit(kValet, entry_value, true, completion, target, panel, cell, keep_hp);
    }
};

TEST_F(ValetEntry, AValetEntersOnceAndOnlyBesideAPlayer) {
    EXPECT_FALSE(battle().party.can_add_valet(kValet)) << "no player";
    EXPECT_FALSE(enter().unit);
    leader(4);
    EXPECT_TRUE(battle().party.can_add_valet(kValet));
    EXPECT_FALSE(battle().party.can_add_valet(999)) << "no record";
    const auto first = enter(-7);
    ASSERT_TRUE(first.unit);
    EXPECT_EQ(first.unit->type(), 0x0002u);
    const auto& valet = dynamic_cast<valet_unit_t&>(*first.unit);
    EXPECT_EQ(valet.spawn_value(), -7);
    EXPECT_EQ(valet.spawn_flag(), 1);
    EXPECT_EQ(battle().units.at(static_cast<int32_t>(valet.id())), first.unit);
    EXPECT_EQ(battle().party.find_party_member(kValet, false), first.unit);
    EXPECT_FALSE(battle().party.can_add_valet(kValet)) << "already registered";
    // Counted before the second attempt, to show that a refused entry leaves no extra unit behind.
    const size_t units = battle().units.size();
    EXPECT_FALSE(enter().unit);
    EXPECT_EQ(battle().units.size(), units);
}

// With entry value 0 and facing 6 the search starts at side (6 + 2) % 8 = 0. Entry value 1 starts
// it at side 6 itself. The valet's own facing is 6 in the first case, so the turn affects the
// search alone.
TEST_F(ValetEntry, TheSearchStartsAQuarterTurnOnUnlessTheFacingIsKept) {
    leader(6);
    const auto turned = enter(0);
    ASSERT_TRUE(turned.unit);
    EXPECT_EQ(cell_of(*turned.unit), beside(1, 0)) << "6 + 2 modulo 8";
    EXPECT_EQ(turned.unit->dir(), 6);

    battle().units.erase(static_cast<int32_t>(turned.unit->id()));
    battle().party.by_valet.clear();
    const auto kept = enter(1);
    ASSERT_TRUE(kept.unit);
    EXPECT_EQ(cell_of(*kept.unit), beside(1, 6));

    // With a target the cell nearest to it wins.
    battle().units.erase(static_cast<int32_t>(kept.unit->id()));
    battle().party.by_valet.clear();
    // The target lies in the bottom wall row, so it need not be a free cell. From (6, 4) it is 2
    // away on both axes, while the leader's other neighbours are at least 3 away on one of them.
    const horizontal_t<int> target{8, 6};
    const auto aimed = enter(0, &target);
    ASSERT_TRUE(aimed.unit);
    EXPECT_EQ(cell_of(*aimed.unit), (horizontal_t<int>{6, 4}));
}

TEST_F(ValetEntry, NineBlockedCellsKeepTheValetOutUnlessACellIsGiven) {
    leader(4);
    // These eight enemies and the leader's own cell make up the nine blocked cells. Index 0 is
    // skipped because the leader stands there.
    for (int32_t i = 1; i < 9; ++i) {
        const horizontal_t<int> c = beside(i, 0);
        make_enemy(kEnemy)->move_to(c.x, c.y);
    }
    EXPECT_FALSE(enter().unit) << "free cells farther away are not tried";
    const horizontal_t<int> wall{0, 0};
    const auto placed = enter(0, nullptr, &wall);
    ASSERT_TRUE(placed.unit) << "an explicit cell is taken as given";
    EXPECT_EQ(cell_of(*placed.unit), wall);
}

TEST_F(ValetEntry, HitPointsGoBackUnlessKept) {
    leader(4);
    for (const int32_t keep : {1, 0}) {
        // Clearing the units removes the leader too, which is why it is made again before the
        // valet enters.
        battle().units.clear();
        battle().party.by_valet.clear();
        leader(4);
        auto& status = data::status_data().parsed();
        // Written before the entry and far from an ordinary maximum, so the stored value shows
        // whether it was kept or replaced by max_hp().
        data::unit_hp_pair(status.units[kValet]).hp = 1e9;
        const auto made = enter(0, nullptr, nullptr, keep);
        ASSERT_TRUE(made.unit);
        const double stored = data::unit_hp_pair(status.units[kValet]).hp;
        EXPECT_EQ(stored, keep ? 1e9 : made.unit->max_hp()) << keep;
    }
}

TEST_F(ValetEntry, PanelAndFadeFollowTheirCompletions) {
    leader(4);
    const auto completion = std::make_shared<int>(0);
    const auto panel = std::make_shared<int>(0);
    const auto made = enter(0, nullptr, nullptr, 0, completion, panel);
    ASSERT_TRUE(made.unit);
    const auto& steps = dynamic_cast<recording_screen::chain&>(*made.chain).steps;
    std::vector<presentation_step_t::kind_t> kinds;
    for (const auto& s : steps) kinds.push_back(s.kind);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), presentation_step_t::valet_cockpit), 1) << "one panel";
    // The checks below count back from the end and need at least four steps: size - 4 is the wait
    // on the panel, size - 2 the fade.
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(std::vector(kinds.end() - 4, kinds.end()),
              (std::vector{presentation_step_t::wait_watch, presentation_step_t::valet_cockpit,
                           presentation_step_t::fade, presentation_step_t::attach}));
    EXPECT_EQ(steps[steps.size() - 4].watched.lock(), panel);
    EXPECT_FALSE(steps[steps.size() - 2].flag);
}

}  // namespace
}  // namespace unittest

namespace unittest {
namespace {

// No leader() call is needed, as set_player brings in the player and its active valets together.
// Facing 6 again gives side 0, the same cell as an entry value of 0, and the valet is registered
// with the party.
TEST_F(ValetEntry, ActiveValetsComeInWithThePlayer) {
    valet_record_at(kValet, 3);
    data::set_valet_active(kValet, true);
    auto& status = data::status_data().parsed();
    data::unit_hp_pair(status.units[kValet]).spawn = 0;
    const auto result = battle().party.set_player(kHero, {5, 3}, 6, true);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.valets.count(kValet), 1u);
    const auto& valet = *result.valets.at(kValet).unit;
    EXPECT_EQ(cell_of(valet), beside(1, 0));
    EXPECT_EQ(valet.dir(), 6);
    EXPECT_EQ(battle().party.find_party_member(kValet, true).get(), &valet);
}

}  // namespace
}  // namespace unittest
