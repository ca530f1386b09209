// The configuration menu and the key configuration: the action lists of
// both devices, the per-device reset, the reception of a new key or button
// (driven through the input layer's key and button arrays) and the
// configuration menu's rows.
#include "camp/menus/config_menu.h"
#include "camp/facilities.h"
#include "camp/menus/key_config_menu.h"

#include "battle/main/bt_guide.h"
#include "battle/main/keycfg.h"
#include "camp/viewers/balloon_viewer.h"
#include "engine/path.h"
#include "itemlike_fixture.h"
#include "platform/testing.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_window.h"
#include "camp/menus/option_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace dunvel::camp::testing {
namespace key_config_test {

using data::KEYCFG;

// The group "4" names the actions by their number. The group "0" holds labels and messages, and
// the rows for 41, 61, 64, 66, 72 and 80 carry the same number as their value. The tests compare
// the finished sentences, so a changed text here has to be changed in the expectations too.
inline constexpr const char* kKeyTexts = R"json({
  "0": {"15": "(none)", "41": "Back", "61": "Keys", "62": "Keyboard", "63": "Pad", "64": "Clear", "65": "Reset",
        "66": "Options", "67": "Configuration", "72": "Leave", "80": "Dialog", "289": "Key for %s",
        "290": "Button for %s", "291": "%s is refused", "293": "Reset the %s?", "294": "%s reset",
        "295": "Cancel", "296": "Clear", "297": "Without look", "298": "With look"},
  "4": {"1": "Camp", "2": "Decide", "3": "Cancel", "4": "Look", "5": "Dash", "100": "Slot 1"}
})json";

// Windows virtual-key codes, as they index the input layer's key array.
constexpr int kSpace = 0x20, kEscape = 0x1B, kF1 = 0x70, kRightShift = 0xA1, kLeftShift = 0xA0, kLeft = 0x25;

// The key configuration is one shared instance, so the fixture puts the defaults back before and
// after each test. Otherwise a key bound in one test would still be bound in the next.
class fixture : public itemlike_fixture {
protected:
    // The text file has to be written before the texts are registered, and the reset in between
    // drops whatever was loaded earlier.
    void SetUp() override {
        itemlike_fixture::SetUp();
        folder.write("btText", datatest::document(kKeyTexts));
        btText::reset();
        btText::register_with_data();
        KEYCFG::instance().reset_defaults();
    }
    void TearDown() override {
        KEYCFG::instance().reset_defaults();
        itemlike_fixture::TearDown();
    }
    // Opens a camp on the fixture's io, with the given facility or, if there is none, the
    // fixture's own. The dungeon flag is set before the launch, so the camp already sees it while
    // it is being made.
    system_t* open(bool dungeon = false, std::shared_ptr<facilitator_t> with = nullptr) {
        io->in_dungeon = dungeon;
        EXPECT_EQ(camp_process().launch([&] { return make_system(with ? with : facility, io); }), 1);
        return current_camp();
    }
    // Collects the integer values in row order. Rows with another kind of value, or none, are left
    // out, so the device's heading does not count.
    static std::vector<int64_t> values(menu_widget_t& w) {
        std::vector<int64_t> out;
        w.for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.kind() == any::CAny::kInt64) out.push_back(v.int64());
            return true;
        });
        return out;
    }
    // Gives the right-hand cell of the action's row. The result is empty if the action has no row
    // or the row has no second cell, which differs from the text "(none)" of an unbound action.
    static std::string key_text(menu_widget_t& w, int64_t action) {
        std::string out;
        w.for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item* value) {
            if (v.kind() == any::CAny::kInt64 && v.int64() == action && value) out = trim(value->text);
            return true;
        });
        return out;
    }
    // Decisions use up the record they get, so a step that must be heard starts with a new one.
    static advance_info fresh() {
        advance_info in;
        in.accept_input = 1;
        return in;
    }
    // One input step of the node after the keys changed by `change`.
    void step(kc_reception_node_t& node, const std::function<void()>& change) {
        // The frame advances before the change, so the node sees the change as a difference from
        // the frame before. The other way round, a press would already count as old.
        input.next_frame();
        change();
        advance_info in = fresh();
        node.input(in);
    }
    // Tells that the file exists, not when it was written; once a test has caused a write, this
    // stays true.
    static bool key_file_written() { return std::filesystem::exists(platform::native_path(MakePathW(1, 910))); }
    // The node is still open in its camp.
    static bool open_node(menu_node_t& node) { return node.owner() != nullptr; }
    // A reference into the live configuration: tests read through it and also set bindings that
    // the menus then see. The action must be in the table, since the pointer is not checked.
    static KEYCFG::overlapable_t& binding(int action) { return *KEYCFG::instance().binding(action); }

    std::shared_ptr<dungeon_io_t> io = std::make_shared<dungeon_io_t>();
};

