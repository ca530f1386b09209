// The title's keyboard cursor and input pump: neighbours, the keys' mouse
// actions and the messages the pump posts from a fake device state.
#include "engine/input_services.h"
#include "platform/win32/win32_cursor.h"
#include "system/title_cursor.h"
#include "title_fixture.h"

namespace title_cursor_test {

using title_fixture::cell;
using title_fixture::records;

constexpr UINT kKeyDown = 0x0100, kMove = 0x0200, kLeftDown = 0x0201, kLeftUp = 0x0202, kRightDown = 0x0204,
               kRightUp = 0x0205;
constexpr int kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kPageDown = 0x22;

// One message taken from the window's queue, with the position unpacked from lParam. POINT has no
// equality operator, so its coordinates are compared one by one.
struct posted_t {
    UINT message;
    WPARAM wparam;
    POINT at;
    bool operator==(const posted_t& o) const {
        return message == o.message && wparam == o.wparam && at.x == o.at.x && at.y == o.at.y;
    }
};

// Stands in for the game shell: it reports a fixed viewport and an enabled wheel, and a client
// pointer that tests move with put_pointer().
class fake_shell final : public dunvel::input_services::shell_i {
public:
    dunvel::input_services::viewport_rect_t viewport_rect() override { return {0, 0, 1280, 720}; }
    bool wheel_enabled() override { return true; }
    bool skip_mode() override { return false; }
    std::string_view top_process_name() override { return "Title"; }
    dunvel::input_services::client_point_t cursor_client_position() override { return {pointer.x, pointer.y}; }
    POINT pointer{};
    void SetCursorKind(int) override {}
};

class TitleCursorTest : public title_fixture::TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        // A window class name can be registered only once per process, so the static keeps later
        // tests from registering it again and failing.
        static bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "TitleCursorTestWindow";
            return RegisterClassExA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // The window is never shown; it exists to own the queue that posted() reads.
        window = CreateWindowExA(0, "TitleCursorTestWindow", "", 0, 0, 0, 1280, 720, nullptr, nullptr, nullptr, nullptr);
        previous_devices_ = dunvel::input_services::set_devices(&pad);
        previous_shell_ = dunvel::input_services::set_shell(&shell_);
        // Full stick deflection is 1000. The repeat times are multiples of the 0.125 s default
        // frame, so the frame in which a repeat falls due is exact.
        pad.axis_max = 1000;
        pad.repeat_delay = 0.5;
        pad.repeat_interval = 0.25;
        // The pump remembers held input between calls, so a direction held in one test would
        // otherwise carry over into the next.
        ResetTitleInputPump();
    }
    void TearDown() override {
        (void)posted();
        // pad and shell_ are members of this fixture, so the services must stop pointing at them
        // before the fixture is destroyed.
        dunvel::input_services::set_devices(previous_devices_);
        dunvel::input_services::set_shell(previous_shell_);
        DestroyWindow(window);
        ResetTitleInputPump();
        TitleTest::TearDown();
    }

    // Clickable cells made into cursor targets.
    void build(const std::vector<RECT>& rects, std::vector<int32_t> clicks = {}) {
        std::vector<title_item_record_t> list;
        for (size_t i = 0; i < rects.size(); ++i) {
            const RECT& r = rects[i];
            // Ids count from 1, and an item without an explicit click id uses its own id, which
            // makes it clickable.
            list.push_back(cell(int32_t(i + 1), r.left, r.top, r.right - r.left, r.bottom - r.top,
                                i < clicks.size() ? clicks[i] : int32_t(i + 1)));
        }
        data("items", records(list));
        InitTitle();
        // The items are loaded between the begin and end calls, and tests look at the cursor's
        // targets only after the end call.
        BeginAddTitleItem();
        ASSERT_TRUE(LoadTitleItem("items", ""));
        EndAddTitleItem();
    }
    CCursor& cursor() { return TitleManager()->cursor; }
    bool key(int vk, POINT at) { return cursor().OnKey(window, at, vk); }
    void put_pointer(POINT client) { shell_.pointer = client; }
    // Where the last posted mouse move put the pointer.
    POINT pointer() {
        // Reading the queue empties it, so the last move is kept in moved_. A second call without
        // new input returns the same point, and {-1, -1} means that no move has been seen yet.
        for (const posted_t& p : posted())
            if (p.message == kMove) moved_ = p.at;
        return moved_;
    }
    POINT moved_{-1, -1};
    std::vector<posted_t> posted() {
        std::vector<posted_t> out;
        MSG msg{};
        // Only this window's messages are taken, and they are removed, so each call returns what
        // was posted since the previous one. The low word of lParam is x and the high word is y,
        // both signed.
        while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
            out.push_back({msg.message, msg.wParam,
                           POINT{int16_t(msg.lParam & 0xFFFF), int16_t((msg.lParam >> 16) & 0xFFFF)}});
        return out;
    }
    // Keys posted by one pump frame.
    std::vector<WPARAM> pump_keys(double dt = 0.125) {
        (void)PumpTitleInput(window, dt);
        // posted() drains the whole queue, so mouse messages from the same frame are discarded
        // here.
        std::vector<WPARAM> keys;
        for (const posted_t& p : posted())
            if (p.message == kKeyDown) keys.push_back(p.wparam);
        return keys;
    }
    // Makes the current state the previous one. A button still at 0x80 afterwards counts as held,
    // not as newly pressed. Stick and wheel are not part of this.
    void next_sample() {
        std::copy(std::begin(pad.keys), std::end(pad.keys), std::begin(pad.keys_previous));
        std::copy(std::begin(pad.pad_buttons), std::end(pad.pad_buttons), std::begin(pad.pad_buttons_previous));
        std::copy(std::begin(pad.mouse_buttons), std::end(pad.mouse_buttons), std::begin(pad.mouse_buttons_previous));
    }

    HWND window = nullptr;
    DIApplication pad;
    fake_shell shell_;
    DIApplication* previous_devices_ = nullptr;
    dunvel::input_services::shell_i* previous_shell_ = nullptr;
};

