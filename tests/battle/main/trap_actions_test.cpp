// What a trap does when the player sets it off: a pressure trap's chance to
// fail and the protective item that takes its effect, a pressure trap passed
// over, suppression, the inert actions, the last exit's texts, and a trap
// whose skill has no record (only its presentation plays).
#include "rule_floor.h"

#include "battle/main/battle_main.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "klib/kdl_writer.h"
#include "support/battle_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ruletest {
namespace trap_actions_test {

// Sets off traps through main_t::trigger_trap and checks the log lines, the returned outcome and
// the recorded screen operations. Each test goes through set_off, which starts a new message list
// holding one earlier line and the trap's stepped-on text, so lines() shows what the trigger kept,
// dropped or added. A pressure trap's chance to fail is value 30 of the configuration, written by
// configure. The kinds below get their table rows from unit_rows and their names from the text
// table written in SetUp.
constexpr int32_t kPressure = 120;  // type 4, action 1
constexpr int32_t kLastExit = 121;  // type 3, action 2
constexpr int32_t kIdle5 = 122;     // type 5, action 5
constexpr int32_t kIdle7 = 123;     // type 5, action 7
constexpr int32_t kNoSkill = 124;   // type 5, action 1, effect 7, flags: remove, delay

class TrapActions : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // Group 1 holds names by kind id and group 2 log texts by number. Text 111 with name 120
        // becomes "PRESS [40ff40]Plate[]", and since 111 is an array, its second element "CLICK"
        // becomes a line of its own.
        data.write("btText", battletest::document(R"({
            "0": {"1": "OK", "24": "LAST?", "25": "REALLY?"},
            "1": {"70": "Herb", "120": "Plate", "121": "Gate", "122": "Rock", "123": "Rock"},
            "2": {"110": "AT <trap>", "111": ["PRESS <trap>", "CLICK"], "114": "SAVED BY <unit>", "115": "FAILED",
                  "123": "PASSED <trap>", "166": "LAST <trap>", "242": "QUIET <unit>"}
        })"));
        // The goods protect from traps (passive kind 70 with the goods as its source).
        data.write("btPassive", datatest::fld_file(rule_passives() + std::to_string(kGoods) + " 1 0 70 0 0 0 0 0 0 0\n"));
        info::passive_inf_table().request_reload();
        btText::reset();
        // The item list is shared by the whole process, so it is emptied here to keep one test's
        // items out of the next.
        data::items_mut() = {};
        data::items_mut().limit = 20;
        (void)floor({"....", ".P..", "...."});
        player = plain(kPlayerSide, 1, 1);
        main = pre_shared::make_self<main_t>(system.get(), 0, &system->main_state.saved_turns);
        system->driver = main;
    }
    // main_t was built with a raw pointer to the system and another into its main_state, so it is
    // released before the base class tears the fixture down.
    void TearDown() override {
        main.reset();
        btText::reset();
        data::latest_result().value = {};
        RuleFloorFixture::TearDown();
    }
    std::string unit_rows() const override {
        return RuleFloorFixture::unit_rows() + trap_row(kPressure, 4, 1, 0) + trap_row(kLastExit, 3, 2, 0) +
               trap_row(kIdle5, 5, 5, 0) + trap_row(kIdle7, 5, 7, 0) + trap_row(kNoSkill, 5, 1, 0x06, 7);
    }
    // A trap kind: its type, action (use kind), flag byte 71 and effect id (the word at 24).
    static std::string trap_row(int32_t id, int32_t type, int32_t action, int flags, int32_t effect = 0) {
        // The row for kNoSkill comes out as "124 0 5 1 0 7 0 1 0 0 1 2 3 4 0 0 0 0 0 6 0 0": type
        // 5, effect 7, action 1 and flags 6. The columns are positional, so a value added or
        // dropped shifts all that follow.
        return std::to_string(id) + " 0 " + std::to_string(type) + " 1 0 " + std::to_string(effect) + " 0 " +
               std::to_string(action) + " 0 0 1 2 3 4 0 0 0 0 0 " + std::to_string(flags) + " 0 0\n";
    }
    void configure(const std::map<uint32_t, double>& values) {
        auto doc = kdl::writer_t::new_list_document();
        // The list is read by position, so gaps are filled with nil: {{30, 1.0}} writes 31
        // entries, nil at 0 to 29 and 1.0 at 30. The map must not be empty, since rbegin() is
        // dereferenced.
        for (uint32_t n = 0; n <= values.rbegin()->first; ++n) {
            const auto it = values.find(n);
            if (it == values.end()) doc.put_nil();
            else doc.put_f64(it->second);
        }
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        data.write("btConfig", bytes);
        // Drops the loaded configuration so that the values just written are the ones read next.
        btConfig::unload();
    }
    // The outcome of the trap with the stepped-on lines already collected.
    main_t::object_outcome_t set_off(const std::shared_ptr<unit::ltrap_t>& trap, bool passed_only = false,
                                     unit::unit_t* on = nullptr) {
        // A new collector for each call, so a test that sets off several traps sees only the last
        // one's lines. "EARLIER" shows whether a trigger keeps what was logged before the trap.
        messages.emplace(system.get());
        messages->lines.push_back({string_t("EARLIER"), false});
        messages->add_stepped_on(*trap);
        return main->trigger_trap(trap, on ? *on : *player, *messages, passed_only);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& line : messages->lines) out.push_back(line.text.str());
        return out;
    }
    // args is matched as a prefix: "7 " finds operation arguments starting with the number 7 but
    // not 70. With empty args every record of that operation counts.
    int count_op(const std::string& op, const std::string& args = {}) {
        int n = 0;
        for (const auto& r : services.last_screen.lock()->records)
            n += r.op == op && (args.empty() || r.args.rfind(args, 0) == 0);
        return n;
    }

    std::shared_ptr<test_unit> player;
    std::shared_ptr<main_t> main;
    // Empty until set_off has run; lines() dereferences it and may only be called afterwards.
    std::optional<main_t::floor_messages_t> messages;
};

