// The belongings actions: scattering the bag, throwing off and taking off
// equipment, the sacrifice, and the scatter's NPC verdict.
#include "rule_floor.h"

#include "battle/floor/lower.h"
#include "battle/rules/belongings_rules.h"
#include "battle/rules/floor_state_rules.h"
#include "battle/rules/rule_factory.h"
#include "data/bt_text.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "support/battle_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace belongings_rules_test {

using namespace ruletest;

// Kinds 76 to 78 exist in the tables because unit_rows() adds their rows, and the passive behind
// kHolder comes from the row written in SetUp. An id changed here keeps working as long as those
// rows are built from it, but the passive row spells its id out and must be changed by hand.
inline constexpr int32_t kArmour = 76;
inline constexpr int32_t kRing = 77;
inline constexpr int32_t kFragile = 78;      // of the fragile group, stackable
inline constexpr int32_t kHolder = 0x30000020;  // passive 12: keeps its belongings

// An 88-byte record of `kind` with parameters 0 to 5 (bytes 32 to 52).
record_copy_t params_record(int32_t kind, std::vector<int32_t> params) {
    record_copy_t r;
    auto put = [&](size_t at, int32_t v) { std::memcpy(r.bytes.data() + at, &v, 4); };
    // The record id is derived from the kind, so kind 32 gets 0x22000b20 and two kinds never share
    // an id.
    put(0, 0x22000b00 + kind);
    put(28, kind);
    // A short list is padded with zeros and a longer one is cut to six, so the loop never writes
    // past byte 55. For example {0, 0, 1} puts its 1 at byte 40.
    params.resize(6, 0);
    for (size_t i = 0; i < params.size(); ++i) put(32 + 4 * i, params[i]);
    return r;
}

class Belongings : public RuleFloorFixture {
protected:
    // The texts and passives are written after the base set-up and then marked stale, so lookups
    // made by the tests see these rows and not ones cached earlier. Each text starts with a word
    // of its own, which lets a test tell from the first word which message was logged.
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btText", battletest::document(
                                 R"({"2": {"17": "SACRIFICE <unit> <num>", "96": "PLAYER <unit>", "104": "SCATTER",
                                  "221": "THROWN <item>", "228": "OFF <item>", "246": "BROKE <item>",
                                  "247": "BROKE <item> <num>"}})"));
        btText::reset();
        data.write("btPassive", datatest::fld_file(rule_passives() + "0x30000020 1 0 12 0 0 0 0 0 0 0\n"));
        info::passive_inf_table().request_reload();
        bag().clear();
    }
    // The bag and the text cache are global and outlive the fixture, so they are emptied here to
    // keep one test's items out of the next.
    void TearDown() override {
        bag().clear();
        btText::reset();
        RuleFloorFixture::TearDown();
    }
    std::string unit_rows() const override {
        // The rows are appended to the base rows, so the kinds the base fixture offers, such as
        // kGoods and kWeapon, stay usable beside the three added ones.
        return RuleFloorFixture::unit_rows() + kind_row(kArmour, 8, 0, 0) + kind_row(kRing, 9, 0, 0) +
               std::to_string(kFragile) + " 0x21000061 6 1 0 99 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    }

    static std::vector<data::item_t>& bag() { return data::items_mut().records; }
    // The last argument has two meanings: a stack count for goods, and the info id of the wearer
    // for equipment. Equipment that nobody wears is therefore made with flags 0x11 and owner 0, as
    // in item(kWeapon, 0x11, 0).
    static data::item_t item(int32_t kind, uint32_t flags = 0x10, int32_t count_or_owner = 1) {
        data::item_t i;
        i.id = kind;
        i.info = info::find_unitinf(kind);
        i.flags = flags;
        i.count_or_owner = count_or_owner;
        return i;
    }
    // Worn equipment has bit 0x1 on top of the default 0x10 and the owner's info id in place of a
    // count. The extra bits are or-ed in, so 0x20 gives 0x31, the piece the unequip test expects
    // to stay on.
    static data::item_t worn(int32_t kind, const unit_t& owner, uint32_t extra = 0) {
        return item(kind, 0x11 | extra, owner.info_id());
    }
    // Floor objects of other types, such as traps, fail the cast and are left out. The result is a
    // separate list of shared pointers, so a caller may remove objects from the floor while
    // walking it.
    std::vector<std::shared_ptr<unit::litem_t>> floor_items() {
        std::vector<std::shared_ptr<unit::litem_t>> out;
        for (const auto& entry : battle().lowers.entries())
            if (auto i = std::dynamic_pointer_cast<unit::litem_t>(entry.object)) out.push_back(i);
        return out;
    }
    // Just the log lines of width 4 are collected, in the order they were added; other suborders
    // are passed over. An empty result therefore doesn't prove that the action added no suborders.
    static std::vector<std::string> logged(const act::action_t& act) {
        std::vector<std::string> out;
        for (const auto& so : act.suborders)
            if (const auto* line = dynamic_cast<const act::show_log_t<4>*>(so.get())) out.push_back(line->text.str());
        return out;
    }

    // One apply of the record's action on a hit target.
    template <class Action> bool apply(const std::shared_ptr<unit_t>& actor, const std::shared_ptr<unit_t>& target,
                                       const record_copy_t& record, execution_t& exec, act::subject_t& subject) {
        // The acting unit is the one exec was built with; the actor argument has no effect on the
        // run.
        Action action(&exec.act, &exec.actor, &exec.ids, &exec.use, record.view(), {});
        actor_state_t state(target);
        (void)actor;
        // Actions that have a hit check are asked first, so apply runs after the check as it would
        // on a target already judged. The answer is dropped here, and a test that needs it calls
        // is_hit itself.
        if constexpr (std::is_base_of_v<has_is_hit_t, Action>) (void)action.is_hit(state);
        return action.apply(subject, state);
    }
};

