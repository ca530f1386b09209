// The fixed drawers of the battle HUD: the MP pips with their number and
// pip flash, the TP number at the top right, the floor number below it and
// the caption band at the top centre (two of them: a narrow one and a wide
// one with a second, right-aligned line). They never move; the cockpit keeps
// them for the whole battle screen.
//
// | drawer  | position  | base image | glyph font     | draw priority |
// |---------|-----------|------------|----------------|---------------|
// | MP      | (280, 10) | 1101       | 11 at (82, 23) | 0x7fff800d    |
// | TP      | (1280, 10)| 1103       | 5 at (-38, 24) | 0x7fff800e    |
// | floor   | (1280, 50)| 1105       | 6 at (-38, 24) | 0x7fff800e    |
// | caption | (640, 42) | -          | font texts     | 0x7fff800a    |
// Pip i stands at (109 + 22 (i / 2) + 11 (i mod 2), 9 + 12 (i mod 2)) and
// shows image 1004 below the current MP, else 1003. A caption fades in and
// out at 2 per second and always shows the newest request whose lifetime
// token lives; a cut caption shows and vanishes at once.
//
// Main thread only.
#pragma once

#include "engine/string.h"
#include "interface/hud/drawers.h"
#include "ui/font_text.h"
#include "ui/image_table.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::Interface {

class mp_drawer_t final : public widgets_drawer_t, public has_update_loss_t, public advancer::node_t {
public:
    // A pip swelling to four times its size while it fades, for 0.75 s.
    class flasher_t final : public advancer::node_t, public suicider::node_t {
    public:
        explicit flasher_t(std::shared_ptr<widget::image_box_t> box) : advancer::node_t(0), box(std::move(box)) {}
        void advance(const advance_info& info) override;

        double elapsed = 0.0;
        double duration = 0.75;
        std::shared_ptr<widget::image_box_t> box;
    };

    mp_drawer_t(const std::shared_ptr<mp_drawer_t>& self, core::core_t* core, int32_t current, int32_t maximum,
                bool build);

    // Clamps into [0, max(maximum, 0)]; the pips change at once, the number
    // counts toward the new value.
    void set(int32_t current, int32_t maximum, bool immediate);
    void rebuild_pips();
    void update_loss() override;
    void advance(const advance_info& info) override;
    // The flash of the pip at (x, y), registered in the core.
    std::shared_ptr<flasher_t> mp_flash(core::core_t* core, float x, float y);

    // Where pip i stands.
    [[nodiscard]] static D3DXVECTOR2 pip_position(int32_t i);

    std::shared_ptr<widget::image_box_t> base;
    std::vector<std::shared_ptr<widget::image_box_t>> pips;
    int32_t value = 0;
    int32_t maximum = 0;
    std::shared_ptr<widget::image_text_t> text;
    gauge_value_t gauge;
};

class tp_drawer_t final : public widgets_drawer_t, public advancer::node_t, public has_update_loss_t {
public:
    tp_drawer_t(const std::shared_ptr<tp_drawer_t>& self, core::core_t* core, int32_t current, int32_t maximum,
                bool build);

    void update_loss() override;
    void advance(const advance_info& info) override;

    std::shared_ptr<widget::image_box_t> base;
    std::shared_ptr<widget::image_text_t> text;
    gauge_value_t gauge;
    int32_t maximum;
};

class floor_drawer_t final : public widgets_drawer_t {
public:
    floor_drawer_t(const std::shared_ptr<floor_drawer_t>& self, core::core_t* core, uint32_t floor_no, bool build);

    std::shared_ptr<widget::image_box_t> base;
    std::shared_ptr<widget::image_text_t> text;
    int32_t floor_no;
};

struct caption_entry_t {
    std::array<string_t, 2> texts;
    bool cut = false;
    // The entry lives while the requester keeps this.
    std::weak_ptr<const void> token;
};

class caption_drawer_t final : public widgets_drawer_t, public advancer::node_t {
public:
    enum state_t : int32_t { idle = 0, fading_in = 1, shown = 2, fading_out = 3 };

    caption_drawer_t(const std::shared_ptr<caption_drawer_t>& self, core::core_t* core, bool wide);

    void show_entry(const std::array<string_t, 2>& texts, bool cut);
    // Every queued entry with this first text and no second text expires.
    void retire(const string_t& text);
    void advance(const advance_info& info) override;

    std::vector<caption_entry_t> queue;
    int32_t state = idle;
    std::shared_ptr<draw::has_children_t> band_group;
    std::array<std::shared_ptr<widget::gradation_box_t>, 2> bands;
    std::array<std::shared_ptr<widget::font_text_t>, 2> lines;
    bool wide;
    bool cut = false;
};

std::shared_ptr<mp_drawer_t> make_mp_drawer(core::core_t* core, int32_t current, int32_t maximum, bool build);
std::shared_ptr<tp_drawer_t> make_tp_drawer(core::core_t* core, int32_t current, int32_t maximum, bool build);
std::shared_ptr<floor_drawer_t> make_floor_drawer(core::core_t* core, uint32_t floor_no, bool build);
std::shared_ptr<caption_drawer_t> make_caption_drawer(core::core_t* core, bool wide);

}  // namespace dunvel::Interface
