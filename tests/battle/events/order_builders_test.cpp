/*
 * Checks the functions that turn battle events into orders and suborders, among them the walks
 * over the party's valets, the DP gauge, level-ups, the record of a player's defeat and the
 * showing and hiding of NPCs. Several outcomes exist in two forms, orders in a list and suborders
 * inside an action, and the tests hold both to matching results. The fixture writes small skill,
 * deviltry, master and text tables of its own, from which the asserted thresholds and lines
 * follow. The gauge, the result record and the tables are shared state, so tests set or reset them
 * before reading, and a second form run on the same state needs it put back first.
 */
#include "support/battle_test_util.h"
#include "unit_kinds_fixture.h"

#include "data/bt_text.h"

#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/system/system_units.h"
#include "battle/system/system_turn.h"
#include "battle/events/order_builders.h"
#include "battle/events/outcome_orders.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/valet_walk.h"
#include "data/bt_param.h"
#include "data/sections.h"
#include "engine/hook_slot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace order_builders_test {

using namespace unittest;
using namespace dunvel::battle::logic;
namespace act = dunvel::battle::act;

// Two deviltry skills: 0x22000020 of tier 10 reached at running count 5
// (rate just below 2) and 0x22000021 of tier 30 at count 25 (rate just
// below 1); the DP maximum is 30.

