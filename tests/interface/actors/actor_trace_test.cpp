// One actor through a chain of commands, traced sub-step by sub-step on the
// recording figure: added, a step out and back, a toss, a warp step (it
// appears growing on its new cell, steps out and back there, and warps back
// home when the step lets the warp go), a fade and its death.
#include "actor_fixture.h"

#include "interface/actors/arcs.h"
#include "interface/actors/fader.h"
#include "interface/actors/warp.h"
#include "support/golden_trace.h"

#include <cstdio>
#include <limits>
#include <string>

namespace actor_trace_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using namespace dunvel::Interface;

struct trace_fixture : actor_fixture {
    trace_fixture() { load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"); }
};

std::string line(int n, const actor_t* actor, const dunvel::testing::recording_figure& figure) {
    double visible = 0.0;  // no negative zero in the text
    double product = 1.0;
    for (const double v : figure.visibility()) product *= v;
    visible += product;
    char text[160];
    if (!actor) {
        std::snprintf(text, sizeof text, "%3d erased  shown %5.3f\n", n, visible);
    } else {
        std::snprintf(text, sizeof text, "%3d %8.3f %7.3f %8.3f  facing %6.3f  scale %5.3f  shown %5.3f\n", n,
                      actor->logical.x, actor->logical.y, actor->logical.z, actor->facing, figure.scale[0], visible);
    }
    return text;
}

TEST_F(trace_fixture, AddStepTossWarpFadeDead) {
    constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
    std::shared_ptr<actor_t> actor = add(7, 1, 2, 3);
    std::shared_ptr<dunvel::testing::recording_figure> figure = figures.built.back();
    implement_t* impl = ui->implement.get();

    auto warp = std::make_shared<warp_t>();
    warp->actor_id = 7;
    auto path = std::make_shared<warp_path_t>();
    path->origin = {2, 3};
    path->origin_direction = 4;
    path->destination = {4, 5};
    path->destination_direction = 6;
    warp->source = path;
    auto hide = std::make_shared<int>(0);

    auto dead = ui->dead(7, false);
    ui->main_driver()
        ->push(make_plain_step_command(impl, 7, {2, 3}, 2, {1.0f, nan_f}, {0.1, 0.1}, 1.0f, std::nullopt, 0.15))
        ->push(make_toss_command(impl, 7, 2.0f, 0.2, 1.0))
        ->push(make_warp_step_command(impl, 7, {4, 5}, 6, {0.5f, nan_f}, {0.1, 0.1}, 0.5f, warp, std::nullopt,
                                      0.2))
        ->push(ui->callback_with([&] {
            push_fade(*actor, hide, fade_time::in(0.2), fade_time::by_default(), 0, 0.0);
        }))
        ->push(ui->wait_time(0.2))
        ->push(dead);
    std::string trace = "add 7 on (2, 3)\n" + line(0, actor.get(), *figure);
    int n = 0;
    while (!dead->finished() && n < 200) {
        step(1.0 / 30.0);
        ++n;
        trace += line(n, ui->implement->find_actor(7).get(), *figure);
    }
    EXPECT_TRUE(dead->finished());
    testing_support::expect_golden_trace(trace, "actor_trace.txt");
}

}  // namespace actor_trace_test
