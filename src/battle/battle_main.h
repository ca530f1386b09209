// The battle main object: runs one dungeon battle interactively while the
// battle system's core runs. It is an input node of that core, which hands it
// the input record once per sub-step; its update (battle_main_update.cpp)
// keeps the key configuration registered, latches input while the
// presentation plays, drains the system's action stores one command per
// call, drives the after-step processing, raises the idle events, checks for
// a lost battle and a cleared floor, and tracks the pointer over the field.
//
// Ownership: the core's keep-alive list holds the only strong reference; the
// system, the core's input container and its life list hold weak ones. The
// object ends itself (`suicider::suicide`) and a fresh one is made on the next
// frame for as long as the battle's drive node runs (`drive_main`).
//
// Busy means the presentation or a modal object still holds the battle: the
// screen's main container runs a node, the wait list holds a live box or
// menu, or the system holds it. Idle means not busy, the after-step
// processing has saved the live turn counters and the clock is past the idle
// threshold. Commands start only while idle.
//
// The phases of the player's input, the command runners, the queued-action
// runners and the after-step processing are virtual members, so that each
// can be filled in on its own and a test can watch the update's gates.
//
// Main thread only, inside the frame.
#pragma once

#include "battle/act_runner.h"
#include "battle/battle_system.h"
#include "battle/stratum_geometry.h"
#include "engine/node.h"
#include "engine/noncopyable.h"
#include "engine/string.h"

#include <cfloat>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::data {
class KEYCFG;
}

