// The save point binding `_save`: the title made of its label, what it
// empties, when it asks the save layer for the image, and the refusal
// inside a nested call.
#include "script/host/LuaScript.h"
#include "script/message/page_commands.h"
#include "script/bindings/save_point.h"
#include "script/scene/scene_restore.h"
#include "script/message/select_menu.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"
#include "script_fixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace scripttest {
namespace {

// Takes the place of the save layer for as long as it lives and notes each request as one text, so
// title, label and write flag are compared together.
class save_system final : public story_system::system_i {
public:
    // set_system hands back the layer it replaces, which the destructor installs again; two of
    // these must therefore end in the reverse order of their start.
    save_system() : previous_(story_system::set_system(this)) {}
    ~save_system() { story_system::set_system(previous_); }
    int SaveScriptData(const char* title, const char* label, bool write) override {
        // A null label is noted as "(none)", which keeps it apart from an empty one.
        calls.push_back(std::string(title) + " | " + (label ? label : "(none)") + (write ? " | write" : ""));
        return 0;
    }
    std::vector<std::string> calls;

private:
    story_system::system_i* previous_;
};

TEST(SavePointLabel, DropsTheStarAndKeepsWholeCharactersWithinSixtyThreeBytes) {
    const std::string sixty_three(63, 'a');
    // A double-byte character (0x82 0xA0) straddling byte 63 goes whole.
    const std::string straddling = std::string(62, 'b') + "\x82\xA0" + "c";
    // Far longer than the limit, to show that the cut doesn't depend on the length of the input.
    const std::string long_label(5000, 'x');
    struct Case {
        std::string label, title;
    };
    // Only one leading star goes, so "**A" keeps its second. With 62 single bytes the pair would
    // end at byte 64 and is dropped, leaving 62; with 61 it ends exactly at byte 63 and stays.
    const Case cases[] = {
        {"*A", "A"},
        {"**A", "*A"},
        {"Chapter", "Chapter"},
        {sixty_three + "z", sixty_three},
        {straddling, std::string(62, 'b')},
        {std::string(61, 'b') + "\x82\xA0" + "c", std::string(61, 'b') + "\x82\xA0"},
        {long_label, std::string(63, 'x')},
        {"", ""},
    };
    // A failure prints the label's length, since the text may be 5000 characters long.
    for (const Case& c : cases) EXPECT_EQ(SavePointLabel(c.label.c_str()), c.title) << c.label.size();
    EXPECT_EQ(SavePointLabel(nullptr), "");
}

// The flags, menus, replay and page state outlive a test, so they are reset on both sides of it.
class SavePoint : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ResetSystemFlags();
        ResetSelectMenuState();
        ResetReplayState();
        PageCommands() = PageCommandState{};
        ::SavePoint() = SavePointState{};
    }
    void TearDown() override {
        ResetSystemFlags();
        ResetSelectMenuState();
        ResetReplayState();
        PageCommands() = PageCommandState{};
        ScriptTest::TearDown();
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the recording layer is
    // in place during both.
    save_system system_;
};

TEST_F(SavePoint, EmptiesTheHistoryAndPagesAndSavesWhenSavingIsAllowed) {
    script("_global", "");
    script("story", R"(
function _story_exist_(label) return true end
function _story_jump_(label) end
function _story_loop_(label) return nil, nil, nil end
function save(label, text, write) _save(label, text, write) end
)");
    InitScriptHost();
    ASSERT_TRUE(ExecScript(ScriptPath("story"), "top")) << log();
    struct Case {
        const char* chunk;
        int32_t save_enable;
        uint8_t no_text;
        std::vector<std::string> calls;
    };
    // Empty text and nil are treated alike: both set no_text to 1 and pass a null label. With
    // saving off no request is made, but the history, the pages and no_text still change.
    const Case cases[] = {
        {"_save('*Chapter 1', '', true)", 1, 1, {"Chapter 1 | (none) | write"}},
        {"_save('Chapter 2', nil, false)", 1, 1, {"Chapter 2 | (none)"}},
        {"_save('Chapter 3', 'scene', true)", 1, 0, {"Chapter 3 | scene | write"}},
        {"_save('Chapter 4', 'scene', true)", 0, 0, {}},
        {"_save('Chapter 5', '', true)", 2, 1, {}},  // a flag reads set only at 1
    };
    for (const Case& c : cases) {
        // Each row starts with a history entry and four pages, so the emptying is proved for the
        // rows that save nothing too.
        SelectMenus().history = {{1, 20}};
        PageCommands().page_count = 4;
        StoreSystemFlagWord(SaveEnable, c.save_enable);
        system_.calls.clear();
        ASSERT_EQ(luaL_dostring(GetScriptHost()->state(), c.chunk), 0) << c.chunk;
        EXPECT_TRUE(SelectMenus().history.empty()) << c.chunk;
        EXPECT_EQ(PageCommands().page_count, 0) << c.chunk;
        // The leading :: is needed because inside the fixture the bare name means the test class,
        // not the function.
        EXPECT_EQ(::SavePoint().no_text, c.no_text) << c.chunk;
        EXPECT_EQ(system_.calls, c.calls) << c.chunk;
    }

    // While a load replays the script, a save point does nothing.
    Replay().script_loading = 1;
    // Saving is allowed here, so only the replay flag can be what holds the save point back; the
    // three pages must survive.
    PageCommands().page_count = 3;
    StoreSystemFlagWord(SaveEnable, 1);
    system_.calls.clear();
    ASSERT_EQ(luaL_dostring(GetScriptHost()->state(), "_save('Again', '', true)"), 0);
    EXPECT_EQ(PageCommands().page_count, 3);
    EXPECT_TRUE(system_.calls.empty());
}

// The outer loop's "c" result calls the label "deep" of the inner script, whose own loop then
// calls _save at depth 2.
TEST_F(SavePoint, ANestedCallIsRefusedWithTheWarning) {
    script("_global", "");
    script("outer", R"(
function _outer_exist_(label) return true end
function _outer_jump_(label) end
function _outer_loop_(label) return "c", "inner", "deep" end
)");
    script("inner", R"(
function _inner_exist_(label) return true end
function _inner_jump_(label) end
function _inner_loop_(label) _save("Nested", "", true); return nil, nil, nil end
)");
    InitScriptHost();
    StoreSystemFlagWord(SaveEnable, 1);
    // Two pages are set up so that an accepted save point would show by emptying them.
    PageCommands().page_count = 2;
    ASSERT_TRUE(ExecScript(ScriptPath("outer"), "top"));
    (void)log();
    ASSERT_TRUE(RunScript());
    ASSERT_TRUE(RunScript());
    const std::string text = log();
    // The warning names the refused script and label first, then the caller's.
    expect_in_order(text, {"Save: warning. save nest(2) \"inner\" [deep]", "caller \"outer\" [top]"});
    EXPECT_TRUE(system_.calls.empty());
    EXPECT_EQ(PageCommands().page_count, 2) << "no save point was made";
}

}  // namespace
}  // namespace scripttest
