// Framed text menus without a device: the cursor moves, the input of a
// frame (keys, the release lock, the wheel, the thumb drag), activation,
// layout, refusal, the metrics file and a menu that deletes itself from its
// own callback.
#include "ui/framed_menu.h"

#include "support/fake_input.h"
#include "ui/registry.h"
#include "support/font_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct recorded {
    CMenu* menu;
    int32_t message;
    intptr_t wparam;
};

std::vector<recorded>& calls() {
    static std::vector<recorded> list;
    return list;
}

int32_t record(CMenu* menu, int32_t message, intptr_t wparam, int32_t) {
    calls().push_back({menu, message, wparam});
    return 0;
}

int32_t refuse(CMenu*, int32_t message, intptr_t, int32_t) { return message == CMenu::msg_create ? 1 : 0; }

// Deletes its menu on decide, as the choice menu does.
int32_t delete_on_decide(CMenu* menu, int32_t message, intptr_t wparam, int32_t) {
    calls().push_back({menu, message, wparam});
    if (message == CMenu::msg_decide) delete menu;
    return message == CMenu::msg_decide ? 1 : 0;
}

class FramedMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFramedMenusForTest();
        calls().clear();
    }
    void TearDown() override { ResetFramedMenusForTest(); }

    // A menu with `count` rows (flags per row), made active.
    static CMenu* menu_of(std::vector<uint32_t> flags, uint32_t menu_flags = 0x800,
                          CMenu::callback_t callback = &record) {
        CMenu* m = CMenu::Initialize(new CMenu(), CMenu::centre, 0, 0, 30, callback, 0, menu_flags);
        for (uint32_t f : flags) {
            CMenuItem item;
            item.flags = f;
            item.text = "row";
            (void)m->AddItem(item);
        }
        CMenu::SetActive(m);
        calls().clear();
        return m;
    }
    // One frame of input with the keys held now; the previous frame's kept.
    void frame(std::initializer_list<int> keys) {
        devices.next_frame();
        devices.release_all();
        for (int k : keys) devices.press(k);
        CMenu::AdvanceAll(1.0 / 60);
    }
    static std::vector<int32_t> messages() {
        std::vector<int32_t> out;
        for (const recorded& r : calls()) out.push_back(r.message);
        return out;
    }

    dunvel::testing::fake_input_devices devices;
    dunvel::testing::fake_shell shell;
};

TEST_F(FramedMenuTest, CursorMovesClampWrapAndSkipDisabledRows) {
    struct Case {
        std::vector<uint32_t> rows;
        uint32_t flags;
        int32_t start, delta, want;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 0, -1, 0},                                          // row 0 Up stays
        {{0, 0, CMenuItem::flag_disabled}, CMenu::flag_wrap, 0, -1, 1},    // wraps to the last enabled row
        {{0, 0, 0}, 0, 1, 5, 2},                                           // clamped at the end
        {{0, CMenuItem::flag_disabled, 0}, 0, 0, 1, 2},                    // skips a disabled row
        {{0, 0, CMenuItem::flag_disabled}, 0, 0, 2, 1},                    // the end turns the search back
        {{8, 8, 8}, 0, 1, 1, 2},                                           // all disabled: back where it began
        {{8, 8, 8}, CMenu::flag_wrap, 0, 1, 1},
    };
    for (const Case& c : cases) {
        CMenu* m = menu_of(c.rows, 0x800 | c.flags);
        m->cursor = c.start;
        EXPECT_TRUE(m->MoveCursor(c.delta));
        EXPECT_EQ(m->cursor, c.want) << c.start << " + " << c.delta;
        delete m;
    }
    CMenu* hidden = menu_of({0, 0}, 0x800 | CMenu::flag_hidden);
    EXPECT_FALSE(hidden->MoveCursor(1));
}

