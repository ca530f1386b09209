/*
 * Checks what the log writes, byte for byte, to its file and to the debugger output, and how error
 * codes become text. The fixture points the log at a file in a fresh folder and captures the
 * debugger output, so a test can log a line and compare both destinations. The file holds UTF-16LE
 * with one byte order mark at its start, while the captured output holds the text alone. The
 * switch and the path are global, so the fixture restores them after each test. The last tests
 * need no fixture, as GetErrorText writes no log.
 */
#include "engine/log.h"

#include "platform/d3d9/d3d_errors.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fits ASCII only: each byte becomes one UTF-16 unit, with no code page conversion.
std::u16string widen_ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Puts the low byte first whatever the host's byte order: U+65E5 becomes E5 65.
std::string utf16le(const std::u16string& s) {
    std::string bytes;
    for (char16_t c : s) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

const std::string kBom = "\xFF\xFE";

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed and the test name keep tests apart; remove_all below clears what a run with the
        // same seed may have left.
        dir_ = fs::temp_directory_path() /
               ("dv_log_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Only the path is prepared. The file is not created, so a test can assert that nothing
        // was written by its absence.
        file_ = dir_ / "trelvash_27.log";
        LogEnabled = 1;
        SetLogFilePath(widen_ascii(file_.string()));
        platform::testing::capture_debug_output(true);
    }
    void TearDown() override {
        platform::testing::capture_debug_output(false);
        // The path is cleared before the folder is removed, so that no later line is sent to a
        // file in it.
        SetLogFilePath(u"");
        LogEnabled = 1;
        fs::remove_all(dir_);
    }

    // Binary mode keeps CR LF and the byte order mark as they are. A missing file gives an empty
    // string.
    std::string file_bytes() const {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(LogTest, StreamLinesHaveTheirExactFormAndOnlyTheFirstCarriesTheByteOrderMark) {
    DV_LOG_ERROR << "bad value " << 3 << dunvel::LOG::end_line;
    DV_LOG_WARNING << "late " << 2.5 << dunvel::LOG::end_line;

    // The source is named by its path inside the project, however it was built.
    const std::u16string first = u"tests/engine/log_test.cpp(-1): error: bad value 3\r\n";
    const std::u16string second = u"tests/engine/log_test.cpp(-1): warning: late 2.5\r\n";
    // One mark stands before both lines, and the debugger output carries none.
    EXPECT_EQ(file_bytes(), kBom + utf16le(first) + utf16le(second));
    EXPECT_EQ(platform::testing::take_debug_output(), first + second);
}

TEST_F(LogTest, ANonEmptyFileGetsNoSecondByteOrderMark) {
    // The temporary stream is closed at the end of this statement, so the old line is in the file
    // before the log appends to it.
    std::ofstream(file_, std::ios::binary) << kBom << utf16le(u"old\r\n");
    DebugPrintA("new");
    EXPECT_EQ(file_bytes(), kBom + utf16le(u"old\r\n") + utf16le(u"new\r\n"));
}

TEST_F(LogTest, SwitchedOffNothingIsWrittenAndPendingStreamTextIsDropped) {
    dunvel::LOG::get_logstream() << "pending ";
    LogEnabled = 0;
    DebugPrintA("narrow %d", 1);
    DebugPrintW(u"wide %d", 2);
    LogTextIfEnabled("text\r\n");
    // Ending a line with the switch off discards the whole buffer, including "pending " from
    // before. Otherwise the next line would come out as "pending moreafter".
    dunvel::LOG::get_logstream() << "more" << dunvel::LOG::end_line;
    EXPECT_EQ(platform::testing::take_debug_output(), u"");
    EXPECT_FALSE(fs::exists(file_));

    LogEnabled = 1;
    dunvel::LOG::get_logstream() << "after" << dunvel::LOG::end_line;
    EXPECT_EQ(platform::testing::take_debug_output(), u"after\r\n");
    EXPECT_EQ(file_bytes(), kBom + utf16le(u"after\r\n"));
}

TEST_F(LogTest, WithoutAPathLinesReachTheDebuggerOutputOnly) {
    SetLogFilePath(u"");
    DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(D3DERR_INVALIDCALL)));
    EXPECT_EQ(platform::testing::take_debug_output(), u"D3D_SetTexture: D3DERR_INVALIDCALL\r\n");
    // The whole folder is checked, so a file created under some other name would be noticed too.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LogTest, EmptyTextWritesNothingNotEvenTheByteOrderMark) {
    WriteLogText(u"");
    // A null pointer is accepted and treated like empty text.
    WriteLogText(nullptr);
    WideLogText("");
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(platform::testing::take_debug_output(), u"");
}

