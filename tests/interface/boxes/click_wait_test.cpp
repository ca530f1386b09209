// The click wait and the guide panel: how a wait ends (decide, cancel, time,
// predicate), the pad rule, the panel's F2 and its drawer; the scripted
// guide tables' show, hide and fade; the guide cell texts from the key
// configuration.
#include "screen_fixture.h"

#include "battle/main/bt_guide.h"
#include "battle/main/keycfg.h"
#include "engine/hook_slot.h"
#include "engine/input.h"
#include "interface/boxes/click_wait.h"
#include "interface/boxes/operation_guide.h"
#include "support/fake_core_services.h"
#include "support/fake_input.h"
#include "support/fake_menu_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace click_wait_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

// Tests hold a wait only through a weak pointer, so its expiry shows that the core's lists have
// let it go. Input reaches it through dispatch() and time through step().
class click_wait_fixture : public screen_fixture {
protected:
    void TearDown() override {
        // The guide drawers live in a list outside the fixture, so tables left there would be seen
        // by the next test. Clearing the keep-alive list also drops waits whose callback still
        // points at this fixture.
        suicider::clear(core->keep_alive());
        operation_guide_drawers().clear();
    }
    // A wait in the core's lists, as the guide panel is registered.
    std::shared_ptr<click_wait_t> make_wait(double time, std::function<bool(const advance_info&)> keep = nullptr) {
        auto wait = pre_shared::make<click_wait_t>(core.get(), [this] { ++finished; }, std::move(keep), time);
        // Adopting keeps the wait alive after the caller drops the returned pointer; the two
        // pushes below bring it input and time.
        suicider::adopt(core->keep_alive(), wait);
        (void)core->inputters().push(wait);
        (void)core->advancers().push(wait);
        return wait;
    }
    // One input dispatch with the devices as they stand, then the next frame.
    uint8_t dispatch() {
        advance_info info;
        // Starts at 1, meaning the input is still free; a node that takes it leaves 0, which is
        // what the caller gets back.
        info.accept_input = 1;
        core->inputters().dispatch(info);
        // Comes after the dispatch, so a press counts as new exactly once and a key still down
        // next time is merely held.
        devices.next_frame();
        return info.accept_input;
    }

    dunvel::testing::fake_input_devices devices;
    testing_support::fake_text_services fonts;
    dunvel::testing::fake_sound sound;
    // Counts the runs of on_finish, so a callback that ran twice would show as 2.
    int finished = 0;
};

