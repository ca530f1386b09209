// One actor through the facade's operations, traced sub-step by sub-step on
// the recording figure: added, a run of two cells, a step out and back, a
// fade held by a counter, and its death.
#include "actor_fixture.h"

#include "interface/actors/fader.h"
#include "support/golden_trace.h"

#include <cstdio>
#include <string>

namespace facade_trace_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using namespace dunvel::Interface;

struct facade_trace : actor_fixture {
    facade_trace() { load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"); }
};

std::string line(int n, const actor_t* actor, const dunvel::testing::recording_figure* figure) {
    double shown = 0.0;  // no negative zero in the text
    if (figure) {
        double product = 1.0;
        for (const double v : figure->visibility()) product *= v;
        shown += product;
    }
    char text[160];
    if (!actor) {
        std::snprintf(text, sizeof text, "%3d erased  shown %5.3f\n", n, shown);
    } else {
        std::snprintf(text, sizeof text, "%3d %8.3f %7.3f %8.3f  cell %d,%d  facing %6.3f  shown %5.3f\n", n,
                      actor->logical.x, actor->logical.y, actor->logical.z, actor->marker.cell.x,
                      actor->marker.cell.y, actor->facing, shown);
    }
    return text;
}

TEST_F(facade_trace, AddRunTwoCellsStepFadeDead) {
    auto init = std::make_shared<const battle::unit_actor_init_t>(*actor_fixture::init(7, 1, 2, 3, 2));
    auto counter = std::make_shared<int>(0);
    auto dead = ui->dead(7, false);
    ui->main_driver()
        ->push(ui->add_actor(init))
        ->push(ui->run(7, {4, 3}, 0.1))
        ->push(ui->step(7, {4, 3}, 2, std::nullopt, {1.0f, 0.5f}, {0.1, 0.1}, 1.0f, nullptr, std::nullopt))
        ->push(ui->fade(7, counter, fade_time::in(0.2), fade_time::by_default(), 0, 0.25))
        ->push(ui->wait_time(0.2))
        ->push(dead);
    std::string trace;
    int n = 0;
    std::shared_ptr<dunvel::testing::recording_figure> figure;
    while (!dead->finished() && n < 200) {
        step(1.0 / 30.0);
        ++n;
        if (!figure && !figures.built.empty()) figure = figures.built.back();
        trace += line(n, ui->implement->find_actor(7).get(), figure.get());
    }
    EXPECT_TRUE(dead->finished());
    testing_support::expect_golden_trace(trace, "facade_trace.txt");
}

}  // namespace facade_trace_test
