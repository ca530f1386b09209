// The defeat sequence as its listeners hear it: a table of scripted defeats
// whose listener calls are recorded, then the standard listener sets and
// the fall orders, and the fallen-valet record.
#include "battle/floor/unit_controllers.h"
#include "support/battle_test_util.h"
#include "unit_kinds_fixture.h"

#include "battle/events/defeat.h"
#include "battle/events/defeat_listeners.h"
#include "battle/events/party_hp.h"
#include "battle/system/system_units.h"
#include "battle/floor/player_unit.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/floor_tables.h"
#include "data/game_services.h"
#include "engine/hook_slot.h"
#include "data/sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace defeat_sequence_test {

using namespace unittest;
using namespace dunvel::battle::logic;
namespace act = dunvel::battle::act;

constexpr int32_t kWorthNine = 201;  // experience base 9: worth 10 on a floor of level 1
constexpr uint32_t kDarkSource = 0x24000010;   // a held condition granting passive 131
constexpr uint32_t kFallenSource = 0x24000011;  // a held condition granting passive 134

// Every listener call as one line.
struct recorder_t {
    std::vector<std::string> calls;
    // Units appear under their record number, not their unit id, so the expected lines stay the
    // same whichever ids the units get. The lambdas hold this, so the recorder must live as long
    // as the set.
    defeat_listeners_t listeners() {
        defeat_listeners_t l;
        const auto name = [](const dunvel::battle::unit::unit_t& u) { return std::to_string(u.info_id()); };
        l.exp_gained = [this, name](const auto& gainer, const auto&, int32_t amount) {
            calls.push_back("exp " + name(gainer) + " " + std::to_string(amount));
        };
        l.youriki_gained = [this](int32_t race, const auto&, int32_t amount) {
            calls.push_back("youriki " + std::to_string(race) + " " + std::to_string(amount));
        };
        l.money_returned = [this](const auto&, int32_t amount) { calls.push_back("money " + std::to_string(amount)); };
        l.dp_gained = [this](int32_t amount) { calls.push_back("dp " + std::to_string(amount)); };
        l.valet_turn_changed = [this](int32_t, int32_t, int32_t) { calls.push_back("valet turn"); };
        // The word first is added only when the flag is set, so a line without it is a later level
        // change in the same distribution.
        l.level_changed = [this, name](const auto& gainer, const auto&, const auto&, int32_t old_level, bool first) {
            calls.push_back("level " + name(gainer) + " from " + std::to_string(old_level) + (first ? " first" : ""));
        };
        l.item_dropped = [this](const auto&, const auto&, const auto&, std::shared_ptr<void>) {
            calls.push_back("item");
        };
        l.conditions_changed = [this](const auto&, const auto&, const auto&, const auto&, const auto&) {
            calls.push_back("conditions");
        };
        l.darkness = [this] { calls.push_back("darkness"); };
        return l;
    }
};

// A floor of level 1 with one added enemy record, two conditions that grant passives, and short
// message texts. kWorthNine is worth exactly 10 here, so expected shares can be worked out by
// hand. The loaded text and the defeat configuration are shared between cases, which is why they
// are dropped at both ends.
class DefeatSequence : public KindFixture {
protected:
    void SetUp() override {
        KindFixture::SetUp();
        data.write("btText", battletest::document(R"({
            "1": {"60": "Hero", "61": "Pup", "62": "Imp", "201": "Imp"},
            "2": {"20": "GAIN <unit> <num>", "177": "BEAT <unit> <num>", "219": "GOLD <unit> <num>"}
        })"));
        btText::reset();
        reset_defeat_config();
        battle().floor_record->level = 1;
        // No difficulty record: its factors and multiplier are 1.
        battle().difficulty = {};
    }
    void TearDown() override {
        btText::reset();
        reset_defeat_config();
        // The kills live in the shared game data and not in the fixture, so a defeat recorded here
        // would otherwise still be there for later cases.
        data::int_set_cache_get(data::int_set_section::kill).value.clear();
        KindFixture::TearDown();
    }
    // Appends to the base rows, so the records the other helpers build units from stay available.
    std::string unit_rows() const override {
        return KindFixture::unit_rows() + std::to_string(kWorthNine) + " 0 1 1 0 1 0 0 0 1 50 2 3 4 9 0 0 0 0 0 0 0\n";
    }
    std::string passive_rows() const override {
        return R"(
            # source    level required kind target second third a b flags
            0x24000010  1     0        131  0      0      0     0 0 0
            0x24000011  1     0        134  0      0      0     0 0 0
        )";
    }
    // Puts the condition straight into the unit's list and then drops its caches, since passives
    // worked out earlier would not show the new condition. With the rows above, kDarkSource gives
    // passive 131 and kFallenSource passive 134.
    static void hold(dunvel::battle::unit::unit_t& unit, uint32_t condition) {
        data::insert_condition(*unit.condition_passives_mut(), data::make_held_condition(condition, 1, 100.0));
        unit.invalidate_caches();
    }
};

