// The widget menu and its buttons: placement, rows and lead symbols,
// two-column paging, the pending cursor, decide notifications with row
// values, the scripted decide, the activation token's drawing, and the
// close and page buttons' click, hold, release and rebuilt-menu behaviour,
// their hover image and cursor shape.
#include "ui/widget_menu.h"

#include "klib/fld_writer.h"
#include "support/data_folder.h"
#include "support/fake_menu_services.h"
#include "support/null_device.h"
#include "platform/testing.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using widget::menu::menu_t;

// Tests set the pointer, button and clock by hand, so no real time passes. The constructor
// installs the object as the menu services and the destructor puts the previous ones back, so
// nested instances must be destroyed in reverse order.
struct scripted_pointer : widget::menu::menu_services_i {
    scripted_pointer() : previous(widget::menu::set_menu_services(this)) {}
    ~scripted_pointer() override { widget::menu::set_menu_services(previous); }
    D3DXVECTOR2 pointer() override { return at; }
    bool left_down() override { return down; }
    double now() override { return clock; }
    // The times in the hold tests depend on these two values: half a second before the first
    // firing, then a tenth between repeats.
    double repeat_delay() override { return 0.5; }
    double repeat_interval() override { return 0.1; }
    // Each request is logged and answered with a new shared pointer. The button holds it for as
    // long as it wants the shape; letting go of it is not logged, so tests look at the button's
    // cursor_request for that.
    std::shared_ptr<void> request_cursor_shape(int32_t shape) override {
        shapes.push_back(shape);
        return std::make_shared<int>(shape);
    }
    std::vector<int32_t> shapes;

    D3DXVECTOR2 at{0, 0};
    bool down = false;
    double clock = 0.0;
    widget::menu::menu_services_i* previous;
};

class widget_menu : public ::testing::Test {
protected:
    // The registry is one shared instance, so it is emptied before and after each test to keep
    // widgets of one test out of the next.
    void SetUp() override { menu2::CWidgets::GetInstance().reset_for_test(); }
    void TearDown() override { menu2::CWidgets::GetInstance().reset_for_test(); }

    // Row i carries the data 100 + i, so a decided value names its row: 102 is element 2. The NaN
    // default position asks for centring.
    std::shared_ptr<menu_t> make(bool two = false, D3DXVECTOR2 at = {NAN, NAN}, int32_t rows = 5) {
        auto m = std::make_shared<menu_t>(0, 20, two, at, 200.0f, -1);
        for (int32_t i = 0; i < rows; ++i) {
            menu_t::rich_row_t row;
            row.label = "row " + std::to_string(i);
            row.value = std::to_string(i * 10);
            row.data = any::CAny(int64_t(100 + i));
            m->add_rich_row(std::move(row));
        }
        return m;
    }
    // The menu takes input while accept_input is 1 and a decide sets it to 0, so a step that must
    // be heard needs a record with the flag still set.
    advance_info input_record() {
        advance_info info;
        info.accept_input = 1;
        return info;
    }

    testing_support::fake_text_services fonts;
    testing_support::fake_menu_shell shell;
};

TEST_F(widget_menu, ANaNPositionCentresTheMenuOnTheScreen) {
    auto m = make();
    EXPECT_EQ(m->position, (D3DXVECTOR2{640.0f, 360.0f}));
    m->refresh();
    // 200 wide, 5 rows of 24.
    EXPECT_EQ(m->list().position[0], 540.0f);
    EXPECT_EQ(m->list().position[1], 300.0f);
    EXPECT_EQ(widget::menu::live_widget_menus(), 1);
}

TEST_F(widget_menu, OneVisibleRowHidesTheScrollBars) {
    auto m = std::make_shared<menu_t>(0, 20, false, D3DXVECTOR2{NAN, NAN}, 200.0f, 1);
    m->add_placeholder_row("only", any::CAny(int64_t(1)));
    // Switched on first, so the check proves that refresh turns the bars off and does not merely
    // find them off.
    m->list().show_scroll_bars = true;
    m->refresh();
    EXPECT_FALSE(m->list().show_scroll_bars);
    // The menu puts two spaces in front of the label it was given. The lead symbol test has to
    // remove them again.
    EXPECT_EQ(m->list().GetItem({0, 0})->text, "  only");
}

