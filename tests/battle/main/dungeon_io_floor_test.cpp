// The dungeon item-action interface under the leader's feet and in item use:
// what the underfoot lists hold, picking up, swapping (and the swap that
// fails and leaves the party items as they were), throwing one of a floor
// stack, setting off a trap; the identify and apply uses with what they log;
// the refusals of every index and slot outside its list; captions, log
// lines, notices and the manual.
#include "dungeon_io_fixture.h"

#include "battle/orders/act_suborders.h"
#include "data/bt_config.h"

#include <algorithm>

namespace dungeon_io_floor_test {

using namespace dungeon_io_fixture;

class DungeonIoFloor : public DungeonIo {};

TEST_F(DungeonIoFloor, TheUnderfootListsHoldItemsAndVisibleTrapsOnTheLeadersCells) {
    EXPECT_TRUE(io()->underfoot().items.empty()) << "no leader";
    (void)add_player(2, 1);
    const auto here = item_at(2, 1, goods(kThrowable, 2));
    (void)item_at(3, 1, goods(kThrowable, 1));  // beside the leader
    auto trap = trap_at(2, 1);
    auto hidden = trap_at(2, 1);
    hidden->hidden = 1;
    const io_t::underfoot_t found = io()->underfoot();
    ASSERT_EQ(found.items.size(), 1u);
    EXPECT_TRUE(found.items[0].equals(here->item));
    ASSERT_EQ(found.objects.size(), 1u) << "the hidden trap is left out";
    EXPECT_EQ(found.objects[0].id(), kTrap5);
    EXPECT_TRUE(io()->trap_underfoot(0));
    EXPECT_FALSE(io()->trap_underfoot(1));
}

TEST_F(DungeonIoFloor, PickingUpMovesTheFloorItemIntoThePartyItems) {
    (void)add_player(2, 1);
    data::items_mut().records = {};
    const auto lying = item_at(2, 1, goods(kThrowable, 2));
    auto sheet = io();
    EXPECT_TRUE(sheet->can_pick_up(0));
    EXPECT_FALSE(sheet->can_pick_up(1)) << "only one item lies there";
    EXPECT_EQ(sheet->pick_up_item(1, 0), io_t::refused);
    EXPECT_EQ(sheet->pick_up_item(0, 0), io_t::lists_changed);
    ASSERT_EQ(data::items().value.records.size(), 1u);
    EXPECT_EQ(data::items().value.records[0].count_or_owner, 2);
    EXPECT_TRUE(sheet->underfoot().items.empty());
    EXPECT_EQ(log_texts(), std::vector<std::string>{"picked"});
    EXPECT_EQ(sheet->pick_up_item(0, 0), io_t::refused) << "nothing left";
}

TEST_F(DungeonIoFloor, OwnedEquipmentOnTheFloorIsNotTaken) {
    auto leader = add_player(2, 1);
    data::item_t worn = goods(kBlade, 0);
    worn.count_or_owner = 99;
    (void)item_at(2, 1, worn);
    EXPECT_FALSE(io()->can_pick_up(0));
    EXPECT_FALSE(io()->can_take_underfoot(0));
    EXPECT_EQ(io()->pick_up_item(0, 0), io_t::refused);
}

TEST_F(DungeonIoFloor, ASwapPutsThePartyItemWhereTheFloorItemLay) {
    (void)add_player(2, 1);
    data::items_mut().records = {goods(kLens, 1), goods(kGlue, 3)};
    (void)item_at(2, 1, goods(kThrowable, 1));
    EXPECT_EQ(io()->swap_with_underfoot(0, 0, 5), io_t::refused) << "no party record at 5";
    EXPECT_EQ(io()->swap_with_underfoot(0, 0, 0), 5);
    const auto& records = data::items().value.records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const data::item_t& r) { return r.id == kThrowable; }), 1);
    const io_t::underfoot_t now = io()->underfoot();
    ASSERT_EQ(now.items.size(), 1u);
    EXPECT_EQ(now.items[0].id, kLens);
    EXPECT_EQ(log_texts(), std::vector<std::string>{"swapped"}) << "the pick-up's own line is dropped";
}

TEST_F(DungeonIoFloor, AFailedSwapLeavesThePartyItemsAsTheyWere) {
    (void)add_player(2, 1);
    data::items_mut().records = {goods(kLens, 1)};
    data::item_t worn = goods(kBlade, 0);
    worn.count_or_owner = 99;  // another's equipment: never taken
    (void)item_at(2, 1, worn);
    const data::item_list_t before = data::items().value;
    EXPECT_EQ(io()->swap_with_underfoot(0, 0, 0), io_t::refused);
    ASSERT_EQ(data::items().value.records.size(), before.records.size());
    EXPECT_TRUE(data::items().value.records[0].equals(before.records[0]));
    EXPECT_EQ(io()->underfoot().items.size(), 1u) << "nothing was put down";

    // A party record whose unit record is unknown could not lie on the floor.
    data::items_mut().records[0].info = {};
    (void)item_at(2, 1, goods(kGlue, 1));
    for (int32_t slot = 0; slot < 2; ++slot) EXPECT_EQ(io()->swap_with_underfoot(slot, 0, 0), io_t::refused);
    EXPECT_EQ(data::items().value.records.size(), 1u);
    EXPECT_EQ(io()->underfoot().items.size(), 2u);
}

