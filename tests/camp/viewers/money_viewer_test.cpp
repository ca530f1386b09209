/*
 * Checks the caption strip in the corner of the camp's screen and the money viewers that write on
 * it. Captions are handed over as sets, each tied to a token, and the newest set whose token is
 * alive is shown. The viewers hold such tokens and replace their set when the amount or a
 * previewed change is refreshed. An expired token or preview is noticed at the next advance of the
 * strip or the viewer, so tests step whichever of the two has to react. The fixture starts with
 * 500 money and 7 youkon.
 */
#include "camp/viewers/money_viewer.h"

#include "camp/facilities.h"
#include "camp_fixture.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/text_source.h"
#include "support/data_folder.h"
#include "ui/font_text.h"
#include "ui/widget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dunvel::camp::testing {

namespace money_viewer_test {

// Labels for the strip; the numbers beside them in the expected texts come from the viewers.
inline constexpr const char* kTexts = R"json({
  "0": {"105": "Money", "106": "Change", "107": "After", "146": "Youkon"}
})json";

// A text on the strip: its text and where it stands.
struct placed_t {
    std::string text;
    float x, y;
    int32_t align;
    // Compares the floats exactly, which works because the expected positions are whole numbers.
    friend bool operator==(const placed_t&, const placed_t&) = default;
};

class money_fixture : public camp_fixture {
protected:
    void SetUp() override {
        camp_fixture::SetUp();
        folder.write("btText", datatest::document(kTexts));
        btText::reset();
        btConfig::unload();
        btText::register_with_data();
        // Resets first and then sets the two amounts, as the reset would wipe them. Value 3 is the
        // money and value 4 the youkon.
        data::reset_game_data();
        data::set_ivalue(3, 500);
        data::set_ivalue(4, 7);
        system = open_camp();
        ASSERT_NE(system, nullptr);
    }
    // The camp's body goes while the game data and texts are still there; those are reset after
    // it.
    void TearDown() override {
        camp_process().release_body();
        data::reset_game_data();
        (void)data::set_text_source(nullptr);
        btText::reset();
        camp_fixture::TearDown();
    }

    // Advances a single node, so a test can let the viewer notice a change without the strip doing
    // so, or the other way round.
    static void step(advancer::node_t& node, bool running = true) {
        advance_info info;
        info.dt = 0.1;
        info.running = running ? 1 : 0;
        node.advance(info);
    }
    static std::vector<placed_t> placed(const captions_t& c) {
        std::vector<placed_t> out;
        for (const auto& w : c.widgets) out.push_back({w->text.str(), w->position.x, w->position.y, w->align_h});
        return out;
    }
    // The non-empty texts on the strip, in widget order.
    static std::vector<std::string> texts(const captions_t& c) {
        std::vector<std::string> out;
        for (const auto& w : c.widgets)
            if (!w->text.str().empty()) out.push_back(w->text.str());
        return out;
    }

    testsupport::data_folder folder;
    system_t* system = nullptr;
};

}  // namespace money_viewer_test

using Captions = money_viewer_test::money_fixture;
using MoneyViewer = money_viewer_test::money_fixture;
using money_viewer_test::placed_t;

TEST_F(Captions, OneCaptionSitsRightOfTheStripAroundSixty) {
    auto c = captions();
    ASSERT_NE(c, nullptr);
    auto token = std::make_shared<int>(0);
    // The set lives as long as the token, so it is a named variable and not a temporary.
    c->show(string_t("Gold 5"), token, false);
    ASSERT_NE(c->background, nullptr);
    EXPECT_EQ(c->background->rect, (widget::rect_t{-448.0f, -22.0f, 0.0f, 7.0f}));  // 38..67 on screen
    EXPECT_EQ(c->root->transform->_41, 1280.0f);
    EXPECT_EQ(c->root->transform->_42, 60.0f);
    // The text is aligned to the right at -55, which the root at 1280 puts at 1225 on screen.
    EXPECT_EQ(placed(*c), (std::vector<placed_t>{{"Gold 5", -55.0f, 0.0f, 1}}));
    EXPECT_EQ(c->widgets[0]->font_size, 17u);
    EXPECT_EQ(c->widgets[0]->edge_mode, 2);
}

TEST_F(Captions, NewestLiveSetShowsAndReplaceDropsOlder) {
    auto c = captions();
    auto older = std::make_shared<int>(0), newer = std::make_shared<int>(0);
    c->show(string_t("old"), older, false);
    c->show(string_t("new"), newer, false);
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"new"}));
    // Dropping the token does not redraw the strip; the step below finds the set expired and goes
    // back to the older one.
    newer.reset();
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"new"})) << "until the next advance";
    step(*c);
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"old"}));

    auto third = std::make_shared<int>(0);
    // The flag true drops the sets before it even though the token of "old" is still held, so one
    // entry remains.
    c->show(string_t("third"), third, true);
    EXPECT_EQ(c->entries.size(), 1u) << "replace drops live older sets";
}

