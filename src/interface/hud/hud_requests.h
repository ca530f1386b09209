// The HUD requests: one maker per kind of change the battle's presentation
// asks of the heads-up display, the actors or the music. A maker copies its
// arguments into a command node (`callback_t`) and hands it back unstarted;
// the node runs once when its lane reaches it and looks the cockpit, its
// drawers and the actors up only then, so whatever is missing at that moment
// is skipped. Nothing a request does reports failure.
//
// Every request is one allocation: the node, its reference counts and its
// captured values share one block (strings and shared handles keep one
// reference each; weak handles stay weak), and the node holds a weak
// reference to itself like every driven node.
//
//   | maker                                  | when it runs                                              |
//   |----------------------------------------|-----------------------------------------------------------|
//   | log / show_log                         | a log line (a, b, text); show_log: not once cancelled     |
//   | hud_hp, mp, player_level, player_value | the player panel's HP, the MP pair clamped into [0, max], |
//   |                                        | the level, the panel's second value (its portrait)        |
//   | tp_change                              | the TP gauge and the unit's hunger                        |
//   | add_valet_cockpit, valet_level(_by_    | the valet panels by panel key or by unit key (0: none)    |
//   | panel), valet_hp(_by_panel)            |                                                           |
//   | dp                                     | the DP value (always kept) and the live DP drawer         |
//   | show_caption / caption                 | a caption line (drawer 0 or 1) / two lines in drawer 1    |
//   | scope, dark, rain, miasma, alert,      | the overlays                                              |
//   | anacoustic, show_loss                  |                                                           |
//   | touch_radar                            | the floor's radar marks the cells trodden                 |
//   | the_world, actor_effect                | the time stop; one actor's inverted colours               |
//   | effect_clear                           | the effects sweep                                         |
//   | resume_music                           | 0 remember "MusicNo" and fade out, 1 stop, 2 stop and     |
//   |                                        | replay the remembered music; other modes nothing          |
//   | pop, pop2, pop_exclamation, item_pop,  | pops over a cell: image 1015 + id bits 20-23, image 1014, |
//   | unit_portrait                          | "!", an item, a sprite figure ('S' rows only)             |
//   | mp_flash                               | pip n at (109 + 22 q + 11 r, 9 + 12 r), q = n/2, r = n%2  |
//   | valet_relocation                       | the valet column laid out at once                         |
//   | marker_mode, radar_count_reset         | the marker mode; one radar appearance counter to 0        |
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "engine/string.h"
#include "interface/commands.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::Interface {

class interface_t;

using request_ptr = std::shared_ptr<callback_t>;

// The sort pair a valet panel is listed by.
struct valet_sort_t {
    int32_t key = 0;
    uint8_t flag = 0;
};

request_ptr make_log_callback(const interface_t& ui, int32_t a, int32_t b, const string_t& text);
// Nothing when `cancel` is set by the time the node runs.
request_ptr make_show_log_callback(const interface_t& ui, int32_t a, int32_t b, const string_t& text,
                                   std::weak_ptr<const void> owner, std::shared_ptr<uint8_t> cancel);
request_ptr make_hud_hp_callback(const interface_t& ui, double hp, double maximum, bool immediate);
request_ptr make_mp_callback(const interface_t& ui, int32_t value, int32_t maximum, bool immediate);
request_ptr make_player_level_callback(const interface_t& ui, int32_t level);
request_ptr make_player_value_callback(const interface_t& ui, int32_t value);
request_ptr make_tp_change_callback(const interface_t& ui, int32_t tp, int32_t maximum, uint32_t unit, bool restart);
request_ptr make_add_valet_cockpit_callback(const interface_t& ui, uint32_t unit_key, int32_t panel_key, int32_t level,
                                            double hp, double maximum, valet_sort_t sort, uint8_t flag);
request_ptr make_valet_level_by_panel_callback(const interface_t& ui, int32_t panel_key, int32_t level);
request_ptr make_valet_level_callback(const interface_t& ui, uint32_t unit_key, int32_t level);
request_ptr make_valet_hp_by_panel_callback(const interface_t& ui, int32_t panel_key, double hp, double maximum,
                                            bool immediate);
