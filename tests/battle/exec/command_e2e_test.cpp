// A player-side unit's plain attack through the command entry point, the
// executor, the action factory and the attack rules, on a fixture floor.
#include "swing_fixture.h"

#include "battle/exec/command_entry.h"
#include "battle/exec/rule_executor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace attacktest {
namespace {

// Runs one attack from execute_command down to damage and log lines, then repeats it to check that
// equal seeds give equal results. SetUp places the two units; attack() puts the random streams and
// the foe's hit points back to a fixed start, issues the command and flattens the first order into
// an outcome_t.
class CommandEndToEnd : public SwingFixture {
protected:
    void SetUp() override {
        set_up_swing(R"({
            "1": {"570426400": "Swing"},
            "2": {"117": "ATK <unit>", "14": "LOSS <unit> <num>", "16": "GAIN <unit> <num>", "12": "LETHAL", "13": "CRIT"}
        })");
        hero = plain(0x01, 1, 1);
        foe = plain(0x100, 2, 1);
        set_hp(*foe, 30.0, 30.0);
    }

    struct outcome_t {
        int32_t result = 0;
        size_t orders = 0;
        double foe_hp = 0.0;
        std::vector<std::string> lines;
        std::vector<std::pair<uint32_t, int32_t>> subjects;  // unit id, hit state
    };
    outcome_t attack() {
        // Each stream gets its own fixed seed, 0x12345678 for stream 0 and 0x12346789 for stream
        // 1. Without reseeding, the second attack would carry on from wherever the first left the
        // streams.
        for (int i = 0; i < 8; ++i) dungeon_gen(i).set_state(0x12345678u + 0x1111u * static_cast<uint32_t>(i));
        set_hp(*foe, 30.0, 30.0);
        orders_t orders;
        use_t use(skill(kSwing), 0, 0, {}, false);
        outcome_t out;
        out.result = execute_command(orders, *hero, use, nullptr, nullptr, false);
        out.orders = orders.size();
        out.foe_hp = foe->hp();
        // front() on an empty list is undefined, so a command without orders returns here with
        // lines and subjects empty.
        if (orders.empty()) return out;
        for (const auto& so : orders.front()->suborders)
            if (const auto* line = dynamic_cast<const act::show_log_t<3>*>(so.get())) out.lines.push_back(line->text.str());
        for (const auto& s : orders.front()->subjects) out.subjects.emplace_back(s.unit_id, s.level);
        return out;
    }

    std::shared_ptr<test_unit> hero, foe;
};

TEST_F(CommandEndToEnd, PlainAttackLowersHitPointsAndLogsItsLines) {
    const outcome_t first = attack();
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.orders, 1u);
    // The blow takes 10 from the 30 set in attack(), and the same 10 has to show up in the LOSS
    // line.
    EXPECT_EQ(first.foe_hp, 20.0);
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[0].rfind("ATK ", 0), 0u) << first.lines[0];
    EXPECT_EQ(first.lines[1].rfind("LOSS ", 0), 0u) << first.lines[1];
    EXPECT_NE(first.lines[1].find("10"), std::string::npos) << first.lines[1];
    ASSERT_EQ(first.subjects.size(), 1u);
    EXPECT_EQ(first.subjects[0].first, foe->id());
    EXPECT_EQ(first.subjects[0].second, 2);

    // The same seeds give the same act action.
    const outcome_t second = attack();
    EXPECT_EQ(second.foe_hp, first.foe_hp);
    EXPECT_EQ(second.lines, first.lines);
    EXPECT_EQ(second.subjects, first.subjects);
}

}  // namespace
}  // namespace attacktest
