/*
 * Collects the outcome of a skill or command in an action_t, which owns an ordered list of
 * suborders. The acting unit is first captured in a user_t; make_action copies that capture into a
 * new action, and the push helpers then append log lines, HP displays, erasures and the like,
 * handing back a raw pointer for further settings. Suborders with a run method here work out a
 * start time, pick the timeline lane for it and push one screen node there. HP changes gather in a
 * record that copies of a user share.
 */
#include "battle/orders/act_records.h"

#include "battle/system/system_presentation.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_commands.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_hud.h"
#include "klib/fld_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace dunvel::battle::act {

// Inside the class the plain name command_serial means the field, so the function needs its
// battle:: qualifier.
action_t::action_t(system_t* system) : system(system), command_serial(battle::command_serial()) {}

action_t::~action_t() = default;

// The result is local to this call, so whatever target build stores in it is dropped when run
// returns.
void action_t::run(runner_t& runner) {
    push_target_t result;
    build(result, runner);
}

// The initializer list copies the user through user_t's own copy constructor, which leaves the
// subject-level results behind. The body then runs in a fixed order: the warp needs the player and
// user ids, the camera test needs the copied skill, and the listeners come last.
action_t::action_t(const user_t& acting, bool flagged_given, const std::shared_ptr<void>& warp_source,
                   const uint8_t* use_flags_given, const info::skillinf_t* skill_given, int32_t use_value_given)
    : system(acting.system), use_value(use_value_given), use_flags(use_flags_given ? *use_flags_given : 0),
      flagged(flagged_given), user(acting), command_serial(battle::command_serial()) {
    // Without a system there is no current player, and player keeps its default id and area.
    std::shared_ptr<unit::player_unit_t> current = system ? party_of(*system).current_player_unit() : nullptr;
    if (current) {
        player.id = current->id();
        player.area = current->cell_area();
    }
    if (skill_given && *skill_given) {
        // The bytes go into the action's own buffer and skill is rebuilt over that buffer, so the
        // action does not lean on the caller's record. The given record must hold at least
        // skill_bytes_.size() bytes.
        std::memcpy(skill_bytes_.data(), skill_given->bytes().data(), skill_bytes_.size());
        skill = info::skillinf_t(skill_bytes_.data());
    }
    if (warp_source) {
        warp = std::make_shared<Interface::warp_t>();
        warp->player_id = player.id;
        warp->actor_id = user.unit_id;
        warp->source = warp_source;
        warp->ready = true;
    }
    start_area = user.area;
    // A party unit or one of the second side does not frame the camera for
    // a framing skill while the player holds passive 29.
    const bool side = (user.flags & 0x01u) != 0 || ((user.flags >> 8) & 0x02u) != 0;
    // Either of two bits in byte 86 is enough: a byte of 0x04 gives 0x04 & 0x06 = 0x04, so the
    // skill counts as framing, while 0x01 gives 0.
    const bool framing = skill && (skill.bytes()[86] & 0x06) != 0;
    if (side && framing && current && current->has_passive(info::passive{29})) frame_camera = 0;
    // Listeners get the action by reference with its user, player, skill, warp, start area and
    // camera setting already in place. They still run inside the constructor, so when make_action
    // builds the action no shared pointer owns it yet.
    if (system && skill && (skill.bytes()[81] & 0x10) != 0)
        for (const auto& listener : presentation_of(*system).action_listeners)
            if (listener) listener(*this);
}

std::shared_ptr<action_t> make_action(const user_t& user, bool flagged, const std::shared_ptr<void>& warp_source,
                                      const uint8_t* use_flags, const info::skillinf_t* skill, int32_t use_value) {
    return std::make_shared<action_t>(user, flagged, warp_source, use_flags, skill, use_value);
}

// owner points back at the subject itself, so each constructor and the move assignment here must
// set it to the new address.
subject_t::subject_t(const unit::unit_t& unit) : unit_t(unit) { owner = this; }

// Both bases are given the same moved object, but each takes only its own part, so the subject's
// own fields can still be read afterwards. A field added to subject_t has to be added here and in
// the move assignment, or it is silently lost on a move.
subject_t::subject_t(subject_t&& other) noexcept
    : unit_t(std::move(other)), pre_subject_t(std::move(other)), level(other.level), lethal(other.lethal),
      reflected(other.reflected), block(other.block), down(other.down),
      condition_tags(std::move(other.condition_tags)), outcome(other.outcome), called_back(other.called_back),
      item_stolen(other.item_stolen), money_taken(other.money_taken), outcomes(std::move(other.outcomes)),
      removal(other.removal), position(other.position), facing(other.facing), new_facing(other.new_facing),
      gauges(std::move(other.gauges)), guard(other.guard), multi_hit_exclusion(other.multi_hit_exclusion),
      no_reaction(other.no_reaction), hit_count(other.hit_count), voice_override(other.voice_override),
      last_value(other.last_value) {
    owner = this;
}

