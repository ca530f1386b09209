// The condition change listeners: the core's steps as the listeners see
// them (the mutation's form, a quiet form change, the expiry that defeats a
// valet, the level condition on the player, quiet and unchanged ids, the
// log timings), both standard listener sets, the end-message table, the
// shrink scale and the kept mutation pick.
#include "support/battle_test_util.h"
#include "rule_floor.h"

#include "battle/events/condition_listeners.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/rule_state.h"
#include "data/bt_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace condition_listeners_test {

using namespace ruletest;

// Condition ids that the cases put in the lists of conditions held before and after a change.
inline constexpr uint32_t kExpiry = 0x24000028;
inline constexpr uint32_t kSizeForm = 0x24000011;
inline constexpr uint32_t kQuietSize = 0x24800001;
inline constexpr uint32_t kMutated = 0x24000019;
inline constexpr uint32_t kLevelUp = 0x2400002d;
inline constexpr uint32_t kShrunk = 0x24000035;

// Records the listeners' calls as short lines.
struct recorder_t {
    // The callbacks capture this, so the recorder has to outlive the set it returns. The order of
    // the entries in calls is the order of the core's steps, which is what the cases compare.
    condition_listeners_t listeners() {
        condition_listeners_t l;
        // An f after the timing marks a set flag: timing 0 with the flag reads log:0f.
        l.on_log = [this](const string_t&, CL_TIMING timing, bool flag) {
            calls.push_back("log:" + std::to_string(timing) + (flag ? "f" : ""));
        };
        l.on_figure = [this](int32_t, float, float, bool, bool quiet, int32_t marker,
                             const act::footer_value_t& footer) {
            calls.push_back("figure:" + std::string(quiet ? "quiet" : "shown") + ":" + std::to_string(marker));
            // Kept apart from the short lines, so a case can check the text that goes with a form
            // change.
            footers.push_back(footer);
        };
        l.on_hidden = [this](bool member) { calls.push_back(std::string("hidden:") + (member ? "1" : "0")); };
        l.on_hug = [this](unit_t&, bool released) { calls.push_back(std::string("hug:") + (released ? "1" : "0")); };
        l.on_aura = [this](bool) { calls.push_back("aura"); };
        // The return value tells the core whether the expiry defeated the unit; expire_defeats
        // lets a case choose either answer without defeating anyone.
        l.on_expire = [this] {
            calls.push_back("expire");
            return expire_defeats;
        };
        l.on_level = [this](int32_t, const string_t&) { calls.push_back("level"); };
        return l;
    }
    std::vector<std::string> calls;
    std::vector<act::footer_value_t> footers;
    bool expire_defeats = false;
};

// A rule floor with its own small message file. Section 2 holds the end lines under the numbers
// condition_end_text gives, such as 76 for 0x24000011. The loaded text is dropped at both ends, so
// lines don't carry over from one case to another.
class ConditionListeners : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btText", battletest::document(R"({
            "1": {"60": "Hero"},
            "2": {"24": "END1 <unit>", "33": "END4 <unit>", "39": "END6 <unit>", "47": "END15 <unit>",
                  "76": "END11 <unit>", "245": "LEVEL <str>"}
        })"));
        // This has to follow the write, or lookups could go on answering from text loaded earlier.
        btText::reset();
    }
    void TearDown() override {
        btText::reset();
        RuleFloorFixture::TearDown();
    }
    static const act::toppable_t& top(const std::shared_ptr<act::order_t>& order) {
        return dynamic_cast<const act::toppable_t&>(*order);
    }
    // Counts by dynamic_cast, so an order of a type derived from T counts as well.
    template <class T> static size_t count_of(const act::order_list_t& orders) {
        size_t n = 0;
        for (const auto& o : orders) n += dynamic_cast<T*>(o.get()) != nullptr;
        return n;
    }
    // Writes the whole passive file anew from the base rows plus the given ones, so rows of an
    // earlier call are gone. The reload request makes the table pick up the new file.
    void passives_with(const std::string& rows) {
        data.write("btPassive", datatest::fld_file(rule_passives() + rows));
        info::passive_inf_table().request_reload();
    }
    recorder_t rec;
};

