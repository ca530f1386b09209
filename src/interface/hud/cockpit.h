// The heads-up display of the battle screen. The cockpit creates the HUD's
// nodes in the battle core, keeps its drawers (shared) and its overlays and
// panels (weak, so a second request steers the one already on screen), and
// forwards values to them. It is no node itself: the facade's HUD operations
// make callbacks whose function objects call exactly one cockpit operation.
//
// Every operation that needs a drawer, panel or overlay that does not exist
// (not made yet, or already removed) does nothing, except where it makes one.
//
// Main thread only, inside the core's sub-steps.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "engine/core.h"
#include "engine/pre_shared.h"
#include "engine/string.h"
#include "interface/hud/battle_log.h"
#include "interface/hud/hud_nodes.h"

#include <array>
#include <functional>
#include <iosfwd>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dunvel::Interface {

class implement_t;
class actor_t;
class radar_t;
class dynamic_log_t;
class stable_log_t;
class manual_t;
class dp_drawer_t;
class vl_drawer_t;
class valet_relocater_t;

// What the player panel starts with.
struct pc_values_t {
    double hp = 0.0, hp_maximum = 0.0;
    int32_t level = 0;
    int32_t portrait = 0;
};

// The light a render pass draws without the darkening: {active, light slot,
// the scene's base ambient colour}.
struct render_light_t {
    bool active = false;
    int32_t slot = -1;
    uint32_t ambient = 0;
};

class cockpit_t : public pre_shared::enable_pre_shared_from_this<cockpit_t> {
public:
    // Everything empty; marks the GUI toolkit as running inside a game screen.
    explicit cockpit_t(implement_t* implement);
    ~cockpit_t();

    // Makes the player panel, the MP and TP gauges, the floor drawer and the
    // two caption drawers, replacing earlier ones.
    void set_up_drawers(const pc_values_t& player, int32_t mp, int32_t mp_maximum, int32_t tp, int32_t tp_maximum,
                        uint32_t floor_no);

    // Trims the text and interns it; a non-empty text joins the history, and
    // the line (even an empty one with a live pin) joins the scrolling log.
    void append_log(uint64_t key, const string_t& text, const std::weak_ptr<const void>& pin);
    // The history panel, oldest entry first; none while the history is empty.
    std::weak_ptr<stable_log_t> make_stable_log_panel(int32_t option, std::function<void()> on_close);
    // The operation-guide panel, waiting for a decide or cancel.
    std::weak_ptr<manual_t> make_manual(std::function<void()> on_finish);
    // The history as text: "key: text" lines without the texts' tags.
    void compose_log_text(std::ostream& out);
    // Shows a caption through caption drawer [index] while the token lives;
    // a cut request (index 1) also retires drawer 0's plain entries of the
    // same text.
    void show_caption(const string_t& first, const string_t& second, std::weak_ptr<const void> token, bool index);
    void set_player_hp(double hp, double maximum, bool immediate);
    void set_player_level(int32_t level);
    void set_player_portrait(int32_t key);
    // The value clamped into [0, maximum] (a negative maximum counts as 0).
    void set_mp(int32_t value, int32_t maximum, bool immediate);
    void mp_flash(int32_t pip);
    // The TP gauge and the unit's hunger: hungry when the TP (through a
    // division and multiplication by 100) is at most battle configuration
    // value 27 x 100. `reset` releases the actor's hunger motion first.
    // Returns the hunger found.
    bool update_tp(uint32_t unit, int32_t value, int32_t maximum, int32_t reset);
    // Stores the DP value and updates the live DP panel.
    void set_dp(int32_t value, bool immediate = false);

