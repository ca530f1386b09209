// The scene reset after a busy scene: every value its steps set, and the
// parts it asks of the scene, the menus and the save layer, in order.
#include "app/settings.h"
#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "engine/process.h"
#include "script/host/LuaScript.h"
#include "script/message/button_bar.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/message/page_commands.h"
#include "script/message/read_flags.h"
#include "script/bindings/save_point.h"
#include "script/scene/save_snapshot.h"
#include "script/scene/scene_reset.h"
#include "script/scene/scene_restore.h"
#include "script/message/select_menu.h"
#include "script/scene/story_scene.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scripttest {
namespace {

// One log shared by the scene and system fakes, the released processes and the effects hook, so a
// single comparison can check the order of calls across all four. The list is built on the first
// call and lives until the program ends, which is why the test that reads it clears it first.
std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}

// Stands in for the scene part that the reset talks to. Installing it yields the scene that was
// set before, and the destructor puts that one back, so the fake must live across both ResetScene
// calls and unwinds with the test's scope.
class reset_scene final : public story_services::scene_i {
public:
    reset_scene() : previous_(story_services::set_scene(this)) {}
    ~reset_scene() { story_services::set_scene(previous_); }
    void ResetMessageScreen(bool full) override { calls().push_back(full ? "screen full" : "screen"); }
    // Keeps the value instead of logging a call, so the background has no place in the order check
    // and is compared in the table through scene.background.
    void SetBackgroundColour(DWORD colour) override { background = colour; }
    void ClearBackVoices() override { calls().push_back("back voices"); }
    void StopAllVoices() override { calls().push_back("voices"); }
    // Builds one word per argument that is true: (true, false) gives "variables new", and (true,
    // true) gives the "variables new keep" expected at the end of the call list.
    void InitScriptVariables(bool new_game, bool keep) override {
        calls().push_back(std::string("variables") + (new_game ? " new" : "") + (keep ? " keep" : ""));
    }
    DWORD background = 0;

private:
    story_services::scene_i* previous_;
};

// The same install and put-back pattern for the system part, with its two calls written to the
// shared log.
class reset_system final : public story_system::system_i {
public:
    reset_system() : previous_(story_system::set_system(this)) {}
    ~reset_system() { story_system::set_system(previous_); }
    void dismiss_menus() override { calls().push_back("menus"); }
    void reset_game_data() override { calls().push_back("game data"); }

private:
    story_system::system_i* previous_;
};

// A process whose only work is to log its own release. The test creates two with new and keeps no
// pointer to them. The reset has to take them off the process stack, which shows both as log lines
// and as a stack size of 0.
class Told final : public CProcess {
public:
    explicit Told(const char* name) : CProcess(name) {}
    void OnRelease() override { calls().push_back(std::string("release ") + name); }
};

