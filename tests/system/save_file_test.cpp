#include "save_fixture.h"

#include "engine/byte_io.h"

#include <cstring>

namespace savetest {
namespace {

// A filled image: header texts, a body of `body` bytes, a two-choice record.
save_image_t sample_image(size_t body = 300) {
    save_image_t image;
    image.header.sentinel = -1;
    image.header.ProductVer = 0x01020003;
    set_field_text(image.header.ProductName, kSaveProductName);
    set_field_text(image.header.title, "\x8f\xcd\x88\xea A chapter");
    set_field_text(image.header.filename, "story");
    set_field_text(image.header.label, "scene");
    for (size_t i = 0; i < body; ++i) image.body.push_back(static_cast<uint8_t>(i * 7));
    image.save_point = {1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
    return image;
}

void put_u32(bytes_t& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(SaveHeader, TextFieldsAreCutAtCharacterBoundaries) {
    struct Case {
        std::string text;
        size_t field;
        std::string stored;
    };
    const std::string kanji = "\x8a\xbf";  // one double-byte character
    const Case cases[] = {
        {"abc", 8, "abc"},
        {"abcdefghij", 8, "abcdefg"},
        {"abcdef" + kanji, 8, "abcdef"},       // the character would need bytes 6 and 7
        {"abcde" + kanji, 8, "abcde" + kanji},  // it just fits
        {"ab\x8a", 8, "ab"},                    // a lead byte before the end ends the text
        {std::string("ab\x8a\0cd", 6), 8, "ab"},
        {"", 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char field[8];
        std::memset(field, 'x', sizeof field);
        set_field_text(field, c.text);
        EXPECT_EQ(field_text(field), c.stored);
        EXPECT_EQ(field[c.stored.size()], '\0');
        if (c.stored.size() + 1 < sizeof field) {
            EXPECT_EQ(field[c.stored.size() + 1], 'x');  // left as it was
        }
    }
    // A field read from a file: no NUL, or a lead byte cut off by the field's end.
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(field_text(full), "abcd");
    const char cut[4] = {'a', 'b', 'c', '\x8a'};
    EXPECT_EQ(field_text(cut), "abc");
}

TEST(SaveHeader, FieldsSitAtTheirOffsets) {
    save_image_t image = sample_image(0);
    image.save_point.clear();
    const bytes_t bytes = serialize_save_image(image);
    ASSERT_EQ(bytes.size(), 216u);
    dunvel::byte_reader r(bytes);
    EXPECT_EQ(r.u32(), 216u);  // the image's length replaces the header's size
    EXPECT_EQ(r.u32(), 5u);
    EXPECT_EQ(r.i32(), -1);
    EXPECT_EQ(r.u32(), 0x01020003u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 16)), "trelvash_27");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 80)), "\x8f\xcd\x88\xea A chapter");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 144)), "story");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 176)), "scene");
    r.seek(208);
    EXPECT_EQ(r.u32(), 0u);  // body length
    EXPECT_EQ(r.u32(), 0u);  // record length
}

TEST_F(SaveTest, AnImageIsWrittenAndReadBackByteForByte) {
    const save_image_t image = sample_image();
    const std::u16string first = save_file_path(1), second = save_file_path(2);
    ASSERT_TRUE(write_slot_file(first.c_str(), image, true));
    save_image_t back;
    ASSERT_TRUE(ReadSaveFile(first.c_str(), back));
    EXPECT_EQ(back.body, image.body);
    EXPECT_EQ(back.save_point, image.save_point);
    EXPECT_EQ(field_text(back.header.title), field_text(image.header.title));
    EXPECT_EQ(back.header.size, 208u + 4 + 300 + 4 + 28);
    ASSERT_TRUE(write_slot_file(second.c_str(), back, true));
    EXPECT_EQ(inflated(2), inflated(1));
    EXPECT_EQ(read(2), read(1));
    EXPECT_EQ(inflated(1), serialize_save_image(image));
}

