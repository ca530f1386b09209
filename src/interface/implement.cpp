/*
 * Keeps the actors of one battle floor by unit id, answers questions about their place, size and
 * motions, and builds the nodes through which callers change the screen. Lookups pass through
 * find_actor, which puts two weak slots in front of the map, so code that changes the map has to
 * keep the slots and the revision counter in step with it. The facade's operations mostly just
 * pack their arguments into a node, and the effect comes when that node runs. The waits on actors
 * and wait_drive differ: they enter a container or the core's lists during the call.
 */
#include "interface/implement.h"
#include "interface/hud/hud_requests.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_services.h"
#include "engine/log.h"
#include "engine/view_snapshot.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace dunvel::Interface {

// ----------------------------------------------------------- implement_t

implement_t::implement_t(core::core_t* core, core::has_3d_t* three_d, battle::script_requests_t* requests,
                         battle::floor_map_holder_t* second, interface_t* facade)
    : advancer::node_t(follow_priority),
      core(core),
      three_d(three_d),
      requests(requests),
      second(second),
      main(driver::make_container(core->advancers(), main_priority)),
      sub(driver::make_container(core->advancers(), sub_priority)),
      cockpit(pre_shared::make<cockpit_t>(this)),
      residua(std::make_shared<std::map<uint32_t, residuum_t>>()),
      facade(facade),
      main_raw(main.get()),
      sub_raw(sub.get()),
      cockpit_raw(cockpit.get()),
      residua_raw(residua.get()) {}

implement_t::~implement_t() {
    // The caches first, the containers last (members go in reverse order).
    puppet_cache.reset();
    // Both this and the regard holds are weak references, so dropping them ends neither the stop
    // effect nor what a hold belongs to.
    world_stop.reset();
    regard_holds.clear();
}

// Slot 0 holds the latest unit and slot 1 the one before. Looking up 5, 9, 5 from empty slots
// gives [5], then [9, 5], then a hit in slot 1 that swaps to [5, 9] without touching the map. A
// slot whose actor has expired falls through to the map search.
std::shared_ptr<actor_t> implement_t::find_actor(gameid::UNIT_ID unit) {
    if (unit == 0) return nullptr;
    if (recent[0].unit == unit)
        if (auto live = recent[0].actor.lock()) return live;
    if (recent[1].unit == unit)
        if (auto live = recent[1].actor.lock()) {
            std::swap(recent[0], recent[1]);
            return live;
        }
    const auto it = actors.find(unit);
    if (it == actors.end()) return nullptr;
    // Unit 0 marks an empty slot, which is why id 0 is turned away at the top. An empty slot 0 is
    // simply overwritten, so slot 1 keeps its entry.
    if (recent[0].unit != 0) recent[1] = recent[0];
    recent[0] = {unit, it->second};
    return it->second;
}

