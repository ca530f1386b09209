// The notice and query boxes: their rows, what an empty notice does, how
// decide and cancel answer and close, and removal by the owner.
#include "screen_fixture.h"

#include "engine/input_services.h"
#include "interface/boxes/msgbox.h"
#include "interface/boxes/msgbox_forms.h"
#include "interface/screen.h"
#include "support/fake_core_services.h"
#include "support/fake_menu_services.h"
#include "ui/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace msgbox_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

// Opens notice and query boxes on a core with fake fonts, menu shell and sound, and checks their
// rows, answers, sounds and lifetime. The core's keep-alive list owns an opened box while the
// tests mostly hold weak pointers, so expired() tells whether a box has closed. Input goes through
// press(), or through key states that the menu's list reads when it advances. TearDown clears the
// keep-alive list before it resets the shared registry, so no box outlives its test.
class msgbox_test : public screen_fixture {
protected:
    void SetUp() override { menu2::CWidgets::GetInstance().reset_for_test(); }
    void TearDown() override {
        suicider::clear(core->keep_alive());
        menu2::CWidgets::GetInstance().reset_for_test();
    }
    // Collects the label text of the rows in order, with the two leading spaces the boxes put
    // before it. The callback returns true for each row to keep the walk going, and the optional
    // second item is ignored.
    static std::vector<std::string> labels(widget::menu::menu_t& menu) {
        std::vector<std::string> out;
        menu.for_each_row([&](const any::CAny&, widget::menu::menu_t::item_t& label, widget::menu::menu_t::item_t*) {
            out.push_back(label.text);
            return true;
        });
        return out;
    }
    // Decides (or cancels) at a row through the menu's own input path.
    static void press(widget::menu::menu_t& menu, int32_t row, bool decide) {
        // The refresh comes first so that the menu is up to date before the cursor moves and the
        // input is queued. A negative row leaves the cursor where the box put it.
        menu.refresh();
        if (row >= 0) (void)menu.list().SetCursor({0, row}, false);
        menu.inputs.push_back({decide ? menu2::INPUT_DECIDE : menu2::INPUT_CANCEL, false, false});
        advance_info info;
        // Set so that the menu takes the queued input in this very call.
        info.accept_input = 1;
        menu.input(info);
    }

    testing_support::fake_text_services fonts;
    testing_support::fake_menu_shell shell;
    dunvel::testing::fake_sound sound;
};

TEST_F(msgbox_test, NoticeLinesDropTheirCarriageReturnAndPlusLinesShowTheName) {
    int closed = 0;
    // The lock here keeps a strong pointer, which is fine because this test never closes the box.
    const auto box = notice_msgbox(core.get(), string_t("a\r\nb\nc"), [&] { ++closed; }).lock();
    ASSERT_TRUE(box) << "kept alive by the core";
    ASSERT_TRUE(box->menu);
    EXPECT_EQ(labels(*box->menu), (std::vector<std::string>{"  a", "  b", "  c"}));
    EXPECT_FALSE(box->menu->first_update);
    EXPECT_EQ(box->menu->pending_cursor_row, -1);
    EXPECT_TRUE(box->menu->list().snap_h);
    EXPECT_EQ(static_cast<const dunvel::draw::node_t&>(*box->menu).priority(), 0x7FFFFF83);

    // Only a plus sign in first place is a marker and is dropped. In the second line it follows
    // the byte 0x81, so that line is shown whole.
    const auto named = make_notice_msgbox(core.get(), string_t("+name\n\x81+x"), nullptr, 0.5f);
    EXPECT_EQ(labels(*named->menu), (std::vector<std::string>{"  name", "  \x81+x"}));
    EXPECT_EQ(named->menu->position.x, 640.0f + 320.0f) << "x_shift 0.5 moves by 320";
    EXPECT_EQ(closed, 0);
}

TEST_F(msgbox_test, AnEmptyNoticeOpensNothingAndNeverCalls) {
    bool called = false;
    // The count is taken first because the check is that nothing was added to the list, not that
    // the list is empty.
    const size_t kept = core->keep_alive().size();
    const auto box = notice_msgbox(core.get(), string_t(""), [&] { called = true; });
    EXPECT_TRUE(box.expired());
    EXPECT_EQ(core->keep_alive().size(), kept);
    EXPECT_FALSE(called);
}

TEST_F(msgbox_test, NoticeClosesOnDecideAndTheOwnerRemovesSilently) {
    int closed = 0;
    // Only the weak pointer is kept; a strong one would hold the box and expired() would stay
    // false after it closed.
    const auto box = notice_msgbox(core.get(), string_t("hello"), [&] { ++closed; });
    // The temporary from lock() holds the box until press() returns, so the menu stays valid
    // during the call even though the box closes itself in it.
    press(*box.lock()->menu, -1, true);
    EXPECT_TRUE(box.expired());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});

    const auto kept = notice_msgbox(core.get(), string_t("kept"), [&] { ++closed; });
    // Clearing the list drops the last owner of the second box, so both counts stay at what the
    // first box left.
    suicider::clear(core->keep_alive());
    EXPECT_TRUE(kept.expired());
    EXPECT_EQ(closed, 1) << "removal by the owner runs no callback";
    EXPECT_EQ(sound.played.size(), 1u) << "and plays no sound";
}