TEST_F(click_wait_fixture, AWaitEndsOnceByDecideCancelOrTimeAndRunsItsCallback) {
    struct Case {
        const char* what;
        int key;          // virtual key, or -1
        int mouse;        // mouse button, or -1
        int pad;          // pad button, or -1
        const char* sound;  // null: none
    };
    const Case cases[] = {
        {"Return", 0x0D, -1, -1, "se001"}, {"0xC3", 0xC3, -1, -1, "se001"},   {"left click", -1, 0, -1, "se001"},
        {"pad 0", -1, -1, 0, "se001"},     {"pad 3", -1, -1, 3, "se001"},     {"Escape", 0x1B, -1, -1, "se002"},
        {"Backspace", 0x08, -1, -1, "se002"}, {"Space", 0x20, -1, -1, "se002"}, {"right click", -1, 1, -1, "se002"},
        {"pad 1", -1, -1, 1, "se002"},     {"pad 2", -1, -1, 2, "se002"},
    };
    for (const Case& c : cases) {
        finished = 0;
        sound.played.clear();
        // Whatever the core has set aside for later release is dropped here, so each case starts
        // with an empty list.
        core->deferred.clear();
        std::weak_ptr<click_wait_t> wait = make_wait(10.0);
        EXPECT_EQ(dispatch(), 1) << c.what << ": nothing pressed yet";
        ASSERT_FALSE(wait.expired());
        // 0x80 is the pressed bit of a key or button state.
        if (c.key >= 0) devices.keys[c.key] = 0x80;
        if (c.mouse >= 0) devices.mouse_buttons[c.mouse] = 0x80;
        if (c.pad >= 0) devices.pad_buttons[c.pad] = 0x80;
        EXPECT_EQ(dispatch(), 0) << c.what << ": the input is taken";
        EXPECT_EQ(finished, 1) << c.what;
        EXPECT_EQ(sound.played, std::vector<std::string>{c.sound}) << c.what;
        // The finished wait is still owned by the deferred list until this line, so the expiry can
        // be checked only afterwards.
        core->deferred.clear();
        EXPECT_TRUE(wait.expired()) << c.what << ": gone once the core lets it go";
        EXPECT_EQ(dispatch(), 1) << c.what << ": held, not pressed again";
        EXPECT_EQ(finished, 1) << c.what;
        // Releasing everything and then moving on one frame leaves nothing down in either the
        // current or the previous state when the next case starts.
        std::memset(devices.keys, 0, sizeof devices.keys);
        std::memset(devices.mouse_buttons, 0, sizeof devices.mouse_buttons);
        std::memset(devices.pad_buttons, 0, sizeof devices.pad_buttons);
        devices.next_frame();
    }

    sound.played.clear();
    finished = 0;
    std::weak_ptr<click_wait_t> timed = make_wait(0.05);
    // The first step leaves 0.02 s of the 0.05 s; the second goes past the limit and ends the
    // wait.
    step(0.03);
    EXPECT_FALSE(timed.expired());
    step(0.03);
    EXPECT_EQ(finished, 1);
    core->deferred.clear();
    EXPECT_TRUE(timed.expired());
    EXPECT_TRUE(sound.played.empty()) << "the time limit plays nothing";
}

TEST_F(click_wait_fixture, APadPressCountsOnlyWhileThePadStateIsZero) {
    devices.xinput.emplace();
    devices.xinput->analog = 1;  // pad state 2
    std::weak_ptr<click_wait_t> wait = make_wait(10.0);
    devices.pad_buttons[0] = 0x80;
    // Buttons 0 and 1 are the deciding and the cancelling one, so a single dispatch shows that
    // both are ignored.
    devices.pad_buttons[1] = 0x80;
    EXPECT_EQ(dispatch(), 1);
    EXPECT_FALSE(wait.expired());
    EXPECT_EQ(finished, 0);
    devices.keys[0x0D] = 0x80;
    EXPECT_EQ(dispatch(), 0) << "a key still decides";
    EXPECT_EQ(finished, 1);
}

