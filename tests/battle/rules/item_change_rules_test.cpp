/*
 * Runs the rules that refine, curse, convert or burn items and those that throw bombs onto the
 * floor. Most tests fill the bag, build a record by field offset, run before_compute, and then
 * read the effect back from the bag or the units, from the log and pop suborders of the act, and
 * from the generator states. The bag, the battle's units and the dungeon's generators are shared,
 * so tests that repeat a throw clear or restore them in between. Expected draws are predicted by
 * stepping a copy of a generator taken before the run.
 */
#include "more_rules_fixture.h"

#include "battle/exec/npc_helpers.h"
#include "battle/floor/enemy_unit.h"
#include "battle/rules/item_change_rules.h"
#include "data/item.h"
#include "data/item_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace ruletest {
namespace item_change_rules_test {

constexpr int32_t kBurnable = 0x2000062;   // group 0x21000062
constexpr int32_t kBurnable2 = 0x2000063;  // group 0x21000062
constexpr int32_t kSweetA = 0x2000070;     // byte 74 bit 1
constexpr int32_t kSweetB = 0x2000071;     // byte 74 bit 1
constexpr int32_t kBomb = 95;              // a one-cell unit, byte 70 bit 1

// The digits are room cells, forty in all: x runs from 1 to 10 and z from 1 to 4. Cells drawn as
// dots, as in a later test, belong to no room.
const testsupport::ascii_rows kRoom = {
    "############",
    "#0000000000#",
    "#0000000000#",
    "#0000000000#",
    "#0000000000#",
    "############",
};

class ItemChangeRules : public MoreRulesFloorFixture {
protected:
    void SetUp() override {
        MoreRulesFloorFixture::SetUp();
        // The unit table again with byte 74, which the sweets read.
        std::string layout = datatest::kUnitFields;
        // One of the two padding bytes becomes the new column g and the other stays, so the record
        // keeps its size and the other offsets do not move.
        layout.replace(layout.find(":pad[2]\n"), 8, "g:u8 :pad[1]\n");
        std::string rows;
        const std::string base = unit_rows();
        // Each non-empty row gets a trailing 0 for the new column, since a row must have as many
        // values as the layout has fields. The rows come from the override below, so the burnables
        // and the bomb are among them.
        for (size_t at = 0, end; (end = base.find('\n', at)) != std::string::npos; at = end + 1)
            if (end > at) rows += base.substr(at, end - at) + " 0\n";
        rows += "0x2000070 0x21000070 6 1 0 99 1 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0 0x02\n"
                "0x2000071 0x21000070 6 1 0 99 1 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0 0x02\n";
        data.write("btUnit", datatest::fld_file(layout + rows));
        // The reload has to follow the write, so that lookups by id see the new rows.
        info::unit_table().request_reload();
        // The fixture's units and the system's new units draw ids from two
        // counters: keep them apart.
        *battle().spawner.unit_id_counter = 0x10000;
        data.write("btText", battletest::document(R"({"2": {"99": "REFINED <num>", "81": "CURSED", "100": "EXTRA",
            "101": "APPENDED", "248": "SWEET", "249": "SWEETENED", "86": "BURNT <num>", "157": "BOMBS"}})"));
        btText::reset();
    }
    std::string unit_rows() const override {
        return MoreRulesFloorFixture::unit_rows() +
               "0x2000062 0x21000062 6 1 0 99 1 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n"
               "0x2000063 0x21000062 6 1 0 99 1 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n" +
               kind_row(kBomb, 1, 0, 10, 0, 0, 0x02);
    }
    // Mode 2 makes an identified item and mode 1 an unknown one. The returned reference points
    // into the bag's vector, and a later add may reallocate it, so tests keep only the reference
    // from their last add.
    static data::item_t& add(int32_t id, int32_t count, int mode = 2) {
        data::item_t item(info::find_unitinf(id), mode);
        item.count_or_owner = count;
        return data::items_mut().records.emplace_back(item);
    }
    // With flag 0x01 set the item counts as worn, and count_or_owner then names the wearer's kind
    // instead of a quantity.
    static data::item_t& weapon(int32_t wearer, int32_t level) {
        data::item_t& item = add(kWeapon, wearer);
        item.flags |= 0x01;
        item.set_level_int(level);
        return item;
    }
    static std::vector<data::item_t>& bag() { return data::items_mut().records; }
    // The locals start without targets and are gone when the call returns, so only effects on the
    // run, the bag or the dungeon can be checked. A test that needs targets builds its own locals.
    template <class A> bool before(execution_t& run, const record_t& record) {
        exec_locals_t locals;
        return action_of<A>(run, record)->before_compute(locals);
    }
    // The log lines of form 6 and the burn pops of the act action.
    static std::vector<std::string> late_lines(const act::action_t& act) {
        std::vector<std::string> out;
        for (const auto& so : act.suborders)
            if (const auto* l = dynamic_cast<const act::show_log_t<6>*>(so.get())) out.push_back(l->text.str());
        return out;
    }
    // The four values are the unit id, its x and z cell, and the id of the burnt item. N separates
    // burns from the user's bag (3) from burns on hit targets (6).
    template <int N> static std::vector<std::array<int32_t, 4>> pops(const act::action_t& act) {
        std::vector<std::array<int32_t, 4>> out;
        for (const auto& so : act.suborders)
            if (const auto* p = dynamic_cast<const act::burn_item_t<N>*>(so.get()))
                out.push_back({p->values[0], p->values[1], p->values[2], p->values[3]});
        return out;
    }
    // Adds up every stack with this id, so it does not matter which stack lost a unit. It suits
    // only items nobody wears, as a worn one stores its wearer in the same field.
    static int32_t count_of(int32_t id) {
        int32_t n = 0;
        for (const data::item_t& item : data::items().value.records)
            if (item.id == id) n += item.count_or_owner;
        return n;
    }
    std::vector<std::shared_ptr<unit_t>> bombs() {
        std::vector<std::shared_ptr<unit_t>> out;
        for (const auto& [id, unit] : battle().units)
            if (unit && unit->info_id() == kBomb) out.push_back(unit);
        return out;
    }
    // Offset 32 holds the bomb's kind, 36 and 40 the bounds of the count, 44 the usage cap and 48
    // the nearest distance.
    static record_t bomb_record(int32_t least, int32_t most, int32_t nearest = 1) {
        return record_t(45).put(32, kBomb).put(36, least).put(40, most).put(44, 1).put(48, nearest);
    }
};

