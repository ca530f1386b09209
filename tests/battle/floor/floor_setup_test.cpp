/*
 * Checks the way from a chosen floor to a running battle: picking the floor, moving on to the
 * next, creating and releasing the battle instance, loading its map, restoring it and naming the
 * floor. The steps talk to each other through script variables: 7 holds the floor's serial, 6 its
 * flag word, 22 the interlude state and 33 a requested floor. A map can only be loaded into an
 * existing instance, so init_floor and initialize_battle come before load_stratum. Tables and
 * texts are cached outside the fixture, so every test loads its own and drops them at the end.
 */
#include "unit_test_kind.h"

#include "data/bt_text.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/stratum_records.h"
#include "data/text_format.h"
#include "support/battle_test_util.h"
#include "data/dungeon_state.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/floor_tables.h"

#include <string>

namespace unittest {
namespace {

// The rows below give values for the seven named columns only; the padding takes none.
constexpr const char* kFields = "serial:i32 level:i32 stage:i32 flags:u32 w:i16 h:i16 field:text[72] :pad[76]\n";

class FloorSetup : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        // The table is shared by the whole process, so a reload is requested before the new rows
        // are written; otherwise rows from an earlier test could still be in use.
        info::floor_table().request_reload();
        data.write("btFloor", datatest::fld_file(std::string(kFields) + R"(
            # serial level stage      flags       w  h  field
            5        50    0x25100009 0x00000001  0  0  "A"
            11       51    0x25100009 0x00000002  0  0  "A"
            13       52    0x25100009 0x20000003  7  9  "A"
            20       53    0x25100008 0x00020004  0  0  "B"
            21       54    0x25100008 0x01030005  0  0  "B"
            22       55    0x2500000A 0x05030006  0  0  "B"
        )"));
        // The keys of group 1 are stage ids in decimal: 621805577 is 0x25100009 and 621805576 is
        // 0x25100008. In group 0 the format for kind n has number 119 + n, and 120 is left out on
        // purpose to test the missing text.
        data.write("btText", battletest::document(R"({"0": {"119": "%s %dF", "121": "%s (%05d) %n", "123": "<%s>"},
                                                     "1": {"621805577": "Cave", "621805576": "Tower"}})"));
        btText::reset();
        btText::register_with_data();
        data::reset_game_data();
    }
    void TearDown() override {
        // The battle goes first, while the texts and tables it was built from still exist. The
        // reload request then keeps these rows from reaching the next test.
        release_battle();
        data::set_text_source(nullptr);
        btText::reset();
        info::floor_table().request_reload();
        UnitFixture::TearDown();
    }
    static uint32_t flags() { return static_cast<uint32_t>(data::ivalue(6)); }
    static int32_t kind() { return static_cast<int32_t>((flags() >> 16) & 0xFF); }
    // Writes the two variables directly instead of calling init_floor, so a test can start from
    // any flag word, even one that no row contains.
    void on_floor(int32_t serial, uint32_t flags_word) {
        data::set_ivalue(7, serial);
        data::set_ivalue(6, static_cast<int32_t>(flags_word));
    }
};

TEST_F(FloorSetup, ChoosingAFloorSetsTheModeAndTheVariables) {
    // A stage id is accepted in place of a serial and returned as it is. Variable 18 takes the
    // level column of the floor that was entered, 50 for floor 5.
    EXPECT_EQ(init_floor(0x25100009, true, 77, true), 0x25100009);
    EXPECT_EQ(data::dungeon_state().dungeon_mode, 1);
    EXPECT_EQ(data::dungeon_state().maze_rank, 2);
    EXPECT_EQ(data::dungeon_state().maze_param, 77);
    EXPECT_EQ(data::ivalue(7), 5) << "the stage's first floor";
    EXPECT_EQ(data::ivalue(18), 50);

    EXPECT_EQ(init_floor(0x25100009, false, 0, false), 0x25100009);
    EXPECT_EQ(data::dungeon_state().dungeon_mode, 0);
    EXPECT_EQ(data::dungeon_state().maze_rank, 0);

    // Kind 3 without bit 26 is entered as kind 2 with bit 25; in a maze as kind 3 without it.
    EXPECT_EQ(init_floor(21, false, 0, false), 0x25100008);
    // The row's word 0x01030005 becomes 0x03020005: the kind byte goes from 3 to 2 and bit 25 is
    // added, while bit 24 and the low half stay.
    EXPECT_EQ(flags(), 0x03020005u);
    // A leftover interlude state is planted here to show that entering a floor clears it.
    data::set_ivalue(22, 5);
    EXPECT_EQ(init_floor(21, true, 0, false), 0x25100008);
    EXPECT_EQ(flags(), 0x01030005u);
    EXPECT_EQ(data::ivalue(22), 0);
    EXPECT_EQ(init_floor(22, false, 0, false), 0x2500000A);
    EXPECT_EQ(flags(), 0x05030006u) << "bit 26 keeps kind 3";

    data.take_log();
    // An unknown id gives 0 and is logged in lower-case hex. The log is emptied beforehand, so the
    // message must come from this call.
    EXPECT_EQ(init_floor(0x1234ABC, false, 0, false), 0);
    EXPECT_NE(data.take_log().find("battle\\btSystem(-1): error: floor not found. 1234abc"), std::string::npos);

    // A stage id leads to the first floor of that stage, and a serial leads to the first floor of
    // the stage it belongs to: 13 lies in the same stage as 5. Unknown numbers give 0.
    EXPECT_EQ(find_entry_floor_serial(0x25100008), 20);
    EXPECT_EQ(find_entry_floor_serial(13), 5);
    EXPECT_EQ(find_entry_floor_serial(99), 0);
}

TEST_F(FloorSetup, NextFloor) {
    on_floor(5, 0x00000001);
    EXPECT_TRUE(next_floor(false, false, true));
    EXPECT_EQ(flags(), 0x00040001u) << "hold: kind 4, same floor";
    // Leaving the held state only sets the kind back from 4 to 0. It uses up this call, so the
    // floor does not advance.
    EXPECT_TRUE(next_floor(false, false, false));
    EXPECT_EQ(flags(), 0x00000001u);
    EXPECT_EQ(data::ivalue(7), 5);

    // Variable 33 asks for a floor by serial and is used once. Afterwards the search continues
    // from 13 and crosses into the next stage, at 20.
    data::set_ivalue(33, 12);
    EXPECT_TRUE(next_floor(false, false, false));
    EXPECT_EQ(data::ivalue(7), 13) << "the first serial of 12 or more";
    EXPECT_EQ(data::ivalue(33), 0);
    EXPECT_TRUE(next_floor(false, false, false));
    EXPECT_EQ(data::ivalue(7), 20);

    // Kind 3 with interludes: same floor, interlude state cleared; kind 2: kind 3 unless it stays.
    on_floor(21, 0x01030005);
    data::set_ivalue(22, 4);
    EXPECT_TRUE(next_floor(false, true, false));
    EXPECT_EQ(data::ivalue(7), 21);
    EXPECT_EQ(data::ivalue(22), 0);
    on_floor(21, 0x03020005);
    EXPECT_TRUE(next_floor(false, false, false));
    // This reverses what init_floor did to the row: kind 2 goes back to 3 and bit 25 is removed,
    // all on floor 21. With the first argument true, as in the next call, kind 3 is passed over
    // and floor 22 follows.
    EXPECT_EQ(flags(), 0x01030005u);
    on_floor(21, 0x03020005);
    EXPECT_TRUE(next_floor(true, false, false));
    EXPECT_EQ(data::ivalue(7), 22);

    // An interlude due: kind 1 on the same floor.
    on_floor(5, 0x00000001);
    data::set_ivalue(22, 1);
    EXPECT_TRUE(next_floor(false, true, false));
    EXPECT_EQ(kind(), 1);

    on_floor(22, 0x00000006);
    EXPECT_FALSE(next_floor(false, false, false)) << "past the last floor";
    on_floor(5, 0);
    data::set_ivalue(33, 9);
    EXPECT_FALSE(next_floor(false, false, true)) << "flags 0";
    // The request is cleared even though the call fails, so it cannot take effect later.
    EXPECT_EQ(data::ivalue(33), 0);
}

TEST_F(FloorSetup, BattleInstanceAndMaps) {
    data::set_ivalue(14, 5);
    // Entering adds the step of 1 to the stored value, so 2 becomes 3 and the second start makes
    // it 4.
    data::status_data().parsed().mp = 2;
    EXPECT_TRUE(initialize_battle(false, true));
    system_t* first = running_system();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->lifetime.entry_pending, 1);
    EXPECT_EQ(first->lifetime.mp_step, 1);
    EXPECT_EQ(data::status_data().parsed().mp, 3);
    // Only a weak pointer is kept, as a shared one would hold the first instance's core alive and
    // the check for its end would fail.
    std::weak_ptr<core::core_t> first_core = battle_process().body->core;

