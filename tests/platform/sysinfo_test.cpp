#include "platform/win32.h"

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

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
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    status.dwLength = sizeof status;
    ASSERT_EQ(sizeof status, 64u);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));

    struct sysinfo si{};
    ASSERT_EQ(sysinfo(&si), 0);
    EXPECT_EQ(status.ullTotalPhys, static_cast<ULONGLONG>(si.totalram) * si.mem_unit);
    EXPECT_GT(status.ullAvailPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys);
    EXPECT_GT(status.ullAvailVirtual, 0u);
    EXPECT_LE(status.ullAvailVirtual, status.ullTotalVirtual);

    MEMORYSTATUS old{};
    GlobalMemoryStatus(&old);
    EXPECT_EQ(old.dwLength, sizeof old);
    EXPECT_EQ(old.dwTotalPhys, status.ullTotalPhys > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                                  : static_cast<DWORD>(status.ullTotalPhys));
}

TEST(Display, EveryContextAnswersNinetySixDotsPerInch) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 0);  // released

    HDC display = CreateDCW(u"display", u"\\\\.\\DISPLAY1", nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 96);
    EXPECT_TRUE(DeleteDC(display));
    EXPECT_FALSE(DeleteDC(display));
    EXPECT_EQ(CreateDCW(u"WINSPOOL", u"printer", nullptr, nullptr), nullptr);

    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), nullptr);
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(static_cast<intptr_t>(0x10)), &info));
}

}  // namespace
