// How camp menus and rows are made: a constructor that throws leaves no
// object behind; the trade menus take only rows of their own kind (a wrong
// row gives no menu and leaves nothing alive); the list a shortcut row opens
// ends the camp on any choice but a refusal; opening a list consumes the
// input record and a failed opening leaves the opener as it was; the valet
// and record rows carry their kinds.
#include "camp/menus/factories.h"

#include "camp/menus/itemlike_menu.h"
#include "trade_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace dunvel::camp::testing {
namespace factories_test {

// Counts constructions and destructions in statics, because the object under test may be gone, or
// never finished, when the test looks. The weak self pointer is the first constructor argument and
// goes unused here.
struct counted_t {
    static inline int made = 0, destroyed = 0;
    counted_t(const std::weak_ptr<counted_t>& self, bool fail) {
        (void)self;
        // Counted before the throw, so a refused construction still shows up in made.
        ++made;
        if (fail) throw std::runtime_error("refused");
    }
    ~counted_t() { ++destroyed; }
};

// A row whose decide answers a fixed result.
class fixed_row_t final : public itemlike_data_t {
public:
    explicit fixed_row_t(int32_t result) : result(result) {}
    std::pair<int32_t, int32_t> key() const override { return {0, 0}; }
    string_t name() const override { return {}; }
    std::optional<string_t> value_text() const override { return std::nullopt; }
    bool enabled() const override { return true; }
    void show_item(std::vector<std::shared_ptr<void>>&, int32_t) const override {}
    void on_cursor(std::vector<std::shared_ptr<void>>&) const override {}
    int32_t decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const override { return result; }
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<fixed_row_t>(result); }

    int32_t result;
};

// Opens a shop camp that has both sides of a trade: potions to sell from the belongings, and
// potions and swords on the shop's list.
class Factories : public trade_fixture {
protected:
    system_t* open_shop() {
        set_belongings({record(kPotion, 3)});
        data::set_ivalue(3, 1000);
        return open_at(make_shop(0, {kPotion, kSword}));
    }
};

TEST_F(Factories, AConstructorThatThrowsLeavesNoObjectAndTheErrorPassesOn) {
    // The counters are static and outlive a test, so they start from zero here; repeated runs in
    // one process would otherwise add up.
    counted_t::made = counted_t::destroyed = 0;
    // The caller passes just the bool; make_self supplies the self pointer itself.
    EXPECT_THROW((void)pre_shared::make_self<counted_t>(true), std::runtime_error);
    EXPECT_EQ(counted_t::made, 1);
    EXPECT_EQ(counted_t::destroyed, 0) << "the half-made object is freed without its destructor";
    auto made = pre_shared::make_self<counted_t>(false);
    made.reset();
    // Two constructions have begun by now, but one object was completed, so one destructor call is
    // the right count.
    EXPECT_EQ(counted_t::destroyed, 1);
}

TEST_F(Factories, TheTradeMenusTakeOnlyRowsOfTheirOwnKind) {
    system_t* camp = open_shop();
    ASSERT_NE(camp, nullptr);
    // The names cross over: a row of sell_menu_t stands for goods and goes to make_sell_menu,
    // which opens the purchase. A row made by buy_menu_t's plugin stands for belongings and goes
    // to make_buy_menu, which opens the sale.
    const sell_menu_t::data_ex good(camp, record(kPotion), -100, nullptr);
    buy_menu_t::plugin_t columns(camp);
    // Record 0 is the stack of three potions that open_shop put in; at() would throw if the
    // belongings were empty.
    const std::unique_ptr<itemlike_data_t> held = columns.make_row(data::items().value.records.at(0), 0);

    {
        // The accepted menus live in their own block and are closed inside it, so that neither is
        // part of the counts taken below.
        auto buying = make_sell_menu(*camp, {}, good);
        ASSERT_TRUE(buying && buying->widget) << "a goods row opens the purchase";
        buying->close_all();
        auto selling = make_buy_menu(*camp, {}, *held);
        ASSERT_TRUE(selling && selling->widget) << "a belongings row opens the sale";
        selling->close_all();
    }
    // Taken after the accepted menus are gone and before the refused calls, so any difference
    // afterwards comes from a refused menu.
    const int32_t nodes = live_camp_nodes(), widgets = live_menu_widgets();
    EXPECT_EQ(make_buy_menu(*camp, {}, good), nullptr) << "a goods row given to the sale";
    EXPECT_EQ(make_sell_menu(*camp, {}, *held), nullptr) << "a belongings row given to the purchase";
    EXPECT_EQ(live_camp_nodes(), nodes) << "nothing of the refused menus stays alive";
    EXPECT_EQ(live_menu_widgets(), widgets);
}

