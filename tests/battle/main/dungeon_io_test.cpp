// The dungeon's item-action interface over a fixture floor with a recording
// screen: the leader's gauges, the refusals of an index outside the party
// items, the skill use handed to the main object, unequipping and
// identification, the throw question, and the registered links.
#include "dungeon_io_fixture.h"

namespace dungeon_io_test {

using namespace dungeon_io_fixture;

TEST_F(DungeonIo, WithoutALeaderTheGaugesFallBackAndActionsRefuse) {
    auto sheet = io();
    EXPECT_TRUE(sheet->is_in_dungeon());
    EXPECT_FALSE(sheet->leader_present());
    EXPECT_EQ(sheet->player_hp().first, 0.0);
    EXPECT_EQ(sheet->use_skill(0x10000050, 0), io_t::refused);
    EXPECT_EQ(sheet->unit_alive(1), false);
    EXPECT_TRUE(main->queued.empty());
}

TEST_F(DungeonIo, TheFloorQueriesReadTheBattle) {
    auto sheet = io();
    EXPECT_TRUE(sheet->parameters_visible()) << "no loss running";
    system->field_state.loss = std::make_unique<int32_t>(2);
    EXPECT_FALSE(sheet->parameters_visible());
    EXPECT_TRUE(sheet->can_save());
    system->switches.save_disabled = 1;
    EXPECT_FALSE(sheet->can_save());
    *system->floor_record = floor_record_t{};
    system->floor_record->floor_type = 3;
    EXPECT_EQ(sheet->floor_word(), 3);
}

TEST_F(DungeonIo, TheLeadersHpBelowOneShowsAsZero) {
    auto leader = add_player(1, 1);
    auto sheet = io();
    EXPECT_TRUE(sheet->leader_present());
    EXPECT_TRUE(sheet->unit_alive(static_cast<int32_t>(leader->id())));
    const double saved = leader->hp();  // the player's HP is the saved status record's
    (void)leader->set_hp(0.5, false);
    EXPECT_EQ(sheet->player_hp(), std::make_pair(0.0, leader->max_hp()));
    EXPECT_FALSE(sheet->unit_alive(static_cast<int32_t>(leader->id())));
    (void)leader->set_hp(saved, false);
}

TEST_F(DungeonIo, AnIndexOutsideThePartyItemsIsRefusedAndChangesNothing) {
    (void)add_player(1, 1);
    data::items_mut().records = {record(0x10000050, 0, 2)};
    auto sheet = io();
    for (const int32_t index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(sheet->item_use_state(index), 0);
        EXPECT_FALSE(sheet->can_use_belonging(index));
        EXPECT_EQ(sheet->use(index, 0, nullptr, nullptr), io_t::refused);
        EXPECT_EQ(sheet->equip_belonging(index, 0), io_t::refused);
        EXPECT_EQ(sheet->unequip_belonging(index), io_t::refused);
        EXPECT_FALSE(sheet->can_throw_item(index, 0));
        EXPECT_FALSE(sheet->item_index_valid(index));
    }
    EXPECT_TRUE(main->queued.empty());
    ASSERT_EQ(data::items().value.records.size(), 1u);
    EXPECT_EQ(data::items().value.records[0].count_or_owner, 2);
    EXPECT_TRUE(screen().of("log_line").empty());
}

TEST_F(DungeonIo, SkillsAndItemsRunAsTheLeadersTurn) {
    (void)add_player(1, 1);
    data::items_mut().records = {record(0x10000050, 0, 2)};
    auto sheet = io();
    EXPECT_EQ(sheet->use_skill(0x10000050, 0), io_t::handed_to_turn);
    EXPECT_EQ(sheet->use(0, 0, nullptr, nullptr), io_t::handed_to_turn);
    EXPECT_EQ(sheet->use_skill(0x7000, 0), io_t::refused) << "no such skill";
    using entry = std::array<int32_t, 3>;
    EXPECT_EQ(main->queued, (std::vector<entry>{{0x10000050, 0, 0}, {0x10000050, 0, 0}}));
}

// A weapon that locks on as it is worn: the lock line, the one-shot effect
// over the leader and its locked pose; a plain one shows none of them.
TEST_F(DungeonIo, EquippingAWeaponThatLocksOnShowsTheLock) {
    auto leader = add_player(2, 1);
    data::set_ivalue(0, 60);  // the party's current player
    data::items_mut().records = {data::item_t(info::find_unitinf(kBlade), 2),
                                 data::item_t(info::find_unitinf(kCursedBlade), 2)};
    ASSERT_TRUE(data::items().value.records[1].is_equipment());
    EXPECT_EQ(io()->equip_belonging(0, 0), io_t::handed_to_turn);
    EXPECT_TRUE(screen().of("singly").empty());
    EXPECT_TRUE(screen().of("set_pose").empty());

    EXPECT_EQ(io()->equip_belonging(1, 0), io_t::handed_to_turn);
    EXPECT_EQ(data::items().value.records[1].flags & 0x20u, 0x20u) << "locked on";
    const auto effects = screen().of("singly");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].args.substr(0, 3), "34 ");
    EXPECT_EQ(effects[0].unit, leader->id());
    ASSERT_EQ(screen().of("set_pose").size(), 1u);
}