TEST_F(FramedMenuTest, UpOnTheFirstRowScrollsAndKeysDispatch) {
    CMenu* m = menu_of({0, 0, 0});
    frame({0x26});  // Up at row 0
    EXPECT_EQ(m->cursor, 0);
    EXPECT_EQ(m->scroll, 0);
    EXPECT_EQ(messages(), (std::vector<int32_t>{CMenu::msg_up, CMenu::msg_advance}));
    calls().clear();
    frame({});
    frame({0x62});  // numpad 2 counts as Down
    EXPECT_EQ(m->cursor, 1);
    EXPECT_NE(m->flags & CMenu::flag_pointer_moved, 0u);
    calls().clear();
    frame({0x0D});
    EXPECT_EQ(calls().front().message, CMenu::msg_decide);
    EXPECT_EQ(calls().front().wparam, 1);
    calls().clear();
    frame({0x0D});  // still held: Enter counts only on the frame it goes down
    EXPECT_EQ(messages(), std::vector<int32_t>{CMenu::msg_advance});
    calls().clear();
    frame({0x1B});
    EXPECT_EQ(calls().front().message, CMenu::msg_cancel);
}

TEST_F(FramedMenuTest, AMenuMadeWhileEnterIsHeldWaitsForARelease) {
    devices.press(0x0D);
    CMenu* m = menu_of({0, 0}, 0);  // no 0x8802: the release lock is set
    frame({0x0D});
    frame({0x0D});
    EXPECT_TRUE(calls().empty());
    frame({});
    calls().clear();
    frame({0x0D});
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls().front().message, CMenu::msg_decide);
    (void)m;
}

TEST_F(FramedMenuTest, ACallbackDeletingItsMenuEndsTheFramesInput) {
    CMenu* m = menu_of({0, 0}, 0x800, &delete_on_decide);
    frame({0x0D});
    // Decided and deleted: no message 17 reaches the freed menu.
    EXPECT_EQ(messages(), (std::vector<int32_t>{CMenu::msg_decide, CMenu::msg_destroy}));
    EXPECT_TRUE(FramedMenus().menus.empty());
    EXPECT_EQ(FramedMenus().active, nullptr);
    frame({0x28});
    (void)m;
}

TEST_F(FramedMenuTest, ActivationDeactivationAndAllFinished) {
    CMenu* a = menu_of({0});
    CMenu* b = menu_of({0, 0});
    EXPECT_EQ(FramedMenus().active, b);
    CMenu::SetActive(a);
    // b hears 21 and 14 with -1; a hears 22 and 14 with its cursor.
    ASSERT_EQ(calls().size(), 4u);
    EXPECT_EQ(calls()[0].menu, b);
    EXPECT_EQ(calls()[0].message, CMenu::msg_deactivated);
    EXPECT_EQ(calls()[1].wparam, -1);
    EXPECT_EQ(calls()[2].message, CMenu::msg_activated);
    EXPECT_EQ(calls()[3].wparam, 0);
    EXPECT_FALSE(CMenu::AllFinished());
    delete a;  // the last menu with items that is neither hidden nor finished takes over
    EXPECT_EQ(FramedMenus().active, b);
    b->flags |= CMenu::flag_finished;
    EXPECT_TRUE(CMenu::AllFinished());
}

TEST_F(FramedMenuTest, RefusedMenuIsGoneAndLayoutKeepsTheFrameOnTheBaseScreen) {
    EXPECT_EQ(CMenu::Initialize(new CMenu(), CMenu::centre, 0, 0, 30, &refuse, 0, 0), nullptr);
    EXPECT_TRUE(FramedMenus().menus.empty());
    EXPECT_EQ(CMenu::Initialize(nullptr, 0, 0, 0, 30, &record, 0, 0), nullptr);

    struct Case {
        int32_t width, border, want_x;
    };
    for (const Case c : {Case{1300, 10, 10}, Case{200, 10, 540}, Case{1260, 10, 10}}) {
        // A fixed border from the metrics counts when the edge texture is
        // there (a stand-in pointer: Layout only tests it).
        CMenu probe;
        probe.requested_width = c.width;
        probe.requested_height = 10;
        FramedMenus().metrics[0] = c.border;
        probe.frame_textures[1] = reinterpret_cast<D3DTexture*>(1);
        probe.Layout();
        probe.frame_textures[1] = nullptr;
        EXPECT_EQ(probe.content.left, c.want_x) << c.width;
        EXPECT_EQ(probe.outer.left, c.want_x - c.border);
    }
}

