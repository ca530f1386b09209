// The refining list: the options and their cumulative prices (negative
// levels at the first step's price), the messages in place of options, the
// cursor on the largest affordable option, and paying only for a level that
// rose.
#include "camp/items/refine_menu.h"

#include "data/unit_params.h"
#include "trade_fixture.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace refine_menu_test {

// Raises as asked, or refuses when told to (answering as the camp's body does).
class refining_io_t : public scripted_io_t {
public:
    // A refusal still answers lists_changed; the 0 beside it is what says that nothing rose, so
    // payment must depend on the second value. The flag is read at each call, which lets a test
    // switch it while a menu is open.
    result_pair_t raise_level(data::container_id container, int32_t index, int32_t delta) override {
        if (refuse) return {lists_changed, 0};
        return scripted_io_t::raise_level(container, index, delta);
    }
    bool refuse = false;
};

class RefineMenu : public trade_fixture {
protected:
    // Sets the money before the camp opens and makes a new io and refinery each time, so the
    // refined count starts afresh. Both stay in members for the tests to inspect.
    system_t* open_refinery(int32_t money) {
        data::set_ivalue(3, money);
        io = std::make_shared<refining_io_t>();
        refinery = std::make_shared<refinery_t>();
        return open_at(refinery, io);
    }
    // Needs an open camp, so open_refinery comes first. An index outside the belongings throws
    // from at(), a negative one too, since it turns into a huge size_t. The cast relies on this
    // plugin's make_row giving rows of its own data_t.
    std::shared_ptr<refine_menu_t> refining(int32_t index) {
        refine_menu_t::plugin_t columns(current_camp());
        const auto row = columns.make_row(data::items().value.records.at(size_t(index)), index);
        return pre_shared::make_self<refine_menu_t>(*current_camp(), node_t::lineage_t{},
                                                    static_cast<const refine_menu_t::data_t&>(*row));
    }

    std::shared_ptr<refining_io_t> io;
    std::shared_ptr<refinery_t> refinery;
};

TEST_F(RefineMenu, OptionsAddUpTheStepsAndNegativeLevelsCostTheFirstStep) {
    const int32_t t1 = data::level_cost(1), t2 = data::level_cost(2);
    using options_t = std::map<int32_t, int32_t>;
    struct Case {
        const char* what;
        int32_t level;
        int64_t money;
        bool first_regardless;
        options_t options;
    };
    // Each key is the number of levels to add, each value the whole price as a negative number.
    // From level -2 the steps reach -1, 0 and 1 and cost t1 each, so 3 * t1 buys three. Money
    // equal to the price is enough, while t1 - 1 buys nothing. At level 99 even first_regardless
    // adds no option.
    const Case cases[] = {
        {"level -2", -2, int64_t(3) * t1, false, {{1, -t1}, {2, -2 * t1}, {3, -3 * t1}}},
        {"two steps", 0, int64_t(t1) + t2, false, {{1, -t1}, {2, -(t1 + t2)}}},
        {"none affordable", 0, t1 - 1, false, {}},
        {"the first regardless", 0, 0, true, {{1, -t1}}},
        {"the top level", 99, int64_t(1) << 40, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refine_menu_t::options_for(owned(kSword, 0, c.level), c.money, c.first_regardless), c.options)
            << c.what;
}

TEST_F(RefineMenu, TheSubmenuOffersAffordableLevelsOrSaysWhyNot) {
    const int32_t t1 = data::level_cost(1), t2 = data::level_cost(2);
    set_belongings({owned(kSword, 0, 0), owned(kSword, 0, 99), with_identification(owned(kRing, 0), 0x10)});
    open_refinery(t1 + t2);
    auto menu = refining(0);
    EXPECT_EQ(row_texts(*menu->widget), (std::vector<std::string>{"+2", "+1", "Back"}));
    // The largest step is listed first, so the cursor on row 0 stands on "+2", which takes exactly
    // the t1 + t2 available.
    EXPECT_EQ(menu->widget->cursor_row(), 0) << "on k = 2";
    EXPECT_EQ(row_texts(*refining(1)->widget), std::vector<std::string>{"At the top"});
    EXPECT_EQ(row_texts(*refining(2)->widget), std::vector<std::string>{"Not a weapon"});
    // The money is read when a submenu is built, so a new one for the same sword shows the change.
    data::set_ivalue(3, 0);
    EXPECT_EQ(row_texts(*refining(0)->widget), std::vector<std::string>{"No money"});
}

TEST_F(RefineMenu, ARaisedLevelIsPaidAndARefusedOneKeepsTheMoney) {
    const int32_t t1 = data::level_cost(1), t2 = data::level_cost(2);
    set_belongings({owned(kSword, 0, 0)});
    // The extra 5 is what must remain after the purchase, so a price off by any amount shows.
    open_refinery(t1 + t2 + 5);
    auto menu = refining(0);
    io->refuse = true;
    sound.played.clear();
    choose(*menu, 2);
    EXPECT_EQ(data::ivalue(3), t1 + t2 + 5) << "nothing rose, nothing paid";
    EXPECT_EQ(refinery->refined, 0);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});

    io->refuse = false;
    sound.played.clear();
    // The same menu takes the second choice, so a refusal has to leave it open and able to act.
    choose(*menu, 2);
    EXPECT_EQ(data::ivalue(3), 5);
    EXPECT_EQ(data::items().value.records[0].level_int(), 2);
    // One purchase counts once, although it raised the sword by two levels.
    EXPECT_EQ(refinery->refined, 1);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"ef014", "ef228"}));
}

TEST_F(RefineMenu, OnlyWeaponsThatCanRiseAreWhite) {
    set_belongings({owned(kSword, 0, 0), owned(kSword, 0, 99), with_identification(owned(kRing, 0), 0x10)});
    // With no money at all the first sword is still white: the shade tells whether the weapon can
    // rise, not whether the player can pay.
    open_refinery(0);
    auto list = make_itemlike_menu(*current_camp(), {}, std::make_unique<refine_menu_t::plugin_t>(current_camp()));
    ASSERT_TRUE(list && list->widget);
    std::vector<uint32_t> shades;
    for (const data_value_t& row : data_rows(*list)) shades.push_back(row.first->colour(row.second));
    EXPECT_EQ(shades, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFF808080u, 0xFF808080u}));
    EXPECT_EQ(list->plugin->title().str(), "Refine 3/20");
}

}  // namespace refine_menu_test
}  // namespace dunvel::camp::testing