subject_t& subject_t::operator=(subject_t&& other) noexcept {
    // Moving onto itself must stop here, before the containers are moved from and into the same
    // storage.
    if (this == &other) return *this;
    unit_t::operator=(std::move(other));
    pre_subject_t::operator=(std::move(other));
    level = other.level;
    lethal = other.lethal;
    reflected = other.reflected;
    block = other.block;
    down = other.down;
    condition_tags = std::move(other.condition_tags);
    outcome = other.outcome;
    called_back = other.called_back;
    item_stolen = other.item_stolen;
    money_taken = other.money_taken;
    outcomes = std::move(other.outcomes);
    removal = other.removal;
    position = other.position;
    facing = other.facing;
    new_facing = other.new_facing;
    gauges = std::move(other.gauges);
    guard = other.guard;
    multi_hit_exclusion = other.multi_hit_exclusion;
    no_reaction = other.no_reaction;
    hit_count = other.hit_count;
    voice_override = other.voice_override;
    last_value = other.last_value;
    // Set last, because the base assignments may have brought over the other subject's address.
    owner = this;
    return *this;
}

// Before and after values start equal, so a unit that neither moves nor turns shows no difference.
// Passives of kind 86 are gathered either way; the two condition lists are filled only when
// with_details is true.
user_t::user_t(const unit::unit_t& unit, bool flag_a, bool with_details) : subject_t(unit) {
    area_before = area_after = area;
    dir_before = dir_after = unit.dir();
    system = unit.system();
    direction = unit.dir();
    turn_wait = flag_a;
    passives = unit.passives_of_kind(info::passive{86});
    condition_change = with_details;
    if (!with_details) return;
    std::vector<int32_t> ids = unit.passive_ids();
    // unique removes only neighbouring duplicates, so the sort must come first: {5, 3, 5} becomes
    // {3, 5, 5} and then {3, 5}.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    conditions = std::move(ids);
    if (unit.has_passive(info::passive{95})) {
        std::vector<std::array<int32_t, 3>> records;
        // The two values are carried over bit for bit, not converted, so a reader has to cast them
        // back to their own type to get the numbers.
        for (const unit::passive_skill_entry_t& entry : unit.passive_skill_entries())
            records.push_back({entry.skill_id, std::bit_cast<int32_t>(entry.first), std::bit_cast<int32_t>(entry.second)});
        conditions_b = std::move(records);
    }
}

// Only the pre_unit_t part of the other user reaches the base constructor. Subject results such as
// lethal, outcomes and hit_count therefore start fresh in the copy, and the unit_t values are
// restored one by one in the body. A new unit_t field that should survive the copy needs a line
// there.
user_t::user_t(const user_t& other)
    : subject_t(pre_unit_t(other)), area_before(other.area_before), area_after(other.area_after),
      dir_before(other.dir_before), dir_after(other.dir_after), changed(other.changed), system(other.system),
      direction(other.direction), hold_value(other.hold_value), turn_wait(other.turn_wait),
      passives(other.passives), condition_change(other.condition_change), conditions(other.conditions),
      conditions_b(other.conditions_b), culprit(other.culprit) {
    // The unit_t part: its outcome values, the shared HP record.
    fall_state = other.fall_state;
    fall_reason = other.fall_reason;
    hold_time = other.hold_time;
    capture = other.capture;
    // This copies the pointer, not the record: a later add_hp_ex on either user is seen through
    // both.
    hp = other.hp;
    amount = other.amount;
    placement = other.placement;
    tail = other.tail;
}

void begin_hug_so::run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) {
    // When the timing yields no start for this kind, the callback is placed at time 0 instead of
    // being skipped.
    const double t = untimed_start(untimed_t::begin_hug_so, timing).value_or(0.0);
    timeline_lane(lines.b, t)->push(ui.make_hug_begin_callback(carried_id, receiver_id, flag));
}

namespace {

// A one-shot effect at the suborder kind's start on the action's lane.
template <class Suborder>
void place_singly(const Suborder& so, untimed_t kind, const screen_faces_t& ui, chain_t& lines, const timing_t& timing,
                  const start_fields_t& fields = {}) {
    // The start fields are defaults unless the caller passes its own, and a missing start time
    // again means 0.
    const double t = untimed_start(kind, timing, fields).value_or(0.0);
    timeline_lane(lines.b, t)->push(ui.effects->singly(so.effect, so.source_area, so.target_id, so.target_area));
}

}  // namespace