TEST_F(Captions, GappedLinesSizeTheStripAndTakeConsecutiveRows) {
    auto c = captions();
    auto token = std::make_shared<int>(0);
    caption_set_t set{{0, {{string_t("a"), 50, -1}, {string_t("b"), 100, 1}}}, {2, {{string_t("c"), 60, 0}}}};
    c->show_lines(set, token, false);
    EXPECT_EQ(c->line_count, 3);
    EXPECT_EQ(c->background->rect, (widget::rect_t{-448.0f, -42.0f, 0.0f, 27.0f}));
    // Cells are laid from the right edge at -55 leftwards, last one first. "b" is 100 wide and
    // ends at -55, so "a", 50 wide, begins at -55 - 100 - 50 = -205. "c" is 60 wide and centred,
    // at -55 - 30 = -85.
    EXPECT_EQ(placed(*c), (std::vector<placed_t>{{"b", -55.0f, -20.0f, 1}, {"a", -205.0f, -20.0f, -1},
                                                 {"c", -85.0f, 0.0f, 0}}));
}

TEST_F(Captions, LastTokenGoneRemovesTheNodeAndTheNextRequestMakesANewOne) {
    std::weak_ptr<captions_t> first;
    {
        auto c = captions();
        // A weak pointer, so that the test itself does not keep the node alive past the inner
        // block.
        first = c;
        auto token = std::make_shared<int>(0);
        c->show(string_t("x"), token, false);
        token.reset();
        // With its last set expired, the step takes the node out of the camp; c is then the last
        // owner, and the end of the block frees it.
        step(*c);
    }
    EXPECT_TRUE(first.expired());
    auto again = captions();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(show_caption(string_t("y"), std::make_shared<int>(0), false));
}

TEST(CaptionsWithoutCamp, ShowCaptionAnswersFalse) {
    // This test uses no fixture, so no camp is open and there is no strip to ask for.
    EXPECT_EQ(captions(), nullptr);
    EXPECT_FALSE(show_caption(string_t("x"), std::make_shared<int>(0), false));
}

TEST_F(MoneyViewer, StaticViewersKeepTheirCaption) {
    auto money = std::static_pointer_cast<static_money_viewer_t>(make_static_money_viewer(*system));
    ASSERT_NE(money->token, nullptr);
    auto c = captions();
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"Money 500"}));
    EXPECT_FALSE(money->framed);
    // The money viewer's token goes with it, and the youkon viewer puts up its own set, which has
    // both amounts in one text.
    money.reset();
    auto youkon = make_static_youkon_viewer(*system);
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"Money 500  Youkon 7"}));
}

TEST_F(MoneyViewer, NewestPreviewShowsAndDroppingItFallsBack) {
    auto viewer = std::static_pointer_cast<dynamic_money_viewer_t>(make_dynamic_money_viewer(*system, 0));
    auto c = captions();
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"500", "Money", "Change", "After"}));
    auto older = viewer->preview_change(-20);
    auto newer = viewer->preview_change(30);
    // 500 + 30 = 530. The colour of the change tells its direction: one for a gain, another for a
    // loss, white for zero. A loss is written without its sign, so the -20 below reads 20 beside
    // 480.
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"500", "Money", "[ff6ab5ff]30", "Change", "[ffffc060]530", "After"}));
    newer.reset();
    // The viewer has to be stepped, not the strip: it is the viewer that finds the newer preview
    // gone and puts up a set for the older.
    step(*viewer);
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"500", "Money", "[ffff796a]20", "Change", "[ffffc060]480", "After"}));
    older.reset();
    step(*viewer);
    // The strip's own step clears out the sets the viewer has let go, which is what leaves one
    // entry.
    step(*c);
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"500", "Money", "Change", "After"}));
    EXPECT_EQ(c->entries.size(), 1u) << "each refresh lets the set before it go";

    auto even = viewer->preview_change(0);
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"500", "Money", "[ffffffff]0", "Change", "[ffffc060]500", "After"}));
}

