// The grid menu through the registry and on its own: clicks, cancels and
// drags of the pointer, arrow repeat, the one-column page keys, the wheel at
// the ends of a wrapping list, decide repeat, a press cancelled from the
// front; cursor moves over unselectable items, wrapping, snapping, paging
// and the measured, centred layout.
#include "ui/grid_menu.h"

#include "device/texture.h"
#include "support/fake_input.h"
#include "support/fake_menu_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace menu2;
using dunvel::testing_support::fake_menu_shell;
using dunvel::testing_support::fake_text_services;

// One call of the menu's selection callback. The defaulted equality compares all three fields, so
// a test can check a whole vector of calls in one expectation.
struct selection_t {
    bool decide;
    GridT cell;  // {-9, -9}: none
    bool by_mouse;
    friend bool operator==(const selection_t&, const selection_t&) = default;
};
constexpr GridT no_cell{-9, -9};

// A button whose bounds are a 16-pixel square around its origin, so arrows
// can be hit without frame images.
struct square_button : CButtonAppearance {
    // The rectangle is given as offset and size, so the button reaches 8 pixels to each side of
    // its origin. A test that clicks an arrow must stay within that distance.
    RECTF GetBounds(SAppearanceParam& param) override { return TransformRect(param, -8.0f, -8.0f, 16.0f, 16.0f); }
};

// The value is an empty CAny and the state is set after construction. The tests use state 0x8 for
// an item the cursor must not rest on.
std::unique_ptr<CMenu2Item> text_item(const std::string& text, int32_t state = 0) {
    auto i = std::make_unique<CMenu2Item>(0, std::string(text), any::CAny());
    i->state = state;
    return i;
}

// The registry is a singleton that outlives each test, while the fakes and picks are members and
// start fresh. That is why the registry is reset at both ends. Tests drive a menu either through
// frame(), which goes by way of the registry, or by calling Input or PerformInput on it directly.
class grid_menu_test : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked before the reset, so a widget left over from an earlier test is reported instead
        // of being silently cleared away.
        ASSERT_TRUE(r().empty()) << "a widget outlived its test";
        r().reset_for_test();
        // With the default frame of 0.125 s the first repeat is due after four frames and later
        // ones come one per frame. Both values are exact in binary, so adding up frame times
        // brings no rounding error.
        input.repeat_delay = 0.5;
        input.repeat_interval = 0.125;
    }
    void TearDown() override { r().reset_for_test(); }
    static CWidgets& r() { return CWidgets::GetInstance(); }

    // Runs one frame and then moves the frame stamps on by hand. Input set on the fakes before the
    // call is what this frame sees, so a click takes two calls: one with the button down and one
    // with it up.
    void frame(double dt = 0.125) {
        r().UpdateAll(dt);
        r().DrawAll();
        frame_stamps_t& s = r().stamps();
        s.previous = s.current;
        // A stamp of 0 is skipped when the counter wraps round, so the current stamp is never 0
        // after a frame.
        if (++s.current == 0) s.current = 1;
    }

    // A list at (100, 100) of `rows` rows per column, cells 200 / columns
    // wide and 20 high, five rows visible.
    std::shared_ptr<CMenu2> list(int rows, int columns = 1, int32_t state_from = -1) {
        // The callback gets a null cell pointer when no cell is meant, and that is recorded as
        // no_cell. It captures the fixture, so the menu must not be used after the fixture is
        // gone.
        auto m = MakeSharedMenu({100.0f, 100.0f}, {200.0f, 100.0f}, [this](CMenu2&, bool d, const GridT* c, bool mouse) {
            picks.push_back({d, c ? *c : no_cell, mouse});
        });
        (void)m->SetColumnCount(columns);
        // Many expected numbers below rest on these sizes: 20 rows of 20 pixels are 400 of
        // content, and less the view of 100 that leaves a largest scroll of 300.
        m->SetFixedCellSize(200.0f / float(columns), 20.0f);
        for (int c = 0; c < columns; ++c) {
            // AddItem fills the selected column, so the column is chosen before its rows are
            // added, and column 0 is chosen again at the end.
            m->SelectColumn(c);
            for (int i = 0; i < rows; ++i) {
                // With 10 rows and state_from 7, rows 7, 8 and 9 become unselectable. The default
                // of -1 leaves every row selectable.
                m->AddItem(text_item("r" + std::to_string(i), state_from >= 0 && i >= state_from ? 0x8 : 0));
            }
        }
        m->SelectColumn(0);
        for (int i = 0; i < 4; ++i) m->arrows[i].appearance = std::make_shared<square_button>();
        return m;
    }

    void mouse(int x, int y) { shell.mouse = {x, y}; }
    // The fake keeps the value until it is changed, so a button stays held over as many frames as
    // a test runs until it is set up again.
    void button(int b, bool down) { input.mouse_buttons[b] = down ? 0x80 : 0; }
    static InputEvent key(Input_ID id, uint32_t flags = EVENT_PRESS) { return {id, flags, 0, 0}; }

    dunvel::testing::fake_input_devices input;
    dunvel::testing::fake_shell shell;
    fake_text_services fonts;
    fake_menu_shell menu_shell;
    // Calls pile up in order over the whole test, so later checks compare with the count reached
    // before.
    std::vector<selection_t> picks;
};

