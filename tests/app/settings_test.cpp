/*
 * Checks how registry values become the process-wide settings, with defaults where a value is
 * missing or out of range. A test stores values through put or put_bytes, calls one of the Read
 * functions, then compares Settings() and the state derived from it, such as SoundLevels() and
 * WindowColorHSV. These results outlive a test, so the fixture resets them before and after it and
 * keeps the registry in a temporary folder. ResetSettings leaves the store alone, so a test that
 * reads twice must overwrite or delete stored values itself.
 */
#include "app/settings.h"

#include "effect/effect_resource.h"

#include "engine/registry.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace dunvel::settings;

class SettingsTest : public ::testing::Test {
protected:
    // gtest makes a new fixture object for each test, so folder_ is new too and nothing stored by
    // an earlier test can be read here.
    void SetUp() override {
        platform::testing::set_registry_folder(folder_.path().string());
        ResetSettings();
    }
    void TearDown() override {
        platform::testing::set_registry_folder("");
        ResetSettings();
    }
    // A failed ASSERT in a helper leaves the helper, not the test: the failure is recorded and the
    // test body runs on.
    static void put(const char16_t* section, const char* name, DWORD value) {
        ASSERT_TRUE(SetRegistryDword(value, section, name));
    }
    static void put_bytes(const char* name, const void* data, DWORD size) {
        ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, u"main", name, REG_BINARY, data, size));
    }
    testsupport::temp_folder folder_;
};

TEST_F(SettingsTest, MissingValuesKeepTheDefaults) {
    ReadMainSettings();
    ReadDeviceSettings();
    ReadTextureFilterSettings();
    const settings_t& s = Settings();
    EXPECT_EQ(s.TextSpeed, 8u);
    EXPECT_EQ(s.MsgAutoInterval, 1000u);
    EXPECT_EQ(s.SoundVolume, 95u);
    EXPECT_EQ(s.MusicVolume, 35u);
    EXPECT_EQ(s.WndColor, 0x99FFFFFFu);
    EXPECT_EQ(s.BalloonTime, 500u);
    EXPECT_EQ(s.CursorImage, 2u);
    EXPECT_EQ(s.BtlSortMode, 2u);
    EXPECT_EQ(s.ScreenWidth, 1280u);
    EXPECT_EQ(s.ScreenHeight, 720u);
    EXPECT_EQ(s.TextureFilterMin, 1u);
    // Derived from the default WndColor 0x99FFFFFF: white has no hue or saturation, its value is
    // 255, and alpha 0x99 is 153.
    EXPECT_EQ(WindowColorHSV[0], 0);
    EXPECT_EQ(WindowColorHSV[1], 0);
    EXPECT_EQ(WindowColorHSV[2], 255);
    EXPECT_EQ(WindowColorHSV[3], 153);
}

TEST_F(SettingsTest, StoredValuesAreRead) {
    put(u"main", "TextSpeed", 3);
    put(u"main", "CaptureFormat", 1);
    put(u"main", "ScreenWidth", 1920);
    put(u"main", "FieldReduce", 1);
    ReadMainSettings();
    ReadDeviceSettings();
    EXPECT_EQ(Settings().TextSpeed, 3u);
    EXPECT_EQ(Settings().CaptureFormat, 1u);
    EXPECT_EQ(Settings().ScreenWidth, 1920u);
    // Effect textures take the field's reduction.
    EXPECT_EQ(EffectTextureReduce(), 1);
    // The call returns a reference to state outside the fixture, so the test puts 0 back itself
    // instead of leaving 1 for the tests after it.
    EffectTextureReduce() = 0;
}

// A channel above 100 is replaced by its own default, not cut to 100: 150 gives 95 for sound but
// 35 for music. Both ends, 0 and 100, are kept, and MasterVolume is exempt, so 250 stays.
TEST_F(SettingsTest, ChannelVolumesAbove100FallBackToTheirDefaults) {
    struct Case {
        const char* name;
        DWORD stored, expected;
        DWORD settings_t::*field;
    };
    const Case cases[] = {
        {"SoundVolume", 150, 95, &settings_t::SoundVolume},   {"MusicVolume", 150, 35, &settings_t::MusicVolume},
        {"VoiceVolume", 150, 100, &settings_t::VoiceVolume},  {"BackVolume", 101, 100, &settings_t::BackVolume},
        {"SoundVolume", 100, 100, &settings_t::SoundVolume},  {"MusicVolume", 0, 0, &settings_t::MusicVolume},
        {"MasterVolume", 250, 250, &settings_t::MasterVolume},
    };
    for (const Case& c : cases) {
        ResetSettings();
        put(u"main", c.name, c.stored);
        ReadMainSettings();
        EXPECT_EQ(Settings().*c.field, c.expected) << c.name << " " << c.stored;
        // Two names occur twice in the table, and a value left in the store would also be read by
        // the cases after it.
        ASSERT_TRUE(DeleteRegistryValue(HKEY_CURRENT_USER, u"main", c.name));
    }
}