TEST_F(DefeatSequence, ScriptedDefeatsAsTheListenersHearThem) {
    struct Case {
        const char* name;
        std::map<uint32_t, double> config;  // the battle configuration
        int32_t purse;                      // variable 3 before the defeat
        uint32_t type;  // the enemy's type word (enemy flag byte in bits 8 to 15)
        int32_t kind;
        int32_t reason;
        // Handed to defeat_unit by address; 0 stands for a party that took no part.
        uint8_t participation;
        // The whole list is compared in order, so an extra call fails the row just as a missing
        // one does.
        std::vector<std::string> calls;
    };
    const std::string hero = std::to_string(kHero), imp = std::to_string(kWorthNine);
    // A gain of 5 leaves the player at level 1 while a gain of 10 raises it, so the rows that pay
    // 5 expect no level line.
    const Case cases[] = {
        {"reason 6 grants nothing but reports the darkness", {}, 0, 0x200, kWorthNine, 6, kPlayerTookPart, {"darkness"}},
        // A party-side enemy: everyone gets max(1, trunc(10)); a party that
        // took no part earns no DP.
        {"a party-side enemy shares alike", {}, 0, 0x200, kWorthNine, 0, 0,
         {"exp " + hero + " 10", "level " + hero + " from 1 first", "money 40"}},
        // An ordinary enemy, the player took part: 10 x 0.5, and the DP.
        {"an ordinary enemy pays the player's half", {}, 0, 0x100, kWorthNine, 0, kPlayerTookPart,
         {"exp " + hero + " 5", "money 40", "dp 1"}},
        // The player at the level cap (configuration 6 = 1) hears its gain only.
        {"a player at the cap gains without a level change",
         {{6, 1}}, 0, 0x200, kWorthNine, 0, 0,
         {"exp " + hero + " 10", "money 40"}},
        // The party holds the money cap: nothing comes back, nothing is said.
        {"money at the cap returns nothing",
         {}, 99999999, 0x100, kWorthNine, 0, kPlayerTookPart,
         {"exp " + hero + " 5", "dp 1"}},
        // Reason 3 grants no experience or money, but DP.
        {"reason 3 grants DP only", {}, 0, 0x100, kWorthNine, 3, kPlayerTookPart, {"dp 1"}},
        // A fixed object ends after its own drop roll (configuration 156 = 0).
        {"a fixed object yields nothing",
         {{156, 0}}, 0, 0x100, kFixedEnemy, 0, kPlayerTookPart, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data::reset_game_data();
        // Configuration, variables and query caches outlive a row. They are cleared before
        // configure runs, so that a setting such as the level cap of 1 doesn't reach the next row.
        btConfig::unload();
        reset_defeat_config();
        dunvel::battle::reset_query_caches();
        configure(c.config);
        // Has to follow the reset of the game data, which would wipe it.
        data::set_ivalue(3, c.purse);
        battle().units.clear();
        const auto player = make_player();
        const auto enemy = make_enemy(c.kind, 1, c.type);
        enemy->move_to(5, 6);
        // The darkness report needs a held source of passive 131, so only the row that expects it
        // gets one.
        if (c.reason == 6) hold(*enemy, kDarkSource);
        // Each row carries 40. With an empty purse all of it can come back; with 99999999 in the
        // purse there is no room, and the listener stays silent.
        enemy->record_mut().amount = 40;
        enemy->record_mut().has_amount = 1;
        // The enemy is off the floor's unit list before its defeat is worked out; the local shared
        // pointer keeps it alive for the calls that follow.
        battle().units.erase(static_cast<int32_t>(enemy->id()));
        recorder_t heard;
        defeat_unit(&c.participation, *enemy, nullptr, c.reason, heard.listeners());
        EXPECT_EQ(heard.calls, c.calls);
        const bool killed = data::int_set_cache_get(data::int_set_section::kill).value.count(c.kind) != 0;
        // The reason 3 row still counts as a kill although it pays no experience or money; the
        // 0x200 rows and the fixed object don't.
        EXPECT_EQ(killed, c.type == 0x100 && c.kind != kFixedEnemy && c.reason != 6)
            << "only an ordinary enemy joins the kills";
        // These values are expected in the reason 6 row too, so they don't depend on rewards being
        // granted.
        if (c.type == 0x200) {
            EXPECT_EQ(data::ivalue(19), 3);
            EXPECT_EQ(data::ivalue(20), 4);
            EXPECT_EQ(data::ivalue(21), 4);
        }
        // At the cap the payout runs with reason 0 and empties the enemy although nothing reaches
        // the purse. Reason 3 skips the payout and leaves the 40 in place.
        EXPECT_EQ(enemy->record().amount, c.reason < 3 && c.kind != kFixedEnemy ? 0 : 40)
            << "money is taken only when it is paid out, even at the cap";
    }
}

TEST_F(DefeatSequence, ASpecialEnemyDropsItsOwnItemUnlessSummoned) {
    // A difficulty whose special-drop chance is certain on every floor, and a
    // short weighted list of one goods item.
    std::array<uint8_t, dunvel::info::difficultyinf_t::size> bytes{};
    const float certain = 1.0f;
    // The chance is a float at byte 172 of the raw record, and copying its bytes avoids writing
    // through a pointer of another type. 1.0 makes the drop certain, so the result doesn't hang on
    // a roll.
    std::memcpy(bytes.data() + 172, &certain, sizeof certain);
    battle().difficulty = dunvel::info::difficultyinf_t(bytes.data());
    // With a single entry in the list, the weighted pick can only give kGoods.
    configure({{140, 1.0}, {141, kGoods}});
    // The weighted list is read through the data module's configuration.
    struct battle_config_t final : dunvel::data::config_source_i {
        // This source and the number source below pass reads on to the battle configuration, so
        // the values set by configure reach the drop code by either path.
        int32_t config_int(uint32_t n, int32_t fallback) override { return btConfig::get_int(n, fallback); }
    } config;
    // Declared after config, the hooks are destroyed before it and so never outlast the object
    // they point at.
    const dunvel::scoped_hook int_source(&dunvel::data::set_config_source, &config);
    const dunvel::scoped_hook number_source(&dunvel::data::set_config_number_source,
                                            [](uint32_t n, double fallback) { return btConfig::get_double(n, fallback); });
    const auto player = make_player();
    for (const bool summoned : {false, true}) {
        SCOPED_TRACE(summoned ? "summoned" : "native");
        const auto enemy = make_enemy(kWorthNine, 1, 0x400);
        enemy->move_to(5, 6);
        // The flag is the only difference between the two passes, so a change in the item count
        // comes from it.
        if (summoned) enemy->ai().summoned = true;
        battle().units.erase(static_cast<int32_t>(enemy->id()));
        recorder_t heard;
        const uint8_t took_part = kPlayerTookPart;
        // Reason 3 keeps experience and money out of the list, yet the special enemy's drop still
        // takes place.
        defeat_unit(&took_part, *enemy, nullptr, 3, heard.listeners());
        EXPECT_EQ(std::count(heard.calls.begin(), heard.calls.end(), "item"), summoned ? 0 : 1);
        // The turn's defeat mark is expected in both passes, whether an item dropped or not.
        EXPECT_EQ(battle().items.defeat_this_turn, true);
    }
}

TEST_F(DefeatSequence, TinySharesStillGiveAnAbsentValetOne) {
    // A = 0.4: every share on the floor is trunc(0.2) raised to 1, and the
    // valet off the floor still gains 1 toward its best.
    const auto player = make_player();
    const auto enemy = make_enemy(kWorthNine, 1, 0x100);
    // The valet gets a record but no unit on the floor, which is what makes it absent.
    data::valet_t& away = valet_record_at(kValet, 2);
    away.exp = 10;
    recorder_t heard;
    const uint8_t took_part = kPlayerTookPart;
    const defeat_listeners_t l = heard.listeners();
    distribute_exp(battle(), &took_part, *enemy, l.exp_gained, l.level_changed, 0.4);
    // The listener hears the player's gain alone; the valet's goes silently into its record, from
    // 10 to 11.
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"exp " + std::to_string(kHero) + " 1"}));
    EXPECT_EQ(data::valet_record(kValet)->exp, 11);
}

