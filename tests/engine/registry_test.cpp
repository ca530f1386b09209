/*
 * Checks the settings stored in the registry: reading, writing and deleting values, the saved
 * window colour, the custom key table and the baseline offsets of fonts. Each test points the
 * platform's registry at a fresh temporary folder, so it starts with nothing stored. Values go
 * either below the product key or below a key shared under `Common`, and `raw` reads them back by
 * full path to show where they landed and with which bytes. The window colour and the key table
 * also live in memory for the whole process, so the fixture restores or resets them.
 */
#include "engine/registry.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RegistrySettings : public ::testing::Test {
protected:
    // `mkdtemp` replaces the trailing `XXXXXX` in place, so the string must be writable and is
    // copied to `folder_` only afterwards.
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "dv_settings_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        folder_ = templ;
        platform::testing::set_registry_folder(folder_.string());
        ResetCustomKeyTable();
        std::copy(std::begin(WindowColorHSV), std::end(WindowColorHSV), savedColor_);
    }
    // The registry is taken off the folder before the folder is deleted.
    void TearDown() override {
        std::copy(std::begin(savedColor_), std::end(savedColor_), WindowColorHSV);
        ResetCustomKeyTable();
        platform::testing::set_registry_folder("");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // A value as the raw registry holds it, read through a full key path.
    static std::vector<uint8_t> raw(const char16_t* path, const char* name, DWORD* type = nullptr) {
        // Asks for the size first and for the bytes second. A missing key or value comes back as
        // the single byte 0xEE, and `type` is written only when the value was found.
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {0xEE};
        DWORD size = 0;
        std::vector<uint8_t> data;
        if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            data.resize(size);
            RegQueryValueExA(key, name, nullptr, type, data.data(), &size);
        } else {
            data = {0xEE};
        }
        RegCloseKey(key);
        return data;
    }

    fs::path folder_;
    int32_t savedColor_[4] = {};
};

// The same marker that `raw` returns, so a missing value can be told from one stored with no
// bytes.
const std::vector<uint8_t> kMissing = {0xEE};

// A failed read sets the size to 0 but leaves the buffer alone, so a caller can fill in its
// default beforehand: 77 is still there.
TEST_F(RegistrySettings, NothingStoredReadsAsFailureWithSizeZero) {
    uint32_t buffer = 77;
    DWORD size = 123;
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, u"main", "SafetyQuit", &buffer, 4, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer, 77u);
    EXPECT_EQ(HasRegistryValue(u"main", "SafetyQuit"), 0);
}

// A null section and an empty one both mean the product key itself. `kCommonRoot` swaps the
// product's part of the path for `Common`, and the section follows in the same way.
TEST_F(RegistrySettings, KeysAreTheProductKeyOrTheSharedKeyWithTheSection) {
    const uint8_t one[4] = {1, 0, 0, 0};
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"main", "SafetyQuit", REG_DWORD, one, 4), 1);
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, nullptr, "Top", REG_DWORD, one, 4), 1);
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"", "Top2", REG_DWORD, one, 4), 1);
    // Only two of the four bytes are passed, and just those two, 1 and 0, are stored.
    ASSERT_EQ(SetRegistryValue(dunvel::kCommonRoot, u"v1_font", "Face", REG_BINARY, one, 2), 1);

    const std::vector<uint8_t> dword(one, one + 4);
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash\\main", "SafetyQuit"), dword);
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash", "Top"), dword);
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash", "Top2"), dword);
    EXPECT_EQ(raw(u"Software\\dunvel\\Common\\v1_font", "Face"), std::vector<uint8_t>({1, 0}));
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash\\v1_font", "Face"), kMissing);
    EXPECT_EQ(HasRegistryValue(u"main", "SafetyQuit"), 1);
    EXPECT_EQ(HasRegistryValue(u"v1_font", "Face"), 0);  // only the product key counts
}

// The argument after the buffer is its limit in bytes. Eight stored bytes fail against a limit of
// 4 without touching the buffer and succeed against 16, with the size reported as 8. A limit of 0
// turns the check off, so the buffer must then be large enough by itself.
TEST_F(RegistrySettings, AValueLargerThanTheLimitFailsRatherThanBeingCut) {
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"main", "Big", REG_QWORD, eight, 0), 1);

    uint8_t buffer[8] = {};
    DWORD size = 99;
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, u"main", "Big", buffer, 4, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, u"main", "Big", buffer, 0, &size), 1);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::memcmp(buffer, eight, 8), 0);
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, u"main", "Big", buffer, 16, &size), 1);
    EXPECT_EQ(size, 8u);
}

