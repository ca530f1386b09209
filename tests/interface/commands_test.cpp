// Command nodes on the battle core: chains, moment and actor callbacks,
// sustained registration and the releasing callbacks.
#include "battle/system/system_services.h"
#include "screen_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::actor_t;

using commands_test = screen_fixture;

// Pushes command nodes onto the core's main and sub drivers and checks when they start, finish and
// let go of what they hold. A push returns the pushed node, so a chain of pushes makes each node
// wait for the one before it. Nodes made by note() write their text to a shared log, which shows
// the order they ran in, while step() moves time on for the waits.
TEST_F(commands_test, SuccessorsOfARunningNodeStartInPushOrderWhenItFinishes) {
    auto a = ui->main_driver()->push(ui->wait_time(0.04));
    // Both notes hang on the same wait, so neither waits for the other; only the push order
    // decides which comes first.
    a->push(note("b"));
    a->push(note("c"));
    step();
    step();
    EXPECT_TRUE(log.empty());
    step();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));
    // A push onto the finished node starts at once, in its container.
    a->push(note("late"));
    EXPECT_EQ(log.back(), "late");
    EXPECT_TRUE(ui->main_raw->is_idle());
}

TEST_F(commands_test, EmptyPushesCollapseWithinOneSubStep) {
    // A null push still returns a node to push onto. The four empty links take no time of their
    // own, so a single step reaches the note.
    auto end = ui->main_driver()->push(nullptr)->push(nullptr)->push(ui->make_dummy())->push(nullptr);
    end->push(note("after"));
    step();
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
    EXPECT_TRUE(ui->main_raw->is_idle());
}

TEST_F(commands_test, ActorCallbackRunsOnTheActorItFindsWhenItStarts) {
    std::vector<uint32_t> seen;
    auto on_actor = [&](actor_t& actor) { seen.push_back(actor.unit); };
    // Both nodes are made before actor 7 exists. Only the time of their start differs, and that
    // decides whether they find it.
    auto early = ui->actor_callback(7, on_actor);
    auto later = ui->actor_callback(7, on_actor);
    // No actor: it finishes at once and its successors start.
    ui->main_driver()->push(early)->push(note("after missing"));
    // No step() has run: an idle driver starts a pushed node at once.
    EXPECT_TRUE(early->finished());
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"after missing"}));
    // The actor is looked up at start, not when the node was made.
    static const uint8_t record[96] = {};
    battle::unit_actor_init_t init;
    init.unit_id = 7;
    Interface::actor_context_t context;
    context.record = Interface::actorinf_t(record);
    ui->implement->actors[7] = Interface::make_actor(init, context);
    ui->main_driver()->push(later);
    EXPECT_EQ(seen, (std::vector<uint32_t>{7}));
    EXPECT_EQ(later->wait_keys().keys.size(), 1u);
}

TEST_F(commands_test, SustainedCommandsLeaveTheCoreListsWhenTheyFinish) {
    // The core may already have advancers of its own, so the test compares with this count and not
    // with zero.
    const size_t before = core->advancers().live_count();
    auto wait = ui->wait_time(0.02);
    ui->main_driver()->push(wait);
    EXPECT_EQ(core->advancers().live_count(), before + 1);
    step();
    step();
    EXPECT_TRUE(wait->finished());
    EXPECT_EQ(core->advancers().live_count(), before);
}

TEST_F(commands_test, ReleasingCallbacksLetGoWhenTheyRunAndEmptyOnesDoNothing) {
    auto one = std::make_shared<int>(1), two = std::make_shared<int>(2), three = std::make_shared<int>(3);
    // Weak pointers watch the values without owning them. Once the strong ones are moved into the
    // nodes, the nodes are the only owners.
    const std::weak_ptr<int> w1 = one, w2 = two, w3 = three;
    auto first = ui->callback(std::move(one));
    auto second = ui->release_at(std::move(two));
    auto list = ui->callback_list({std::move(three)});
    auto empty = ui->callback_with({});
    EXPECT_FALSE(w1.expired() || w2.expired() || w3.expired());
    ui->main_driver()->push(first)->push(second)->push(list)->push(empty)->push(note("end"));
    // The nodes are still held by the locals above, so the values went when the callbacks ran and
    // not when the nodes were destroyed.
    EXPECT_TRUE(w1.expired() && w2.expired() && w3.expired());
    EXPECT_EQ(log, (std::vector<std::string>{"end"}));
    EXPECT_EQ(Interface::shared_from_this(*first), first);
}

TEST_F(commands_test, CounterReleaseGoesOnOnlyAfterTheFirstTargetReachedTheRelease) {
    auto first = ui->main_driver()->push(ui->wait_time(0.1));
    auto second = ui->sub_driver()->push(ui->make_dummy());
    // The dummy on the sub driver has nothing to wait for, so the 0.1 wait on the main driver is
    // what holds the note back.
    ui->counter_release(*first, *second)->push(note("both"));
    for (int i = 0; i < 5; ++i) step();
    EXPECT_TRUE(log.empty());
    // The wait is still running after five steps and is over within eight.
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(log, (std::vector<std::string>{"both"}));
}

}  // namespace
