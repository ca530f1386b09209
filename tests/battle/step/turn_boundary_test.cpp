// The turn boundary: the HP tick folding condition and passive rows into
// lines, the line builders' rounding and variants, applying a tally with a
// death, the player's upkeep (hunger, drain, voices), the NPC turn ends, the
// hide and show orders, the trap spawner and the small order makers.
#include "rule_floor.h"

#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "data/bt_text.h"
#include "battle/events/event_makers.h"
#include "battle/step/floor_countdowns.h"
#include "battle/step/hp_tick.h"
#include "battle/events/npc_visibility.h"
#include "battle/events/outcome_orders.h"
#include "battle/floor/unit_hug.h"
#include "battle/step/turn_ends.h"
#include "battle/step/turn_support.h"
#include "engine/hook_slot.h"
#include "support/battle_test_util.h"
#include "data/floor_tables.h"
#include "engine/view_snapshot.h"
#include "platform/d3dx9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace turn_boundary_test {

using namespace ruletest;
// The side flags of the floor fixture, not those of a batch neighbour.
using ruletest::kEnemySide;
using ruletest::kValetSide;
using dunvel::battle::act::order_list_t;
using dunvel::battle::field_state_t;
using dunvel::battle::command_serial;

// Equals the fourth column of row 0x30000104 in SetUp, which is how a unit holding this condition
// picks up that row's -4.
constexpr uint32_t kPoisonHp = 0x24000001;  // the poison of the HP tick's lines

// Test double for the turn hooks: it records the calls and gives neutral answers, so a test sees
// which hooks the turn code reached without their effects on the floor or the orders.
struct recording_hooks final : turn_hooks_i {
    std::vector<int32_t> voices;
    int sleep_checks = 0, rain = 0, falls = 0;
    std::vector<int32_t> traps;
    // Returning no requests keeps voice orders out of the lists; the tests compare the recorded
    // ids instead.
    std::vector<sound::voice_request_t> unit_voices(const unit_t&, int32_t id) override {
        voices.push_back(id);
        return {};
    }
    bool enemy_sleep_check(unit_t&, order_list_t&, const unit_t*) override {
        ++sleep_checks;
        return false;
    }
    void enemy_rain_reaction(unit_t&, order_list_t&) override { ++rain; }
    void defeat_to_hide(order_list_t&, unit_t&, const unit_t*, bool) override { ++falls; }
    // Notes the requested count but places nothing, so the number of traps on the floor stays the
    // same from one respawn call to the next.
    void add_random_traps(system_t&, int32_t count, const std::shared_ptr<int32_t>&) override {
        traps.push_back(count);
    }
};

class TurnBoundary : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // In the kind-22 rows the fourth column is the condition that must be held and the later
        // columns give the HP amount, negative for damage; 0xFFFFFFFD there goes with object
        // contact. In the kind-14 rows columns four to six are the trap spawner's period, count
        // and cap, so 0x30000109 adds up to 3 traps with a period of 3 and a cap of 5.
        data.write("btPassive", datatest::fld_file(rule_passives() + R"(
0x30000100 1     0        22    0x24000002  0      0     3    3    3    0
0x30000101 1     0        22    0x24000002  0      0     5    5    5    0
0x30000102 1     0        22    0xFFFFFFFD          0      0     3    3    3    0
0x30000103 1     0        22    0xFFFFFFFD          0      0     5    5    5    0
0x30000104 1     0        22    0x24000001  0      0     -4   -4   -4   0
0x30000105 1     0        124   0           0      0     0    0    0    0
0x30000106 1     0        76    0           0      0     0    0    0    0
0x30000107 1     0        22    0x24000002  0      0     -6   -6   -6   0
0x30000108 1     0        44    0x24000002  0      0     -1   0    0    0
0x30000109 1     0        14    3           3      5     0    0    0    0
0x3000010a 1     0        14    2           2      4     0    0    0    0
0x3000010b 1     0        14    1           0      5     0    0    0    0
0x3000010c 1     0        22    0x24000002  0      0     -5   -5   -5   0
0x3000010d 1     0        23    0x24000002  0      0     0.5  0.5  0.5  0
)"));
        info::passive_inf_table().request_reload();
        texts(R"(["H16 <unit> <num>"])");
        // Installs the recording hooks through a scoped object, so that resetting it takes them
        // out again.
        turn_hooks_hook.emplace(&set_turn_hooks, &hooks);
        configure({{3, 100}, {4, 100}});
        // The result is shared between tests, and a decided one makes enemy_turn_end stop after
        // its mark, so each test starts from an undecided battle.
        data::latest_result().value.latest = -1;
    }
    void TearDown() override {
        // The hooks come out first, while the recording object they point to is still alive; the
        // texts and the view snapshot are shared state and are reset for the next test.
        turn_hooks_hook.reset();
        btText::reset();
        graphic::reset_view_snapshot();
        RuleFloorFixture::TearDown();
    }
    // The battle texts, with message 16 as given.
    void texts(const std::string& heal16) {
        // Texts already read are dropped before the file is replaced, so a test may call this
        // several times and see its latest message 16.
        btText::reset();
        // heal16 is pasted in as raw JSON, so callers pass a complete array such as ["H16 <num>"].
        // The other texts start with a letter and their own number, which lets a test tell from a
        // log which message was used.
        data.write("btText", battletest::document(R"({"2": {"16": )" + heal16 + R"(,
            "14": "D14 <unit> <num>", "15": "D15 <num>", "159": "H159 <num>", "133": "H133 <num>",
            "106": "<unit> broke", "105": "<unit> retreats", "164": "traps gone"}})"));
    }
    // Writes a single difficulty row with id 1 and the given flags. The lookup comes after the
    // reload request, so the battle gets the row with the new flags.
    void difficulty_flags(uint32_t flags) {
        data.write("btDifficulty",
                   datatest::fld_file(std::string(datatest::kDifficultyFields) + "1 " + std::to_string(flags) + "\n"));
        info::difficulty_table().request_reload();
        battle().difficulty = dunvel::difficultyinf_find(1);
    }
    // Picks the orders of one type in list order. The pointers are borrowed from the list, so they
    // must not be used once it is cleared or destroyed.
    template <class T> static std::vector<const T*> all(const order_list_t& orders) {
        std::vector<const T*> found;
        for (const auto& o : orders)
            if (const auto* t = dynamic_cast<const T*>(o.get())) found.push_back(t);
        return found;
    }
    static std::string text_of(const act::log_t& log) { return std::string(log.text.c_str()); }

    recording_hooks hooks;
    // Declared after hooks on purpose: members are destroyed in reverse order, so the hook is
    // released before the object it points to even without TearDown.
    std::optional<dunvel::scoped_hook> turn_hooks_hook;
};

