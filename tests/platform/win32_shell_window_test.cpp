// The notification area, class icons and child processes of the Win32
// stand-in.
#include "platform/win32/win32_shell_window.h"

#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace win32_shell_window_test {

// Checks tray icons, child processes and class icons through the Win32 calls a program would make.
// The tray test depends on two process-wide switches, the debug capture and the simulated watcher,
// and turns both off at its end so later tests do not inherit them. The other tests create their
// own process or window and release it themselves.
TEST(ShellWindow, TrayIconsNeedAWatcherAndFailingSaysSoOnce) {
    platform::testing::capture_debug_output(true);
    platform::testing::set_tray_watcher(false);
    (void)platform::testing::take_debug_output();
    NOTIFYICONDATAA data{};
    data.cbSize = 508;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = 1035;
    data.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(102));
    std::strcpy(data.szTip, "tip");
    // Both adds fail, yet the log may mention it only once, so the second call is what proves the
    // message is not repeated.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
    const std::u16string log = platform::testing::take_debug_output();
    size_t lines = 0;
    // Each search resumes one character past the last match, which counts every occurrence and
    // ends at npos.
    for (size_t at = log.find(u"tray unavailable"); at != std::u16string::npos; at = log.find(u"tray unavailable", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(platform::tray_icons().empty());

    platform::testing::set_tray_watcher(true);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));  // the same id twice
    ASSERT_EQ(platform::tray_icons().size(), 1u);
    EXPECT_EQ(platform::tray_icons()[0].tip, "tip");
    // The icon handle is traced back to resource 102, the one loaded above, to show that the tray
    // kept the right icon.
    EXPECT_EQ(platform::icon_resource_id(platform::tray_icons()[0].icon), 102);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &data));
    // The first delete removed the entry, so the same id is now unknown and the call fails.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &data));
    platform::testing::set_tray_watcher(false);
    platform::testing::capture_debug_output(false);
}

TEST(ShellWindow, ChildProcessesAreWaitableAndAMissingProgramFails) {
    STARTUPINFOA startup{};
    PROCESS_INFORMATION process{};
    // The command line is a writable array because CreateProcessA takes a non-const pointer. The
    // quotes mark where the program path ends and its arguments begin.
    char missing[] = "\"/nonexistent/padconfig.exe\" 12";
    EXPECT_FALSE(CreateProcessA(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    char line[] = "\"/bin/sh\" -c true";
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // The wait is limited to 20 seconds, so a child that never ends fails the test and does not
    // hang it.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    // The caller owns both the thread and the process handle and has to close each one.
    EXPECT_TRUE(CloseHandle(process.hThread));
    EXPECT_TRUE(CloseHandle(process.hProcess));
}

TEST(ShellWindow, ClassIconsAreKeptAndAnimationFails) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ShellWindowIconTest";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "ShellWindowIconTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const auto icon = reinterpret_cast<LONG_PTR>(LoadIconA(nullptr, MAKEINTRESOURCEA(101)));
    // The call returns the previous value: 0 while no icon is set, then the icon itself when it is
    // cleared.
    EXPECT_EQ(SetClassLongPtrA(window, GCLP_HICON, icon), 0);
    EXPECT_EQ(SetClassLongPtrA(window, GCLP_HICON, 0), icon);
    EXPECT_FALSE(AnimateWindow(window, 1, AW_ACTIVATE | AW_CENTER));
    (void)DestroyWindow(window);
}

}  // namespace win32_shell_window_test