TEST_F(DefeatSequence, OnlyTheFirstLevelChangeIsFirst) {
    const auto player = make_player();
    valet_record_at(kValet, 1);
    // The HP goes into the record before the unit is made from it, and the assert below confirms a
    // living valet on the floor to receive a share.
    ASSERT_TRUE(data::set_valet_hp(kValet, 20.0));
    const auto valet = make_valet();
    ASSERT_TRUE(valet->alive());
    const auto enemy = make_enemy(kWorthNine, 1, 0x200);
    recorder_t heard;
    const defeat_listeners_t l = heard.listeners();
    // Type 0x200 shares alike, so both get the full 20 and not half. The first mark belongs to one
    // distribution: the player's change takes it and the valet's goes without.
    distribute_exp(battle(), nullptr, *enemy, l.exp_gained, l.level_changed, 20);
    const std::string hero = std::to_string(kHero), pup = std::to_string(kValet);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"exp " + hero + " 20", "level " + hero + " from 1 first",
                                                      "exp " + pup + " 20", "level " + pup + " from 1"}));
}

TEST_F(DefeatSequence, MoneyAddsInSixtyFourBitsAndStopsAtTheCap) {
    const auto enemy = make_enemy(kWorthNine, 1, 0x100);
    struct Case {
        // In order: the purse before, the enemy's money, the amount the listener hears and the
        // purse afterwards.
        int32_t have, carried, paid, after;
    };
    // The purse stops at 99999999, so 99999990 has room for 9 of the 40. 2147483000 + 2000000
    // would pass the 32-bit limit of 2147483647, hence the wider sum. -5 is taken as 0, which
    // gives 40 and not 35.
    const Case cases[] = {
        {100, 40, 40, 140},
        {99999990, 40, 9, 99999999},
        {2147483000, 2000000, 0, 2147483000},  // a saved purse past the cap: nothing comes back
        {-5, 40, 40, 40},                      // a negative purse counts as empty
    };
    for (const Case& c : cases) {
        data::set_ivalue(3, c.have);
        enemy->record_mut().amount = c.carried;
        enemy->record_mut().has_amount = 1;
        // Stays 0 when the listener isn't called, so a silent payout and one of 0 look alike here.
        int32_t paid = 0;
        return_money(*enemy, [&paid](const auto&, int32_t amount) { paid = amount; });
        EXPECT_EQ(paid, c.paid) << c.have;
        EXPECT_EQ(data::ivalue(3), c.after) << c.have;
        // The enemy is emptied in each row, also when only part was paid: of the 40 in the second
        // row, the 31 beyond the cap are lost.
        EXPECT_EQ(enemy->record().amount, 0);
    }
}