namespace dunvel::battle {

// The running repeat command (dash, auto-walk): made by the rules, owned by
// the main object once handed over.
struct repeat_t {
    int32_t count = 0;
    horizontal_t<int> last_cell{stratum::no_cell_coord, stratum::no_cell_coord};
    // Units to be placed at once, by unit id.
    std::map<int32_t, horizontal_t<int>> placements;
};

// The held-direction record of a walk (filled by the input phases).
struct hold_walk_t {
    int32_t direction = -1;
};

// The rules' builder of the orders that follow a unit's move (the unit, its
// cell number, the cell it came from or -1, a flag and an extra value);
// registered by the rules. None: no orders.
using move_follow_fn = act::order_list_t (*)(unit::unit_t& unit, int32_t cell, int32_t from, bool flag,
                                             int32_t extra);
move_follow_fn set_move_follow(move_follow_fn fn);
act::order_list_t move_follow_orders(unit::unit_t& unit, int32_t cell, int32_t from, bool flag, int32_t extra);

// The clock the main object reads (seconds); the engine's elapsed-seconds
// clock unless replaced. Returns the previous clock.
using main_clock_fn = double (*)();
main_clock_fn set_main_clock(main_clock_fn clock);
[[nodiscard]] double main_clock();

// (noncopyable through its node bases)
class main_t : public suicider::node_t,
               public suicider::has_on_suicide,
               public inputter::node_t,
               public main_i {
public:
    struct pointer_t {
        static constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        horizontal_t<float> screen{nan, nan};
        D3DXVECTOR3 ground{nan, nan, nan};
        horizontal_t<float> grid{nan, nan};
        horizontal_t<int> cell{stratum::no_cell_coord, stratum::no_cell_coord};
        horizontal_t<float> player_centre{nan, nan};
        horizontal_t<float> offset{0.0f, 0.0f};
        horizontal_t<int> rounded_offset{0, 0};
        float angle = nan;
        int32_t direction = -1;
        horizontal_t<float> previous_screen{nan, nan};
        bool captured = false;
        bool valid = false;
    };

    // The after-step processing's record of one step.
    struct lowers_t {
        int32_t stage = 0;
    };

    struct trail_entry_t {
        h_rect_t<int> area;
        bool stopped = false;
    };

    using turn_counters_t = system_t::saved_turns_t;

    // A shared drawer pair (grid lines and the player's area, or the turn overlay).
    using drawer_pair_t = std::pair<std::shared_ptr<void>, std::shared_ptr<void>>;

    struct direction_state_t {
        bool hover_valid = false;
        std::vector<std::shared_ptr<void>> pointer_nodes;
        int32_t hover_cell[2] = {0, 0};
        int32_t hover_rect[4] = {0, 0, 0, 0};
        bool hover_on_self = false;
        bool cursor_idle = false;
        float turn_pointer[2] = {-1.0f, -1.0f};
    };
    struct press_t {
        uint8_t pressed = 0;
        uint8_t via_overlap = 0;
    };
    struct reach_highlight_t {
        double time = 0.0;
        int32_t facing = -1;
        std::shared_ptr<void> drawer;
    };
    struct cell_latch_t {
        double time = -DBL_MAX;
        int32_t cell = -1;
        uint8_t flag = 0;
    };
    struct press_latch_t {
        double time = -DBL_MAX;
        press_t value;
    };
    struct index_latch_t {
        double time = -DBL_MAX;
        int32_t value = 0;
        uint8_t flag = 0;
    };

    main_t(const std::shared_ptr<main_t>& self, system_t* system, int tag, turn_counters_t* saved);
    ~main_t() override;

    // ---- The core's calls ----
    void input(advance_info& info) override { update(info); }
    void on_suicide(bool) override {}
    // The system's speed value asks this.
    [[nodiscard]] bool idle() override { return awaits_input(); }
    // The repeat command waits to run again.
    [[nodiscard]] bool command_pending() override { return repeat != nullptr; }

    void update(advance_info& info);

    [[nodiscard]] bool is_busy();
    [[nodiscard]] bool is_idle();
    [[nodiscard]] bool awaits_input();
    [[nodiscard]] bool accepts_event(const advance_info& info);
    void update_flags(const advance_info& info);
    void check_win(const advance_info& info);
    void track_pointer(const advance_info& info, const unit::unit_t* player);

    void debug_pointer_text(string_t& text) const;
    void debug_grid_text(string_t& text) const;
    void debug_overlay(string_t& text) const;

    // Adds the key configuration to the input layer's registries that lack it.
    void register_keys();
    // Takes it out of every registry it is in.
    void unregister_keys();

    // ---- Phases filled by the input, command and after-step code ----
    // Drains the player command queue (a player unit exists).
    virtual void run_player_queue() {}
    // Runs a queued skill for the player.
    virtual void run_queued_action(const info::skillinf_t& skill, int32_t first, int32_t second) {
        (void)skill, (void)first, (void)second;
    }
    // Runs the repeat command once more; returns the orders it made.
    virtual act::order_list_t run_command(unit::player_unit_t& player, bool repeat, advance_info& info,
                                          int32_t direction) {
        (void)player, (void)repeat, (void)info, (void)direction;
        return {};
    }
    // One round of the after-step processing. This one closes the step at
    // once: the live counters become the saved ones and the record goes.
    virtual void run_after_step();
    // The input phases of one sub-step, in order: a command, a skill key,
    // the menus, the shortcut, the facing and the pointer feedback. Each
    // answers what it consumed or reported.
    virtual void update_hover_target() {}
    virtual int32_t read_command_request(advance_info& info) { (void)info; return 0; }
    virtual bool build_command(int32_t request, advance_info& info) { (void)request, (void)info; return false; }
    virtual int32_t read_skill_key(bool sample) { (void)sample; return 0; }
    virtual bool use_skill_key(int32_t skill) { (void)skill; return false; }
    virtual bool read_menu_key(bool sample) { (void)sample; return false; }
    virtual void open_camp_menu() {}
    virtual void open_manual() {}
    virtual int32_t read_shortcut_key(bool sample) { (void)sample; return 0; }
    virtual int32_t read_facing_request() { return -1; }
    virtual void turn_player(int32_t direction) { (void)direction; }
    virtual void update_pointer_nodes() {}
    virtual void update_turn_overlay() {}
    virtual void update_reach_highlight(bool hide) { (void)hide; }
    // Whether the debug console took the frame.
    virtual bool run_console(advance_info& info) { (void)info; return false; }
    // The idle events; true when the event was raised.
    virtual bool capture_event() { return false; }
    virtual bool youkon_event() { return false; }
    virtual bool kotodama_event() { return false; }

    // Pushes a modal node into the core's weak node list and the wait list.
    void open_menu_node(const std::weak_ptr<const void>& node);

    // ---- Fields, in order ----
    data::KEYCFG* keycfg;
    system_t* system;
    screen_i* screen;
    std::vector<std::shared_ptr<void>> debug_handles;
    std::vector<std::weak_ptr<const void>> wait_list;
    int32_t wheel_baseline = 0;
    double last_move_time = 0.0;
    turn_counters_t* saved_turns;
    std::unique_ptr<hold_walk_t> blocked_direction;
    bool idle_flag = false;
    bool active_flag = false;
    bool log_request = false;
    bool no_result = true;
    bool lose_armed = true;
    int32_t last_command_kind = 0;
    int32_t after_step_phase = 0;
    std::shared_ptr<lowers_t> after_step_record;
    bool secondary_latch = false;
    std::unique_ptr<pointer_t> pointer_record;
    pointer_t* pointer;
    direction_state_t direction_state;
    bool turn_mode = false;
    std::unique_ptr<drawer_pair_t> turn_overlay;
    press_t auto_face;
    bool diagonal_lock = false;
    std::unique_ptr<drawer_pair_t> grid_drawer;
    std::vector<trail_entry_t> trail;
    reach_highlight_t reach_highlight;
    bool sample_pending = false;
    bool just_acted = false;
    cell_latch_t cell_latch;
    press_latch_t act_latch;
    press_latch_t menu_latch;
    index_latch_t shortcut_latch;
    index_latch_t skill_latch;
    double idle_threshold = 0.0;
    int32_t registration_ids[3] = {0, 0, 0};
    std::unique_ptr<repeat_t> repeat;

private:
    void sample_input(advance_info& info);
    // The action phase (queues, heap, repeat, after-step, idle queue).
    void action_phase(advance_info& info);
    void after_step_loop();
    void idle_events(const advance_info& info);
    void active_upkeep(const advance_info& info);
    void lose(const advance_info& info);
    bool floor_clear();
    void run_orders(const act::order_list_t& orders);
    [[nodiscard]] bool counters_saved() const;
    [[nodiscard]] bool return_flag_clear();
};

// The battle system's factory of its main object.
std::shared_ptr<main_t> make_main(system_t* system, main_t::turn_counters_t* saved);

// The run callback of the battle's drive node: makes a main object when the
// system has none alive.
void drive_main(system_t& system);

// The lose message: battle text 0x1a with the name in its first "%s" and
// "%%" as a percent sign; every other '%' stands as it is.
string_t lose_message(const string_t& name);

}  // namespace dunvel::battle