    EXPECT_TRUE(initialize_battle(true, true));
    EXPECT_TRUE(first_core.expired()) << "the first instance is gone";
    EXPECT_EQ(data::status_data().parsed().mp, 4);
    EXPECT_EQ(running_system()->lifetime.entry_pending, 0);

    // Floor 13: kind 0 with bit 29: an open floor of 7 x 9 cells.
    init_floor(13, false, 0, false);
    services.log.commands.clear();
    EXPECT_TRUE(load_stratum(false));
    ASSERT_TRUE(running_system()->floor_map->map);
    EXPECT_EQ(running_system()->floor_record->width, 7);
    EXPECT_EQ(running_system()->floor_record->height, 9);
    // The commands were cleared just before loading, so the single entry belongs to the map load.
    EXPECT_EQ(services.log.commands, (std::vector<std::string>{"lights"}));
    const stratum::implement_t* map = running_system()->floor_map->map.get();
    // An instance keeps the map it has: the second load is refused and the pointer stays the same.
    EXPECT_FALSE(load_raw_stratum(0, "A", false)) << "a second map";
    EXPECT_EQ(running_system()->floor_map->map.get(), map);

    set_visible(false);
    EXPECT_EQ(battle_process().body->draw_enabled, 0);
    // Inactive with hold gives mode -1 and leaves updates running, inactive without hold gives
    // mode 0 and stops them, and active gives mode 1.
    set_active(false, true);
    EXPECT_EQ(battle_process().body->mode, -1);
    EXPECT_EQ(battle_process().kind_body()->hold, 1);
    EXPECT_EQ(battle_process().body->update_enabled, 1);
    set_active(false, false);
    EXPECT_EQ(battle_process().body->mode, 0);
    EXPECT_EQ(battle_process().body->update_enabled, 0);
    set_active(true, false);
    EXPECT_EQ(battle_process().body->mode, 1);

