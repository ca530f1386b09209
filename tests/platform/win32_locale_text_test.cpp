// Dates and times in the user's default formats, the byte-order mapping and
// the window region that hides a window.
#include "platform/win32.h"
#include "platform/win32/win32_locale_text.h"
#include "platform/win32/win32_region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace win32_locale_text_test {

// Checks locale text and window regions by comparing Win32 calls with answers worked out
// beforehand. A file time goes through FileTimeToSystemTime into a SYSTEMTIME, which the two
// formatters then turn into text, while the zone tests shift the file time first and look at the
// result. Those zone tests change the process-wide TZ variable, so they save it on entry and put
// it back at the end. The remaining tests cover byte reversal of UTF-16 units and who owns a
// region once a window has been given it.
struct time_case_t {
    FILETIME time;
    const char* date;
    const char* clock;
    WORD weekday;
};

// The second case can be checked by hand: 0x0012c4b0 is 1,230,000 ticks of 100 ns, which is 123 ms
// after the start of 1601.
TEST(LocaleText, FileTimesBecomeCalendarDatesInTheDefaultFormats) {
    // Known answers computed from the calendar, 123 ms past the second.
    const time_case_t cases[] = {
        {{0xc7404530u, 0x1dd8b77u}, "2026/12/14", "3:04:05", 1},
        {{0x0012c4b0u, 0x0u}, "1601/01/01", "0:00:00", 1},
        {{0x15b06e30u, 0x1bf8311u}, "2000/02/29", "23:59:59", 2},
        {{0x7abdd730u, 0x19db151u}, "1969/12/31", "7:08:09", 3},
    };
    for (const time_case_t& c : cases) {
        SYSTEMTIME t{};
        ASSERT_TRUE(FileTimeToSystemTime(&c.time, &t)) << c.date;
        EXPECT_EQ(t.wDayOfWeek, c.weekday) << c.date;
        EXPECT_EQ(t.wMilliseconds, 123) << c.date;
        char date[32] = {}, clock[32] = {};
        // The formatters count the terminating zero in their result, so "2026/12/14" with its ten
        // characters returns 11.
        EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, date, 32), int(std::string(c.date).size()) + 1);
        EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, clock, 32), int(std::string(c.clock).size()) + 1);
        EXPECT_STREQ(date, c.date);
        EXPECT_STREQ(clock, c.clock);
    }
}

TEST(LocaleText, SizesFlagsAndPicturesFollowTheCallRules) {
    const SYSTEMTIME t{2026, 12, 1, 14, 3, 4, 5, 0};
    char small[5] = {};
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, nullptr, 0), 11) << "size asked";
    // Five bytes cannot hold the eleven needed, so the call returns 0 and gives the reason through
    // GetLastError.
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, small, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char text[32] = {};
    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 2, &t, nullptr, text, 32), 0) << "flags are not known";
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &t, "yy", text, 32), 0) << "pictures are not known";
    // Month 13 must be refused as a bad parameter and not wrapped into the next year.
    const SYSTEMTIME bad{2026, 13, 1, 14, 3, 4, 5, 0};
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &bad, nullptr, text, 32), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, text, 32), 0) << "now";
}

TEST(LocaleText, LocalTimeFollowsTheZone) {
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string before = saved ? saved : "";
    // POSIX zone strings count westward, so "JST-9" lies nine hours ahead of UTC and 03:04 becomes
    // 12:04. The tzset call makes the C library read the changed variable.
    setenv("TZ", "JST-9", 1);
    tzset();
    const FILETIME utc{0xc7404530u, 0x1dd8b77u};
    FILETIME local{};
    SYSTEMTIME t{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &t));
    EXPECT_EQ(t.wHour, 12);
    // A variable that was unset before is removed again, since an empty TZ is not the same as
    // none.
    if (saved) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// A stored file time is outside data: any 64-bit value shifts without
// overflow, held at both ends of the range.
TEST(LocaleText, LocalTimeOfAnyFileTimeStaysInRange) {
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    constexpr uint64_t hour = 36'000'000'000ull;  // in 100-ns ticks
    constexpr uint64_t top = ~0ull;
    struct case_t {
        const char* zone;
        uint64_t utc, local;
    };
    // The middle of the range shifts exactly, while the ends clamp. One hour below the top plus
    // nine would wrap round, so it stays at the top; two hours minus five would go below zero, so
    // it becomes 0.
    const case_t cases[] = {
        {"JST-9", 1ull << 63, (1ull << 63) + 9 * hour},
        {"JST-9", top - hour, top},
        {"JST-9", top, top},
        {"EST5", 1ull << 63, (1ull << 63) - 5 * hour},
        {"EST5", 2 * hour, 0},
        {"EST5", 0, 0},
    };
    for (const case_t& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        const FILETIME utc{DWORD(c.utc & 0xFFFFFFFFu), DWORD(c.utc >> 32)};
        FILETIME local{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local)) << c.zone << " " << c.utc;
        EXPECT_EQ((uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime, c.local) << c.zone << " " << c.utc;
        SYSTEMTIME t{};
        // Results with the top bit set are refused by FileTimeToSystemTime. The first EST5 case
        // starts at that bit but drops below it after losing five hours, so it skips this check.
        if (c.local >> 63) {
            EXPECT_FALSE(FileTimeToSystemTime(&local, &t)) << "beyond the calendar";
        }
    }
    if (saved) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(LocaleText, ByteReversalSwapsEveryUnit) {
    const char16_t source[] = {0x3042, 0x0041, 0xFEFF, 0};
    char16_t out[8] = {};
    // A zero-sized output only asks for the length, and an explicit count of 3 leaves the
    // terminator out.
    EXPECT_EQ(LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_BYTEREV, source, 3, nullptr, 0), 3);
    ASSERT_EQ(LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_BYTEREV, source, -1, out, 8), 4) << "the zero counts";
    EXPECT_EQ(out[0], 0x4230);
    EXPECT_EQ(out[1], 0x4100);
    EXPECT_EQ(out[2], 0xFFFE);
    // Three units do not fit in two, so the call fails and does not report a shortened result.
    EXPECT_EQ(LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_BYTEREV, source, 3, out, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(LCMapStringW(LOCALE_USER_DEFAULT, 0x100, source, 3, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST(WindowRegion, ARegionOfOnePixelHidesTheWindowAndNoneShowsItAgain) {
    // The static initialiser registers the class once per process, because a second registration
    // under the same name would fail if the test were repeated.
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "RegionTestWindow";
        return RegisterClassExA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND window = CreateWindowExA(0, "RegionTestWindow", "", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_TRUE(IsWindowVisible(window));
    HRGN large = CreateRectRgn(0, 0, 10, 10);
    EXPECT_NE(SetWindowRgn(window, large, TRUE), 0);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(DeleteRgn(large)) << "the window owns it";
    // Ownership passes to the window on success, so the handle is not kept here. Only the size
    // differs from the region before: 10 by 10 covers the window and leaves it visible, 1 by 1
    // hides it.
    EXPECT_NE(SetWindowRgn(window, CreateRectRgn(0, 0, 1, 1), TRUE), 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_NE(SetWindowRgn(window, nullptr, TRUE), 0);
    EXPECT_TRUE(IsWindowVisible(window));

    HRGN loose = CreateRectRgn(0, 0, 1, 1);
    EXPECT_EQ(SetWindowRgn(nullptr, loose, TRUE), 0) << "no window";
    EXPECT_TRUE(DeleteRgn(loose)) << "a failed call leaves it to the caller";
    DestroyWindow(window);
}

}  // namespace win32_locale_text_test