class OrderBuilders : public KindFixture {
protected:
    // The tables are written first and the reloads and resets requested afterwards, so later
    // lookups work from these rows and not from ones read before.
    void SetUp() override {
        KindFixture::SetUp();
        data.write("btSkill", datatest::fld_file(std::string(kSkillLayout) + R"(
            # id        mp tier action     word5 order kind p0 p1 p2 rate flags ra rb
            0x10000001  0  0    0x22000001 0     0     2    0  0  0  0    0x80  0  0
            0x22000010  0  0    0x220000A0 7     1     2    0  0  0  0    0x40  0  0
            0x22000011  0  0    0x220000A1 0     2     2    0  0  0  0    0     0  0
            0x22000020  0  10   0x22000020 0     10    2    0  0  0  0    0     0  0
            0x22000021  0  30   0x22000021 0     11    2    0  0  0  0    0     0  0
        )"));
        data.write("btDeviltry", datatest::fld_file(
            "skill:i32 :pad[2] min_level:u16 :pad[2] min_count:u16 defaults:i32 entry:i32 from:i16 to:i16 factor:f32\n"
            "0x22000020 0 5 1 0 0 0 0\n0x22000021 0 25 1 0 0 0 0\n"));
        // The hero learns kSkillB at level 5 and the valet at level 3. The level-up tests choose
        // their level ranges to cross these two values.
        data.write("btMaster", datatest::fld_file(datatest::master_fields() +
                                                  datatest::master_row(kHero, {{kSkillA, 1, 5}, {kSkillB, 5, 10}}) +
                                                  datatest::master_row(kValet, {{kSkillA, 1, 100}, {kSkillB, 3, 100}})));
        // The long keys are skill ids in decimal: 570425360 is 0x22000010 and 570425376 is
        // 0x22000020, the tier-10 deviltry skill whose name the DP lines show.
        data.write("btText", battletest::document(R"({
            "1": {"60": "Hero", "61": "Valet", "570425360": "Cut", "570425361": "Slash", "570425376": "Pact"},
            "2": {"3": "UP <unit>", "4": "DOWN <unit>", "5": "LEARN <unit> <skill>", "140": "DP <skill>",
                  "229": "COND <unit>"}
        })"));
        configure({{70, 0.5}});
        info::skill_table().request_reload();
        info::master_table().request_reload();
        info::deviltry_table().request_reload();
        btText::reset();
        reset_dp_tables();
        // A fixed counter keeps the tests independent of the real one. The generation is raised
        // after the hook is set, and again in TearDown after it is removed, so that no generation
        // spans both settings.
        summon_counter_hook.emplace(&dunvel::battle::set_summon_counter, [] { return int32_t{100}; });
        ++dunvel::battle::summon_generation();
    }
    void TearDown() override {
        summon_counter_hook.reset();
        ++dunvel::battle::summon_generation();
        // Texts, DP tables and deviltry rows are dropped again, so that what was read from this
        // fixture's files does not carry over into the next test.
        btText::reset();
        reset_dp_tables();
        info::deviltry_table().request_reload();
        KindFixture::TearDown();
    }
    std::optional<dunvel::scoped_hook> summon_counter_hook;

    // A valet of the kind (the kinds' valet carries the deviltry flag) in the party chain at key n.
    std::shared_ptr<valet_unit_t> valet_at(uint32_t n, int32_t info_id = kValet) {
        auto v = make_valet(info_id);
        // The chain does not own the valet, which lives through the unit map and the returned
        // pointer. The key also sets the walk order: a valet at 1 comes before one at 2.
        battle().party.register_unit(v, {n, 0}, 0);
        return v;
    }
    // Gives null for an order of another type, so a comparison with null serves as a type check.
    template <class T> static T* as(const std::shared_ptr<act::order_t>& order) {
        return dynamic_cast<T*>(order.get());
    }
};

TEST_F(OrderBuilders, WalkSkipsNestedAndTheOutermostErasesAnExpiredValet) {
    auto a = valet_at(1);
    {
        auto gone = make_valet();
        battle().party.register_unit(gone, {2, 0}, 0);
        // The unit map is one owner and the local pointer the other. With this erase and the end
        // of the block the valet is gone, while its entry stays in the chain.
        battle().units.erase(static_cast<int32_t>(gone->id()));
    }
    auto c = valet_at(3);
    int nested = 0;
    // The visitor's false lets the walk run to its end, so the walk itself returns false.
    const bool stopped = walk_valets(party_of(battle()), [&](const std::shared_ptr<unit_t>& v) {
        if (v == a) {
            (void)walk_valets(party_of(battle()), [&](const std::shared_ptr<unit_t>&) { return ++nested, false; });
            // The outer walk is still going through the chain, so the nested one must leave the
            // dead entry alone. Only when the outermost walk is done does the chain shrink from 3
            // entries to 2.
            EXPECT_EQ(battle().party.chain.size(), 3u) << "the nested walk skipped the expired valet and left it";
        }
        return false;
    });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(battle().party.chain.size(), 2u);
    EXPECT_EQ(battle().party.chain_guard, 0);
    // A visitor that throws leaves the guard restored.
    EXPECT_THROW((void)walk_valets(party_of(battle()), [](const std::shared_ptr<unit_t>&) -> bool { throw std::bad_alloc(); }),
                 std::bad_alloc);
    // A guard left raised would make each later walk look nested, and expired valets would then
    // stay in the chain.
    EXPECT_EQ(battle().party.chain_guard, 0);
}

TEST_F(OrderBuilders, AnEmptyMapCallsNothing) {
    int calls = 0;
    // The visitor would stop the walk with true, so a false result also shows that it was not
    // called.
    EXPECT_FALSE(walk_valets(party_of(battle()), [&](const std::shared_ptr<unit_t>&) { return ++calls, true; }));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(any_able_valet(party_of(battle())));
}

TEST_F(OrderBuilders, AbleNeedsAWholeHitPoint) {
    auto v = valet_at(1);
    struct Case { double hp; bool able; };
    // The limit is one whole hit point, not zero: a valet at 0.5 is still above zero but not able.
    // The single check, the any check and the list have to agree for each value.
    for (const Case c : {Case{20.0, true}, Case{1.0, true}, Case{0.5, false}, Case{0.0, false}}) {
        v->store_hp(c.hp);
        EXPECT_EQ(valet_able(*v), c.able) << c.hp;
        EXPECT_EQ(any_able_valet(party_of(battle())), c.able) << c.hp;
        EXPECT_EQ(able_valets(party_of(battle())).size(), c.able ? 1u : 0u) << c.hp;
    }
}

TEST_F(OrderBuilders, EqualOrderValuesKeepTheFirstTaken) {
    auto a = valet_at(1), b = valet_at(2);
    std::vector<std::shared_ptr<unit_t>> offered;
    const auto chosen = lowest_order_valet(party_of(battle()), [&](const std::shared_ptr<unit_t>& v) {
        offered.push_back(v);
        // The answer 1 takes the valet. Both are of the same kind, so b does not come before a and
        // is never offered. In the next call a is refused with 2, which sets no mark to beat, so b
        // is offered and taken.
        return 1;
    });
    EXPECT_EQ(chosen, a);
    EXPECT_EQ(offered.size(), 1u) << "the second valet of the same order value is skipped";
    // A refusal passes the valet by; a stop ends the walk with nothing taken.
    EXPECT_EQ(lowest_order_valet(party_of(battle()), [&](const std::shared_ptr<unit_t>& v) { return v == a ? 2 : 1; }), b);
    EXPECT_EQ(lowest_order_valet(party_of(battle()), [](const std::shared_ptr<unit_t>&) { return 0; }), nullptr);
}

TEST_F(OrderBuilders, HeaderForms) {
    auto p = make_player();
    auto e = make_enemy();
    const string_t text("line");
    struct Case {
        std::shared_ptr<act::toppable_t> order;
        uint32_t actor;
        std::vector<uint32_t> targets;
        uint8_t in_sub;
    };
    // The cases show how the header depends on who is named: a pair goes into the targets with
    // actor 0, a single unit becomes the actor, and a free line has neither. make_log_order
    // without another unit sets in_sub, while make_log_of_unit has the same actor but leaves it 0.
    const Case cases[] = {
        {make_log_order(*p, nullptr, text), p->id(), {}, 1},
        {make_log_order(*p, e.get(), text), 0, {p->id(), e->id()}, 0},
        {make_log_free(text), 0, {}, 0},
        {make_log_of_unit(*p, text), p->id(), {}, 0},
        {make_del_unit_actor(7), 0, {}, 1},
        {make_log(pair_ids(*p, *e), text, 0.5), 0, {p->id(), e->id()}, 0},
        {make_log(*p, text, 0.5), p->id(), {}, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.order->actor, c.actor) << i;
        EXPECT_EQ(c.order->targets, c.targets) << i;
        // These three fields do not vary with the form, so they are checked against constants.
        EXPECT_EQ(c.order->use_lanes, 0) << i;
        EXPECT_EQ(c.order->in_sub, c.in_sub) << i;
        EXPECT_EQ(c.order->wait_mode, 0) << i;
        EXPECT_EQ(c.order->pending, 1) << i;
    }
    // With another unit present the effect starts at once; alone it waits 1.0.
    EXPECT_EQ(make_singly_levelup(*p, e.get(), 345, p->id(), p->cell_area())->delay, 0.0);
    EXPECT_EQ(make_singly_levelup(*p, nullptr, 345, p->id(), p->cell_area())->delay, 1.0);
    // Here the serial is the one handed in, not the running command serial.
    EXPECT_EQ(make_singly_log(*p, nullptr, 99, text)->serial, 99u);
}

TEST_F(OrderBuilders, PushersMoveOrCopyAndLinesCarryTheirCommandsSerial) {
    act::action_t a(&battle());
    string_t kept("kept"), moved("moved");
    // A line takes the serial that is current when it is built. Raising it to 42 below must
    // therefore leave the first two lines at 41.
    dunvel::battle::command_serial() = 41;
    act::show_log_t<4>* first = a.push_show_log4(kept);
    EXPECT_EQ(kept.use_count(), 2) << "the copy shares the caller's body";
    act::show_log_t<4>* second = a.push_show_log4_b(std::move(moved));
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move): the pusher leaves it empty
    dunvel::battle::command_serial() = 42;
    act::show_log_t<8>* third = show_log8(a, string_t("next"));
    ASSERT_EQ(a.suborders.size(), 3u);
    // The returned pointers are borrowed. The action owns the suborders through pointers, so they
    // stay valid while its list grows.
    EXPECT_EQ(a.suborders[0].get(), first);
    EXPECT_EQ(first->serial, 41u);
    EXPECT_EQ(second->serial, 41u);
    EXPECT_EQ(second->text, string_t("moved"));
    EXPECT_EQ(third->serial, 42u);
    EXPECT_EQ(third->timing, 8);
}