TEST_F(FramedMenuTest, ItemsAndRowsByIndex) {
    CMenu* m = menu_of({0, 0, 0});
    m->content = RECT{100, 50, 300, 140};
    m->requested_height = 60;
    m->scroll = 15;
    EXPECT_EQ(&m->GetItem(-1), m->items[0].get());
    EXPECT_THROW((void)m->GetItem(3), std::out_of_range);
    EXPECT_EQ(m->GetItemSlot(2), &m->items[2]);
    for (int32_t outside : {3, -1}) EXPECT_THROW((void)m->GetItemSlot(outside), std::out_of_range) << outside;
    RECT r{};
    EXPECT_FALSE(m->GetItemRect(&r, 3));
    ASSERT_TRUE(m->GetItemRect(&r, 0));
    EXPECT_EQ(r.top, 50) << "clipped to the content's top";
    EXPECT_EQ(r.bottom, 65);
    ASSERT_TRUE(m->GetItemRect(&r, 2));
    EXPECT_EQ(r.top, 95);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(m->Notify(CMenu::msg_left, 4), 0);
    EXPECT_EQ(calls().back().wparam, 4);
}

TEST_F(FramedMenuTest, WheelAndThumbDragWithDegenerateSettings) {
    CMenu* m = menu_of({0, 0, 0, 0, 0, 0});
    m->requested_height = 60;  // two of six 30-pixel rows
    shell.wheel = true;
    devices.wheel_step = 60;
    FramedMenus().wheel_divisor = 0;  // counts as 1
    devices.wheel_delta = -120;
    frame({});
    EXPECT_EQ(calls().front().message, CMenu::msg_wheel);
    EXPECT_GT(calls().front().wparam, 0);
    EXPECT_EQ(m->scroll, 120) << "clamped to the rows below the view";
    devices.wheel_delta = 0;

    // A thumb that fills the whole frame leaves no track: the drag does nothing.
    m->outer = RECT{0, 0, 100, 60};
    m->thumb = RECT{90, 0, 100, 60};
    shell.mouse = {95, 30};
    devices.next_frame();
    devices.mouse_buttons[0] = 0x80;
    CMenu::AdvanceAll(1.0 / 60);
    EXPECT_EQ(FramedMenus().drag_mode, 3);
    EXPECT_EQ(m->scroll, 120);

    CMenu* flat = CMenu::Initialize(new CMenu(), CMenu::centre, 0, 0, 0, &record, 0, 0x800);
    EXPECT_GE(flat->line_height, 1);
}

TEST_F(FramedMenuTest, ThePointerPicksARowAndAClickOnItDecides) {
    CMenu* m = menu_of({0, CMenuItem::flag_disabled, 0});
    m->content = RECT{100, 100, 300, 190};
    m->outer = RECT{90, 90, 310, 200};
    shell.mouse = {150, 165};  // row 2
    EXPECT_EQ(CMenu::OnWindowMessage(512), 0);
    EXPECT_EQ(m->cursor, 2);
    EXPECT_EQ(messages(), (std::vector<int32_t>{CMenu::msg_frame_hover, CMenu::msg_cursor}));
    shell.mouse = {150, 135};  // the disabled row: the cursor stays
    (void)CMenu::OnWindowMessage(512);
    EXPECT_EQ(m->cursor, 2);
    calls().clear();
    shell.mouse = {150, 165};
    devices.next_frame();
    devices.mouse_buttons[0] = 0x80;
    CMenu::AdvanceAll(1.0 / 60);
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls().front().message, CMenu::msg_decide);
    EXPECT_EQ(calls().front().wparam, 2);
}