request_ptr make_valet_hp_callback(const interface_t& ui, uint32_t unit_key, double hp, double maximum,
                                   bool immediate);
request_ptr make_dp_callback(const interface_t& ui, int32_t value, bool immediate);
request_ptr make_show_caption_callback(const interface_t& ui, const string_t& text,
                                       std::weak_ptr<const void> companion, uint8_t drawer);
request_ptr make_caption_callback(const interface_t& ui, const string_t& first, const string_t& second,
                                  std::weak_ptr<const void> companion);
request_ptr make_scope_callback(const interface_t& ui, int32_t value, std::weak_ptr<const void> target, bool flag);
// One cell alone, or several one by one (-1 skipped).
request_ptr make_touch_radar_callback(const interface_t& ui, std::vector<int32_t> cells);
// The time stop: the stop handle is kept by the screen (weakly) and handed to
// `on_stopped`, whose keeper decides how long the world stays stopped; the
// stoppable actors on screen invert their colours and hold their passive
// motions while it lives.
request_ptr make_the_world_callback(const interface_t& ui, std::function<void(std::shared_ptr<void>)> on_stopped);
// The actor's colours invert while the token lives (nothing once it
// has gone). Tokens and caption companions stay with their requesters: a
// request holds them weakly, so releasing one ends its effect even while the
// request waits in its lane.
request_ptr make_actor_effect_callback(const interface_t& ui, uint32_t unit, std::weak_ptr<const void> token);
request_ptr make_effect_clear_callback(const interface_t& ui);
// Level 0 or less withdraws the key's request.
request_ptr make_dark_callback(const interface_t& ui, float level, uint32_t key);
request_ptr make_resume_music_callback(const interface_t& ui, int32_t mode);
request_ptr make_rain_callback(const interface_t& ui, int32_t level, bool on);
request_ptr make_miasma_callback(const interface_t& ui, int32_t level, bool on);
request_ptr make_pop_callback(const interface_t& ui, uint32_t id, horizontal_t<int> cell);
request_ptr make_pop_callback2(const interface_t& ui, horizontal_t<int> cell);
request_ptr make_pop_exclamation_callback(const interface_t& ui, horizontal_t<int> cell);
request_ptr make_item_pop_callback(const interface_t& ui, int32_t item, horizontal_t<int> cell, int32_t a, int32_t b);
request_ptr make_unit_portrait_callback(const interface_t& ui, int32_t kind, horizontal_t<int> cell);
request_ptr make_mp_flash_callback(const interface_t& ui, int32_t pip);
request_ptr make_valet_relocation_callback(const interface_t& ui, uint8_t relocate, uint8_t again);
request_ptr make_marker_mode_callback(const interface_t& ui, int32_t mode);
request_ptr make_radar_count_reset_callback(const interface_t& ui, int32_t kind);
request_ptr make_alert_callback(const interface_t& ui, bool on);
request_ptr make_anacoustic_callback(const interface_t& ui, bool on);
request_ptr make_show_loss_callback(const interface_t& ui, bool show, bool second);

// Where pip n of the MP gauge stands, relative to the MP drawer.
struct pip_place_t {
    float x = 0.0f, y = 0.0f;
};
[[nodiscard]] pip_place_t mp_pip_place(int32_t pip) noexcept;

// The music controls the music requests use: the script engine's, which the
// program registers. Without a registration the requests only remember.
class battle_music_i {
public:
    virtual void play(int32_t number, uint32_t start, int32_t volume) = 0;
    // Stops the music and clears the script's "MusicNo".
    virtual void stop() = 0;
    virtual void fade(int32_t percent, double seconds) = 0;

protected:
    ~battle_music_i() = default;
};
battle_music_i* set_battle_music(battle_music_i* music);
// The dungeon record's music number (data::dungeon_music_number): the music
// a mode-0 request remembered or the floor stored (0: none).
[[nodiscard]] int32_t& remembered_battle_music();

}  // namespace dunvel::Interface
