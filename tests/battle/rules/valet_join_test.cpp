/*
 * Checks how a valet enters a running battle, by a direct call, by a delivery, through the hook of
 * the NPC's turn and as a join left pending in the dungeon data. The first three return the new
 * unit and append its orders to a list the caller owns, while the pending join is picked up by the
 * main loop's update. A leader has to be on the floor first, because joining without a player
 * fails. The fixture supplies a small walled room, the message texts and the rows of deliverable
 * kinds, and the tests also share the dungeon's stored delivery generator.
 */
#include "unit_kinds_fixture.h"

#include "battle/floor/unit_controllers.h"
#include "battle/main/battle_main.h"
#include "battle/floor/stratum_map.h"
#include "battle/orders/act_orders.h"
#include "battle/rules/valet_join.h"
#include "battle/step/command_step.h"
#include "data/bt_param.h"
#include "data/bt_text.h"
#include "engine/advance_info.h"
#include "engine/pre_shared.h"
#include "support/ascii_map.h"
#include "support/battle_test_util.h"

namespace unittest {
namespace valet_join_test {

namespace logic = dunvel::battle::logic;
namespace act = dunvel::battle::act;

class ValetJoin : public KindFixture {
protected:
    void SetUp() override {
        KindFixture::SetUp();
        battle().floor_map->map = std::make_unique<stratum::implement_t>(
            nullptr, nullptr, testsupport::ascii_generator({"#######", "#00000#", "#00000#", "#00000#", "#######"}));
        counter = 0x1000;
        data.write("btText", battletest::document(R"({
            "1": {"5": "Sender"},
            "2": {"88": "ENTER <unit>", "243": "SENT <str> <unit>"}
        })"));
        btText::reset();
        // Entry 7 offers kinds 61 and 62. The delivery tests name one of them as departed, which
        // leaves a single possible result and makes the draw predictable.
        data.write("btParam", battletest::document(R"({"7": {"deliverable": [{"1": [61, 62]}]}})"));
        dunvel::btParam::replace_table(nullptr);
    }
    void TearDown() override {
        dunvel::btParam::replace_table(nullptr);
        btText::reset();
        KindFixture::TearDown();
    }
    // Puts the hero at (3, 2), the middle of the 5 x 3 room, so there are free cells all round for
    // the newcomer.
    std::shared_ptr<player_unit_t> leader() {
        unit_init_t init = init_of(kHero, 0x01, 3, 2);
        return own(std::make_shared<player_unit_t>(init));
    }
    // The cast is to a reference and the index goes through at(), so a wrong order type or a short
    // list throws and fails the test instead of giving a null pointer.
    template <class T> static const T& order_at(const act::order_list_t& orders, size_t i) {
        return dynamic_cast<const T&>(*orders.at(i));
    }
};

TEST_F(ValetJoin, NothingJoinsWithoutAPlaceOrAnId) {
    act::order_list_t orders;
    // Has to come before leader(), since the lack of a player is the case under test. The two
    // calls after it have a player and fail on the id alone.
    EXPECT_FALSE(logic::add_valet(battle(), orders, kValet, 0, nullptr, 5, nullptr)) << "no player";
    leader();
    EXPECT_FALSE(logic::add_valet(battle(), orders, 0, 0, nullptr, 5, nullptr)) << "id 0";
    EXPECT_FALSE(logic::add_valet(battle(), orders, 999, 0, nullptr, 5, nullptr)) << "no record";
    EXPECT_TRUE(orders.empty());
}

TEST_F(ValetJoin, AJoiningValetComesWithItsFourOrders) {
    ASSERT_TRUE(data::get_or_create_valet(kValet, 99).first);
    leader();
    for (const bool with_actor : {false, true}) {
        // Each round begins without the units and party entries of the last one, or the valet
        // would already have joined. The leader is cleared as well, so a new one is made
        // afterwards.
        battle().units.clear();
        battle().party.by_valet.clear();
        const auto player = leader();
        act::log_t actor_order;  // any order that names the actor's unit
        act::set_unit_form(actor_order, player->id());
        act::order_list_t orders;
        const auto unit = logic::add_valet(battle(), orders, kValet, -3, nullptr, 5, with_actor ? &actor_order : nullptr);
        ASSERT_TRUE(unit) << with_actor;
        ASSERT_EQ(orders.size(), 4u);
        EXPECT_EQ(battle().units.at(static_cast<int32_t>(unit->id())), unit);

        const auto& discard = order_at<act::discard_t>(orders, 0);
        ASSERT_EQ(discard.objects.size(), 1u);
        // A shared pointer can own one thing and point at another. Here it points at nothing but
        // still has an owner, which a plain null pointer, with a use count of 0, would not.
        EXPECT_EQ(discard.objects[0].get(), nullptr);
        EXPECT_GE(discard.objects[0].use_count(), 1) << "the order holds the spawn counter";
        // With an actor order given, this order names the new valet, while the three after it name
        // the player.
        EXPECT_EQ(discard.actor, with_actor ? unit->id() : 0u);

        // The actor expected on the remaining orders: the unit named by the actor order, or 0 when
        // none was passed.
        const uint32_t lane = with_actor ? player->id() : 0u;
        const auto& arrival = order_at<act::singly_od>(orders, 1);
        EXPECT_EQ(arrival.effect, 35);
        EXPECT_EQ(arrival.source, unit->id());
        EXPECT_EQ(arrival.target, unit->id());
        EXPECT_EQ(arrival.place, unit->cell_area());
        EXPECT_EQ(arrival.place2, unit->cell_area());
        EXPECT_EQ(arrival.delay, 0.0);
        EXPECT_EQ(arrival.actor, lane);

        const auto& cockpit = order_at<act::add_valet_cockpit_t>(orders, 2);
        EXPECT_EQ(cockpit.first, kValet);
        EXPECT_EQ(cockpit.second, kValet);
        EXPECT_EQ(cockpit.hp, unit->hp());
        EXPECT_EQ(cockpit.max_hp, unit->max_hp());
        EXPECT_EQ(cockpit.unit_id, unit->id());
        EXPECT_EQ(cockpit.value, -3);
        EXPECT_TRUE(cockpit.flag);
        EXPECT_EQ(cockpit.wait_mode, 1);
        EXPECT_EQ(cockpit.actor, lane);

        const auto& line = order_at<act::log_t>(orders, 3);
        // A search pinned to position 0 tests the start of the line. Sender is the name stored
        // under 5, the number passed to add_valet; the valet's own name after it is left open.
        EXPECT_EQ(line.text.str().rfind("SENT Sender ", 0), 0u) << line.text.str();
        EXPECT_EQ(line.actor, lane);

        const logic::ai_t& ai = unit->ai();
        EXPECT_TRUE(ai.acted && ai.passed && ai.moved && ai.newcomer && ai.summoned);
        EXPECT_FALSE(ai.woken);
    }
}

TEST_F(ValetJoin, ADeliveryDrawsAnotherKindAndTakesTheWantedCell) {
    leader();
    data::dungeon_body_t* body = data::dungeon_data().parsed();
    ASSERT_TRUE(body);
    // A copy of the stored generator, advanced once by hand before the delivery, to be compared
    // with the real one afterwards.
    auto expected = body->delivery;
    (void)expected.next();

    logic::delivery_t delivery;
    delivery.x = 1;
    delivery.z = 3;
    // The last of the three values, 35, is the one that turns up below as the experience in the
    // valet's record.
    delivery.levels = {3, 4, 35};
    delivery.departed_id = 62;
    // The rows are still found under 7, so the extra high bit must not take part in the lookup.
    delivery.deliverer_id = 7 | 0x00800000;
    act::order_list_t orders;
    const auto unit = logic::deliver_valet(battle(), orders, delivery, nullptr);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->info_id(), kValet) << "the departed kind is never drawn";
    EXPECT_EQ(unit->cell_area().x0, 1);
    EXPECT_EQ(unit->cell_area().z0, 3);
    EXPECT_EQ(orders.size(), 4u);
    EXPECT_EQ(body->delivery.state(), expected.state()) << "the kept generator moves one step";
    ASSERT_TRUE(data::valet_record(kValet));
    EXPECT_EQ(data::valet_record(kValet)->exp, 35) << "the kind keeps levels";

