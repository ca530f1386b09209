// The demo story saved at its scene and loaded again: the story comes back at
// the saved label with the page counter it had, and plays on from there.
#include "save_fixture.h"

namespace savetest {
namespace {

class DemoStory : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        platform::set_program_folder(testsupport::windows_text(std::filesystem::path(DV_FIXTURES) / ".." / ".." /
                                                               "content" / "demo"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        // Saving allowed, as after a new game: the story starts one first otherwise.
        StoreSystemFlagWord(SaveEnable, 1);
    }
    void TearDown() override {
        ResetSystemFlags();
        SaveTest::TearDown();
    }
    // Runs the story's frames until the page counter reaches `pages`.
    static void play_until(int pages) {
        for (int frame = 0; frame < 100 && GetScriptVar("PagesRead") < pages; ++frame) ASSERT_TRUE(RunScript());
        ASSERT_EQ(GetScriptVar("PagesRead"), pages);
    }
    static std::string top() {
        const std::string* name = GetFrameFileName(0);
        const std::string* label = GetFrameLabel(0);
        return name && label ? *name + "[" + *label + "]" : "";
    }
};

TEST_F(DemoStory, ASavedSceneResumesAtItsLabelWithItsCounter) {
    ASSERT_TRUE(InitScriptHost());
    ASSERT_EQ(StartScriptName(), "start");
    ASSERT_TRUE(ExecScript(ScriptPath(StartScriptName()), "top"));
    play_until(2);
    ASSERT_EQ(top(), "start[top]");
    ASSERT_EQ(SaveScriptData("The mountain pass", nullptr, false, true, 0), SAVE_DONE);
    ASSERT_EQ(SaveGameData(kSaveKeyBase + 0, false), SAVE_DONE);
    scan_save_slots(true);
    EXPECT_EQ(title_of(0), "The mountain pass");
    EXPECT_EQ(field_text(SaveSlots()[0].header.label), "top");

    play_until(4);  // on through the fork and the left road
    (void)log();
    ASSERT_EQ(LoadGameData(kLoadKeyBase + 0), SAVE_DONE);
    EXPECT_EQ(top(), "start[top]");
    EXPECT_EQ(GetScriptVar("PagesRead"), 2);
    play_until(3);
    const std::string text = log();
    EXPECT_NE(text.find("text: trelvash - The Lantern Road"), std::string::npos) << text;
}

}  // namespace
}  // namespace savetest
