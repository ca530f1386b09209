/*
 * Checks the system information page of the configuration dialog, the about box and the notice
 * shown when a window mode switch fails. Formatter tests call the text functions directly. The
 * others go through a fixture whose dialog driver runs inside the call that opens a dialog: a test
 * stores a callback first, then opens the dialog, and the callback clicks controls and copies what
 * it sees into locals. Most expectations on those locals come after the call has returned.
 * Registry, log path and sound driver list are process-wide, so they are redirected or saved first
 * and put back afterwards.
 */
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "app/settings.h"
#include "app/window/shell_dialogs.h"
#include "app/shell_state.h"

#include "device/dsound_device.h"
#include "engine/log.h"
#include "engine/system.h"
#include "engine/system_report.h"
#include "platform/gdi.h"
#include "platform/testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace config_system_page_test {

using namespace dunvel;
using namespace dunvel::config;

TEST(SystemPageTexts, ClockAndDriverVersion) {
    struct Case {
        uint32_t clock;
        const char* text;
    };
    // The clock counts hundredths of a megahertz, so 250 reads 2.50MHz. 99999 is the last value
    // shown in MHz; from 100000 the text changes to GHz, and 360000 becomes 3.60GHz.
    const Case cases[] = {{99999, "999.99MHz"}, {360000, "3.60GHz"}, {100000, "1.00GHz"}, {0, "0.00MHz"}, {250, "2.50MHz"}};
    for (const Case& c : cases) EXPECT_EQ(FormatProcessorClock(c.clock), c.text) << c.clock;
    EXPECT_EQ(FormatDriverVersion(0), "0.00.00.0000");
    // The version packs four 16-bit parts, highest first. The minimum widths are 1, 2, 2 and 4
    // digits, so the part 0 prints as 00 while 4601 fills its field.
    EXPECT_EQ(FormatDriverVersion((uint64_t{31} << 48) | (uint64_t{0} << 32) | (uint64_t{15} << 16) | 4601), "31.00.15.4601");
}

