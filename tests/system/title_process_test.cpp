/*
 * Drives the title's process with mouse messages, menu callbacks and timed updates, and checks
 * what it chooses, plays and runs. The fixture loads two items and starts the process; a message
 * then changes the manager's hover, press and action fields and may set the script variable
 * Result. The label's script gets its turn in Update, so tests call that before reading Ran or Me.
 * Further tests cover the gallery menu, item replacement, sleeping under another process, and how
 * records become cells.
 */
#include "app/window/main_window.h"
#include "title_fixture.h"
#include "ui/framed_menu.h"

#include <cstring>

namespace title_process_test {

using title_fixture::bytes_t;
using title_fixture::cell;
using title_fixture::records;

// The Win32 numbers of the mouse messages, from WM_MOUSEMOVE to WM_RBUTTONUP.
constexpr UINT kMove = 0x0200, kLeftDown = 0x0201, kLeftUp = 0x0202, kRightDown = 0x0204, kRightUp = 0x0205;

// Packs a point as the lParam of a mouse message, with y in the high word and x in the low one.
// The mask stops a negative x from spilling into y. For example, (10, 110) gives 0x006E000A.
LPARAM at(int x, int y) { return LPARAM((y << 16) | (x & 0xFFFF)); }

// Holds two items, covering y 0 to 50 and y 100 to 150. The manager's hovered, pressed, decided
// and action fields are indices into its items, with -1 for none, so the item with id 2 appears
// there as 1.
class TitleProcessTest : public title_fixture::TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        ResetFramedMenusForTest();
        // go copies Result into Ran, which shows both that the label ran and with which click id.
        // _mecall adds 100, so a result of 0 can be told from a variable that was never set.
        script("title", R"(define("title", {
  go = function() SetVar("Ran", GetVar("Result")) end,
  _mecall = function() SetVar("Me", GetVar("Result") + 100) end,
}))");
        // Two clickable items, one under the other; the second also answers a right click.
        title_item_record_t a = cell(1, 0, 0, 100, 50, 1);
        title_item_record_t b = cell(2, 0, 100, 100, 50, 2);
        b.right_click_id = 5;
        data("items", records({a, b}));
        InitTitle();
        // New items are loaded between Begin and End, and the process starts once they are in
        // place.
        BeginAddTitleItem();
        ASSERT_TRUE(LoadTitleItem("items", ""));
        EndAddTitleItem();
        ExecTitle();
        ASSERT_NE(TitleState().process, nullptr);
        ScriptVariables().clear();
    }
    void TearDown() override {
        ResetTitleState();
        ResetFramedMenusForTest();
        TitleTest::TearDown();
    }
    // Calls the handler directly, without a window or message queue. The process must exist, so
    // this cannot be used after the title has ended.
    static int send(UINT message, int x, int y) { return TitleState().process->OnMessage(nullptr, message, 0, at(x, y)); }
    static title_manager_t& manager() { return *TitleManager(); }
};

TEST_F(TitleProcessTest, PressOnOneItemAndReleaseOnAnotherOnlyMovesTheHover) {
    send(kMove, 10, 10);
    EXPECT_EQ(send(kLeftDown, 10, 10), 0);
    EXPECT_EQ(manager().pressed, 0);
    send(kMove, 10, 110);
    EXPECT_EQ(manager().hovered, -1);  // a pressed item holds the hover
    EXPECT_EQ(send(kLeftUp, 10, 110), 0);
    EXPECT_EQ(manager().hovered, 1);
    EXPECT_EQ(manager().action, -1);
    EXPECT_EQ(manager().decided, -1);
    // One sound in all, although the hover comes to rest on two items.
    EXPECT_EQ(scene_.sounds, std::vector<std::string>{"se004"});
    (void)TitleState().process->Update(0.016);
    // The update gives a wrongly chosen label the chance to run, which makes the missing variable
    // meaningful.
    EXPECT_FALSE(ScriptVariables().contains("Ran"));
}

TEST_F(TitleProcessTest, ALeftClickChoosesTheItemAndRunsItsLabel) {
    send(kLeftDown, 10, 120);
    send(kLeftUp, 10, 120);
    EXPECT_EQ(manager().decided, 1);
    // Result gets the item's click id, 2, and not its index, 1.
    EXPECT_EQ(GetScriptVar("Result"), 2);
    EXPECT_EQ(scene_.sounds, std::vector<std::string>{"se001"});
    (void)TitleState().process->Update(0.016);
    EXPECT_EQ(GetScriptVar("Ran"), 2) << log();
    EXPECT_EQ(manager().last_action, 1);
    // Once the label has run, the action moves to last_action and is cleared, so the next update
    // does not run it again.
    EXPECT_EQ(manager().action, -1);
}

