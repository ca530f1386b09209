/*
 * Exercises helpers that rule actions share: weighted unit kind candidates, summon checks, record
 * makers, rain removal and trap messages. The candidate test writes table files, reloads them and
 * sets the dungeon mode and rank before it asks, because the answer depends on both. Several
 * others build units or objects in the fixture's battle, call one helper, and read back what
 * changed in the battle and in the action's suborders or the order list.
 */
#include "more_rules_fixture.h"

#include "battle/rules/rule_action_helpers.h"
#include "battle/floor/lower.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_suborders.h"
#include "battle/floor/valet_walk.h"
#include "data/dropped_tables.h"
#include "data/dungeon_state.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ruletest {
namespace rule_action_helpers_test {

constexpr int32_t kKindValue = 5;
constexpr int32_t kSummonable = 0x01000005;  // its unit record has bit 2 of byte 73

class RuleActionHelpers : public MoreRulesFixture {
protected:
    void SetUp() override {
        MoreRulesFixture::SetUp();
        // The dropped tables and the dungeon state are reached through free functions, not through
        // the fixture, so they are reset both before and after a test to keep one test's rows and
        // mode out of the next.
        data::reload_dropped_tables();
        data::reset_dungeon_state();
    }
    void TearDown() override {
        // The reset comes before the base TearDown, in the reverse order of SetUp.
        data::reload_dropped_tables();
        data::reset_dungeon_state();
        MoreRulesFixture::TearDown();
    }
    // Unit records: id, group (the kind value), type.
    std::string unit_rows() const override {
        std::string rows = MoreRulesFixture::unit_rows();
        // The rows differ in group and type so that the candidate filter has something to reject:
        // 0x10000005 is in group 6 rather than 5, and 0x10000007 has type 5. Neither turns up in
        // an expected list, although their mode flags would let them through.
        const std::pair<const char*, std::pair<int, int>> kinds[] = {
            {"0x01000006", {5, 6}},  {"0x10000001", {5, 6}}, {"0x10000002", {5, 7}},  {"0x10000003", {5, 8}},
            {"0x10000004", {5, 9}},  {"0x10000005", {6, 6}}, {"0x10000007", {5, 5}},  {"0x10000008", {5, 10}},
            {"0x26000009", {5, 11}}};
        for (const auto& [id, gt] : kinds)
            rows += std::string(id) + " " + std::to_string(gt.first) + " " + std::to_string(gt.second) +
                    " 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
        // A valet kind a summon may take: bit 2 of byte 73, the row's last column.
        rows += "0x01000005 5 6 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 4\n";
        return rows;
    }
    void write_tables() {
        // The last column picks the row for a mode and rank: the expected lists take 0x10 for mode
        // 1 at rank 1, 0x20 for mode 1 at ranks 2 and 3, 0x80 for mode 3, and 0x01 for modes 0 and
        // 2. A rate of 50 becomes the weight 0.5.
        const std::string fields = datatest::kDroppedFields;
        // id  floors  step  rate segment (from, to, rate %, rate %)  second segment  mode flags
        data.write("btDroppednormal", datatest::fld_file(fields + R"(
            0x01000006  1 99 1  1 99 70 70  0 0 0 0  0xFF
            0x10000001  1 99 1  1 99 50 50  0 0 0 0  0x10
            0x10000002  1 99 1  1 99 30 30  0 0 0 0  0x20
            0x10000003  1 99 1  1 99 20 20  0 0 0 0  0x80
            0x10000004  1 99 1  1 99 10 10  0 0 0 0  0x01
            0x10000005  1 99 1  1 99 40 40  0 0 0 0  0xB1
            0x10000007  1 99 1  1 99 40 40  0 0 0 0  0xFF
            0x26000009  1 99 1  1 99 40 40  0 0 0 0  0xFF
            0x80000001  1 99 1  1 99 40 40  0 0 0 0  0xFF
        )"));
        // 0x10000001 is listed here at 90 and in the normal table at 50, which shows which table
        // wins when both offer the same kind.
        const std::string mode_rows = fields + R"(
            0x10000001  1 99 1  1 99 90 90  0 0 0 0  0
            0x10000008  1 99 1  1 99 60 60  0 0 0 0  0
        )";
        // The same rows go under four names, so the expected second part of a list does not depend
        // on which of these tables a mode reads.
        for (const char* name : {"btDroppedkaeraz1", "btDroppedkaeraz2", "btDroppedkodoku1", "btDropped"})
            data.write(name, datatest::fld_file(mode_rows));
        // SetUp has already loaded the tables once; without another reload the files just written
        // would not be seen.
        data::reload_dropped_tables();
    }
};

TEST_F(RuleActionHelpers, UnitKindCandidatesByModeAndRank) {
    write_tables();
    using rows_t = std::vector<std::pair<double, int32_t>>;
    struct Case {
        int32_t mode, rank;
        rows_t rows;
    };
    // Rows from the normal table come first, then those of the mode table. In mode 1 at rank 1 the
    // normal row gives 0x10000001 at 0.5, and its second listing at 0.9 is skipped. At rank 2 the
    // normal table gives only 0x10000002, so 0x10000001 enters from the mode table at 0.9.
    const Case cases[] = {
        {1, 1, {{0.5, 0x10000001}, {0.6, 0x10000008}}},
        {1, 2, {{0.3, 0x10000002}, {0.9, 0x10000001}, {0.6, 0x10000008}}},
        {1, 3, {{0.3, 0x10000002}, {0.9, 0x10000001}, {0.6, 0x10000008}}},
        {3, 1, {{0.2, 0x10000003}, {0.9, 0x10000001}, {0.6, 0x10000008}}},
        {3, 2, {{0.2, 0x10000003}, {0.9, 0x10000001}, {0.6, 0x10000008}}},
        {3, 3, {{0.2, 0x10000003}, {0.9, 0x10000001}, {0.6, 0x10000008}}},
        {0, 0, {{0.1, 0x10000004}, {0.9, 0x10000001}, {0.6, 0x10000008}}},
        {2, 1, {{0.1, 0x10000004}, {0.9, 0x10000001}, {0.6, 0x10000008}}},
    };
    for (const Case& c : cases) {
        data::set_dungeon_state(c.mode, c.rank, 0, 0);
        logic::weighted_list_t<int32_t> list;
        // Starting from 1.0 shows that the call adds to the caller's total instead of overwriting
        // it: with weights 0.5 and 0.6 it ends at 2.1, while the list's own total is 1.1.
        double total = 1.0;
        logic::unit_kind_candidates(kKindValue, 5, 0, list, total);
        rows_t got;
        double sum = 0.0;
        for (const auto& row : list.rows) {
            got.emplace_back(row.weight, row.value);
            sum += row.weight;
        }
        // This one must be an ASSERT, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(got.size(), c.rows.size()) << c.mode << "/" << c.rank;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.rows[i].first, 1e-9) << c.mode << "/" << c.rank << " row " << i;
            EXPECT_EQ(got[i].second, c.rows[i].second) << c.mode << "/" << c.rank << " row " << i;
        }
        EXPECT_NEAR(total, 1.0 + sum, 1e-9);
        EXPECT_NEAR(list.total, sum, 1e-9);
    }
}

