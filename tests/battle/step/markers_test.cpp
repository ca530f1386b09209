// The marker and visibility updates: the player's view holder (made once
// for a unit that sees no room, released when the sight value changes), the
// floor-object contact and its aura orders, the object lock, the waking
// NPC's queue, the entrances the enemies of a left room learn, the trail,
// and the watchers walked over a snapshot.
#include "rule_floor.h"

#include "battle/events/noticing.h"
#include "battle/events/order_builders.h"
#include "battle/floor/party_setup.h"
#include "battle/orders/act_orders.h"
#include "battle/step/markers.h"
#include "engine/hook_slot.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace markers_test {

using namespace ruletest;

inline constexpr int32_t kAuraObject = 1014;
inline constexpr int32_t kWaker = 80;     // byte 74 bit 0: wakes what it walks over
inline constexpr int32_t kSleeper = 81;   // byte 69 bit 0x40: woken by a waker
inline constexpr int32_t kAuraSource = 0x30000040;  // passive 79

// Widens the unit table by one column and installs the real contact test as the floor's object
// test. The helpers turn coordinates into cell indices and pick the aura changes out of an order
// list.
class Markers : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The unit table again, with byte 74 as a column of its own.
        std::string fields = datatest::kUnitFields;
        // One of the two padding bytes becomes the column g, so the record keeps its size: one u8
        // and one pad byte in place of two. If the field text had no ":pad[2]", find would return
        // npos and replace would throw.
        fields.replace(fields.find(":pad[2]"), 7, "g:u8 :pad[1]");
        std::string rows;
        std::istringstream in(unit_rows());
        // The rows of the base fixture know nothing of the new column, so each gets a closing 0;
        // without it they would have one value fewer than the fields declare.
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) rows += line + " 0\n";
        rows += unit_row_g(kAuraObject, 0, 0) + unit_row_g(kWaker, 0, 1) + unit_row_g(kSleeper, 0x40, 0);
        data.write("btUnit", datatest::fld_file(fields + rows));
        data.write("btPassive", datatest::fld_file(rule_passives() + "0x30000040 1 0 79 0 0 0 0 0 0 0\n"));
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
        // Installed only after both tables are rewritten, and held until TearDown resets it.
        object_test_hook.emplace(&set_floor_object_test, &object_contact_test);
    }
    void TearDown() override {
        // The hook is taken out before the base fixture is torn down; left to the destructor, it
        // would stay installed throughout that teardown.
        object_test_hook.reset();
        RuleFloorFixture::TearDown();
    }
    // The value b lands in the column for byte 69 and g in the last one, byte 74. That is why the
    // sleeper passes 0x40 as b and the waker 1 as g.
    static std::string unit_row_g(int32_t id, int b, int g) {
        return std::to_string(id) + " 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 " + std::to_string(b) + " 0 0 0 0 " +
               std::to_string(g) + "\n";
    }
    // Cells are numbered row by row: on a map 7 wide, (2, 1) is 2 + 1 * 7 = 9.
    int32_t grid(int32_t x, int32_t z) { return x + z * static_cast<int32_t>(battle().floor_map->map->width()); }
    template <class T> static size_t count_of(const act::order_list_t& orders) {
        size_t n = 0;
        for (const auto& o : orders) n += dynamic_cast<T*>(o.get()) != nullptr;
        return n;
    }
    // Collects the on values of the aura changes of kind 2 in order, so {1} means switched on
    // once, {0} switched off once, and an empty list no change.
    static std::vector<int> auras(const act::order_list_t& orders) {
        std::vector<int> on;
        for (const auto& o : orders)
            if (const auto* a = dynamic_cast<act::change_aura_t*>(o.get()); a && a->aura.kind == 2) on.push_back(a->on);
        return on;
    }

    // Optional, so that the hook's lifetime follows SetUp and TearDown and not that of the fixture
    // object.
    std::optional<dunvel::scoped_hook> object_test_hook;
};