// ---- refine_t and append_t -----------------------------------------------------------

TEST_F(ItemChangeRules, RefiningStopsAtTheCap) {
    auto user = plain(kPlayerSide);  // kind kSmall
    weapon(kOther, 10);
    const data::item_t& mine = weapon(kSmall, 97);
    execution_t run(user, skill(kMainSkill));
    // Offset 32 is the gain and 36 the item type, 7 for weapons. From 97 a gain of 5 would reach
    // 102, so the level stops at 99 and the log names the 2 levels really gained.
    const record_t refine = record_t(14).put(32, 5).put(36, 7);
    EXPECT_TRUE(before<refine_t>(run, refine));
    EXPECT_EQ(mine.level_int(), 99);
    EXPECT_EQ(bag().front().level_int(), 10) << "another's weapon";
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"REFINED 2"});

    // At the cap the rule still succeeds but logs nothing.
    execution_t again(user, skill(kMainSkill));
    EXPECT_TRUE(before<refine_t>(again, refine));
    EXPECT_EQ(mine.level_int(), 99);
    EXPECT_TRUE(lines(again.act).empty());

    // Setting 10 raises the cap to 120, and the same weapon now takes the full gain: 99 + 5 = 104.
    configure({{10, 120}});
    execution_t higher(user, skill(kMainSkill));
    EXPECT_TRUE(before<refine_t>(higher, refine));
    EXPECT_EQ(mine.level_int(), 104);

    // Type 8 finds no worn piece, and this fails, unlike a weapon that is merely at its cap.
    execution_t armour(user, skill(kMainSkill));
    EXPECT_FALSE(before<refine_t>(armour, record_t(14).put(32, 5).put(36, 8)));
}

TEST_F(ItemChangeRules, AppendingNeedsItsSwitchAndLogsByValue) {
    auto user = plain(kPlayerSide);
    const data::item_t& mine = weapon(kSmall, 0);
    // Offset 36 is the switch. At 0 the rule reports success and leaves the weapon alone; at 1 the
    // value 41 in offset 32 curses it and picks the matching log line.
    execution_t off(user, skill(kMainSkill));
    EXPECT_TRUE(before<append_t>(off, record_t(15).put(32, 41).put(36, 0)));
    EXPECT_FALSE(mine.is_cursed());

    execution_t run(user, skill(kMainSkill));
    EXPECT_TRUE(before<append_t>(run, record_t(15).put(32, 41).put(36, 1)));
    EXPECT_TRUE(mine.is_cursed());
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"CURSED"});
}

// ---- sweets_t ------------------------------------------------------------------------