void singly_so::run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) {
    start_fields_t fields;
    // The suborder's own flag and delay take part in working out the start time, so they must be
    // set before place_singly runs.
    fields.late = flag;
    fields.offset = delay;
    place_singly(*this, untimed_t::singly_so, ui, lines, timing, fields);
}

// A numbered effect at the centre of the source rectangle; its grid point is
// that centre rounded to a cell.
void effect_so::run(screen_effects_i& ui, chain_t& lines, const timing_t& timing) {
    const double t = untimed_start(untimed_t::effect_so, timing).value_or(0.0);
    // The end is exclusive, so the last cell is end - 1 and the centre is the mean of both: 2 to 4
    // gives (2 + 4 - 1) / 2 = 2.5. The sum is done in double, which keeps large coordinates from
    // overflowing.
    const auto axis = [](int32_t lo, int32_t end) {
        // The lowest int as first cell, or as last cell (an end one above it), has no usable
        // centre and becomes NaN.
        if (lo == static_cast<int32_t>(0x80000000u) || end == static_cast<int32_t>(0x80000001u))
            return std::numeric_limits<float>::quiet_NaN();
        return static_cast<float>((static_cast<double>(lo) + end - 1.0) / 2.0);
    };
    const floor_point_t centre{axis(source_area.x0, source_area.x1), axis(source_area.z0, source_area.z1)};
    // In the default rounding mode halves go to the even cell, so 2.5 becomes 2 and 3.5 becomes 4.
    // A NaN centre stays NaN.
    const floor_point_t grid{std::nearbyint(centre.x), std::nearbyint(centre.z)};
    timeline_lane(lines.b, t)->push(ui.effect(effect, source_area, info_id, dir, {centre}, {centre}, {grid}, nullptr));
}

namespace {

// How the party answers a line (table "btReply", in file order): when a
// unit of type `speaker` says a line of `kind`, a party member of type
// `replier` on the floor answers with a line of `reply_kind`.
struct replyinf_t : fld_record<replyinf_t, 16> {
    using fld_record::fld_record;
    // Four 32-bit values fill the 16-byte record without gaps, so these offsets and the size given
    // to the base must change together.
    uint32_t speaker() const noexcept { return field<uint32_t, 0>(); }
    uint32_t kind() const noexcept { return field<uint32_t, 4>(); }
    uint32_t replier() const noexcept { return field<uint32_t, 8>(); }
    uint32_t reply_kind() const noexcept { return field<uint32_t, 12>(); }
};

fld_t<replyinf_t, fld_detail::no_operate>& reply_table() {
    // Built on the first call and shared by later ones.
    static fld_t<replyinf_t, fld_detail::no_operate> table("btReply");
    return table;
}

}  // namespace

// Gathers the party first, then keeps a table row when its speaker type matches and some other
// member has the answering type. Without a system or unit info the set is empty, and rows that
// pack to the same value leave one entry.
std::set<uint32_t> party_replies(const unit::unit_t& speaker) {
    std::set<uint32_t> entries;
    system_t* system = speaker.system();
    const info::unitinf_t info = speaker.info();
    if (!system || !info) return entries;
    std::vector<std::shared_ptr<unit::unit_t>> party;
    if (auto player = party_of(*system).current_player_unit()) party.push_back(std::move(player));
    // The limit of 64 ends the walk even if the chain links back on itself. The current player,
    // when there is one, takes one of those places.
    for (auto member = party_of(*system).chain_head(true); member && party.size() < 64;
         member = party_of(*system).chain_next(*member, true))
        party.push_back(member);
    const auto speaker_type = static_cast<uint32_t>(info.id());
    for (const replyinf_t row : reply_table().records()) {
        // Zero in either kind disables a row. A kept row with replier 0x0012, reply kind 3 and
        // kind 5 is packed below as 0x05030012; types are compared in full, but only their low 16
        // bits are stored.
        if (row.speaker() != speaker_type || row.kind() == 0 || row.reply_kind() == 0) continue;
        const bool present = std::any_of(party.begin(), party.end(), [&](const auto& member) {
            // The speaker is excluded by address, not by type, so a second member of the same type
            // can still answer.
            return member.get() != &speaker && member->info() &&
                   static_cast<uint32_t>(member->info().id()) == row.replier();
        });
        // Packed as the screen's reply table reads it: the answering type in
        // the low 16 bits, the reply's kind in bits 16 to 23, the kind it
        // answers in the top byte.
        if (present)
            entries.insert((row.replier() & 0xFFFFu) | ((row.reply_kind() & 0xFFu) << 16) | ((row.kind() & 0xFFu) << 24));
    }
    return entries;
}

