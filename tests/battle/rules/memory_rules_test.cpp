// The forgetting actions: an NPC's cell memory, the party's map of the floor
// and the identity of the party's items.
#include "rule_floor.h"

#include "battle/exec/controller_rules.h"
#include "battle/system/system_floor.h"
#include "battle/floor/enemy_unit.h"
#include "battle/rules/memory_rules.h"
#include "battle/rules/rule_factory.h"
#include "data/bt_text.h"
#include "data/item_list.h"
#include "support/battle_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <typeinfo>
#include <utility>
#include <vector>

namespace memory_rules_test {

using namespace ruletest;
using ROGUE::CRogueMap;

inline constexpr int32_t kKnownTrap = 92;     // a trap kind the party knows (byte 71 bit 0)
inline constexpr int32_t kSureGoods = 73;     // goods whose kind is always known (byte 68 bit 0)

// A 28-byte skill record of kind `kind` with the three parameters at 32, 36, 40.
record_copy_t record_of(int32_t kind, int32_t p32 = 0, int32_t p36 = INT32_MIN, int32_t p40 = 0) {
    // Only the four words written below are set here; a test that needs another field has to
    // extend put's calls.
    record_copy_t r;
    // Stores a value low byte first at a byte offset. The id for kind 29 is 0x2200091D and lands
    // as 1D 09 00 22. The cast to unsigned keeps the shifts well defined for negative parameters
    // such as -1.
    auto put = [&](size_t at, int32_t v) {
        for (size_t i = 0; i < 4; ++i) r.bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    };
    put(0, 0x22000900 + kind);
    put(28, kind);
    put(32, p32);
    put(36, p36);
    put(40, p40);
    return r;
}

// Fixture for the actions of kinds 25, 27 and 29. The item list and the text table are global, so
// both are cleared on the way in and again on the way out; otherwise items from one test would
// count as candidates in the next.
class MemoryRules : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The table is written before btText is reset, and the tests then expect exactly these
        // three strings in the log.
        data.write("btText", battletest::document(R"({"2": {"103": "FORGOT ITEMS", "112": "FORGOT MAP", "113": "MAP GONE"}})"));
        btText::reset();
        data::items_mut().records.clear();
    }
    void TearDown() override {
        data::items_mut().records.clear();
        btText::reset();
        RuleFloorFixture::TearDown();
    }
    // Adds two kinds to the rows of the base fixture. Argument a fills byte 68 and f fills byte
    // 71, so the trap row carries the "known" bit at 71 and the goods row carries it at 68.
    std::string unit_rows() const override {
        // id, type, growth, hp, flag bytes 68 to 73.
        auto row = [](int32_t id, int32_t type, int a, int f) {
            return std::to_string(id) + " 0 " + std::to_string(type) + " 1 0 1 0 0 0 0 1 2 3 4 0 0 " + std::to_string(a) +
                   " 0 0 " + std::to_string(f) + " 0 0\n";
        };
        return RuleFloorFixture::unit_rows() + row(kKnownTrap, 5, 0, 1) + row(kSureGoods, 6, 1, 0);
    }

    // Builds an item whose info comes from the loaded unit rows, so a kind must have a row before
    // it is used here. For worn equipment the last argument is the id of the wearer.
    static data::item_t item(int32_t kind, uint32_t flags, int32_t owner = 0) {
        data::item_t i;
        i.id = kind;
        i.info = info::find_unitinf(kind);
        i.flags = flags;
        i.count_or_owner = owner;
        return i;
    }
    // Returns the global list itself, so assigning to bag() replaces what the actions under test
    // work on.
    static std::vector<data::item_t>& bag() { return data::items_mut().records; }
    static int identified_count() {
        return static_cast<int>(std::count_if(bag().begin(), bag().end(), [](const data::item_t& i) { return i.is_identified(); }));
    }
    // The texts the act action logged, in order.
    static std::vector<std::string> logged(const act::action_t& act) {
        // Suborders of other types, and log lines of another width than 4, are skipped, so a test
        // that compares the whole vector says nothing about them.
        std::vector<std::string> out;
        for (const auto& so : act.suborders)
            if (const auto* line = dynamic_cast<const act::show_log_t<4>*>(so.get())) out.push_back(line->text.str());
        return out;
    }
    template <class T> static std::vector<const T*> suborders_of(const act::action_t& act) {
        std::vector<const T*> out;
        for (const auto& so : act.suborders)
            if (const auto* s = dynamic_cast<const T*>(so.get())) out.push_back(s);
        return out;
    }
    // The caller supplies the array, so the bytes behind the pointer given to difficultyinf_t last
    // beyond this call. Everything but the flag byte at 192 is zeroed.
    void set_difficulty_flags(std::array<uint8_t, info::difficultyinf_t::size>& bytes, uint8_t flags) {
        bytes.fill(0);
        bytes[192] = flags;
        battle().difficulty = info::difficultyinf_t(bytes.data());
    }
};

