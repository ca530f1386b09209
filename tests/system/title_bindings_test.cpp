/*
 * Exercises the title functions as a script sees them. RegisterTitleBindings is installed as the
 * registrar of script globals, run() wraps a Lua body in a label and executes it, and the test
 * then reads the answers back through GetScriptVar. Input files come from the fixture's data(),
 * which has to be called before the script that loads them.
 */
#include "system/title_bindings.h"
#include "title_fixture.h"

namespace title_bindings_test {

using title_fixture::bytes_t;
using title_fixture::cell;
using title_fixture::records;

// Runs the title functions from a script label: each check stores its
// answer in a script variable (booleans as 0 and 1).
class TitleBindingsTest : public title_fixture::TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        // The registrar has to be in place before run() calls InitScriptHost, or the new host
        // would lack the title functions. The old one is kept so that TearDown can put it back.
        previous_ = SetProgramGlobalsRegistrar(&RegisterTitleBindings);
    }
    void TearDown() override {
        SetProgramGlobalsRegistrar(previous_);
        TitleTest::TearDown();
    }
    // The body sits inside a function that also holds the helper b(), which turns a Lua boolean
    // into 1 or 0 for SetVar.
    void run(const std::string& body) {
        script("check", "define('check', {run = function()\n"
                        "  local function b(v) if v then return 1 else return 0 end end\n" +
                            body + "\nend})\n");
        ASSERT_TRUE(InitScriptHost());
        ASSERT_EQ(CallScript(ScriptPath("check").c_str(), "run"), 1);
        ASSERT_TRUE(RunScript()) << log();
    }
    api_registrar_t previous_ = nullptr;
};

TEST_F(TitleBindingsTest, FlagDataNeedsTheScrambleCodeFirst) {
    data("names", bytes_t(128, 0));
    TitleData().entries.clear();
    // Two records of 64 bytes, so the entries are "a" at index 0 and "b" at index 1, and index 2
    // is the first one out of range.
    bytes_t names(128, 0);
    names[0] = 'a';
    names[64] = 'b';
    data("names", names);
    data("code", bytes_t{9, 0, 0, 0});
    run(R"(
      SetVar("Names", b(LoadTitleNameData("names")))
      SetVar("Early", b(LoadTitleFlagData(3)))
      SetVar("Code", b(LoadTitleScranbleData("code")))
      SetVar("Late", b(LoadTitleFlagData(3)))
      SetVar("Past", GetSave99Flag(2))
      SetSave99Flag(2, 255)
      SetVar("Empty", b(CheckFlag("")))
      SetVar("Star", b(CheckFlag("*x")))
      SetSave99Flag(1, 0x102)
      SetVar("One", GetSave99Flag(1))
      SetVar("B", b(CheckFlag("B")))
    )");
    EXPECT_EQ(GetScriptVar("Names"), 1);
    EXPECT_EQ(GetScriptVar("Early"), 0);
    EXPECT_EQ(GetScriptVar("Code"), 1);
    EXPECT_EQ(GetScriptVar("Late"), 1);
    // Index 2 is past the last entry: reading gives 0 and the write of 255 is dropped.
    EXPECT_EQ(GetScriptVar("Past"), 0);
    EXPECT_EQ(GetScriptVar("Empty"), 0);
    EXPECT_EQ(GetScriptVar("Star"), 0);
    // A flag is one byte, so 0x102 is cut to its low byte, 2.
    EXPECT_EQ(GetScriptVar("One"), 2);
    // The value 2 sets only bit 1, which belongs to a second name. Entry "b" has a single name on
    // bit 0, so it still counts as unseen.
    EXPECT_EQ(GetScriptVar("B"), 0);
    // Only the in-range change has a seen list to write, and it has none.
    EXPECT_FALSE(std::filesystem::exists(flag_file(3)));
}

TEST_F(TitleBindingsTest, PagesThroughTheScript) {
    run(R"(
      SetVar("Before", GetTitlePage())
      SetTitleMode(0)
      SetTitlePageMax(3)
      SetTitlePage(1)
      BackTitlePage()
      SetVar("Back", GetTitlePage())
      NextTitlePage()
      SetVar("Next", GetTitlePage())
      SetVar("Mode", GetTitleMode())
      SetVar("Roll", b(_BeginStaffroll("staff", false)))
    )");
    // No mode or page has been set at that point, which reads as -1.
    EXPECT_EQ(GetScriptVar("Before"), -1);
    // With a maximum of 3, going back from page 1 wraps to 3, and the next step forward wraps to 1
    // again.
    EXPECT_EQ(GetScriptVar("Back"), 3);
    EXPECT_EQ(GetScriptVar("Next"), 1);
    EXPECT_EQ(GetScriptVar("Mode"), 0);
    EXPECT_EQ(GetScriptVar("Roll"), 0);
    EXPECT_NE(log().find("staffroll begin error(new CStaffRoll)"), std::string::npos);
}

TEST_F(TitleBindingsTest, ItemsAreAddedWithThePageIndexOnly) {
    data("page03", records({cell(1, 0, 0, 10, 10, 0)}));
    // This name holds no integer conversion, so it must be looked up literally. Passing it to a
    // printf-style call would read arguments that were never given.
    data("lit%s%n", records({cell(2, 0, 0, 10, 10, 0)}));
    run(R"(
      SetVar("NoManager", b(_AddTitleItem("page%02d", 3, "")))
      InitTitle()
      BeginAddTitleItem()
      SetVar("Page", b(_AddTitleItem("page%02d", 3, "anim%02d")))
      SetVar("Literal", b(_AddTitleItem("lit%s%n", 1, "")))
      SetVar("Missing", b(_AddTitleItem("page%02d", 4, "")))
      EndAddTitleItem()
      _ExecTitle()
    )");
    // Items can only be added once InitTitle has created the manager, so the same call fails
    // before it and succeeds after it.
    EXPECT_EQ(GetScriptVar("NoManager"), 0);
    EXPECT_EQ(GetScriptVar("Page"), 1);
    EXPECT_EQ(GetScriptVar("Literal"), 1);
    EXPECT_EQ(GetScriptVar("Missing"), 0);
    EXPECT_EQ(GetScriptVar("Result"), 0);
    EXPECT_NE(log().find("Title: AddItem error."), std::string::npos);
    ASSERT_NE(TitleManager(), nullptr);
    // The page and the literal name add one item each; the missing page04 is logged and adds
    // nothing.
    EXPECT_EQ(TitleManager()->items.size(), 2u);
    EXPECT_NE(CProcess::FindProcess("Title"), nullptr);
}

}  // namespace title_bindings_test