TEST_F(widget_menu, MissingButtonImagesFallBackToTheOneBefore) {
    testsupport::data_folder content;
    std::vector<uint8_t> records;
    for (int32_t id : {1021, 1023}) {
        // The record starts as zeros because the name is copied without its terminator; the zero
        // bytes after it end the string. The id sits at byte 0 and the name at byte 32.
        uint8_t record[64] = {};
        std::memcpy(record, &id, 4);
        std::memcpy(record + 32, "menu_buttons", 12);
        records.insert(records.end(), record, record + 64);
    }
    content.write("btImage", kdl::make_fld1(records, 64));
    // The tables are reloaded once the file is written, so that make_button finds the new records.
    widget::reload_image_tables();
    auto m = make();
    // Neither hover id 0 nor pressed id 9999 has a record. The slots fall back in order, hover to
    // normal and pressed to hover, so all of them end at 1021.
    m->make_button(menu_t::close_slot, 1021, 0, 9999, nullptr, any::CAny(), nullptr,
                   std::make_unique<menu_t::close_traits_t>());
    const menu_t::aux_button_t& b = *m->buttons[menu_t::close_slot];
    EXPECT_EQ(b.images[0].id, 1021);
    EXPECT_EQ(b.images[1].id, 1021) << "hover id 0: the normal image";
    EXPECT_EQ(b.images[2].id, 1021) << "a pressed id without a record: the one before";
    EXPECT_EQ(b.images[3].id, 1021) << "pressed outside shows the normal image";
    // Held by a unique_ptr on purpose: make_button needs a menu under shared ownership and leaves
    // the slot null without it. Callers should therefore make the menu shared before adding
    // buttons, and check the slot before using it.
    auto orphan = std::make_unique<menu_t>(0, 20, false, D3DXVECTOR2{0, 0}, 100.0f, 1);
    orphan->make_button(menu_t::close_slot, 1021, 1022, 1023, nullptr, any::CAny(), nullptr,
                        std::make_unique<menu_t::close_traits_t>());
    EXPECT_EQ(orphan->buttons[menu_t::close_slot], nullptr) << "no shared owner: no button";
    widget::reload_image_tables();
}

TEST_F(widget_menu, ALeadSymbolTakesThePrefixsRoom) {
    auto m = make(false, {100, 100}, 0);
    m->add_pair_row(2, "*`Item", any::CAny(int64_t(1)), 0xFFFFFFFF, 0);
    menu2::CMenu2Item* label = m->list().GetItem({0, 0});
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "  *`Item");
    EXPECT_TRUE(label->state & 0x40000000);
    // Without the prefix in front the star leads.
    label->text = "*`Item";
    m->refresh();
    menu2::SDrawParam param{m->list().Font(), label, 0, 0, 0, 0.0f, 0.0f, 200.0f, 24.0f};
    // Draws recorded so far are dropped, so front and back below belong to this one DrawItem call.
    fonts.draws.clear();
    m->list().DrawItem(m->list(), param);
    std::vector<std::string> texts;
    for (const auto& d : fonts.draws) texts.push_back(d.text);
    // With a single draw, front and back would be the same text. More than two are allowed, since
    // only the first and last are compared.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "*");
    // The star is drawn on its own first. The rest loses both the star and the backquote and gets
    // two spaces in their place, which leaves room for the symbol.
    EXPECT_EQ(texts.back(), "  Item");
}

TEST_F(widget_menu, TwoColumnsPageWithLeftAndRightAndKeepTheValueColumn) {
    struct Case {
        menu2::Input_ID in, out;
    };
    // Sideways keys turn into paging and column jumps into row jumps. INPUT_DOWN has no such
    // counterpart and gives INPUT_NONE.
    const Case cases[] = {{menu2::INPUT_LEFT, menu2::INPUT_PAGE_UP},       {menu2::INPUT_PAGE_LEFT, menu2::INPUT_PAGE_UP},
                          {menu2::INPUT_RIGHT, menu2::INPUT_PAGE_DOWN},    {menu2::INPUT_PAGE_RIGHT, menu2::INPUT_PAGE_DOWN},
                          {menu2::INPUT_FIRST_COLUMN, menu2::INPUT_FIRST_ROW}, {menu2::INPUT_LAST_COLUMN, menu2::INPUT_LAST_ROW},
                          {menu2::INPUT_DOWN, menu2::INPUT_NONE}};
    for (const Case& c : cases) EXPECT_EQ(menu_t::remap_page_keys(c.in, false), c.out) << c.in;
    // With the second argument true, the same key that paged above maps to nothing.
    EXPECT_EQ(menu_t::remap_page_keys(menu2::INPUT_LEFT, true), menu2::INPUT_NONE);

    auto m = make(true);
    EXPECT_EQ(m->list().columns.size(), 2u);
    m->refresh();
    EXPECT_EQ(m->list().cursor.column, 1) << "the first update puts the cursor in the value column";
    (void)m->list().SetCursor({0, 2}, false);
    // Cursor positions are {column, row}. Column 0 was asked for, but the cursor stays in the
    // value column and only the row is taken over.
    EXPECT_EQ(m->list().cursor.column, 1);
    EXPECT_EQ(m->list().cursor.row, 2);
}