    // The dungeon state is filled with nonzero values first, so that releasing the battle has
    // something to reset.
    data::set_dungeon_state(1, 2, 3, 1);
    release_battle();
    EXPECT_EQ(running_system(), nullptr);
    EXPECT_EQ(data::dungeon_state().dungeon_mode, 0);
    EXPECT_TRUE(data::dungeon_state().no_maze);
    EXPECT_FALSE(load_stratum(false)) << "no instance";
    // Nothing is checked after this call; it only has to return when no instance exists.
    set_visible(true);
}

TEST_F(FloorSetup, RestoreNeedsAPendingMap) {
    // Nothing is pending yet, so there is nothing to restore. The array in the next step is
    // refused as well, and neither attempt leaves an instance behind.
    EXPECT_FALSE(restore_data());
    data::battle_blob() = battletest::document("[1, 2]");
    EXPECT_FALSE(restore_data()) << "not a map";
    EXPECT_EQ(running_system(), nullptr);
    data::battle_blob() = battletest::document(R"({"a": 1})");
    services.log.commands.clear();
    EXPECT_TRUE(restore_data());
    EXPECT_NE(running_system(), nullptr);
    EXPECT_TRUE(data::battle_blob().empty()) << "the pending bytes were taken";
    EXPECT_EQ(services.log.commands.back(), "companions") << "the floor entry ran";
}

