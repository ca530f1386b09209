// The save and load commands posted to the game window, the menus and slot
// loads asked of the save layer, the import family's empty answers and the
// user icons with their record's fields, through a real script state.
#include "script/bindings/script_api.h"

#include "device/font_desc.h"
#include "fuzz/script_api_driver.h"
#include "script/scene/story_system.h"
#include "support/fake_core_services.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace save_bindings_test {

// The save layer as the bindings ask it: menus opened, slots loaded.
class recording_system final : public story_system::system_i {
public:
    bool open_script_save_menu(bool option) override {
        calls.push_back(std::string("save menu ") + (option ? "true" : "false"));
        return !menu_open;
    }
    bool open_script_load_menu() override {
        calls.push_back("load menu");
        return !menu_open;
    }
    int last_used_slot() override {
        calls.push_back("last slot");
        return last;
    }
    int load_slot_now(int slot) override {
        calls.push_back("load " + std::to_string(slot));
        return 1;
    }
    std::vector<std::string> calls;
    bool menu_open = false;
    int last = 4;
};

class SaveBindings : public ::testing::Test {
protected:
    void SetUp() override {
        L = testsupport::open_api_state();
        previous_ = story_system::set_system(&system_);
    }
    void TearDown() override {
        lua_close(L);
        (void)story_system::set_system(previous_);
        ReleaseUserIconTexture();
    }
    // "" when the chunk ran, else its error text.
    std::string run(const std::string& chunk) {
        if (luaL_dostring(L, chunk.c_str()) == 0) return "";
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return text;
    }
    // The results of `call` as texts joined by ",".
    std::string eval(const std::string& call) {
        const std::string error = run("local t = {" + call +
                                      "} local out = {} for i = 1, table.maxn(t) do out[i] = tostring(t[i]) end "
                                      "result = table.concat(out, ',')");
        if (!error.empty()) return "error: " + error;
        lua_getglobal(L, "result");
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }
    // The posted commands as "low word/high word".
    std::vector<std::string> posted() {
        std::vector<std::string> out;
        for (const auto& post : shell_.posted) {
            EXPECT_EQ(post.message, WM_COMMAND);
            out.push_back(std::to_string(post.wparam & 0xFFFF) + "/" + std::to_string(post.wparam >> 16));
        }
        shell_.posted.clear();
        return out;
    }

    lua_State* L = nullptr;
    recording_system system_;
    story_system::system_i* previous_ = nullptr;
    dunvel::testing::fake_core_shell shell_;
};

TEST_F(SaveBindings, SlotCommandsArePostedWithTheirModeWords) {
    EXPECT_EQ(run("_SaveGameFile(3, 0) _SaveGameFile(3, -2) _SaveGameFile(111, 1) _LoadGameFile(110, 5)"), "");
    EXPECT_EQ(posted(), (std::vector<std::string>{"40403/0", "40403/32513", "0/32512", "40310/32512"}));
    // Slot -1 loads the slot used last; with none used the command is 0.
    EXPECT_EQ(run("_LoadGameFile(-1, 0)"), "");
    system_.last = -1;
    EXPECT_EQ(run("_LoadGameFile(-1, 0)"), "");
    EXPECT_EQ(posted(), (std::vector<std::string>{"40204/0", "0/0"}));
    EXPECT_EQ(system_.calls, (std::vector<std::string>{"last slot", "last slot"}));
}

TEST_F(SaveBindings, LoadsMenusAndTheEmptyImportFamily) {
    system_.last = 7;
    EXPECT_EQ(run("_LoadGameData(-5) _LoadGameData(200) _LoadGameData(2)"), "");
    EXPECT_EQ(eval("_SaveMenu(true), _LoadMenu()"), "true,true");
    system_.menu_open = true;
    EXPECT_EQ(eval("_SaveMenu(false)"), "false");
    EXPECT_EQ(system_.calls, (std::vector<std::string>{"last slot", "load 7", "load 2", "save menu true", "load menu",
                                                       "save menu false"}));
    EXPECT_EQ(eval("_ImportMenu(), _ExportMenu(), _ApplyImportData(), _IsAvailableImport(), _IsAvailableExport()"),
              "false,false,false,false,false");
    EXPECT_EQ(run("_SetImportSource('a', nil, 1, 2) _ResetImportData()"), "");
    EXPECT_TRUE(posted().empty());
}

TEST_F(SaveBindings, UserIconsAndTheirRecord) {
    // A failed or empty load answers a false the script can test.
    EXPECT_EQ(eval("_LoadUserIcon(nil, 1, 1, 1)"), "false");
    EXPECT_EQ(eval("_LoadUserIcon('missing_sheet', 8, 8, 24)"), "false");
    EXPECT_EQ(run("if _LoadUserIcon('', 1, 1, 1) then error('tested true') end"), "");
    EXPECT_EQ(eval("_GetUserIconPath()"), "");
    EXPECT_EQ(run("info = _GetUserIconInfo()"), "");
    EXPECT_EQ(eval("info.div_x, info.div_y, info.size"), "16,16,16");
    // A copy's fields change the copy only; 3.9 is stored as 3.
    EXPECT_EQ(run("info.div_x = 3.9 info.size = '5'"), "");
    EXPECT_EQ(eval("info.div_x, info.size, _GetUserIconInfo().div_x"), "3,5,16");
    const std::string error = run("info.div_y = 'many'");
    EXPECT_NE(error.find("invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n"),
              std::string::npos)
        << error;
    EXPECT_EQ(eval("info.div_y"), "16");
    // A self that is no record.
    EXPECT_NE(run("getmetatable(info)['.get'].div_x({})").find("invalid 'self'"),
              std::string::npos);
}

}  // namespace save_bindings_test