TEST_F(widget_menu, PendingRowsCountFromTheEndAndDecideHandsTheRowValue) {
    auto m = make();
    // The row is only stored here and takes effect at the refresh. With five rows, -1 ends on
    // element 4.
    m->pending_cursor_row = -1;
    m->refresh();
    EXPECT_EQ(m->list().cursor.row, 4) << "row count + 1 clamps to the last row";

    std::vector<int64_t> decided;
    m->on_decide = [&](advance_info&, const menu2::CMenu2Item*, const any::CAny* value, bool) {
        // A missing value is logged as -1, so the test would fail on the comparison instead of
        // dereferencing null.
        decided.push_back(value ? value->int64() : -1);
        return true;
    };
    (void)m->list().SetCursor({0, 2}, false);
    // The key goes straight into the menu's queue, and the next input call handles it without a
    // real device.
    m->inputs.push_back({menu2::INPUT_DECIDE, false, false});
    advance_info info = input_record();
    m->input(info);
    EXPECT_EQ(decided, (std::vector<int64_t>{102})) << "row number 3 is element 2";
    // The decide uses up the record, so whatever reads it next sees that input is no longer
    // accepted.
    EXPECT_EQ(info.accept_input, 0);
    EXPECT_EQ(m->row_data_at(2)->int64(), 102);
    EXPECT_EQ(m->current_group_key(), 5);
}

TEST_F(widget_menu, AScriptedDecideMovesFirstAndDecidesLater) {
    auto m = make();
    m->refresh();
    (void)m->list().SetCursor({0, 3}, false);
    std::vector<int64_t> decided;
    m->on_decide = [&](advance_info&, const menu2::CMenu2Item*, const any::CAny* value, bool) {
        decided.push_back(value->int64());
        return true;
    };
    // The cursor was put on row 3 beforehand so that the move can be seen. The request then runs
    // in stages: the first input does nothing, the refresh moves the cursor to row 0, the second
    // input still waits, and the third decides with that row's 100. The cursor has thus landed
    // before the decide reads its row.
    m->queue_decide_first_row();
    advance_info info = input_record();
    m->input(info);
    EXPECT_TRUE(decided.empty());
    m->refresh();
    EXPECT_EQ(m->list().cursor.row, 0) << "the row lands at the update";
    m->input(info);
    EXPECT_TRUE(decided.empty()) << "the decide waits for a later step";
    m->input(info);
    EXPECT_EQ(decided, (std::vector<int64_t>{100}));
}

TEST_F(widget_menu, WhileTheTokenLivesTheRegistryDrawsTheMenus) {
    auto m = make();
    draw::draw_context c;
    c.transform = graphic::default_matrix();
    m->prepare(c);
    m->draw(c);
    EXPECT_FALSE(m->list().visible) << "a menu without the token draws itself and hides from the registry";
    m->activate();
    EXPECT_TRUE(widget::menu::activation_token_alive());
    // The first draw hid the list, so this one has to make it visible again: draw sets the flag
    // both ways, depending on the token.
    m->draw(c);
    EXPECT_TRUE(m->list().visible) << "left for the registry's pass";
    // Destroying the menu is enough to end the token; no separate call gives it up.
    m.reset();
    EXPECT_FALSE(widget::menu::activation_token_alive());
}

class menu_buttons : public widget_menu {
protected:
    // A page-right button standing at (10, 10)-(30, 30), as drawn.
    menu_t::aux_button_t& place(menu_t& m, menu_t::slot_t slot) {
        menu_t::aux_button_t& b = *m.buttons[slot];
        // These tests never draw the buttons, so the picture and hit rectangle that a draw would
        // set are filled in by hand. The slot must already hold a button, and a rebuilt menu has
        // to be placed again because its button is a new object.
        b.shown = &b.images[0];
        b.hit[0] = 10;
        b.hit[1] = 10;
        b.hit[2] = 30;
        b.hit[3] = 30;
        return b;
    }
    // Runs one input step. The time is absolute, not a difference, and must be set before input
    // reads the clock. The record is new each time, so a step that used up its input does not
    // silence the next.
    void step(menu_t& m, double at, bool down, D3DXVECTOR2 where) {
        pointer.clock = at;
        pointer.down = down;
        pointer.at = where;
        advance_info info = input_record();
        m.input(info);
    }