// ---- forget_item_t ------------------------------------------------------------

TEST_F(MemoryRules, FewCandidatesForgetEveryForgettableItem) {
    auto player = floor({"#####", "#P..#", "#####"}).players[0];
    // Bit 0x10 marks an identified item and 0x08 an unidentified one; forgetting trades the first
    // for the second and leaves bit 0 alone, so 0x11 becomes 0x09. The third and fifth items
    // differ only in their owner, which is what shields the fifth.
    bag() = {item(kGoods, 0x10), item(kGoods, 0x08), item(kWeapon, 0x11), item(kSureGoods, 0x10),
             item(kWeapon, 0x11, static_cast<int32_t>(player->id()))};
    execution_t run(player, info::skillinf_t{});
    // The record asks for one item, yet both the first and the third lose their identity: with so
    // few candidates the number is not applied.
    const record_copy_t record = record_of(29, 1);
    forget_item_t action(&run.act, &run.actor, &run.ids, &run.use, record.view(), {});
    act::subject_t subject(*player);
    // Level 2 stands for a hit. The tests that expect a refusal for a miss use level 1.
    subject.level = 2;
    actor_state_t target(player);
    ASSERT_TRUE(action.apply(subject, target));
    EXPECT_EQ(bag()[0].flags, 0x08u);
    EXPECT_EQ(bag()[1].flags, 0x08u) << "already unidentified: stays so";
    EXPECT_EQ(bag()[2].flags, 0x09u);
    EXPECT_EQ(bag()[3].flags, 0x10u) << "its kind is never forgotten";
    EXPECT_EQ(bag()[4].flags, 0x11u) << "worn equipment is never forgotten";
    EXPECT_EQ(logged(run.act), std::vector<std::string>{"FORGOT ITEMS"});
}

TEST_F(MemoryRules, ManyCandidatesForgetTheAskedNumber) {
    auto player = floor({"#####", "#P..#", "#####"}).players[0];
    struct Case { int32_t n; int forgotten; };
    // Each case has ten candidates. A count of -1 takes 5 of them, 20 is capped at the 10 that
    // exist, and 0 takes none although apply still reports success.
    const Case cases[] = {{-1, 5}, {20, 10}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        // The bag is refilled for each case because apply changes the items in place.
        bag().assign(10, item(kGoods, 0x10));
        // This item is identified but not forgettable. It goes last so that bag().back() can find
        // it after the action has run.
        bag().push_back(item(kSureGoods, 0x10));
        execution_t run(player, info::skillinf_t{});
        const record_copy_t record = record_of(29, c.n);
        forget_item_t action(&run.act, &run.actor, &run.ids, &run.use, record.view(), {});
        act::subject_t subject(*player);
        subject.level = 2;
        actor_state_t target(player);
        ASSERT_TRUE(action.apply(subject, target)) << c.n;
        // Eleven items start out identified, so a count of 3 leaves 8, and 20 leaves just the sure
        // one. The check is on the number and not on which items were picked.
        EXPECT_EQ(identified_count(), 11 - c.forgotten) << "byte 32 = " << c.n;
        EXPECT_TRUE(bag().back().is_identified());
    }
}