TEST_F(TitleCursorTest, ASingleItemIsItsOwnNeighbour) {
    build({{100, 100, 200, 140}});
    ASSERT_EQ(cursor().targets.size(), 1u);
    for (int dir = 0; dir < 4; ++dir) EXPECT_EQ(cursor().targets[0].neighbours[dir], 0);
    for (int vk : {kLeft, kUp, kRight, kDown}) {
        EXPECT_TRUE(key(vk, {120, 110}));
        const auto p = posted();
        ASSERT_EQ(p.size(), 1u);
        // The pointer goes to the middle of the item's width and one pixel above its bottom edge:
        // (100 + 200) / 2 = 150 and 140 - 1 = 139. The move is posted even though the item leads
        // to itself.
        EXPECT_EQ(p[0], (posted_t{kMove, 0, {150, 139}}));
    }
}

TEST_F(TitleCursorTest, NeighboursOverlappingFirstThenNearestThatWayElseItself) {
    // A and B side by side; C below, between them, overlapping neither.
    build({{0, 0, 100, 50}, {200, 0, 300, 50}, {120, 100, 180, 150}});
    // Directions index the neighbours as 0 left, 1 up, 2 right, 3 down; targets 0, 1 and 2 are A,
    // B and C.
    struct Case {
        int target, dir, expected;
    };
    const Case cases[] = {
        {0, 2, 1},  // right: B overlaps, though C lies nearer that way
        {0, 3, 2},  // down: only C, not overlapping
        {0, 1, 0},  // up: nothing, itself
        {1, 0, 0},
        {2, 1, 0},  // up: A and B tie; the first wins
        {2, 2, 1},
        {2, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cursor().targets[size_t(c.target)].neighbours[c.dir], c.expected) << c.target << " dir " << c.dir;
    // From inside an item the key follows its neighbour.
    EXPECT_TRUE(key(kRight, {10, 10}));
    // 250 is the middle of B, which spans 200 to 300.
    EXPECT_EQ(pointer().x, 250);
}

TEST_F(TitleCursorTest, PageDownClicksItem1002FromAnywhere) {
    // Click id 1002 is what ties the second item to Page Down, so the key works although the
    // pointer is inside the first item.
    build({{0, 0, 100, 50}, {400, 300, 500, 340}}, {1, 1002});
    EXPECT_EQ(cursor().targets[1].bound_key, kPageDown);
    EXPECT_TRUE(key(kPageDown, {10, 10}));
    // The move comes first so that the click lands on the item: x is (400 + 500) / 2 = 450 and y
    // is 340 - 1 = 339.
    const std::vector<posted_t> expected = {
        {kMove, 0, {450, 339}}, {kLeftDown, 0, {450, 339}}, {kLeftUp, 0, {450, 339}}};
    EXPECT_EQ(posted(), expected);
}

TEST_F(TitleCursorTest, ReturnAndEscapeClickWhereThePointerIs) {
    build({{0, 0, 100, 50}});
    EXPECT_TRUE(key(VK_RETURN, {30, 20}));
    EXPECT_TRUE(key(VK_ESCAPE, {30, 20}));
    EXPECT_FALSE(key('A', {30, 20}));
    // Return becomes a left click and Escape a right click, both at the given point without a
    // move. The unbound 'A' posts nothing.
    const std::vector<posted_t> expected = {{kLeftDown, 0, {30, 20}},
                                            {kLeftUp, 0, {30, 20}},
                                            {kRightDown, 0, {30, 20}},
                                            {kRightUp, 0, {30, 20}}};
    EXPECT_EQ(posted(), expected);
    // This cursor has the same key table but no targets, and then even Return is refused.
    CCursor empty;
    empty.keys = cursor().keys;
    EXPECT_FALSE(empty.OnKey(window, {30, 20}, VK_RETURN));
}

TEST_F(TitleCursorTest, OutsideEveryItemRightGoesToTheNearestThatWayElseTheNearest) {
    build({{0, 0, 100, 50}, {200, 0, 300, 50}, {200, 200, 300, 250}});
    // B and C both start 50 pixels to the right, but C begins at the pointer's height while B ends
    // 150 pixels above it.
    EXPECT_TRUE(key(kRight, {150, 200}));
    EXPECT_EQ(pointer().y, 249);  // C: nearer than B
    EXPECT_TRUE(key(kRight, {400, 30}));
    const POINT p = pointer();
    EXPECT_EQ(p.x, 250);  // none to the right: B, the nearest of all
    EXPECT_EQ(p.y, 49);
}

TEST_F(TitleCursorTest, AHeldStickMovesAtOnceAfterTheFirstDelayThenPerInterval) {
    // The stick is read only while a pad is present, which the filled optional stands for.
    pad.xinput.emplace();
    pad.pad.stick_x = 1000;
    std::vector<int> fired;
    // One key per due time is expected: frame 4 is 4 * 0.125 = 0.5 s after the first, and two
    // frames make each later 0.25 s.
    for (int frame = 0; frame < 11; ++frame) {
        const auto keys = pump_keys();
        if (!keys.empty()) {
            EXPECT_EQ(keys, std::vector<WPARAM>{WPARAM(kRight)});
            fired.push_back(frame);
        }
    }
    // 0.125 s frames: at once, after 0.5 s, then every 0.25 s.
    EXPECT_EQ(fired, (std::vector<int>{0, 4, 6, 8, 10}));
    // Released, then held again: at once.
    pad.pad.stick_x = 0;
    (void)pump_keys();
    (void)pump_keys();
    // Short of full deflection, -900 of 1000 still counts as left. The frames at 0 before it ended
    // the old hold, so this one fires without a delay.
    pad.pad.stick_x = -900;
    EXPECT_EQ(pump_keys(), std::vector<WPARAM>{WPARAM(kLeft)});
    // Without a pad nothing moves.
    pad.xinput.reset();
    // Forgets the direction still held from before, so the empty result comes from the missing pad
    // and not from a pending repeat.
    ResetTitleInputPump();
    EXPECT_TRUE(pump_keys().empty());
}

TEST_F(TitleCursorTest, OneWheelStepMovesOnce) {
    // One wheel notch is 120 in Windows; a negative delta is a turn towards the user and moves
    // down.
    pad.wheel_delta = -120;
    EXPECT_EQ(pump_keys(), std::vector<WPARAM>{WPARAM(kDown)});
    pad.wheel_delta = 120;
    EXPECT_EQ(pump_keys(), std::vector<WPARAM>{WPARAM(kUp)});
    pad.wheel_delta = 0;
    EXPECT_TRUE(pump_keys().empty());
}

TEST_F(TitleCursorTest, ButtonsAndExtraKeysBecomeKeysAndClicks) {
    struct Case {
        // Points at the byte in pad that stands for the button; 0x80 is the pressed bit, as in
        // DirectInput.
        BYTE* state;
        WPARAM key;
    };
    const Case cases[] = {
        {&pad.pad_buttons[0], VK_RETURN}, {&pad.pad_buttons[3], VK_RETURN}, {&pad.keys[0xC3], VK_RETURN},
        {&pad.pad_buttons[1], VK_ESCAPE}, {&pad.keys[0x08], VK_ESCAPE},     {&pad.keys[0x20], VK_ESCAPE},
        {&pad.pad_buttons[4], 0x21},      {&pad.mouse_buttons[3], 0x21},    {&pad.pad_buttons[7], 0x22},
        {&pad.mouse_buttons[4], 0x22},
    };
    for (const Case& c : cases) {
        *c.state = 0x80;
        EXPECT_EQ(pump_keys(), std::vector<WPARAM>{c.key}) << c.key;
        // Without this copy the pump would see the same press again, since it compares the current
        // sample with the previous one.
        next_sample();
        EXPECT_TRUE(pump_keys().empty()) << "held is not pressed";
        *c.state = 0;
        // Copies the release too, so the next case starts with nothing held.
        next_sample();
    }
    put_pointer({40, 30});
    pad.mouse_buttons[0] = 0x80;
    (void)PumpTitleInput(window, 0.1);
    // The press and the release need separate samples, since each posts its message when the state
    // changes. Both are left in the queue and read together at the end, with the position taken
    // from the shell's pointer.
    next_sample();
    pad.mouse_buttons[0] = 0;
    (void)PumpTitleInput(window, 0.1);
    const std::vector<posted_t> expected = {{kLeftDown, 0, {40, 30}}, {kLeftUp, 0, {40, 30}}};
    EXPECT_EQ(posted(), expected);
}

TEST_F(TitleCursorTest, CtrlMakesTracksTenTimesFasterAndTheWaitForReleaseEnds) {
    build({{0, 0, 100, 50}});
    title_track_t t;
    // Long enough that the track is still running after the accelerated step.
    t.duration = 100.0f;
    t.state_mask = 1;
    TitleManager()->items[0]->tracks = {t};
    ExecTitle();
    pad.keys[VK_CONTROL] = 0x80;
    (void)TitleState().process->Update(0.125);
    // 0.125 s times ten is 1.25 s, and hover time runs at the same faster rate.
    EXPECT_FLOAT_EQ(TitleManager()->items[0]->tracks[0].elapsed, 1.25f);
    EXPECT_DOUBLE_EQ(TitleManager()->hover_time, 1.25);
    pad.keys[VK_CONTROL] = 0;
    // The pump returns the frame time to use, which is unscaled again once Ctrl is up.
    EXPECT_DOUBLE_EQ(PumpTitleInput(window, 0.125), 0.125);

    TitleState().wait_release = 1;
    TitleManager()->left_latch = 1;
    pad.pad_buttons[2] = 0x80;  // also fast
    EXPECT_DOUBLE_EQ(PumpTitleInput(window, 0.125), 1.25);
    // The held button keeps the wait active, while the left latch is dropped at once. Only a frame
    // with nothing held ends the wait.
    EXPECT_EQ(TitleState().wait_release, 1);
    EXPECT_EQ(TitleManager()->left_latch, 0);
    pad.pad_buttons[2] = 0;
    (void)PumpTitleInput(window, 0.125);
    EXPECT_EQ(TitleState().wait_release, 0);
}

}  // namespace title_cursor_test
