/*
 * Runs startup::InitStaticDefaults and checks the process-wide defaults it leaves behind, from
 * locale, screen size and memory class to key tables and layout numbers. The call can be made
 * again and then overwrites what it set before, so several tests spoil a global first and expect
 * it to be restored. Machine facts come from the platform's test hooks, which have to be set
 * before the call; the fixture puts them back afterwards.
 */
#include "engine/static_defaults.h"

#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace dunvel;

constexpr uint64_t GiB = uint64_t{1} << 30;

class StaticDefaultsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Default facts, a size of 0 by 0 and no headless mode undo what a test has set. The
        // globals filled by the initialiser are left as they are.
        platform::testing::set_system_facts({});
        platform::testing::set_screen_size(0, 0);
        platform::set_headless_windows(false);
    }
};

TEST_F(StaticDefaultsTest, LocaleIsJapaneseForTheRuntimeAndTheCLibraryStaysC) {
    startup::InitStaticDefaults();
    EXPECT_EQ(GetThreadLocale(), 1041u);
    EXPECT_EQ(_getmbcp(), 932);
    EXPECT_STREQ(crt::setlocale(LC_ALL, nullptr), "JPN_JPN.932");
    EXPECT_STREQ(crt::setlocale(LC_CTYPE, nullptr), "JPN_JPN.932");
    // Passing 0 only asks for the current mode. With per-thread locales off, the locale set at
    // startup holds for other threads too.
    EXPECT_EQ(_configthreadlocale(0), _DISABLE_PER_THREAD_LOCALE);
    // Number formatting elsewhere keeps the C library's own locale.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
}

TEST_F(StaticDefaultsTest, ScreenAndMemoryFactsAreTakenBeforeTheUpperSteps) {
    platform::set_headless_windows(true);
    platform::testing::system_facts facts;
    facts.physical_memory = GiB;
    platform::testing::set_system_facts(facts);
    static screen_size_t seen_screen;
    static int32_t seen_large = -1;
    static int calls = 0;
    // The initialiser of a static local runs once per process, so a repeated run of the test needs
    // this reset. The variables are static so that the lambda can write them without a capture.
    calls = 0;
    startup::upper_defaults_t upper;
    upper.texture_cache_budget = [] {
        ++calls;
        seen_screen = screen_size;
        seen_large = large_memory;
    };
    startup::InitStaticDefaults(upper);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen_screen.width, 1920);  // headless
    EXPECT_EQ(seen_screen.height, 1080);
    EXPECT_EQ(seen_large, 1);  // exactly 1 GiB is large

    // One byte under the limit is no longer large. Headless mode is still on here, so the size set
    // explicitly wins over the 1920 by 1080 seen above.
    facts.physical_memory = GiB - 1;
    platform::testing::set_system_facts(facts);
    platform::testing::set_screen_size(1600, 900);
    startup::InitStaticDefaults();
    EXPECT_EQ(large_memory, 0);
    EXPECT_EQ(screen_size.width, 1600);
    EXPECT_EQ(screen_size.height, 900);

    struct Case {
        uint64_t bytes;
        int32_t large;
    };
    // The 64-bit size's high word counts: 4 GiB + 1 MiB is large.
    const Case cases[] = {{0, 0}, {GiB - 1, 0}, {GiB, 1}, {(4 * GiB) + (1 << 20), 1}, {768ull << 20, 0}};
    for (const Case& c : cases) EXPECT_EQ(LargeMemory(c.bytes), c.large) << c.bytes;
}

TEST_F(StaticDefaultsTest, RangesAndGraphicConstantsAreBitExact) {
    startup::InitStaticDefaults();
    // 0x3F7FFFFF is the largest float below 1.0, so the float range stops short of 1 while the
    // double range includes it.
    EXPECT_EQ(std::bit_cast<uint32_t>(float_unit_range.max), 0x3F7FFFFFu);
    EXPECT_EQ(float_unit_range.min, 0.0f);
    EXPECT_LT(float_unit_range.max, 1.0f);
    EXPECT_EQ(double_unit_range.min, 0.0);
    EXPECT_EQ(double_unit_range.max, 1.0);
    // The float nearest to pi / 2 lies slightly above it, which makes its cosine a tiny negative
    // number and not zero.
    EXPECT_EQ(std::bit_cast<uint32_t>(cos_right_angle), 0xB33BBD2Eu);  // -4.371139e-8

    // These are x, y pairs, the negative y row first and left before right, in the same order as
    // the anchor names below.
    const float corners[8] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(std::memcmp(unit_quad_corners, corners, sizeof corners), 0);
    const char* anchors[4] = {"LT", "RT", "LB", "RB"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(anchor_names[i], anchors[i]);

    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float diagonal = r == c ? 1.0f : 0.0f;
            EXPECT_EQ(mirror_x.m[r][c], r == 0 && c == 0 ? -1.0f : diagonal) << r << c;
            EXPECT_EQ(mirror_y.m[r][c], r == 1 && c == 1 ? -1.0f : diagonal) << r << c;
        }
    }
}

TEST_F(StaticDefaultsTest, DefaultFieldViewIsResetAtStart) {
    // Spoiled first, so that the comparison with a fresh object shows a reset and not merely
    // untouched defaults.
    default_field_view().fogEnable = 77;
    default_field_view().camera.distance = -3.0f;
    startup::InitStaticDefaults();
    const FieldViewSettings fresh;
    EXPECT_EQ(default_field_view().fogEnable, fresh.fogEnable);
    EXPECT_EQ(default_field_view().camera.distance, fresh.camera.distance);
    EXPECT_EQ(default_field_view().perspective.aspect, fresh.perspective.aspect);
}