// Strings count their terminator, so `abc` takes 4 bytes. A multi-string ends with its first
// double null: `a`, 0, `b`, `c`, 0, 0 makes 6, and the `x` behind it is left out. `REG_BINARY` and
// `REG_NONE` have no natural size and give 0, as does null data.
TEST_F(RegistrySettings, NaturalSizesOfTheTypes) {
    struct Case {
        DWORD type;
        const char* data;
        DWORD size;
    };
    const Case cases[] = {
        {REG_SZ, "abc", 4},
        {REG_EXPAND_SZ, "", 1},
        {REG_MULTI_SZ, "a\0bc\0\0x", 6},
        {REG_MULTI_SZ, "\0\0", 2},
        {REG_DWORD, "\1\2\3\4", 4},
        {REG_DWORD_BIG_ENDIAN, "\1\2\3\4", 4},
        {REG_QWORD, "12345678", 8},
        {REG_BINARY, "abc", 0},
        {REG_NONE, "abc", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(GetRegistryValueSize(c.type, c.data), c.size) << c.type;
    EXPECT_EQ(GetRegistryValueSize(REG_SZ, nullptr), 0u);

    // Size 0 on a write takes the natural size.
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"voice", "male", REG_SZ, "abc", 0), 1);
    DWORD type = 0;
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash\\voice", "male", &type), std::vector<uint8_t>({'a', 'b', 'c', 0}));
    EXPECT_EQ(type, REG_SZ);
}

// The first argument is the new value, the second its default. -1 means nothing was written, which
// happens when the two are equal and no value is stored.
TEST_F(RegistrySettings, DefaultsAreNotWrittenForTheFirstTime) {
    EXPECT_EQ(SetRegistryDwordIfChanged(5, 5, u"main", "Volume"), -1);
    EXPECT_EQ(HasRegistryValue(u"main", "Volume"), 0);

    EXPECT_EQ(SetRegistryDwordIfChanged(7, 5, u"main", "Volume"), 1);
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash\\main", "Volume"), std::vector<uint8_t>({7, 0, 0, 0}));
    // Once stored, a return to the default is written.
    EXPECT_EQ(SetRegistryDwordIfChanged(5, 5, u"main", "Volume"), 1);
    DWORD type = 0;
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash\\main", "Volume", &type), std::vector<uint8_t>({5, 0, 0, 0}));
    EXPECT_EQ(type, REG_DWORD);

    EXPECT_EQ(SetRegistryDword(0x01020304, u"main", "Other"), 1);
    // A DWORD is stored low byte first, so 0x01020304 becomes 4, 3, 2, 1.
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash\\main", "Other"), std::vector<uint8_t>({4, 3, 2, 1}));
}

// Success means that the value is gone afterwards, so a missing value or a missing section also
// answers 1.
TEST_F(RegistrySettings, DeletingAMissingValueOrSectionSucceeds) {
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, u"nosection", "x"), 1);
    EXPECT_EQ(DeleteRegistryValue(dunvel::kCommonRoot, u"v1_font", "x"), 1);
    ASSERT_EQ(SetRegistryDword(1, u"main", "a"), 1);
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "b"), 1);
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "a"), 1);
    EXPECT_EQ(HasRegistryValue(u"main", "a"), 0);

    const uint8_t b[4] = {};
    ASSERT_EQ(SetRegistryValue(dunvel::kCommonRoot, u"v1_font", "Face", REG_BINARY, b, 4), 1);
    EXPECT_EQ(DeleteRegistryValue(dunvel::kCommonRoot, u"v1_font", "Face"), 1);
    EXPECT_EQ(raw(u"Software\\dunvel\\Common\\v1_font", "Face"), kMissing);
}

