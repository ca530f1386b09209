// The implementation object: its containers' place in the core's sub-step,
// the state it starts with and what its destruction drops.
#include "screen_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace dunvel;
using namespace dunvel::screen_testing;

using implement_test = screen_fixture;

TEST_F(implement_test, ContainersAndFollowStepSortAroundOrdinaryNodes) {
    const Interface::implement_t& screen = *ui->implement;
    EXPECT_EQ(screen.priority, 0x7FFFFFFD);
    EXPECT_EQ(screen.main_raw->inner().priority, static_cast<int>(0x80000002u));
    EXPECT_EQ(screen.sub_raw->inner().priority, static_cast<int>(0x80000003u));
    EXPECT_EQ(ui->main_raw, screen.main.get());
    EXPECT_EQ(ui->sub_raw, screen.sub.get());
    EXPECT_EQ(screen.facade, ui.get());
    EXPECT_EQ(screen.regard_mode, 0);
    EXPECT_EQ(screen.cockpit->weak_from_this().lock(), screen.cockpit);
    // The core advances the two containers first and the screen last.
    core->advancers().sort();
    std::vector<int> order;
    for (const auto& entry : core->advancers().entries)
        if (const auto node = entry.lock()) order.push_back(node->priority);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], static_cast<int>(0x80000002u));
    EXPECT_EQ(order[1], static_cast<int>(0x80000003u));
    EXPECT_EQ(order[2], 0x7FFFFFFD);
}

TEST_F(implement_test, MarkerMaskIsNoMaskUntilTheMarkerModeRuns) {
    auto mode = ui->marker_mode_callback(0x3000);
    EXPECT_EQ(ui->implement->marker_mask, 0u);
    ui->sub_driver()->push(mode);
    EXPECT_EQ(ui->implement->marker_mask, 0x3000u);
}

TEST_F(implement_test, MainContainerPlaceholderFinishesBeforeSubContainerOne) {
    // Pushed into the sub container first; the main container still goes first.
    ui->sub_driver()->push(ui->make_dummy())->push(note("sub"));
    ui->main_driver()->push(ui->make_dummy())->push(note("main"));
    EXPECT_TRUE(log.empty());
    step();
    EXPECT_EQ(log, (std::vector<std::string>{"main", "sub"}));
}

TEST_F(implement_test, DestroyingTheScreenDropsQueuedCommandsUnrun) {
    auto watched = std::make_shared<int>(0);
    const std::weak_ptr<int> gone = watched;
    auto held = ui->callback(std::move(watched));
    ui->main_driver()->push(ui->wait_time(1.0))->push(note("late"))->push(held);
    ui->sub_driver()->push(ui->wait_time(1.0))->push(note("late sub"));
    held.reset();
    step();
    ui.reset();
    // The core's entries of the dropped nodes expire; nothing runs.
    for (int i = 0; i < 120; ++i) step();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(core->advancers().live_count(), 0u);
}

}  // namespace
