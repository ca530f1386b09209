/*
 * Tests the files behind the save slots on a real folder: a body (.dat), a thumbnail BMP with a
 * checked info block inside it, and the in-memory record with title and used mark. The first tests
 * take the block, its CRC, its text and its offsets alone; the later ones run copy, swap, delete
 * and restore over whole slots. Injected file faults make a chosen call fail, and the tests then
 * read back files and records to see that the slots stand as before. The save state, the faults
 * and the clock mode are shared by the process, so the fixture sets and resets them around each
 * test.
 */
#include "system/slot_files.h"

#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/win32/win32_file_errors.h"
#include "platform/win32/win32_file_faults.h"
#include "support/script_folders.h"
#include "system/save_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace slot_files_test {

using bytes_t = std::vector<uint8_t>;
namespace fs = std::filesystem;
using platform::testing::file_call;

// Low byte first, as BMP fields are stored, whatever the byte order of the machine. The buffer
// must already reach at + 2, for nothing here grows it.
void put16(bytes_t& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(bytes_t& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t get32(const bytes_t& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A 24-bit bottom-up BMP of w x h grey texels, or `size` bytes of one (at
// least its 54-byte header) when given.
bytes_t bmp(int w, int h, size_t size = 0) {
    // Rows are padded to a multiple of four bytes: w = 1 gives (3 + 3) & ~3 = 4, and w = 4 gives
    // 12. So bmp(4, 2) has 54 + 2 * 12 = 78 bytes.
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    bytes_t b(size ? size : 54 + stride * size_t(h), 0x80);
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The offsets are those of the BMP headers: 2 is the file size, 10 the offset of the pixels,
    // 14 the size of the info header, 18 and 22 the width and height, 26 the planes and 28 the
    // bits per pixel. The tests below change some of these fields in place.
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, uint32_t(w));
    put32(b, 22, uint32_t(h));
    put16(b, 26, 1);
    put16(b, 28, 24);
    return b;
}

fs::path native(const std::u16string& path) { return fs::path(platform::native_path(path)); }
bool exists(const std::u16string& path) { return fs::exists(native(path)); }
bytes_t read(const std::u16string& path) { return testsupport::script_folders::read_file(native(path)); }
void write(const std::u16string& path, const bytes_t& b) { testsupport::script_folders::write_file(native(path), b); }
bytes_t text_bytes(std::string_view s) { return bytes_t(s.begin(), s.end()); }

// Gives each test empty slot records and a save folder to write in. Its helpers put one word in
// body, title and thumbnail alike, so that a test can tell from each of the three which slot it
// came from.
class SlotFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSaveState();
        for (save_slot_t& s : SaveSlots()) clear_slot_record(s);
        // Marks the slot list as loaded although no scan has run: the records cleared above are
        // the starting state, and the tests fill them by hand.
        SaveState().slots_loaded = true;
        fs::create_directories(native(save_file_path(1)).parent_path());
        platform::testing::use_virtual_clock(true);
    }
    void TearDown() override {
        // Faults are not members of the fixture, so one left over would strike the file calls of
        // the next test.
        platform::testing::clear_file_faults();
        platform::testing::fail_file_calls(0);
        platform::testing::use_virtual_clock(false);
        ResetSaveState();
    }
    // A used slot: its body holds `content`, its record the title, and (with
    // `snap`) a thumbnail of its own with the text.
    static void used(int slot, const std::string& content, bool snap = true) {
        // The file and the record are written separately; a slot with only one of the two would
        // not be the used slot that the copy and swap tests start from.
        write(slot_file_path(slot, u".dat"), text_bytes(content));
        save_slot_t& r = SaveSlots()[size_t(slot)];
        set_field_text(r.header.title, content);
        r.used = true;
        if (snap) thumbnail(slot, slot, content.c_str());
    }
    // The slot that names the file and the slot written into the block are given apart, so that a
    // test can make a thumbnail that sits in the wrong slot's file.
    static void thumbnail(int file_slot, int tagged, const char* text) {
        // Not const, because the writer raises the pixel offset in the caller's buffer. A failed
        // assertion below leaves only this helper, and the calling test goes on.
        bytes_t b = bmp(4, 2);
        ASSERT_TRUE(WriteThumbnailWithInfo(slot_file_path(file_slot, u".bmp").c_str(), tagged, text, b.data(), b.size(),
                                           false));
    }
    // The slot's thumbnail's text when it is valid for the slot; "-" otherwise.
    static std::string thumb_text(int slot) {
        thumbnail_info_t info;
        if (!read_thumbnail_block(read(slot_file_path(slot, u".bmp")), slot, info)) return "-";
        return field_text(info.text.data(), info.text.size());
    }
    // Gives "-" for a missing file, which keeps it apart from an empty file, whose text is "".
    static std::string body(int slot) {
        const std::u16string p = slot_file_path(slot, u".dat");
        if (!exists(p)) return "-";
        const bytes_t b = read(p);
        return std::string(b.begin(), b.end());
    }
    static std::string title(int slot) { return field_text(SaveSlots()[size_t(slot)].header.title); }
    static bool work_file(std::u16string_view extension) { return exists(slot_file_path(kSlotWorkNumber, extension)); }

    testsupport::script_folders folders_;
};

TEST_F(SlotFiles, FileNumbersAndPaths) {
    struct Case {
        int slot;
        std::u16string_view extension;
        std::string name;
    };
    // Slots 0, 4 and 110 get file numbers one higher, while 112 and 311 stand in the name
    // unchanged.
    const Case cases[] = {{0, u".dat", "save001.dat"},   {4, u".bmp", "save005.bmp"},
                          {110, u".bmp", "save111.bmp"}, {112, u".a.snap.wrk", "save112.a.snap.wrk"},
                          {311, u".dat", "save311.dat"}};
    for (const Case& c : cases) EXPECT_EQ(native(slot_file_path(c.slot, c.extension)).filename().string(), c.name);
    // slot_file_path takes a slot, save_file_path a file number: slot 4 is file 5.
    EXPECT_EQ(slot_file_path(4, u".dat"), save_file_path(5));
}

// The block's CRC is the common CRC-32 of its first 128 bytes (answers from
// an independent CRC-32 over the block laid out by hand).
TEST_F(SlotFiles, TheCrcIsTheCommonOneOverTheBlocksFirst128Bytes) {
    struct Case {
        int slot;
        const char* text;
        bool flag;
        uint32_t crc;
    };
    const Case cases[] = {{3, "abc", true, 0x2F5A3FD1u}, {0, nullptr, false, 0xE0AB63BDu}};
    for (const Case& c : cases) {
        const thumbnail_info_t info = make_thumbnail_info(c.slot, c.text, c.flag);
        EXPECT_EQ(info.crc, c.crc) << c.slot;
        uint8_t block[kThumbnailInfoSize];
        info.write(block);
        thumbnail_info_t read{};
        // Room for the headers and the block only, 54 + 132 bytes. The pixel offset still says 54,
        // so the valid read below shows that the block is found without it.
        bytes_t file = bmp(1, 1, 54 + kThumbnailInfoSize);
        std::memcpy(file.data() + 54, block, sizeof block);
        EXPECT_TRUE(read_thumbnail_block(file, c.slot, read)) << c.slot;
        file[54 + 127] ^= 0x01;
        EXPECT_FALSE(read_thumbnail_block(file, c.slot, read)) << "byte 127 is covered";
        // Flipping the same bit again restores the byte, so that the next check fails on the
        // stored CRC alone.
        file[54 + 127] ^= 0x01;
        file[54 + 128] ^= 0x01;
        EXPECT_FALSE(read_thumbnail_block(file, c.slot, read)) << "the stored CRC itself is compared";
    }
}

TEST_F(SlotFiles, ABmpOfFiftyFourBytesIsNoThumbnail) {
    const std::u16string path = slot_file_path(2, u".bmp");
    write(path, bytes_t(10, 1));
    bytes_t header_only = bmp(1, 1, 54);
    // 54 bytes are headers without a single pixel byte. The call fails and also removes the file
    // already there, so a failed write leaves no stale thumbnail behind.
    EXPECT_FALSE(WriteThumbnailWithInfo(path.c_str(), 2, "x", header_only.data(), header_only.size(), true));
    EXPECT_FALSE(exists(path)) << "the older thumbnail goes";
    EXPECT_FALSE(WriteThumbnailWithInfo(path.c_str(), 2, "x", nullptr, 100, true));

    // The smallest BMP accepted: one byte after the headers. The file then holds 54 header bytes,
    // the 132-byte block and that byte, 187 in all, and its pixel offset goes from 54 to 186.
    bytes_t one_more = bmp(1, 1, 55);
    ASSERT_TRUE(WriteThumbnailWithInfo(path.c_str(), 2, "x", one_more.data(), one_more.size(), true));
    EXPECT_EQ(get32(one_more, 10), 54u + 132u) << "the caller's buffer is raised";
    const bytes_t file = read(path);
    ASSERT_EQ(file.size(), 55u + 132u);
    EXPECT_EQ(get32(file, 2), 55u) << "bfSize is left as produced";
    EXPECT_EQ(bytes_t(file.begin() + 54, file.begin() + 58), text_bytes("PXTH"));
    EXPECT_EQ(file.back(), 0x80);
    thumbnail_info_t info;
    ASSERT_TRUE(read_thumbnail_block(file, 2, info));
    EXPECT_EQ(info.flags, 1u);
    // Taking the block out must also lower the pixel offset to 54 again, or the bytes would differ
    // from the BMP first produced.
    EXPECT_EQ(plain_bmp(file), bmp(1, 1, 55));
}

TEST_F(SlotFiles, TheTextIsCutAtACharacterBoundary) {
    // "a" then double-byte characters: byte 106 is the first half of one.
    std::string long_text = "a";
    // The characters start at offsets 1, 3, 5 and so on, so one takes offsets 105 and 106. It is
    // dropped whole, which leaves the "a" and 52 characters: 1 + 2 * 52 = 105 bytes.
    for (int i = 0; i < 100; ++i) long_text += "\x82\xa0";
    ASSERT_EQ(long_text.size(), 201u);
    const thumbnail_info_t cut = make_thumbnail_info(0, long_text.c_str(), false);
    EXPECT_EQ(field_text(cut.text.data(), cut.text.size()), long_text.substr(0, 105));
    for (size_t i = 105; i < cut.text.size(); ++i) EXPECT_EQ(cut.text[i], 0) << i;

    // Single-byte text has no character to split, so it fills the field up to kThumbnailTextBytes.
    const std::string ascii(200, 'q');
    const thumbnail_info_t plain = make_thumbnail_info(0, ascii.c_str(), false);
    EXPECT_EQ(field_text(plain.text.data(), plain.text.size()), ascii.substr(0, kThumbnailTextBytes));

    const thumbnail_info_t none = make_thumbnail_info(0, nullptr, false);
    EXPECT_EQ(field_text(none.text.data(), none.text.size()), "");
}

TEST_F(SlotFiles, ABlockIsValidOnlyForItsSlotAndItsCrc) {
    // The file of slot 8 carries a block tagged 7: its CRC is right, so only the slot number can
    // make the read for slot 8 fail.
    thumbnail(8, 7, "seven");
    const bytes_t file = read(slot_file_path(8, u".bmp"));
    thumbnail_info_t info;
    EXPECT_FALSE(read_thumbnail_block(file, 8, info));
    EXPECT_TRUE(read_thumbnail_block(file, 7, info));
    // A made-up pointer that must not be followed. It and the stale text are there to show that a
    // failed load clears both outputs and does not leave the caller's old values.
    D3DTexture* texture = reinterpret_cast<D3DTexture*>(1);
    std::string text = "stale";
    EXPECT_EQ(load_slot_thumbnail(8, &texture, nullptr, &text), 1);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(text, "");

    // Offsets 0, 12 and 20 of the block lie under the CRC, 0 being also the first letter of
    // "PXTH"; offset 130 lies in the stored CRC.
    for (size_t at : {size_t(54 + 20), size_t(54 + 12), size_t(54 + 130), size_t(54 + 0)}) {
        bytes_t changed = file;
        changed[at] ^= 0x01;
        EXPECT_FALSE(read_thumbnail_block(changed, 7, info)) << at;
    }
}

TEST_F(SlotFiles, OffsetsTheFileStatesAreCheckedAgainstItsSize) {
    thumbnail(3, 3, "three");
    const bytes_t good = read(slot_file_path(3, u".bmp"));
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool word;
    };
    // The good file has 54 + 132 + 24 = 210 bytes. In the first case a 32-bit sum 14 + 0xFFFFFFF0
    // + 132 would wrap to 130 and seem to fit. In the second the header size is 65, so the block
    // would run from 79 to 211, one byte too far. At 8 bits per pixel a full palette takes 1024
    // bytes; at 1 bit it takes 8, which still fits but puts the block at 62, where none begins.
    const Case cases[] = {{"an info header past the end", 14, 0xFFFFFFF0u, false},
                          {"a block one byte too long", 14, uint32_t(good.size() - 14 - 131), false},
                          {"a palette past the end", 28, 8, true},
                          {"a palette that moves the block", 28, 1, true}};
    for (const Case& c : cases) {
        bytes_t bad = good;
        // The bits per pixel are a 16-bit field; a 32-bit write would also change the field after
        // it.
        if (c.word) put16(bad, c.at, uint16_t(c.value));
        else put32(bad, c.at, c.value);
        thumbnail_info_t info;
        EXPECT_FALSE(read_thumbnail_block(bad, 3, info)) << c.what;
    }
    bytes_t past = good;
    put32(past, 10, uint32_t(good.size() + 1));
    EXPECT_TRUE(plain_bmp(past).empty());
    // With the block in place the pixels cannot start before 54 + 132 = 186, so 100 is refused
    // although it lies inside the file.
    put32(past, 10, 100);
    EXPECT_TRUE(plain_bmp(past).empty()) << "an offset that cannot hold the block";
    EXPECT_FALSE(plain_bmp(good).empty());

    // The writer does not trust the produced BMP either.
    bytes_t produced = bmp(4, 2);
    // The BMP has 78 bytes and now claims that its pixels start at 83. The write is refused, and
    // the good thumbnail made at the top of the test is removed.
    put32(produced, 10, uint32_t(produced.size() + 5));
    const std::u16string path = slot_file_path(3, u".bmp");
    EXPECT_FALSE(WriteThumbnailWithInfo(path.c_str(), 3, "x", produced.data(), produced.size(), false));
    EXPECT_FALSE(exists(path));
}

