/*
 * Checks what the Win32 layer reports about the system version, memory and displays. Memory
 * figures are compared with the kernel's own sysinfo, and the display tests expect a primary
 * screen of 96 DPI. The Monitors fixture puts a second screen of 144 DPI beside it, and its window
 * procedure notes the density from each WM_DPICHANGED in a static list, from which the test reads
 * which moves were announced.
 */
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <string>
#include <vector>

namespace {

TEST(SystemVersion, IsAnNtSystemOfMajorVersionTen) {
    OSVERSIONINFOW info{};
    EXPECT_FALSE(GetVersionExW(&info));  // size not set
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.szCSDVersion[0], u'\0');
}

TEST(MemoryStatus, ReportsTheMachinesMemory) {
    MEMORYSTATUSEX status{};
    // A length of zero is refused: the caller has to state the structure's size first.
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    status.dwLength = sizeof status;
    // Two 32-bit fields and seven 64-bit ones make 8 + 56 = 64 bytes, so this catches a change in
    // the layout.
    ASSERT_EQ(sizeof status, 64u);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));

    struct sysinfo si{};
    ASSERT_EQ(sysinfo(&si), 0);
    // totalram counts units of mem_unit bytes. The cast comes before the product so that it is
    // computed in 64 bits.
    EXPECT_EQ(status.ullTotalPhys, static_cast<ULONGLONG>(si.totalram) * si.mem_unit);
    EXPECT_GT(status.ullAvailPhys, 0u);
    // Free memory changes from one moment to the next, so only its bounds can be tested.
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys);
    EXPECT_GT(status.ullAvailVirtual, 0u);
    EXPECT_LE(status.ullAvailVirtual, status.ullTotalVirtual);

    MEMORYSTATUS old{};
    // The older call needs no size from the caller; it fills in dwLength itself.
    GlobalMemoryStatus(&old);
    EXPECT_EQ(old.dwLength, sizeof old);
    // The old field is compared as a 32-bit value that stops at its maximum: 8 GiB reads as
    // 0xFFFFFFFF and not as the 0 that cutting off the upper bits would give, while 2 GiB reads as
    // 0x80000000.
    EXPECT_EQ(old.dwTotalPhys, status.ullTotalPhys > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                                  : static_cast<DWORD>(status.ullTotalPhys));
}

TEST(Display, ContextsOfTheHeadlessScreenAnswerNinetySixDotsPerInch) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 0);  // released

    // The driver name is matched without regard to case; the Monitors test writes it in capitals.
    HDC display = CreateDCW(u"display", u"\\\\.\\DISPLAY1", nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 96);
    EXPECT_TRUE(DeleteDC(display));
    EXPECT_FALSE(DeleteDC(display));
    EXPECT_EQ(CreateDCW(u"WINSPOOL", u"printer", nullptr, nullptr), nullptr);

    // A made-up value that stands for no window.
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
    EXPECT_EQ(GetDC(window), nullptr);
    // A handle that is no window has no monitor of its own.
    EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), nullptr);
    // The flag 0 is MONITOR_DEFAULTTONULL, so the right side finds a monitor only because one
    // really covers the origin.
    EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), MonitorFromPoint(POINT{0, 0}, 0));
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(static_cast<intptr_t>(0x10)), &info));
}

// A second monitor at 144 DPI to the right of the primary one: lookups by
// rectangle, point and window, the monitors' records and contexts, and a
// window that crosses over hears WM_DPICHANGED and gets a larger frame.
class Monitors : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_headless_windows(true);
        // The second screen is 2560 by 1440 and begins where the primary one ends, at x = 1920.
        // Its work area is 40 pixels shorter, so a mix-up of the two rectangles shows.
        platform::testing::add_monitor({1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 144);
    }
    void TearDown() override {
        platform::testing::clear_monitors();
        // The window goes before its class, because a class with a living window cannot be
        // unregistered.
        if (window_) DestroyWindow(window_);
        UnregisterClassA("monitor_test", nullptr);
        platform::set_headless_windows(false);
    }
    static LRESULT proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        // The low word of wParam holds the new horizontal density.
        if (m == WM_DPICHANGED) dpi_changes.push_back(LOWORD(static_cast<DWORD>(wp)));
        return DefWindowProcA(w, m, wp, lp);
    }
    // Static because the window procedure is a plain function with no fixture at hand. It
    // therefore outlives a single test, and a test clears it before use.
    static inline std::vector<UINT> dpi_changes;
    HWND window_ = nullptr;
};