TEST_F(click_wait_fixture, APredicateThatStopsWaitingEndsTheWaitWithoutTakingTheInput) {
    // The predicate answers true to go on waiting. Return would normally decide, so the test also
    // shows that the predicate is heeded before the keys.
    std::weak_ptr<click_wait_t> wait = make_wait(std::numeric_limits<double>::max(),
                                                 [](const advance_info&) { return !any_input_pressed(); });
    EXPECT_EQ(dispatch(), 1);
    EXPECT_FALSE(wait.expired());
    devices.keys[0x0D] = 0x80;
    EXPECT_EQ(dispatch(), 1) << "the key is left to the nodes after it";
    // Unlike a decided wait, this one is gone without the deferred list being cleared first.
    EXPECT_TRUE(wait.expired());
    EXPECT_EQ(finished, 0) << "on_finish is dropped unrun";
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(click_wait_fixture, TheGuidePanelDrawsTheTableAndAlsoEndsOnF2) {
    int closed = 0;
    std::weak_ptr<manual_t> panel = create_manual(core.get(), [&] { ++closed; });
    ASSERT_FALSE(panel.expired()) << "kept alive by the core";
    // Holding the drawer does not keep the panel alive, so the expiry checks below remain
    // meaningful.
    const auto drawer = panel.lock()->drawer;
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->priority(), 0x7FFF800F);
    EXPECT_EQ(drawer->alpha, 1.0) << "shown whole from the start";
    EXPECT_EQ(panel.lock()->time_left, std::numeric_limits<double>::max());
    // The limit is the largest double, and subtracting 1000 from it changes nothing at that
    // precision.
    step(1000.0);
    EXPECT_FALSE(panel.expired()) << "no time limit";
    devices.keys[0x71] = 0x80;
    EXPECT_EQ(dispatch(), 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    core->deferred.clear();
    EXPECT_TRUE(panel.expired());
    // Without a core there is nothing to keep a panel alive, so none is made.
    EXPECT_EQ(create_manual(nullptr, nullptr), nullptr);
}

TEST_F(click_wait_fixture, TheTableIsCentredOnTheGridOfTheDisplayScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN asks for the default vertical place, while 0 is an ordinary position at the top, as the
    // last check shows.
    const manual_draw_t table(nan, 0.0);  // 1280 x 720 at scale 1
    EXPECT_EQ(table.c0, 200.0f);
    EXPECT_EQ(table.c, 312.0f);
    EXPECT_EQ(table.h, 40.0f);
    // The width 1136 is the first column of 200 plus three of 312; the height 560 is fourteen rows
    // of 40. The right and bottom edges follow as 72 + 1136 = 1208 and 88 + 560 = 648.
    EXPECT_EQ(table.x0, 72.0f) << "(1280 - 1136) / 2";
    EXPECT_EQ(table.y0, 88.0f) << "(720 - 560) x 0.55";
    EXPECT_EQ(table.rect.right, 1208);
    EXPECT_EQ(table.rect.bottom, 648);
    // Twelve vertices and eighteen indices fit three rectangles of four corners and two triangles
    // each.
    EXPECT_EQ(table.vertices.size(), 12u);
    EXPECT_EQ(table.indices.size(), 18u);
    EXPECT_EQ(table.vertical_separators.size(), 6u) << "three separators, down and up in turn";
    // Entry 2 is the first point of the second separator. It lies at the bottom because the first
    // separator ended there.
    EXPECT_EQ(table.vertical_separators[2].y, table.y1);
    // Thirteen lines part the fourteen rows, with two points to a line.
    EXPECT_EQ(table.horizontal_separators.size(), 26u) << "thirteen row lines";
    const manual_draw_t top(0.0f, 0.0);
    EXPECT_EQ(top.y0, 0.0f);
}

TEST_F(click_wait_fixture, ScriptedTablesFadeInAndOutAndFinishedOnesAreErased) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    set_operation_guide(true, nan, 2.0);
    ASSERT_EQ(operation_guide_drawers().size(), 1u);
    manual_draw_t& first = *operation_guide_drawers().front();
    EXPECT_TRUE(operation_guide_shown());
    EXPECT_EQ(first.alpha, 0.0);
    // The update answers true once a table has finished hiding and may be erased; while one fades
    // in or stands shown, it answers false.
    EXPECT_FALSE(guide_time_update(first, 10.0)) << "the first update starts the clock";
    EXPECT_FALSE(guide_time_update(first, 11.0));
    EXPECT_NEAR(first.alpha, 0.5, 1e-9);
    // Half of 255 is 127.5, cut down to 0x7F; in the same way half of 0xB3, 179, gives 89.5 and so
    // 0x59.
    EXPECT_EQ(first.text_colour, 0x7FFFFFFFu);
    EXPECT_EQ(first.vertices[0].colour >> 24, 0x59u) << "0xB3 x 0.5";
    // Three seconds into a fade of two would give 1.5, so the alpha is capped at 1 and the fade
    // ends.
    EXPECT_FALSE(guide_time_update(first, 13.0));
    EXPECT_EQ(first.alpha, 1.0);
    EXPECT_FALSE(first.fading);

    // Showing again hides the shown table over the new time; hiding with a
    // time of 0 hides the new one at once and divides by nothing.
    set_operation_guide(true, 0.2f, 1.0);
    ASSERT_EQ(operation_guide_drawers().size(), 2u);
    EXPECT_FALSE(first.shown);
    EXPECT_TRUE(first.fading);
    EXPECT_TRUE(operation_guide_shown());
    const manual_draw_t& second = *operation_guide_drawers().back();
    hide_operation_guide();
    EXPECT_FALSE(operation_guide_shown()) << "BTL_IsOperationGuide answers false once all are hidden";
    EXPECT_EQ(second.alpha, 0.0);
    EXPECT_FALSE(second.fading);
    EXPECT_TRUE(first.fading) << "a table already fading out goes on fading";
    EXPECT_TRUE(guide_time_update(*operation_guide_drawers().back(), 20.0)) << "hidden at once: finished";
    // Hiding restarts the table's clock: this first update after it only notes the time 20. Half a
    // second later the alpha is 0.5, which follows the new time of 1 s and not the 2 s the table
    // was shown with.
    EXPECT_FALSE(guide_time_update(first, 20.0));
    EXPECT_NEAR(first.alpha, 1.0, 1e-9);
    EXPECT_FALSE(guide_time_update(first, 20.5));
    EXPECT_NEAR(first.alpha, 0.5, 1e-9);
    EXPECT_TRUE(guide_time_update(first, 21.0));
    // Both tables have finished hiding by now, so both are erased; the reference to the first must
    // not be used from here on.
    operation_guide_range();
    EXPECT_TRUE(operation_guide_drawers().empty());

    // A time of 1/60 s or less shows at once; null entries are erased.
    set_operation_guide(true, nan, 1.0 / 60.0);
    EXPECT_EQ(operation_guide_drawers().back()->alpha, 1.0);
    operation_guide_drawers().push_front(nullptr);
    operation_guide_drawers().push_back(nullptr);
    EXPECT_TRUE(operation_guide_shown());
    hide_operation_guide();
    // Hiding removes the null entries but keeps the hidden table itself; operation_guide_range()
    // below erases that one.
    EXPECT_EQ(operation_guide_drawers().size(), 1u) << "the null entries are gone";
    operation_guide_drawers().push_back(nullptr);
    operation_guide_range();
    EXPECT_TRUE(operation_guide_drawers().empty());
    hide_operation_guide();
    EXPECT_TRUE(operation_guide_drawers().empty());
}