TEST_F(grid_menu_test, RightClickAnywhereCancelsLeftClickDecidesOnlyOnThePressedCell) {
    auto m = list(10);
    mouse(0, 0);
    frame();
    frame();
    // Right click far outside the menu: cancel with no cell.
    mouse(600, 500);
    button(1, true);
    frame();
    button(1, false);
    frame();
    // Press and release together give exactly one cancel. Comparing the whole vector would also
    // show a second call made by the release.
    ASSERT_EQ(picks, (std::vector<selection_t>{{false, no_cell, true}}));

    // Left click inside the menu but outside its cells: nothing.
    m->SetViewSize(200.0f, 100.0f);
    mouse(150, 145);  // row 2: the pointer brings the cursor along
    frame();
    EXPECT_EQ(m->cursor, (GridT{0, 2}));
    // The pointer is 45 pixels below the top of the list, which at 20 a row is row 2. Press and
    // release both land on that cell, so the click decides it.
    button(0, true);
    frame();
    button(0, false);
    frame();
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks.back(), (selection_t{true, GridT{0, 2}, true}));

    // A click out of the menu with decide anywhere off decides nothing.
    mouse(600, 500);
    // The move gets a frame of its own before the press, so the press starts outside the menu.
    frame();
    button(0, true);
    frame();
    button(0, false);
    frame();
    EXPECT_EQ(picks.size(), 2u);
}

TEST_F(grid_menu_test, PressHereReleaseThereIsNoClickAndRestoresCursorAndScroll) {
    auto m = list(10);
    // A scroll of 40 hides two rows. Screen y 125 is then 25 + 40 = 65 into the content, which is
    // row 3, and y 165 is 105 into it, which is row 5.
    m->ScrollTo(0, 40);
    frame();
    frame();
    mouse(150, 125);  // screen row 1 = row 3
    frame();
    ASSERT_EQ(m->cursor, (GridT{0, 3}));
    button(0, true);
    frame();
    mouse(150, 165);  // row 5
    frame();
    EXPECT_EQ(m->cursor, (GridT{0, 3})) << "the cursor stays with the pressed cell";
    EXPECT_EQ(m->GetScrollTarget().y, 40.0f);
    button(0, false);
    frame();
    EXPECT_TRUE(picks.empty());
    // The press has to be dropped even though nothing was decided, or it would still be pending at
    // the next pointer event.
    EXPECT_EQ(m->press, nullptr);
}

