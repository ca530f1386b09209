/*
 * Checks debug output, console and message-text calls by their results, last-error codes and
 * collected text. Debug strings have two separately switched outlets: a capture, emptied through
 * take_debug_output, and standard error. No fixture resets these switches, so each debug-output
 * test sets the capture it needs and turns off what it used before ending.
 */
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugOutput, IsCapturedAndGoesToStandardErrorOnlyWhenAsked) {
    platform::testing::capture_debug_output(true);
    ::testing::internal::CaptureStderr();
    // Sent before standard error is switched on, so it must show up in the capture but not in err.
    OutputDebugStringW(u"quiet\r\n");
    platform::testing::send_debug_output_to_stderr(true);
    OutputDebugStringW(u"\u3042 loud\r\n");
    platform::testing::send_debug_output_to_stderr(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform::testing::take_debug_output(), u"quiet\r\n\u3042 loud\r\n");
    if (!std::getenv("DV_DEBUG_OUTPUT")) {
        EXPECT_EQ(err, "\xE3\x81\x82 loud\r\n");  // UTF-8
    }
    platform::testing::capture_debug_output(false);
}

TEST(DebugOutput, ReachesStandardErrorWithoutTheCapture) {
    platform::testing::capture_debug_output(false);
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("unheard\r\n");
    platform::testing::send_debug_output_to_stderr(true);
    // The bytes 82 A0 are U+3042 in code page 932; standard error receives it as UTF-8, E3 81 82.
    OutputDebugStringA("\x82\xA0 heard\r\n");
    platform::testing::send_debug_output_to_stderr(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!std::getenv("DV_DEBUG_OUTPUT")) {
        EXPECT_EQ(err, "\xE3\x81\x82 heard\r\n");
    }
}

TEST(DebugOutput, NarrowTextIsInTheThreadCodePage) {
    platform::testing::capture_debug_output(true);
    OutputDebugStringA("\x82\xA0 a");
    // Null strings are accepted and add nothing to the captured text.
    OutputDebugStringA(nullptr);
    OutputDebugStringW(nullptr);
    EXPECT_EQ(platform::testing::take_debug_output(), u"\u3042 a");
    platform::testing::capture_debug_output(false);
    // Dropped rather than queued: switching the capture back on finds it empty.
    OutputDebugStringA("not kept");
    platform::testing::capture_debug_output(true);
    EXPECT_EQ(platform::testing::take_debug_output(), u"");
    platform::testing::capture_debug_output(false);
}

TEST(Console, ThereIsNoParentConsoleToAttachTo) {
    // Clears the last error so that the code checked below must come from AttachConsole.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(AttachConsole(ATTACH_PARENT_PROCESS), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FreeConsole(), TRUE);
}

TEST(FormatMessage, HasNoSystemTexts) {
    // Prefilled so the terminator check proves the failing call emptied the buffer.
    char16_t buffer[64] = u"junk";
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                             0x411, buffer, 64, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(buffer[0], u'\0');

    // Starts non-null to show that failure resets the pointer; in allocate mode the buffer
    // argument is this pointer's address, hence the cast.
    LPWSTR allocated = reinterpret_cast<LPWSTR>(0x1);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0, 0,
                             reinterpret_cast<LPWSTR>(&allocated), 0, nullptr),
              0u);
    EXPECT_EQ(allocated, nullptr);
}

}  // namespace