// Records where the menus ask for balloons; makes none.
class balloon_recorder final : public menu2::registry_services_i {
public:
    CBalloon* create_balloon(const std::string& text, long x, long y, uint32_t, int32_t) override {
        asked.push_back({text, x, y});
        return nullptr;
    }
    struct request {
        std::string text;
        long x, y;
    };
    std::vector<request> asked;
};

TEST_F(FramedMenuTest, TheHelpBalloonStandsAboveTheMenuWhateverRowItTells) {
    balloon_recorder recorder;
    menu2::registry_services_i* before = menu2::set_registry_services(&recorder);
    CMenu* m = menu_of({0, 0, 0});
    for (int32_t i = 0; i < 3; ++i) m->GetItem(i).help = "row " + std::to_string(i);
    m->content = RECT{100, 300, 300, 390};
    m->outer = RECT{90, 290, 310, 400};
    for (int32_t row : {0, 1, 2}) {
        (void)m->MoveCursor(row - m->cursor);
        recorder.asked.clear();
        // The countdown runs out in the frames without input, then the balloon is asked for.
        for (int i = 0; i < 40 && recorder.asked.empty(); ++i) frame({});
        ASSERT_EQ(recorder.asked.size(), 1u) << row;
        EXPECT_EQ(recorder.asked[0].text, "row " + std::to_string(row));
        EXPECT_EQ(recorder.asked[0].x, 200);
        // The balloon's tail ends on the frame's top edge: it hides no row.
        EXPECT_EQ(recorder.asked[0].y, 290) << row;
    }
    (void)menu2::set_registry_services(before);
}

TEST_F(FramedMenuTest, MetricsFileOnlyAtItsExactSize) {
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < 16; ++i) bytes[4 * i] = uint8_t(i + 1);
    bytes[60] = 0xFF, bytes[61] = 0xFF, bytes[62] = 0xFF, bytes[63] = 0xFF;
    const auto values = ParseFramedMenuMetrics(bytes);
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[0], 1);
    EXPECT_EQ((*values)[14], 15);
    EXPECT_EQ((*values)[15], -1);
    for (size_t size : {size_t(0), size_t(63), size_t(65)}) {
        std::vector<uint8_t> other(size, 1);
        EXPECT_FALSE(ParseFramedMenuMetrics(other)) << size;
    }
}

}  // namespace

namespace {

class FramedMenuFonts : public dunvel::testing_support::font_test {
protected:
    void SetUp() override {
        font_test::SetUp();
        ResetFramedMenusForTest();
    }
    void TearDown() override {
        ResetFramedMenusForTest();
        font_test::TearDown();
    }
};

TEST_F(FramedMenuFonts, AMultiLineItemRaisesTheLineHeightForTheItemsAfterIt) {
    CMenu* m = CMenu::Initialize(new CMenu(), CMenu::centre, 0, 0, 30, nullptr, 0, 0x800);
    ASSERT_NE(m, nullptr);
    // The font height whose two lines measure 20 pixels.
    const std::string two = "first\nsecond";
    int32_t measured = 0;
    for (int32_t h = 6; h <= 14 && measured != 20; ++h) {
        ASSERT_EQ(m->SetTextFont(desc(h)), S_OK) << take_log();
        measured = D3DFont::MeasureText(m->font->shared.get(), two.data(), two.data() + two.size(), 0, nullptr,
                                        &m->font->user_icons)
                       .second;
    }
    ASSERT_EQ(measured, 20);
    CMenuItem one;
    one.text = "one";
    (void)m->AddItem(one);
    CMenuItem item;
    item.text = two;
    EXPECT_EQ(m->AddItem(item), 1);
    EXPECT_EQ(m->line_height, 56);  // trunc(2.8 x 20)
    EXPECT_EQ(m->most_lines, 2);
    EXPECT_EQ(m->items[0]->rect.bottom, 30) << "earlier items keep their line height";
    EXPECT_EQ(m->auto_height, 30 + 56);
}

}  // namespace
