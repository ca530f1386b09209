/*
 * Tests buying levels for a valet: deciding a valet's row in the list builds a submenu that offers
 * level counts or a message saying why there are none. The submenu's steps hold the running cost
 * for each count, and the money in value 3 limits how far they go. A chosen count then raises the
 * level, takes the money and updates the money viewer. The fixture supplies the level table, texts
 * and prices, and clears the tables and records shared between tests on both sides.
 */
#include "camp/valets/buildup_menu.h"

#include "camp/camp_effects.h"
#include "camp/facilities.h"
#include "camp/viewers/money_viewer.h"
#include "data/level_table.h"
#include "data/valets.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "itemlike_fixture.h"
#include "support/fake_game_services.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace buildup_menu_test {

// In decimal this id is 555745281, the key under which kTexts names the valet.
inline constexpr int32_t kValet = 0x21200001;

inline constexpr const char* kUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x21100001 0x2a 0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200001 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n";

inline constexpr const char* kTexts = R"json({
  "0": {"41": "Back", "52": "Build up", "110": "Not enough money", "117": "%d levels", "143": "Level",
        "161": "No level left"},
  "1": {"555745281": "Pup"}
})json";

class buildup_menu_fixture : public itemlike_fixture {
protected:
    void SetUp() override {
        itemlike_fixture::SetUp();
        folder.write("btUnit", datatest::fld_file(kUnits));
        folder.write("btText", datatest::document(kTexts));
        // Level n starts at 10 n experience.
        std::string levels = ":pad[8] exp:i32\n";
        // Covers levels 0 to 120, so level 5 starts at 50 experience and level 120 at 1200.
        for (int32_t n = 0; n <= 120; ++n) levels += std::to_string(10 * n) + "\n";
        folder.write("btLevel", datatest::fld_file(levels));
        // The tables must be asked to reload after the files are written, or rows read earlier
        // could still be in use.
        info::level_table().request_reload();
        info::unit_table().request_reload();
        btText::reset();
        btText::register_with_data();
        data::valets_mut().clear();
        // Every level costs 100.
        config.values = {{10, 99}, {11, 100}, {13, 0}};
        // Has to follow the new config values, so that costs worked out from earlier ones are
        // dropped.
        data::clear_build_up_cost_table();
        ReleaseAllEffects();
    }
    void TearDown() override {
        // The list belongs to the camp that the base fixture takes down, so it is released first.
        list.reset();
        ReleaseAllEffects();
        data::valets_mut().clear();
        data::clear_build_up_cost_table();
        info::level_table().request_reload();
        itemlike_fixture::TearDown();
    }

    static void add_valet(int32_t level) {
        // The record is made on first use. A second call changes the same valet, which is how the
        // first test goes from level 5 to the cap.
        data::valet_t& record = data::valets_mut()[kValet];
        record.id = kValet;
        (void)data::set_valet_level(record, level, true);
        data::raise_best_exp(record);
    }

    // The list and the count submenu of its first row, through the row's decide.
    std::shared_ptr<buildup_menu_t> open_sub(system_t& system, std::vector<std::string>* played = nullptr) {
        // Kept in the fixture so that the list outlives this call while the test works with the
        // submenu.
        list = make_itemlike_menu(system, {}, std::make_unique<buildup_menu_t::plugin_t>(&system));
        EXPECT_TRUE(list);
        if (!list) return nullptr;
        // The row is built directly from the valet's id, so the result does not depend on where
        // the valet stands in the list.
        const buildup_menu_t::data_t row(&system, {}, kValet);
        advance_info input;
        input.accept_input = 1;
        sound.played.clear();
        // decide returns keep whether the submenu offers counts or just a message; the sound tells
        // the two apart.
        EXPECT_EQ(row.decide(*list, nullptr, input, false), menu_node_t::keep);
        if (played) *played = sound.played;
        // The fixture reaches the submenu through a weak pointer, so this gives null if nothing
        // keeps it alive. Callers check before use.
        return buildup_menu_t::last_built().lock();
    }
    void choose(menu_node_t& menu, const any::CAny& value) {
        advance_info input;
        input.accept_input = 1;
        menu.decide(nullptr, value, input, false);
    }
    dynamic_money_viewer_t* money_viewer(system_t& system) {
        // Must be in place before the submenu is opened, since the tests read the changes that
        // opening it reports to the viewer.
        system.money_viewer = make_dynamic_money_viewer(system, 0);
        return dynamic_cast<dynamic_money_viewer_t*>(money_viewer_of(system));
    }
    static int32_t newest_change(const dynamic_money_viewer_t& viewer) {
        // Searches from the newest change back. The entries are weak, so those that have expired
        // are passed over, and INT32_MIN means no live change was found.
        for (auto it = viewer.changes.rbegin(); it != viewer.changes.rend(); ++it)
            if (const auto change = it->lock()) return change->delta;
        return INT32_MIN;
    }

    dunvel::testing::fake_config_source config;
    std::shared_ptr<itemlike_menu_t> list;
};