TEST_F(StaticDefaultsTest, ReservedKeysAreSortedWithTheirDuplicates) {
    startup::InitStaticDefaults();
    // 0x15 and 0x19 each stand twice, which makes 66 entries for 64 distinct codes. Removing the
    // duplicates would fail the size check as well as the comparison.
    const std::vector<uint8_t> expected = {
        0x01, 0x02, 0x04, 0x05, 0x06, 0x12, 0x13, 0x14, 0x15, 0x15, 0x16, 0x17, 0x18, 0x19, 0x19, 0x1A, 0x1B,
        0x1E, 0x1F, 0x2C, 0x5B, 0x5C, 0x5D, 0x5F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
        0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x90, 0x91, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD,
        0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xE5, 0xF0, 0xF2, 0xF3, 0xF4,
    };
    EXPECT_EQ(reserved_key_codes.size(), 66u);
    EXPECT_EQ(reserved_key_codes, expected);
    EXPECT_EQ(reserved_key_codes_2, (std::vector<uint8_t>{0x00, 0xF4}));

    struct Case {
        uint32_t code;
        bool reserved;
    };
    // 0x00 is missing from the first list but held by the second. 0x1F4 ends in the reserved byte
    // 0xF4 and is still not reserved, so a code must not be cut to eight bits before the lookup.
    const Case cases[] = {{0x00, true},  {0x1B, true},  {0x7E, true},  {0x7F, false}, {0x41, false},
                          {0xF4, true},  {0xB7, true},  {0xB8, false}, {0x0D, false}, {0x1F4, false}};
    for (const Case& c : cases) EXPECT_EQ(IsReservedKeyCode(c.code), c.reserved) << std::hex << c.code;
}

TEST_F(StaticDefaultsTest, BattleStateKeysAndBattleMainSettings) {
    battle_main_settings.words[2] = 9;
    battle_main_settings.value = 1;
    battle_main_settings.flag = true;
    startup::InitStaticDefaults();
    const battle_main_settings_t& s = battle_main_settings;
    // The OR is zero only if all four words are.
    EXPECT_EQ(s.words[0] | s.words[1] | s.words[2] | s.words[3], 0u);
    EXPECT_EQ(s.value, 4);
    EXPECT_FALSE(s.flag);

    const battle_state_keys_t& k = battle_state_keys();
    EXPECT_STREQ(k.top.pc.c_str(), "pc");
    EXPECT_STREQ(k.top.seeds.c_str(), "seeds");
    EXPECT_STREQ(k.floor.stratum.c_str(), "stratum");
    EXPECT_STREQ(k.floor.anacoustic.c_str(), "anacoustic");
    EXPECT_STREQ(k.floor.thunder_storm.c_str(), "thunder_storm");
    EXPECT_STREQ(k.unit.hug2.c_str(), "hug2");
    EXPECT_STREQ(k.unit.valet.c_str(), "valet");
    // Every field holds its own name: the literal lists line up with the fields.
    const string_t* floor = &k.floor.stratum;
    const char* floor_names[] = {"stratum", "marker", "type", "x", "z", "name", "rank", "units", "lowers", "ver",
                                 "turn", "general", "gacnd", "radar", "result", "rlocate", "ritem", "rtrap",
                                 "racqs", "rbomb", "renemy", "alert", "anacoustic", "loss", "dkfh", "stw", "hi",
                                 "reloc", "lyki", "lyriki", "thunder_storm"};
    // The walk treats the record as an array of string_t that starts at its first field. The size
    // check ties the 31 names to the layout: a field added without a name here stops the build,
    // and two swapped fields fail in the loop.
    static_assert(sizeof(battle_state_keys_t::floor_t) == sizeof(string_t) * std::size(floor_names));
    for (size_t i = 0; i < std::size(floor_names); ++i) EXPECT_STREQ(floor[i].c_str(), floor_names[i]);
    const string_t* unit = &k.unit.unit;
    const char* unit_names[] = {"unit", "race", "type", "x", "z", "dir", "seeds", "no", "ext", "item", "npc", "rem",
                                "general", "valet", "hug2"};
    static_assert(sizeof(battle_state_keys_t::unit_t) == sizeof(string_t) * std::size(unit_names));
    for (size_t i = 0; i < std::size(unit_names); ++i) EXPECT_STREQ(unit[i].c_str(), unit_names[i]);
    // A key of two records is two strings.
    EXPECT_NE(k.floor.type.body(), k.unit.type.body());
    EXPECT_NE(k.top.seeds.body(), k.unit.seeds.body());
}

}  // namespace

TEST_F(StaticDefaultsTest, CampLayoutNumbersAreRoundedTiesToEvenAndTheSamplesNamed) {
    // Zeroed so that the 560 expected below can only come from the call.
    camp_panel_top = 0.0f;
    startup::InitStaticDefaults();
    struct Case {
        const char* name;
        float value, expected;
    } const cases[] = {
        {"margin", camp_margin, 24.0f},          {"left width", camp_left_width, 290.0f},
        {"right width", camp_right_width, 926.0f}, {"panel height", camp_panel_height, 144.0f},
        {"panel width", camp_panel_width, 896.0f}, {"panel left", camp_panel_left, 192.0f},
        {"panel top", camp_panel_top, 560.0f},   {"text step", camp_text_step, 20.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
    EXPECT_STREQ(volume_sample_se, "se076");
    EXPECT_STREQ(volume_sample_voice, "Ch00028");
}
