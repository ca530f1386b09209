/*
 * Runs whole save and load flows, from the slot command to the last box, and checks what a player
 * and a caller would notice. Each test prepares a save point and perhaps a used slot, starts a
 * flow, and answers the box in front. A flow that asks a question stops until answer() finishes
 * its box, so the checks before and after that call look at two different stages. The callback
 * results, the sounds, the hook names and the posted commands are all gathered in order, which
 * lets a test pin the sequence as well as the outcome.
 */
#include "save_flow_fixture.h"
#include "system/save_flows.h"

#include "engine/string.h"
#include "platform/testing.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace savetest {
namespace save_flows_test {

// Box texts are held as engine strings, so the expected UTF-16 text is converted before it is
// compared byte for byte.
std::string cp932(std::u16string_view text) { return dunvel::to_engine(text).str(); }

class SaveFlows : public SaveFlowTest {
protected:
    // The base set-up and the story come first, because lua() runs its text in the script host's
    // state.
    void SetUp() override {
        SaveFlowTest::SetUp();
        run_story();
        // Every hook writes itself down and leaves the sounds to the flow.
        lua("heard = ''\n"
            "system_voice = {}\n"
            "for _, name in ipairs({'pre_save', 'pre_save_no_ask', 'post_save', 'pre_load', 'pre_load_no_ask',\n"
            "                       'post_load'}) do\n"
            "  system_voice[name] = function() heard = heard .. name .. ' ' end\n"
            "end\n");
    }
    // A save point titled `title`, written into `slot` directly.
    static void saved(int slot, const char* title) {
        // Two steps: SaveScriptData makes the save point, then SaveGameData writes it to the slot.
        // The final true permits overwriting, so a slot that is already used does not refuse.
        ASSERT_EQ(SaveScriptData(title, nullptr, false, true, 0), SAVE_DONE);
        ASSERT_EQ(SaveGameData(kSaveKeyBase + slot, true), SAVE_DONE);
    }
    static std::string heard() {
        lua_State* L = GetScriptHost()->state();
        lua_getglobal(L, "heard");
        // The string is copied before the pop, because Lua only keeps the pointer valid while the
        // value is on the stack.
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return out;
    }
    // The callback's results, in order.
    saveload_callback_t recorder() {
        // The callback holds `this` and may run only once a box is answered, so the fixture has to
        // outlive each open box; TearDown dismisses the menus for that reason.
        return [this](SAVELOAD_RESULT r) { results.push_back(int(r)); };
    }
    static std::string box_text() {
        const auto box = front_box();
        std::string out;
        if (!box) return out;
        // Each row ends in a bar, so rows "a" and "b" read as "a|b|" and the line breaks are
        // checked together with the words. With no box in front the result is empty.
        for (int32_t row = 0; row < box->text_rows(); ++row) out += box->menu.items[size_t(row)].text + "|";
        return out;
    }
    std::vector<int> results;
};

TEST_F(SaveFlows, AQuickSaveOverwritesSlotZeroWithoutAQuestionOrNotice) {
    saved(0, "Old");
    ASSERT_EQ(SaveScriptData("New", nullptr, false, true, 0), SAVE_DONE);
    services.sounds.clear();
    // The return value is not the success of the save: it is false here although slot 0 is
    // overwritten, and true for the quick load below, which leaves a question open.
    EXPECT_FALSE(run_save_load_command(kSaveKeyBase, -1, -1));
    EXPECT_EQ(open_menus(), 0u);
    EXPECT_EQ(title_of(0), "New");
    EXPECT_EQ(heard(), "pre_save_no_ask post_save ");
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se001"}) << "a hook that returns nothing handles nothing";
}

TEST_F(SaveFlows, AQuickLoadAsksEvenForAnEmptySlot) {
    services.sounds.clear();
    EXPECT_TRUE(run_save_load_command(kLoadKeyBase, 1, -1));
    ASSERT_EQ(open_menus(), 1u);
    const auto box = front_box();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->text_only());
    // The brackets are empty because slot 0 has never been saved and so has no title to show.
    EXPECT_EQ(box_text(), cp932(u"『』を|ロードします。よろしいですか？|"));
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se001"});
    EXPECT_EQ(heard(), "pre_load ");
    ASSERT_TRUE(answer(IDNO));
    EXPECT_EQ(services.sounds, (std::vector<std::string>{"se001", "se002"})) << "the silent box leaves it to the flow";
    EXPECT_EQ(open_menus(), 0u);
}

