// The demo story from its packed archive: the script runs until its first
// spoken page closes, and that page is laid out in the lower window with the
// speaker's name, the face picture from the archive and the ruby.
#include "effect/effect_step.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/process.h"
#include "message_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/message/char_queue.h"
#include "script/message/page_commands.h"
#include "script/message/message_log.h"
#include "script/message/read_flags.h"
#include "script/message/select_menu.h"
#include "script/host/script_vars.h"
#include "script/scene/scene_objects.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"
#include "support/demo_archive.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace scripttest {
namespace {

struct captured_page {
    std::string name, face;
    std::vector<std::string> lines;
};

struct capture {
    captured_page current;
    std::vector<captured_page> pages;
};

capture& captured() {
    static capture c;
    return c;
}

int text(lua_State* L) {
    captured().current.lines.emplace_back(luaL_checkstring(L, 1));
    lua_pushboolean(L, 1);
    return 1;
}
int name(lua_State* L) {
    captured().current.name = luaL_checkstring(L, 1);
    return 0;
}
int face(lua_State* L) {
    captured().current.face = luaL_checkstring(L, 1);
    return 0;
}
int page(lua_State*) {
    captured().pages.push_back(captured().current);
    captured().current.lines.clear();
    return 0;
}

class DemoPage : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        platform::set_program_folder(root_.wide("program"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        root_.write("program/readme.txt", "");
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        env_ = std::make_unique<message_environment>();
        // Saving allowed, as after a new game: the story starts one first otherwise.
        StoreSystemFlagWord(SaveEnable, 1);
        dunvel::settings::Settings().TextSpeed = 12;
        captured() = capture{};
    }
    void TearDown() override {
        ShutdownScriptHost();
        ResetInitFlag();
        StartScriptName().clear();
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        ResetFramedMenusForTest();
        ResetSelectMenuState();
        GetMessageLog().Clear();
        ResetStoryState();
        // The story's stands, sprites and layers go with the device they were made on.
        CmdClear(nullptr);
        // The story's ambient scene keeps a texture of this device.
        ReleaseAllEffects();
        env_.reset();
        ResetArchives();
        platform::set_program_folder(u"");
        ResetPathTables();
        d3d_app_test::TearDown();
    }

    testsupport::temp_folder root_;
    std::unique_ptr<message_environment> env_;
};

TEST_F(DemoPage, FirstSpokenPageFromTheArchive) {
    InitScriptHost();
    lua_State* L = GetScriptHost()->state();
    lua_register(L, "_text", &text);
    lua_register(L, "_name", &name);
    lua_register(L, "_face", &face);
    lua_register(L, "_page", &page);
    ASSERT_TRUE(ExecScript(ScriptPath(StartScriptName()), "top")) << take_log();
    for (int frame = 0; frame < 10 && captured().pages.size() < 2; ++frame) ASSERT_TRUE(RunScript()) << take_log();
    ASSERT_EQ(captured().pages.size(), 2u);
    const captured_page& p = captured().pages[1];
    EXPECT_EQ(p.name, "Traveller");
    EXPECT_EQ(p.face, "traveller");
    ASSERT_EQ(p.lines.size(), 2u);

    // The page as the page command lays it out.
    SetMessageFace(p.face.c_str());
    const MessageWindow& w = MessageWindowRecord(0);
    ASSERT_NE(w.face_plane, nullptr) << take_log();
    EXPECT_EQ(w.face_plane->surface_width, 128u);
    EXPECT_FLOAT_EQ(w.face_plane->y, 720.0f);
    int32_t first = 1;
    int32_t count = 0;
    (void)LayoutMessageLine(p.name.c_str(), "", &count, nullptr, &first, true, nullptr, true, &record_draw);
    first = 0;
    for (size_t i = 0; i < p.lines.size(); ++i) {
        count = 0;
        while (count < static_cast<int32_t>(p.lines[i].size()))
            (void)LayoutMessageLine(nullptr, p.lines[i], &count, nullptr, &first, false, nullptr, i == 0,
                                    &record_draw);
    }
    std::vector<std::string> texts;
    for (const drawn_line& d : drawn()) texts.push_back(d.text);
    const std::string sp = sj(u"\u3000");
    std::vector<std::string> want = {"Traveller"};
    for (char c : std::string("mountain road")) want.emplace_back(1, c);  // the reading, over "pass"
    want.push_back(sp + "Night falls over the pass.");
    want.push_back(sp + "A traveller stops where the road divides.");
    EXPECT_EQ(texts, want);
    EXPECT_EQ(w.line_count, 2);
}

// The whole story through the real text and page bindings: each page is laid
// out into the lower window, waits for a click and is noted as read; the
// choice menu is shown but nobody answers it, so "Result" stays 0.
TEST_F(DemoPage, TheStoryPlaysToItsEndOneClickPerPage) {
    platform::testing::set_documents_folder(root_.wide("docs"));
    ResetPathTables();
    RegisterPathTables(u"Maker\\trelvash");
    ReadFlags() = {};
    InitScriptHost();
    ASSERT_TRUE(ExecScript(ScriptPath(StartScriptName()), "top")) << take_log();
    std::vector<int32_t> lines_per_page;
    for (int frame = 0; frame < 200 && (GetScriptVar("PagesRead") < 4 || Story().click_wait); ++frame) {
        if (Story().click_wait) {
            // The click ends the page.
            RevealAllCharacters();
            lines_per_page.push_back(MessageWindowRecord(0).line_count);
            Story().click_wait = 0;
            MessageWindowRecord(0).line_count = -1;
            SaveReadFlagsIfChanged();
            continue;
        }
        ASSERT_TRUE(RunScript()) << take_log();
    }
    EXPECT_EQ(GetScriptVar("PagesRead"), 4);
    // The fork's question stays queued through the choice and opens the
    // page of the road taken; the lantern road's page tells of the lanterns
    // on a line of its own.
    EXPECT_EQ(lines_per_page, (std::vector<int32_t>{1, 2, 2, 2}));
    EXPECT_EQ(PageCommands().page_count, 4);
    ASSERT_EQ(ReadFlags().entries.size(), 1u);
    EXPECT_EQ(ReadFlags().entries[0].key, "start");
    EXPECT_EQ(ReadFlags().entries[0].bits, (std::vector<uint8_t>{0x2E}));  // pages 1, 2, 3 and 5
    EXPECT_EQ(ReadFlags().dirty, 0);
    ReadFlags() = {};
    platform::testing::set_documents_folder(u"");
}

// The fork's choice answered with Down and Enter: the right road (position
// 1, code 20) is taken, the choice is logged under the choice's name, and the
// story plays that road's page. The script waits while the menu is open, as
// the script process's page logic does.
TEST_F(DemoPage, DownAndEnterTakeTheRightRoad) {
    platform::testing::set_documents_folder(root_.wide("docs"));
    ResetPathTables();
    RegisterPathTables(u"Maker\\trelvash");
    ReadFlags() = {};
    dunvel::testing::fake_input_devices devices;
    dunvel::testing::fake_shell shell;
    InitScriptHost();
    ASSERT_TRUE(ExecScript(ScriptPath(StartScriptName()), "top")) << take_log();
    std::vector<std::string> keys = {"", "", "Down", "", "Enter"};
    size_t next_key = 0;
    bool chose = false;
    for (int frame = 0; frame < 300 && GetScriptVar("PagesRead") < 4; ++frame) {
        if (FramedMenus().active) {
            ASSERT_LT(next_key, keys.size()) << "the menu is still open";
            devices.next_frame();
            devices.release_all();
            if (keys[next_key] == "Down") devices.press(0x28);
            if (keys[next_key] == "Enter") devices.press(0x0D);
            ++next_key;
            CMenu::AdvanceAll(1.0 / 60);
            chose = chose || FramedMenus().menus.empty();
            continue;
        }
        if (Story().click_wait) {
            RevealAllCharacters();
            Story().click_wait = 0;
            MessageWindowRecord(0).line_count = -1;
            continue;
        }
        ASSERT_TRUE(RunScript()) << take_log();
    }
    ASSERT_TRUE(chose);
    EXPECT_EQ(GetScriptVar("Result"), 1);
    EXPECT_EQ(GetScriptVar("Code"), 20);
    const MessageLog& log = GetMessageLog();
    ASSERT_GE(log.count(), 1u);
    EXPECT_EQ(log.entry(log.count() - 1).name, "\x91\x49\x91\xF0");
    EXPECT_EQ(log.entry(log.count() - 1).lines, std::vector<std::string>{" The right road(R) "});
    const std::string text = take_log();
    EXPECT_NE(text.find("text: The right road drops into the fog."), std::string::npos) << text;
    EXPECT_EQ(text.find("The left road climbs"), std::string::npos);
    EXPECT_EQ(ReadFlags().entries.size(), 1u);
    ReadFlags() = {};
    platform::testing::set_documents_folder(u"");
}

}  // namespace
}  // namespace scripttest
