/*
 * Exercises the engine's system layer: elapsed time, library loading, code page conversion, text
 * clean-up, byte-size texts, a checksum, version data, DPI and thread timers. Many tests feed a
 * small table of inputs through one function and compare the results with fixed texts or numbers.
 * The clock and timer tests share a fixture that puts a virtual clock in place for the length of
 * one test, so they can demand exact times. State outside the tests matters too: the last error is
 * read straight after the call that sets it, and the converter's call counter is zeroed before it
 * is used.
 */
#include "engine/system.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

// ---- Clock -----------------------------------------------------------------

class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::use_virtual_clock(true); }
    void TearDown() override { platform::testing::use_virtual_clock(false); }
    // Milliseconds become nanoseconds, so 250 steps the clock by 250,000,000. A negative value
    // moves it back.
    static void step_ms(int64_t ms) { platform::testing::step_clock(ms * 1'000'000); }
};

TEST_F(VirtualClockTest, ElapsedSecondsFollowTheCounterAndNeverGoBack) {
    const double t0 = GetElapsedSeconds();
    step_ms(250);
    const double t1 = GetElapsedSeconds();
    EXPECT_NEAR(t1 - t0, 0.25, 1e-9);
    step_ms(-1000);  // a counter that steps back
    EXPECT_EQ(GetElapsedSeconds(), t1);
    // Measured from t0, the counter went to 250 ms, back to -750 ms and now stands at 1250 ms.
    // That is 1000 ms past t1, so the backward step holds the result still but does not shift the
    // origin.
    step_ms(2000);
    EXPECT_NEAR(GetElapsedSeconds() - t1, 1.0, 1e-9);
}

// A run started again in the process reads the same elapsed seconds from a
// fixed clock reading as the first did, whatever the clock read between.
TEST_F(VirtualClockTest, ElapsedSecondsStartAgainFromZeroAfterAReset) {
    for (int run = 0; run < 2; ++run) {
        platform::testing::set_clock(INT64_C(86'400'000'000'000));
        // The reset must follow set_clock, since it takes the current reading as zero. In the
        // second run the clock has been put back by 1.5 s; without the reset, the rule against
        // going back would keep the result at 1.5. Both expected values are exact in binary, hence
        // the plain equality.
        ResetElapsedClock();
        EXPECT_EQ(GetElapsedSeconds(), 0.0) << "run " << run;
        step_ms(1500);
        EXPECT_EQ(GetElapsedSeconds(), 1.5) << "run " << run;
    }
}

