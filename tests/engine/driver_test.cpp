/*
 * Tests a graph of command nodes in which a node starts when a predecessor finishes, and a
 * container drives the running ones from an advancer. Waiting on a container yields a stopper that
 * watches the ends of the current chains through weak references and finishes, during a drive,
 * once they are all gone. Tests therefore have to give up their own references before a wait can
 * end. Most cases compare a log of start, drive and finish entries, and the last replays random
 * scripts in two worlds to check that waits answered from the index agree with a full walk.
 */
#include "engine/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace dunvel::driver {
namespace {

using log_t = std::vector<std::string>;

// Finishes only when a test calls finish(), which leaves the moment of each hand-over to the test.
class command : public node_t {
public:
    command(log_t& log, std::string name, int actor = 0) : log(log), name(std::move(name)), actor(actor) {}
    // A reference, so the log must outlive the node; `fixture` and `world` declare theirs first,
    // which makes it the last member destroyed.
    log_t& log;
    std::string name;
    // Read only through actor_of, by the predicates that select chains.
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
        // Called after the log entry, so a step that finishes its own node logs "drive" before
        // "finish".
        if (step) step();
    }
    std::function<void()> step;
};

// Member order matters: the container is built from `advancers`, and members are destroyed in
// reverse, so it goes first and the log last.
struct fixture {
    log_t log;
    advancer::container_t advancers;
    // The advancer does not keep the container alive: resetting this pointer ends it, and later
    // advances skip the expired entry.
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
    // -1 matches none of the actors used in the tests, so predicates pass over nodes the driver
    // made itself.
    return c ? c->actor : -1;
}

// Gives up the test's reference, keeping a way to reach the node while it lives.
std::weak_ptr<command> let_go(std::shared_ptr<command>& node) {
    // Taken by reference, so the caller's own variable is emptied. From then on the graph alone
    // decides how long the node lives.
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
        // Push hands back the pushed node, which is what allows the chained form push(a)->push(b)
        // used further down.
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
    // Only the successor of n2 starts; n1 and n3 go on running and hold back s1 and s3.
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

    // A null node is replaced by a dummy, so callers can chain onto the result without a check.
    const auto dummy = f.container->push(std::shared_ptr<node_t>());
    ASSERT_NE(dummy, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<dummy_t>(dummy), nullptr);
    EXPECT_TRUE(dummy->attached());
    EXPECT_NE(std::dynamic_pointer_cast<dummy_t>(late->push(nullptr)), nullptr);
}

TEST(Driver, WaitOnAnEmptyContainerIsADummyThatFinishesAtTheNextDrive) {
    fixture f;
    // With no chain to watch there is nothing to join, but the result still waits for a drive, so
    // pushing `next` does not start it on the spot.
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
    // The stopper waits for nodes to be gone, not merely finished, so references kept here would
    // block it for good.
    const auto a1 = let_go(a1_), a2 = let_go(a2_), b1 = let_go(b1_);
    // Joins the ends of the chains, a2 and b1, not their first nodes.
    const auto joined = f.container->wait();
    const auto stopper = std::dynamic_pointer_cast<stopper_t>(joined);
    ASSERT_NE(stopper, nullptr);
    joined->push(f.make("after"));

    finish(b1);  // the shorter chain ends: the stopper starts but keeps waiting
    EXPECT_TRUE(stopper->attached());
    f.drive();
    EXPECT_FALSE(stopper->finished());

    // Starts a2, which is still alive, so the stopper has to go on waiting.
    finish(a1);
    f.drive();
    EXPECT_FALSE(stopper->finished());
    f.log.clear();
    finish(a2);
    // The finish releases a2 but does not run the stopper; that notices at the next drive, which
    // then also starts "after".
    EXPECT_EQ(f.log, (log_t{"finish a2"}));
    f.drive();
    EXPECT_TRUE(stopper->finished());
    EXPECT_EQ(f.log, (log_t{"finish a2", "start after"}));
}