TEST_F(SaveTest, DamagedFilesReadOnlyWhatFits) {
    const bytes_t good = serialize_save_image(sample_image());
    auto with = [&](auto change) {
        bytes_t b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        bytes_t file;
        bool reads;
        size_t body, record;
    };
    const Case cases[] = {
        {"empty", {}, false, 0, 0},
        {"shorter than a blob header", bytes_t(11, 'Z'), false, 0, 0},
        {"not a blob", bytes_t(good.begin(), good.begin() + 100), false, 0, 0},
        {"truncated blob", [&] { bytes_t z = zipped(good); z.resize(z.size() - 5); return z; }(), false, 0, 0},
        {"image without the body length", zipped(bytes_t(good.begin(), good.begin() + 211)), false, 0, 0},
        {"header and body length only", zipped(bytes_t(good.begin(), good.begin() + 212)), true, 0, 0},
        {"intact", zipped(good), true, 300, 28},
        {"body past the image", zipped(with([](bytes_t& b) { put_u32(b, 208, 100000); })), true, 0, 0},
        {"record past the image", zipped(with([](bytes_t& b) { put_u32(b, 212 + 300, 29); })), true, 300, 0},
        {"record cut off", zipped(bytes_t(good.begin(), good.end() - 1)), true, 300, 0},
        {"version 1 has no record", zipped(with([](bytes_t& b) { put_u32(b, 4, 1); })), true, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(1, c.file);
        save_image_t out;
        out.body = {1, 2, 3};
        EXPECT_EQ(ReadSaveFile(save_file_path(1).c_str(), out), c.reads);
        EXPECT_EQ(out.body.size(), c.body);
        EXPECT_EQ(out.save_point.size(), c.record);
    }
    save_image_t out;
    EXPECT_FALSE(ReadSaveFile(save_file_path(50).c_str(), out));
}

TEST_F(SaveTest, TheScanListsOnlyReadableImagesWithASentinelAndALength) {
    const bytes_t good = serialize_save_image(sample_image());
    auto with = [&](auto change) {
        bytes_t b = good;
        change(b);
        return zipped(b);
    };
    write(1, zipped(good));
    write(2, with([](bytes_t& b) { put_u32(b, 8, 0); }));   // sentinel never set
    write(3, with([](bytes_t& b) { put_u32(b, 0, 0); }));   // no length word
    write(4, zipped(bytes_t(good.begin(), good.begin() + 207)));
    write(5, bytes_t(good.begin(), good.begin() + 50));     // not a blob
    write(6, zipped(bytes_t(good.begin(), good.begin() + 208)));  // the header alone still lists
    write(111, zipped(good));
    age(1, 100);
    scan_save_slots(false);
    const bool expected[] = {true, false, false, false, false, true};
    for (int s = 0; s < 6; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(SaveSlots()[static_cast<size_t>(s)].used, expected[s]);
        if (!expected[s]) {
            EXPECT_EQ(SaveSlots()[static_cast<size_t>(s)].header.size, 0u);
        }
    }
    EXPECT_TRUE(SaveSlots()[110].used);
    EXPECT_EQ(title_of(0), "\x8f\xcd\x88\xea A chapter");
    EXPECT_EQ(SaveSlots()[0].header.size, good.size());
    EXPECT_EQ(newest_used_slot(0, 111), 110);

    // Loaded once: a second scan without force reads nothing.
    std::filesystem::remove(file(1));
    scan_save_slots(false);
    EXPECT_TRUE(SaveSlots()[0].used);
    scan_save_slots(true);
    EXPECT_FALSE(SaveSlots()[0].used);
}

// A slot file that is there but holds no readable save is damaged: not in
// use (so it cannot be loaded), logged once per scan, and told apart from
// an empty slot. A whole image whose header was never filled, or a missing
// file, is simply empty.
TEST_F(SaveTest, ASlotFileCutShortIsListedAsDamagedAndLogged) {
    const bytes_t good = serialize_save_image(sample_image());
    const bytes_t blob = zipped(good);
    bytes_t unfilled = good;
    put_u32(unfilled, 8, 0);
    struct Case {
        const char* name;
        int slot;
        bytes_t file;
        bool damaged;
    };
    const Case cases[] = {
        {"a whole save", 0, blob, false},
        {"the blob cut in half", 1, bytes_t(blob.begin(), blob.begin() + std::ptrdiff_t(blob.size() / 2)), true},
        {"the blob's last byte gone", 2, bytes_t(blob.begin(), blob.end() - 1), true},
        {"shorter than a blob header", 3, bytes_t(blob.begin(), blob.begin() + 11), true},
        {"an empty file", 4, {}, true},
        {"an image shorter than the header", 5, zipped(bytes_t(good.begin(), good.begin() + 207)), true},
        {"a header never filled", 6, zipped(unfilled), false},
        {"an Auto slot cut short", 100, bytes_t(blob.begin(), blob.begin() + 40), true},
        {"the Interrupt slot cut short", kInterruptSlot, bytes_t(blob.begin(), blob.begin() + 40), true},
    };
    for (const Case& c : cases) write(c.slot + 1, c.file);
    (void)log();
    scan_save_slots(true);
    const std::string logged = log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const save_slot_t& record = SaveSlots()[size_t(c.slot)];
        EXPECT_EQ(record.damaged, c.damaged);
        EXPECT_EQ(record.used, c.slot == 0);
        const char* kind = c.slot == kInterruptSlot ? "Interrupt" : c.slot >= kFirstAutoSlot ? "Auto" : "Normal";
        const std::string line = std::string("saveload:scan_save_slots: error. ") + kind + " game data(" +
                                 std::to_string(c.slot + 1) + ") damaged.";
        EXPECT_EQ(logged.find(line) != std::string::npos, c.damaged) << logged;
        // A damaged slot is refused by a load before the game is touched.
        if (c.damaged) {
            EXPECT_EQ(LoadGameData(kLoadKeyBase + c.slot), LOAD_UNREADABLE);
        }
    }
    EXPECT_FALSE(SaveSlots()[7].damaged) << "a missing file is an empty slot";

    // A save over a damaged slot makes it an ordinary used slot; a scan that
    // finds the file whole again forgets the damage.
    NormalSaveImage() = sample_image();
    ASSERT_EQ(SaveGameData(kSaveKeyBase + 1, true), SAVE_DONE);
    EXPECT_TRUE(SaveSlots()[1].used);
    EXPECT_FALSE(SaveSlots()[1].damaged);
    write(3, blob);
    scan_save_slots(true);
    EXPECT_FALSE(SaveSlots()[2].damaged);
    EXPECT_TRUE(SaveSlots()[2].used);
    EXPECT_TRUE(SaveSlots()[3].damaged);
}

