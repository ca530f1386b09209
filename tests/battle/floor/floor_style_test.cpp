/*
 * Checks how a style word is drawn for a floor, then how entering a floor is presented and how the
 * displayed values are clamped. The style tests share game data value 36, which remembers the
 * kinds already seen, so their fixture resets it before and after each test. The entry tests build
 * a battle system, run its presentation and compare the commands logged by the fixture's services,
 * order included.
 */
#include "battle/floor/floor_style.h"
#include "battle_fixture.h"

#include "data/game_data.h"
#include "data/sections.h"
#include "engine/core_test_support.h"
#include "support/fake_battle_services.h"

#include <gtest/gtest.h>

#include <array>

namespace dunvel::battle {
namespace {

// Answers every draw with the same preset number and counts the calls, so a test can tell a forced
// style from one won by chance.
struct scripted_dice final : style_dice_i {
    double draw_uniform() override {
        ++draws;
        return next;
    }
    double next = 0.5;
    int draws = 0;
};

class FloorStyle : public ::testing::Test {
protected:
    void SetUp() override {
        data::reset_game_data();
        info_bytes.fill(0);
        floor.floor_info = info::floorinf_t(info_bytes.data());
    }
    void TearDown() override { data::reset_game_data(); }

    std::array<uint8_t, info::floorinf_t::size> info_bytes{};
    floor_record_t floor;
    stratum::fieldinf_t field;
    scripted_dice dice;
};

TEST_F(FloorStyle, FirstSightingIsForcedAndRemembered) {
    // Kind 2 is still unseen, so it is forced although 0.99 would miss a chance of 0.05. The first
    // sighting gives 0x0502, a later one won by a draw 0x0402.
    field.style2_chance = 0.05f;
    dice.next = 0.99;
    EXPECT_EQ(floor_style_draw(floor, &field, dice), 0x0502u);
    EXPECT_EQ(data::ivalue(36), 4);
    EXPECT_EQ(dice.draws, 0);
    // Seen now: the same floor draws, and a high draw gives nothing.
    EXPECT_EQ(floor_style_draw(floor, &field, dice), 0u);
    EXPECT_EQ(dice.draws, 1);
    dice.next = 0.01;
    EXPECT_EQ(floor_style_draw(floor, &field, dice), 0x0402u);
}

TEST_F(FloorStyle, KindOneAfterKindTwoMisses) {
    // The 4 within 6 marks kind 2 as seen, so chance decides: 0.3 misses 0.1 for kind 2, then
    // falls below 0.5 for kind 1, making two draws.
    data::set_ivalue(36, 6);
    field.style2_chance = 0.1f;
    field.style1_chance = 0.5f;
    dice.next = 0.3;
    EXPECT_EQ(floor_style_draw(floor, &field, dice), 0x0201u);
    EXPECT_EQ(dice.draws, 2);
    data::set_ivalue(36, 2);
    // Kind 2 unseen: forced ahead of kind 1.
    EXPECT_EQ(floor_style_draw(floor, &field, dice), 0x0502u);
}

TEST_F(FloorStyle, BossFloorTakesAnyChanceWithoutADraw) {
    data::set_ivalue(36, 6);
    floor.floor_type = 3 | 0x100;
    // The preset draw of 0.5 would miss 0.01, so a result here means the dice were skipped.
    field.style1_chance = 0.01f;
    EXPECT_EQ(floor_style_draw(floor, &field, dice), 0x0201u);
    EXPECT_EQ(dice.draws, 0);
    // A certain chance needs no draw either.
    floor.floor_type = 0;
    field.style1_chance = 1.0f;
    EXPECT_EQ(floor_style_draw(floor, &field, dice), 0x0201u);
    EXPECT_EQ(dice.draws, 0);
}

TEST_F(FloorStyle, FloorsThatDrawNothing) {
    // Kind 2 is unseen and certain, so a row that failed to stop the draw would return a kind and
    // change value 36. The 0x08 flag is the source of 0x0200 in the last row.
    field.flags_a = 0x08;
    field.style2_chance = 1.0f;
    struct Case {
        const char* what;
        uint16_t type;
        int32_t mode;
        bool info;
        bool field;
        uint8_t info_flags;
        uint32_t word;
    };
    const Case cases[] = {
        {"rest floor", 2, 0, true, true, 0, 0},
        {"dungeon mode 3", 0, 3, true, true, 0, 0},
        {"no floor information", 0, 0, false, true, 0, 0},
        {"no field record", 0, 0, true, false, 0, 0},
        {"floor flag bit 2 keeps the field bit only", 0, 0, true, true, 0x04, 0x0200},
    };
    for (const Case& c : cases) {
        floor.floor_type = c.type;
        floor.dungeon_mode = c.mode;
        info_bytes[15] = c.info_flags;
        floor.floor_info = c.info ? info::floorinf_t(info_bytes.data()) : info::floorinf_t();
        EXPECT_EQ(floor_style_draw(floor, c.field ? &field : nullptr, dice), c.word) << c.what;
        EXPECT_EQ(data::ivalue(36), 0) << c.what;
    }
    EXPECT_EQ(dice.draws, 0);
}

class FloorEntry : public battletest::battle_fixture {
protected:
    entry_player_t player() const {
        entry_player_t p;
        p.info_id = 0x20000001;
        p.level = 4;
        p.maxima = {50.0, 7, 100, 10.0f};
        p.values = {30.0, 5, 80, 3.0f};
        return p;
    }
};

TEST_F(FloorEntry, FreshFloorShowsTheMpGain) {
    // The second argument is the MP step: with 5 MP and a step of 1 the cockpit starts at 4/7, and
    // 5/7 follows after the wait.
    auto system = pre_shared::make_self<system_t>(uint8_t{0}, uint8_t{1});
    system->floor_record->floor_no = 3;
    const entry_player_t p = player();
    system->presentation.run_floor_entry(&p, 9);
    const std::vector<std::string> expected = {
        "cockpit 536870913 4 mp 4/7 floor 3", "scope", "marker 9", "wait 0.250000", "mp 5/7", "flash", "se sc299",
        "companions"};
    EXPECT_EQ(services.log.commands, expected);
    EXPECT_EQ(services.last_screen.lock()->watched_flags, system->field_state.merged());
    EXPECT_EQ(system->lifetime.mp_step, 0);
    EXPECT_EQ(system->lifetime.entry_pending, 0);
    // Once per system.
    system->presentation.run_floor_entry(&p, 9);
    EXPECT_EQ(services.log.commands.size(), expected.size());
}

TEST_F(FloorEntry, WithoutMpStepOrPlayer) {
    auto system = pre_shared::make_self<system_t>(uint8_t{0}, uint8_t{0});
    const entry_player_t p = player();
    // Called directly, the presentation can run twice on one system; the once-only rule belongs to
    // run_floor_entry.
    system->presentation.floor_entry_presentation(&p, 0);
    EXPECT_EQ(services.log.commands,
              (std::vector<std::string>{"cockpit 536870913 4 mp 5/7 floor 0", "scope", "marker 0", "companions"}));
    services.log.commands.clear();
    system->presentation.floor_entry_presentation(nullptr, 0);
    EXPECT_EQ(services.log.commands, std::vector<std::string>{"companions"});
}

TEST_F(FloorEntry, ConstructedByTheScriptIsNotPending) {
    // A first argument of 1 leaves no entry pending, so nothing is logged even with a player and
    // an MP step.
    auto system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{1});
    const entry_player_t p = player();
    system->presentation.run_floor_entry(&p, 0);
    EXPECT_TRUE(services.log.commands.empty());
}

TEST(HudSnapshot, CurrentValuesAreClamped) {
    entry_player_t p;
    p.maxima = {50.0, 7, 100, 10.0f};
    struct Case {
        hud_values_t raw, current;
    };
    // In range, below zero and above the maximum: 9 against a maximum of 7 becomes 7, and -2
    // becomes 0.
    const Case cases[] = {
        {{30.0, 5, 80, 3.0f}, {30.0, 5, 80, 3.0f}},
        {{0.5, -2, -1, -1.0f}, {0.0, 0, 0, 0.0f}},
        {{80.0, 9, 200, 12.0f}, {50.0, 7, 100, 10.0f}},
    };
    for (const Case& c : cases) {
        p.values = c.raw;
        EXPECT_EQ(hud_current(p), c.current);
    }
}

}  // namespace
}  // namespace dunvel::battle