TEST_F(ItemChangeRules, SweetsFallBackToTheFirstKnownStackOfTheChosenId) {
    auto user = plain(kPlayerSide);
    add(kGoods, 1, 1);  // unknown
    add(kGoods, 3, 2);  // known
    add(kBurnable, 1);
    execution_t run(user, skill(kMainSkill));
    run.use.chosen_item_id = kGoods;
    // Index 2 holds kBurnable, which does not match the chosen id, so the index is dropped and the
    // bag searched by id. Index 0 is unknown and passed over, which leaves the stack of 3 at index
    // 1.
    run.use.chosen_item_index = 2;  // points at another id
    auto expected = dungeon().sweets;
    // One step of the generator picks the sweet by parity, an even value giving kSweetA. Stepping
    // the copy here also yields the state the dungeon must have afterwards.
    const int32_t sweet = expected.next() % 2 == 0 ? kSweetA : kSweetB;
    EXPECT_TRUE(before<sweets_t>(run, record_t(78)));
    EXPECT_EQ(dungeon().sweets, expected) << "one step";
    ASSERT_EQ(bag().size(), 3u);
    EXPECT_EQ(bag()[0].id, kGoods);
    EXPECT_TRUE(bag()[0].is_identified()) << "the old kind becomes known";
    // The stack is converted in place: same position, same count of 3, new id.
    EXPECT_EQ(bag()[1].id, sweet);
    EXPECT_EQ(bag()[1].count_or_owner, 3);
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"SWEETENED"});
    EXPECT_TRUE(run.ids.count(kGoods) && run.ids.count(sweet));

    execution_t none(user, skill(kMainSkill));
    // With no chosen item the rule fails before drawing, so the generator stays where the first
    // run left it.
    none.use.chosen_item_id = 0;
    EXPECT_FALSE(before<sweets_t>(none, record_t(78)));
    EXPECT_EQ(dungeon().sweets, expected);
}

// ---- cremation_t ---------------------------------------------------------------------

TEST_F(ItemChangeRules, BurnCountDrawsOnlyBetweenZeroAndOne) {
    struct Case {
        int32_t from_user;
        float p, second, third;
        int32_t count, draws;
    };
    const float nan = std::nanf("");
    // From the user only p counts, giving 1 or 0. For targets, with p at 1, a second chance of 1
    // gives 2, a third of 1 gives 3, and NaN in both leaves 1. A count of -1 marks a drawn result,
    // where only the generator is checked.
    const Case cases[] = {
        {1, 1.0f, nan, nan, 1, 0}, {1, 0.0f, nan, nan, 0, 0},  {1, -2.0f, nan, nan, 0, 0},
        {1, 0.5f, nan, nan, -1, 1}, {0, 1.0f, 1.0f, 0.0f, 2, 0}, {0, 1.0f, 0.0f, 1.0f, 3, 0},
        {0, 1.0f, nan, nan, 1, 0},  {0, 1.0f, 0.5f, 0.5f, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p << " " << c.second << " " << c.third);
        const record_t r = record_t(18).put(32, c.from_user).real(52, c.p).real(56, c.second).real(60, c.third);
        rng32_t g(12345u), expected(12345u);
        const int32_t n = burn_count(g, r.view());
        if (c.count >= 0) {
            EXPECT_EQ(n, c.count);
        }
        // Each draw takes two steps of the 32-bit generator. The 0.5 and 0.5 case expects a single
        // draw, so the second and third chances share it.
        for (int i = 0; i < 2 * c.draws; ++i) (void)expected.next();
        EXPECT_EQ(g, expected);
    }
}

TEST_F(ItemChangeRules, TheItemInUseIsNeverBurntAway) {
    auto user = plain(kPlayerSide);
    add(kBurnable, 1);
    execution_t run(user, skill(kMainSkill));
    // The only burnable unit is the item being used. Even a certain burn then finds nothing to
    // take, and the rule succeeds silently.
    run.use.item_id = kBurnable;
    run.use.item_index = 0;
    EXPECT_TRUE(before<cremation_t>(run, record_t(18).put(32, 1).real(52, 1.0f)));
    EXPECT_EQ(count_of(kBurnable), 1);
    EXPECT_TRUE(lines(run.act).empty());
}