TEST_F(ConditionListeners, AMutationTakesTheKeptFormQuietlyWithMarkerThree) {
    floor({"#######", "#.....#", "#######"});
    auto enemy = make_enemy();
    enemy->move_to(2, 1);
    // Placing the pick beforehand settles which form the mutation takes, so the expected record is
    // known in advance.
    enemy->ai().type_pick = std::make_unique<unit_type_pick_t>();
    enemy->ai().type_pick->id = kHero;
    // The lists are the ids held before, the ids held after and the ids to keep quiet. kMutated
    // stands only in the second, so it counts as newly gained.
    on_conditions_changed(*enemy, {}, {kMutated}, {}, false, rec.listeners());
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"figure:quiet:3", "aura"})) << "the first contact test reports";
    EXPECT_EQ(enemy->info().id(), kHero);
    ASSERT_EQ(rec.footers.size(), 1u);
    EXPECT_EQ(rec.footers[0].text, mutation_form(*enemy).name);
    EXPECT_FALSE(rec.footers[0].text.empty());

    // The same pick the second time.
    EXPECT_EQ(mutation_form(*enemy).record.id(), kHero);
    EXPECT_EQ(mutation_form(*enemy).marker, 3);
    enemy->ai().type_pick->id = 0;
    EXPECT_FALSE(mutation_form(*enemy).record) << "a pick without a record: no form";
}

TEST_F(ConditionListeners, ASizeFormEndingUnderItsQuietIdIsAppliedQuietly) {
    floor({"#######", "#.....#", "#######"});
    auto unit = plain(kValetSide, 2, 1);
    // The unit's base record is kSmall; it is moved to kOther first, so that going back is a
    // visible change.
    ASSERT_TRUE(unit->set_info(info::find_unitinf(kOther), false, false));
    on_conditions_changed(*unit, {kSizeForm}, {kQuietSize}, {}, false, rec.listeners());
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls[0], "figure:quiet:0");
    EXPECT_EQ(unit->info().id(), kSmall) << "back to the base record";

    rec.calls.clear();
    // The unit already has its base record again, so the same lists lead to no form report. The
    // check below looks at the first entry alone and lets other reports through.
    on_conditions_changed(*unit, {kSizeForm}, {kQuietSize}, {}, false, rec.listeners());
    EXPECT_TRUE(rec.calls.empty() || rec.calls[0] != "figure:quiet:0") << "no change: no report";
}

TEST_F(ConditionListeners, AnExpiryThatDefeatsAValetSkipsTheRestButTheMessages) {
    floor({"#######", "#.....#", "#######"});
    auto valet = make_valet(kValet, 2, 1);
    act::order_list_t orders;
    // This set carries the defeat out on the floor, whereas the recorder below only answers
    // whether there was one.
    on_conditions_changed_to_orders(orders, *valet, {kConfused, kExpiry}, {}, {}, nullptr);
    EXPECT_FALSE(battle().units.count(static_cast<int32_t>(valet->id()))) << "the valet left the floor";
    EXPECT_EQ(count_of<act::modify_actor_t>(orders), 0u);
    // The departure's line and the end message of the confusion.
    EXPECT_GE(count_of<act::log_t>(orders), 2u);

    rec.expire_defeats = true;
    on_conditions_changed(*valet, {kConfused, kExpiry}, {}, {}, false, rec.listeners());
    // Only the confusion writes a line, since kExpiry has end text 0 in the message table. The
    // line still comes after a defeat; the hidden report that would stand before it is left out.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"expire", "log:0"})) << "no hidden report after the defeat";
    rec.calls.clear();
    rec.expire_defeats = false;
    on_conditions_changed(*valet, {kConfused, kExpiry}, {}, {}, false, rec.listeners());
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"expire", "hidden:0", "log:0"}));
}

TEST_F(ConditionListeners, TheLevelConditionEndsWithoutALevelOnThePlayer) {
    floor({"#######", "#.....#", "#######"});
    auto player = plain(kPlayerSide, 2, 1);
    // An id in the first list and missing from the second has ended. For the player this one gives
    // neither a level report nor a line.
    on_conditions_changed(*player, {kLevelUp}, {}, {}, false, rec.listeners());
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(player->level(), 1);
}

TEST_F(ConditionListeners, QuietAndUnchangedIdsAreNotAnnounced) {
    floor({"#######", "#.....#", "#######"});
    auto unit = plain(kValetSide, 2, 1);
    // 0x24000004 carries the flag, 0x24000015 its own timing; 0x24000002 is
    // quiet, 0x24000001 stays.
    on_conditions_changed(*unit, {0x24000001, 0x24000002, 0x24000004, 0x24000015, 0x24000099}, {0x24000001},
                          {0x24000002}, false, rec.listeners());
    // The two lines stand in the order their ids were given; the other three ids leave no trace.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"log:0f", "log:2"})) << "an unknown id has no line";
}

