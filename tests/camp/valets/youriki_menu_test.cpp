/*
 * Exercises the youriki list and the submenu that raises a valet's rank for money or resets it.
 * The fixture supplies unit, master and text tables plus a fake config with the rank requirements
 * and costs; open_sub() builds the list and then the submenu beside it. Rank rows carry a state
 * and a summed cost worked out when the submenu is built, so a test that changes a valet
 * afterwards rebuilds or reopens it. Choices go through decide(), and their results are read from
 * the valet's rank, the money in data::ivalue(3), the sounds, and the faked notices and questions.
 */
#include "camp/valets/youriki_menu.h"

#include "camp/facilities.h"
#include "camp/viewers/money_viewer.h"
#include "data/shop_tables.h"
#include "data/valets.h"
#include "itemlike_fixture.h"
#include "support/fake_game_services.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace youriki_menu_test {

// Three valets: kRanked learns skills at ranks 1 to 3, kPlain has no master
// row (rank limit 0), kBlocked is ranked too but its unit row has bit 2 of
// flag byte 73 set.
inline constexpr int32_t kRanked = 0x21200001, kPlain = 0x21200002, kBlocked = 0x21200003;
// The rank rows show these skills by name, from text group 1 under the decimal id: 0x22000001 is
// 570425345, "Spark".
inline constexpr int32_t kSkill1 = 0x22000001, kSkill2 = 0x22000002, kSkill3 = 0x22000003;

// Apart from the id, the kBlocked row differs from the other two valets in the column named e,
// which is byte 73: seventeen 4-byte columns fill bytes 0 to 67, and a to e take 68 to 73. Its
// value 4 is bit 2.
inline constexpr const char* kUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x21100001 0x2a 0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200001 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200002 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200003 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 4 0\n";

// After the id and 4 pad bytes come ten groups of 12 bytes, with the skill first and its rank in
// the t column. kBlocked fills two groups, so its submenu has two rank rows although the config
// describes three ranks.
inline constexpr const char* kMaster =
    "id:i32 :pad[4] s1:i32 f1:i16 t1:i16 x1:f32 s2:i32 f2:i16 t2:i16 x2:f32 s3:i32 f3:i16 t3:i16 x3:f32 "
    "s4:i32 f4:i16 t4:i16 x4:f32 s5:i32 f5:i16 t5:i16 x5:f32 s6:i32 f6:i16 t6:i16 x6:f32 s7:i32 f7:i16 t7:i16 "
    "x7:f32 s8:i32 f8:i16 t8:i16 x8:f32 s9:i32 f9:i16 t9:i16 x9:f32 s10:i32 f10:i16 t10:i16 x10:f32\n"
    "0x21200001 0x22000001 32767 1 1.0 0x22000002 32767 2 1.0 0x22000003 32767 3 1.0 "
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200003 0x22000001 32767 1 1.0 0x22000002 32767 2 1.0 "
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

inline constexpr const char* kTexts = R"json({
  "0": {"41": "Back", "59": "Youriki", "60": "Reset", "110": "Not enough money", "158": "Youriki value",
        "159": "Already reached", "160": "Youriki too low", "181": "Reset %s?", "182": "%s is back at rank 0",
        "183": "Nothing to reset", "184": "Learn %s", "185": "(%s)", "186": "Known %s"},
  "1": {"555745281": "Ranked", "555745282": "Plain", "555745283": "Blocked",
        "570425345": "Spark", "570425346": "Flare", "570425347": "Nova"}
})json";

// Gives the tests known prices as well as tables. Rank r reads its requirement from config key 190
// + 2r and its step cost from key 191 + 2r, so rank 2 needs 20 from key 194 and costs 200 from key
// 195.
class youriki_menu_fixture : public itemlike_fixture {
protected:
    void SetUp() override {
        itemlike_fixture::SetUp();
        folder.write("btUnit", datatest::fld_file(kUnits));
        folder.write("btMaster", datatest::fld_file(kMaster));
        folder.write("btText", datatest::document(kTexts));
        info::unit_table().request_reload();
        data::reload_shop_tables();
        btText::reset();
        btText::register_with_data();
        data::valets_mut().clear();
        // Three ranks: requirements 10, 20, 30; step costs 100, 200, 300.
        config.values = {{191, 3}, {192, 10}, {193, 100}, {194, 20}, {195, 200}, {196, 30}, {197, 300}};
    }
    void TearDown() override {
        // The list is a fixture member and would outlive this function, so it is let go before the
        // records and the base fixture it was built on.
        list.reset();
        data::valets_mut().clear();
        data::reload_shop_tables();
        itemlike_fixture::TearDown();
    }