TEST_F(ItemChangeRules, ASureBurnFromTheUserTakesOneUnitWithoutACountDraw) {
    auto user = plain(kPlayerSide, 3, 4);
    add(kGoods, 5);
    add(kBurnable, 3);
    add(kBurnable2, 2);
    const auto state = dungeon().burn;
    execution_t run(user, skill(kMainSkill));
    EXPECT_TRUE(before<cremation_t>(run, record_t(18).put(32, 1).real(52, 1.0f).real(56, 1.0f)));
    // Either burnable may be hit, so the sum is checked: 3 + 2 - 1 = 4. The second chance of 1.0
    // adds nothing, because offset 32 is 1.
    EXPECT_EQ(count_of(kBurnable) + count_of(kBurnable2), 4);
    EXPECT_EQ(count_of(kGoods), 5);
    auto stepped = state;
    (void)stepped.next();
    EXPECT_EQ(dungeon().burn, stepped) << "the stored state moves one step";
    // The pick is the one draw of the copy: weight 5 over 3 + 2, ids ascending.
    auto copy = state;
    // The draw is scaled to the total weight of 5: 0.5 gives 2.5, inside the first 3 units, and
    // picks kBurnable, while 0.7 gives 3.5 and picks kBurnable2.
    const int32_t burnt = canonical32(copy) * 5.0 <= 3.0 ? kBurnable : kBurnable2;
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"BURNT 1"});
    EXPECT_EQ(pops<3>(run.act), (std::vector<std::array<int32_t, 4>>{{static_cast<int32_t>(user->id()), 3, 4, burnt}}));
}

TEST_F(ItemChangeRules, HitEnemiesLoseWholeStacks) {
    auto user = plain(kPlayerSide);
    auto enemy = make_enemy();
    data::item_t carried(info::find_unitinf(kBurnable), 2);
    carried.count_or_owner = 4;
    enemy->carry_item(carried);
    data::item_t other(info::find_unitinf(kGoods), 2);
    enemy->carry_item(other);
    execution_t run(user, skill(kMainSkill));
    exec_locals_t locals;
    // Targets reach before_compute through the locals, so this test fills them by hand.
    locals.targets.push_back(std::make_unique<actor_state_t>(enemy));
    auto action = action_of<cremation_t>(run, record_t(18).put(32, 0).real(52, 1.0f).real(56, 0.0f).real(60, 0.0f));
    EXPECT_TRUE(action->before_compute(locals));
    EXPECT_FALSE(enemy->any_carried_item([](const data::item_t& i) { return i.id == kBurnable; }));
    EXPECT_TRUE(enemy->any_carried_item([](const data::item_t& i) { return i.id == kGoods; }));
    // The 1 counts stacks, not units: all 4 units carried by the enemy are gone. Target burns log
    // through form 6, not with the ordinary lines.
    EXPECT_EQ(late_lines(run.act), std::vector<std::string>{"BURNT 1"});
    ASSERT_EQ(pops<6>(run.act).size(), 1u);
    EXPECT_EQ(pops<6>(run.act)[0][3], kBurnable);
}

// ---- take_bomb_t ---------------------------------------------------------------------

TEST_F(ItemChangeRules, BombCountsFollowTheirBounds) {
    struct Case {
        int32_t least, most;
        size_t thrown;
    };
    // An upper bound below the lower one wins, so 5..3 throws 3, and 0..0 still throws one bomb.
    const Case cases[] = {{2, 2, 2}, {5, 3, 3}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.least << ".." << c.most);
        // Bombs from the previous case would otherwise be counted again and occupy cells.
        battle().units.clear();
        floor(kRoom);
        auto thrower = plain(kEnemySide, 1, 1);
        execution_t run(thrower, skill(kMainSkill));
        EXPECT_TRUE(before<take_bomb_t>(run, bomb_record(c.least, c.most)));
        const auto thrown = bombs();
        EXPECT_EQ(thrown.size(), c.thrown);
        ASSERT_TRUE(run.act.scatter);
        EXPECT_EQ(run.act.scatter->entries.size(), c.thrown);
        EXPECT_EQ(lines(run.act), std::vector<std::string>{"BOMBS"});
        for (const auto& bomb : thrown) EXPECT_TRUE(bomb->ai().summoned);
        // Every bomb on a room cell of its own.
        std::set<std::pair<int32_t, int32_t>> cells{{1, 1}};
        for (const auto& bomb : thrown) {
            const auto a = bomb->cell_area();
            // The set starts with the thrower's cell, so the insert fails for a bomb placed on it
            // as well as for two bombs sharing a cell.
            EXPECT_TRUE(cells.insert({a.x0, a.z0}).second);
            EXPECT_TRUE(a.x0 >= 1 && a.x0 <= 10 && a.z0 >= 1 && a.z0 <= 4);
        }
    }
}

