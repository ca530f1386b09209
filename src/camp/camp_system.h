// The camp: an engine core of its own (`camp::system_t`) in the immediate
// process "Camp", opened for one facility and one item-action interface.
// While it runs it may keep the process it was opened from running
// underneath ("Script" when the camp proper was opened by the script,
// "Battle" when it was opened from the dungeon), it hosts the camp nodes
// (camp/node.h) and it ends by itself in the draw after its last node has
// gone; the process it wrapped is the top again.
//
// The core is see-through (the scene below stays visible behind the menus),
// registers a listener of the system menu that brings the camp back to the
// front when the menu closes normally, and tells the menus registered in
// `switch_listeners` when the active party member changes.
//
// Process-wide: the running camp (`running_camp`, also called
// `current_system`), the nesting depth of the script's update under the camp
// (`script_under_camp`, also called `script_runs_beneath`) and the count of
// live camp nodes.
//
// Main thread only, inside the frame.
#pragma once

#include "camp/facility.h"
#include "data/camp_io.h"
#include "engine/core.h"
#include "engine/node.h"
#include "engine/process_body.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CProcess;

namespace dunvel::camp {

// A menu that wants to hear of a switch of the active party member.
class on_switch_player_t {
public:
    virtual ~on_switch_player_t() = default;
    virtual void switch_player(int32_t member) = 0;
    virtual bool switch_query() { return true; }
};

// What the camp owns of its opening: the item-action interface and the facility.
class pre_system_t {
public:
    pre_system_t(std::shared_ptr<facilitator_t> facilitator, std::shared_ptr<io_t> io)
        : io(std::move(io)), facilitator(std::move(facilitator)) {}

    std::shared_ptr<io_t> io;
    std::shared_ptr<facilitator_t> facilitator;
};

class system_t : public core::core_t, public pre_system_t {
public:
    system_t(const std::weak_ptr<system_t>& self, std::shared_ptr<facilitator_t> facilitator,
             std::shared_ptr<io_t> io);
    ~system_t() override;

    // Tells every live menu of `switch_listeners` that the active member
    // changed; expired entries are dropped on the way.
    void notify_switch_player(int32_t member);

    // Holding the fast-forward key does not speed the camp up.
    double fast_forward_factor() override { return 1.0; }

    bool effects_used = false;  // menus played effects: release them all at the end
    io_t* io_ref;
    facilitator_t* facilitator_ref;
    std::shared_ptr<status_view_t> status_viewer;
    std::shared_ptr<void> money_viewer;
    std::shared_ptr<balloon_view_t> balloon_viewer;
    std::vector<std::weak_ptr<on_switch_player_t>> switch_listeners;
};

// Keeps the process the camp was opened from running under it: advanced by
// the camp core every sub-step, it updates that process with the step's time.
// The "Script" process is briefly brought to the top for its update (and the
// "Camp" process's update switched off meanwhile), so that it runs as the top
// process would, and `script_under_camp` tells it that it runs under the camp.
class process_advancer_t : public suicider::node_t, public advancer::node_t {
public:
    process_advancer_t(CProcess* process, bool script) : process(process), script(script) {}
    void advance(const advance_info& info) override;

    CProcess* process;
    bool script;
};

// The camp's registration with the system menu: removes the listener when
// the last holder (the core's held objects) lets it go.
class sysmenu_care_t {
public:
    sysmenu_care_t() = default;
    ~sysmenu_care_t();
    sysmenu_care_t(const sysmenu_care_t&) = delete;
    sysmenu_care_t& operator=(const sysmenu_care_t&) = delete;

    bool added = false;
};

// The system-menu listener: when the menus closed normally (not opening, no
// flag) it brings "Camp" back to the top with the processes that were above
// it keeping their order, has the most recently focused live camp menu
// announce its cursor again, then brings "SystemMenu" above it if it exists.
void bring_camp_to_front(bool opened, bool flag, void* user, int value);

using camp_process_t = process::immediate::process_t<system_t>;
// The process "Camp": its body holds the running camp, null while none runs.
camp_process_t& camp_process();

// The running camp system (set when one is made), or empty.
std::weak_ptr<system_t>& running_camp();
// The running camp's system when the "Camp" process has a body with a core.
[[nodiscard]] system_t* current_camp();

// The nesting depth of the "Script" update under the camp. It is the
// script's count of holds that keep it from running its page logic.
[[nodiscard]] int32_t script_under_camp();
// Live camp nodes.
[[nodiscard]] int32_t& live_camp_nodes();

// A new camp system by the pre-shared factory (constructor steps included).
[[nodiscard]] std::shared_ptr<system_t> make_system(std::shared_ptr<facilitator_t> facilitator,
                                                    std::shared_ptr<io_t> io);

// Connects the dungeon's switch of the active party member to the running
// camp; safe to call again.
void register_camp_hooks();

}  // namespace dunvel::camp