TEST_F(DefeatSequence, TheStepSetEndsWithTheFallOrder) {
    const auto player = make_player();
    struct Case {
        int32_t reason;
        bool shown;
        // 1 stands for the enemy's own id, which isn't known until the unit is made, and 0 for no
        // actor.
        uint32_t actor;
        uint8_t in_sub;
    };
    // Reason 6 gives the fall an actor and sets in_sub even when not shown; with reason 0 this
    // depends on shown.
    for (const Case& c : {Case{6, false, 1, 1}, Case{0, true, 1, 1}, Case{0, false, 0, 0}}) {
        // 0x400 puts 4 in the flag byte, which is bit 2, the special mark that query_flag reports
        // below.
        const auto enemy = make_enemy(kWorthNine, 1, 0x400);
        battle().units.erase(static_cast<int32_t>(enemy->id()));
        act::order_list_t orders;
        make_dead_to_hide_with_listeners(orders, nullptr, *enemy, c.reason, nullptr, 3, c.shown);
        ASSERT_FALSE(orders.empty());
        // The fall has to be the last order, behind anything the rewards add, so it is taken from
        // the back and not searched for.
        auto* fall = dynamic_cast<act::dead_to_hide_t*>(orders.back().get());
        ASSERT_NE(fall, nullptr);
        EXPECT_EQ(fall->actor, c.actor ? enemy->id() : 0u) << "reason " << c.reason << " shown " << c.shown;
        EXPECT_EQ(fall->in_sub, c.in_sub);
        EXPECT_EQ(fall->target, enemy->id());
        EXPECT_EQ(fall->race, kWorthNine);
        EXPECT_TRUE(fall->query_flag) << "enemy bit 2: special";
        EXPECT_EQ(fall->capture, 3);
        EXPECT_EQ(fall->use_lanes, 0);
    }
}