TEST(Driver, WaitWithAPredicateJoinsOnlyTheSelectedChains) {
    fixture f;
    // A match selects everything that follows it in its chain, so "mine next" is waited for
    // although its actor is 2.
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
    // The chain ends are watched, not the matching nodes: `mine` itself is absent here.
    EXPECT_EQ(stopper->watched[0].lock(), mine_next.lock());
    EXPECT_EQ(stopper->watched[1].lock(), other_then_mine.lock());

    // Front to back within each chain, because finishing a node starts the one behind it.
    for (const auto& node : {mine, mine_next, other, other_then_mine}) finish(node);
    f.drive();
    EXPECT_TRUE(stopper->finished());  // `lone` still runs
    EXPECT_FALSE(f.container->is_idle());

    // A predicate that selects nothing gives a dummy even while `lone` is still running.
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
    // Only the chain walked second matches. If the walk skipped the join as already visited from
    // `other`, it would miss "after join", which is the end to watch.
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
    // The empty pointer makes the first call create a stopper; the second finds it set and adds
    // its ends to the same object.
    f.container->wait_into(join, [](const node_t& n) { return actor_of(n) == 1; });
    ASSERT_NE(join, nullptr);
    const auto first = join;
    f.container->wait_into(join, [](const node_t& n) { return actor_of(n) == 2; });
    EXPECT_EQ(join, first);
    EXPECT_EQ(join->watched.size(), 2u);
    finish(a);
    f.drive();
    // Only `a` is gone; the end added by the second call must hold the stopper as well.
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
    // p2 finishes first and starts the shared node. The later finish of p1 finds it already
    // started and adds no second entry.
    EXPECT_EQ(f.log, (log_t{"finish p2", "start shared", "finish p1"}));
}

TEST(Driver, OnIdleRunsAtTheNextAdvanceNotInsideTheFinish) {
    fixture f;
    int idle_calls = 0;
    f.container->on_idle = [&] { ++idle_calls; };
    auto only = f.make("only");
    f.container->push(only);
    only->finish();
    // The container is idle already, but the callback is put off to the advance, so it cannot run
    // inside the caller's finish().
    EXPECT_EQ(idle_calls, 0);
    EXPECT_TRUE(f.container->is_idle());
    f.drive();
    EXPECT_EQ(idle_calls, 1);
    f.drive();
    // Staying idle does not call again. The container has to become busy in between, as the dummy
    // pushed below makes it.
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
    // `held` has finished, but the reference in the test keeps the object alive, and with it the
    // stopper's weak reference.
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
    // Captures by reference, so the node does not own itself through its own step.
    ticker->step = [&] {
        if (++ticks == 2) ticker->finish();
    };
    f.container->push(ticker);
    ticker->push(f.make("next"));
    // Called directly, bypassing the advancer. The first tick leaves the ticker running, hence
    // true.
    EXPECT_TRUE(f.container->drive_once(0.1));
    f.log.clear();
    EXPECT_TRUE(f.container->drive_once(0.1));  // `next` runs until finished by hand
    EXPECT_EQ(f.log, (log_t{"drive ticker", "finish ticker", "start next"}));
    f.drive();
    // The third drive no longer reaches the ticker, which finished on its second tick.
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
    // Only the first two entries are fixed; the second drive in the same sub-step is left open.
    EXPECT_EQ(f.log[0], "start driven");
    EXPECT_EQ(f.log[1], "drive driven");
}