TEST_F(grid_menu_test, HeldOnAnArrowRepeatsHeldOnACellDoesNothingMore) {
    auto m = list(20);
    frame();
    frame();
    // UpdateChrome decides which arrows show and where they sit, so it runs before the arrow's
    // position is read.
    m->UpdateChrome();
    ASSERT_TRUE(m->arrows[2].shown) << "more rows below";
    const SAppearanceParam& at = m->arrows[2].param;
    mouse(int(at.x), int(at.y) + 2);
    frame();
    button(0, true);
    frame();
    EXPECT_EQ(m->cursor.row, 1) << "the press steps once";
    // Eight frames leave room for about five repeats. The check below asks for only three steps
    // beyond the first, so it does not depend on the exact frame in which repeating starts.
    for (int i = 0; i < 8; ++i) frame();  // 1 s held: the first repeat after 0.5 s, then every 0.125 s
    const int32_t after = m->cursor.row;
    EXPECT_GE(after, 4);
    button(0, false);
    frame();

    mouse(150, 105);  // row 0 of the view
    frame();
    const GridT on_cell = m->cursor;
    button(0, true);
    // The button is held for longer than the repeat delay, so a cell that repeated like an arrow
    // would have moved the cursor or decided by now.
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_EQ(m->cursor, on_cell);
    button(0, false);
    frame();
    // The total is 1 for the whole test, so the long press on the arrow decided nothing either.
    EXPECT_EQ(picks.size(), 1u) << "the release on the cell decides once";
}

TEST_F(grid_menu_test, OneColumnLeftAndRightPage) {
    auto m = list(20);
    frame();
    frame();
    (void)m->Input(key(INPUT_DOWN), 0);
    ASSERT_EQ(m->cursor.row, 1);
    (void)m->Input(key(INPUT_RIGHT), 0);
    // A page is the five visible rows: the cursor goes from 1 to 6 and the scroll from 0 to 100,
    // which leaves the cursor on the second row of the view.
    EXPECT_EQ(m->cursor.row, 6);
    EXPECT_EQ(m->GetScrollTarget().y, 100.0f) << "the cursor keeps its screen row";
    (void)m->Input(key(INPUT_LEFT), 0);
    EXPECT_EQ(m->cursor.row, 1);
    EXPECT_EQ(m->GetScrollTarget().y, 0.0f);

    auto two = list(5, 2);
    (void)two->Input(key(INPUT_RIGHT), 0);
    EXPECT_EQ(two->cursor, (GridT{1, 0})) << "with two columns Right moves between them";
}

TEST_F(grid_menu_test, KeysThroughTheRegistryPageAndRepeatDecideOnlyWhereAllowed) {
    auto m = list(20);
    // Row 5 is where one page from row 0 lands, so the key press below brings the cursor to the
    // one item that lets decide repeat.
    m->EditItem({0, 5})->state = CMenu2Item::state_decide_repeats;
    frame();
    frame();
    input.press(0x27);  // Right
    frame();
    input.release(0x27);
    frame();
    EXPECT_EQ(m->cursor.row, 5) << "a page of five rows";
    input.press(0x0D);  // Return, held for a second
    for (int i = 0; i < 8; ++i) frame();
    input.release(0x0D);
    frame();
    // The number of repeats is not pinned down, so the count is kept and the second half measures
    // only what is added to it.
    const size_t on_repeating_item = picks.size();
    EXPECT_GE(on_repeating_item, 3u) << "the press and its repeats";
    (void)m->SetCursor({0, 6}, true);
    input.press(0x0D);
    for (int i = 0; i < 8; ++i) frame();
    input.release(0x0D);
    frame();
    EXPECT_EQ(picks.size(), on_repeating_item + 1) << "elsewhere only the press decides";
}