TEST_F(ItemChangeRules, NearCellsCountAtTheNearestDistance) {
    floor(kRoom);
    auto thrower = plain(kEnemySide, 1, 1);
    const bomb_cells_t cells = bomb_cells(battle(), thrower->cell_area(), 3);
    ASSERT_FALSE(cells.buckets.empty());
    // The buckets are ordered by distance, and cells nearer than the minimum of 3 are moved into
    // the first one. Cell (4, 4) is at distance 3 from (1, 1), so diagonal steps count as one.
    EXPECT_EQ(cells.buckets.begin()->first, 3);
    const auto& nearest = cells.buckets.begin()->second;
    EXPECT_NE(std::find(nearest.begin(), nearest.end(), cell_t{2, 2}), nearest.end()) << "distance 1 counts as 3";
    EXPECT_NE(std::find(nearest.begin(), nearest.end(), cell_t{4, 4}), nearest.end());
    EXPECT_EQ(std::find(nearest.begin(), nearest.end(), cell_t{1, 1}), nearest.end()) << "the thrower's cell";
    // Blocked cells are ordered by row first: (5, 1) comes before (1, 2).
    EXPECT_TRUE(std::is_sorted(cells.blocked.begin(), cells.blocked.end(),
                               [](cell_t a, cell_t b) { return std::pair(a.y, a.x) < std::pair(b.y, b.x); }));
}

TEST_F(ItemChangeRules, AThrowOfMoreBombsThanCellsEnds) {
    floor(kRoom);
    auto thrower = plain(kEnemySide, 1, 1);
    execution_t run(thrower, skill(kMainSkill));
    // A request for 500 must end once no cell can be found. The room has 40 cells and the thrower
    // stands on one, so there can be at most 39 bombs.
    EXPECT_TRUE(before<take_bomb_t>(run, bomb_record(500, 500)));
    EXPECT_GE(bombs().size(), 4u);
    EXPECT_LT(bombs().size(), 40u);

    // A floor without room cells throws nothing and says nothing.
    battle().units.clear();
    floor({"#####", "#...#", "#####"});
    auto lone = plain(kEnemySide, 1, 1);
    execution_t none(lone, skill(kMainSkill));
    EXPECT_TRUE(before<take_bomb_t>(none, bomb_record(2, 2)));
    EXPECT_TRUE(bombs().empty());
    EXPECT_TRUE(lines(none.act).empty());

    // An unknown bomb kind makes the rule fail, whereas a floor without room cells counts as
    // success.
    execution_t unknown(lone, skill(kMainSkill));
    EXPECT_FALSE(before<take_bomb_t>(unknown, record_t(45).put(32, 0x12345)));
}

TEST_F(ItemChangeRules, TheSameStatesThrowTheSameBombs) {
    floor(kRoom);
    auto thrower = plain(kEnemySide, 1, 1);
    const auto dungeon_state = dungeon().placement;
    const auto floor_state = battle().generators.placement;
    // Reports the cells hit and the dungeon state after the throw, then removes the bombs so that
    // the next throw meets the same floor. Erasing inside the loop is possible because bombs()
    // returns its own vector, not a view of the unit map.
    const auto throw_once = [&] {
        execution_t run(thrower, skill(kMainSkill));
        EXPECT_TRUE(before<take_bomb_t>(run, bomb_record(2, 4)));
        std::set<std::pair<int32_t, int32_t>> cells;
        for (const auto& bomb : bombs()) {
            cells.insert({bomb->cell_area().x0, bomb->cell_area().z0});
            battle().units.erase(static_cast<int32_t>(bomb->id()));
        }
        return std::make_pair(cells, dungeon().placement);
    };
    const auto first = throw_once();
    // Both generators feed the throw, so both are put back before it is repeated.
    dungeon().placement = dungeon_state;
    battle().generators.placement = floor_state;
    const auto second = throw_once();
    EXPECT_EQ(first, second);
    auto stepped = dungeon_state;
    (void)stepped.next();
    // A throw moves the dungeon's stored state by one step, however many bombs between 2 and 4 it
    // produces.
    EXPECT_EQ(first.second, stepped);
}

TEST_F(ItemChangeRules, NpcsThrowWhileFewBombsStand) {
    floor(kRoom);
    auto thrower = plain(kEnemySide, 1, 1);
    const record_t r = bomb_record(2, 2);  // usage cap 1
    EXPECT_EQ(take_bomb_usable(*thrower, r.view()), 0);
    EXPECT_EQ(fitness_verdict(*thrower, *thrower, r.view(), 0), 0);
    execution_t run(thrower, skill(kMainSkill));
    EXPECT_TRUE(before<take_bomb_t>(run, r));
    // The verdict is 0 while the rule may be used. Two standing bombs exceed the cap of 1 and turn
    // it into 2.
    EXPECT_EQ(take_bomb_usable(*thrower, r.view()), 2);
}

}  // namespace item_change_rules_test
}  // namespace ruletest
