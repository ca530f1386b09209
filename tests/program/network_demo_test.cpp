// The network features in the running demo against a game server of the
// test's own on loopback: the login test logs the player in and the about
// box names them; Ctrl+F12 saves a screenshot and posts it through the
// upload dialog, played as a user would; an update offered while the game
// runs is asked, shown and cancelled in the demo's language.
#include "demo_program.h"
#include "play_driver.h"

#include "app/config/config_dialog.h"
#include "app/net/game_server.h"
#include "app/net/login.h"
#include "app/net/update.h"
#include "app/settings.h"
#include "app/window/shell_dialogs.h"
#include "app/net/upload_dialog.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/wininet.h"
#include "script/host/system_flags.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace network_demo_test {

using namespace playtest;
using dunvel::config::Sjis;

constexpr int kLeftControl = 0xE0, kF12 = 0x45;  // keyboard usage codes

std::string g_about;
bool g_upload_shown = false;

int answer_yes(const char*, const char*, UINT) { return IDYES; }

play_t log_in_and_post(driver_t& d) {
    for (int i = 0; i < 60; ++i) co_await d.frame();
    // The player keeps the game online with an account, and the story allows posting.
    dunvel::settings::Settings().ConnectNetwork = 1;
    dunvel::game_server::SetStoredAccount(dunvel::login::PackAccount("ann", "pw"));
    EXPECT_TRUE(dunvel::login::StartLoginTest(nullptr));
    EXPECT_TRUE(dunvel::login::WaitForLoginTest(std::chrono::seconds(20)));
    EXPECT_EQ(1, dunvel::login::LoggedIn());
    g_about = dunvel::shell_dialogs::AboutText();

    StoreSystemFlagWord(SSUploadEnable, 1);
    d.press(kLeftControl);
    d.tap(kF12);
    co_await d.frame();
    d.release(kLeftControl);
    co_await d.frame();
    co_await d.frame();
}

class DemoNetwork : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        // The demo's own files, and the game server's address beside them.
        namespace fs = std::filesystem;
        const fs::path program = root_.path() / "program";
        fs::create_directories(program);
        for (const auto& e : fs::directory_iterator(fs::path(DV_BINARY_DIR) / "demo"))
            fs::create_symlink(e.path(), program / e.path().filename());
        std::ofstream(program / "update.txt") << "server=" << server.url("/base/") << "\nedition=demo\n";
        platform::set_program_folder(testsupport::windows_text(program));
        platform::testing::set_network_state(platform::testing::network_state::online);
        platform::testing::set_message_box_answer(&answer_yes);
        (void)platform::testing::take_message_boxes();
        for (const std::string folder : {"/base/", "/base/trelvash_27/../"}) {
            server.on(folder + "login.html", {200, "100 Welcome\nnickname=Ann\n"});
            server.on(folder + "ss_regulation.php", {200, "*Be kind."});
            server.on(folder + "ss_upload.php", {200, "100 Posted\n"});
        }
        platform::testing::set_dialog_driver([](HWND d, WORD id) {
            if (id != dunvel::upload::kUploadTemplate) return;
            g_upload_shown = true;
            EXPECT_TRUE(platform::dialog_type(d, dunvel::upload::kTitle, "First floor"));
            EXPECT_TRUE(platform::dialog_click(d, IDOK));
        });
    }
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::set_network_state(platform::testing::network_state::system);
        dunvel::login::ClearLoginParameters();
        dunvel::login::ClearLoggedIn();
        demo_program_test::TearDown();
    }
    testsupport::loopback_http server;
};

TEST_F(DemoNetwork, LoginNamesThePlayerAndCtrlF12PostsTheScreenshot) {
    g_about.clear();
    g_upload_shown = false;
    driver_t driver(&log_in_and_post);
    run(driver, 60 * 30);
    EXPECT_TRUE(driver.finished());
    EXPECT_NE(std::string::npos, g_about.find("'Ann' でログインしています。")) << g_about;
    EXPECT_TRUE(g_upload_shown);

    std::string posted;
    for (const auto& r : server.requests())
        if (r.method == "POST") posted = r.body;
    EXPECT_NE(std::string::npos, posted.find("name=\"comment\"\r\n\r\nFirst floor\r\n"));
    EXPECT_NE(std::string::npos, posted.find("name=\"ss\"; filename="));
    EXPECT_NE(std::string::npos, posted.find("\x89PNG"));
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ("Posted", boxes.back().text);
    // The English game's word for a notice, not the launcher's news tab.
    EXPECT_EQ("Notice", boxes.back().caption);
}