// Every check that can fail comes before the first change to the map, the counters or the slots,
// so an empty answer leaves them as they were.
std::shared_ptr<actor_t> implement_t::add_actor(const std::shared_ptr<const battle::actor_init_t>& init) {
    if (!init || init->unit_id == 0) return nullptr;
    const actorinf_t record = find_actorinf(static_cast<gameid::RACE_ID>(init->figure_key));
    if (!record) return nullptr;
    const auto* unit_init = dynamic_cast<const battle::unit_actor_init_t*>(init.get());
    if (!unit_init) return nullptr;
    actor_context_t context;
    context.owner = this;
    context.record = record;
    context.cell = {unit_init->x, unit_init->y};
    // The direction counts eighths of a turn: 2 gives 2 * 6.2831855 * 0.125, about 1.571 radians.
    // The unsigned cast turns a negative direction into a huge number, so -1 fails the test and
    // yields NaN just as 8 does.
    context.yaw = static_cast<uint32_t>(unit_init->dir) < 8
                      ? static_cast<float>(unit_init->dir) * 6.2831855f * 0.125f
                      : std::numeric_limits<float>::quiet_NaN();
    context.position = stratum::int_point_to_world(context.cell);
    context.figure_option = unit_init->shadow;
    context.stoppable = unit_init->enemy;
    std::shared_ptr<actor_t> made = make_actor(*unit_init, context);
    if (!made) return nullptr;
    // Done before the actor enters the map, so a lookup by unit cannot yet find one that has
    // missed a running world stop.
    if (facade) (void)facade->join_the_world(*made);
    ++actors_added;
    const auto unit = static_cast<gameid::UNIT_ID>(init->unit_id);
    // Assigning drops the map's reference to a previous actor of this unit; other holders may
    // still keep that one alive.
    actors[unit] = made;
    ++actor_map_revision;
    // The new actor has to take slot 0. If the replaced actor of the same unit was there it moves
    // to slot 1, where the newer entry hides it because slot 0 is tested first.
    if (recent[0].unit != 0) recent[1] = recent[0];
    recent[0] = {unit, made};
    // A unit whose marker completed before (or in the save this floor was
    // restored from) has been marked already.
    if (decoded_completed().count(unit) != 0) {
        // The byte alone changes nothing on screen until the marker is refreshed, so the two
        // belong together in this order.
        made->marker.marked = 1;
        made->marker.refresh(*this);
    }
    return made;
}

// The slots and the companion panel are cleared even when the map has no entry for the unit; the
// revision moves only when an entry really goes.
void implement_t::erase_actor(gameid::UNIT_ID unit) {
    if (unit == 0) return;
    if (const auto it = actors.find(unit); it != actors.end()) {
        // The modifier's handle is stored in the actor's own list, so it lasts exactly as long as
        // the actor unless that list is changed. This must precede the map erase, which may
        // destroy the actor.
        if (actor_t* actor = it->second.get()) {
            // Shown no more for as long as anything keeps the actor.
            if (actor->puppet) actor->passives.push_back(actor->puppet->push_modifier(0.0));
        }
        actors.erase(it);
        ++actor_map_revision;
    }
    // A slot is weak, but another holder can keep the erased actor alive, and find_actor would
    // then go on returning it. Both slots are checked because both can name the same unit.
    for (recent_t& slot : recent)
        if (slot.unit == unit) slot.unit = 0;
    cockpit_raw->remove_valet_panel(unit);
}

// The answer is a bare pointer, and the local reference ends on return. It stays valid only while
// the map or another holder keeps the actor, or while the residuum stays in its map, so don't
// store it across an erase.
const action_informer_t* implement_t::effect_target(gameid::UNIT_ID unit) {
    if (unit == 0) return nullptr;
    if (const auto actor = find_actor(unit)) return actor.get();
    const auto it = residua_raw->find(unit);
    return it == residua_raw->end() ? nullptr : &it->second;
}

// Never null: an unknown unit gets a vector of NaNs, which compares unequal to everything, itself
// included, so test it with isnan. The pointer to a real position lives no longer than the actor.
const D3DXVECTOR3* implement_t::position_of(gameid::UNIT_ID unit) {
    static const D3DXVECTOR3 none(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::quiet_NaN());
    const auto actor = find_actor(unit);
    return actor ? &actor->display : &none;
}

// `extra` raises the height only. For an actor 2 tall and an extra of 0.5 the height is 2.5, but
// without an actor both values are 0 and the extra is not added.
implement_t::extent_t implement_t::actor_extent(gameid::UNIT_ID unit, float extra) {
    const auto actor = find_actor(unit);
    if (!actor) return {};
    return {actor->wide_extent(), actor->tall_extent() + extra};
}

double implement_t::motion_length(gameid::UNIT_ID unit, const string_t& name) {
    const auto actor = find_actor(unit);
    if (!actor || !actor->puppet) return 0.0;
    const std::optional<anime_t> found = actor->puppet->find_anime(name, false);
    return found ? found->length : 0.0;
}

namespace {
// Static, so motion_timing can hand out its address whenever the actor, its puppet, the motion or
// the timing record is lacking.
const motion_timing_t zero_timing{};
}

