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

#include "battle/orders/act_runner.h"
#include "battle/system/screen_faces.h"
#include "battle/system/system_services.h"
#include "battle/system/system_turn.h"
#include "battle/step/command_step.h"
#include "battle/exec/rule_executor.h"
#include "battle/main/keycfg.h"
#include "battle/floor/stratum_geometry.h"
#include "engine/node.h"
#include "engine/noncopyable.h"
#include "engine/string.h"

#include <cfloat>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::data {
struct item_t;
struct result_record_t;
}
namespace dunvel::info {
struct floorinf_t;
}

namespace dunvel::battle::unit {
class unit_t;
class player_unit_t;
class lower_t;
class litem_t;
class ltrap_t;
class enemy_unit_t;
class valet_unit_t;
}

namespace dunvel::battle {

class system_t;

class field_io_i;

// The running repeat command (dash, auto-walk): made by the rules (handed
// back as the pending result of a direct execution) or by the queued-action
// runner, owned by the main object once handed over.
struct repeat_t : logic::pending_result_t {
    int32_t count = 0;
    uint8_t flag = 0;
    horizontal_t<int> last_cell{stratum::no_cell_coord, stratum::no_cell_coord};
    // Units to be placed at once, by unit id.
    std::map<int32_t, horizontal_t<int>> placements;
};

// The held-direction record of a walk: a copy of the input record's held
// direction (direction 0..7 or -1; kind 0 inactive, 2 act at once, other
// kinds repeat after the move delay; angle in radians), when the next and
// the first walking step may come, the earliest time of the step after the
// last one, whether the last sample held it, whether the hold began with a
// press the floor saw, and whether such a press, let go before its first
// step, still owes that step.
//
// A press is one step however short: one let go before the first step's
// delay (even between two polls, which the key buffer reports as held for
// one poll) takes its step as it ends. A hold walks on only after a pause
// longer than a player's tap, and then at a steady pace a player can stop.
//
// Every delay here is in seconds of the game clock, with sub-steps counted
// at the nominal 60 a second: a held direction walks as far in a second
// whatever the frame rate.
struct hold_walk_t {
    int32_t direction = -1;
    int32_t kind = 0;
    float angle = std::numeric_limits<float>::quiet_NaN();
    double first_time = 0.0;
    double next_time = 0.0;
    double repeat_time = 0.0;
    bool held = false;
    bool pressed = false;
    double press_time = 0.0;
    bool tap_owed = false;

    // The nominal sub-step the delays count, and the shortest time between
    // two steps of a mouse-held walk.
    static constexpr double kSubStep = 1.0 / 60.0;
    static constexpr double kRepeatGap = 2.0 * kSubStep;
    // A held key's second step waits this long after its first, and every
    // later one this long after the one before.
    static constexpr double kFirstRepeatDelay = 0.25;
    static constexpr double kHeldStepGap = 0.125;
    // Readings this close to a deadline count as having reached it: the
    // clock's readings are whole nanoseconds, so frames of two rates that
    // meet in time may read a hair apart.
    static constexpr double kClockSlack = 1e-6;