// ---- HP tick ------------------------------------------------------------------------------

TEST_F(TurnBoundary, RowsFoldIntoTheirLines) {
    struct case_t {
        const char* name;
        std::vector<int32_t> grants;
        // The condition the unit holds during the tick; rows of other conditions are left out of
        // the sum.
        uint32_t held;      // 0: none
        bool contact;
        std::vector<int32_t> lines;
        const char* first_log;  // the first log line's tag ("": none)
    };
    // Contact rows compete, so 3 and 5 give 5, while rows of one held condition add up to 8. The
    // factor row turns -6 into -6 * -1 = 6, passive 124 turns -4 into 4, and the fraction row
    // gives 0.5 * 10 = 5 from the maximum HP set below.
    const case_t cases[] = {
        {"two contact rows: the larger heal", {0x30000102, 0x30000103}, 0, true, {5}, ""},
        {"two rows of one condition add up", {0x30000100, 0x30000101}, kPoison, false, {8}, "H16"},
        {"poison damage", {0x30000104}, kPoisonHp, false, {-4}, "D15"},
        {"passive 124 heals the poison", {0x30000104, 0x30000105}, kPoisonHp, false, {4}, "H159"},
        {"passive 76 drops the poison", {0x30000104, 0x30000106}, kPoisonHp, false, {}, ""},
        {"factor -1 turns the damage into a heal", {0x30000107, 0x30000108}, kPoison, false, {6}, "H16"},
        {"a fraction of the maximum HP", {0x3000010d}, kPoison, false, {5}, "H16"},
        {"a row of a condition not held", {0x30000100}, 0, true, {}, ""},
    };
    for (const case_t& c : cases) {
        auto unit = plain(kValetSide, 1, 1);
        unit->max_hp_value = 10.0;
        for (const int32_t g : c.grants) grant(*unit, g);
        if (c.held) unit->hold(c.held);
        // Contact stands apart from held conditions: it is read from the unit's log and lets the
        // 0xFFFFFFFD rows count.
        unit->log().object_contact = c.contact ? 1 : 0;
        order_list_t orders;
        hp_tally_t tally;
        turn_hp_tick(*unit, orders, nullptr, tally, 2, kTickAll, false);
        EXPECT_EQ(tally.lines, c.lines) << c.name;
        const auto logs = all<act::log_t>(orders);
        // A tag is compared as a prefix, since unit name and amount follow it. An empty tag
        // demands no log at all, even where a line is expected, as with the contact heal.
        if (*c.first_log) {
            ASSERT_FALSE(logs.empty()) << c.name;
            EXPECT_EQ(text_of(*logs[0]).rfind(c.first_log, 0), 0u) << c.name << ": " << text_of(*logs[0]);
        } else {
            EXPECT_TRUE(logs.empty()) << c.name;
        }
        // The next case puts its unit on the same cell, so this one leaves the unit map first.
        battle().units.erase(static_cast<int32_t>(unit->id()));
    }
}

