// The start dialog and its settings page, driven as a user would over a
// null Direct3D object: the start button's wait for the archives, the
// manual button, and what each settings control stores.
#include "app/start/start_dialog.h"

#include "app/config/config_dialog.h"
#include "app/start/display_settings.h"
#include "app/start/info_page.h"
#include "app/start/launcher_words.h"
#include "app/net/login.h"
#include "app/settings.h"
#include "engine/hook_slot.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "support/d3d_app_fixture.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/data_folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace start_dialog_test {

using namespace dunvel::start_dialog;
using dunvel::config::Sjis;

// Installed by the fixture's SetUp, so a message box raised in these tests gets Yes at once and no
// test waits for a person. Its text, caption and type are ignored here; the tests read what a box
// said through take_message_boxes.
int answer_yes(const char*, const char*, UINT) { return IDYES; }

// A missing value and a stored zero must stay apart: nullopt means nothing was ever written, 0
// means a zero was. The pad test depends on it, since leaving the switch on writes nothing while
// turning it off writes 0.
std::optional<DWORD> stored(const char* name) {
    if (!HasRegistryValue(u"main", name)) return std::nullopt;
    // The result of the read is dropped, so a value that exists but cannot be read comes back as
    // this 0.
    DWORD v = 0;
    (void)GetRegistryValue(HKEY_CURRENT_USER, u"main", name, &v, 4);
    return v;
}

// SetRegistryDword takes the value before the key and the name; the wrapper turns that round. A
// failed write is not reported here and shows up only in a later check.
void store(const char* name, DWORD value) { (void)SetRegistryDword(value, u"main", name); }