TEST_F(grid_menu_test, WheelAtTheLastRowOfAWrappingListWrapsOnlyWhenSlow) {
    auto m = list(6);
    // The second argument turns on wrapping between the top and bottom rows, the first is for left
    // and right.
    m->SetWrap(false, true);
    (void)m->SetCursor({0, 5}, true);
    const InputEvent down{INPUT_WHEEL_DOWN, EVENT_PRESS, 150, 150};
    // The clock is set by hand, so the pauses between wheel steps are exact: 0.5 s counts as slow
    // and 0.2 s as fast. The cursor is put back on the last row before each downward step, since a
    // wrap moves it away.
    menu_shell.clock = 10.0;
    (void)m->Input(down, 0);
    EXPECT_EQ(m->cursor.row, 0) << "the first step wraps";
    (void)m->SetCursor({0, 5}, true);
    menu_shell.clock = 10.5;
    (void)m->Input(down, 0);
    EXPECT_EQ(m->cursor.row, 0) << "0.5 s later: slow, wraps";
    (void)m->SetCursor({0, 5}, true);
    menu_shell.clock = 10.7;
    (void)m->Input(down, 0);
    EXPECT_EQ(m->cursor.row, 5) << "0.2 s later: fast, stays at the end";
    // Only 0.1 s has passed, less than the pause that held the downward step back, yet this step
    // moves because it does not wrap.
    menu_shell.clock = 10.8;
    (void)m->Input({INPUT_WHEEL_UP, EVENT_PRESS, 150, 150}, 0);
    EXPECT_EQ(m->cursor.row, 4) << "the other way is never held back";
}

TEST_F(grid_menu_test, DecideRepeatsOnlyOnItemsThatAllowIt) {
    auto m = list(3);
    m->EditItem({0, 1})->state = CMenu2Item::state_decide_repeats;
    (void)m->Input(key(INPUT_DECIDE, EVENT_PRESS | EVENT_REPEAT), 0);
    EXPECT_TRUE(picks.empty());
    (void)m->SetCursor({0, 1}, true);
    // The menu starts from a word of 0 here, so both result bits come from its own handling of the
    // repeat.
    const uint32_t word = m->Input(key(INPUT_DECIDE, EVENT_PRESS | EVENT_REPEAT), 0);
    EXPECT_EQ(picks, (std::vector<selection_t>{{true, GridT{0, 1}, false}}));
    EXPECT_EQ(word & (RESULT_CONSUMED | RESULT_HANDLED), RESULT_CONSUMED | RESULT_HANDLED);
    (void)m->Input(key(INPUT_DOWN, EVENT_PRESS | EVENT_REPEAT), 0);
    EXPECT_EQ(m->cursor.row, 2) << "moves repeat";
    // With a limit of 0 a repeated Up is ignored. Without it the cursor would go from row 2 to row
    // 1, as the repeated Down before it did move.
    m->repeat_limit = 0;
    (void)m->Input(key(INPUT_UP, EVENT_PRESS | EVENT_REPEAT), 0);
    EXPECT_EQ(m->cursor.row, 2) << "above the repeat limit";
}

TEST_F(grid_menu_test, DecideNeedsItsKeyDown) {
    auto m = list(3);
    m->decide_needs_key = true;
    (void)m->Input(key(INPUT_DECIDE), 0);
    EXPECT_TRUE(picks.empty());
    // The event is the same both times and only the state of the Return key differs, so the second
    // decision must come from looking at the key itself.
    menu_shell.keys[0x0D] = true;
    (void)m->Input(key(INPUT_DECIDE), 0);
    EXPECT_EQ(picks.size(), 1u);
}

TEST_F(grid_menu_test, AHandledWordCancelsAPressBehind) {
    auto m = list(5);
    (void)m->SetCursor({0, 2}, true);
    (void)m->Input({INPUT_MOUSE_LEFT, EVENT_PRESS, 150, 150}, 0);
    ASSERT_NE(m->press, nullptr);
    // The word passed in says that a widget in front has already handled the event. The release is
    // on the pressed cell and would otherwise be a click, so only the word can explain the missing
    // decision.
    const uint32_t word = m->Input({INPUT_MOUSE_LEFT, 0, 150, 150}, RESULT_HANDLED | RESULT_DELIVERED);
    EXPECT_EQ(m->press, nullptr);
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(word & RESULT_CONSUMED, RESULT_CONSUMED);
}

// A widget in front that keeps the pointer's moves (so the menu behind
// stays behind) and handles every release of the left button.
struct release_handler : CWidget {
    void Draw(bool) override {}
    // A press of the left button passes with its word unchanged, so the menu behind can begin a
    // press. Only the release comes to it marked as handled.
    uint32_t Input(const InputEvent& e, uint32_t word) override {
        if (e.id == INPUT_MOUSE_MOVE) return word | RESULT_CONSUMED;
        return e.id == INPUT_MOUSE_LEFT && !(e.flags & EVENT_PRESS) ? word | RESULT_HANDLED : word;
    }
};

