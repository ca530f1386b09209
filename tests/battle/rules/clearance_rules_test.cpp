// The floor clearance after a reserve-bit enemy fell: inside a command and
// as stand-alone orders at a turn end.
#include "rule_floor.h"

#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower_index.h"
#include "battle/orders/act_orders.h"
#include "battle/rules/clearance_rules.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "data/reserve.h"
#include "data/run_records.h"

#include <gtest/gtest.h>

namespace clearance_rules_test {

using namespace ruletest;

constexpr uint32_t kReserveEnemy = 0x300;  // enemy byte 0x03: the reserve bit

// The reservations live in run-wide data outside the battle, so they are emptied before and after
// each test. Otherwise one test's leftovers would show up in another's keys().
class Clearance : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        slots().clear();
    }
    void TearDown() override {
        slots().clear();
        RuleFloorFixture::TearDown();
    }
    static data::reserve_map_t& slots() { return data::dungeon2_data().reserves; }
    // Every reservation goes in under the same map key 1, so only the owner and the second
    // argument tell them apart. The latter is what keys() reads back.
    static void reserve(const unit_t& owner, int32_t key) {
        slots().emplace(1, std::make_unique<data::reserve_t<1>>(static_cast<int32_t>(owner.id()), key, 3));
    }
    // The tests look only at whether this object exists, which is what makes it rain.
    void rain() {
        field_state_of(battle()).thunderstorm =
            std::make_unique<field_state_t::thunder_t>(field_state_t::thunder_t{3, 1, 0});
    }
    // A fallen unit as the executor leaves it: off the unit map.
    void fall(const unit_t& unit) { units_of(battle()).erase(static_cast<int32_t>(unit.id())); }
    static std::vector<int32_t> keys() {
        std::vector<int32_t> out;
        for (const auto& [kind, slot] : slots()) out.push_back(slot->key);
        return out;
    }
    // Picks the suborders of one type in their stored order. The pointers are borrowed from the
    // action and are valid only as long as it is.
    template <class T> static std::vector<const T*> all_of(const act::action_t& act) {
        std::vector<const T*> found;
        for (const auto& so : act.suborders)
            if (const auto* t = dynamic_cast<const T*>(so.get())) found.push_back(t);
        return found;
    }
    // The same selection for stand-alone orders, again with pointers borrowed from the list.
    template <class T> static std::vector<const T*> all_of(const act::order_list_t& orders) {
        std::vector<const T*> found;
        for (const auto& order : orders)
            if (const auto* t = dynamic_cast<const T*>(order.get())) found.push_back(t);
        return found;
    }
    // The defeat callback's calls, by enemy id.
    struct calls_t {
        std::vector<uint32_t> ids;
        // The callback captures this object's address, so the object must outlive every call made
        // through it. Each call checks the arguments on the spot and then notes the enemy, which
        // makes ids a record of the order as well.
        defeat_callback_t callback() {
            return [this](act::action_t&, act::subject_t& record, int32_t& amount, int32_t&,
                          const std::shared_ptr<unit_t>&, const std::shared_ptr<unit_t>& enemy, bool reaction,
                          std::shared_ptr<void>& out) {
                EXPECT_EQ(record.unit_id, enemy->id());
                EXPECT_EQ(amount, INT32_MIN);
                EXPECT_FALSE(reaction);
                // Hands back a non-null result, as the parameter is there to carry something out
                // to the caller.
                out = std::make_shared<int32_t>(1);
                ids.push_back(enemy->id());
            };
        }
    };
};

// Another reserve enemy is still standing, so only the fallen one's reservations may go. Rain,
// objects and ordinary enemies have to be left exactly as they were.
TEST_F(Clearance, InACommandTheFallOfOneOfTwoReserveEnemiesReleasesOnlyItsReservations) {
    auto placed = floor({"##########", "#P.E.E.E.#", "#........#", "##########"});
    auto first = plain(kReserveEnemy, 3, 2), second = plain(kReserveEnemy, 5, 2);
    const auto trap = trap_at(3, 2, kTrap4);
    reserve(*first, 11);
    reserve(*second, 12);
    reserve(*first, 13);
    rain();
    // The fall comes before the clearance, which is then told the id. The unit object itself lives
    // on through the test's own pointer.
    fall(*first);
    execution_t exec(placed.players[0], info::skillinf_t{});
    calls_t calls;
    floor_clearance(exec.act, placed.players[0], {static_cast<int32_t>(first->id())}, calls.callback());

    // Keys 11 and 13 belonged to the fallen unit, one on each side of the 12 that remains, so the
    // release must go through all entries and not stop at the first match.
    EXPECT_EQ(keys(), std::vector<int32_t>{12});
    EXPECT_TRUE(field_state_of(battle()).thunderstorm) << "the rain goes on";
    EXPECT_FALSE(lowers_of(battle()).objects_in_rect({3, 2, 4, 3}).empty()) << "the kind-4 object stays";
    EXPECT_TRUE(calls.ids.empty());
    EXPECT_TRUE(exec.act.suborders.empty());
    // The player, three ordinary enemies and the second reserve enemy.
    EXPECT_EQ(units_of(battle()).size(), 5u);
}