// The buffer starts zeroed, so a control without text gives an empty string, and a text longer
// than 255 bytes is cut. The bytes are in the ANSI code page, which is why Japanese texts are
// compared with Sjis and not with plain literals.
std::string text_of(HWND dialog, int id) {
    char text[256] = {};
    (void)GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Gives each test an empty registry folder and data folder on top of the Direct3D fixture. The
// platform's test hooks, the settings and the display mode lists are global, so whatever SetUp or
// a test body changes there has to be undone in TearDown.
class StartDialog : public dunvel::testing_support::d3d_app_test {
protected:
    // The base fixture comes first, then the registry is redirected before anything is stored.
    // Boxes left by an earlier test are drained last, so that a check for no boxes counts only
    // this test's own.
    void SetUp() override {
        d3d_app_test::SetUp();
        platform::testing::set_registry_folder(registry_.path().string());
        dunvel::settings::ResetSettings();
        dunvel::display_settings::ResetDisplayModeLists();
        platform::testing::set_message_box_answer(&answer_yes);
        (void)platform::testing::take_message_boxes();
    }
    void TearDown() override {
        // A test may destroy its page and leave the old handle here, so the handle is checked for
        // a live window before it is destroyed.
        if (page && IsWindow(page)) (void)DestroyWindow(page);
        // The drivers are lambdas that hold references to locals of the test body, which is over
        // by now; they must not be called again.
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_popup_menu_pick(nullptr);
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::set_desktop_mode(0, 0, 0);
        platform::testing::clear_monitors();
        // A static member: a test that ends on the second adapter would otherwise hand that choice
        // to the next one.
        D3DApp::chosen_adapter = 0;
        dunvel::display_settings::ResetDisplayModeLists();
        dunvel::settings::ResetSettings();
        platform::testing::set_registry_folder("");
        d3d_app_test::TearDown();
    }
    // Builds the settings page on its own, without the dialog around it, and keeps the handle for
    // TearDown. Values a test wants the page to show must be stored before this call, and an
    // earlier page must be destroyed first, since its handle is overwritten.
    HWND open_page() {
        page = CreateStartPage(1, nullptr, 0);
        return page;
    }
    // CheckDlgButton changes the mark without telling the page, so the BN_CLICKED command that a
    // real click would send is sent by hand after it. The order matters: the page reads the new
    // state while handling the command.
    void click_hidden(int id, bool check) {
        (void)CheckDlgButton(page, id, check ? BST_CHECKED : BST_UNCHECKED);
        (void)SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }

    testsupport::temp_folder registry_;
    testsupport::data_folder content;
    HWND page = nullptr;
};

// The driver runs inside ShowStartDialog and sends the timer message itself, so the states before
// and after the first tick are both seen without waiting for a real timer.
TEST_F(StartDialog, TheStartButtonWaitsForTheFirstTickAndNoKeyToolIsOffered) {
    std::vector<std::string> tabs;
    // Each flag starts as the opposite of what is expected, so a driver that never ran fails the
    // checks below.
    bool enabled_before = true, enabled_after = false;
    std::string caption_before, caption_after;
    HWND key_tool = nullptr;
    platform::testing::set_dialog_driver([&](HWND dialog, WORD id) {
        // An ASSERT inside the lambda returns from the lambda only, not from the test, and needs
        // it to return void.
        ASSERT_EQ(id, kStartTemplate);
        tabs = platform::dialog_control_items(GetDlgItem(dialog, kTabs));
        enabled_before = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        caption_before = text_of(dialog, IDOK);
        (void)SendMessageA(dialog, WM_TIMER, 2, 0);
        enabled_after = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        caption_after = text_of(dialog, IDOK);
        key_tool = GetDlgItem(dialog, 1271);
        EXPECT_TRUE(platform::dialog_click(dialog, IDOK));
    });
    // The answer 1 means start; closing through Cancel gives 2, as the picture test below shows.
    EXPECT_EQ(ShowStartDialog(), 1);
    EXPECT_EQ(tabs, (std::vector<std::string>{Sjis("お知らせ"), Sjis("環境設定")}));
    EXPECT_FALSE(enabled_before);
    EXPECT_EQ(caption_before, Sjis("データを読み込んでいます..."));
    EXPECT_TRUE(enabled_after);
    EXPECT_EQ(caption_after, Sjis("ゲームを開始します"));
    EXPECT_EQ(key_tool, nullptr) << "the keys are set in the game: the launcher has no tool of its own";
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
}

// Content in another language words every text of the launcher: with a
// wording that names each word by its id, no control of the start dialog,
// its settings page or its information page keeps a Japanese text.
std::string word_by_id(int32_t id) { return "Word " + std::to_string(id); }

// The hook has to be in place before the dialog and the page are built, because their texts are
// fetched while it is active. It lasts until the end of the test body, so it covers both the
// dialog and the separately opened page.
TEST_F(StartDialog, EveryTextOfTheLauncherIsTheContentsWording) {
    const dunvel::scoped_hook wording(&dunvel::launcher_words::set_wording, &word_by_id);
    std::set<int32_t> ids;
    // Two words with one id would get the same text from word_by_id and could not be told apart,
    // so insert must report each id as new.
    for (const auto& word : dunvel::launcher_words::Words()) EXPECT_TRUE(ids.insert(word.id).second) << word.id;

    std::vector<std::string> tabs;
    std::string manual, start, browser;
    platform::testing::set_dialog_driver([&](HWND dialog, WORD) {
        tabs = platform::dialog_control_items(GetDlgItem(dialog, kTabs));
        manual = text_of(dialog, kManualLink);
        (void)SendMessageA(dialog, WM_TIMER, 2, 0);
        start = text_of(dialog, IDOK);
        // The information page is the one showing when the dialog opens, so the state's page
        // handle leads to its browser button without choosing a tab.
        browser = text_of(StartState().page, dunvel::info_page::kOpenInBrowser);
        EXPECT_TRUE(platform::dialog_click(dialog, IDOK));
    });
    (void)ShowStartDialog();
    EXPECT_EQ(tabs, (std::vector<std::string>{"Word 100", "Word 101"}));
    EXPECT_EQ(manual, "Word 102");
    EXPECT_EQ(start, "Word 104");
    EXPECT_EQ(browser, "Word 105");

    open_page();
    namespace login = dunvel::login;
    const struct {
        int control;
        const char* text;
    } labels[] = {{kFullScreen, "Word 121"},     {kResolutionBack, "Word 123"},  {kBestMode, "Word 124"},
                  {kStandard, "Word 125"},       {kVsync, "Word 126"},           {kHwCursor, "Word 127"},
                  {kShader, "Word 130"},         {kMipMap, "Word 131"},          {kWheel, "Word 132"},
                  {kPadEnable, "Word 135"},      {login::kConnectNetwork, "Word 136"},
                  {login::kAutoUpdate, "Word 137"}, {login::kUserNameLabel, "Word 138"},
                  {login::kPasswordLabel, "Word 139"}, {login::kClear, "Word 140"}, {login::kLoginTest, "Word 141"},
                  {kResetPage, "Word 142"}};
    for (const auto& label : labels) EXPECT_EQ(text_of(page, label.control), label.text) << label.control;
    // The pad state is a list, so its entries are read as items and not as the control's own text.
    EXPECT_EQ(platform::dialog_control_items(GetDlgItem(page, kPadState)),
              (std::vector<std::string>{"Word 143", "Word 144"}));
}

// Checks the order of preference: manual.pdf wins when both files are there, README.md is taken
// when it is alone, and a message box appears only when neither exists.
TEST_F(StartDialog, TheManualButtonOpensTheManualOrTheReadmeOrSaysNoneIsThere) {
    struct Case {
        std::vector<std::string> shipped;  // under doc/
        std::string opened;                // the end of what the opener got; empty: nothing
        std::string box;                   // the start of the message box; empty: none
    };
    const Case cases[] = {
        {{"manual.pdf", "README.md"}, "doc/manual.pdf", ""},
        {{"README.md"}, "doc/README.md", ""},
        {{}, "", Sjis("マニュアルが見つかりません。\r\n")},
    };
    for (const Case& c : cases) {
        // Without this the manual.pdf written for the first case would still be found in the
        // second, which expects README.md.
        std::filesystem::remove_all(content.folder().path() / "doc");
        for (const std::string& name : c.shipped) content.folder().write("doc/" + name, "text");
        std::vector<std::string> opened;
        platform::testing::set_shell_open_hook([&](const std::string& target) { opened.push_back(target); });
        // The link must leave the dialog open, so the driver checks that and then closes it with
        // WM_CLOSE, which lets ShowStartDialog return.
        platform::testing::set_dialog_driver([&](HWND dialog, WORD) {
            EXPECT_TRUE(platform::dialog_click(dialog, kManualLink));
            EXPECT_FALSE(platform::testing::dialog_ended(dialog));
            (void)SendMessageA(dialog, WM_CLOSE, 0, 0);
        });
        (void)ShowStartDialog();
        // The hook refers to this round's list of opened targets, which goes away at the end of
        // the loop body.
        platform::testing::set_shell_open_hook(nullptr);
        const auto boxes = platform::testing::take_message_boxes();
        if (c.opened.empty()) {
            EXPECT_TRUE(opened.empty());
        } else {
            ASSERT_EQ(opened.size(), 1u) << c.opened;
            // Only the end is compared, because the front of the path is a temporary folder that
            // differs from run to run.
            EXPECT_TRUE(opened[0].ends_with(c.opened)) << opened[0];
        }
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty()) << c.opened;
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].text.starts_with(c.box)) << boxes[0].text;
            EXPECT_NE(boxes[0].text.find("/doc"), std::string::npos) << "the folder looked in, as this system writes it";
        }
    }
}