    // After a walking step: the step stamps the first-step time, which the
    // fast-forward key pushes on by 0.05 s and `k` sub-steps, and the next
    // step waits the first repeat delay after the first step of a hold,
    // else the held step gap.
    void schedule_repeat(double now, bool fast_forward, int k);
    // Whether a step may come at `now`: a held one that is due, or one a tap owes.
    [[nodiscard]] bool may_step(double now) const;
    // The hold ends at `now`: its times and flags are cleared; a press the
    // floor saw in an earlier frame that has had no answer yet leaves one
    // step owed (when `may_owe`).
    void let_go(double now, bool may_owe);
};
// The process-wide record every battle shares, and the next time a
// mouse-held walk may step (0 while the left button is up).
hold_walk_t& hold_walk();
double& mouse_walk_time();

// The rules' builder of the orders that follow a unit's move (the unit, its
// cell number, the cell it came from or -1, a flag and an extra value); by
// default the moved handlers' (step/after_move.h). None: no orders.
using move_follow_fn = act::order_list_t (*)(unit::unit_t& unit, int32_t cell, int32_t from, bool flag,
                                             int32_t extra);
move_follow_fn set_move_follow(move_follow_fn fn);
act::order_list_t move_follow_orders(unit::unit_t& unit, int32_t cell, int32_t from, bool flag, int32_t extra);

// The command ids the move and stay commands record in the player's controller.
inline constexpr int32_t kMoveCommand = 0x10000081;
inline constexpr int32_t kStayCommand = 0x10000082;
// The last command kinds the runners store.
inline constexpr int32_t kMoveKind = 1;
inline constexpr int32_t kStayKind = 2;
inline constexpr int32_t kSkillKind = 3;
inline constexpr int32_t kUnitActionKind = 4;
inline constexpr int32_t kEventKind = 5;

// The rules' one-cell move of a unit in a direction 0..8, appending its
// orders; by default the player's plain step (step/move_step.h). None: the
// unit does not move.
using move_step_fn = void (*)(act::order_list_t& orders, unit::unit_t& unit, int32_t direction);
move_step_fn set_move_step(move_step_fn fn);

// The question answered from the belongings: the index names a record that
// is not locked, whose kind can be thrown (strict: also at party units), and
// a leader exists who is free to throw.
[[nodiscard]] bool leader_may_throw(system_t& system, int32_t index, bool strict);

// The step functions of the move and stay commands: record the command in
// the unit's player controller; the move steps when the direction (read
// through the reference when the step runs) is 0..8, the stay appends one
// still_t (-1 keeps the facing). Both answer false.
logic::command_fn_t move_step_command(unit::unit_t& unit, const int32_t& direction);
logic::command_fn_t stay_step_command(unit::unit_t& unit, const int32_t& direction);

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

    // The floor objects the after-step processing still has to handle, by
    // type word, highest first (equal words keep the collected order). It
    // holds no object alive.
    struct lowers_t {
        struct entry_t {
            std::weak_ptr<unit::lower_t> object;
            bool stopped = false;
        };
        std::vector<entry_t> entries;
    };
    // A collected floor object and whether the player stopped on it.
    struct collected_t {
        std::shared_ptr<unit::lower_t> object;
        bool stopped = false;
    };
    // What a floor-object handler did.
    struct object_outcome_t {
        bool ineffective = false;  // the object could not act
        bool moved = false;        // the player was moved away; the collected rest is void
        int32_t bag_index = -1;    // the picked item's index in the belongings
        std::weak_ptr<const void> wait;
        push_target_t last_command;  // the log lines chain after it (null: the main driver)
    };
    // The battle-log lines of one outcome.
    struct floor_messages_t {
        struct line_t {
            string_t text;
            bool first = false;
        };
        explicit floor_messages_t(system_t* system);
        // The stepped-on lines of the object by its type word: items 109,
        // exits and traps of types 3, 5 and 12 110, pressure traps 111;
        // every variant with the object's tagged name.
        void add_stepped_on(const unit::lower_t& object);
        // Replaces the lines by the variants of message `id` with the object's name.
        void replace(int32_t id, const unit::lower_t& object);
        // Chains one log line command per line after the tail (null: the main
        // driver); answers the new tail.
        push_target_t flush(push_target_t tail, const std::weak_ptr<const void>& wait);
        // After a flush: a 0.5 s wait after the tail, which the core waits for.
        void close(const push_target_t& tail);
        // The lines as log orders ahead of the orders already listed.
        void put_in_front(act::order_list_t& orders, const std::shared_ptr<const void>& wait_counter);
        // Drops the stepped-on lines: from the last line back to and
        // including the last line marked first.
        void drop_stepped_on();
        // The number of variants of battle message `id` (a single text: 1; none: 0).
        static int32_t variant_count(int32_t id);

        std::vector<line_t> lines;
        system_t* system;
        screen_faces_t screen;
        bool flushed = false;
    };

    struct trail_entry_t {
        h_rect_t<int> area;
        bool stopped = false;
    };

