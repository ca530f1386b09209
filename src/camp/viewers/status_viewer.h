// The framed panels of the camp's right side and their text helpers.
//
// `base_status_viewer_t` is a viewer whose root sits at the panel's top left
// with a standard frame of the panel's size; a panel of no size has neither
// (the money viewers, which show in the caption strip, are such).
//
// Main thread only.
#pragma once

#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_system.h"
#include "camp/facility.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace dunvel::widget {
class font_text_t;
}

namespace dunvel::camp {

class base_status_viewer_t : public base_viewer_t {
public:
    static constexpr draw::priority_id layer = 0x7FFF8013;
    static constexpr uint32_t text_size = 20;
    static constexpr float frame_margin = 6.0f;

    base_status_viewer_t(system_t& system, float left, float top, float right, float bottom);
    ~base_status_viewer_t() override;

    using lines_t = std::vector<std::shared_ptr<widget::font_text_t>>;
    // A size-20 text at (x, y) under the root, outlined in black, appended to `lines`.
    widget::font_text_t& new_text(lines_t& lines, float x, float y);
    // Text {0, id}, left-aligned.
    widget::font_text_t& text_left(lines_t& lines, float x, float y, int32_t id);
    // "%d" of the value, right-aligned.
    widget::font_text_t& value_right(lines_t& lines, float x, float y, int32_t value);
    widget::font_text_t& string_left(lines_t& lines, float x, float y, const string_t& text);
    widget::font_text_t& format_left(lines_t& lines, float x, float y, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    widget::font_text_t& format_right(lines_t& lines, float x, float y, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    float width;
    bool framed = false;
};

// The party member's panel: name, difficulty, level and its cap, the
// experience still needed, four parameters with the preview of a pending
// equipment change, and the three equipment slots. The newest live preview
// is shown; dropping it brings the one before back at the next advance. A
// highlight token underlines its parameter row while held.
class status_viewer_t final : public base_status_viewer_t,
                              public status_view_t,
                              public on_switch_player_t,
                              public advancer::node_t {
public:
    // One equipment preview. The sequence counts the previews made since the
    // newest status viewer was constructed (the first is 1).
    struct equipment_t {
        int32_t sequence = 0;
        std::array<int32_t, 4> totals{};
        std::array<int32_t, 4> deltas{};
        std::array<string_t, 3> texts;  // weapon, armour, accessory
    };
    // Releasing it rebuilds the panel without its highlight.
    class remarkable_t {
    public:
        remarkable_t(std::weak_ptr<status_viewer_t> viewer, int32_t row) : viewer(std::move(viewer)), row(row) {}
        ~remarkable_t();
        remarkable_t(const remarkable_t&) = delete;
        remarkable_t& operator=(const remarkable_t&) = delete;
        std::weak_ptr<status_viewer_t> viewer;
        int32_t row;
    };

    static constexpr float line_height = 24.0f;
    static constexpr float panel_left = 926.0f, panel_top = 205.0f, panel_width = 290.0f;
    static constexpr uint32_t gain_colour = 0xFF6AB5FF, loss_colour = 0xFFFF796A;
    static constexpr uint32_t highlight_colour = 0xFF6E69F1;
    static constexpr int32_t no_highlight = 4;

    explicit status_viewer_t(system_t& system);
    ~status_viewer_t() override;

    // The panel's bottom: taller when the companion line shows (variables 15 and 16).
    [[nodiscard]] static float panel_bottom();

    // Registers the advancer part (the factory does it once owned).
    void attach();
    void refresh();
    void rebuild_equipment();

    // status_view_t
    void show_unit(int32_t unit_id) override;
    std::shared_ptr<void> preview_equipment(const data::item_t& item, int32_t flag, int32_t sign) override;
    std::shared_ptr<void> highlight_row(int32_t row) override;
    // on_switch_player_t
    void switch_player(int32_t member) override;
    void advance(const advance_info& info) override;

    // The player's parameters with `candidate` (null: as equipped) put on,
    // or in place of its slot's item with `replace`; the deltas coloured by
    // the sign of `sign` (none for 0). The panel shows the part while the
    // caller keeps it.
    [[nodiscard]] std::shared_ptr<equipment_t> show_equipment(const data::item_t* candidate, int32_t replace,
                                                              int32_t sign);

    std::shared_ptr<D3DFont_UserIcon> icons;
    lines_t lines;
    std::vector<std::shared_ptr<draw::node_t>> widgets;
    std::deque<std::weak_ptr<equipment_t>> previews;
    int32_t shown_serial = 0;
    int32_t highlight = no_highlight;
    uint8_t values_visible = 1;
    std::vector<std::weak_ptr<remarkable_t>> highlights;
    uint8_t needs_registration = 1;
};

// The status viewer of a camp, made by the pre-shared factory and registered.
[[nodiscard]] std::shared_ptr<status_viewer_t> make_status_viewer(system_t& system);

}  // namespace dunvel::camp
