/*
 * Plays a user against the config dialog and checks what the dialog leaves in the settings, the
 * registry and the image cache. A test hands `open` an action; the dialog driver runs it once the
 * frame appears and then clicks OK, so the action sees the dialog live and the code after `open`
 * sees it closed. What the action learns travels out through locals captured by reference.
 * Settings, shell state and the platform's test hooks are process-wide, so the fixture puts them
 * in a known state around each test. The texture filter and number parsing tests call their
 * functions directly, without a dialog.
 */
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "app/settings.h"
#include "app/shell_state.h"

#include "device/texture_file_cache.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>

namespace config_dialog_test {

using namespace dunvel;
using namespace dunvel::config;

// Read when a box opens, so a test can change the answer between two calls of `open`. SetUp puts
// it back to No, which keeps a Yes from reaching the next test.
int g_answer = IDNO;
int answer_box(const char*, const char*, UINT) { return g_answer; }

// Plays the user: one action list per template; the frame's list runs with
// the frame, the others when their dialog opens over it.
class ConfigDialogTest : public ::testing::Test {
protected:
    // The registry is pointed at the temporary folder first, so that what the dialogs store stays
    // out of the real one. The final take_beeps throws away beeps left from earlier.
    void SetUp() override {
        platform::testing::set_registry_folder(folder_.path().string());
        settings::ResetSettings();
        ResetShellState();
        // Windowed is the normal case here; the full-screen test sets 0 itself before it opens the
        // dialog.
        RunState().windowed = 1;
        g_answer = IDNO;
        platform::testing::set_message_box_answer(&answer_box);
        platform::testing::set_dialog_driver([this](HWND dialog, WORD id) {
            auto it = actions_.find(id);
            if (it != actions_.end()) it->second(dialog);
            // The OK comes after the action has run, so frame actions don't close the dialog
            // themselves. Other templates get no click from here.
            if (id == kFrameTemplate) (void)platform::dialog_click(dialog, IDOK);
        });
        (void)platform::testing::take_beeps();
    }
    // The driver holds `this`, so it has to be removed before the fixture is destroyed. The clock
    // is switched back here for the test that made it virtual.
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::use_virtual_clock(false);
        platform::testing::set_registry_folder("");
        settings::ResetSettings();
        ResetShellState();
    }
    // Replaces the frame's action of an earlier call, whose captured locals may be gone by now.
    // Callers read their results straight after the return.
    void open(UINT command, std::function<void(HWND)> play) {
        actions_[kFrameTemplate] = std::move(play);
        ShowConfigDialog(command);
    }
    // Asked anew on each call because a tab switch changes the page; a handle kept from before the
    // switch would be the old page's.
    static HWND page() { return CurrentConfigPage(); }
    // In screen coordinates, and usable only inside an action, while the page exists. A control
    // from x 100 to 140 gives x 120.
    static POINT centre_of(int id) {
        RECT r{};
        EXPECT_TRUE(GetWindowRect(GetDlgItem(page(), id), &r));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    testsupport::temp_folder folder_;
    // Keyed by dialog template id; a template without an entry opens with nothing played on it.
    std::map<WORD, std::function<void(HWND)>> actions_;
};

TEST_F(ConfigDialogTest, OpensOnTheTabOfTheCommand) {
    struct Case {
        UINT command;
        int tab;
        WORD page_template;
    };
    // 41050, 41012 and the unknown command 9999 all land on tab 0 with template 126; the other
    // four commands each have a tab of their own.
    const Case cases[] = {{41014, 3, 115}, {41013, 1, 119}, {41050, 0, 126}, {9999, 0, 126}, {41012, 0, 126},
                          {41015, 2, 131}, {41011, 4, 117}};
    for (const Case& c : cases) {
        // The start values match no row of the table, so an action that never ran fails the checks
        // instead of passing them.
        int tab = -1, selection = -1;
        WORD shown = 1;
        open(c.command, [&](HWND dialog) {
            tab = CurrentConfigTab();
            selection = static_cast<int>(SendDlgItemMessageA(dialog, kTabControl, TCM_GETCURSEL, 0, 0));
            shown = platform::dialog_template_id(page());
        });
        EXPECT_EQ(tab, c.tab) << c.command;
        EXPECT_EQ(selection, c.tab) << c.command;
        EXPECT_EQ(shown, c.page_template) << c.command;
        EXPECT_EQ(CurrentConfigPage(), nullptr);
    }
    // The tab captions in table order.
    std::vector<std::string> captions;
    open(41050, [&](HWND dialog) { captions = platform::dialog_control_items(GetDlgItem(dialog, kTabControl)); });
    // Stops the test here when the count is wrong, since the lines below index the vector.
    ASSERT_EQ(captions.size(), 5u);
    EXPECT_EQ(captions[3], Sjis("その他"));
    EXPECT_EQ(captions[1], Sjis("メッセージ"));
}

TEST_F(ConfigDialogTest, ATabSwitchStoresTheLeftPageBeforeTheNextReadsIt) {
    // Both start as the opposite of what is expected. A failed ASSERT in the lambda leaves only
    // the lambda, and the checks after `open` then still fail.
    bool stored_on_switch = false, shown_again = true;
    open(41014, [&](HWND dialog) {
        ASSERT_TRUE(platform::dialog_click(page(), 1206));  // balloons off
        ASSERT_TRUE(platform::dialog_choose(dialog, kTabControl, 1));
        EXPECT_EQ(platform::dialog_template_id(page()), 119);
        // Read while the dialog is still open, which proves that the tab switch stored the value
        // and not the closing OK.
        stored_on_switch = HasRegistryValue(u"main", "BalloonEnable");
        ASSERT_TRUE(platform::dialog_choose(dialog, kTabControl, 3));
        shown_again = IsDlgButtonChecked(page(), 1206) == BST_CHECKED;
    });
    EXPECT_TRUE(stored_on_switch);
    EXPECT_FALSE(shown_again);
    EXPECT_EQ(settings::Settings().BalloonEnable, 0u);
}

TEST_F(ConfigDialogTest, HelpBalloonsFollowTheSettingsAndThePointer) {
    platform::testing::use_virtual_clock(true);
    const std::string help = Sjis("説明ウィンドウを表示するまでの時間を調整します。");
    const POINT away{-5000, -5000};
    struct Case {
        DWORD enable, time;
        std::vector<std::string> at_once, after_time;
    };
    // Disabled shows nothing even with a zero delay, a zero delay shows the help as soon as the
    // pointer arrives, and 500 shows it only once the clock has moved.
    const Case cases[] = {
        {0, 0, {}, {}},
        {1, 0, {help}, {help}},
        {1, 500, {}, {help}},
    };
    for (const Case& c : cases) {
        settings::Settings().BalloonEnable = c.enable;
        settings::Settings().BalloonTime = c.time;
        std::vector<std::string> at_once, later, gone;
        open(41014, [&](HWND) {
            platform::dialog_pointer_moved(centre_of(1208));
            at_once = platform::shown_tooltips();
            // The delay is in milliseconds and the clock steps in nanoseconds: 500 becomes
            // 500000000. Widening before the product matters, as a delay of 4295 or more would
            // wrap in 32 bits.
            platform::testing::step_clock(int64_t{c.time} * 1000000);
            later = platform::shown_tooltips();
            platform::dialog_pointer_moved(away);
            gone = platform::shown_tooltips();
        });
        EXPECT_EQ(at_once, c.at_once) << c.enable << " " << c.time;
        EXPECT_EQ(later, c.after_time) << c.enable << " " << c.time;
        EXPECT_TRUE(gone.empty());
        // The closed dialog must not leave the mouse captured.
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(ConfigDialogTest, ResetAsksAndOnlyYesResets) {
    // Both values differ from their defaults (500 and 2) in the settings and in the registry, so a
    // reset that happened despite the No would show.
    settings::Settings().BalloonTime = 1500;
    ASSERT_TRUE(SetRegistryDword(1500, u"main", "BalloonTime"));
    ASSERT_TRUE(SetRegistryDword(3, u"main", "BtlSortMode"));
    settings::Settings().BtlSortMode = 3;
    open(41014, [&](HWND) { ASSERT_TRUE(platform::dialog_click(page(), 1216)); });
    auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // With MB_YESNO the second button is No, so pressing Enter by reflex resets nothing.
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(settings::Settings().BalloonTime, 1500u);
    EXPECT_EQ(settings::Settings().BtlSortMode, 3u);

    g_answer = IDYES;
    open(41014, [&](HWND) { ASSERT_TRUE(platform::dialog_click(page(), 1216)); });
    EXPECT_EQ(settings::Settings().BalloonTime, 500u);
    EXPECT_EQ(settings::Settings().BtlSortMode, 2u);
    // Reset values equal their defaults: the close leaves none behind.
    for (const char* name : {"BalloonTime", "BtlSortMode", "BalloonEnable", "BtlSkipEnable", "BtlTextVisible",
                             "BtlReopen", "BtlExclamation", "CursorSpeed", "PauseInactive"})
        EXPECT_FALSE(HasRegistryValue(u"main", name)) << name;
}

TEST_F(ConfigDialogTest, UntouchedPagesLeaveNoValues) {
    // These five commands open tabs 1, 3, 0, 2 and 4, so every page is built and closed once
    // without a change.
    for (UINT command : {41013u, 41014u, 41012u, 41015u, 41011u}) open(command, [](HWND) {});
    for (const char* name : {"MasterVolume", "SoundVolume", "MusicVolume", "VoiceVolume", "BackVolume", "MasterMute",
                             "VoicePower", "VoiceSkip", "BalloonEnable", "BalloonTime", "AdvEffectEnable", "EnableImageCache", "ShadowEnable",
                             "CursorAutoMove", "CursorSpeed", "CursorImage", "LimitDifferenceCG", "HSceneSkip",
                             "WindowDisguiseType", "FullScreenDisguiseType", "PauseInactive", "BtlSortMode", "TextSpeed",
                             "MsgUseRuby", "WndColor", "WndColorHSV", "MessageFont", "TextureFilterMin"})
        EXPECT_FALSE(HasRegistryValue(u"main", name)) << name;
}

TEST_F(ConfigDialogTest, FullScreenShowsPauseTickedDisabledAndKeepsTheSetting) {
    RunState().windowed = 0;
    bool ticked = false, enabled = true;
    open(41014, [&](HWND) {
        ticked = IsDlgButtonChecked(page(), 1212) == BST_CHECKED;
        enabled = IsWindowEnabled(GetDlgItem(page(), 1212)) != FALSE;
    });
    // The tick is display only: the setting is still 0 after the OK, so closing must not write a
    // disabled box back.
    EXPECT_TRUE(ticked);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(settings::Settings().PauseInactive, 0u);
    EXPECT_FALSE(HasRegistryValue(u"main", "PauseInactive"));
}

TEST_F(ConfigDialogTest, SwitchesGreyTheirTrackbarsAndLabels) {
    std::map<int, bool> enabled;
    open(41014, [&](HWND) {
        ASSERT_TRUE(platform::dialog_click(page(), 1206));
        ASSERT_TRUE(platform::dialog_click(page(), 1203));
        // Copied out here because the controls no longer exist once `open` returns. 1206 governs
        // the balloon delay (1207, 1208), 1203 the cursor speed (1204, 1205).
        for (int id : {1204, 1205, 1207, 1208}) enabled[id] = IsWindowEnabled(GetDlgItem(page(), id)) != FALSE;
        // A greyed trackbar takes no drag.
        EXPECT_FALSE(platform::dialog_slide(page(), 1208, 3));
    });
    for (int id : {1204, 1205, 1207, 1208}) EXPECT_FALSE(enabled[id]) << id;
    EXPECT_EQ(settings::Settings().CursorAutoMove, 0u);
}

TEST_F(ConfigDialogTest, LabelsShowTheirValues) {
    std::string delay, speed;
    open(41014, [&](HWND) {
        // Position 3 stands for a delay of 1500, shown as 1.5 seconds; position 4 of the speed bar
        // stores 1 and reads as instant.
        ASSERT_TRUE(platform::dialog_slide(page(), 1208, 3));
        ASSERT_TRUE(platform::dialog_slide(page(), 1205, 4));
        char text[64] = {};
        GetDlgItemTextA(page(), 1207, text, sizeof text);
        delay = text;
        GetDlgItemTextA(page(), 1204, text, sizeof text);
        speed = text;
    });
    EXPECT_EQ(delay, Sjis("表示まで 1.5秒"));
    EXPECT_EQ(speed, Sjis("速度(瞬時)"));
    EXPECT_EQ(settings::Settings().BalloonTime, 1500u);
    EXPECT_EQ(settings::Settings().CursorSpeed, 1u);
}

TEST(ConfigTextureFilters, OfferedByCaps) {
    // Leaves out anisotropic magnification on purpose, which is why the same caps offer just rows
    // 0 and 1 when asked for magnification.
    const DWORD all = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                      D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    struct Case {
        DWORD filters, anisotropy;
        bool minification;
        std::vector<int> rows;
    };
    // Anisotropy 4 adds rows 2 and 3, 16 also adds 4 and 5, and 1 adds none. In the last row an
    // anisotropy of 8 counts for nothing without the anisotropic filter bit.
    const Case cases[] = {
        {all, 4, true, {0, 1, 2, 3}},
        {all, 16, true, {0, 1, 2, 3, 4, 5}},
        {all, 16, false, {0, 1}},  // no anisotropic magnification
        {all, 1, true, {0, 1}},
        {D3DPTFILTERCAPS_MINFLINEAR, 8, true, {1}},
    };
    for (const Case& c : cases) {
        D3DCAPS9 caps{};
        caps.TextureFilterCaps = c.filters;
        caps.MaxAnisotropy = c.anisotropy;
        EXPECT_EQ(OfferedTextureFilters(caps, c.minification), c.rows) << c.anisotropy;
    }
}

TEST_F(ConfigDialogTest, SmallMemoryStoresNoImageCacheValueAndEmptiesTheCache) {
    platform::testing::system_facts facts;
    facts.physical_memory = uint64_t{512} << 20;
    platform::testing::set_system_facts(facts);
    // Has to follow set_system_facts, because the default depends on the memory size: 512 MiB
    // gives 0.
    EnableImageCache = DefaultEnableImageCache();
    ASSERT_EQ(EnableImageCache, 0);
    const std::string picture = folder_.path().string() + "/dot.png";
    platform::testing::rgba_image dot;
    dot.width = dot.height = 1;
    dot.pixels = {255, 0, 0, 255};
    ASSERT_TRUE(platform::testing::save_png(picture, dot));
    const void* data = nullptr;
    uint32_t size = 0;
    // Loads the picture to put an entry into the cache. Free gives up this lookup's result while
    // the entry stays, as the next check confirms, so there is something for the dialog to empty.
    TextureFileCache::Lookup(picture.c_str(), &data, &size).Free();
    ASSERT_GT(TextureFileCache::EntryCount(), 0u);
    open(41014, [](HWND) {});
    // TearDown doesn't restore the system facts, so it is done here, ahead of the checks.
    platform::testing::set_system_facts({});
    EXPECT_FALSE(HasRegistryValue(u"main", "EnableImageCache"));
    EXPECT_EQ(TextureFileCache::EntryCount(), 0u);
}

TEST_F(ConfigDialogTest, ClosingKeepsLimitDifferenceCG) {
    settings::Settings().LimitDifferenceCG = 1;
    open(41014, [](HWND) {});
    EXPECT_EQ(settings::Settings().LimitDifferenceCG, 1u);
}

TEST_F(ConfigDialogTest, BattleOptions) {
    // The camp turned command-menu reopening off; the page has no box for it.
    settings::Settings().BtlReopen = 0;
    DWORD sort_at_once = 0;
    open(41014, [&](HWND) {
        ASSERT_TRUE(platform::dialog_choose(page(), 1359, 3));
        // Taken before the OK: choosing a sort order changes the live setting at once, while the
        // registry is checked after the close.
        sort_at_once = settings::Settings().BtlSortMode;
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page(), 1318)));
    });
    EXPECT_EQ(sort_at_once, 3u);
    EXPECT_EQ(settings::Settings().BtlReopen, 0u);
    DWORD stored = 0;
    ASSERT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, u"main", "BtlSortMode", &stored, 4));
    EXPECT_EQ(stored, 3u);

    g_answer = IDYES;
    open(41014, [&](HWND) { ASSERT_TRUE(platform::dialog_click(page(), 1216)); });
    for (const char* name : {"BtlSkipEnable", "BtlTextVisible", "BtlReopen", "BtlExclamation", "BtlSortMode"})
        EXPECT_FALSE(HasRegistryValue(u"main", name)) << name;
    // Reset reaches this setting too, although an ordinary close left its 0 alone.
    EXPECT_EQ(settings::Settings().BtlReopen, 1u);
}

TEST(ConfigNumbers, SaturateBeforeTheyAreHeld) {
    struct Case {
        const char* text;
        bool number;
        int32_t value;
    };
    // Plain truncation to 32 bits would turn 4294967296 into 0 and 2147483648 into INT32_MIN; both
    // must give INT32_MAX. Parsing stops at the first non-digit, so "15x" is 15, while text with
    // no leading number is refused.
    const Case cases[] = {
        {"12", true, 12},         {"-7", true, -7},          {"99999999999", true, INT32_MAX},
        {"-99999999999", true, INT32_MIN}, {"4294967296", true, INT32_MAX}, {"2147483648", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN}, {"-", false, 0}, {"", false, 0}, {"a1", false, 0}, {"15x", true, 15},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(ParseSignedNumber(c.text, &v), c.number) << c.text;
        // The value is compared only after a successful parse; what a refused text leaves in `v`
        // is not fixed here.
        if (c.number) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace config_dialog_test