// The pointer returned is the one stored in the found motion, not an address inside the local
// optional, so it does not dangle when that goes out of scope. Callers need no null check.
const motion_timing_t* implement_t::motion_timing(gameid::UNIT_ID unit, const string_t& name) {
    const auto actor = find_actor(unit);
    if (!actor || !actor->puppet) return &zero_timing;
    const std::optional<anime_t> found = actor->puppet->find_anime(name, false);
    return found && found->timing ? found->timing : &zero_timing;
}

// Returns a copy, unlike motion_timing, because the figure is built just for this question and let
// go on return. Each call builds a new one and does not look in puppet_cache.
motion_timing_t implement_t::race_motion_timing(gameid::RACE_ID race, const string_t& name) {
    const auto pair = race_puppet(race);
    if (!pair || !pair->figure) return zero_timing;
    const std::optional<anime_t> found = pair->figure->find_anime(name, false);
    return found && found->timing ? *found->timing : zero_timing;
}

// Builds a new pair on each call; the cache belongs to preload_puppet. Empty when the race has no
// record or no figure could be built.
std::shared_ptr<implement_t::puppet_pair_t> implement_t::race_puppet(gameid::RACE_ID race) {
    const actorinf_t record = find_actorinf(race);
    if (!record) return nullptr;
    // The smallest normal float: the figure is all but invisible.
    built_figure_t built = build_figure(core, record, 0, 1.1754943508222875e-38f, 0.0f, 0, false);
    if (!built.figure) return nullptr;
    // Besides being nearly transparent, the figure is put at y = -1000, away from the origin. The
    // position is set before the zero-length step that follows.
    built.figure->position = D3DXVECTOR3(0.0f, -1000.0f, 0.0f);
    built.figure->advance_body(0.0);
    auto pair = std::make_shared<puppet_pair_t>();
    pair->figure = std::move(built.figure);
    pair->alpha = std::move(built.alpha);
    return pair;
}

// The map is created on first use. A race whose figure could not be built leaves an empty entry
// behind, so the next preload of that race tries again.
void implement_t::preload_puppet(gameid::RACE_ID race) {
    if (!puppet_cache) puppet_cache = std::make_unique<std::map<gameid::RACE_ID, std::shared_ptr<puppet_pair_t>>>();
    std::shared_ptr<puppet_pair_t>& entry = (*puppet_cache)[race];
    if (!entry) entry = race_puppet(race);
}

// The result is the actor's projected point minus the look-at point's: (700, 300) against (640,
// 360) gives {60, -60}. Without a live updated actor it is {0, 0}.
std::array<float, 2> implement_t::project_actors() {
    const auto actor = updated_actor.lock();
    if (!actor) return {0.0f, 0.0f};
    const graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
    const D3DXVECTOR3& at = view.at;
    // An exact comparison: when the camera rests on the actor the offset is zero by definition,
    // and the projection is skipped.
    if (at.x == actor->display.x && at.y == actor->display.y && at.z == actor->display.z) return {0.0f, 0.0f};
    const D3DXVECTOR3 points[2] = {actor->display, at};
    D3DXVECTOR3 projected[2];
    const D3DXMATRIX view_matrix(view.captured.view), projection(view.captured.projection);
    // The null world matrix counts as identity, since both points are already in world space.
    // Projecting them in one call gives them the same view, projection and viewport.
    D3DXVec3ProjectArray(projected, sizeof(D3DXVECTOR3), points, sizeof(D3DXVECTOR3), &view.captured.viewport,
                         &projection, &view_matrix, nullptr, 2);
    return {projected[0].x - projected[1].x, projected[0].y - projected[1].y};
}

stratum::cell_room_t implement_t::cell_room(horizontal_t<int> cell) const {
    return stratum::cell_room_index(second ? second->map.get() : nullptr, cell);
}