TEST_F(grid_menu_test, AReleaseHandledInFrontCancelsThePressThroughTheRegistry) {
    auto m = list(5);
    release_handler front;
    // Construction alone puts a widget into the registry, and the newest is in front. The test
    // depends on that order, so it is checked first.
    ASSERT_EQ(r().front(), &front);
    (void)m->SetCursor({0, 1}, true);
    // The widget in front consumes the pointer's moves, so the cursor was set by hand to row 1,
    // the row under y 125.
    mouse(150, 125);
    frame();
    frame();
    button(0, true);
    frame();
    ASSERT_NE(m->press, nullptr);
    button(0, false);
    frame();
    EXPECT_EQ(m->press, nullptr);
    EXPECT_TRUE(picks.empty());
}

TEST_F(grid_menu_test, ThumbDragMovesByCellsAndAZeroTrackKeepsThePress) {
    auto m = list(20);
    m->group_active = true;
    m->UpdateChrome();
    ASSERT_TRUE(m->bars[0].shown);
    auto& bar = *m->bars[0].appearance;
    const RECTF thumb = bar.GetThumbRect(m->bars[0].param);
    const int x = int((thumb.left + thumb.right) / 2), y = int(thumb.top + 1);
    // The hit test answers with column -2 for the vertical bar. Items use columns from 0 up and
    // labels use -1, so the value cannot be mistaken for a cell.
    ASSERT_EQ(m->HitTest(float(x), float(y), false), (GridT{-2, 0}));
    (void)m->Input({INPUT_MOUSE_LEFT, EVENT_PRESS, x, y}, 0);
    ASSERT_NE(m->press, nullptr);
    // Content 400 - view 100 over a track of the bar's length.
    const float length = bar.length;
    ASSERT_GT(length, 0.0f);
    // A third of the track stands for a third of the 300 pixels of scroll, about 100, or five
    // rows. With a length of 100, dy is 33, the scroll is 99, and 99 / 20 rounds to row 5.
    const int dy = int(length / 3.0f);
    (void)m->Input({INPUT_MOUSE_MOVE, 0, x, y + dy}, 0);
    const int expected = int(std::round(float(dy) * 300.0f / length / 20.0f));
    EXPECT_EQ(m->cursor.row, expected);
    (void)m->Input({INPUT_MOUSE_MOVE, 0, x + 200, y + dy}, 0);
    EXPECT_EQ(m->cursor.row, 0) << "far from the bar: back to the press";

    // An interface scale of 0 leaves the track no length to divide by.
    const float scale = interface_scale;
    // The scale is shared by all menus, so it is put back straight after the one call that needs
    // it and before any check.
    interface_scale = 0.0f;
    (void)m->Input({INPUT_MOUSE_MOVE, 0, x, y + 50}, 0);
    interface_scale = scale;
    EXPECT_EQ(m->cursor.row, 0);
    EXPECT_NE(m->press, nullptr) << "a track of no length leaves the press as it is";
}

TEST_F(grid_menu_test, ChromeShowsBarsAndArrowsForTheScrollLeft) {
    auto m = list(20);
    m->group_active = true;
    m->UpdateChrome();
    EXPECT_TRUE(m->bars[0].shown);
    EXPECT_FALSE(m->bars[1].shown) << "nothing to scroll across";
    EXPECT_FALSE(m->arrows[0].shown) << "at the top: no up arrow";
    EXPECT_TRUE(m->arrows[2].shown);
    // The view shows 100 of 400 pixels, so the thumb takes a quarter of the track.
    EXPECT_EQ(m->bars[0].appearance->thumb_ratio, 0.25f);
    m->ScrollTo(0, 100);
    m->UpdateChrome();
    EXPECT_TRUE(m->arrows[0].shown);
    // The position counts in thousandths of the way down: 100 of 300 gives 333.
    EXPECT_EQ(m->bars[0].appearance->position, 333);
    m->ScrollTo(0, 300);
    m->UpdateChrome();
    EXPECT_FALSE(m->arrows[2].shown) << "at the bottom: no down arrow";
    m->SetWrap(false, true);
    m->UpdateChrome();
    EXPECT_TRUE(m->arrows[2].shown) << "a wrapping list shows both or neither";
    // The flag is set and the callback called by hand, and UpdateChrome then works out anew what
    // is shown.
    m->group_active = false;
    m->OnGroupActive(false);
    m->UpdateChrome();
    EXPECT_FALSE(m->arrows[0].shown || m->arrows[2].shown) << "arrows only in the active group";
}

