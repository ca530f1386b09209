// The nodes the cockpit creates and steers: its drawers (hud_panels.h,
// hud_gauges.h) and the full-screen overlays (scope, HUD fade, darkness,
// miasma, rain, alert, silence). The overlays hold the values the cockpit
// hands them, live in the core's keep-alive list and remove themselves once
// they are done (a scope without targets, a darkness no longer shown, a rain
// switched off). They draw no widgets of their own.
//
// Main thread only.
#pragma once

#include "interface/drawers.h"
#include "interface/hud_gauges.h"
#include "interface/hud_panels.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::Interface {

// --------------------------------------------------------------- overlays

// An overlay of the core: advanced every sub-step and kept by the core's
// keep-alive list until it removes itself.
class overlay_t : public advancer::node_t, public suicider::node_t {
public:
    overlay_t() : advancer::node_t(0) {}
    [[nodiscard]] bool owned() const noexcept { return owner() != nullptr; }
};

// Made by the pre-shared factory and registered in the core.
template <class T, class... A> std::shared_ptr<T> make_overlay(core::core_t* core, A&&... args) {
    auto made = pre_shared::make<T>(std::forward<A>(args)...);
    if (core) {
        suicider::adopt(core->keep_alive(), made);
        core->advancers().push(made);
    }
    return made;
}

// The veil over the targets of one kind; it ends when its targets are gone.
class scope_t final : public overlay_t {
public:
    scope_t(int32_t kind, bool immediate) : kind(kind), immediate(immediate) {}
    void advance(const advance_info& info) override;

    int32_t kind;
    bool immediate;
    std::vector<std::weak_ptr<const void>> targets;
};

// The HUD fade: its opacity is what the HUD's parts are drawn with.
class loss_t final : public overlay_t {
public:
    void advance(const advance_info&) override {}
    void show(bool immediate);
    void hide(bool immediate);

    double opacity = 1.0;
    bool hidden = false;
};

// The darkening of the scene at a level; it ends once no longer shown.
class dark_t final : public overlay_t {
public:
    explicit dark_t(float level) : level(level) {}
    void advance(const advance_info& info) override;

    float level;
    bool shown = true;
    bool enabled = true;
    int32_t light_slot = -1;
    uint32_t ambient = 0;
};

class miasma_t final : public overlay_t {
public:
    void advance(const advance_info&) override {}
    void set_level(int32_t value, bool immediate_set) {
        level = value;
        immediate = immediate_set;
    }

    int32_t level = 0;
    bool immediate = false;
};

class rain_t final : public overlay_t {
public:
    explicit rain_t(bool variant) : variant(variant) {}
    void advance(const advance_info&) override {}

    bool variant;
};

// The pulsing alert and silence images.
class pulse_overlay_t : public overlay_t {
public:
    void advance(const advance_info&) override {}
    void show(core::core_t*) { showing = true; }
    void hide() { showing = false; }

    bool pulse = false;
    bool showing = false;
};
class alert_t final : public pulse_overlay_t {};
class anacoustic_t final : public pulse_overlay_t {};

}  // namespace dunvel::Interface