TEST_F(SaveFlows, AnEmptyNormalSlotSavesAtOnceAUsedOneAsksThenNotifies) {
    ASSERT_EQ(SaveScriptData("Here", nullptr, false, true, 0), SAVE_DONE);
    SaveAndNotify(3, 0, true, 0, 0, false, recorder());
    // The result is already recorded while the notice is still open: the callback does not wait
    // for the notice to be closed.
    EXPECT_EQ(results, std::vector<int>{SAVE_DONE});
    EXPECT_EQ(title_of(3), "Here");
    EXPECT_EQ(box_text(), cp932(u"ゲームデータを保存しました。|"));
    EXPECT_TRUE(front_box()->text_only());
    EXPECT_TRUE(front_box()->system_menu_flag());
    ASSERT_TRUE(answer(IDOK));

    ASSERT_EQ(SaveScriptData("There", nullptr, false, true, 0), SAVE_DONE);
    services.sounds.clear();
    SaveAndNotify(3, 0, true, 0, 0, false, recorder());
    EXPECT_EQ(results.size(), 1u) << "nothing happens before the answer";
    // The new save point's title comes first, then the slot to be lost. Slot 3 appears as 004
    // because the number shown is the slot plus one, in three digits.
    EXPECT_EQ(box_text(), cp932(u"   『There』を|004『Here』に|上書き保存します。よろしいですか？|"));
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se001"});
    ASSERT_TRUE(answer(IDYES));
    EXPECT_EQ(results, (std::vector<int>{SAVE_DONE, SAVE_DONE}));
    EXPECT_EQ(title_of(3), "There");
    EXPECT_EQ(box_text(), cp932(u"ゲームデータを保存しました。|"));
    // The string was not cleared between the two saves, so it lists both: the save into the empty
    // slot ran pre_save_no_ask, the one with a question ran pre_save.
    EXPECT_EQ(heard(), "pre_save_no_ask post_save pre_save post_save ");
}

TEST_F(SaveFlows, NoLeavesTheSlotUntouched) {
    saved(5, "Kept");
    // Slot 5 lives in file 6, since files are numbered one above their slot.
    const bytes_t before = read(6);
    ASSERT_EQ(SaveScriptData("Other", nullptr, false, true, 0), SAVE_DONE);
    services.sounds.clear();
    SaveAndNotify(5, 0, false, 0, 0, false, recorder());
    ASSERT_TRUE(answer(IDNO));
    // Declining still calls the callback, with a result of its own, so a caller can tell it from a
    // failure.
    EXPECT_EQ(results, std::vector<int>{SAVELOAD_DECLINED});
    EXPECT_EQ(read(6), before);
    EXPECT_EQ(title_of(5), "Kept");
    EXPECT_EQ(services.sounds, (std::vector<std::string>{"se001", "se002"}));
    EXPECT_EQ(open_menus(), 0u);
}

TEST_F(SaveFlows, TheLoadMenusLoadsShowNoNotice) {
    saved(2, "Chapter");
    services.sounds.clear();
    LoadAndNotify(2, 0, true, 0, 0, false, recorder(), false);
    EXPECT_EQ(box_text(), cp932(u"『Chapter』を|ロードします。よろしいですか？|"));
    ASSERT_TRUE(answer(IDYES));
    EXPECT_EQ(results, std::vector<int>{SAVE_DONE});
    EXPECT_EQ(SaveState().last_loaded_slot, 2);
    EXPECT_EQ(open_menus(), 0u);
}

TEST_F(SaveFlows, AnAutoSlotLoadsWithoutAQuestionAndNotifiesWhenAsked) {
    saved(104, "Auto");
    LoadAndNotify(104, 0, false, 0, 1, false, recorder(), false);
    EXPECT_EQ(results, std::vector<int>{SAVE_DONE});
    // This load passes 1 as its fifth argument and gets a notice; the load in the test above
    // passes 0 there and gets none.
    EXPECT_EQ(box_text(), cp932(u"ゲームデータをロードしました。|"));
}

TEST_F(SaveFlows, AnUnknownKeyIsRefused) {
    services.sounds.clear();
    EXPECT_FALSE(run_save_load_command(41999, 0, 0));
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se003"});
    EXPECT_EQ(open_menus(), 0u);
}

