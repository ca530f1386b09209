/*
 * Tests how money and items change hands, how unknown items are appraised, and what a thief finds
 * on an enemy that carries nothing. A typical test fills the party's bag or purse, builds an
 * action for a thief or a reader, applies it to a hit subject, and then reads the bag, the thief,
 * the subject and the log. The bag, the purse and the generators are shared state, so tests fill
 * or clear what they need before acting. The found-item tests use a second fixture, which calls
 * the finding function directly and varies the floor's tables and one setting.
 */
#include "floor_objects_fixture.h"
#include "more_rules_fixture.h"

#include "battle/floor/enemy_unit.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/taking_rules.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/item_rolls.h"
#include "data/sections.h"

#include <cmath>
#include <limits>
#include <set>

namespace ruletest {
namespace taking_rules_test {

constexpr int32_t kCoinThief = 65;        // byte 72 bit 0x02
constexpr int32_t kCoin = 0x2000060;      // category 0x21000060
constexpr int32_t kHerb = 0x2000061;      // category 0x21000061, stacks of up to 99

class TakingRules : public MoreRulesFixture {
protected:
    void SetUp() override {
        MoreRulesFixture::SetUp();
        data.write("btText", battletest::document(R"({"2": {"98": "KNOWN <item>", "147": "NOTHING", "148": "MISSED",
            "216": "GOT <num>", "217": "TOOK <num>", "218": "NONE <unit>", "87": "STOLEN", "149": "TAKEN",
            "174": "NOLOOT <unit>"}})"));
        btText::reset();
    }
    std::string unit_rows() const override {
        return MoreRulesFixture::unit_rows() + "65 0 1 1 0 1 0 0 0 1 50 2 3 4 0 0 0 0 0 0 2 0\n" +
               "0x2000060 0x21000060 6 1 0 99 1 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n" +
               "0x2000061 0x21000061 6 1 0 99 1 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n";
    }
    static void put_in_bag(int32_t id, int32_t count) {
        // The second argument is the identification state: 2 makes a known item, 1 an unknown one.
        // A new record is appended each time, without merging into a stack of the same kind.
        data::item_t item(info::find_unitinf(id), 2);
        item.count_or_owner = count;
        data::items_mut().records.push_back(item);
    }
    static const data::item_t* in_bag(int32_t id) {
        for (const data::item_t& item : data::items().value.records)
            if (item.id == id) return &item;
        return nullptr;
    }
    // A money theft of a fixed amount.
    static record_t amount(int32_t n) { return record_t(62).put(32, 0).put(36, n); }
    static void bag_of(int count, bool known) {
        auto& bag = data::items_mut().records;
        bag.clear();
        for (int i = 0; i < count; ++i) bag.emplace_back(info::find_unitinf(kGoods), known ? 2 : 1);
    }
    static int unknown_in_bag() {
        int n = 0;
        for (const data::item_t& item : data::items().value.records) n += item.is_unidentified() ? 1 : 0;
        return n;
    }
};

TEST_F(TakingRules, AnEnemyTakesWhatThePartyHasThenNoMore) {
    data::set_ivalue(3, 30);
    auto thief = make_enemy();
    auto victim = plain(kPlayerSide, 1, 1);
    execution_t run(thief, skill(kMainSkill));
    auto action = action_of<logic::take_t>(run, amount(50));
    actor_state_t state(victim);
    EXPECT_TRUE(action->apply(hit_subject(run, *victim), state));
    // 50 are asked for and the party has 30, so 30 are taken: the purse drops to 0 and the thief's
    // record holds the 30.
    EXPECT_EQ(logic::party_money(), 0);
    EXPECT_EQ(thief->record().amount, 30);
    EXPECT_EQ(run.act.subjects.back().money_taken, 1);
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"TOOK 30"});
    EXPECT_GE(thief->ai().retreat, 10) << "the thief runs";

    // Carrying money now, it takes no more.
    data::set_ivalue(3, 30);
    execution_t again(thief, skill(kMainSkill));
    auto second = action_of<logic::take_t>(again, amount(50));
    actor_state_t state2(victim);
    // The purse was refilled to 30, so the refusal comes from the money the thief already carries
    // and not from an empty purse. is_hit turns the theft down, and take_usable answers 1 for the
    // same pair.
    EXPECT_FALSE(second->is_hit(state2));
    EXPECT_EQ(logic::take_usable(*thief, *victim, second->record), 1);
}