// write_tables is not called here, so the lookup finds no rows and must leave both the list and
// the running total as they were.
TEST_F(RuleActionHelpers, NoTablesNoCandidates) {
    logic::weighted_list_t<int32_t> list;
    double total = 0.0;
    logic::unit_kind_candidates(kKindValue, 5, 0, list, total);
    EXPECT_TRUE(list.rows.empty());
    EXPECT_EQ(total, 0.0);
}

TEST_F(RuleActionHelpers, TheSummonKeepsAbleUnitsInOrder) {
    auto a = plain(kValetSide, 0, 0), b = plain(kValetSide, 1, 0), c = plain(kValetSide, 2, 0);
    (void)b->set_hp(0.0, false);
    // Two entries have to go: b, whose hit points were set to zero, and the null pointer. That
    // leaves a and c.
    logic::unit_list_t units{a, b, nullptr, c};
    // Whether a plain valet counts as able is asked rather than assumed. It is read before the
    // call, and the expected count is 2 or 0 accordingly.
    const bool a_able = logic::valet_able(*a);
    // The answer is the end of the kept range, so only the entries from begin up to it are looked
    // at.
    const auto end = logic::s_summon_keep_able(units);
    std::vector<std::shared_ptr<unit_t>> kept(units.begin(), end);
    for (const auto& u : kept) EXPECT_TRUE(u && logic::valet_able(*u));
    EXPECT_EQ(kept.size(), a_able ? 2u : 0u);
}