TEST_F(OrderBuilders, DpGainStopsAtTheMaximumAndNegativeValuesShowAsZero) {
    auto p = make_player();
    ASSERT_EQ(global_max_value(), 30.0f);
    // The gauge starts at the maximum, so even a gain of 50 counts as no change and gives neither
    // an order nor a display.
    set_player_status16(30.0f);
    order_list_t orders;
    make_dp_orders(*p, orders, 50.0, nullptr);
    EXPECT_TRUE(orders.empty()) << "at the maximum nothing changes";
    EXPECT_FALSE(gain_dp(*p, 50.0).changed);

    // This call takes the value to display rather than a gain, so the full gauge does not hold it
    // back; -5 is sent as 0.
    change_dp(orders, *p, -5, nullptr);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(as<act::change_dp_t>(orders[0])->value, 0);
}

TEST_F(OrderBuilders, DpGainTakesTheRateAboveTheGaugeAndListsNewSkills) {
    auto p = make_player();
    auto v = valet_at(1);
    // At 10 the next threshold is 30, rate just below 1: 10 + 5 x 0.99999994 stores 15.
    set_player_status16(10.0f);
    const dp_gain_t plain = gain_dp(*p, 5.0);
    EXPECT_TRUE(plain.changed);
    EXPECT_EQ(plain.dp, 15);
    EXPECT_TRUE(plain.skills.empty()) << "the tier-10 skill was usable before";

    // From 0 the rate is just below 2: 6 DP gives 11.999999, shown as 11; the tier-10 skill is new.
    set_player_status16(0.0f);
    order_list_t orders;
    make_dp_orders(*p, orders, 6.0, nullptr);
    // The gauge's new value comes first, then a line for the new skill, then the flash of the
    // valet. The skill is new because the gain from 0 to just under 12 passes its tier of 10.
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(as<act::change_dp_t>(orders[0])->value, 11);
    EXPECT_EQ(as<act::log_t>(orders[1])->text.str(), "DP [ff80ff]Pact[]");
    EXPECT_EQ(as<act::log_t>(orders[1])->targets.size(), 0u);
    EXPECT_EQ(as<act::flash_unit_t>(orders[2])->unit_id, v->id());

    // The order form has already stored its gain. Without this reset the second form would start
    // near 12, find the tier-10 skill usable before and list nothing.
    set_player_status16(0.0f);
    act::action_t a(&battle());
    show_dp(a, battle(), 6.0);
    ASSERT_EQ(a.suborders.size(), 3u);
    EXPECT_EQ(dynamic_cast<act::show_dp_t*>(a.suborders[0].get())->value, 11);
    EXPECT_EQ(dynamic_cast<act::show_log_t<8>*>(a.suborders[1].get())->text.str(), "DP [ff80ff]Pact[]");
    EXPECT_EQ(dynamic_cast<act::flash_unit_so*>(a.suborders[2].get())->unit_id, v->id());
}

