// An item the leader uses becomes known across the floor, in the program's
// composition: a stone thrown from the bag at a slime on the demo floor makes
// its kind known, and the stones of that kind lying unidentified on the floor
// (and in the bag) become identified, while an unknown item of another kind
// stays unknown; a stone of a kind already known leaves the floor alone.
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "battle/orders/act_records.h"
#include "battle/system/system_items.h"
#include "battle/system/system_units.h"
#include "camp/facilities.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace item_knowledge_demo_test {

using namespace dunvel;

constexpr int32_t kStone = 0x2000329, kOther = 0x2000307, kSlime = 100;
constexpr int32_t kSteps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

class ProgramItemKnowledge : public programtest::running_floor_fixture {
protected:
    void SetUp() override {
        running_floor_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A sturdy slime beside the leader, which faces it: every throw hits.
        const battle::unit::rect_t at = player->cell_area();
        for (int32_t d = 0; d < 8 && !slime; ++d) {
            const int32_t x = at.x0 + kSteps[d][0], z = at.z0 + kSteps[d][1];
            if (!free_cell(*system, x, z)) continue;
            slime = battle::spawner_of(*system)
                        .add_enemy(info::find_unitinf(kSlime), {x, z}, 6, 0, 1, false, false, true, {}, false, 0)
                        .unit;
            player->set_dir(d);
        }
        ASSERT_NE(slime, nullptr);
        (void)slime->set_hp(1000.0, false);
    }
    static std::shared_ptr<battle::io_t> camp_io() {
        const camp::dungeon_io_source_t source = camp::set_dungeon_io_source(nullptr);
        (void)camp::set_dungeon_io_source(source);
        return source ? std::dynamic_pointer_cast<battle::io_t>(source()) : nullptr;
    }
    static data::item_t stone(uint32_t known, int32_t kind = kStone) {
        data::item_t r(info::find_unitinf(kind), 2);
        r.flags = (r.flags & ~0x18u) | known;
        r.count_or_owner = 1;
        return r;
    }
    // An unidentified stone (or another kind) lying a few cells from the
    // leader, off the throw's line.
    std::shared_ptr<battle::unit::litem_t> lay_unknown_stone(int32_t kind = kStone) {
        const battle::unit::rect_t at = player->cell_area();
        for (int32_t dz = -3; dz <= 3; ++dz)
            for (int32_t dx = -3; dx <= 3; ++dx) {
                if (std::abs(dx) < 2 && std::abs(dz) < 2) continue;
                if (!free_cell(*system, at.x0 + dx, at.z0 + dz)) continue;
                const auto spawned = battle::items_of(*system).add_floor_item(
                    stone(0x08, kind).info, {at.x0 + dx, at.z0 + dz}, 1, stone(0x08, kind), {});
                if (spawned.item) return spawned.item;
            }
        return nullptr;
    }
    // Throws the bag's first record as the leader's turn.
    static void throw_first() {
        const std::shared_ptr<battle::io_t> io = camp_io();
        ASSERT_NE(io, nullptr);
        ASSERT_TRUE(io->can_throw_item(0, 0));
        EXPECT_EQ(io->throw_item(0, 0, 0), battle::io_t::handed_to_turn);
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    std::shared_ptr<battle::unit::unit_t> slime;
};

TEST_F(ProgramItemKnowledge, AThrownStoneMakesTheFloorsStonesKnown) {
    const auto lying = lay_unknown_stone();
    ASSERT_NE(lying, nullptr);
    // The sweep identifies only the ids the throw made known (the item-id
    // predicate over the use's set): another kind lying there stays unknown.
    const auto other = lay_unknown_stone(kOther);
    ASSERT_NE(other, nullptr);
    data::items_mut().records = {stone(0x10), stone(0x08)};
    throw_first();
    EXPECT_EQ(lying->item.flags & 0x18u, 0x10u) << "the floor's stone is identified";
    EXPECT_EQ(data::items().value.records.back().flags & 0x18u, 0x10u) << "and the bag's other stone";
    EXPECT_EQ(other->item.flags & 0x18u, 0x08u) << "an item of another id is left alone";

    // The kind is known now: a second throw identifies nothing more.
    const auto second = lay_unknown_stone();
    ASSERT_NE(second, nullptr);
    data::items_mut().records = {stone(0x10)};
    throw_first();
    EXPECT_EQ(second->item.flags & 0x18u, 0x08u);
}

}  // namespace item_knowledge_demo_test