TEST_F(Belongings, ScatterDropsEveryDroppableItemThatFindsACell) {
    auto placed = floor({"#######", "#.....#", "#E.P..#", "#.....#", "#######"});
    auto player = placed.players[0];
    // Three of the four entries may fall: a stack of three, an unworn weapon and a single item.
    // The stack counts as one item on the floor, so the test expects three cells and not five.
    bag() = {item(kGoods, 0x10, 3), item(kWeapon, 0x11, 0), worn(kArmour, *player), item(kGoods, 0x10, 1)};
    execution_t exec(placed.enemies[0], info::skillinf_t{});
    act::subject_t subject(*player);
    subject.level = 2;
    // Parameters 0 and 1 are both zero here, which sets no bound on the count. The test below
    // passes 3 and 5 there and gets a drawn count.
    ASSERT_TRUE(apply<drop_items_t>(placed.enemies[0], player, params_record(32, {0, 0, 1}), exec, subject));
    ASSERT_EQ(bag().size(), 1u);
    EXPECT_EQ(bag()[0].id, kArmour) << "worn equipment stays on";
    EXPECT_EQ(floor_items().size(), 3u);
    std::set<std::pair<int32_t, int32_t>> cells;
    for (const auto& i : floor_items()) cells.insert({i->x, i->z});
    EXPECT_EQ(cells.size(), 3u) << "one item a cell";
    EXPECT_EQ(logged(exec.act), std::vector<std::string>{"SCATTER"});
    ASSERT_NE(exec.act.scatter, nullptr);
    // The scatter record has one entry for each item that left the bag, while the log has a single
    // line for the whole scatter.
    EXPECT_EQ(exec.act.scatter->entries.size(), 3u);
}

TEST_F(Belongings, OnACrowdedFloorItemsWithoutACellStayInTheBag) {
    // The player stands in a pocket one cell wide, walled off from the enemy, so three items
    // compete for a single cell. The two that find none must remain in the bag.
    auto placed = floor({"#############", "#P#########E#", "#############"});
    auto player = placed.players[0];
    bag() = {item(kGoods), item(kWeapon, 0x11, 0), item(kGoods, 0x10, 2)};
    execution_t exec(placed.enemies[0], info::skillinf_t{});
    act::subject_t subject(*player);
    subject.level = 2;
    ASSERT_TRUE(apply<drop_items_t>(placed.enemies[0], player, params_record(32, {0, 0, 1}), exec, subject));
    EXPECT_EQ(floor_items().size(), 1u) << "one cell, one item";
    EXPECT_EQ(bag().size(), 2u) << "the others are kept, not lost";
}

