/*
 * Checks the two objects that carry the state of a running rule: use_t, which holds what is used,
 * on whom and with which callback, and actor_state_t, which reads a unit's figures. The use tests
 * go through its constructors, the private item copy it takes, and the order in which it lets go
 * of what it owns. The snapshot test changes a unit behind its state's back to show which figures
 * are recorded and which are read anew.
 */
#include "rule_fixture.h"

#include <string>

namespace ruletest {
namespace {

class RuleState : public RuleFixture {};

TEST_F(RuleState, EveryUseFormStartsWithoutACell) {
    auto target = plain(0x100);
    auto item = std::make_shared<data::item_t>(info::find_unitinf(kGoods), 2);
    const info::skillinf_t record = skill(kSureSkill);
    use_t skill_form(record, 7, 9, target, true);
    use_t id_form(record, 0x20000005, 3, false);
    use_t item_form(item, record, info::skillinf_t{}, nullptr);
    use_t reference_form(item, record, 4);
    // Whatever the constructor, these four begin alike; the item-id form is checked apart because
    // it is given a cell.
    for (const use_t* use : {&skill_form, &id_form, &item_form, &reference_form}) {
        EXPECT_EQ(use->target_cell, kNoCell);
        EXPECT_FALSE(use->executed);
        EXPECT_EQ(use->mode, 0u);
        EXPECT_FALSE(use->callback);
    }
    EXPECT_EQ(skill_form.command_value, 7);
    EXPECT_EQ(skill_form.skill_argument, 9);
    EXPECT_TRUE(skill_form.named_source);
    // The use holds its target weakly, so it must be locked here and does not keep the unit alive.
    EXPECT_EQ(skill_form.target_unit.lock(), std::static_pointer_cast<unit_t>(target));
    EXPECT_TRUE(skill_form.target_tests);
    EXPECT_EQ(id_form.source_id, 0x20000005);
    EXPECT_EQ(id_form.source_value, 3);
    EXPECT_FALSE(id_form.target_tests);
    EXPECT_EQ(item_form.item_id, kGoods);
    EXPECT_EQ(item_form.item_object.lock(), item);
    EXPECT_EQ(reference_form.command_value, 4);
    // This form makes no private copy of the item, unlike the item form with two records.
    EXPECT_FALSE(reference_form.item_copy);

    // The item-id form: the record's first word is the item id; the cell is given.
    use_t id_item(1234, record, 5);
    EXPECT_EQ(id_item.target_cell, 1234);
    // The item id is taken from the record and not from an argument, so with this skill record it
    // is the skill's own id.
    EXPECT_EQ(id_item.item_id, kSureSkill);

    use_t no_target(record, 0, 0, std::weak_ptr<unit_t>{}, false);
    EXPECT_TRUE(no_target.target_unit.expired());
}

TEST_F(RuleState, ItemCopyTakesAllAppendedValuesOnlyWithBitZero) {
    auto weapon = std::make_shared<data::item_t>(info::find_unitinf(kWeapon), 2);
    ASSERT_TRUE(weapon->flags & 1u);
    weapon->count_or_owner = 60;
    weapon->set_level_int(3);
    weapon->append = {11, 12};
    use_t with_bit(weapon, skill(kSureSkill), info::skillinf_t{}, nullptr);
    // The copy is an ASSERT because the lines below go through its pointer.
    ASSERT_TRUE(with_bit.item_copy);
    EXPECT_EQ(with_bit.item_copy->count_or_owner, 60);
    EXPECT_EQ(with_bit.item_copy->level_int(), 3);
    EXPECT_EQ(with_bit.item_copy->append, (std::array<int32_t, 2>{11, 12}));

    auto goods = std::make_shared<data::item_t>(info::find_unitinf(kGoods), 2);
    ASSERT_FALSE(goods->flags & 1u);
    goods->count_or_owner = 4;
    goods->append = {21, 22};
    use_t without(goods, skill(kSureSkill), info::skillinf_t{}, nullptr);
    EXPECT_EQ(without.item_copy->count_or_owner, 4);
    // Without bit 0 the count is still copied, 4 here, but the appended values 21 and 22 become 0.
    EXPECT_EQ(without.item_copy->append, (std::array<int32_t, 2>{0, 0})) << "the other half is cleared";
    without.item_copy->count_or_owner = 1;
    EXPECT_EQ(goods->count_or_owner, 4) << "a private copy";
}

// Each tracker records its name when its last owner lets go.
struct tracker_t {
    explicit tracker_t(std::string name) : name(std::move(name)) {}
    // The list is a static inside released(), so it outlives every tracker; it also keeps its
    // names between uses, which is why the test clears it first.
    ~tracker_t() { released().push_back(name); }
    static std::vector<std::string>& released() {
        static std::vector<std::string> list;
        return list;
    }
    std::string name;
};

TEST_F(RuleState, UseReleaseOrder) {
    tracker_t::released().clear();
    auto watched = std::make_shared<int>(0);
    {
        auto holder = std::make_shared<tracker_t>("holder");
        use_t use(std::shared_ptr<data::item_t>{}, skill(kSureSkill), info::skillinf_t{}, holder);
        // Dropping the local pointer leaves the use as the only owner, so the name is recorded
        // when the use lets go and not at the end of the block.
        holder.reset();
        use.shared_extra = std::make_shared<tracker_t>("shared extra");
        // A callback too large for the function object's local storage.
        std::array<char, 256> padding{};
        // watched is captured by value, so the callback holds one more reference to it for as long
        // as its storage exists.
        use.callback = [tracker = std::make_shared<tracker_t>("callback"), watched,
                        padding](std::vector<std::unique_ptr<act::suborder_t>>&) { (void)padding; };
        // An item cannot record its own release, so a custom deleter does it and then frees the
        // item.
        use.item_copy = std::shared_ptr<data::item_t>(new data::item_t, [](data::item_t* item) {
            tracker_t::released().push_back("item copy");
            delete item;
        });
        // One reference is the local variable and one is in the stored callback; no other copy of
        // the callback is left over.
        EXPECT_EQ(watched.use_count(), 2);
        std::vector<std::unique_ptr<act::suborder_t>> suborders;
        use.call_back(suborders);
    }
    EXPECT_EQ(watched.use_count(), 1) << "the callback's storage was freed";
    // The order is part of the contract being checked: the callback goes first, while the holder,
    // the shared extra and the item copy still exist.
    EXPECT_EQ(tracker_t::released(), (std::vector<std::string>{"callback", "holder", "shared extra", "item copy"}));
}

TEST_F(RuleState, Snapshot) {
    struct case_t {
        uint32_t type;
        int32_t enemy, side;
    } cases[] = {{0x0200, 1, 2}, {0x0100, 1, 1}, {0x0002, 0, 0}, {0x0600, 1, 2}};
    // The type is read by its bits: 0x0600 contains 0x0200 and gives the same enemy and side.
    for (const case_t& c : cases) {
        actor_state_t state(plain(c.type));
        EXPECT_EQ(state.enemy, c.enemy) << c.type;
        EXPECT_EQ(state.side, c.side) << c.type;
    }

    auto unit = plain(0x100);
    unit->max_hp_value = 50.0;
    unit->hp_value = 30.0;
    actor_state_t state(unit);
    EXPECT_EQ(state.hp_cap, 50.0);
    EXPECT_EQ(state.hp_figure_clamped(), 30.0);
    EXPECT_FALSE(state.is_down());
    unit->hp_value = 0.5;
    // The unit's HP was changed without telling the state, yet the state sees it. 0.5 is less than
    // one point, so the figure is 0 and the unit is down.
    EXPECT_EQ(state.hp_figure_clamped(), 0.0);
    EXPECT_TRUE(state.is_down());

    // A change the unit reports refreshes the recorded cap.
    unit->max_hp_value = 70.0;
    // apply_hp takes the new HP and not a change. It also moves the recorded cap from 50 to 70,
    // which the assignment to the unit alone would not show.
    state.apply_hp(40.0);
    EXPECT_EQ(unit->hp_value, 40.0);
    EXPECT_EQ(state.hp_cap, 70.0);
}

}  // namespace
}  // namespace ruletest
