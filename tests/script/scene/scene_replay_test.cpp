// The replay after a load and the skip to the next stop, on the real page
// and choice commands over a device without pixels: the pages before the
// saved one pass unseen and unlogged under a silenced sound limit, the saved
// page is shown, the music and loops asked for meanwhile start afterwards,
// choices are answered from the saved history, and a script that cannot
// reach its page ends the replay with a log line.
#include "device/dsound_device.h"
#include "engine/path.h"
#include "engine/process.h"
#include "message_fixture.h"
#include "script/host/LuaScript.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/message/page_commands.h"
#include "script/scene/scene_restore.h"
#include "script/host/script_vars.h"
#include "script/message/select_menu.h"
#include "script/scene/story_scene.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace scripttest {
namespace {

// Runs small story scripts in a real script host and checks what a replay leaves behind.
// demo_global() reads the demo's own global script, which SetUp writes into a temporary program
// folder; start() adds the test's story beside it, registers the Lua helpers and runs it.
// restore() then replays up to a page, or a test calls SkipToNextStop() directly. replay_scene
// takes the place of the scene service and records the calls it gets, so their order can be
// compared. Most of the state is global, which is why SetUp and TearDown reset much the same set.
std::string demo_global() {
    std::ifstream in(std::filesystem::path(DV_FIXTURES) / ".." / ".." / "content" / "demo" / "script" /
                     "_global.scb");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The story scene with the music, sound and background-voice commands recorded.
class replay_scene final : public StoryScene {
public:
    // previous_ is the last member, so calls and updates already exist when the object is
    // installed as the scene. The destructor puts back what it found, so such objects must end in
    // the reverse order of their creation.
    replay_scene() : previous_(story_services::set_scene(this)) {}
    ~replay_scene() { story_services::set_scene(previous_); }
    void PlayMusic(int32_t number, int32_t start, int32_t volume) override {
        calls.push_back("music " + std::to_string(number) + " " + std::to_string(start) + " " +
                        std::to_string(volume));
    }
    void StopMusicByScript() override { calls.push_back("stop music"); }
    void CmdPlaySound(const std::string& file, const std::string& name, int32_t volume, bool repeat) override {
        calls.push_back("sound " + file + " '" + name + "' " + std::to_string(volume) + (repeat ? " loop" : ""));
    }
    void ResumeBackVoices() override { calls.push_back("back voices"); }
    // Counts only and leaves out the base class's update: the test needs to know that the scene
    // was updated, not how.
    void ScriptSceneUpdate(double) override { ++updates; }

    std::vector<std::string> calls;
    int updates = 0;

private:
    story_services::scene_i* previous_;
};

class Battle final : public CProcess {
public:
    // Constructing a Battle is enough to put it on top of the process stack: the pointer is
    // dropped, and the loops that release the stack's entries get rid of it.
    Battle() : CProcess("Battle") {}
};

// Script helpers: music as the music command records it during a replay,
// a looping sound kept for restarting, the sound limit seen now, and a
// battle pushed over the story.
int music(lua_State* L) {
    // Outside a replay nothing is recorded. A later call overwrites an earlier one, and the fixed
    // 0 and 80 come out as the start and volume in "music 7 0 80".
    if (ScriptLoading()) Replay().pending_music = {int32_t(luaL_checknumber(L, 1)), 0, 80};
    return 0;
}
// Adds only the record of a loop and starts no sound. The restart after a replay turns it into
// "sound se010 'rain' 70 loop".
void keep_loop(const char* file) {
    KeptSound k;
    k.file = file;
    k.volume = 70;
    k.named = 1;
    k.name = "rain";
    LoopingSounds().push_back(k);
}
int loop(lua_State* L) {
    keep_loop(luaL_checkstring(L, 1));
    return 0;
}
int limit(lua_State*) {
    // Kept in a script variable because the limit is back at its old value by the time the test
    // can look.
    SetScriptVar("Limit", GetSoundMasterLimit());
    return 0;
}
int battle(lua_State*) {
    (void)new Battle;
    return 0;
}

class SceneReplay : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        platform::set_program_folder(root_.wide("program"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        root_.write("program/readme.txt", "");
        root_.write("program/script/_global.scb", demo_global());
        env_ = std::make_unique<message_environment>();
        scene_ = std::make_unique<replay_scene>();
        ResetSelectMenuState();
        ResetReplayState();
        PageCommands() = PageCommandState{};
        GetMessageLog().Clear();
        Story() = StoryState{};
        // -300 is neither 0 nor the silence of -10000, so a test can tell a limit that was given
        // back from one that was merely reset.
        SetSoundMasterLimit(-300);
    }
    void TearDown() override {
        ShutdownScriptHost();
        ResetInitFlag();
        StartScriptName().clear();
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        ResetFramedMenusForTest();
        ResetSelectMenuState();
        ResetReplayState();
        LoopingSounds().clear();
        PageCommands() = PageCommandState{};
        GetMessageLog().Clear();
        Story() = StoryState{};
        SetSoundMasterLimit(0);
        // Reverse order of creation: the previous scene service is put back while the environment
        // still exists.
        scene_.reset();
        env_.reset();
        platform::set_program_folder(u"");
        ResetPathTables();
        d3d_app_test::TearDown();
    }

    // Starts "story" at "top" with the helpers registered.
    void start(const std::string& body) {
        // The body is the inside of a Lua table, one function per label, each closed by a comma.
        // The helpers are registered before ExecScript so that the script finds them when it runs.
        root_.write("program/script/story.scb", "labels(\"story\", {\n" + body + "\n})\n");
        InitScriptHost();
        lua_State* L = GetScriptHost()->state();
        lua_register(L, "music", &music);
        lua_register(L, "loop", &loop);
        lua_register(L, "limit", &limit);
        lua_register(L, "battle", &battle);
        ASSERT_TRUE(ExecScript(ScriptPath("story"), "top")) << take_log();
        ASSERT_EQ(ProcessStack().size(), 1u);
    }
    // The replay after a load of a save made `pages` pages after its save point.
    bool restore(int32_t pages) {
        PageCommands().page_count = pages;
        return RestoreSceneAfterLoad();
    }

    testsupport::temp_folder root_;
    std::unique_ptr<message_environment> env_;
    std::unique_ptr<replay_scene> scene_;
};

// Music, loop and limit are asked for on page 2, which a replay to page 5 passes, so what the test
// finds of them came through the replay.
constexpr const char* kFivePages = R"(
  top = function()
    for i = 1, 5 do
      if i == 2 then music(7); loop("se010"); limit() end
      _text("Page " .. i .. ".")
      _page(i, 0, false)
      wait()
    end
  end,)";

TEST_F(SceneReplay, ASaveOnPageFiveReplaysFourPagesSilentlyAndShowsTheFifth) {
    start(kFivePages);
    ASSERT_TRUE(restore(5));
    EXPECT_EQ(PageCommands().page_count, 5);
    EXPECT_EQ(GetScriptVar("Limit"), -10000) << "the replay runs silenced";
    EXPECT_EQ(GetSoundMasterLimit(), -300) << "and gives the limit back";
    ASSERT_EQ(GetMessageLog().count(), 1u) << "the passed pages are not logged";
    EXPECT_EQ(GetMessageLog().entry(0).lines, std::vector<std::string>{"Page 5."});
    const MessageWindow& w = MessageWindowRecord(0);
    EXPECT_EQ(w.state, 2) << "the saved page is shown";
    EXPECT_EQ(w.line_count, 1);
    EXPECT_EQ(Story().click_wait, 1) << "and waits for the player";
    EXPECT_FALSE(ScriptLoading());
    EXPECT_EQ(Replay().target, 0);
    EXPECT_EQ(scene_->calls, (std::vector<std::string>{"music 7 0 80", "sound se010 'rain' 70 loop", "back voices"}));
    EXPECT_TRUE(LoopingSounds().empty()) << "the old loops were stopped; the restart makes its own";
    EXPECT_GT(scene_->updates, 0);
}

TEST_F(SceneReplay, WithoutMusicTheMusicIsStoppedAndNoHostReplaysNothing) {
    EXPECT_FALSE(RestoreSceneAfterLoad());
    start(R"(
  top = function()
    for i = 1, 3 do _text("Page " .. i .. "."); _page(i, 0, false); wait() end
  end,)");
    // The script asks for no music, so none is pending at the end and the replay stops the music
    // instead.
    ASSERT_TRUE(restore(2));
    EXPECT_EQ(scene_->calls, (std::vector<std::string>{"stop music", "back voices"}));
    // A load at the save point itself replays nothing.
    scene_->calls.clear();
    ASSERT_TRUE(restore(0));
    EXPECT_TRUE(scene_->calls.empty());
}

// The right road carries code 20 and gives Result 1, counted from 0. The music is asked for only
// after the choice, and the text of page 2 tells which road was taken.
constexpr const char* kFork = R"(
  top = function()
    _text("Page 1."); _page(1, 0, false); wait()
    _param("The left road", 10, ""); _param("The right road", 20, "")
    _select(1, false, 0, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "")
    wait()
    music(3)
    if GetVar("Result") == 1 then _text("Right road.") else _text("Left road.") end
    _page(2, 0, false); wait()
    _text("Page 3."); _page(3, 0, false); wait()
  end,)";

