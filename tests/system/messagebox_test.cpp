/*
 * Drives the game's message boxes through the toplevel fixture: a test opens a box with a
 * Win32-style type, decides or cancels through the model, the toolkit menu, simulated keys or a
 * window message, and reads the answer from the callback. Text rows and buttons share one item
 * list, so row numbers and cursor positions count the text rows first. Answers are the Win32
 * button codes, and since none of them is 0, an answer still at 0 means that the callback has not
 * run.
 */
#include "system/toplevel_fixture.h"

#include "engine/string.h"
#include "support/fake_menu_services.h"
#include "ui/grid_menu.h"

namespace dunvel::system_menu::testing {
namespace {

// Engine text (code page 932), the encoding every row of a box is drawn in.
std::string sjis(std::u16string_view text) { return to_engine(text).str(); }

// Lists the buttons as text=value, such as \"Yes=6\". Text rows are left out because they are not
// selectable.
std::vector<std::string> button_texts(const messagebox_t& box) {
    std::vector<std::string> texts;
    for (const menu_item_t& item : box.menu.items) {
        if (item.selectable) texts.push_back(item.text + "=" + std::to_string(item.value));
    }
    return texts;
}

// The buttons follow the type's low four bits, in the language of the
// question: Japanese for a question in Japanese, else English.
TEST_F(Toplevel, ButtonSetsFollowTheLowFourBitsOfTheTypeInTheQuestionsLanguage) {
    struct Case {
        UINT type;
        std::vector<std::string> japanese;
        std::vector<std::string> english;
    };
    // Type 0 shows no buttons, since the whole box is a notice. Types 1 to 6 are the Win32 sets
    // with their usual codes, and the values tried beyond them, 7 and 15, fall back to a single
    // OK.
    const Case cases[] = {
        {0, {}, {}},
        {1, {sjis(u"ＯＫ") + "=1", sjis(u"キャンセル") + "=2"}, {"OK=1", "Cancel=2"}},
        {2, {sjis(u"中止") + "=3", sjis(u"再試行") + "=4", sjis(u"無視") + "=5"}, {"Abort=3", "Retry=4", "Ignore=5"}},
        {3, {sjis(u"はい") + "=6", sjis(u"いいえ") + "=7", sjis(u"キャンセル") + "=2"}, {"Yes=6", "No=7", "Cancel=2"}},
        {4, {sjis(u"はい") + "=6", sjis(u"いいえ") + "=7"}, {"Yes=6", "No=7"}},
        {5, {sjis(u"再試行") + "=4", sjis(u"キャンセル") + "=2"}, {"Retry=4", "Cancel=2"}},
        {6, {sjis(u"キャンセル") + "=2", sjis(u"再実行") + "=10", sjis(u"続行") + "=11"},
         {"Cancel=2", "Try again=10", "Continue=11"}},
        {7, {sjis(u"ＯＫ") + "=1"}, {"OK=1"}},
        {15, {sjis(u"ＯＫ") + "=1"}, {"OK=1"}},
    };
    // A title in Latin letters inside a Japanese question still makes it Japanese.
    const std::string japanese = sjis(u"『The road』を\r\nロードします。よろしいですか？");
    for (const Case& c : cases) {
        auto box = show_messagebox(false, japanese.c_str(), nullptr, c.type, {});
        EXPECT_EQ(button_texts(*box), c.japanese) << "type " << c.type;
        box->close(false);
        box = show_messagebox(false, "Load \"The road\"?", nullptr, c.type, {});
        EXPECT_EQ(button_texts(*box), c.english) << "type " << c.type;
        box->close(false);
    }
}

// Cancelling prefers No where the set has one: Yes/No/Cancel answers 7, not 2. OK/Cancel answers
// 2, and Abort/Retry/Ignore gives neither an answer nor a sound. Adding 0x10000000 keeps the
// answer 7 but drops the sound.
TEST_F(Toplevel, CancelAnswersByTheButtonSet) {
    struct Case {
        UINT type;
        int answer;  // 0: no answer
        bool se002;
    };
    const Case cases[] = {{MB_YESNOCANCEL, 7, true}, {2u, 0, false}, {MB_OKCANCEL, 2, true},
                          {MB_YESNO, 7, true},       {MB_YESNO | 0x10000000u, 7, false}};
    for (const Case& c : cases) {
        services.sounds.clear();
        int answer = 0;
        auto box = show_messagebox(false, "Question", nullptr, c.type, [&](int r) { answer = r; });
        box->on_decide(false, nullptr);
        EXPECT_EQ(answer, c.answer) << "type " << c.type;
        EXPECT_EQ(services.sounds, c.se002 ? std::vector<std::string>{"se002"} : std::vector<std::string>{})
            << "type " << c.type;
        // The Abort/Retry/Ignore box was not answered and is still open, so it has to be closed
        // here before the next round.
        box->close(false);
    }
}

TEST_F(Toplevel, AnOkBoxAnswersOneToEnterEscapeAndAClick) {
    // Round 0 accepts without a row, round 1 cancels, and round 2 clicks row 0, which is the text
    // itself. A box without buttons must answer 1 to all three.
    for (int how = 0; how < 3; ++how) {
        int answer = 0;
        auto box = show_messagebox(false, "Saved.", nullptr, MB_OK, [&](int r) { answer = r; });
        EXPECT_TRUE(box->menu.text_only);
        const int32_t row = 0;
        box->on_decide(how != 1, how == 2 ? &row : nullptr);
        EXPECT_EQ(answer, 1) << how;
        EXPECT_TRUE(toplevel_menus().empty());
    }
}

// Without a default bit the cursor takes the last button, which is the cautious choice in these
// sets. 0x100 picks the second button and 0x200 the third; a Yes/No box has no third, so 0x200 and
// 0x300 both end on No.
TEST_F(Toplevel, TheCursorStartsOnTheLastButtonUnlessADefaultBitMovesIt) {
    struct Case {
        UINT type;
        std::string at;
    };
    const Case cases[] = {{MB_YESNO, "No"},
                          {MB_OKCANCEL, "Cancel"},
                          {MB_YESNOCANCEL | MB_DEFBUTTON2, "No"},
                          {MB_YESNOCANCEL | 0x200, "Cancel"},
                          {MB_YESNO | 0x200, "No"},
                          {MB_YESNO | 0x300, "No"}};
    for (const Case& c : cases) {
        auto box = show_messagebox(false, "Line one\nLine two", nullptr, c.type, {});
        // The cursor indexes the full item list. With two text lines above Yes and No, it stands
        // at 3 for No.
        EXPECT_EQ(box->menu.items.at(size_t(box->menu.cursor)).text, c.at) << "type " << c.type;
        box->close(false);
    }
}

TEST_F(Toplevel, ALetterHeldWhileTheBoxOpensWaitsForANewPress) {
    int answer = 0;
    services.keys = {'Y'};
    auto box = show_messagebox(false, "Overwrite?", nullptr, MB_YESNO, [&](int r) { answer = r; });
    frame();
    frame();
    EXPECT_EQ(answer, 0);
    // The release must be seen in a frame of its own. Without that frame, the later Y would look
    // like the same key still held from before the box opened.
    services.keys.clear();
    frame();
    services.keys = {'A'};  // not a button of this box
    frame();
    EXPECT_EQ(answer, 0);
    services.keys = {'Y'};
    frame();
    EXPECT_EQ(answer, 6);
    EXPECT_TRUE(toplevel_menus().empty());
}

TEST_F(Toplevel, SpaceAnswersOnlyWhenPressedAndReleasedOnOneButton) {
    int answer = 0;
    auto box = show_messagebox(false, "Overwrite?", nullptr, MB_YESNO, [&](int r) { answer = r; });
    frame();
    services.keys = {' '};
    frame();
    // Space went down on No, the starting row, and comes up on Yes. Press and release disagree, so
    // nothing is answered; the second press starts and ends on Yes and gives 6.
    box->menu.cursor -= 1;  // moved to "Yes" while held
    services.keys.clear();
    frame();
    EXPECT_EQ(answer, 0);
    services.keys = {' '};
    frame();
    services.keys.clear();
    frame();
    EXPECT_EQ(answer, 6);
}

TEST_F(Toplevel, LineBreaksGiveNoEmptyRowsAndANullTextOneBlankRow) {
    auto box = show_messagebox(false, "\r\nfirst\r\n\r\nsecond\n", nullptr, MB_YESNO, {});
    ASSERT_EQ(box->text_rows(), 2);
    EXPECT_EQ(box->menu.items[0].text, "first");
    EXPECT_EQ(box->menu.items[1].text, "second");
    EXPECT_EQ(box->menu.items[0].colour, 0xFF7FF4FFu);
    EXPECT_EQ(box->menu.items[0].format, 26u);
    EXPECT_FALSE(box->menu.items[0].selectable);
    box->close(false);

    auto blank = show_messagebox(false, nullptr, nullptr, MB_OK, {});
    ASSERT_EQ(blank->text_rows(), 1);
    EXPECT_EQ(blank->menu.items[0].text, " ");
    EXPECT_EQ(blank->menu.items[0].format, 2u);
    blank->close(false);

    // The text is 4096 bytes, and its last character takes two of them. The expected 4094 shows
    // that the cut removes that character whole and does not leave its lead byte 82 at the end.
    std::string long_text(4094, 'a');
    long_text += "\x82\xa0";
    auto cut = show_messagebox(false, long_text.c_str(), nullptr, MB_OK, {});
    EXPECT_EQ(cut->menu.items[0].text.size(), 4094u);
}

TEST_F(Toplevel, TheCallbackRunsAfterTheBoxLeftAndMayOpenTheNext) {
    std::vector<std::string> seen;
    // Declared outside the callback so that the second box can still be answered and released
    // after the first one is gone.
    std::shared_ptr<messagebox_t> next;
    auto box = show_messagebox(true, "Save?", nullptr, MB_YESNO, [&](int r) {
        seen.push_back("answer " + std::to_string(r) + " with " + std::to_string(toplevel_menus().size()) + " open");
        next = show_messagebox(true, "Saved.", nullptr, MB_OK, [&](int r2) { seen.push_back("ok " + std::to_string(r2)); });
    });
    // The cursor starts on No, the last row, so the row above it is Yes.
    const int32_t row = box->menu.cursor - 1;  // "Yes"
    box->on_decide(true, &row);
    // Drops the test's own hold on the first box. The second was opened inside the callback,
    // before this release, so listeners must not hear \"closed\" until that one is released too.
    box.reset();
    EXPECT_EQ(seen, std::vector<std::string>{"answer 6 with 0 open"});
    EXPECT_EQ(listener_calls(), std::vector<std::string>{"opened false"}) << "the token outlived the first box";
    next->on_decide(false, nullptr);
    next.reset();
    EXPECT_EQ(seen.back(), "ok 1");
    EXPECT_EQ(listener_calls(), (std::vector<std::string>{"opened false", "closed false"}));
}

TEST_F(Toplevel, TheToolkitMenuShowsTheRowsAndButtonsAndAnswersThroughTheCursor) {
    int answer = 0;
    auto box = show_messagebox(false, "Overwrite?\nSlot 3", nullptr, MB_YESNOCANCEL, [&](int r) { answer = r; });
    const std::shared_ptr<menu2::CMenu2> widget = box->widget();
    ASSERT_TRUE(widget);
    // Two text rows and three buttons make one group of five.
    ASSERT_EQ(widget->GetCurrentGroupSize(), 5);
    struct Row {
        std::string text;
        D3DCOLOR colour;
        int32_t state;
    };
    const Row rows[] = {{"Overwrite?", 0xFF7FF4FF, 26}, {"Slot 3", 0xFF7FF4FF, 26},
                        {"Yes", 0xFFFFFFFF, 0x10000}, {"No", 0xFFFFFFFF, 0x10000},
                        {"Cancel", 0xFFFFFFFF, 0x10000}};
    for (int32_t row = 0; row < 5; ++row) {
        const menu2::CMenu2Item* item = widget->GetItem({0, row});
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, rows[row].text);
        EXPECT_EQ(item->color, rows[row].colour);
        EXPECT_EQ(item->shadow, half_bright(rows[row].colour));
        EXPECT_EQ(item->state, rows[row].state) << row;
        EXPECT_EQ((item->state & menu2::CMenu2Item::state_unselectable) != 0, row < 2) << row;
    }
    EXPECT_EQ(widget->cursor.row, 4);
    EXPECT_TRUE(widget->wrap_vertical);
    EXPECT_TRUE(widget->show_cursor);
    EXPECT_TRUE(widget->IsVisible());