TEST_F(DungeonIoFloor, ThrowingFromAFloorStackSplitsOneOff) {
    (void)add_player(2, 1);
    const auto stack = item_at(2, 1, goods(kThrowable, 3));
    EXPECT_EQ(io()->throw_underfoot_item(0, 0, 0, 7), io_t::refused) << "no such mode";
    EXPECT_EQ(io()->throw_underfoot_item(0, 0, 0, 0), io_t::handed_to_turn);
    EXPECT_EQ(stack->item.count_or_owner, 2);
    ASSERT_EQ(main->uses.size(), 1u);
    EXPECT_EQ(main->uses[0].skill, 0x10000034) << "the goods' throw skill";
    EXPECT_TRUE(main->uses[0].has_object) << "the split-off object is thrown";
    const io_t::underfoot_t now = io()->underfoot();
    EXPECT_EQ(now.items.size(), 2u) << "the stack of 2 and the single one thrown";
    EXPECT_EQ(screen().of("fade").size(), 1u);
}

TEST_F(DungeonIoFloor, ATrapUnderTheLeaderIsSetOffAsItsTurn) {
    (void)add_player(2, 1);
    EXPECT_EQ(io()->set_off_trap(0), io_t::refused) << "no trap";
    (void)trap_at(2, 1);
    EXPECT_EQ(io()->set_off_trap(0), io_t::handed_to_turn);
}

TEST_F(DungeonIoFloor, IdentifyingWithALuckyRollKnowsTheWholeParty) {
    configure({{76, 1.0}});
    (void)add_player(2, 1);
    data::items_mut().records = {goods(kLens, 1), goods(kGlue, 1, 0), goods(kThrowable, 1, 0),
                                 goods(kThrowable, 2, 0x08), goods(kBlade, 0, 0)};
    const data::item_t chosen = data::items().value.records[4];
    EXPECT_EQ(io()->use(0, 0, nullptr, &chosen), io_t::handed_to_turn);
    for (const data::item_t& r : data::items().value.records) EXPECT_EQ(r.flags & 0x18u, 0x10u) << r.id;
    ASSERT_EQ(main->uses.size(), 1u);
    EXPECT_EQ(main->uses[0].item_index, 0);
    EXPECT_EQ(main->uses[0].skill, kLens);
    EXPECT_EQ(main->uses[0].action, 0x23000009) << "the identify-all action";
    ASSERT_TRUE(main->uses[0].present);
    // The chosen one, then the party's: both records of kind 171 and the one
    // of 174, as lines of the use's presentation.
    EXPECT_EQ(present(main->uses[0])->lines, (std::vector<std::string>{"known", "known", "known", "known", "all known"}));
    btConfig::unload();
}

TEST_F(DungeonIoFloor, IdentifyingWithoutTheRollKnowsOnlyTheChosenOne) {
    configure({{76, 0.0}});
    (void)add_player(2, 1);
    data::items_mut().records = {goods(kLens, 1), goods(kGlue, 1, 0), goods(kThrowable, 1, 0)};
    const data::item_t chosen = data::items().value.records[2];
    EXPECT_EQ(io()->use(0, 0, nullptr, &chosen), io_t::handed_to_turn);
    EXPECT_EQ(data::items().value.records[1].flags & 0x18u, 0u);
    EXPECT_EQ(data::items().value.records[2].flags & 0x18u, 0x10u);
    EXPECT_EQ(main->uses.at(0).action, 0) << "the item's own action";
    EXPECT_EQ(present(main->uses.at(0))->lines, std::vector<std::string>{"known"});
    btConfig::unload();
}