// The size is already stored as 1280x720, so it reads the same in both cases and the adapter tells
// them apart: on a 1280x720 desktop adapter 1 becomes 0, on a 1920x1080 desktop it stays 1.
TEST_F(StartDialog, LeavingFullScreenFallsBackTo1280x720OnlyWhenTheDesktopIsNoLarger) {
    struct Case {
        UINT desktop_width, desktop_height;
        DWORD adapter_after;
    };
    const Case cases[] = {{1280, 720, 0}, {1920, 1080, 1}};
    for (const Case& c : cases) {
        platform::testing::set_desktop_mode(c.desktop_width, c.desktop_height, 60);
        // Stored before the page opens, because the full screen box has to come up checked for the
        // click below to switch it off.
        store("Fullscreen", 1);
        store("ScreenWidth", 1280);
        store("ScreenHeight", 720);
        store("DisplayAdapter", 1);
        open_page();
        ASSERT_EQ(IsDlgButtonChecked(page, kFullScreen), BST_CHECKED);
        ASSERT_TRUE(platform::dialog_click(page, kFullScreen));
        EXPECT_EQ(stored("Fullscreen"), 0u);
        EXPECT_EQ(stored("ScreenWidth"), 1280u);
        EXPECT_EQ(stored("ScreenHeight"), 720u);
        EXPECT_EQ(stored("DisplayAdapter"), c.adapter_after) << c.desktop_width;
        (void)DestroyWindow(page);
        page = nullptr;
    }
}

