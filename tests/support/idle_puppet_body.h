// A figure's body that has every motion, each one second long, and does
// nothing when it plays, steps, updates or draws: the engine's own work
// around a figure without a body's. Update stays open for a caller that
// needs to touch what it is handed.
//
// Inline on purpose: the support library comes before the module libraries
// on a link line.
#pragma once

#include "puppet/implement.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::testing_support {

class idle_puppet_body : public puppet::holder_t {
public:
    void collect_drawables(std::vector<std::shared_ptr<const void>>&) override {}
    double directional_length(const string_t&) override { return 1.0; }
    double motion_length(const string_t&) override { return 1.0; }
    bool play(const string_t&, bool) override { return true; }
    bool play_at(const string_t&, double) override { return true; }
    bool play_repeat(const string_t&, double, int) override { return true; }
    void stop() override {}
    void advance(double) override {}
    void update(const render::prepare_info_t*, const float*, const float*, uint32_t, uint32_t, float,
                D3DCOLOR) override {}
    void draw(const render::pass_info_t&, int, const puppet::render_param_t&) override {}
};

}  // namespace dunvel::testing_support