TEST_F(DungeonIo, UnequippingARecordThatIsNotEquippedStillReportsIt) {
    auto leader = add_player(1, 1);
    data::items_mut().records = {record(0x100, 0x01, 0), record(0x101, 0x01, static_cast<int32_t>(leader->id()))};
    auto sheet = io();
    EXPECT_EQ(sheet->unequip_belonging(0), io_t::lists_changed);
    EXPECT_EQ(sheet->unequip_belonging(1), io_t::lists_changed);
    EXPECT_EQ(data::items().value.records[1].count_or_owner, 0);
    EXPECT_EQ(screen().of("set_hud_hp").size(), 2u);
    EXPECT_EQ(screen().of("log_line").size(), 2u);
    EXPECT_TRUE(main->queued.empty()) << "no turn passes";
}

TEST_F(DungeonIo, PuttingDownOneOfAStackKeepsTheRestAndTheLastLeavesTheContainer) {
    (void)add_player(2, 1);
    data::item_t goods(info::find_unitinf(kGoods), 2);
    goods.count_or_owner = 3;
    data::item_t single(info::find_unitinf(kGoods), 2);
    single.count_or_owner = 1;
    data::items_mut().records = {goods, single};
    auto sheet = io();
    ASSERT_TRUE(sheet->can_put_down(0));
    EXPECT_EQ(sheet->put_down_item(0, 0), io_t::lists_changed);
    EXPECT_EQ(data::items().value.records.at(0).count_or_owner, 2);
    EXPECT_EQ(sheet->put_down_item(1, 0), 0);
    EXPECT_EQ(data::items().value.records.size(), 1u);
    EXPECT_EQ(screen().of("log_line").size(), 2u);
    EXPECT_EQ(screen().of("se").size(), 2u);
    EXPECT_TRUE(main->queued.empty()) << "no turn passes";
}

TEST_F(DungeonIo, IdentifyingARecordMakesEveryRecordOfItsIdKnown) {
    data::items_mut().records = {record(0x200, 0x08, 1), record(0x201, 0, 1), record(0x200, 0, 3)};
    auto sheet = io();
    data::item_t chosen = data::items().value.records[0];
    sheet->identify(chosen);
    const auto& records = data::items().value.records;
    EXPECT_EQ(chosen.flags & 0x18u, 0x10u);
    EXPECT_EQ(records[0].flags & 0x18u, 0x10u);
    EXPECT_EQ(records[1].flags & 0x18u, 0u);
    EXPECT_EQ(records[2].flags & 0x18u, 0x10u);
}

TEST_F(DungeonIo, APickedUpRecordStaysUnknownWithoutPassive144) {
    auto leader = add_player(1, 1);
    data::items_mut().records = {record(0x300, 0, 1), record(0x300, 0x08, 2)};
    main->identify_on_pick_up(*leader, data::items_mut().records[0]);
    EXPECT_EQ(data::items().value.records[0].flags & 0x18u, 0u);
    EXPECT_EQ(data::items().value.records[1].flags & 0x18u, 0x08u);
    EXPECT_FALSE(io()->wards_curse());
}

