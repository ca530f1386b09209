/*
 * Checks how a request for a figure turns, after a delay, into a figure on screen. The fixture
 * puts its own finder and maker in place of the installed ones: the finder answers from the
 * records map and the maker only notes what it was asked to make. show_figure hands out a token
 * for a holder that waits among the camp's advancers, so time passes through step(). The token has
 * to be kept for as long as the figure is wanted.
 */
#include "camp/viewers/figure_display.h"

#include "camp_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace dunvel::camp::testing {

namespace figure_display_test {

// What the maker was called with, kept for the tests to compare.
struct made_t {
    int32_t race;
    float x, y, scale;
    int32_t layer;
};

class figure_fixture : public camp_fixture {
protected:
    void SetUp() override {
        camp_fixture::SetUp();
        figure_requests().clear();
        // Both replacements capture this, so TearDown must put the previous ones back before the
        // fixture is destroyed.
        previous_finder = set_figure_finder([this](int32_t race) -> std::optional<figure_record_t> {
            const auto it = records.find(race);
            if (it == records.end()) return std::nullopt;
            return it->second;
        });
        previous_maker = set_figure_maker([this](const figure_record_t& r, system_t&, float x, float y, float scale,
                                                 int32_t layer, double) -> std::shared_ptr<void> {
            made.push_back({r.race, x, y, scale, layer});
            // Any non-null pointer will do as the figure.
            return std::make_shared<int>(r.race);
        });
        // Race 5 is a sprite record ('S') with scale 2 and offsets 10 and -20. Race 6 has another
        // kind, and race 7 is left out, so the finder has no answer for it.
        records[5] = {5, 'S', 2.0f, 10.0f, -20.0f};
        records[6] = {6, 'M', 1.0f, 0.0f, 0.0f};
        system = open_camp();
        ASSERT_NE(system, nullptr);
    }
    void TearDown() override {
        figure_requests().clear();
        (void)set_figure_finder(std::move(previous_finder));
        (void)set_figure_maker(std::move(previous_maker));
        camp_fixture::TearDown();
    }

    void step(double dt, bool running = true) {
        advance_info info;
        info.dt = dt;
        info.running = running ? 1 : 0;
        system->advancers().advance_all(info);
    }
    bool registered(const std::shared_ptr<void>& token) const {
        // The entries are weak, so expired ones are passed over. The match is by address, which
        // needs the node to begin where the holder does.
        for (const auto& entry : system->advancers().entries)
            if (auto node = entry.lock(); node && static_cast<void*>(node.get()) == token.get()) return true;
        return false;
    }

    std::map<int32_t, figure_record_t> records;
    std::vector<made_t> made;
    figure_finder_t previous_finder;
    figure_maker_t previous_maker;
    system_t* system = nullptr;
};

}  // namespace figure_display_test

using FigureDisplay = figure_display_test::figure_fixture;

TEST_F(FigureDisplay, RaceZeroGivesNoToken) {
    EXPECT_EQ(show_figure(*system, 0), nullptr);
    EXPECT_TRUE(figure_requests().empty());
}

TEST_F(FigureDisplay, TheFigureAppearsAfterTheDelayAtItsPlace) {
    // The fixture's repeat interval is 0.125 s: the delay is 0.225 s.
    auto token = show_figure(*system, 5);
    step(0.2);
    EXPECT_TRUE(made.empty());
    // 0.2 s is short of the 0.225 s delay, 0.25 s is past it. The expected place is then x = 0.8 x
    // 10 + 1184 = 1192 and y = 0.8 x -20 + 684 = 668.
    step(0.05);
    ASSERT_EQ(made.size(), 1u);
    // Scale 0.4 x 1 x 2; anchor (1184, 684) moved by the offsets at that scale.
    EXPECT_FLOAT_EQ(made[0].scale, 0.8f);
    EXPECT_FLOAT_EQ(made[0].x, 0.8f * 10.0f + 1184.0f);
    EXPECT_FLOAT_EQ(made[0].y, 0.8f * -20.0f + 684.0f);
    EXPECT_EQ(made[0].layer, 0x7FFF8011);
    // Once the figure is made the holder leaves the advancers, although the token is still held.
    EXPECT_FALSE(registered(token));
}

TEST_F(FigureDisplay, ASecondRequestSharesTheHolderAndRestartsAPendingDelay) {
    auto first = show_figure(*system, 5);
    step(0.2);
    auto second = show_figure(*system, 5);
    EXPECT_EQ(first, second);
    // 0.4 s have passed since the first request but 0.2 s since the second, so nothing is made
    // yet; the next 0.05 s complete the restarted delay.
    step(0.2);
    EXPECT_TRUE(made.empty());
    step(0.05);
    ASSERT_EQ(made.size(), 1u);
    // Shown: another request changes nothing.
    auto third = show_figure(*system, 5);
    EXPECT_EQ(third, first);
    step(1.0);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(FigureDisplay, AClearRunFlagHoldsTheDelay) {
    auto token = show_figure(*system, 5);
    step(1.0, false);
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(registered(token));
}

TEST_F(FigureDisplay, ANonSpriteRecordEndsWithoutFigure) {
    for (int32_t race : {6, 7}) {
        auto token = show_figure(*system, race);
        step(1.0);
        EXPECT_TRUE(made.empty()) << race;
        EXPECT_FALSE(registered(token)) << race;
        // The token is an untyped pointer to the holder, which is why it can be cast back.
        EXPECT_EQ(static_cast<figure_holder_t*>(token.get())->figure, nullptr);
    }
}

TEST_F(FigureDisplay, ATokenReleasedEarlyShowsNothing) {
    auto token = show_figure(*system, 5);
    step(0.1);
    token.reset();
    step(1.0);
    EXPECT_TRUE(made.empty());
    // The dead request goes when the next request walks over it.
    auto other = show_figure(*system, 6);
    // The request for race 5 expired with its token and was removed on the way, leaving the one
    // for race 6.
    EXPECT_EQ(figure_requests().size(), 1u);
}

}  // namespace dunvel::camp::testing