TEST_F(OrderBuilders, WithoutDeviltryRowsTheGainIsHeldAtAZeroMaximum) {
    // Only the layout line is written, so the table is valid but has no rows.
    data.write("btDeviltry", datatest::fld_file(
        "skill:i32 :pad[2] min_level:u16 :pad[2] min_count:u16 defaults:i32 entry:i32 from:i16 to:i16 factor:f32\n"));
    info::deviltry_table().request_reload();
    // Drops the values worked out from the rows of SetUp; the old maximum of 30 would otherwise
    // let the gain through.
    reset_dp_tables();
    auto p = make_player();
    set_player_status16(0.0f);
    EXPECT_FALSE(gain_dp(*p, 5.0).changed);
    // The gain of 5 is cut back to the maximum of 0, which equals the starting value and so is no
    // change.
    EXPECT_EQ(player_status16_raw(), 0.0f);
}

TEST_F(OrderBuilders, DrainToExactlyOneReportsNoValet) {
    auto p = make_player();
    auto v = valet_at(1);
    struct Case { float before; int32_t dp; size_t valets; };
    // Configuration 70 costs 0.5 a turn.
    for (const Case c : {Case{1.5f, 1, 0}, Case{1.25f, 0, 1}, Case{0.0f, 0, 1}}) {
        set_player_status16(c.before);
        const dp_drain_t r = drain_dp(*p);
        EXPECT_TRUE(r.changed) << c.before;
        EXPECT_EQ(r.dp, c.dp) << c.before;
        EXPECT_EQ(r.valets.size(), c.valets) << c.before;
    }
    // Half a hit point makes the only valet unable, so the turn costs nothing and the gauge keeps
    // its 5.
    v->store_hp(0.5);
    set_player_status16(5.0f);
    EXPECT_FALSE(drain_dp(*p).changed) << "no able valet, no cost";
    EXPECT_EQ(player_status16_raw(), 5.0f);
}