TEST_F(RegistrySettings, WindowColourIsWrittenOnlyOnceChanged) {
    const int32_t defaults[4] = {0, 0, 255, 153};
    std::copy(std::begin(defaults), std::end(defaults), WindowColorHSV);
    // These four numbers are the defaults the save compares with: nothing is stored yet, so it
    // writes nothing and answers -1.
    EXPECT_EQ(SaveWindowColorHSV(), -1);
    EXPECT_EQ(HasRegistryValue(u"main", "WndColorHSV"), 0);

    // Stored as four 32-bit numbers, low byte first, 16 bytes in all; -1 shows as four bytes of
    // 0xFF.
    const int32_t changed[4] = {200, -1, 255, 153};
    std::copy(std::begin(changed), std::end(changed), WindowColorHSV);
    EXPECT_EQ(SaveWindowColorHSV(), 1);
    DWORD type = 0;
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash\\main", "WndColorHSV", &type),
              std::vector<uint8_t>({200, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 255, 0, 0, 0, 153, 0, 0, 0}));
    EXPECT_EQ(type, REG_BINARY);

    // Back at the defaults, but a value is stored by now, so it has to be overwritten.
    std::copy(std::begin(defaults), std::end(defaults), WindowColorHSV);
    EXPECT_EQ(SaveWindowColorHSV(), 1);
    EXPECT_EQ(raw(u"Software\\dunvel\\trelvash\\main", "WndColorHSV"),
              std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 153, 0, 0, 0}));
}

// Lays each key out as four bytes, low byte first: 0x0D becomes 0D 00 00 00. Twelve keys make the
// 48 bytes of a full table.
std::vector<uint8_t> key_table(std::initializer_list<uint32_t> keys) {
    std::vector<uint8_t> bytes;
    for (uint32_t k : keys)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(k >> (8 * i)));
    return bytes;
}

TEST_F(RegistrySettings, CustomKeysAreReadOnceFound) {
    // Not stored yet: the default, and the next call tries again.
    EXPECT_EQ(GetCustomKey(4), 0u);
    auto table = key_table({0x20, 0x21, 0x22, 0x23, 0x0D, 0x1B, 0x11, 0x27, 0x28, 0x29, 0x2A, 0x2B});
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"custom", "KeyCustom", REG_BINARY, table.data(), 48), 1);
    // The failed read above was not remembered, so this call finds the new value; index 4 is the
    // fifth entry, 0x0D.
    EXPECT_EQ(GetCustomKey(4), 0x0Du);
    EXPECT_EQ(GetCustomKey(0), 0x20u);
    EXPECT_EQ(GetCustomKey(11), 0x2Bu);

    // Kept for the rest of the run.
    table[0] = 0x99;
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"custom", "KeyCustom", REG_BINARY, table.data(), 48), 1);
    // The stored first key is 0x99 by now, but the table in memory still answers 0x20 until it is
    // reset.
    EXPECT_EQ(GetCustomKey(0), 0x20u);
    ResetCustomKeyTable();
    EXPECT_EQ(GetCustomKey(0), 0x99u);
}

TEST_F(RegistrySettings, CustomKeyOutsideTheTableIsZero) {
    auto table = key_table({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"custom", "KeyCustom", REG_BINARY, table.data(), 48), 1);
    // Indexes run from 0 to 11, and both extremes of `int` are tried as well. The table is stored
    // first, so the zeros come from the index and not from a missing value.
    for (int index : {-1, 12, 13, 1000, INT_MAX, INT_MIN}) EXPECT_EQ(GetCustomKey(index), 0u) << index;
    EXPECT_EQ(GetCustomKey(11), 12u);
}

TEST_F(RegistrySettings, CustomKeyValuesOfOtherSizes) {
    // A shorter value replaces the leading entries only.
    auto two = key_table({0x41, 0x42});
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"custom", "KeyCustom", REG_BINARY, two.data(), 8), 1);
    EXPECT_EQ(GetCustomKey(1), 0x42u);
    // Eight bytes fill entries 0 and 1; the entries after them stay 0.
    EXPECT_EQ(GetCustomKey(2), 0u);

    // A longer one is not read at all.
    ResetCustomKeyTable();
    // 52 bytes are four more than the table holds. The fill is not zero, so even a partial read
    // would show up in entry 0.
    std::vector<uint8_t> longer(52, 0x33);
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"custom", "KeyCustom", REG_BINARY, longer.data(), 52), 1);
    EXPECT_EQ(GetCustomKey(0), 0u);
}

