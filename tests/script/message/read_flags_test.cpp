// The read-flag and choice-flag files: the bits and lists the notes make,
// the file images byte for byte, and what a corrupt or unwritable file does.
#include "app/settings.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32/win32_file.h"
#include "script/message/message_window.h"
#include "script/message/read_flags.h"
#include "script/host/system_flags.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using bytes_t = std::vector<uint8_t>;

// Runs the read-page and chosen-item tables against real files in a temporary documents folder. A
// note updates the table in memory, loading its file first if that has not happened yet. Read
// pages reach the disk when SaveReadFlagsIfChanged is called, while a new choice is written by the
// note itself. Both tables are global, so assigning an empty value stands for a fresh start of the
// program.
class ReadFlagFiles : public ::testing::Test {
protected:
    // The documents folder is redirected before the path tables are registered, and path() works
    // only after that. The target folder is created here because opening a file for writing does
    // not create its parent folders.
    void SetUp() override {
        platform::testing::set_documents_folder(root_.wide("docs"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        std::filesystem::create_directories(path(kReadFlagFileNumber).parent_path());
        ReadFlags() = {};
        ChoiceFlags() = {};
        ResetSystemFlags();
        // Unseen pages may be skipped by default here, so a note does not clear a skip request
        // unless a test asks for that.
        dunvel::settings::Settings().MsgSkipUnseen = 1;
    }
    void TearDown() override {
        ReadFlags() = {};
        ChoiceFlags() = {};
        dunvel::settings::Settings().MsgSkipUnseen = 0;
        platform::testing::set_documents_folder(u"");
    }
    static std::filesystem::path path(int number) { return std::filesystem::path(platform::native_path(MakePathW(1, number))); }
    // A missing file reads as an empty byte list, so a comparison with an expected image fails
    // cleanly and does not throw.
    static bytes_t file(int number) {
        std::ifstream in(path(number), std::ios::binary);
        return bytes_t(std::istreambuf_iterator<char>(in), {});
    }
    testsupport::temp_folder root_;
};

// Each page has one bit, at byte page / 8 and bit page % 8. Page 17 is therefore bit 1 of byte 2,
// and the list grows to three bytes with the gap filled by zeros. The note returns true only for a
// page not seen before, and a negative page is refused.
TEST_F(ReadFlagFiles, PagesSetTheirBitsAndTheFileHoldsThem) {
    EXPECT_TRUE(NotePageRead("script\\Story.scb", 0));
    EXPECT_EQ(MessageText().page_unread, 1);
    ASSERT_EQ(ReadFlags().entries.size(), 1u);
    EXPECT_EQ(ReadFlags().entries[0].bits, bytes_t{0x01});
    EXPECT_FALSE(NotePageRead("script\\Story.scb", 0));
    EXPECT_EQ(MessageText().page_unread, 0);

    EXPECT_TRUE(NotePageRead("story", 17));  // folder, extension and case do not matter
    ASSERT_EQ(ReadFlags().entries.size(), 1u);
    EXPECT_EQ(ReadFlags().entries[0].bits, (bytes_t{0x01, 0x00, 0x02}));
    EXPECT_EQ(ReadFlags().last_page, 17);
    EXPECT_FALSE(NotePageRead("a/b/STORY.txt", 17));
    EXPECT_FALSE(NotePageRead("story", -1));

    ASSERT_EQ(ReadFlags().dirty, 1);
    // The repeated notes above cleared this mark; it is set again so that the save runs as it
    // would just after a new page.
    MessageText().page_unread = 1;
    SaveReadFlagsIfChanged();
    EXPECT_EQ(ReadFlags().dirty, 0);
    // The image is a 32-bit little-endian entry count, the key with its terminating zero, a 32-bit
    // length and then the bits. The key keeps the spelling of the first note, although later notes
    // used other cases.
    const bytes_t want = {1, 0, 0, 0, 'S', 't', 'o', 'r', 'y', 0, 3, 0, 0, 0, 0x01, 0x00, 0x02};
    EXPECT_EQ(file(kReadFlagFileNumber), want);

    // A new run loads the file on its first note.
    ReadFlags() = {};
    EXPECT_FALSE(NotePageRead("story", 17));
    EXPECT_TRUE(NotePageRead("other", 1));
    EXPECT_EQ(ReadFlags().entries.size(), 2u);
}

TEST_F(ReadFlagFiles, AnUnseenPageEndsSkippingOnlyWhenUnseenPagesMayNotBeSkipped) {
    for (int allow : {0, 1}) {
        ReadFlags() = {};
        dunvel::settings::Settings().MsgSkipUnseen = static_cast<DWORD>(allow);
        StoreSystemFlagWord(MsgSkipMode, 1);
        (void)NotePageRead("s", 3);
        // An unseen page leaves the request at 1 when skipping it is allowed and clears it
        // otherwise, so the expected value equals the setting. The second note finds the page seen
        // and leaves the request alone in both passes.
        EXPECT_EQ(SystemFlagWord(MsgSkipMode), allow) << allow;
        StoreSystemFlagWord(MsgSkipMode, 1);
        (void)NotePageRead("s", 3);  // seen now
        EXPECT_EQ(SystemFlagWord(MsgSkipMode), 1) << allow;
    }
}

TEST_F(ReadFlagFiles, AFailedWriteKeepsTheTableDirty) {
    std::filesystem::remove_all(path(kReadFlagFileNumber).parent_path());
    // A plain file now bears the folder's name, so the save cannot open anything beneath it. The
    // table must stay dirty so that a later save tries again.
    std::ofstream(path(kReadFlagFileNumber).parent_path()) << "a file where the folder should be";
    EXPECT_TRUE(NotePageRead("s", 0));
    SaveReadFlagsIfChanged();
    EXPECT_EQ(ReadFlags().dirty, 1);
}

// A choice is stored under its menu's number, so choosing 7 in menu 3 makes four lists with the
// first three empty. The image writes a length before each list, which gives three zero counts and
// then 1 and 7.
TEST_F(ReadFlagFiles, ChoicesMakeTheirListsAndWriteOncePerNewCode) {
    EXPECT_FALSE(NoteChoiceSelected("s", -1, 0));
    EXPECT_TRUE(NoteChoiceSelected("script\\Fork.scb", 3, 7));
    ASSERT_EQ(ChoiceFlags().entries.size(), 1u);
    const auto& menus = ChoiceFlags().entries[0].menus;
    ASSERT_EQ(menus.size(), 4u);
    EXPECT_TRUE(menus[0].empty() && menus[1].empty() && menus[2].empty());
    EXPECT_EQ(menus[3], std::vector<int32_t>{7});
    const bytes_t want = {1, 0, 0, 0, 'F', 'o', 'r', 'k', 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(file(kChoiceFlagFileNumber), want);

    std::filesystem::remove(path(kChoiceFlagFileNumber));
    // Unlike a page note, this returns true for a repeated choice as well. The file was deleted
    // just before, so any write would show by bringing it back.
    EXPECT_TRUE(NoteChoiceSelected("fork", 3, 7));  // the same choice again writes nothing
    EXPECT_FALSE(std::filesystem::exists(path(kChoiceFlagFileNumber)));
}

TEST_F(ReadFlagFiles, ACorruptFileIsKeptAsideAndTheTableStartsEmpty) {
    struct Case {
        const char* what;
        bytes_t read_image, choice_image;
    };
    const Case cases[] = {
        {"count past the data", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, {0x10, 0, 0, 0, 'a', 0, 0, 0, 0, 0}},
        {"length past the data", {1, 0, 0, 0, 'a', 0, 9, 0, 0, 0, 1}, {1, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 5, 0, 0, 0}},
        {"key without its end", {1, 0, 0, 0, 'a', 'b'}, {1, 0, 0, 0, 'a'}},
        {"truncated count", {1, 0}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadFlags() = {};
        ChoiceFlags() = {};
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the note below opens the file.
        std::ofstream(path(kReadFlagFileNumber), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.read_image.data()), static_cast<std::streamsize>(c.read_image.size()));
        std::ofstream(path(kChoiceFlagFileNumber), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.choice_image.data()),
                   static_cast<std::streamsize>(c.choice_image.size()));
        // Several of the damaged images name the key a, yet page 0 counts as new and one entry
        // results, so nothing read before the error is kept.
        EXPECT_TRUE(NotePageRead("a", 0));
        EXPECT_EQ(ReadFlags().loaded, 1);
        EXPECT_EQ(ReadFlags().entries.size(), 1u);
        EXPECT_TRUE(NoteChoiceSelected("a", 0, 1));
        EXPECT_EQ(ChoiceFlags().entries.size(), 1u);
        auto aside = [](int n) {
            auto p = path(n);
            p += ".bad";
            std::ifstream in(p, std::ios::binary);
            return bytes_t(std::istreambuf_iterator<char>(in), {});
        };
        EXPECT_EQ(aside(kReadFlagFileNumber), c.read_image);
        EXPECT_EQ(aside(kChoiceFlagFileNumber), c.choice_image);
    }
    // An empty file is an empty table, not a corrupt one.
    std::vector<ReadFlagEntry> entries{{"x", {}}};
    // The table starts with an entry in it to show that parsing an empty image also clears what
    // was there.
    EXPECT_TRUE(ParseReadFlagImage({}, entries));
    EXPECT_TRUE(entries.empty());
}

}  // namespace

#include "script/message/char_queue.h"
#include "script/message/page_commands.h"
#include "script/host/story_state.h"

namespace {

// A timed page waits for the typewriter to end and then for its own wait;
// a page without a wait waits for the player.
TEST_F(ReadFlagFiles, APageWaitsForItsTextAndThenItsWait) {
    MessageText().text_speed = 0.02;
    struct Case {
        double wait, reveal_clock;
        uint32_t page_wait;
    };
    // A script's wait may be any number: the count stops at its limit.
    for (const Case c : {Case{1.5, 0.8, 2280}, Case{1.5, 0.0, 1500}, Case{0.0, 0.8, 0}, Case{1e303, 0.8, 0xFFFFFFFFu},
                         Case{4294967.0, 0.8, 0xFFFFFFFFu}}) {
        ClearCharacterQueue();
        Characters().reveal_clock = c.reveal_clock;
        CmdPage(4, false, c.wait);
        EXPECT_EQ(Story().page_wait, c.page_wait) << c.wait << " " << c.reveal_clock;
        EXPECT_EQ(Story().click_wait, 1);
    }
    MessageText().text_speed = -1.0;
    ResetStoryState();
}

}  // namespace
