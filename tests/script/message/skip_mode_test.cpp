// The skip test of each frame: which inputs and flags make the story skip,
// and how auto mode and skipping exclude each other.
#include "engine/registry.h"
#include "platform/testing.h"
#include "script/message/skip_mode.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

namespace scripttest {
namespace {

// Sets up skip inputs (system flags, settings, an injected Ctrl, the custom key, the pad and the
// active window) and checks what IsSkipping answers. The first test runs a table of such states,
// the second follows the Ctrl latch over several calls, and the third runs whole frames of a
// script process and watches the auto mode flag. These states live outside the test object, so the
// tests reset the flags before setting their own, and Ctrl is let go again in TearDown.
class SkipMode : public StoryTest {
protected:
    void TearDown() override {
        ctrl(false);
        StoryTest::TearDown();
    }
    void ctrl(bool down) { platform::testing::inject_key(window_, 0xE0, down); }
};

// Custom key 6 is 'S' while the test runs.
void set_custom_keys(uint8_t key6) {
    uint8_t table[48] = {};
    // The table has 12 slots of 4 bytes, so key 6 starts at byte 24 and the other slots stay 0.
    // The reset below has to follow the write, or a table read in between could still hold the old
    // key.
    table[6 * 4] = key6;
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"custom", "KeyCustom", REG_BINARY, table, 48), 1);
    ResetCustomKeyTable();
}

TEST_F(SkipMode, TruthTable) {
    set_custom_keys('S');
    const DWORD custom6 = GetCustomKey(6);
    ASSERT_GT(custom6, 0u);
    struct Case {
        const char* what;
        int request;  // flag 23
        bool ctrl, custom, pad2, other_window, pause_inactive;
        int disable;  // a flag that forbids skipping, or -1
        bool want;
    };
    const Case cases[] = {
        {"nothing", 0, false, false, false, false, false, -1, false},
        {"request", 1, false, false, false, false, false, -1, true},
        {"request, skip disabled", 1, false, false, false, false, false, DisableSkip, false},
        {"request, input disabled", 1, false, false, false, false, false, DisableInput, false},
        {"Ctrl", 0, true, false, false, false, false, -1, true},
        {"Ctrl, Ctrl skip disabled", 0, true, false, false, false, false, CancelLoadSkip, false},
        {"Ctrl, another window active", 0, true, false, false, true, false, -1, false},
        {"request, another window active", 1, false, false, false, true, false, -1, true},
        {"request, another window active, paused", 1, false, false, false, true, true, -1, false},
        {"custom key 6 pressed now", 0, false, true, false, false, false, -1, true},
        {"pad button 2", 0, false, false, true, false, false, -1, true},
        {"pad button 2, skip disabled", 0, false, false, true, false, false, DisableSkip, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSystemFlags();
        StoreSystemFlagWord(MsgSkipMode, c.request);
        if (c.disable >= 0) StoreSystemFlagWord(c.disable, 1);
        dunvel::settings::Settings().PauseInactive = c.pause_inactive ? 1 : 0;
        ctrl(c.ctrl);
        // The frame advances before the press because the custom key counts only in the frame in
        // which it goes down; pressed earlier, it would already be a held key here.
        input_.next_frame();
        if (c.custom) input_.press(static_cast<int>(custom6));
        if (c.pad2) input_.pad_buttons[2] = 0x80;
        // The value 1 only has to differ from window_; the test never uses it as a window.
        platform::testing::set_active_window(c.other_window ? reinterpret_cast<HWND>(1) : window_);
        EXPECT_EQ(IsSkipping(), c.want);
        // Held on into the next frame, the custom key no longer counts.
        if (c.custom) {
            input_.next_frame();
            EXPECT_FALSE(IsSkipping());
        }
        input_.release(static_cast<int>(custom6));
        input_.pad_buttons[2] = 0;
        platform::testing::set_active_window(window_);
    }
    dunvel::settings::Settings().PauseInactive = 0;
    set_custom_keys(0);
}

TEST_F(SkipMode, TheCtrlLatchWaitsForARelease) {
    ResetSystemFlags();
    ctrl(true);
    EXPECT_TRUE(IsSkipping());
    StoreSystemFlagWord(DisableCtrlSkip, 1);
    EXPECT_FALSE(IsSkipping());
    // A second call with Ctrl still down shows that asking does not clear the latch. The flag goes
    // back to 0 only once the key is up.
    EXPECT_FALSE(IsSkipping());
    ctrl(false);
    EXPECT_FALSE(IsSkipping());
    EXPECT_EQ(SystemFlagWord(DisableCtrlSkip), 0);
    ctrl(true);
    EXPECT_TRUE(IsSkipping());
}

TEST_F(SkipMode, SkippingSwitchesAutoOffInTheNextFrame) {
    ResetSystemFlags();
    (void)SetSystemFlag(MsgAutoMode, true);
    new CScriptProcess;
    frame();
    // A frame without skipping leaves auto mode on, so the 0 found later is the effect of Ctrl.
    EXPECT_EQ(SystemFlagWord(MsgAutoMode), 1);
    ctrl(true);
    frame();
    EXPECT_EQ(SystemFlagWord(MsgAutoMode), 0);
}

}  // namespace
}  // namespace scripttest