// Names must match exactly, case included: `candara` gets 0 where `Candara` gets 0.07. A face not
// in the table also gets 0. The second argument asks for a stored offset first, and with none
// stored the table answers as before.
TEST_F(RegistrySettings, FontOffsetsFromTheTable) {
    struct Case {
        const char* face;
        float offset;
    };
    const Case cases[] = {
        {"Candara", 0.07f},
        {"candara", 0.0f},
        {"Cambria Math", 2.48f},
        {"Gadugi", -0.07f},
        {"Sitka Small", 0.43f},
        {"Microsoft YaHei UI", 0.21f},
        {"\x8c\xb9\x83\x6d\x8a\x70\x83\x53\x83\x56\x83\x62\x83\x4e Heavy", 0.34f},
        {"\x8c\xb9\x83\x6d\x8a\x70\x83\x53\x83\x56\x83\x62\x83\x4e ExtraLight", 0.25f},
        {"Arial", 0.0f},
        {"", 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFontBaselineOffset(c.face, false), c.offset) << c.face;
        EXPECT_EQ(GetFontBaselineOffset(c.face, true), c.offset) << c.face;  // nothing stored
    }
}

TEST_F(RegistrySettings, FontOffsetFromTheSharedKey) {
    // Takes raw bytes rather than a float, so that values of the wrong length or content can be
    // stored too. Each call replaces what the face had before.
    auto store = [](const char* face, std::vector<uint8_t> bytes) {
        ASSERT_EQ(SetRegistryValue(dunvel::kCommonRoot, u"v1_font", face, REG_BINARY, bytes.data(),
                                   static_cast<DWORD>(bytes.size())),
                  1);
    };
    store("Candara", {0x00, 0x00, 0x80, 0x3E});  // 0.25f
    // The stored bytes are 0x3E800000 read low byte first, which is 0.25. It wins over the table's
    // 0.07 only when stored offsets are asked for.
    EXPECT_EQ(GetFontBaselineOffset("Candara", true), 0.25f);
    EXPECT_EQ(GetFontBaselineOffset("Candara", false), 0.07f);

    // A stored value counts only if it is exactly four bytes long and is a number. Two bytes, five
    // bytes and a NaN all fall back to the table's 0.5 for this face.
    store("Gabriola", {0x00, 0x00});
    EXPECT_EQ(GetFontBaselineOffset("Gabriola", true), 0.5f);
    store("Gabriola", {0x00, 0x00, 0xC0, 0x7F});  // a NaN
    EXPECT_EQ(GetFontBaselineOffset("Gabriola", true), 0.5f);
    store("Gabriola", {0x00, 0x00, 0x80, 0x3E, 0x00});  // longer than 4 bytes
    EXPECT_EQ(GetFontBaselineOffset("Gabriola", true), 0.5f);

    store("Unlisted", {0x00, 0x00, 0x80, 0xBF});  // -1.0f
    // A stored offset also works for a face that the table does not list, and it may be negative.
    EXPECT_EQ(GetFontBaselineOffset("Unlisted", true), -1.0f);
}

TEST_F(RegistrySettings, SettingsSurviveARestart) {
    ASSERT_EQ(SetRegistryDword(1, u"main", "SafetyQuit"), 1);
    ASSERT_EQ(SetRegistryValue(HKEY_CURRENT_USER, u"voice", "female", REG_SZ, "\x82\xA0", 0), 1);
    const uint8_t offset[4] = {0x00, 0x00, 0x80, 0x3E};
    ASSERT_EQ(SetRegistryValue(dunvel::kCommonRoot, u"v1_font", "Candara", REG_BINARY, offset, 4), 1);

    // After the reload, the reads below have to find what was written to the folder, below the
    // product key and below the shared one alike.
    platform::testing::reload_registry();

    uint32_t quit = 0;
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, u"main", "SafetyQuit", &quit, 4), 1);
    EXPECT_EQ(quit, 1u);
    char name[8] = {};
    DWORD size = 0;
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, u"voice", "female", name, sizeof name, &size), 1);
    // Two bytes of text and the terminator, which the write with size 0 counted in.
    EXPECT_EQ(size, 3u);
    EXPECT_STREQ(name, "\x82\xA0");
    EXPECT_EQ(GetFontBaselineOffset("Candara", true), 0.25f);
}

}  // namespace
