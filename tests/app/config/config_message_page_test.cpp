/*
 * Plays through the message page of the configuration dialog from code and checks what its
 * controls show, what they change in the settings and what ends up in the registry. A test hands
 * its steps to open, which shows the dialog; the driver set in SetUp runs the action kept for each
 * dialog template and then closes the frame with OK. Dialogs started from the page pass through
 * the same driver while the page's action is still running, so their actions must be in place
 * before open is called.
 */
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "app/config/message_font.h"
#include "app/settings.h"
#include "app/shell_state.h"

#include "device/font_desc.h"
#include "engine/hook_slot.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/win32/win32_font_dialog.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

namespace config_message_page_test {

using namespace dunvel;
using namespace dunvel::config;

// The box callback is a plain function and cannot capture, so its answer lives here: No, unless a
// test that has to confirm something sets IDYES.
int g_answer = IDNO;
int answer_box(const char*, const char*, UINT) { return g_answer; }

class MessagePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::set_registry_folder(folder_.path().string());
        settings::ResetSettings();
        message_font::ResetMessageFontDesc();
        ResetShellState();
        RunState().windowed = 1;
        platform::testing::set_message_box_answer(&answer_box);
        platform::testing::set_dialog_driver([this](HWND dialog, WORD id) {
            auto it = actions_.find(id);
            if (it != actions_.end()) it->second(dialog);
            // The frame is closed only after its action has run, so the action finds the page open
            // and ShowConfigDialog can return. Other dialogs are not closed here; their actions
            // have to click a button themselves.
            if (id == kFrameTemplate) (void)platform::dialog_click(dialog, IDOK);
        });
        (void)platform::testing::take_beeps();
    }
    void TearDown() override {
        // The driver captures this, so it must be gone before the fixture is destroyed.
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::use_virtual_clock(false);
        platform::testing::set_registry_folder("");
        settings::ResetSettings();
        message_font::ResetMessageFontDesc();
    }
    void open(std::function<void(HWND page)> play) {
        // Assigning replaces the earlier entry, so one test can open the dialog twice with
        // different steps. The driver passes the frame; the page inside it is looked up once the
        // dialog is up.
        actions_[kFrameTemplate] = [play = std::move(play)](HWND) { play(CurrentConfigPage()); };
        ShowConfigDialog(41013);
    }
    static std::string text_of(HWND dialog, int id) {
        char text[256] = {};
        GetDlgItemTextA(dialog, id, text, sizeof text);
        return text;
    }
    static const char* face() { return message_font::MessageFontDesc().logfont.lfFaceName; }

    testsupport::temp_folder folder_;
    std::map<WORD, std::function<void(HWND)>> actions_;
};

TEST_F(MessagePageTest, TextSpeedSampleRunsOnTheClock) {
    platform::testing::use_virtual_clock(true);
    // The clock counts nanoseconds, a million to the millisecond.
    constexpr int64_t ms = 1000000;
    std::vector<size_t> fast, slow;
    settings::Settings().TextSpeed = 12;
    open([&](HWND page) {
        for (int i = 0; i < 3; ++i) {
            platform::testing::step_clock(10 * ms);
            TextSpeedSampleTick(page);
            fast.push_back(text_of(page, 1255).size());
        }
    });
    // 30 bytes are the whole sample, 15 characters of two Shift-JIS bytes, so at this speed the
    // first 10 ms tick already completes it.
    EXPECT_EQ(fast, (std::vector<size_t>{30, 30, 30}));

    settings::Settings().TextSpeed = 0;
    open([&](HWND page) {
        slow.push_back(text_of(page, 1255).size());  // the first tick starts from nothing
        // At speed 0 a character takes 115 ms. The steps add up to 115, 229 and 286 ms: at 229 the
        // second character, due at 230, is still missing, so the length goes 2, 2, 4.
        const int steps[] = {115, 114, 57};
        for (int step : steps) {
            platform::testing::step_clock(step * ms);
            TextSpeedSampleTick(page);
            slow.push_back(text_of(page, 1255).size());
        }
        // Two of the 15 characters are out; 13 more steps of 115 ms bring the rest, 4 + 13 * 2 =
        // 30 bytes.
        for (int i = 0; i < 13; ++i) {
            platform::testing::step_clock(115 * ms);
            TextSpeedSampleTick(page);
        }
        slow.push_back(text_of(page, 1255).size());  // complete
        platform::testing::step_clock(400 * ms);
        TextSpeedSampleTick(page);
        slow.push_back(text_of(page, 1255).size());  // held
        platform::testing::step_clock(100 * ms);
        TextSpeedSampleTick(page);
        slow.push_back(text_of(page, 1255).size());  // started again
    });
    EXPECT_EQ(slow, (std::vector<size_t>{0, 2, 2, 4, 30, 30, 0}));
}