    scripted_pointer pointer;
    std::vector<std::pair<int, bool>> pages;  // (side, repeat)
    // Only a weak reference: the buttons own the repeat state, and it goes when the last of them
    // does.
    std::weak_ptr<menu_t::storage_t> holder;

    std::shared_ptr<menu_t> paged_menu() {
        auto m = make();
        widget::menu::add_page_buttons(*m, holder);
        // The handlers are set after the buttons exist, which works because a button looks up its
        // menu's handler when it fires, not when it is made.
        m->on_page_right = [this](advance_info&, const menu2::CMenu2Item*, const any::CAny*, bool repeat, bool) {
            pages.push_back({1, repeat});
            return true;
        };
        m->on_page_left = [this](advance_info&, const menu2::CMenu2Item*, const any::CAny*, bool repeat, bool) {
            pages.push_back({-1, repeat});
            return true;
        };
        return m;
    }
};

TEST_F(menu_buttons, AClickFiresOnceAndAHoldRepeats) {
    auto m = paged_menu();
    ASSERT_NE(m->buttons[menu_t::right_slot], nullptr);
    place(*m, menu_t::right_slot);
    // A press shorter than the 0.5 delay fires once, at the release, with repeat false.
    step(*m, 0.0, true, {20, 20});
    step(*m, 0.2, false, {20, 20});
    EXPECT_EQ(pages, (std::vector<std::pair<int, bool>>{{1, false}}));

    pages.clear();
    step(*m, 1.0, true, {20, 20});
    step(*m, 1.3, true, {20, 20});
    EXPECT_TRUE(pages.empty()) << "inside the first delay";
    // The press at 1.0 makes the first firing due at 1.5, so 1.6 fires with repeat false. The next
    // is counted from that firing: 1.65 is too early, and 1.75 fires with repeat true. Having
    // fired, the hold no longer counts as a click, so the release at 1.8 adds nothing.
    step(*m, 1.6, true, {20, 20});
    step(*m, 1.65, true, {20, 20});
    step(*m, 1.75, true, {20, 20});
    step(*m, 1.8, false, {20, 20});
    EXPECT_EQ(pages, (std::vector<std::pair<int, bool>>{{1, false}, {1, true}})) << "the release fires nothing";
}

TEST_F(menu_buttons, CloseFiresOnlyWhenReleasedOverIt) {
    auto m = make();
    // The value given here comes back as the argument of on_cancel. The row must be added before
    // place, which dereferences the close slot.
    widget::menu::add_close_row(*m, any::CAny(int64_t(7)));
    int cancels = 0;
    m->on_cancel = [&](advance_info&, const menu2::CMenu2Item*, const any::CAny* value, bool) {
        EXPECT_EQ(value->int64(), 7);
        ++cancels;
        return true;
    };
    place(*m, menu_t::close_slot);
    step(*m, 0.0, true, {20, 20});
    step(*m, 0.1, true, {50, 50});
    step(*m, 0.2, false, {50, 50});
    EXPECT_EQ(cancels, 0) << "released outside";
    step(*m, 1.0, true, {20, 20});
    step(*m, 1.1, true, {50, 50});
    // Leaving the button does not end the press: coming back before the release still closes the
    // menu, and only the place of the release decides.
    step(*m, 1.2, true, {20, 20});
    step(*m, 1.3, false, {20, 20});
    EXPECT_EQ(cancels, 1);
}

TEST_F(menu_buttons, ARebuiltMenuKeepsRepeating) {
    std::weak_ptr<inputter::node_t> capture;
    auto first = paged_menu();
    place(*first, menu_t::left_slot);
    step(*first, 0.0, true, {20, 20});
    // The owner rebuilds the menu while the button is held: the new menu is
    // made before the old one goes.
    auto second = make();
    // Handlers belong to the menu and are not carried over with the repeat state, so the new menu
    // needs its own.
    second->on_page_left = [this](advance_info&, const menu2::CMenu2Item*, const any::CAny*, bool repeat, bool) {
        pages.push_back({-1, repeat});
        return true;
    };
    auto inputs = std::make_shared<inputter::container_t>();
    // The new menu joins an input container before its button is made. The capture checked below
    // is handed out through make_button's pointer argument.
    inputs->push(std::static_pointer_cast<inputter::node_t>(second));
    // repeat_storage(holder) takes over the state of the held button while the first menu still
    // owns it. Were the first menu reset before this line, holder would have expired and the press
    // would be lost.
    second->make_button(menu_t::left_slot, 1026, 1027, 1028, nullptr, any::CAny(), &capture,
                        std::make_unique<menu_t::left_traits_t>(menu_t::repeat_storage(holder)));
    first.reset();
    ASSERT_NE(second->buttons[menu_t::left_slot], nullptr);
    EXPECT_EQ(second->buttons[menu_t::left_slot]->state, 2) << "the press goes on";
    EXPECT_FALSE(capture.expired()) << "and keeps the capture";
    place(*second, menu_t::left_slot);
    // The delay runs from the press at 0.0 on the first menu, so 0.6 is past the 0.5. It is the
    // first firing of this hold, hence repeat false.
    step(*second, 0.6, true, {20, 20});
    EXPECT_EQ(pages, (std::vector<std::pair<int, bool>>{{-1, false}}));
}