TEST_F(grid_menu_test, PointerGoesNearTheCursorCellsLowerRightCorner) {
    auto m = list(10);
    (void)m->SetCursor({0, 2}, true);
    m->WarpMouseToCursor(false, false);
    EXPECT_TRUE(menu_shell.warps.empty() && menu_shell.moves.empty()) << "neither forced nor the setting on";
    m->WarpMouseToCursor(false, true);
    ASSERT_EQ(menu_shell.warps.size(), 1u) << "forced without the setting: at once";
    // Cell (100, 140)-(300, 160): 6 pixels left of its right edge, 3 above its bottom.
    EXPECT_EQ(menu_shell.warps[0], (fake_menu_shell::point_t{294, 157}));
    menu_shell.auto_move = true;
    // Warps and gliding moves are recorded in separate lists, so the test can tell a jump of the
    // pointer from a move over time.
    m->WarpMouseToCursor(false, false);
    EXPECT_EQ(menu_shell.moves, (std::vector<fake_menu_shell::point_t>{{294, 157}})) << "the setting: a gliding move";
    EXPECT_EQ(m->warp_request, 0);
}

TEST_F(grid_menu_test, ASwallowedMoveDropsThePressAndAsksForAFreshMove) {
    auto m = list(5);
    (void)m->Input({INPUT_MOUSE_LEFT, EVENT_PRESS, 150, 150}, 0);
    ASSERT_NE(m->press, nullptr);
    std::vector<int32_t> kinds;
    // Returning false swallows the move. The filter also records the kind it was given: 1 for the
    // move over the pressed cell and 0 for the one outside the menu.
    m->MouseMoveFilter = [&](CMenu2&, D3DXVECTOR2, GridT, int32_t kind) {
        kinds.push_back(kind);
        return false;
    };
    (void)m->Input({INPUT_MOUSE_MOVE, 0, 150, 150}, 0);
    (void)m->Input({INPUT_MOUSE_MOVE, 0, 10, 10}, 0);
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(m->press, nullptr);
    // The registry's remembered pointer position is wiped, which is how the menu asks for a move
    // to be sent again.
    EXPECT_EQ(r().last_pointer[0], NOT_SET);
}

// ---------------------------------------------------------------- moves

TEST_F(grid_menu_test, DownOverOnlyUnselectableRowsScrollsToTheBottom) {
    auto m = list(10, 1, 7);
    (void)m->SetCursor({0, 6}, true);
    // Row 6 ends at 140 and the view is 100 high, so the least scroll that shows it whole is 40.
    ASSERT_EQ(m->GetScrollTarget().y, 40.0f);
    m->PerformInput(INPUT_DOWN, false, false);
    EXPECT_EQ(m->cursor.row, 6);
    // No selectable row is left below, so the cursor stays and the view goes to its limit: 200 of
    // content less 100 of view.
    EXPECT_EQ(m->GetScrollTarget().y, 100.0f);
    EXPECT_FALSE(menu_shell.warps.empty()) << "a key move sends the pointer along";
}

