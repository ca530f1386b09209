#include "app/start/startup.h"

#include "app/config/config_dialog.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/showcase/sound_showcase.h"
#include "device/input_devices.h"
#include "engine/hook_slot.h"
#include "engine/process.h"
#include "app/shell_state.h"
#include "app/window/main_window.h"
#include "app/window/main_window_services.h"
#include "engine/input_services.h"
#include "app/start/startup_services.h"
#include "device/d3d_app.h"
#include "device/texture.h"
#include "device/texture_file_cache.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/static_defaults.h"
#include "engine/system_report.h"
#include "engine/string.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/wininet.h"
#include "support/present_parameters.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace dunvel::startup;

// A headless run on the null device with every folder in a temporary one.
class StartupTest : public ::testing::Test {
protected:
    // Every folder is redirected before reset and before any run. The readme makes the program
    // folder exist without holding an archive, a state in which the game still runs and returns 0;
    // a missing folder is logged differently.
    void SetUp() override {
        platform::testing::set_registry_folder(root_.path().string() + "/config");
        platform::testing::set_documents_folder(root_.wide("data"));
        platform::testing::set_temp_folder(root_.wide("tmp"));
        root_.write("program/readme.txt", "");
        platform::set_program_folder(root_.wide("program"));
        platform::testing::use_null_d3d9(true);
        platform::testing::use_fake_pads_only(true);
        reset();
    }
    // reset goes first, while the folders still point into the temporary one, and only then are
    // the overrides taken back.
    void TearDown() override {
        reset();
        platform::testing::detach_all_fake_pads();
        platform::testing::reset_input();
        platform::testing::use_null_d3d9(false);
        platform::testing::set_registry_folder("");
        platform::testing::set_documents_folder(u"");
        platform::testing::set_temp_folder(u"");
        platform::set_program_folder(u"");
    }
    // Brings the process back to how a first start finds it. It does not empty root_, so logs and
    // other files of one run are still there for the next run in the same test.
    void reset() {
        dunvel::settings::ResetSettings();
        ResetShellState();
        ResetPathTables();
        // Flushed before the path is cleared, so that buffered lines land in the log of the run
        // that wrote them.
        dunvel::LOG::get_logstream().flush();
        SetLogFilePath(u"");
        standin_answers() = standin_answers_t{};
        // Fresh services also drop a pointer to a dialogs object that was local to a test body.
        services() = standin_services();
        platform::testing::take_message_boxes();
    }
    // 0xDEAD stays in place when no flag is stored, so the tests can tell three states apart:
    // never written (0xDEAD), a run under way or ended badly (1), and a run that ended well (0).
    static DWORD safety_quit() {
        DWORD v = 0xDEAD, size = 0;
        GetRegistryValue(HKEY_CURRENT_USER, u"main", "SafetyQuit", &v, 4, &size);
        return v;
    }
    // Both paths are relative to root_; their first part is the documents folder chosen in SetUp.
    static constexpr const char* kLog = "data/dunvel/trelvash_27/trelvash_27.log";
    static constexpr const char* kPreviousLog = "data/dunvel/trelvash_27/trelvash_27_previous.log";
    // UTF-16LE with its byte-order mark, as the log is written.
    static std::string utf16(const std::string& ascii) {
        std::string out = "\xFF\xFE";
        // The braces append two characters, the low byte and then a zero byte. Appending them as a
        // C string would stop at the zero.
        for (char c : ascii) out += {c, '\0'};
        return out;
    }
    // Turns the UTF-16LE log into plain characters for find. It starts at 2 to skip the byte-order
    // mark, keeps the low byte where the high byte is 0 and puts '?' elsewhere, so FF FE 41 00
    // becomes "A" and positions count characters from the first one after the mark.
    std::string log_text(const char* file = kLog) {
        const std::string raw = root_.read(file);
        std::string out;
        for (size_t i = 2; i + 1 < raw.size(); i += 2) out += raw[i + 1] == 0 ? raw[i] : '?';
        return out;
    }
    // run does not zero this counter, unlike frames_seen, so a test that checks it has to set it
    // to 0 first.
    static inline int hooks_registered = 0;
    static inline uint64_t frames_seen = 0;
    // A limit of 0 means no limit: such a run ends only when something asks it to close, so the
    // callers of run(0) make the request beforehand.
    static int run(uint64_t frames) {
        options_t o;
        o.headless = true;
        o.max_frames = frames;
        o.register_module_hooks = [] { ++hooks_registered; };
        frames_seen = 0;
        o.after_frame = [] { ++frames_seen; };
        return WinMain(nullptr, o);
    }
    // Deleted with the fixture object, after TearDown has pointed the platform away from it.
    testsupport::temp_folder root_;
};