TEST_F(Markers, ABlindPlayerGetsOneViewHolderAndASightChangeReleasesIt) {
    floor({"#######", "#00000#", "#00000#", "#######"});
    auto player = make_player();
    player->move_to(2, 1);
    int views = 0;
    std::vector<size_t> released;
    std::shared_ptr<int32_t> first;
    // Keeps the first holder alive past its release. The release is therefore read from the
    // records given to the other listener, not from a pointer that expires.
    const view_listener_t view = [&](unit_t&, int32_t value, const std::shared_ptr<int32_t>& holder, bool) {
        ++views;
        EXPECT_EQ(*holder, value);
        if (!first) first = holder;
    };
    const visibility_listener_t seen = [&](scoped_t&& record) {
        EXPECT_EQ(record.tracker, &player->pc().tracker);
        released.push_back(record.shown.size());
    };
    const unit::range_limit_t blind{3, true};
    update_markers_core(*player, grid(2, 1), blind, false, true, view, seen);
    update_markers_core(*player, grid(2, 1), blind, false, true, view, seen);
    EXPECT_EQ(views, 1) << "the same sight value keeps the holder";
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 3);

    update_markers_core(*player, grid(2, 1), {4, true}, false, true, view, seen);
    EXPECT_EQ(views, 2) << "a new holder for the new sight value";
    // One record arrives per update, even when nothing is released: the first two are empty and
    // the third carries the holder for sight value 3.
    EXPECT_EQ(released, (std::vector<size_t>{0, 0, 1})) << "the old holder released in the same update";
    EXPECT_EQ(*player->pc().view_record, 4);
}