TEST_F(TurnBoundary, PoisonDamageKeepsItsCauseAndSkipDoesNothing) {
    auto unit = plain(kPlayerSide, 1, 1);
    grant(*unit, 0x30000104);
    unit->hold(kPoisonHp);
    dungeon().poison_source = {77, 3};
    order_list_t orders;
    hp_tally_t tally;
    // The last argument skips the tick. The same tally and orders go into the second call, so
    // anything written here would also spoil the checks that follow.
    turn_hp_tick(*unit, orders, nullptr, tally, 2, kTickAll, true);
    EXPECT_TRUE(tally.lines.empty() && orders.empty()) << "skipped";
    turn_hp_tick(*unit, orders, nullptr, tally, 2, kTickAll, false);
    EXPECT_EQ(tally.cause_kind, 1);
    // The id comes from the dungeon's poison_source, so a death by poison can still be put down to
    // whoever caused it.
    EXPECT_EQ(tally.cause_source[0], 77);
    EXPECT_EQ(tally.delay_b, 0.05);
}

TEST_F(TurnBoundary, PartyDamageOverTimeIsCappedAtOne) {
    // Flag 0x10 is what caps the party: the same -5 row costs the player's side 1 and the enemy 5.
    difficulty_flags(0x10);
    auto party = plain(kPlayerSide, 1, 1);
    auto enemy = plain(kEnemySide, 2, 1);
    for (auto* u : {party.get(), enemy.get()}) {
        grant(*u, 0x3000010c);
        u->hold(kPoison);
    }
    order_list_t orders;
    // Separate tallies, because lines accumulate and a shared one would hold both units' damage.
    hp_tally_t a, b;
    turn_hp_tick(*party, orders, nullptr, a, 2, kTickAll, false);
    turn_hp_tick(*enemy, orders, nullptr, b, 2, kTickAll, false);
    EXPECT_EQ(a.lines, std::vector<int32_t>{-1});
    EXPECT_EQ(b.lines, std::vector<int32_t>{-5}) << "enemies are not capped";
}

TEST_F(TurnBoundary, LinesRoundHalfToEvenAndStopAtTheVariants) {
    struct case_t {
        const char* texts;
        double amount;
        int32_t line;
        size_t logs;
    };
    // Halves go to the even neighbour, so 2.5 gives 2 and -3.5 gives -4, but an amount that would
    // round to 0 still counts as one point: 0.4 gives 1 and -0.4 gives -1. A text list yields one
    // log per entry and ends at an empty one, so "again" adds a second log and "" does not.
    const case_t cases[] = {
        {R"(["H16 <num>"])", 0.4, 1, 1},       {R"(["H16 <num>"])", 2.5, 2, 1},
        {R"(["H16 <num>", ""])", 3.0, 3, 1},  {R"(["H16 <num>", "again"])", 3.0, 3, 2},
        {R"(["H16 <num>"])", -0.4, -1, 1},     {R"(["H16 <num>"])", -3.5, -4, 1},
    };
    auto unit = plain(kPlayerSide, 1, 1);
    for (const case_t& c : cases) {
        texts(c.texts);
        order_list_t orders;
        hp_tally_t tally;
        // The sign picks the builder. Damage uses message 14, a single text that the case's list
        // does not touch, hence one log in both damage cases.
        if (c.amount > 0)
            push_heal_lines(tally, *unit, orders, nullptr, 16, c.amount);
        else
            push_damage_lines(*unit, orders, tally, nullptr, 14, 3, 0, 0, c.amount);
        EXPECT_EQ(tally.lines, std::vector<int32_t>{c.line}) << c.texts << " " << c.amount;
        const auto logs = all<act::log_t>(orders);
        EXPECT_EQ(logs.size(), c.logs) << c.texts;
        for (const auto* log : logs) EXPECT_EQ(log->serial, dunvel::battle::command_serial()) << "stamped with the serial";
    }
}

TEST_F(TurnBoundary, HazardSoundOnlyWhenTheCentreIsOnScreen) {
    auto unit = plain(kPlayerSide, 1, 1);
    // Without a captured view the answer is false, so the sound stays off until there is something
    // to measure against.
    EXPECT_FALSE(unit_centre_on_screen(*unit)) << "no view captured";
    auto& view = graphic::shared_view_snapshot();
    // A non-zero revision marks the snapshot as captured; without it the matrices below would not
    // count.
    view.revision = 1;
    view.captured.viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    D3DXMATRIX scale;
    // Shrinks world coordinates to a thousandth, so that with an identity projection the unit's
    // centre lands close to the middle of clip space, inside the -1 to 1 range.
    D3DXMatrixScaling(&scale, 0.001f, 0.001f, 0.001f);
    std::memcpy(&view.captured.view, &scale, sizeof scale);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    std::memcpy(&view.captured.projection, &identity, sizeof identity);
    EXPECT_TRUE(unit_centre_on_screen(*unit));
    D3DXMATRIX away;
    // Shifts x by 50 after the view transform, far beyond the clip limit of 1, so the same unit is
    // now off screen.
    D3DXMatrixTranslation(&away, 50.0f, 0.0f, 0.0f);
    std::memcpy(&view.captured.projection, &away, sizeof away);
    EXPECT_FALSE(unit_centre_on_screen(*unit));
}