TEST_F(grid_menu_test, UpAtTheTopWrapsToTheLastSelectableRowOnlyOnAFreshPress) {
    auto m = list(10, 1, 9);
    m->SetWrap(false, true);
    m->PerformInput(INPUT_UP, true, false);
    EXPECT_EQ(m->cursor.row, 0) << "a repeat stops at the top";
    m->PerformInput(INPUT_UP, false, false);
    EXPECT_EQ(m->cursor.row, 8);
    // Showing row 8 alone would need only 80. The scroll goes on to 100, so the unselectable row 9
    // comes into view as well.
    EXPECT_EQ(m->GetScrollTarget().y, 100.0f) << "the bottom of the list shows";
    m->PerformInput(INPUT_DOWN, false, false);
    EXPECT_EQ(m->cursor.row, 0) << "down from the last selectable row wraps to the top";
}

TEST_F(grid_menu_test, SetCursorOnAnUnselectableItemStepsAlongTheRowTurningOnce) {
    auto m = MakeSharedMenu({0.0f, 0.0f}, {400.0f, 100.0f});
    (void)m->SetColumnCount(4);
    const int32_t states[4] = {0, 0, 0x8, 0x8};
    for (int c = 0; c < 4; ++c) {
        m->SelectColumn(c);
        m->AddItem(text_item("c", states[c]));
    }
    // The search tries columns 2 and 3, turns at the right edge and comes back to column 1. The
    // result is true only if the cursor ends up somewhere else than before.
    EXPECT_TRUE(m->SetCursor({2, 0}, false));
    EXPECT_EQ(m->cursor, (GridT{1, 0})) << "right to the edge, then back";
    EXPECT_FALSE(m->SetCursor({3, 0}, false)) << "back to column 1, where it is";
    m->EditItem({0, 0})->state = 0x8;
    m->EditItem({1, 0})->state = 0x8;
    EXPECT_FALSE(m->SetCursor({2, 0}, false)) << "two edges end the search";
    // When no item in the row can be selected, the cursor keeps its place, even though its own
    // item has become unselectable.
    EXPECT_EQ(m->cursor, (GridT{1, 0}));
}

TEST_F(grid_menu_test, SnappingAppliesTheNearestRow) {
    auto m = list(20);
    struct Case {
        float target, applied;
    };
    // The target is rounded to whole rows and then limited: 29 is 1.45 rows and gives 20, exactly
    // one and a half rows goes up to 40, and 500 is cut to the largest scroll of 300.
    for (const Case c : {Case{37.0f, 40.0f}, Case{29.0f, 20.0f}, Case{30.0f, 40.0f}, Case{500.0f, 300.0f}}) {
        m->SetScrollTarget(0.0f, c.target);
        EXPECT_EQ(m->applied_y, c.applied) << c.target;
    }
    // Without snapping to rows the applied scroll is still rounded to a whole pixel.
    m->snap_v = false;
    m->SetScrollTarget(0.0f, 37.4f);
    EXPECT_EQ(m->applied_y, 37.0f);
}

TEST_F(grid_menu_test, PageMoveKeepsTheScreenRow) {
    auto m = list(30);
    (void)m->SetCursor({0, 2}, true);
    m->PerformInput(INPUT_PAGE_DOWN, false, false);
    EXPECT_EQ(m->cursor.row, 7);
    EXPECT_EQ(m->GetScrollTarget().y, 100.0f);
    m->PerformInput(INPUT_PAGE_DOWN, false, false);
    EXPECT_EQ(m->cursor.row, 12);
    EXPECT_EQ(m->GetScrollTarget().y, 200.0f);
    m->PerformInput(INPUT_LAST_ROW, false, false);
    EXPECT_EQ(m->cursor.row, 29);
    // Thirty rows are 600 pixels, so the last row shows at a scroll of 500.
    EXPECT_EQ(m->GetScrollTarget().y, 500.0f);
}

