// The sound, random, draw, branch, save-point, curtain, movie, existence and
// snapshot bindings as scripts call them, in a Lua state with the script
// API.
#include "app/start/startup.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "script/scene/back_voices.h"
#include "script/message/message_log.h"
#include "script/message/page_commands.h"
#include "script/scene/scene_restore.h"
#include "script/scene/scene_update.h"
#include "script/bindings/script_api.h"
#include "script/bindings/sound_bindings.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "support/temp_folder.h"

#include "fuzz/script_api_driver.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cfloat>
#include <set>
#include <string>

namespace sound_bindings_test {

// Scripts' sound, save and random calls are run as Lua text here, and the checks read either what
// Lua gets back or the C++ state the bindings write. That state (draw list, replay, snapshot, log,
// flags) is shared by the whole process, so the fixture clears it around each test. Some tests set
// a state first, such as a running replay, call the binding and then compare the fields. Others
// call the C++ function directly where a random draw would hide the result.
class SoundBindings : public ::testing::Test {
protected:
    // The registry folder is redirected before the Lua state opens, so a script's registry values
    // land in the temporary folder. Debug text left from earlier is taken and dropped, which lets
    // log() show only what the test itself caused.
    void SetUp() override {
        platform::testing::set_registry_folder(registry_.path().string());
        platform::testing::capture_debug_output(true);
        (void)platform::testing::take_debug_output();
        L = testsupport::open_api_state();
        ResetSystemFlags();
        WeightedDrawList().clear();
    }
    // Lua is closed first, while the state its bindings use is still in place. A new test that
    // touches another shared object has to reset it here or by hand, or the next test starts with
    // it.
    void TearDown() override {
        lua_close(L);
        WeightedDrawList().clear();
        ClearBackVoiceChannels();
        ResetReplayState();
        ResetSystemFlags();
        Snapshot() = {};
        PageCommands() = {};
        GetMessageLog().Clear();
        ResetSceneState();
        ResetStoryState();
        platform::testing::capture_debug_output(false);
        platform::testing::set_registry_folder("");
    }
    // The result goes through a Lua global and lua_tonumber, which turns true, false and nil all
    // into 0. A call that answers a boolean therefore has to be written as "call and 1 or 0".
    double number(const std::string& expression) {
        EXPECT_EQ(luaL_dostring(L, ("result = " + expression).c_str()), 0) << lua_tostring(L, -1);
        lua_getglobal(L, "result");
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    // A failed ASSERT leaves only this helper, so the calling test runs on after a script error.
    void run(const std::string& chunk) { ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1); }
    // Characters from 0x80 up become '?', so searches in the text can only rely on its ASCII
    // parts.
    static std::string log() {
        std::string out;
        for (char16_t c : platform::testing::take_debug_output()) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }

