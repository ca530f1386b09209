/*
 * Checks the wrappers that launch a process body around a core and put it on the global process
 * stack, and the choice of a default script name. A launch calls a maker function for the core;
 * the test then ends that core by dropping a life token, and the next `Draw` of the body notices.
 * The two kinds differ from there: an immediate body releases itself and leaves the stack, while a
 * stepping body stays, moves down to just above `Script` and can be used again. Stack order is
 * compared by name, bottom first.
 */
#include "engine/process_body.h"

#include "core_test_support.h"
#include "engine/path.h"
#include "support/fake_script_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dunvel::core_testing {
namespace {

using camp_process_t = process::immediate::process_t<test_core>;
using battle_process_t = process::stepping::process_t<test_stepping_core>;
using names_t = std::vector<std::string>;

// Copies the names from bottom to top, so the last entry is the top process.
names_t names() {
    names_t out;
    for (const CProcess* p : ProcessStack()) out.push_back(p->name);
    return out;
}

class ProcessBody : public core_fixture {
protected:
    // A core kept alive by `life` until the test lets it go.
    template <class Core> std::function<std::shared_ptr<Core>()> maker(std::shared_ptr<int>& life) {
        // The token is made only when `launch` calls the maker, so a token that is still null
        // shows that no core was made. `life` is held by reference and must outlive the call.
        // Resetting it ends the core, which works only because the core's list does not keep the
        // token alive.
        return [this, &life] {
            auto core = make_core<Core>();
            life = std::make_shared<int>(1);
            core->life_list().add(life);
            return core;
        };
    }
};

// `Update` goes on answering 1 after the core has ended; only `Draw` reacts, answering 0 and
// dropping the body's own reference. With no other holder the body is destroyed during that call,
// the wrapper's `body` becomes null and the core goes with it.
TEST_F(ProcessBody, ImmediateBodyLeavesInTheDrawThatSeesItsCoreEnd) {
    camp_process_t camp("Camp");
    EXPECT_EQ(camp.stop_requested, 1);
    std::shared_ptr<int> life;
    ASSERT_EQ(camp.launch(maker<test_core>(life)), 1);
    ASSERT_NE(camp.body, nullptr);
    EXPECT_EQ(names(), (names_t{"Camp"}));
    EXPECT_EQ(camp.body->mode, 1);
    EXPECT_EQ(camp.body->update_enabled, 1);
    EXPECT_EQ(camp.body->draw_enabled, 1);
    // A weak pointer, so that watching the core does not keep it alive.
    std::weak_ptr<core::core_t> core = camp.body->core;

    std::shared_ptr<int> other_life;
    // A wrapper has one body at a time: a second launch answers -1 before calling the maker.
    EXPECT_EQ(camp.launch(maker<test_core>(other_life)), -1);
    EXPECT_FALSE(other_life) << "a refused launch makes no core";

    auto recorder = camp.core()->advancers().push(std::make_shared<recorder_t>());
    EXPECT_EQ(camp.body->Update(0.1), 1);
    EXPECT_EQ(camp.body->Draw(), 1);
    ASSERT_EQ(recorder->seen.size(), 1u);
    EXPECT_EQ(camp.core()->process(), camp.body);

    life.reset();
    EXPECT_EQ(camp.body->Update(0.1), 1);
    EXPECT_EQ(camp.body->Draw(), 0);
    EXPECT_EQ(camp.body, nullptr);
    EXPECT_TRUE(ProcessStack().empty());
    EXPECT_TRUE(core.expired());

    // With `body` null again, the same wrapper can launch once more.
    EXPECT_EQ(camp.launch(maker<test_core>(life)), 1);
    EXPECT_EQ(names(), (names_t{"Camp"}));
}

// The extra reference makes two, so the ending `Draw` only takes the count to 1 and the body
// survives. The wrapper's pointer is cleared when the body is destroyed, not when its core ends.
TEST_F(ProcessBody, AHeldReferenceKeepsTheEndedBody) {
    camp_process_t camp("Camp");
    std::shared_ptr<int> life;
    camp.launch(maker<test_core>(life));
    CProcess* body = camp.body;
    body->AddRef();
    life.reset();
    EXPECT_EQ(body->Draw(), 0);
    EXPECT_EQ(camp.body, body);
    EXPECT_EQ(body->Release(), 0);
    EXPECT_EQ(camp.body, nullptr);
}

// An empty function throws from the call itself, and a maker that returns null makes `launch`
// answer 0. Both leave no body on the stack, so the launch after the throw is not refused with -1.
TEST_F(ProcessBody, LaunchWithoutACore) {
    camp_process_t camp("Camp");
    EXPECT_THROW(camp.launch({}), std::bad_function_call);
    EXPECT_EQ(camp.launch([] { return std::shared_ptr<test_core>(); }), 0);
    EXPECT_EQ(camp.body, nullptr);
    EXPECT_TRUE(ProcessStack().empty());
}

TEST_F(ProcessBody, WrapperReleasesItsBodyWhenItGoes) {
    std::shared_ptr<int> life;
    std::weak_ptr<core::core_t> core;
    {
        // `life` is still held when this scope closes, so the core goes because its wrapper does,
        // not because it ended.
        camp_process_t camp("Camp");
        camp.launch(maker<test_core>(life));
        core = camp.body->core;
    }
    EXPECT_TRUE(ProcessStack().empty());
    EXPECT_TRUE(core.expired());
}

TEST_F(ProcessBody, MessagesReachTheCore) {
    camp_process_t camp("Camp");
    std::shared_ptr<int> life;
    camp.launch(maker<test_core>(life));
    // The body passes the message on to its core, where message 6 with a zero `wparam` clears
    // `window_active`.
    EXPECT_EQ(camp.body->OnMessage(shell.window, 6, 0, 0), 1);
    EXPECT_EQ(camp.core()->state().window_active, 0);
}

// The body is not left on top after a launch: with `Script` and `Title` present, it ends up
// between them. It starts in mode 0 with updates and drawing off, unlike the immediate body, which
// starts in mode 1 with both on.
TEST_F(ProcessBody, SteppingBodyStartsSwitchedOffAboveScript) {
    CProcess script("Script");
    CProcess menu("Title");
    battle_process_t battle("Battle");
    EXPECT_EQ(battle.stop_requested, 0);
    std::shared_ptr<int> life;
    ASSERT_EQ(battle.launch(maker<test_stepping_core>(life)), 1);
    EXPECT_EQ(names(), (names_t{"Script", "Battle", "Title"}));
    auto* body = battle.kind_body();
    EXPECT_EQ(body->mode, 0);
    EXPECT_EQ(body->hold, 0);
    EXPECT_EQ(body->update_enabled, 0);
    EXPECT_EQ(body->draw_enabled, 0);

    body->activate();
    EXPECT_EQ(body->mode, 1);
    EXPECT_EQ(body->update_enabled, 1);
    // Passing true holds the body: mode -1, with updates still enabled. Passing false switches it
    // off: mode 0, updates disabled. Drawing is switched separately by `set_visible`.
    body->deactivate(true);
    EXPECT_EQ(body->mode, -1);
    EXPECT_EQ(body->hold, 1);
    EXPECT_EQ(body->update_enabled, 1);
    body->deactivate(false);
    EXPECT_EQ(body->mode, 0);
    EXPECT_EQ(body->update_enabled, 0);
    body->set_visible(true);
    EXPECT_EQ(body->draw_enabled, 1);
    battle.release_body();
}

// A held body still runs its advancers, but the 0.1 passed to `Update` reaches them as a game time
// of 0.0, with `running` at 0.
TEST_F(ProcessBody, AHeldBodyRunsWithoutGameTime) {
    CProcess script("Script");
    battle_process_t battle("Battle");
    std::shared_ptr<int> life;
    battle.launch(maker<test_stepping_core>(life));
    auto* body = battle.kind_body();
    CProcess::BringToTop(body);
    body->deactivate(true);
    auto recorder = battle.core()->advancers().push(std::make_shared<recorder_t>());
    body->Update(0.1);
    body->Update(0.1);
    EXPECT_EQ(recorder->seen.back().hold, 1);
    EXPECT_EQ(recorder->seen.back().running, 0);
    EXPECT_EQ(recorder->seen.back().game_dt, 0.0);
    battle.release_body();
}

// Ending the core moves the body from the top to just above `Script`, and the processes it passes
// keep their order: `Base, Script, X, Y, Battle` becomes `Base, Script, Battle, X, Y`. Without a
// `Script` it goes to the bottom.
TEST_F(ProcessBody, SteppingBodyRotatesBelowTheProcessesAboveScriptWhenItsCoreEnds) {
    struct Case {
        names_t below;  // bottom first; the battle body is then brought to the top
        names_t expected;
    };
    const Case cases[] = {
        {{"Script"}, {"Script", "Battle"}},
        {{"Script", "X"}, {"Script", "Battle", "X"}},
        {{"Script", "X", "Y"}, {"Script", "Battle", "X", "Y"}},
        {{"Base", "Script", "X", "Y"}, {"Base", "Script", "Battle", "X", "Y"}},
        {{"X", "Y"}, {"Battle", "X", "Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.below));
        // The processes are held by pointer because the stack stores their addresses, which must
        // not change when the vector grows.
        std::vector<std::unique_ptr<CProcess>> others;
        for (const auto& name : c.below) others.push_back(std::make_unique<CProcess>(name));
        battle_process_t battle("Battle");
        std::shared_ptr<int> life;
        battle.launch(maker<test_stepping_core>(life));
        EXPECT_EQ(names(), c.expected) << "a launch rotates the same way";
        auto* body = battle.kind_body();
        body->activate();
        body->set_visible(true);
        CProcess::BringToTop(body);

        EXPECT_EQ(body->Draw(), 1) << "alive";
        EXPECT_EQ(ProcessStack().back(), body);
        life.reset();
        EXPECT_EQ(body->Draw(), 1) << "ended, but the body stays";
        EXPECT_EQ(names(), c.expected);
        EXPECT_EQ(battle.body, body);
        // `stop_requested` is 0 here, so the rotation changes only the stack order and leaves the
        // body active.
        EXPECT_EQ(body->mode, 1) << "no stop was requested";
        EXPECT_EQ(battle.core()->stops, 0);
        battle.release_body();
    }
}

// With a stop requested, the `Draw` that sees the ended core also stops it, clears mode, hold and
// updates, and sets the request back to 0. The next `Draw` finds no request, so the core is not
// stopped twice.
TEST_F(ProcessBody, RotationConsumesAStopRequest) {
    CProcess script("Script");
    battle_process_t battle("Battle");
    std::shared_ptr<int> life;
    battle.launch(maker<test_stepping_core>(life));
    auto* body = battle.kind_body();
    body->deactivate(true);
    battle.stop_requested = 1;
    life.reset();
    EXPECT_EQ(body->Draw(), 1);
    EXPECT_EQ(battle.stop_requested, 0);
    EXPECT_EQ(body->mode, 0);
    EXPECT_EQ(body->hold, 0);
    EXPECT_EQ(body->update_enabled, 0);
    EXPECT_EQ(battle.core()->stops, 1);
    body->Draw();
    EXPECT_EQ(battle.core()->stops, 1) << "once per request";
    battle.release_body();
}

class DefaultScriptName : public ::testing::Test {
protected:
    // The script name is turned into a path of kind 6, which needs the path tables registered.
    void SetUp() override { RegisterPathTables(u"Maker\\trelvash"); }
    void TearDown() override { ResetPathTables(); }
    testing::fake_script_host host;
};

// The list runs from oldest to newest and is searched from its end. Folder and extension are cut
// off and case is ignored before a name is compared with `test` and `battle_test`, so
// `sub\Test.lua` and `BATTLE_TEST.scb` are passed over and `main` is taken. `test_2` is a
// different name and counts.
TEST_F(DefaultScriptName, TakesTheNewestScriptThatIsNoTest) {
    struct Case {
        std::vector<const char*> loaded;
        const char* expected;  // null: empty
    };
    const Case cases[] = {
        {{"main", "test", "battle_test"}, "main"},
        {{"Test"}, nullptr},
        {{}, nullptr},
        {{"main", "ending"}, "ending"},
        {{"main", "BATTLE_TEST.scb", "sub\\Test.lua"}, "main"},
        {{"main", "test.backup"}, "main"},
        {{"main", "test_2"}, "test_2"},
        // The trail byte of this double-byte character is a backslash: the
        // base name is the whole text, not "test".
        {{"main", "\x83\x5ctest"}, "\x83\x5ctest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.loaded));
        host.scripts.clear();
        for (const char* name : c.loaded) host.scripts.emplace_back(name);
        const string_t result = process::default_script_name();
        if (!c.expected) {
            EXPECT_TRUE(result.empty()) << result.c_str();
        } else {
            EXPECT_EQ(result.str(), std::string(MakePathA(6, c.expected)));
        }
    }
    host.scripts = {string_t("main")};
    const std::string path = process::default_script_name().str();
    EXPECT_NE(path.find("script\\main.scb"), std::string::npos) << path;
    // A script the host lists by the path it was loaded from keeps that path.
    host.scripts = {string_t(path.c_str()), string_t("test")};
    // `test` is passed over as the newest, and the older full path comes back unchanged, without a
    // second program folder in front.
    EXPECT_EQ(process::default_script_name().str(), path);
}

// Without a host the result is empty, even though the list holds a usable script.
TEST_F(DefaultScriptName, EmptyWithoutAScriptHost) {
    host.scripts = {string_t("main")};
    host.host_present = false;
    EXPECT_TRUE(process::default_script_name().empty());
}

}  // namespace
}  // namespace dunvel::core_testing