TEST_F(Belongings, DrawnCountStaysWithinTheBounds) {
    auto placed = floor({"#########", "#.......#", "#...P...#", "#.......#", "#E......#", "#########"});
    auto player = placed.players[0];
    std::set<size_t> seen;
    for (int round = 0; round < 24; ++round) {
        // Items of the earlier round are cleared so that each round starts with the same free
        // cells; otherwise a filling floor could push the count below the lower bound.
        for (const auto& i : floor_items()) (void)battle().lowers.remove_object(i->id());
        // Ten items are more than the upper bound of 5, so the size of the bag can't limit the
        // draw.
        bag().assign(10, item(kGoods));
        execution_t exec(placed.enemies[0], info::skillinf_t{});
        act::subject_t subject(*player);
        subject.level = 2;
        ASSERT_TRUE(apply<drop_items_t>(placed.enemies[0], player, params_record(32, {3, 5, 1}), exec, subject));
        const size_t dropped = 10 - bag().size();
        EXPECT_GE(dropped, 3u) << round;
        EXPECT_LE(dropped, 5u) << round;
        seen.insert(dropped);
    }
    // A fixed count would satisfy both bounds in every round, so the rounds must also differ. If
    // 3, 4 and 5 were equally likely, 24 equal draws would have a chance of 1 in 3 to the power
    // 23.
    EXPECT_GT(seen.size(), 1u) << "the count is drawn";
}

TEST_F(Belongings, AHolderDropsNothing) {
    auto placed = floor({"#######", "#E.P..#", "#######"});
    auto player = placed.players[0];
    (void)data::status_data().parsed();  // the player's own passives answer beside its conditions
    grant(*player, kHolder);
    // Parameter 2 decides what the refusal does to the subject's level: with 0 it falls from 2 to
    // 1, with 1 it stays at 2. Either way apply returns false and the bag is untouched.
    for (const int32_t p2 : {0, 1}) {
        bag() = {item(kGoods)};
        execution_t exec(placed.enemies[0], info::skillinf_t{});
        act::subject_t subject(*player);
        subject.level = 2;
        EXPECT_FALSE(apply<drop_items_t>(placed.enemies[0], player, params_record(32, {0, 0, p2}), exec, subject));
        EXPECT_EQ(bag().size(), 1u);
        EXPECT_EQ(subject.level, p2 == 0 ? 1 : 2) << p2;
    }
}

TEST_F(Belongings, FragileItemsBreakOnLanding) {
    configure({{221, 1.0}, {222, 1.0}, {223, 0.0}, {224, 0.0}});
    auto placed = floor({"#######", "#E.P..#", "#######"});
    auto player = placed.players[0];
    bag() = {item(kFragile, 0x10, 3)};
    execution_t exec(placed.enemies[0], info::skillinf_t{});
    act::subject_t subject(*player);
    subject.level = 2;
    ASSERT_TRUE(apply<drop_items_t>(placed.enemies[0], player, params_record(32, {0, 0, 1}), exec, subject));
    ASSERT_EQ(floor_items().size(), 1u);
    // Breaking takes one unit from the stack, 3 to 2, and the rest stays on the floor. The entry
    // has kind 2 for this case, and kind 1 below, where the last unit breaks and nothing remains.
    EXPECT_EQ(floor_items()[0]->item.count_or_owner, 2) << "one unit of the stack broke";
    ASSERT_EQ(exec.act.scatter->entries.size(), 1u);
    EXPECT_EQ(exec.act.scatter->entries[0].kind, 2);
    EXPECT_EQ(exec.act.scatter->entries[0].log_text.str().rfind("BROKE", 0), 0u);

    bag() = {item(kFragile, 0x10, 1)};
    // A new execution gives the second scatter its own entry list, so entries[0] belongs to the
    // single item and not to the stack.
    execution_t single(placed.enemies[0], info::skillinf_t{});
    act::subject_t second(*player);
    second.level = 2;
    ASSERT_TRUE(apply<drop_items_t>(placed.enemies[0], player, params_record(32, {0, 0, 1}), single, second));
    // The one item counted here is the remainder of the first stack, which still lies on the
    // floor; the single item added nothing.
    EXPECT_EQ(floor_items().size(), 1u) << "a single fragile item leaves the floor";
    EXPECT_EQ(single.act.scatter->entries[0].kind, 1);
}