TEST_F(MessagePageTest, AutoAdvanceRowOfTheUnit) {
    struct Case {
        DWORD unit;
        int row;
    };
    // 5 and 60 both give row 2 although 10 belongs to row 4, so the lookup does not go by the
    // nearest unit.
    for (const Case& c : {Case{45, 3}, Case{5, 2}, Case{60, 2}, Case{100, 0}, Case{10, 4}}) {
        settings::Settings().MsgAutoUnit = c.unit;
        EXPECT_EQ(FindAutoAdvanceSpeedIndex(), c.row) << c.unit;
    }
    settings::Settings().MsgAutoUnit = 45;
    int position = -1;
    std::string label;
    open([&](HWND page) {
        // The template's edit without a role stays out of sight.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 1249)));
        // Position and label are read before the slide, while unit 45 still selects row 3. Sliding
        // to row 0 then writes that row's unit, 100, back to the settings.
        position = static_cast<int>(SendDlgItemMessageA(page, 1260, TBM_GETPOS, 0, 0));
        label = text_of(page, 1259);
        ASSERT_TRUE(platform::dialog_slide(page, 1260, 0));
    });
    EXPECT_EQ(position, 3);
    EXPECT_EQ(label, Sjis("速度(高速)"));
    EXPECT_EQ(settings::Settings().MsgAutoUnit, 100u);
    EXPECT_EQ(settings::Settings().MsgAutoInterval, 2000u);
}

TEST_F(MessagePageTest, DensityReachesTheWindowColourAndIsStored) {
    // Static, so that the lambda in the link can count without a capture; set to 0 again because
    // the value outlives one run of the test.
    static int alpha_updates = 0;
    alpha_updates = 0;
    dunvel::scoped_hook link(&message_font::set_message_window_link,
                             message_font::message_window_link_t{nullptr, [] { ++alpha_updates; }});
    open([&](HWND page) {
        ASSERT_TRUE(platform::dialog_slide(page, 1325, 64));
        EXPECT_EQ(text_of(page, 1251), "64");
        ASSERT_TRUE(platform::dialog_type(page, 1251, "999"));  // held to 255
        EXPECT_EQ(text_of(page, 1251), "255");
        EXPECT_EQ(SendDlgItemMessageA(page, 1325, TBM_GETPOS, 0, 0), 255);
        ASSERT_TRUE(platform::dialog_type(page, 1251, "32"));
    });
    // One update for each input, 64, 999 and 32. Rewriting 999 as 255 and moving the trackbar
    // along must not add any.
    EXPECT_EQ(alpha_updates, 3);
    EXPECT_EQ(WindowColorHSV[3], 32);
    // The density is the top byte of the colour: 32 is 0x20.
    EXPECT_EQ(settings::Settings().WndColor, 0x20FFFFFFu);
    uint8_t stored[16] = {};
    DWORD size = 0;
    ASSERT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, u"main", "WndColorHSV", stored, 16, &size));
    EXPECT_EQ(size, 16u);
    // The density is component 3 of four 4-byte values, so it starts at byte 12, low byte first.
    EXPECT_EQ(stored[12], 32);
}

TEST_F(MessagePageTest, FontDialogOffersNoItalicAndTheDefaultFaceDeletesTheValue) {
    uint8_t bytes[60];
    LOGFONTA other = DefaultMessageFontDesc().logfont;
    // A weight unlike the default gives the dialog a stored font to undo.
    other.lfWeight = 700;
    message_font::StoreLogFont(other, bytes);
    ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, u"main", "MessageFont", REG_BINARY, bytes, 60));
    message_font::LoadMessageFont();
    ASSERT_EQ(message_font::MessageFontDesc().logfont.lfWeight, 700);

    std::vector<std::vector<std::string>> style_lists;
    bool size_list_enabled = true;
    actions_[platform::kFontDialogTemplate] = [&](HWND dialog) {
        size_list_enabled = IsWindowEnabled(GetDlgItem(dialog, 1138)) != FALSE;
        style_lists.push_back(platform::dialog_control_items(GetDlgItem(dialog, 1137)));
        const auto faces = platform::dialog_control_items(GetDlgItem(dialog, 1136));
        // Starting at -1 searches the whole list; a missing face returns CB_ERR, which is
        // negative.
        const auto at = SendDlgItemMessageA(dialog, 1136, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(DefaultMessageFontDesc().logfont.lfFaceName));
        ASSERT_GE(at, 0) << "the default face is not offered";
        ASSERT_TRUE(platform::dialog_choose(dialog, 1136, static_cast<int>(at)));
        style_lists.push_back(platform::dialog_control_items(GetDlgItem(dialog, 1137)));
        ASSERT_TRUE(platform::dialog_choose(dialog, 1137, 0));  // "標準"
        ASSERT_TRUE(platform::dialog_click(dialog, IDOK));
    };
    open([&](HWND page) { ASSERT_TRUE(platform::dialog_click(page, 1339)); });
    EXPECT_FALSE(size_list_enabled);
    // A failed ASSERT leaves only the dialog's lambda, so the count of two shows that it got past
    // the choice of the face.
    ASSERT_EQ(style_lists.size(), 2u);
    for (const auto& list : style_lists) EXPECT_EQ(list, (std::vector<std::string>{Sjis("標準"), Sjis("太字")}));
    EXPECT_FALSE(HasRegistryValue(u"main", "MessageFont"));
    EXPECT_EQ(message_font::MessageFontDesc().logfont.lfWeight, DefaultMessageFontDesc().logfont.lfWeight);
}