    using turn_counters_t = saved_turns_t;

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
    [[nodiscard]] bool command_pending() override { return commands.repeat != nullptr; }
    void pass_area(const unit::rect_t& area, bool stopped) override {
        after_step.trail.push_back({{area.x0, area.z0, area.x1, area.z1}, stopped});
    }

    void update(advance_info& info);

    [[nodiscard]] bool is_busy();
    [[nodiscard]] bool is_idle();
    [[nodiscard]] bool awaits_input();
    [[nodiscard]] bool accepts_event(const advance_info& info);
    void update_flags(const advance_info& info);
    // Every shared key held now fires for no action until it is up again.
    void suppress_held_keys();
    // The guide shown over the first turn, which ends on any press: a press
    // of its own keys is the guide's, not the floor's.
    void watch_guide(std::weak_ptr<const void> guide);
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
    virtual void run_player_queue();
    // Runs a queued skill for the player (command value and skill argument).
    virtual void run_queued_action(const info::skillinf_t& skill, int32_t first, int32_t second);
    // Runs the repeat command once more; returns the orders it made.
    virtual act::order_list_t run_command(unit::player_unit_t& player, bool repeat, advance_info& info,
                                          int32_t direction);

    // ---- Command steps (battle_main_steps.cpp) ----
    // Each clears the secondary latch, resets the per-command counters, runs
    // one step of the rules, moves its orders into `out`, marks the status
    // window for a refresh, plays the orders, stores the last command kind,
    // restarts the after-step processing and boosts the core's advance for
    // 0.1 s. The move and stay commands, the skill and the unit action end
    // the input without a sound; the event step leaves the input accepting
    // and makes the core's next advance run without the speed-up instead.
    // `keep` is the player controller's repeat flag, read by the caller.
    void run_command(act::order_list_t& out, unit::unit_t& player, bool keep, advance_info* info, int32_t direction);
    void run_stay_command(act::order_list_t& out, unit::unit_t& player, bool keep, advance_info* info,
                          int32_t direction);
    // The unit's basic action (a plain step without one).
    void run_skill_command(act::order_list_t& out, unit::unit_t& unit, bool keep, advance_info* info,
                           uint8_t option);
    bool run_act_command(unit::unit_t& unit, bool keep, advance_info* info);
    void run_unit_action(act::order_list_t& out, unit::unit_t& unit, bool keep, advance_info* info,
                         logic::use_t& use);
    virtual void unit_action(unit::unit_t& unit, bool keep, advance_info* info, logic::use_t& use);
    // A step without a player command; `skip` makes it world-only.
    void run_event_step(act::order_list_t& out, unit::unit_t& unit, bool keep, advance_info* info, bool skip);
    void event_step(unit::unit_t& unit, bool keep, bool skip);
    // One use record for the unit: a partner skill gets its partner, a
    // skill flagged for direct execution without its own target runs at
    // once (no rules step), anything else runs as a unit action.
    virtual void run_queued_action(unit::unit_t& unit, advance_info* info, logic::use_t& use);
    // Drains the queue: every entry but the last executes directly, the last
    // runs a full step; the orders of all play in queue order.
    void run_player_queue(unit::unit_t& player, advance_info* info, std::deque<follow_up_t>& queue);
    // Plays "se001" when asked, stops later phases of the sub-step from
    // using the input and runs the floor-clear check.
    void finish_input(advance_info* info, bool sound);
    // One round of the after-step processing (process_lowers).
    virtual void run_after_step();