TEST_F(TrapActions, APressureTrapFailsOrFiresByTheConfiguredChance) {
    // A chance of 1.0 makes the failure sure and 0.0 rules it out, so neither half of the test
    // depends on a random roll.
    configure({{30, 1.0}});
    const auto outcome = set_off(trap_at(1, 1, kPressure));
    EXPECT_EQ(lines(), (std::vector<std::string>{"EARLIER", "PRESS [40ff40]Plate[]", "CLICK", "FAILED"}));
    // A failed trap is not an ineffective one; that flag is what suppression sets.
    EXPECT_FALSE(outcome.ineffective);
    EXPECT_EQ(count_op("speak"), 1) << "the failed trap's voice";

    configure({{30, 0.0}});
    (void)set_off(trap_at(1, 1, kPressure));
    EXPECT_EQ(lines(), (std::vector<std::string>{"EARLIER", "PRESS [40ff40]Plate[]", "CLICK"})) << "it fired";
}

TEST_F(TrapActions, AProtectiveItemTakesTheEffectAndIsSpent) {
    configure({{30, 0.0}});
    // A unit of the party side holds the passive (the player's own would
    // need its conditions in the status record).
    const auto holder = plain(kValetSide, 2, 1);
    // The grant gives the holder the passive of kind 70 whose source is kGoods; the stack of two
    // added below is what the trap draws on, leaving one.
    grant(*holder, kGoods);
    data::item_t herb(info::find_unitinf(kGoods), 2);
    herb.count_or_owner = 2;
    ASSERT_NE(data::items_mut().add(herb), nullptr);
    (void)set_off(trap_at(2, 1, kPressure), false, holder.get());
    ASSERT_EQ(lines().size(), 4u);
    EXPECT_NE(lines()[3].find("SAVED BY"), std::string::npos);
    // Text 114 has <unit> as its only placeholder, so finding "Herb" shows that it is filled with
    // the item's name.
    EXPECT_NE(lines()[3].find("Herb"), std::string::npos) << "the name of the item's id (a kind id of the fixture)";
    EXPECT_EQ(data::items().value.records.at(0).count_or_owner, 1) << "one of the stack is spent";
}