TEST_F(SaveTest, TheNewestSlotAndTheAutoPositionFollowTheFileTimes) {
    const bytes_t file_bytes = zipped(serialize_save_image(sample_image(10)));
    // Auto slots 100, 101, 103 and 104, the last two saved at one moment.
    for (auto [slot, seconds] : {std::pair{100, 10}, {101, 20}, {103, 30}, {104, 30}}) {
        write(slot + 1, file_bytes);
        age(slot + 1, seconds);
    }
    write(3, file_bytes);
    write(4, file_bytes);
    age(3, 50);
    age(4, 50);
    scan_save_slots(false);
    EXPECT_EQ(newest_used_slot(0, 100), 2);  // a tie keeps the earlier slot
    EXPECT_EQ(newest_used_slot(100, 110), 103);
    EXPECT_EQ(newest_used_slot(5, 100), -1);
    locate_auto_slot();
    // The newest time is 103's and 104's; the second pass stops at 100.
    EXPECT_EQ(SaveState().auto_position, 104);

    // A rotation that wrapped within one moment: 100 and 101 share the newest
    // time with 103 and 104, and the older 102 ends the run after 101.
    write(103, file_bytes);
    age(103, 10);
    for (int slot : {100, 101}) age(slot + 1, 30);
    scan_save_slots(true);
    locate_auto_slot();
    EXPECT_EQ(SaveState().auto_position, 101);

    for (int slot : {100, 101, 102, 103, 104}) std::filesystem::remove(file(slot + 1));
    scan_save_slots(true);
    locate_auto_slot();
    EXPECT_EQ(SaveState().auto_position, 109);
}

}  // namespace
}  // namespace savetest