    testsupport::temp_folder registry_;
    lua_State* L = nullptr;
};

TEST_F(SoundBindings, RandomIntegersCoverTheirRange) {
    struct Case {
        const char* call;
        int lo, hi;
    };
    // Bounds are inclusive and may come in either order. Two equal bounds other than 0 act as a
    // count instead: 5, 5 gives 0 to 4 and -3, -3 gives 0 to 2. Fractions are cut off, so 2.9
    // counts as 2.
    const Case cases[] = {{"_random(1, 6)", 1, 6},    {"_random(6, 1)", 1, 6},  {"_random(0, 0)", 0, 0},
                          {"_random(5, 5)", 0, 4},    {"_random(-3, -3)", 0, 2}, {"_random(-2, 2.9)", -2, 2}};
    for (const Case& c : cases) {
        std::set<int> seen;
        // With 400 even draws over six values, the chance of missing a given one is (5/6)^400,
        // about 2 in 10^32, so the test does not fail by bad luck.
        for (int i = 0; i < 400; ++i) seen.insert(static_cast<int>(number(c.call)));
        EXPECT_EQ(*seen.begin(), c.lo) << c.call;
        EXPECT_EQ(*seen.rbegin(), c.hi) << c.call;
        // Lowest, highest and number of distinct values together prove that there is no gap in the
        // range.
        EXPECT_EQ(seen.size(), static_cast<size_t>(c.hi - c.lo + 1)) << c.call;
    }
    // The low bound is written as a subtraction because 2147483648 does not fit an int literal.
    // The call must answer that low bound and not divide by the wrapped span.
    EXPECT_EQ(RandomInRange(-2147483647 - 1, 2147483647), -2147483647 - 1) << "a span of 2^32 wraps to 0";
}

TEST_F(SoundBindings, RandomFloatsStayInTheirHalfOpenRange) {
    for (int i = 0; i < 400; ++i) {
        // As with the integers, equal bounds mean 0 up to the number, here 0 to below 2, and
        // swapped bounds are put in order.
        const double equal = number("_frandom(2, 2)");
        EXPECT_GE(equal, 0.0);
        EXPECT_LT(equal, 2.0);
        const double swapped = number("_frandom(3, 1)");
        EXPECT_GE(swapped, 1.0);
        EXPECT_LT(swapped, 3.0);
    }
}

TEST_F(SoundBindings, WeightedDraws) {
    EXPECT_EQ(number("_getlot()"), -1) << "an empty list";
    run("_setlot(7, 0)");
    EXPECT_EQ(number("_getlot()"), -1) << "no weight";
    // The total weight is 1, so each remainder is 0 and the one entry is drawn whatever the random
    // number.
    run("_clearlot() _setlot(7, 1)");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(number("_getlot()"), 7);
    // Weights are summed with their sign: 2 - 5 = -3. A total that is not positive draws nothing,
    // even though the first entry alone has weight.
    run("_clearlot() _setlot(1, 2) _setlot(2, -5)");
    EXPECT_EQ(number("_totallot()"), -3);
    EXPECT_EQ(number("_getlot()"), -1);
    // k = r mod 4 over (10, 1), (20, 0), (30, 3): 0 draws 10, 1 to 3 draw 30.
    run("_clearlot() _setlot(10, 1) _setlot(20, 0) _setlot(30, 3)");
    const int32_t expected[] = {10, 30, 30, 30, 10, 30};
    // Giving r directly takes chance out of the check. r = 4 wraps to k = 0 and draws 10, r = 5
    // gives k = 1 and draws 30, and the entry with weight 0 is passed over.
    for (int32_t r = 0; r < 6; ++r) EXPECT_EQ(WeightedDraw(r), expected[r]) << r;
}

TEST_F(SoundBindings, BranchesOutOfRangeAreLogged) {
    // Sixteen labels make 0 to 15 the valid numbers, so 16 is the first one too high and -1 lies
    // below. 3 is in range, and nothing is checked about it.
    run("local l = {} for i = 1, 16 do l[i] = '' end "
        "_branch(16, unpack(l)) _branch(-1, unpack(l)) _branch(3, unpack(l))");
    const std::string text = log();
    EXPECT_NE(text.find("Branch(16): error no. (16)"), std::string::npos) << text;
    EXPECT_NE(text.find("Branch(16): error no. (-1)"), std::string::npos) << text;
}

TEST_F(SoundBindings, RegistryValuesOfFourBytesOnly) {
    run("_setregistry('Depth', -7)");
    EXPECT_EQ(number("_getregistry('Depth')"), -7);
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The value is written past the script binding, since _setregistry would store a number.
    // Reading it must give 0 and not its first four bytes. A script cannot tell this 0 from a
    // missing value or a stored 0.
    ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, u"Main", "Wide", REG_BINARY, eight, 8));
    EXPECT_EQ(number("_getregistry('Wide')"), 0) << "a longer value is not read";
    EXPECT_EQ(number("_getregistry('Absent')"), 0);
}