TEST_F(DefeatSequence, TheInActionSetLogsNonZeroAmounts) {
    const auto player = make_player();
    const auto enemy = make_enemy(kWorthNine, 1, 0x100);
    enemy->record_mut().amount = 7;
    enemy->record_mut().has_amount = 1;
    battle().units.erase(static_cast<int32_t>(enemy->id()));
    act::action_t act(&battle());
    const uint8_t took_part = kPlayerTookPart;
    defeat_unit_default(act, &took_part, *enemy, nullptr, 0, nullptr);
    std::vector<std::string> lines;
    // Only lines with the closing mark [] are kept, which passes over log lines without marked-up
    // text.
    for (const auto& so : act.suborders)
        if (auto* log = dynamic_cast<act::show_log_t<8>*>(so.get()); log && log->text.str().find("[]") != std::string::npos)
            lines.push_back(log->text.str());
    // The 5 is half of the 10 the enemy is worth, the 7 is all its money. The experience line
    // names the gainer and the money line the defeated enemy, each in its own colour.
    EXPECT_EQ(lines, (std::vector<std::string>{"GAIN [80ffff]Hero[] 5[]", "GOLD [ff8000]Imp[] 7[]"}));
}

TEST_F(DefeatSequence, ACaptureNamesTheDefeatedInThePlayersLine) {
    const auto player = make_player();
    const auto enemy = make_enemy(kWorthNine, 1, 0x100);
    battle().units.erase(static_cast<int32_t>(enemy->id()));
    act::action_t act(&battle());
    const uint8_t took_part = kPlayerTookPart;
    apply_defeats(act, &took_part, *enemy, 2);
    std::vector<std::string> lines;
    for (const auto& so : act.suborders)
        if (auto* log = dynamic_cast<act::show_log_t<8>*>(so.get())) lines.push_back(log->text.str());
    ASSERT_FALSE(lines.empty());
    // Text 177 takes the place of text 20: the name is now the defeated enemy's, while the 5 is
    // still the player's share. Only the first line is compared, so others may follow it.
    EXPECT_EQ(lines.front(), "BEAT [ff8000]Imp[] 5[]");
}

TEST_F(DefeatSequence, OnlyAValetOfPassive134LeavesItsRecord) {
    // The level 3 expected in the fallen record comes from here.
    valet_record_at(kValet, 3);
    data::dungeon_data_t& record = data::dungeon_data();
    ASSERT_NE(record.parsed(), nullptr);
    const auto plain = make_valet(kValet, 4, 5);
    record_fallen_valet(*plain);
    EXPECT_EQ(record.parsed()->fallen_valet, nullptr) << "without the passive the slot stays as it was";

    const auto keeper = make_valet(kValet, 7, 8);
    hold(*keeper, kFallenSource);
    // Called directly, without a defeat around it, so passive 134 alone decides whether the slot
    // is filled.
    record_fallen_valet(*keeper);
    ASSERT_NE(record.parsed()->fallen_valet, nullptr);
    const data::fallen_valet_t& fallen = *record.parsed()->fallen_valet;
    EXPECT_EQ(fallen.x, 7);
    EXPECT_EQ(fallen.y, 8);
    EXPECT_EQ(fallen.level, 3);
    EXPECT_EQ(fallen.race, kValet);
    EXPECT_EQ(fallen.value, -7);

    act::order_list_t orders;
    // No listeners take part here, so the list holds the fall and nothing else.
    make_dead_to_hide(orders, *keeper, nullptr, 0);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(dynamic_cast<act::toppable_t&>(*orders[0]).actor, keeper->id()) << "a fall without rewards is played aside with its actor";
}

}  // namespace defeat_sequence_test