    // The player moves up onto "Yes" and decides: the model follows the toolkit.
    (void)widget->MoveUpWrap(2, false, false);
    // Two steps up from Cancel on row 4 reach Yes on row 2. The model's cursor must follow,
    // because the decision below is answered from that row.
    EXPECT_EQ(box->menu.cursor, 2);
    widget->PerformInput(menu2::INPUT_DECIDE, false, false);
    EXPECT_EQ(answer, 6);
    EXPECT_TRUE(toplevel_menus().empty());
    EXPECT_FALSE(widget->IsVisible()) << "a closed box leaves the screen";

    // A notice has no cursor and a decision anywhere answers it.
    answer = 0;
    auto notice = show_messagebox(false, "Saved.", nullptr, MB_OK, [&](int r) { answer = r; });
    EXPECT_FALSE(notice->widget()->show_cursor);
    EXPECT_TRUE(notice->widget()->decide_anywhere);
    notice->widget()->PerformInput(menu2::INPUT_DECIDE, false, false);
    EXPECT_EQ(answer, 1);
}

// The native dialog returns its result while the box is being opened, but the callback waits until
// the posted message 1110 is handled. The test pumps that message by hand, so it can check that
// the answer is still 0 in between.
TEST_F(Toplevel, UnderDisableSystemMenuTheNativeBoxAnswersThrough1110) {
    services.disabled = true;
    services.native_answer = 7;
    int answer = 0;
    auto box = show_messagebox(false, "Quit?", nullptr, MB_YESNO | 0x10000000u, [&](int r) { answer = r; });
    EXPECT_TRUE(box->native());
    EXPECT_FALSE(box->menu.visible);
    EXPECT_FALSE(box->widget()->IsVisible());
    EXPECT_EQ(box->widget()->GetCurrentGroupSize(), 0);
    // A null title is replaced by a default caption. The type arrives unmasked: 268435460 is
    // 0x10000000 plus 4 for Yes/No.
    EXPECT_EQ(services.native_calls,
              (std::vector<std::string>{"dialog on", "Quit?|" + sjis(u"お知らせ") + "|268435460", "dialog off"}));
    EXPECT_EQ(answer, 0);
    const int32_t row = 0;
    box->on_decide(true, &row);
    EXPECT_EQ(answer, 0) << "a decision in the hidden menu is ignored";
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, services.window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 1110u);
    // The test gives up its pointer before the message is delivered, so the answer must reach the
    // callback without the caller keeping the box alive.
    box.reset();
    (void)find_toplevel_process()->OnMessage(services.window, msg.message, msg.wParam, msg.lParam);
    EXPECT_EQ(answer, 7);
    EXPECT_TRUE(toplevel_menus().empty());
}

}  // namespace
}  // namespace dunvel::system_menu::testing