TEST_F(click_wait_fixture, HoldingTheFastForwardKeyFadesFiveTimesFaster) {
    input_info::key_stacks().fast_forward.push_back({0x11, 0, 1});
    set_operation_guide(true, std::numeric_limits<float>::quiet_NaN(), 10.0);
    manual_draw_t& table = *operation_guide_drawers().front();
    (void)guide_time_update(table, 1.0);
    // Pressed only after the first update has started the clock. The following second then counts
    // as five, and 5 / 10 gives 0.5.
    devices.keys[0x11] = 0x80;
    (void)guide_time_update(table, 2.0);
    EXPECT_NEAR(table.alpha, 0.5, 1e-9);
    // The key stacks are shared beyond this test and TearDown does not restore them, so the added
    // key is taken off here.
    input_info::key_stacks().fast_forward.pop_back();
}

// ---------------------------------------------------------------- cell texts

struct key_names final : btText::input_names_i {
    std::string key_display_name(uint32_t key) override {
        // A key without an entry yields an empty text, which joining leaves out.
        const auto it = names.find(key);
        return it == names.end() ? std::string() : it->second;
    }
    bool generic_pad_in_use() override { return false; }
    std::map<uint32_t, std::string> names{{0x0D, "Enter"}, {0xA2, "Ctrl"},  {0x20, "Space"}, {0x09, "Tab"},
                                          {0x1B, "Esc"},   {0x24, "Home"},  {0x23, "End"},   {0x21, "PgUp"},
                                          {0x2D, "Ins"},   {0x2E, "Del"},   {'W', "W"},      {'A', "A"},
                                          {'S', "S"},      {'D', "D"},      {'Z', "Z"},      {0x25, "Left"},
                                          {0x26, "Up"},    {0x27, "Right"}, {0x28, "Down"}};
};

// The key configuration is a single shared instance, so it is set back to its defaults both before
// and after each test that rebinds keys.
class guide_text_fixture : public ::testing::Test {
protected:
    void SetUp() override { data::KEYCFG::instance().reset_defaults(); }
    void TearDown() override { data::KEYCFG::instance().reset_defaults(); }

