// What the figure engine's tests share: a body that notes what the figure
// asks of it, and a table made from a JSON-like text through the tagged
// document writer.
#pragma once

#include "klib/kdl_text.h"
#include "puppet/figure_table.h"
#include "puppet/implement.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace puppet_test {

using namespace dunvel;
using namespace dunvel::puppet;

// A body with named motions of given lengths: starts answer true for the
// motions it has, and every call is noted in `log` ("play NAME", "at NAME T",
// "repeat NAME T C", "stop").
class noting_body final : public holder_t {
public:
    explicit noting_body(std::map<std::string, double> motions = {}) : motions(std::move(motions)) {}

    void collect_drawables(std::vector<std::shared_ptr<const void>>&) override {}
    std::unique_ptr<holder_t> clone() const override {
        if (!clonable) return nullptr;
        auto copy = std::make_unique<noting_body>(motions);
        copy->three_d = three_d;
        return copy;
    }
    std::unique_ptr<locater_t> locater(const std::shared_ptr<implement_t>&, const string_t& name) override {
        asked.push_back(name.str());
        return std::make_unique<model_locater_t>(std::weak_ptr<implement_t>(), nullptr);
    }
    double directional_length(const string_t& m) override { return length(m); }
    double motion_length(const string_t& m) override { return length(m); }
    bool play(const string_t& m, bool random) override {
        log.push_back("play " + m.str() + (random ? " random" : ""));
        return has(m);
    }
    bool play_at(const string_t& m, double t) override {
        log.push_back("at " + m.str() + " " + number(t));
        return has(m);
    }
    bool play_repeat(const string_t& m, double t, int count) override {
        log.push_back("repeat " + m.str() + " " + number(t) + " " + std::to_string(count));
        return has(m);
    }
    void stop() override { log.push_back("stop"); }
    bool is_3d() const override { return three_d; }
    void advance(double dt) override { steps.push_back(dt); }
    void update(const render::prepare_info_t*, const float position[3], const float scale[2], uint32_t, uint32_t,
                float, D3DCOLOR colour) override {
        colours.push_back(colour);
        positions.push_back(D3DXVECTOR3(position[0], position[1], position[2]));
        scales.push_back({scale[0], scale[1]});
    }
    void draw(const render::pass_info_t&, int alpha, const render_param_t&) override { drawn.push_back(alpha); }
    void notify(implement_t* figure, render_callback_t callback, void* context) override {
        notified_figure = figure;
        notified_callback = callback;
        notified_context = context;
    }

    bool has(const string_t& m) const { return motions.count(m.str()) != 0; }
    double length(const string_t& m) const {
        const auto it = motions.find(m.str());
        return it == motions.end() ? 0.0 : it->second;
    }
    static std::string number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    // The log since the last call, emptied.
    std::vector<std::string> take() { return std::exchange(log, {}); }

    std::map<std::string, double> motions;
    std::vector<std::string> log;
    std::vector<std::string> asked;
    std::vector<double> steps;
    std::vector<D3DCOLOR> colours;
    std::vector<D3DXVECTOR3> positions;
    std::vector<std::array<float, 2>> scales;
    std::vector<int> drawn;
    bool three_d = false;
    bool clonable = true;
    implement_t* notified_figure = nullptr;
    render_callback_t notified_callback = nullptr;
    void* notified_context = nullptr;
};

// A table read from JSON-like text, made the live table.
inline std::shared_ptr<implement_t::shared_t> table_from(std::string_view text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(kdl::text_to_document(text, bytes, error)) << error;
    auto table = implement_t::shared_t::read(bytes);
    implement_t::shared_t::remember(table);
    return table;
}

// A unit figure of kind 'S' over a noting body, under the live table.
inline std::shared_ptr<implement_t> figure_over(noting_body*& body, const char* name,
                                                std::map<std::string, double> motions,
                                                figure_scene_t* scene = nullptr, char kind = 'S') {
    auto made = std::make_unique<noting_body>(std::move(motions));
    body = made.get();
    return std::make_shared<implement_t>(nullptr, nullptr, scene, kind, string_t(name), 1.0f, std::move(made));
}

}  // namespace puppet_test