TEST_F(SettingsTest, DerivedLevels) {
    ReadMainSettings();
    // Music is linear; the others go through VolumeToLevel.
    EXPECT_EQ(SoundLevels().music, 3500);
    EXPECT_EQ(SoundLevels().voice, 10000);
    EXPECT_EQ(SoundLevels().sound, dunvel::settings::VolumeToLevel(0.95));
    // Half volume gives 9001 and not 5000, so the curve is far from linear; at 0.0009 it has
    // already reached 0.
    EXPECT_EQ(dunvel::settings::VolumeToLevel(0.5), 9001);
    EXPECT_EQ(dunvel::settings::VolumeToLevel(0.0009), 0);

    // A master volume above 100 never lifts a level above full.
    put(u"main", "MasterVolume", 300);
    // Music would be 0.35 x 3 = 1.05 of full and sound 0.95 x 3 = 2.85, so both stop at 10000.
    ReadMainSettings();
    EXPECT_EQ(SoundLevels().music, 10000);
    EXPECT_EQ(SoundLevels().sound, 10000);

    // The master volume of 300 is still stored, so this also shows that mute wins over it.
    put(u"main", "MasterMute", 1);
    ReadMainSettings();
    EXPECT_EQ(SoundLevels().music, 0);
    EXPECT_EQ(SoundLevels().sound, 0);
    EXPECT_EQ(SoundLevels().voice, 0);
    EXPECT_EQ(SoundLevels().voice_configured, 0);
    EXPECT_EQ(SoundLevels().back, 0);
}

TEST_F(SettingsTest, WindowColourFromArgb) {
    struct Case {
        DWORD argb;
        int32_t hsv[4];
    };
    // Fields are hue in degrees, then saturation, value and alpha up to 255. For magenta red is
    // the largest part, so the hue is 60 x (0 - 255) / 255 = -60, which wraps to 300.
    const Case cases[] = {
        {0x99FF0000, {0, 255, 255, 153}},
        {0x9900FF00, {120, 255, 255, 153}},
        {0x990000FF, {240, 255, 255, 153}},
        {0xFF808080, {0, 0, 128, 255}},
        {0x80FF00FF, {300, 255, 255, 128}},  // negative hue wraps
    };
    for (const Case& c : cases) {
        ResetSettings();
        put(u"main", "WndColor", c.argb);
        ReadMainSettings();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(WindowColorHSV[i], c.hsv[i]) << std::hex << c.argb << " field " << i;
    }
}

