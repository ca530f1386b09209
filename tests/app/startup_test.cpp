/*
 * Runs the whole start-up through WinMain on a null device and checks what it leaves behind: the
 * SafetyQuit registry value, the log, the frame count and the message boxes. The fixture keeps the
 * files in a temporary folder, and reset() clears only the state in memory, so run(), reset() and
 * run() again act as two starts of the program. Dialog answers come from standin_answers() or from
 * an object put into services(). The StartupValues tests need no fixture and check plain
 * calculations.
 */
#include "app/startup.h"

#include "app/settings.h"
#include "app/shell.h"
#include "app/shell_state.h"
#include "engine/input_services.h"
#include "app/startup_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/string.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dunvel::startup;

// A headless run on the null device with every folder in a temporary one.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::set_registry_folder(root_.path().string() + "/config");
        platform::testing::set_documents_folder(root_.wide("data"));
        platform::testing::set_temp_folder(root_.wide("tmp"));
        root_.write("program/readme.txt", "");
        platform::set_program_folder(root_.wide("program"));
        platform::testing::use_null_d3d9(true);
        reset();
    }
    void TearDown() override {
        reset();
        platform::testing::use_null_d3d9(false);
        platform::testing::set_registry_folder("");
        platform::testing::set_documents_folder(u"");
        platform::testing::set_temp_folder(u"");
        platform::set_program_folder(u"");
    }
    // Clears memory but leaves the registry and log files under root_, which is what lets a test
    // play a second start. Replacing services() also drops any pointer to a test's local dialogs
    // object, and taking the message boxes makes a later count start at zero.
    void reset() {
        dunvel::settings::ResetSettings();
        ResetShellState();
        ResetPathTables();
        dunvel::LOG::get_logstream().flush();
        SetLogFilePath(u"");
        standin_answers() = standin_answers_t{};
        services() = standin_services();
        platform::testing::take_message_boxes();
    }
    // Returns 0xDEAD when the value cannot be read, because v then keeps its first content. That
    // tells a SafetyQuit that was never written from one written as 0 or 1.
    static DWORD safety_quit() {
        DWORD v = 0xDEAD, size = 0;
        GetRegistryValue(HKEY_CURRENT_USER, u"main", "SafetyQuit", &v, 4, &size);
        return v;
    }
    // Narrows the UTF-16LE log to plain characters for find(). The loop starts at 2 to skip the
    // byte order mark; the bytes 41 00 give 'A', while BA 78 gives '?' because the high byte is
    // not zero. An empty file gives an empty string.
    std::string log_text() {
        const std::string raw = root_.read("data/dunvel/trelvash_27/trelvash_27.log");
        std::string out;
        for (size_t i = 2; i + 1 < raw.size(); i += 2) out += raw[i + 1] == 0 ? raw[i] : '?';
        return out;
    }
    // Counts over the whole process, so a test that checks it must set it to zero first.
    static inline int hooks_registered = 0;
    static int run(uint64_t frames) {
        options_t o;
        o.headless = true;
        o.max_frames = frames;
        o.register_module_hooks = [] { ++hooks_registered; };
        return WinMain(nullptr, o);
    }
    testsupport::temp_folder root_;
};

TEST_F(StartupTest, CleanRunEndsWithSafetyQuitClearedAndLogsTheStartLinesInOrder) {
    platform::testing::set_message_box_answer([](const char*, const char*, UINT) { return IDNO; });
    hooks_registered = 0;
    EXPECT_EQ(run(3), 0);
    EXPECT_EQ(hooks_registered, 1);
    platform::testing::set_message_box_answer(nullptr);
    EXPECT_EQ(safety_quit(), 0u);
    EXPECT_EQ(AppState().frames_run, 3u);
    EXPECT_EQ(AppState().quitting, 1);
    EXPECT_EQ(AppState().main_window, nullptr);

    const std::string log = log_text();
    const char* lines[] = {"Product:", "Locale:          ja-JP", "Time:", "ExecutePath:", "WritePath:",
                           "LogPath:", "[DirectSound]",          "[Direct3D]", "[Input]"};
    // Each search starts at the previous match, so a line that is present but too early fails just
    // like a missing one.
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing or out of order in:\n" << log;
        at = found;
    }
    // The network question was asked once and answered No.
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, dunvel::to_engine(u"確認").str());
    EXPECT_EQ(dunvel::settings::Settings().ConnectNetwork, 0u);
    EXPECT_EQ(dunvel::settings::Settings().AutoUpdate, 0u);

    // The next start does not ask again.
    reset();
    EXPECT_EQ(run(1), 0);
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
    EXPECT_EQ(dunvel::settings::Settings().ConnectNetwork, 0u);
}

TEST_F(StartupTest, UncleanRunAsksAndQuitKeepsSafetyQuit) {
    ASSERT_TRUE(SetRegistryDword(1, u"main", "SafetyQuit"));
    ASSERT_TRUE(SetRegistryDword(1, u"main", "SafetyPause"));
    struct counting final : dialogs_i {
        int asked = 0;
        DWORD pause_seen = 0;
        void BuildSystemReport() override { ADD_FAILURE() << "start-up went on after quit"; }
        int EmergencyDialog() override {
            ++asked;
            // Read while the question is open, which shows that PauseInactive is already 1 by then
            // and is not set only after an answer.
            GetRegistryValue(HKEY_CURRENT_USER, u"main", "PauseInactive", &pause_seen, 4);
            // 2 means quit. The run still returns 0, but SafetyQuit stays 1, so the next start
            // would ask again.
            return 2;
        }
        bool UpdateCheck() override { return false; }
        int RuntimeNotice() override { return 1; }
        int StartDialog() override { return 1; }
    } dialogs;
    services().dialogs = &dialogs;
    EXPECT_EQ(run(3), 0);
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_EQ(dialogs.pause_seen, 1u);
    EXPECT_EQ(safety_quit(), 1u);
    EXPECT_EQ(AppState().frames_run, 0u);
}

