// The battle screen's heads-up display: the battle log, the HP, MP, TP and
// DP displays and their pop-ups, the footers and level displays, the scope,
// the markers and the radar's touched cells, and the valets' cockpit panels.
//
// One face of `screen_facade_i`; a caller that needs only this part of the
// screen includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/system/screen_types.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::battle {

class screen_hud_i {
public:
    // ---- HUD ----
    // A battle-log line, unless the cancel flag is set by then.
    virtual command_t show_log(uint64_t serial, const string_t& text, std::shared_ptr<bool> cancel,
                               std::weak_ptr<const void> attachment) = 0;
    virtual command_t set_hud_hp(double hp, double maximum, bool animate) = 0;

    // ---- Units' changes ----
    // The popup of an HP change of `amount` over the unit's figure at `at`,
    // moving in from `from`; `harm` picks the harmful form.
    virtual command_t subject_effect_place_b(const unit::rect_t& at, const unit::rect_t& from, uint32_t unit,
                                             double amount, bool harm) = 0;
    virtual command_t set_mp(int32_t value, int32_t maximum, bool silent) = 0;
    virtual command_t show_tp_change(uint32_t unit, int32_t value, int32_t maximum, int32_t extra) = 0;
    virtual command_t set_dp(int32_t value) = 0;
    // The miss popup over a unit's figure on the rectangle, raised by the
    // figure height the screen finds for `height_arg`.
    virtual command_t subject_effect_place(uint32_t unit, const unit::rect_t& at, int32_t height_arg) = 0;

    // ---- The action presentation: the HUD ----
    // Appends a battle-log line with the command serial it belongs to.
    virtual command_t log_line(uint64_t serial, const string_t& text) = 0;
    // Clears entry 13 of the HUD's flag table when it runs.
    virtual command_t clear_hud_flag_callback() = 0;

    // ---- The stand-alone orders: HUD and status ----
    // The amount popping up over the figure on `where`.
    virtual command_t hp_popup(const unit::rect_t& where, uint32_t unit, double amount, bool loss) = 0;
    virtual command_t set_valet_hp(uint32_t unit, double hp, double maximum) = 0;
    virtual command_t set_footer_hp(uint32_t unit, double hp, double maximum, int32_t pinch) = 0;
    virtual command_t set_footer_text(uint32_t unit, const string_t& text) = 0;
    virtual command_t make_player_level_callback(int32_t level) = 0;
    virtual command_t make_valet_level_callback(uint32_t unit, int32_t level) = 0;
    virtual command_t levelup_effect(const unit::rect_t& where, uint32_t unit, bool flag) = 0;
    // Shows or moves the scope overlay; `params` is watched, not kept.
    virtual command_t scope(int32_t value, std::weak_ptr<const void> params, bool flag) = 0;
    virtual command_t make_marker_blind_callback(bool blind) = 0;
    virtual command_t make_marker_mode_callback(int32_t mode) = 0;
    virtual command_t make_marker_update_callback(bool refresh) = 0;

    // ---- Markers, radar and cockpit ----
    // Marks the cells on the radar's floor view.
    virtual command_t make_touch_radar_callback(std::vector<int32_t> cells) = 0;
    // The unit's marker waits while `watched` lives (held weakly).
    virtual command_t make_marker_watch_callback(uint32_t unit, std::weak_ptr<const void> watched) = 0;
    // Hides the markers of the units and forgets their completion.
    virtual command_t hide_markers(const std::set<uint32_t>& units) = 0;
    // A valet's panel in the cockpit: its type, its roster record, its HP,
    // the panel image and its flag; `order` (none: no order) rides along.
    virtual command_t add_valet_cockpit(uint32_t unit, int32_t type_id, int32_t record_id, double hp,
                                        double maximum, int32_t image, bool image_flag,
                                        std::shared_ptr<const void> order) = 0;

protected:
    ~screen_hud_i() = default;
};

}  // namespace dunvel::battle