TEST_F(TitleProcessTest, ARightClickRunsTheLabelWithTheRightClickIdNotDrawnPressed) {
    EXPECT_EQ(send(kRightDown, 10, 10), 0);  // the first item has no right-click id
    EXPECT_EQ(manager().action, -1);
    send(kRightUp, 10, 10);
    send(kRightDown, 10, 120);
    // A right click acts on the press itself, without waiting for the release as a left click
    // does.
    EXPECT_EQ(manager().action, 1);
    EXPECT_EQ(manager().decided, -1);
    EXPECT_EQ(GetScriptVar("Result"), 5);
    EXPECT_EQ(scene_.sounds, std::vector<std::string>{"se002"});
    (void)TitleState().process->Update(0.016);
    EXPECT_EQ(GetScriptVar("Ran"), 5);
}

TEST_F(TitleProcessTest, AOneFileEntrySkipsTheMenuAndCallsMeCallWithZero) {
    gallery({"solo", "x+y"});
    OpenTitleMeMenu(0, {"A"});
    EXPECT_EQ(title_choice().menu, nullptr);
    (void)TitleState().process->Update(0.016);
    // The result 0 plus the script's 100. It is then reset to -1, so the call is not repeated.
    EXPECT_EQ(GetScriptVar("Me"), 100);
    EXPECT_EQ(title_choice().result, -1);
}

TEST_F(TitleProcessTest, AGreyedAlternativeKeepsTheMenu) {
    gallery({"solo", "x+y"});
    // This opens x although the second argument is false. y stays closed and becomes the greyed
    // alternative.
    ASSERT_TRUE(Title::SetMeFlag("x", false));
    OpenTitleMeMenu(1, {"X", "Y"});
    CMenu* menu = title_choice().menu;
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->item_count(), 2);
    EXPECT_EQ(menu->GetItem(1).colour, 0xFF808080u);
    EXPECT_EQ(send(kLeftDown, 10, 10), 1);  // the menu has the mouse
    // Returning 0 refuses the choice: the menu stays open and se003 sounds.
    EXPECT_EQ(menu->callback(menu, CMenu::msg_decide, 1, 0), 0);
    EXPECT_EQ(title_choice().menu, menu);
    // Returning 1 ends the menu, so the old pointer must not be used after this call.
    EXPECT_EQ(menu->callback(menu, CMenu::msg_decide, 0, 0), 1);
    EXPECT_EQ(title_choice().menu, nullptr);
    EXPECT_EQ(title_choice().result, 0);
    EXPECT_EQ(manager().left_latch, 1);
    EXPECT_EQ(scene_.sounds, (std::vector<std::string>{"se003", "se001"}));
    (void)TitleState().process->Update(0.016);
    EXPECT_EQ(GetScriptVar("Me"), 100);

    OpenTitleMeMenu(1, {"X", "Y"});
    menu = title_choice().menu;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->callback(menu, CMenu::msg_cancel, 0, 0), 1);
    // Cancelling leaves the result at -1, the same value as when nothing is waiting to be called.
    EXPECT_EQ(title_choice().result, -1);
    EXPECT_EQ(scene_.sounds.back(), "se002");
}

TEST_F(TitleProcessTest, EndWithoutNewItemsKeepsTheOldAndNewItemsReplaceThem) {
    BeginAddTitleItem();
    EndAddTitleItem();
    EXPECT_EQ(manager().items.size(), 2u);
    data("one", records({cell(9, 300, 300, 10, 10, 7)}));
    BeginAddTitleItem();
    // A track file that does not exist is no error; the item simply loads without tracks.
    ASSERT_TRUE(LoadTitleItem("one", "missing"));
    EndAddTitleItem();
    ASSERT_EQ(manager().items.size(), 1u);
    EXPECT_EQ(manager().items[0]->id, 9);
    EXPECT_TRUE(manager().items[0]->tracks.empty());
}