TEST_F(TakingRules, APartyThiefAtTheCapMissesSilently) {
    data::set_ivalue(3, logic::money_cap());
    auto thief = plain(kValetSide, 1, 1);
    auto victim = make_enemy();
    execution_t run(thief, skill(kMainSkill));
    auto action = action_of<logic::take_t>(run, amount(50));
    actor_state_t state(victim);
    EXPECT_FALSE(action->apply(hit_subject(run, *victim), state));
    EXPECT_TRUE(lines(run.act).empty());

    // Below the cap it takes the enemy's amount, up to the cap.
    data::set_ivalue(3, logic::money_cap() - 20);
    execution_t below(thief, skill(kMainSkill));
    auto taking = action_of<logic::take_t>(below, amount(50));
    actor_state_t state2(victim);
    EXPECT_TRUE(taking->apply(hit_subject(below, *victim), state2));
    // 50 are asked for, but the purse has room for 20, so 20 are taken and the log names the 20,
    // not the amount asked for.
    EXPECT_EQ(logic::party_money(), logic::money_cap());
    EXPECT_EQ(lines(below.act), std::vector<std::string>{"GOT 20"});
}

TEST_F(TakingRules, AppraisingEverythingKnownLogsNothing) {
    bag_of(2, true);
    auto reader = plain(kPlayerSide, 1, 1);
    execution_t run(reader, skill(kMainSkill));
    auto action = action_of<logic::appraise_t>(run, record_t(36));  // NaN: everything
    actor_state_t state(reader);
    // With nothing left to identify the action still succeeds; it merely stays silent. In the
    // second half two unknown items give two lines, one for each.
    EXPECT_TRUE(action->apply(hit_subject(run, *reader), state));
    EXPECT_TRUE(lines(run.act).empty());

    bag_of(2, false);
    execution_t all(reader, skill(kMainSkill));
    auto everything = action_of<logic::appraise_t>(all, record_t(36));
    actor_state_t state2(reader);
    EXPECT_TRUE(everything->apply(hit_subject(all, *reader), state2));
    EXPECT_EQ(unknown_in_bag(), 0);
    EXPECT_EQ(lines(all.act).size(), 2u);
}

TEST_F(TakingRules, ASingleAppraisalDrawsTheItemBeforeTheHitTest) {
    bag_of(3, false);
    auto reader = plain(kPlayerSide, 1, 1);
    // The generator's state is kept to prove that a draw takes place even when the hit misses.
    // Moving the draw behind the hit test would make later picks depend on earlier misses and
    // change the sequence for the same seed.
    const uint32_t pick = dungeon().appraisal.state();
    execution_t run(reader, skill(kMainSkill));
    auto action = action_of<logic::appraise_t>(run, record_t(36).real(52, 0.5f));
    actor_state_t state(reader);
    act::subject_t& subject = hit_subject(run, *reader);
    subject.level = 0;  // missed
    EXPECT_FALSE(action->apply(subject, state));
    EXPECT_NE(dungeon().appraisal.state(), pick) << "drawn before the miss";
    EXPECT_EQ(unknown_in_bag(), 3);
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"MISSED"});

    bag_of(0, false);
    execution_t empty(reader, skill(kMainSkill));
    auto none = action_of<logic::appraise_t>(empty, record_t(36).real(52, 1.0f));
    actor_state_t state2(reader);
    EXPECT_FALSE(none->apply(hit_subject(empty, *reader), state2));
    EXPECT_EQ(lines(empty.act), std::vector<std::string>{"NOTHING"});
}