TEST_F(msgbox_test, QueryAnswersYesOnlyOnTheYesRowAndCancelAnswersNo) {
    struct Case {
        bool default_yes;
        int32_t row;  // -1: where it starts
        bool decide;
        bool answer;
    };
    // Row 0 is yes and row 1 is no. The third case starts on no, moves to row 0 and decides, which
    // answers yes; the last one cancels while on the yes row and still answers no.
    const Case cases[] = {{true, -1, true, true}, {false, -1, true, false}, {false, 0, true, true},
                          {true, 1, true, false}, {true, -1, false, false}};
    for (const Case& c : cases) {
        sound.played.clear();
        std::vector<bool> answers;
        const auto box = query_msgbox(core.get(), string_t("Leave?"), string_t("Yes"),
                                      [&](bool yes) { answers.push_back(yes); }, c.default_yes);
        ASSERT_FALSE(box.expired());
        // The reference relies on the core keeping the box. It must not be used after press(),
        // which closes the box and frees the menu.
        auto& menu = *box.lock()->menu;
        EXPECT_EQ(menu.pending_cursor_row, c.default_yes ? 0 : 1);
        press(menu, c.row, c.decide);
        EXPECT_TRUE(box.expired()) << c.row << " " << c.decide;
        EXPECT_EQ(answers, std::vector<bool>{c.answer}) << c.default_yes << " " << c.row << " " << c.decide;
        // The sound follows the answer, not the key: deciding on the no row plays the same sound
        // as cancelling.
        EXPECT_EQ(sound.played, std::vector<std::string>{c.answer ? "se001" : "se002"});
    }
}

// Keys set by the test; a resample makes the current keys the previous ones.
struct test_keys final : DIApplication {
    // Installs itself as the input device and remembers the one before, which the destructor puts
    // back, so the fake lasts only as long as the test's local.
    test_keys() : previous(input_services::set_devices(this)) {}
    ~test_keys() override { input_services::set_devices(previous); }
    // Leaves the current keys as they are, so a key still down is then down in both arrays and no
    // longer counts as newly pressed.
    void RefreshKeyState() override {
        std::copy(std::begin(keys), std::end(keys), std::begin(keys_previous));
        ++refreshes;
    }
    // The high bit marks a key as down. The key stays down until the test clears the array.
    void press(BYTE vk) { keys[vk] = 0x80; }
    DIApplication* previous;
    int refreshes = 0;
};

// The letters are read when the list advances and queued in the menu's scripted inputs, which
// later calls to input() work off. The test therefore checks the queue first and the answer
// afterwards.
TEST_F(msgbox_test, YAndNAnswerOnlyWhileTheBoxIsItsGroupsTopAndAHeldKeyActsOnce) {
    test_keys keys;
    std::vector<bool> answers;
    const auto box = query_msgbox(core.get(), string_t("Go?"), [&](bool yes) { answers.push_back(yes); }, false);
    auto& menu = *box.lock()->menu;
    menu.refresh();
    menu.list().Advance(0.0);
    EXPECT_TRUE(menu.scripted.empty()) << "no key, nothing";
    // 0x59 is the virtual-key code of Y.
    keys.press(0x59);
    menu.list().Advance(0.0);
    ASSERT_EQ(menu.scripted.size(), 1u);
    // Acting on the key resamples the keyboard once. That copies Y into the previous keys, so the
    // next Advance sees it as held and queues nothing more.
    EXPECT_EQ(keys.refreshes, 1);
    menu.list().Advance(0.0);
    EXPECT_EQ(menu.scripted.size(), 1u) << "a held Y acts once";
    advance_info info;
    info.accept_input = 1;
    // The answer may take more than one round, since the cursor first has to move to the yes row.
    // The limit of four ends the loop if the box never closes.
    for (int i = 0; i < 4 && !box.expired(); ++i) {
        menu.refresh();
        menu.input(info);
    }
    EXPECT_TRUE(box.expired());
    EXPECT_EQ(answers, std::vector<bool>{true}) << "Y on the no row moves to yes and answers yes";

    const auto second = query_msgbox(core.get(), string_t("Stay?"), [&](bool yes) { answers.push_back(yes); }, true);
    auto& other = *second.lock()->menu;
    other.refresh();
    // Y is still down from the first half. Clearing the keys and resampling leaves both arrays
    // empty, so the N set next is a fresh press.
    std::fill(std::begin(keys.keys), std::end(keys.keys), BYTE(0));
    keys.RefreshKeyState();
    keys.press(0x4E);
    other.list().Advance(0.0);
    EXPECT_EQ(other.scripted.size(), 1u);
    for (int i = 0; i < 4 && !second.expired(); ++i) {
        info.accept_input = 1;
        other.refresh();
        other.input(info);
    }
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(answers, (std::vector<bool>{true, false})) << "N on the yes row answers no";
}