TEST_F(TitleProcessTest, TheUnlockWordOpensEveryEntryForTheRunOnly) {
    gallery({"a", "b+c"});
    char* typed = dunvel::main_window::WindowFlags().TypedTextHistory;
    // The leading letters show that the word is found at the end of longer typing.
    std::strcpy(typed, "xxWESPRANK");
    (void)TitleState().process->Update(0.016);
    // The history is emptied on a match, so the same typing does not count twice.
    EXPECT_EQ(typed[0], '\0');
    EXPECT_EQ(TitleData().flags, (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_FALSE(std::filesystem::exists(flag_file(99)));
}

TEST_F(TitleProcessTest, AnExitRequestEndsTheProcess) {
    ExitTitle();
    (void)TitleState().process->Update(0.016);
    EXPECT_EQ(TitleState().process, nullptr);
    EXPECT_EQ(TitleManager(), nullptr);
    EXPECT_EQ(CProcess::FindProcess("Title"), nullptr);
}

TEST_F(TitleProcessTest, UnderAnotherProcessTheTitleHidesUntilWoken) {
    // A new CProcess enters the process stack by itself, above the title, and Release takes it off
    // again.
    auto* story = new CProcess("Story");
    CTitleProcess* title = TitleState().process;
    (void)title->Update(0.016);
    EXPECT_EQ(title->update_enabled, 0);
    EXPECT_EQ(title->draw_enabled, 0);
    story->Release();
    ActivateTitleMouse();
    EXPECT_EQ(title->update_enabled, 1);
    EXPECT_EQ(TitleState().wait_release, 1);
    EXPECT_EQ(send(kLeftDown, 10, 10), 1);  // ignored until every button is up
    (void)title->Update(0.016);
    EXPECT_EQ(TitleState().wait_release, 0);
    EXPECT_EQ(send(kLeftDown, 10, 10), 0);
}

TEST_F(TitleProcessTest, CellsFollowShowConditionsPagesAndArrangements) {
    gallery({"e0", "e1", "e2", "*p"});
    ASSERT_TRUE(Title::SetMeFlag("e1", false));
    // A 2 x 2 grid row by row, shown while closed (never clickable), on every page but 2.
    title_item_record_t closed = cell(3, 10, 20, 30, 40, 0, "*");
    // The grid has four places but max_cells limits it to three, so the last one stays empty.
    closed.columns = closed.rows = 2;
    closed.max_cells = 3;
    closed.step_x = 100;
    closed.step_y = 200;
    closed.image_x[0] = 5;
    closed.show = 1;
    closed.page_filter = -2;
    title_item_record_t opened = closed;
    opened.id = 4;
    opened.show = 2;
    opened.arrangement = 2;
    title_item_record_t page2 = cell(5, 0, 0, 1, 1, 9);
    page2.page_filter = 2;
    title_track_t t;
    // Tracks are matched to items by record id, so every cell made from record 4 gets this one.
    t.item_id = 4;
    t.duration = 1.0f;
    bytes_t tracks;
    t.write(tracks);
    data("grid", records({closed, opened, page2}));
    data("grid_tracks", tracks);

    struct Case {
        int32_t page;
        std::vector<int32_t> ids, entries, clicks;
    };
    // A cell's click id is the record's click id plus the cell's number, not its entry. On page 0
    // the opened e1 sits in cell 2 and so gets 2, while on page 1 it sits in cell 1 and gets 1.
    const Case cases[] = {
        // Page 1: entries from the first click id (0): e0 closed, e1 opened, e2 closed.
        {1, {3, 3, 4}, {0, 2, 1}, {-1, -1, 1}},
        // Page 0: entries from -1: none, e0 closed, e1 opened.
        {0, {3, 4}, {0, 1}, {-1, 2}},
        // Page 2: only the page's own item.
        {2, {5}, {-1}, {9}},
    };
    for (const Case& c : cases) {
        TitleData().mode = 0;
        // The page must be set before loading, because loading decides which cells exist.
        set_title_page(c.page);
        BeginAddTitleItem();
        ASSERT_TRUE(LoadTitleItem("grid", "grid_tracks"));
        EndAddTitleItem();
        std::vector<int32_t> ids, entries, clicks;
        for (const auto& item : manager().items) {
            ids.push_back(item->id);
            entries.push_back(item->entry);
            clicks.push_back(item->click_id);
            EXPECT_EQ(item->tracks.size(), item->id == 4 ? 1u : 0u);
        }
        EXPECT_EQ(ids, c.ids) << c.page;
        EXPECT_EQ(entries, c.entries) << c.page;
        EXPECT_EQ(clicks, c.clicks) << c.page;
    }
    // Row-by-row cells step along the row first; column-by-column ones down the column.
    TitleData().mode = 0;
    set_title_page(1);
    BeginAddTitleItem();
    ASSERT_TRUE(LoadTitleItem("grid", ""));
    EndAddTitleItem();
    EXPECT_EQ(manager().items[0]->screen.left, 10);   // cell (0, 0)
    EXPECT_EQ(manager().items[1]->screen.top, 220);   // cell (0, 1): the third cell
    EXPECT_EQ(manager().items[1]->source[0].left, 5);
    EXPECT_EQ(manager().items[2]->screen.top, 220);   // column order: cell (0, 1) holds entry 1
    // Left 10 plus width 30. Laid out by rows, the same cell would be one step to the right and
    // end at 140.
    EXPECT_EQ(manager().items[2]->screen.right, 40);
}

}  // namespace title_process_test
