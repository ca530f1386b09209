// The window disguise through the real program: at the story's first page
// the player's F1 hides the game behind the text-editor look-alike, a memo
// is typed, and F1 with "はい" brings the game back; "memo.txt" holds the
// memo, and the next F1 shows it again.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "app/config/config_dialog.h"
#include "app/window/disguise.h"
#include "engine/path.h"
#include "support/golden_image.h"
#include "platform/win32/win32_dialog_driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace disguise_demo_test {

using namespace playtest;
using namespace demo_steps;
using namespace dunvel::disguise;

class DemoDisguise : public demo_program_test {
protected:
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        demo_program_test::TearDown();
    }
};

std::vector<uint8_t> memo_bytes() {
    std::ifstream in(platform::native_path(MakePathW(0, u"memo.txt")), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string memo_shown() {
    auto* notepad = dynamic_cast<TDISGUISE_NOTEPAD*>(Active());
    char text[256] = {};
    if (notepad) (void)GetDlgItemTextA(notepad->dialog(), kMemoEdit, text, sizeof text);
    return text;
}

// F1's command (41027 of the accelerators) is sent at once: while the
// disguise holds the game, frames run only on input, so the whole visit
// happens within one step of the play.
bool toggle(HWND main) {
    (void)SendMessageA(main, WM_COMMAND, MAKEWPARAM(kToggleCommand, 1), 0);
    return Active() != nullptr;
}

play_t hide_and_come_back(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    static int questions = 0;
    questions = 0;
    platform::testing::set_dialog_driver([](HWND dialog, WORD id) {
        if (id != kQuestionTemplate) return;
        ++questions;
        EXPECT_TRUE(platform::dialog_click(dialog, 6));
    });
    HWND main = dunvel::startup::AppState().main_window;
    for (int round = 0; round < 2; ++round) {
        PLAY_ASSERT(toggle(main));
        PLAY_ASSERT(dynamic_cast<TDISGUISE_NOTEPAD_WINDOW*>(Active()) != nullptr);
        char caption[64] = {};
        (void)GetWindowTextA(main, caption, sizeof caption);
        EXPECT_EQ(std::string(caption), dunvel::config::Sjis("無題 - メモ帳"));
        auto* notepad = dynamic_cast<TDISGUISE_NOTEPAD*>(Active());
        if (round == 0) {
            EXPECT_EQ(memo_shown(), "");
            EXPECT_TRUE(platform::dialog_type(notepad->dialog(), kMemoEdit, "memo"));
            // The page is one of the windows drawn beside the game's own while
            // a display exists, and it covers the game window's client area.
            const HWND page = notepad->dialog();
            EXPECT_EQ(platform::modeless_dialog_windows(), std::vector<HWND>{page});
            RECT shown{}, client{};
            (void)GetWindowRect(page, &shown);
            (void)GetClientRect(main, &client);
            POINT origin{0, 0};
            (void)ClientToScreen(main, &origin);
            EXPECT_EQ(shown.left, origin.x);
            EXPECT_EQ(shown.top, origin.y);
            EXPECT_EQ(shown.right - shown.left, client.right);
            EXPECT_EQ(shown.bottom - shown.top, client.bottom);
            dunvel::testing_support::expect_like_golden(platform::testing::render_dialog_window(page),
                                                        "memo_page_in_demo.png");
        } else {
            EXPECT_EQ(memo_shown(), "memo");
        }
        PLAY_ASSERT(!toggle(main));
        EXPECT_TRUE(platform::modeless_dialog_windows().empty()) << "the page's window went with it";
        EXPECT_EQ(RunState().blocking, 0);
        EXPECT_EQ(memo_bytes(), (std::vector<uint8_t>{0xFF, 0xFE, 'm', 0, 'e', 0, 'm', 0, 'o', 0}));
        co_await d.frame();
    }
    EXPECT_EQ(questions, 2);
    platform::testing::set_dialog_driver(nullptr);
    for (int i = 0; i < 60; ++i) co_await d.frame();
}

// A memo saved elsewhere as UTF-32 with its signature and bare LF line ends
// shows as its text with CR LF.
play_t shows_a_utf32_memo(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    {
        std::ofstream out(platform::native_path(MakePathW(0, u"memo.txt")), std::ios::binary);
        const char bytes[] = {'\xFF', '\xFE', 0, 0, 'h', 0, 0, 0, 'i', 0, 0, 0, '\n', 0, 0, 0, 'y', 0, 0, 0, 'o', 0, 0, 0};
        out.write(bytes, sizeof bytes);
    }
    platform::testing::set_dialog_driver([](HWND dialog, WORD id) {
        if (id == kQuestionTemplate) {
            EXPECT_TRUE(platform::dialog_click(dialog, 6));
        }
    });
    HWND main = dunvel::startup::AppState().main_window;
    PLAY_ASSERT(toggle(main));
    EXPECT_EQ(memo_shown(), "hi\r\nyo");
    PLAY_ASSERT(!toggle(main));
    platform::testing::set_dialog_driver(nullptr);
    co_await d.frame();
}

class DemoDisguiseMemo : public DemoDisguise {};

TEST_F(DemoDisguiseMemo, AMemoInAnyEncodingIsShown) {
    driver_t driver(&shows_a_utf32_memo);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
}

TEST_F(DemoDisguise, F1HidesTheGameBehindTheMemoAndBringsItBack) {
    driver_t driver(&hide_and_come_back);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
}

}  // namespace disguise_demo_test
