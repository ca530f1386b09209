/*
 * Checks the sweep that identifies unknown goods, both those lying on the floor and those an enemy
 * carries. The sweep asks a test callback about each item not yet known, and a yes turns flag 0x08
 * into 0x10 unless the slot is empty. Floor items that pass also go to a report callback, which
 * the list and action forms replace with a footer suborder. Because the new flags stay on the
 * items, a later sweep passes over what an earlier one identified, and the tests rely on this.
 */
#include "more_rules_fixture.h"

#include "battle/events/item_sweeps.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/orders/act_suborders.h"

#include <set>
#include <string>
#include <vector>

namespace ruletest {
namespace item_sweeps_test {

constexpr int32_t kKnownKind = 93;  // goods whose data record (byte 68 bit 0) says they are known

class ItemSweeps : public MoreRulesFloorFixture {
protected:
    // Appended to the base rows, so the kinds of the base fixture can still be found.
    std::string unit_rows() const override {
        return MoreRulesFloorFixture::unit_rows() + kind_row(kKnownKind, 6, 0, 0, 0x01);
    }
    // Puts an item straight into the battle's floor objects. The object itself is always of kind
    // kGoods; info_id describes only its content, and 0 makes an empty slot with a default record
    // instead of a lookup. The returned pointer shares the object, so a test sees the flags the
    // sweep writes.
    std::shared_ptr<unit::litem_t> lay(int32_t info_id, uint32_t flags, int32_t x) {
        unit::litem_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(kGoods);
        init.x = x;
        init.z = 0;
        init.item.id = info_id;
        init.item.info = info_id != 0 ? info::find_unitinf(info_id) : info::unitinf_t{};
        init.item.flags = flags;
        auto item = std::make_shared<unit::litem_t>(init);
        battle().lowers.insert(item);
        return item;
    }
    // Carried goods are plain data without an object id or a position.
    static data::item_t carried(int32_t info_id, uint32_t flags) {
        data::item_t item;
        item.id = info_id;
        item.info = info::find_unitinf(info_id);
        item.flags = flags;
        return item;
    }
};

TEST_F(ItemSweeps, FloorItemsAreReportedAndCarriedItemsOnlyMarked) {
    floor({"......", "......"});
    const auto unknown = lay(kGoods, 0x08, 0);
    const auto known = lay(kGoods, 0x10, 1);
    const auto empty = lay(0, 0x08, 2);
    auto enemy = make_enemy();
    // The first item has neither flag, so its kind's record decides and it counts as known; the
    // second is marked unknown outright.
    enemy->record_mut().carried = {carried(kKnownKind, 0), carried(kGoods, 0x08)};

    std::vector<int32_t> tested;
    std::vector<uint32_t> reported;
    logic::sweep_items(
        battle(), [&](const unit::litem_t& item, data::item_t&) { reported.push_back(item.id()); },
        [&](data::item_t& item) {
            tested.push_back(item.id);
            return true;
        });
    // The identified floor item and the known kind's default are never tested.
    EXPECT_EQ(tested, (std::vector<int32_t>{kGoods, 0, kGoods}));
    // The empty slot is reported as well, although its flags stay as they were.
    EXPECT_EQ(reported, (std::vector<uint32_t>{unknown->id(), empty->id()}));
    // The mask covers both bits, so this checks that 0x08 was cleared as well as 0x10 set.
    EXPECT_EQ(unknown->item.flags & 0x18, 0x10u);
    EXPECT_EQ(known->item.flags & 0x18, 0x10u);
    EXPECT_EQ(empty->item.flags & 0x18, 0x08u) << "an empty slot keeps its flags";
    EXPECT_EQ(enemy->record().carried[0].flags & 0x18, 0u);
    EXPECT_EQ(enemy->record().carried[1].flags & 0x18, 0x10u);

    // Marked unknown, the known kind is tested; a refusing test changes nothing.
    enemy->record_mut().carried[0].flags = 0x08;
    tested.clear();
    reported.clear();
    logic::sweep_items(
        battle(), [&](const unit::litem_t& item, data::item_t&) { reported.push_back(item.id()); },
        [&](data::item_t& item) {
            tested.push_back(item.id);
            return false;
        });
    // The goods identified by the first sweep are no longer asked about. The empty slot still has
    // 0x08 and is, and the carried item's own 0x08 now outweighs the record that calls its kind
    // known.
    EXPECT_EQ(tested, (std::vector<int32_t>{0, kKnownKind}));
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(enemy->record().carried[0].flags & 0x18, 0x08u);
}

TEST_F(ItemSweeps, FootersCarryTheObjectAndTheLongName) {
    floor({"......"});
    const auto first = lay(kGoods, 0x08, 0);
    (void)lay(kGoods, 0x10, 1);
    const auto second = lay(kGoods, 0x08, 3);
    std::vector<std::unique_ptr<act::suborder_t>> list;
    logic::sweep_items_to_list(battle(), &list, [](data::item_t&) { return true; });
    ASSERT_EQ(list.size(), 2u);
    std::vector<uint32_t> ids;
    for (const auto& so : list) {
        const auto* footer = dynamic_cast<const act::footer_so*>(so.get());
        ASSERT_NE(footer, nullptr);
        ids.push_back(footer->unit_id);
        // The expected name is read after the sweep, when the item is already identified. One name
        // serves for both footers because the two items have the same kind and flags.
        EXPECT_EQ(std::string(footer->text.view()), std::string(first->item.long_name({0, 3, 8, 3, 8, false, false, false}).view()));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{first->id(), second->id()}));

    auto user = plain(kPlayerSide, 5, 0);
    execution_t run(user, skill(kMainSkill));
    // The list sweep has already identified the earlier goods, so only this item can give the
    // action a suborder.
    const auto later = lay(kGoods, 0x08, 4);
    logic::sweep_items_to_action(battle(), &run.act, [](data::item_t&) { return true; });
    ASSERT_EQ(run.act.suborders.size(), 1u);
    EXPECT_EQ(dynamic_cast<const act::footer_so&>(*run.act.suborders[0]).unit_id, later->id());
}

TEST_F(ItemSweeps, AnEmptyFloorNeverAsks) {
    floor({"...."});
    int asked = 0;
    // The report callback may be left empty here, since there is nothing to report.
    logic::sweep_items(battle(), {}, [&](data::item_t&) { return ++asked > 0; });
    EXPECT_EQ(asked, 0);
}

}  // namespace item_sweeps_test
}  // namespace ruletest