TEST_F(TurnBoundary, HazardObjectsWithoutAnAttackRecordDealNothing) {
    auto p = floor({"#####", "#P..#", "#####"});
    auto& unit = *p.players[0];
    std::map<int32_t, double> loss;
    // The object lies on the player's own cell, so its kind, and not its distance, is what makes
    // the damage check refuse it.
    auto trap = object_at(1, 1, kTrap5);
    EXPECT_FALSE(floor_hazard_damage(unit, loss, *trap)) << "not a hazard kind";
    order_list_t orders;
    hp_tally_t tally;
    // kTickHazards limits the tick to the floor's objects, so no condition or passive row can add
    // a line here.
    turn_hp_tick(unit, orders, nullptr, tally, 2, kTickHazards, false);
    EXPECT_TRUE(loss.empty());
    EXPECT_TRUE(tally.lines.empty());
}

// ---- Applying the tally -------------------------------------------------------------------

TEST_F(TurnBoundary, ADeathLeavesTheMapAndIsPresented) {
    auto enemy = plain(kEnemySide, 2, 1);
    enemy->hp_value = 3.0;
    enemy->max_hp_value = 10.0;
    // The reference and the id are taken before the test gives up its own pointer. Once the death
    // has been applied the reference dangles, so the checks after the call use the id.
    unit_t& raw = *enemy;
    const auto id = static_cast<int32_t>(enemy->id());
    std::weak_ptr<unit_t> watch = enemy;
    enemy.reset();  // the unit map holds the only reference
    order_list_t orders;
    hp_tally_t tally;
    // The two hits total -6, which takes 3 HP to -3. The change order reports that negative value
    // and does not stop at 0.
    tally.add_damage(-2.0, 3, 0, 0);
    tally.add_damage(-4.0, 3, 0, 0);
    tally.delay_a = 0.5;
    EXPECT_TRUE(make_speak_and_dead_anime(orders, raw, tally, nullptr));
    EXPECT_EQ(battle().units.count(id), 0u);
    EXPECT_TRUE(watch.expired()) << "released once the call is done";

    const auto change = all<act::change_hp_t>(orders);
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0]->change.before, 3.0);
    EXPECT_EQ(change[0]->change.after, -3.0);
    // One pop per line, the first at delay_a and the next a quarter later: 0.5, then 0.75.
    const auto pops = all<act::pop_hp_t>(orders);
    ASSERT_EQ(pops.size(), 2u);
    EXPECT_EQ(pops[0]->delay, 0.5);
    EXPECT_EQ(pops[1]->delay, 0.75);
    const auto logs = all<act::log_t>(orders);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(text_of(*logs[0]).find("broke"), std::string::npos);
    const auto dead = all<act::dead_anime_t>(orders);
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0]->target, static_cast<uint32_t>(id));
    EXPECT_EQ(dead[0]->in_sub, 0) << "own, direct";
}

TEST_F(TurnBoundary, KeepAliveFlagHoldsAPartyUnitAtOne) {
    // Flag 0x04 keeps a party unit alive. 3 - 7 would be -4, so the HP is held at 1, the tally's
    // delta is corrected to 1 - 3 = -2, and the call returns false because nobody died.
    difficulty_flags(0x04);
    auto unit = plain(kValetSide, 1, 1);
    unit->hp_value = 3.0;
    order_list_t orders;
    hp_tally_t tally;
    tally.add_damage(-7.0, 3, 0, 0);
    EXPECT_FALSE(make_speak_and_dead_anime(orders, *unit, tally, nullptr));
    EXPECT_EQ(unit->hp_value, 1.0);
    EXPECT_EQ(tally.delta, -2);
}

TEST_F(TurnBoundary, HealingStopsAtTheMaximum) {
    struct case_t {
        double hp;
        int32_t heal;
        double after;     // the HP after the tally
        int32_t changes;  // change orders
    } const cases[] = {{10.0, 1, 10.0, 0}, {8.0, 5, 10.0, 1}, {6.0, 3, 9.0, 1}};
    // 8 + 5 stops at 10, so the change order carries an amount of 2 and not the 5 asked for. At 10
    // of 10 nothing changes and no order is made.
    for (const case_t& c : cases) {
        auto unit = plain(kValetSide, 1, 1);
        unit->hp_value = c.hp;
        unit->max_hp_value = 10.0;
        order_list_t orders;
        hp_tally_t tally;
        // Sets the total directly, without lines, so the result depends on the sum alone.
        tally.delta = c.heal;
        EXPECT_FALSE(make_speak_and_dead_anime(orders, *unit, tally, nullptr));
        EXPECT_EQ(unit->hp_value, c.after) << c.hp << " + " << c.heal;
        const auto change = all<act::change_hp_t>(orders);
        ASSERT_EQ(change.size(), static_cast<size_t>(c.changes)) << c.hp << " + " << c.heal;
        if (c.changes) {
            EXPECT_EQ(change[0]->change.after, c.after);
            EXPECT_EQ(change[0]->change.amount, static_cast<int32_t>(c.after - c.hp));
        }
        // Clears the cell for the next case, whose unit goes to the same place.
        battle().units.clear();
    }
}