// Points the action at another unit standing still: all areas and directions take its present
// values. User fields not assigned here, such as system and passives, keep what they had.
void action_t::set_user(const unit::unit_t& unit) {
    user.unit_id = unit.id();
    user.info = unit.info();
    // A unit without info leaves the previous type_id in place.
    if (user.info) user.type_id = user.info.id();
    user.area = user.new_area = user.area_before = user.area_after = unit.cell_area();
    start_area = user.area;
    user.dir_before = user.dir_after = unit.dir();
    user.speakers = party_replies(unit);
}

void action_t::add_suborder(std::unique_ptr<suborder_t> suborder) { suborders.push_back(std::move(suborder)); }

namespace {

// The serial is read when the line is made, not when it is shown, so the line keeps the command it
// was created under.
template <int N> std::unique_ptr<show_log_t<N>> make_line(string_t text) {
    auto line = std::make_unique<show_log_t<N>>();
    line->text = std::move(text);
    line->serial = command_serial();
    return line;
}

// The raw pointer is taken before ownership moves into the action. It stays valid while the action
// keeps the suborder, since growth of the list moves the owning pointers and not the objects.
template <class T> T* push(action_t& act, std::unique_ptr<T> made) {
    T* raw = made.get();
    act.add_suborder(std::move(made));
    return raw;
}

// Empty text adds nothing and returns null, so callers must test the result before using it. This
// version copies the text; push_moved applies the same rule but takes the string over.
template <int N> show_log_t<N>* push_line(action_t& act, const string_t& text) {
    if (text.empty()) return nullptr;
    return push(act, make_line<N>(text));
}

template <int N> show_log_t<N>* push_moved(action_t& act, string_t&& text) {
    if (text.empty()) return nullptr;
    return push(act, make_line<N>(std::move(text)));
}

}  // namespace

template <int N> void show_log_t<N>::body(screen_hud_i& ui, const push_target_t& lane) {
    lane->push(ui.show_log(serial, text, hidden, {}));
}

// The body is defined in this source file, so other files link against these instantiations. A
// line kind beyond 0 to 8 used elsewhere needs its own entry.
template struct show_log_t<0>;
template struct show_log_t<1>;
template struct show_log_t<2>;
template struct show_log_t<3>;
template struct show_log_t<4>;
template struct show_log_t<5>;
template struct show_log_t<6>;
template struct show_log_t<7>;
template struct show_log_t<8>;

suborder_t* action_t::push_suborder(std::unique_ptr<suborder_t> suborder) { return push(*this, std::move(suborder)); }

// Puts the suborder ahead of those already queued; a null one is refused and returns null.
suborder_t* action_t::push_suborder_front(std::unique_ptr<suborder_t> suborder) {
    if (!suborder) return nullptr;
    suborder_t* raw = suborder.get();
    suborders.insert(suborders.begin(), std::move(suborder));
    return raw;
}

// These wrappers differ only in the line kind and in whether the text is moved or copied; each
// returns null for empty text.
show_log_t<0>* action_t::add_suborder(string_t&& text) { return push_moved<0>(*this, std::move(text)); }
show_log_t<3>* action_t::push_show_log3(string_t&& text) { return push_moved<3>(*this, std::move(text)); }
show_log_t<3>* action_t::push_show_log3(const string_t& text) { return push_line<3>(*this, text); }
show_log_t<4>* action_t::push_show_log4(const string_t& text) { return push_line<4>(*this, text); }
show_log_t<4>* action_t::push_show_log4_b(string_t&& text) { return push_moved<4>(*this, std::move(text)); }
show_log_t<5>* action_t::push_show_log5(string_t&& text) { return push_moved<5>(*this, std::move(text)); }
show_log_t<5>* action_t::push_show_log5(const string_t& text) { return push_line<5>(*this, text); }
show_log_t<8>* action_t::push_show_log8_b(const string_t& text) { return push_line<8>(*this, text); }

erase_actors_t* action_t::push_erase_actors(std::vector<uint32_t>&& ids) {
    auto so = std::make_unique<erase_actors_t>();
    so->ids = std::move(ids);
    return push(*this, std::move(so));
}

