/*
 * Runs Lua chunks against the dungeon and battle bindings and compares their results, written as
 * text, with the expected answers. Tests on the plain fixture mostly put a recording link in the
 * battle's place, which logs the converted arguments and gives canned answers. Tests on the second
 * fixture go through the program's own link to a real battle on a null graphics device. Game data,
 * script variables and the run state are global, so SetUp and TearDown clear them around each
 * test.
 */
#include "script/bindings/battle_link.h"
#include "script/bindings/dungeon_bindings.h"
#include "script/bindings/script_api.h"

#include "battle/main/battle_run.h"
#include "battle/floor/floor_setup.h"
#include "data/data_test_util.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "fuzz/script_api_driver.h"
#include "klib/kdl_writer.h"
#include "platform/d3d9/d3d9_backend.h"
#include "recording_battle_link.h"
#include "script/host/script_vars.h"
#include "support/data_folder.h"
#include "support/fake_battle_services.h"
#include "support/fake_core_services.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

// The hook takes a plain function, so the count has to be a global. SetUp zeroes it for each test.
int g_auto_saves = 0;
void count_auto_save() { ++g_auto_saves; }

// Opens a Lua state with the script API for each test and replaces the battle auto save with a
// counter, so that a test can see whether a save was asked for.
class DungeonBindings : public ::testing::Test {
protected:
    void SetUp() override {
        data::reset_game_data();
        L = testsupport::open_api_state();
        battle_auto_save_hook.emplace(&script_api::SetBattleAutoSave, &count_auto_save);
        g_auto_saves = 0;
    }
    // A test may end with a battle still running, so the battle is released here, before the run
    // state and the game data it may use are reset.
    void TearDown() override {
        lua_close(L);
        battle_auto_save_hook.reset();
        battle::release_battle();
        battle::reset_run_state();
        ScriptVariables().clear();
        data::reset_game_data();
    }
    // Runs the chunk and answers its results as text ("" on success without results).
    std::string run(const std::string& chunk) {
        // Results are whatever lies above this height. Both ways out set the stack back to it, so
        // one test can run many chunks on the same state.
        const int top = lua_gettop(L);
        // The chunk is called only if it compiled. Either failure leaves its message on top of the
        // stack.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            // lua_tostring gives null for an error value that is neither a string nor a number,
            // hence the "?". The text is copied before lua_settop drops the value that owns it.
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_settop(L, top);
            return "error: " + error;
        }
        std::string out;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            // Each result adds at least one character, since an empty string is written as '', so
            // a non-empty text means that a result came before this one.
            if (!out.empty()) out += " ";
            if (lua_isboolean(L, i)) out += lua_toboolean(L, i) ? "true" : "false";
            else if (lua_isnil(L, i)) out += "nil";
            else if (lua_type(L, i) == LUA_TNUMBER) {
                char text[32];
                // 17 significant digits tell any two doubles apart, and whole numbers still print
                // without a point, as in 4294967295.
                std::snprintf(text, sizeof text, "%.17g", lua_tonumber(L, i));
                out += text;
            } else out += std::string("'") + lua_tostring(L, i) + "'";
        }
        lua_settop(L, top);
        return out;
    }
    // Replaces the whole party and stores the leader in value 0. The leader need not be a member,
    // which the repair test relies on.
    static void party(std::initializer_list<int32_t> ids, int32_t leader) {
        auto& set = data::kdl_party_get().value;
        set.clear();
        for (const int32_t id : ids) set.insert(id);
        data::set_ivalue(0, leader);
    }

    lua_State* L = nullptr;
    // Optional, so that the hook can be set in SetUp and destroyed in TearDown rather than living
    // as long as the fixture.
    std::optional<dunvel::scoped_hook> battle_auto_save_hook;
};