TEST_F(LogTest, WritersConvertAndFormat) {
    DebugPrintA("%s=%lu", "\x82\xA0", DWORD{4294967295u});  // code page 932 hiragana a
    // In the wide format %s takes a wide string and %S a narrow one, which is converted from code
    // page 932: 96 7B becomes U+672C.
    DebugPrintW(u"%s|%S|%I64d", u"\u65E5", "\x96\x7B", INT64_C(-5000000000));
    // DebugPrintA and DebugPrintW add CR LF themselves. LogTextIfEnabled passes the text on
    // unchanged, so here the lone LF remains.
    LogTextIfEnabled("as is\n");
    LogEnabled = 0;
    WideLogText("unswitched\r\n");  // WideLogText ignores the switch
    EXPECT_EQ(platform::testing::take_debug_output(),
              u"\u3042=4294967295\r\n\u65E5|\u672C|-5000000000\r\nas is\nunswitched\r\n");
}

TEST_F(LogTest, DataInArgumentsIsNeverAFormat) {
    // The formatted text must not pass through a formatter again: %n and %d would then look for
    // arguments that do not exist.
    DebugPrintA("%s", "%s%n%d");
    EXPECT_EQ(platform::testing::take_debug_output(), u"%s%n%d\r\n");
}

TEST_F(LogTest, LongTextIsCutAtTheFormattingLimit) {
    const std::string big(200000, 'x');
    DebugPrintA("%s", big.c_str());
    std::u16string out = platform::testing::take_debug_output();
    // The cut applies to the text before the line end is added, so CR LF survives: 131066
    // characters plus 2. The wide writer has the same limit.
    ASSERT_EQ(out.size(), 131066u + 2);
    EXPECT_EQ(out.substr(131066), u"\r\n");

    const std::u16string wide(200000, u'y');
    DebugPrintW(u"%s", wide.c_str());
    out = platform::testing::take_debug_output();
    ASSERT_EQ(out.size(), 131066u + 2);
    EXPECT_EQ(out.substr(131060), u"yyyyyy\r\n");
}

TEST_F(LogTest, AnUnopenableFileDropsTheLineFromTheFileOnly) {
    SetLogFilePath(widen_ascii(dir_.string()));  // a folder cannot be opened as the log file
    DebugPrintA("still here");
    EXPECT_EQ(platform::testing::take_debug_output(), u"still here\r\n");
}

// A log file that stops taking lines says so once on standard error, and
// again only after it has taken a line since.
TEST_F(LogTest, ALogThatStopsTakingLinesSaysSoOnceOnStandardError) {
    // One line is taken normally first, so the log is known to work before writes begin to fail.
    DebugPrintA("first");
    ::testing::internal::CaptureStderr();
    // "lost" is reported, "lost too" is silent, "back" is written and rearms the report, and "lost
    // again" is reported once more: two messages in total.
    for (const char* line : {"lost", "lost too", "back", "lost again"}) {
        platform::testing::fail_file_writes(std::string(line) != "back");
        DebugPrintA("%s", line);
    }
    // The failure switch is not part of the fixture's cleanup, so it is turned off here.
    platform::testing::fail_file_writes(false);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string told = "trelvash: the log file \"" + file_.string() + "\" can no longer be written (";
    size_t times = 0;
    for (size_t at = said.find(told); at != std::string::npos; at = said.find(told, at + 1)) ++times;
    EXPECT_EQ(times, 2u) << said;
    const std::string bytes = file_bytes();
    // "back" follows "first" directly, which shows that the lost lines left no partial text
    // between them.
    EXPECT_NE(bytes.find(utf16le(u"first\r\nback\r\n")), std::string::npos);
    EXPECT_EQ(bytes.find(utf16le(u"lost")), std::string::npos);
}