TEST_F(MemoryRules, ForgetItemNeedsAHitOnALivingPlayer) {
    auto placed = floor({"######", "#P.E.#", "######"});
    bag() = {item(kGoods, 0x10)};
    execution_t run(placed.players[0], info::skillinf_t{});
    const record_copy_t record = record_of(29, 1);
    forget_item_t action(&run.act, &run.actor, &run.ids, &run.use, record.view(), {});
    // The two calls fail for different reasons: the first aims at a player but misses, the second
    // hits but aims at an enemy. The item would be forgettable in both, so its unchanged flags
    // show that neither call got as far as the bag.
    act::subject_t missed(*placed.players[0]);
    missed.level = 1;
    actor_state_t player(placed.players[0]), enemy(placed.enemies[0]);
    EXPECT_FALSE(action.apply(missed, player));
    act::subject_t hit(*placed.enemies[0]);
    hit.level = 2;
    EXPECT_FALSE(action.apply(hit, enemy)) << "not a player";
    EXPECT_EQ(bag()[0].flags, 0x10u);
}

TEST_F(MemoryRules, NpcTestAsksForAnIdentifiedForgettableItem) {
    auto placed = floor({"######", "#P.E.#", "######"});
    const unit_t& npc = *placed.enemies[0];
    // Neither item qualifies: one is identified but its kind can't be forgotten, the other could
    // be but is already unidentified. The test returns 2 for "no use" and 0 once an item meets
    // both conditions.
    bag() = {item(kSureGoods, 0x10), item(kGoods, 0x08)};
    EXPECT_EQ(forget_item_npc_test(npc, *placed.players[0]), 2) << "nothing left to forget";
    bag().push_back(item(kGoods, 0x10));
    EXPECT_EQ(forget_item_npc_test(npc, *placed.players[0]), 0);
    // The bag still holds the forgettable item here, so the refusal comes from the target alone.
    EXPECT_EQ(forget_item_npc_test(npc, *placed.enemies[0]), 2) << "only players forget";
}

// ---- forget_map_t -------------------------------------------------------------

TEST_F(MemoryRules, MapKeepingDifficultyChangesNothing) {
    auto placed = floor({"#######", "#P.o..#", "#######"});
    std::array<uint8_t, info::difficultyinf_t::size> bytes{};
    // Bit 0 of the flag byte makes the difficulty keep the map.
    set_difficulty_flags(bytes, 0x01);
    // Sets all six bits that the action would otherwise clear, so a partial clearing would show as
    // well.
    battle().field_state.b(2) = 0x3F;
    merge_flags(battle().field_state);
    battle().floor_map->map->reveal_all();

    // The use names the trap by its id, and the last argument marks it as a trap use that may act;
    // with false there the action does nothing at all.
    use_t trap_use(info::skillinf_t{}, static_cast<int32_t>(placed.objects[0]->id()), 0, true);
    trap_use.user_info = placed.objects[0]->info();
    execution_t run(placed.players[0], info::skillinf_t{});
    const record_copy_t record = record_of(27);
    forget_map_t action(&run.act, &run.actor, &run.ids, &trap_use, record.view(), {});
    exec_locals_t locals;
    EXPECT_FALSE(action.before_compute(locals));
    EXPECT_EQ(battle().field_state.b(2), 0x3Fu);
    EXPECT_EQ(battle().floor_map->map->generator().cell_at(1, 1).flags, CRogueMap::kFlagRevealed);
    EXPECT_TRUE(logged(run.act).empty());
    // The refusal still leaves a trace: before_compute returns false, but the player's subject has
    // been added with voice 14, where a lost map gives 13.
    ASSERT_EQ(run.act.subjects.size(), 1u);
    EXPECT_EQ(run.act.subjects[0].voices, std::vector<int32_t>{14}) << "a player's trap notes the kept map";
    // The difficulty was built on the local array, so it is replaced before that array goes out of
    // scope.
    battle().difficulty = info::difficultyinf_t{};
}