// Covers an ordinary run from end to end, then a second one with stored network answers. The flag
// must read 0 afterwards, not be missing, which shows that the run wrote it.
TEST_F(StartupTest, CleanRunEndsWithSafetyQuitClearedAndLogsTheStartLinesInOrder) {
    // If a box did appear it would be answered at once and not block the run; the check for no
    // boxes below would then report it.
    platform::testing::set_message_box_answer([](const char*, const char*, UINT) { return IDNO; });
    hooks_registered = 0;
    EXPECT_EQ(run(3), 0);
    EXPECT_EQ(hooks_registered, 1);
    platform::testing::set_message_box_answer(nullptr);
    EXPECT_EQ(safety_quit(), 0u);
    EXPECT_EQ(AppState().frames_run, 3u);
    EXPECT_EQ(frames_seen, 3u) << "the frame hook runs after every frame";
    EXPECT_EQ(AppState().quitting, 1);
    EXPECT_EQ(AppState().main_window, nullptr);

    const std::string log = log_text();
    const char* lines[] = {"Product:", "Locale:          ja-JP", "Time:", "ExecutePath:", "WritePath:",
                           "LogPath:", "[DirectSound]",          "[Direct3D]", "[Input]"};
    size_t at = 0;
    for (const char* line : lines) {
        // Each search starts where the previous line was found, so a line that exists but stands
        // too early counts as missing.
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing or out of order in:\n" << log;
        at = found;
    }
    // Headless, the network question is logged, not shown; nobody consented,
    // so the network stays off and the question stays open in the store.
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
    EXPECT_NE(log.find("-> unanswered (headless"), std::string::npos) << log;
    // The live setting is off while the registry still has no value. Both are checked, because
    // storing the 0 would turn an open question into an answer.
    EXPECT_EQ(dunvel::settings::Settings().ConnectNetwork, 0u);
    EXPECT_EQ(dunvel::settings::Settings().AutoUpdate, 0u);
    EXPECT_FALSE(HasRegistryValue(u"main", "ConnectNetwork"));
    EXPECT_FALSE(HasRegistryValue(u"main", "AutoUpdate"));

    // A stored answer is used and not asked for.
    reset();
    // Different answers for the two values show that each is read from its own entry.
    ASSERT_TRUE(SetRegistryDword(1, u"main", "ConnectNetwork"));
    ASSERT_TRUE(SetRegistryDword(0, u"main", "AutoUpdate"));
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(log_text().find("-> unanswered"), std::string::npos);
    EXPECT_EQ(dunvel::settings::Settings().ConnectNetwork, 1u);
    EXPECT_EQ(dunvel::settings::Settings().AutoUpdate, 0u);
}

// The [Input] section: raw input for both devices, the controller report
// and an empty line; a refused registration falls back to window messages.
TEST_F(StartupTest, InputSectionLines) {
    struct Case {
        bool refuse_raw;
        bool pad;
        const char* lines;
    };
    // Each case holds the whole section as one string, closing blank line included, so an extra,
    // missing or reordered line fails the find. In the second case both devices are refused and
    // both fall back.
    const Case cases[] = {
        {false, false, "[Input]\r\nMouse: RawInput\r\nKeyboard: RawInput\r\nGame Controller: No devices.\r\n\r\n"},
        {true, false,
         "[Input]\r\nDIApplication::SetMouseDevice: RawInput initialize error. 0x80070057\r\n"
         "DIApplication::SetKeyboardDevice: RawInput initialize error. 0x80070057\r\n"
         "Mouse: WindowsMessage\r\nKeyboard: WindowsMessage\r\nGame Controller: No devices.\r\n\r\n"},
        {false, true,
         "[Input]\r\nMouse: RawInput\r\nKeyboard: RawInput\r\nGame Controller: XInput\r\n  User index: 0\r\n"
         "  Device Type: game pad (0x15, sub:0x02)\r\n  Axes: 5\r\n  Buttons: 10\r\n  POVs: 1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        reset();
        // Input state outlives reset, so the previous case's devices and queued input are cleared
        // before this case sets its own refusal and pad.
        platform::testing::reset_input();
        platform::testing::fail_raw_input_registration(c.refuse_raw);
        // -1 marks a case without a pad, and then nothing is detached at the end of the round.
        const int pad = c.pad ? platform::testing::attach_fake_game_controller("pad") : -1;
        EXPECT_EQ(run(1), 0);
        EXPECT_EQ(DIApp::instance(), nullptr) << "shut down with the run";
        const std::string log = log_text();
        EXPECT_NE(log.find(c.lines), std::string::npos) << log;
        if (pad >= 0) platform::testing::detach_fake_pad(pad);
    }
}

// Without a script host the showcase names each key and pad button pressed.
TEST_F(StartupTest, ShowcaseNamesWhatIsPressed) {
    // Raw key input needs a window to go to, so the test registers a plain class and opens a small
    // window of its own.
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ShowcaseTestWindow";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "ShowcaseTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    const int pad = platform::testing::attach_fake_game_controller("pad");
    // Initialize creates the instance, so the reference on the next line can only be taken after
    // it succeeded.
    ASSERT_EQ(DIApp::Initialize(window), S_OK);
    DIApp& input = *DIApp::instance();
    input.SetKeyboardDevice();
    input.SetPadDevice(nullptr, 4);
    // Static so that the hook can count without capturing. The assignment below it is needed
    // because a static is initialised only once, even when the test is repeated in one process.
    static int hook_calls;
    hook_calls = 0;
    const dunvel::scoped_hook showcase_input_hook(&SetShowcaseInputHook, [] { ++hook_calls; });
    PushSoundShowcase();
    CProcess* showcase = CProcess::FindProcess("SoundShowcase");
    ASSERT_NE(showcase, nullptr);
    platform::testing::capture_debug_output(true);
    // Throws away what was captured before the key and the button are pressed.
    platform::testing::take_debug_output();
    platform::testing::inject_key(window, 0x58, true);  // keypad Enter
    platform::testing::set_fake_game_controller(pad, XINPUT_GAMEPAD{XINPUT_GAMEPAD_A, 0, 0, 0, 0, 0, 0});
    // The key arrives as a window message and must be passed to ProcessMessage before PollDevices
    // takes the new state; the pad is read by the poll itself.
    MSG m{};
    while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) input.ProcessMessage(m.message, m.wParam, m.lParam);
    input.PollDevices();
    showcase->Update(0.0);
    // A second round with the key and the button still held: it must name neither again, but it
    // must call the input hook, which gives the count of 2.
    input.PollDevices();
    showcase->Update(0.0);
    std::string log;
    for (char16_t c : platform::testing::take_debug_output()) log += c < 0x80 ? static_cast<char>(c) : '?';
    platform::testing::capture_debug_output(false);
    EXPECT_NE(log.find("Key: "), std::string::npos) << log;
    // The key's line and the pad's line must follow each other directly, in that order.
    EXPECT_NE(log.find("(0xC3)\r\nPad: A\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Key: ", log.find("Pad: A")), std::string::npos) << "a held key is named once";
    EXPECT_EQ(hook_calls, 2) << "the input hook runs every update";
    // Taken down in the reverse order of setting up: the showcase uses the input devices, and
    // those were initialised with the window.
    ReleaseSoundShowcase();
    DIApp::Finalize();
    DestroyWindow(window);
    UnregisterClassA("ShowcaseTestWindow", nullptr);
}