    // ---- After-step floor processing (battle_main_lowers.cpp) ----
    // The phases: 0 collects the objects of the trail, 1 handles one object
    // per call, 2 closes the turn, 3 refreshes the status, 4 idles until
    // the next command step.
    void process_lowers();
    // Picks the item up for the player (refused when it is equipment with an
    // owner or does not fit: bag index -1, nothing else happens).
    object_outcome_t pick_up_floor_item(const std::shared_ptr<unit::litem_t>& item, unit::unit_t& player,
                                        floor_messages_t& messages);
    // A trap or exit acts (battle_main_traps.cpp): a suppressed trap only
    // answers "se001" and message 242; a pressure trap passed over only
    // logs 123, one stepped on may fail (115) or be taken by a protective
    // item (114); then the presentation, the trap's skill (actions 1 and 4)
    // and the exit step (2, 3 and 4). Actions 5 and 7 do nothing.
    virtual object_outcome_t trigger_trap(const std::shared_ptr<unit::ltrap_t>& trap, unit::unit_t& player,
                                          floor_messages_t& messages, bool passed_only);
    // Runs the trap's skill (the last skill record not above the trap's id)
    // on the player; the messages go in front of its orders when it made
    // any. 1 executed, 0 not (no skill record), negative when the player's
    // cell changed.
    virtual int32_t run_trap_skill(const std::shared_ptr<unit::ltrap_t>& trap, unit::unit_t& player,
                                   floor_messages_t& messages, bool animate);
    // The exit step of an exit or falling trap; the outcome waits for its box.
    object_outcome_t take_exit(const std::shared_ptr<unit::ltrap_t>& trap, unit::unit_t& player,
                               floor_messages_t& messages, int32_t action);
    // A picked-up record that needs identification becomes known (with every
    // party record of its id) when the player holds passive kind 144.
    virtual void identify_on_pick_up(unit::unit_t& player, data::item_t& record);
    void turn_end_phase();
    // The lowers record of a collected list: weak copies, vanished objects
    // left out, ordered by type word, highest first, stably.
    static std::shared_ptr<lowers_t> make_lowers(const std::vector<collected_t>& list);
    // Phase 0's order: farthest from the centre first, stably; NaN distances last.
    static void sort_by_distance(std::vector<collected_t>& list, horizontal_t<float> centre);
    // ---- Player input (battle_main_input.cpp) ----
    // Request kinds: none, a one-cell move (argument the direction), a stay
    // (the direction to face, -1 keeping the facing), the basic action (-1).
    static constexpr int32_t kNoRequest = 0, kMoveRequest = 1, kStayRequest = 2, kActRequest = 3;
    struct command_request_t {
        int32_t kind = kNoRequest;
        int32_t argument = -1;
        friend bool operator==(const command_request_t&, const command_request_t&) = default;
    };
    struct facing_request_t {
        int32_t direction = -1;
        bool from_pointer = false;
    };
    // A key reader's answer: the menu's press (1), the shortcut's index 1..10
    // or the skill key's skill id; 0 none. via_overlap: the press came
    // through the release of a shared key.
    struct key_result_t {
        int32_t value = 0;
        bool via_overlap = false;
    };
    // The answer of a question box is handed the sub container; the node
    // sink a new chain of it and the box or panel opened.
    using continuation_fn = std::function<void(const push_target_t& chain)>;
    using node_sink_fn = std::function<void(const push_target_t& chain, const std::weak_ptr<const void>& node)>;
    struct log_then_t {
        continuation_fn then;
        node_sink_fn sink;
    };
    // What an exit of the floor ends it with.
    struct exit_record_t {
        std::weak_ptr<main_t> main;
        int32_t value = 0;
        bool with_pose = false;
        std::weak_ptr<unit::unit_t> unit;
    };

