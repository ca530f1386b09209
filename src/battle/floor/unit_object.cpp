/*
 * Implements the base shared by everything on a battle floor: its id, its saved fields, its name,
 * the interactions it offers and the handover of its screen attachment. Interactions run from
 * interactions through append_interaction to accepts_action, all virtual, so a derived class can
 * change one step and keep the others. The flag helpers at the end accept an empty record and then
 * answer false, 0 or, for the size, 1.
 */
#include "battle/floor/unit_object.h"

#include "data/bt_text.h"
#include "engine/hook_slot.h"
#include "klib/kdl_writer.h"

namespace dunvel::battle::unit {

namespace {
dunvel::hook_slot<attach_to_actor_fn> g_attach_to_actor{"battle/floor/unit_object.attach_to_actor"};

void put_key(::kdl::writer_t& map, const char* key) { map.put_string(key); }
}  // namespace

uint32_t take_object_id(uint32_t& counter) {
    // The mask keeps the serial out of the marker bit while the counter itself runs on: counter
    // 0x01000003 gives id 0x20000003. The result stays below 2^31, so casting it to int32_t for
    // saves and id maps loses nothing.
    const uint32_t id = 0x20000000u | (counter & 0xFFFFFFu);
    ++counter;
    return id;
}

// Both records start equal; replace_info later changes only info_, so origin_info_ still tells
// what the object was made from.
object_t::object_t(system_t* system, uint32_t id, std::shared_ptr<void> actor_attachment, info::unitinf_t info)
    : system_(system), id_(id), actor_attachment_(std::move(actor_attachment)), origin_info_(info), info_(info) {}

object_t::~object_t() = default;

void object_t::save(::kdl::writer_t& map) const {
    put_key(map, "unit");
    map.put_int(static_cast<int32_t>(id_));
    put_key(map, "race");
    map.put_int(info_id());
}

bool object_t::relink_hug(const id_remap_t&) { return false; }

void object_t::actor_call() {
    // Does nothing without both an attachment and a registered handler. The attachment is not
    // cleared here, so another call hands it over again.
    if (const attach_to_actor_fn attach = g_attach_to_actor.get(); actor_attachment_ && attach)
        attach(system_, id_, actor_attachment_);
}

string_t object_t::name() const { return btText::text(1, info_id()); }

string_t object_t::label() const {
    string_t text = name();
    if (text.empty()) string_format(text, "R(%d)", origin_info_ ? origin_info_.id() : 0);
    return text;
}

std::vector<interaction_t> object_t::interactions(int32_t action_type, int32_t) const {
    std::vector<interaction_t> list;
    append_interaction(list, action_type);
    return list;
}

void object_t::append_interaction(std::vector<interaction_t>& list, int32_t action_type) const {
    // Reads the current record, so replacing the info can switch the offer on or off.
    if (has_interaction_flag(info_) && accepts_action(action_type)) list.push_back({info_id(), 0, action_type});
}

bool object_t::accepts_action(int32_t) const { return true; }

bool has_interaction_flag(const info::unitinf_t& info) { return info && (info.flags_c() & 0x20) != 0; }
bool has_object_flag(const info::unitinf_t& info) { return info && (info.flags_c() & 0x02) != 0; }
// The record layout leaves the byte open; byte 69 bit 1 is ours.
bool has_fixed_hp_flag(const info::unitinf_t& info) { return info && (info.flags_b() & 0x02) != 0; }
// The record layout leaves these bits open; ours.
bool has_side_override_flag(const info::unitinf_t& info) { return info && (info.flags_d() & 0x01) != 0; }
bool has_pass_through_flag(const info::unitinf_t& info) { return info && (info.flags_d() & 0x02) != 0; }
bool has_reach_bonus_flag(const info::unitinf_t& info) { return info && (info.flags_d() & 0x08) != 0; }
bool has_no_drop_flag(const info::unitinf_t& info) { return info && (info.flags_a() & 0x04) != 0; }
// A size of 0 or less counts as 1, so an area built from it is not empty.
int32_t info_size(const info::unitinf_t& info) { return info && info.cell_size() > 0 ? info.cell_size() : 1; }
int32_t info_word(const info::unitinf_t& info) { return info ? info.info_word() : 0; }

attach_to_actor_fn set_attach_to_actor(attach_to_actor_fn fn) { return g_attach_to_actor.set(fn); }

}  // namespace dunvel::battle::unit