TEST_F(LogTest, LinesFromManyThreadsAllReachTheFileWithOneByteOrderMark) {
    platform::testing::capture_debug_output(false);
    constexpr int kThreads = 8, kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) DebugPrintA("thread %d line %d", t, i);
        });
    // Joining comes before the file is read, so the 400 lines have been logged by then; a thread
    // destroyed while still joinable would also end the program.
    for (auto& th : threads) th.join();

    const std::string bytes = file_bytes();
    ASSERT_EQ(bytes.substr(0, 2), kBom);
    // The lines are ASCII, so the byte FF cannot occur in their text and a match after the start
    // could only be another mark.
    EXPECT_EQ(bytes.find(kBom, 2), std::string::npos);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) {
            const std::string line =
                utf16le(widen_ascii("thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n"));
            EXPECT_NE(bytes.find(line), std::string::npos) << t << " " << i;
        }
}

// The log file stays open between lines; whatever happens to the file
// between two lines, the next one lands in the file the path names then, at
// its end, and each line is in the file as soon as it is logged.
TEST_F(LogTest, EachLineLandsAtOnceInTheFileThePathNamesWhateverHappenedToIt) {
    const std::u16string path = widen_ascii(file_.string());
    const fs::path kept = dir_ / "kept.log";
    struct Case {
        const char* what;
        // An ASSERT inside one of these functions returns from that function only; the loop below
        // carries on with the second line.
        std::function<void()> change;
        std::string expected;       // the log file after the second line
        std::string expected_kept;  // kept.log, when the change made one
    };
    const Case cases[] = {
        {"nothing", [] {}, kBom + utf16le(u"one\r\ntwo\r\n"), ""},
        {"removed", [&] { fs::remove(file_); }, kBom + utf16le(u"two\r\n"), ""},
        {"renamed away", [&] { ASSERT_TRUE(MoveFileExW(path.c_str(), widen_ascii(kept.string()).c_str(), 0)); },
         kBom + utf16le(u"two\r\n"), kBom + utf16le(u"one\r\n")},
        {"renamed away by another writer", [&] { fs::rename(file_, kept); }, kBom + utf16le(u"two\r\n"),
         kBom + utf16le(u"one\r\n")},
        {"replaced", [&] {
             // The new file already has its mark, so the line that follows is appended without
             // another.
             std::ofstream(dir_ / "new.log", std::ios::binary) << kBom << utf16le(u"new\r\n");
             fs::rename(dir_ / "new.log", file_);
         },
         kBom + utf16le(u"new\r\ntwo\r\n"), ""},
        {"grown by another writer", [&] {
             // The log has to find the end again for its next line; writing at its former position
             // would overwrite "mid".
             std::ofstream(file_, std::ios::binary | std::ios::app) << utf16le(u"mid\r\n");
         },
         kBom + utf16le(u"one\r\nmid\r\ntwo\r\n"), ""},
        {"emptied in place", [&] {
             // The file keeps its name but has length 0, so the next line must start at the
             // beginning with a new mark.
             HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING, 0, nullptr);
             ASSERT_NE(h, INVALID_HANDLE_VALUE);
             CloseHandle(h);
         },
         kBom + utf16le(u"two\r\n"), ""},
    };
    for (const auto& c : cases) {
        // Both files are removed and the path is set again, so that a case starts without anything
        // from the one before.
        fs::remove(file_);
        fs::remove(kept);
        SetLogFilePath(path);
        DebugPrintA("one");
        // Read while the path is still set, which shows that the line does not wait for the log to
        // be closed.
        EXPECT_EQ(file_bytes(), kBom + utf16le(u"one\r\n")) << c.what;
        c.change();
        DebugPrintA("two");
        EXPECT_EQ(file_bytes(), c.expected) << c.what;
        if (!c.expected_kept.empty()) {
            std::ifstream in(kept, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.expected_kept) << c.what;
        }
        SetLogFilePath(u"");
    }
}