TEST(SceneReset, BringsEveryValueBackAfterABusyScene) {
    calls().clear();
    reset_scene scene;
    reset_system system;
    const dunvel::scoped_hook release_all_effects_hook(&SetReleaseAllEffects, [] { calls().push_back("effects"); });
    dunvel::settings::ResetSettings();
    // With auto-hide on, the button bar must end at visibility 0. The second half of the test
    // turns it off to get 1.0, so both outcomes are covered.
    dunvel::settings::Settings().MsgBtnAutoHide = 1;

    // A busy scene.
    (void)new Told("Script");
    (void)new Told("Battle");
    // Starts from a plain state, then spoils the fields one by one. The reference st stays bound
    // to the shared object, so the table further down reads what the reset left there.
    Story() = StoryState{};
    StoryState& st = Story();
    // The values from here to the reset differ from the ones expected afterwards, except where the
    // test wants to see something kept. A reset step that is dropped therefore leaves its old
    // value behind and fails under its own name.
    st.restart_request = 1;
    st.pending_advance = 1;
    st.page_wait_request = 2.0;
    st.click_wait = st.saved_click_wait = st.saved_auto_wait = 1;
    st.page_wait = 500;
    st.strict_wait_time = 3.0;
    // A mode of 1 must come back as -1, while the end of the test shows that a mode of 0 is left
    // at 0. Both starting values are needed to pin the rule.
    st.strict_wait_mode = 1;
    st.curtain_timer = 1.5;
    ScriptWheelAccumulator() = 77;
    Links().active = Links().cancel_allowed = Links().cancel_latch = 1;
    Links().pending_animations = 2;
    KeepSceneOnce() = true;
    SaveSnapshot().text = "caption";
    SaveSnapshot().small = 1;
    SaveSnapshot().write_queue = {101};
    PageCommands().current_page_text = "text";
    GetMessageLog().AddEntry("A line.", "Ann", nullptr, nullptr);
    MessageText().text_speed = 0.5;
    MessageText().draw_point_x = MessageText().draw_point_y = 10;
    MessageText().chars_per_line = 20;
    MessageText().page_unread = 1;
    EnterCursor().enabled = 0;
    EnterCursor().follows_text = EnterCursor().glyph = 1;
    // Flags 0 to 2 start at 0 because the reset must raise them, and the others start at 1. Those
    // that end at 0 were cleared, while 9, 10, 15, 22 and 26 end at 1 as they began.
    for (int32_t f = 0; f < 27; ++f) StoreSystemFlagWord(f, f == 0 || f == 1 || f == 2 ? 0 : 1);
    // The entry is one the reset must keep, whereas the dirty mark and the last page beside it
    // must go back to 0 and -1.
    ReadFlags().entries = {{"start", {0x2E}}};
    ReadFlags().dirty = 1;
    ReadFlags().last_page = 5;
    SelectMenus().history = {{1, 20}};
    SelectMenus().replay_index = 1;
    SelectMenus().load_until_stop = SelectMenus().load_stop_reached = true;
    PageCommands().page_count = 4;
    ::SavePoint().no_text = 0;
    // No number here is zero, so a zero read back from the replay state can only come from the
    // reset.
    Replay() = ReplayState{1, 4, 2.5, {3, 1, 80}};
    ButtonBar().visibility = 0.5;

    ResetScene();

    // Widening to double lets flags, sizes, 32-bit words and times share one loop. A double holds
    // every 32-bit integer exactly, so 0x7FFFFFFF and 0xFF000000 still compare without rounding.
    struct Value {
        const char* name;
        double actual, expected;
    };
    // The rows copy their values when the array is built, so it has to stand after ResetScene and
    // before anything else changes the state.
    const Value values[] = {
        {"restart request", double(st.restart_request), 0},
        {"keep-scene flag", double(KeepSceneOnce()), 0},
        {"snapshot caption", double(SaveSnapshot().text.size()), 0},
        {"current message text", double(PageCommands().current_page_text.size()), 0},
        {"snapshot small byte", double(SaveSnapshot().small), 0},
        {"thumbnail queue", double(SaveSnapshot().write_queue.size()), 0},
        {"log entries", double(GetMessageLog().count()), 0},
        {"text speed", MessageText().text_speed, -1},
        {"draw point x", double(MessageText().draw_point_x), 0x7FFFFFFF},
        {"draw point y", double(MessageText().draw_point_y), 0x7FFFFFFF},
        {"characters per line", double(MessageText().chars_per_line), 28},
        {"pending advance", double(st.pending_advance), 0},
        {"page wait request", st.page_wait_request, 0},
        {"cursor enabled", double(EnterCursor().enabled), 1},
        {"cursor follows text", double(EnterCursor().follows_text), 0},
        {"cursor glyph", double(EnterCursor().glyph), 0},
        {"processes", double(ProcessStack().size()), 0},
        {"background", double(scene.background), double(0xFF000000u)},
        {"click wait", double(st.click_wait), 0},
        {"saved click wait", double(st.saved_click_wait), 0},
        {"saved auto wait", double(st.saved_auto_wait), 0},
        {"page wait", double(st.page_wait), 0},
        {"strict wait time", st.strict_wait_time, 0},
        {"strict wait mode", double(st.strict_wait_mode), -1},
        {"wheel accumulator (no input manager)", double(ScriptWheelAccumulator()), 0},
        {"link choice", double(Links().active), 0},
        {"link cancel allowed", double(Links().cancel_allowed), 0},
        {"link cancel latch", double(Links().cancel_latch), 0},
        {"link animations", double(Links().pending_animations), 0},
        {"bar visibility (auto-hide on)", ButtonBar().visibility, 0},
        {"curtain", st.curtain_timer, 0},
        {"page unread", double(MessageText().page_unread), 0},
        {"read flags dirty", double(ReadFlags().dirty), 0},
        {"read flags last page", double(ReadFlags().last_page), -1},
        {"read flag entries kept", double(ReadFlags().entries.size()), 1},
        {"choice history", double(SelectMenus().history.size()), 0},
        {"replay index", double(SelectMenus().replay_index), 0},
        {"load until stop", double(SelectMenus().load_until_stop), 0},
        {"load stop reached", double(SelectMenus().load_stop_reached), 0},
        {"page count", double(PageCommands().page_count), 0},
        {"no-text flag", double(::SavePoint().no_text), 1},
        {"script loading", double(Replay().script_loading), 0},
        {"replay target", double(Replay().target), 0},
        {"skipped effect time", Replay().skipped_effect_time, 0},
        {"pending music", double(Replay().pending_music.number), 0},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run names every value that was not
    // brought back.
    for (const Value& v : values) EXPECT_EQ(v.actual, v.expected) << v.name;
    for (int32_t f = 0; f < 27; ++f) {
        int32_t expected = 0;
        // The expected word is built in layers and the last one wins: flag 17 is set to 1 by the
        // next line and then back to 0, while flag 9 stays at 1 and flag 5 is never raised.
        if (f <= 2) expected = 1;
        if (f == 9 || f == 10 || f == 26 || f == 15 || f == 17 || f == 18 || f == 19 || f == 22) expected = 1;
        // The message screen reset puts the window flags back to 0.
        if (f == 17 || f == 18 || f == 19) expected = 0;
        EXPECT_EQ(SystemFlagWord(f), expected) << "system flag " << f;
    }
    // An exact list, so an added, missing or moved call fails alike. Battle was created after
    // Script and is released before it: the stack is emptied from the newest process down.
    EXPECT_EQ(calls(), (std::vector<std::string>{"menus", "screen full", "release Battle", "release Script",
                                                 "effects", "game data", "back voices", "voices",
                                                 "variables new keep"}));

    // Without auto-hide the bar comes back shown.
    dunvel::settings::Settings().MsgBtnAutoHide = 0;
    // The first reset left this at -1, so 0 has to be written again before the second run can show
    // that it is kept.
    Story().strict_wait_mode = 0;
    ResetScene();
    EXPECT_EQ(ButtonBar().visibility, 1.0);
    EXPECT_EQ(Story().strict_wait_mode, 0) << "a mode that was 0 stays 0";

    // These objects outlive the test. The read flag entry survives a reset by design and must be
    // emptied by hand, or later tests would find it.
    ReadFlags() = {};
    Story() = StoryState{};
    dunvel::settings::ResetSettings();
    ResetSystemFlags();
}

}  // namespace
}  // namespace scripttest

namespace scripttest {
namespace {

// At namespace scope, so the hook's lambda can count without capturing anything.
int g_model_releases = 0;

// The story scene's part of the message screen reset: the models go only in
// a full reset, the bar's sprites always.
TEST(SceneReset, OnlyAFullMessageScreenResetReleasesTheModels) {
    const dunvel::scoped_hook release_scene_models_hook(&SetReleaseSceneModels, [] { ++g_model_releases; });
    StoryScene scene;
    g_model_releases = 0;
    // The partial reset goes first: the count must still be 0 after it, so the later 1 belongs to
    // the full reset alone.
    scene.ResetMessageScreen(false);
    EXPECT_EQ(g_model_releases, 0);
    scene.ResetMessageScreen(true);
    EXPECT_EQ(g_model_releases, 1);
    for (const MessageButton& b : ButtonBar().buttons) EXPECT_EQ(b.sprite, nullptr);
}

}  // namespace
}  // namespace scripttest