// The presentation sweeps the floor: a lying item of the identified kind
// becomes known and shows its new name in a footer of the same list; one of
// another kind stays as it was.
TEST_F(DungeonIoFloor, IdentifyingReachesTheFloorsItemsOfTheKind) {
    configure({{76, 0.0}});
    (void)add_player(2, 1);
    data::items_mut().records = {goods(kLens, 1), goods(kThrowable, 1, 0x08)};
    const auto same = item_at(3, 1, goods(kThrowable, 1, 0x08));
    const auto other = item_at(4, 1, goods(kGlue, 1, 0x08));
    const data::item_t chosen = data::items().value.records[1];
    EXPECT_EQ(io()->use(0, 0, nullptr, &chosen), io_t::handed_to_turn);
    EXPECT_EQ(same->item.flags & 0x18u, 0x08u) << "nothing before the presentation runs";
    const auto shown = present(main->uses.at(0));
    EXPECT_EQ(shown->lines, std::vector<std::string>{"known"});
    EXPECT_EQ(same->item.flags & 0x18u, 0x10u);
    EXPECT_EQ(other->item.flags & 0x18u, 0x08u);
    ASSERT_EQ(shown->footers.size(), 1u);
    EXPECT_EQ(shown->footers[0]->unit_id, same->id());
    EXPECT_GT(shown->list.size(), 1u) << "the footer follows the line";
    btConfig::unload();
}

TEST_F(DungeonIoFloor, AnAppliedItemLogsBothTargets) {
    (void)add_player(2, 1);
    data::items_mut().records = {goods(kGlue, 1), goods(kBlade, 0), goods(kThrowable, 1)};
    const data::item_t a = data::items().value.records[1], b = data::items().value.records[2];
    EXPECT_EQ(io()->use(0, 0, &a, &b), io_t::handed_to_turn);
    EXPECT_EQ(present(main->uses.at(0))->lines, std::vector<std::string>{"applied"});
}

TEST_F(DungeonIoFloor, EveryIndexOrSlotOutsideItsListIsRefused) {
    (void)add_player(2, 1);
    data::items_mut().records = {goods(kThrowable, 2)};
    (void)item_at(2, 1, goods(kThrowable, 1));
    auto sheet = io();
    for (const int32_t bad : {-1, 1, 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sheet->use_item_as_command(bad, 0, 0), io_t::refused);
        EXPECT_EQ(sheet->use_skill_on_item(kThrowable, bad, 0), io_t::refused);
        EXPECT_EQ(sheet->swap_with_underfoot(0, 0, bad), io_t::refused);
        EXPECT_FALSE(sheet->throw_spares_party(bad, 0));
        EXPECT_FALSE(sheet->throw_finds_target(bad, 0));
        EXPECT_FALSE(sheet->item_record_ready(bad));
        EXPECT_FALSE(sheet->can_throw_record(bad));
        EXPECT_FALSE(sheet->can_take_underfoot(bad));
        EXPECT_FALSE(sheet->item_kind_ok(bad));
        EXPECT_EQ(sheet->use_underfoot_item(bad, 0, 0, 0), io_t::refused);
        EXPECT_EQ(sheet->throw_underfoot_item(bad, 0, 0, 0), io_t::refused);
        EXPECT_EQ(sheet->use_underfoot_item_as_command(bad, 0, 0), io_t::refused);
        EXPECT_EQ(sheet->equip_underfoot_item(bad, 0, 0), io_t::refused);
        EXPECT_EQ(sheet->set_off_trap(bad), io_t::refused);
        EXPECT_FALSE(sheet->weapon_row_check(bad));
        logic::command_hooks_i::item_use_t data;
        EXPECT_FALSE(sheet->item_use_data(bad, -1, data));
        if (bad >= 0) {
            EXPECT_FALSE(sheet->item_use_data(0, bad, data)) << "slot -1 names the party row";
        }
        EXPECT_EQ(data.unit, nullptr) << "nothing filled";
    }
    EXPECT_TRUE(main->uses.empty());
    EXPECT_EQ(data::items().value.records.at(0).count_or_owner, 2);
    EXPECT_EQ(sheet->underfoot().items.size(), 1u);
}

// The rules' item command: a party row's use keeps its own copy of the
// record; a floor item's is the floor object itself, which holds it.
TEST_F(DungeonIoFloor, TheRulesItemUseNamesTheLeaderTheRecordAndItsSkill) {
    const auto leader = add_player(2, 1);
    data::items_mut().records = {goods(kThrowable, 2)};
    const auto lying = item_at(2, 1, goods(kThrowable, 1));
    logic::command_hooks_i::item_use_t bag;
    ASSERT_TRUE(io()->item_use_data(0, -1, bag));
    EXPECT_EQ(bag.unit, leader);
    ASSERT_NE(bag.item, nullptr);
    EXPECT_NE(bag.item.get(), &data::items().value.records[0]) << "a copy";
    EXPECT_EQ(bag.item->count_or_owner, 2);
    EXPECT_EQ(bag.record.id(), kThrowable);
    EXPECT_EQ(bag.holder, nullptr);
    EXPECT_TRUE(io()->weapon_row_check(0));

    logic::command_hooks_i::item_use_t floor;
    ASSERT_TRUE(io()->item_use_data(-1, 0, floor));
    EXPECT_EQ(floor.item.get(), &lying->item);
    EXPECT_EQ(floor.holder, lying);
}