TEST_F(ConditionListeners, TheDefaultSetPlacesLinesByTiming) {
    floor({"#######", "#.....#", "#######"});
    auto unit = plain(kValetSide, 2, 1);
    struct case_t {
        CL_TIMING timing;
        int index;  // the show_log_t form made, -1 none
    };
    // The first three rows follow index = timing + 4, so -4 gives 0 and 4 gives 8. The
    // out-of-range 9 falls back to 4, the index of timing 0, while kNoLine makes no line at all.
    for (const case_t c : {case_t{-4, 0}, case_t{0, 4}, case_t{4, 8}, case_t{kNoLine, -1}, case_t{9, 4}}) {
        act::action_t act(&battle());
        on_conditions_changed_default(act, *unit, {0x24000001}, {}, {}, false, c.timing);
        if (c.index < 0) {
            EXPECT_TRUE(act.suborders.empty()) << c.timing;
            continue;
        }
        ASSERT_EQ(act.suborders.size(), 1u) << c.timing;
        // The line is read through a base whose timing field holds the index, so one cast serves
        // every row.
        const auto* line = dynamic_cast<const act::timing_suborder_t<0>*>(act.suborders[0].get());
        ASSERT_TRUE(line) << c.timing;
        EXPECT_EQ(line->timing, c.index) << c.timing;
    }
    // The order set: a line naming the unit beside the main flow.
    act::order_list_t orders;
    on_conditions_changed_to_orders(orders, *unit, {0x24000001}, {}, {}, nullptr);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(top(orders[0]).actor, unit->id());
    auto other = plain(kPlayerSide, 3, 1);
    const unit_t* paired = other.get();
    orders.clear();
    // The last argument points at a pointer. With a second unit behind it, both ids go into
    // targets in this order; a null argument, or a pointer that is itself null, leaves the unit
    // alone as actor.
    on_conditions_changed_to_orders(orders, *unit, {0x24000001}, {}, {}, &paired);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(top(orders[0]).targets, (std::vector<uint32_t>{unit->id(), other->id()}));
    const unit_t* none = nullptr;
    orders.clear();
    on_conditions_changed_to_orders(orders, *unit, {0x24000001}, {}, {}, &none);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(top(orders[0]).actor, unit->id()) << "a pointer at no unit is no other unit";
}

// The execution core's own reports: the state is marked changed and the
// default set reports with the given timing.
TEST_F(ConditionListeners, TheFlaggedSetMarksTheStateAndReports) {
    floor({"#######", "#.....#", "#######"});
    auto unit = plain(kValetSide, 2, 1);
    actor_state_t state(unit);
    act::action_t act(&battle());
    on_conditions_changed_flagged(act, state, {0x24000001}, {}, {}, kConditionsTiming);
    EXPECT_EQ(state.conditions_changed, 1);
    ASSERT_EQ(act.suborders.size(), 1u);
    const auto* line = dynamic_cast<const act::timing_suborder_t<0>*>(act.suborders[0].get());
    ASSERT_TRUE(line);
    // Index 0 is what the table in the case above gives for timing -4.
    EXPECT_EQ(line->timing, 0);
}

TEST(ConditionEndMessages, TheTable) {
    struct case_t {
        uint32_t id;
        bool alt;
        int32_t text;
    };
    // A text of 0 means that the condition has no end line. 0x24000007 is tried with both values
    // of alt and changes from 154 to 155.
    const case_t cases[] = {{0x24000001, false, 24}, {0x24000006, false, 39},  {0x24000007, false, 154},
                            {0x24000007, true, 155}, {0x24000009, false, 42},  {0x24000017, false, 50},
                            {0x2400000d, false, 53}, {0x2400000e, false, 56},  {0x24000011, false, 76},
                            {0x24000015, false, 47}, {0x2400001a, false, 171}, {0x2400001b, false, 68},
                            {0x24000023, false, 227}, {0x24000036, false, 274}, {0x24000012, false, 0},
                            {0x24000028, false, 0}};
    for (const case_t& c : cases) EXPECT_EQ(condition_end_text(c.id, c.alt), c.text) << std::hex << c.id;
}

TEST_F(ConditionListeners, TheShrinkScaleIsTheLeastRowButHalfAboveTen) {
    auto unit = plain(kValetSide, 0, 0);
    EXPECT_FLOAT_EQ(shrink_scale(*unit), 0.5f) << "no row";
    passives_with("0x24000035 1 0 159 0 0 0 0.8 0 0 0\n0x24000035 1 0 159 0 0 0 0.6 0 0 0\n"
                  "0x24000035 1 0 158 0 0 0 0.1 0 0 0\n");
    // The least value among the rows of kind 159 wins, 0.6 over 0.8; the 0.1 belongs to kind 158
    // and doesn't count.
    EXPECT_FLOAT_EQ(shrink_scale(*unit), 0.6f);
    passives_with("0x24000035 1 0 159 0 0 0 12.0 0 0 0\n");
    // The rewritten file leaves a single added row, and its 12.0 is above ten, so the scale is
    // 0.5, the same as without a row.
    EXPECT_FLOAT_EQ(shrink_scale(*unit), 0.5f);
    (void)kShrunk;
}

}  // namespace condition_listeners_test