TEST_F(OrderBuilders, AValetsLearnedEffectStandsAtItsPositionRecord) {
    valet_record_at(kValet, 4);
    auto v = valet_at(1);
    const position_record_t at{0, 7, 9};
    // The three numbers are the level kind, the old level and the new one. Going from 1 to 4
    // passes level 3, where the valet learns kSkillB; the skill of level 1 was already known and
    // is not listed.
    const levelup_texts_t texts = levelup_texts(*v, {1, 1, 4}, 2, &at);
    ASSERT_EQ(texts.lines.size(), 2u);
    EXPECT_EQ(texts.lines[0].str(), "UP [80ffff]Valet[]");
    EXPECT_EQ(texts.lines[1].str(), "LEARN [80ffff]Valet[] [ff80ff]Slash[]");
    const dunvel::battle::unit::rect_t own = v->cell_area();
    // The rectangle keeps the valet's own width and depth and only moves its corner to x 7, z 9
    // from the position record.
    EXPECT_EQ(texts.learned.at(v->id()), (dunvel::battle::unit::rect_t{7, 9, 7 + own.x1 - own.x0, 9 + own.z1 - own.z0}));

    act::action_t a(&battle());
    show_levelup(a, *v, {1, 1, 4}, 2, true, &at);
    ASSERT_EQ(a.suborders.size(), 4u);  // the display, two lines, the effect
    const auto* effect = dynamic_cast<act::singly_so*>(a.suborders[3].get());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->effect, 345);
    EXPECT_EQ(effect->target_area, texts.learned.at(v->id()));
    EXPECT_EQ(effect->delay, 0.1);

    order_list_t orders;
    // No position record is passed here, so the effect falls back to the rectangle where the valet
    // stands.
    make_levelup_orders(orders, *v, nullptr, {1, 1, 4}, nullptr, 2, true);
    ASSERT_EQ(orders.size(), 4u);  // the level change, two lines, the effect at the valet's own rectangle
    EXPECT_EQ(as<act::singly_od>(orders[3])->place, own);
    // The same delay that make_singly_levelup gives when there is no other unit; the suborder form
    // above uses 0.1.
    EXPECT_EQ(as<act::singly_od>(orders[3])->delay, 1.0);
}