TEST_F(SettingsTest, HsvRecordWinsOnlyAtExactly16Bytes) {
    put(u"main", "WndColor", 0x99FF0000);
    // Three little-endian integers, 120, 255 and 255, spell green but lack the alpha, so the
    // record is ignored and the stored red stays.
    const uint8_t twelve[12] = {120, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    put_bytes("WndColorHSV", twelve, sizeof twelve);
    ReadMainSettings();
    EXPECT_EQ(Settings().WndColor, 0x99FF0000u);
    EXPECT_EQ(WindowColorHSV[0], 0);

    ResetSettings();
    const uint8_t sixteen[16] = {120, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0x80, 0, 0, 0};
    // Replaces the short record under the same name. The red WndColor is still stored, so green
    // with alpha 0x80 shows the record winning over it.
    put_bytes("WndColorHSV", sixteen, sizeof sixteen);
    ReadMainSettings();
    EXPECT_EQ(Settings().WndColor, 0x8000FF00u);
    EXPECT_EQ(WindowColorHSV[0], 120);
}

TEST_F(SettingsTest, HsvToArgbRoundTripsPrimaryColours) {
    for (DWORD argb : {0x99FF0000u, 0x9900FF00u, 0x990000FFu, 0xFF808080u, 0x99FFFFFFu, 0x00FFFF00u}) {
        int32_t hsv[4];
        ArgbToHsv(argb, hsv);
        EXPECT_EQ(HsvToArgb(hsv), argb) << std::hex << argb;
    }
}

// The store may hold anything: components outside their ranges count as the
// nearer end, and no product overflows.
TEST_F(SettingsTest, HsvToArgbHoldsHostileComponentsToTheirRanges) {
    struct Case {
        int32_t hsv[4];
        DWORD argb;
    };
    // Hue 359 lies 59/60 through the last sector, so blue is 255 x (1 - 59/60) = 4.25, cut to 4.
    const Case cases[] = {
        {{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX}, 0xFFFF0000u},  // 0, 255, 255, 255
        {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN}, 0x00FF0004u},  // 359, 255, 255, 0
        {{400, 300, 300, -5}, 0x00FF0004u},
        {{-100, 128, INT32_MIN, 300}, 0xFF000000u},
        {{180, INT32_MIN, 77, 0}, 0x004D4D4Du},  // saturation 0: grey of the value
        {{120, 255, 255, 0x80}, 0x8000FF00u},   // in range: as before
    };
    for (const Case& c : cases)
        EXPECT_EQ(HsvToArgb(c.hsv), c.argb) << c.hsv[0] << " " << c.hsv[1] << " " << c.hsv[2] << " " << c.hsv[3];

    const uint8_t hostile[16] = {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F};
    put_bytes("WndColorHSV", hostile, sizeof hostile);
    ReadMainSettings();
    // The ranges are applied in the conversion to WndColor, so code that uses WindowColorHSV
    // directly must expect any 32-bit value.
    EXPECT_EQ(Settings().WndColor, 0xFFFF0000u);
    EXPECT_EQ(WindowColorHSV[0], INT32_MIN) << "the record itself is kept as stored";
}

TEST_F(SettingsTest, NetworkQuestionOnlyWhenAbsent) {
    // Static, so the lambdas can count without a capture; set to 0 again in case the test is
    // repeated in one process.
    static int asked = 0;
    asked = 0;
    ReadNetworkSettings([] {
        ++asked;
        return false;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Settings().ConnectNetwork, 0u);
    EXPECT_EQ(Settings().AutoUpdate, 0u);
    EXPECT_TRUE(HasRegistryValue(u"main", "ConnectNetwork"));
    EXPECT_TRUE(HasRegistryValue(u"main", "AutoUpdate"));

    // Resetting clears the values in memory; the answers saved by the first read must be deleted
    // too, or the question would not be asked again.
    ResetSettings();
    DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "ConnectNetwork");
    DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "AutoUpdate");
    ReadNetworkSettings([] {
        ++asked;
        return true;
    });
    EXPECT_EQ(Settings().ConnectNetwork, 1u);
    EXPECT_EQ(Settings().AutoUpdate, 1u);

    // Stored answers are not asked again; AutoUpdate keeps its own value.
    put(u"main", "AutoUpdate", 0);
    ResetSettings();
    ReadNetworkSettings([] {
        ++asked;
        return false;
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Settings().ConnectNetwork, 1u);
    EXPECT_EQ(Settings().AutoUpdate, 0u);
}

TEST_F(SettingsTest, AccountDataIsReadAsStored) {
    const uint8_t account[5] = {1, 2, 3, 4, 5};
    put_bytes("UserAccount", account, sizeof account);
    // The question is for an absent answer, so one is stored before reading with no question to
    // ask.
    put(u"main", "ConnectNetwork", 1);
    ReadNetworkSettings(nullptr);
    ASSERT_EQ(Settings().UserAccount.size(), 5u);
    EXPECT_EQ(std::memcmp(Settings().UserAccount.data(), account, 5), 0);
}

TEST_F(SettingsTest, VoiceGroupSwitchesMarkTheirCharacters) {
    put(u"voice", "male", 0);
    // Bit 17 is the mark the group switch controls and the low 16 bits hold the 40, so the checks
    // below mask the two apart.
    put(u"voice", "ORLETHE", 40 | (1u << 17));
    ReadVoiceSettings();
    for (const voice_character_t& c : VoiceCharacters()) {
        EXPECT_EQ((c.word >> 17) & 1, c.female ? 0u : 1u) << c.key;
        EXPECT_EQ(c.default_used, std::strcmp(c.key, "ORLETHE") != 0) << c.key;
    }
    EXPECT_EQ(VoiceCharacters()[1].word & 0xFFFF, 40u);
    EXPECT_EQ(VoiceCharacters()[0].word & 0xFFFF, 100u);
}

}  // namespace