// ---- Upkeep and turn ends -----------------------------------------------------------------

TEST_F(TurnBoundary, HungerCostsOnePointAfterTenUpkeepsOrSevenWithAValet) {
    for (const bool with_valet : {false, true}) {
        // The units, the party chain and the accumulator would carry over from the round without a
        // valet, so they are set back before the second one.
        battle().units.clear();
        battle().party.chain.clear();
        battle().upkeep.hunger_accumulator = 0;
        data::dungeon2_data().value1 = INT32_MAX;
        auto player = make_player();
        if (with_valet) battle().party.chain[{1, 0}] = make_valet();
        set_player_satiety(30);
        order_list_t orders;
        // The first upkeep charges nothing, neither hunger nor HP, so it is run on its own and
        // left out of the count below.
        player_upkeep(*player, orders, nullptr);
        EXPECT_EQ(player_satiety(), 30) << "the first upkeep";
        EXPECT_EQ(battle().upkeep.hunger_accumulator, 0);
        EXPECT_EQ(player->hp_accumulator, 0);
        int upkeeps = 0;
        // The limit of 50 ends the loop even if satiety does not drop; the count check then fails.
        while (player_satiety() == 30 && upkeeps < 50) {
            player_upkeep(*player, orders, nullptr);
            ++upkeeps;
        }
        EXPECT_EQ(upkeeps, with_valet ? 7 : 10);
        EXPECT_EQ(player_satiety(), 29);
        // The accumulator goes back to 0 when a point is taken, so no remainder shortens the next
        // interval.
        EXPECT_EQ(battle().upkeep.hunger_accumulator, 0) << "starts over";
        EXPECT_EQ(all<act::change_tp_t>(orders).size(), 1u);
    }
}

TEST_F(TurnBoundary, HungerVoices) {
    struct case_t {
        int32_t before;
        // The voice depends on the satiety reached: falling to 20 or 10 calls 33, falling to 0
        // calls 34, and 20 to 19 is silent because 20 was the starting value.
        int32_t voice;  // 0: none
    } const cases[] = {{21, 33}, {11, 33}, {1, 34}, {20, 0}};
    // The first upkeep charges nothing, so it is spent here, before the cases.
    auto player = make_player();
    order_list_t orders;
    player_upkeep(*player, orders, nullptr);
    for (const case_t& c : cases) {
        set_player_satiety(c.before);
        data::dungeon2_data().value1 = INT32_MAX;
        // Close enough to the limit that the next upkeep takes a point, which saves running a
        // whole interval for each case.
        battle().upkeep.hunger_accumulator = 199;
        hooks.voices.clear();
        player_upkeep(*player, orders, nullptr);
        EXPECT_EQ(player_satiety(), c.before - 1);
        EXPECT_EQ(hooks.voices, c.voice ? std::vector<int32_t>{c.voice} : std::vector<int32_t>{}) << c.before;
    }
}

TEST_F(TurnBoundary, DrainMultipliers) {
    struct case_t {
        const char* name;
        int32_t satiety;
        bool past_limit;
        int32_t multiplier;
        bool regen;
    } const cases[] = {
        {"starving", 0, false, 1, false},
        {"starving past the limit", 0, true, 3, false},
        {"fed past the limit", 10, true, 2, false},
        {"fed", 10, false, 0, true},
    };
    if (!battle().floor_record) battle().floor_record = std::make_unique<floor_record_t>();
    for (const case_t& c : cases) {
        battle().units.clear();
        auto player = make_player();
        order_list_t orders;
        player_upkeep(*player, orders, nullptr);
        set_player_satiety(c.satiety);
        battle().upkeep.past_limit = c.past_limit ? 1 : 0;
        data::dungeon2_data().value1 = INT32_MAX;
        // Cleared after the free first upkeep, so what is read later comes from a single charged
        // one.
        player->hp_accumulator = 0;
        player_upkeep(*player, orders, nullptr);
        const double m = player->max_hp();
        // Regeneration is checked by its sign alone. Drain is 0.05 * max HP * 1000 per multiplier,
        // taken modulo 10000: with a maximum of 100 and a multiplier of 3 that is -15000, which
        // leaves -5000, as % keeps the sign.
        if (c.regen)
            EXPECT_GT(player->hp_accumulator, 0) << c.name;
        else
            EXPECT_EQ(player->hp_accumulator, static_cast<int32_t>(0.05 * m * -1000.0 * c.multiplier) % 10000)
                << c.name;
    }
}