TEST_F(RuleActionHelpers, RecordMakersKeepTheirValues) {
    auto unit = plain(kEnemySide, 1, 1);
    logic::move_record_init_t init;
    init.a = 1;
    init.b = 2;
    init.c = 3;
    init.value = 4;
    init.unit = unit;
    init.flag = true;
    init.from = {1, 1, 2, 2};
    const auto record = logic::make_move_record(init);
    EXPECT_EQ(record->a + record->b + record->c, 6);
    EXPECT_EQ(record->zero, 0);
    // The record refers to its unit weakly, so it has to be locked before it can be compared; the
    // local pointer keeps the unit alive meanwhile.
    EXPECT_EQ(record->unit.lock(), unit);
    EXPECT_EQ(record->flag, 1);
    EXPECT_EQ(record->negated, 0);
    EXPECT_EQ(record->from, (unit::rect_t{1, 1, 2, 2}));

    const std::weak_ptr<unit_t> weak = unit;
    EXPECT_EQ(logic::make_drop_entry(7, weak)->unit.lock(), unit);
    EXPECT_EQ(logic::make_drop_entry_b(8, weak)->value, 8);
}

TEST_F(RuleActionHelpers, TheRainTakesTheUnitsItsCheckLetGo) {
    struct Case {
        const char* name;
        bool as_orders;
        bool checked;  // the check lets every unit go but the second
    };
    const Case cases[] = {{"suborders, checked", false, true},
                          {"orders, checked", true, true},
                          {"suborders, no check", false, false}};
    for (const Case& c : cases) {
        // New units are needed for each case, since those that leave are taken out of the battle
        // and lose their hit points.
        auto a = plain(kEnemySide, 0, 0), b = plain(kEnemySide, 1, 0), d = plain(kValetSide, 2, 0);
        const logic::unit_list_t units{a, nullptr, b, d};
        // An empty function means that there is no check at all, and then every non-null unit
        // leaves.
        const logic::rain_leave_fn leave =
            c.checked ? logic::rain_leave_fn([&](unit::unit_t& u) { return &u != b.get(); }) : logic::rain_leave_fn();
        // Both an action and an order list exist in each case, so the form that was not asked for
        // can be shown to stay empty.
        act::action_t act(&battle());
        act::order_list_t orders;
        if (c.as_orders) logic::rain_unit_leave_b(orders, battle(), units, leave);
        else logic::rain_unit_leave(act, battle(), units, leave);

        // The two forms carry ids differently: one suborder holds a list of ids, while an order
        // names a single unit. Both are flattened into one list for the comparison.
        std::vector<uint32_t> erased;
        for (const auto& so : act.suborders)
            if (const auto* e = dynamic_cast<const act::erase_actors_t*>(so.get()))
                erased.insert(erased.end(), e->ids.begin(), e->ids.end());
        for (const auto& o : orders)
            if (const auto* e = dynamic_cast<const act::del_unit_actor_t*>(o.get())) erased.push_back(e->unit_id);
        // The ids must come in the order of the unit list, with the null entry passed over.
        const std::vector<uint32_t> expected =
            c.checked ? std::vector<uint32_t>{a->id(), d->id()} : std::vector<uint32_t>{a->id(), b->id(), d->id()};
        EXPECT_EQ(erased, expected) << c.name;
        // The choice is crossed on purpose: when orders were asked for, the suborders are counted,
        // and the other way round.
        EXPECT_EQ(c.as_orders ? act.suborders.size() : orders.size(), 0u) << c.name << ": one form only";
        for (const auto& u : {a, b, d}) {
            const bool gone = std::find(expected.begin(), expected.end(), u->id()) != expected.end();
            // A unit that left is missing from the battle's map and has zero hit points. It can
            // still be read here because the local pointers own it too.
            EXPECT_EQ(battle().units.count(static_cast<int32_t>(u->id())) == 0, gone) << c.name;
            EXPECT_EQ(u->hp() == 0.0, gone) << c.name;
        }
    }
}