    // Safe to call again for the same valet: the youriki setter takes the stored value along with
    // the new one, so the stored value is read back here and not assumed to be 0.
    static void add_valet(int32_t id, int32_t youriki, int32_t rank) {
        data::valet_t& record = data::valets_mut()[id];
        record.id = id;
        record.level = 5;
        (void)data::set_valet_youriki(id, data::valet_youriki(id), youriki);
        (void)data::set_valet_youriki_rank(id, rank);
    }

    // The list is kept in a member because the submenu is opened from a reference to it; a second
    // call replaces that list. The failure path uses EXPECT and a null return, since the ASSERT
    // macros work only in functions returning void.
    std::shared_ptr<youriki_menu_t> open_sub(system_t& system, int32_t valet) {
        list = make_itemlike_menu(system, {}, std::make_unique<youriki_menu_t::plugin_t>(&system));
        EXPECT_TRUE(list);
        if (!list) return nullptr;
        return make_youriki_menu(system, *list, youriki_menu_t::data_t(&system, {}, valet));
    }

    // States as the tests meet them: 0 can be raised, 1 valet blocked, 2 already reached, 3
    // youriki too low, 4 money missing. Youriki is judged before money, so a rank that lacks both
    // is 3.
    static std::vector<int32_t> states(const youriki_menu_t& menu) {
        std::vector<int32_t> out;
        for (const auto& row : menu.rows) out.push_back(row.state);
        return out;
    }
    static std::vector<D3DCOLOR> colours(menu_widget_t& w) {
        std::vector<D3DCOLOR> out;
        w.for_each_row([&](const any::CAny&, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
            out.push_back(label.color);
            return true;
        });
        return out;
    }
    // The value of row `index`, boxed rank rows as their rank + 1000.
    static int64_t value_at(menu_widget_t& w, int32_t index) {
        // This value is what remains when index lies past the last row.
        int64_t out = -1;
        int32_t i = 0;
        w.for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (i++ != index) return true;
            out = v.holds<youriki_menu_t::skill_t>() ? 1000 + v.get<youriki_menu_t::skill_t>()->rank : v.int64();
            // Returning false ends the walk once the wanted row has been read.
            return false;
        });
        return out;
    }
    void choose(youriki_menu_t& menu, const any::CAny& value) {
        advance_info input;
        input.accept_input = 1;
        menu.decide(nullptr, value, input, false);
    }
    // Ranks count from 1 and rows from 0, so rank 3 is rows[2]. The rank must have a row, because
    // the index is not checked.
    static any::CAny rank_value(const youriki_menu_t& menu, int32_t rank) {
        return any::CAny::boxed(menu.rows[size_t(rank - 1)]);
    }

    dunvel::testing::fake_config_source config;
    std::shared_ptr<itemlike_menu_t> list;
};

TEST_F(youriki_menu_fixture, ValetWithoutRanksIsYellowWithResetAndBackOnly) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kPlain, 25, 0);
    // With no master row the limit is 0, so rank 0 already counts as the top and the row is
    // yellow, whatever the youriki. Passing false to colour() gives grey even then.
    const youriki_menu_t::data_t row(system, {}, kPlain);
    EXPECT_EQ(row.colour(true), 0xFFFFFF00u);
    EXPECT_EQ(row.value_text()->str(), "25");
    EXPECT_EQ(row.colour(false), 0xFF808080u);

    auto sub = open_sub(*system, kPlain);
    ASSERT_TRUE(sub && sub->widget);
    EXPECT_TRUE(sub->rows.empty());
    EXPECT_EQ(row_texts(*sub->widget), (std::vector<std::string>{"Reset", "Back"}));
    EXPECT_EQ(value_at(*sub->widget, 0), youriki_menu_t::reset_refused_id);
    // With no rank to raise, the cursor starts on Back, here row 1.
    EXPECT_EQ(sub->widget->cursor_row(), 1);
    EXPECT_TRUE(youriki_menu_t::rows_built());
    EXPECT_EQ(youriki_menu_t::last_built().lock(), sub);
}

TEST_F(youriki_menu_fixture, ListColoursFollowRankAndRequirement) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    struct case_t {
        int32_t youriki, rank;
        uint32_t colour;
    };
    // White does not promise that the next rank is within reach: in the third case rank 2 needs 20
    // and the valet has 10, yet the row stays white.
    const case_t cases[] = {
        {5, 0, 0xFF808080u},   // rank 1 needs 10
        {10, 0, 0xFFFFFFFFu},  // rank 1 reachable
        {10, 1, 0xFFFFFFFFu},
        {30, 3, 0xFFFFFF00u},  // at the limit
    };
    for (const case_t& c : cases) {
        add_valet(kRanked, c.youriki, c.rank);
        EXPECT_EQ(youriki_menu_t::data_t(system, {}, kRanked).colour(true), c.colour)
            << c.youriki << " at rank " << c.rank;
    }
}