// The set is decoded first, since erasing from a stale one would be lost to the newer bytes.
// Clearing the encoded flag makes the next save encode again; if the unit was not in the set, the
// existing bytes stay valid.
void implement_t::forget_completed_marker(gameid::UNIT_ID unit) {
    if (decoded_completed().erase(unit) != 0) completed_encoded = 0;
}

// The age is raised before the test, so an entry added at age 0 survives two calls and goes at the
// third. The iterator comes from erase when an entry goes, because the old one is then invalid.
void implement_t::age_turn_entries() {
    for (auto it = turn_aged.begin(); it != turn_aged.end();) {
        if (++it->second.age >= 3)
            it = turn_aged.erase(it);
        else
            ++it;
    }
}

// `core` must not be null: the constructor already uses its advancer list for the two containers,
// which are therefore made before the object itself is pushed.
std::shared_ptr<implement_t> make_implement(core::core_t* core, core::has_3d_t* three_d,
                                            battle::script_requests_t* requests, battle::floor_map_holder_t* second,
                                            interface_t* facade) {
    auto made = pre_shared::make<implement_t>(core, three_d, requests, second, facade);
    core->advancers().push(made);
    return made;
}

// ----------------------------------------------------------- interface_t

interface_t::interface_t(core::core_t* core, core::has_3d_t* three_d, battle::script_requests_t* requests,
                         battle::floor_map_holder_t* second)
    : implement(make_implement(core, three_d, requests, second, this)),
      implement_raw(implement.get()),
      core(core),
      three_d(three_d),
      second(second),
      main_raw(implement_raw->main_raw),
      sub_raw(implement_raw->sub_raw) {}

// The stop is held weakly, so once it has ended new actors join unchanged. The returned reference
// is empty in either case.
std::shared_ptr<void> interface_t::join_the_world(actor_t& actor) const {
    if (actor.stoppable)
        if (const auto effect = implement_raw->world_stop.lock()) actor.invert_color(effect, true);
    return nullptr;
}

std::shared_ptr<driver::has_push_t> interface_t::main_driver() const { return implement_raw->main; }
std::shared_ptr<driver::has_push_t> interface_t::sub_driver() const { return implement_raw->sub; }

std::shared_ptr<callback_t> interface_t::callback_with(std::function<void()> function) const {
    return std::make_shared<callback_t>(implement_raw, std::move(function));
}

// The lambda is mutable because reset changes its captured copy. Only this one reference is
// dropped, so the object ends here only if nobody else holds it.
std::shared_ptr<callback_t> interface_t::callback(std::shared_ptr<const void> held) const {
    // The function object owns the reference; running it lets go.
    return callback_with([held = std::move(held)]() mutable { held.reset(); });
}

std::shared_ptr<callback_t> interface_t::release_at(std::shared_ptr<const void> held) const {
    return callback(std::move(held));
}

std::shared_ptr<callback_t> interface_t::callback_list(std::vector<std::shared_ptr<const void>> held) const {
    return callback_with([held = std::move(held)]() mutable { held.clear(); });
}

// Only the unit id goes into the node; no actor is looked up here, so the unit need not have one
// yet.
std::shared_ptr<actor_callback_t> interface_t::actor_callback(uint32_t unit,
                                                              std::function<void(actor_t&)> function) const {
    return std::make_shared<actor_callback_t>(implement_raw, unit, std::move(function));
}

// The counter's value is never read; its lifetime is the signal. The lambda pushed into `first`
// becomes its sole owner, so running it expires `watched` and lets the wait in `second_target`
// finish.
node_ptr interface_t::counter_release(driver::has_push_t& first, driver::has_push_t& second_target) const {
    auto counter = std::make_shared<int32_t>(0);
    // Taken before the move below, which leaves `counter` empty; a weak reference made afterwards
    // would count as expired from the start.
    const std::weak_ptr<const void> watched = counter;
    first.push(callback(std::move(counter)));
    return second_target.push(wait_watch(watched));
}