TEST_F(TrapActions, APressureTrapPassedOverOnlySaysSo) {
    configure({{30, 0.0}});
    const auto outcome = set_off(trap_at(1, 1, kPressure), true);
    // The passing text takes the place of the trap's own "PRESS" and "CLICK" lines, while the
    // earlier line stays.
    EXPECT_EQ(lines(), (std::vector<std::string>{"EARLIER", "PASSED [40ff40]Plate[]"}));
    EXPECT_FALSE(outcome.moved);
    EXPECT_EQ(count_op("speak") + count_op("flash") + count_op("singly"), 0);
}

TEST_F(TrapActions, SuppressionSilencesTrapsButNotExits) {
    system->main_state.trap_suppression = 1;
    const auto outcome = set_off(trap_at(1, 1, kPressure));
    EXPECT_TRUE(outcome.ineffective);
    EXPECT_EQ(count_op("se", "se001"), 1);
    // "EARLIER", "PRESS", "CLICK" and then the suppression text: here the stepped-on lines are
    // kept and one is added.
    ASSERT_EQ(lines().size(), 4u);
    EXPECT_EQ(lines()[3].rfind("QUIET ", 0), 0u) << lines()[3];

    const auto exit = trap_at(1, 1, kLastExit);
    // The literal does not fit a signed 32-bit integer, so it is cast; the number becomes
    // negative.
    exit->number = static_cast<int32_t>(0x80000008u);
    const auto left = set_off(exit);
    EXPECT_FALSE(left.ineffective);
    // wait is a weak reference, so its not having expired means that the question is still
    // pending.
    EXPECT_FALSE(left.wait.expired()) << "the exit still asks";
    system->main_state.trap_suppression = 0;
}

TEST_F(TrapActions, InertActionsLeaveTheSteppedOnLines) {
    for (const int32_t kind : {kIdle5, kIdle7}) {
        const auto outcome = set_off(trap_at(1, 1, kind));
        EXPECT_EQ(lines(), (std::vector<std::string>{"EARLIER", "AT [40ff40]Rock[]"})) << kind;
        EXPECT_FALSE(outcome.ineffective || outcome.moved);
        EXPECT_TRUE(outcome.wait.expired());
    }
}

TEST_F(TrapActions, TheLastExitAsksWithItsOwnTexts) {
    const auto exit = trap_at(1, 1, kLastExit);
    exit->number = static_cast<int32_t>(0x80000008u);
    (void)set_off(exit);
    // The question is made of texts 24 and 25 of group 0, and the log line of text 166 in place of
    // 110.
    EXPECT_EQ(std::count(services.log.commands.begin(), services.log.commands.end(), "yes/no LAST? | REALLY?"), 1);
    // Unlike the other traps here, the last exit also drops the earlier line, leaving its own as
    // the only one.
    EXPECT_EQ(lines(), (std::vector<std::string>{"LAST [40ff40]Gate[]"}));
    EXPECT_FALSE(main->wait_list.empty());
}

TEST_F(TrapActions, ATrapWithoutASkillRecordOnlyPlaysItsPresentation) {
    const auto trap = trap_at(1, 1, kNoSkill);
    // Read before the trap goes off, so that removing the trap can be seen as a changed version.
    const uint32_t before = battle().lowers.version();
    const auto outcome = set_off(trap);
    EXPECT_FALSE(outcome.moved);
    EXPECT_EQ(count_op("singly", "7 "), 1);
    EXPECT_EQ(count_op("erase_actor"), 1);
    EXPECT_TRUE(battle().lowers.objects_in_rect({1, 1, 2, 2}).empty()) << "flag 0x02 removes the trap";
    EXPECT_NE(battle().lowers.version(), before);
    ASSERT_EQ(lines().size(), 2u) << "no skill ran: the lines wait for the after-step processing";
    EXPECT_EQ(lines()[1].rfind("AT ", 0), 0u);
    EXPECT_EQ(player->hp(), player->max_hp());
}

}  // namespace trap_actions_test
}  // namespace ruletest