// The io of a dungeon whose leave step answers what the test sets.
class leaving_io_t final : public dungeon_io_t {
public:
    result_id leave(advance_info&, bool) override { return answer; }
    result_id answer = refused;
};

}  // namespace key_config_test

using KeyConfig = key_config_test::fixture;
using namespace key_config_test;

TEST_F(KeyConfig, ActionListsFollowTheTableForEachDevice) {
    system_t* s = open();
    auto keys = make_kc_targets_menu(*s, {}, key_config_base_t::keyboard);
    ASSERT_TRUE(keys && keys->widget);
    const std::vector<int64_t> keyboard_rows = values(*keys->widget);
    // The exact number matters for the index used below: 32 actions take the places 0 to 31, so
    // the reset row is at 32.
    ASSERT_EQ(keyboard_rows.size(), 34u) << "32 actions, the reset and the close rows";
    EXPECT_EQ(std::vector<int64_t>(keyboard_rows.begin(), keyboard_rows.begin() + 5),
              (std::vector<int64_t>{2, 3, 4, 51, 50}));
    EXPECT_EQ(keyboard_rows[32], kc_targets_menu_t::reset_value);
    EXPECT_EQ(key_text(*keys->widget, 4), "(none)") << "an unbound action";

    auto buttons = make_kc_targets_menu(*s, {}, key_config_base_t::pad);
    ASSERT_TRUE(buttons && buttons->widget);
    EXPECT_EQ(values(*buttons->widget),
              (std::vector<int64_t>{2, 3, 4, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, kc_targets_menu_t::reset_value, 0}));

    // A decision without an integer value closes the list, not refused.
    sound.played.clear();
    advance_info in = fresh();
    // The value is empty, so there is no action to look up, and the list treats the decision as a
    // cancel.
    buttons->decide(nullptr, any::CAny(), in, false);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se002"});
    EXPECT_FALSE(open_node(*buttons));
}

