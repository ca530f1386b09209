/*
 * Writes the player's and the NPCs' controllers as flat lists of items and builds them again from
 * such lists. Nothing in a record names its fields, so the write and restore functions must go
 * through them in the same order, with nil holding the place of an absent part. items_t walks a
 * record item by item; a missing or unreadable item mostly leaves the field's default, while
 * generators get a fallback state or are removed. restore_controller hands both saved values to
 * the maker slot, and restore_ai ends by moving generators on by the clock.
 */
#include "battle/floor/unit_controllers.h"

#include "battle/floor/unit.h"
#include "engine/hook_slot.h"
#include "engine/system.h"
#include "klib/kdl_format.h"
#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace dunvel::battle::logic {

namespace {

// Starts with make_saved_controllers, so records can be restored without a call to
// set_controller_maker. The clock slot below has no default, and elapsed_seconds then asks the
// engine.
dunvel::hook_slot<controller_maker_fn> g_maker{"battle/floor/unit_controllers.controller_maker", &make_saved_controllers};
dunvel::hook_slot<controller_clock_fn> g_clock{"battle/floor/unit_controllers.controller_clock"};

double elapsed_seconds() {
    const auto clock = g_clock.get();
    return clock ? clock() : GetElapsedSeconds();
}

// ---- Reading one item ------------------------------------------------------------------

uint8_t tag_of(const ::kdl::node_t& node) {
    const uint8_t* pos = node.position();
    return pos && pos < node.buffer_end() ? *pos : 0;
}

[[nodiscard]] bool is_nil(const ::kdl::node_t& node) { return node.is_scalar() && ::kdl::tag_type(tag_of(node)) == ::kdl::kNil; }

// A truth value: the true or false tag, or an integer of up to 4 bytes.
[[nodiscard]] bool read_flag(const ::kdl::node_t& node, bool& out) {
    if (!node.is_scalar()) return false;
    const uint8_t tag = tag_of(node);
    const uint8_t type = ::kdl::tag_type(tag);
    if (type == ::kdl::kTrue || type == ::kdl::kFalse) {
        out = type == ::kdl::kTrue;
        return true;
    }
    if ((type == ::kdl::kInt || type == ::kdl::kUInt) && ::kdl::tag_width(tag) <= 3) {
        const auto [value, ok] = node.as_bool();
        if (!ok) return false;
        out = value;
        return true;
    }
    return false;
}

// Any number, as its low 32 bits; with `text`, a decimal text too.
[[nodiscard]] bool read_word(const ::kdl::node_t& node, int32_t& out, bool text = false) {
    if (!node.is_scalar()) return false;
    if (const auto [v, ok] = node.as_int64(); ok) {
        // The unsigned casts keep the low 32 bits: a cell of -1 saved as 4294967295 comes back as
        // -1.
        out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        return true;
    }
    if (const auto [v, ok] = node.as_uint64(); ok) {
        out = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    if (const auto [v, ok] = node.as_double(); ok) {
        // Accepts what truncates into a signed or unsigned 32-bit word: -2147483648.5 gives
        // -2147483648, and 4294967295.5 gives 4294967295, stored as -1. Anything else, NaN and
        // infinity included, is refused and out keeps its value.
        if (!std::isfinite(v) || v <= -2147483649.0 || v >= 4294967296.0) return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::trunc(v))));
        return true;
    }
    if (text && node.is_text()) {
        const auto [s, ok] = node.text();
        if (!ok || s.empty()) return false;
        // strtoll reports overflow through errno and does not clear it on success, so it is
        // cleared first. The stop check refuses text with anything after the digits, such as 12a.
        errno = 0;
        char* stop = nullptr;
        const long long v = std::strtoll(s.c_str(), &stop, 10);
        if (errno != 0 || !stop || *stop != '\0' || v < INT32_MIN || v > UINT32_MAX) return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        return true;
    }
    return false;
}

// A generator state: an integer item only.
[[nodiscard]] bool read_state(const ::kdl::node_t& node, uint64_t& out) {
    if (!node.is_scalar()) return false;
    if (const uint8_t type = ::kdl::tag_type(tag_of(node)); type != ::kdl::kInt && type != ::kdl::kUInt) return false;
    // Unsigned is tried first, since a state may use all 64 bits; a negative integer is then taken
    // by its bit pattern.
    if (const auto [v, ok] = node.as_uint64(); ok) {
        out = v;
        return true;
    }
    if (const auto [v, ok] = node.as_int64(); ok) {
        out = static_cast<uint64_t>(v);
        return true;
    }
    return false;
}