TEST_F(SceneReplay, ChoicesAreAnsweredFromTheHistory) {
    start(kFork);
    SelectMenus().history = {{1, 20}};
    // Page 2 lies behind the choice, so the replay has to answer it. That uses up the one history
    // entry, which leaves replay_index at 1.
    ASSERT_TRUE(restore(2));
    EXPECT_EQ(GetScriptVar("Code"), 20);
    EXPECT_FALSE(ChoicePending());
    ASSERT_EQ(GetMessageLog().count(), 1u);
    EXPECT_EQ(GetMessageLog().entry(0).lines, std::vector<std::string>{"Right road."});
    EXPECT_EQ(SelectMenus().replay_index, 1);
}

TEST_F(SceneReplay, SkipToNextStopStopsAtTheChoiceAndLeavesItOnScreen) {
    start(kFork);
    // The same history as in the test above, to show that this call does not take its answer from
    // it. It stops before music(3) is reached, which is why the record says "stop music".
    SelectMenus().history = {{1, 20}};
    ASSERT_TRUE(SkipToNextStop()) << take_log();
    EXPECT_TRUE(ChoicePending()) << "the choice is shown, not answered";
    EXPECT_NE(FramedMenus().active, nullptr);
    EXPECT_EQ(PageCommands().page_count, 1);
    EXPECT_FALSE(ScriptLoading());
    EXPECT_FALSE(SelectMenus().load_until_stop);
    EXPECT_EQ(GetSoundMasterLimit(), -300);
    EXPECT_EQ(scene_->calls, (std::vector<std::string>{"stop music"})) << "background voices are left alone";
    // Not while a choice waits, nor with skipping of choices disabled.
    EXPECT_FALSE(SkipToNextStop());
}