TEST_F(SlotFiles, TheDisplayTextLosesRubyTagsAndLineBreaks) {
    struct Case {
        std::string in, out;
    };
    // A closed brace tag keeps what stands before its slash and vanishes if it has no slash. Left
    // open, it still keeps the part before the slash, or loses just the brace if there is none. A
    // square tag goes with its brackets but the text between two tags stays; left open, it takes
    // the rest of the text with it.
    const Case cases[] = {
        {"plain", "plain"},
        {"{kan/kana}ji", "kanji"},
        {"a{noslash}b", "ab"},
        {"a{base/read", "abase"},
        {"a{open", "aopen"},
        {"[ff0000]red[] text", "red text"},
        {"cut [here", "cut "},
        {"one\r\ntwo\n", "onetwo"},
        {"{x/y}[t]\r", "x"},
        // A trail byte that looks like a bracket belongs to its character.
        {"\x82[b[t]", "\x82[b"},
        {"\x95{z/y}", "\x95{z/y}"},
        // A lead byte before the end is no character.
        {std::string("ab\x82", 3), "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_thumbnail_text(c.in), c.out) << c.in;
}

TEST_F(SlotFiles, DeletingRetriesSharingErrorsTenTimes) {
    const std::u16string path = slot_file_path(1, u".dat");
    write(path, bytes_t{1});
    for (uint32_t error : {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_USER_MAPPED_FILE}) {
        platform::testing::clear_file_faults();
        // The fault names an error, a part of the file name and a kind of call. With no numbers
        // after them it strikes at every try, so the count of injected faults is the count of
        // tries.
        platform::testing::add_file_fault({error, u"save002.dat", file_call::remove});
        EXPECT_EQ(delete_file_retry(path.c_str()), int(error));
        EXPECT_EQ(platform::testing::file_faults_injected(), 10);
    }
    platform::testing::clear_file_faults();
    platform::testing::add_file_fault({ERROR_ACCESS_DENIED, u"save002.dat", file_call::remove});
    EXPECT_EQ(delete_file_retry(path.c_str()), int(ERROR_ACCESS_DENIED));
    EXPECT_EQ(platform::testing::file_faults_injected(), 1) << "other errors are not retried";

    platform::testing::clear_file_faults();
    // The last two numbers are how many matching calls pass first and how many then fail: here
    // none pass and nine fail.
    platform::testing::add_file_fault({ERROR_SHARING_VIOLATION, u"save002.dat", file_call::remove, 0, 9});
    EXPECT_EQ(delete_file_retry(path.c_str()), 0) << "the tenth try goes through";
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(delete_file_retry(path.c_str()), 0) << "nothing to delete";
    // An empty path is an error, unlike a path whose file is already gone, which counts as
    // deleted.
    EXPECT_EQ(delete_file_retry(u""), 3);
}

TEST_F(SlotFiles, CopyingTakesAMissingSourceAsAnOrderToRemove) {
    const std::u16string source = slot_file_path(1, u".dat"), target = slot_file_path(2, u".dat");
    write(target, text_bytes("old"));
    // The target comes first and the source second, here and in copy_save_slot. The source does
    // not exist, so success means that the target is gone too.
    EXPECT_TRUE(copy_file_retry(target.c_str(), source.c_str()));
    EXPECT_FALSE(exists(target));

    write(source, text_bytes("new"));
    platform::testing::add_file_fault({ERROR_SHARING_VIOLATION, u"save002.dat", file_call::copy, 0, 3});
    EXPECT_TRUE(copy_file_retry(target.c_str(), source.c_str()));
    EXPECT_EQ(read(target), text_bytes("new"));
    EXPECT_EQ(platform::testing::file_faults_injected(), 3);

    platform::testing::clear_file_faults();
    // This error is not taken for a missing source: the copy fails and the target keeps its bytes,
    // where a missing source would have removed it.
    platform::testing::add_file_fault({ERROR_ACCESS_DENIED, u"save002.dat", file_call::copy});
    EXPECT_FALSE(copy_file_retry(target.c_str(), source.c_str())) << "a source that exists is not copied as absent";
    EXPECT_EQ(read(target), text_bytes("new"));
    EXPECT_FALSE(copy_file_retry(u"", source.c_str()));
}

TEST_F(SlotFiles, CopyingASlotCarriesItsThumbnailRetaggedAndItsRecord) {
    used(1, "one");
    ASSERT_TRUE(copy_save_slot(4, 1));
    EXPECT_EQ(body(4), "one");
    // thumb_text accepts only a block tagged with the slot asked for, so this also proves that the
    // tag was changed from 1 to 4.
    EXPECT_EQ(thumb_text(4), "one");
    EXPECT_EQ(title(4), "one");
    EXPECT_TRUE(SaveSlots()[4].used);
    for (auto e : {u".snap.wrk", u".body.bak", u".snap.bak"}) EXPECT_FALSE(work_file(e));
}

TEST_F(SlotFiles, AFailedCommitOntoAnEmptySlotLeavesItEmpty) {
    used(1, "one");
    // The second copy naming the target body is the commit's.
    platform::testing::add_file_fault({ERROR_ACCESS_DENIED, u"save005.dat", file_call::copy, 1});
    // The fault has no upper count and goes on striking, so the slot must end up empty even while
    // copies naming its body still fail.
    EXPECT_FALSE(copy_save_slot(4, 1));
    EXPECT_EQ(body(4), "-");
    EXPECT_FALSE(exists(slot_file_path(4, u".bmp")));
    EXPECT_FALSE(SaveSlots()[4].used);
    for (auto e : {u".snap.wrk", u".body.bak", u".snap.bak"}) EXPECT_FALSE(work_file(e));
}

TEST_F(SlotFiles, AFailedCommitOntoAUsedSlotPutsItBack) {
    used(1, "one");
    used(4, "four");
    // One copy naming the thumbnail passes, the next fails and later ones pass again, so the undo
    // is not itself hindered.
    platform::testing::add_file_fault({ERROR_ACCESS_DENIED, u"save005.bmp", file_call::copy, 1, 1});
    EXPECT_FALSE(copy_save_slot(4, 1));
    EXPECT_EQ(body(4), "four");
    EXPECT_EQ(thumb_text(4), "four");
    EXPECT_EQ(title(4), "four");
}

TEST_F(SlotFiles, CopyPreconditions) {
    used(1, "one");
    used(105, "auto");
    used(110, "interrupt");
    // Matches every kind of call on a name containing "save", so a count of zero proves that
    // copying a slot onto itself returns before it reaches the files.
    platform::testing::add_file_fault({ERROR_ACCESS_DENIED, u"save", file_call::any});
    EXPECT_TRUE(copy_save_slot(1, 1)) << "onto itself";
    EXPECT_EQ(platform::testing::file_faults_injected(), 0) << "no file touched";
    platform::testing::clear_file_faults();
    // Slot 110 is filled above, so it is refused for its number and not for being empty. Slot 105
    // may be a source, and slot 100 may not be a target.
    EXPECT_FALSE(copy_save_slot(4, 110));
    EXPECT_FALSE(copy_save_slot(100, 1));
    EXPECT_FALSE(copy_save_slot(4, 2)) << "an empty source";
    EXPECT_TRUE(copy_save_slot(4, 105));
    EXPECT_EQ(thumb_text(4), "auto");
}

TEST_F(SlotFiles, SwappingMovesDataAndKeepsTheWorkFiles) {
    // One used slot is enough for a swap, as the next call shows; the empty side then moves across
    // as well and leaves slot 2 without files.
    EXPECT_FALSE(swap_save_slots(2, 3)) << "two empty slots";
    used(2, "two");
    ASSERT_TRUE(swap_save_slots(2, 3));
    EXPECT_EQ(body(3), "two");
    EXPECT_EQ(thumb_text(3), "two");
    EXPECT_TRUE(SaveSlots()[3].used);
    EXPECT_EQ(body(2), "-");
    EXPECT_FALSE(exists(slot_file_path(2, u".bmp")));
    EXPECT_FALSE(SaveSlots()[2].used);

    used(2, "new two");
    ASSERT_TRUE(swap_save_slots(2, 3));
    EXPECT_EQ(body(2), "two");
    EXPECT_EQ(body(3), "new two");
    EXPECT_EQ(thumb_text(2), "two");
    EXPECT_EQ(title(3), "new two");
    // The two retagged snapshots stay on disk after a good swap while the backups go, unlike a
    // copy, which leaves none of its work files.
    EXPECT_TRUE(work_file(u".a.snap.wrk"));
    EXPECT_TRUE(work_file(u".b.snap.wrk"));
    for (auto e : {u".a.body.bak", u".b.body.bak", u".a.snap.bak", u".b.snap.bak"}) EXPECT_FALSE(work_file(e));
    EXPECT_FALSE(swap_save_slots(2, 100));
}

TEST_F(SlotFiles, AFailedSwapCommitPutsBothBack) {
    used(2, "two");
    used(3, "three");
    // Slot 3 is file 4. The fault strikes only that slot's thumbnail, yet slot 2 must come back as
    // well, for a swap done by half would lose one save.
    platform::testing::add_file_fault({ERROR_ACCESS_DENIED, u"save004.bmp", file_call::copy, 1, 1});
    EXPECT_FALSE(swap_save_slots(2, 3));
    EXPECT_EQ(body(2), "two");
    EXPECT_EQ(body(3), "three");
    EXPECT_EQ(thumb_text(2), "two");
    EXPECT_EQ(thumb_text(3), "three");
    EXPECT_EQ(title(2), "two");
}

TEST_F(SlotFiles, ALockedBodyIsNotDeleted) {
    used(6, "six");
    platform::testing::add_file_fault({ERROR_SHARING_VIOLATION, u"save007.dat", file_call::remove});
    EXPECT_FALSE(delete_save_slot(6));
    // Ten faults are the tries for the body alone. It goes first, and when it cannot be deleted
    // the thumbnail and the record stay untouched, so the slot remains whole.
    EXPECT_EQ(platform::testing::file_faults_injected(), 10);
    EXPECT_EQ(thumb_text(6), "six");
    EXPECT_TRUE(SaveSlots()[6].used);
    platform::testing::clear_file_faults();
    EXPECT_TRUE(delete_save_slot(6));
    EXPECT_EQ(body(6), "-");
    EXPECT_FALSE(exists(slot_file_path(6, u".bmp")));
    EXPECT_FALSE(SaveSlots()[6].used);
    // The title of a deleted slot is still readable, so code must look at the used mark before it
    // relies on a title.
    EXPECT_EQ(title(6), "six") << "only the used byte goes";
    EXPECT_FALSE(delete_save_slot(100));
}

TEST_F(SlotFiles, TheInterruptSlotComesBackFromItsAsideCopy) {
    const std::u16string body_path = slot_file_path(kInterruptSlot, u".dat");
    const std::u16string aside = save_file_path(kInterruptAsideFileNumber);
    const std::u16string snap = slot_file_path(kInterruptSlot, u".bmp");

    // With a body present the aside copy is neither used nor deleted.
    write(body_path, text_bytes("body"));
    write(aside, text_bytes("aside"));
    EXPECT_TRUE(restore_interrupt_slot());
    EXPECT_EQ(read(body_path), text_bytes("body")) << "both present: nothing changes";
    EXPECT_TRUE(exists(aside));

    fs::remove(native(body_path));
    write(snap, bytes_t{1});
    // The restore returns true even though this copy fails, so its result does not tell whether
    // the body came back. The aside copy stays, and the next call can try again.
    platform::testing::add_file_fault({ERROR_ACCESS_DENIED, u"save311", file_call::copy});
    EXPECT_TRUE(restore_interrupt_slot());
    EXPECT_TRUE(exists(aside)) << "a failed copy keeps the aside copy";
    EXPECT_FALSE(exists(body_path));

    platform::testing::clear_file_faults();
    EXPECT_TRUE(restore_interrupt_slot());
    EXPECT_EQ(read(body_path), text_bytes("aside"));
    EXPECT_FALSE(exists(aside));
    // The thumbnail belonged to the body that was lost, so it is removed and not shown with the
    // restored one.
    EXPECT_FALSE(exists(snap));
    EXPECT_TRUE(SaveState().slots_loaded) << "the slots were scanned again";
}

}  // namespace slot_files_test