// A flag of 1 at the start means that the last run did not end properly. Answering the question
// with quit must leave the flag, the log and the settings ready for the next start to ask again,
// and still count as success with exit code 0.
TEST_F(StartupTest, UncleanRunAsksAndQuitKeepsSafetyQuit) {
    ASSERT_TRUE(SetRegistryDword(1, u"main", "SafetyQuit"));
    // The dialog later reads PauseInactive, which the test never stores. Finding 1 there shows
    // that start-up carries this value over before it asks.
    ASSERT_TRUE(SetRegistryDword(1, u"main", "SafetyPause"));
    // Answers 2, quit, to the emergency question and counts how often it is asked. StartDialog
    // must not be reached after that; it uses ADD_FAILURE because the ASSERT macros cannot be used
    // in a function that returns a value.
    struct counting final : dialogs_i {
        int asked = 0;
        DWORD pause_seen = 0;
        int EmergencyDialog() override {
            ++asked;
            GetRegistryValue(HKEY_CURRENT_USER, u"main", "PauseInactive", &pause_seen, 4);
            return 2;
        }
        void UpdateCheck() override {}
        int RuntimeNotice() override { return 1; }
        int StartDialog() override {
            ADD_FAILURE() << "start-up went on after quit";
            return 1;
        }
    } dialogs;
    // Points at a local object, so it holds only for this test; reset replaces the services in
    // TearDown before another run can use them.
    services().dialogs = &dialogs;
    root_.write(kLog, utf16("the crashed run\r\n"));
    EXPECT_EQ(run(3), 0);
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_EQ(dialogs.pause_seen, 1u);
    EXPECT_EQ(safety_quit(), 1u);
    EXPECT_EQ(AppState().frames_run, 0u);
    // The crashed run's log stays where the next start's dialog reads it.
    EXPECT_EQ(root_.read(kLog), utf16("the crashed run\r\n"));
    EXPECT_FALSE(std::filesystem::exists(root_.path() / kPreviousLog));
}

// The answer 1 goes on with the start. The existing log then moves to the previous name and
// replaces the older copy there, so of "the run before" and "the crashed run" only the second
// survives.
TEST_F(StartupTest, UncleanRunAnsweredContinueStartsAndEndsClean) {
    ASSERT_TRUE(SetRegistryDword(1, u"main", "SafetyQuit"));
    standin_answers().emergency_answer = 1;
    root_.write(kLog, utf16("the crashed run\r\n"));
    root_.write(kPreviousLog, utf16("the run before\r\n"));
    EXPECT_EQ(run(2), 0);
    EXPECT_EQ(safety_quit(), 0u);
    EXPECT_EQ(AppState().frames_run, 2u);

    // The crashed run's log is kept, one generation; the new log starts with
    // what the unclean-exit check logged before it was opened.
    EXPECT_EQ(root_.read(kPreviousLog), utf16("the crashed run\r\n"));
    const std::string log = log_text();
    // Position 0 means the very first text after the byte-order mark: what was logged before the
    // file could be opened is kept and written first.
    EXPECT_EQ(log.find("(stand-in) emergency dialog\r\n"), 0u) << log;
    // The kept log is named as this machine names it, where a reader finds it.
    EXPECT_NE(log.find("did not end cleanly; its log is \"" + (root_.path() / kPreviousLog).string() + "\"."),
              std::string::npos)
        << log;
    // The notice about the last run belongs to the lines held back, so it comes before the regular
    // start lines.
    EXPECT_LT(log.find("did not end cleanly"), log.find("Product:"));

    // A clean exit keeps no extra copy.
    reset();
    // The flag is 0 after the run above, so this start does not move the log. The previous file
    // must still hold the crashed run and not the run that has just ended.
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(root_.read(kPreviousLog), utf16("the crashed run\r\n"));
    EXPECT_EQ(log_text().find("(stand-in) emergency dialog"), std::string::npos);
}