TEST_F(youriki_menu_fixture, CursorOnHighestRaisableRankWithSummedCostPreview) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    system->money_viewer = make_dynamic_youkon_viewer(*system);
    auto* viewer = dynamic_cast<dynamic_youkon_viewer_t*>(money_viewer_of(*system));
    ASSERT_NE(viewer, nullptr);
    add_valet(kRanked, 30, 0);
    data::set_ivalue(3, 1000);

    auto sub = open_sub(*system, kRanked);
    ASSERT_TRUE(sub && sub->widget);
    EXPECT_EQ(states(*sub), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(row_texts(*sub->widget),
              (std::vector<std::string>{"Learn Spark", "Learn Flare", "Learn Nova", "Reset", "Back"}));
    // A row's cost sums the steps from the current rank up to its own: 100 + 200 + 300 = 600 for
    // three steps from rank 0. The requirement is not summed; it is that of the target rank, 30.
    EXPECT_EQ(sub->rows[2].cost, 600);
    EXPECT_EQ(sub->rows[2].steps, 3);
    EXPECT_EQ(sub->rows[2].requirement, 30);
    EXPECT_EQ(sub->rows[0].skill_id, kSkill1);
    EXPECT_EQ(sub->rows[2].skill_id, kSkill3);
    // The 1000 in hand covers 600 and youriki 30 meets each requirement, so the highest rank can
    // be raised and the cursor starts there.
    EXPECT_EQ(sub->widget->cursor_row(), 2);

    std::vector<std::shared_ptr<void>> extras;
    const any::CAny highest = rank_value(*sub, 3);
    sub->on_row(&highest, extras);
    ASSERT_FALSE(viewer->changes.empty());
    // The viewer's entry is a weak handle, so the change must still be owned elsewhere at this
    // point for lock() to give it back.
    const std::shared_ptr<dynamic_money_viewer_t::money_t> change = viewer->changes.back().lock();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->delta, -600);

    // Raising to rank 2 charges 300 and closes the submenu.
    sound.played.clear();
    choose(*sub, rank_value(*sub, 2));
    EXPECT_EQ(data::valet_youriki_rank(kRanked), 2);
    // The charge follows the chosen rank and not the rank previewed before: 1000 - (100 + 200) =
    // 700.
    EXPECT_EQ(data::ivalue(3), 700);
    // A closed submenu has no owner in the node tree. The object can still be asked because sub
    // holds it.
    EXPECT_FALSE(sub->suicider::node_t::owner());
}

TEST_F(youriki_menu_fixture, RefusalsNameTheirReason) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    // Rank 1 reached; youriki 15 misses rank 2's 20; no money for rank 3.
    add_valet(kRanked, 15, 1);
    data::set_ivalue(3, 0);
    auto sub = open_sub(*system, kRanked);
    ASSERT_TRUE(sub && sub->widget);
    // Rank 3 also reports state 3, although the money is missing too, since 15 is below its 30.
    EXPECT_EQ(states(*sub), (std::vector<int32_t>{2, 3, 3}));
    EXPECT_EQ(sub->rows[0].cost, 100) << "a reached rank costs its price from rank 0";
    // Reached and refused ranks share the same grey, so the notice is what tells them apart. Reset
    // is white because the valet is above rank 0.
    EXPECT_EQ(colours(*sub->widget),
              (std::vector<D3DCOLOR>{0xFF808080, 0xFF808080, 0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(sub->widget->cursor_row(), 4) << "no raisable rank: the back row";

    struct case_t {
        int32_t rank;
        std::string notice;
    };
    for (const case_t& c : {case_t{1, "Already reached"}, case_t{2, "Youriki too low"}}) {
        fakes.notices.clear();
        sound.played.clear();
        // A refusal leaves the submenu open, so the same one serves both cases and the rebuild
        // after the loop.
        choose(*sub, rank_value(*sub, c.rank));
        ASSERT_EQ(fakes.notices.size(), 1u) << c.rank;
        EXPECT_EQ(fakes.notices[0].text, c.notice);
        EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    }

    // With the youriki for every rank, the money alone is missing: state 4.
    (void)data::set_valet_youriki(kRanked, 15, 30);
    // The rows hold the states they were built with, so the raised youriki shows after a rebuild.
    // Rank 3 would now cost 200 + 300 = 500 from rank 1, against money of 0.
    sub->rebuild();
    EXPECT_EQ(states(*sub), (std::vector<int32_t>{2, 4, 4}));
    fakes.notices.clear();
    choose(*sub, rank_value(*sub, 3));
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Not enough money");
    EXPECT_EQ(data::valet_youriki_rank(kRanked), 1);
}

TEST_F(youriki_menu_fixture, NoticeKeepsTheHoverViewsUntilItCloses) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kRanked, 15, 1);
    auto sub = open_sub(*system, kRanked);
    ASSERT_TRUE(sub);
    // The integer stands in for a view shown for the row under the cursor. Once the submenu's list
    // and the local handle are dropped, the open notice is the one owner left.
    auto hover = std::make_shared<int>(7);
    sub->extras = {hover};
    choose(*sub, rank_value(*sub, 1));
    ASSERT_EQ(fakes.notices.size(), 1u);
    std::weak_ptr<int> watched = hover;
    sub->extras.clear();
    hover.reset();
    EXPECT_FALSE(watched.expired()) << "the open notice holds the views";
    fakes.notices[0].closed();
    // Closing the notice is followed by release_body() before the check, so the test expects the
    // views to be gone after both steps and says nothing about the moment between them.
    camp_process().release_body();
    EXPECT_TRUE(watched.expired());
}