TEST_F(Belongings, ThrowOffTakesTheAskedCategoriesOnly) {
    auto placed = floor({"#######", "#.....#", "#E.P..#", "#.....#", "#######"});
    auto player = placed.players[0];
    bag() = {worn(kWeapon, *player), worn(kArmour, *player), worn(kRing, *player)};
    execution_t exec(placed.enemies[0], info::skillinf_t{});
    exec_locals_t locals;
    // This action works in before_compute on the target list of the locals, not on a subject in
    // apply, so the target has to be placed there first.
    locals.targets.push_back(std::make_unique<actor_state_t>(player));
    // Parameter 0 picks the categories, and 1 covers the weapon but neither the armour nor the
    // ring. Parameter 1 is set to throw the piece away from its wearer, which logs THROWN; with 0
    // in the next test it lands on the wearer's own cell and logs OFF.
    const record_copy_t record = params_record(68, {1, 1, 0});
    drop_equip_t action(&exec.act, &exec.actor, &exec.ids, &exec.use, record.view(), {});
    ASSERT_TRUE(action.before_compute(locals));
    ASSERT_EQ(bag().size(), 2u);
    EXPECT_EQ(bag()[0].id, kArmour);
    EXPECT_EQ(bag()[0].count_or_owner, player->info_id()) << "still worn";
    ASSERT_EQ(floor_items().size(), 1u);
    EXPECT_EQ(floor_items()[0]->item.id, kWeapon);
    // The owner field is cleared when the piece leaves the bag, so the item on the floor no longer
    // names the player.
    EXPECT_EQ(floor_items()[0]->item.count_or_owner, 0) << "worn by nobody on the floor";
    EXPECT_EQ(logged(exec.act).size(), 1u);
    EXPECT_EQ(logged(exec.act)[0].rfind("THROWN", 0), 0u);
}

TEST_F(Belongings, ThrowOffOntoTheOwnCellOrNowhere) {
    auto placed = floor({"#######", "#.....#", "#E.P..#", "#.....#", "#######"});
    auto player = placed.players[0];
    const record_copy_t record = params_record(68, {7, 0, 0});
    for (const bool blocked : {true, false}) {
        std::vector<uint32_t> ids;
        // The ids are gathered before anything is removed, because removing an object while
        // walking entries() would change the container under the loop.
        for (const auto& entry : battle().lowers.entries()) ids.push_back(entry.object->id());
        for (const uint32_t id : ids) (void)battle().lowers.remove_object(id);
        // A trap on the player's own cell leaves the weapon no place to land. before_compute still
        // returns true, but the weapon stays worn and nothing is logged.
        if (blocked) object_at(player->cell_area().x0, player->cell_area().z0, kTrap4);
        bag() = {worn(kWeapon, *player)};
        execution_t exec(placed.enemies[0], info::skillinf_t{});
        exec_locals_t locals;
        locals.targets.push_back(std::make_unique<actor_state_t>(player));
        drop_equip_t action(&exec.act, &exec.actor, &exec.ids, &exec.use, record.view(), {});
        ASSERT_TRUE(action.before_compute(locals));
        if (blocked) {
            EXPECT_EQ(bag().size(), 1u);
            EXPECT_EQ(bag()[0].count_or_owner, player->info_id()) << "no cell: still worn";
            EXPECT_TRUE(exec.act.suborders.empty());
        } else {
            EXPECT_TRUE(bag().empty());
            ASSERT_EQ(floor_items().size(), 1u);
            EXPECT_EQ(floor_items()[0]->x, player->cell_area().x0);
            EXPECT_EQ(floor_items()[0]->z, player->cell_area().z0);
            EXPECT_EQ(logged(exec.act)[0].rfind("OFF", 0), 0u);
        }
    }
}

