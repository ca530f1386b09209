// The recording stand-in of the battle screen's figures: a factory that
// builds `recording_figure`s and notes every request, and figures that keep
// the state the screen writes, answer motions from a table the test fills,
// and note every call ("passive RUN 109 0", "play RUN 0.5", ...).
//
// Registered for the life of a `recording_figures` object.
#pragma once

#include "interface/actors/figure.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace dunvel::testing {

// Stands in for drawn figures by turning requests into text lines and plain fields that a test can
// read. The factory registers itself, builds a figure per request and keeps it in `built`; the
// screen then drives the figure through its interface. Handles given out for passives, modifiers,
// tints and clips are owned by the caller, and the figure keeps weak references, so a test sees an
// effect end when the screen drops its handle. Motions and points come from tables that must be
// filled before the screen asks for them.
class recording_figure final : public Interface::figure_i {
public:
    void recompute() override { calls.push_back("recompute"); }
    [[nodiscard]] float figure_value() const override { return base_a; }
    // NaN means something different for each value: for `a` it keeps the old one, for `b` it
    // resets to zero. After (2, 3), a call with (NaN, NaN) leaves base_a at 2 and base_b at 0.
    void set_base_values(float a, float b) override {
        base_b = std::isnan(b) ? 0.0f : b;
        if (!std::isnan(a)) base_a = a;
    }
    std::shared_ptr<void> add_passive(const string_t& name, int32_t id, bool flag) override {
        calls.push_back("passive " + name.str() + " " + std::to_string(id) + " " + (flag ? "1" : "0"));
        // The caller gets the sole owning reference; live_passives() counts the passive until that
        // is dropped.
        auto handle = std::make_shared<std::string>(name.str());
        passives.push_back(handle);
        return handle;
    }
    // The call is logged before the lookup, so a motion missing from the table still shows in
    // `calls`, while `current` and `played` stay as they were. The line is cut at 63 characters by
    // the buffer.
    bool play_motion(const string_t& name, double min_duration) override {
        char text[64];
        std::snprintf(text, sizeof text, "play %s %g", name.str().c_str(), min_duration);
        calls.push_back(text);
        const auto it = motions.find(name.str());
        if (it == motions.end()) return false;
        current = name.str();
        played = true;
        return true;
    }
    [[nodiscard]] bool has_motion() const override { return !current.empty(); }
    [[nodiscard]] bool motion_played() const override { return played; }
    [[nodiscard]] double motion_length(const string_t& name) override {
        const auto it = motions.find(name.str());
        return it == motions.end() ? 0.0 : it->second.times[0];
    }
    [[nodiscard]] std::optional<Interface::anime_t> find_anime(const string_t& name, bool) override {
        const auto it = motions.find(name.str());
        if (it == motions.end()) return std::nullopt;
        // Points into `motions`, so the entry must not be erased while the result is in use.
        // Adding other motions is fine, as map entries do not move.
        return Interface::anime_t{it->second.times[0], &it->second};
    }
    std::shared_ptr<double> push_modifier(double value) override {
        auto made = std::make_shared<double>(value);
        modifiers.push_back(made);
        return made;
    }
    // The old figure must be a recording_figure too, since the cast is unchecked. It keeps its own
    // list; the handles still alive are then watched by both figures.
    void adopt_modifiers(Interface::figure_i& old) override {
        for (const auto& m : static_cast<recording_figure&>(old).modifiers)
            if (!m.expired()) modifiers.push_back(m);
    }
    std::shared_ptr<D3DXCOLOR> push_tint(const D3DXCOLOR& tint) override {
        auto made = std::make_shared<D3DXCOLOR>(tint);
        tints.push_back(made);
        return made;
    }
    std::shared_ptr<float> clip_below_floor() override {
        calls.push_back("clip");
        auto made = std::make_shared<float>(0.0f);
        clips.push_back(made);
        return made;
    }
    // Prunes dead requests from the newest end only, so dead ones can remain under a live one. A
    // null request prunes and adds nothing.
    void push_invert(const std::shared_ptr<bool>& request) override {
        while (!inverts.empty() && inverts.back().expired()) inverts.pop_back();
        if (request) inverts.push_back(request);
    }
    // The newest live inversion request's value; false without one.
    [[nodiscard]] bool inverted() const {
        for (auto it = inverts.rbegin(); it != inverts.rend(); ++it)
            if (const auto live = it->lock()) return *live;
        return false;
    }
    // A point of `points` (the test moves it), followed through a shared cell.
    class point_t final : public Interface::figure_point_i {
    public:
        explicit point_t(std::shared_ptr<D3DXVECTOR3> at) : at_(std::move(at)) {}
        D3DXVECTOR3 position() override { return *at_; }