// The saved record's items in order; reads past the end find nothing.
class items_t {
public:
    explicit items_t(const ::kdl::node_t& record) {
        if (const ::kdl::node_t::list_t* list = record.list()) {
            cursor_ = list->begin();
            end_ = list->end();
        }
    }
    const ::kdl::node_t* next() { return cursor_ < end_ ? cursor_++ : nullptr; }
    void flag(bool& field) { field = kdl_read_bool_or(cursor_, end_, field); }
    void word(int32_t& field, bool text = false) {
        // The item is consumed even when it cannot be read, so the fields after it stay in step;
        // this field then keeps its value.
        if (const ::kdl::node_t* n = next()) (void)read_word(*n, field, text);
    }
    void stream(Xorshift::xorshift_t<64>& field) {
        uint64_t state = kFallbackStreamState;
        // Unlike word, a missing or unreadable item replaces the field's earlier state, with the
        // fallback.
        if (const ::kdl::node_t* n = next(); !n || !read_state(*n, state)) state = kFallbackStreamState;
        field.set_state(state);
    }
    // nil removes the generator; anything else makes it and reads the state,
    // removing it again when the read fails. `missing_removes`: so does the end.
    template <class Ptr, class Make> void optional_stream(Ptr& field, bool missing_removes, Make make) {
        const ::kdl::node_t* n = next();
        if (!n) {
            if (missing_removes) field.reset();
            return;
        }
        uint64_t state = 0;
        if (is_nil(*n) || !read_state(*n, state)) {
            field.reset();
            return;
        }
        if (!field) field = make();
        field->set_state(state);
    }
    void cells(std::deque<int32_t>& field, bool skip_none) {
        const ::kdl::node_t* n = next();
        if (!n || !n->list()) return;
        for (const ::kdl::node_t& e : *n->list()) {
            int32_t v = -1;
            // An unreadable entry becomes -1 and so keeps its place, unless skip_none drops it.
            // Entries are appended to what the field already holds.
            if (!read_word(e, v)) v = -1;
            if (skip_none && v == -1) continue;
            field.push_back(v);
        }
    }
    [[nodiscard]] bool done() const { return cursor_ >= end_; }

private:
    const ::kdl::node_t* cursor_ = nullptr;
    const ::kdl::node_t* end_ = nullptr;
};

// Consumes the first item, so it must run before any field is read. On any version but 1 the
// callers return a default controller.
[[nodiscard]] bool version_ok(items_t& items) {
    const ::kdl::node_t* n = items.next();
    int32_t version = 0;
    return n && n->is_scalar() && read_word(*n, version) && version == 1;
}

void put_cells(::kdl::writer_t& list, const std::deque<int32_t>& cells) {
    ::kdl::writer_t inner = ::kdl::writer_t::open_list(list);
    for (const int32_t c : cells) inner.put_uint(static_cast<uint32_t>(c));
}

void put_stream_or_nil(::kdl::writer_t& list, const Xorshift::xorshift_t<64>* stream) {
    // optional_stream reads nil as no generator; leaving the item out would shift everything after
    // it.
    if (stream)
        list.put_uint64(stream->state());
    else
        list.put_nil();
}

std::vector<int32_t> read_int_vector(const ::kdl::node_t* node) {
    std::vector<int32_t> out;
    if (!node || !node->list()) return out;
    for (const ::kdl::node_t& e : *node->list()) {
        int32_t v = 0;
        if (!read_word(e, v)) v = 0;
        // Zero and unreadable entries are dropped, so the result can be shorter than the saved
        // list.
        if (v != 0) out.push_back(v);
    }
    return out;
}

}  // namespace

// ---- Controllers -----------------------------------------------------------------------

log_t::~log_t() = default;

void log_t::save(::kdl::writer_t&) const {}

void log_t::reset() { trail_changed = false; }

void pc_t::save(::kdl::writer_t& list) const { write_pc_record(*this, list); }

ai_t::ai_t() = default;