TEST_F(grid_menu_test, PagedFollowMovesHalfAViewNearAnEdge) {
    auto m = list(40, 1);
    m->SetViewSize(200.0f, 200.0f);  // ten rows visible
    EXPECT_FALSE(m->EnsureVisiblePaged({0, 4})) << "in the middle: no move";
    // A quarter of the view is 50 pixels. Row 8 ends at 180, past the line at 150, so the view
    // moves, while row 4 from 80 to 100 is clear of both edges.
    EXPECT_TRUE(m->EnsureVisiblePaged({0, 8})) << "within a quarter of the bottom";
    EXPECT_EQ(m->GetScrollTarget().y, 100.0f) << "half a view, in whole rows";
    // At a scroll of 100, row 5 is the top row of the view and so within a quarter of the upper
    // edge, which moves the view back by half.
    EXPECT_TRUE(m->EnsureVisiblePaged({0, 5}));
    EXPECT_EQ(m->GetScrollTarget().y, 0.0f);
}

TEST_F(grid_menu_test, ItemUserValuesReadIntegersOnly) {
    CMenu2Item item(0, "x", any::CAny(int64_t(-4)));
    EXPECT_EQ(CMenu2::ItemUserValue(item), -4);
    CMenu2::SetItemUserValue(item, 9);
    // Writing turns the signed value into an unsigned one, and the reader has to accept both
    // kinds.
    EXPECT_EQ(item.value.kind(), any::CAny::kUInt64);
    EXPECT_EQ(CMenu2::ItemUserValue(item), 9);
    CMenu2Item text(0, "x", any::CAny());
    EXPECT_EQ(CMenu2::ItemUserValue(text), 0);
}

TEST_F(grid_menu_test, AutoLayoutMeasuresAndCentres) {
    auto m = MakeSharedMenu(AUTO_LAYOUT, AUTO_LAYOUT);
    for (const char* t : {"abc", "abcdef", "a"}) m->AddItem(text_item(t));
    m->AutoSize();
    // The fake font: 10 pixels a byte, line height 20 x 1.2 = 24.
    EXPECT_EQ(m->view_width, 60.0f);
    EXPECT_EQ(m->view_height, 72.0f);
    EXPECT_EQ(m->position[0], 610.0f);
    EXPECT_EQ(m->position[1], 324.0f);
    EXPECT_EQ(m->GetCellRect({0, 1}).top, 348.0f);
    ASSERT_FALSE(fonts.descs.empty());
    EXPECT_EQ(fonts.descs[0].logfont.lfHeight, 20) << "the default font";
}

TEST_F(grid_menu_test, ColumnsLabelsAndHeaders) {
    auto m = MakeSharedMenu({0.0f, 0.0f}, {300.0f, 100.0f});
    EXPECT_FALSE(m->HasItems());
    EXPECT_TRUE(m->SetColumnCount(2));
    m->SelectColumn(1);
    // Column 1 is the selected one, and a count of 1 would remove it, so the call is refused.
    EXPECT_FALSE(m->SetColumnCount(1)) << "the current column must stay";
    m->AddItem(text_item("x"));
    m->SelectColumn(-1);
    m->AddItem(text_item("label"));
    EXPECT_EQ(m->GetCurrentGroupSize(), 1);
    EXPECT_TRUE(m->SetHeader(0, text_item("head")));
    EXPECT_FALSE(m->SetHeader(2, text_item("none")));
    // The sizes read below are results of the layout, so it has to run after the columns, label
    // and header are in place.
    m->update_layout();
    EXPECT_EQ(m->cell_width, 100.0f) << "two columns and the label column share the width";
    EXPECT_EQ(m->label_used, 100.0f);
    EXPECT_EQ(m->header_used, 24.0f);
    EXPECT_EQ(m->GetCellArea().left, 100.0f);
    m->SetAllShadowColours();
    // Labels are read at column -1 and headers at row -1, so the two checks show that the shadow
    // colour reaches items outside the normal cells.
    EXPECT_EQ(m->GetItem({-1, 0})->shadow_color, 0xFF000000u);
    EXPECT_EQ(m->GetItem({0, -1})->shadow_color, 0xFF000000u);
    // The label column is still selected, so only the label goes. The item in column 1 remains,
    // and the menu still counts as having items.
    m->ClearCurrentGroup();
    EXPECT_EQ(m->GetCurrentGroupSize(), 0);
    EXPECT_TRUE(m->HasItems());
}

}  // namespace