TEST_F(KeyConfig, EachKeyIsOnTheRowOfItsAction) {
    // What the grid holds row by row, both columns: the heading's right-hand
    // cell is empty and every action's cell shows that action's own keys.
    system_t* s = open();
    KEYCFG& config = KEYCFG::instance();
    // A filter that lets every key through, so the expected text holds all the keys bound to the
    // action.
    const auto every_key = [](uint32_t) { return true; };
    for (const int32_t device : {key_config_base_t::keyboard, key_config_base_t::pad}) {
        auto menu = make_kc_targets_menu(*s, {}, device);
        ASSERT_TRUE(menu && menu->widget);
        menu2::CMenu2& grid = menu->widget->list();
        // Cells are addressed by column and then row, so this is the heading and the next one the
        // cell to its right.
        const menu2::CMenu2Item* heading = grid.GetItem({0, 0});
        const menu2::CMenu2Item* heading_right = grid.GetItem({1, 0});
        ASSERT_TRUE(heading && heading_right) << "device " << device;
        EXPECT_EQ(trim(heading->text), device == key_config_base_t::keyboard ? "Keyboard" : "Pad");
        EXPECT_EQ(trim(heading_right->text), "");
        int32_t actions = 0;
        // Starts at 1 because row 0 is the heading checked above.
        for (int32_t row = 1; row < grid.GetCurrentGroupSize(); ++row) {
            const any::CAny* value = menu->widget->row_data_at(row);
            if (!value || value->kind() != any::CAny::kInt64) continue;
            const int64_t action = value->int64();
            // The reset and close rows have integer values as well, but these are no actions and
            // have no binding to compare.
            if (action == kc_targets_menu_t::reset_value || action == kc_targets_menu_t::close_value) continue;
            std::string expected = config.action_key_text(device, int32_t(action), every_key);
            // An action without keys gives an empty text, which the list shows as "(none)".
            if (expected.empty()) expected = "(none)";
            const menu2::CMenu2Item* keys = grid.GetItem({1, row});
            ASSERT_NE(keys, nullptr) << "row " << row;
            EXPECT_EQ(trim(keys->text), expected) << "device " << device << " action " << action;
            ++actions;
        }
        // Makes sure the loop did compare the rows: if they were all skipped, none of the checks
        // above would fail.
        EXPECT_EQ(actions, device == key_config_base_t::keyboard ? 32 : 14);
    }
}

TEST_F(KeyConfig, ActionOnesHelpFollowsActionFoursBindingOnTheDevice) {
    system_t* s = open();
    auto viewer = make_balloon_viewer(*s);
    s->balloon_viewer = viewer;
    const auto body = [&](int32_t device) {
        // The handle is kept until the text has been read, so that the page is still in the viewer
        // while its parts are walked.
        auto page = show_action_help(s, device, 1);
        std::string out;
        // The page just shown is the last entry. Of its parts, just the text on row 5 is
        // collected, as this is the line that depends on action 4.
        for (const auto& part : viewer->pages.rbegin()->second.parts)
            if (auto* t = dynamic_cast<balloon_viewer_t::text_part_t*>(part.get()); t && t->row == 5) out += t->text.str();
        return out;
    };
    EXPECT_EQ(body(1), "Without look");
    // Action 4 has no key by default, so this binding is what changes the help of action 1.
    binding(4).key = 'L';
    EXPECT_EQ(body(1), "With look");
    EXPECT_EQ(body(2), "Without look") << "the pad has no button for it";
    binding(4).button = 3;
    EXPECT_EQ(body(2), "With look");
    s->balloon_viewer.reset();
}

TEST_F(KeyConfig, ResettingOneDeviceKeepsTheOther) {
    system_t* s = open();
    auto list = make_kc_targets_menu(*s, {}, key_config_base_t::keyboard);
    ASSERT_TRUE(list);
    // Both devices get values that differ from the defaults, so the test can tell which of them
    // the reset touches.
    binding(2).key = 'Q';
    binding(2).button = 9;
    advance_info in = fresh();
    // The decision just asks; nothing is reset until the query's answer is given, which the test
    // does by hand below.
    list->decide(nullptr, any::CAny(kc_targets_menu_t::reset_value), in, false);
    ASSERT_EQ(fakes.queries.size(), 1u);
    EXPECT_EQ(fakes.queries[0].text, "Reset the Keyboard?|");
    fakes.queries[0].answer(false);
    EXPECT_EQ(binding(2).key, 'Q');
    EXPECT_FALSE(key_file_written()) << "no changes nothing and writes nothing";

    list->decide(nullptr, any::CAny(kc_targets_menu_t::reset_value), in, false);
    ASSERT_EQ(fakes.queries.size(), 2u);
    fakes.queries[1].answer(true);
    // 0x0D is Enter, the default key of action 2.
    EXPECT_EQ(binding(2).key, 0x0D);
    EXPECT_EQ(binding(2).button, 9) << "the pad's button stays";
    EXPECT_TRUE(key_file_written());
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Keyboard reset");

    // The keyboard is changed again, because the first reset has just put it back and the pad's
    // reset must be seen to leave it alone.
    binding(2).key = 'Q';
    auto pads = make_kc_targets_menu(*s, {}, key_config_base_t::pad);
    pads->decide(nullptr, any::CAny(kc_targets_menu_t::reset_value), in, false);
    fakes.queries.back().answer(true);
    EXPECT_EQ(binding(2).key, 'Q') << "the keyboard's key stays";
    // Button 9 from the start of the test has gone back to the default, button 1.
    EXPECT_EQ(binding(2).button, 1);
    // The boxes' callbacks hold the lists.
    fakes.queries.clear();
    fakes.notices.clear();
}

