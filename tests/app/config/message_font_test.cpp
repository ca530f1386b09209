/*
 * Checks how a message font is rebuilt from its stored 60-byte value and loaded from the registry.
 * A helper builds such values from a face and a weight; the first tests pass them straight to the
 * decoder, and the last writes one to a temporary registry and loads it. The loaded description is
 * shared by the process, so the fixture resets it after each test.
 */
#include "app/config/message_font.h"

#include "app/config/config_dialog.h"
#include "device/font_desc.h"
#include "engine/hook_slot.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace message_font_test {

using namespace dunvel;

// Height 31 and width 9 are deliberately not zero, so that a test can see whether the decoder
// drops them.
std::vector<uint8_t> stored_font(const char* face_utf8, LONG weight) {
    LOGFONTA lf = DefaultMessageFontDesc().logfont;
    lf.lfHeight = 31;
    lf.lfWidth = 9;
    lf.lfWeight = weight;
    // Clears the whole name first, or the tail of a longer default name would stay behind the new
    // one.
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    const std::string face = config::Sjis(face_utf8);
    // Copies at most 31 of the 32 bytes, which keeps the closing zero.
    std::memcpy(lf.lfFaceName, face.c_str(), std::min(face.size(), sizeof lf.lfFaceName - 1));
    std::vector<uint8_t> bytes(60);
    message_font::StoreLogFont(lf, bytes.data());
    return bytes;
}

class MessageFontTest : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::set_registry_folder(folder_.path().string()); }
    void TearDown() override {
        platform::testing::set_registry_folder("");
        message_font::ResetMessageFontDesc();
    }
    testsupport::temp_folder folder_;
};

TEST_F(MessageFontTest, FlagsFollowTheFaceAndWeight) {
    const D3DFont::SDesc& fallback = DefaultMessageFontDesc();
    ASSERT_EQ(fallback.flags, 0u);  // the Gothic set is made without creation flags
    struct Case {
        const char* face;
        LONG weight;
        uint32_t flags;
    };
    // Weight 700 gives flags 3 whatever the face. At 400 the face decides: the first two give 0,
    // IPAexGothic gives 4.
    const Case cases[] = {
        {"ＭＳ 明朝", 400, 0}, {"HGｺﾞｼｯｸM", 400, 0}, {"IPAexGothic", 400, 4}, {"ＭＳ 明朝", 700, 3}, {"IPAexGothic", 700, 3},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = stored_font(c.face, c.weight);
        const D3DFont::SDesc d = message_font::MessageFontFromValue(bytes);
        EXPECT_EQ(d.flags, c.flags) << c.face << " " << c.weight;
        EXPECT_EQ(d.logfont.lfHeight, 0);
        EXPECT_EQ(d.logfont.lfWidth, 0);
        EXPECT_EQ(d.logfont.lfWeight, c.weight);
        EXPECT_EQ(config::Sjis(c.face), d.logfont.lfFaceName);
    }
}

TEST_F(MessageFontTest, AnotherSizeGivesTheDefault) {
    const D3DFont::SDesc& fallback = DefaultMessageFontDesc();
    // Only exactly 60 bytes count, so one less and one more are both tried, along with an empty
    // value.
    for (size_t size : {0u, 59u, 61u}) {
        std::vector<uint8_t> bytes = stored_font("IPAexGothic", 700);
        bytes.resize(size, 0);
        const D3DFont::SDesc d = message_font::MessageFontFromValue(bytes);
        // Compares the whole structure, including bytes behind the end of the name. The value
        // asked for weight 700, so using part of it would show.
        EXPECT_EQ(std::memcmp(&d.logfont, &fallback.logfont, sizeof d.logfont), 0) << size;
        EXPECT_EQ(d.flags, fallback.flags);
    }
}

TEST_F(MessageFontTest, LoadReadsTheStoreAndRebuildsTheWindowFont) {
    // Static because the hook's lambda has no capture. Setting it to zero separately keeps the
    // count right when the test is repeated in one process.
    static int rebuilt = 0;
    rebuilt = 0;
    dunvel::scoped_hook link(&message_font::set_message_window_link,
                             message_font::message_window_link_t{[] { ++rebuilt; }, nullptr});
    const std::vector<uint8_t> bytes = stored_font("ＭＳ 明朝", 400);
    ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, u"main", "MessageFont", REG_BINARY, bytes.data(), 60));
    const float offset = 0.25f;
    const std::string face = config::Sjis("ＭＳ 明朝");
    // The offset is stored under the face's Shift-JIS name as the raw four bytes of the float,
    // though the type says REG_DWORD. A conversion to an integer would turn 0.25 into 0.
    ASSERT_TRUE(SetRegistryValue(kCommonRoot, u"v1_font", face.c_str(), REG_DWORD, &offset, 4));
    message_font::LoadMessageFont();
    EXPECT_EQ(rebuilt, 1);
    EXPECT_STREQ(message_font::MessageFontDesc().logfont.lfFaceName, face.c_str());
    EXPECT_FLOAT_EQ(message_font::MessageFontDesc().vertical_offset, 0.25f);
    // A NaN offset counts as none stored.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(SetRegistryValue(kCommonRoot, u"v1_font", face.c_str(), REG_DWORD, &nan, 4));
    message_font::LoadMessageFont();
    // The earlier 0.25 must not linger either: the offset is again the one computed for the face.
    EXPECT_FLOAT_EQ(message_font::MessageFontDesc().vertical_offset, GetFontBaselineOffset(face.c_str(), false));
}

}  // namespace message_font_test