// A used floor item: one of a stack is taken, a single one leaves the floor
// and the action erases its actor; a use of no floor item takes nothing.
TEST_F(DungeonIoFloor, AUsedFloorItemLeavesItsStackOrTheFloor) {
    (void)add_player(2, 1);
    const auto stack = item_at(2, 1, goods(kThrowable, 2));
    act::action_t act(&battle());
    {
        logic::use_t use(std::shared_ptr<data::item_t>(stack, &stack->item), info::find_skillinf(kThrowable), 0);
        EXPECT_EQ(consume_used_floor_item(lowers_of(*system), act, use), kThrowable);
        EXPECT_EQ(stack->item.count_or_owner, 1);
        EXPECT_TRUE(act.suborders.empty());
        EXPECT_EQ(consume_used_floor_item(lowers_of(*system), act, use), kThrowable);
    }
    EXPECT_TRUE(io()->underfoot().items.empty()) << "the last one left the floor";
    ASSERT_EQ(act.suborders.size(), 1u);
    const auto* erase = dynamic_cast<const act::erase_actor_t*>(act.suborders[0].get());
    ASSERT_NE(erase, nullptr);
    EXPECT_EQ(erase->unit_id, stack->id());

    const auto bag_copy = std::make_shared<data::item_t>(goods(kThrowable, 1));
    logic::use_t use(bag_copy, info::find_skillinf(kThrowable), 0);
    EXPECT_EQ(consume_used_floor_item(lowers_of(*system), act, use), 0);
    EXPECT_EQ(act.suborders.size(), 1u);
}

TEST_F(DungeonIoFloor, CommandFormsRunAsUnitActionsWithTheirAim) {
    (void)add_player(2, 1);
    data::items_mut().records = {goods(kThrowable, 2)};
    (void)item_at(2, 1, goods(kThrowable, 1));
    EXPECT_EQ(io()->use_item_as_command(0, 7, 0), io_t::handed_to_turn);
    EXPECT_EQ(io()->use_underfoot_item_as_command(0, 5, 0), io_t::handed_to_turn);
    EXPECT_EQ(io()->use_skill_as_command(0x10000050, 0x10000020, 0), io_t::handed_to_turn);
    ASSERT_EQ(main->uses.size(), 3u);
    for (const auto& u : main->uses) EXPECT_TRUE(u.as_command);
    EXPECT_EQ(main->uses[0].command_value, 7);
    EXPECT_EQ(main->uses[0].item_index, 0);
    EXPECT_EQ(main->uses[1].command_value, 5);
    EXPECT_EQ(main->uses[1].item_id, kThrowable);
    EXPECT_EQ(main->uses[2].second, 0x10000020);
}

TEST_F(DungeonIoFloor, ItemKindTestNeedsAMatchingInfoRecordAndALeader) {
    data::items_mut().records = {goods(kThrowable, 1)};
    data::item_t mismatched = goods(kThrowable, 1);
    mismatched.id = kGlue;
    (void)item_at(2, 1, goods(kThrowable, 1));
    (void)item_at(2, 1, mismatched);
    EXPECT_FALSE(io()->item_kind_ok(0)) << "no leader";
    (void)add_player(2, 1);
    EXPECT_TRUE(io()->item_kind_ok(0));
    EXPECT_FALSE(io()->item_kind_ok(1));
}

TEST_F(DungeonIoFloor, CaptionsShowTheNewestLiveOwner) {
    auto sheet = io();
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    EXPECT_FALSE(sheet->show_caption(string_t("x"), std::weak_ptr<const void>{}, false)) << "no owner";
    EXPECT_TRUE(sheet->show_caption(string_t("one"), first, false));
    EXPECT_TRUE(sheet->show_caption(string_t("two"), second, false));
    second.reset();
    screen().captions.clear();  // the screen lets go of the captions it showed
    EXPECT_TRUE(sheet->show_caption(string_t(""), first, false)) << "an empty text pushes nothing";
    std::vector<std::string> shown;
    for (const auto& r : screen().of("caption")) shown.push_back(r.args);
    EXPECT_EQ(shown, (std::vector<std::string>{"one", "two", "one"}));
}

TEST_F(DungeonIoFloor, LogLinesNoticesAndTheManual) {
    auto sheet = io();
    sheet->log_text(9);
    sheet->notice(77, 0);
    EXPECT_EQ(sheet->show_manual(0, 0), io_t::handed_to_turn);
    EXPECT_EQ(log_texts(), std::vector<std::string>{"picked"});
    const auto& commands = services.log.commands;
    EXPECT_NE(std::find(commands.begin(), commands.end(), "notice a notice"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "manual"), commands.end());
}

}  // namespace dungeon_io_floor_test
