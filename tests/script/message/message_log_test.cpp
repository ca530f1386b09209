// The message log: how AddEntry cleans and folds a text, which entries a
// commit keeps, the backlog and the no-logging flag, the dump, the speaker
// name table and the font cache's limit.
#include "script/message/message_log.h"

#include "device/font_desc.h"
#include "message_fixture.h"
#include "platform/testing.h"
#include "script/message/page_commands.h"
#include "script/host/script_vars.h"
#include "script/host/system_flags.h"
#include "support/font_fixture.h"

#include <gtest/gtest.h>

namespace scripttest {
namespace {

using lines_t = std::vector<std::string>;

// The captured log without the CRs of its line ends.
std::u16string take_output() {
    // The tests compare whole dumps, so they rely on each take returning only what was written
    // since the previous one.
    std::u16string text = platform::testing::take_debug_output();
    std::erase(text, u'\r');
    return text;
}

class MessageLogTest : public ::testing::Test {
protected:
    // The log and the system flags are shared by all tests in the process, so both are reset
    // before and after each test. A DisableRecord left at 1 would keep the next test's entries out
    // of the log.
    void SetUp() override {
        ResetSystemFlags();
        GetMessageLog().Clear();
    }
    void TearDown() override {
        GetMessageLog().Clear();
        ResetSystemFlags();
    }
};

TEST_F(MessageLogTest, TextsBecomeCleanedFoldedLines) {
    struct Case {
        const char* text;
        lines_t want;
    };
    const std::string fw = sj(u"\u3000");  // full-width space
    const std::string blank_fw = fw + "\t" + fw;
    // Five parts, two of them blank: a single space, and a tab between full-width spaces. The
    // expected three separate lines show that blanks go before the lines are counted for folding.
    // The case table keeps only a pointer into this string, so it must outlive the loop.
    const std::string five_with_blanks = "one\n \n" + blank_fw + "\ntwo\nthree";
    // Three lines or fewer stay as they are. With more, the longest stands alone and the lines on
    // each side of it are joined by " []", so widths 2, 2, 6, 2, 2 give three lines. When the
    // longest comes first or last, one side is empty and two lines remain.
    const Case cases[] = {
        {nullptr, {""}},
        {"", {""}},
        {"plain", {"plain"}},
        // CR LF, a lone CR and two LFs split four parts; the empty line goes;
        // four lines then fold around the longest.
        {"A\r\nBB\rC\n\nD", {"A", "BB", "C []D"}},
        {"{FF8000}&1Yes!", {"Yes"}},
        {"!&-1Yes", {"Yes"}},       // two passes: the "!" first, then the hotkey
        {"*Old @bridge+", {"Old bridge"}},
        {"{12}red{zz}", {"red{zz}"}},
        {five_with_blanks.c_str(), {"one", "two", "three"}},
        {"aa\nbb\ncccccc\ndd\nee", {"aa []bb", "cccccc", "dd []ee"}},
        {"longest\nb\nc\nd", {"longest", "b []c []d"}},
        {"a\nb\nc\nlongest", {"a []b []c", "longest"}},
        {"[Ann] hi \nyo [b]\nlongestline\nx\ny", {"[Ann]hi []yo", "longestline", "x []y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(MessageLogLines(c.text), c.want) << (c.text ? c.text : "(null)");
}

TEST_F(MessageLogTest, AddEntryCommitsWhatHasAVoiceOrAVisibleCharacter) {
    MessageLog& log = GetMessageLog();
    // AddEntry must build an entry of its own, so the entry under construction is filled first and
    // checked for being untouched afterwards.
    log.current.name = "kept";
    log.current.lines = {"under construction"};
    // The null voice is stored as one empty string, which makes the voice list non-empty. That
    // alone keeps an entry whose only line is empty.
    log.AddEntry(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(log.count(), 1u) << "an empty voice counts";
    EXPECT_EQ(log.entry(0).lines, lines_t{""});
    EXPECT_EQ(log.entry(0).voices, lines_t{""});
    EXPECT_EQ(log.current.name, "kept");
    EXPECT_EQ(log.current.lines, lines_t{"under construction"});

    log.AddEntry("&2Go", "Ann", "v001", "ann_smile");
    ASSERT_EQ(log.count(), 2u);
    EXPECT_EQ(log.entry(1).name, "Ann");
    EXPECT_EQ(log.entry(1).face, "ann_smile");
    EXPECT_EQ(log.entry(1).voices, lines_t{"v001"});
    EXPECT_EQ(log.entry(1).lines, lines_t{"Go"});

    // Only full-width spaces and tabs, no voice: dropped.
    log.current.Reset();
    log.current.lines = {sj(u"\u3000\t\u3000"), "\t"};
    log.CommitEntry();
    EXPECT_EQ(log.count(), 2u);
    // One visible character after the full-width space is enough, with no voice at all.
    log.current.lines = {sj(u"\u3000x")};
    log.CommitEntry();
    EXPECT_EQ(log.count(), 3u);
    EXPECT_TRUE(log.current.lines.empty()) << "a commit begins a new entry";

    // The flag stops both ways in: AddEntry, even with a voice, and CommitEntry with a visible
    // line. The count stays at 3.
    StoreSystemFlagWord(DisableRecord, 1);
    log.AddEntry("not logged", "Ann", "v002", nullptr);
    log.current.lines = {"nor this"};
    log.CommitEntry();
    EXPECT_EQ(log.count(), 3u);
}

TEST_F(MessageLogTest, QueuedTextGoesIntoTheEntryWithTheSpeakerOnce) {
    MessageLog& log = GetMessageLog();
    // "#0" reads Result, so the queued "Hello #0." must reach the log as "Hello 3.".
    SetScriptVar("Result", 3);
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    w.speaker_name = "Ann";
    w.lines = {"Hello #0.", "Again."};
    FlushQueuedText();  // no device: nothing is laid out, but the log takes the lines
    EXPECT_EQ(log.current.name, "Ann");
    EXPECT_EQ(log.current.lines, (lines_t{"Hello 3.", "Again."}));
    w.speaker_name = "*";
    (void)OutputQueuedText("More.");
    EXPECT_EQ(log.current.name, "Ann") << "a name that begins with * is no name";
    log.CommitEntry();
    ASSERT_EQ(log.count(), 1u);
    // Two lines from the flush and one from OutputQueuedText: the flushed lines are not logged a
    // second time.
    EXPECT_EQ(log.entry(0).lines.size(), 3u);
    // The fixture resets neither the script variables nor the window record, so the test undoes
    // its own changes to them.
    ScriptVariables().clear();
    w.speaker_name.clear();
}

// A backlog that is always open and shows fixed rows. Each row is an index into the log's entries,
// or -1 for an empty row; other rows need a new object.
class open_backlog final : public BacklogView {
public:
    explicit open_backlog(std::vector<int32_t> rows) : rows_(std::move(rows)) {}
    bool IsOpen() const override { return true; }
    std::vector<int32_t> RowEntries() const override { return rows_; }

private:
    std::vector<int32_t> rows_;
};

TEST_F(MessageLogTest, WhileTheBacklogIsOpenNothingIsLoggedAndTheDumpShowsItsRows) {
    MessageLog& log = GetMessageLog();
    platform::testing::capture_debug_output(true);
    (void)platform::testing::take_debug_output();
    log.Dump();
    EXPECT_EQ(take_output(), u"<none>\n");

    // Both entries have to be added before the backlog is installed, since AddEntry does nothing
    // while it is open.
    log.AddEntry("first\nsecond", "Ann", "v1", "face1");
    log.AddEntry("third", nullptr, nullptr, nullptr);
    log.backlog = std::make_unique<open_backlog>(std::vector<int32_t>{0, 1});
    log.current.lines = {"under construction"};
    log.AddEntry("ignored", "Bo", "v9", nullptr);
    log.AddVoice("v10");
    EXPECT_EQ(log.count(), 2u);
    EXPECT_EQ(log.current.lines, lines_t{"under construction"});
    EXPECT_TRUE(log.current.voices.empty());

    log.Dump();
    // An entry without a face gets no face line, and lines after the first are indented under it.
    // The <new> part repeats the newest committed entry, not the text under construction.
    EXPECT_EQ(take_output(),
              u"<back 0>\n name  : Ann\n face  : face1\n voice : v1\n msg   : first\n         second\n"
              u"<back 1>\n name  : \n voice : \n msg   : third\n<new>\n name  : \n voice : \n msg   : third\n");
    log.backlog = std::make_unique<open_backlog>(std::vector<int32_t>{0, -1});  // bottom row empty
    log.Dump();
    // With the bottom row empty, only the newest entry is printed, without headings, although the
    // top row still names entry 0.
    EXPECT_EQ(take_output(), u" name  : \n voice : \n msg   : third\n");
    platform::testing::capture_debug_output(false);
}

TEST(SpeakerNames, RecordsAreReadWholeAndRecordZeroIsTheFallback) {
    // Builds one 72-byte record: key at 0, format at 32, then indent at 64 and colour at 68, both
    // low byte first. The zero fill ends shorter strings. Key and format may have at most 32 bytes
    // each, or they run into the next field.
    const auto record = [](const std::string& key, const std::string& format, int32_t indent, uint32_t colour) {
        std::vector<uint8_t> r(72, 0);
        std::copy(key.begin(), key.end(), r.begin());
        std::copy(format.begin(), format.end(), r.begin() + 32);
        // The cast to unsigned gives the two's complement bytes: -2 is stored as FE FF FF FF.
        for (int i = 0; i < 4; ++i) r[size_t(64 + i)] = uint8_t(uint32_t(indent) >> (8 * i));
        for (int i = 0; i < 4; ++i) r[size_t(68 + i)] = uint8_t(colour >> (8 * i));
        return r;
    };
    std::vector<uint8_t> file = record("Ann", "[%s]", 0, 0xFFFFFFFF);
    const auto bo = record("Bo", "%s:", -2, 0x00FF8000);
    file.insert(file.end(), bo.begin(), bo.end());
    // A key of 32 bytes without a NUL ends at its field.
    const auto full = record(std::string(32, 'K'), std::string(32, 'F'), 3, 0x102030);
    file.insert(file.end(), full.begin(), full.end());
    file.resize(file.size() + 71, 'x');  // a partial record is ignored

    const std::vector<SpeakerNameRecord> table = ParseSpeakerNames(file);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1].indent, -2);
    EXPECT_EQ(table[1].colour, 0x00FF8000);
    EXPECT_EQ(table[2].key, std::string(32, 'K'));
    EXPECT_EQ(table[2].format, std::string(32, 'F'));
    // Addresses are compared because the lookup returns a reference into the table, which must
    // therefore outlive the result.
    EXPECT_EQ(&FindSpeakerNameIn(table, "Bo"), &table[1]);
    EXPECT_EQ(&FindSpeakerNameIn(table, "Ann"), &table[0]) << "record 0's key is never compared";
    EXPECT_EQ(&FindSpeakerNameIn(table, "bo"), &table[0]) << "case matters";
    EXPECT_EQ(&FindSpeakerNameIn(table, nullptr), &table[0]);

    // No bytes, and one byte short of a record: both give a single built-in record, so the
    // fallback to record 0 has something to return.
    for (size_t size : {size_t(0), size_t(71)}) {
        const auto builtin = ParseSpeakerNames(std::vector<uint8_t>(size, 'a'));
        ASSERT_EQ(builtin.size(), 1u) << size;
        EXPECT_EQ(builtin[0].key, "*");
        EXPECT_EQ(builtin[0].format, "%s");
        EXPECT_EQ(builtin[0].colour, -1);
    }
}

class MessageLogFonts : public dunvel::testing_support::font_test {
protected:
    void TearDown() override {
        // The cached fonts and the window's font are released before the base fixture takes down
        // what they were made with.
        ClearFontCache();
        MessageWindowRecord(0).Reset();
        font_test::TearDown();
    }
};

TEST_F(MessageLogFonts, TheCacheKeepsFourFontsAndMatchesTheComparedFields) {
    D3DFont::SDesc desc = *DefaultFontDesc();
    std::vector<D3DFont*> made;
    // Heights 14 to 19 make six distinct fonts. Caching them evicts nothing by itself: the first
    // two are still found below, and only TrimFontCache applies the limit of four.
    for (int i = 0; i < 6; ++i) {
        desc.logfont.lfHeight = 14 + i;
        D3DFont* f = CreateFontForDescription(desc);
        ASSERT_NE(f, nullptr) << take_log();
        made.push_back(f);
        CacheFont(f);
    }
    // The first two are touched again: the two after them are the oldest.
    desc.logfont.lfHeight = 14;
    EXPECT_EQ(FindCachedFont(desc), made[0]);
    desc.logfont.lfHeight = 15;
    desc.logfont.lfWidth = 99;  // width is not compared
    EXPECT_EQ(FindCachedFont(desc), made[1]);
    // From oldest to newest the heights are now 16, 17, 18, 19, 14, 15, so trimming drops 16 and
    // 17.
    TrimFontCache();
    EXPECT_EQ(CachedFontCount(), 4u);
    desc.logfont.lfWidth = 0;
    desc.logfont.lfHeight = 16;
    EXPECT_EQ(FindCachedFont(desc), nullptr);
    desc.logfont.lfHeight = 19;
    EXPECT_EQ(FindCachedFont(desc), made[5]);
    // Height 19 was found just before, so this miss comes from the weight alone.
    desc.logfont.lfWeight += 300;
    EXPECT_EQ(FindCachedFont(desc), nullptr) << "weight is compared";

    // The window's own font is no new font.
    CreateMessageFont();
    D3DFont* window = MessageWindowRecord(CurrentMessageWindow()).text_object.get();
    ASSERT_NE(window, nullptr);
    D3DFont::SDesc same = window->shared->desc;
    same.logfont.lfHeight = 0;  // stands for the window font's height
    EXPECT_TRUE(FontMatchesDescription(same, window));
    // Null here means that the window's font already fits, not that creation failed; the lookup
    // below then returns that font.
    EXPECT_EQ(CreateFontForDescription(same), nullptr);
    EXPECT_EQ(FindCachedFont(same), window);
    ClearFontCache();
    EXPECT_EQ(CachedFontCount(), 0u);
}

}  // namespace
}  // namespace scripttest