    // Only the departed kind in the rows: nobody comes.
    battle().units.clear();
    battle().party.by_valet.clear();
    leader();
    // Now the departed kind is 61 and the new rows offer only 61, so nothing is left to draw and
    // no order may be added.
    delivery.departed_id = 61;
    data.write("btParam", battletest::document(R"({"7": {"deliverable": [{"1": 61}]}})"));
    dunvel::btParam::replace_table(nullptr);
    act::order_list_t none;
    EXPECT_FALSE(logic::deliver_valet(battle(), none, delivery, nullptr));
    EXPECT_TRUE(none.empty());
}

TEST_F(ValetJoin, TheNpcTurnsDeliveryHookBringsTheValet) {
    leader();
    logic::delivery_t delivery;
    delivery.departed_id = 62;
    delivery.deliverer_id = 7;
    act::order_list_t orders;
    logic::step_context_t context;
    context.system = &battle();
    context.orders = &orders;
    // Goes through the hook table with the delivery packed as a record, so it covers the packing
    // and the wiring as well. The orders must land in the list the context points to.
    const auto unit = logic::step_hooks().deliver_valet(context, delivery.to_record());
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->info_id(), kValet);
    EXPECT_EQ(orders.size(), 4u);
}

TEST_F(ValetJoin, APendingJoinComesInWithTheNextFrameOnce) {
    leader();
    auto main = pre_shared::make_self<battle::main_t>(system.get(), 0, &system->main_state.saved_turns);
    system->driver = main;
    data::dungeon_body_t* dungeon = data::dungeon_data().parsed();
    ASSERT_TRUE(dungeon);
    // Leaves the id of the valet to be fetched. The update sets it back to 0, which is why the
    // second frame brings nobody.
    dungeon->valet_join = kValet;
    advance_info info;
    info.active = info.running = info.on_top = info.accept_input = 1;
    info.dt = 1.0 / 60.0;
    info.cursor = &system->cursor();
    main->update(info);
    EXPECT_EQ(dungeon->valet_join, 0);
    const auto valet = battle().party.find_party_member(kValet, false);
    ASSERT_TRUE(valet);
    // Counted after the first update, so the valet is already included and a second join would
    // show as one more.
    const size_t units = battle().units.size();
    main->update(info);
    EXPECT_EQ(battle().units.size(), units);
    // The driver was built on a raw pointer to the system, so the system lets go of it before the
    // fixture is taken down.
    system->driver.reset();
}

}  // namespace valet_join_test
}  // namespace unittest
