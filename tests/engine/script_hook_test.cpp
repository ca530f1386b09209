/*
 * Drives a core that carries a script hook, against a fake host that records label calls and hands
 * out prepared answers. A queued request names a script and a label plus a before and an after;
 * those built by request() append to the Lua table log, so lua_log() shows their order as one
 * string. With no prepared answer a label counts as finished, while an answer of 1 makes it
 * asynchronous: the core stops and the after waits for a later step. Tests reach this through
 * step(), advance(), draw() and the destructor.
 */
#include "engine/script_hook.h"

#include "core_test_support.h"
#include "engine/path.h"
#include "support/fake_script_host.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace dunvel::core_testing {
namespace {

// A battle-like core: a stepping core that carries the hook.
class hooked_core : public core::stepping::core_t, public core::has_adv_t {
public:
    // Base order matters: the stepping core is built first and destroyed last, so it is still
    // whole while the hook's destructor runs.
    hooked_core(const std::shared_ptr<hooked_core>& self, string_t default_script)
        : core::stepping::core_t(self, nullptr, this), core::has_adv_t(this, std::move(default_script)) {}
};

class ScriptHook : public core_fixture {
protected:
    void SetUp() override {
        core_fixture::SetUp();
        RegisterPathTables(u"Maker\\trelvash");
        L = host.state();
        ASSERT_EQ(luaL_dostring(L, "log = {}"), 0);
    }
    void TearDown() override {
        ResetPathTables();
        core_fixture::TearDown();
    }

    // A function that runs a chunk in the host's Lua state.
    std::function<void()> lua(std::string chunk) {
        // The chunk is captured by copy because it runs long after the call that made it; the
        // fixture and its Lua state must still exist then.
        return [this, chunk] { ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1); };
    }
    // A function that appends `entry` to the Lua table `log`.
    std::function<void()> log(const std::string& entry) { return lua("log[#log + 1] = '" + entry + "'"); }
    // The Lua table `log`, joined with spaces.
    std::string lua_log() {
        luaL_dostring(L, "return table.concat(log, ' ')");
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }
    core::has_adv_t::request_t request(const char* script, const char* label, const std::string& name) {
        return {string_t(script), string_t(label), log("before" + name), log("after" + name)};
    }

    std::shared_ptr<hooked_core> make_hooked() {
        return make_core<hooked_core>(string_t("C:\\game\\script\\main.scb"));
    }

    testing::fake_script_host host;
    lua_State* L = nullptr;
};

TEST_F(ScriptHook, RunsTheQueueInOrderAndDropsTheAfterOfAFinishedLabel) {
    CProcess body("Battle");
    auto core = make_hooked();
    core->advance(&body, false, 0.1);
    core->requests.push_back(request("alpha", "one", "A"));
    core->requests.push_back(request("", "two", "B"));
    core->requests.push_back(request("", "", "C"));
    host.skip_request = true;

    advance_info record;
    record.running = 1;
    EXPECT_FALSE(core->step(&body, record, core->life_list()));
    ASSERT_EQ(host.calls.size(), 3u);
    // A named script goes through MakePathA, and an empty one falls back to the default script.
    EXPECT_EQ(host.calls[0].path, std::string(MakePathA(6, "alpha")));
    EXPECT_EQ(host.calls[0].label, "one");
    EXPECT_EQ(host.calls[1].path, "C:\\game\\script\\main.scb");
    EXPECT_EQ(host.calls[1].label, "two");
    EXPECT_EQ(host.calls[2].label, "");
    EXPECT_EQ(host.clear_skip_flag_calls, 3);
    EXPECT_EQ(host.update_skip_state_calls, 3);
    EXPECT_EQ(core->stopped, 0);
    // The queue ran in one step, yet no after has run. Each finished label's after gives way to
    // the next request, so only C's is still pending.
    EXPECT_EQ(lua_log(), "beforeA beforeB beforeC");

    record.running = 0;
    EXPECT_FALSE(core->step(&body, record, core->life_list()));
    EXPECT_EQ(lua_log(), "beforeA beforeB beforeC") << "a step that does not run does nothing";
    record.running = 1;
    EXPECT_FALSE(core->step(&body, record, core->life_list()));
    EXPECT_EQ(lua_log(), "beforeA beforeB beforeC afterC");
    EXPECT_FALSE(core->step(&body, record, core->life_list()));
    EXPECT_EQ(lua_log(), "beforeA beforeB beforeC afterC") << "an after runs once";
}

TEST_F(ScriptHook, AFrameRunsTheQueueAndTheLastAfterInItsSubStep) {
    CProcess body("Battle");
    auto core = make_hooked();
    core->advance(&body, false, 0.1);
    core->requests.push_back(request("", "one", "A"));
    core->requests.push_back(request("", "two", "B"));
    core->advance(&body, false, 0.1);
    // Unlike a single step(), a whole frame also gets as far as the last after; A's was dropped.
    EXPECT_EQ(lua_log(), "beforeA beforeB afterB");
}

TEST_F(ScriptHook, WithoutAnyScriptTheLabelGoesToTheEmptyPath) {
    CProcess body("Battle");
    auto core = make_core<hooked_core>(string_t());
    core->advance(&body, false, 0.1);
    core->requests.push_back({string_t(), string_t("top"), {}, {}});
    core->advance(&body, false, 0.1);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].path, "");
    EXPECT_EQ(host.calls[0].label, "top");
    EXPECT_EQ(host.update_skip_state_calls, 0);
}