TEST_F(MemoryRules, ForgetMapClearsTheRadarAndHidesKnownTrapsButTheOneThatFired) {
    auto placed = floor({"########", "#.P....#", "########"});
    // Both known traps have the same kind and so the same record. What tells them apart is the
    // place: this one lies on the player's cell (2, 1), the other two cells further on.
    auto fired = trap_at(2, 1, kKnownTrap);
    auto other = trap_at(4, 1, kKnownTrap);
    auto unknown = trap_at(5, 1, kTrap5);
    field_state_t& state = battle().field_state;
    // 0x41 has bit 0 inside the cleared range and bit 6 outside it, so 0x41 without bits 0 to 5
    // leaves 0x40.
    state.b(2) = 0x41;
    state.pairs.push_back({5, 0x02});
    state.range_base = 3;
    merge_flags(state);
    auto& map = *battle().floor_map->map;
    // Cells are indexed x + z * width, here 1 + 1 * 8 = 9. One cell is marked as trodden and a
    // block as seen, so the check for zero flags covers both kinds of knowledge.
    map.generator().cells[1 + 1 * 8].flags = CRogueMap::kFlagTrodden;
    map.generator().SetSeen(0, 0, 2, 2);

    use_t trap_use(info::skillinf_t{}, 0, 0, true);  // found by record and area
    trap_use.user_info = fired->info();
    execution_t run(placed.players[0], info::skillinf_t{});
    const record_copy_t record = record_of(27);
    forget_map_t action(&run.act, &run.actor, &run.ids, &trap_use, record.view(), {});
    exec_locals_t locals;
    ASSERT_TRUE(action.before_compute(locals));

    EXPECT_EQ(state.b(2), 0x40u) << "bits 0 to 5 of the lasting word go";
    EXPECT_TRUE(state.pairs.empty());
    // Word 0 is the merged one. It has to be rebuilt after the lasting word and the pairs are
    // cleared, or the old bits would stay in effect.
    EXPECT_EQ(state.b(0), 0x40u);
    EXPECT_EQ(state.range_base, 0);
    for (const auto& c : map.generator().cells) ASSERT_EQ(c.flags, 0u);
    EXPECT_EQ(fired->hidden, 0) << "the trap that fired stays known";
    EXPECT_EQ(other->hidden, 1);
    EXPECT_EQ(unknown->hidden, 0) << "a trap never known is left alone";
    // Only the trap that went from known to hidden gets this order; the fired one and the unknown
    // one don't change.
    const auto ignites = suborders_of<act::ignite_actor_t>(run.act);
    ASSERT_EQ(ignites.size(), 1u);
    EXPECT_EQ(ignites[0]->unit_id, other->id());
    const auto markers = suborders_of<act::reset_marker_t>(run.act);
    ASSERT_EQ(markers.size(), 1u);
    // The marker reset, by contrast, names all three traps, whether or not their hidden state
    // changed.
    EXPECT_EQ(markers[0]->units, (std::set<uint32_t>{fired->id(), other->id(), unknown->id()}));
    EXPECT_EQ(logged(run.act), (std::vector<std::string>{"FORGOT MAP", "MAP GONE"}));
    ASSERT_EQ(run.act.subjects.size(), 1u);
    EXPECT_EQ(run.act.subjects[0].voices, std::vector<int32_t>{13});
    EXPECT_EQ(affected_units().size(), 1u);
}

TEST_F(MemoryRules, MapStillRevealedIsRevealedAgainWithoutTheGoneText) {
    auto placed = floor({"######", "#P...#", "######"});
    field_state_t& state = battle().field_state;
    // Bit 0 is set in two words. Clearing word 2 leaves it in word 1, so the merged word still
    // reveals the map and the second text would be untrue.
    state.b(1) = 0x01;  // revealed by a word the action leaves alone
    state.b(2) = 0x01;
    merge_flags(state);
    execution_t run(placed.players[0], info::skillinf_t{});
    const record_copy_t record = record_of(27);
    forget_map_t action(&run.act, &run.actor, &run.ids, &run.use, record.view(), {});
    exec_locals_t locals;
    ASSERT_TRUE(action.before_compute(locals));
    for (const auto& c : battle().floor_map->map->generator().cells) ASSERT_EQ(c.flags, CRogueMap::kFlagRevealed);
    EXPECT_EQ(logged(run.act), std::vector<std::string>{"FORGOT MAP"});
    EXPECT_EQ(suborders_of<act::update_detect_so>(run.act).size(), 1u) << "no floor objects: the detection update";
    EXPECT_TRUE(run.act.subjects.empty()) << "no trap: no reaction";
}