// The added monitor lies right of a 1920 pixel wide desktop and is 3200 - 1920 = 1280 wide and 720
// high.
TEST_F(StartDialog, TheSecondMonitorsBestModeWritesAdapterOneAndFullScreen) {
    platform::testing::add_monitor({1920, 0, 3200, 720}, {1920, 0, 3200, 720}, 96);
    open_page();
    std::vector<std::string> entries;
    // The picker stands in for the player: it copies the menu's entries while the menu exists,
    // then answers 2, the entry for monitor #2. The store counts from zero, so that monitor is
    // saved as adapter 1.
    platform::testing::set_popup_menu_pick([&](HMENU menu) -> UINT {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[256] = {};
            (void)GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            entries.push_back(text);
        }
        return 2;
    });
    // Clicking the arrow part of a split button arrives as WM_NOTIFY with BCN_DROPDOWN.
    // SendMessage returns only after the page has handled it, so a header on the stack is enough
    // and the entries are complete on the next line.
    NMHDR header{GetDlgItem(page, kBestMode), static_cast<UINT_PTR>(kBestMode), BCN_DROPDOWN};
    (void)SendMessageA(page, WM_NOTIFY, kBestMode, reinterpret_cast<LPARAM>(&header));
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[1], Sjis("#2 のディスプレイモニタで最高品質の解像度に設定する"));
    EXPECT_EQ(stored("DisplayAdapter"), 1u);
    EXPECT_EQ(stored("Fullscreen"), 1u);
}

TEST_F(StartDialog, CheckBoxesStoreTheirStates) {
    open_page();
    EXPECT_EQ(stored("EvrMode2"), std::nullopt);
    click_hidden(kEvrMode2, true);
    EXPECT_EQ(stored("EvrMode2"), 1u);
    click_hidden(kEvrMode2, false);
    // Switching this box off stores -1 as a DWORD, neither 0 nor a removed value.
    EXPECT_EQ(stored("EvrMode2"), 0xFFFFFFFFu);
    // Neither opening the page nor clicking another box may write these three values.
    EXPECT_EQ(stored("Fullcolor"), std::nullopt);
    EXPECT_EQ(stored("DwmComposition"), std::nullopt);
    EXPECT_EQ(stored("D3D9On12"), std::nullopt);

    // The pad switch: on while nothing is stored writes nothing, off writes 0.
    (void)CheckDlgButton(page, kPadEnable, BST_UNCHECKED);
    // The click toggles the box, so each half first forces the opposite state: from unchecked it
    // ends on, from checked it ends off.
    ASSERT_TRUE(platform::dialog_click(page, kPadEnable));
    EXPECT_EQ(stored("PadEnable"), std::nullopt);
    (void)CheckDlgButton(page, kPadEnable, BST_CHECKED);
    ASSERT_TRUE(platform::dialog_click(page, kPadEnable));
    EXPECT_EQ(stored("PadEnable"), 0u);
}