// Runs outside the fixture, so the virtual clock is not switched on. ASSERT ends the test at the
// first decrease instead of reporting up to 100000 failures.
TEST(ElapsedSeconds, QuickSuccessiveCallsNeverDecrease) {
    double previous = GetElapsedSeconds();
    for (int i = 0; i < 100000; ++i) {
        const double now = GetElapsedSeconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

// ---- System libraries ------------------------------------------------------

TEST(SystemLibraries, AreMissingAndCallersGetTheirFallbacks) {
    EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(LoadSystemLibrary(u""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
    // A null or empty name is reported as a bad argument, while a well-formed name that cannot be
    // loaded gives a different error. Callers can tell the two apart only through GetLastError, as
    // the result is null in both cases.
    EXPECT_EQ(LoadSystemLibrary(u"Shcore.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetKernel32Module(), nullptr);
    EXPECT_EQ(GetMLangModule(), nullptr);
    EXPECT_EQ(SetSafeDllDirectory(""), 0);
}

// ---- Code pages ------------------------------------------------------------

int g_converterCalls = 0;
// Passes everything on to the real converter, so the converted text is genuine while the counter
// shows whether the converter was reached.
int counting_converter(UINT codePage, DWORD flags, LPCSTR src, int srcLength, LPWSTR dst, int dstLength) {
    ++g_converterCalls;
    return MultiByteToWideChar(codePage, flags, src, srcLength, dst, dstLength);
}

TEST(CodePages, ConvertBothWays) {
    // The expected literal is split because a hex escape takes every hex digit that follows it:
    // written together, the letter a would become part of the \xA0 escape.
    EXPECT_EQ(WStringToMultiByte(932, u"\u3042a", 2), "\x82\xA0"
                                                       "a");
    EXPECT_EQ(WStringToMultiByte(CP_UTF8, u"\u00e9", -1), "\xC3\xA9");  // no terminating zero kept
    EXPECT_EQ(WStringToMultiByte(932, u"abc", 1), "a");

    g_converterCalls = 0;
    EXPECT_EQ(MultiByteToWString("\x93\xFA\x96\x7B", -1, counting_converter, 932), u"\u65E5\u672C");
    EXPECT_EQ(MultiByteToWString("abc", 2, counting_converter, CP_THREAD_ACP), u"ab");
    // Only the use of the supplied converter is checked, not how many calls one conversion takes.
    EXPECT_GT(g_converterCalls, 0);
}

// Both forms of empty input are covered: a zero length with a valid pointer, and a null pointer
// with length -1. They must return before the converter is called, which the counter proves for
// the two calls above it.
TEST(CodePages, EmptyTextNeverReachesTheConverter) {
    g_converterCalls = 0;
    EXPECT_EQ(MultiByteToWString("abc", 0, counting_converter, 932), u"");
    EXPECT_EQ(MultiByteToWString(nullptr, -1, counting_converter, 932), u"");
    EXPECT_EQ(g_converterCalls, 0);
    EXPECT_EQ(WStringToMultiByte(932, u"", 0), "");
    EXPECT_EQ(WStringToMultiByte(932, nullptr, -1), "");
}

// Failure shows as an empty string in both directions, so the result alone does not tell a caller
// whether the input was empty or the code page unknown.
TEST(CodePages, AnUnknownCodePageGivesEmptyTextWithoutMLang) {
    EXPECT_EQ(WStringToMultiByte(12345, u"abc", 3), "");
    EXPECT_EQ(MultiByteToWString("abc", 3, MultiByteToWideChar, 12345), u"");
}

TEST(CodePages, RealNumbers) {
    struct Case {
        UINT in, out;
    };
    // The symbolic ANSI, OEM and thread code pages resolve to 932 and the Mac one to 10001. Values
    // that are already real numbers come back unchanged, even 12345, which no conversion here
    // accepts.
    const Case cases[] = {{CP_ACP, 932}, {CP_OEMCP, 932}, {CP_THREAD_ACP, 932}, {CP_MACCP, 10001},
                          {CP_SYMBOL, 42}, {CP_UTF8, 65001}, {12345, 12345}};
    for (const auto& c : cases) EXPECT_EQ(GetCodePageInfo(c.in), c.out) << c.in;
}

// ---- Text helpers ----------------------------------------------------------

TEST(TextHelpers, Trim) {
    struct Case {
        std::u16string in, out;
    };
    // The ideographic space U+3000 and the no-break space U+00A0 count as whitespace, and spaces
    // inside the text are kept.
    const Case cases[] = {
        {u"    ", u""},
        {u"", u""},
        {u"\u3000\t a  b \r\n\u00a0", u"a  b"},
        {u"x", u"x"},
        {u"\u3042 ", u"\u3042"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrimWhitespace(c.in.c_str(), -1), c.out);
    // The length is applied first: five units give two spaces, "ab" and one space, which then
    // trims to "ab".
    EXPECT_EQ(TrimWhitespace(u"  ab  cd", 5), u"ab");
    EXPECT_EQ(TrimWhitespace(nullptr, -1), u"");
}

TEST(TextHelpers, NormalizeNewlines) {
    // Only CR followed by LF counts as one break. So \n\r becomes two breaks, and \r\r\n becomes
    // two as well: a lone CR, then a pair.
    EXPECT_EQ(NormalizeNewlines(u"a\rb\nc\r\nd\n\re\r\r\n", -1), u"a\r\nb\r\nc\r\nd\r\n\r\ne\r\n\r\n");
    EXPECT_EQ(NormalizeNewlines(u"a\r\nb", 2), u"a\r\n");  // a CR at the cut stands alone
    EXPECT_EQ(NormalizeNewlines(nullptr, -1), u"");
}

TEST(TextHelpers, StripControlChars) {
    struct Case {
        std::u16string in, out;
    };
    // A CR LF pair gives one space, as does a lone tab, CR, LF or U+0085, so \r\n\r\n gives two.
    // Other control characters, such as the bell and an embedded zero, vanish without a space.
    const Case cases[] = {
        {u"A\r\nB", u"A B"},
        {u"A\aB", u"AB"},
        {u"A\tB\nC\rD", u"A B C D"},
        {u"\r\n\r\n", u"  "},
        {u"\u3042\u3000\u0085x", u"\u3042\u3000 x"},
        {std::u16string(u"a\0b", 3), u"ab"},
    };
    // The real size is passed because -1 would end the text at the embedded zero and never reach
    // the b after it.
    for (const auto& c : cases) EXPECT_EQ(StripControlChars(c.in.data(), static_cast<int>(c.in.size())), c.out);
    EXPECT_EQ(StripControlChars(u"", -1), u"");
}

TEST(ByteSize, Texts) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    // Each unit begins at a power of 1024. KB values are whole numbers, cut down: 1048575 / 1024
    // is 1023.99..., shown as 1023KB. From MB up there are two decimals, also cut, which is why
    // the largest value reads 15.99EB and not 16.00EB.
    const Case cases[] = {
        {0, "0byte"},
        {512, "512byte"},
        {1023, "1023byte"},
        {1024, "1KB"},
        {3 * 1024 + 1023, "3KB"},
        {1048575, "1023KB"},
        {1048576, "1.00MB"},
        {1572864, "1.50MB"},
        {1048576 + 10485, "1.00MB"},  // the decimals are cut, not rounded
        {UINT64_C(3) << 30, "3.00GB"},
        {UINT64_C(1) << 60, "1.00EB"},
        {std::numeric_limits<uint64_t>::max(), "15.99EB"},
    };
    for (const auto& c : cases) EXPECT_STREQ(FormatByteSize(c.bytes), c.text) << c.bytes;

    struct SignedCase {
        int64_t bytes;
        const char* text;
    };
    // The smallest int64_t has no positive counterpart in its own type, so its magnitude, 2^63 or
    // 8 EB, has to be formed as an unsigned value.
    const SignedCase signedCases[] = {
        {-2048, "-2KB"},
        {2048, "2KB"},
        {0, "0byte"},
        {-1, "-1byte"},
        {std::numeric_limits<int64_t>::min(), "-8.00EB"},
    };
    for (const auto& c : signedCases) EXPECT_STREQ(FormatSignedByteSize(c.bytes), c.text) << c.bytes;
}

// The returned texts sit in four buffers used in turn, shared by the signed and unsigned
// functions. The fifth call overwrites the first text, so a caller that needs one for longer must
// copy it.
TEST(ByteSize, FourTextsLiveAtOnce) {
    const char* texts[4];
    for (int i = 0; i < 4; ++i) texts[i] = FormatByteSize(static_cast<uint64_t>(i));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(texts[i], std::to_string(i) + "byte");
    const char* fifth = FormatSignedByteSize(-5);
    EXPECT_EQ(fifth, texts[0]);
    EXPECT_STREQ(texts[0], "-5byte");
}

uint32_t reference_crc(const unsigned char* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Handles one bit per pass: 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Crc32, CoversExactly128Bytes) {
    unsigned char block[256];
    for (int i = 0; i < 256; ++i) block[i] = static_cast<unsigned char>(i * 7 + 3);
    const uint32_t crc = Crc32Block128(block);
    EXPECT_EQ(crc, reference_crc(block, 128));
    // Byte 200 lies past the covered 128 and must not change the result, while byte 127, the last
    // one covered, must.
    block[200] ^= 0xFF;
    EXPECT_EQ(Crc32Block128(block), crc);
    block[127] ^= 0x01;
    EXPECT_NE(Crc32Block128(block), crc);
    // Checks the reference itself against the well-known CRC-32 check value. The length is 9,
    // leaving out the literal's terminating zero.
    const unsigned char check[] = "123456789";
    EXPECT_EQ(reference_crc(check, 9), 0xCBF43926u);
}

TEST(Memory, TotalPhysicalMemoryIsTheMachines) {
    struct sysinfo si{};
    ASSERT_EQ(sysinfo(&si), 0);
    // sysinfo counts memory in units of mem_unit bytes. Widening before the multiplication avoids
    // overflow where totalram is 32 bits.
    EXPECT_EQ(GetTotalPhysicalMemory(), static_cast<uint64_t>(si.totalram) * si.mem_unit);
}

// ---- The executable --------------------------------------------------------

TEST(Executable, PathTitleAndVersion) {
    EXPECT_EQ(GetModuleTitle(), u"engine_tests");
    const std::u16string& path = GetModulePath();
    // Guarantees at least 13 characters, the backslash plus the 12 of the title, so the substr
    // below cannot start before the beginning and throw.
    ASSERT_GT(path.size(), GetModuleTitle().size());
    EXPECT_EQ(path.substr(path.size() - 13), u"\\engine_tests");

    const VS_FIXEDFILEINFO* fixed = GetModuleVersion();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const VersionStrings strings = GetVersionStrings();
    // Each DWORD packs two numbers: 0x00020005 would give major 2 and minor 5. The product version
    // is used here, not the file version.
    EXPECT_EQ(strings.major, HIWORD(fixed->dwProductVersionMS));
    EXPECT_EQ(strings.minor, LOWORD(fixed->dwProductVersionMS));
    EXPECT_EQ(strings.build, HIWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(strings.fileDescription, GetVersionString(u"FileDescription"));
    EXPECT_EQ(strings.legalCopyright, GetVersionString(u"LegalCopyright"));
    EXPECT_FALSE(strings.legalCopyright.empty());
}

TEST(Executable, VersionStrings) {
    EXPECT_EQ(GetVersionString(u"InternalName"), u"trelvash_27");
    EXPECT_EQ(GetVersionString(u"NoSuchName"), u"");
    EXPECT_EQ(GetVersionString(nullptr), u"");
    // Builds the expected narrow text from the wide version string, so the narrow getters must
    // agree with GetVersionString in the thread's code page.
    const auto narrow = [](const char16_t* name) {
        return WStringToMultiByte(CP_THREAD_ACP, GetVersionString(name).c_str(), -1);
    };
    EXPECT_EQ(GetFileDescription(), narrow(u"FileDescription"));
    EXPECT_EQ(GetProductName(), narrow(u"ProductName"));
    EXPECT_EQ(GetCompanyName(), narrow(u"CompanyName"));
    EXPECT_STRNE(GetFileDescription(), "");
    const char* product = GetProductName();
    EXPECT_STREQ(product, "Trelvash");
    // Cached: a second call hands back the same buffer.
    EXPECT_EQ(static_cast<const void*>(GetProductName()), static_cast<const void*>(product));
}

// ---- DPI -------------------------------------------------------------------

TEST(Dpi, NinetySixWithoutAMonitorOrItsDpiFunction) {
    // Made-up handle values: the pairs below cover each mix of null and non-null, and all must
    // fall back to 96, which is a scale of 1.0.
    const HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
    const HMONITOR monitor = reinterpret_cast<HMONITOR>(static_cast<intptr_t>(0x10));
    for (const auto& [m, w] : {std::pair<HMONITOR, HWND>{nullptr, nullptr}, {nullptr, window}, {monitor, nullptr},
                               {monitor, window}}) {
        const MonitorDpi dpi = GetMonitorDpi(m, w);
        EXPECT_EQ(dpi.x, 96u);
        EXPECT_EQ(dpi.y, 96u);
    }
    const DpiScale scale = GetWindowDpiScale(window);
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(scale.y, 1.0f);
}

// ---- Thread timers ---------------------------------------------------------

struct TimerLog {
    int calls = 0;
    UINT_PTR lastId = 0;
    UINT_PTR stopAfter = 0;  // stop the timer and quit the loop after this many calls
};

// The context carries the test's own log, which has to outlive the timer. On the last wanted call
// the timer is stopped and a quit message posted, which makes GetMessageW return 0 and ends the
// loop.
void on_tick(UINT_PTR id, void* context) {
    auto* log = static_cast<TimerLog*>(context);
    ++log->calls;
    log->lastId = id;
    if (log->stopAfter && static_cast<UINT_PTR>(log->calls) == log->stopAfter) {
        StopThreadTimer(id);
        PostQuitMessage(0);
    }
}

class ThreadTimerTest : public VirtualClockTest {};

TEST_F(ThreadTimerTest, TimersFireFromTheMessageLoop) {
    TimerLog log;
    log.stopAfter = 3;
    const UINT_PTR id = StartThreadTimer(on_tick, &log);
    ASSERT_NE(id, 0u);
    const double t0 = GetElapsedSeconds();
    MSG m{};
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    EXPECT_EQ(log.calls, 3);
    EXPECT_EQ(log.lastId, id);
    EXPECT_NEAR(GetElapsedSeconds() - t0, 0.030, 1e-9);  // every 10 ms
}

TEST_F(ThreadTimerTest, AStoppedIdIsIgnored) {
    TimerLog log;
    const UINT_PTR id = StartThreadTimer(on_tick, &log);
    ASSERT_NE(id, 0u);
    // PeekMessageW does not wait, so the clock is stepped one full period to make a tick due.
    step_ms(10);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(m.wParam, id);
    StopThreadTimer(id);
    DispatchMessageW(&m);  // a tick taken before the stop
    EXPECT_EQ(log.calls, 0);
    // Ten more periods pass, yet a stopped timer must queue no further ticks.
    step_ms(100);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(ThreadTimer, ANullCallbackIsRefused) {
    // Clears any earlier error, so the code read below must come from the refused call.
    SetLastError(0);
    EXPECT_EQ(StartThreadTimer(nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