TEST_F(SceneReplay, SkipToNextStopIsRefusedWhileTheStoryMayNotSkip) {
    start(kFork);
    StoreSystemFlagWord(DisableSelSkip, 1);
    EXPECT_FALSE(SkipToNextStop());
    // Taken back so that the second refusal can only be due to the battle.
    StoreSystemFlagWord(DisableSelSkip, 0);
    (void)new Battle;
    EXPECT_FALSE(SkipToNextStop()) << "the story is not on top";
    EXPECT_EQ(GetSoundMasterLimit(), -300);
}

TEST_F(SceneReplay, AReplayThatCannotReachItsPageEndsWithItsReason) {
    struct Case {
        const char* what;
        const char* body;
        const char* line;
    };
    // Each script closes page 1 and then misses page 5 in a different way. The last one waits for
    // ever without a new page, so the replay has to give up by itself.
    const Case cases[] = {
        {"the script returns", R"(top = function() _text("One."); _page(1, 0, false); wait(); return "r" end,)",
         "replay stopped: the script has ended (page 1 of 5)"},
        {"the script fails", R"(top = function() _text("One."); _page(1, 0, false); wait(); error("broken") end,)",
         "replay stopped: script error (page 1 of 5)"},
        {"a battle is pushed", R"(top = function() _text("One."); _page(1, 0, false); wait(); battle(); wait() end,)",
         "replay stopped: another process is on top (page 1 of 5)"},
        {"no more pages", R"(top = function() _text("One."); _page(1, 0, false); while true do wait() end end,)",
         "replay stopped: no new page (page 1 of 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(std::string("  ") + c.body);
        (void)take_log();
        // This loop was kept before the replay began, and it is restarted even though the replay
        // stops early.
        keep_loop("se011");
        // True says that a replay was run, not that it reached its page.
        ASSERT_TRUE(restore(5));
        EXPECT_NE(take_log().find(c.line), std::string::npos) << c.line;
        EXPECT_FALSE(ScriptLoading());
        EXPECT_EQ(GetSoundMasterLimit(), -300);
        EXPECT_EQ(scene_->calls,
                  (std::vector<std::string>{"stop music", "sound se011 'rain' 70 loop", "back voices"}));
        scene_->calls.clear();
        ShutdownScriptHost();
        // The failing script's error must not carry over into the next case, and start() expects
        // its story to be alone on the process stack.
        ScriptErrorCount() = 0;
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        PageCommands() = PageCommandState{};
    }
}

TEST(SettleScene, UpdatesOnceMoreThanTheWholeTenthsOfTheSkippedTime) {
    struct Case {
        double seconds;
        int32_t updates;
    };
    // The count is the tenths cut toward zero plus one, held between 0 and 601: 0.25 s is 2.5
    // tenths, so 2 + 1 = 3, and -0.05 s is -0.5, so 0 + 1 = 1. A minute gives 600 + 1, and longer
    // or infinite times stay there. -1 s would give -9 and becomes 0, while NaN counts as no time.
    const Case cases[] = {{0.0, 1},         {0.05, 1},     {0.25, 3},       {1.0, 11},         {60.0, 601},
                          {1e9, 601},       {INFINITY, 601}, {std::nan(""), 1}, {-0.05, 1},        {-1.0, 0},
                          {-INFINITY, 0}};
    for (const Case& c : cases) EXPECT_EQ(SettleUpdateCount(c.seconds), c.updates) << c.seconds;
}

}  // namespace
}  // namespace scripttest