TEST_F(ScriptHook, AnAsynchronousLabelStopsTheFramesSubSteps) {
    // Queues one request from inside the second sub-step.
    struct producer_t : advancer::node_t {
        void advance(const advance_info& info) override {
            steps.push_back(info.dt);
            // Only the second sub-step queues, so the test can tell how many sub-steps follow a
            // request made inside the frame.
            if (steps.size() == 2) hook->requests.push_back(queued);
        }
        core::has_adv_t* hook = nullptr;
        core::has_adv_t::request_t queued;
        std::vector<double> steps;
    };
    CProcess body("Battle");
    auto core = make_hooked();
    auto producer = core->advancers().push(std::make_shared<producer_t>());
    producer->hook = core.get();
    producer->queued = request("", "wait", "W");
    core->advance(&body, false, 0.1);
    core->boost(10.0);
    producer->steps.clear();
    host.call_answers = {1};

    core->advance(&body, false, 0.1);  // six sub-steps were due
    // The stop comes in the sub-step that queued the request, so the other four of the six are not
    // run.
    EXPECT_EQ(producer->steps.size(), 2u);
    EXPECT_EQ(core->stopped, 1);
    EXPECT_EQ(lua_log(), "beforeW");

    // The after runs at the first later step in which the record runs.
    body.update_enabled = 0;
    core->advance(&body, false, 0.1);
    EXPECT_EQ(lua_log(), "beforeW");
    body.update_enabled = 1;
    core->advance(&body, false, 0.1);
    EXPECT_EQ(lua_log(), "beforeW afterW");
}

TEST_F(ScriptHook, AStopBeforeTheSubStepsTakesTheFramesGameTime) {
    CProcess body("Battle");
    auto core = make_hooked();
    auto recorder = core->advancers().push(std::make_shared<recorder_t>());
    core->advance(&body, false, 0.1);
    core->requests.push_back(request("", "wait", "W"));
    host.call_answers = {1};
    recorder->seen.clear();
    core->advance(&body, true, 0.1);  // held: the hook does not run
    EXPECT_TRUE(host.calls.empty());
    core->advance(&body, false, 0.1);
    ASSERT_EQ(host.calls.size(), 1u);
    ASSERT_EQ(recorder->seen.size(), 2u);
    // Entry 0 is the held frame and entry 1 the stopped one. A stop shows as not running with hold
    // 0, which keeps it distinct from a hold.
    EXPECT_EQ(recorder->seen[1].running, 0);
    EXPECT_EQ(recorder->seen[1].hold, 0);
}

TEST_F(ScriptHook, PendingRequestsKeepTheCoreAliveUntilTheyHaveRun) {
    CProcess body("Battle");
    auto core = make_hooked();
    core->advance(&body, false, 0.1);
    EXPECT_FALSE(core->draw(&body)) << "nothing keeps it alive yet";

    // Constructed after body, it takes the top place until reset, and the hook leaves requests
    // queued meanwhile.
    auto above = std::make_unique<CProcess>("SystemMenu");
    core->requests.push_back(request("", "later", "L"));
    core->advance(&body, false, 0.1);
    EXPECT_TRUE(core->draw(&body));
    ASSERT_TRUE(core->token);
    EXPECT_EQ(*core->token, 1);
    EXPECT_TRUE(host.calls.empty()) << "not on top: the request waits";
    core->advance(&body, false, 0.1);
    EXPECT_TRUE(core->draw(&body));

    above.reset();
    // Cleared so that the 0.25 seen later must come from running the script.
    core->state().input_delay = 0.0;
    poll();
    core->advance(&body, false, 0.1);
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_FALSE(core->draw(&body)) << "the token went with the last request";
    EXPECT_FALSE(core->token);
    EXPECT_DOUBLE_EQ(core->state().input_delay, 0.25);
    EXPECT_EQ(core->state().suppress_active, 1);
}

TEST_F(ScriptHook, DestructionRunsAPendingAfterBeforeCollecting) {
    // newproxy(true) gives a userdata with its own metatable, so its __gc runs when a collection
    // finds it unreachable. Setting proxy to nil makes it garbage at once, but collected turns
    // true only at a collection.
    ASSERT_EQ(luaL_dostring(L, R"(
        collected = false
        local proxy = newproxy(true)
        getmetatable(proxy).__gc = function() collected = true end
        proxy = nil
    )"),
              0);
    // Starts as true so that an after which never runs fails the test.
    bool collected_when_after_ran = true;
    CProcess body("Battle");
    auto core = make_hooked();
    core->advance(&body, false, 0.1);
    core->requests.push_back({string_t(), string_t("wait"), {}, [&] {
                                  lua_getglobal(L, "collected");
                                  collected_when_after_ran = lua_toboolean(L, -1) != 0;
                                  lua_pop(L, 1);
                              }});
    host.call_answers = {1};
    core->advance(&body, false, 0.1);
    ASSERT_TRUE(core->pending_after);

    core.reset();
    // The after saw false and the flag is true now, so the destructor ran the after first and a
    // collection second.
    EXPECT_FALSE(collected_when_after_ran);
    lua_getglobal(L, "collected");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

TEST_F(ScriptHook, DestructionWithoutAHostOnlyRunsTheAfter) {
    int afters = 0;
    {
        core::has_adv_t hook(nullptr);
        hook.pending_after = [&] { ++afters; };
        // Set inside the scope because the hook's destructor runs at its closing brace and must
        // find no host there.
        host.host_present = false;
    }
    EXPECT_EQ(afters, 1);
}

}  // namespace
}  // namespace dunvel::core_testing
