// The actor footer: a small panel that follows an actor's feet on the screen
// with the unit's name or its hit points as a number (`text_t`) and a
// hit-point gauge, a frame image with a fill image cut to the value (`hp_t`).
//
// What shows:
//   | part        | unit marker kinds 6 to 13      | other kinds                 |
//   |-------------|--------------------------------|-----------------------------|
//   | gauge       | always                         | while the info input is on  |
//   | text        | while the info input is on     | while the info input is on  |
//   Kind 2 shows nothing while bit 5 of the screen's marker mask is clear.
//   Kinds 6 to 11 show their hit points as the text (orange in a pinch).
//   While a HUD hide token lives (`hud_hidden_tokens`), the gauges of party
//   actors (kinds 12 and 13) are gone; they come back on the first frame
//   after the last token has expired.
//
// The info input (`input_t`, one per engine core, shared by its footers) is
// on while the "text visible" setting is set, the configured info key is
// held, or a reveal token (`global_weak_list_purge`) lives.
//
// The gates build a part's widgets when it shows and take them out of the
// footer's children when it hides. A hidden text keeps no widget; a hidden
// gauge keeps its two, which come back when it shows again with the same
// pictures at the same place (anything else builds new ones), so showing it
// loads no picture. The footer is owned by its actor; the core's lists hold
// it, its gauge drawer and the input weakly.
//
// Main thread only.
#pragma once

#include "engine/core.h"
#include "engine/draw_tree.h"
#include "engine/node.h"
#include "engine/pre_shared.h"
#include "engine/string.h"
#include "engine/view_snapshot.h"
#include "interface/actors/actor_table.h"
#include "interface/hud/drawers.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::widget {
class font_text_t;
class image_box_t;
class image_gauge_t;
}  // namespace dunvel::widget

namespace dunvel::Interface {

class actor_t;
class footer_t;

// Whether the "text visible" setting keeps every footer text shown; the
// program installs the settings' answer (none: off). Returns the previous.
using text_visible_fn = bool (*)();
text_visible_fn set_text_visible_setting(text_visible_fn read);

// The tokens that reveal footer texts while one lives.
[[nodiscard]] std::vector<std::weak_ptr<const void>>& footer_reveal_list();
// Drops expired entries from the list's back, then adds a live token.
void global_weak_list_purge(const std::weak_ptr<const void>& token);

// The frame and fill image ids of a marker kind, normal or large.
struct footer_images_t {
    int32_t frame;
    int32_t fill;
    bool operator==(const footer_images_t&) const = default;
};
[[nodiscard]] footer_images_t footer_images(int32_t kind, bool large);

// One visibility rule of a footer part: shown by the unit rule or by the
// info input, and the marker mask bit last seen for kind 2.
struct footer_gate {
    uint8_t shown = 0;
    class footer_input_t* input = nullptr;
    uint8_t option_seen = 0;
};

// The info input of one core.
class footer_input_t final : public inputter::node_t {
public:
    explicit footer_input_t(core::core_t* core) : core(core) {}
    void input(advance_info& info) override;

    uint8_t active = 0;
    core::core_t* core;
};

class footer_t final : public draw::has_children_t {
public:
    using input_t = footer_input_t;
    class drawer_t {
    public:
        drawer_t() = default;
        drawer_t(const drawer_t&) = delete;
        drawer_t& operator=(const drawer_t&) = delete;
        virtual ~drawer_t() = default;
        [[nodiscard]] virtual bool has_widget() const = 0;
        virtual void release() = 0;
        // Kind 0 hides (releases); otherwise makes the missing widgets,
        // updates them and answers whether one was made.
        virtual bool build(footer_t& footer, int32_t kind) = 0;

        uint8_t dirty = 1;
    };

    class text_t final : public drawer_t {
    public:
        text_t(string_t text, bool large, uint32_t color) : text(std::move(text)), color(color), large(large) {}
        [[nodiscard]] bool has_widget() const override { return widget != nullptr; }
        void release() override { widget.reset(); }
        bool build(footer_t& footer, int32_t kind) override;

        std::shared_ptr<widget::font_text_t> widget;
        string_t text;
        uint32_t color;
        uint8_t large;
    };

    class hp_t final : public drawer_t, public advancer::node_t {
    public:
        explicit hp_t(bool large) : advancer::node_t(0), large(large) {}
        [[nodiscard]] bool has_widget() const override { return gauge != nullptr; }
        // Takes the widgets out of the footer's children and keeps them
        // aside for the next build.
        void release() override;
        bool build(footer_t& footer, int32_t kind) override;
        // The gauge moves toward its target while the battle runs.
        void advance(const advance_info& info) override;

        gauge_value_t value;
        uint8_t large;
        std::shared_ptr<widget::image_box_t> frame;
        std::shared_ptr<widget::image_gauge_t> gauge;

        // Widgets out of sight, with the pictures and height they were built
        // with; a build of the same takes them back.
        struct kept_t {
            footer_images_t images{};
            float y = 0.0f;
            std::shared_ptr<widget::image_box_t> frame;
            std::shared_ptr<widget::image_gauge_t> gauge;
        };
        kept_t kept;
        // The footer whose children the widgets are; set by build.
        footer_t* holder = nullptr;
        footer_images_t built_images{};
        float built_y = 0.0f;
    };

    footer_t(core::core_t* core, const std::shared_ptr<actor_t>& actor, int32_t kind);
    ~footer_t() override;

    // Drops the gauge, then shows the text in white.
    void set_text(const string_t& text);
    // Stores the text's look; a change marks it for rebuilding.
    void set_text_style(const string_t& text, bool large, uint32_t color);
    // The hit points as a percent gauge (and, for kinds 6 to 11, a number).
    void set_hp(const actorinf_t& record, int32_t mode, double maximum, double current);
    // Places the panel under the actor's feet, then prepares the children.
    void prepare(const draw::draw_context& parent) override;

    // One gate's rule for this frame; true when its drawer has a widget.
    bool update_gate(footer_gate& gate, drawer_t* drawer);
    // Sorts the children: frames, then gauges, then texts; expired last.
    void sort_children();
    [[nodiscard]] bool option_bit() const { return option_byte && (*option_byte & 0x20) != 0; }

    std::weak_ptr<actor_t> actor;
    // The screen's marker mask; its bit 5 shows kind 2.
    const uint32_t* option_byte = nullptr;
    int32_t kind;
    uint8_t unit_footer;
    uint8_t number_text;
    uint8_t kind2;
    int32_t last_x = 0, last_y = 0;
    // The feet and the view last projected, and where the feet fell: the
    // same feet under the same view fall on the same point.
    struct projection_t {
        bool valid = false;
        D3DXVECTOR3 feet{0.0f, 0.0f, 0.0f};
        graphic::view_capture_t view{};
        D3DXVECTOR3 screen{0.0f, 0.0f, 0.0f};
    } projection;
    std::shared_ptr<footer_input_t> input;
    footer_gate text_gate;
    std::shared_ptr<text_t> text;
    footer_gate hp_gate;
    std::shared_ptr<hp_t> hp;
    uint8_t hide_pending = 0;
    core::core_t* core;
};

// Makes a footer and enters it (weakly) in the core's draw list.
[[nodiscard]] std::shared_ptr<footer_t> make_footer(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                                    int32_t kind);

}  // namespace dunvel::Interface
