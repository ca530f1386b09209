/*
 * Exercises the voice page of the configuration dialog: the group switches, the check box and
 * volume button of a row, the preview and the reset. Each test registers actions by dialog
 * template and opens the page; the actions run while the dialog is up, and a click on a volume
 * button can open a second dialog whose action runs nested in the first. What the page did is then
 * read from the controls, the voice table in memory and the registry. A voice word holds the
 * volume in its low bits, with bits 16 and 17 as switches for the row and its group.
 */
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "app/settings.h"
#include "app/shell_state.h"

#include "device/sound_fixture.h"
#include "engine/hook_slot.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace config_voice_page_test {

using namespace dunvel;
using namespace dunvel::config;

// Check boxes of the first three rows. The volume button of a row is kVoiceButtonBase plus the row
// number: 0 for kMen, 1 for kHeroine, 2 for kWomen.
constexpr int kMen = 1191, kHeroine = 1014, kWomen = 1192;

// Adds an own registry folder, two voice files and a table of dialog actions to the sound device
// fixture.
class VoicePageTest : public soundtest::sound_device_test {
protected:
    // The base sets up the device first and TearDown ends it last, so the page has a working
    // device for the whole test. Sound levels are computed after the reset because they follow
    // from the settings.
    void SetUp() override {
        sound_device_test::SetUp();
        platform::testing::set_registry_folder(registry_.path().string());
        settings::ResetSettings();
        settings::ComputeSoundLevels();
        ResetShellState();
        // The volume page's voice sample, which a named row without a heard
        // voice previews, and one heard line.
        write("voice/Ch00028.wav", soundtest::wave(1, 22050, 16, soundtest::constant16(22050, 1000)));
        write("voice/La00101.wav", soundtest::wave(1, 22050, 16, soundtest::constant16(22050, 1000)));
        platform::testing::set_dialog_driver([this](HWND dialog, WORD id) {
            auto it = actions_.find(id);
            // An action for the frame receives the current page; an action for any other template
            // receives the dialog itself and has to close it. Only the frame is closed here.
            if (it != actions_.end()) it->second(id == kFrameTemplate ? CurrentConfigPage() : dialog);
            if (id == kFrameTemplate) (void)platform::dialog_click(dialog, IDOK);
        });
    }
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::set_registry_folder("");
        settings::ResetSettings();
        ResetShellState();
        sound_device_test::TearDown();
    }
    // Returns once the driver has closed the frame with OK, so the caller can check the registry
    // right away. A second call replaces the frame's action.
    void open(std::function<void(HWND)> play) {
        actions_[kFrameTemplate] = std::move(play);
        ShowConfigDialog(kCommandVoice);
    }
    static bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
    static std::string text(HWND page, int id) {
        char buffer[64] = {};
        (void)GetDlgItemTextA(page, id, buffer, sizeof buffer);
        return buffer;
    }
    // True only for a value of exactly four bytes. Expecting false is how the tests say that
    // nothing was written or that the value was removed.
    static bool stored(const char16_t* section, const char* name, DWORD* value) {
        DWORD size = 0;
        return GetRegistryValue(HKEY_CURRENT_USER, section, name, value, 4, &size) && size == 4;
    }

    testsupport::temp_folder registry_;
    std::map<WORD, std::function<void(HWND)>> actions_;
};

TEST(VoiceEntries, AreTheCharacterTableThenTheEndRow) {
    settings::ResetSettings();
    const std::vector<CharacterVoiceEntry> rows = CharacterVoiceEntries();
    // Stops the test here on a mismatch. The extra row is the end marker, recognised below by its
    // check box number 0.
    ASSERT_EQ(rows.size(), settings::VoiceCharacters().size() + 1);
    EXPECT_EQ(rows[0].check_box, kMen);
    EXPECT_STREQ(rows[0].pattern, "*");
    EXPECT_EQ(rows[1].check_box, kHeroine);
    EXPECT_EQ(rows[1].pattern, nullptr);
    EXPECT_EQ(rows[2].check_box, kWomen);
    EXPECT_EQ(rows[2].female, 1);
    EXPECT_EQ(rows.back().check_box, 0);
}

// Contrasts the two ways to silence a row. Control 1307 switches off the whole group and greys
// both the box and the button; the row's own box greys just the button, so it can be ticked again.
TEST_F(VoicePageTest, GroupSwitchGreysItsRowsAndMarksTheirWords) {
    std::string unconfigured;
    bool men_greyed = false, women_untouched = false, only_button_greyed = false;
    open([&](HWND page) {
        unconfigured = text(page, kVoiceButtonBase + 1);
        ASSERT_TRUE(platform::dialog_click(page, 1307));
        men_greyed = !enabled(page, kMen) && !enabled(page, kVoiceButtonBase + 0);
        women_untouched = enabled(page, kWomen) && enabled(page, kVoiceButtonBase + 2) && enabled(page, kHeroine);
        ASSERT_TRUE(platform::dialog_click(page, kHeroine));
        only_button_greyed = enabled(page, kHeroine) && !enabled(page, kVoiceButtonBase + 1);
    });
    EXPECT_EQ(unconfigured, Sjis("100 %"));
    EXPECT_TRUE(men_greyed);
    EXPECT_TRUE(women_untouched);
    EXPECT_TRUE(only_button_greyed);
    const auto& table = settings::VoiceCharacters();
    // The group switch sets bit 17 in the men's word in memory and must leave the women's word
    // alone.
    EXPECT_EQ(table[0].word & (1u << 17), 1u << 17);
    EXPECT_EQ(table[2].word & (1u << 17), 0u);
    DWORD male = 1, heroine = 0;
    EXPECT_TRUE(stored(u"voice", "male", &male));
    EXPECT_EQ(male, 0u);
    // The men's word had no value yet, so the switch wrote none for it.
    DWORD unused = 0;
    EXPECT_FALSE(stored(u"voice", "MENS", &unused));
    ASSERT_TRUE(stored(u"voice", "ORLETHE", &heroine));
    // Clicking the row's own box does write its word: volume 100 plus bit 16, which is 65636.
    EXPECT_EQ(heroine, 100u | (1u << 16));
}