TEST_F(buildup_menu_fixture, ValetAtItsCapIsGreyAndGetsTheNoLevelMessage) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(5);
    EXPECT_EQ(buildup_menu_t::data_t(system, {}, kValet).colour(true), 0xFFFFFFFFu);
    EXPECT_EQ(buildup_menu_t::data_t(system, {}, kValet).value_text()->str(), "5");
    add_valet(data::valet_max_level());
    // Plenty of money, so the message below can come only from the level cap.
    data::set_ivalue(3, 100000);
    // Grey even though the row is passed as enabled: the cap decides the colour here.
    EXPECT_EQ(buildup_menu_t::data_t(system, {}, kValet).colour(true), 0xFF808080u);
    std::vector<std::string> played;
    auto sub = open_sub(*system, &played);
    ASSERT_TRUE(sub && sub->widget);
    EXPECT_EQ(row_texts(*sub->widget), (std::vector<std::string>{"No level left"}));
    EXPECT_EQ(sub->widget->cancel_on_empty, 1);
    EXPECT_FALSE(buildup_menu_t::has_steps());
    EXPECT_EQ(played, (std::vector<std::string>{"se003"}));
}

TEST_F(buildup_menu_fixture, MoneyBelowOneLevelKeepsTheOneLevelCostUnderTheMessage) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    dynamic_money_viewer_t* viewer = money_viewer(*system);
    ASSERT_NE(viewer, nullptr);
    add_valet(5);
    // One short of the price of a single level, 100.
    data::set_ivalue(3, 99);
    auto sub = open_sub(*system);
    ASSERT_TRUE(sub && sub->widget);
    EXPECT_EQ(row_texts(*sub->widget), (std::vector<std::string>{"Not enough money"}));
    // The viewer still shows what one level would cost, although no count can be chosen.
    EXPECT_EQ(newest_change(*viewer), -100);
    EXPECT_FALSE(sub->views.empty()) << "the submenu keeps the row's previews";
}

TEST_F(buildup_menu_fixture, CountRowsFromTheMostAffordableDownToOne) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    dynamic_money_viewer_t* viewer = money_viewer(*system);
    ASSERT_NE(viewer, nullptr);
    add_valet(5);
    data::set_ivalue(3, 300);
    std::vector<std::string> played;
    auto sub = open_sub(*system, &played);
    ASSERT_TRUE(sub && sub->widget);
    EXPECT_EQ(played, (std::vector<std::string>{"se001"}));
    EXPECT_EQ(row_texts(*sub->widget), (std::vector<std::string>{"3 levels", "2 levels", "1 levels", "Back"}));
    // The first rows carry their count as the value; the dash is the back row, which has none.
    EXPECT_EQ(row_kinds(*sub->widget), "3,2,1,-");
    // The cursor starts on the count of one, the cheapest row, not at the top.
    EXPECT_EQ(sub->widget->cursor_row(), 2);
    // Indexed by count: entry n is the price of n levels together. 300 of money pays for three, so
    // the steps end at index 3.
    EXPECT_EQ(sub->steps, (std::vector<int64_t>{0, 100, 200, 300}));

    std::vector<std::shared_ptr<void>> extras;
    // Counts travel as int64_t and the back row as a bool, so the value's type matters when
    // calling on_row or choose.
    const any::CAny two(int64_t(2));
    sub->on_row(&two, extras);
    // Moving onto a row reports the price of its count, here steps[2], as a negative change.
    EXPECT_EQ(newest_change(*viewer), -200);

    // A count past the list is refused; the back row leaves the valet alone.
    sound.played.clear();
    // Index 4 lies past the last step, so it is refused before any price is looked up.
    choose(*sub, any::CAny(int64_t(4)));
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    sound.played.clear();
    choose(*sub, any::CAny(true));
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se002"}));
    EXPECT_EQ(data::valet_level(kValet), 5);
    EXPECT_EQ(data::ivalue(3), 300);
    // Leaving by the back row detaches the submenu from its owner; sub merely keeps the object
    // readable.
    EXPECT_FALSE(sub->suicider::node_t::owner());
}

TEST_F(buildup_menu_fixture, BuildingUpSetsTheViewerFromTheMoneyAndPlaysTheFlourish) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    dynamic_money_viewer_t* viewer = money_viewer(*system);
    ASSERT_NE(viewer, nullptr);
    add_valet(5);
    // Enough for three levels, with 50 left over. Buying two costs 200, which leaves 150 and takes
    // the valet from 5 to 7.
    data::set_ivalue(3, 350);
    auto sub = open_sub(*system);
    ASSERT_TRUE(sub);
    choose(*sub, any::CAny(int64_t(2)));
    EXPECT_EQ(data::valet_level(kValet), 7);
    EXPECT_EQ(data::ivalue(3), 150);
    // The viewer must end on the new balance itself, not on a pending change.
    EXPECT_EQ(viewer->amount(), 150);
    EXPECT_TRUE(effect_layer()) << "the flourish's layer";
    EXPECT_FALSE(sub->suicider::node_t::owner());
}

TEST_F(buildup_menu_fixture, LeftAndRightJumpToTheEnds) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(5);
    data::set_ivalue(3, 300);
    auto sub = open_sub(*system);
    ASSERT_TRUE(sub);
    // Pairs of the code passed in and the code filter_input must return; the last two check codes
    // that get no jump.
    const std::pair<int32_t, int32_t> cases[] = {{3, 10}, {4, 9}, {1, 0}, {5, 0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(sub->filter_input(in, false, false), out) << in;
}

}  // namespace buildup_menu_test
}  // namespace dunvel::camp::testing