TEST_F(Markers, OutsideTheRoomsTheSurroundingsAreTheView) {
    // The cells marked 0 form room 0; the dots in the lower strip belong to no room.
    floor({"#######", "#00000#", "#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(2, 3);
    int views = 0;
    update_markers_core(
        *player, grid(2, 3), {2, false}, false, false,
        [&](unit_t&, int32_t, const std::shared_ptr<int32_t>&, bool) { ++views; }, [](scoped_t&&) {});
    EXPECT_EQ(views, 1) << "room -1: a view holder like a blind player's";
    EXPECT_EQ(room_of_cell(&battle(), grid(2, 3)), -1);
    // A cell index of -1 is accepted and answers -1, the same as a cell outside the rooms.
    EXPECT_EQ(room_of_cell(&battle(), -1), -1);
    EXPECT_EQ(room_of_cell(&battle(), grid(2, 1)), 0);
    // Entering a room lets the surroundings' holder go.
    size_t shown = 0;
    update_markers_core(
        *player, grid(2, 1), {2, false}, false, false, [&](unit_t&, int32_t, const std::shared_ptr<int32_t>&, bool) { ++views; },
        [&](scoped_t&& record) { shown = record.shown.size(); });
    // The count stays at 1 because a player who sees the room gets no holder of its own; the old
    // one is released and view_record becomes empty.
    EXPECT_EQ(views, 1);
    EXPECT_EQ(shown, 1u);
    EXPECT_FALSE(player->pc().view_record);
}

TEST_F(Markers, TheAuraObjectSwitchesTheAuraOnceEachWay) {
    floor({"#######", "#.....#", "#######"});
    // A party member's passives answer without the player's status record.
    auto unit = plain(kValetSide, 2, 1);
    grant(*unit, kAuraSource);
    object_at(2, 1, kAuraObject);
    act::order_list_t orders;
    // The unit already stands on the new cell when this is called; the two indices are the cell it
    // is on and the cell it came from.
    on_unit_moved(orders, *unit, grid(2, 1), grid(1, 1), 0, true);
    EXPECT_EQ(auras(orders), (std::vector<int>{1}));
    orders.clear();
    // Both cells are the same and the unit has not left the object, so the remembered contact
    // suppresses a second switch.
    on_unit_moved(orders, *unit, grid(2, 1), grid(2, 1), 0, true);
    EXPECT_TRUE(auras(orders).empty()) << "still in contact: nothing new";
    unit->move_to(3, 1);
    on_unit_moved(orders, *unit, grid(3, 1), grid(2, 1), 0, true);
    EXPECT_EQ(auras(orders), (std::vector<int>{0}));
    for (const auto& o : orders)
        if (const auto* a = dynamic_cast<act::change_aura_t*>(o.get())) {
            EXPECT_EQ(a->actor, unit->id());
            EXPECT_EQ(a->in_sub, 1);
        }
}

TEST_F(Markers, TheObjectLockCountsAsContactWithoutLooking) {
    floor({"#######", "#.....#", "#######"});
    auto unit = plain(kValetSide, 2, 1);
    log_t& c = unit->log();
    EXPECT_EQ(object_contact_test(*unit, c, true).state, -1) << "nothing under the unit";
    // No object has been placed. The running loss alone makes the test report contact, and changed
    // is set because the call before found none.
    battle().field_state.loss = std::make_unique<int32_t>(1);
    const object_contact_t locked = object_contact_test(*unit, c, true);
    EXPECT_EQ(locked.state, 1);
    EXPECT_TRUE(locked.changed);
    EXPECT_EQ(object_contact_test(*unit, c, false).state, -1) << "disabled: never in contact";
    int told = 0;
    EXPECT_FALSE(check_floor_object_at(*unit, c, [&](bool) { ++told; })) << "no passive 79 and not in contact";
    grant(*unit, kAuraSource);
    // An on call adds 1 and an off call 100, so a total of 1 proves exactly one on call, no off
    // call, and silence from the refused check before it.
    EXPECT_TRUE(check_floor_object_at(*unit, c, [&](bool on) { told += on ? 1 : 100; }));
    EXPECT_EQ(told, 1);
}

TEST_F(Markers, AWakingNpcQueuesTheUnitsItWalksOverOncePerMove) {
    floor({"#######", "#.....#", "#######"});
    auto waker = make_enemy(kWaker);
    // Waker and sleeper share (2, 1). The third enemy is of the sleeper's kind but stands at (4,
    // 1), so only its position can keep it out of the queue.
    waker->move_to(2, 1);
    auto sleeper = make_enemy(kSleeper);
    sleeper->move_to(2, 1);
    auto elsewhere = make_enemy(kSleeper);
    elsewhere->move_to(4, 1);
    act::order_list_t orders;
    update_markers_c(orders, *waker, grid(1, 1), 0);
    ASSERT_TRUE(battle().queues.waiting_turns);
    EXPECT_EQ(*battle().queues.waiting_turns, (std::deque<int32_t>{static_cast<int32_t>(sleeper->id())}));
    // The queue does not drop duplicates: the same sleeper is entered a second time, giving a size
    // of 2.
    update_markers_c(orders, *waker, grid(2, 1), 0);
    EXPECT_EQ(battle().queues.waiting_turns->size(), 2u) << "again for the next move";
    // The move is noted in the NPC's trail: the previous cell, then the new one.
    EXPECT_EQ(waker->ai().trail.front(), grid(2, 1));
    EXPECT_TRUE(waker->ai().trail_changed);
}

TEST_F(Markers, LeavingARoomTellsItsEnemiesTheOtherEntrances) {
    // The letter a marks the entrances, here (1, 1) and (7, 1). The enemy at (1, 1) stands on an
    // entrance and does not count as inside the room.
    floor({"#########", "#a00000a#", "##00000##", "#########"});
    auto player = make_player();
    player->move_to(7, 1);
    auto inside = make_enemy();
    inside->move_to(4, 2);
    auto outside = make_enemy();
    outside->move_to(1, 1);
    // The player has stepped from (6, 1) onto the entrance (7, 1). That entrance becomes
    // last_exit_cell, the enemy inside learns the remaining one, and the trail lists the newest
    // cell first.
    enter_cell(*player, grid(7, 1), grid(6, 1), {2, false}, [](bool) {});
    EXPECT_EQ(inside->ai().exit_memory, (std::deque<int32_t>{grid(1, 1)})) << "every entrance but the one taken";
    EXPECT_TRUE(outside->ai().exit_memory.empty()) << "not in the room";
    EXPECT_EQ(player->pc().last_exit_cell, grid(7, 1));
    EXPECT_EQ(player->pc().trail, (std::deque<int32_t>{grid(7, 1), grid(6, 1)}));

    // An NPC that comes in through an entrance notes it.
    auto comer = make_enemy();
    comer->move_to(6, 1);
    act::order_list_t orders;
    update_markers_c(orders, *comer, grid(7, 1), 0);
    // The opposite of the case above: an NPC coming in remembers the entrance it used, not the
    // others.
    EXPECT_EQ(comer->ai().exit_memory, (std::deque<int32_t>{grid(7, 1)}));
}

TEST_F(Markers, AWatcherThatDropsWatchersDoesNotDisturbTheWalk) {
    floor({"#######", "#00000#", "#######"});
    auto player = make_player();
    player->move_to(2, 1);
    auto gone = make_enemy();
    // The list holds weak pointers. The watcher that will expire goes in first, so the walk meets
    // the dead entry before the living one.
    unit::reacting_npcs().push_back(gone);
    auto watcher = make_enemy();
    unit::reacting_npcs().push_back(watcher);
    // Both owners must let go, the battle's unit map and the local pointer, or the weak pointer
    // would still lock.
    battle().units.erase(static_cast<int32_t>(gone->id()));
    gone.reset();
    act::order_list_t orders;
    on_unit_moved(orders, *player, grid(2, 1), grid(1, 1), 0, true);
    ASSERT_EQ(unit::reacting_npcs().size(), 1u) << "the expired watcher pruned";
    EXPECT_EQ(unit::reacting_npcs().front().lock(), watcher);
}

// The leader's marker value joins the floor's marker word: stored whenever
// it differs, one marker update only when the merged word changes.
TEST_F(Markers, TheLeadersMarkerValueJoinsTheFloorsMarkerWord) {
    floor({"#######", "#00000#", "#######"});
    auto player = make_player();
    player->move_to(2, 1);
    field_state_t& state = battle().field_state;
    // The floor's own part of the word, bits 8 and 2. It must be merged before the first case,
    // which expects 0x0A without an update.
    state.b(1) = 0x0A;
    merge_flags(state);
    party_hooks_t switched;
    switched.marker_byte = [] { return uint8_t{0x03}; };
    const dunvel::scoped_hook marker_switch(&set_party_hooks, switched);
    // The cases run in order on one state, each starting from the value the last one stored. 0x08
    // is already a bit of 0x0A, so nothing changes; 0x10 gives 0x0A | 0x10 = 0x1A; and the final
    // 0x00 drops that bit again, so the value replaces the former one and does not pile up.
    const struct {
        uint32_t value;
        bool update;
        uint32_t word;
    } cases[] = {
        {0x00, false, 0x0A},  // the floor's own value: nothing to take
        {0x08, false, 0x0A},  // taken, but the word holds it already
        {0x10, true, 0x1A},
        {0x10, false, 0x1A},  // taken before
        {0x00, true, 0x0A},
    };
    for (const auto& c : cases) {
        player->marker_value = c.value;
        act::order_list_t orders;
        EXPECT_EQ(take_marker_value(orders, *player), c.update) << c.value;
        EXPECT_EQ(state.marker_value(), c.value);
        EXPECT_EQ(state.merged()[0], c.word) << c.value;
        ASSERT_EQ(orders.size(), c.update ? 1u : 0u) << c.value;
        // Without an update the list is empty, and reading its front would be undefined.
        if (!c.update) continue;
        const auto* update = dynamic_cast<const act::upd_marker_t*>(orders.front().get());
        ASSERT_NE(update, nullptr);
        EXPECT_EQ(update->actor, player->id());
        EXPECT_TRUE(update->set_mode);
        EXPECT_EQ(update->mode, static_cast<int32_t>(c.word));
        EXPECT_TRUE(update->update_flag) << "the dungeon record's marker switch";
    }
    // The place-time refresh takes it too.
    player->marker_value = 0x20;
    refresh_markers(*player);
    // 0x0A | 0x20 = 0x2A. This route takes no order list, so only the merged word can be checked.
    EXPECT_EQ(state.merged()[0], 0x2Au);
}

}  // namespace markers_test