    // ---- The valet column ----
    // Updates the key's live panel, else makes one (key 0: nothing).
    void set_valet_panel(int32_t key, int32_t level, bool immediate, double hp, double maximum);
    // Binds the unit to the key's panel with its sort order; key 0 unbinds
    // the unit and answers the key it was bound to.
    void bind_valet_unit(int32_t unit, uint32_t sort_key, bool sort_flag, int32_t& key, bool immediate);
    // The unit's companion panel slides out with its actor.
    void remove_valet_panel(uint32_t unit, bool immediate = false);
    // One relayout at the next step, whatever the number of requests.
    void request_relocation(bool immediate);
    // The relayout now.
    void relayout_valet_panels();
    [[nodiscard]] std::shared_ptr<vl_drawer_t> find_valet_panel(int32_t key);
    [[nodiscard]] std::shared_ptr<vl_drawer_t> find_valet_panel_of_unit(int32_t unit);
    void set_valet_hp(vl_drawer_t* panel, double hp, double maximum);

    // Same kind as the live scope: one more target; another kind: the old
    // scope loses its targets and a new one starts.
    void scope(int32_t kind, std::weak_ptr<const void> target, bool immediate);
    void show_loss(bool hide, bool immediate);
    // The HUD fade's opacity while it lives in the core, else 1.
    [[nodiscard]] double hud_alpha();
    // One darkness request per key; the strongest is shown, and every change
    // with a request left replaces the darkness node.
    void set_dark(uint32_t key, float level);
    void set_miasma(int32_t level, bool immediate);
    // One rain for the whole process: it outlives the cockpit that started it.
    void set_rain(bool variant, bool on);
    void show_alert();
    void show_anacoustic();
    void hide_alert();
    void hide_anacoustic();

    [[nodiscard]] render_light_t render_light_lookup();

    // ---- Pop-ups over cells (interface/effects/pop_any.h) ----
    // The item's image (its record's image number | 0x200000) along the
    // curve of `style`; a follow-up value other than 0 plays effect 82 with
    // it 0.3 s before the end. An item without a record pops nothing.
    void pop_item(int32_t item, horizontal_t<int> cell, int32_t style, int32_t follow_value);
    // The exclamation picture over the cell for one second, with "sc701".
    void pop_exclamation(horizontal_t<int> cell);

    // The light a model actor is drawn without and the ambient colour it is
    // drawn under: the darkness node's, while it holds a light.
    struct light_t {
        bool present = false;
        int32_t index = 0;
        uint32_t ambient = 0;
    };
    [[nodiscard]] light_t actor_light(uint32_t unit);

    implement_t* implement;
    core::core_t* core;
    // Battle-log state.
    std::vector<std::shared_ptr<void>> log_holds;
    bool logs_shown = true;
    std::unordered_set<string_t> log_text_set;
    std::vector<log_history_entry_t> log_history;
    bool log_history_dirty = false;
    std::weak_ptr<dynamic_log_t> dynamic_log;
    std::shared_ptr<radar_t> radar;
    std::shared_ptr<pc_drawer_t> pc_drawer;
    std::shared_ptr<mp_drawer_t> mp_drawer;
    std::shared_ptr<tp_drawer_t> tp_drawer;
    std::weak_ptr<dp_drawer_t> dp_drawer;
    std::map<int32_t, std::weak_ptr<vl_drawer_t>> valet_panels;
    std::map<int32_t, std::weak_ptr<vl_drawer_t>> unit_panels;
    std::weak_ptr<valet_relocater_t> relocater;
    int32_t dp_value = 0;
    std::shared_ptr<floor_drawer_t> floor_drawer;
    std::array<std::shared_ptr<caption_drawer_t>, 2> caption_drawers;
    std::weak_ptr<scope_t> scope_node;
    std::weak_ptr<alert_t> alert;
    std::weak_ptr<anacoustic_t> anacoustic;
    std::weak_ptr<loss_t> loss;
    std::weak_ptr<dark_t> dark;
    std::unique_ptr<std::unordered_map<uint32_t, float>> darkness_requests;
    std::weak_ptr<miasma_t> miasma;
};

// The process-wide reference to the rain node.
[[nodiscard]] std::weak_ptr<rain_t>& rain_reference();

}  // namespace dunvel::Interface