TEST_F(Factories, TheListOfAShortcutRowEndsTheCampOnAnyChoiceButARefusal) {
    system_t* camp = open_shop();
    auto list = make_itemlike_menu(*camp, {}, std::make_unique<buy_menu_t::plugin_t>(camp));
    ASSERT_TRUE(list);
    struct Case {
        int32_t row, closing, plain;
    };
    // Each case gives the row's own result, then what the closing handler makes of it, then what
    // the plain handler makes of it. A row that answers 2 gives 6 through the closing handler and
    // 2 through the plain one; a refusal of -1 stays -1 through both.
    const Case cases[] = {{0, 6, 0}, {2, 6, 2}, {-1, -1, -1}};
    for (const Case& c : cases) {
        advance_info in;
        in.accept_input = 1;
        const fixed_row_t row(c.row);
        EXPECT_EQ(closing_decide_handler()(*list, nullptr, row, in, false), c.closing) << c.row;
        EXPECT_EQ(row_decide_handler()(*list, nullptr, row, in, false), c.plain) << c.row;
    }
}

TEST_F(Factories, OpeningAListConsumesTheInputAndAFailedOpeningLeavesTheOpenerAlone) {
    system_t* camp = open_shop();
    auto opener = make_itemlike_menu(*camp, {}, std::make_unique<sell_menu_t::plugin_t>(camp, 0));
    ASSERT_TRUE(opener && opener->widget);

    advance_info in;
    in.accept_input = 1;
    // A null plugin is what makes this opening fail.
    EXPECT_FALSE(open_itemlike_menu(*opener, nullptr, in));
    EXPECT_EQ(in.accept_input, 1);
    // NaN marks a scroll position that has not been stored yet, hence isnan instead of a
    // comparison.
    EXPECT_TRUE(std::isnan(opener->store.scroll)) << "the opener's view stays unset";

    EXPECT_TRUE(open_itemlike_menu(*opener, std::make_unique<buy_menu_t::plugin_t>(camp), in));
    EXPECT_EQ(in.accept_input, 0) << "a second decide on the same record sees it taken";
    EXPECT_FALSE(std::isnan(opener->store.scroll)) << "the opener keeps where it stood";
}

TEST_F(Factories, ValetAndRecordRowsCarryTheirKinds) {
    system_t* camp = open_shop();
    // The test keeps the owning pointer, because the row's link is weak and lock() would give null
    // once the owner is gone.
    const auto link = std::make_shared<int>(0);
    const auto youriki = make_youriki_row(camp, link, 52);
    EXPECT_EQ(youriki->sheet_mode, 3);
    EXPECT_EQ(youriki->valet, 52);
    EXPECT_EQ(youriki->link.lock(), link);
    // An empty weak pointer counts as expired, so this row is made without a link and must still
    // be accepted.
    const auto buildup = make_buildup_row(camp, std::weak_ptr<void>(), 51);
    EXPECT_EQ(buildup->sheet_mode, 1);
    EXPECT_TRUE(buildup->link.expired());
    const auto record = make_record_active_row(camp, 52, record_menu_t::owned);
    EXPECT_EQ(record->row_id, 52);
    EXPECT_EQ(record->state, record_menu_t::owned);
    EXPECT_EQ(record->inactive, 0);
}

}  // namespace factories_test
}  // namespace dunvel::camp::testing
