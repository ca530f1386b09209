// The battle screen as the battle main object asks it: whether its main
// container is idle and driving it, the notices, questions and panels the
// player answers, the exclamations and condition icons, the turn's ageing
// and the radar's display type.
//
// One face of `screen_i`; a caller that needs only this part of the screen
// includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/system/screen_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dunvel::battle {

class screen_main_i {
public:
    // The main container runs no node.
    [[nodiscard]] virtual bool main_driver_idle() = 0;
    // Drives the main container once by `seconds`.
    virtual void drive_main(double seconds) = 0;
    // A notice box with the text; the box while it is open (empty: none opened).
    virtual std::weak_ptr<const void> open_notice(const string_t& text) = 0;
    // A yes/no box behind `tail` (a new chain of the sub container) that
    // asks `question`, shows the log first on yes and then runs `then`
    // after either answer; the box while it is open (empty: none opened).
    virtual std::weak_ptr<const void> ask_log_then(const command_t& tail, const string_t& question,
                                                   const string_t& second, std::function<void()> then) = 0;
    // A yes/no box with the two texts; `answer` gets the choice. The box
    // while it is open (empty: none opened, `answer` never runs).
    virtual std::weak_ptr<const void> open_query(const string_t& question, const string_t& second,
                                                 std::function<void(bool)> answer) = 0;
    // The stable battle-log panel; `closed` runs when it closes. The panel
    // while it is open (empty: none opened).
    virtual std::weak_ptr<const void> open_stable_log_panel(std::function<void()> closed) = 0;
    // The operation-guide panel while it is open (empty: none opened).
    virtual std::weak_ptr<const void> open_manual() = 0;
    // The operation-guide panel over a battle that goes on: it leaves at the
    // player's first key, button or click, and takes that input only when
    // it is one of the guide's own closing keys (decide, cancel, F2).
    // The panel while it is shown (empty: none shown).
    virtual std::weak_ptr<const void> show_guide_until_input() { return {}; }
    // A moment that puts the object in the global weak list, which the
    // presentation waits on while it lives.
    virtual command_t make_global_register_callback(std::weak_ptr<const void> object) = 0;
    // The actors' footer texts show while the token lives.
    virtual void reveal_footer_texts(std::weak_ptr<const void> token) = 0;
    // The exclamation over the cell, sub container.
    virtual void push_exclamation(int32_t x, int32_t y) = 0;
    // The condition icons of the unit's actor, sub container.
    virtual void push_condition_icons(int32_t unit_id, const std::vector<uint32_t>& ids,
                                      const std::vector<uint32_t>& second) = 0;
    // A query request for the scripts, main container behind what it holds.
    virtual void push_query(const std::string& name, std::function<void()> first, std::function<void()> second) = 0;
    // Every actor's per-step flag cleared, main container.
    virtual void push_clear_actor_flags() = 0;
    // A turn has ended: every entry of the turn-aged map grows one turn
    // older, and those three turns old are dropped.
    virtual void age_turn_entries() = 0;
    // The radar's display type (0: the cockpit has no radar), and setting it
    // (the flag raises the radar's refresh flag).
    [[nodiscard]] virtual int32_t radar_type() = 0;
    virtual void set_radar(int32_t type, bool flag) = 0;
    // The battle log panel scrolled by `step`; the node while it is open.
    virtual std::weak_ptr<const void> open_log_panel(int32_t step) = 0;

protected:
    ~screen_main_i() = default;
};

}  // namespace dunvel::battle