// Unlike push_erase_actors, this takes a single unit and also fills held and flag.
erase_actors_t* action_t::push_erase_actors_b(uint32_t unit, const std::shared_ptr<unit::unit_t>& held, uint8_t flag) {
    auto so = std::make_unique<erase_actors_t>();
    so->ids.push_back(unit);
    so->held = held;
    so->flag = flag;
    return push(*this, std::move(so));
}

// The flag sits between the doubles, and numbers convert silently, so swapped arguments would
// still compile.
shake_so* action_t::push_shake_so(double first, double second, uint8_t flag, double third) {
    auto so = std::make_unique<shake_so>();
    so->first = first;
    so->second = second;
    so->flag = flag;
    so->third = third;
    return push(*this, std::move(so));
}

show_hp_t* action_t::push_show_hp(uint32_t flags, uint32_t unit, double first, double second, int32_t value,
                                  uint8_t flag) {
    auto so = std::make_unique<show_hp_t>();
    so->flags = flags;
    so->unit_id = unit;
    so->first = first;
    so->second = second;
    so->value = value;
    so->flag = flag;
    return push(*this, std::move(so));
}

change_aura_so* action_t::push_change_aura_so(uint32_t unit, const aura_t& aura, uint8_t on) {
    auto so = std::make_unique<change_aura_so>();
    so->unit_id = unit;
    so->aura = aura;
    so->on = on;
    return push(*this, std::move(so));
}

// Only makes the line: the caller has to add it to an action, and empty text is not filtered out
// as it is in the push helpers.
std::unique_ptr<show_log_t<0>> make_show_log0(string_t&& text) { return make_line<0>(std::move(text)); }

// Returned unattached, with the object moved in; the number is part of the type, so this and the
// next helper give unrelated types.
std::unique_ptr<discard_object_t<3>> make_discard_object3(std::shared_ptr<unit::object_t>&& object) {
    auto so = std::make_unique<discard_object_t<3>>();
    so->object = std::move(object);
    return so;
}

std::unique_ptr<discard_object_t<2>> make_discard_object2(std::shared_ptr<unit::object_t>&& object) {
    auto so = std::make_unique<discard_object_t<2>>();
    so->object = std::move(object);
    return so;
}

}  // namespace dunvel::battle::act

namespace dunvel::battle::logic {

act::show_log_t<6>* show_log6(act::action_t& act, string_t&& text) { return act::push_moved<6>(act, std::move(text)); }
act::show_log_t<6>* show_log6(act::action_t& act, const string_t& text) { return act::push_line<6>(act, text); }
act::show_log_t<7>* show_log7(act::action_t& act, string_t&& text) { return act::push_moved<7>(act, std::move(text)); }
act::show_log_t<7>* show_log7(act::action_t& act, const string_t& text) { return act::push_line<7>(act, text); }
act::show_log_t<8>* show_log8(act::action_t& act, string_t&& text) { return act::push_moved<8>(act, std::move(text)); }
act::show_log_t<8>* show_log8(act::action_t& act, const string_t& text) { return act::push_line<8>(act, text); }

act::shows_so<3>* push_show_hide_so(act::action_t& act, std::vector<act::shown_unit_t>&& units, uint8_t first,
                                    uint8_t second, uint32_t value) {
    auto so = std::make_unique<act::shows_so<3>>();
    so->units = std::move(units);
    so->first = first;
    so->second = second;
    so->value = value;
    return act::push(act, std::move(so));
}

act::touch_ladar_so* push_touch_radar_so(act::action_t& act, std::vector<int32_t>&& entries) {
    auto so = std::make_unique<act::touch_ladar_so>();
    so->entries = std::move(entries);
    return act::push(act, std::move(so));
}

std::unique_ptr<act::show_consumed_t> make_show_consumed(uint32_t unit) {
    auto so = std::make_unique<act::show_consumed_t>();
    so->unit_id = unit;
    return so;
}

// Folds several HP changes into one record: the first known starting value stays, changes add up,
// and after, cap and pinch take the latest call. With change starting at 0, -30 from 100 to 70 and
// then -20 from 70 to 50 leave before 100, change -50 and after 50.
void add_hp_ex(act::unit_t& unit, double change, double before, double after, double cap, bool pinch) {
    if (!unit.hp) {
        unit.hp = std::make_shared<act::hp_change_t>();
        unit.hp->before = before;
    } else if (std::isnan(unit.hp->before)) {
        // A record can exist before its starting value is known; NaN marks that, and the first
        // call to find it fills it in.
        unit.hp->before = before;
    }
    unit.hp->change += change;
    unit.hp->after = after;
    unit.hp->cap = cap;
    unit.hp->pinch = pinch;
}

}  // namespace dunvel::battle::logic