// Works on a copy, so the unit's own generator does not move. The copy steps on once before each
// further assignment, which gives the four generators different starting points.
ai_t::ai_t(const unit::unit_t& unit) {
    Xorshift::xorshift_t<64> seed = unit.seeds();
    rng = seed;
    target_rng = seed.discard(1);
    action_rng = seed.discard(1);
    skill_rng = seed.discard(1);
}

ai_t::~ai_t() = default;

void ai_t::save(::kdl::writer_t& list) const { write_ai_record(*this, list); }

// Clears these marks and the base's trail_changed; the goal, trails, counters and generators stay
// as they are.
void ai_t::reset() {
    log_t::reset();
    acted = passed = moved = newcomer = hugged = false;
}

// ---- Saved records ---------------------------------------------------------------------

void write_int_list_or_nil(const std::vector<int32_t>& values, ::kdl::writer_t& list) {
    if (values.empty()) {
        list.put_nil();
        return;
    }
    ::kdl::writer_t inner = ::kdl::writer_t::open_list(list);
    for (const int32_t v : values) inner.put_int(v);
}

void write_pc_record(const pc_t& pc, ::kdl::writer_t& list) {
    // The version that version_ok expects. A change to the order or number of the items below must
    // be matched in restore_pc.
    list.put_int(1);
    list.put_bool(pc.trail_changed);
    list.put_int(pc.rest);
    list.put_bool(pc.quick_phase);
    put_cells(list, pc.trail);
    list.put_bool(pc.turn_passed);
    list.put_uint(static_cast<uint32_t>(pc.last_exit_cell));
    put_stream_or_nil(list, pc.own_rng.get());
    list.put_int(pc.trail_reset_turn);
    list.put_uint(static_cast<uint32_t>(pc.trail_reset_at));
    list.put_int(pc.object_contact);
}

// An optional part writes exactly one item, its content or nil, so that restore_ai finds the next
// field at the same position whatever the controller holds.
void write_ai_record(const ai_t& ai, ::kdl::writer_t& list) {
    list.put_int(1);
    list.put_bool(ai.trail_changed);
    list.put_int(ai.rest);
    list.put_bool(ai.acted);
    list.put_bool(ai.passed);
    list.put_uint(static_cast<uint32_t>(ai.goal));
    list.put_uint64(ai.rng.state());
    list.put_uint64(ai.target_rng.state());
    put_cells(list, ai.exit_memory);
    put_cells(list, ai.trail);
    list.put_uint64(ai.action_rng.state());
    put_stream_or_nil(list, ai.attack_rng.get());
    list.put_bool(ai.newcomer);
    list.put_bool(ai.moved);
    list.put_bool(ai.turn_passed);
    list.put_int(ai.last_skill);
    // A pair of two empty lists still writes an outer list with two nils, so it comes back as
    // present but empty, unlike an absent pair.
    if (ai.special_lists) {
        ::kdl::writer_t inner = ::kdl::writer_t::open_list(list);
        write_int_list_or_nil(ai.special_lists->first, inner);
        write_int_list_or_nil(ai.special_lists->second, inner);
    } else {
        list.put_nil();
    }
    list.put_int(ai.route_steps);
    list.put_int(ai.awareness);
    list.put_int(ai.pursuit);
    list.put_int(ai.wander);
    list.put_bool(ai.woken);
    list.put_int(ai.hits_taken);
    list.put_int(ai.retreat);
    list.put_bool(ai.has_stolen);
    list.put_bool(ai.hugged);
    list.put_int(ai.object_contact);
    if (ai.type_pick) {
        ::kdl::writer_t inner = ::kdl::writer_t::open_list(list);
        inner.put_uint64(ai.type_pick->state);
        inner.put_int(ai.type_pick->id);
    } else {
        list.put_nil();
    }
    list.put_int(ai.hug_turns);
    list.put_bool(ai.summoned);
    list.put_int(ai.combine_id);
    list.put_uint(static_cast<uint32_t>(ai.combine_turn));
    put_stream_or_nil(list, ai.own_rng.get());
    list.put_uint64(ai.skill_rng.state());
    list.put_int(ai.warp_counter_a);
    list.put_bool(ai.hidden);
    list.put_uint(static_cast<uint32_t>(ai.valet_state));
    if (ai.visit_list.empty())
        list.put_nil();
    else
        put_cells(list, ai.visit_list);
    list.put_int(ai.warp_counter_b);
    list.put_int(ai.trail_reset_turn);
    list.put_uint(static_cast<uint32_t>(ai.trail_reset_at));
    list.put_uint(static_cast<uint32_t>(ai.anchor_cell));
    list.put_uint(static_cast<uint32_t>(ai.trap_serial));
    list.put_uint(static_cast<uint32_t>(ai.summon_serial));
    list.put_bool(ai.skill_filter_on);
    // Ids are saved only while the filter is on; those of a filter that is switched off do not
    // survive a save.
    if (ai.skill_filter_on && !ai.skill_filter.empty()) {
        ::kdl::writer_t inner = ::kdl::writer_t::open_list(list);
        for (const int32_t id : ai.skill_filter) inner.put_int(id);
    } else {
        list.put_nil();
    }
    list.put_uint(ai.attacked_by);
    list.put_uint(static_cast<uint32_t>(ai.last_back_step));
    list.put_uint(static_cast<uint32_t>(ai.held_turn));
    list.put_int(ai.held_direction);
}