namespace defeat_sequence_test {

// The party's side of an HP change: a leader whose HP ran out falls in the
// action, leaves the floor and the party's defeat is recorded once, with the
// action's user as the defeater; a valet whose HP ran out falls and leaves
// the floor.
TEST_F(DefeatSequence, TheLeaderFallingRecordsThePartysDefeatOnce) {
    // Puts latest back to -1, so the 3 expected further down must come from this action.
    dunvel::data::reset_result();
    const auto leader = make_player();
    const auto enemy = make_enemy();
    act::action_t act(&battle());
    // The defeater is found through the action's user; the result then names it by its record,
    // kEnemy, and not by this unit id.
    act.user.unit_id = enemy->id();
    // One subject serves all three calls. Its fall_state goes from 0 to 1 with the fall and keeps
    // the third call from repeating it.
    act::subject_t subject;
    dunvel::data::status_data().parsed().hp = 30.0;
    player_hp_changed(act, subject, *leader);
    EXPECT_EQ(dunvel::data::latest_result().value.latest, -1) << "a living leader changes nothing";
    EXPECT_EQ(subject.fall_state, 0);

    dunvel::data::status_data().parsed().hp = 0.0;  // the leader's HP lives in the status record
    // HP counts as run out below 1, not only at 0.
    ASSERT_LT(leader->hp(), 1.0);
    player_hp_changed(act, subject, *leader);
    EXPECT_EQ(subject.fall_state, 1) << "the fall shows with the action";
    EXPECT_EQ(dunvel::data::latest_result().value.latest, 3) << "the party's defeat ends the floor";
    EXPECT_EQ(dunvel::data::latest_result().value.value, kEnemy) << "the user is the defeater";
    EXPECT_FALSE(battle().units.count(static_cast<int32_t>(leader->id()))) << "the fallen leader left the floor";

    // A marker value: if the defeat were recorded a second time, kEnemy would replace it.
    dunvel::data::latest_result().value.value = 99;
    player_hp_changed(act, subject, *leader);
    EXPECT_EQ(dunvel::data::latest_result().value.value, 99) << "a fall already shown changes nothing";
    // The result is shared data, so it is cleared again for the cases that follow.
    dunvel::data::reset_result();
}

TEST_F(DefeatSequence, AFallenValetLeavesTheFloorAndKeepsItsRecordWith134) {
    dunvel::data::reset_result();
    valet_record_at(kValet, 3);
    data::dungeon_data_t& record = data::dungeon_data();
    ASSERT_NE(record.parsed(), nullptr);
    // A difficulty without rules, so the HP may run out.
    static std::array<uint8_t, 196> rules{};
    battle().difficulty = info::difficultyinf_t(rules.data());
    const auto keeper = make_valet(kValet, 4, 5);
    hold(*keeper, kFallenSource);
    (void)keeper->set_hp(0.5, false);
    // The 0.5 set above is more than zero and still counts as run out, because the limit is 1.
    ASSERT_LT(keeper->hp(), 1.0);
    act::action_t act(&battle());
    act::subject_t subject;
    // One call shows the fall, takes the valet off the floor and fills the record with the place
    // where it stood.
    valet_hp_changed(act, subject, *keeper);
    EXPECT_EQ(subject.fall_state, 1);
    EXPECT_FALSE(battle().units.count(static_cast<int32_t>(keeper->id()))) << "the fallen valet left the floor";
    ASSERT_NE(record.parsed()->fallen_valet, nullptr);
    EXPECT_EQ(record.parsed()->fallen_valet->x, 4);
    EXPECT_EQ(dunvel::data::latest_result().value.latest, -1) << "a valet's fall is no defeat of the party";
    // Reported again in the same action, the fall is not repeated.
    record.parsed()->fallen_valet.reset();
    // The slot was emptied just before, so a second recording would fill it again and show; the
    // fall_state of 1 prevents that.
    valet_hp_changed(act, subject, *keeper);
    EXPECT_EQ(record.parsed()->fallen_valet, nullptr);
}

}  // namespace defeat_sequence_test