// Unlike the tests above, these draw the button on a null device, so the picture, hit rectangle
// and cursor request come from the button's own code.
class drawn_buttons : public testing_support::null_device_test {
protected:
    void SetUp() override {
        null_device_test::SetUp();
        menu2::CWidgets::GetInstance().reset_for_test();
        std::filesystem::create_directories(content.folder().path() / "bmp");
        platform::testing::rgba_image picture;
        picture.width = picture.height = 24;
        picture.pixels.assign(24 * 24 * 4, 0xFF);
        ASSERT_TRUE(platform::testing::save_png((content.folder().path() / "bmp" / "b.png").string(), picture));
        std::vector<uint8_t> records;
        for (int32_t id : {1021, 1022}) {
            uint8_t record[64] = {};
            std::memcpy(record, &id, 4);
            // The two 24s match the picture's size, and the test expects a hit rectangle 24 wide.
            // These six floats fill bytes 8 to 31, just before the name.
            const float quad[6] = {-20, -4, 0, 0, 24, 24};
            std::memcpy(record + 8, quad, 24);
            std::memcpy(record + 32, "b", 1);
            records.insert(records.end(), record, record + 64);
        }
        content.write("btImage", kdl::make_fld1(records, 64));
        widget::reload_image_tables();
    }
    void TearDown() override {
        // The tables and the registry are reset while the device is still there; the base class
        // takes it down last.
        widget::reload_image_tables();
        menu2::CWidgets::GetInstance().reset_for_test();
        null_device_test::TearDown();
    }

    testsupport::data_folder content;
    testing_support::fake_text_services fonts;
    testing_support::fake_menu_shell shell;
    scripted_pointer pointer;
};

TEST_F(drawn_buttons, AHoveredButtonShowsItsHoverImageAndAsksForCursorShape2) {
    auto m = std::make_shared<menu_t>(0, 20, false, D3DXVECTOR2{200, 200}, 200.0f, 3);
    m->add_placeholder_row("row", any::CAny(int64_t(1)));
    widget::menu::add_close_row(*m, any::CAny());
    m->refresh();
    menu_t::aux_button_t& b = *m->buttons[menu_t::close_slot];
    // The first draw has to come before the input: it sets the hit rectangle that the pointer is
    // tested against.
    b.draw(*m, m->list(), true);
    ASSERT_NE(b.shown, nullptr);
    EXPECT_EQ(b.shown->id, 1021);
    EXPECT_FALSE(std::isnan(b.hit[0])) << "drawn in state 0: the hit rectangle is known";
    EXPECT_EQ(b.hit[2] - b.hit[0], 24.0f);

    // Taken from the drawn rectangle, so the point stays inside the button even if the layout
    // changes.
    pointer.at = {b.hit[0] + 5.0f, b.hit[1] + 5.0f};
    advance_info info;
    info.accept_input = 1;
    m->input(info);
    EXPECT_EQ(b.state, 1);
    // Input only changes the state; the picture follows at the next draw.
    b.draw(*m, m->list(), true);
    EXPECT_EQ(b.shown->id, 1022);
    EXPECT_EQ(pointer.shapes, (std::vector<int32_t>{2}));
    EXPECT_NE(b.cursor_request, nullptr);

    pointer.at = {0.0f, 0.0f};
    m->input(info);
    b.draw(*m, m->list(), true);
    EXPECT_EQ(b.cursor_request, nullptr) << "leaving the button gives the shape back";
    b.draw(*m, m->list(), false);
    EXPECT_EQ(b.shown, nullptr) << "a hidden menu forgets its buttons";
}

}  // namespace