// A record that ends early leaves the remaining words, flags and cells at their defaults and
// own_rng removed. Words read with true also accept decimal text.
std::shared_ptr<pc_t> restore_pc(const ::kdl::node_t& record) {
    auto pc = std::make_shared<pc_t>();
    items_t items(record);
    if (!version_ok(items)) return pc;
    items.flag(pc->trail_changed);
    items.word(pc->rest);
    items.flag(pc->quick_phase);
    items.cells(pc->trail, false);
    items.flag(pc->turn_passed);
    items.word(pc->last_exit_cell, true);
    items.optional_stream(pc->own_rng, true, [] { return std::make_shared<Xorshift::xorshift_t<64>>(); });
    items.word(pc->trail_reset_turn);
    items.word(pc->trail_reset_at, true);
    // The saved contact is not read back: a restored player starts unchecked.
    return pc;
}

// Starts from a default controller and overwrites it in the order of write_ai_record. A record of
// another version returns that default at once, without the clock's shift of the generators.
std::shared_ptr<ai_t> restore_ai(const ::kdl::node_t& record) {
    auto ai = std::make_shared<ai_t>();
    items_t items(record);
    if (!version_ok(items)) return ai;
    items.flag(ai->trail_changed);
    items.word(ai->rest);
    items.flag(ai->acted);
    items.flag(ai->passed);
    items.word(ai->goal, true);
    items.stream(ai->rng);
    items.stream(ai->target_rng);
    items.cells(ai->exit_memory, false);
    items.cells(ai->trail, false);
    items.stream(ai->action_rng);
    // With false, a record that ends before this item leaves attack_rng as the constructor made
    // it; own_rng below is removed in that case.
    items.optional_stream(ai->attack_rng, false, [] { return std::make_unique<Xorshift::xorshift_t<64>>(); });
    items.flag(ai->newcomer);
    items.flag(ai->moved);
    items.flag(ai->turn_passed);
    items.word(ai->last_skill);
    if (const ::kdl::node_t* n = items.next(); n && n->list()) {
        const ::kdl::node_t::list_t& l = *n->list();
        auto lists = std::make_unique<ai_t::special_lists_t>();
        lists->first = read_int_vector(l.size() > 0 ? &l[0] : nullptr);
        lists->second = read_int_vector(l.size() > 1 ? &l[1] : nullptr);
        ai->special_lists = std::move(lists);
    }
    items.word(ai->route_steps);
    items.word(ai->awareness);
    items.word(ai->pursuit);
    items.word(ai->wander);
    items.flag(ai->woken);
    items.word(ai->hits_taken);
    items.word(ai->retreat);
    items.flag(ai->has_stolen);
    items.flag(ai->hugged);
    // Only the sign of the saved contact is kept: 1 becomes 2, -3 becomes -2 and 0 stays 0.
    int32_t contact = 0;
    items.word(contact);
    // So that the first check after loading reports a change.
    ai->object_contact = contact > 0 ? 2 : contact < 0 ? -2 : 0;
    if (const ::kdl::node_t* n = items.next(); n && n->list()) {
        const ::kdl::node_t::list_t& l = *n->list();
        auto pick = std::make_unique<unit_type_pick_t>();
        // The size is tested before the element is touched, so a short list gives the fallback
        // state and id 0.
        if (l.size() < 1 || !read_state(l[0], pick->state)) pick->state = kFallbackStreamState;
        if (l.size() < 2 || !read_word(l[1], pick->id)) pick->id = 0;
        ai->type_pick = std::move(pick);
    }
    items.word(ai->hug_turns);
    items.flag(ai->summoned);
    items.word(ai->combine_id);
    items.word(ai->combine_turn, true);
    items.optional_stream(ai->own_rng, true, [] { return std::make_shared<Xorshift::xorshift_t<64>>(); });
    items.stream(ai->skill_rng);
    items.word(ai->warp_counter_a);
    items.flag(ai->hidden);
    items.word(ai->valet_state, true);
    // true drops -1 and unreadable entries, which the trail and the exit memory above keep as -1.
    items.cells(ai->visit_list, true);
    items.word(ai->warp_counter_b);
    items.word(ai->trail_reset_turn);
    items.word(ai->trail_reset_at, true);
    items.word(ai->anchor_cell, true);
    items.word(ai->trap_serial, true);
    items.word(ai->summon_serial, true);
    items.flag(ai->skill_filter_on);
    if (const ::kdl::node_t* n = items.next(); n && n->list())
        for (const ::kdl::node_t& e : *n->list()) {
            int32_t id = 0;
            if (read_word(e, id) && id != 0) ai->skill_filter.insert(id);
        }
    // word fills an int32_t, so the unsigned field goes through a signed local, which keeps all 32
    // bits; without a readable item the default stays.
    int32_t attacked = static_cast<int32_t>(ai->attacked_by);
    items.word(attacked, true);
    ai->attacked_by = static_cast<uint32_t>(attacked);
    items.word(ai->last_back_step);
    items.word(ai->held_turn, true);
    items.word(ai->held_direction);

    // A reloaded battle must not repeat the saved one's draws.
    const double seconds = elapsed_seconds() * 10.0;
    // n counts tenths of a second. The range test keeps the cast defined: NaN, infinity, negative
    // and too large times give 0, and the generators then stay at the states read above.
    const uint64_t n = std::isfinite(seconds) && seconds > 0.0 && seconds < 1.8e19 ? static_cast<uint64_t>(seconds) : 0;
    // A separate prime divisor for each generator makes the shifts differ in general: 20 seconds
    // give n = 200, hence 5, 10, 16 and 26 steps, and 2 for attack_rng when there is one. own_rng
    // is not shifted.
    ai->rng.discard(n % 13);
    ai->target_rng.discard(n % 19);
    ai->action_rng.discard(n % 23);
    ai->skill_rng.discard(n % 29);
    if (ai->attack_rng) ai->attack_rng->discard(n % 11);
    return ai;
}

