// The window disguises over a plain main window: the kinds and their
// fallbacks, what a disguise silences and restores, the questions, the tray
// icon and the memo of the look-alike on disk.
#include "app/window/disguise.h"

#include "app/config/config_dialog.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "device/dsound_device.h"
#include "device/music.h"
#include "engine/path.h"
#include "engine/text_file.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace disguise_test {

using namespace dunvel::disguise;
using dunvel::config::Sjis;

// Does the part of a main window procedure that a disguise needs: the toggle command starts or
// ends one, and tray messages and typed characters go to the active disguise first. A 0 from
// OnMessage means the message is used up; otherwise it falls through to DefWindowProcA. LOWORD is
// needed because an accelerator sets the high word of wparam.
LRESULT test_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND && LOWORD(wparam) == kToggleCommand) {
        (void)CreateDisguise();
        return 0;
    }
    if ((message == kTrayMessage || message == WM_CHAR) && Active() &&
        Active()->OnMessage(window, message, wparam, lparam) == 0)
        return 0;
    return DefWindowProcA(window, message, wparam, lparam);
}

std::string native(const char16_t* path) { return platform::native_path(path); }

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds the expected memo file: the byte order mark FF FE, then each code unit with its low byte
// first, so u"a" becomes FF FE 61 00.
std::vector<uint8_t> utf16le_file(std::u16string_view text) {
    std::vector<uint8_t> out{0xFF, 0xFE};
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

std::string window_title(HWND window) {
    char text[256] = {};
    (void)GetWindowTextA(window, text, sizeof text);
    return text;
}

// The save layer above reads the memo in the program; here the engine's
// text reader stands in for it.
std::u16string read_memo_file(const char16_t* path) { return ReadTextFileW(path); }

// Gives each test a real, visible main window in windowed mode and answers questions through a
// dialog driver. CreateDisguise() is a toggle: with nothing active it starts the kind named in the
// settings, otherwise it ends the active disguise unless a question is answered No. That is why
// the tests call it in pairs.
class Disguise : public ::testing::Test {
protected:
    void SetUp() override {
        dunvel::settings::ResetSettings();
        saved_reader_ = set_memo_reader(&read_memo_file);
        platform::testing::capture_debug_output(true);
        // Registering the same class name twice fails, and the class outlives a single test, so it
        // is registered once per process.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &test_window_proc;
            wc.lpszClassName = "DisguiseTestWindow";
            ASSERT_TRUE(RegisterClassExA(&wc));
            registered = true;
        }
        window = CreateWindowExA(0, "DisguiseTestWindow", "game", 0, 0, 0, 640, 360, nullptr, nullptr, nullptr, nullptr);
        (void)ShowWindow(window, SW_SHOW);
        dunvel::startup::AppState().main_window = window;
        RunState().windowed = 1;
        // Notes the id of each dialog it is called for but clicks only in the question, so other
        // dialogs stay open for the test to use.
        platform::testing::set_dialog_driver([this](HWND dialog, WORD id) {
            questions.push_back(id);
            if (id == kQuestionTemplate) (void)platform::dialog_click(dialog, answer);
        });
        (void)platform::testing::take_debug_output();
    }
    void TearDown() override {
        // The disguise ends first, while the window, the memo reader and the dialog driver are
        // still in place. It has to put back the window's caption and icon, so the window must be
        // destroyed after it.
        ResetDisguises();
        (void)set_memo_reader(saved_reader_);
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_popup_menu_pick(nullptr);
        platform::testing::set_tray_watcher(false);
        dunvel::startup::AppState().main_window = nullptr;
        RunState().windowed = 0;
        (void)DestroyWindow(window);
        platform::testing::capture_debug_output(false);
        dunvel::settings::ResetSettings();
    }
    // Taking the output also empties it, so each call returns only what was written since the last
    // one. Characters beyond ASCII become '?'.
    static std::string log() {
        const std::u16string wide = platform::testing::take_debug_output();
        std::string out;
        for (char16_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Null unless the active disguise is the notepad; a dynamic_cast of a null pointer is null
    // too, which covers having no disguise at all.
    HWND page() const {
        auto* notepad = dynamic_cast<TDISGUISE_NOTEPAD*>(Active());
        return notepad ? notepad->dialog() : nullptr;
    }
    std::string memo_shown() const {
        char text[4096] = {};
        (void)GetDlgItemTextA(page(), kMemoEdit, text, sizeof text);
        return text;
    }

    testsupport::data_folder content;
    HWND window = nullptr;
    // The button the driver clicks: 6 is Yes (IDYES), 7 is No (IDNO). With Yes as the default, a
    // second CreateDisguise() ends the disguise.
    int answer = 6;
    memo_reader_fn saved_reader_ = nullptr;
    std::vector<WORD> questions;
};

TEST_F(Disguise, KindZeroDoesNothingAndOtherValuesAreBlack) {
    dunvel::settings::Settings().WindowDisguiseType = 0;
    EXPECT_FALSE(CreateDisguise());
    EXPECT_EQ(Active(), nullptr);
    for (DWORD kind : {1u, 7u}) {
        dunvel::settings::Settings().WindowDisguiseType = kind;
        ASSERT_TRUE(CreateDisguise()) << kind;
        EXPECT_NE(dynamic_cast<TDISGUISE_BLACK*>(Active()), nullptr) << kind;
        EXPECT_TRUE(CreateDisguise()) << kind;  // answered Yes: back
        EXPECT_EQ(Active(), nullptr) << kind;
    }
}

TEST_F(Disguise, BlackSilencesAndEmptiesTheCaptionAndItsEndRestoresAll) {
    dunvel::settings::Settings().WindowDisguiseType = 1;
    // Neither value is the 0 or 10000 set at the end of the test, so the later checks can tell a
    // true restore from a reset to those levels. In between, the limit is -10000, which is silence
    // in DirectSound's hundredths of a decibel.
    SetSoundMasterLimit(-300);
    dunvel::music::ceiling() = 8000;
    const LONG_PTR icon_before = GetClassLongPtrA(window, GCLP_HICON);
    ASSERT_TRUE(CreateDisguise());
    EXPECT_EQ(window_title(window), "");
    EXPECT_EQ(platform::icon_resource_id(reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON))), kDisguiseIcon);
    EXPECT_EQ(GetSoundMasterLimit(), -10000);
    EXPECT_EQ(dunvel::music::ceiling(), 0);
    EXPECT_TRUE(Active()->BeforePresent());

    answer = 7;  // "No" to "戻しますか？": the disguise stays
    EXPECT_FALSE(CreateDisguise());
    ASSERT_NE(Active(), nullptr);
    EXPECT_EQ(questions, std::vector<WORD>{kQuestionTemplate});

    answer = 6;
    EXPECT_TRUE(CreateDisguise());
    EXPECT_EQ(Active(), nullptr);
    EXPECT_EQ(window_title(window), "game");
    EXPECT_EQ(GetClassLongPtrA(window, GCLP_HICON), icon_before);
    EXPECT_EQ(GetSoundMasterLimit(), -300);
    EXPECT_EQ(dunvel::music::ceiling(), 8000);
    SetSoundMasterLimit(0);
    dunvel::music::ceiling() = 10000;
}

