/*
 * Checks the link between a grabbing unit and the unit it holds, then the choice of cell when a
 * unit is put down. The link is one shared object that the grabber owns and the held unit refers
 * to weakly, so its life follows the grabber. Most link tests build it with make_hug and read it
 * from both ends. The relink tests save units, restore them under new ids and reconnect the saved
 * link through a table of old to new ids. The drop tests draw a small floor first and then ask
 * drop_cell for an answer.
 */
#include "battle/floor/unit_init.h"
#include "klib/kdl_reader.h"
#include "unit_test_kind.h"
#include "support/ascii_map.h"

#include <set>
#include <utility>

namespace unittest {
namespace {

using UnitHug = UnitFixture;

TEST_F(UnitHug, LinkGeometryAndRoles) {
    auto grabber = make(kSmall, 5, 5);
    auto held = make(kLarge, 6, 5);
    const auto [hug, opposite] = make_hug_facing(*held, *grabber);
    EXPECT_EQ(hug->grabber.id, static_cast<int32_t>(grabber->id()));
    EXPECT_EQ(hug->held.id, static_cast<int32_t>(held->id()));
    // Both corners of the link's own rectangle lie on the grabber's single cell. hug_rect below
    // uses another convention, with the far edge excluded: a 2x2 unit at (6, 5) gives {6, 5, 8,
    // 7}.
    EXPECT_EQ(hug->rect, (rect_t{5, 5, 5, 5}));
    EXPECT_EQ(hug->point_x, 6);
    EXPECT_EQ(hug->point_z, 5);
    EXPECT_EQ(hug->dir, 2);  // towards the centre of the 2x2 held unit (6.5, 5.5)
    // The second result is the direction turned by four of the eight steps: 2 gives 6, and 0 gives
    // 4 in the next test.
    EXPECT_EQ(opposite, 6);
    EXPECT_EQ(hug_point(*hug), (horizontal_t<int>{6, 5}));
    EXPECT_EQ(hug_rect(*hug), (rect_t{6, 5, 8, 7}));

    EXPECT_EQ(hug_role(*held), 1);
    EXPECT_EQ(hug_role(*grabber), -1);
    EXPECT_TRUE(in_hug(*held));
    EXPECT_EQ(hug_partner_unit(*held), grabber);
    // The partner lookup works from the held side. The grabber gets null here although it owns a
    // live link.
    EXPECT_EQ(hug_partner_unit(*grabber), nullptr);
    EXPECT_EQ(hug_first_unit(*hug), held);
    EXPECT_EQ(lock_weak_owner(*hug), grabber);
    EXPECT_EQ(lock_weak_member(*held), hug);
    EXPECT_EQ(lock_weak_member(*grabber), nullptr);
}

TEST_F(UnitHug, DirectionFromCentreToCentre) {
    for (int d = 0; d < 8; ++d) {
        auto grabber = make(kSmall, 5, 5);
        const horizontal_t<int> step = stratum::dir_offset(d);
        auto held = make(kSmall, 5 + step.x, 5 + step.y);
        // The pair is made anew in each round, so no link carries over. For d = 2 the step is (1,
        // 0), which puts the held unit on (6, 5).
        EXPECT_EQ(make_hug(*held, *grabber)->dir, d);
    }
    // Two units on one centre: no direction to speak of, 0.
    auto grabber = make(kSmall, 5, 5);
    auto held = make(kSmall, 5, 5);
    const auto [hug, opposite] = make_hug_facing(*held, *grabber);
    EXPECT_EQ(hug->dir, 0);
    EXPECT_EQ(opposite, 4);
}

TEST_F(UnitHug, LinkLivesWithItsGrabber) {
    auto grabber = make(kSmall, 5, 5);
    auto held = make(kSmall, 5, 6);
    // Kept as a weak pointer on purpose: a shared one here would hold the link alive after the
    // grabber is gone.
    std::weak_ptr<hug_t> weak = make_hug(*held, *grabber);
    EXPECT_FALSE(weak.expired());
    grabber.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(hug_role(*held), 0);
    EXPECT_EQ(hug_partner_unit(*held), nullptr);
}

TEST_F(UnitHug, NewLinkEndsTheOldOnes) {
    auto a = make(kSmall, 1, 1);
    auto b = make(kSmall, 2, 1);
    auto c = make(kSmall, 3, 1);
    std::weak_ptr<hug_t> first = make_hug(*b, *a);  // a holds b
    // A unit that becomes held gives up the link it owned as a grabber, so b is freed although the
    // call names just a and c.
    make_hug(*a, *c);                                // c grabs a: a lets go of b
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(hug_role(*a), 1);
    EXPECT_EQ(hug_role(*b), 0);
    EXPECT_EQ(hug_partner_unit(*a), c);
}

TEST_F(UnitHug, EndingALink) {
    auto grabber = make(kSmall, 5, 5);
    auto held = make(kSmall, 6, 6);
    auto hug = make_hug(*held, *grabber);
    // Rectangle and direction are overwritten by hand to show where the end point comes from:
    // first corner (5, 5) plus the step of direction 6, (-1, 0), gives (4, 5), not the held unit's
    // cell (6, 6).
    hug->rect = {5, 5, 6, 6};
    hug->dir = 6;
    const hug_end_t end = end_hug(hug);
    EXPECT_EQ(end.x, 4);
    EXPECT_EQ(end.z, 5);
    EXPECT_EQ(end.grabber, grabber);
    EXPECT_EQ(end.held, held);
    EXPECT_FALSE(grabber->own_hug());
    EXPECT_EQ(hug_role(*held), 0);

    // The held unit is gone: nothing to report.
    auto other = make(kSmall, 7, 7);
    auto hug2 = make_hug(*other, *grabber);
    other.reset();
    const hug_end_t gone = end_hug(hug2);
    EXPECT_EQ(gone.x, 0);
    EXPECT_EQ(gone.z, 0);
    EXPECT_FALSE(gone.grabber);
    EXPECT_FALSE(gone.held);
    // The grabber's own link is cleared even when the result is empty, so a vanished partner does
    // not leave it grabbing.
    EXPECT_FALSE(grabber->own_hug());
}

TEST_F(UnitHug, PointAndRectOfARestoredLink) {
    hug_t hug;
    hug.rect = {3, 3, 4, 4};
    hug.dir = 2;
    EXPECT_EQ(hug_point(hug), (horizontal_t<int>{4, 3}));
    // Directions outside 0 to 7 add no step, so -1 and 9 both answer the rectangle's first corner.
    hug.dir = -1;
    EXPECT_EQ(hug_point(hug), (horizontal_t<int>{3, 3}));
    hug.dir = 9;
    EXPECT_EQ(hug_point(hug), (horizontal_t<int>{3, 3}));
    // Without a held unit the rectangle is one cell.
    EXPECT_EQ(hug_rect(hug), (rect_t{3, 3, 4, 4}));
}

TEST_F(UnitHug, RemakeKeepsTheGeometry) {
    auto grabber = make(kSmall, 5, 5);
    auto held = make(kSmall, 6, 5);
    auto old = make_hug(*held, *grabber);
    // Values that these two positions would not produce, so finding them in the new link proves
    // they were copied.
    old->rect = {1, 2, 3, 4};
    old->point_x = 8;
    old->point_z = 9;
    old->dir = 5;
    auto fresh = remake_hug(*held, *grabber);
    // The old pointer is still held here, so the new link cannot have landed on the same address
    // by chance.
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->rect, (rect_t{1, 2, 3, 4}));
    EXPECT_EQ(fresh->point_x, 8);
    EXPECT_EQ(fresh->point_z, 9);
    EXPECT_EQ(fresh->dir, 5);
    EXPECT_EQ(grabber->own_hug(), fresh);
    EXPECT_EQ(lock_weak_member(*held), fresh);
}

TEST_F(UnitHug, ShownAreaFollowsTheLastLivePosition) {
    auto u = make(kLarge, 2, 3);
    EXPECT_EQ(shown_area(*u), (rect_t{2, 3, 4, 5}));
    auto kept = std::make_shared<position_t>(position_t{7, 8});
    auto dropped = std::make_shared<position_t>(position_t{1, 1});
    u->positions().push_back(kept);
    u->positions().push_back(dropped);
    EXPECT_EQ(shown_area(*u), (rect_t{1, 1, 3, 3}));
    // The list does not own its positions. Once the last one expires, the next read falls back to
    // the one before it and removes the dead entry, which leaves a size of 1.
    dropped.reset();
    EXPECT_EQ(shown_area(*u), (rect_t{7, 8, 9, 10}));
    EXPECT_EQ(u->positions().size(), 1u);
    kept.reset();
    EXPECT_EQ(shown_area(*u), (rect_t{2, 3, 4, 5}));
    EXPECT_TRUE(u->positions().empty());
}

// ---- Relinking ----

class UnitRelink : public UnitFixture {
protected:
    // Rebuilds a small unit from its saved bytes under an id drawn from the battle's counter. It
    // is entered in the battle's unit table, and remap notes old id to new id, which relink_hug
    // needs to translate the ids saved in the link.
    std::shared_ptr<test_unit> restore(const std::vector<uint8_t>& bytes, id_remap_t& remap) {
        const kdl::node_t saved = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
        const int32_t old_id = kdl::map_find(saved, make_string("unit"))->int_or(0);
        unit_init_t init =
            read_unit_init(&battle(), *battle().spawner.unit_id_counter, info::find_unitinf(kSmall), saved, 0x100);
        auto unit = std::make_shared<test_unit>(init);
        battle().units[static_cast<int32_t>(unit->id())] = unit;
        remap[old_id] = static_cast<int32_t>(unit->id());
        return unit;
    }
};

TEST_F(UnitRelink, RestoredLinkJoinsTheNewUnits) {
    auto grabber = make(kSmall, 5, 5);
    auto held = make(kSmall, 6, 5);
    make_hug(*held, *grabber);
    *battle().spawner.unit_id_counter = 100;
    id_remap_t remap;
    auto new_grabber = restore(saved_map(*grabber), remap);
    auto new_held = restore(saved_map(*held), remap);
    // Straight after restoring, the link knows its partner by saved id alone; the pointer stays
    // empty until relinking.
    EXPECT_EQ(new_grabber->own_hug()->held.unit.lock(), nullptr);

    EXPECT_FALSE(new_held->relink_hug(remap));  // owns nothing
    // Both units have to be restored before this call, because the held one is found through its
    // entry in remap.
    ASSERT_TRUE(new_grabber->relink_hug(remap));
    const auto hug = new_grabber->own_hug();
    EXPECT_EQ(hug->grabber.id, static_cast<int32_t>(new_grabber->id()));
    EXPECT_EQ(hug->held.id, static_cast<int32_t>(new_held->id()));
    EXPECT_EQ(hug->dir, 2);
    EXPECT_EQ(hug_partner_unit(*new_held), new_grabber);
    battle().units.clear();
}

TEST_F(UnitRelink, LinkToAMissingUnitIsDropped) {
    auto grabber = make(kSmall, 5, 5);
    auto held = make(kSmall, 6, 5);
    make_hug(*held, *grabber);
    id_remap_t remap;
    auto new_grabber = restore(saved_map(*grabber), remap);
    // The held unit was not restored, so remap has no entry for its old id, and the grabber loses
    // its link instead of keeping half of one.
    EXPECT_FALSE(new_grabber->relink_hug(remap));
    EXPECT_FALSE(new_grabber->own_hug());
    battle().units.clear();
}

TEST_F(UnitRelink, HeldUnitKeepsItsOwnLinkUntouched) {
    // b holds c (saved), and b is itself held by a live link: relinking b changes nothing.
    auto b = make(kSmall, 5, 5);
    auto c = make(kSmall, 6, 5);
    make_hug(*c, *b);
    id_remap_t remap;
    auto new_b = restore(saved_map(*b), remap);
    auto new_c = restore(saved_map(*c), remap);
    auto saved_link = new_b->own_hug();
    // An empty link is enough, as b merely has to count as held. The local pointer keeps it alive.
    auto live = std::make_shared<hug_t>();
    new_b->held_by() = live;
    // Noted beforehand because a successful relink replaces the saved id with the new one.
    const int32_t old_held = saved_link->held.id;
    EXPECT_FALSE(new_b->relink_hug(remap));
    EXPECT_EQ(new_b->own_hug(), saved_link);
    EXPECT_EQ(saved_link->held.id, old_held);
    EXPECT_EQ(hug_role(*new_c), 0);
    battle().units.clear();
}

// ---- Putting a unit down ----

// Units are put down on a 20 x 20 floor of passages whose blocked cells are walls.
class UnitDrop : public UnitFixture {
protected:
    // Replaces the battle's map, so a test can call it again between two drops. Cells must lie
    // within 0 to 19 on both axes, since the rows are indexed by z and then x without a check.
    void floor(const std::set<std::pair<int, int>>& blocked, bool block_all = false) {
        testsupport::ascii_rows rows(20, std::string(20, block_all ? '#' : '.'));
        for (const auto& [x, z] : blocked) rows[static_cast<size_t>(z)][static_cast<size_t>(x)] = '#';
        battle().floor_map->map = std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }
    std::shared_ptr<test_unit> on_floor(int32_t info_id, int32_t x, int32_t z) { return make(info_id, x, z, 0x100, &battle()); }
};

TEST_F(UnitDrop, FreeTargetIsTaken) {
    floor({});
    auto u = on_floor(kSmall, 0, 0);
    auto around = on_floor(kSmall, 10, 10);
    // The flag beside the cell tells whether a free place was found.
    EXPECT_EQ(drop_cell(*u, {12, 10}, *around), std::make_pair(horizontal_t<int>{12, 10}, true));
}

TEST_F(UnitDrop, NearestRingCellToAPointJustPastTheTarget) {
    floor({{12, 10}});
    auto u = on_floor(kSmall, 0, 0);
    auto around = on_floor(kSmall, 10, 10);
    EXPECT_EQ(drop_cell(*u, {12, 10}, *around).first, (horizontal_t<int>{11, 10}));
    // Straight up with the cell in between taken: the turn of one degree
    // breaks the tie between the two diagonal cells towards larger x.
    floor({{10, 8}, {10, 9}});
    EXPECT_EQ(drop_cell(*u, {10, 8}, *around).first, (horizontal_t<int>{11, 9}));
    // The whole first ring taken: the second ring.
    std::set<std::pair<int, int>> ring = {{13, 10}};
    // Takes the whole 3x3 block around (10, 10) besides the target itself, so the nearest free
    // cell towards (13, 10) is (12, 10).
    for (int z = 9; z <= 11; ++z)
        for (int x = 9; x <= 11; ++x) ring.insert({x, z});
    floor(ring);
    EXPECT_EQ(drop_cell(*u, {13, 10}, *around), std::make_pair(horizontal_t<int>{12, 10}, true));
    // Target on the around-unit's centre: the aim is the centre, ties go by
    // rows, then columns.
    floor({{10, 10}});
    // Four free cells lie one step from the centre; (10, 9) wins because its row comes first.
    EXPECT_EQ(drop_cell(*u, {10, 10}, *around).first, (horizontal_t<int>{10, 9}));
}

TEST_F(UnitDrop, AnotherUnitOnTheTargetSendsItToTheRing) {
    floor({});
    auto u = on_floor(kSmall, 0, 0);
    auto around = on_floor(kSmall, 10, 10);
    auto standing = on_floor(kSmall, 12, 10);
    // The floor is open, so just this entry in the unit table can turn the target down.
    battle().units[static_cast<int32_t>(standing->id())] = standing;
    EXPECT_EQ(drop_cell(*u, {12, 10}, *around), std::make_pair(horizontal_t<int>{11, 10}, true));
    // Whatever the units' type words: a player is in the way as well.
    standing->set_type(0x01);
    u->set_type(0x02);
    EXPECT_EQ(drop_cell(*u, {12, 10}, *around).first, (horizontal_t<int>{11, 10}));
}

TEST_F(UnitDrop, EverythingTakenGivesTheFirstCorner) {
    floor({}, true);
    auto u = on_floor(kSmall, 0, 0);
    auto around = on_floor(kLarge, 20, 30);
    // With no free cell anywhere, the answer is the first corner of the unit dropped around, with
    // false to mark the failure.
    EXPECT_EQ(drop_cell(*u, {25, 30}, *around), std::make_pair(horizontal_t<int>{20, 30}, false));
}

}  // namespace
}  // namespace unittest