TEST(Driver, ContainerGoneReleasesRunningNodesAndLeavesLatePushesUnattached) {
    fixture f;
    auto running_ = f.make("running");
    f.container->push(running_);
    // Leaves the container as the last owner of the running node, so the reset below must free it.
    const auto running = let_go(running_);
    auto finished = f.make("finished");
    f.container->push(finished);
    finished->finish();
    f.container.reset();
    EXPECT_TRUE(running.expired());
    f.drive();  // the advancer entry has expired with it
    auto late = f.make("late");
    // `finished` outlives its container. A push onto it still returns the node but cannot start
    // it, as nothing is left to run it.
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
        // Happens while the container is being driven from advance_all, so the rest of the drive
        // must not rely on `f.container`.
        f.container.reset();  // the advancer walk still holds the inner part
    };
    f.container->push(dropper);
    f.drive();
    EXPECT_EQ(f.container, nullptr);
    // The finish left nothing running, but with the container gone its idle callback must stay
    // silent.
    EXPECT_EQ(idle_calls, 0);

    fixture g;
    // Here the container goes away inside its own idle callback.
    g.container->on_idle = [&] { g.container.reset(); };
    g.container->push(std::shared_ptr<node_t>());
    g.drive();
    EXPECT_EQ(g.container, nullptr);

    fixture h;
    auto h_dropper = std::make_shared<driven_command>(h.log, "dropper");
    h_dropper->step = [&] { h.container.reset(); };
    h.container->push(h_dropper);
    // A raw pointer, because the step empties `h.container` in the middle of the call and no
    // advancer walk holds the inner part this time. It dangles once drive_once returns and is not
    // used again.
    container_t* direct = h.container.get();
    EXPECT_TRUE(direct->drive_once(0.1));  // the node was still running when the container went
    EXPECT_EQ(h.container, nullptr);
}


// A command with wait keys: one key, or every key (`any`), or none (key 0).
class keyed_command : public command {
public:
    keyed_command(log_t& log, std::string name, uint32_t key, bool any)
        : command(log, std::move(name)), key(key), any(any) {}
    // `any` takes precedence over the key. In the last case the result is built from the address
    // of the member `key`, so it relies on the node staying alive.
    [[nodiscard]] wait_keys_t wait_keys() const override {
        if (any) return {{}, true};
        if (key == 0) return {};
        return {{&key, 1}, false};
    }
    uint32_t key;
    bool any;
};

// One of two worlds that replay the same random script: keyed waits answered
// from the container index, or the same selection as a plain predicate
// (which walks every chain). Their results and logs must agree.
struct world {
    explicit world(bool indexed) : indexed(indexed) {}
    bool indexed;
    log_t log;
    advancer::container_t advancers;
    std::vector<std::shared_ptr<container_t>> containers{make_container(advancers, 0), make_container(advancers, 1)};
    // The index is the label. Entries stay after their node dies, so labels keep their meaning and
    // stay equal in both worlds.
    std::vector<std::weak_ptr<node_t>> nodes;  // by label
    // Keeps some nodes alive past their finish, which delays the stoppers that watch them until
    // the script drops the reference.
    std::vector<std::shared_ptr<node_t>> held;  // references the script keeps

    // Null for a label whose node has died, so script steps check the result before using it.
    std::shared_ptr<node_t> node(size_t label) { return label < nodes.size() ? nodes[label].lock() : nullptr; }
    size_t label_of(const node_t* node) const {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].lock().get() == node) return i;
        return SIZE_MAX;
    }
    // True when `to` hangs below `from` (or is it): an edge from `to` to
    // `from` would close a loop that keeps its nodes alive for good.
    static bool reaches(const node_t& from, const node_t& to) {
        // An explicit stack in place of recursion. `seen` keeps a node with two predecessors from
        // being expanded twice.
        std::vector<const node_t*> pending{&from};
        std::unordered_set<const node_t*> seen;
        while (!pending.empty()) {
            const node_t* n = pending.back();
            pending.pop_back();
            if (n == &to) return true;
            if (!seen.insert(n).second) continue;
            for (const auto& s : n->successors())
                if (s) pending.push_back(s.get());
        }
        return false;
    }
    std::shared_ptr<node_t> make(uint32_t key, bool any) {
        // Named after its label, which makes log entries comparable between the worlds.
        auto made = std::make_shared<keyed_command>(log, "n" + std::to_string(nodes.size()), key, any);
        nodes.push_back(made);
        return made;
    }
    // A wait; returns the labels of the ends it joined (sorted), or {-1} for a dummy.
    std::vector<size_t> wait(size_t in, const std::vector<uint32_t>* keys) {
        std::shared_ptr<node_t> joined;
        if (!keys)
            joined = indexed ? containers[in]->wait() : containers[in]->wait([](const node_t&) { return true; });
        else if (indexed)
            joined = containers[in]->wait(key_match_t{*keys});
        else
            joined = containers[in]->wait([m = key_match_t{*keys}](const node_t& n) { return m(n); });
        // The joined node takes a label too, so later steps can push onto it or finish it like any
        // other, and the labels of both worlds stay in step.
        nodes.push_back(joined);
        held.push_back(joined);
        std::vector<size_t> labels;
        if (const auto stopper = std::dynamic_pointer_cast<stopper_t>(joined)) {
            for (const auto& w : stopper->watched) labels.push_back(label_of(w.lock().get()));
        } else {
            labels.push_back(SIZE_MAX);
        }
        // The index and the walk may find the same ends in a different order; only the set has to
        // agree.
        std::sort(labels.begin(), labels.end());
        return labels;
    }
};

