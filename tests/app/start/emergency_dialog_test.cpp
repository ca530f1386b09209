// The dialog after an unclean exit, driven as a user would: the start and
// give-up buttons and what they leave in `SafetyQuit`, the shipped text, and
// the help-desk mail's clipboard report.
#include "app/start/emergency_dialog.h"

#include "app/config/config_dialog.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace emergency_dialog_test {

using namespace dunvel::emergency;

// Writes each 16-bit unit low byte first, so U+524D becomes 4D 52. It adds no byte order mark;
// callers that write files put FF FE in front themselves.
std::string utf16le(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

class Emergency : public ::testing::Test {
protected:
    // The registry is redirected before SafetyQuit is written, so the 1 that stands for an unclean
    // exit lands in the temporary folder. The hook records what would be opened instead of
    // starting a program.
    void SetUp() override {
        platform::testing::set_registry_folder(registry_.path().string());
        (void)SetRegistryDword(1, u"main", "SafetyQuit");
        SetLogFilePath(u"");
        platform::testing::set_shell_open_hook([this](const std::string& target) { opened.push_back(target); });
    }
    // The driver and the hook capture the fixture, so both are removed before it is destroyed.
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_shell_open_hook(nullptr);
        SetLogFilePath(u"");
        platform::testing::set_registry_folder("");
    }
    static DWORD safety_quit() {
        // 99 is neither of the values the tests expect, so a value that could not be read shows up
        // as a failure.
        DWORD v = 99;
        (void)GetRegistryValue(HKEY_CURRENT_USER, u"main", "SafetyQuit", &v, 4);
        return v;
    }
    // Opens the dialog, keeps its explanation in `shown`, presses one button and returns the
    // dialog's result: 1 for start, 2 for giving up. The manual button must leave the dialog open,
    // so the driver returns without ending it and the result is that of the close box.
    int run(int button) {
        platform::testing::set_dialog_driver([this, button](HWND dialog, WORD id) {
            EXPECT_EQ(id, kTemplate);
            char text[1024] = {};
            (void)GetDlgItemTextA(dialog, kExplanation, text, sizeof text);
            shown = text;
            if (button == kManualButton) {
                EXPECT_TRUE(platform::dialog_click(dialog, kManualButton));
                EXPECT_FALSE(platform::testing::dialog_ended(dialog));
                return;  // then the close box
            }
            EXPECT_TRUE(platform::dialog_click(dialog, button));
        });
        return ShowEmergencyDialog();
    }

    testsupport::temp_folder registry_;
    testsupport::data_folder content;
    std::vector<std::string> opened;
    std::string shown;
};

TEST_F(Emergency, StartWritesSafetyQuitZeroAtOnceAndGivingUpKeepsIt) {
    content.folder().write("doc/emergency.txt", "\xFF\xFE" + utf16le(u"前回は正常に終了しませんでした。"));
    content.folder().write("doc/manual.pdf", "%PDF");
    // Giving up returns 2 and leaves the stored 1 alone. The registry is read straight after the
    // dialog returns, with no other save in between, so the later 0 must come from the start
    // button's own handling.
    EXPECT_EQ(run(IDCANCEL), 2);
    EXPECT_EQ(safety_quit(), 1u);
    EXPECT_NE(shown.find(dunvel::config::Sjis("前回は正常に終了しませんでした。")), std::string::npos);
    EXPECT_EQ(run(kManualButton), 2);  // the manual opens; the close box gives up
    // The list runs on across calls to run(), so a size of one also shows that the cancelled
    // dialog before it opened nothing.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("doc/manual.pdf"), std::string::npos) << opened[0];
    EXPECT_EQ(safety_quit(), 1u);
    EXPECT_EQ(run(IDOK), 1);
    EXPECT_EQ(safety_quit(), 0u);
}

TEST_F(Emergency, AMissingExplanationLeavesTheTextEmptyAndTheLogQuiet) {
    (void)content.take_log();
    // Without the document the dialog still appears and can still be started from.
    EXPECT_EQ(run(IDOK), 1);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(content.take_log().find("emergency.txt"), std::string::npos) << "a document the content does without";
}