TEST_F(OrderBuilders, LevelKindZeroBuildsNothingAndAPlayerWithoutNewBestListsNoSkills) {
    auto p = make_player();
    act::action_t a(&battle());
    order_list_t orders;
    // The levels differ, 1 and 2, so it is the kind of 0 alone that keeps both forms from building
    // anything.
    show_levelup(a, *p, {0, 1, 2}, 1, true, nullptr);
    make_levelup_orders(orders, *p, nullptr, {0, 1, 2}, nullptr, 1, true);
    EXPECT_TRUE(a.suborders.empty());
    EXPECT_TRUE(orders.empty());
    // kHero learns kSkillB at level 5: only a new best level lists it.
    EXPECT_EQ(levelup_texts(*p, {1, 1, 6}, 1, nullptr).lines.size(), 1u);
    EXPECT_TRUE(levelup_texts(*p, {1, 1, 6}, 1, nullptr).learned.empty());
    // Kind 2 marks a new best level. The range is the same as for kind 1 above, but passing level
    // 5 now adds a second line and a rectangle for the effect.
    const levelup_texts_t best = levelup_texts(*p, {2, 1, 6}, 1, nullptr);
    EXPECT_EQ(best.lines.size(), 2u);
    EXPECT_EQ(best.learned.count(p->id()), 1u);
    // Kind -1 is a fall, here from level 2 to 1, and gives a single line.
    EXPECT_EQ(levelup_texts(*p, {-1, 2, 1}, 2, nullptr).lines.size(), 1u);
}

TEST_F(OrderBuilders, ResultIsWrittenOnceWithTheDefeatersFlags) {
    auto p = make_player();
    auto e = make_enemy();
    struct Case {
        bool self;
        int32_t reason;
        uint32_t flags;
        int32_t value;
    };
    // The enemy's side byte is 0, its enemy byte 1 (bit 2 of the flags); race 62.
    const Case cases[] = {
        {true, 1, 0x20 | 0x01, kHero},  // self, reason 1: bit 6 clear, bit 5 set
        {false, 2, 0x04, kEnemy},
        {false, 3, 0x44, kEnemy},
        {false, 4, 0x84, kEnemy},
        {false, 5, 0x04 | (1u << 8), kEnemy},
    };
    for (const Case& c : cases) {
        // The result is written only once, so without this reset the later cases would still read
        // the first one's values.
        dunvel::data::reset_result();
        record_player_defeat(c.self ? static_cast<unit_t*>(p.get()) : e.get(), *p, c.reason, nullptr);
        const auto& r = dunvel::data::latest_result().value;
        EXPECT_EQ(r.latest, 3) << c.reason;
        // Against the enemy, reason 2 leaves just its 0x04, while reasons 3, 4 and 5 add 0x40,
        // 0x80 and 0x100. The player's own defeat has no 0x04, and its value is the hero's kind
        // instead of the enemy's.
        EXPECT_EQ(r.flags, c.flags) << c.reason;
        EXPECT_EQ(r.value, c.value) << c.reason;
    }
    // A second defeat changes nothing.
    record_player_defeat(p.get(), *p, 1, nullptr);
    // These are still the flags of the last case, reason 5 by the enemy, and not those of the
    // self-defeat just reported.
    EXPECT_EQ(dunvel::data::latest_result().value.flags, 0x04u | (1u << 8));
    // A cause of race 20 records 0 with bit 6.
    dunvel::data::reset_result();
    const defeat_cause_t cause{20, 0, 0};
    // There is no defeating unit here, only the cause, so no kind can be recorded and the 0x04 of
    // an enemy is missing too.
    record_player_defeat(nullptr, *p, 2, &cause);
    EXPECT_EQ(dunvel::data::latest_result().value.value, 0);
    EXPECT_EQ(dunvel::data::latest_result().value.flags, 0x40u);
}