// The sound card's version: a driver's version where it has one, its name
// where it has none (every Linux sound server and driver), zeros for neither.
TEST(SystemPageTexts, SoundDriverVersionInLinuxTerms) {
    struct Case {
        SoundDriverInfo driver;
        const char* text;
    };
    // The two numbers are the high and low halves of the version. 6 and 1 in the high half give
    // 6.01, and 7600 is not cut to two digits because the widths are minimums. The third row also
    // shows that a version wins over the file name.
    const Case cases[] = {
        {{"Built-in Audio Analog Stereo", "pulseaudio", 0, 0}, "pulseaudio"},
        {{"HDA Intel PCH", "alsa", 0, 0}, "alsa"},
        {{"Speakers", "hdaudio.sys", (6u << 16) | 1u, (7600u << 16) | 16385u}, "6.01.7600.16385"},
        {{"Speakers", "", 0, 0}, "0.00.00.0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(SoundDriverVersionText(c.driver), c.text) << c.driver.file;
}

// Gives each test its own registry folder and log file, and routes every opened dialog to play_ or
// look_.
class SystemPageTest : public ::testing::Test {
protected:
    // The log is complete on disk before its path is handed over, and the driver goes in last,
    // when all that a dialog could read is in place.
    void SetUp() override {
        platform::testing::set_registry_folder(folder_.path().string());
        settings::ResetSettings();
        ResetShellState();
        // Kept so that TearDown can point the process-wide log back to where it was.
        previous_log_ = GetLogFilePath();
        log_path_ = folder_.path() / "log.txt";
        // A log of our own: its byte-order mark, then UTF-16 text.
        const std::u16string text = u"\uFEFF[Information]\r\nCPU: テスト\r\n";
        // Binary mode stops the stream from translating line ends, which would break up the
        // two-byte units.
        std::ofstream out(log_path_, std::ios::binary);
        // Low byte first, so the mark U+FEFF lands in the file as FF FE, the little-endian order
        // that the test reads back below.
        for (char16_t c : text) {
            out.put(static_cast<char>(c & 0xFF));
            out.put(static_cast<char>(c >> 8));
        }
        // Closing flushes the text, so whoever opens the path next finds all of it.
        out.close();
        std::u16string wide;
        // Widening char by char relies on the temporary folder's path being plain ASCII.
        for (char c : log_path_.string()) wide.push_back(static_cast<char16_t>(c));
        SetLogFilePath(wide);
        // The frame's callback gets the page inside the frame, not the frame itself, and the frame
        // is then closed with OK so that ShowConfigDialog can return. Any other dialog goes to
        // look_ as it is.
        platform::testing::set_dialog_driver([this](HWND dialog, WORD id) {
            if (id == kFrameTemplate) {
                if (play_) play_(CurrentConfigPage());
                (void)platform::dialog_click(dialog, IDOK);
            } else if (look_) {
                look_(dialog);
            }
        });
    }
    // The driver captures this fixture, so it is removed before the fixture goes away. Settings
    // are reset after the registry folder is cleared, leaving no test values for the next test.
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        SetLogFilePath(previous_log_);
        platform::testing::set_registry_folder("");
        settings::ResetSettings();
        ResetShellState();
    }
    // The zeroed buffer makes a missing control read as an empty string. Longer text is cut to 511
    // bytes, so of a long log only the start comes back.
    static std::string text(HWND window, int id) {
        char buffer[512] = {};
        (void)GetDlgItemTextA(window, id, buffer, sizeof buffer);
        return buffer;
    }

    testsupport::temp_folder folder_;
    std::filesystem::path log_path_;
    std::u16string previous_log_;
    // Both may stay empty, and the driver then skips them. Tests store lambdas that refer to their
    // own locals, so these are only good while the test body runs.
    std::function<void(HWND)> play_, look_;
};

// Follows the page from summary to log view and on to the clipboard. The visibility flags are
// taken around the click on 1228, since the order of the states is what matters.
TEST_F(SystemPageTest, SummaryDetailViewAndCopy) {
    std::string clock, memory, detail, sound_version;
    bool detail_hidden_first = false, detail_shown = false, summary_hidden = false;
    COLORREF background = 0;
    play_ = [&](HWND page) {
        clock = text(page, 1218);
        memory = text(page, 1219);
        detail = text(page, 1230);
        sound_version = text(page, 1227);
        detail_hidden_first = !IsWindowVisible(GetDlgItem(page, 1230));
        ASSERT_TRUE(platform::dialog_click(page, 1228));
        detail_shown = IsWindowVisible(GetDlgItem(page, 1230)) && IsWindowEnabled(GetDlgItem(page, 1230));
        // Two summary controls stand for the rest: 1356, the drive list, and 1217 must both give
        // way to the log text.
        summary_hidden = !IsWindowVisible(GetDlgItem(page, 1217)) && !IsWindowVisible(GetDlgItem(page, 1356));
        HDC dc = GetDC(GetDlgItem(page, 1230));
        // The colour message is sent by hand, as a static control would when painting. The page
        // answers with the background brush and sets the text colour on the device context, so
        // both are read before the context is released.
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageA(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(GetDlgItem(page, 1230))));
        EXPECT_TRUE(platform::brush_colour(brush, &background));
        EXPECT_EQ(platform::colours_of(dc).text, RGB(200, 200, 200));
        (void)ReleaseDC(GetDlgItem(page, 1230), dc);
        ASSERT_TRUE(platform::dialog_click(page, 1229));
    };
    // No sound device: the version of none.
    std::vector<SoundDriverInfo>& drivers = SoundDriverList();
    // A copy, because the list is shared by the process. It is put back straight after the dialog
    // closes, ahead of any expectation.
    const std::vector<SoundDriverInfo> saved = drivers;
    drivers.clear();
    ShowConfigDialog(kCommandSystem);
    drivers = saved;
    const SystemReport& report = GetSystemReport();
    EXPECT_EQ(clock, FormatProcessorClock(report.frequency));
    EXPECT_EQ(memory, FormatByteSize(report.memory.ullTotalPhys));
    // The log goes on growing while the page is open; its start is ours.
    EXPECT_EQ(detail.rfind(Sjis("[Information]\r\nCPU: テスト\r\n"), 0), 0u) << detail;
    EXPECT_EQ(sound_version, "0.00.00.0000");
    EXPECT_TRUE(detail_hidden_first);
    EXPECT_TRUE(detail_shown);
    EXPECT_TRUE(summary_hidden);
    EXPECT_EQ(background, RGB(30, 30, 30));
    const std::u16string pasted = platform::clipboard_text();
    // Searching backwards from position 0 can only match at the start, so this means "begins
    // with". The clipboard text keeps the byte-order mark, which the log control leaves out.
    EXPECT_EQ(pasted.rfind(u"\uFEFF[Information]\r\nCPU: テスト\r\n", 0), 0u);
    // The whole log as it was at the copy: what the file holds now begins with it.
    std::ifstream in(log_path_, std::ios::binary);
    std::u16string file;
    // Reads two bytes per unit and tests the stream after the second, so a lone byte at the end is
    // dropped rather than turned into a character.
    for (int lo = in.get(), hi = in.get(); in; lo = in.get(), hi = in.get())
        file.push_back(static_cast<char16_t>((lo & 0xFF) | ((hi & 0xFF) << 8)));
    EXPECT_EQ(file.substr(0, pasted.size()), pasted);
}