TEST_F(Emergency, TheMailReportIsTheLogThenTheSupportTextAsOneString) {
    const std::string log_path = platform::native_path(SetLogFile());
    // The test writes the log file itself, so the folder has to exist before the first case.
    std::filesystem::create_directories(std::filesystem::path(log_path).parent_path());
    struct Case {
        bool log, support;
        std::u16string clipboard;
    };
    // Each text keeps its own byte order mark, seen here as U+FEFF, so with both present a second
    // mark stands in the middle. With neither, the clipboard holds an empty string.
    const Case cases[] = {
        {true, true, u"\uFEFFlog line\r\n\uFEFFサポート"},
        {false, true, u"\uFEFFサポート"},
        {true, false, u"\uFEFFlog line\r\n"},
        {false, false, u""},
    };
    for (const Case& c : cases) {
        // Removes what the previous case wrote; std::filesystem::remove does not fail on a missing
        // file. That way each row sees exactly the files it names.
        std::filesystem::remove(log_path);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the mail is prepared.
        if (c.log) std::ofstream(log_path, std::ios::binary) << "\xFF\xFE" + utf16le(u"log line\r\n");
        std::filesystem::remove(content.folder().path() / "doc" / "support.txt");
        if (c.support) content.folder().write("doc/support.txt", "\xFF\xFE" + utf16le(u"サポート"));
        opened.clear();
        SendHelpDeskMail(nullptr);
        EXPECT_EQ(platform::clipboard_text(), c.clipboard) << c.log << c.support;
        ASSERT_EQ(opened.size(), 1u);
        // The report is not part of the address. The body holds a line break and an instruction to
        // press Ctrl+V, which pastes the report from the clipboard.
        EXPECT_EQ(opened[0].rfind("mailto:support@trelvash.example?subject=", 0), 0u) << opened[0];
        EXPECT_NE(opened[0].find(":サポート依頼&body=%0D%0ACtrlキーを押しながら、Vを押してください。"), std::string::npos)
            << opened[0];
    }
}

// The mail button on a desktop where the opener takes no mail address (no
// mail program) or is missing: nothing would show that the button did
// anything, so a box tells where the report is and where to send it. An
// opener that takes the address shows no box.
TEST_F(Emergency, AMailNoProgramTakesIsToldInABox) {
    // Without the hook the opener is looked up on PATH, which the loop replaces with a folder of
    // its own.
    platform::testing::set_shell_open_hook(nullptr);
    const char* path = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may not stay valid once setenv changes
    // the variable.
    const std::string saved_path = path ? path : "";
    testsupport::temp_folder bin;
    struct Case {
        const char* opener;  // the opener's script, or null for none on the path
        bool told;
    };
    // A non-zero exit status counts as a refusal and is told in the same way as a missing opener.
    const Case cases[] = {
        {"#!/bin/sh\nexit 0\n", false},
        {"#!/bin/sh\nexit 3\n", true},
        {nullptr, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(bin.path() / "xdg-open");
        if (c.opener) {
            bin.write("xdg-open", c.opener);
            // The script needs its execute bit to be run. Its first line names the shell by full
            // path, so it works although PATH holds just this folder.
            std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", bin.path().c_str(), 1);
        (void)platform::testing::take_message_boxes();
        SendHelpDeskMail(nullptr);
        const auto boxes = platform::testing::take_message_boxes();
        ::setenv("PATH", saved_path.c_str(), 1);
        // PATH is already restored at this point, because the ASSERT below can leave the test
        // early.
        const std::string which = c.opener ? c.opener : "(no opener)";
        if (!c.told) {
            EXPECT_TRUE(boxes.empty()) << which;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << which;
        EXPECT_NE(boxes[0].text.find(dunvel::config::Sjis("メールソフトを開けませんでした。")), std::string::npos)
            << which;
        // The box must name the address, since no mail window has shown it.
        EXPECT_NE(boxes[0].text.find(kHelpDeskAddress), std::string::npos) << which << ": " << boxes[0].text;
    }
}

}  // namespace emergency_dialog_test