TEST_F(StartDialog, ResettingThePageKeepsTheNetworkAnswerAndForgetsTheRest) {
    // The player said no to the network: a reset does not turn it on.
    store("ConnectNetwork", 0);
    store("AutoUpdate", 0);
    // The answer goes into both the registry and the live settings, as the two are separate copies
    // and both are checked after the reset.
    dunvel::settings::Settings().ConnectNetwork = 0;
    dunvel::settings::Settings().AutoUpdate = 0;
    open_page();
    ASSERT_TRUE(platform::dialog_click(page, kResetPage));
    EXPECT_EQ(stored("ConnectNetwork"), 0u);
    EXPECT_EQ(stored("AutoUpdate"), 0u);
    EXPECT_EQ(dunvel::settings::Settings().ConnectNetwork, 0u);
    EXPECT_EQ(IsDlgButtonChecked(page, dunvel::login::kConnectNetwork), BST_UNCHECKED);
    (void)DestroyWindow(page);

    // A yes stays a yes, and the update check follows it again.
    store("ConnectNetwork", 1);
    store("AutoUpdate", 0);
    dunvel::settings::Settings().ConnectNetwork = 1;
    dunvel::settings::Settings().AutoUpdate = 0;
    store("EvrMode2", 1);
    store("Vsync", 0);
    store("PadEnable", 0);
    store("ScreenWidth", 1920);
    open_page();
    ASSERT_TRUE(platform::dialog_click(page, kResetPage));
    EXPECT_EQ(stored("ConnectNetwork"), 1u);
    // AutoUpdate was 0 and becomes 1 because ConnectNetwork is 1; in the first half both stayed 0.
    EXPECT_EQ(stored("AutoUpdate"), 1u);
    EXPECT_EQ(stored("EvrMode2"), std::nullopt);
    EXPECT_EQ(stored("Vsync"), std::nullopt);
    EXPECT_EQ(stored("PadEnable"), std::nullopt);
    // Not everything forgotten is removed: the width goes from 1920 to a written 1280, and
    // DrawMode is written as 0 although it was never stored here, while Vsync and PadEnable
    // disappear.
    EXPECT_EQ(stored("ScreenWidth"), 1280u);
    EXPECT_EQ(stored("DrawMode"), 0u);
    EXPECT_EQ(IsDlgButtonChecked(page, dunvel::login::kConnectNetwork), BST_CHECKED);
}

TEST_F(StartDialog, TheSettingsPageAsItsViewDrawsIt) {
    if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
    // A fixed desktop size keeps the page's contents, and so the picture, independent of the
    // machine.
    platform::testing::set_desktop_mode(1920, 1080, 60);
    platform::testing::rgba_image image;
    platform::testing::set_dialog_driver([&](HWND dialog, WORD) {
        // Tab 1 is the settings page. The picture must be taken while the dialog is still open, so
        // Cancel comes last; the tick before it brings the start button to its ready state.
        EXPECT_TRUE(platform::dialog_choose(dialog, kTabs, 1));
        (void)SendMessageA(dialog, WM_TIMER, 2, 0);
        image = platform::testing::render_dialog_window(dialog);
        (void)platform::dialog_click(dialog, IDCANCEL);
    });
    EXPECT_EQ(ShowStartDialog(), 2);
    dunvel::testing_support::expect_like_golden(image, "start_settings_page.png");
}

// There is no fixture here, so the beeps are drained before each round and the driver is removed
// by hand at the end. Exactly one warning beep per notice is expected, whichever button closes it.
TEST(MissingRuntime, BeepsAndAnswersItsButtons) {
    for (int button : {IDOK, IDCANCEL}) {
        (void)platform::testing::take_beeps();
        platform::testing::set_dialog_driver([button](HWND dialog, WORD) { (void)platform::dialog_click(dialog, button); });
        EXPECT_EQ(ShowMissingRuntimeNotice(), button);
        EXPECT_EQ(platform::testing::take_beeps(), std::vector<UINT>{MB_ICONWARNING});
    }
    platform::testing::set_dialog_driver(nullptr);
}

// 1920 / 1200 gives 1.6. A height of 0 cannot be divided by, and the result is then 16 / 9. The
// settings are global and there is no fixture, so the test resets them itself.
TEST(StartAspect, FollowsTheStoredSize) {
    dunvel::settings::Settings().ScreenWidth = 1920;
    dunvel::settings::Settings().ScreenHeight = 1200;
    EXPECT_DOUBLE_EQ(RecomputeAspect(), 1.6);
    dunvel::settings::Settings().ScreenHeight = 0;
    EXPECT_DOUBLE_EQ(RecomputeAspect(), 1.7777777777777777);
    dunvel::settings::ResetSettings();
}

}  // namespace start_dialog_test