TEST_F(SoundBindings, ExistenceMoviesAndOnceVoices) {
    EXPECT_EQ(number("_is_exist('x', 9) and 1 or 0"), 0);
    EXPECT_EQ(number("_is_exist('nothing', 3) and 1 or 0"), 0);
    EXPECT_EQ(number("_playmovie('op') and 1 or 0"), 0);
    EXPECT_EQ(number("_waitmovie() and 1 or 0"), 0);
    run("_stopmovie()");
    EXPECT_EQ(number("_is_onceplayvoice('La01') and 1 or 0"), 1);
    EXPECT_EQ(number("_is_exist_label('top', '') and 1 or 0"), 0) << "no script host";
}

TEST_F(SoundBindings, VoicesDuringAReplayAreOnlyLogged) {
    // This marks the script as being replayed. The voice call still answers true, and its name
    // goes to the current log entry.
    Replay().script_loading = 1;
    EXPECT_EQ(number("_playvoice('Me01', false) and 1 or 0"), 1);
    ASSERT_EQ(GetMessageLog().current.voices.size(), 1u);
    EXPECT_EQ(GetMessageLog().current.voices[0], "Me01");
    StoreSystemFlagWord(DisableRecord, 1);
    run("_playvoice('Me02', false)");
    EXPECT_EQ(GetMessageLog().current.voices.size(), 1u) << "not recorded while recording is off";
    Replay().script_loading = 0;

    // The back voice part runs with the replay switched off again. The timer is set to 0.5 by hand
    // so that the change made by _stopvoice shows.
    CmdBackVoice(1, {{"Me01", 100}});
    BackVoiceChannels().at(1).timer = 0.5;
    run("_stopvoice()");
    // -DBL_MIN is the negative normal double nearest to zero: already below 0, but by next to
    // nothing.
    EXPECT_EQ(BackVoiceChannels().at(1).timer, -DBL_MIN) << "due at the next update";
}

TEST_F(SoundBindings, SavePointsCurtainAndSnapshots) {
    // During a replay, aborting a save point moves the page count straight to the replay's target,
    // here from 2 to 5.
    Replay().script_loading = 1;
    Replay().target = 5;
    PageCommands().page_count = 2;
    run("_abort_save_point()");
    EXPECT_EQ(PageCommands().page_count, 5);
    Replay().script_loading = 0;

    auto& state = dunvel::startup::AppState();
    state.content_rect = RECT{160, 0, 1120, 720};
    StoreSystemFlagWord(MsgSkipFlag, 1);
    StoreSystemFlagWord(MsgSkipMode, 1);
    // The time of -1 selects the default of 0.5 seconds. Both skip words are set beforehand so
    // that their clearing is visible.
    run("_curtain(true, -1)");
    EXPECT_EQ(Story().curtain_timer, 0.5);
    EXPECT_TRUE(GetSceneState().curtain_closing);
    EXPECT_EQ(SystemFlagWord(MsgSkipFlag), 0) << "the curtain ends skipping";
    EXPECT_EQ(SystemFlagWord(MsgSkipMode), 0);
    // TearDown does not reset the application state, so the rectangle is put back here.
    state.content_rect = RECT{};

    // With save points disabled and a hold set, a forced snapshot is still taken at once, and
    // neither setting is changed by it.
    StoreSystemFlagWord(DisableSavePoint, 1);
    Snapshot().hold = 1;
    run("_snapshot_for_save(true)");
    EXPECT_EQ(SystemFlagWord(DisableSavePoint), 1);
    EXPECT_EQ(Snapshot().hold, 1);
    EXPECT_EQ(Snapshot().pending, 0) << "the snapshot was taken";

    Snapshot() = {};
    run("_request_snapshot_for_save(false)");
    EXPECT_EQ(Snapshot().pending, 0) << "save points off and nothing armed";
    EXPECT_EQ(Snapshot().armed, 0);
    // The same request with true is pending and armed although save points are still disabled, so
    // the argument overrides the flag.
    run("_request_snapshot_for_save(true)");
    EXPECT_EQ(Snapshot().pending, 1);
    EXPECT_EQ(Snapshot().armed, 1);
}

}  // namespace sound_bindings_test