    key_names names;
    // Declared after the names it points at, so it is destroyed first and the hook does not
    // outlive them.
    const scoped_hook names_hook{&btText::set_input_names, &names};
    dunvel::testing::fake_input_devices devices;
};

TEST_F(guide_text_fixture, CellsShowTheBoundKeysAndFollowARebinding) {
    struct Case {
        int32_t row, column, combine;
        bool first_only;
        const char* text;
    };
    const Case cases[] = {
        {301, 2, 0, false, "Enter"},            // action 2
        {306, 2, 0, false, "Ctrl"},             // action 1
        {308, 2, 0, false, "Tab"},              // action 6, both bindings named once
        {310, 2, 0, false, "Space/Esc"},        // action 7 and key 27
        {311, 2, 0, false, "Ins/Del"},          // actions 12 to 14
        {312, 2, 0, false, "Home/End"},         // actions 8 and 9
        {312, 2, 2, false, "Home/End"},         // brackets only on the combined rows
        {313, 2, 0, false, "PgUp"},             // action 11 has no key
        {305, 2, 0, false, "-"},                // arrows: the text table's entry, empty here
        {306, 2, 1, false, "Ctrl"},             // combined, but row 305 is empty
        {309, 1, 0, false, "-"},                // text table only
        {314, 3, 0, false, "-"},
    };
    // These rows all run on the default bindings; the rebinding below starts only after the loop.
    for (const Case& c : cases)
        EXPECT_EQ(operation_guide_text(c.row, c.column, c.combine, c.first_only), c.text)
            << c.row << " " << c.column;

    auto& keys = data::KEYCFG::instance();
    keys.binding(2)->key = 'Z';
    EXPECT_EQ(operation_guide_text(301, 2, 0, false), "Z") << "a rebound key shows at once";
    // This sets the second binding of action 6. Two bindings of one action are parted by a spaced
    // slash, whereas different actions sharing a row are joined with a bare one, as in Home/End.
    keys.binding(6, true)->key = 0x24;
    EXPECT_EQ(operation_guide_text(308, 2, 0, false), "Tab / Home");
    EXPECT_EQ(operation_guide_text(308, 2, 0, true), "Tab") << "the first binding only";

    // Movement on W A S D: one character each, run together; combined rows
    // append them.
    keys.fixed_keys[0] = 'A';
    keys.fixed_keys[1] = 'W';
    keys.fixed_keys[2] = 'D';
    keys.fixed_keys[3] = 'S';
    // The slots hold left, up, right and down, but the cell lists up, left, down and right, which
    // is why A, W, D, S reads as WASD.
    EXPECT_EQ(operation_guide_text(305, 2, 0, false), "WASD");
    // Row 306 takes on the movement keys of row 305 when combined. In the table above, where row
    // 305 showed only its dash, nothing was appended.
    EXPECT_EQ(operation_guide_text(306, 2, 2, false), "Ctrl + WASD");
    EXPECT_EQ(operation_guide_text(305, 3, 0, false), "-") << "the pad column keeps the table's entry";
    keys.fixed_keys[0] = 0x25;
    // A single name longer than one character is enough to switch the whole cell from running the
    // names together to parting them with slashes.
    EXPECT_EQ(operation_guide_text(305, 2, 0, false), "W/Left/S/D");
    EXPECT_EQ(guide_cell_text(305, 2, true), "(W/Left/S/D)");
}

TEST(GuideTexts, JoinWritesEachTextOnceAndBracketsTwoOrMore) {
    // The empty text and the repeated A drop out, and the one text that remains gets no brackets
    // although they were asked for.
    EXPECT_EQ(join_key_texts("A", "", "A", true), "A");
    EXPECT_EQ(join_key_texts("A", "B", "A", true), "(A/B)");
    EXPECT_EQ(join_key_texts("A", "B", "C", false), "A/B/C");
    EXPECT_EQ(join_key_texts("", "", "", true), "");
}

}  // namespace click_wait_test