    private:
        std::shared_ptr<D3DXVECTOR3> at_;
    };
    [[nodiscard]] std::unique_ptr<Interface::figure_point_i> point(int32_t number) override {
        const auto it = points.find(number);
        if (it == points.end()) return nullptr;
        // The point shares the cell, so writing through `points[n]` moves it, whereas putting a
        // new pointer into the map does not.
        return std::make_unique<point_t>(it->second);
    }
    void advance_body(double step) override { calls.push_back("advance " + std::to_string(step)); }
    void resolve_locater(const D3DXVECTOR3& at) override { locater = at; }
    void set_render_hook(Interface::render_hook_t hook) override { render_hook = std::move(hook); }
    [[nodiscard]] std::shared_ptr<Interface::figure_i> clone() const override {
        // The copy starts with the call log so far and watches the same handles and point cells as
        // the original.
        return std::make_shared<recording_figure>(*this);
    }

    // The live visibility modifiers' values, oldest first.
    [[nodiscard]] std::vector<double> visibility() const {
        std::vector<double> values;
        for (const auto& m : modifiers)
            if (const auto live = m.lock()) values.push_back(*live);
        return values;
    }
    [[nodiscard]] size_t live_passives() const {
        size_t n = 0;
        for (const auto& p : passives) n += p.expired() ? 0 : 1;
        return n;
    }

    std::vector<std::string> calls;
    std::map<std::string, Interface::motion_timing_t> motions;  // times[0]: the length
    std::vector<std::weak_ptr<double>> modifiers;
    std::vector<std::weak_ptr<D3DXCOLOR>> tints;
    std::vector<std::weak_ptr<float>> clips;
    std::vector<std::weak_ptr<bool>> inverts;
    std::map<int32_t, std::shared_ptr<D3DXVECTOR3>> points;
    std::vector<std::weak_ptr<void>> passives;
    std::string current;
    bool played = false;
    float base_a = 0.0f, base_b = 0.0f;
    D3DXVECTOR3 locater{0.0f, 0.0f, 0.0f};
    Interface::render_hook_t render_hook;
};

class recording_figures final : public Interface::figure_factory_i {
public:
    // The previous factory is put back on destruction, so nested objects must be destroyed in the
    // reverse order of their making.
    recording_figures() : previous_(Interface::set_figure_factory(this)) {}
    ~recording_figures() override { (void)Interface::set_figure_factory(previous_); }
    recording_figures(const recording_figures&) = delete;
    recording_figures& operator=(const recording_figures&) = delete;

    std::shared_ptr<Interface::figure_i> make(core::core_t*, const Interface::figure_request_t& request) override {
        // Noted before the `fail` check, so a refused request is listed as well.
        requests.push_back(std::string(1, request.kind) + " " + request.path + " " + number(request.scale) +
                           (request.quick_turn ? " quick" : "") + (request.not_live ? " not-live" : ""));
        if (fail) return nullptr;
        auto made = std::make_shared<recording_figure>();
        made->kind = request.kind;
        // Copied at this moment: motions added to the factory later do not reach figures already
        // built.
        made->motions = motions;
        made->yaw = initial_yaw;
        made->scale[0] = made->scale[1] = request.scale;
        built.push_back(made);
        return made;
    }
    std::shared_ptr<Interface::figure_i> make_effect(core::core_t*,
                                                     const Interface::effect_figure_request_t& request) override {
        requests.push_back("E " + std::to_string(request.number) + " " + number(request.scale) + " " +
                           number(request.value) + " " + number(request.value2) +
                           (request.own_layer ? " own-layer" : "") + (request.not_live ? " not-live" : ""));
        if (fail) return nullptr;
        // Effect figures get neither the factory's motions nor its initial yaw, so play_motion()
        // answers false until a test fills the figure's own table.
        auto made = std::make_shared<recording_figure>();
        made->kind = 'E';
        made->scale[0] = made->scale[1] = request.scale;
        built.push_back(made);
        return made;
    }

    // The last figure built.
    [[nodiscard]] recording_figure* last() const { return built.empty() ? nullptr : built.back().get(); }

    std::vector<std::string> requests;
    // Owning references, so a figure can still be examined after the screen has let go of it.
    std::vector<std::shared_ptr<recording_figure>> built;
    // Motions every new figure has.
    std::map<std::string, Interface::motion_timing_t> motions;
    float initial_yaw = 0.0f;
    bool fail = false;

private:
    static std::string number(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    Interface::figure_factory_i* previous_;
};

}  // namespace dunvel::testing
