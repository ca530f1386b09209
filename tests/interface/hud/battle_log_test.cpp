// The scrolling battle log, the history and its panel: rows as lines
// arrive, trimming and pins, the stable order by key, the hold, the log's
// end and renewal, and the history as text.
#include "hud_fixture.h"

#include "interface/hud/battle_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace battle_log_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

using battle_log = hud_fixture;

// Rows in the order of `lines`, oldest first, so that a test can compare them with a whole list.
std::vector<double> rows(const dynamic_log_t& log) {
    std::vector<double> out;
    for (const auto& line : log.lines) out.push_back(line.row);
    return out;
}

TEST_F(battle_log, FiveLinesFillRowsOneToFiveAndASixthPushesTheOldestOut) {
    for (int i = 1; i <= 5; ++i) cockpit().append_log(i, string_t(("line " + std::to_string(i)).c_str()), {});
    const auto log = cockpit().dynamic_log.lock();
    ASSERT_TRUE(log);
    EXPECT_EQ(rows(*log), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(log->lines[0].text->position.y, -96.0f);
    cockpit().append_log(6, string_t("line 6"), {});
    EXPECT_EQ(rows(*log), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(log->lines.front().text->text.str(), "line 2");
    EXPECT_EQ(log->lines.back().text->text.str(), "line 6");
    EXPECT_EQ(cockpit().log_history.size(), 6u);
}

TEST_F(battle_log, OnlySpacesLogNothingUnlessPinnedAndTextsAreTrimmedAndShared) {
    cockpit().append_log(1, string_t(" \t \r\n"), {});
    EXPECT_TRUE(cockpit().dynamic_log.expired());
    EXPECT_TRUE(cockpit().log_history.empty());
    auto pin = std::make_shared<int>(0);
    // The pin lets a blank line into the scrolling log, but not into the history.
    cockpit().append_log(2, string_t("   "), pin);
    ASSERT_FALSE(cockpit().dynamic_log.expired());
    EXPECT_EQ(cockpit().dynamic_log.lock()->lines.size(), 1u) << "an empty line while pinned";
    EXPECT_TRUE(cockpit().log_history.empty());

    // A double-byte character whose trail byte is 0x20 or below does not
    // exist; one ending in a byte like a letter is kept whole.
    cockpit().append_log(3, string_t("  \x82\xa0 hit\t"), {});
    cockpit().append_log(4, string_t("\x82\xa0 hit"), {});
    ASSERT_EQ(cockpit().log_history.size(), 2u);
    EXPECT_EQ(cockpit().log_history[0].text.str(), "\x82\xa0 hit");
    // Comparing `body()` tests that both entries share one text, not merely equal bytes.
    EXPECT_EQ(cockpit().log_history[0].text.body(), cockpit().log_history[1].text.body()) << "interned";
    EXPECT_EQ(trim_log_text(string_t("a \x81 ")).str(), "a \x81 ") << "a lead byte takes the space after it";
}

TEST_F(battle_log, HistoryIsStableByKeyAndComposesWithoutTags) {
    // Keys arrive as 5, 3, 5 and come out as 3, 5, 5, with the two fives in order of arrival. The
    // tags are cut out of the text, which leaves "abc" here.
    cockpit().append_log(5, string_t("a[ff0000]b[]c"), {});
    cockpit().append_log(3, string_t("<15>turn"), {});
    cockpit().append_log(5, string_t("second five"), {});
    std::ostringstream out;
    ui->compose_log_text(out);
    EXPECT_EQ(out.str(), "3: turn\r\n5: abc\r\n5: second five\r\n");
    EXPECT_FALSE(cockpit().log_history_dirty);
}

TEST_F(battle_log, TheHistoryPanelOpensOnlyWithEntriesAndClosesOnCancel) {
    const size_t kept = core->keep_alive().size();
    // With an empty history the call returns an expired pointer and must not add anything to the
    // core's kept objects.
    EXPECT_TRUE(cockpit().make_stable_log_panel(1, nullptr).expired());
    EXPECT_EQ(core->keep_alive().size(), kept) << "nothing made";
    cockpit().append_log(9, string_t("late"), {});
    cockpit().append_log(2, string_t("early"), {});
    int closed = 0;
    const auto panel = cockpit().make_stable_log_panel(1, [&] { ++closed; });
    ASSERT_FALSE(panel.expired());
    // The reference is good only while the panel lives, so it is not used after the cancel below.
    const auto& menu = *panel.lock()->menu;
    EXPECT_EQ(menu.rows.size(), 2u);
    EXPECT_EQ(menu.pending_cursor_row, 0) << "option above 0: the oldest entry";
    EXPECT_EQ(menu.row_pitch, 140);
    EXPECT_EQ(static_cast<const draw::node_t&>(menu).priority(), 0x7FFF800F);
    // Making the panel has sorted the history itself, not just the panel's rows.
    EXPECT_EQ(cockpit().log_history[0].text.str(), "early");
    advance_info info;
    ASSERT_TRUE(panel.lock()->menu->on_cancel(info, nullptr, nullptr, false));
    // The test holds no owner, so an expired pointer proves that cancelling released the panel.
    EXPECT_TRUE(panel.expired());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(cockpit().make_stable_log_panel(0, nullptr).lock()->menu->pending_cursor_row, -1);
}

TEST_F(battle_log, AHeldLogKeepsItsLinesAndFadesOut) {
    cockpit().append_log(1, string_t("held"), {});
    const auto log = cockpit().dynamic_log.lock();
    for (int i = 0; i < 30; ++i) step();
    EXPECT_DOUBLE_EQ(log->alpha, 1.0) << "faded in at 5 per second";
    // The log hands out one shared token and stays held as long as some copy of it lives.
    auto token = log->hold();
    EXPECT_EQ(log->hold(), token) << "one token for every holder";
    for (int i = 0; i < 600; ++i) step();
    EXPECT_EQ(log->lines.size(), 1u);
    EXPECT_GT(log->lines[0].time, 0.0) << "time stands still while held";
    EXPECT_EQ(log->alpha, 0.0);
    // This is the last copy, so the hold ends and the log fades in from 0: 0.1 s at 5 per second
    // is 0.5.
    token.reset();
    step(0.1);
    EXPECT_DOUBLE_EQ(log->alpha, 0.5);
}

TEST_F(battle_log, TheLastLineFadesOutAndTheNextMessageStartsANewLog) {
    cockpit().append_log(1, string_t("alone"), {});
    const std::weak_ptr<dynamic_log_t> first = cockpit().dynamic_log;
    step(1.0);
    step(1.5);  // no longer fresh: it scrolls up toward row 0
    {
        // The lock is confined to this block; kept any longer, it would own the log and the loop
        // below could not see it expire.
        const auto log = first.lock();
        ASSERT_TRUE(log);
        EXPECT_DOUBLE_EQ(log->lines[0].row, 3.5);
        EXPECT_EQ(log->backdrop->rect.top, -144.0f);
    }
    for (int i = 0; i < 400 && !first.expired(); ++i) step();
    EXPECT_TRUE(first.expired());
    cockpit().append_log(2, string_t("again"), {});
    const auto second = cockpit().dynamic_log.lock();
    ASSERT_TRUE(second);
    // A new log starts its fade at 0 rather than taking over the alpha of the first.
    EXPECT_EQ(second->alpha, 0.0);
    step(0.1);
    EXPECT_DOUBLE_EQ(second->alpha, 0.5);
}

}  // namespace battle_log_test