TEST_F(DungeonIo, UnderPassive144APickedUpRecordIsKnownWithItsKind) {
    grant_party(0x30000090);
    grant_party(0x30000091);
    auto leader = add_player(1, 1);
    data::items_mut().records = {record(0x300, 0, 1), record(0x300, 0x08, 2), record(0x301, 0, 1)};
    main->identify_on_pick_up(*leader, data::items_mut().records[0]);
    const auto& records = data::items().value.records;
    EXPECT_EQ(records[0].flags & 0x18u, 0x10u);
    EXPECT_EQ(records[1].flags & 0x18u, 0x10u);
    EXPECT_EQ(records[2].flags & 0x18u, 0u);
    EXPECT_TRUE(io()->wards_curse()) << "passive 107 lifts the lock";
}

TEST_F(DungeonIo, UnderPassive143EveryRecordThatNeedsItBecomesKnown) {
    const std::vector<data::item_t> known = {record(0x400, 0x10, 1), record(0x401, 0x10, 1)};
    data::items_mut().records = known;
    grant_party(0x30000093);
    (void)add_player(1, 1);
    auto sheet = io();
    sheet->auto_identify();
    EXPECT_EQ(data::items().value.records.at(0).flags, 0x10u) << "nothing to identify";
    data::items_mut().records = {record(0x400, 0x10, 1), record(0x402, 0, 1), record(0x403, 0x08, 1)};
    sheet->auto_identify();
    for (const data::item_t& r : data::items().value.records) EXPECT_EQ(r.flags & 0x18u, 0x10u) << r.id;
}

TEST_F(DungeonIo, ThrowModesAndItemsPickTheirSkills) {
    EXPECT_EQ(throw_mode_skill_id(-1), 0x1000002B);
    EXPECT_EQ(throw_mode_skill_id(0), 0x10000020);
    EXPECT_EQ(throw_mode_skill_id(1), 0x10000029);
    EXPECT_EQ(throw_mode_skill_id(2), 0x1000002A);
    EXPECT_EQ(throw_mode_skill_id(3), 0);
    const data::item_t goods(info::find_unitinf(kThrowable), 2);
    const data::item_t blade(info::find_unitinf(kBlade), 2);
    const data::item_t bare = record(0x999, 0, 1);
    EXPECT_EQ(item_throw_skill(goods, nullptr).id(), 0x10000034);
    EXPECT_EQ(item_throw_skill(blade, nullptr).id(), 0x10000031);
    EXPECT_EQ(item_throw_skill(bare, nullptr).id(), 0x10000030);
    grant_party(kThrowPassive);
    auto leader = add_player(1, 1);
    EXPECT_EQ(item_throw_skill(blade, leader.get()).id(), 0x10000061) << "the row 0x30 above";
    EXPECT_EQ(item_throw_skill(goods, leader.get()).id(), 0x10000034) << "no row above: the plain one";
}

TEST_F(DungeonIo, AThrowTakesOneOfTheStackAsAHiddenFloorObject) {
    (void)add_player(2, 1);
    data::item_t goods(info::find_unitinf(kThrowable), 2);
    goods.count_or_owner = 5;
    data::item_t last(info::find_unitinf(kThrowable), 2);
    last.count_or_owner = 1;
    data::items_mut().records = {goods, record(0x999, 0, 1), last};
    auto sheet = io();
    EXPECT_TRUE(sheet->can_throw_item(0, 0));
    EXPECT_FALSE(sheet->can_throw_item(0, 1)) << "not to be thrown at the party";
    EXPECT_FALSE(sheet->can_throw_item(1, 0)) << "no info record";
    EXPECT_EQ(sheet->prepare_throw(0, 7), nullptr) << "no such mode";
    EXPECT_EQ(sheet->prepare_throw(1, 0), nullptr) << "no info record";
    EXPECT_EQ(sheet->prepare_throw(3, 0), nullptr) << "outside the container";
    EXPECT_TRUE(screen().of("fade").empty());
    const auto thrown = sheet->prepare_throw(0, 0);
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(thrown->item.count_or_owner, 1);
    EXPECT_EQ(data::items().value.records.at(0).count_or_owner, 4);
    ASSERT_NE(sheet->prepare_throw(2, 0), nullptr);
    EXPECT_EQ(data::items().value.records.size(), 2u) << "the last one leaves the container";
    EXPECT_EQ(screen().of("fade").size(), 2u);
}

TEST_F(DungeonIo, TheInterfaceExistsOnlyWhileABattleWithItsMainObjectRuns) {
    EXPECT_EQ(make_io(), nullptr) << "the fixture's battle is not the running one";
}

}  // namespace dungeon_io_test
