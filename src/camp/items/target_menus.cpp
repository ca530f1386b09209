/*
 * Lets one item act on a chosen belonging: each plugin builds rows from the belongings, and each
 * row carries a copy of the applied item's id, its index and the shared feet item. Choosing a row
 * runs the shared decide, which locates the applied stack and then calls that list's own apply. An
 * apply changes the target first and afterwards hands over to consume, which uses up one applied
 * item and plays the sound. Rows refer to belongings by index, so an apply that removes a record
 * must correct the applied index before consuming.
 */
#include "camp/items/target_menus.h"

#include "battle/main/dungeon_io.h"
#include "camp/camp_services.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/menus/lower_menu.h"
#include "data/bt_text.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/unit_table.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace dunvel::camp {

namespace {

constexpr int32_t storage_full_text_id = 171;
constexpr int32_t transfer_refused_text_id = 172;
constexpr int32_t raise_kind = 14, append_effect_kind = 15;
constexpr int32_t append_target_type = 7;
// Tested against the record's first flag word; an item with this bit set has a disabled row in the
// transfer list.
constexpr uint8_t no_transfer_flag = 0x02;

// Answers null for a null system, so callers test the result before they use it.
io_t* target_io_of(system_t* system) { return system ? system->io_ref : nullptr; }

int32_t tag_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t special_sub_kind(const data::item_t& item) {
    if (!item.info) return 0;
    const int32_t type = item.info.type();
    if (type != 6 && type != 10 && type != 11) return 0;
    return item.info.use_kind();
}

// A bracket pair counts as a tag only if it is non-empty and holds nothing but hexadecimal digits;
// other text stays as it is. For example "[ff8000]" becomes "[884000]": f is 15 and gives 8, 8
// gives 4, 0 stays 0. Upper-case digits come out in lower case.
string_t dim_colour_tags(const string_t& text) {
    std::string s = text.str();
    for (size_t open = s.find('['); open != std::string::npos; open = s.find('[', open + 1)) {
        const size_t close = s.find(']', open + 1);
        if (close == std::string::npos) break;
        bool hex = close > open + 1;
        for (size_t i = open + 1; i < close && hex; ++i) hex = tag_hex_value(s[i]) >= 0;
        // The search resumes just after this opening bracket, not after the closing one, so a real
        // tag that starts inside the rejected span is still found.
        if (!hex) continue;
        for (size_t i = open + 1; i < close; ++i) {
            const int32_t v = (tag_hex_value(s[i]) + 1) / 2;
            s[i] = "0123456789abcdef"[v];
        }
        open = close;
    }
    return string_t(s);
}

// ---- the columns

target_plugin_t::target_plugin_t(system_t* system, int32_t applied_id, int32_t applied_index,
                                 std::shared_ptr<data::item_t> feet)
    : itemlike_plugin_t(system),
      belongings_plugin_t(system, 0),
      applied_id(applied_id),
      applied_index(applied_index),
      feet_item(std::move(feet)),
      from_feet(feet_item ? 1 : 0) {
    // Preparing the belongings (the dungeon identifies what the leader's
    // passives reveal) is the interface's auto-identification.
    if (io_t* io = target_io_of(system)) io->auto_identify();
}

string_t target_plugin_t::title() { return btText::text(1, feet_item ? feet_item->id : applied_id); }

float target_plugin_t::child_x(float x, float width, float offset) { return from_feet ? x + width + offset : x + 68; }

// The row takes what it needs from the plugin in its constructor and shares ownership of the feet
// item.
std::unique_ptr<itemlike_data_t> appraise_menu_t::plugin_t::make_row(const data::item_t& record, int32_t index) {
    return std::make_unique<data_t>(*this, record, index);
}
std::unique_ptr<itemlike_data_t> extra_menu_t::plugin_t::make_row(const data::item_t& record, int32_t index) {
    return std::make_unique<data_t>(*this, record, index);
}
std::unique_ptr<itemlike_data_t> transfer_menu_t::plugin_t::make_row(const data::item_t& record, int32_t index) {
    return std::make_unique<data_t>(*this, record, index);
}

// The caller owns the list and must handle null, the answer for a sub-kind without one. Sub-kinds
// 3 and 4 open the same list; what differs in effect comes from the applied item's skill.
std::unique_ptr<itemlike_plugin_t> make_target_plugin(system_t& system, int32_t sub_kind, int32_t applied_id,
                                                      int32_t applied_index, std::shared_ptr<data::item_t> feet_item) {
    switch (sub_kind) {
    case 1: return std::make_unique<appraise_menu_t::plugin_t>(&system, applied_id, applied_index, std::move(feet_item));
    case 3:
    case 4: return std::make_unique<extra_menu_t::plugin_t>(&system, applied_id, applied_index, std::move(feet_item));
    case 6: return std::make_unique<transfer_menu_t::plugin_t>(&system, applied_id, applied_index, std::move(feet_item));
    default: return nullptr;
    }
}

// ---- the rows

target_data_t::target_data_t(const target_plugin_t& plugin, const data::item_t& item, int32_t index)
    : belongings_item_data_t(plugin.system, item, index),
      applied_id(plugin.applied_id),
      applied_index(plugin.applied_index),
      feet_item(plugin.feet_item) {}

std::optional<int32_t> target_data_t::find_applied() const {
    if (feet_item) return -1;
    const std::vector<data::item_t>& records = data::items().value.records;
    const int32_t size = int32_t(records.size());
    // The clamp keeps the start valid after the list has shrunk. With a remembered index of 5 and
    // 3 records left, the first loop runs zero times and the second searches 0 to 2. With several
    // stacks of the same id, the first at or after the remembered index wins.
    const int32_t from = std::clamp(applied_index, 0, size);
    for (int32_t i = from; i < size; ++i)
        if (records[size_t(i)].id == applied_id) return i;
    for (int32_t i = 0; i < from; ++i)
        if (records[size_t(i)].id == applied_id) return i;
    return std::nullopt;
}

// The pointer leads into the belongings' vector, so it must not be kept across a call that adds or
// removes records.
data::item_t* target_data_t::target() const {
    std::vector<data::item_t>& records = data::items().value.records;
    const int32_t index = place.index;
    if (index < 0 || size_t(index) >= records.size()) return nullptr;
    return &records[size_t(index)];
}

int32_t target_data_t::consume(io_t& io, int32_t index, const data::item_t* target_copy,
                               const data::item_t* target_record) const {
    // The index matters only for a stack in the belongings; at the feet it is -1 and feet_use is
    // called without it.
    const int32_t result = feet_item ? feet_use(io, target_copy, target_record) : io.use(index, 0, target_copy, target_record);
    menu_node_t::play(result != io_t::refused ? "se001" : "se003");
    return result;
}

int32_t target_data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    io_t* io = target_io_of(system);
    const std::optional<int32_t> applied = find_applied();
    // The interface, the applied stack and the target are all checked before anything changes, so
    // apply can rely on them.
    if (!io || !applied || !target()) {
        menu_node_t::play("se003");
        return io_t::refused;
    }
    return apply(*io, *applied);
}