bool kdl_read_bool_or(const ::kdl::node_t*& cursor, const ::kdl::node_t* end, bool fallback) {
    // At the end nothing is consumed. Otherwise the cursor moves on even when the item is no truth
    // value, which items_t::flag relies on to stay in step.
    if (!cursor || cursor >= end) return fallback;
    const ::kdl::node_t& element = *cursor++;
    bool value = fallback;
    return read_flag(element, value) ? value : fallback;
}

controller_clock_fn set_controller_clock(controller_clock_fn clock) { return g_clock.set(clock); }

restored_controllers_t restore_controller(const ::kdl::node_t* pc_value, const ::kdl::node_t* ai_value) {
    // One saved value is enough to call the maker, so a maker must cope with null for the other.
    if (!g_maker.get() || (!pc_value && !ai_value)) return {};
    return g_maker.get()(pc_value, ai_value);
}

controller_maker_fn set_controller_maker(controller_maker_fn maker) { return g_maker.set(maker); }

restored_controllers_t make_saved_controllers(const ::kdl::node_t* pc_value, const ::kdl::node_t* ai_value) {
    restored_controllers_t out;
    // A null value, or one that is not a list, makes no controller; a list of the wrong version
    // still makes a default one.
    if (ai_value && ai_value->list()) out.ai = restore_ai(*ai_value);
    if (pc_value && pc_value->list()) out.pc = restore_pc(*pc_value);
    return out;
}

}  // namespace dunvel::battle::logic