TEST_F(StartupTest, AnUnwritableDataFolderIsSaidOnceOnStandardErrorAndTheRunGoesOn) {
    // A file where the data folder should be: no folder can be made below it,
    // whoever runs the test.
    root_.write("blocked", "a file");
    // Replaces the folder chosen in SetUp. The path leads through a plain file, which makes the
    // system answer ENOTDIR; the last check looks for that error's text.
    platform::testing::set_documents_folder(root_.wide("blocked/data"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(2), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(AppState().frames_run, 2u);
    const std::string said = "the log file \"";
    ASSERT_NE(err.find(said), std::string::npos) << err;
    // The second search starts one character after the first hit, so it finds the message only if
    // it was printed twice.
    EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << err;
    EXPECT_NE(err.find("trelvash_27.log\" cannot be written"), std::string::npos) << err;
    EXPECT_NE(err.find("this run leaves no log"), std::string::npos) << err;
    EXPECT_NE(err.find("the games saved in \"" + (root_.path() / "blocked/data/dunvel/trelvash_27/").string() +
                       "\" may be lost"),
              std::string::npos)
        << "the saves kept beside the log are named too: " << err;
    // This system's path and words: the folder as it is written here, and
    // why in the system's own text, not a bare number.
    EXPECT_NE(err.find("\"" + (root_.path() / "blocked/data/").string()), std::string::npos) << err;
    EXPECT_EQ(err.find('\\'), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("(") + std::strerror(ENOTDIR) + ")"), std::string::npos) << err;
}

TEST_F(StartupTest, RefusedArchivesAndAMissingContentFolderAreLogged) {
    // "a.pak" sorts before "data.pak" and stops the mounting there.
    root_.write("program/a.pak", "not an archive at all");
    // These two are empty and would not be valid either, but mounting stops at the first refusal.
    // They must appear as not mounted, not as damaged.
    root_.write("program/data.pak", "");
    root_.write("program/zz.pak", "");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(1), 1) << "a refused archive stops the game";
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("trelvash: the archive \"" + (root_.path() / "program/a.pak").string() +
                       "\" cannot be mounted (it is damaged); the game cannot start.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(AppState().frames_run, 0u);
    std::string log = log_text();
    EXPECT_NE(log.find("Archives: \"a.pak\" is damaged and was not mounted.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Archives: not mounted after it: \"data.pak\", \"zz.pak\".\r\n"), std::string::npos) << log;

    reset();
    // Nothing has been written below this folder yet, so it does not exist. That is logged, but
    // unlike a damaged archive it does not stop the game.
    platform::set_program_folder(root_.wide("empty"));
    EXPECT_EQ(run(1), 0);
    log = log_text();
    EXPECT_NE(log.find("Archives: the content folder"), std::string::npos) << log;
    EXPECT_NE(log.find("does not exist; nothing can be shown."), std::string::npos) << log;

    reset();
    // Writing the file creates the folder, and reset does not change the program folder, so this
    // run finds a folder that exists but holds no archive and logs a different line.
    root_.write("empty/readme.txt", "");
    EXPECT_EQ(run(1), 0);
    log = log_text();
    EXPECT_NE(log.find("Archives: no archive (*.pak) in \"/"), std::string::npos) << log;
    EXPECT_EQ(log.find('\\'), std::string::npos) << "no Windows-style path in the log: " << log;
}

TEST_F(StartupTest, AStoreThatCannotBeReadStartsFromDefaultsAndIsLogged) {
    // A FIFO in the store's place must not hold start-up up.
    std::filesystem::create_directories(root_.path() / "config");
    // Opening a FIFO for reading normally waits until someone opens it for writing, so the store's
    // file type has to be found out without such a wait.
    ASSERT_EQ(::mkfifo((root_.path() / "config" / "registry.dat").c_str(), 0600), 0);
    // Makes the registry look at the file again; contents already in memory would hide the FIFO.
    platform::testing::reload_registry();
    EXPECT_EQ(run(1), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("registry.dat\" cannot be read (it is not a regular file); the settings start from their "
                       "defaults."),
              std::string::npos)
        << log;
    // The settings are read before the log is opened, so the notice has to be held back and
    // written ahead of the start lines.
    EXPECT_LT(log.find("cannot be read"), log.find("Product:"));
    // reset leaves the notice sink alone, so it is removed by hand here.
    platform::set_registry_notice_sink(nullptr);
}

TEST_F(StartupTest, CloseRequestsAndSignalsEndTheRunCleanly) {
    // Asked before the loop: the loop ends at its first turn.
    RequestClose();
    EXPECT_EQ(run(0), 0);
    EXPECT_EQ(safety_quit(), 0u);
    EXPECT_LE(AppState().frames_run, 1u);
    EXPECT_NE(log_text().find("Close requested."), std::string::npos);

    // SIGTERM and SIGINT are such requests.
    for (int signal : {SIGTERM, SIGINT}) {
        reset();
        // Comes after reset in each round. The handlers stay installed for the whole process, so
        // each round puts both signals back to their default at its end.
        InstallCloseSignals();
        // raise returns only after the handler has run, so the request is already made when run
        // begins.
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(run(0), 0) << signal;
        EXPECT_EQ(safety_quit(), 0u) << signal;
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    }
}

// What a script that does not return asks while it runs: a close request or
// a close message waiting for the main window, until the main loop takes it.
TEST_F(StartupTest, ACloseRequestOrACloseMessageIsPendingUntilTheLoopTakesIt) {
    EXPECT_FALSE(CloseRequestPending());
    RequestClose();
    EXPECT_TRUE(CloseRequestPending());
    // The request ends this unlimited run and is used up by it: nothing is pending afterwards.
    EXPECT_EQ(run(0), 0);
    EXPECT_FALSE(CloseRequestPending());

    reset();
    // The start values are the opposite of what is expected, so the hook has to run for the test
    // to pass.
    static bool before = true, after = false;
    options_t o;
    o.headless = true;
    o.max_frames = 5;
    o.after_frame = [] {
        // The frame is already counted when the hook is called, so 1 means the first frame. Later
        // calls must not overwrite the two results.
        if (AppState().frames_run != 1) return;
        before = CloseRequestPending();
        // PostMessage only queues the message, so it is still waiting when the next line asks
        // whether a close is pending.
        PostMessageA(AppState().main_window, WM_CLOSE, 0, 0);
        after = CloseRequestPending();
    };
    EXPECT_EQ(WinMain(nullptr, o), 0);
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_LT(AppState().frames_run, 5u) << "the close message ends the run";
}

// The quit question is for a player closing the window; the frame limit and
// a close request (a signal, a test's driver) have nobody to answer it.
TEST_F(StartupTest, TheFrameLimitAndACloseRequestEndTheRunWithoutTheQuitQuestion) {
    // The hooks below capture nothing and reach their counters as statics. Each is set again at
    // the start of the test, because the initialiser runs only the first time.
    static int asked = 0;
    asked = 0;
    // A copy of the current tools with one entry changed, so the others keep working.
    // set_toplevel_tools returns the old set, which is put back at the end of the test.
    dunvel::main_window::toplevel_tools_t tools = dunvel::main_window::toplevel_tools();
    tools.request_quit = [] {
        // A question nobody answers would keep the run going; close it here
        // so that a fault fails the test instead of hanging it.
        ++asked;
        PostMessageA(AppState().main_window, dunvel::main_window::kMsgCloseNow, 0, 0);
        return true;
    };
    const dunvel::main_window::toplevel_tools_t before = dunvel::main_window::set_toplevel_tools(tools);
    EXPECT_EQ(run(3), 0);
    EXPECT_EQ(AppState().frames_run, 3u);
    reset();
    RequestClose();
    // The total is still 0 after both a run that reached its limit and one that was asked to
    // close.
    EXPECT_EQ(run(0), 0);
    EXPECT_EQ(asked, 0);

    // Closing the window asks.
    reset();
    static bool posted = false;
    posted = false;
    options_t o;
    o.headless = true;
    // A bound for the failing case, in which the close message would not end the run.
    o.max_frames = 50;
    o.after_frame = [] {
        // One close message only: with one per frame, the question could be asked more than once
        // and the count of 1 would not hold.
        if (posted) return;
        posted = true;
        PostMessageA(AppState().main_window, WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(WinMain(nullptr, o), 0);
    EXPECT_EQ(asked, 1);
    (void)dunvel::main_window::set_toplevel_tools(before);
}

// A close request taken by the loop keeps ending modal views until the run
// is over: a message already waiting behind it (here the window's close,
// which asks the quit question; an Alt key's release would open the menu)
// opens a view that must end at once, or the run would wait for a player
// who is not there.
TEST_F(StartupTest, AViewOpenedAfterACloseRequestEndsAtOnce) {
    // ended is filled from inside the question, the only moment at which the state of the modal
    // loops matters; asked shows that the question was opened at all.
    static bool asked = false, ended = false;
    asked = ended = false;
    dunvel::main_window::toplevel_tools_t tools = dunvel::main_window::toplevel_tools();
    tools.request_quit = [] {
        asked = true;
        ended = platform::modal_loops_ended();
        return true;
    };
    const dunvel::main_window::toplevel_tools_t before = dunvel::main_window::set_toplevel_tools(tools);
    options_t o;
    o.headless = true;
    o.max_frames = 50;
    o.after_frame = [] {
        if (AppState().frames_run != 1) return;
        // Both are issued in the same frame, so the window's close message is still queued when
        // the loop takes the request.
        PostMessageA(AppState().main_window, WM_CLOSE, 0, 0);
        RequestClose();
    };
    // This returns although request_quit never closes the window: the request alone has to end the
    // run, well before the limit of 50.
    EXPECT_EQ(WinMain(nullptr, o), 0);
    (void)dunvel::main_window::set_toplevel_tools(before);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(ended) << "the question opened after the close request ends unanswered";
    EXPECT_LT(AppState().frames_run, 50u);
    EXPECT_FALSE(platform::modal_loops_ended()) << "the next run's views stay up";
}

// The update check never holds the start: the first frame runs while the
// server still holds the query, and its answer is asked about while the game
// runs.
TEST_F(StartupTest, TheFirstFrameComesWithoutWaitingForTheUpdateCheck) {
    // Lets the frame hook reach the local server without a capture. It is valid only while the
    // test body runs.
    static testsupport::loopback_http* server = nullptr;
    testsupport::loopback_http local;
    server = &local;
    testsupport::loopback_http::answer held{200, "101\nname=New\n"};
    // The server accepts the query but keeps its answer back until release is called.
    held.held = true;
    local.on("/check", held);
    // The game takes the address of its update check from this file in the program folder, so it
    // must be written before the run.
    root_.write("program/update.txt", "endpoint=" + local.url("/check") + "\n");
    platform::testing::set_network_state(platform::testing::network_state::online);
    // The check needs both values as well as the online state set above; an open or refused
    // network answer keeps it off.
    ASSERT_TRUE(SetRegistryDword(1, u"main", "ConnectNetwork"));
    ASSERT_TRUE(SetRegistryDword(1, u"main", "AutoUpdate"));
    static std::vector<std::string> boxes;
    boxes.clear();
    platform::testing::set_message_box_answer([](const char* text, const char*, UINT) {
        boxes.emplace_back(text);
        return IDNO;
    });
    static bool held_at_first_frame = false;
    static std::chrono::steady_clock::time_point until;
    // A deadline for the whole run. No frame limit is set, so without it a missing answer would
    // keep the loop going for ever.
    until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    static bool first = true;
    first = true;
    options_t o;
    o.headless = true;
    o.after_frame = [] {
        // exchange returns the old value and sets false, so this block runs after the first frame
        // only. Waiting for one request proves that the query went out, and the empty list proves
        // that nothing was asked yet; only then is the answer released.
        if (std::exchange(first, false)) {
            // The query is out and unanswered while this frame ran.
            held_at_first_frame = server->wait_for_requests(1) && boxes.empty();
            server->release();
        }
        // Two boxes are expected in all, so the run ends at the second or at the deadline, and the
        // count is checked after it.
        if (boxes.size() >= 2 || std::chrono::steady_clock::now() > until) RequestClose();
    };
    EXPECT_EQ(WinMain(nullptr, o), 0);
    platform::testing::set_message_box_answer(nullptr);
    platform::testing::set_network_state(platform::testing::network_state::system);
    EXPECT_TRUE(held_at_first_frame);
    ASSERT_EQ(2u, boxes.size()) << "the answer was asked about while the game ran";
    EXPECT_EQ("New ver.0.00 ", boxes[0]);
}

// The settings folder turned unwritable while the game ran: the clean end
// cannot clear the start's flag, so the next start would tell of an unclean
// end. The player is told at the quit instead, on standard error and in a box.
TEST_F(StartupTest, ACleanEndThatCannotClearTheStartFlagSaysSoAtTheQuit) {
    const std::filesystem::path store = platform::testing::registry_store_path();
    const std::filesystem::path folder = root_.path() / "config";
    // The test cuts the store off by moving this folder away, which works only if the store lies
    // directly in it.
    ASSERT_EQ(store.parent_path(), folder) << store;
    options_t o;
    o.headless = true;
    o.max_frames = 3;
    uint64_t frames = 0;
    DWORD flag_while_running = 0;
    o.after_frame = [&] {
        // Acts on the second frame only: start-up has stored its flag by then, and the run still
        // has a frame to go before its limit of 3.
        if (++frames != 2) return;
        // Read before the folder is moved, to show that the flag really was 1 and that there is
        // something to clear.
        flag_while_running = safety_quit();
        // A file in the folder's place: no store can be written there,
        // whoever runs the test.
        std::filesystem::rename(folder, root_.path() / "config.away");
        root_.write("config", "a file");
    };
    ::testing::internal::CaptureStderr();
    // Failing to clear the flag is reported but does not make the run a failure: the exit code is
    // still 0.
    EXPECT_EQ(WinMain(nullptr, o), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(flag_while_running, 1u);
    EXPECT_NE(err.find("trelvash: the settings store \"" + store.string() +
                       "\" cannot be written; the next start will say that this run did not end cleanly.\n"),
              std::string::npos)
        << err;
    const auto boxes = platform::testing::take_message_boxes();
    // Other boxes may have been raised as well, so the right one is looked up by its text and not
    // by its position.
    const auto told = std::find_if(boxes.begin(), boxes.end(), [](const auto& b) {
        return b.text.find(dunvel::config::Sjis("ゲームが正常に終了したことを記録できませんでした。")) != std::string::npos;
    });
    ASSERT_NE(told, boxes.end()) << "no box at the quit";
    EXPECT_NE(told->text.find(store.string()), std::string::npos) << told->text;

    // A store that was never written (the flag was never set) asks nothing.
    reset();
    // The plain file still stands in the folder's place, so after the reload this run cannot store
    // the flag at its start either and has nothing to clear at its end.
    platform::testing::reload_registry();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(2), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("the next start will say"), std::string::npos);
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
}

// The value is missing, not 0: the flag is written only once the start dialog has been answered
// with start. Quitting there is no failure, so the exit code is 0.
TEST_F(StartupTest, StartDialogQuitShutsDownWithoutTouchingSafetyQuit) {
    standin_answers().start_answer = 2;
    EXPECT_EQ(run(2), 0);
    EXPECT_EQ(safety_quit(), 0xDEADu);
    EXPECT_EQ(AppState().frames_run, 0u);
}

TEST_F(StartupTest, ASecondInstanceLeavesTheRunningOnesLogAndSettingsAlone) {
    // Another window of the class exists: the run ends before touching anything.
    root_.write(kLog, utf16("the running instance\r\n"));
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    // The game looks for a window of this class to find a running instance, so the name has to
    // match its own main window class exactly.
    wc.lpszClassName = "trelvash_27";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND other = CreateWindowExA(0, "trelvash_27", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(2), 1) << "a refused start is a failure";
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("another instance is running"), std::string::npos);
    EXPECT_EQ(safety_quit(), 0xDEADu);
    EXPECT_EQ(AppState().frames_run, 0u);
    EXPECT_EQ(root_.read(kLog), utf16("the running instance\r\n"));
    // Even the store's file must not have been created, a stricter check than the missing flag
    // above.
    EXPECT_FALSE(std::filesystem::exists(platform::testing::registry_store_path()));
    // The window must go before the next test, whose run would otherwise be refused as a second
    // instance.
    DestroyWindow(other);
    UnregisterClassA("trelvash_27", nullptr);
}

TEST_F(StartupTest, DefaultsAreSetFirstAndTheSystemReportIsLoggedOnce) {
    constexpr uint64_t GiB = uint64_t{1} << 30;
    platform::testing::system_facts facts;
    facts.physical_memory = 16 * GiB;
    facts.address_space = 4 * GiB;
    platform::testing::set_system_facts(facts);
    // Starts from a budget other than the expected one, so that the value checked after the run
    // must come from start-up. An eighth of 16 GiB would be 2 GiB, and the 4 GiB address space
    // caps it at 0x20000000, which is 512 MiB.
    TextureFileCache::SetBudget(0x8000000);
    // The report is made once per process and an earlier test may have made it already, so it is
    // forgotten here.
    ResetSystemReport();
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(TextureFileCache::Budget(), 0x20000000);
    // Code page 932 and locale 1041 are the Japanese ones, set whatever the machine's own language
    // is.
    EXPECT_EQ(_getmbcp(), 932);
    EXPECT_EQ(GetThreadLocale(), 1041u);
    EXPECT_EQ(dunvel::screen_size.width, 1920);  // headless
    EXPECT_EQ(dunvel::large_memory, 1);
    std::string log = log_text();
    const size_t report = log.find("\r\n[Information]\r\n");
    ASSERT_NE(report, std::string::npos) << log;
    // report points at the line break before the heading, and 5 characters on lies inside the
    // heading's word, so the first heading is not found again.
    EXPECT_EQ(log.find("[Information]", report + 5), std::string::npos);
    EXPECT_LT(report, log.find("Product:"));
    EXPECT_NE(log.find("OS:              ", report), std::string::npos);
    EXPECT_NE(log.find("Drive List:      / HDD ", report), std::string::npos) << log;
    EXPECT_EQ(log.find("(stand-in) system report"), std::string::npos);

    // Built once per run of the process: the next start finds it made.
    reset();
    EXPECT_EQ(run(1), 0);
    log = log_text();
    EXPECT_EQ(log.find("[Information]"), std::string::npos);
    EXPECT_NE(log.find("Product:"), std::string::npos);

    // The budget from the memory status: the address space decides the cap,
    // an eighth of physical memory the rest, 128 MiB the floor.
    struct Case {
        uint64_t address_space, physical;
        int32_t budget;
    };
    // An eighth of 2 GiB is 256 MiB, below the 512 MiB cap, and is used as it is. 16 GiB gives 2
    // GiB and is cut to the cap. 768 MiB gives 96 MiB and is raised to 128 MiB. With a 2 GiB
    // address space the cap is 256 MiB.
    const Case cases[] = {{4 * GiB, 2 * GiB, 0x10000000},
                          {4 * GiB, 16 * GiB, 0x20000000},
                          {4 * GiB, 768ull << 20, 0x8000000},
                          {2 * GiB, 16 * GiB, 0x10000000}};
    for (const Case& c : cases) {
        facts.address_space = c.address_space;
        facts.physical_memory = c.physical;
        platform::testing::set_system_facts(facts);
        TextureFileCache::InitBudget();
        EXPECT_EQ(TextureFileCache::Budget(), c.budget) << c.address_space << " " << c.physical;
    }
    // The facts and the budget are global, so both are put back for the tests that follow.
    platform::testing::set_system_facts({});
    TextureFileCache::SetBudget(0x8000000);
}

// The stored "EnableImageCache" decides whether texture loads go through the
// file cache; without one, the machine's memory does.
TEST_F(StartupTest, StoredImageCacheSettingReachesTheTextureLoader) {
    constexpr uint64_t GiB = uint64_t{1} << 30;
    platform::testing::rgba_image image;
    image.width = image.height = 4;
    // Four bytes for each of the 4 x 4 pixels, 64 in all.
    image.pixels.assign(4 * 4 * 4, 0xC0);
    const std::string picture = (root_.path() / "picture.png").string();
    ASSERT_TRUE(platform::testing::save_png(picture, image));

    struct Case {
        int stored;  // -1: no value stored
        uint64_t physical;
        size_t cached;
    };
    // A stored value wins in both directions: 0 keeps the cache off with 16 GiB and 1 turns it on
    // with half a GiB. With nothing stored, 16 GiB turns it on and half a GiB leaves it off.
    const Case cases[] = {{0, 16 * GiB, 0}, {1, 16 * GiB, 1}, {-1, 16 * GiB, 1}, {-1, GiB / 2, 0}, {1, GiB / 2, 1}};
    for (const Case& c : cases) {
        reset();
        platform::testing::system_facts facts;
        facts.physical_memory = c.physical;
        facts.address_space = 4 * GiB;
        platform::testing::set_system_facts(facts);
        // Reset does not clear this value, so a case without one has to delete what the previous
        // case stored.
        if (c.stored >= 0) ASSERT_TRUE(SetRegistryDword(static_cast<DWORD>(c.stored), u"main", "EnableImageCache"));
        else DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "EnableImageCache");
        // The run is what carries the stored setting to the texture loader. The loader is then
        // tried on a device made after the run has ended.
        EXPECT_EQ(run(1), 0);

        // Emptied first, so that the count below comes from this one load.
        TextureFileCache::Clear();
        ASSERT_TRUE(D3DApp::Create(false));
        D3DPRESENT_PARAMETERS pp = dunvel::testing_support::windowed_parameters();
        ASSERT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
        D3DTexture* texture = nullptr;
        EXPECT_EQ(D3DTexture::CreateFromFile(picture.c_str(), D3DTexture::flag_unshared, 0, D3DFMT_UNKNOWN,
                                             D3DPOOL_DEFAULT, &texture),
                  S_OK);
        // Released before the count is taken: the cache keeps its entry for the file after the
        // texture is gone.
        if (texture) texture->Release();
        EXPECT_EQ(TextureFileCache::EntryCount(), c.cached) << c.stored << " " << c.physical;
        D3DApp::Destroy();
        TextureFileCache::Clear();
    }
    platform::testing::set_system_facts({});
    reset();
}

TEST_F(StartupTest, SystemMenuPadButtonPostsTheMenuCommandOnItsRisingEdge) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ShellTestWindow";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "ShellTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The shell posts its command to the main window, so the test's own window takes that place
    // and its queue shows what was posted.
    AppState().main_window = window;
    dunvel::core_services::shell_i& shell = dunvel::app::shell_services();
    DIApplication input;
    const dunvel::scoped_hook devices_hook(&dunvel::input_services::set_devices, &input);
    struct Case {
        bool before, now, posted;
    };
    // All four pairs of the previous and the current state: only up then down posts. Holding the
    // button must not repeat the command, and letting go must not send it.
    for (const Case c : {Case{false, true, true}, Case{true, true, false}, Case{false, false, false},
                         Case{true, false, false}}) {
        // The high bit, 0x80, marks a pressed button in a DirectInput joystick state.
        input.pad_previous.joystate.rgbButtons[9] = c.before ? 0x80 : 0;
        input.pad.joystate.rgbButtons[9] = c.now ? 0x80 : 0;
        shell.CheckSystemMenuKey();
        MSG m{};
        // PM_REMOVE takes the message out, so a command from one case cannot be counted in the
        // next.
        const bool got = PeekMessageA(&m, window, 0, 0, PM_REMOVE);
        EXPECT_EQ(got, c.posted) << c.before << c.now;
        if (got) {
            EXPECT_EQ(m.message, WM_COMMAND);
            EXPECT_EQ(m.wParam, 41020u);
        }
    }
    // Cleared before the window is destroyed, so that the global state never holds a dead handle.
    AppState().main_window = nullptr;
    DestroyWindow(window);
    UnregisterClassA("ShellTestWindow", nullptr);
}

