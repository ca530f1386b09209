// The global helpers in a real Lua state: argument utilities, number class
// tests and the text cleaner by a table of calls, the folder listing over a
// folder below the program's, and the text-input request taken once.
#include "engine/lua_global_helpers.h"

#include "engine/path.h"
#include "engine/process.h"
#include "platform/win32/win32_file.h"
#include "support/fake_core_services.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace lua_global_helpers_test {

class GlobalHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        dunvel::lua::RegisterGlobalHelpers(L);
    }
    void TearDown() override {
        lua_close(L);
        dunvel::lua::reset_pending_text_input();
    }
    // The results of `call` joined by ",", or "error: " and the message.
    std::string eval(const std::string& call) {
        const std::string chunk = "local t = {" + call +
                                  "} local out = {} for i = 1, table.maxn(t) do out[i] = tostring(t[i]) end "
                                  "return table.concat(out, ',')";
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            std::string message = lua_tostring(L, -1);
            lua_settop(L, 0);
            const size_t place = message.find("]:1: ");  // the chunk's name and line
            return "error: " + (place == std::string::npos ? message : message.substr(place + 5));
        }
        std::string out = lua_tostring(L, -1);
        lua_settop(L, 0);
        return out;
    }
    lua_State* L = nullptr;
};

TEST_F(GlobalHelpers, CallsAndAnswers) {
    struct Case {
        const char* call;
        const char* answer;
    };
    const Case cases[] = {
        {"_argc()", "0"},
        {"_argc(nil, nil, 3)", "3"},
        {"_argv(-1, 'a', 'b')", "b"},
        {"_argv(1, 'a', 'b')", "a"},
        {"_argv(3, 'a', 'b')", ""},
        {"_argv(0, 'a')", ""},
        {"_argv('x', 'a')", ""},
        {"_reduce(-1, 1, 2, 3)", "1,2"},
        {"_reduce(1, 1, 2, 3)", "2,3"},
        {"_reduce(5, 1)", ""},
        {"_reduce(-3, 1, 2, 3)", ""},
        {"_reduce()", "error: There is nothing in the arguments."},
        {"_nil_coalescing(nil, false, 3)", "false"},
        {"_nil_coalescing(nil, nil)", "error: There is no non-nil arguments."},
        {"IsInfinite('1e400')", "true"},
        {"IsInfinite(1/0), IsInfinite(0/0), IsInfinite(5)", "true,false,false"},
        {"IsFinite('abc'), IsFinite('12'), IsFinite(1/0)", "false,true,false"},
        {"IsNaN(0/0), IsNaN(1), IsNaN(nil)", "true,false,false"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.answer) << c.call;
}

TEST_F(GlobalHelpers, TheCleanerRemovesControlsSignsAndTags) {
    struct Case {
        std::string text;
        bool strip;
        std::string answer;
    };
    const Case cases[] = {
        {"*@A[b1]x\r\ny", true, "Ax y"},
        {"*@A[b1]x\r\ny", false, "*@Ax y"},
        {"&+z&qA{c2}B", true, "AB"},
        {"a\tb\x01" "c\rd[not tag]", false, "a bc d[not tag]"},
        // An "&" takes the next character, after a "+" or "-" if there is
        // one more; alone at the end it stays.
        {"&", true, "&"},
        {"&+", true, ""},
        {"!&-+Ab", true, "Ab"},
        {"&&&x", true, ""},
        {"a*b", true, "a*b"},
        // Tags: only letters and digits, closed by their own bracket.
        {"[ab[cd]", false, "[ab"},
        {"{A]x[B}", false, "{A]x[B}"},
        {"[]{}z", false, "z"},
        {"[a_b]{9}", false, "[a_b]"},
    };
    for (const Case& c : cases) EXPECT_EQ(dunvel::lua::remove_no_print_char(c.text, c.strip), c.answer) << c.text;
    // A missing text counts as empty.
    EXPECT_EQ(eval("_remove_no_print_char()"), "");
}

TEST_F(GlobalHelpers, FoldersListTheirVisibleFilesOrFolders) {
    ResetPathTables();
    RegisterPathTables(u"Maker\\trelvash");
    const std::string name = "helpers_" + std::to_string(::getpid());
    const auto root = std::filesystem::path(platform::native_path(GetModuleDirectory())) / name;
    std::filesystem::create_directories(root / "sub");
    std::filesystem::create_directories(root / ".hidden_dir");
    for (const char* file : {"b.txt", "a.txt", ".secret.txt"}) std::ofstream(root / file) << "x";

    EXPECT_EQ(eval("unpack(_find_file('" + name + "\\\\*'))"), "a.txt,b.txt");
    EXPECT_EQ(eval("unpack(_find_dir('" + name + "\\\\*'))"), "sub");
    EXPECT_EQ(eval("unpack(_find_file('" + name + "\\\\*.none'))"), "");
    // The last argument is the pattern.
    EXPECT_EQ(eval("unpack(_find_file('nothing', '" + name + "\\\\a*'))"), "a.txt");

    std::filesystem::remove_all(root);
    ResetPathTables();
}

TEST_F(GlobalHelpers, ATextInputIsTakenOnce) {
    dunvel::testing::fake_core_shell shell;
    EXPECT_EQ(eval("_inputed_text()"), "-2");
    EXPECT_EQ(eval("_input_text('Name?', 'Ann')"), "");
    ASSERT_TRUE(CurrentTextInputRequest());
    EXPECT_EQ(CurrentTextInputRequest()->prompt, "Name?");
    EXPECT_EQ(eval("_inputed_text()"), "0,Ann");
    EXPECT_EQ(eval("_inputed_text()"), "-2");

    (void)eval("_input_text('Name?')");  // a missing text counts as empty
    CurrentTextInputRequest()->text = "Bea";
    CurrentTextInputRequest()->accepted = 1;
    EXPECT_EQ(eval("_inputed_text()"), "1,Bea");
}

}  // namespace lua_global_helpers_test