TEST_F(MoneyViewer, SetAmountWaitsForRefreshAndKindOneNeverAdds) {
    auto viewer = std::static_pointer_cast<dynamic_money_viewer_t>(make_dynamic_money_viewer(*system, 0));
    viewer->set_amount(90);
    EXPECT_EQ(data::ivalue(3), 90);
    // The stored value has already changed, but the strip keeps the old number until refresh()
    // builds a new set.
    EXPECT_EQ(texts(*captions())[0], "500");
    viewer->refresh();
    EXPECT_EQ(texts(*captions())[0], "90");

    data::item_t coins;
    coins.id = money_viewer_t::currency_item_id;
    coins.count_or_owner = 3;
    // Replaces the whole item list with three pieces of the currency item, which kind 1 counts in
    // place of the stored money value.
    data::items_mut().records = {coins};
    auto items = std::static_pointer_cast<dynamic_money_viewer_t>(make_dynamic_money_viewer(*system, 1));
    EXPECT_EQ(items->amount(), 3);
    // Asking for 10 while 3 are there adds nothing. A negative amount takes away what there is and
    // ends at 0, not below.
    items->set_amount(10);
    EXPECT_EQ(items->amount(), 3);
    items->set_amount(-4);
    EXPECT_EQ(items->amount(), 0);
}

TEST_F(MoneyViewer, YoukonColumnFollowsTheRace) {
    auto viewer = std::static_pointer_cast<dynamic_youkon_viewer_t>(make_dynamic_youkon_viewer(*system));
    viewer->refresh();
    auto c = captions();
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"500", "Money", "Change", "After"})) << "no race: money columns only";
    // Six widgets but four texts: the empty cells of the change columns still have a widget, which
    // texts() leaves out.
    EXPECT_EQ(c->widgets.size(), 6u);

    // The preview brings in the youkon column, and the change columns now count youkon: 7 + 2 = 9.
    auto change = viewer->preview_youkon_change(2);
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"7", "Youkon", "500", "Money", "[ff6ab5ff]2", "Change",
                                                   "[ffffc060]9", "After"}));
    EXPECT_EQ(c->widgets[1]->position.x, -145.0f);
    change.reset();
    step(*viewer);
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"500", "Money", "Change", "After"}));

    auto other = viewer->show_race(std::make_shared<int32_t>(3), true);
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"0", "500", "Money", "Change", "After"}))
        << "another race: 0 and no caption";
}


TEST_F(MoneyViewer, PlainViewersHandBackAZeroChangeAndDynamicOnesShowIt) {
    auto money = std::static_pointer_cast<money_viewer_t>(
        std::static_pointer_cast<static_money_viewer_t>(make_static_money_viewer(*system)));
    // The handle holds 0 and not 250, since a plain viewer has no change to show. Callers still
    // get something to hold.
    auto handle = std::static_pointer_cast<int32_t>(money->show_change(250));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(*handle, 0);
    EXPECT_EQ(money->shared_self(), money);
    money.reset();
    {
        // This viewer stands on the stack with no shared owner, and shared_self() must then answer
        // null instead of throwing.
        static_money_viewer_t unowned(*system);
        EXPECT_EQ(unowned.shared_self(), nullptr);
    }

    auto viewer = std::static_pointer_cast<dynamic_money_viewer_t>(make_dynamic_money_viewer(*system, 0));
    // Called through the base type, to show that the dynamic viewer's own version runs and puts
    // the preview on the strip.
    auto change = static_cast<money_viewer_t&>(*viewer).show_change(30);
    auto c = captions();
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"500", "Money", "[ff6ab5ff]30", "Change", "[ffffc060]530", "After"}));
}

// A camp a script opened lives in a process-wide slot made before its first
// viewer: at exit the slot lets go of the camp's viewer after every static
// made later is gone. The viewer still leaves its live set cleanly. Its own
// process, with the owner made before anything of the camp.
class MoneyViewerAtExit : public money_viewer_test::money_fixture {
protected:
    // A static inside a function is built at its first call, and statics are destroyed in the
    // reverse order of building. What is built first therefore goes last.
    static std::unique_ptr<static_money_viewer_t>& owner() {
        static std::unique_ptr<static_money_viewer_t> held;
        return held;
    }
    void SetUp() override {
        (void)owner();
        // owner() is called ahead of this line so that its slot is older than any static the camp
        // makes on first use.
        money_fixture::SetUp();
    }
};

TEST_F(MoneyViewerAtExit, AViewerOwnedByAnEarlierStaticLeavesCleanly) {
    // In this style the child process runs the test program anew, so the statics are built in the
    // order set up here and not as earlier tests left them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs the destructors of the statics, the owner's viewer among them, and a crash
    // there would spoil the expected code 0. The code is 3 if the camp already has a money viewer
    // or the amount is not 500.
    EXPECT_EXIT(
        {
            owner() = std::make_unique<static_money_viewer_t>(*system);
            std::exit(money_viewer_of(*system) == nullptr && owner()->amount() == 500 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace dunvel::camp::testing