TEST(StartupValues, ContentRectangleAndFontSize) {
    struct Case {
        int32_t w, h;
        RECT rect;
        int32_t font;
    };
    // The content keeps 16:9 and is centred, with bars above and below on a taller screen. For
    // 1024x768 the height is 1024 * 9 / 16 = 576, so the top is (768 - 576) / 2 = 96 and the
    // bottom 672. The font sizes fit 25 scaled by width / 1280 and cut down: 800 gives 15.625,
    // hence 15.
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

// An exit code of -1 means that the game goes on to start, 0 that help was asked for, and 2 that
// the arguments are wrong.
TEST(StartupValues, CommandLine) {
    struct Case {
        std::vector<const char*> args;
        int exit_code;
        const char* says;  // in the message
        uint64_t frames;
        bool headless;
    };
    // The frame count must consist of digits only and fit in 64 bits: 18446744073709551615 is the
    // largest accepted and one more is refused, as are a sign, a leading space and trailing
    // letters. Help ends the parsing, so the unknown option after it is not reported.
    const Case cases[] = {
        {{}, -1, "", 0, false},
        {{"--headless", "--frames", "300"}, -1, "", 300, true},
        {{"--frames", "18446744073709551615"}, -1, "", UINT64_MAX, false},
        {{"--frames", "-1"}, 2, "--frames needs a positive number", 0, false},
        {{"--frames", "99999999999999999999999"}, 2, "--frames needs a positive number", 0, false},
        {{"--frames", "18446744073709551616"}, 2, "--frames needs a positive number", 0, false},
        {{"--frames", "0"}, 2, "--frames needs a positive number", 0, false},
        {{"--frames", "abc"}, 2, "--frames needs a positive number", 0, false},
        {{"--frames", "+5"}, 2, "--frames needs a positive number", 0, false},
        {{"--frames", " 5"}, 2, "--frames needs a positive number", 0, false},
        {{"--frames", "5x"}, 2, "--frames needs a positive number", 0, false},
        {{"--frames"}, 2, "--frames needs a value", 0, false},
        {{"--headless", "--data"}, 2, "--data needs a value", 0, false},
        {{"--data", ""}, 2, "--data needs a folder", 0, false},
        {{"--bogus"}, 2, "unknown option --bogus", 0, false},
        {{"--menu-keys", "Down,Sideways"}, 2, "--menu-keys: unknown key \"Sideways\"", 0, false},
        {{"--menu-keys", ""}, 2, "--menu-keys: unknown key \"\"", 0, false},
        {{"--help"}, 0, "usage: trelvash", 0, false},
        {{"--headless", "--help", "--bogus"}, 0, "usage: trelvash", 0, false},
    };
    for (const Case& c : cases) {
        // The first argument is the program's name, which the parser skips.
        std::vector<const char*> argv{"trelvash"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        const command_line_t line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.exit_code, c.exit_code) << shown;
        // Cases that expect no message pass here with any text, since an empty string is found in
        // every string.
        EXPECT_NE(line.message.find(c.says), std::string::npos) << shown << "-> " << line.message;
        if (c.exit_code == 2) {
            EXPECT_NE(line.message.find(kUsage), std::string::npos) << shown;
        }
        // The options are compared only when the game would start; after an error or help they are
        // not used.
        if (c.exit_code == -1) {
            EXPECT_EQ(line.options.max_frames, c.frames) << shown;
            EXPECT_EQ(line.options.headless, c.headless) << shown;
        }
    }
    const char* withData[] = {"trelvash", "--data", "/some/where"};
    EXPECT_EQ(ParseCommandLine(3, withData).data, "/some/where");
    const char* withKeys[] = {"trelvash", "--menu-keys", "Down,Enter,Escape"};
    // The names become Windows virtual key codes, kept in the order they were given.
    EXPECT_EQ(ParseCommandLine(3, withKeys).options.menu_keys, (std::vector<int>{0x28, 0x0D, 0x1B}));
}

TEST(StartupValues, FramePacing) {
    // 60 frames a second: frames that come early wait for their turn, late
    // ones run at once, and a run far behind does not race to catch up.
    const double period = 1.0 / 60;
    // The time at which the next frame is due. FrameWaitMilliseconds reads it and moves it on at
    // each call, so the steps depend on one another and must run in this order.
    double next = 0.0;
    struct Step {
        double now;
        uint32_t wait;
    };
    // The frame at 10.0 makes the next one due at 10.01667, so at 10.001 the wait is 15.67 ms, cut
    // to 15. The due times go on by whole periods to 10.05, which leaves 10 ms at 10.040. At 11.0
    // the due time is long past, so counting starts again from there: 11.01667 - 11.002 gives 14.
    const Step steps[] = {{10.0, 0}, {10.001, 15}, {10.0334, 0}, {10.040, 10}, {11.0, 0}, {11.002, 14}};
    for (const Step& s : steps) EXPECT_EQ(FrameWaitMilliseconds(s.now, period, next), s.wait) << s.now;
    next = 0.0;
    // A period of 0 switches the pacing off: no call waits, not even a second one at the same
    // moment.
    EXPECT_EQ(FrameWaitMilliseconds(5.0, 0.0, next), 0u);
    EXPECT_EQ(FrameWaitMilliseconds(5.0, 0.0, next), 0u);
}

TEST(StartupValues, TimeLineOffsets) {
    struct Case {
        int32_t east;
        const char* suffix;
    };
    // Offsets are minutes east of UTC, so 330 is 5 * 60 + 30. For -30 the hours are 0 and cannot
    // carry the sign, so the minus has to come from the whole offset.
    const Case cases[] = {{330, "+05:30"}, {-210, "-03:30"}, {540, "+09:00"}, {0, "+00:00"}, {-30, "-00:30"}};
    const local_time_t t{2026, 3, 4, 5, 6, 7};
    for (const Case& c : cases) {
        char line[96];
        FormatTimeLine(line, sizeof line, t, &c.east);
        EXPECT_EQ(std::string(line), std::string("Time:            2026-03-04T05:06:07") + c.suffix);
    }
    char line[96];
    // A null offset means that the time is UTC, written with a Z, which differs from a known
    // offset of 0 written as +00:00.
    FormatTimeLine(line, sizeof line, t, nullptr);
    EXPECT_EQ(std::string(line), "Time:            2026-03-04T05:06:07Z");
}

}  // namespace