    // The input phases of one sub-step, in the update's order.
    // Turn mode, the auto-face press and the diagonal lock.
    void update_modifiers(const advance_info& info);
    // What the pointer is over; recomputed only when the pointer's cell changed.
    virtual void update_hover_target();
    virtual command_request_t read_command_request(advance_info& info);
    // Runs the request; true when the input was used.
    virtual bool build_command(advance_info& info, const command_request_t& request);
    // With sample set the keys are tested now (for the latches); without,
    // the latched press is taken while input is accepted.
    virtual key_result_t read_skill_key(advance_info& info, bool sample);
    virtual bool use_skill_key(advance_info& info, int32_t skill_id);
    virtual key_result_t read_menu_key(advance_info& info, bool sample);
    virtual void open_camp_menu(advance_info& info);
    virtual void open_manual(advance_info& info);
    virtual key_result_t read_shortcut_key(advance_info& info, bool sample);
    // The camp's shortcuts list over the floor, on slot `index` (0 to 9).
    virtual void open_shortcut_menu(advance_info& info, int32_t index);
    virtual facing_request_t read_facing_request(advance_info& info);
    // Faces the player the direction; reset_hover makes the hover target be
    // computed again (turns that follow the pointer).
    virtual void turn_player(int32_t direction, bool reset_hover);
    virtual void update_pointer_nodes();
    virtual void update_turn_overlay();
    void step_log_panel(advance_info& info, const data::KEYCFG::enables_t& enables);
    void manual_and_radar_keys(advance_info& info, const data::KEYCFG::enables_t& enables);
    virtual void update_reach_highlight(bool hide);
    // The held direction of a record: -1 without one; kind 2 at once, other
    // kinds once 0.1 s have passed since the last move or turn; unless
    // immediate, only a diagonal under the diagonal lock.
    int32_t held_direction(const hold_walk_t& record, bool immediate);
    // Copies the input record's held direction into the process-wide record
    // (automatic: turn mode is off).
    void sample_hold(const advance_info& info, bool automatic);
    // Opens a menu node: a live node waits in the core's node list and the
    // wait list, the input ends with "se001"; false for a dead node.
    bool open_menu_node(advance_info* info, const std::weak_ptr<const void>& node);
    // Clears the secondary latch, counts a command and asks the links for a
    // camp facility over a new dungeon interface (handed back in io).
    std::weak_ptr<const void> open_facility_node(int32_t id, int32_t argument, std::shared_ptr<field_io_i>& io);
    // The same for a node a floor event opened ("se001" played here).
    bool open_event_menu_node(const std::weak_ptr<const void>& node);

    // ---- Question boxes that end a floor ----
    // Asks yes/no behind `tail`; either answer runs `then`, yes after the
    // battle log was shown. A sink gets the tail and the box at once. The
    // box while it is open (expired when none opened: nothing played, no
    // sink called).
    std::weak_ptr<const void> ask_log_then(const push_target_t& tail, const string_t& question,
                                           const string_t& second, continuation_fn then, node_sink_fn sink);
    // show: the stable battle-log panel first, `then` when it closes;
    // otherwise `then` at once. `then` receives the sub container.
    virtual void show_log_then(const log_then_t& context, bool show);
    // The answer of the exit confirmation: yes ends the floor.
    static std::function<void(bool)> exit_command(const exit_record_t& exit);
    // Ends the floor of an exit: with the pose the unit takes its exit pose
    // first (the battle waits for it); without a pending result the
    // battle's latest result becomes 4 (the floor left) with the exit's
    // value; then the main object removes itself, which ends the battle
    // run. The main links' default leave_floor.
    static void leave_floor(const std::weak_ptr<main_t>& main, int32_t value, bool with_pose,
                            const std::weak_ptr<unit::unit_t>& unit, const push_target_t& tail);
    // The unit's exit pose after the tail, watched on the main driver, then
    // a wait of 0.5 s. The main links' default leave_floor_animated.
    static void leave_floor_animated(main_t& main, const std::shared_ptr<unit::unit_t>& unit,
                                     const push_target_t& tail, const std::weak_ptr<const void>& node);
    // The fall question: the floor ends whatever the answer; the unit's exit
    // pose plays after the box (or the log panel) when a unit is given.
    std::weak_ptr<const void> ask_fall(const push_target_t& tail, const string_t& question, const exit_record_t& exit);

    // Whether the debug console took the frame.
    virtual bool run_console(advance_info& info);

    // ---- The developer console (debug_console.cpp) ----
    // Tests the typed keywords (see the file's table); true when the frame
    // was consumed. Acts only while active, accepting input and without a
    // battle result.
    bool debug_console(advance_info& info);
    // One floor line: the prefix and a tab, then "serial:", " floor:",
    // " level:", " type:" with the type's name, and a suffix per flag.
    static void dump_floor(std::string& out, const char* prefix, int32_t serial, int32_t level, uint16_t floor,
                           uint16_t type_flags);
    // The current floor's line with its style, maze and turn counters, to the log.
    static void dump_floor_ex(system_t& system, const char* prefix);
    // Writes a report to the log in slices: a slice is passed on as soon as
    // it has grown past 16383 characters at a line end, the rest at the end.
    static void log_report(const std::string& text);
    // The console's own state: the level keys ("uu", "nn" without the
    // console key) and the quit option (the quit check runs).
    struct console_t {
        bool level_keys = false;
        bool quit_option = false;
    };
    console_t console;