// ---- appraise

bool appraise_menu_t::data_t::enabled() const { return !item.is_identified(); }

int32_t appraise_menu_t::data_t::apply(io_t& io, int32_t applied) const {
    data::item_list_t& belongings = data::items_mut();
    if (size_t(place.index) >= belongings.records.size()) return io_t::refused;
    // Identification comes before the copy, so the record handed to consume already shows the
    // identified state. Being a copy, it stays valid if the use shifts the belongings.
    io.identify(belongings.records[size_t(place.index)]);
    const data::item_t identified = belongings.records[size_t(place.index)];
    return consume(io, applied, nullptr, &identified);
}

// ---- extra

extra_menu_t::data_t::data_t(const target_plugin_t& plugin, const data::item_t& item, int32_t index)
    : target_data_t(plugin, item, index),
      skill(info::find_skillinf(plugin.feet_item ? plugin.feet_item->id : plugin.applied_id)) {}

bool extra_menu_t::data_t::enabled() const {
    if (!item.is_identified() || !skill || !item.info) return false;
    // For a level raise, the first parameter is the amount and the second the item type it works
    // on; for an append, the first is the value to add.
    const int32_t amount = skill.params()[0];
    switch (skill.action_kind()) {
    case raise_kind: {
        io_t* io = target_io_of(system);
        return item.info.type() == skill.params()[1] && io &&
               io->can_raise_level(data::container_id::items, place.index, amount);
    }
    case append_effect_kind: return item.info.type() == append_target_type && item.can_apply_append(amount);
    default: return false;
    }
}

void extra_menu_t::data_t::adjust_mode(int32_t& mode) const {
    if (!skill || skill.action_kind() != raise_kind || !item.is_equipment() || !item.is_identified()) return;
    mode = 1;
    if (!enabled()) return;
    const int32_t cap = level_limit();
    const int32_t level = item.level_int();
    // The sum is made in 64 bits so that it cannot overflow before the clamp. With a limit of 10,
    // level 8 and amount 5, raised is 10 and mode becomes -2; at level 10 nothing is gained and
    // mode stays 1.
    const int32_t raised = int32_t(std::clamp<int64_t>(int64_t(level) + skill.params()[0], -cap, cap));
    if (raised > level) mode = -(raised - level);
}