TEST_F(OrderBuilders, PendingFlagsAndActiveValets) {
    EXPECT_FALSE(has_pending_flags(0, 0));
    EXPECT_TRUE(has_pending_flags(0, 1));
    auto v = make_valet();
    auto& active = dunvel::data::int_set_cache_get(dunvel::data::int_set_section::avalet);
    // The set holds kind ids, so the drop has to go by the valet's kind and not by its object id.
    active.value.insert(kValet);
    drop_active_valet(*v);
    EXPECT_EQ(active.value.count(kValet), 0u);
    EXPECT_EQ(active.blob_valid, 0);
}

TEST_F(OrderBuilders, ConditionAuraRefreshShowsEveryUnitAndOnlyChangedAuras) {
    auto p = make_player();
    auto e = make_enemy();
    order_list_t orders;
    make_change_aura(battle(), orders);
    // Both controllers start unchecked (0): the first refresh reports both as changed to -1.
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_NE(as<act::actor_condition_t>(orders[0]), nullptr);
    EXPECT_NE(as<act::actor_condition_t>(orders[1]), nullptr);
    EXPECT_EQ(as<act::change_aura_t>(orders[2])->on, 0);
    orders.clear();
    make_change_aura(battle(), orders);
    // The first refresh stored -1 in both controllers, so this one finds no difference and sends
    // the conditions alone.
    EXPECT_EQ(orders.size(), 2u) << "no aura changed: condition orders only";
    act::action_t a(&battle());
    condition_aura_refresh(battle(), a);
    // The suborder form reads the same stored aura state, so it too is left with only the two
    // conditions.
    EXPECT_EQ(a.suborders.size(), 2u);
}

}  // namespace

