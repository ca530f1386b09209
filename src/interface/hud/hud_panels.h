// The left edge of the battle HUD: the player's panel at the top and, below
// it, a column of companion (valet) panels headed by the DP cards. All three
// are movable drawers: the player panel stays where it is made, the valet
// and DP panels slide in from the left (x = -300) and slide out again,
// removing themselves. The cockpit references the valet and DP panels only
// weakly; every change of the column is coalesced by one relocater into a
// single relayout per step.
//
// What each panel promises:
// | panel   | frame image | HP text at | gauge rectangle       | start position |
// |---------|-------------|------------|-----------------------|----------------|
// | player  | 1100        | (193, 22)  | (136, 23)-(252, 27)   | (0, 10)        |
// | valet   | 1109        | (114, 17)  | (76, 19)-(148, 21)    | (-300, -100)   |
// | DP      | 1107        | -          | three cards 1202 with nine segments 1203-1211 | (-300, 50) |
// HP is clamped into [0, max(1, maximum)] and shown as an integer (a NaN
// shows 0); the gauge turns to the low colour below battle configuration
// value 26 (the ratio of shown HP to maximum). Row i of the column stands at
// y = 26 i + 52; the DP cards take row 0, the valets rows 1 onwards, ordered
// by `valet_panel_less`.
//
// Main thread only.
#pragma once

#include "data/shop_tables.h"
#include "engine/driver.h"
#include "interface/hud/drawers.h"
#include "ui/image_table.h"
#include "ui/widget_boxes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace dunvel::Interface {

class cockpit_t;

// Where a panel's level and HP parts stand, and in which glyph fonts.
struct hp_panel_layout_t {
    int32_t level_font;
    int32_t level_label;
    D3DXVECTOR2 level_at;
    D3DXVECTOR2 label_at;
    int32_t hp_font;
    int32_t max_hp_font;
    D3DXVECTOR2 hp_text_at;
    widget::rect_t gauge;
    D3DCOLOR normal_colour;
    D3DCOLOR low_colour;

    static const hp_panel_layout_t player;
    static const hp_panel_layout_t valet;
};

// A real HP value as the integer a panel shows: NaN gives 0, beyond the
// 32-bit range the nearest end.
[[nodiscard]] int32_t displayed_int(double value) noexcept;

// The display scale of the running window: min(width / 1280, height / 720),
// 1 before the window is placed.
[[nodiscard]] double hud_display_scale() noexcept;

// The width of the black frame around a gauge: just under one screen pixel
// at the display scale.
[[nodiscard]] float frame_width(double scale) noexcept;

// The mix-in of the panels that show HP.
class base_hp_drawer_t : public has_update_loss_t {};

// The HP state both HP panels share: clamp, gauge value and maximum.
struct hp_value_t {
    // True when the shown integer or the maximum changes.
    bool set(double hp, double maximum, bool immediate);

    gauge_value_t hp;
    int32_t maximum = -1;
};

// Low colour below the configured ratio (battle configuration value 26).
[[nodiscard]] D3DCOLOR hp_gauge_colour(const hp_panel_layout_t& layout, const hp_value_t& value);

// The portrait of an actorinf key: "battle\ch%03d" of the record's figure
// number, whole; none when the key has no record or the picture fails.
[[nodiscard]] std::shared_ptr<widget::image_box_t> make_portrait(int32_t actorinf_key);

class pc_drawer_t final : public movable_widgets_drawer_t, public base_hp_drawer_t {
public:
    pc_drawer_t(const std::shared_ptr<pc_drawer_t>& self, core::core_t* core, int32_t portrait, int32_t level,
                double hp, double maximum, bool build);

    bool set_hp(double hp, double maximum, bool immediate);
    void refresh_portrait();
    void refresh_level();
    void update_loss() override;
    void advance(const advance_info& info) override;
    [[nodiscard]] D3DCOLOR gauge_colour() const { return hp_gauge_colour(*layout, value); }

    const int32_t* frame_image;
    const hp_panel_layout_t* layout;
    std::shared_ptr<widget::image_box_t> frame;
    std::shared_ptr<widget::image_box_t> portrait_box;
    std::shared_ptr<draw::has_children_t> portrait_group;
    int32_t portrait;
    std::shared_ptr<widget::image_box_t> label;
    std::shared_ptr<widget::image_text_t> level_text;
    int32_t level;
    std::shared_ptr<widget::solid_box_t> black_frame;
    std::shared_ptr<widget::image_text_t> max_text;
    std::shared_ptr<widget::solid_gauge_t> gauge;
    std::shared_ptr<widget::image_text_t> hp_text;
    hp_value_t value;
};

class vl_drawer_t final : public movable_widgets_drawer_t, public base_hp_drawer_t {
public:
    vl_drawer_t(const std::shared_ptr<vl_drawer_t>& self, core::core_t* core, int32_t key, int32_t level, double hp,
                double maximum, bool build);