// What the update showed: the boxes' captions and texts, the progress
// dialog's title and texts (code page 932).
std::vector<std::string> g_update_words;
bool g_progress_shown = false;

play_t offer_updates(driver_t& d) {
    for (int i = 0; i < 60; ++i) co_await d.frame();
    dunvel::settings::Settings().ConnectNetwork = 1;
    // Two checks, each asked while the game runs: the first update is
    // cancelled while its second file stalls, the second's file is missing.
    for (int round = 0; round < 2; ++round) {
        dunvel::update::StartUpdateCheck();
        // The answer comes on the network's time, the frames on the virtual clock's.
        for (int i = 0; i < 2000 && dunvel::update::UpdateCheckPending(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            co_await d.frame();
        }
        EXPECT_FALSE(dunvel::update::UpdateCheckPending()) << round;
    }
}

class DemoUpdate : public DemoNetwork {
protected:
    void SetUp() override {
        DemoNetwork::SetUp();
        g_update_words.clear();
        g_progress_shown = false;
        std::ofstream(root_.path() / "program" / "update.txt") << "endpoint=" << server.url("/check") << "\nedition=demo\n";
        server.on("/a.bin", {200, "first"});
        testsupport::loopback_http::answer stalled{200, ""};
        stalled.silent = true;
        stalled.headers = "Content-Length: 100\r\n";
        server.on("/b.bin", stalled);
        server.on("/check", {200, "101\nname=Demo\nmajor=1\nfile=" + server.url("/a.bin") + "\nfile=" + server.url("/b.bin")});
        // The player watches the progress until it shows, then cancels.
        platform::testing::set_dialog_driver([this](HWND d, WORD id) {
            if (id != dunvel::update::kProgressTemplate) return;
            g_progress_shown = true;
            char text[512] = {};
            (void)GetWindowTextA(d, text, sizeof text);
            g_update_words.emplace_back(text);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool cancelled = false;
            while (!platform::testing::dialog_ended(d) && std::chrono::steady_clock::now() < until) {
                platform::dialog_pump();
                (void)GetDlgItemTextA(d, dunvel::update::kProgressText, text, sizeof text);
                if (!cancelled && text[0]) {
                    g_update_words.emplace_back(text);
                    (void)SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
                    cancelled = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // The next check's file is missing.
            server.on("/check", {200, "101\nname=Demo\nmajor=1\nfile=" + server.url("/gone.bin")});
        });
    }
};

TEST_F(DemoUpdate, TheUpdateSpeaksTheDemosLanguage) {
    driver_t driver(&offer_updates);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_progress_shown);
    for (const auto& box : platform::testing::take_message_boxes()) {
        g_update_words.push_back(box.caption);
        g_update_words.push_back(box.text);
    }
    const std::vector<std::string> expected = {
        "Downloading Demo ver.1.00 ...",
        "Confirm",
        "Demo ver.1.00 ",
        "Stop the update?",
        "The update check can be turned off in the settings.",
        "Notice",
        "Error",
        server.url("/gone.bin") + " could not be downloaded (HTTP 404).\nThe update stops.",
    };
    for (const std::string& word : expected)
        EXPECT_NE(g_update_words.end(), std::find(g_update_words.begin(), g_update_words.end(), word)) << word;
    EXPECT_TRUE(std::any_of(g_update_words.begin(), g_update_words.end(), [](const std::string& word) {
        return word.starts_with("Downloading a.bin (") && word.ends_with("% done.");
    }));
    // Nothing the update showed is in Japanese: every byte is plain text.
    for (const std::string& word : g_update_words)
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << word;
}

}  // namespace network_demo_test