TEST_F(Monitors, LookupsRecordsAndContexts) {
    const HMONITOR primary = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
    const HMONITOR second = MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(primary, second);
    // The most of a rectangle decides; off every monitor, the flags do.
    const RECT mostly_right{1800, 0, 2200, 100};
    EXPECT_EQ(MonitorFromRect(&mostly_right, MONITOR_DEFAULTTONULL), second);
    // This one lies below both screens, but its x range of 2500 to 2600 is under the second, which
    // makes that the nearest.
    const RECT below{2500, 3000, 2600, 3100};
    EXPECT_EQ(MonitorFromRect(&below, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromRect(&below, MONITOR_DEFAULTTOPRIMARY), primary);
    EXPECT_EQ(MonitorFromRect(&below, MONITOR_DEFAULTTONEAREST), second);

    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(second, &info));
    EXPECT_EQ(info.rcMonitor.left, 1920);
    EXPECT_EQ(info.rcWork.bottom, 1400);
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY2");
    ASSERT_TRUE(GetMonitorInfoW(primary, &info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(info.rcMonitor.right, 1920);

    HDC dc = CreateDCW(u"DISPLAY", u"\\\\.\\DISPLAY2", nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 144);
    DeleteDC(dc);
    // No monitor has this name, yet the context answers with the default density.
    dc = CreateDCW(u"DISPLAY", u"\\\\.\\DISPLAY9", nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    DeleteDC(dc);
    EXPECT_EQ(platform::monitor_dpi(second), 144u);
    // Adapters count from zero, so 1 is the second screen and 2 is past the end.
    EXPECT_EQ(platform::monitor_of_adapter(1), second);
    EXPECT_EQ(platform::monitor_of_adapter(2), nullptr);
}

TEST_F(Monitors, AWindowMovedToAnotherDensityHearsItAndScalesItsFrame) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "monitor_test";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    dpi_changes.clear();
    window_ = CreateWindowExA(0, "monitor_test", "", WS_CAPTION | WS_SYSMENU, 100, 100, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    RECT before{};
    ASSERT_TRUE(GetWindowRect(window_, &before));
    HDC dc = GetDC(window_);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    ReleaseDC(window_, dc);

    // SWP_NOSIZE makes the two zero sizes ignored. From x = 2400 the whole window lies on the
    // second screen, and the list is read at once, so the message must have been delivered before
    // the call returned.
    ASSERT_TRUE(SetWindowPos(window_, nullptr, 2400, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(dpi_changes, std::vector<UINT>{144});
    dc = GetDC(window_);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 144);
    ReleaseDC(window_, dc);
    // The client area stays; the frame around it grows with the density.
    RECT client{}, after{};
    ASSERT_TRUE(GetClientRect(window_, &client));
    ASSERT_TRUE(GetWindowRect(window_, &after));
    // The same client width is taken from both sides, so what is compared is the outer width
    // before and after the move.
    EXPECT_GT((after.right - after.left) - client.right, (before.right - before.left) - client.right);
    // Building the frame around the client area at 144 DPI must give exactly the outer width the
    // window now has.
    RECT adjusted{0, 0, client.right, client.bottom};
    AdjustWindowRectExForDpi(&adjusted, WS_CAPTION | WS_SYSMENU, FALSE, 0, 144);
    EXPECT_EQ(after.right - after.left, adjusted.right - adjusted.left);

    // A move within the monitor says nothing; back to the primary one does.
    ASSERT_TRUE(SetWindowPos(window_, nullptr, 2600, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    // The list gains only the 96 of this second move; an entry from the move before it would stand
    // between the two values.
    ASSERT_TRUE(SetWindowPos(window_, nullptr, 50, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(dpi_changes, (std::vector<UINT>{144, 96}));
}

}  // namespace