TEST_F(Disguise, TrayWithoutAWatcherFallsBackToBlackAndSaysSoOnce) {
    dunvel::settings::Settings().WindowDisguiseType = 3;
    platform::testing::set_tray_watcher(false);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(CreateDisguise());
        EXPECT_NE(dynamic_cast<TDISGUISE_BLACK*>(Active()), nullptr);
        EXPECT_TRUE(IsWindowVisible(window));
        ASSERT_TRUE(CreateDisguise());
    }
    // Both rounds fall back to black, but the log is read once after the two of them, so a count
    // of 1 means the second round added no notice.
    EXPECT_EQ(count(log(), "tray unavailable"), 1u);
}

TEST_F(Disguise, TrayIconHidesTheWindowAndItsMenuRestoresOrQuits) {
    platform::testing::set_tray_watcher(true);
    dunvel::settings::Settings().WindowDisguiseType = 3;
    ASSERT_TRUE(CreateDisguise());
    ASSERT_NE(dynamic_cast<TDISGUISE_HIDE*>(Active()), nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    ASSERT_EQ(platform::tray_icons().size(), 1u);
    EXPECT_EQ(platform::tray_icons()[0].callback_message, kTrayMessage);
    EXPECT_EQ(platform::icon_resource_id(platform::tray_icons()[0].icon), kDisguiseIcon);
    // 0 is SW_HIDE: a request to show the window is turned into hiding it while the tray icon
    // stands in its place.
    EXPECT_EQ(Active()->GetShowCommand(SW_SHOW), 0);

    // "元に戻す(&R)" asks, and Yes brings the window back.
    platform::testing::set_popup_menu_pick([](HMENU) -> UINT { return kTrayRestore; });
    // The message goes through test_window_proc to OnMessage, the menu pick returns kTrayRestore
    // and the driver clicks Yes, all before SendMessageA returns.
    EXPECT_EQ(SendMessageA(window, kTrayMessage, 1, WM_RBUTTONUP), 0);
    EXPECT_EQ(Active(), nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(platform::tray_icons().empty());

    // Full screen: the hidden window cannot ask, so "終了(&X)" quits at once.
    RunState().windowed = 0;
    // With windowed at 0 the kind comes from this setting and no longer from WindowDisguiseType.
    dunvel::settings::Settings().FullScreenDisguiseType = 3;
    ASSERT_TRUE(CreateDisguise());
    // Drops the question asked by the restore above, so that an empty list afterwards proves that
    // quitting asked nothing.
    questions.clear();
    platform::testing::set_popup_menu_pick([](HMENU) -> UINT { return kTrayQuit; });
    EXPECT_EQ(SendMessageA(window, kTrayMessage, 1, WM_RBUTTONUP), 0);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(platform::tray_icons().empty());
    MSG msg{};
    EXPECT_TRUE(PeekMessageA(&msg, window, kQuitNow, kQuitNow, PM_REMOVE));
}

TEST_F(Disguise, TheMemoIsTypedKeptAndShownAgain) {
    dunvel::settings::Settings().WindowDisguiseType = 2;
    const std::string memo = native(MakePathW(0, u"memo.txt"));
    std::filesystem::remove(memo);
    ASSERT_TRUE(CreateDisguise());
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(Sjis("無題 - メモ帳"), window_title(window));
    EXPECT_FALSE(Active()->BeforePresent());
    EXPECT_EQ(memo_shown(), "");
    ASSERT_TRUE(platform::dialog_type(page(), kMemoEdit, "line 1\nline 2"));
    ASSERT_TRUE(CreateDisguise());
    EXPECT_EQ(Active(), nullptr);
    EXPECT_EQ(window_title(window), "game");
    EXPECT_EQ(read_bytes(memo), utf16le_file(u"line 1\r\nline 2"));

    ASSERT_TRUE(CreateDisguise());
    EXPECT_EQ(memo_shown(), "line 1\r\nline 2");
}

TEST_F(Disguise, TheLookAlikeAsItsViewDrawsIt) {
    if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
    dunvel::settings::Settings().WindowDisguiseType = 2;
    std::filesystem::remove(native(MakePathW(0, u"memo.txt")));
    ASSERT_TRUE(CreateDisguise());
    ASSERT_TRUE(platform::dialog_type(page(), kMemoEdit, "Shopping\r\n- buy milk\r\n- call the office"));
    dunvel::testing_support::expect_like_golden(platform::testing::render_dialog_window(page()), "disguise_memo_page.png");
}

// The files are UTF-8 with a byte order mark, plain bytes without one, and big-endian UTF-16. Each
// lone \n or \r counts as one line end and comes out as \r\n: the third file reads a, \r, b, \n
// and is rewritten as FF FE plus six code units, 14 bytes. Nothing is typed in between, so ending
// the disguise rewrites the file even without an edit.
TEST_F(Disguise, MemosOfOtherEncodingsAreWrittenBackAsUtf16WithCrLf) {
    dunvel::settings::Settings().WindowDisguiseType = 2;
    const std::string memo = native(MakePathW(0, u"memo.txt"));
    const std::vector<std::vector<uint8_t>> files = {
        {0xEF, 0xBB, 0xBF, 'a', '\n', 'b', '\n'},
        {'a', '\n', 'b', '\r'},
        {0xFE, 0xFF, 0, 'a', 0, '\r', 0, 'b', 0, '\n'},
    };
    for (const auto& bytes : files) {
        write_bytes(memo, bytes);
        ASSERT_TRUE(CreateDisguise());
        EXPECT_EQ(memo_shown(), "a\r\nb\r\n");
        ASSERT_TRUE(CreateDisguise());
        EXPECT_EQ(read_bytes(memo), utf16le_file(u"a\r\nb\r\n"));
    }
}

// When the write fails, the text stays in memory with pending set, and the next disguise shows it
// instead of the file's "old". Pending is cleared once a write succeeds; without it, the typed
// text would be lost with the page.
TEST_F(Disguise, AReadOnlyMemoKeepsItsFileAndTheTypedTextStaysInMemory) {
    dunvel::settings::Settings().WindowDisguiseType = 2;
    const std::string memo = native(MakePathW(0, u"memo.txt"));
    const std::vector<uint8_t> old = utf16le_file(u"old");
    write_bytes(memo, old);
    ASSERT_EQ(::chmod(memo.c_str(), 0444), 0);
    (void)log();
    ASSERT_TRUE(CreateDisguise());
    EXPECT_EQ(memo_shown(), "old");
    ASSERT_TRUE(platform::dialog_type(page(), kMemoEdit, "new text"));
    ASSERT_TRUE(CreateDisguise());
    EXPECT_EQ(count(log(), "Error: TDISGUISE_NOTEPAD: The memo cannot be written."), 1u);
    EXPECT_EQ(read_bytes(memo), old);
    EXPECT_TRUE(MemoState().pending);

    ASSERT_TRUE(CreateDisguise());
    EXPECT_EQ(memo_shown(), "new text");
    ASSERT_TRUE(CreateDisguise());
    // The earlier check emptied the log, so this is a second message: a failed write is reported
    // again in the next round.
    EXPECT_EQ(count(log(), "The memo cannot be written."), 1u);

    // Once the file may be written, the pending text reaches it.
    ASSERT_EQ(::chmod(memo.c_str(), 0644), 0);
    ASSERT_TRUE(CreateDisguise());
    ASSERT_TRUE(CreateDisguise());
    EXPECT_EQ(read_bytes(memo), utf16le_file(u"new text"));
    EXPECT_FALSE(MemoState().pending);
}

// Full screen, the look-alike is a dialog of its own over the game with its
// own message loop: what the user does is queued before the loop starts.
// Typing into the game's window reaches the memo; F1 asks "戻しますか？",
// "No" keeps the look-alike, "Yes" ends it, the loop and the disguise.
TEST_F(Disguise, FullScreenLookAlikeRunsItsOwnLoopUntilTheGameComesBack) {
    constexpr WORD kF1 = 0x70;
    // FVIRTKEY compares the key as a virtual-key code, so a WM_KEYDOWN with 0x70 (VK_F1) matches
    // and turns into a WM_COMMAND with kToggleCommand.
    static const ACCEL help[] = {{FVIRTKEY, kF1, kToggleCommand}};
    platform::register_accelerator_resource(kHelpAccelerators, help, 1);
    RunState().windowed = 0;
    dunvel::settings::Settings().FullScreenDisguiseType = 2;
    std::filesystem::remove(native(MakePathW(0, u"memo.txt")));
    std::vector<int> answers{7, 6};
    std::vector<std::string> seen;
    // Replaces the fixture's driver, whose single answer cannot say No first and Yes second. The
    // state is noted before the click, while the question is still open, and the check for empty
    // answers keeps front() from running on an empty vector.
    platform::testing::set_dialog_driver([&](HWND dialog, WORD id) {
        questions.push_back(id);
        if (id != kQuestionTemplate || answers.empty()) return;
        seen.push_back(window_title(page()) + "|" + memo_shown() + "|" + std::to_string(IsWindowEnabled(window)));
        const int next = answers.front();
        answers.erase(answers.begin());
        (void)platform::dialog_click(dialog, next);
    });
    // All input must be queued before CreateDisguise(), which returns only when the loop has
    // ended. The characters go ahead of the F1 presses, so both snapshots already hold "hi", and
    // there is one press for each answer: the first gets No, the second Yes.
    for (char c : {'h', 'i'}) (void)PostMessageA(window, WM_CHAR, static_cast<WPARAM>(c), 0);
    for (int press = 0; press < 2; ++press) (void)PostMessageA(window, WM_KEYDOWN, kF1, 0);

    ASSERT_TRUE(CreateDisguise());
    EXPECT_EQ(Active(), nullptr);
    EXPECT_TRUE(answers.empty());
    // The final 0 comes from IsWindowEnabled: the game's window is disabled while the look-alike
    // is up, and must be enabled again once it has gone.
    EXPECT_EQ(seen, (std::vector<std::string>{Sjis("無題 - メモ帳") + "|hi|0", Sjis("無題 - メモ帳") + "|hi|0"}));
    EXPECT_EQ(questions, (std::vector<WORD>{kQuestionTemplate, kQuestionTemplate}));
    EXPECT_EQ(read_bytes(native(MakePathW(0, u"memo.txt"))),
              (std::vector<uint8_t>{0xFF, 0xFE, 'h', 0, 'i', 0}));
    EXPECT_EQ(window_title(window), "game");
    EXPECT_TRUE(IsWindowEnabled(window));
    MSG msg{};
    // Ending the look-alike's loop must not leave a kQuitNow in the queue, since that message is
    // how the tray menu asks the game to quit.
    EXPECT_FALSE(PeekMessageA(&msg, window, kQuitNow, kQuitNow, PM_NOREMOVE));
}

}  // namespace disguise_test