TEST_F(TurnBoundary, AccumulatorSignRuleAndClamp) {
    // Opposite signs do not cancel: the old 500 is dropped and -200 stands, where plain addition
    // would give 300.
    EXPECT_EQ(add_to_accumulator(500, -200), -200) << "a change of direction starts from 0";
    EXPECT_EQ(add_to_accumulator(-500, 300), 300);
    EXPECT_EQ(add_to_accumulator(500, 200), 700);
    // Adding these as plain ints would be signed overflow, which is undefined, so the limit has to
    // be applied without forming the sum in 32 bits.
    EXPECT_EQ(add_to_accumulator(INT32_MAX - 1, 100), INT32_MAX) << "held inside the int range";
    EXPECT_EQ(add_to_accumulator(INT32_MIN + 1, -100), INT32_MIN);
}

TEST_F(TurnBoundary, EnemyInAStoppedWorld) {
    // The presence of the time_stop state marks the stopped world; resetting the pointer further
    // down starts time again.
    battle().field_state.time_stop = std::make_unique<field_state_t::time_stop_t>();
    battle().field_state.time_stop->value = 3;
    auto enemy = plain(kEnemySide, 2, 1);
    grant(*enemy, 0x30000102);
    // Contact is kept in two places. The HP tick reads the one in the log, so both are set to give
    // the enemy a full contact turn.
    enemy->ai().object_contact = 1;
    enemy->log().object_contact = 1;
    enemy->ai().hug_turns = 2;
    order_list_t orders;
    enemy_turn_end(*enemy, orders, nullptr, 2);
    EXPECT_EQ(all<act::on_enemy_t>(orders).size(), 1u);
    EXPECT_EQ(enemy->ai().hug_turns, 2) << "no reaction in a stopped world";
    EXPECT_EQ(hooks.sleep_checks, 0);
    // The rain reaction runs even in a stopped world, while the sleep check, the hug countdown and
    // the HP tick wait.
    EXPECT_EQ(hooks.rain, 1);
    EXPECT_TRUE(all<act::pop_hp_t>(orders).empty()) << "the HP tick is skipped";

    battle().field_state.time_stop.reset();
    // The order list is reused, so the counts below include the first call: two enemy marks, but
    // one HP pop, since the first call made none.
    enemy_turn_end(*enemy, orders, nullptr, 2);
    EXPECT_EQ(enemy->ai().hug_turns, 1);
    EXPECT_EQ(all<act::on_enemy_t>(orders).size(), 2u);
    EXPECT_EQ(all<act::pop_hp_t>(orders).size(), 1u) << "the contact row's heal";

    // Any further turn end of a decided battle stops after the enemy mark, which is why SetUp puts
    // this back to -1.
    data::latest_result().value.latest = 3;
    const size_t before = orders.size();
    enemy_turn_end(*enemy, orders, nullptr, 2);
    EXPECT_EQ(orders.size(), before + 1) << "a decided battle builds only the enemy mark";
}

TEST_F(TurnBoundary, TurnStartResetsAndSkipsTheUpkeepAtRest) {
    auto player = make_player();
    const uint64_t serial = dunvel::battle::command_serial();
    // A resting player still gets a new serial and has flag3 set, but the upkeep is left out;
    // turn_passed is the trace that tells the two starts apart.
    player->log().rest = 1;
    battle().turn.flag3 = 0;
    (void)player_turn_start(battle());
    EXPECT_EQ(dunvel::battle::command_serial(), serial + 1);
    EXPECT_FALSE(player->log().turn_passed) << "the upkeep did not run";
    EXPECT_EQ(battle().turn.flag3, 1);
    player->log().rest = 0;
    (void)player_turn_start(battle());
    EXPECT_TRUE(player->log().turn_passed);
}

// ---- Hide and show ------------------------------------------------------------------------