TEST_F(youriki_menu_fixture, ResetRowRefusesAtRankZeroAndResetsWithoutRefund) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kRanked, 30, 0);
    data::set_ivalue(3, 50);
    auto zero = open_sub(*system, kRanked);
    ASSERT_TRUE(zero && zero->widget);
    // Rows 0 to 2 are the ranks, so Reset is row 3. At rank 0 it carries the refusing value and is
    // grey, and choosing it brings a notice but no question.
    EXPECT_EQ(value_at(*zero->widget, 3), youriki_menu_t::reset_refused_id);
    EXPECT_EQ(colours(*zero->widget)[3], 0xFF808080u);
    sound.played.clear();
    choose(*zero, any::CAny(int64_t(youriki_menu_t::reset_refused_id)));
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Nothing to reset");
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    EXPECT_TRUE(fakes.queries.empty());

    (void)data::set_valet_youriki_rank(kRanked, 2);
    // The submenu is opened anew after the rank change so that its Reset row carries the working
    // value.
    auto ranked = open_sub(*system, kRanked);
    ASSERT_TRUE(ranked && ranked->widget);
    EXPECT_EQ(value_at(*ranked->widget, 3), youriki_menu_t::reset_id);
    fakes.notices.clear();
    sound.played.clear();
    choose(*ranked, any::CAny(int64_t(youriki_menu_t::reset_id)));
    ASSERT_EQ(fakes.queries.size(), 1u);
    EXPECT_EQ(fakes.queries[0].text, "Reset Ranked?|");
    fakes.queries[0].answer(true);
    EXPECT_EQ(data::valet_youriki_rank(kRanked), 0);
    EXPECT_EQ(data::ivalue(3), 50) << "nothing is refunded";
    // The sounds were cleared before the choice, so this sequence spans both the choice and the
    // answer.
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001", "ef098"}));
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Ranked is back at rank 0");
    EXPECT_TRUE(ranked->suicider::node_t::owner()) << "open until the notice closes";
    fakes.notices[0].closed();
    EXPECT_FALSE(ranked->suicider::node_t::owner());

    // A "no" leaves the rank alone.
    (void)data::set_valet_youriki_rank(kRanked, 1);
    auto kept = open_sub(*system, kRanked);
    ASSERT_TRUE(kept);
    // Earlier questions are dropped so that index 0 is the one this submenu asks.
    fakes.queries.clear();
    choose(*kept, any::CAny(int64_t(youriki_menu_t::reset_id)));
    ASSERT_EQ(fakes.queries.size(), 1u);
    fakes.queries[0].answer(false);
    EXPECT_EQ(data::valet_youriki_rank(kRanked), 1);
    EXPECT_TRUE(kept->suicider::node_t::owner());
}

TEST_F(youriki_menu_fixture, BlockedValetRanksAreGreyAndRefusedSilently) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    // Youriki 30 and money 1000 would be enough for both ranks, so state 1 can come from nothing
    // but the flag in the unit row.
    add_valet(kBlocked, 30, 0);
    data::set_ivalue(3, 1000);
    auto sub = open_sub(*system, kBlocked);
    ASSERT_TRUE(sub && sub->widget);
    EXPECT_EQ(states(*sub), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(colours(*sub->widget)[0], 0xFF808080u);
    sound.played.clear();
    choose(*sub, rank_value(*sub, 1));
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    // Unlike the other refusals, this one gives the sound without a notice, and the rank stays at
    // 0.
    EXPECT_TRUE(fakes.notices.empty());
    EXPECT_EQ(data::valet_youriki_rank(kBlocked), 0);
}

// Back has its own sound and closes the submenu at once, with no notice to wait for.
TEST_F(youriki_menu_fixture, BackRowCloses) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kRanked, 30, 0);
    auto sub = open_sub(*system, kRanked);
    ASSERT_TRUE(sub);
    sound.played.clear();
    choose(*sub, any::CAny(int64_t(youriki_menu_t::back_id)));
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se002"}));
    EXPECT_FALSE(sub->suicider::node_t::owner());
}

}  // namespace youriki_menu_test
}  // namespace dunvel::camp::testing