TEST_F(FloorSetup, NamesFillTheirFormatsThemselves) {
    // The name with a number takes the low half of variable 6, here 3, while the brackets depend
    // on bit 24 of the floor's own row.
    data::set_ivalue(6, 0x00000003);
    EXPECT_EQ(std::string(floor_name(5).c_str()), "Cave");
    EXPECT_EQ(std::string(floor_name(21).c_str()), "<Tower>") << "bit 24";
    EXPECT_EQ(std::string(floor_name(99).c_str()), "");
    EXPECT_EQ(std::string(floor_name_ex(5).c_str()), "Cave 3F");
    data::set_ivalue(6, 0x00020007);
    // Kind 2 selects text 121, which pads the number 7 to five digits.
    EXPECT_EQ(std::string(floor_name_ex(20).c_str()), "Tower (00007) %n") << "unknown conversions stay";
    data::set_ivalue(6, 0x00010007);
    EXPECT_EQ(std::string(floor_name_ex(20).c_str()), "Tower") << "no text 120";

    const struct {
        const char* format;
        std::initializer_list<btText::text_arg_t> args;
        const char* out;
    } cases[] = {{"%s%s%s", {std::string("a"), std::string("b")}, "ab"},
                 {"%%d %d", {int64_t{7}}, "%d 7"},
                 {"[%-4d|%4s]", {int64_t{7}, std::string("b")}, "[7   |   b]"},
                 {"%05d", {int64_t{-7}}, "-0007"},
                 {"100%", {}, "100%"},
                 {"%.2f %n", {int64_t{1}}, "%.2f %n"},
                 {"{%02x}%s", {int64_t{5}, std::string("Hina")}, "{05}Hina"},
                 {"%X|%x", {int64_t{0x2A}, int64_t{-1}}, "2A|ffffffff"},
                 {"%x", {std::string("a")}, ""}};
    // Missing arguments and a number format given a string produce nothing. A width of 5 includes
    // the sign, so -7 prints as -0007, and hex shows the low 32 bits, so -1 prints as ffffffff.
    for (const auto& c : cases) EXPECT_EQ(std::string(btText::fill_text(string_t(c.format), c.args).c_str()), c.out) << c.format;
    EXPECT_EQ(terrain_number(22), 0x2500000A) << "bits 20 to 23 clear";
    EXPECT_EQ(terrain_number(99), 0);
    EXPECT_FALSE(terrain_info(22).valid);
    EXPECT_TRUE(terrain_info(5).valid);
}

// The terrain the scripts ask for is the field record the floor's models
// load with: a floor name without a folder stands for folder\name.
TEST_F(FloorSetup, TheTerrainOfAFloorIsTheFieldRecordOfItsModels) {
    data.write("btField", datatest::fld_file(R"(id:i32 name:text[16] value:u64 a:f32 b:f32 c:f32 d:u32
        0x2D000000 ""      0 0 0 1 0
        0x2D0000AA "A\\A" 0 0 0 1 0
        0x2D0000BB "B"      0 0 0 1 0
    )"));
    // The new rows only count after a reload, and the one at the end keeps them from being used by
    // later tests.
    stratum::reload_floor_tables();
    // Floor 5 names its field just A, which is looked up as A\A and so finds the second row.
    EXPECT_EQ(terrain_number(5), 0x2D0000AA);
    EXPECT_NE(static_cast<int32_t>(terrain_info(20).record.id), 0x2D0000BB) << "B stands for B\\B, which no record holds";
    stratum::reload_floor_tables();
}

}  // namespace
}  // namespace unittest