TEST_F(KeyConfig, KeysHeldAtTheOpeningMustComeUpFirst) {
    system_t* s = open();
    // Pressed before the node is made, as when the key that chose the action is still down.
    input.press(kSpace);
    auto node = make_kc_reception_node(*s, {}, key_config_base_t::keyboard, 5);
    ASSERT_TRUE(node && node->widget);
    EXPECT_EQ(values(*node->widget), (std::vector<int64_t>{64, 41}));
    // A step without a change: Space is still held and must not be taken.
    step(*node, [] {});
    step(*node, [&] { input.release(kSpace); });
    // Left shift is the default of action 5, so the binding is unchanged.
    EXPECT_EQ(binding(5).key, kLeftShift) << "the opening's Space is not taken";
    EXPECT_TRUE(open_node(*node));
    step(*node, [&] { input.press(kSpace); });
    EXPECT_TRUE(open_node(*node)) << "Space counts on release";
    sound.played.clear();
    // The second release follows a press that the node has seen, so this one counts: the key is
    // stored, the file is written and the node closes.
    step(*node, [&] { input.release(kSpace); });
    EXPECT_EQ(binding(5).key, kSpace);
    EXPECT_FALSE(open_node(*node));
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    EXPECT_TRUE(key_file_written());
}

TEST_F(KeyConfig, ReceptionTakesClearsRefusesAndIgnores) {
    system_t* s = open();
    auto& cfg = KEYCFG::instance();
    struct Case {
        const char* name;
        int action;
        int key;
        bool taken;
        std::function<void()> check;
    };
    // The taken cases check what happens to other actions. Enter belongs to action 2 by default,
    // so giving it to action 5 leaves action 2 with no key. Actions 3 and 4 clear each other's
    // keyboard key even though the new key is a different one. Right shift, 0xA1, is stored as
    // left shift, 0xA0. F1 and the code 0xF4 are not taken: the node stays open with the refusal
    // sound, and for F1 a notice names the key.
    const Case cases[] = {
        {"a refused key waits", 2, kF1, false, [&] {
             ASSERT_FALSE(fakes.notices.empty());
             EXPECT_EQ(fakes.notices.back().text, btText::expand_key_guide(kF1) + " is refused");
         }},
        {"another action's key leaves it", 5, 0x0D, true, [&] { EXPECT_EQ(binding(2).key, 0); }},
        {"action 3 takes action 4's keyboard key", 3, 'X', true, [&] { EXPECT_EQ(binding(4).key, 0); }},
        {"action 4 takes action 3's keyboard key", 4, 'Y', true, [&] { EXPECT_EQ(binding(3).key, 0); }},
        {"a right-hand modifier is stored as its twin", 5, kRightShift, true,
         [&] { EXPECT_EQ(binding(5).key, kLeftShift); }},
        {"an arrow key is taken", 1, kLeft, true, [] {}},
        {"F4 of the ignore list", 2, 0xF4, false, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfg.reset_defaults();
        // The partner action gets a key first; action 4 is unbound by default, and an empty
        // binding could not show that it was cleared.
        if (c.action == 3) binding(4).key = 'L';
        if (c.action == 4) binding(3).key = 'L';
        auto node = make_kc_reception_node(*s, {}, key_config_base_t::keyboard, c.action);
        ASSERT_TRUE(node);
        // One step with nothing pressed, so the key in the next step is a new press and not one
        // held since the opening.
        step(*node, [] {});
        sound.played.clear();
        // These keys are decided on the press itself, unlike Space and Escape, which wait for the
        // release.
        step(*node, [&] { input.press(c.key); });
        // Released without a step for the node. The next case must not open with this key still
        // down, or it would be treated as held.
        input.release(c.key);
        EXPECT_EQ(!open_node(*node), c.taken);
        if (c.taken) {
            // The comparison goes through left_hand_key because a modifier may be stored under
            // another code than the one pressed.
            EXPECT_EQ(binding(c.action).key, left_hand_key(c.key));
        }
        EXPECT_EQ(sound.played, std::vector<std::string>{c.taken ? "se001" : "se003"});
        c.check();
        // The refused cases leave their node open in the camp that all the cases share, so it is
        // taken out before the next one opens.
        if (open_node(*node)) (void)suicider::suicide(*node);
    }
    // Space is no key for a shortcut.
    cfg.reset_defaults();
    EXPECT_EQ(cfg.check_key(100, kSpace).status, 0);
}

TEST_F(KeyConfig, PadButtonsAndTheMenuOfTheNode) {
    system_t* s = open();
    binding(4).key = 'L';
    // Held before the opening, like Space in the keyboard test; its release must not end the
    // reception.
    input.pad_buttons[2] = 0x80;
    auto node = make_kc_reception_node(*s, {}, key_config_base_t::pad, 3);
    ASSERT_TRUE(node);
    step(*node, [&] { input.pad_buttons[2] = 0; });
    EXPECT_TRUE(open_node(*node)) << "the held button 2 came up";
    step(*node, [&] { input.pad_buttons[7] = 0x80; });
    EXPECT_FALSE(open_node(*node));
    // The array counts from 0 and the binding from 1, so index 7 is stored as button 8; 0 stands
    // for no button.
    EXPECT_EQ(binding(3).button, 8);
    // The new binding is a pad button, yet it clears the keyboard key L that action 4 had.
    EXPECT_EQ(binding(4).key, 0) << "action 3 and 4 never share the keyboard";
    input.pad_buttons[7] = 0;

    // Nothing bound: the clear row is grey and refused.
    binding(4).key = 0;
    binding(4).button = 0;
    auto keys = make_kc_reception_node(*s, {}, key_config_base_t::keyboard, 4);
    ASSERT_TRUE(keys && keys->widget);
    // With nothing to clear, the row's value is negated: -64 instead of 64. A decision can then
    // tell the grey row from the live one by the value alone.
    EXPECT_EQ(values(*keys->widget), (std::vector<int64_t>{-64, 41}));
    // The keyboard moves nothing in the node's menu; the mouse does.
    EXPECT_EQ(keys->filter_input(menu2::INPUT_DECIDE, false, false), -1);
    // The third argument marks input from the mouse, which passes unchanged. From the keyboard the
    // answer is -1, as any key could be the one to be bound.
    EXPECT_EQ(keys->filter_input(menu2::INPUT_DECIDE, false, true), menu2::INPUT_DECIDE);
    sound.played.clear();
    advance_info in = fresh();
    keys->decide(nullptr, any::CAny(int64_t(-64)), in, true);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
    // Escape's release leaves.
    step(*keys, [&] { input.press(kEscape); });
    // Escape works on its release, so the press before it leaves the node open.
    step(*keys, [&] { input.release(kEscape); });
    EXPECT_FALSE(open_node(*keys));
    EXPECT_EQ(sound.played.back(), "se002");
}

TEST_F(KeyConfig, TheConfigurationMenuOpensItsChildren) {
    system_t* s = open();
    auto menu = make_config_menu(*s, {});
    ASSERT_TRUE(menu && menu->widget);
    // The values are the ids of the rows' texts: keys, options, dialog, leave and back.
    EXPECT_EQ(values(*menu->widget), (std::vector<int64_t>{61, 66, 80, 72, 41}));
    advance_info in = fresh();
    menu->decide(nullptr, any::CAny(int64_t(61)), in, false);
    ASSERT_FALSE(menu_focus_stack().empty());
    // The menu opened last is at the back of the focus stack. Without a pad there is no device to
    // choose, so the keyboard list opens at once.
    EXPECT_TRUE(dynamic_cast<kc_targets_menu_t*>(menu_focus_stack().back().lock().get())) << "no pad: the keyboard list";

    // With a pad ready, the same row opens the menu that offers the device first.
    input.pad_ready = true;
    in = fresh();
    menu->decide(nullptr, any::CAny(int64_t(61)), in, false);
    EXPECT_TRUE(dynamic_cast<key_config_menu_t*>(menu_focus_stack().back().lock().get()));
    in = fresh();
    menu->decide(nullptr, any::CAny(int64_t(66)), in, false);
    EXPECT_TRUE(dynamic_cast<any_config_menu_t*>(menu_focus_stack().back().lock().get()));

    in = fresh();
    menu->decide(nullptr, any::CAny(int64_t(80)), in, false);
    ASSERT_FALSE(shell.posted.empty());
    EXPECT_EQ(shell.posted.back().message, UINT(WM_COMMAND));
    // The dialog is not opened by the menu itself; the row posts a command message to the window.
    EXPECT_EQ(shell.posted.back().wparam, WPARAM(41050));

    // Outside the script's camp the interface decides; refused here.
    sound.played.clear();
    in = fresh();
    // The facility here is the fixture's own and not a camp_t, so leaving is put to the io, whose
    // refusal keeps the visit going.
    menu->decide(nullptr, any::CAny(int64_t(72)), in, false);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
}

TEST_F(KeyConfig, LeavingTheScriptsCampEndsTheVisitWithResultThree) {
    // A camp_t as the facility is what makes this the script's camp; it goes into open in place of
    // the fixture's facility.
    auto camp = std::make_shared<camp_t>(0);
    camp->script_requests = 0;  // the test reads the result itself
    system_t* s = open(false, camp);
    ASSERT_TRUE(s);
    auto menu = make_config_menu(*s, {});
    ASSERT_TRUE(menu);
    sound.played.clear();
    advance_info in = fresh();
    menu->decide(nullptr, any::CAny(int64_t(72)), in, false);
    EXPECT_EQ(camp->result, 3);
    // Just the first sound is checked, so closing the menus may add others after it.
    EXPECT_EQ(sound.played.front(), "se001");
    EXPECT_FALSE(open_node(*menu));
}

// After a reset the list is rebuilt; the device's heading stays a caption:
// the cursor moving up from the first action stops there and never lights it.
TEST_F(KeyConfig, AfterAResetTheCursorPassesTheHeadingBy) {
    system_t* s = open();
    auto list = make_kc_targets_menu(*s, {}, key_config_base_t::keyboard);
    ASSERT_TRUE(list);
    // One frame before the reset, so the list has been shown once and the rebuild replaces a list
    // in use.
    frame();
    advance_info in = fresh();
    list->decide(nullptr, any::CAny(kc_targets_menu_t::reset_value), in, false);
    ASSERT_EQ(fakes.queries.size(), 1u);
    fakes.queries[0].answer(true);
    ASSERT_EQ(fakes.notices.size(), 1u);
    frame();
    // Round the whole list both ways: the cursor wraps past the ends.
    const int rows = int(values(*list->widget).size()) + 3;
    for (int i = 0; i < 2 * rows; ++i) {
        press(*list->widget, i < rows ? menu2::INPUT_DOWN : menu2::INPUT_UP);
        frame();
        // Row 0 is the heading; the cursor has to step over it from either side.
        EXPECT_NE(list->widget->cursor_row(), 0) << "the heading row is lit after " << i + 1 << " presses";
    }
    // As in the reset test, the boxes' callbacks hold the list, so they are dropped before the
    // camp is torn down.
    fakes.queries.clear();
    fakes.notices.clear();
}

}  // namespace dunvel::camp::testing
