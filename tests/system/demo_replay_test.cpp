// The demo story quick-saved on the page after its choice and quick-loaded
// through the message bar's buttons: the load replays the story from its
// save point, answers the fork from the saved choice history and stops on
// the saved page, which is shown again.
#include "engine/hook_slot.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/message/button_bar.h"
#include "script/message/char_queue.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/message/page_commands.h"
#include "script/scene/scene_restore.h"
#include "script/host/script_vars.h"
#include "script/message/select_menu.h"
#include "script/scene/story_scene.h"
#include "script/host/story_state.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"
#include "support/d3d_app_fixture.h"
#include "support/fake_input.h"
#include "support/temp_folder.h"
#include "system/save_data.h"
#include "system/messagebox.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"
#include "system/save_services.h"
#include "system/system_registration.h"
#include "app/settings.h"
#include "data/game_data.h"
#include "engine/path.h"
#include "engine/string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace savetest {
namespace {

class DemoReplay : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        platform::set_program_folder(testsupport::windows_text(std::filesystem::path(DV_FIXTURES) / ".." / ".." /
                                                               "content" / "demo"));
        platform::testing::set_documents_folder(root_.wide("docs"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        ResetSaveState();
        dunvel::data::reset_game_data();
        script_side_hook.emplace(&save_services::set_script_side, &StoryScriptSide());
        system_hook.emplace(&story_system::set_system, nullptr);
        RegisterSystemServices();
        scene_hook.emplace(&story_services::set_scene, &ProgramStoryScene());
        ResetSystemFlags();
        // Loading and saving allowed, as after a scene reset.
        for (int32_t flag : {LoadEnable, SaveEnable, RestartEnable}) StoreSystemFlagWord(flag, 1);
        dunvel::settings::ResetSettings();
        dunvel::settings::Settings().TextSpeed = 12;
    }
    void TearDown() override {
        // A message box loads the menu frames on this test's device.
        dunvel::system_menu::dismiss_toplevel_menus();
        menu2::CWidgets::GetInstance().reset_for_test();
        menu2::ResetFrameImages();
        ShutdownScriptHost();
        ResetInitFlag();
        StartScriptName().clear();
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        ResetFramedMenusForTest();
        ResetSelectMenuState();
        ResetReplayState();
        GetMessageLog().Clear();
        ResetStoryState();
        ResetMessageWindows(true);
        PageCommands() = PageCommandState{};
        ReleaseButtonSprites();
        scene_hook.reset();
        system_hook.reset();
        script_side_hook.reset();
        ResetSystemFlags();
        ResetSaveState();
        dunvel::data::reset_game_data();
        platform::testing::set_documents_folder(u"");
        platform::set_program_folder(u"");
        ResetPathTables();
        d3d_app_test::TearDown();
    }
    // Runs the story's frames until `pages` pages are read, answering the
    // fork's menu with Enter (the left road) and clicking every other page
    // away; the last page is left waiting.
    void play_until(int pages) {
        for (int frame = 0; frame < 300 && GetScriptVar("PagesRead") < pages; ++frame) {
            if (FramedMenus().active) {
                devices_.next_frame();
                devices_.release_all();
                if (frame % 2 == 0) devices_.press(0x0D);
                CMenu::AdvanceAll(1.0 / 60);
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
        ASSERT_EQ(GetScriptVar("PagesRead"), pages);
    }

    // Runs the message loop, where the bar's save and load commands run,
    // until `done` holds (two seconds at most). A command waits in a thread
    // timer: on the virtual clock, time moves one timer tick whenever the
    // queue is empty, so the timer comes due without the test waiting for it.
    template <class Done> static bool pump(Done done) {
        platform::testing::use_virtual_clock(true);
        for (int i = 0; i < 200 && !done(); ++i) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            if (!done()) platform::testing::step_clock(int64_t{USER_TIMER_MINIMUM} * 1'000'000);
        }
        platform::testing::use_virtual_clock(false);
        return done();
    }

    testsupport::temp_folder root_;
    dunvel::testing::fake_input_devices devices_;
    std::optional<dunvel::scoped_hook> script_side_hook;
    std::optional<dunvel::scoped_hook> system_hook;
    std::optional<dunvel::scoped_hook> scene_hook;
};

TEST_F(DemoReplay, AQuickLoadReplaysTheChoiceFromTheHistoryAndStopsOnTheSavedPage) {
    ASSERT_TRUE(InitScriptHost());
    ASSERT_TRUE(ExecScript(ScriptPath(StartScriptName()), "top")) << take_log();
    play_until(3);
    ASSERT_EQ(*GetFrameLabel(0), "left");
    ASSERT_EQ(GetScriptVar("Code"), 10);
    EXPECT_EQ(PageCommands().page_count, 3) << "pages since the story's save point";

    ASSERT_TRUE(ButtonAction(BUTTON_QSAVE, true));
    EXPECT_FALSE(SaveSlots()[0].used) << "the command waits for the message loop";
    ASSERT_TRUE(pump([] { return SaveSlots()[0].used; })) << take_log();
    EXPECT_EQ(field_text(SaveSlots()[0].header.title), "The Lantern Road");
    EXPECT_EQ(field_text(SaveSlots()[0].header.label), "top");

    play_until(4);  // back in "top" after the road
    (void)take_log();
    ASSERT_TRUE(ButtonAction(BUTTON_QLOAD, true));
    EXPECT_EQ(GetScriptVar("PagesRead"), 4);
    // A quick load asks first; the answer loads.
    ASSERT_TRUE(pump([] { return !dunvel::system_menu::toplevel_menus().empty(); })) << take_log();
    const auto question =
        std::dynamic_pointer_cast<dunvel::system_menu::messagebox_t>(dunvel::system_menu::toplevel_menus().front());
    ASSERT_NE(question, nullptr);
    question->finish(IDYES);
    ASSERT_TRUE(pump([] { return SaveState().last_loaded_slot == 0; }));
    const std::string log = take_log();
    EXPECT_FALSE(ScriptLoading());
    EXPECT_EQ(PageCommands().page_count, 3);
    ASSERT_NE(GetFrameLabel(0), nullptr);
    EXPECT_EQ(*GetFrameLabel(0), "left") << "the replay stopped on the saved page";
    EXPECT_EQ(GetScriptVar("Result"), 0);
    EXPECT_EQ(GetScriptVar("Code"), 10);
    EXPECT_EQ(SelectMenus().replay_index, 1) << "the fork was answered from the history";
    EXPECT_FALSE(ChoicePending()) << "and not shown";
    EXPECT_EQ(GetScriptVar("PagesRead"), 3);
    EXPECT_NE(log.find("chose: Result 0, Code 10"), std::string::npos) << log;
    const MessageWindow& w = MessageWindowRecord(0);
    EXPECT_EQ(w.state, 2);
    // The fork's question stays queued through the choice and opens the road's page.
    EXPECT_EQ(w.line_count, 2);
    ASSERT_EQ(GetMessageLog().count(), 1u) << "only the saved page is logged";
    EXPECT_EQ(GetMessageLog().entry(0).lines,
              (std::vector<std::string>{"Which way does the traveller go?", "The left road climbs toward a lit window."}));
}

// The disk fills up under a quick save: the quick slot keeps what it had,
// the log names the failed save and the player is warned in a box.
TEST_F(DemoReplay, AQuickSaveOnAFullDiskIsLoggedAndThePlayerIsWarned) {
    ASSERT_TRUE(InitScriptHost());
    ASSERT_TRUE(ExecScript(ScriptPath(StartScriptName()), "top")) << take_log();
    play_until(1);
    (void)take_log();
    platform::testing::fail_file_writes(true);
    ASSERT_TRUE(ButtonAction(BUTTON_QSAVE, true));
    const bool warned = pump([] { return !dunvel::system_menu::toplevel_menus().empty(); });
    platform::testing::fail_file_writes(false);
    ASSERT_TRUE(warned) << take_log();
    EXPECT_FALSE(SaveSlots()[0].used);
    save_image_t image;
    EXPECT_FALSE(ReadSaveFile(save_file_path(1).c_str(), image)) << "no slot file was made";
    EXPECT_NE(take_log().find("saveload:SaveGameData: error. Normal game data(1) save error."), std::string::npos);

    const auto box = std::dynamic_pointer_cast<dunvel::system_menu::messagebox_t>(
        dunvel::system_menu::toplevel_menus().back());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text_only());
    ASSERT_GE(box->text_rows(), 1);
    EXPECT_EQ(box->menu.items[0].text, dunvel::to_engine(u"ゲームデータの保存に失敗しました。").str());
    std::string said;
    for (int32_t row = 0; row < box->text_rows(); ++row) said += box->menu.items[size_t(row)].text;
    EXPECT_NE(said.find(dunvel::to_engine(u"ディスクの空き容量が足りません。").str()), std::string::npos)
        << "the box says the disk is full";
}

}  // namespace
}  // namespace savetest