TEST_F(msgbox_test, TheBattleScreensNoticeAndQuestionOpenRealBoxes) {
    Interface::screen_t screen(core.get(), core.get(), &requests, nullptr);
    EXPECT_TRUE(screen.open_notice(string_t("")).expired()) << "an empty notice opens nothing";
    const auto notice = screen.open_notice(string_t("Floor 1\nStart"));
    EXPECT_FALSE(notice.expired()) << "the busy test sees the open box";
    // The screen returns a pointer to a more general type, so the cast is needed to reach the
    // menu. Cancelling closes a notice just as deciding does.
    press(*std::static_pointer_cast<const notice_msgbox_t>(notice.lock())->menu, -1, false);
    EXPECT_TRUE(notice.expired());
    // `then` runs once after either answer: yes (where the box starts) looks
    // for the stable log first and, with no panel to wait for, goes on at once.
    for (const int32_t row : {-1, 1}) {
        // Declared inside the loop, so each answer is counted from zero.
        int then = 0;
        const auto asked = screen.ask_log_then(nullptr, string_t("Lost"), string_t("Log"), [&] { ++then; });
        ASSERT_FALSE(asked.expired());
        press(*std::static_pointer_cast<const query_msgbox_t>(asked.lock())->menu, row, true);
        EXPECT_TRUE(asked.expired());
        EXPECT_EQ(then, 1) << row;
    }
    std::vector<bool> answers;
    const auto query = screen.open_query(string_t("Leave?"), string_t(""), [&](bool yes) { answers.push_back(yes); });
    ASSERT_FALSE(query.expired()) << "the battle's questions open real boxes";
    press(*std::static_pointer_cast<const query_msgbox_t>(query.lock())->menu, -1, true);
    EXPECT_TRUE(query.expired());
    EXPECT_EQ(answers, std::vector<bool>{true}) << "they start on the yes row";
}

TEST_F(msgbox_test, TheCampsArgumentOrdersOpenTheSameBoxes) {
    // An opened box is also stored in this slot. It is weak, so it does not keep the box alive.
    std::weak_ptr<notice_msgbox_t> holder;
    int closed = 0;
    const auto notice = notice_msgbox(core.get(), string_t("Sold"), holder, [&] { ++closed; });
    ASSERT_FALSE(notice.expired());
    EXPECT_EQ(holder.lock(), notice.lock()) << "the holder slot gets the box";
    // The same call with the slot before the text. It overwrites the slot, but the first notice
    // stays open because the core still owns it.
    const auto shifted = notice_msgbox(core.get(), holder, string_t("Grown"), nullptr, 0.5f);
    ASSERT_FALSE(shifted.expired());
    EXPECT_EQ(holder.lock(), shifted.lock());
    EXPECT_EQ(shifted.lock()->menu->position.x, 960.0f);
    // Closes the older of the two open notices; press() refreshes that menu before it sends the
    // input.
    press(*notice.lock()->menu, -1, true);
    EXPECT_EQ(closed, 1);

    std::vector<bool> answers;
    const auto asked = query_msgbox_text(core.get(), string_t("Deliver?"), [&](bool yes) { answers.push_back(yes); });
    ASSERT_FALSE(asked.expired());
    EXPECT_EQ(asked.lock()->menu->pending_cursor_row, 1) << "starts on the no row";
    // Moves from the no row to row 0, so the first answer is yes.
    press(*asked.lock()->menu, 0, true);
    const auto named = query_msgbox(core.get(), string_t("Buy?"), string_t("Buy"), [&](bool yes) { answers.push_back(yes); });
    ASSERT_FALSE(named.expired());
    EXPECT_EQ(labels(*named.lock()->menu).front(), "  Buy");
    // Row -1 stays at the start, which is the no row here too, so the second answer is no.
    press(*named.lock()->menu, -1, true);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(msgbox_test, ABoxOverAMenuTakesTheFrontAndClosingItGivesItBack) {
    // This menu belongs to the test and not to the core, so closing the box cannot take it away.
    auto below = std::make_shared<widget::menu::menu_t>(0, 20, false, D3DXVECTOR2{NAN, NAN}, 200.0f, -1);
    below->add_pair_row(2, "item", any::CAny(int64_t(1)), 0xFFFFFFFF, 0);
    below->activate();
    below->refresh();
    EXPECT_TRUE(below->list().IsFront());
    const auto box = notice_msgbox(core.get(), string_t("over it"), nullptr);
    auto& menu = *box.lock()->menu;
    menu.refresh();
    EXPECT_TRUE(menu.list().IsFront());
    EXPECT_FALSE(below->list().IsFront());
    // The lower menu is not refreshed afterwards: closing the box must by itself hand the front
    // back.
    press(menu, -1, true);
    EXPECT_TRUE(box.expired());
    EXPECT_TRUE(below->list().IsFront()) << "input goes back to the menu below";
}

}  // namespace