    // ---- Floor events for the scripts (battle_main_events.cpp) ----
    // Each empties its list of the battle-run record into query requests of
    // the main driver ("youkon", "kotodama", "capture"), one per distinct
    // record, behind a zero wait (capture: each request behind its own
    // zero wait as well); true when the list was not empty. The main object
    // stays busy until every request of the call is served and destroyed.
    virtual bool capture_event();
    virtual bool youkon_event();
    virtual bool kotodama_event();
    // The requests' functions: the log line after 0.25 s and the effect at
    // the cell; youkon sets "BtlArg1" to the count, kotodama "BtlArg0" to
    // the id's low 16 bits and "BtlArg1" to its bits 20 to 23, capture
    // "BtlArg0" to the id.
    static void youkon_callback(int32_t cell, const std::shared_ptr<int32_t>& token, system_t* system, int32_t count);
    static void kotodama_callback(int32_t id, int32_t cell, const std::shared_ptr<int32_t>& token, system_t* system);
    static void capture_callback(int32_t id, int32_t cell, const std::shared_ptr<int32_t>& token, system_t* system);
    // A cell number of the current floor as a cell; anything outside 0 to
    // W x H - 1 (a number from a save may be any) is the no-cell position.
    static horizontal_t<int> event_cell_position(int64_t cell);

