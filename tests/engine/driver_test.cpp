#include "engine/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dunvel::driver {
namespace {

using log_t = std::vector<std::string>;

class command : public node_t {
public:
    command(log_t& log, std::string name, int actor = 0) : log(log), name(std::move(name)), actor(actor) {}
    log_t& log;
    std::string name;
    int actor;

protected:
    void on_start() override { log.push_back("start " + name); }
    void on_finish() override { log.push_back("finish " + name); }
};

// A command that runs a function on each drive.
class driven_command : public command, public has_on_drive_t {
public:
    using command::command;
    void on_drive() override {
        log.push_back("drive " + name);
        if (step) step();
    }
    std::function<void()> step;
};

struct fixture {
    log_t log;
    advancer::container_t advancers;
    std::shared_ptr<container_t> container = make_container(advancers, 0);

    std::shared_ptr<command> make(std::string name, int actor = 0) {
        return std::make_shared<command>(log, std::move(name), actor);
    }
    // One core sub-step.
    void drive() {
        advance_info info;
        info.dt = info.game_dt = 1.0 / 60;
        info.running = info.enabled = 1;
        advancers.advance_all(info);
    }
};

// The actor of a command; stoppers and dummies act for nobody.
int actor_of(const node_t& node) {
    const auto* c = dynamic_cast<const command*>(&node);
    return c ? c->actor : -1;
}

// Gives up the test's reference, keeping a way to reach the node while it lives.
std::weak_ptr<command> let_go(std::shared_ptr<command>& node) {
    std::weak_ptr<command> weak = node;
    node.reset();
    return weak;
}

// Finishes a node the test holds no reference to once this returns.
void finish(const std::weak_ptr<command>& node) { node.lock()->finish(); }

TEST(Driver, SuccessorsStartTogetherInPushOrderAndEachChainWaitsForItsOwnNode) {
    fixture f;
    auto root = f.make("root");
    f.container->push(root);
    std::vector<std::shared_ptr<command>> middle;
    for (const char* name : {"n1", "n2", "n3"}) {
        auto node = f.make(name);
        EXPECT_EQ(root->push(node), node);
        node->push(f.make(std::string("s") + name[1]));
        middle.push_back(node);
    }
    EXPECT_EQ(f.log, (log_t{"start root"}));

    f.log.clear();
    root->finish();
    EXPECT_EQ(f.log, (log_t{"finish root", "start n1", "start n2", "start n3"}));

    f.log.clear();
    middle[1]->finish();
    EXPECT_EQ(f.log, (log_t{"finish n2", "start s2"}));
    root->finish();  // twice: nothing
    EXPECT_EQ(f.log.size(), 2u);
}

TEST(Driver, PushingOntoAFinishedNodeStartsAtOnceAndAnEmptyPushMakesADummy) {
    fixture f;
    auto done = f.make("done");
    f.container->push(done);
    done->finish();
    f.log.clear();
    auto late = f.make("late");
    done->push(late);
    EXPECT_TRUE(late->attached());
    EXPECT_EQ(f.log, (log_t{"start late"}));

    const auto dummy = f.container->push(std::shared_ptr<node_t>());
    ASSERT_NE(dummy, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<dummy_t>(dummy), nullptr);
    EXPECT_TRUE(dummy->attached());
    EXPECT_NE(std::dynamic_pointer_cast<dummy_t>(late->push(nullptr)), nullptr);
}

TEST(Driver, WaitOnAnEmptyContainerIsADummyThatFinishesAtTheNextDrive) {
    fixture f;
    const auto wait = f.container->wait();
    ASSERT_NE(std::dynamic_pointer_cast<dummy_t>(wait), nullptr);
    EXPECT_TRUE(wait->attached());
    auto next = f.make("next");
    wait->push(next);
    EXPECT_TRUE(f.log.empty());
    f.drive();
    EXPECT_TRUE(wait->finished());
    EXPECT_EQ(f.log, (log_t{"start next"}));
}

TEST(Driver, WaitJoinsChainsOfDifferentLengthWhenTheLongerOneIsGone) {
    fixture f;
    auto a1_ = f.make("a1"), a2_ = f.make("a2"), b1_ = f.make("b1");
    f.container->push(a1_)->push(a2_);
    f.container->push(b1_);
    const auto a1 = let_go(a1_), a2 = let_go(a2_), b1 = let_go(b1_);
    const auto joined = f.container->wait();
    const auto stopper = std::dynamic_pointer_cast<stopper_t>(joined);
    ASSERT_NE(stopper, nullptr);
    joined->push(f.make("after"));

    finish(b1);  // the shorter chain ends: the stopper starts but keeps waiting
    EXPECT_TRUE(stopper->attached());
    f.drive();
    EXPECT_FALSE(stopper->finished());

    finish(a1);
    f.drive();
    EXPECT_FALSE(stopper->finished());
    f.log.clear();
    finish(a2);
    EXPECT_EQ(f.log, (log_t{"finish a2"}));
    f.drive();
    EXPECT_TRUE(stopper->finished());
    EXPECT_EQ(f.log, (log_t{"finish a2", "start after"}));
}

TEST(Driver, WaitWithAPredicateJoinsOnlyTheSelectedChains) {
    fixture f;
    auto mine_ = f.make("mine", 1), mine_next_ = f.make("mine next", 2);
    auto other_ = f.make("other", 2), other_then_mine_ = f.make("other then mine", 1);
    f.container->push(mine_)->push(mine_next_);              // selected at the root
    f.container->push(other_)->push(other_then_mine_);       // selected below the root
    const auto mine = let_go(mine_), mine_next = let_go(mine_next_);
    const auto other = let_go(other_), other_then_mine = let_go(other_then_mine_);
    auto lone = f.make("lone", 2);
    f.container->push(lone);
    const match_t actor_1 = [](const node_t& node) { return actor_of(node) == 1; };
    const auto stopper = std::dynamic_pointer_cast<stopper_t>(f.container->wait(actor_1));
    ASSERT_NE(stopper, nullptr);
    ASSERT_EQ(stopper->watched.size(), 2u);
    EXPECT_EQ(stopper->watched[0].lock(), mine_next.lock());
    EXPECT_EQ(stopper->watched[1].lock(), other_then_mine.lock());

    for (const auto& node : {mine, mine_next, other, other_then_mine}) finish(node);
    f.drive();
    EXPECT_TRUE(stopper->finished());  // `lone` still runs
    EXPECT_FALSE(f.container->is_idle());

    const auto none = f.container->wait([](const node_t&) { return false; });
    EXPECT_NE(std::dynamic_pointer_cast<dummy_t>(none), nullptr);
}

// A join node below two chains belongs to both: a wait for the chain that
// the walk reaches second still finds the ends behind the join.
TEST(Driver, WaitWithAPredicateFindsTheEndsBehindAJoinOfTwoChains) {
    fixture f;
    auto other_ = f.make("other", 2), mine_ = f.make("mine", 1);
    f.container->push(other_);  // walked first
    f.container->push(mine_);
    auto join = std::make_shared<stopper_t>();
    other_->push(join);
    mine_->push(join);
    auto after_ = f.make("after join", 3);
    join->push(after_);
    const auto after = let_go(after_);
    const match_t actor_1 = [](const node_t& node) { return actor_of(node) == 1; };
    const auto stopper = std::dynamic_pointer_cast<stopper_t>(f.container->wait(actor_1));
    ASSERT_NE(stopper, nullptr);
    ASSERT_EQ(stopper->watched.size(), 1u);
    EXPECT_EQ(stopper->watched[0].lock(), after.lock());
}

TEST(Driver, WaitIntoExtendsOneStopperOverSeveralCalls) {
    fixture f;
    auto a_ = f.make("a", 1), b_ = f.make("b", 2);
    f.container->push(a_);
    f.container->push(b_);
    const auto a = let_go(a_), b = let_go(b_);
    std::shared_ptr<stopper_t> join;
    f.container->wait_into(join, [](const node_t& n) { return actor_of(n) == 1; });
    ASSERT_NE(join, nullptr);
    const auto first = join;
    f.container->wait_into(join, [](const node_t& n) { return actor_of(n) == 2; });
    EXPECT_EQ(join, first);
    EXPECT_EQ(join->watched.size(), 2u);
    finish(a);
    f.drive();
    EXPECT_FALSE(join->finished());
    finish(b);
    f.drive();
    EXPECT_TRUE(join->finished());
}

TEST(Driver, ANodePushedOntoTwoPredecessorsStartsOnceByTheFirstToFinish) {
    fixture f;
    auto p1 = f.make("p1");
    auto p2 = f.make("p2");
    f.container->push(p1);
    f.container->push(p2);
    auto shared = f.make("shared");
    p2->push(shared);
    p1->push(shared);
    f.log.clear();
    p2->finish();
    p1->finish();
    EXPECT_EQ(f.log, (log_t{"finish p2", "start shared", "finish p1"}));
}

TEST(Driver, OnIdleRunsAtTheNextAdvanceNotInsideTheFinish) {
    fixture f;
    int idle_calls = 0;
    f.container->on_idle = [&] { ++idle_calls; };
    auto only = f.make("only");
    f.container->push(only);
    only->finish();
    EXPECT_EQ(idle_calls, 0);
    EXPECT_TRUE(f.container->is_idle());
    f.drive();
    EXPECT_EQ(idle_calls, 1);
    f.drive();
    EXPECT_EQ(idle_calls, 1);

    f.container->push(std::shared_ptr<node_t>());  // a dummy: finishes in the next drive
    f.drive();
    EXPECT_EQ(idle_calls, 2);
}

TEST(Driver, AStopperWaitsForANodeTheCallerStillHolds) {
    fixture f;
    auto held = f.make("held");
    f.container->push(held);
    const auto joined = f.container->wait();
    held->finish();
    f.drive();
    f.drive();
    EXPECT_FALSE(joined->finished());
    held.reset();
    f.drive();
    EXPECT_TRUE(joined->finished());
}

TEST(Driver, DrivenNodesAreCalledEachStepUntilTheyFinish) {
    fixture f;
    auto ticker = std::make_shared<driven_command>(f.log, "ticker");
    int ticks = 0;
    ticker->step = [&] {
        if (++ticks == 2) ticker->finish();
    };
    f.container->push(ticker);
    ticker->push(f.make("next"));
    EXPECT_TRUE(f.container->drive_once(0.1));
    f.log.clear();
    EXPECT_TRUE(f.container->drive_once(0.1));  // `next` runs until finished by hand
    EXPECT_EQ(f.log, (log_t{"drive ticker", "finish ticker", "start next"}));
    f.drive();
    EXPECT_EQ(ticks, 2);
}

TEST(Driver, ADummyDrivesTheDrivenSuccessorsItStartsAtOnce) {
    fixture f;
    const auto dummy = f.container->push(std::shared_ptr<node_t>());
    auto driven = std::make_shared<driven_command>(f.log, "driven");
    dummy->push(driven);
    f.drive();
    // Driven in the sub-step in which it started. (The walk of the drive list
    // also reaches its new entry, so it is driven a second time there.)
    ASSERT_GE(f.log.size(), 2u);
    EXPECT_EQ(f.log[0], "start driven");
    EXPECT_EQ(f.log[1], "drive driven");
}

TEST(Driver, ContainerGoneReleasesRunningNodesAndLeavesLatePushesUnattached) {
    fixture f;
    auto running_ = f.make("running");
    f.container->push(running_);
    const auto running = let_go(running_);
    auto finished = f.make("finished");
    f.container->push(finished);
    finished->finish();
    f.container.reset();
    EXPECT_TRUE(running.expired());
    f.drive();  // the advancer entry has expired with it
    auto late = f.make("late");
    EXPECT_EQ(finished->push(late), late);
    EXPECT_FALSE(late->attached());
}

TEST(Driver, ANodeMayDropItsContainerDuringTheDrive) {
    fixture f;
    int idle_calls = 0;
    f.container->on_idle = [&] { ++idle_calls; };
    auto dropper = std::make_shared<driven_command>(f.log, "dropper");
    dropper->step = [&] {
        dropper->finish();
        f.container.reset();  // the advancer walk still holds the inner part
    };
    f.container->push(dropper);
    f.drive();
    EXPECT_EQ(f.container, nullptr);
    EXPECT_EQ(idle_calls, 0);

    fixture g;
    g.container->on_idle = [&] { g.container.reset(); };
    g.container->push(std::shared_ptr<node_t>());
    g.drive();
    EXPECT_EQ(g.container, nullptr);

    fixture h;
    auto h_dropper = std::make_shared<driven_command>(h.log, "dropper");
    h_dropper->step = [&] { h.container.reset(); };
    h.container->push(h_dropper);
    container_t* direct = h.container.get();
    EXPECT_TRUE(direct->drive_once(0.1));  // the node was still running when the container went
    EXPECT_EQ(h.container, nullptr);
}

}  // namespace
}  // namespace dunvel::driver