TEST_F(StartupTest, UncleanRunAnsweredContinueStartsAndEndsClean) {
    ASSERT_TRUE(SetRegistryDword(1, u"main", "SafetyQuit"));
    standin_answers().emergency_answer = 1;
    EXPECT_EQ(run(2), 0);
    EXPECT_EQ(safety_quit(), 0u);
    EXPECT_EQ(AppState().frames_run, 2u);
}

TEST_F(StartupTest, StartDialogQuitShutsDownWithoutTouchingSafetyQuit) {
    standin_answers().start_answer = 2;
    EXPECT_EQ(run(2), 0);
    // 0xDEAD means the value is still absent: quitting in the start dialog comes before SafetyQuit
    // is first written.
    EXPECT_EQ(safety_quit(), 0xDEADu);
    EXPECT_EQ(AppState().frames_run, 0u);
}

TEST_F(StartupTest, ASecondInstanceNeverOpensAndLeavesSafetyQuitAtOne) {
    // Another window of the class exists: the run fails after SafetyQuit = 1.
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "trelvash_27";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND other = CreateWindowExA(0, "trelvash_27", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(run(2), 0);
    EXPECT_EQ(safety_quit(), 1u);
    EXPECT_EQ(AppState().frames_run, 0u);
    // A window class cannot be unregistered while it has windows, and a window left open would
    // make later runs in this process fail as second instances.
    DestroyWindow(other);
    UnregisterClassA("trelvash_27", nullptr);
}

// The command is posted only when the button is up in pad_previous and down in pad; 0x80 is
// DirectInput's bit for a pressed button. If a held button posted too, the command would repeat on
// each check. PM_REMOVE keeps one case's message out of the next.
TEST_F(StartupTest, SystemMenuPadButtonPostsTheMenuCommandOnItsRisingEdge) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ShellTestWindow";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "ShellTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    AppState().main_window = window;
    dunvel::core_services::shell_i& shell = dunvel::app::shell_services();
    DIApplication input;
    DIApplication* previous = dunvel::input_services::set_devices(&input);
    struct Case {
        bool before, now, posted;
    };
    for (const Case c : {Case{false, true, true}, Case{true, true, false}, Case{false, false, false},
                         Case{true, false, false}}) {
        input.pad_previous.joystate.rgbButtons[9] = c.before ? 0x80 : 0;
        input.pad.joystate.rgbButtons[9] = c.now ? 0x80 : 0;
        shell.CheckSystemMenuKey();
        MSG m{};
        const bool got = PeekMessageA(&m, window, 0, 0, PM_REMOVE);
        EXPECT_EQ(got, c.posted) << c.before << c.now;
        if (got) {
            EXPECT_EQ(m.message, WM_COMMAND);
            EXPECT_EQ(m.wParam, 41020u);
        }
    }
    dunvel::input_services::set_devices(previous);
    AppState().main_window = nullptr;
    DestroyWindow(window);
    UnregisterClassA("ShellTestWindow", nullptr);
}

// The content keeps 16:9 and is centred between bars. For 1024x768 its height is 1024 * 9 / 16 =
// 576, so it starts at (768 - 576) / 2 = 96 and ends at 672. The font sizes fit 25 per 720 of
// content height, rounded down: 450 * 25 / 720 = 15.6 gives 15.
TEST(StartupValues, ContentRectangleAndFontSize) {
    struct Case {
        int32_t w, h;
        RECT rect;
        int32_t font;
    };
    const Case cases[] = {
        {1280, 720, {0, 0, 1280, 720}, 25},
        {1920, 1080, {0, 0, 1920, 1080}, 37},
        {1024, 768, {0, 96, 1024, 672}, 20},
        {800, 600, {0, 75, 800, 525}, 15},
    };
    for (const Case& c : cases) {
        double scale = 0, aspect = 0;
        RECT r{};
        ComputeContentRect(c.w, c.h, scale, r, aspect);
        EXPECT_EQ(r.left, c.rect.left) << c.w << "x" << c.h;
        EXPECT_EQ(r.top, c.rect.top) << c.w << "x" << c.h;
        EXPECT_EQ(r.right, c.rect.right) << c.w << "x" << c.h;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.w << "x" << c.h;
        EXPECT_EQ(MessageFontSize(c.w, c.h), c.font) << c.w << "x" << c.h;
    }
}

// Offsets are minutes east of UTC. The sign must come from the whole offset, not from the hours:
// -30 has zero hours and still prints -00:30. A null pointer prints Z, which is kept apart from a
// zero offset, printed as +00:00.
TEST(StartupValues, TimeLineOffsets) {
    struct Case {
        int32_t east;
        const char* suffix;
    };
    const Case cases[] = {{330, "+05:30"}, {-210, "-03:30"}, {540, "+09:00"}, {0, "+00:00"}, {-30, "-00:30"}};
    const local_time_t t{2026, 3, 4, 5, 6, 7};
    for (const Case& c : cases) {
        char line[96];
        FormatTimeLine(line, sizeof line, t, &c.east);
        EXPECT_EQ(std::string(line), std::string("Time:            2026-03-04T05:06:07") + c.suffix);
    }
    char line[96];
    FormatTimeLine(line, sizeof line, t, nullptr);
    EXPECT_EQ(std::string(line), "Time:            2026-03-04T05:06:07Z");
}

}  // namespace