TEST_F(Belongings, UnequipStoresItsAnswerAndTakesOff) {
    auto placed = floor({"#######", "#E.P..#", "#######"});
    auto player = placed.players[0];
    bag() = {worn(kWeapon, *player), worn(kArmour, *player, 0x20)};
    execution_t exec(placed.enemies[0], info::skillinf_t{});
    // The chance sits in parameter 5 as the bit pattern of a float, so it is bit-cast; a plain
    // conversion of 0.5 to an integer would store 0.
    const record_copy_t record = params_record(70, {3, 0, 0, 0, 0, std::bit_cast<int32_t>(0.5f)});
    unequip_t action(&exec.act, &exec.actor, &exec.ids, &exec.use, record.view(), {});
    actor_state_t state(player);
    const bool first = action.is_hit(state);
    // The first answer may be either one, so the checks below follow it. If each call drew again
    // at 0.5, eight matching answers would come up once in 256 runs.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(action.is_hit(state), first) << "asked again: the stored answer";
    act::subject_t subject(*player);
    subject.level = 2;
    EXPECT_EQ(action.apply(subject, state), first);
    // Taking off clears the owner to 0 and leaves the weapon at its place in the bag, unlike the
    // throw-off, which moves it to the floor.
    EXPECT_EQ(bag()[0].count_or_owner, first ? 0 : player->info_id());
    EXPECT_EQ(bag()[1].count_or_owner, player->info_id()) << "a cursed piece stays on";

    // The chance is 1.0 here, so the refusal can't come from the roll. The category choice of 2
    // leaves the cursed armour as the candidate, and that can't be taken off.
    const record_copy_t sure = params_record(70, {2, 0, 0, 0, 0, std::bit_cast<int32_t>(1.0f)});
    unequip_t cursed_only(&exec.act, &exec.actor, &exec.ids, &exec.use, sure.view(), {});
    EXPECT_FALSE(cursed_only.is_hit(state)) << "nothing that may be taken off";
}

TEST_F(Belongings, SacrificeAtExactlyOneHp) {
    auto placed = floor({"#######", "#E.P..#", "#######"});
    auto player = placed.players[0];
    player->hp_value = 1.0;
    data::set_ivalue(25, 0);
    execution_t exec(placed.enemies[0], info::skillinf_t{});
    act::subject_t subject(*player);
    subject.level = 2;
    ASSERT_TRUE(apply<sacrifice_t>(placed.enemies[0], player, params_record(34, {}), exec, subject));
    // The target is left at the next double above 1, even when it started at exactly 1.0. The
    // reported change is then the smallest normal negative double, so it stays below zero although
    // no hit points were lost.
    EXPECT_EQ(player->hp(), 1.0000000000000002);
    ASSERT_NE(subject.hp, nullptr);
    EXPECT_EQ(subject.hp->change, -2.2250738585072014e-308);
    EXPECT_EQ(battle().field_state.general8, -1);
    EXPECT_EQ(data::ivalue(25), 1);
    const std::vector<std::string> lines = logged(exec.act);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("SACRIFICE", 0), 0u);
    EXPECT_NE(lines[0].find(" 1"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("PLAYER", 0), 0u);

    auto enemy = placed.enemies[0];
    enemy->hp_value = 9.0;
    act::subject_t other(*enemy);
    other.level = 2;
    ASSERT_TRUE(apply<sacrifice_t>(player, enemy, params_record(34, {}), exec, other));
    EXPECT_EQ(enemy->hp(), 1.0000000000000002);
    // From 9.0 the difference to 1.0000000000000002 rounds to 8, so the change is the ordinary
    // loss and not the tiny value of the first case.
    EXPECT_DOUBLE_EQ(other.hp->change, -(9.0 - 1.0000000000000002));
}

TEST_F(Belongings, ScatterVerdict) {
    auto placed = floor({"#######", "#E.P..#", "#######"});
    auto player = placed.players[0];
    const record_copy_t record = params_record(32, {});
    bag() = {worn(kWeapon, *player)};
    // Verdict 2 turns the action down and 0 lets it through. A worn weapon doesn't count as
    // droppable, so the bag needs one unworn item before the verdict changes.
    EXPECT_EQ(fitness_drop_items(*placed.enemies[0], *player, record.view(), 0), 2) << "nothing droppable";
    bag().push_back(item(kGoods));
    EXPECT_EQ(fitness_drop_items(*placed.enemies[0], *player, record.view(), 0), 0);
    EXPECT_EQ(fitness_drop_items(*player, *placed.enemies[0], record.view(), 0), 2) << "only the player loses belongings";
}

}  // namespace belongings_rules_test
