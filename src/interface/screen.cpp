/*
 * Turns the battle's presentation orders into commands for the scene's facade. The methods that
 * push put their command on one of two containers: the main one for steps that take their turn,
 * the sub one for those that run beside them. Methods that return a command only build it and
 * leave the placing to the caller. Chains collect steps at their tail, and placing a chain hands
 * its head to a container once. The screen makes itself the battle's render state when built and
 * must put the former one back before its facade goes.
 */
#include "interface/screen.h"
#include "interface/screen_parts.h"
#include "interface/hud/hud_requests.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/floor_setup.h"
#include "battle/step/markers.h"
#include "engine/core.h"
#include "engine/log.h"
#include "engine/holder.h"
#include "interface/actors/fader.h"
#include "interface/hud/footer.h"
#include "interface/actors/figure_moves.h"
#include "interface/effects/singly_player.h"
#include "interface/boxes/msgbox.h"
#include "interface/boxes/click_wait.h"
#include "interface/hud/radar.h"
#include "platform/win32.h"

#include <utility>

namespace dunvel::Interface {

using namespace screen_parts;

namespace {

// Six significant digits without trailing zeros: 12.5 gives "12.5" and 1234567 gives
// "1.23457e+06".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}


std::string ids_text(const std::vector<uint32_t>& ids) {
    std::string text;
    // The comma goes before each id but the first, so 3 and 7 give "3,7" and an empty list gives
    // empty text.
    for (const uint32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// The blank before the arguments appears only when there are some, so an order without any leaves
// no trailing space.
void report(const char* what, const std::string& op, const std::string& args) {
    DebugPrintA("Screen: %s %s%s%s", what, op.c_str(), args.empty() ? "" : " ", args.c_str());
}


// Orders that come for every unit at every turn (the markers, the condition
// icons) go to the debugger's output only: in the log they would bury the
// lines a reader looks for.
void frequent_order(const std::string& op, const std::string& args) {
    // Leaves before the line is put together, so these many orders cost almost nothing while
    // logging is off.
    if (!LogEnabled.load()) return;
    const std::string line = "Screen: order " + op + (args.empty() ? "" : " ") + args + "\r\n";
    OutputDebugStringA(line.c_str());
}

// The command of an operation on a flag that neither the heads-up display nor
// the actors keep: running it writes "Screen: run <op> <args>", so the log
// shows where among the orders it fell, and lets go of what it holds.
template <class Node> class logged_t : public basic_moment_command_t<Node> {
public:
    // The trailing arguments go to the node's own constructor: none for a plain node, the unit for
    // one bound to an actor.
    template <class... A>
    logged_t(implement_t* implement, std::string op, std::string args, std::shared_ptr<const void> held,
             A&&... node_args)
        : basic_moment_command_t<Node>(implement, std::forward<A>(node_args)...),
          op(std::move(op)),
          args(std::move(args)),
          held(std::move(held)) {}

    std::string op, args;
    std::shared_ptr<const void> held;

protected:
    void run() override {
        report("run", op, args);
        // Released at the command's place among the orders, not when the node is destroyed, so
        // whoever watches the object weakly sees it go at that moment.
        held.reset();
    }
};

// A chain of presentation steps: its first node (an actor's creation, or an
// empty node) and its last; placing it on a lane starts it.
class logged_chain_t final : public battle::order_chain_i {
public:
    // A new chain has one node, which is both head and tail. The head is copied before the pointer
    // is moved into the tail; this relies on head being declared before tail, since members are
    // initialised in that order.
    logged_chain_t(std::string name, std::shared_ptr<driver::node_t> head)
        : name(std::move(name)), head(head), tail(std::move(head)) {}
    std::string name;
    std::shared_ptr<driver::node_t> head;
    std::shared_ptr<driver::node_t> tail;
    // Set once the head is in a container, so that place does not push the same node a second
    // time.
    bool placed = false;
};

std::string chain_name(const battle::order_chain_t& chain) {
    // A null chain, or one of another class, is logged as "main".
    const auto* named = dynamic_cast<const logged_chain_t*>(chain.get());
    return named ? named->name : std::string("main");
}

}  // namespace

namespace screen_parts {

void order(const std::string& op, const std::string& args) { report("order", op, args); }

// Puts the actor on the cell at the height; a cell without a place does nothing.
void place_on_cell(actor_t& actor, horizontal_t<int> cell, float height) {
    D3DXVECTOR3 p = stratum::int_point_to_world(cell);
    // NaN is how the conversion reports a cell that has no place in the world. It has to be tested
    // before the cell is set, or the actor would get a cell without a position.
    if (std::isnan(p.x) || std::isnan(p.z)) return;
    p.y = std::isnan(height) ? 0.0f : height;
    (void)actor.set_cell(cell);
    actor.set_position(p);
}

// The pose's passive motion on the figure. With a lifetime it lasts until
// the lifetime has gone; without one, until the next motion or pose.
std::shared_ptr<actor_callback_t> pose_callback(const interface_t& ui, uint32_t unit, int32_t pose,
                                                std::weak_ptr<const void> lifetime, bool timed) {
    // Taken out now because the command captures the core itself and not the facade.
    core::core_t* core = ui.core;
    return ui.actor_callback(unit, [name = actor_t::pose_name(pose), pose, lifetime = std::move(lifetime), timed,
                                    core](actor_t& actor) {
        // Stays empty when there is no figure, the pose has no name, or a lifetime was given and
        // is already over by the time the command runs.
        std::shared_ptr<void> passive;
        if (actor.puppet && !name.empty() && (!timed || !lifetime.expired()))
            passive = actor.puppet->add_passive(name, pose, false);
        // What the last motion or pose kept is let go even when no new motion starts. The new one
        // was added before this, so the figure is not left without either in between.
        actor.held.clear();
        if (!passive) return;
        // Without a lifetime the motion rests in the actor's held list, which the next motion or
        // pose clears. With one, a watcher owns it and the held list has no part in it, so a later
        // pose does not cut it short.
        if (!timed) {
            actor.held.push_back(std::move(passive));
        } else if (core) {
            (void)general::make_watcher(core->advancers(), core->keep_alive(), lifetime, {std::move(passive)});
        }
    });
}

}  // namespace screen_parts

screen_t::screen_t(core::core_t* core, core::has_3d_t* three_d, battle::script_requests_t* requests,
                   battle::floor_map_holder_t* second)
    : facade_(std::make_unique<interface_t>(core, three_d, requests, second)),
      previous_state_(battle::set_render_state(this)) {
    // The figure times reach the facade through this pointer back to the screen, so the screen
    // must stay at its address.
    figures_.screen = this;
}

screen_t::~screen_t() {
    // Put back only if this screen is still the current one; a screen that has taken over since is
    // left in place. This comes before the facade goes, so that nobody is led through the render
    // state to a screen without one.
    if (battle::render_state() == this) (void)battle::set_render_state(previous_state_);
    facade_.reset();
}

// ------------------------------------------------------------ render state

uint32_t screen_t::frame_stamp() const {
    const core::has_3d_t* three_d = facade_->three_d;
    // Without a 3D layer the stamp is 0; otherwise it is the low 32 bits of the frame number.
    return three_d && three_d->implement_raw ? static_cast<uint32_t>(three_d->implement_raw->frame_number) : 0u;
}

RECT screen_t::viewport() const {
    const D3DVIEWPORT9& v = graphic::shared_view_snapshot().captured.viewport;
    // Right and bottom are the edges just past the area: X 0 with a width of 640 gives a right
    // edge of 640.
    return RECT{static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
                static_cast<LONG>(v.Y + v.Height)};
}

const D3DXMATRIX& screen_t::view_projection() const {
    const auto& captured = graphic::shared_view_snapshot().captured;
    const D3DXMATRIX view(captured.view), projection(captured.projection);
    // View comes first and projection second, as Direct3D's row vectors need. The product is
    // stored in a member, so the returned reference shows new values after the next call.
    D3DXMatrixMultiply(&view_projection_, &view, &projection);
    return view_projection_;
}

// ------------------------------------------------------------ placeholders

battle::command_t screen_t::placeholder(const std::string& op, std::string args, uint32_t unit,
                                        std::shared_ptr<const void> held) {
    // Unit 0 means that no actor is concerned, and the command then needs no unit to run on.
    if (unit == 0)
        return std::make_shared<logged_t<driver::node_t>>(facade_->implement_raw, op, std::move(args),
                                                          std::move(held));
    return std::make_shared<logged_t<has_actor_t>>(facade_->implement_raw, op, std::move(args), std::move(held),
                                                   unit);
}

// ------------------------------------------------------------ the facade

// The motion plays on the figure; what it keeps lives as long as the motion
// (the next motion or pose lets it go).
battle::command_t screen_t::puppet_motion(uint32_t unit, const string_t& motion, bool,
                                          std::shared_ptr<const void> keep, double time) {
    return facade_->actor_callback(unit, [motion, keep = std::move(keep), time](actor_t& actor) mutable {
        // The new motion is started first and the former one's objects are released after it. They
        // go even if the motion name is empty or the actor has no figure.
        if (!motion.empty() && actor.puppet) (void)actor.puppet->play_motion(motion, time);
        actor.held.clear();
        if (keep) actor.held.push_back(std::const_pointer_cast<void>(std::move(keep)));
    });
}
// The concealed actor is shown, fading in, while the action that reveals it
// lives; the fader holds the action only weakly.
battle::command_t screen_t::show_actor(uint32_t unit, std::weak_ptr<const void> holder) {
    implement_t* implement = facade_->implement_raw;
    return std::make_shared<unit_call_t>(implement, unit, [implement, unit, holder = std::move(holder)] {
        // Looked up when the command runs; if the actor has gone by then, nothing is shown.
        if (const auto actor = implement->find_actor(unit))
            actor->push_show(holder, fade_time::by_default(), fade_time::by_default(), 0);
    });
}
// The aura requests come as three 32-bit words: the kind and the two
// parameters' float bits.
battle::command_t screen_t::set_conditions(uint32_t unit, std::vector<int32_t> ids,
                                           std::vector<std::array<int32_t, 3>> second) {
    std::vector<uint32_t> icons(ids.begin(), ids.end());
    std::vector<aura_request_t> requests;
    requests.reserve(second.size());
    // The bits are reinterpreted, not converted: the word 0x3F800000 becomes 1.0, where a cast
    // would give 1065353216.
    for (const auto& r : second) requests.push_back({r[0], std::bit_cast<float>(r[1]), std::bit_cast<float>(r[2])});
    return facade_->set_conditions(unit, std::move(icons), std::move(requests));
}
battle::command_t screen_t::set_pose_held(uint32_t unit, int32_t pose, std::weak_ptr<const void> holder) {
    // Always timed: a holder that has gone before the command runs clears the former pose and
    // starts none.
    return pose_callback(*facade_, unit, pose, std::move(holder), true);
}
battle::command_t screen_t::hold_with_actor(uint32_t unit, std::shared_ptr<const void> held) {
    // Without an actor the object is let go when the command runs.
    return facade_->actor_callback(unit, [held = std::move(held)](actor_t& actor) mutable {
        // keep_list is not the held list: a motion or a pose does not clear it, so the object
        // outlasts them. It is moved out of the command, so a second run would add nothing.
        if (held) actor.keep_list.push_back(std::move(held));
    });
}
battle::command_t screen_t::make_unit_wait(uint32_t unit, std::weak_ptr<const void> token) {
    return make_unit_wait_command(facade_->implement_raw, unit, token);
}
battle::command_t screen_t::regard_cell_b(uint32_t, const battle::point_t& at, float height) {
    return facade_->regard_cell_b({at.x, at.z}, height);
}
battle::extent_t screen_t::actor_extent(uint32_t unit, int32_t height_arg) {
    const implement_t::extent_t extent = facade_->implement_raw->actor_extent(unit, static_cast<float>(height_arg));
    return {extent.radius, extent.height};
}

std::optional<battle::act::motion_values_t> screen_t::figures_t::actor_motion(uint32_t unit,
                                                                              const string_t& motion) {
    implement_t* implement = screen->facade_->implement_raw;
    const auto actor = implement->find_actor(unit);
    // Without an actor or a figure the answer is nullopt; this must be settled first because the
    // timing is dereferenced straight away.
    if (!actor || !actor->puppet) return std::nullopt;
    return *implement->motion_timing(unit, motion);
}

std::optional<battle::act::motion_values_t> screen_t::figures_t::table_motion(int32_t figure_id,
                                                                              const string_t& motion) {
    const auto race = static_cast<gameid::RACE_ID>(figure_id);
    // Asks by race alone, so it needs no actor in the scene, just an entry in the actor table.
    if (!find_actorinf(race)) return std::nullopt;
    return screen->facade_->implement_raw->race_motion_timing(race, motion);
}
// The battle's speaker set is the line's reply table (interface/actors/speech.h).
battle::command_t screen_t::speak(const std::set<uint32_t>& speakers, int32_t speaker, int32_t kind) {
    core::core_t* core = facade_->core;
    // The replies are worked out when the command is made, so later changes to the speaker set do
    // not reach it.
    return facade_->callback_with([core, speaker, kind, replies = reply_table_of(speakers)] {
        Interface::speak_voice(core, {static_cast<uint32_t>(speaker), 0, static_cast<uint32_t>(kind)}, replies);
    });
}
battle::command_t screen_t::take_along(std::weak_ptr<const void> token) { return facade_->take_along(std::move(token)); }
battle::command_t screen_t::make_take_along_callback(std::weak_ptr<const void> token) {
    // The 0 means do not skip: this command adds the token whatever the switch says that
    // take_along asks.
    return facade_->make_take_along_callback(0, std::move(token));
}
battle::act::figure_times_i& screen_t::figure_times() { return figures_; }
battle::command_t screen_t::log_line(uint64_t serial, const string_t& text) { return show_log(serial, text, {}, {}); }
battle::command_t screen_t::play_singly(int32_t effect, const battle::unit::rect_t& from,
                                        const std::vector<battle::singly_target_t>& to) {
    implement_t* implement = facade_->implement_raw;
    // The targets are handed over as two strided series, one starting at the first unit id and one
    // at the first area, each stepping by the size of a whole target. An empty list gives null
    // pointers and a count of 0.
    const battle::singly_target_t* first = to.empty() ? nullptr : to.data();
    return Interface::play_singly(implement, effect, cells_of(from), to.size(), first ? &first->unit_id : nullptr,
                                  sizeof(battle::singly_target_t), first ? &first->area : nullptr,
                                  sizeof(battle::singly_target_t), standard_volume_filter(implement));
}
// A command that logs when it runs and changes nothing else.
battle::command_t screen_t::clear_hud_flag_callback() { return placeholder("clear_hud_flag", "13"); }

// ------------------------------------------------------------ screen_i

void screen_t::collect_resources(battle::resource_list_t&) {}
void screen_t::preload_puppet(int32_t race) {
    order("preload_puppet", std::to_string(race));
    facade_->implement_raw->preload_puppet(static_cast<gameid::RACE_ID>(race));
}
void screen_t::cockpit_setup_player(int32_t info_id, int32_t level, const battle::hud_values_t& current,
                                    const battle::hud_values_t& maxima, uint32_t floor_no) {
    order("cockpit_setup_player", std::to_string(info_id) + " level " + std::to_string(level) + " HP " +
                                      number(current.hp) + "/" + number(maxima.hp) + " MP " +
                                      std::to_string(current.mp) + "/" + std::to_string(maxima.mp) + " floor " +
                                      std::to_string(floor_no));
    pc_values_t player;
    player.hp = current.hp;
    player.hp_maximum = maxima.hp;
    player.level = level;
    player.portrait = info_id;
    // Set on the cockpit at once and not queued, so steps placed on the main container afterwards
    // find the drawers set up.
    facade_->implement_raw->cockpit_raw->set_up_drawers(player, current.mp, maxima.mp, current.satiety,
                                                        maxima.satiety, floor_no);
}
void screen_t::refresh_companion_panels() {
    order("refresh_companion_panels");
    facade_->main_raw->push(facade_->relayout_valet_panels());
}
void screen_t::push_scope_update(const uint32_t* watched_flags) {
    order("scope_update");
    // The flags are read now, so the caller's variable need not outlive this call; a null pointer
    // counts as no flags.
    facade_->main_raw->push(facade_->marker_mode_callback(watched_flags ? *watched_flags : 0u));
}
void screen_t::push_marker_update(uint8_t marker) {
    frequent_order("marker_update", std::to_string(marker));
    facade_->main_raw->push(facade_->make_marker_update_callback(marker != 0));
}
void screen_t::push_wait(double seconds) {
    order("wait", number(seconds));
    facade_->main_raw->push(facade_->wait_time(seconds));
}
void screen_t::push_mp_update(int32_t mp, int32_t cap) {
    order("mp_update", std::to_string(mp) + "/" + std::to_string(cap));
    facade_->main_raw->push(set_mp(mp, cap, false));
}
void screen_t::push_mp_flash() {
    order("mp_flash");
    // The pip of the MP just gained: the gauge's value by the time the flash runs.
    cockpit_t* cockpit = facade_->implement_raw->cockpit_raw;
    facade_->main_raw->push(facade_->callback_with([cockpit] {
        // With a value of 5 the flash is given 4. A cockpit whose MP drawer does not exist yet is
        // passed over.
        if (cockpit->mp_drawer) cockpit->mp_flash(cockpit->mp_drawer->value - 1);
    }));
}
void screen_t::push_sound_effect(const char* name) {
    order("sound_effect", name ? name : "");
    facade_->main_raw->push(se(name ? name : "", 1.0f));
}

battle::order_chain_t screen_t::make_unit_actor(const battle::unit_actor_init_t& init) {
    order("make_unit_actor", std::to_string(init.unit_id) + " at " + std::to_string(init.x) + " " +
                                 std::to_string(init.y) + " dir " + std::to_string(init.dir));
    implement_t* implement = facade_->implement_raw;
    // A copy of the caller's values, shared with the command, because the command runs after this
    // call has returned.
    auto record = std::make_shared<const battle::unit_actor_init_t>(init);
    auto add = std::make_shared<unit_call_t>(implement, static_cast<uint32_t>(init.unit_id), [implement, record] {
        log_added_actor(*record, implement->add_actor(record).get());
    });
    // The actor is made at once, in the main container: not every caller
    // places the chain, and the steps appended to it follow the creation.
    auto chain = std::make_shared<logged_chain_t>("actor " + std::to_string(init.unit_id), add);
    // Its head goes to the main container just below; the mark makes a later place return the
    // chain without pushing that node again.
    chain->placed = true;
    // Pushed after the chain was built, since the pointer is moved away here and the chain had to
    // take its own share first.
    facade_->main_raw->push(std::move(add));
    return chain;
}
battle::order_chain_t screen_t::make_driven_node() {
    // An empty first node gives later steps something to follow. The chain runs nothing until
    // place puts it on a lane.
    return std::make_shared<logged_chain_t>("driven", facade_->make_dummy());
}
void screen_t::push(const battle::order_chain_t& chain, battle::presentation_step_t step) {
    order("step", std::to_string(static_cast<int>(step.kind)) + " unit " + std::to_string(step.unit_id) + " on " +
                      chain_name(chain));
    // Stays null for a step that calls for nothing; the test after the switch then drops it.
    battle::command_t node;
    switch (step.kind) {
    case battle::presentation_step_t::erase_actor: node = erase_actor(static_cast<uint32_t>(step.unit_id)); break;
    case battle::presentation_step_t::valet_cockpit: {
        // The panel shows the valet's level as the battle has it now.
        int32_t level = 0;
        // Read while the step is being pushed, not when it runs. Without a battle system or the
        // unit, the level stays 0.
        if (auto* system = battle::battle_system_of(facade_->core)) {
            if (const auto it = units_of(*system).find(step.unit_id); it != units_of(*system).end() && it->second)
                level = it->second->level();
        }
        // This step reuses its coordinates: x goes on as a number and y as a yes or no.
        node = facade_->add_valet_cockpit(static_cast<uint32_t>(step.unit_id), step.value, level, step.values[0],
                                          step.values[1], static_cast<uint32_t>(step.x), step.y != 0);
        break;
    }
    case battle::presentation_step_t::dp: node = set_dp(step.value); break;
    case battle::presentation_step_t::player_panel: node = make_player_value_callback(*facade_, step.value); break;
    case battle::presentation_step_t::hud_hp: node = set_hud_hp(step.values[0], step.values[1], step.flag); break;
    case battle::presentation_step_t::footer: {
        // A unit's footer: its name, pinch state and hit points; a floor
        // object's: the text the step brings.
        const battle::unit::unit_t* unit = nullptr;
        if (auto* system = battle::battle_system_of(facade_->core)) {
            if (const auto it = units_of(*system).find(step.unit_id); it != units_of(*system).end()) unit = it->second.get();
        }
        if (!unit) {
            // No unit and no text either: no command is made, so an old footer is not overwritten
            // with nothing.
            if (!step.text.empty()) node = set_footer_text(static_cast<uint32_t>(step.unit_id), step.text);
            break;
        }
        // The step carries the hit points first and the maximum second, while set_footer_value
        // takes the maximum first. The name and both numbers are fixed now and not read again when
        // the step runs.
        const double hp = step.values[0], maximum = step.values[1];
        const int32_t mode = step.flag ? 1 : 0;
        node = facade_->actor_callback(static_cast<uint32_t>(step.unit_id),
                                       [name = unit->name(), mode, hp, maximum](actor_t& actor) {
                                           actor.set_footer_value(name, mode, maximum, hp);
                                       });
        break;
    }
    case battle::presentation_step_t::markers:
        // The placed unit's markers, rebuilt when the chain reaches them, if
        // it still stands then.
        node = facade_->callback_with([id = step.unit_id] {
            // Asked for when the step runs, because the battle may have ended, or the unit left
            // it, since the step was pushed.
            battle::system_t* system = battle::running_system();
            if (!system) return;
            const auto it = units_of(*system).find(id);
            if (it != units_of(*system).end() && it->second && it->second->alive())
                battle::logic::refresh_markers(*it->second);
        });
        break;
    // The payload is cast without a check, so a step of this kind must carry an order list. A null
    // payload makes no command.
    case battle::presentation_step_t::conditions_changed:
        // The rule layer's report of a placed unit's changed conditions: its
        // orders, played when the chain reaches them.
        if (auto orders = std::static_pointer_cast<const battle::act::order_list_t>(step.payload))
            node = facade_->callback_with([orders] {
                battle::system_t* system = battle::running_system();
                // The orders go to the screen the battle has at that moment, which need not be the
                // one that queued them.
                if (system && presentation_of(*system).screen) battle::act::play_orders(*presentation_of(*system).screen, *orders);
            });
        break;
    case battle::presentation_step_t::footer_text:
        node = set_footer_text(static_cast<uint32_t>(step.unit_id), step.text);
        break;
    // Works like the footer step, but the name comes from the step's text and the battle's units
    // are not consulted.
    case battle::presentation_step_t::footer_value: {
        const double hp = step.values[0], maximum = step.values[1];
        const int32_t mode = step.flag ? 1 : 0;
        node = facade_->actor_callback(static_cast<uint32_t>(step.unit_id),
                                       [text = step.text, mode, hp, maximum](actor_t& actor) {
                                           actor.set_footer_value(text, mode, maximum, hp);
                                       });
        break;
    }
    default: break;
    }
    // What is pushed on the tail becomes the new tail, so two steps pushed in turn run one after
    // the other: after A and then B the chain reads head, A, B.
    if (!node) return;
    // The step runs in its place in the chain (no chain: the main container).
    if (auto* nodes = dynamic_cast<logged_chain_t*>(chain.get()))
        nodes->tail = nodes->tail->push(std::move(node));
    else if (!chain)
        facade_->main_raw->push(std::move(node));
}

battle::order_chain_t screen_t::place(const battle::order_chain_t& chain, battle::order_lane_t lane) {
    // The lane's number is the index here, so the names must keep the order of the lanes.
    static const char* const names[] = {"setup", "waiting", "driven"};
    const char* name = names[static_cast<int>(lane)];
    // Without a chain a fresh one with an empty node is made, so the caller gets something to
    // append to in either case.
    battle::order_chain_t placed =
        chain ? chain : std::make_shared<logged_chain_t>(std::string("lane ") + name, facade_->make_dummy());
    order("place", chain_name(placed) + " " + name);
    // A chain that already runs comes back unchanged; this is what happens with the ones from
    // make_unit_actor.
    if (auto* nodes = dynamic_cast<logged_chain_t*>(placed.get()); nodes && !nodes->placed) {
        // The set-up and waiting lanes run in the main container, a driven
        // chain in the sub container, at once.
        nodes->placed = true;
        driver::container_t* target = lane == battle::order_lane_t::driven ? facade_->sub_raw : facade_->main_raw;
        // Just the head is pushed. The steps hang on it one behind another, so those added later
        // still follow.
        target->push(nodes->head);
    }
    return placed;
}
double screen_t::motion_length(int32_t unit_id, const char* motion) {
    order("motion_length", std::to_string(unit_id) + " " + (motion ? motion : ""));
    return facade_->implement_raw->motion_length(static_cast<gameid::UNIT_ID>(unit_id), string_t(motion));
}
battle::command_t screen_t::miasma(int32_t stage, bool quiet) { return facade_->miasma(stage, quiet); }

std::vector<uint8_t> screen_t::marker_record() { return facade_->implement_raw->encoded_completed(); }
std::set<int32_t> screen_t::read_marker_record(std::span<const uint8_t> bytes) {
    // restore_completed takes a vector, so the bytes of the span are copied into one first.
    const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    std::set<int32_t> ids;
    for (const uint32_t unit : facade_->implement_raw->restore_completed(&copy)) ids.insert(static_cast<int32_t>(unit));
    return ids;
}
// The restored units are completed again; their actors, made after this,
// find themselves in the set and mark their markers.
void screen_t::insert_marker(int32_t unit_id) {
    implement_t& screen = *facade_->implement_raw;
    screen.decoded_completed().insert(static_cast<uint32_t>(unit_id));
    // The set has just changed, so its encoded form no longer counts as up to date.
    screen.completed_encoded = 0;
    // An actor that is already in the scene has looked at the set before this entry came, so its
    // marker is set directly.
    if (const auto actor = screen.find_actor(static_cast<gameid::UNIT_ID>(unit_id))) {
        actor->marker.marked = 1;
        actor->marker.refresh(screen);
    }
}
battle::order_chain_t screen_t::join_with_stopper(const battle::order_chain_t& first,
                                                  const battle::order_chain_t& second) {
    order("join", chain_name(first) + " + " + chain_name(second));
    return std::make_shared<logged_chain_t>("stopper", facade_->make_dummy());
}
void screen_t::push_hug_begin(const battle::order_chain_t& chain, int32_t first_id, int32_t second_id) {
    order("hug_begin", std::to_string(first_id) + " " + std::to_string(second_id) + " on " + chain_name(chain));
    // A restored hold shows its unit carried at once.
    implement_t* screen = facade_->implement_raw;
    battle::command_t node =
        facade_->actor_callback(static_cast<uint32_t>(second_id), [screen, first_id](actor_t& actor) {
            // The command runs on the second unit, which is the one carried; the first is its
            // carrier and is looked up at the same moment. If either actor is absent, nothing
            // happens.
            if (const auto carrier = screen->find_actor(static_cast<gameid::UNIT_ID>(first_id)))
                actor.hug_now(carrier.get());
        });
    if (auto* nodes = dynamic_cast<logged_chain_t*>(chain.get()))
        nodes->tail = nodes->tail->push(std::move(node));
    else if (!chain)
        facade_->main_raw->push(std::move(node));
}
void screen_t::push_time_stop(std::function<void()> done) {
    order("time_stop");
    // The function runs in its turn on the main container, after the steps queued before it.
    facade_->main_raw->push(facade_->callback_with(std::move(done)));
}
void screen_t::push_effect_clear() {
    order("effect_clear");
    facade_->sub_raw->push(Interface::make_effect_clear_callback(*facade_));
}
void screen_t::push_tp_display(int32_t unit_id, int32_t satiety_cap, int32_t second_cap) {
    order("tp_display", std::to_string(unit_id) + " " + std::to_string(satiety_cap) + " " +
                            std::to_string(second_cap));
    // Goes to the sub container, so it does not queue behind the main steps.
    facade_->sub_raw->push(facade_->show_tp_change(static_cast<uint32_t>(unit_id), satiety_cap, second_cap, 0));
}
void screen_t::push_loss_overlay(int32_t first, int32_t second) {
    order("loss_overlay", std::to_string(first) + " " + std::to_string(second));
    facade_->main_raw->push(facade_->show_loss(first != 0, second != 0));
}
void screen_t::push_darkness_overlay(int32_t value) {
    order("darkness_overlay", std::to_string(value));
    facade_->main_raw->push(facade_->set_dark(0, static_cast<float>(value)));
}

// Fades are placed as finished steps of the containers; none is ever under way.
bool screen_t::is_fading(uint32_t unit) {
    const auto actor = facade_->implement_raw->find_actor(static_cast<gameid::UNIT_ID>(unit));
    // Any missing link, whether actor or fader, counts as not fading.
    return actor && actor->fader && actor->fader->is_holding();
}
bool screen_t::main_driver_idle() { return facade_->main_raw->is_idle(); }
// Moves the main container alone; the sub container is not driven by this call.
void screen_t::drive_main(double seconds) { (void)facade_->main_raw->drive_once(seconds); }

std::weak_ptr<const void> screen_t::open_notice(const string_t& text) {
    order("notice", text.str());
    // Opens at once instead of being queued.
    return notice_msgbox(facade_->core, text, nullptr);
}
std::weak_ptr<const void> screen_t::ask_log_then(const battle::command_t&, const string_t& question,
                                                 const string_t& second, std::function<void()> then) {
    order("ask", question.str() + " | " + second.str());
    // The box opens at once on its yes row. Yes shows the stable log first
    // and `then` runs when the panel closes; no, or a panel that does not
    // open, runs `then` at once.
    const std::weak_ptr<screen_t*> screen = self_;
    // The answer may come after the screen has gone, so the box holds a weak reference to it; with
    // the screen gone, yes acts like no.
    return query_msgbox(
        facade_->core, question, second,
        [screen, then = std::move(then)](bool yes) {
            if (yes) {
                // An open panel now has its own copy of `then` and will run it on closing, so this
                // must return or it would run twice. If the panel did not open, the function kept
                // here is still whole and runs below.
                if (const auto live = screen.lock(); live && !(*live)->open_stable_log_panel(then).expired()) return;
            }
            if (then) then();
        },
        true);
}
std::weak_ptr<const void> screen_t::open_query(const string_t& question, const string_t& second,
                                               std::function<void(bool)> answer) {
    order("yes_no", question.str() + " | " + second.str());
    // The battle's questions open on their yes row.
    return query_msgbox(facade_->core, question, second, std::move(answer), true);
}
std::weak_ptr<const void> screen_t::open_stable_log_panel(std::function<void()> closed) {
    order("stable_log_panel");
    return facade_->implement_raw->cockpit_raw->make_stable_log_panel(0, std::move(closed));
}
std::weak_ptr<const void> screen_t::open_manual() {
    order("manual");
    return facade_->implement_raw->cockpit_raw->make_manual(nullptr);
}
std::weak_ptr<const void> screen_t::show_guide_until_input() {
    order("guide_until_input");
    // Locked for the length of this call only, to fit the panel with its waiting rule.
    const std::shared_ptr<manual_t> panel = facade_->implement_raw->cockpit_raw->make_manual(nullptr).lock();
    // Any press ends it. Its own keys end it as they end the guide opened
    // with F2, taking the press; any other press goes on to the floor.
    if (panel) {
        // A plain pointer on purpose: the function is stored in the panel itself, and a shared
        // pointer there would keep the panel alive for ever.
        manual_t* guide = panel.get();
        panel->keep_waiting = [guide](const advance_info& info) {
            // True means keep waiting. That holds while nothing is pressed, and also when the
            // press is one of the guide's own keys and input is accepted, since the guide deals
            // with those itself. Any other press gives false and ends the wait.
            return !any_input_pressed() || (info.accept_input && (guide->is_decide() || guide->is_cancel()));
        };
    }
    return panel;
}
battle::command_t screen_t::make_global_register_callback(std::weak_ptr<const void> object) {
    implement_t* screen = facade_->implement_raw;
    return facade_->callback_with([screen, object = std::move(object)] { screen->hide_party_gauges(object); });
}
void screen_t::reveal_footer_texts(std::weak_ptr<const void> token) { global_weak_list_purge(token); }
void screen_t::push_exclamation(int32_t x, int32_t y) {
    order("exclamation", std::to_string(x) + " " + std::to_string(y));
    facade_->sub_raw->push(facade_->make_pop_exclamation_callback({x, y}));
}
void screen_t::push_condition_icons(int32_t unit_id, const std::vector<uint32_t>& ids,
                                    const std::vector<uint32_t>&) {
    frequent_order("condition_icons", std::to_string(unit_id) + " " + ids_text(ids));
    // The icons only: the actor keeps the condition auras the orders gave it.
    facade_->sub_raw->push(facade_->actor_callback(static_cast<uint32_t>(unit_id), [ids](actor_t& actor) {
        std::vector<aura_request_t> kept;
        // set_conditions takes icons and auras together, so the auras the actor has at that moment
        // are turned back into requests and passed along with the new icons.
        for (const auto& [kind, values] : actor.mark_table) kept.push_back({kind, values[0], values[1]});
        actor.set_conditions(ids, kept);
    }));
}
void screen_t::push_query(const std::string& name, std::function<void()> first, std::function<void()> second) {
    order("query", name);
    facade_->main_raw->wait()->push(facade_->query(string_t(name.c_str()), std::move(first), std::move(second)));
}
void screen_t::push_clear_actor_flags() {
    order("clear_actor_flags");
    facade_->main_raw->push(placeholder("clear_actor_flags", ""));
}
void screen_t::age_turn_entries() { facade_->implement_raw->age_turn_entries(); }
int32_t screen_t::radar_type() {
    const cockpit_t* cockpit = facade_->implement_raw->cockpit_raw;
    // A missing cockpit or radar gives 0, the same answer as a radar of type 0.
    return cockpit && cockpit->radar ? cockpit->radar->type : 0;
}
void screen_t::set_radar(int32_t type, bool flag) {
    order("radar", std::to_string(type) + (flag ? " flag" : ""));
    // Takes effect at once and not in the order of the queued steps.
    if (cockpit_t* cockpit = facade_->implement_raw->cockpit_raw) set_radar_type(*cockpit, type, flag);
}
std::weak_ptr<const void> screen_t::open_log_panel(int32_t step) {
    order("log_panel", std::to_string(step));
    return facade_->implement_raw->cockpit_raw->make_stable_log_panel(step, nullptr);
}

battle::command_t screen_t::show_caption(const string_t& text, std::shared_ptr<const void> tie) {
    return facade_->show_caption(text, tie, true);
}
std::shared_ptr<void> screen_t::wait_drive(std::function<void()> function) {
    // Calling an empty std::function throws, so a function that does nothing takes its place.
    return facade_->wait_drive(function ? function : std::function<void()>([] {}));
}
battle::command_t screen_t::make_alert_callback(bool on) { return facade_->alert(on); }
battle::command_t screen_t::make_anacoustic_callback(bool on) { return facade_->anacoustic(on); }
battle::command_t screen_t::make_rain_callback(int32_t first, int32_t second) {
    return facade_->rain(first != 0, second != 0);
}
battle::command_t screen_t::mark_units(const std::set<int32_t>& ids) {
    return facade_->mark_units(std::set<uint32_t>(ids.begin(), ids.end()));
}
battle::command_t screen_t::make_regard_callback(const D3DXVECTOR3& at, int32_t, double seconds) {
    // The last value is passed on as the lag of all three axes. A NaN survives the cast and so
    // asks for the default lags.
    return facade_->make_regard_callback(at, static_cast<float>(seconds));
}
// The camera's two perspective values, its three angles at once (a quick
// change) or each under the override rule (a slow one), and the first
// perspective value.
battle::command_t screen_t::make_light_pair_callback(float first, float second, double seconds) {
    return facade_->make_camera_perspective_callback(first, second, static_cast<float>(seconds));
}
battle::command_t screen_t::make_light_colour_callback(float first, float second, float third, double seconds) {
    // The three angles stand or fall together: a NaN among them leaves the camera as it was.
    return facade_->make_camera_angles_callback(D3DXVECTOR3(first, second, third), static_cast<float>(seconds));
}
battle::command_t screen_t::make_light_value_callback(float first, float second, float third, double seconds) {
    // Here a NaN concerns its own angle alone and takes back an earlier override of it.
    return facade_->make_camera_angle_each_callback(D3DXVECTOR3(first, second, third), static_cast<float>(seconds));
}
battle::command_t screen_t::make_light_single_callback(float value, double seconds) {
    return facade_->make_camera_perspective1_callback(value, static_cast<float>(seconds));
}
// The four timing values are the two fade times as doubles, each given as its
// two 32-bit words, low word first (0.0, 1.75 is 0.5 s).
battle::command_t screen_t::light_sequence(std::shared_ptr<void> holder, const D3DLIGHT9& light,
                                           const std::array<float, 4>& timings) {
    const auto seconds = [&](size_t i) {
        const uint64_t low = std::bit_cast<uint32_t>(timings[i]);
        const uint64_t high = std::bit_cast<uint32_t>(timings[i + 1]);
        // The floats are mere carriers of bits and must arrive unchanged. In the example 0.0 is
        // the word 0 and 1.75 is 0x3FE00000, which together make 0x3FE0000000000000, the double
        // 0.5.
        return std::bit_cast<double>(low | (high << 32));
    };
    // The first pair of words is the fade-in, the second pair the fade-out.
    return facade_->light_sequence(std::move(holder), light, seconds(0), seconds(2));
}

// ------------------------------------------------------------ the maker

std::shared_ptr<screen_t> make_screen(battle::system_t& system) {
    // The parts are handed over as plain pointers into the battle system, so the system has to
    // outlive the screen.
    return std::make_shared<screen_t>(&battle::core_of(system), &battle::layer_of(system), &presentation_of(system).script_requests, floor_map_of(system));
}

void attach_to_actor(battle::system_t* system, uint32_t object_id, const std::shared_ptr<void>& attachment) {
    if (!system || !attachment) return;
    // A battle shown by another kind of screen, or by none, has no actor to attach to, and the
    // call does nothing.
    auto* screen = dynamic_cast<screen_t*>(presentation_of(*system).screen.get());
    if (!screen) return;
    // The actor shares ownership of the attachment. If it is not in the scene nothing is stored,
    // and the attachment lives only as long as the caller keeps it.
    if (const std::shared_ptr<actor_t> actor = screen->facade().implement_raw->find_actor(static_cast<gameid::UNIT_ID>(object_id)))
        actor->keep_list.push_back(attachment);
}

}  // namespace dunvel::Interface