// A log that is being written can be read by whoever shares reading only.
TEST_F(LogTest, TheLogFileCanBeReadWhileItIsBeingWritten) {
    DebugPrintA("first");
    const std::u16string path = widen_ascii(file_.string());
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader is already open and has not read yet, so its single read from the start has to
    // return both lines.
    DebugPrintA("second");
    // 64 bytes are enough: the mark takes 2 and the 15 characters of the two lines take 30. The
    // string is then cut to what was read.
    std::string bytes(64, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reader, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
    bytes.resize(got);
    EXPECT_EQ(bytes, kBom + utf16le(u"first\r\nsecond\r\n"));
    CloseHandle(reader);

    // And a new path takes the following lines; the old file keeps its own.
    const fs::path other = dir_ / "other.log";
    // The second file is new, so it gets its own byte order mark.
    SetLogFilePath(widen_ascii(other.string()));
    DebugPrintA("third");
    EXPECT_EQ(file_bytes(), kBom + utf16le(u"first\r\nsecond\r\n"));
    std::ifstream in(other, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kBom + utf16le(u"third\r\n"));
}

TEST_F(LogTest, WritingALineKeepsTheCallersLastError) {
    // Code that logs a failed call may still want that call's error, so the system calls made
    // while writing must not disturb it.
    SetLastError(ERROR_ACCESS_DENIED);
    DebugPrintA("x");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(ErrorText, NamesCodesFromTheTableAndFormatsTheRest) {
    struct Case {
        DWORD code;
        const char* text;
    };
    // Literal values, so that a wrong constant in the headers shows here.
    const Case cases[] = {
        {0, "success"},
        {0x0876086Fu, "D3DOK_NOAUTOGEN"},
        {0x08760878u, "S_PRESENT_OCCLUDED"},
        {0x80004001u, "E_NOTIMPL"},
        {0x80004005u, "E_FAIL"},
        {0x8007000Eu, "E_OUTOFMEMORY"},
        {0x80070057u, "E_INVALIDARG"},
        {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY"},
        {0x8876021Cu, "D3DERR_WASSTILLDRAWING"},
        {0x88760384u, "D3DXFERR_BADOBJECT"},
        {0x88760395u, "D3DXFERR_BADCACHEFILE"},
        {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT"},
        {0x88760868u, "D3DERR_DEVICELOST"},
        {0x8876086Cu, "D3DERR_INVALIDCALL"},
        {0x88760884u, "D3DERR_PRESENT_STATISTICS_DISJOINT"},
        {0x88760B54u, "D3DXERR_CANNOTMODIFYINDEXBUFFER"},
        {0x88760B5Cu, "D3DXERR_CANNOTREMOVELASTITEM"},
        {0x12345678u, "0x12345678"},
        {0xABCDEFu, "0x00abcdef"},
        {ERROR_FILE_NOT_FOUND, "0x00000002"},
    };
    // A code outside the table is printed as eight lower-case hex digits with leading zeros:
    // 0xABCDEF gives "0x00abcdef". ERROR_FILE_NOT_FOUND is treated the same way and gets no name.
    for (const auto& c : cases) EXPECT_STREQ(GetErrorText(c.code), c.text) << std::hex << c.code;
}

// The returned texts live in 16 buffers used in turn, so a pointer stays good for 15 further
// calls. A caller that needs the text for longer has to copy it.
TEST(ErrorText, SeventeenCallsOverwriteTheFirst) {
    const char* first = GetErrorText(0);
    ASSERT_STREQ(first, "success");
    std::vector<const char*> texts;
    for (DWORD i = 1; i <= 15; ++i) texts.push_back(GetErrorText(0x100 + i));
    EXPECT_STREQ(first, "success");
    for (DWORD i = 1; i <= 15; ++i) EXPECT_NE(texts[i - 1], first);
    const char* seventeenth = GetErrorText(static_cast<DWORD>(E_FAIL));
    // The same address now holds the new text, so the old pointer reads "E_FAIL".
    EXPECT_EQ(seventeenth, first);
    EXPECT_STREQ(first, "E_FAIL");
}

}  // namespace