// With no reserve enemy left, the clearance sweeps the floor. It runs once on a bare floor and
// once with rain and a kind-4 object, because the orders for those two appear only when there is
// something to end.
TEST_F(Clearance, InACommandTheLastReserveEnemyTakesTheWholeFloorInIdOrder) {
    struct case_t {
        const char* name;
        bool rain, object;
    };
    const case_t cases[] = {{"bare floor", false, false}, {"rain and an object", true, true}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Both passes share one battle, so units and reservations of the first must go before the
        // second is set up.
        units_of(battle()).clear();
        slots().clear();
        auto placed = floor({"##########", "#P.E.E...#", "#........#", "##########"});
        auto boss = plain(kReserveEnemy, 7, 1);
        if (c.object) (void)trap_at(2, 2, kTrap4);
        // An object of another kind, present in both passes, to show that the sweep does not take
        // every object.
        const auto kept = trap_at(6, 2, kTrap5);
        if (c.rain) rain();
        reserve(*boss, 21);
        // Owned by the player, who has not fallen. It must vanish too, unlike in the case where a
        // reserve enemy survives.
        reserve(*placed.players[0], 22);
        fall(*boss);
        execution_t exec(placed.players[0], info::skillinf_t{});
        calls_t calls;
        floor_clearance(exec.act, placed.players[0], {static_cast<int32_t>(boss->id())}, calls.callback());

        EXPECT_TRUE(slots().empty()) << "every reservation, whatever its owner";
        const std::vector<uint32_t> enemies{placed.enemies[0]->id(), placed.enemies[1]->id()};
        // The boss is missing from the calls: it fell earlier, and only the enemies taken along
        // are reported.
        EXPECT_EQ(calls.ids, enemies);
        const auto hides = all_of<act::dead_to_hide_like_so>(exec.act);
        ASSERT_EQ(hides.size(), 2u);
        EXPECT_EQ(hides[0]->unit_id, enemies[0]);
        EXPECT_EQ(hides[1]->unit_id, enemies[1]);
        EXPECT_EQ(hides[0]->type_id, placed.enemies[0]->info_id());
        for (const uint32_t id : enemies) {
            // Each enemy taken along needs a subject in the action, and the removal of INT32_MIN
            // is the same amount the callback was given.
            const auto it = std::find_if(exec.act.subjects.begin(), exec.act.subjects.end(),
                                         [id](const act::subject_t& s) { return s.unit_id == id; });
            ASSERT_NE(it, exec.act.subjects.end());
            EXPECT_EQ(it->removal, INT32_MIN);
        }
        const auto rains = all_of<act::_show_rain_so>(exec.act);
        const auto erases = all_of<act::erase_actors_t>(exec.act);
        EXPECT_FALSE(field_state_of(battle()).thunderstorm);
        EXPECT_FALSE(lowers_of(battle()).objects_in_rect({6, 2, 7, 3}).empty()) << "other kinds stay";
        (void)kept;
        if (!c.rain) {
            EXPECT_TRUE(rains.empty());
            EXPECT_TRUE(erases.empty());
        } else {
            ASSERT_EQ(rains.size(), 1u);
            // The false flag goes with the rain that has just ended.
            EXPECT_EQ(rains[0]->value, 1);
            EXPECT_FALSE(rains[0]->flag);
            ASSERT_EQ(erases.size(), 1u);
            // A single id, that of the kind-4 object, so the kTrap5 object is not in the list
            // either.
            EXPECT_EQ(erases[0]->ids.size(), 1u);
            EXPECT_TRUE(lowers_of(battle()).objects_in_rect({2, 2, 3, 3}).empty());
        }
    }
}

// Here the hiding and the drops have to work with no callback to help. Two enemies that differ
// only in what they carry show which of them leaves something behind.
TEST_F(Clearance, WithoutADefeatCallbackTheEnemiesAreHiddenAndDropWhatTheyCarry) {
    auto placed = floor({"##########", "#P.......#", "#........#", "##########"});
    const spawn_t made =
        spawner_of(battle()).add_enemy(info::find_unitinf(kEnemy), {4, 1}, 4, 0, 1, false, false, true, {}, false, 0);
    auto carrier = std::dynamic_pointer_cast<unit::enemy_unit_t>(made.unit);
    ASSERT_TRUE(carrier);
    // Given after spawning, so the item is certainly on this enemy and on no other.
    carrier->carry_item(data::item_t(info::find_unitinf(kGoods), 0));
    const auto empty_handed = std::dynamic_pointer_cast<unit::enemy_unit_t>(
        spawner_of(battle())
            .add_enemy(info::find_unitinf(kEnemy), {6, 1}, 4, 0, 1, false, false, true, {}, false, 0)
            .unit);
    ASSERT_TRUE(empty_handed);
    execution_t exec(placed.players[0], info::skillinf_t{});
    // The callback is an empty std::function, and calling one throws std::bad_function_call. The
    // clearance must therefore test it before use.
    EXPECT_NO_THROW(floor_clearance(exec.act, placed.players[0], {99}, defeat_callback_t{}));

    EXPECT_EQ(all_of<act::dead_to_hide_like_so>(exec.act).size(), 2u);
    // The item has left the enemy's record and exists only as the drop, so it cannot be dropped
    // twice.
    EXPECT_TRUE(carrier->record().carried.empty());
    EXPECT_EQ(all_of<act::discard_object_t<7>>(exec.act).size(), 1u) << "one drop: the empty-handed enemy drops nothing";
}