TEST_F(TurnBoundary, HidingTwiceBuildsOneOrderAndDecidesEarlierActions) {
    auto enemy = make_enemy();
    order_list_t orders;
    // An action already in the list before the hide. Its user and subject have to learn that the
    // NPC is hidden, which the checks below read from it.
    auto act = std::make_shared<act::action_t>(&battle());
    act->subjects.emplace_back();
    orders.push_back(act);
    hide_in_orders(*enemy, orders, nullptr);
    hide_in_orders(*enemy, orders, nullptr);
    EXPECT_EQ(all<act::hide_t>(orders).size(), 1u);
    EXPECT_TRUE(enemy->ai().hidden);
    EXPECT_TRUE(act->user.hidden_now && act->user.hidden_b);
    EXPECT_TRUE(act->subjects[0].hidden_now);
    // Showing pushes its orders after the existing two but leaves the flags in the earlier action
    // alone: once decided, they keep the state of the moment they were written.
    show_npc(*enemy, orders, true, nullptr);
    EXPECT_TRUE(act->user.hidden_now) << "already decided";
    // The indexes below count from the action at 0 and the single hide at 1, so the show, the
    // waited discard and the discard are at 2, 3 and 4.
    ASSERT_GE(orders.size(), 5u);
    EXPECT_NE(dynamic_cast<act::show_t*>(orders[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<act::waited_discard_t*>(orders[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<act::discard_t*>(orders[4].get()), nullptr);
    EXPECT_FALSE(enemy->hide_token) << "the discard holds the last reference";
    EXPECT_FALSE(enemy->ai().hidden);
}

TEST_F(TurnBoundary, ShowingANeverHiddenNpcOnlyClearsTheFlag) {
    auto enemy = make_enemy();
    // The flag is set by hand, so there is no hide token. Without one there is nothing to show or
    // discard, and just the flag is cleared.
    enemy->ai().hidden = true;
    order_list_t orders;
    show_npc(*enemy, orders, true, nullptr);
    EXPECT_TRUE(orders.empty());
    EXPECT_FALSE(enemy->ai().hidden);
}

TEST_F(TurnBoundary, InActionTheSubordersHoldTheToken) {
    auto enemy = make_enemy();
    // A weak pointer watches the token without keeping it alive, so its expiry shows when the last
    // suborder let go. The inner block exists to destroy the action before that check.
    std::weak_ptr<int32_t> token;
    {
        act::action_t act(&battle());
        hide_in_action(*enemy, act);
        hide_in_action(*enemy, act);
        ASSERT_EQ(act.suborders.size(), 1u) << "one hide for an unchanged transparency";
        // Taken before the NPC is shown, since showing passes the token on to the discards.
        token = enemy->hide_token;
        show_npc_in_action(*enemy, act, true);
        // The one hide, then the show and two discards. The token lives on in these suborders
        // until the action itself goes.
        ASSERT_EQ(act.suborders.size(), 4u);
        EXPECT_NE(dynamic_cast<act::shows_so<3>*>(act.suborders[1].get()), nullptr);
        EXPECT_NE(dynamic_cast<act::discard_object_t<6>*>(act.suborders[2].get()), nullptr);
        EXPECT_NE(dynamic_cast<act::discard_object_t<3>*>(act.suborders[3].get()), nullptr);
        EXPECT_FALSE(token.expired());
    }
    EXPECT_TRUE(token.expired()) << "released with the act action";
}

TEST_F(TurnBoundary, RevealThroughTheBattlesOwnBuilders) {
    auto enemy = make_enemy();
    order_list_t orders;
    hide_in_orders(*enemy, orders, nullptr);
    // Drops the hide order so that the reveal's orders start at index 0. The enemy keeps its hide
    // token, which is what makes the reveal build them.
    orders.clear();
    reveal_npc(orders, *enemy);
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_NE(dynamic_cast<act::show_t*>(orders[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<act::waited_discard_t*>(orders[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<act::discard_t*>(orders[2].get()), nullptr);
}

TEST_F(TurnBoundary, RevealingAGrabberShowsItsHugAgain) {
    (void)floor({"#######", "#00000#", "#00000#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    // The grabber and the unit it holds stand side by side at (3, 1) and (4, 1) in the player's
    // room; the third NPC is in the same room, so the missing hug is the difference between them.
    auto grabber = make_enemy();
    grabber->move_to(3, 1);
    auto held = make_enemy();
    held->move_to(4, 1);
    auto lone = make_enemy();
    lone->move_to(3, 2);
    (void)unit::make_hug(*held, *grabber);
    for (auto* u : {grabber.get(), held.get()})
        dunvel::data::insert_condition(*u->condition_passives_mut(),
                                       dunvel::data::make_held_condition(0x24000007, 1, 5.0));

    // The hug is shown again: the held unit is marked in the player's room;
    // an NPC outside a hug is revealed without a mark.
    order_list_t hugging, alone;
    reveal_npc(hugging, *grabber);
    reveal_npc(alone, *lone);
    // Collected into a set across the marker orders, so the check does not depend on how many
    // there are or in which order they list the units.
    std::set<uint32_t> marked;
    for (const auto& o : hugging)
        if (const auto* m = dynamic_cast<const act::marker_t*>(o.get())) marked.insert(m->units.begin(), m->units.end());
    EXPECT_TRUE(marked.contains(held->id()));
    EXPECT_TRUE(alone.empty());
}

// ---- Trap spawner -------------------------------------------------------------------------

TEST_F(TurnBoundary, TrapSpawnerTopsUpTowardTheCaps) {
    struct case_t {
        const char* name;
        std::vector<int32_t> grants;
        int32_t traps;
        int32_t add;
        int32_t period;
    } const cases[] = {
        {"3 then 0", {0x30000109, 0x3000010a}, 1, 3, 2},
        {"only the room left", {0x30000109}, 4, 1, 3},
        {"a count of 0 never adds", {0x3000010b}, 0, 0, 1},
        {"no rows", {}, 0, 0, 1},
    };
    for (const case_t& c : cases) {
        auto unit = plain(kPlayerSide, 1, 1);
        for (const int32_t g : c.grants) grant(*unit, g);
        const trap_spawn_t spawn = plan_trap_spawn(*unit, c.traps);
        EXPECT_EQ(spawn.add, c.add) << c.name;
        EXPECT_EQ(spawn.period, c.period) << c.name;
    }
}

TEST_F(TurnBoundary, RespawnSchedulesFirstThenPlacesAndStopsWithoutThePassive) {
    auto p = floor({"#####", "#V..#", "#####"});
    auto& player = *p.valets[0];
    grant(player, 0x30000109);
    // The passive's period is 3, so the first call books turn 10 + 3 = 13, and placing on turn 13
    // books 16.
    battle().turn.player = 10;
    order_list_t orders;
    respawn_traps(player, orders, nullptr);
    EXPECT_TRUE(hooks.traps.empty()) << "the first spawn only schedules";
    EXPECT_EQ(dungeon().next_trap_turn, 13);
    respawn_traps(player, orders, nullptr);
    EXPECT_TRUE(hooks.traps.empty()) << "before the scheduled turn";
    battle().turn.player = 13;
    respawn_traps(player, orders, nullptr);
    // The full count of 3 is asked for, as the floor has no traps and the cap is 5.
    EXPECT_EQ(hooks.traps, std::vector<int32_t>{3});
    ASSERT_EQ(all<act::discard_t>(orders).size(), 1u);
    EXPECT_EQ(dungeon().next_trap_turn, 16);
    // An empty passive table takes the grant away. The caches have to be dropped as well, or the
    // unit would go on answering from what it had before.
    player.own = std::make_shared<data::passive_table_t>();
    player.invalidate_caches();
    respawn_traps(player, orders, nullptr);
    EXPECT_EQ(dungeon().next_trap_turn, 0) << "losing the passive cancels the schedule";
}

TEST_F(TurnBoundary, DarknessSuborderEndsItOnce) {
    floor({"#####", "#...#", "#####"});
    // The darkness state exists as long as this pointer is set. The first call adds the suborder
    // and returns true; the second finds nothing left to end, returns false and adds nothing.
    battle().field_state.darkness = std::make_unique<float>(1.0f);
    act::action_t act(&battle());
    EXPECT_TRUE(push_show_dark_so(battle(), act));
    EXPECT_FALSE(push_show_dark_so(battle(), act));
    EXPECT_EQ(act.suborders.size(), 1u);
}

// ---- Order makers -------------------------------------------------------------------------

TEST_F(TurnBoundary, MakersFollowThePairRule) {
    auto unit = plain(kValetSide, 1, 1);
    auto other = plain(kEnemySide, 2, 1);
    // Without a second unit the order belongs to the unit itself: it becomes the actor and there
    // are no targets. With one, as below, the actor is 0 and the targets are the unit first and
    // the other second.
    const auto own = make_pop_hp(nullptr, *unit, -3.0, true, 0.25);
    EXPECT_EQ(own->actor, unit->id());
    EXPECT_TRUE(own->targets.empty());
    EXPECT_EQ(own->in_sub, 1);
    const auto pair = make_change_hp(other.get(), *unit, {}, false, 0.5);
    EXPECT_EQ(pair->actor, 0u);
    EXPECT_EQ(pair->targets, (std::vector<uint32_t>{unit->id(), other->id()}));
    // in_sub follows the bool argument and not the pair, hence 1 for the order above and 0 here.
    EXPECT_EQ(pair->in_sub, 0);
    EXPECT_TRUE(pair->valet);
    const auto sound = make_se_speak(nullptr, *unit, *other, {}, "sc016");
    EXPECT_EQ(sound->target, other->id());
    EXPECT_EQ(std::string(sound->sound.c_str()), "sc016");
    EXPECT_EQ(make_footer(nullptr, *unit, 42, "x")->target, 42u);
}

TEST_F(TurnBoundary, MarkerMessageReportsAtMostOne) {
    btText::reset();
    data.write("btText", battletest::document(R"({"2": {"71": "opened", "73": "cleared"}})"));
    // The message depends on bits that were set and are now gone: 0x08 gives "cleared" and 0x02
    // gives "opened". Losing both, 0x0A to 0, reports "cleared" alone, and bits that are gained or
    // unchanged report nothing.
    struct case_t {
        uint32_t before, after;
        const char* text;
    } const cases[] = {{0x08, 0x00, "cleared"}, {0x0A, 0x00, "cleared"}, {0x02, 0x00, "opened"},
                       {0x00, 0x0A, ""},        {0x02, 0x02, ""}};
    auto unit = plain(kValetSide, 1, 1);
    for (const case_t& c : cases) {
        order_list_t orders;
        make_upd_marker_with_log(orders, *unit, c.before, c.after, 5, nullptr);
        const auto logs = all<act::log_t>(orders);
        ASSERT_EQ(logs.size(), *c.text ? 1u : 0u) << c.before;
        if (*c.text) {
            EXPECT_EQ(text_of(*logs[0]), c.text);
        }
        // The marker order is made even when there is no message, and its mode is the 5 passed in.
        ASSERT_EQ(all<act::upd_marker_t>(orders).size(), 1u);
        EXPECT_EQ(all<act::upd_marker_t>(orders)[0]->mode, 5);
    }
}

}  // namespace turn_boundary_test