    // ---- Fields, in order ----
    data::KEYCFG* keycfg;
    system_t* system;
    screen_faces_t screen;
    std::vector<std::shared_ptr<void>> debug_handles;
    std::vector<std::weak_ptr<const void>> wait_list;
    // The log panel's openers: the wheel total it steps from (taken when the
    // battle turns idle) and a request to open it.
    struct log_panel_t {
        int32_t wheel_baseline = 0;
        bool log_request = false;
    };
    log_panel_t log_panel;
    // The held walk's timing: when the player last moved or turned, and a
    // held direction the walk could not take, to face it instead.
    struct walk_t {
        double last_move_time = 0.0;
        std::unique_ptr<hold_walk_t> blocked_direction;
    };
    walk_t walk;
    turn_counters_t* saved_turns;
    // The update's gates as it last set them: idle, the player may act, no
    // battle result, the lose check still armed and the clock time idle
    // waits for. Whether this player turn's start has run is the battle
    // system's (turn_state_t::started), so that a main object made again,
    // or a battle restored from a save, does not start the turn twice.
    struct turn_t {
        bool idle_flag = false;
        bool active_flag = false;
        bool no_result = true;
        bool lose_armed = true;
        double idle_threshold = 0.0;
    };
    turn_t turn;
    // What the command runners leave behind: the last command kind and the
    // repeat command still to run.
    struct commands_t {
        int32_t last_command_kind = 0;
        std::unique_ptr<repeat_t> repeat;
    };
    commands_t commands;
    // The after-step processing's phase, the floor objects it still has to
    // handle and the cells the player passed or stopped on since it last
    // collected them.
    struct after_step_t {
        int32_t phase = 0;
        std::shared_ptr<lowers_t> record;
        std::vector<trail_entry_t> trail;
    };
    after_step_t after_step;
    std::unique_ptr<pointer_t> pointer_record;
    pointer_t* pointer;
    direction_state_t direction_state;
    // The modifiers held this sub-step: turn mode, the auto-face press and
    // the diagonal lock.
    struct modifiers_t {
        bool turn_mode = false;
        press_t auto_face;
        bool diagonal_lock = false;
    };
    modifiers_t modifiers;
    // What the input draws over the field: the turn overlay while turn mode
    // is held, the grid while the diagonal lock is held, the reach highlight.
    struct overlays_t {
        std::unique_ptr<drawer_pair_t> turn_overlay;
        std::unique_ptr<drawer_pair_t> grid_drawer;
        reach_highlight_t reach_highlight;
    };
    overlays_t overlays;
    // The presses sampled while the presentation plays, taken once input is
    // accepted again; set by the update's sampling, taken by the input
    // phases. With them: the secondary button's press, which opens the menu
    // on its release; whether any press is pending; whether a command or menu
    // was just made (the release of its shared key is then dropped once).
    struct latches_t {
        bool secondary = false;
        bool pending = false;
        bool just_acted = false;
        // The first turn's guide while it is open.
        std::weak_ptr<const void> guide;
        bool guide_watched = false;
        // The input record (keys and buttons, now and before) whose press
        // the guide took as it closed: the floor takes no input while it
        // lasts; empty when none.
        std::vector<BYTE> spent;
        cell_latch_t cell;
        press_latch_t act;
        press_latch_t menu;
        index_latch_t shortcut;
        index_latch_t skill;
    };
    latches_t latches;
    int32_t registration_ids[3] = {0, 0, 0};
    std::weak_ptr<main_t> self_ref;

private:
    bool floor_jump(int32_t n, advance_info& info);
    std::optional<bool> console_battle_words(advance_info& info);
    std::optional<bool> console_party_words(advance_info& info, unit::player_unit_t* player);
    bool quit_check(advance_info& info);
    void set_player_level(int32_t level);
    void change_level(int32_t delta, const char* echo);
    void full_restore(advance_info& info);
    bool place_item_near(unit::unit_t& player, int32_t id);
    std::string floor_report();
    // Input is taken: the player may act, no result is pending and the
    // record is accepting.
    [[nodiscard]] bool accepts_input(const advance_info& info) const;
    void reset_hover_cache();
    [[nodiscard]] key_result_t take_latch(index_latch_t& latch, const advance_info& info);
    [[nodiscard]] bool take_press_latch(press_latch_t& latch, const advance_info& info);
    [[nodiscard]] int32_t take_cell_latch(const advance_info& info);
    // The unit (not the player) on the cell next to the player in the
    // direction that counts as present for the player.
    [[nodiscard]] bool present_unit_beside(const unit::unit_t& player, int32_t direction) const;
    // A new command chain of the sub container.
    push_target_t new_chain();
    void sample_input(advance_info& info);
    // The action phase (queues, heap, repeat, after-step, idle queue).
    void action_phase(advance_info& info);
    void after_step_loop();
    void idle_events(const advance_info& info);
    void active_upkeep(const advance_info& info);
    void lose(const advance_info& info);
    bool floor_clear();
    void run_orders(const act::order_list_t& orders);
    void begin_step();
    void end_step(act::order_list_t& out, act::order_list_t&& orders, int32_t kind);
    [[nodiscard]] bool counters_saved() const;
    [[nodiscard]] bool return_flag_clear();
};

// The rules' pick-up while a step is built: the items under the unit,
// unless a non-item object blocks or the unit's cell was handled already.
struct picked_items_t {
    std::vector<std::shared_ptr<unit::litem_t>> kept;
    std::vector<std::shared_ptr<unit::litem_t>> picked;
    bool blocked = false;
};
picked_items_t pick_up_items_under(unit::unit_t& unit);

// Whether the pick-up modifier is held (the player leaves items lying).
[[nodiscard]] bool pick_up_modifier_held();

// What the console's "showcase" opens over the game; registered by the
// program. None: the word is refused.
using open_showcase_fn = void (*)();
open_showcase_fn set_open_showcase(open_showcase_fn fn);
// Where the console's lines go (none: the log); tests read them here.
using console_log_fn = void (*)(const std::string& line);
console_log_fn set_console_log(console_log_fn sink);
// The first record of the floor table whose serial is above `serial`;
// null when there is none. The view stays valid until the next call.
const info::floorinf_t* find_floor_record(int32_t serial);

// The battle system's factory of its main object.
std::shared_ptr<main_t> make_main(system_t* system, main_t::turn_counters_t* saved);

// The run callback of the battle's drive node: makes a main object when the
// system has none alive.
void drive_main(system_t& system);

// The lose message: battle text 0x1a with the name in its first "%s" and
// "%%" as a percent sign; every other '%' stands as it is.
string_t lose_message(const string_t& name);

}  // namespace dunvel::battle