TEST_F(VoicePageTest, PreviewPlaysTheRowsFileOnlyWhereItHasOne) {
    struct Case {
        int row;
        const char* last_heard;  // null: nothing heard
        bool plays;
    };
    // Row 0 stays silent until one of its lines has been heard. Row 1 needs none, as it falls back
    // to the volume page's sample.
    const Case cases[] = {{0, nullptr, false}, {1, nullptr, true}, {0, "La00101", true}};
    for (const Case& c : cases) {
        // Static, so that the lambda below can read it without a capture and still convert to a
        // plain function pointer. It is set anew for each case.
        static const char* heard;
        heard = c.last_heard;
        // Held in an optional so that it can be taken down as soon as the dialog has closed,
        // before the next case installs its own.
        std::optional<dunvel::scoped_hook> link_hook;
        link_hook.emplace(&set_voice_page_link, voice_page_link_t{[](int32_t, int32_t, bool) {}, [](const char*) {
                              return heard ? std::string(heard) : std::string();
                          }});
        // Both start false, so the check on the release also fails if the volume dialog never
        // opened.
        bool playing = false, released = false;
        actions_[kVoiceVolumeTemplate] = [&](HWND dialog) {
            // Dragging the slider must start the preview and letting go must end it, so the sound
            // is looked at between the two calls.
            ASSERT_TRUE(platform::dialog_track(dialog, 1244, 40));
            playing = VoicePreviewSound() != nullptr;
            ASSERT_TRUE(platform::dialog_slide(dialog, 1244, 40));
            released = VoicePreviewSound() == nullptr;
            (void)platform::dialog_click(dialog, IDCANCEL);
        };
        open([&](HWND page) { ASSERT_TRUE(platform::dialog_click(page, kVoiceButtonBase + c.row)); });
        link_hook.reset();
        EXPECT_EQ(playing, c.plays) << c.row << " " << (c.last_heard ? c.last_heard : "-");
        EXPECT_TRUE(released);
    }
}

TEST_F(VoicePageTest, VolumeDialogOkSetsTheWord) {
    actions_[kVoiceVolumeTemplate] = [](HWND dialog) {
        ASSERT_TRUE(platform::dialog_type(dialog, 1245, "35"));
        ASSERT_TRUE(platform::dialog_click(dialog, IDOK));
    };
    std::string shown;
    open([&](HWND page) {
        // The click comes back after the nested volume dialog has been closed, so the button
        // already shows the new volume on the next line.
        ASSERT_TRUE(platform::dialog_click(page, kVoiceButtonBase + 2));
        shown = text(page, kVoiceButtonBase + 2);
    });
    EXPECT_EQ(shown, Sjis("35 %"));
    DWORD word = 0;
    ASSERT_TRUE(stored(u"voice", "LADIES", &word));
    // The stored word is the bare volume, with neither switch bit set.
    EXPECT_EQ(word, 35u);
}

// Starts from a men's word of 50 with both switch bits set, a group switched off and VoiceSkip on,
// so that each has something to undo.
TEST_F(VoicePageTest, ResetRewritesExistingWordsWithFullVolume) {
    (void)SetRegistryDword(50 | (1u << 16) | (1u << 17), u"voice", "MENS");
    (void)SetRegistryDword(0, u"voice", "male");
    (void)SetRegistryDword(1, u"main", "VoiceSkip");
    // Brings the settings in memory into line with the registry values just written, before the
    // page reads them.
    settings::Settings().VoiceSkip = 1;
    settings::ReadVoiceSettings();
    // Answers yes to any message box, so the test does not wait for a person. TearDown removes the
    // answer.
    platform::testing::set_message_box_answer([](const char*, const char*, UINT) { return IDYES; });
    std::string buttons[3];
    bool switches_on = false;
    open([&](HWND page) {
        ASSERT_TRUE(platform::dialog_click(page, 1310));
        for (int i = 0; i < 3; ++i) buttons[i] = text(page, kVoiceButtonBase + i);
        switches_on = IsDlgButtonChecked(page, 1307) == BST_CHECKED && IsDlgButtonChecked(page, 1308) == BST_CHECKED;
    });
    for (const std::string& b : buttons) EXPECT_EQ(b, Sjis("100 %"));
    EXPECT_TRUE(switches_on);
    DWORD word = 0, unused = 0;
    ASSERT_TRUE(stored(u"voice", "MENS", &word));
    // An existing word is rewritten as plain 100, which also clears bits 16 and 17. LADIES had no
    // value and gets none, while the switches lose theirs altogether.
    EXPECT_EQ(word, 100u);
    EXPECT_FALSE(stored(u"voice", "LADIES", &unused));
    EXPECT_FALSE(stored(u"voice", "male", &unused));
    EXPECT_FALSE(stored(u"main", "VoiceSkip", &unused));
    EXPECT_EQ(settings::VoiceCharacters()[0].word, 100u);
}

}  // namespace config_voice_page_test