TEST_F(SaveFlows, AFailedLoadsWarningSendsTheGameToTheTitleWhenClosed) {
    // File 8 belongs to slot 7. Forty equal bytes are no readable save, so the load fails on the
    // file itself.
    write(8, bytes_t(40, 0x5A));
    services.sounds.clear();
    LoadAndNotify(7, 0, false, -1, 0, false, recorder(), false);
    EXPECT_EQ(results, std::vector<int>{LOAD_UNREADABLE});
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se003"});
    EXPECT_EQ(box_text(), cp932(u"ゲームデータのロードに失敗しました。|"));
    EXPECT_TRUE(drain().empty()) << "nothing is posted while the warning is open";
    ASSERT_TRUE(answer(IDOK));
    // The command appears only after the answer. drain() removes what it reads, so the earlier
    // empty result shows that nothing was waiting before the warning closed.
    EXPECT_EQ(drain(), std::vector<UINT>{41036});
}

TEST_F(SaveFlows, AFailedSaveWarns) {
    ASSERT_EQ(SaveScriptData("Here", nullptr, false, true, 0), SAVE_DONE);
    platform::testing::fail_file_writes(true);
    SaveAndNotify(9, 0, false, -1, 0, false, recorder());
    platform::testing::fail_file_writes(false);
    EXPECT_EQ(results, std::vector<int>{SAVE_WRITE_FAILED});
    EXPECT_FALSE(SaveSlots()[9].used);
    // Only the opening sentence is compared, because the warning goes on with a reason that
    // depends on the error.
    EXPECT_EQ(box_text().substr(0, cp932(u"ゲームデータの保存に失敗しました。").size()),
              cp932(u"ゲームデータの保存に失敗しました。"));
}

// A refused save says what refused it, as the system told the save: a full
// disk, a folder that cannot be written, and otherwise the old guess.
TEST_F(SaveFlows, ARefusedSaveSaysWhy) {
    ASSERT_EQ(SaveScriptData("Here", nullptr, false, true, 0), SAVE_DONE);
    struct Case {
        const char* name;
        DWORD error;  // 0: a full disk under the write
        std::u16string_view says;
    };
    // The first case fails while the data is written, the others fail a file call with the given
    // error. The sharing violation has no text of its own and gets the general guess.
    const Case cases[] = {
        {"a full disk", 0, u"ディスクの空き容量が足りません。"},
        {"a folder that refuses the write", ERROR_ACCESS_DENIED, u"セーブデータのフォルダに書き込めません。"},
        {"a write-protected disk", ERROR_WRITE_PROTECT, u"セーブデータのフォルダに書き込めません。"},
        {"a file held by another program", ERROR_SHARING_VIOLATION, u"セキュリティソフトの影響が考えられます。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        if (c.error) platform::testing::fail_file_calls(c.error, u"save");
        else platform::testing::fail_file_writes(true);
        SaveAndNotify(9, 0, false, -1, 0, false, recorder());
        // Both switches are turned off whichever one was used, so no failure leaks into the next
        // case.
        platform::testing::fail_file_calls(0);
        platform::testing::fail_file_writes(false);
        EXPECT_EQ(results, std::vector<int>{SAVE_WRITE_FAILED});
        // The slot must stay unused for the next case too: a used slot would bring up the
        // overwrite question instead of the warning.
        EXPECT_FALSE(SaveSlots()[9].used);
        const std::string text = box_text();
        EXPECT_EQ(text.substr(0, cp932(u"ゲームデータの保存に失敗しました。").size()),
                  cp932(u"ゲームデータの保存に失敗しました。"));
        EXPECT_NE(text.find(cp932(c.says)), std::string::npos) << text;
        ASSERT_TRUE(answer(IDOK));
    }
}

// The save folder made read-only: the save is refused, and the box says the
// folder cannot be written. (Where the tests run with the right to write
// anywhere, a read-only folder refuses nothing and the test has no case.)
TEST_F(SaveFlows, ASaveIntoAReadOnlyFolderSaysTheFolderCannotBeWritten) {
    ASSERT_EQ(SaveScriptData("Here", nullptr, false, true, 0), SAVE_DONE);
    const std::filesystem::path folder = file(10).parent_path();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The right to write is asked for while the folder is read-only. An account that may write
    // anywhere passes this check, and then no save is tried.
    const bool refuses = ::access(folder.c_str(), W_OK) != 0;
    if (refuses) SaveAndNotify(9, 0, false, -1, 0, false, recorder());
    // The permissions come back before the skip and the checks, so that no way out of the test
    // leaves a folder that cannot be cleaned up.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (!refuses) GTEST_SKIP() << "a read-only folder is written all the same here";
    EXPECT_EQ(results, std::vector<int>{SAVE_WRITE_FAILED});
    EXPECT_NE(box_text().find(cp932(u"セーブデータのフォルダに書き込めません。")), std::string::npos) << box_text();
}

}  // namespace save_flows_test
}  // namespace savetest