TEST_F(MemoryRules, TrapUseWithoutItsFlagDoesNothing) {
    auto placed = floor({"#######", "#P.o..#", "#######"});
    battle().field_state.b(2) = 0x01;
    merge_flags(battle().field_state);
    // The false at the end is what stops this use; the ids and the record are set as for a trap
    // that works.
    use_t trap_use(info::skillinf_t{}, static_cast<int32_t>(placed.objects[0]->id()), 0, false);
    trap_use.user_info = placed.objects[0]->info();
    execution_t run(placed.players[0], info::skillinf_t{});
    const record_copy_t record = record_of(27);
    forget_map_t action(&run.act, &run.actor, &run.ids, &trap_use, record.view(), {});
    exec_locals_t locals;
    EXPECT_FALSE(action.before_compute(locals));
    // The merged word still has the bit, so the lasting word was not cleared and merged again.
    EXPECT_EQ(battle().field_state.b(0), 0x01u);
}

// ---- rev_log_t ----------------------------------------------------------------

TEST_F(MemoryRules, ReverseLogLeavesTheCellAndItsEightNeighbours) {
    auto placed = floor({"#######", "#P....#", "#.....#", "#.....#", "#######"});
    unit_init_t init = init_of(kEnemy, 0x100, 3, 2);
    // A real enemy_unit_t is needed because the trail and the goal are kept in its ai().
    auto enemy = own(std::make_shared<enemy_unit_t>(init));
    const int32_t w = 7;
    // The trail holds cell indices x + z * 7, here 10, 8 and 26. Cell 10 is also a neighbour of
    // the enemy and turns up again in the result; 8 and 26 must vanish.
    enemy->ai().trail = {3 + 1 * w, 1 + 1 * w, 5 + 3 * w};
    execution_t run(placed.players[0], info::skillinf_t{});
    const record_copy_t record = record_of(25);
    rev_log_t action(&run.act, &run.actor, &run.ids, &run.use, record.view(), {});
    act::subject_t subject(*enemy);
    subject.level = 2;
    actor_state_t target(enemy);
    ASSERT_TRUE(action.apply(subject, target));
    // The enemy's own cell (3, 2) comes first as 17, then the neighbours clockwise from the one
    // above: 10, 11, 18, 25, 24, 23, 16, 9. The comparison is on order as well as content.
    std::deque<int32_t> expected = {3 + 2 * w};
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}})
        expected.push_back(3 + dx + (2 + dy) * w);
    EXPECT_EQ(enemy->ai().trail, expected) << "nine cells, none of the old ones kept by chance";
    EXPECT_EQ(enemy->ai().goal, -1);

    act::subject_t missed(*enemy);
    missed.level = 1;
    EXPECT_FALSE(action.apply(missed, target));
}

TEST_F(MemoryRules, FactoryMakesTheForgettingKinds) {
    auto player = floor({"#####", "#P..#", "#####"}).players[0];
    execution_t run(player, info::skillinf_t{});
    for (const int32_t kind : {25, 27, 29}) {
        const record_copy_t record = record_of(kind);
        action_ptr made;
        make_action(made, &run.act, &run.actor, &run.ids, &run.use, record.view(), {});
        ASSERT_NE(made, nullptr) << kind;
        const action_t& a = *made;
        // Each line compares two truth values, so it also fails when a kind yields one of the
        // other classes. typeid on the reference gives the exact dynamic type, and a class derived
        // from the expected one would not pass.
        EXPECT_EQ(kind == 25, typeid(a) == typeid(rev_log_t));
        EXPECT_EQ(kind == 27, typeid(a) == typeid(forget_map_t));
        EXPECT_EQ(kind == 29, typeid(a) == typeid(forget_item_t));
    }
}

}  // namespace memory_rules_test
