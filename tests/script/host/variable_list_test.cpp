// The variable list file's rows, the fresh start of the script variables with
// the scripts told, and the "Value List" window over the list.
#include "script/host/variable_list.h"

#include "engine/string.h"
#include "platform/commctrl.h"
#include "script/host/script_vars.h"
#include "script/host/story_state.h"
#include "script_fixture.h"

namespace variable_list_test {

// The index heading in the file's code page, then `body`.
std::string esc(const std::string& body) {
    // The first line has the form of a row but stands before the heading, so the cases built with
    // this also show that rows are read only after it.
    return "ignored Name // not a row\r\n" + dunvel::to_engine(u"グローバル変数インデックス").str() + "\r\n" + body;
}

TEST(VariableListFile, RowsNamesAndComments) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> rows;
    };
    // The search for a comment does not stop at the end of the line: "Bare" has no slash of its
    // own and takes the words of the comment line below it. One slash is enough, and the blanks
    // around the comment are dropped. A line "end" closes the list, so "Late" gives no row, and
    // without the heading there are no rows at all.
    const Case cases[] = {
        {"a name with its comment", esc("Flag1 // door opened\r\n"), {{"Flag1", "door opened"}}},
        {"comment lines and names after end", esc("// heading\r\n_a1\t/x\r\nend\r\nLate // no\r\n"), {{"_a1", "x"}}},
        {"a comment from a later line", esc("Bare\r\n// later words\r\n"), {{"Bare", "later words"}}},
        {"no slash anywhere after", esc("Last"), {{"Last", ""}}},
        {"a slash at the very end", esc("Edge /"), {{"Edge", ""}}},
        {"no heading", "Flag1 // door opened\r\n", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const variable_list_row& row : ParseVariableList(c.text)) got.emplace_back(row.name, row.comment);
        EXPECT_EQ(got, c.rows) << c.what;
    }
}

using VariableStart = scripttest::ScriptTest;

TEST_F(VariableStart, ScriptsHearOfAFreshStart) {
    script("_global",
           "function initialized(new_game) print('initialized', new_game) end\n"
           "function reload() end\nfunction init() end\n");
    ASSERT_TRUE(InitScriptHost());
    SetScriptVar("Flag1", 7);
    (void)log();
    InitScriptVariables(false, false);
    EXPECT_EQ(GetScriptVar("Flag1"), 0);
    // Lua's print puts a tab between its arguments, hence the \t before the value the script was
    // given.
    EXPECT_NE(log().find("initialized\tfalse"), std::string::npos);
    InitScriptVariables(true, true);
    EXPECT_NE(log().find("initialized\ttrue"), std::string::npos);
}

TEST_F(VariableStart, TheValueListShowsAndFollowsTheVariables) {
    script("_global", "function reload() end\nfunction init() end\n");
    root_.write("program/script/_variable.esc", esc("Flag1 // door opened\r\nCount\r\nend\r\n"));
    ASSERT_TRUE(InitScriptHost());
    SetScriptVar("Flag1", -1);
    const HWND window = OpenVariableListWindow(nullptr);
    ASSERT_NE(window, nullptr);
    // The test stores the handle itself, so the null at the end shows that closing the window
    // clears it.
    Story().debug_window = window;
    ASSERT_EQ(VariableList().lines().size(), 2u);
    EXPECT_EQ(VariableList().lines()[0].dec, "-1");
    // Negative values appear in hex as their 32-bit two's complement, so -1 is ffffffff. The text
    // has eight digits, filled up with zeros.
    EXPECT_EQ(VariableList().lines()[0].hex, "ffffffff");
    EXPECT_EQ(VariableList().lines()[0].comment, "door opened");

    // The dialog's list view shows the same rows under its five columns,
    // and the window is one of the tool windows drawn while a display exists.
    EXPECT_EQ(platform::dialog_template_id(window), 111);
    const HWND list = GetDlgItem(window, 1202);
    platform::list_view_state shown = platform::dialog_list_view(list);
    ASSERT_EQ(shown.columns.size(), 5u);
    const char* headers[] = {"No.", "Name", "Dec", "Hex", "Comment"};
    // Width 0 keeps the number column out of sight, though its text is still filled in: the rows
    // below begin with "0" and "1".
    const int widths[] = {0, 120, 40, 80, 200};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(shown.columns[i].text, headers[i]);
        EXPECT_EQ(shown.columns[i].width, widths[i]);
    }
    ASSERT_EQ(shown.rows.size(), 2u);
    EXPECT_EQ(shown.rows[0], (std::vector<std::string>{"0", "Flag1", "-1", "ffffffff", "door opened"}));
    // "Count" was never set and reads as 0. Its comment stays empty because no slash follows it in
    // the file.
    EXPECT_EQ(shown.rows[1], (std::vector<std::string>{"1", "Count", "0", "00000000", ""}));
    char caption[32] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "Value List");

    SetScriptVar("Count", 26);
    (void)SendMessageA(window, WM_USER, 0, 0);
    // WM_USER makes the window read the variables again: 26 is 1 * 16 + 10, so hex shows 1a after
    // six zeros.
    EXPECT_EQ(VariableList().lines()[1].dec, "26");
    EXPECT_EQ(VariableList().lines()[1].hex, "0000001a");
    // The state fetched earlier is a copy, so the list view has to be asked again to see the new
    // text.
    shown = platform::dialog_list_view(list);
    EXPECT_EQ(shown.rows[1][2], "26");
    EXPECT_EQ(shown.rows[1][3], "0000001a");

    (void)SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(VariableList().is_open());
    EXPECT_EQ(Story().debug_window, nullptr);
}

}  // namespace variable_list_test
