// The zone, step-request and drain actions.
#include "rule_floor.h"

#include "battle/rules/rule_factory.h"
#include "battle/rules/zone_drain_rules.h"
#include "data/bt_text.h"
#include "support/battle_test_util.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace zone_drain_rules_test {

using namespace ruletest;

// Builds a raw record from 32-bit words placed at byte offsets. The kind at offset 28 decides
// which action make_action creates: 35, 38 and 42 in these tests. Floats must go through bits(),
// because a plain conversion to uint32_t would store the number and not its bit pattern.
record_copy_t record(int32_t kind, std::vector<std::pair<size_t, uint32_t>> words) {
    record_copy_t r;
    auto put = [&](size_t at, uint32_t v) { std::memcpy(r.bytes.data() + at, &v, 4); };
    put(0, 0x22000600u);
    put(28, static_cast<uint32_t>(kind));
    for (const auto& [at, v] : words) put(at, v);
    return r;
}
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

class ZoneDrain : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btText", battletest::document(
                                 R"({"2": {"16": "DRAIN <unit> <num><col>", "94": "BLOCKED <str><col>",
                                  "95": "ZONE <unit><col>"}})"));
        btText::reset();
        *battle().spawner.unit_id_counter = 0x1000;
    }
    void TearDown() override {
        // Dropped before the base class tears down, so the next test does not read this table.
        btText::reset();
        RuleFloorFixture::TearDown();
    }
    // show_log_t<3> and show_log_t<4> are separate types, so each needs its own cast. Logs with
    // another argument count are left out of the result.
    static std::vector<std::string> lines(const act::action_t& act) {
        std::vector<std::string> out;
        for (const auto& so : act.suborders) {
            if (const auto* l = dynamic_cast<const act::show_log_t<3>*>(so.get())) out.push_back(l->text.str());
            if (const auto* l = dynamic_cast<const act::show_log_t<4>*>(so.get())) out.push_back(l->text.str());
        }
        return out;
    }
};

TEST_F(ZoneDrain, AZoneGoesOnlyWhereNoOtherObjectLies) {
    auto placed = floor({"#######", "#P...E#", "#######"});
    auto actor = placed.enemies[0];
    const record_copy_t zone = record(35, {{32, kTrap4}});
    {
        // The run ends with this block while the placed object stays in battle().lowers, where the
        // second run meets it.
        execution_t exec(actor, info::skillinf_t{});
        action_ptr action;
        make_action(action, &exec.act, &exec.actor, &exec.ids, &exec.use, zone.view(), {});
        act::subject_t subject;
        subject.level = 2;
        EXPECT_TRUE(action->apply(subject, exec.actor));
        EXPECT_EQ(battle().lowers.objects_in_rect(actor->cell_area()).size(), 1u);
        EXPECT_EQ(lines(exec.act).size(), 1u);
        EXPECT_EQ(lines(exec.act)[0].rfind("ZONE ", 0), 0u);
    }
    {
        // A second zone on the same cells meets the first and names it.
        execution_t exec(actor, info::skillinf_t{});
        action_ptr action;
        make_action(action, &exec.act, &exec.actor, &exec.ids, &exec.use, zone.view(), {});
        act::subject_t subject;
        subject.level = 2;
        // is_hit lives in a separate interface, reached by a cast from the general action pointer.
        EXPECT_FALSE(dynamic_cast<has_is_hit_t*>(action.get())->is_hit(exec.actor));
        // apply must refuse by itself although the subject is marked as hit. The object count
        // below stays at 1, and the log names what is in the way.
        EXPECT_FALSE(action->apply(subject, exec.actor));
        EXPECT_EQ(battle().lowers.objects_in_rect(actor->cell_area()).size(), 1u);
        ASSERT_EQ(lines(exec.act).size(), 1u);
        EXPECT_EQ(lines(exec.act)[0].rfind("BLOCKED ", 0), 0u);
        EXPECT_NE(lines(exec.act)[0].find("[40ff40]"), std::string::npos) << "the colour tag";
    }
}

TEST_F(ZoneDrain, TheStepRequestNeedsATransferWhileNoPartyUnitLives) {
    auto actor = floor({"#####", "#E..#", "#####"}).enemies[0];
    execution_t exec(actor, info::skillinf_t{});
    action_ptr action;
    const record_copy_t request = record(38, {});
    make_action(action, &exec.act, &exec.actor, &exec.ids, &exec.use, request.view(), {});
    act::subject_t plain_subject;
    // apply succeeds even when no request is made, so the return value does not tell whether one
    // was; step_request does.
    EXPECT_TRUE(action->apply(plain_subject, exec.actor));
    EXPECT_EQ(exec.actor.step_request, 0);
    act::subject_t robbed;
    // The mark of a transfer is the one difference from the subject before, so it alone raises the
    // request.
    robbed.item_stolen = 1;
    EXPECT_TRUE(action->apply(robbed, exec.actor));
    EXPECT_EQ(exec.actor.step_request, 1);
}

TEST_F(ZoneDrain, DrainsFloorAtOneAndReportOneTotal) {
    auto placed = floor({"########", "#E.EEE.#", "########"});
    auto actor = placed.enemies[0];
    execution_t exec(actor, info::skillinf_t{});
    action_ptr action;
    // Offset 52 holds the factor 1.0, so the amount gained follows the damage directly.
    const record_copy_t drains = record(42, {{32, 0}, {36, 0x80000000u}, {52, bits(1.0f)}});
    make_action(action, &exec.act, &exec.actor, &exec.ids, &exec.use, drains.view(), {});
    auto* drain = static_cast<absorb_t*>(action.get());

    struct case_t {
        double damage;
        double gained;
    };
    // Fractions are cut, so 2.9 gives 2, but damage above zero gives at least 1, as 0.4 shows. No
    // damage gives nothing and apply returns false. The running total goes 0, 1, 3, 9.
    const case_t cases[] = {{0.0, 0.0}, {0.4, 1.0}, {2.9, 2.0}, {6.0, 6.0}};
    double total = 0.0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Three targets serve four cases, so the last case drains the first target again. The
        // total adds up uses, not distinct targets.
        actor_state_t target(placed.enemies[1 + i % 3]);
        target.damage_taken = cases[i].damage;
        act::subject_t subject;
        subject.level = 2;
        EXPECT_EQ(drain->apply(subject, target), cases[i].gained > 0.0) << cases[i].damage;
        total += cases[i].gained;
        EXPECT_EQ(drain->absorbed, total) << cases[i].damage;
    }
    exec_locals_t locals;
    // The total is logged once, after all targets, and then cleared so that it cannot be counted
    // again.
    drain->after_compute(locals, 2);
    EXPECT_EQ(drain->absorbed, 0.0);
    ASSERT_EQ(lines(exec.act).size(), 1u);
    EXPECT_NE(lines(exec.act)[0].find(" 9"), std::string::npos) << lines(exec.act)[0];
}

TEST_F(ZoneDrain, AHugeDrainLogsTheLargest32BitNumber) {
    // Converting a double outside the int32_t range is undefined in C++, so the limit has to apply
    // before the conversion. NaN compares false with everything and slips past a plain limit, so
    // it needs its own answer, 0.
    EXPECT_EQ(logged_amount(1e12), 2147483647);
    EXPECT_EQ(logged_amount(9.7), 9);
    EXPECT_EQ(logged_amount(std::nan("")), 0);
}

}  // namespace zone_drain_rules_test
