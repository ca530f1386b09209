// The nodes the cockpit creates and steers: its drawers (hud_panels.h,
// hud_gauges.h) and the full-screen overlays. Every overlay lives in the
// core's keep-alive list and advancer list and removes itself once it is
// done; the cockpit keeps weak references only.
//
// | overlay      | what it shows                         | in / out            | ends                      |
// |--------------|---------------------------------------|---------------------|---------------------------|
// | scope        | a dark veil with a hole at the view's | 3 per second        | faded out, no live target |
// |              | centre (its size by kind)             |                     |                           |
// | loss         | the HUD panels fading                 | 2 per second        | fully shown again         |
// | dark         | the 3D scene darkened by a light of   | 0.75 s / 1.5 s      | faded out, not shown      |
// |              | negative colour and a dimmed ambient  |                     |                           |
// | alert (1300),| a full-screen image pulsing 0.75 s    | 0.75 s / 1.5 s, 1.5 | its pulse cleared and the |
// | silence(1302)| in, 0.5 s held, 1.5 s out, 1.5 s gap  | s gap               | running fade finished     |
// | miasma (1301)| a full-screen image at a configured   | gauge steps         | never (lives with core)   |
// |              | strength                              |                     |                           |
// | rain         | the scene's rain effect               |                     | switched off              |
//
// The alert plays "ef026" 0.1 s after it is shown and loops "sc700" every
// 12 s from 2 s on; its loop sound fades out after it has gone
// (sound_release.h). The silence holds the sound-mute token while shown.
//
// Main thread only.
#pragma once

#include "interface/hud/drawers.h"
#include "interface/hud/hud_gauges.h"
#include "interface/hud/hud_panels.h"
#include "platform/d3d9.h"
#include "ui/image_table.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class DSSound;

namespace dunvel::Interface {

class implement_t;
class cockpit_t;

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
        core->advancers().push(std::static_pointer_cast<advancer::node_t>(made));
    }
    return made;
}

// The process-wide tokens that hide the HUD; the actor footers hide while
// one lives.
[[nodiscard]] std::vector<std::weak_ptr<const void>>& hud_hidden_tokens();

// One vertex of a pre-transformed textured quad grid.
struct screen_vertex_t {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// The veil over the screen with a hole at the view's centre; it fades in
// while it has a live target and fades out and ends without one.
class scope_t final : public overlay_t, public draw::node_t {
public:
    static constexpr draw::priority_id priority_id = 0x7fff8004;
    using vertices_t = std::array<screen_vertex_t, 16>;

    scope_t(implement_t* owner, int32_t kind, bool immediate);
    void advance(const advance_info& info) override;
    void draw(const draw::draw_context& context) override;
    // The 4 x 4 grid around the hole, moved by (dx, dy) pixels.
    void layout(vertices_t& set, float dx, float dy) const;

    implement_t* owner;
    std::shared_ptr<graphic::file_texture_t> hole;
    vertices_t vertices{};
    std::unique_ptr<vertices_t> saved;
    float half_width = 0.0f, half_height = 0.0f;
    float centre_x = 0.5f, centre_y = 0.5f;
    double opacity;
    std::vector<std::weak_ptr<const void>> targets;
    int32_t kind;
};
std::shared_ptr<scope_t> make_scope(implement_t* owner, int32_t kind, bool immediate);

// The HUD fade: its opacity is what the HUD's panels are drawn with.
class loss_t final : public overlay_t {
public:
    explicit loss_t(cockpit_t* cockpit);
    void advance(const advance_info& info) override;
    // Show or hide; immediate jumps to the end.
    void set(bool show, bool immediate);
    void show(bool immediate) { set(true, immediate); }
    void hide(bool immediate) { set(false, immediate); }
    // The opacity into every panel whose loss differs.
    void apply();

    std::weak_ptr<cockpit_t> cockpit;
    double opacity = 1.0;
    std::shared_ptr<int32_t> hide_token;
};

// The darkening of the scene: 0.75 s in to the level, held, 1.5 s out once
// no longer shown. It takes a free scene light for a light of negative
// colour along the view and dims the ambient colour; both are given back
// when it ends.
class dark_t final : public overlay_t, public suicider::has_on_suicide {
public:
    dark_t(core::core_t* core, float level);
    void advance(const advance_info& info) override;
    void on_suicide(bool) override;
    void apply();

    int32_t state = 0;
    bool shown = true;
    double target;
    double elapsed = 0.0;
    double level = 0.0;
    int32_t light_slot = -1;
    D3DLIGHT9 light{};
    bool enabled = true;
    core::core_t* core;
    // The scene's ambient colour before any darkening.
    uint32_t ambient = 0;
};

// A full-screen image that pulses while its pulse flag is set and ends
// after the fade it is in once the flag is cleared.
class override_image_t : public overlay_t {
public:
    override_image_t(core::core_t* core, int32_t image, draw::priority_id priority);
    ~override_image_t() override;
    virtual void show(core::core_t*) {}
    virtual void hide() {}
    void advance(const advance_info& info) override;
    void set_opacity(double value);

    int32_t state = 0;
    bool pulse = false;
    double elapsed = 0.0;
    double opacity = 0.0;
    std::shared_ptr<widget::image_box_t> box;
};

class alert_t final : public override_image_t {
public:
    explicit alert_t(core::core_t* core);
    ~alert_t() override;
    void show(core::core_t* core) override;
    void hide() override;
    void advance(const advance_info& info) override;

    double first_sound = std::numeric_limits<double>::max();
    double next_loop = std::numeric_limits<double>::max();
    std::vector<DSSound*> held;
};

class anacoustic_t final : public override_image_t {
public:
    explicit anacoustic_t(core::core_t* core);
    ~anacoustic_t() override;
    void show(core::core_t* core) override;
    void hide() override;

    std::shared_ptr<int32_t> token;
};

std::shared_ptr<alert_t> make_alert(core::core_t* core);
std::shared_ptr<anacoustic_t> make_anacoustic(core::core_t* core);

// A full-screen image at the strength battle configuration gives a level.
class miasma_t final : public overlay_t {
public:
    explicit miasma_t(core::core_t* core);
    void advance(const advance_info& info) override;
    void set_level(uint32_t level, bool immediate);
    void apply();

    gauge_value_t value;
    bool changed = false;
    std::shared_ptr<widget::image_box_t> box;
};

// The scene's rain while it lives.
class rain_t final : public overlay_t, public suicider::has_on_suicide {
public:
    explicit rain_t(bool variant);
    void advance(const advance_info&) override {}
    void on_suicide(bool) override;

    bool variant;
};

}  // namespace dunvel::Interface