std::shared_ptr<callback_t> interface_t::marker_mode_callback(uint32_t mask) const {
    return make_marker_mode_callback(*this, static_cast<int32_t>(mask));
}

// The HUD operations are the requests of interface/hud/hud_requests.h with the
// arguments the facade fills in itself.
std::shared_ptr<callback_t> interface_t::log(uint32_t key_low, uint32_t key_high, const string_t& text) const {
    return make_log_callback(*this, static_cast<int32_t>(key_low), static_cast<int32_t>(key_high), text);
}

// The 64-bit key is split into halves, low one first: 0x0000000200000005 is passed on as 5 and 2.
// The cancel byte comes first here but goes last in the request.
std::shared_ptr<callback_t> interface_t::show_log(std::shared_ptr<uint8_t> cancel, uint64_t key, const string_t& text,
                                                  std::weak_ptr<const void> pin) const {
    return make_show_log_callback(*this, static_cast<int32_t>(static_cast<uint32_t>(key)),
                                  static_cast<int32_t>(static_cast<uint32_t>(key >> 32)), text, std::move(pin),
                                  std::move(cancel));
}

std::shared_ptr<callback_t> interface_t::set_hud_hp(double current, double maximum, bool immediate) const {
    return make_hud_hp_callback(*this, current, maximum, immediate);
}

std::shared_ptr<callback_t> interface_t::set_mp(int32_t value, int32_t maximum, bool immediate) const {
    return make_mp_callback(*this, value, maximum, immediate);
}

std::shared_ptr<callback_t> interface_t::mp_flash(int32_t pip) const { return make_mp_flash_callback(*this, pip); }

std::shared_ptr<callback_t> interface_t::set_player_level(int32_t level) const {
    return make_player_level_callback(*this, level);
}

// The unit moves behind the two values in the request, and any nonzero `reset` counts as true.
std::shared_ptr<callback_t> interface_t::show_tp_change(uint32_t unit, int32_t current, int32_t maximum,
                                                        int32_t reset) const {
    return make_tp_change_callback(*this, current, maximum, unit, reset != 0);
}

std::shared_ptr<callback_t> interface_t::set_dp(int32_t value) const { return make_dp_callback(*this, value, false); }

// The sort key and flag travel as one pair, with the flag reduced to 0 or 1.
std::shared_ptr<callback_t> interface_t::add_valet_cockpit(uint32_t unit, int32_t key, int32_t level, double hp,
                                                           double maximum, uint32_t sort_key, bool sort_flag) const {
    return make_add_valet_cockpit_callback(*this, unit, key, level, hp, maximum,
                                           {static_cast<int32_t>(sort_key), static_cast<uint8_t>(sort_flag ? 1 : 0)},
                                           0);
}

std::shared_ptr<callback_t> interface_t::relayout_valet_panels() const {
    return make_valet_relocation_callback(*this, 1, 1);
}

// Addresses the panel by its unit, while set_valet_panel_hp below uses the panel's key; both are
// plain integers, so a mix-up would still compile.
std::shared_ptr<callback_t> interface_t::set_valet_hp(uint32_t unit, double hp, double maximum) const {
    return make_valet_hp_callback(*this, unit, hp, maximum, false);
}

std::shared_ptr<callback_t> interface_t::set_valet_panel_hp(int32_t key, double hp, double maximum) const {
    return make_valet_hp_by_panel_callback(*this, key, hp, maximum, false);
}

std::shared_ptr<callback_t> interface_t::show_caption(const string_t& text, std::weak_ptr<const void> token,
                                                      bool index) const {
    return make_show_caption_callback(*this, text, std::move(token), index ? 1 : 0);
}

void interface_t::compose_log_text(std::ostream& out) const { implement_raw->cockpit_raw->compose_log_text(out); }

std::shared_ptr<callback_t> interface_t::scope(int32_t kind, const std::shared_ptr<const void>& target,
                                               bool immediate) const {
    return make_scope_callback(*this, kind, target, immediate);
}