TEST_F(TakingRules, OneOfAStackOfFiveIsStolenAndTheThiefStealsNoMore) {
    data::items_mut().records.clear();
    put_in_bag(kHerb, 5);
    auto thief = make_enemy();
    auto victim = plain(kPlayerSide, 1, 1);
    execution_t run(thief, skill(kMainSkill));
    auto action = action_of<logic::steal_t>(run, record_t(37));
    actor_state_t state(victim);
    EXPECT_TRUE(action->apply(hit_subject(run, *victim), state));
    ASSERT_TRUE(in_bag(kHerb));
    // The stack goes from 5 to 4, and the thief carries a separate record with a count of 1. For
    // goods like these count_or_owner is the size of the stack.
    EXPECT_EQ(in_bag(kHerb)->count_or_owner, 4);
    EXPECT_TRUE(thief->any_carried_item([](const data::item_t& i) { return i.id == kHerb && i.count_or_owner == 1; }));
    EXPECT_EQ(run.act.subjects.back().item_stolen, 1);
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"STOLEN"});

    // Carrying loot, it steals no more, but it may still take money.
    data::set_ivalue(3, 30);
    EXPECT_FALSE(logic::steal_t::can_steal(*thief, *victim));
    EXPECT_EQ(logic::steal_usable(*thief, *victim, action->record, 1), 1);
    EXPECT_TRUE(logic::take_t::can_take(*thief, *victim));
    // A thief with bit 1 of its enemy byte steals again.
    auto bold = make_enemy(kEnemy, 1, 0x100 | 0x200);
    // 0x200 is bit 1 of the enemy byte, next to 0x100 for bit 0. The item is handed over first so
    // that the check meets a thief already loaded, the state that stopped the one above.
    bold->carry_item(data::item_t(info::find_unitinf(kHerb), 2));
    EXPECT_TRUE(logic::steal_t::can_steal(*bold, *victim));
}

TEST_F(TakingRules, ACoinThiefTakesCoinsAlone) {
    data::items_mut().records.clear();
    // The herb goes in first, so a thief that simply took the first record would take it. For this
    // thief's kind has_loot finds nothing until a coin is added; the theft then lowers the coins
    // from 3 to 2 and leaves the herbs at 5.
    put_in_bag(kHerb, 5);
    auto thief = make_enemy(kCoinThief);
    auto victim = plain(kPlayerSide, 1, 1);
    const info::skillinf_t steal = record_t(37).view();
    EXPECT_FALSE(logic::steal_t::has_loot(*victim, steal, thief->info()));
    put_in_bag(kCoin, 3);
    EXPECT_TRUE(logic::steal_t::has_loot(*victim, steal, thief->info()));
    execution_t run(thief, skill(kMainSkill));
    auto action = action_of<logic::steal_t>(run, record_t(37));
    actor_state_t state(victim);
    EXPECT_TRUE(action->apply(hit_subject(run, *victim), state));
    EXPECT_EQ(in_bag(kHerb)->count_or_owner, 5);
    EXPECT_EQ(in_bag(kCoin)->count_or_owner, 2);
}

TEST_F(TakingRules, APartyThiefTakesAnEnemysLootIntoTheBag) {
    data::items_mut().records.clear();
    auto thief = plain(kValetSide, 1, 1);
    auto victim = make_enemy();
    victim->carry_item(data::item_t(info::find_unitinf(kGoods), 1));  // unknown, its kind identified in this run
    // The item was made unknown before its kind was identified, so its own state is still the
    // unknown one. The theft has to bring it in line with its kind, or the bag would hold an
    // unknown item of a known kind.
    ASSERT_TRUE(data::identify_kind(kGoods));
    execution_t run(thief, skill(kMainSkill));
    auto action = action_of<logic::steal_t>(run, record_t(37));
    actor_state_t state(victim);
    EXPECT_TRUE(action->apply(hit_subject(run, *victim), state));
    ASSERT_TRUE(in_bag(kGoods));
    EXPECT_TRUE(in_bag(kGoods)->is_identified());
    EXPECT_TRUE(victim->ai().has_stolen) << "robbed";
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"TAKEN"});
}

TEST_F(TakingRules, RobbingThePlayerLooksAgainAtTheFloorObjectUnderIt) {
    // The bag changed under the player, so the contact kept by its controller
    // is tested again: one kept in contact, with no object there now, is
    // switched off; one already out of contact shows nothing.
    for (const int32_t kept : {1, -1}) {
        data::items_mut().records.clear();
        put_in_bag(kHerb, 5);
        auto thief = make_enemy();
        auto victim = plain(kPlayerSide, 1, 1);
        victim->log().object_contact = kept;
        execution_t run(thief, skill(kMainSkill));
        auto action = action_of<logic::steal_t>(run, record_t(37));
        actor_state_t state(victim);
        ASSERT_TRUE(action->apply(hit_subject(run, *victim), state)) << kept;
        std::vector<std::pair<uint32_t, uint8_t>> auras;
        for (const auto& so : run.act.suborders)
            if (const auto* aura = dynamic_cast<const act::change_aura_so*>(so.get()))
                auras.emplace_back(aura->unit_id, aura->on);
        // A contact of 1 is switched off with one aura order, {id, 0}; a contact of -1 gives none.
        // Both passes end with the contact at -1.
        const std::vector<std::pair<uint32_t, uint8_t>> want =
            kept > 0 ? std::vector<std::pair<uint32_t, uint8_t>>{{victim->id(), 0}}
                     : std::vector<std::pair<uint32_t, uint8_t>>{};
        EXPECT_EQ(auras, want) << kept;
        EXPECT_EQ(victim->log().object_contact, -1);
    }
}

}  // namespace taking_rules_test

