/*
 * Checks the global data file, which an automatic save writes and which carries memory variables
 * from one run of the game to the next. Loading it sets the registered memory variables and leaves
 * other script variables alone. Redefinition goes the other way, copying current values of chosen
 * variables into the existing file without disturbing the game data stored behind them. The tests
 * therefore save first, change the live values, and then compare memory with the file.
 */
#include "save_fixture.h"

#include "app/start/startup_services.h"
#include "klib/kdl_reader.h"
#include "script/bindings/script_api.h"
#include "script/host/script_registration.h"
#include "system/system_registration.h"

namespace savetest {
namespace {

class GlobalData : public SaveTest {
protected:
    // Both hooks are cleared before the base class shuts the script host down, so a test that
    // registers the real services leaves neither of them set for the next test.
    void TearDown() override {
        (void)SetLoadGlobalData(nullptr);
        (void)SetRedefineMemoryVars(nullptr);
        SaveTest::TearDown();
    }
    // An automatic save with these variables, which becomes the global data file.
    void auto_save(const std::vector<std::pair<std::string, int32_t>>& vars) {
        run_story();
        for (const auto& [name, value] : vars) SetScriptVar(name, value);
        // A marker in the game data, outside the script variables. The redefinition test later
        // loads 31 back to show that this part survived the rewrite.
        dunvel::data::set_ivalue(40, 31);
        ASSERT_EQ(SaveScriptData("Auto", nullptr, true, true, 0), SAVE_DONE);
        ASSERT_TRUE(exists(kGlobalDataFileNumber));
    }
    // Reads the variables from the file and not from memory, so a caller sees what was stored. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    static script_var_map_t global_vars() {
        save_image_t image;
        EXPECT_TRUE(ReadSaveFile(save_file_path(kGlobalDataFileNumber).c_str(), image));
        script_var_map_t vars;
        EXPECT_TRUE(LoadScriptVars(vars, image.body));
        return vars;
    }
};

TEST_F(GlobalData, MemoryVariablesComeBackAndMissingOnesBecomeZero) {
    EXPECT_FALSE(LoadGlobalData());
    auto_save({{"MazeClear", 5}, {"Plain", 9}});
    AddMemoryVarName("Unsaved");
    ShutdownScriptHost();
    // Live values differ from the file to make the load visible: Unsaved must drop from 4 to 0,
    // while Plain must stay 1 although the file holds 9.
    SetScriptVar("Unsaved", 4);
    SetScriptVar("Plain", 1);
    ASSERT_TRUE(LoadGlobalData());
    EXPECT_EQ(GetScriptVar("MazeClear"), 5);
    EXPECT_EQ(GetScriptVar("Unsaved"), 0);
    EXPECT_TRUE(ScriptVariables().count("SystemFlag"));  // registered, absent from the file: 0
    EXPECT_EQ(GetScriptVar("Plain"), 1);                  // not a memory variable
}

TEST_F(GlobalData, RedefinitionRewritesTheChunkAndKeepsTheGameDataReadable) {
    auto_save({{"MazeClear", 5}, {"SystemFlag", 2}, {"Plain", 9}});
    save_image_t before;
    ASSERT_TRUE(ReadSaveFile(save_file_path(kGlobalDataFileNumber).c_str(), before));
    // The game data is the end of the body, so the body size minus the second chunk's length gives
    // the offset where the script variables stop.
    const size_t old_chunk = before.body.size() - NormalSaveImage().chunks[1].length;
    const bytes_t game_data(before.body.begin() + static_cast<std::ptrdiff_t>(old_chunk), before.body.end());

    // Each stored variable gets a new live value, but after the named calls the file may change
    // for MazeClear alone among them: SystemFlag stays 2 and Plain stays 9 there.
    SetScriptVar("MazeClear", 6);
    SetScriptVar("SystemFlag", 3);
    SetScriptVar("Plain", 10);
    SetScriptVar("Zzz", 11);
    SetScriptVar("Aaa", 12);
    ASSERT_TRUE(redefine_memory_vars("MazeClear"));
    ASSERT_TRUE(redefine_memory_vars("Zzz"));  // unregistered names are stored too
    ASSERT_TRUE(redefine_memory_vars("Aaa"));
    EXPECT_FALSE(redefine_memory_vars(""));
    script_var_map_t vars = global_vars();
    EXPECT_EQ(vars.at("MazeClear").integer(), 6);
    EXPECT_EQ(vars.at("SystemFlag").integer(), 2);
    EXPECT_EQ(vars.at("Plain").integer(), 9);
    EXPECT_EQ(vars.at("Zzz").integer(), 11);
    EXPECT_EQ(vars.at("Aaa").integer(), 12);

    // Appended after the old records, in arrival order; the chunk grew by them.
    save_image_t after;
    ASSERT_TRUE(ReadSaveFile(save_file_path(kGlobalDataFileNumber).c_str(), after));
    const std::string body(after.body.begin(), after.body.end());
    EXPECT_LT(body.find("Zzz"), body.find("Aaa"));
    // Zzz and Aaa take 12 bytes each, so the chunk grows by 24. MazeClear already had a record,
    // and its new value adds no length.
    const size_t new_chunk = old_chunk + 2 * 12;
    EXPECT_EQ(after.body.size(), new_chunk + game_data.size());
    EXPECT_EQ(bytes_t(after.body.begin() + static_cast<std::ptrdiff_t>(new_chunk), after.body.end()), game_data);
    EXPECT_TRUE(kdl::deserialize(after.body.data() + new_chunk, after.body.data() + after.body.size()).is_map());

    ASSERT_TRUE(redefine_memory_vars(nullptr));  // every registered memory variable
    vars = global_vars();
    EXPECT_EQ(vars.at("SystemFlag").integer(), 3);
    EXPECT_EQ(vars.at("Plain").integer(), 9);

    // The global data file loads as a slot would.
    std::filesystem::copy_file(file(kGlobalDataFileNumber), file(50), std::filesystem::copy_options::overwrite_existing);
    // File 50 is slot 49, because file numbers are one higher than slot indexes.
    EXPECT_EQ(LoadGameData(kLoadKeyBase + 49), SAVE_DONE);
    EXPECT_EQ(GetScriptVar("Zzz"), 11);
    EXPECT_EQ(dunvel::data::ivalue(40), 31);
}

TEST_F(GlobalData, StartUpAndTheScriptBindingReachTheGlobalDataFile) {
    auto_save({{"MazeClear", 8}});
    RegisterScriptServices();
    RegisterSystemServices();
    ShutdownScriptHost();
    dunvel::startup::services().script->InitScriptVariables();
    EXPECT_EQ(GetScriptVar("MazeClear"), 8);

    SetScriptVar("MazeClear", 9);
    SetScriptVar("Other", 1);
    ScriptCallRequest request;
    // The star is expected to carry MazeClear to the file, while Other is named in a call of its
    // own.
    script("probe", "function probe() _RedefinitionMemoryVar('*') _RedefinitionMemoryVar('Other') end\n");
    ASSERT_TRUE(LoadScript(ScriptPath("probe")));
    request.name = "probe";
    ASSERT_TRUE(GetScriptHost()->CallFunction(request));
    EXPECT_EQ(global_vars().at("MazeClear").integer(), 9);
    EXPECT_EQ(global_vars().at("Other").integer(), 1);
}

}  // namespace
}  // namespace savetest