TEST_F(MessagePageTest, OffsetDialogChecksItsTextAndDeletesTheBuiltInOffset) {
    const int builtin = static_cast<int>(GetFontBaselineOffset(face(), false) * 100.0f);
    // The registry holds the offset as a float and the dialog shows it in hundredths: a stored
    // 0.25 would read 25.
    const float stored = (builtin + 5) / 100.0f;
    ASSERT_TRUE(SetRegistryValue(kCommonRoot, u"v1_font", face(), REG_DWORD, &stored, 4));
    std::vector<std::string> texts;
    std::vector<std::vector<UINT>> beeps;
    bool ended_on_dash = true;
    actions_[kFontOffsetTemplate] = [&](HWND dialog) {
        texts.push_back(text_of(dialog, 1341));  // the stored offset
        // A lone minus may begin a negative number, so typing it is silent; only OK refuses it,
        // with a beep and the dialog left open.
        ASSERT_TRUE(platform::dialog_type(dialog, 1341, "-"));
        texts.push_back(text_of(dialog, 1341));
        beeps.push_back(platform::testing::take_beeps());
        ASSERT_TRUE(platform::dialog_click(dialog, IDOK));  // "-" is no number
        beeps.push_back(platform::testing::take_beeps());
        ended_on_dash = !IsWindow(dialog);
        // No number begins with "-a", so the edit beeps and goes back to the last text it
        // accepted, "-".
        ASSERT_TRUE(platform::dialog_type(dialog, 1341, "-a"));
        texts.push_back(text_of(dialog, 1341));  // restored
        beeps.push_back(platform::testing::take_beeps());
        ASSERT_TRUE(platform::dialog_type(dialog, 1341, std::to_string(builtin)));
        ASSERT_TRUE(platform::dialog_click(dialog, IDOK));
    };
    std::string shown;
    open([&](HWND page) {
        ASSERT_TRUE(platform::dialog_click(page, 1347));
        shown = text_of(page, 1348);
    });
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::to_string(builtin + 5));
    EXPECT_EQ(texts[1], "-");
    EXPECT_EQ(texts[2], "-");
    EXPECT_EQ(beeps[0], std::vector<UINT>{});
    EXPECT_EQ(beeps[1], std::vector<UINT>{MB_ICONHAND});
    EXPECT_EQ(beeps[2], std::vector<UINT>{MB_ICONHAND});
    EXPECT_FALSE(ended_on_dash);
    float left = 0.0f;
    EXPECT_FALSE(GetRegistryValue(kCommonRoot, u"v1_font", face(), &left, 4));
    EXPECT_EQ(shown, std::to_string(builtin));
}

TEST_F(MessagePageTest, ResetDeletesThePageValues) {
    g_answer = IDYES;
    settings::Settings().TextSpeed = 3;
    ASSERT_TRUE(SetRegistryDword(3, u"main", "TextSpeed"));
    ASSERT_TRUE(SetRegistryDword(1, u"main", "MsgSkipUnseen"));
    settings::Settings().MsgSkipUnseen = 1;
    // The driver still clicks OK after the reset, so the missing values also show that closing
    // does not write the defaults back.
    open([&](HWND page) { ASSERT_TRUE(platform::dialog_click(page, 1265)); });
    EXPECT_EQ(settings::Settings().TextSpeed, 8u);
    EXPECT_EQ(settings::Settings().MsgSkipUnseen, 0u);
    for (const char* name : {"TextSpeed", "MsgSkipUnseen", "WndColorHSV", "WndColor", "MessageFont"})
        EXPECT_FALSE(HasRegistryValue(u"main", name)) << name;
}

}  // namespace config_message_page_test