// This machine in Linux terms: its one drive is the root file system, named
// "/" (no drive letter), with that file system's type, free space and size;
// the sound card shows the driver the sound goes through, not a version of
// zeros.
TEST_F(SystemPageTest, DrivesAndSoundInLinuxTerms) {
    std::vector<std::string> drives;
    std::string name, total, sound, sound_version;
    play_ = [&](HWND page) {
        drives = platform::dialog_control_items(GetDlgItem(page, 1356));
        name = text(page, 1221);
        total = text(page, 1223);
        sound = text(page, 1226);
        sound_version = text(page, 1227);
    };
    std::vector<SoundDriverInfo>& list = SoundDriverList();
    const std::vector<SoundDriverInfo> saved = list;
    // With both version halves zero the page has to fall back to the driver's file name.
    list = {{"Built-in Audio Analog Stereo", "pulseaudio", 0, 0}};
    ShowConfigDialog(kCommandSystem);
    list = saved;
    // The list pads the drive name with a space on each side.
    EXPECT_EQ(drives, std::vector<std::string>{" / "});
    EXPECT_FALSE(name.empty()) << "the root file system's type";
    // A colon would mean that a drive letter had ended up where the file system's type belongs.
    EXPECT_EQ(name.find(':'), std::string::npos) << name;
    EXPECT_FALSE(total.empty());
    EXPECT_EQ(sound, "Built-in Audio Analog Stereo");
    EXPECT_EQ(sound_version, "pulseaudio");
}

TEST_F(SystemPageTest, AboutBoxWithAndWithoutALogin) {
    std::string without, with;
    look_ = [&](HWND dialog) { without = text(dialog, 1200); };
    shell_dialogs::ShowAboutBox();
    // Answers only for "nickname" and reports every other parameter as absent. The earlier lookup
    // is kept and set again once the second box has closed.
    const shell_dialogs::login_param_fn previous = shell_dialogs::set_login_param_lookup([](const char* name, std::string* v) {
        if (std::string(name) != "nickname") return false;
        *v = "kaede";
        return true;
    });
    look_ = [&](HWND dialog) { with = text(dialog, 1200); };
    shell_dialogs::ShowAboutBox();
    (void)shell_dialogs::set_login_param_lookup(previous);
    const std::string lines = Sjis(shell_dialogs::AboutText().c_str());
    // The inner search finds the first line break and the outer one starts just past it, so the
    // text without a login has no second break.
    EXPECT_EQ(without.find("\r\n", without.find("\r\n") + 2), std::string::npos) << without;
    EXPECT_NE(without.find(" Ver."), std::string::npos);
    // A login adds one line at the end and leaves the rest of the text unchanged.
    EXPECT_EQ(with, without + Sjis("\r\n　'kaede' でログインしています。"));
    // Revision 0 has no letter; counting starts with 1 as "a".
    EXPECT_EQ(shell_dialogs::RevisionLetter(0), "");
    EXPECT_EQ(shell_dialogs::RevisionLetter(1), "a");
    EXPECT_EQ(shell_dialogs::RevisionLetter(2), "b");
    (void)lines;
}

TEST_F(SystemPageTest, ModeSwitchFailureShowsItsCaseAndAnswersTheButton) {
    struct Case {
        LPARAM window_mode;
        int button;
        bool window_text, full_text, advice;
    };
    // Mode 1 shows only the window text, mode 0 the full screen text together with the advice. Two
    // different buttons for mode 0 show that the answer is passed through rather than fixed.
    const Case cases[] = {{1, 1, true, false, false}, {0, 7, false, true, true}, {0, 2, false, true, true}};
    for (const Case& c : cases) {
        bool window_text = false, full_text = false, advice = false;
        look_ = [&](HWND dialog) {
            // Asks whether the control exists at all, not whether it is visible, so a text that
            // does not apply must be absent from the dialog.
            window_text = IsWindow(GetDlgItem(dialog, 1311)) != FALSE;
            full_text = IsWindow(GetDlgItem(dialog, 1272)) != FALSE;
            advice = IsWindow(GetDlgItem(dialog, 1312)) != FALSE;
            if (full_text) {
                EXPECT_EQ(text(dialog, 1272), Sjis("フルスクリーンモードへの切り替えに失敗しました。"));
            }
            if (window_text) {
                EXPECT_EQ(text(dialog, 1311), Sjis("ウィンドウモードへの切り替えに失敗しました。"));
            }
            (void)SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(c.button), 0);
        };
        // The call returns the identifier that the callback sent as WM_COMMAND.
        EXPECT_EQ(shell_dialogs::ShowModeSwitchFailed(c.window_mode), c.button);
        EXPECT_EQ(window_text, c.window_text);
        EXPECT_EQ(full_text, c.full_text);
        EXPECT_EQ(advice, c.advice);
    }
}

}  // namespace config_system_page_test
