// The network features in the running demo against a game server of the
// test's own on loopback: the login test logs the player in and the about
// box names them; Ctrl+F12 saves a screenshot and posts it through the
// upload dialog, played as a user would.
#include "demo_program.h"
#include "play_driver.h"

#include "app/config/config_dialog.h"
#include "app/net/game_server.h"
#include "app/net/login.h"
#include "app/settings.h"
#include "app/window/shell_dialogs.h"
#include "app/net/upload_dialog.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/wininet.h"
#include "script/host/system_flags.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace network_demo_test