TEST(Driver, KeyedWaitsFromTheIndexJoinWhatAWalkWouldOnRandomScripts) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        world walked(false), indexed(true);
        std::mt19937 rng(seed);
        // Gives 0 to n - 1. The draws are made outside the loops over the two worlds, so both
        // replay the same decisions.
        const auto draw = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        for (int step = 0; step < 250; ++step) {
            // Out of 100: 30 pushes, 6 second predecessors, 19 waits, 20 finishes, 10 advances, 10
            // dropped references, and 5 steps that do nothing.
            const uint32_t op = draw(100);
            const size_t in = draw(2);
            const size_t count = walked.nodes.size();
            // With no nodes yet, the test on `count` avoids a modulo by zero.
            const size_t pick = count ? rng() % count : 0;
            const size_t pick2 = count ? rng() % count : 0;
            if (op < 30) {  // a new node pushed onto a container or a node
                // 0 to 4, where 0 means no key; the waits ask for 1 to 4 only.
                const uint32_t key = draw(5);
                const bool any = draw(12) == 0;
                const bool onto_node = count && draw(3) != 0;
                const bool keep = draw(4) == 0;
                for (world* w : {&walked, &indexed}) {
                    auto made = w->make(key, any);
                    // Without this, a node whose chosen predecessor has already died is freed at
                    // the end of the loop body, in both worlds alike.
                    if (keep) w->held.push_back(made);
                    if (!onto_node) {
                        w->containers[in]->push(made);
                    } else if (const auto above = w->node(pick)) {
                        above->push(made);
                    }
                }
            } else if (op < 36) {  // an existing node pushed onto a second predecessor
                for (world* w : {&walked, &indexed}) {
                    const auto above = w->node(pick), below = w->node(pick2);
                    // Also refuses to push a node onto itself, since reaches() is true for equal
                    // nodes.
                    if (above && below && !world::reaches(*below, *above)) above->push(below);
                }
            } else if (op < 55) {  // a wait by keys or for everything
                std::vector<uint32_t> keys{1 + draw(4)};
                if (draw(3) == 0) keys.push_back(1 + draw(4));
                std::sort(keys.begin(), keys.end());
                // std::unique removes only neighbours, hence the sort before it: {3, 3} becomes
                // {3}.
                keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
                const bool all = draw(4) == 0;
                const auto a = walked.wait(in, all ? nullptr : &keys);
                const auto b = indexed.wait(in, all ? nullptr : &keys);
                // ASSERT leaves the whole test, because after a first difference the two worlds no
                // longer run the same script.
                ASSERT_EQ(a, b) << "step " << step;
            } else if (op < 75) {  // a node finishes
                for (world* w : {&walked, &indexed})
                    if (const auto n = w->node(pick)) n->finish();
            } else if (op < 85) {
                advance_info info;
                info.dt = info.game_dt = 1.0 / 60;
                info.running = info.enabled = 1;
                for (world* w : {&walked, &indexed}) w->advancers.advance_all(info);
            } else if (op < 95) {
                // Both lists grow and shrink together, so the same index drops the same reference
                // in each world.
                for (world* w : {&walked, &indexed})
                    if (!w->held.empty()) w->held.erase(w->held.begin() + static_cast<long>(pick % w->held.size()));
            }
        }
        // Equal waits are not enough: the nodes must also have started and finished in the same
        // order.
        EXPECT_EQ(walked.log, indexed.log);
    }
}

}  // namespace
}  // namespace dunvel::driver