int32_t extra_menu_t::data_t::apply(io_t& io, int32_t applied) const {
    data::item_list_t& belongings = data::items_mut();
    if (!skill || size_t(place.index) >= belongings.records.size()) return io_t::refused;
    // Copied before the change because consume receives the target's state both before and after
    // it.
    const data::item_t before = belongings.records[size_t(place.index)];
    const int32_t amount = skill.params()[0];
    if (skill.action_kind() == raise_kind) {
        // A refused raise returns before consume, so the applied item is not spent; the append
        // branch does the same.
        if (io.raise_level(data::container_id::items, place.index, amount).first == io_t::refused) {
            menu_node_t::play("se003");
            return io_t::refused;
        }
    } else if (skill.action_kind() == append_effect_kind) {
        if (!data::items_mut().records[size_t(place.index)].apply_append(amount)) {
            menu_node_t::play("se003");
            return io_t::refused;
        }
    } else {
        menu_node_t::play("se003");
        return io_t::refused;
    }
    // The target has changed by now, so cached passives are dropped before the applied item is
    // used.
    data::invalidate_passives();
    const data::item_t after = data::items().value.records[size_t(place.index)];
    return consume(io, applied, &before, &after);
}

// ---- transfer

int32_t transfer_menu_t::data_t::insert_test() const {
    const data::item_t* record = target();
    if (!record) return data::item_result::invalid;
    const int32_t code = data::strage().value.can_move(data::items().value, record);
    if (code == data::item_result::ok || code == data::item_result::no_room) return code;
    // Every other refusal is folded into one code, so callers need to tell apart only fitting,
    // full and refused.
    return data::item_result::cursed;
}

bool transfer_menu_t::data_t::enabled() const {
    // Worked out once per row and then kept, since name also asks for it. A clone carries the
    // cached answer along.
    if (cached == 0) {
        io_t* io = target_io_of(system);
        bool on = io && io->is_in_dungeon() && item.info && (item.info.flags_a() & no_transfer_flag) == 0 &&
                  item.is_identified();
        // The applied stack itself, down to its last unit, goes with its own use.
        const bool last_of_applied = !feet_item && place.index == applied_index && item.stack_or_one() == 1;
        if (on && !last_of_applied) {
            const int32_t code = insert_test();
            // A full storage leaves the row enabled, so that choosing it can show the storage-full
            // notice.
            on = code == data::item_result::ok || code == data::item_result::no_room;
        }
        cached = on ? 1 : -1;
    }
    return cached > 0;
}

string_t transfer_menu_t::data_t::name() const {
    const string_t plain = item_data_t::name();
    return enabled() ? plain : dim_colour_tags(plain);
}

int32_t transfer_menu_t::data_t::apply(io_t& io, int32_t applied) const {
    switch (insert_test()) {
    case data::item_result::ok: {
        data::item_list_t& belongings = data::items_mut();
        if (size_t(place.index) >= belongings.records.size()) return io_t::refused;
        // Taken before the move, which may remove the record; the log and consume both need the
        // item afterwards.
        const data::item_t copy = belongings.records[size_t(place.index)];
        if (auto* dungeon = dynamic_cast<battle::io_t*>(&io))
            dungeon->log_transfer_entry(io.current_player(), feet_item ? feet_item->id : applied_id, copy);
        data::item_list_t& storage = data::strage_mut();
        const bool stays = storage.move_one(belongings, &belongings.records[size_t(place.index)], true).first;
        storage.sort();
        // When the target's record is gone, later records move down by one. With the target at 2
        // and the applied stack at 5, the stack is now at 4. If units remain, or the target lay
        // after the applied stack, the index holds; at the feet, -1 is never shifted.
        int32_t index = applied;
        if (!stays && place.index < index) --index;
        // The applied stack sent itself away: what now lies at its place is
        // another item, which must not be used in its stead.
        if (!stays && !feet_item && place.index == applied) {
            menu_node_t::play("se001");
            return io_t::lists_changed;
        }
        return consume(io, index, nullptr, &copy);
    }
    case data::item_result::no_room:
        // Nothing has moved at this point, so the applied item is kept and the menus close.
        io.notice(storage_full_text_id, 0);
        return menu_node_t::close_all_menus;
    default:
        io.notice(transfer_refused_text_id, 0);
        menu_node_t::play("se003");
        return io_t::refused;
    }
}

}  // namespace dunvel::camp