// The commander decides how the orders are stamped. With one, the actor is 0 and the targets are
// the unit and the commander; without one, the unit is its own actor and the target list is empty.
TEST_F(Clearance, AtATurnEndTheOrdersAreStampedForTheUnitOrTheCommander) {
    for (const bool with_commander : {false, true}) {
        SCOPED_TRACE(with_commander ? "commander" : "none");
        units_of(battle()).clear();
        auto placed = floor({"##########", "#P.E.E...#", "#........#", "##########"});
        auto boss = plain(kReserveEnemy, 7, 1);
        rain();
        fall(*boss);
        act::order_list_t orders;
        // A null pointer stands for no commander.
        const unit_t* commander = with_commander ? placed.players[0].get() : nullptr;
        make_dead_to_hide_orders(orders, *boss, commander, 0.25);

        // The rain order comes from the same call as the hide orders and is stamped by the same
        // rule, but for the fallen boss.
        const auto rains = all_of<act::_show_rain_t>(orders);
        ASSERT_EQ(rains.size(), 1u);
        EXPECT_EQ(rains[0]->rain, 1);
        EXPECT_FALSE(rains[0]->on);
        EXPECT_EQ(rains[0]->wait_mode, 0);
        EXPECT_EQ(rains[0]->in_sub, 1);
        const auto hides = all_of<act::dead_to_hide_like_t>(orders);
        ASSERT_EQ(hides.size(), 2u);
        for (size_t i = 0; i < hides.size(); ++i) {
            const uint32_t id = placed.enemies[i]->id();
            EXPECT_EQ(hides[i]->target, id);
            // The time is passed through unchanged, and 0.25 is exact in binary, so a plain
            // comparison will do.
            EXPECT_EQ(hides[i]->time, 0.25);
            EXPECT_EQ(hides[i]->in_sub, 1);
            EXPECT_EQ(hides[i]->use_lanes, 0);
            EXPECT_EQ(hides[i]->pending, 1);
            if (with_commander) {
                EXPECT_EQ(hides[i]->actor, 0u);
                EXPECT_EQ(hides[i]->targets, (std::vector<uint32_t>{id, placed.players[0]->id()}));
                // The wait mode follows the commander as well: 2 with one, 1 without. The rain
                // order waits with 0 in both cases.
                EXPECT_EQ(hides[i]->wait_mode, 2);
            } else {
                EXPECT_EQ(hides[i]->actor, id);
                EXPECT_TRUE(hides[i]->targets.empty());
                EXPECT_EQ(hides[i]->wait_mode, 1);
            }
            // The enemies are off the map as soon as the orders are made, before any of them has
            // run. Later code must take the id from the order and not look the unit up.
            EXPECT_EQ(units_of(battle()).count(static_cast<int32_t>(id)), 0u) << "off the unit map";
        }
        if (with_commander) {
            EXPECT_EQ(rains[0]->actor, 0u);
            EXPECT_EQ(rains[0]->targets, (std::vector<uint32_t>{boss->id(), placed.players[0]->id()}));
        } else {
            EXPECT_EQ(rains[0]->actor, boss->id());
            EXPECT_TRUE(rains[0]->targets.empty());
        }
    }
}

// The turn-end counterpart of the first test: while the guard stands, the call only releases the
// boss's reservation 31.
TEST_F(Clearance, AtATurnEndAnotherLivingReserveEnemyKeepsTheFloor) {
    auto placed = floor({"##########", "#P.E.....#", "##########"});
    auto boss = plain(kReserveEnemy, 6, 1), guard = plain(kReserveEnemy, 8, 1);
    reserve(*boss, 31);
    reserve(*guard, 32);
    rain();
    fall(*boss);
    act::order_list_t orders;
    make_dead_to_hide_orders(orders, *boss, nullptr, 0.0);
    EXPECT_EQ(keys(), std::vector<int32_t>{32});
    // No order at all, neither for the rain nor for hiding, so the caller's list is left as it was
    // passed in.
    EXPECT_TRUE(orders.empty());
    EXPECT_TRUE(field_state_of(battle()).thunderstorm);
    EXPECT_EQ(units_of(battle()).count(static_cast<int32_t>(placed.enemies[0]->id())), 1u);
}

}  // namespace clearance_rules_test