TEST_F(DungeonBindings, FloorCallsReachTheBattleAndTheConstantsAnswer) {
    scripttest::recording_battle_link link;
    EXPECT_EQ(run("return _BTL_InitFloor(0x25100009, 0, 3, false), _BTL_NextFloor(true, false, true, true)"),
              "7 true");
    // The stage id is logged in decimal: 0x25100009 is 621805577. _BTL_NextFloor takes four
    // arguments, but only three show in the record.
    EXPECT_EQ(link.calls, (std::vector<std::string>{"init_floor 621805577 0 3 false", "next_floor true false true"}));
    struct Case {
        const char* chunk;
        const char* answer;
    };
    // The order of the rows matters: the sacrifice flag must read false before the next row sets
    // bit 0x200, which stays set afterwards. Serial 123456 has no floor, so its number comes back
    // as given while level and stage are 0 and the name is nil.
    const Case cases[] = {
        {"return BTL_GetDeadTime()", "1.5"},
        {"return BTL_IsAccelHungry(), BTL_IsSnowFloor(), BTL_IsRainFloor()", "true true true"},
        {"return BTL_IsSacrifice()", "false"},
        {"BTL_SetLatestFlags(0x200) return BTL_IsSacrifice()", "true"},
        {"return BTL_GetReminiscence(1), _BTL_CarryReminiscence(1, true), _BTL_DropReminiscence(1, false), "
         "_BTL_ClearReminiscence(true)",
         "false false false false"},
        {"return _BTL_GetFloorNo(123456), _BTL_GetFloorLevel(123456), _BTL_GetStageID(123456), "
         "_BTL_GetFloorName(123456), BTL_FindBossFloorSerial(123456)",
         "123456 0 0 nil 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.chunk), c.answer) << c.chunk;
}

TEST_F(DungeonBindings, DropTableNamesFollowTheModeAndTheDifficulty) {
    struct Case {
        int32_t mode, maze, difficulty;
        const char* names;
    };
    // The first part depends on mode and maze: mode 1 has its own tables for maze 1 and for 2 and
    // up, mode 3 has one for maze 2, and the other rows fall back to the normal dungeon.
    // Difficulties outside the range take the nearest end, so 9 reads as nightmare and -5 as
    // veryeasy.
    const Case cases[] = {
        {1, 2, 2, "droppedinf_kaeraz2_t+droppedinf_nightmare_t"},
        {0, 0, -1, "droppedinf_nml_dungeon_t+droppedinf_easy_t"},
        {1, 1, 1, "droppedinf_kaeraz1_t+droppedinf_easy_t"},
        {1, 3, 0, "droppedinf_kaeraz2_t+droppedinf_normal_t"},
        {3, 2, -5, "droppedinf_kodoku1_t+droppedinf_veryeasy_t"},
        {3, 0, 9, "droppedinf_nml_dungeon_t+droppedinf_nightmare_t"},
        {2, 1, 0, "droppedinf_nml_dungeon_t+droppedinf_normal_t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(script_api::drop_table_names(c.mode, c.maze, c.difficulty), c.names) << c.mode << " " << c.maze;

    // The binding takes no arguments: mode 1 and maze 2 come from the dungeon state and the
    // difficulty from the script variable, which gives the same names as the first row.
    data::set_dungeon_state(1, 2, 0, 0);
    SetScriptVar("Difficulty", 2);
    EXPECT_EQ(run("return BTL_GetDropInfName()"), "'droppedinf_kaeraz2_t+droppedinf_nightmare_t'");
}

// ---- The battle-control bindings ----

TEST_F(DungeonBindings, TheSetUpSequenceReachesTheBattleWithConvertedArguments) {
    scripttest::recording_battle_link link;
    // Lets BTL_Initialized take the auto save that is counted at the end.
    link.disabled = false;
    party({5}, 5);
    EXPECT_EQ(run(R"(
        _BTL_InitFloor(0x25100009, 1, 77, true)
        _BTL_Initialize(false)
        _BTL_LoadStratum(true)
        _BTL_SetPlayer(0, -2, 3)
        _BTL_AddInitialEnemy(1, -2147483648)
        BTL_AddInitialStop()
        _BTL_AddInitialTrap(true, 9)
        BTL_AddInitialItem()
        _BTL_AddAnyUnit(16, 3, -2147483648, 2, 4, 3, 0, 0)
        _BTL_AddRewardItem(-1, 0, 9, 0.3, 5, true)
        _BTL_ZakoKotodamaCanceller()
        _BTL_BossGrabCanceller()
        _BTL_ReserveWinEvent()
        BTL_Initialized()
        BTL_SetVisible(true)
        _BTL_SetActive(true, false)
        _BTL_Run()
        local result = BTL_GetLatestResult()
        _BTL_Release()
        return result)"),
              "0")
        << "no result reads 0 while the battle exists";
    // Script cells are two less than battle cells, so the player's 0,-2 arrives as 2,0 and the
    // reward's -1,0 as 1,2. The value -2147483648 means no cell and is not shifted, as the unit's
    // second coordinate shows. The player's id, 5, is not an argument but comes from the party's
    // leader.
    EXPECT_EQ(link.calls, (std::vector<std::string>{
                              "init_floor 621805577 1 77 true",
                              "initialize false",
                              "load_stratum true",
                              "set_player 5 2,0 3",
                              "add_initial_enemy 1 -2147483648",
                              "add_initial_stop",
                              "add_initial_trap true",
                              "add_initial_item",
                              "add_any_unit 16 5,-2147483648 2 4 3",
                              "add_reward_item 1,2 9 0.3 5 true",
                              "cancel_drops 1",
                              "cancel_drops 42",
                              "reserve_win_event",
                              "on_initialized",
                              "set_visible true",
                              "set_active true false",
                              "run",
                              "release",
                          }));
    EXPECT_EQ(g_auto_saves, 1);
}

TEST_F(DungeonBindings, CellsLeaveTheBattleMinusTwoAndNoCellPassesThrough) {
    scripttest::recording_battle_link link;
    link.battle = true;
    link.cell = script_api::grid_cell_t{2, 2};
    EXPECT_EQ(run("return BTL_GetPlayerX(), BTL_GetPlayerZ()"), "0 0");
    // The two coordinates are converted separately: the first is the no-cell value and stays as it
    // is, while 5 becomes 3. Subtracting 2 from the smallest int32_t would overflow.
    link.cell = script_api::grid_cell_t{static_cast<int32_t>(0x80000000u), 5};
    EXPECT_EQ(run("return BTL_GetPlayerX(), BTL_GetPlayerZ()"), "-2147483648 3");
    link.cell.reset();
    EXPECT_EQ(run("return BTL_GetPlayerX(), BTL_GetPlayerZ()"), "-2147483648 -2147483648");
    // The 7 is the link's canned answer. What counts is the record below, where 4 and 9 arrive
    // unshifted.
    EXPECT_EQ(run("return _Btl_GetOppositeDir(-2147483648, 4, 9)"), "7");
    EXPECT_EQ(link.calls.back(), "opposite_dir -2147483648 4 9") << "the battle adds 2 itself";
}

TEST_F(DungeonBindings, ArgumentConversionsAtTheEdges) {
    scripttest::recording_battle_link link;
    // The latest result and its unsigned flags.
    struct Case {
        const char* chunk;
        const char* answer;
    };
    // The flags are an unsigned 32-bit value, so -1 reads back as 4294967295, and 0.5 is cut to 0.
    // Without a battle a stored result of 0 reads as -1.
    const Case cases[] = {
        {"BTL_SetLatestFlags(4294967295) return BTL_GetLatestFlags()", "4294967295"},
        {"BTL_SetLatestFlags(-1) return BTL_GetLatestFlags()", "4294967295"},
        {"BTL_SetLatestFlags(0.5) return BTL_GetLatestFlags()", "0"},
        {"BTL_SetLatestResult(0) return BTL_GetLatestResult()", "-1"},
        {"BTL_SetLatestValue(-7) return BTL_GetLatestValue()", "-7"},
        {"return BTL_GetCurseRate(), BTL_CanRescue(), BTL_IsSucceedRescue(), RequestGameServer('a', 'b')",
         "0 0 false ''"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.chunk), c.answer) << c.chunk;

    // While a battle exists no result reads 0, but the sacrifice flag is read as stored.
    link.battle = true;
    EXPECT_EQ(run("BTL_SetLatestFlags(0x200) BTL_SetLatestResult(0) "
                  "return BTL_GetLatestResult(), BTL_GetLatestFlags(), BTL_IsSacrifice()"),
              "0 0 true");

    // Kotodama ids, and the pop-ups that do nothing.
    link.calls.clear();
    // A second argument of 0 for a kotodama and a first argument of 0 for a youkon reach no battle
    // call, so four calls leave two records.
    EXPECT_EQ(run("_BTL_PopupKotodama(37, 2, true) _BTL_PopupKotodama(37, 0, true) _BTL_PopupYoukon(0, false) "
                  "_BTL_PopupYoukon(3, false)"),
              "");
    EXPECT_EQ(link.calls, (std::vector<std::string>{"popup_kotodama 0x0820001E true", "popup_youkon 3 false"}));
    // The low part is rounded down to a multiple of ten, 37 to 30 or 0x1E, and the 2 goes in from
    // bit 20 up: 0x08000000 + 0x00200000 + 0x1E.
    EXPECT_EQ(script_api::kotodama_id(37, 2), 0x0820001Eu);
    EXPECT_EQ(script_api::kotodama_id(0, 2), 0u);
    // 17 counts as 1 and only the low 24 bits of the first number stay. 0x234567 rounds down to
    // 0x234560, and as the parts are joined by OR, overlapping bits merge: the id is 0x08334560.
    EXPECT_EQ(script_api::kotodama_id(0x1234567, 17), 0x08100000u | (0x234567u / 10u * 10u));

    // The boss camera: degrees to radians for arguments 5, 6 and 8, not a number passed through.
    link.calls.clear();
    // 90 becomes 1.5708 and 180 becomes 3.14159, while the 3 between them, argument 7, is passed
    // on unconverted.
    EXPECT_EQ(run("return _BTL_LookBoss(0, QuietNaN, 1, 2, 90, QuietNaN, 3, 180, 0.5, 2)"), "true");
    EXPECT_EQ(link.calls.back(), "look_boss 0 nan 1 2 1.5708 nan 3 3.14159 0.5 2");

    // Key and guide texts.
    link.calls.clear();
    // The second argument counts from 1 in scripts and from 0 in the key text call, so 2 arrives
    // as 1 and 0 as -1. The codes 1500 and 2100 are answered by the guide text instead.
    EXPECT_EQ(run("return _BTL_GetInputKeyText(5, 2, false, false), _BTL_GetInputKeyText(5, 3, false, false), "
                  "_BTL_GetInputKeyText(5, 0, false, false), _BTL_GetInputKeyText(1500, 1, true, true), "
                  "_BTL_GetInputKeyText(2100, 1, true, true)"),
              "'keys' 'keys' 'keys' 'guide' 'guide'");
    EXPECT_EQ(link.calls, (std::vector<std::string>{"key_text 5 1", "key_text 5 2", "key_text 5 -1",
                                                    "guide_text 800 1 0 true", "guide_text 400 1 2 false"}));
}

TEST_F(DungeonBindings, TheLeaderIsRepairedFromTheParty) {
    scripttest::recording_battle_link link;
    // 9 is not in the party, so the call has to choose a new leader. It stores the choice before
    // it finds that there is no battle.
    party({5, 3}, 9);
    EXPECT_EQ(run("return _BTL_SetPlayer(1, 1, 4)"), "false") << "no battle";
    EXPECT_EQ(data::ivalue(0), 3) << "the smallest member, even without a battle";
    link.battle = true;
    EXPECT_EQ(run("return _BTL_SetPlayer(-2, 0, 4)"), "true");
    EXPECT_EQ(link.calls.back(), "set_player 3 0,2 4");

    // The battle still exists here, so the false comes from the empty party, and the stored leader
    // falls back to 0.
    party({}, 4);
    EXPECT_EQ(run("return _BTL_SetPlayer(1, 1, 4)"), "false");
    EXPECT_EQ(data::ivalue(0), 0);
}

TEST_F(DungeonBindings, InitializedTakesTheAutoSaveUnlessTheBattleDisablesIt) {
    scripttest::recording_battle_link link;
    link.battle = true;
    link.disabled = true;
    // The pending mark is cleared even when the battle disables the save, so the request is
    // dropped and not kept for later.
    battle::auto_save_pending() = 1;
    EXPECT_EQ(run("BTL_Initialized()"), "");
    EXPECT_EQ(link.calls, (std::vector<std::string>{"on_initialized"}));
    EXPECT_EQ(g_auto_saves, 0);
    EXPECT_EQ(battle::auto_save_pending(), 0);

    // The mark is already 0 now and the save still happens: only the battle's answer decides.
    link.disabled = false;
    EXPECT_EQ(run("BTL_Initialized()"), "");
    EXPECT_EQ(g_auto_saves, 1);
}

TEST_F(DungeonBindings, OnChangeMPRaisesTheStoredMPFromWithinTheMaximum) {
    scripttest::recording_battle_link link;
    // The largest int32_t stands for an MP that was never set, so no sum may end on it. That is
    // why the last row stops at INT32_MAX - 1 rather than overflowing.
    constexpr int32_t kUnset = INT32_MAX;
    struct Case {
        int32_t mp, maximum, delta, expected;
    };
    const Case cases[] = {
        {5, 20, 3, 8},
        {30, 20, 3, 23},      // limited to the maximum first; the sum may pass it
        {-4, 20, 3, 3},       // a negative MP counts as 0
        {kUnset, 20, 3, 23},  // unset MP counts as the maximum
        {5, 0, 3, 3},         // no maximum stored
        {5, 20, 0, 5},        // only a gain changes MP
        {5, 20, -2, 5},
        {5, INT32_MAX, INT32_MAX, INT32_MAX - 1},
    };
    for (const Case& c : cases) {
        data::status_data_t& status = data::status_data();
        status.parsed().mp = c.mp;
        // Starts as valid so that the check below can tell a gain, which clears it, from a call
        // that leaves the status alone.
        status.blob_valid = 1;
        // Value 14 holds the maximum MP that the binding reads.
        data::set_ivalue(14, c.maximum);
        link.calls.clear();
        EXPECT_EQ(run("BTL_OnChangeMP(" + std::to_string(c.delta) + ")"), "") << c.delta;
        EXPECT_EQ(status.parsed().mp, c.expected) << c.mp << " + " << c.delta << " within " << c.maximum;
        EXPECT_EQ(status.blob_valid, c.delta > 0 ? 0 : 1);
        EXPECT_EQ(link.calls, (std::vector<std::string>{"on_change_mp"})) << "the display follows every call";
    }
    // With the record removed, the call must still succeed and must not create a new one.
    data::replace_status_data(nullptr);
    EXPECT_EQ(run("BTL_OnChangeMP(3)"), "");
    EXPECT_EQ(data::existing_status_data(), nullptr) << "no status record is made";
}

TEST_F(DungeonBindings, CollectRescueEmptiesTheDeliveryBox) {
    // One record and a limit other than -1, so that both the emptying and the reset of the limit
    // can be seen. The answer is false although a record was there.
    data::delivery_mut().records.emplace_back();
    data::delivery_mut().limit = 4;
    EXPECT_EQ(run("return BTL_CollectRescue()"), "false");
    EXPECT_TRUE(data::delivery().value.records.empty());
    EXPECT_EQ(data::delivery().value.limit, -1);
}

// The program's link over a real battle behind the recording screen.
class DungeonBattle : public DungeonBindings {
protected:
    // The device and the screen size are in place before the base fixture starts, so they are
    // ready for any battle a test creates.
    void SetUp() override {
        graphic_services::reset();
        graphic::reset_defaults();
        device_ = platform::d3d9::create_null_device(1280, 720, &backend_);
        D3DApplication& app = graphic_services::d3d();
        app.device = device_;
        app.back_buffer_width = 1280;
        app.back_buffer_height = 720;
        DungeonBindings::SetUp();
    }
    // The base fixture goes first because it releases the battle while the device still exists.
    // Then the graphic services are reset, and the last Release must answer 0: a higher count
    // means something still holds the device.
    void TearDown() override {
        DungeonBindings::TearDown();
        graphic_services::reset();
        EXPECT_EQ(device_->Release(), 0u);
    }
    IDirect3DDevice9* device_ = nullptr;
    platform::d3d9::null_backend_t* backend_ = nullptr;
    dunvel::testing::fake_input_devices devices_;
    dunvel::testing::fake_shell input_shell_;
    dunvel::testing::fake_core_shell shell_;
    dunvel::testing::fake_sound sound_;
    dunvel::testing::fake_battle_services services_;
};

TEST_F(DungeonBattle, EveryBindingGivesItsEmptyAnswerWithoutABattle) {
    struct Case {
        const char* call;
        const char* answer;
    };
    // "Nothing" differs by call: -2147483648 for a cell, -1 for a direction, 0 for counts and ids.
    // _Btl_GetOppositeDir still answers 4.
    const Case cases[] = {
        {"_BTL_Run()", "false"},
        {"BTL_IsVisible()", "false"},
        {"BTL_IsActive()", "false"},
        {"BTL_DisableSave()", "false"},
        {"BTL_IsFinishAsSoonAsPossible()", "false"},
        {"BTL_FinishAsSoonAsPossible()", "false"},
        {"_BTL_ReserveWinEvent()", "false"},
        {"_BTL_LoadStratum(true)", "false"},
        {"_BTL_LoadRawStratum(1, nil, false)", "false"},
        {"BTL_GetPlayerX()", "-2147483648"},
        {"BTL_GetPlayerZ()", "-2147483648"},
        {"BTL_GetPlayerDir()", "-1"},
        {"_Btl_GetOppositeDir(0, 0, 0)", "4"},
        {"BTL_GetRoomSizeX()", "0"},
        {"BTL_GetRoomSizeZ()", "0"},
        {"_BTL_AddAnyUnit(1, 0, 0, 0, 0, 0, 0, 0)", "0"},
        {"_BTL_AddSelectItem(0, 0)", "false"},
        {"_BTL_CarryEnemy(1)", "false"},
        {"_BTL_AddInitialEnemy(0, 1)", "false"},
        {"_BTL_AddInitialRescueEnemy(1)", "false"},
        {"BTL_AddInitialStop()", "false"},
        {"_BTL_AddInitialTrap(true, 1)", "false"},
        {"BTL_AddInitialItem()", "false"},
        {"BTL_ReserveZako()", "false"},
        {"BTL_ReserveMutant()", "false"},
        {"_BTL_ZakoKotodamaCanceller()", "false"},
        {"_BTL_ZakoYoukonCanceller()", "false"},
        {"_BTL_ZakoYourikiCanceller()", "false"},
        {"_BTL_BossGrabCanceller()", "false"},
        {"_BTL_AddRewardItem(0, 0, 0, 1, 1, false)", "0"},
        {"BTL_IsStayEnemy()", "false"},
        {"BTL_GetEnemyCount()", "0"},
        {"BTL_IsStopTheWorld()", "false"},
        {"_BTL_LookPlayer(1)", "false"},
        {"_BTL_LookBoss(1, 0, 0, 0, 0, 0, 0, 0, 0, 0)", "false"},
        {"BTL_IsAccelHungry()", "false"},
        {"BTL_IsSnowFloor()", "false"},
        {"BTL_IsRainFloor()", "false"},
        {"BTL_GetDeadTime()", "0"},
        {"BTL_HasRestore()", "false"},
        {"BTL_RestoreData()", "false"},
        {"BTL_IsOperationGuide()", "false"},
    };
    // Runs the whole table and then makes sure that none of the calls created a battle on the
    // side. It is used twice, since a released battle must leave the same answers as one that
    // never was.
    const auto check = [&](const char* when) {
        for (const Case& c : cases) EXPECT_EQ(run(std::string("return ") + c.call), c.answer) << c.call << " " << when;
        EXPECT_EQ(battle::running_system(), nullptr) << when;
    };
    check("before _BTL_Initialize");
    EXPECT_EQ(run("return _BTL_Initialize(false)"), "true");
    ASSERT_NE(battle::running_system(), nullptr);
    // A battle that was just created disables saving and is not active yet. Its missing result
    // reads 0, not -1, because the battle exists.
    EXPECT_EQ(run("return BTL_DisableSave(), BTL_IsActive(), BTL_GetLatestResult()"), "true false 0");
    EXPECT_EQ(run("_BTL_Release()"), "");
    check("after _BTL_Release");
}

TEST_F(DungeonBattle, RestoreDataRebuildsFromAMapAndLeavesNoBattleOtherwise) {
    // Builds an empty document whose root is a map or a list. Only the root's kind matters to the
    // restore below.
    const auto document = [](bool map) {
        auto doc = map ? kdl::writer_t::new_map_document() : kdl::writer_t::new_list_document();
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        return bytes;
    };
    EXPECT_EQ(run("return BTL_HasRestore(), BTL_RestoreData()"), "false false") << "no data";

    data::battle_blob() = document(false);
    // Any stored data counts as a restore, even a list that cannot be used. The failed attempt
    // uses the data up, so the second BTL_HasRestore is false.
    EXPECT_EQ(run("return BTL_HasRestore(), BTL_RestoreData(), BTL_HasRestore()"), "true false false");
    EXPECT_EQ(battle::running_system(), nullptr) << "a failed restore leaves no battle process";

    // Two bytes that form no document must fail in the same way as a wrong root.
    data::battle_blob() = {0xFF, 0x13};
    EXPECT_EQ(run("return BTL_RestoreData()"), "false");
    EXPECT_EQ(battle::running_system(), nullptr);

    // An empty map is enough to rebuild a battle, and the data is used up here too. TearDown
    // releases the battle that stays running.
    data::battle_blob() = document(true);
    EXPECT_EQ(run("return BTL_RestoreData()"), "true");
    EXPECT_NE(battle::running_system(), nullptr);
    EXPECT_TRUE(data::battle_blob().empty());
}

// The floor bindings over a small floor table.
TEST_F(DungeonBattle, FloorsAreChosenAndLookedUpThroughTheBindings) {
    testsupport::data_folder folder;
    // The table may still hold rows from an earlier test, so it is told to read again from this
    // folder.
    info::floor_table().request_reload();
    // Two stages with two floors each: 5 and 11 belong to 0x25100009, 20 and 21 to 0x25100008.
    // Only 21 has kind 3 in bits 16 and up of its flags.
    folder.write("btFloor", datatest::fld_file(R"(serial:i32 level:i32 stage:i32 flags:u32 w:i16 h:i16 field:text[72] :pad[76]
        5        50    0x25100009 0x00000001  0  0  "A"
        11       51    0x25100009 0x00000002  0  0  "A"
        20       53    0x25100008 0x00020004  0  0  "B"
        21       54    0x25100008 0x01030005  0  0  "B"
    )"));
    (void)folder.take_log();

    // Maze 0 on a maze stage selects the stage's first floor and keeps the dungeon plain.
    EXPECT_EQ(run("return _BTL_InitFloor(0x25100009, 0, 77, true)"), "621805577");
    EXPECT_EQ(data::dungeon_state().dungeon_mode, 0);
    EXPECT_EQ(data::dungeon_state().maze_rank, 0);
    // Value 7 receives the serial of the chosen floor, and value 6, checked below, its flags.
    EXPECT_EQ(data::ivalue(7), 5);
    // A maze: the kind-3 floor stays kind 3; outside one it is entered as kind 2 with bit 25.
    EXPECT_EQ(run("return _BTL_InitFloor(21, 3, 0, false)"), "621805576");
    EXPECT_EQ(data::dungeon_state().dungeon_mode, 1);
    EXPECT_EQ(static_cast<uint32_t>(data::ivalue(6)), 0x01030005u);
    EXPECT_EQ(run("return _BTL_InitFloor(21, 0, 0, false)"), "621805576");
    // Kind 3 becomes 2, turning 0x01030005 into 0x01020005, and bit 25 adds 0x02000000.
    EXPECT_EQ(static_cast<uint32_t>(data::ivalue(6)), 0x03020005u);
    // A missing floor: 0, the line in hex, and the first dungeon state already stored.
    EXPECT_EQ(run("return _BTL_InitFloor(0x1234ABC, 1, 9, false)"), "0");
    EXPECT_NE(folder.take_log().find("floor not found. 1234abc"), std::string::npos);
    EXPECT_EQ(data::dungeon_state().maze_param, 9);

    struct Case {
        const char* chunk;
        const char* answer;
    };
    // Serial 12 is not in the table and comes back as its own number. The lookups take a floor
    // serial or a stage id: 20 leads to boss floor 21, and stage 0x25100008 to its entry floor 20.
    // The stage of floor 5 has no kind-3 floor, so its boss is 0.
    const Case cases[] = {
        {"return _BTL_GetFloorNo(11), _BTL_GetFloorNo(12)", "2 12"},
        {"return _BTL_GetFloorLevel(20), _BTL_GetStageID(11), _BTL_GetStageID(0x25100008)", "53 621805577 621805576"},
        {"return BTL_FindBossFloorSerial(20), BTL_FindBossFloorSerial(5)", "21 0"},
        {"return BTL_FindEntryFloorSerial(11), BTL_FindEntryFloorSerial(0x25100008)", "5 20"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.chunk), c.answer) << c.chunk;
    // Keeps the four rows of this test from staying loaded for the tests that follow.
    info::floor_table().request_reload();
}

}  // namespace
