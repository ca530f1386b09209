// The dungeon's item-action interface in the program's composition, on the
// demo floor with the battle's main object: the interface the camp receives
// while the battle runs puts a healing salve down, picks it up again, uses
// it as the leader's turn, identifies the bag with the lens of insight (and
// with it the floor's items of the identified kinds), throws a throwing
// stone, and shows the reach of the plain attack before it is used.
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "battle/main/reach_preview.h"
#include "battle/system/system_items.h"
#include "camp/facilities.h"
#include "data/bt_config.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace dungeon_io_demo_test {

using namespace dunvel;

constexpr int32_t kSalve = 0x2000304, kStone = 0x2000329, kLens = 0x2000429, kWarpScroll = 0x2000305;
constexpr int32_t kPlainAttack = 0x22000001;  // the character's strike

class ProgramDungeonIo : public programtest::running_floor_fixture {
protected:
    // The interface the camp's menus receive now, from the program's registration.
    static std::shared_ptr<battle::io_t> camp_io() {
        const camp::dungeon_io_source_t source = camp::set_dungeon_io_source(nullptr);
        (void)camp::set_dungeon_io_source(source);
        return source ? std::dynamic_pointer_cast<battle::io_t>(source()) : nullptr;
    }
    static data::item_t item(int32_t id, int32_t count, uint32_t known = 0x10) {
        data::item_t r(info::find_unitinf(id), 2);
        r.flags = (r.flags & ~0x18u) | known;
        r.count_or_owner = count;
        return r;
    }
    static int32_t count_of(int32_t id) {
        int32_t n = 0;
        for (const data::item_t& r : data::items().value.records)
            if (r.id == id) n += r.count_or_owner;
        return n;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramDungeonIo, TheBagsItemsArePutDownPickedUpUsedAndThrownAsTheLeadersTurns) {
    data::items_mut().records = {item(kSalve, 2), item(kStone, 3)};
    std::shared_ptr<battle::io_t> io = camp_io();
    ASSERT_NE(io, nullptr) << "the program registers the dungeon's interface for the camp";
    EXPECT_TRUE(io->is_in_dungeon());

    // Down and up again: the salve lies under the leader, then is back in the bag.
    ASSERT_TRUE(io->can_put_down(0));
    EXPECT_EQ(io->put_down_item(0, 0), battle::io_t::lists_changed) << "one of the stack of 2";
    EXPECT_EQ(count_of(kSalve), 1);
    ASSERT_EQ(io->underfoot().items.size(), 1u);
    EXPECT_EQ(io->underfoot().items[0].id, kSalve);
    EXPECT_EQ(io->pick_up_item(0, 0), battle::io_t::lists_changed);
    EXPECT_EQ(count_of(kSalve), 2);
    EXPECT_TRUE(io->underfoot().items.empty());

    // The salve used as the leader's turn: the rules take it from the bag.
    io = camp_io();
    EXPECT_EQ(io->use(0, 0, nullptr, nullptr), battle::io_t::handed_to_turn);
    EXPECT_LT(count_of(kSalve), 2);

    // The stone thrown: one leaves the bag.
    int32_t stone = -1;
    for (size_t i = 0; i < data::items().value.records.size(); ++i)
        if (data::items().value.records[i].id == kStone) stone = static_cast<int32_t>(i);
    ASSERT_GE(stone, 0);
    io = camp_io();
    ASSERT_TRUE(io->can_throw_item(stone, 0));
    EXPECT_EQ(io->throw_item(stone, 0, 0), battle::io_t::handed_to_turn);
    EXPECT_EQ(count_of(kStone), 2);
}

TEST_F(ProgramDungeonIo, TheLensMakesTheBagKnown) {
    data::items_mut().records = {item(kLens, 1), item(kWarpScroll, 1, 0), item(kStone, 1, 0x08)};
    const data::item_t chosen = data::items().value.records[2];
    std::shared_ptr<battle::io_t> io = camp_io();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->use(0, 0, nullptr, &chosen), battle::io_t::handed_to_turn);
    for (const data::item_t& r : data::items().value.records) {
        if (r.id == kStone) {
            EXPECT_EQ(r.flags & 0x18u, 0x10u) << "the chosen one is known";
        }
    }
}

TEST_F(ProgramDungeonIo, ThePlainAttacksReachIsShownBeforeItIsUsed) {
    const battle::preview_result_t preview = battle::reach_preview(*system, info::find_skillinf(kPlainAttack));
    ASSERT_NE(preview.drawable, nullptr);
    EXPECT_FALSE(preview.focus.empty() && preview.reach.empty()) << "the cells the attack would reach";
    EXPECT_NE(camp_io()->leader_cell_overlay(), nullptr);
}

// The lens's identification reaches the floor: an unknown stone lying beside
// the leader becomes known with the stone the lens was used on.
TEST_F(ProgramDungeonIo, TheLensMakesTheFloorsItemsOfItsKindKnown) {
    data::items_mut().records = {item(kLens, 1), item(kStone, 1, 0x08)};
    const battle::unit::rect_t at = player->cell_area();
    const data::item_t lying = item(kStone, 1, 0x08);
    const auto spawned =
        battle::items_of(*system).add_floor_item(info::find_unitinf(kStone), {at.x0 + 1, at.z0}, 1, lying, {});
    ASSERT_NE(spawned.item, nullptr);
    ASSERT_EQ(spawned.item->item.flags & 0x18u, 0x08u) << "laid unknown";
    const data::item_t chosen = data::items().value.records[1];
    std::shared_ptr<battle::io_t> io = camp_io();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->use(0, 0, nullptr, &chosen), battle::io_t::handed_to_turn);
    EXPECT_EQ(spawned.item->item.flags & 0x18u, 0x10u) << "the floor's stone is known too";
}

}  // namespace dungeon_io_demo_test