std::shared_ptr<callback_t> interface_t::show_loss(bool hide, bool immediate) const {
    return make_show_loss_callback(*this, hide, immediate);
}

// The request takes the level before the key, the reverse of the order here; both are numbers that
// convert silently, so a swap would compile.
std::shared_ptr<callback_t> interface_t::set_dark(uint32_t key, float level) const {
    return make_dark_callback(*this, level, key);
}

std::shared_ptr<callback_t> interface_t::miasma(int32_t level, bool immediate) const {
    return make_miasma_callback(*this, level, immediate);
}

std::shared_ptr<callback_t> interface_t::rain(bool variant, bool on) const {
    return make_rain_callback(*this, variant ? 1 : 0, on);
}

std::shared_ptr<callback_t> interface_t::alert(bool show) const { return make_alert_callback(*this, show); }

std::shared_ptr<callback_t> interface_t::anacoustic(bool show) const { return make_anacoustic_callback(*this, show); }

std::shared_ptr<wait_time_t> interface_t::wait_time(double seconds) const {
    return std::make_shared<wait_time_t>(implement_raw, seconds, true);
}

std::shared_ptr<wait_watch_t> interface_t::wait_watch(std::weak_ptr<const void> watched) const {
    return std::make_shared<wait_watch_t>(implement_raw, std::move(watched));
}

std::shared_ptr<odd_wait_t> interface_t::odd(std::weak_ptr<const void> watched) const {
    return std::make_shared<odd_wait_t>(implement_raw, std::move(watched));
}

std::shared_ptr<waits_watch_t<void const>> interface_t::make_waits_watch(
    std::vector<std::weak_ptr<const void>> watched) const {
    return std::make_shared<waits_watch_t<void const>>(implement_raw, std::move(watched));
}

std::shared_ptr<wait_adv_t> interface_t::make_wait_adv() const { return std::make_shared<wait_adv_t>(implement_raw); }

// The keep-alive list takes the node before the advancer list does, so the caller may drop the
// returned reference without ending the wait.
std::shared_ptr<void> interface_t::wait_drive(const std::function<void()>& function) const {
    auto made = pre_shared::make<wait_drive_t>(implement_raw, function);
    suicider::adopt(core->keep_alive(), made);
    core->advancers().push(made);
    return made;
}

std::shared_ptr<driver::dummy_t> interface_t::make_dummy() const { return std::make_shared<driver::dummy_t>(); }

// The wait is joined during this call, so the moment of calling decides which commands it stands
// behind. The `_sub` variants differ only in using the sub container.
node_ptr interface_t::wait_actor(uint32_t unit) const { return main_raw->wait(is_actor_t{unit}); }
node_ptr interface_t::wait_actor_sub(uint32_t unit) const { return sub_raw->wait(is_actor_t{unit}); }

// The ids are handed over in ascending order, {9, 2, 5} as {2, 5, 9}; keep the sort when changing
// this. Zeros and duplicates are not removed here.
node_ptr interface_t::wait_actors(std::vector<uint32_t> units) const {
    std::sort(units.begin(), units.end());
    return main_raw->wait(is_actors_t{std::move(units)});
}

// The id list comes from wait_actors_build, shared with the two-unit sub variant, so both
// containers wait on the same set for the same pair.
node_ptr interface_t::wait_actors_b(uint32_t first, uint32_t second_unit) const {
    return main_raw->wait(is_actors_t{wait_actors_build(first, second_unit)});
}

node_ptr interface_t::wait_actors_sub(uint32_t first, uint32_t second_unit) const {
    return sub_raw->wait(is_actors_t{wait_actors_build(first, second_unit)});
}

// Same ordering step as wait_actors; taking the vector by value lets it be sorted and moved
// without touching the caller's list.
node_ptr interface_t::wait_actors_sub(std::vector<uint32_t> units) const {
    std::sort(units.begin(), units.end());
    return sub_raw->wait(is_actors_t{std::move(units)});
}

}  // namespace dunvel::Interface