// What a thief finds on an enemy that carries nothing comes off the floor's
// item rows and is made as the floor's own items are.
namespace found_item_test {

using namespace unittest;

constexpr int32_t kFoundBlade = 0x02000070;  // a weapon of category 0x21000020
constexpr int32_t kFoundHerb = 0x02000071;   // goods of category 0x21000061, stacks of 5

class FoundItem : public FloorObjectsFixture {
protected:
    void SetUp() override {
        FloorObjectsFixture::SetUp();
        // Setting 91 governs whether a thief finds something: at 1.0 the search goes ahead, and at
        // 0.0 it comes back empty.
        configure({{91, 1.0}});
        write_dropped(dropped_row(kFoundBlade, 100) + dropped_row(kFoundHerb, 100) + dropped_row(kOdd, 100));
    }
    std::string unit_rows() const override {
        return FloorObjectsFixture::unit_rows() + row(kFoundBlade, 7, 0, 0, 0, 0, 0x21000020, 1) +
               row(kFoundHerb, 6, 0, 0, 0, 0, 0x21000061, 5);
    }
    // Finds until both kinds have come (each find draws one of thirteen
    // categories, so most finds are empty); checks every item found.
    void find_both(bool rolled) {
        // The loop ends early once both kinds are seen. If the thirteen categories come up evenly,
        // missing a given kind in 400 finds has a chance of (12/13)^400, about 10^-14, so the
        // limit just stops an endless run.
        std::set<int32_t> seen;
        for (int i = 0; i < 400 && seen.size() < 2; ++i) {
            // A copy, taken anew before each find, so that generator 0 is compared across this
            // find alone. It must move for a blade rolled from the item table and stand still for
            // one that is merely settled.
            const auto before = battle().generators.acquisitions;
            const data::item_t item = logic::steal_t::found_item(&battle(), false);
            if (item.id == 0) continue;
            seen.insert(item.id);
            EXPECT_NE(item.flags & 0x18u, 0u) << "identification settled, " << std::hex << item.id;
            if (item.id == kFoundHerb) {
                EXPECT_EQ(item.count_or_owner, 5) << "a full stack";
            } else {
                ASSERT_EQ(item.id, kFoundBlade) << "category 13 is never found";
                EXPECT_TRUE(item.is_equipment());
                EXPECT_EQ(item.count_or_owner, 0) << "nobody wears it";
                EXPECT_EQ(battle().generators.acquisitions[0] != before[0], rolled) << "the append roll";
            }
        }
        EXPECT_EQ(seen, (std::set<int32_t>{kFoundBlade, kFoundHerb}));
    }
};

TEST_F(FoundItem, EquipmentIsRolledFromTheFloorsItemTableAndGoodsComeAsAStack) {
    ASSERT_TRUE(battle().floor.floor_item_table());
    find_both(true);

    // A floor without an item table: the weapon is only settled.
    battle().floor_record->serial = 4000;
    // Changing the serial is joined by clearing the floor's info and invalidating the cached
    // tables, so that no table built earlier is served again. The assertion below confirms that it
    // is gone; weapons are still found, but without the append roll.
    battle().floor_record->floor_info = {};
    battle().floor_caches.invalidate_tables();
    ASSERT_FALSE(battle().floor.floor_item_table());
    find_both(false);

    // Configuration 91 at 0: nothing is ever found.
    configure({{91, 0.0}});
    for (int i = 0; i < 50; ++i) EXPECT_EQ(logic::steal_t::found_item(&battle(), false).id, 0);
}

}  // namespace found_item_test
}  // namespace ruletest