// Only the first entry decides. The answer is 0 for an empty list, 1 if that entry is summonable,
// and -1 otherwise, even when a summonable one follows.
TEST_F(RuleActionHelpers, TheSummonedValetSkillNeedsASummonableFirstEntry) {
    // 0x10000007's unit record lacks bit 2 of byte 73; 0x10000099 has none.
    const auto entry = [](int32_t id, std::array<uint8_t, 12>& bytes) {
        // The id fills the first four bytes of the entry. The buffers belong to the test body, so
        // the pointer handed over stays valid for as long as the lists are used.
        std::memcpy(bytes.data(), &id, 4);
        data::skill_list_item_t item;
        item.entry = info::skill_entry_t(bytes.data());
        return item;
    };
    std::array<uint8_t, 12> able{}, plain_kind{}, missing{};
    struct Case {
        const char* name;
        data::skill_list_t list;
        int32_t answer;
        int32_t stored;
    };
    std::vector<Case> cases;
    cases.push_back({"an empty list", {}, 0, 0});
    cases.push_back({"a summonable first entry", {entry(kSummonable, able), entry(0x10000007, plain_kind)}, 1, 1});
    cases.push_back({"a first entry of another kind", {entry(0x10000007, plain_kind), entry(kSummonable, able)}, -1, 0});
    cases.push_back({"a first entry without a record", {entry(0x10000099, missing)}, -1, 0});
    // The cases are taken by non-const reference because the store callback writes into the list's
    // entry.
    for (Case& c : cases) {
        int32_t stored = 0;
        EXPECT_EQ(logic::s_summon_valet_skill(c.list, [&](data::skill_list_item_t& e) {
                      ++stored;
                      e.value = 9;
                  }),
                  c.answer)
            << c.name;
        EXPECT_EQ(stored, c.stored) << c.name;
        if (c.stored) {
            EXPECT_EQ(c.list.front().value, 9) << c.name << ": the first entry is the one stored into";
        }
    }
    data::skill_list_t list{entry(kSummonable, able)};
    EXPECT_EQ(logic::s_summon_valet_skill(list, nullptr), 1) << "no store: the answer alone";
}

TEST_F(RuleActionHelpers, ATrapMessageLaysItsObjectAndLogsTheText) {
    auto user = plain(kPlayerSide, 0, 0);
    const auto object = [&](uint32_t id) {
        unit::lower_init_t init;
        init.system = &battle();
        init.id = id;
        init.info = info::find_unitinf(kSmall);
        init.x = 3;
        init.z = 0;
        return std::make_shared<unit::lower_t>(init);
    };
    struct Case {
        // The object and line counts are running totals, since the battle and the action are
        // shared by all cases. The second case adds an object but no line, giving 2 and 1; the
        // third adds a line but no object, giving 2 and 2.
        const char* name;
        bool makes;
        int32_t text;
        size_t objects, lines;
    };
    const Case cases[] = {{"an object and a line", true, 131, 1, 1},
                          {"no text: the object alone", true, 0, 2, 1},
                          {"no object: the line alone", false, 131, 2, 2}};
    act::action_t act(&battle());
    // Holding the first group keeps its address in use, so a later group cannot be given the same
    // address and compare equal by accident.
    std::shared_ptr<void> first_group;
    uint32_t next = 7001;
    for (const Case& c : cases) {
        logic::trap_message_eff(battle().lowers, &act, user.get(), c.text, [&](const std::shared_ptr<void>& group) {
            EXPECT_TRUE(group) << c.name << ": a placement group is handed in";
            if (!first_group) {
                first_group = group;
            } else {
                EXPECT_NE(group, first_group) << c.name << ": a group of its own each time";
            }
            // A null pointer means that nothing was laid; the message must still be logged then.
            return c.makes ? object(next++) : std::shared_ptr<unit::lower_t>();
        });
        EXPECT_EQ(battle().lowers.entries().size(), c.objects) << c.name;
        size_t lines = 0;
        for (const auto& so : act.suborders)
            if (const auto* line = dynamic_cast<const act::show_log_t<5>*>(so.get())) {
                ++lines;
                EXPECT_EQ(line->text.str().substr(0, 4), "AWAY") << c.name;
            }
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    // With a null action and an empty placement callback neither half has anything to work on, so
    // the object count stays at 2.
    logic::trap_message_eff(battle().lowers, nullptr, user.get(), 131, nullptr);
    EXPECT_EQ(battle().lowers.entries().size(), 2u) << "no placement, no act action: nothing";
}

}  // namespace rule_action_helpers_test
}  // namespace ruletest