namespace order_builders_test {

TEST_F(OrderBuilders, DeliverableCandidatesLeaveOutTheExcludedUnit) {
    data.write("btParam", battletest::document(R"({"3": {"deliverable": [{"3": [61, 62], "1": 60, "2": 61}]}})"));
    // Drops the parameter table already in use so that the new document is read. The same call at
    // the end keeps these candidates out of later tests.
    dunvel::btParam::replace_table(nullptr);
    // Reduces each row to its weight and unit id, which can be compared and printed.
    const auto ids = [](const std::vector<dunvel::data::unit_row_t>& rows) {
        std::vector<std::pair<double, int32_t>> out;
        for (const auto& r : rows) out.emplace_back(r.weight, r.unit.id());
        return out;
    };
    using rows = std::vector<std::pair<double, int32_t>>;
    // Bit 23 of the id is cleared before the lookup.
    EXPECT_EQ(ids(deliverable_candidates(3 | 0x00800000, 0)), (rows{{3, 61}, {3, 62}, {1, 60}, {2, 61}}));
    // The valet, id 61, is listed under weight 3 and again under weight 2, and both rows must go.
    // The others keep their weights and their order.
    EXPECT_EQ(ids(deliverable_candidates(3, kValet)), (rows{{3, 62}, {1, 60}}));
    EXPECT_TRUE(deliverable_candidates(4, 0).empty());
    dunvel::btParam::replace_table(nullptr);
}

TEST_F(OrderBuilders, ConditionOutcomesAsSuborderAndAsOrders) {
    auto p = make_player();
    auto e = make_enemy();
    act::action_t a(&battle());
    show_conditions(a, *p, *e, {}, {}, {});
    ASSERT_EQ(a.suborders.size(), 2u);
    // The outcome lists are empty, but the line is still made. The name between the colour marks
    // is empty because the fixture's texts have none for the enemy.
    EXPECT_EQ(dynamic_cast<act::show_log_t<8>*>(a.suborders[0].get())->text.str(), "COND [ff8000][]");
    const auto* shown = dynamic_cast<act::actor_condition_so*>(a.suborders[1].get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->unit_id, e->id());
    EXPECT_EQ(shown->first + shown->second, 2);

    order_list_t orders;
    make_condition_orders(orders, *p, *e, {}, {}, {});
    ASSERT_EQ(orders.size(), 2u);
    const auto* condition = as<act::actor_condition_t>(orders[1]);
    ASSERT_NE(condition, nullptr);
    // The acting unit is the actor and the affected one goes into target, so swapping the two
    // arguments would fail here.
    EXPECT_EQ(condition->actor, p->id());
    EXPECT_EQ(condition->in_sub, 0);
    EXPECT_EQ(condition->target, e->id());
}

// Writes each call down as text with the unit's id and arguments, so one comparison covers which
// steps ran, with what and in which order. It adds no orders of its own.
struct recording_visibility final : npc_visibility_i {
    void reveal_step(order_list_t&, unit_t& u) override { calls.push_back("reveal " + std::to_string(u.id())); }
    void hide_step(order_list_t&, unit_t& u) override { calls.push_back("hide " + std::to_string(u.id())); }
    void show_npc_orders(order_list_t&, unit_t& u, int32_t a, int32_t b) override {
        calls.push_back("show " + std::to_string(u.id()) + " " + std::to_string(a) + std::to_string(b));
    }
    void hide_npc_orders(order_list_t&, unit_t& u, int32_t a) override {
        calls.push_back("conceal " + std::to_string(u.id()) + " " + std::to_string(a));
    }
    std::vector<std::string> calls;
};

TEST_F(OrderBuilders, RevealAndHideClearTheReactionFlagWithOrWithoutARegisteredBuilder) {
    auto e = make_enemy();
    e->reaction_pending = 1;
    order_list_t orders;
    // No builder is registered yet, so nothing is built, but the flag must be cleared all the
    // same.
    reveal_npc(orders, *e);
    EXPECT_EQ(e->reaction_pending, 0);
    EXPECT_TRUE(orders.empty());

    recording_visibility seen;
    // The hook is given the recorder's address. The recorder is declared first and is therefore
    // destroyed after it.
    const dunvel::scoped_hook npc_visibility_hook(&set_npc_visibility, &seen);
    // Set again because the first call cleared it; otherwise the last check would prove nothing
    // about the registered case.
    e->reaction_pending = 1;
    reveal_npc(orders, *e);
    hide_npc(orders, *e);
    const std::string id = std::to_string(e->id());
    // Each action makes two calls, the step first and then the orders. Revealing passes 1 and 0 to
    // the second call, hiding passes 1.
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"reveal " + id, "show " + id + " 10", "hide " + id,
                                                    "conceal " + id + " 1"}));
    EXPECT_EQ(e->reaction_pending, 0);
}

TEST_F(OrderBuilders, DiscardsAndErasedActorsTakeWhatTheyAreGiven) {
    auto p = make_player();
    auto e = make_enemy();
    std::shared_ptr<dunvel::battle::unit::object_t> object = e;
    // The pointer is passed without a move because it is needed again below, where the waited form
    // takes it over and leaves it null.
    const auto discard = make_discard(*p, object);
    EXPECT_EQ(discard->objects, (std::vector<std::shared_ptr<dunvel::battle::unit::object_t>>{object}));
    act::waited_discard_t waited(*p, 0.25, std::move(object));
    EXPECT_EQ(object, nullptr);  // NOLINT(bugprone-use-after-move): moved in
    EXPECT_EQ(waited.objects.size(), 1u);
    EXPECT_EQ(waited.actor, p->id());

    act::action_t a(&battle());
    std::vector<uint32_t> ids{1, 2};
    EXPECT_EQ(a.push_erase_actors(std::move(ids))->ids, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(ids.empty());  // NOLINT(bugprone-use-after-move): moved in
    const auto consumed = make_show_consumed(9);
    // NaN is not equal to itself, so a plain comparison could not succeed. The maximum below is
    // checked against the lowest 32-bit integer.
    EXPECT_TRUE(std::isnan(consumed->values.hp));
    EXPECT_EQ(consumed->maxima.mp, static_cast<int32_t>(0x80000000u));
}

}  // namespace