    bool set_hp(double hp, double maximum, bool immediate);
    void rebuild_images();
    void refresh_level(bool rebuild);
    void refresh_hp(bool rebuild);
    void update_loss() override { refresh_hp(false); }
    void advance(const advance_info& info) override;
    // Row i: slides in from the left the first time it is placed.
    void place(int32_t row, bool immediate);
    [[nodiscard]] D3DCOLOR gauge_colour() const { return hp_gauge_colour(*layout, value); }
    // Still shown: active and in the core's keep-alive list.
    [[nodiscard]] bool live() const { return active && owner() != nullptr; }

    const int32_t* frame_image;
    const hp_panel_layout_t* layout;
    std::shared_ptr<draw::has_children_t> frame_group;
    std::shared_ptr<widget::image_box_t> frame;
    std::shared_ptr<draw::has_children_t> portrait_group;
    std::shared_ptr<widget::image_box_t> portrait_box;
    int32_t key;
    std::shared_ptr<draw::has_children_t> level_group;
    std::shared_ptr<widget::image_box_t> label;
    std::shared_ptr<widget::image_text_t> level_text;
    int32_t level;
    std::shared_ptr<draw::has_children_t> hp_group;
    std::shared_ptr<widget::solid_box_t> black_frame;
    std::shared_ptr<widget::image_text_t> max_text;
    std::shared_ptr<widget::solid_gauge_t> gauge;
    std::shared_ptr<widget::image_text_t> hp_text;
    hp_value_t value;
    bool active = true;
    uint32_t sort_key = 0xffffffffu;
    bool sort_flag = false;
};

class dp_drawer_t final : public movable_widgets_drawer_t, public has_update_loss_t {
public:
    dp_drawer_t(const std::shared_ptr<dp_drawer_t>& self, core::core_t* core, double loss);

    void set_value(int32_t value, bool immediate);
    void show(bool immediate);
    void hide(bool immediate);
    // The top card n = (v - 1) / T in [0, 2], the cards under it, the
    // segments' fill and the percentage.
    void refresh();
    void update_loss() override { refresh(); }
    void advance(const advance_info& info) override;
    // The index of the top card for the shown value.
    [[nodiscard]] int32_t top_card() const;
    // A maximum below 3 leaves no third to divide by, and a percent base
    // (battle configuration value 42) of 0 or less none either: such a
    // drawer shows level 0, empty segments and the number 0.
    [[nodiscard]] bool usable() const noexcept;

    gauge_value_t dp;
    int32_t maximum;
    int32_t third;
    int32_t divisor;
    std::shared_ptr<widget::image_box_t> base;
    std::array<std::shared_ptr<widget::image_box_t>, 3> cards;
    std::array<std::shared_ptr<widget::image_gauge_t>, 9> segments;
    std::shared_ptr<widget::image_text_t> percent;
    // Below 0 while shown, above 0 while counting down to a hide, 0 hidden.
    double countdown = 0.0;
};

// The one relayout of the valet column per step: made by the first request
// of a step, it runs the relayout when it leaves the core at its first
// advance (or drive).
class valet_relocater_t final : public advancer::node_t,
                                public suicider::node_t,
                                public suicider::has_on_suicide,
                                public driver::has_on_drive_t {
public:
    valet_relocater_t(cockpit_t* cockpit, bool immediate) : advancer::node_t(0), cockpit(cockpit), immediate(immediate) {}

    void advance(const advance_info&) override { leave(); }
    void on_drive() override { leave(); }
    void on_suicide(bool owner_going) override;
    void relocate();
    void leave();

    cockpit_t* cockpit;
    bool pending = true;
    bool immediate;
};

// Panels without the sort flag first; then the smaller sort key (unsigned),
// then the smaller valet key, then the lower panel address.
struct valet_panel_entry_t {
    uint32_t sort_key;
    bool sort_flag;
    int32_t key;
    std::shared_ptr<vl_drawer_t> panel;
};
[[nodiscard]] bool valet_panel_less(const valet_panel_entry_t& a, const valet_panel_entry_t& b);

std::shared_ptr<pc_drawer_t> make_pc_drawer(core::core_t* core, int32_t portrait, int32_t level, double hp,
                                            double maximum, bool build);
std::shared_ptr<vl_drawer_t> make_vl_drawer(core::core_t* core, int32_t key, int32_t level, double hp,
                                            double maximum, bool build);
std::shared_ptr<dp_drawer_t> make_dp_drawer(core::core_t* core, double loss);
std::shared_ptr<valet_relocater_t> make_valet_relocater(core::core_t* core, cockpit_t* cockpit, bool immediate);

// The maximum DP: the top tier of the level-99 deviltry set, which is built
// into the holder on first use and kept for the process (emptying the holder
// has it built again).
[[nodiscard]] int32_t dp_maximum_value();
[[nodiscard]] data::deviltry_holder_t& dp_deviltry_holder();

}  // namespace dunvel::Interface
