/*
 * Carries out the item operations of the script side, mostly on the current selection: reading and
 * setting flags, rolling a level, moving units between containers, and building display names.
 * Questions read containers through container_view, while changes go through the _mut accessors so
 * that the saved form is flagged stale. Records are reached by pointer only until the next add or
 * remove; afterwards the selection is set anew by index or cleared. Moves go unit by unit, and
 * can_all_storage tries them on copies, whereas all_storage changes the real containers and then
 * equips again what was worn.
 */
#include "data/item_script_ops.h"

#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/item_rolls.h"
#include "data/passives.h"
#include "data/text_source.h"
#include "engine/hook_slot.h"
#include "engine/script_services.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace dunvel::data {

namespace {

dunvel::hook_slot<floor_level_ranges_fn> g_floor_level_ranges{"data/item_script_ops.floor_level_ranges_source"};

// The add test's answer without a selection.
constexpr int32_t kNothingSelected = 2;

bool is_weapon_or_armour(int32_t type) { return type == 7 || type == 8; }

// A container without flagging it stale; null for none.
const item_list_t* container_view(container_id id) {
    switch (id) {
    case container_id::items: return &items().value;
    case container_id::strage: return &strage().value;
    case container_id::delivery: return &delivery().value;
    default: return nullptr;
    }
}

int32_t index_of(const item_list_t& list, const item_t* record) {
    // The subtraction is only meaningful for a pointer into this list's records, so contains has
    // to be asked first.
    return list.contains(record) ? static_cast<int32_t>(record - list.records.data()) : -1;
}

// Selects the record of the container, or clears the selection when it is not there.
void select_record(container_id container, const item_list_t& list, const item_t* record) {
    const int32_t index = index_of(list, record);
    if (index < 0) clear_item_selection();
    else select_item(container, index);
}

// The rows of a kind and target in a passive table, by their counts.
unsigned rows_aimed_at(const passive_table_t& table, int32_t kind, int32_t target) {
    unsigned n = 0;
    const auto [first, last] = table.equal_range(info::passive{static_cast<uint32_t>(kind)});
    for (auto it = first; it != last; ++it)
        if (it->second.first.row.target_id() == target) n += it->second.second;
    return n;
}

bool holds_kind(const passive_table_t& table, int32_t kind) {
    return table.count(info::passive{static_cast<uint32_t>(kind)}) != 0;
}

struct condition_flag_t {
    uint32_t flag;
    int32_t condition;
};
// Pairs a script flag with the target of a kind 2 passive row. The targets do not run in step with
// the bits: 0x4000 goes with the one ending in 06 and 0x8000 with the one ending in 05.
constexpr condition_flag_t kConditionFlags[] = {
    {0x200, 0x24000014},  {0x400, 0x24000001},  {0x800, 0x24000002},  {0x1000, 0x24000003},
    {0x2000, 0x24000004}, {0x4000, 0x24000006}, {0x8000, 0x24000005}, {0x10000, 0x24000008},
};

struct append_flag_t {
    uint32_t flag;
    int32_t kind;
};
// Append kind 2 has no entry, and 0x200 is left out because it is the extra append, a bit of the
// record itself and not one of its append values.
constexpr append_flag_t kAppendFlags[] = {
    {0x100, 1}, {0x400, 3}, {0x800, 4}, {0x1000, 5}, {0x2000, 6}, {0x4000, 7}, {0x8000, 8}, {0x10000, 9},
};

struct condition_label_t {
    int32_t condition;
    int32_t text;
};
// The order of this table is the order in which equipment_labels lists the texts. Target
// 0x24000014 is handled there on its own, with text 271.
constexpr condition_label_t kConditionLabels[] = {
    {0x24000001, 272}, {0x24000002, 273}, {0x24000003, 274}, {0x24000004, 275},
    {0x24000006, 277}, {0x24000005, 276}, {0x24000008, 278},
};

roll_context_t& fallback_roll_context() {
    static roll_context_t context;
    static std::optional<uint32_t> seeded_under;
    // The empty optional differs from every epoch, so the first call seeds too. Between seedings
    // the generators run on, and successive rolls do not repeat the same draws.
    if (seeded_under != seed_source_epoch()) {  // again after each set_seed_source
        seeded_under = seed_source_epoch();
        context.append.seed();
        context.extra.seed();
        context.curse.seed();
        context.identify.seed();
    }
    return context;
}

// The first character of a multibyte (code page 932) text: a lead byte of a
// double-byte character takes the byte after it along.
std::string_view first_character(std::string_view text) {
    if (text.empty()) return text;
    const auto lead = static_cast<unsigned char>(text[0]);
    // A lead byte at the very end of the text has no partner and is returned alone, so the cut
    // never reaches past the end.
    const bool double_byte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    return text.substr(0, double_byte && text.size() >= 2 ? 2 : 1);
}

// The label's pattern with its one "%s" filled. A pattern with any other
// conversion (a damaged or mistyped text) would read arguments that were
// never passed, so it is used as it stands.
std::string fill_one_string(std::string_view pattern, std::string_view argument) {
    size_t conversions = 0;
    bool only_s = true;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        // Anything but a plain "%s" spoils the pattern, "%5s" and a lone "%" at the end included;
        // "%%" was passed over above and does not count.
        ++conversions;
        if (i + 1 >= pattern.size() || pattern[i + 1] != 's') only_s = false;
        ++i;
    }
    if (conversions != 1 || !only_s) return std::string(pattern);
    std::string out;
    // From here on each percent sign starts either the one "%s" or a "%%", so two cases are
    // enough: "%%%s" filled with "A" becomes "%A".
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            out += pattern[i + 1] == 's' ? std::string(argument) : std::string(1, '%');
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

// Moves one unit from the back record of source into dest as move_one does,
// for the copies of a trial: no passive caches are touched.
void trial_move_one(item_list_t& source, item_list_t& dest) {
    item_t& record = source.records.back();
    // Copied before the source changes, since pop_back ends the life of the record behind the
    // reference. A piece of equipment travels without its owner; a stack of no units stays at
    // none.
    item_t one = record;
    if (one.is_equipment()) one.count_or_owner = 0;
    else one.count_or_owner = std::min(one.count_or_owner, 1);
    if (record.is_equipment() || record.count_or_owner < 2) source.records.pop_back();
    else --record.count_or_owner;
    (void)dest.add(one);
}

// Pours units from the back of list into dest while dest takes them.
void pour(item_list_t& list, item_list_t& dest) {
    while (!list.records.empty()) {
        // The back is fetched anew each round because move_one may have removed the record. The
        // first refusal ends the pouring, even if a record further forward would still fit; what
        // is left stays in list for the caller.
        item_t* record = &list.records.back();
        if (dest.can_move(list, record) != item_result::ok) return;
        (void)dest.move_one(list, record, false);
    }
}

// What a worn piece looked like, kept by value because the record itself moves. all_storage uses
// it to find the piece, or a similar one, and hand it back to its owner.
struct remembered_t {
    int32_t id;
    int32_t owner;
    int32_t level;
    std::array<int32_t, 2> append;
};

}  // namespace

// ---- Selection ------------------------------------------------------------------

void carry_enemy_store() { clear_item_selection(); }

// Answers with the container's number, 0 without a selection and -1 for a detached item. Callers
// test for above 0 to learn whether a container has to be flagged stale.
int32_t selected_item_group() {
    const item_selection_t& s = item_selection();
    if (s.detached) return -1;
    if (!selected_item()) return 0;
    return static_cast<int32_t>(s.container);
}

int32_t selected_item_static_flags(const info::unitinf_t& kind) {
    if (!kind) return 0;
    const int32_t type = kind.type();
    uint32_t flags = 0;
    if (type >= 7 && type <= 9) flags |= 0x1;
    if (kind.flags_a() & 0x01) flags |= 0x10;
    if (kind.flags_a() & 0x04) flags |= 0x20;
    if (is_weapon_or_armour(type)) {
        // A bare record of the kind is built just to collect its passives, so these flags describe
        // the kind and not the item now selected.
        const passive_table_t table = collect_item_passives(item_t(kind, 0), 0, true);
        if (holds_kind(table, 21)) flags |= 0x100;
        for (const condition_flag_t& c : kConditionFlags)
            if (rows_aimed_at(table, 2, c.condition) != 0) flags |= c.flag;
    }
    return static_cast<int32_t>(flags);
}

int32_t selected_item_stack_init(const info::unitinf_t& kind) { return kind && unitinf_is_goods(kind) ? kind.stack_init() : 1; }

int32_t selected_item_stack_limit(const info::unitinf_t& kind) {
    // For weapons the same field holds class bits, as is_consumable_info reads it, so only goods
    // may report it as a stack limit.
    return kind && unitinf_is_goods(kind) ? kind.stack_or_classes() : 1;
}

bool set_selected_item_flags(uint32_t flags) {
    item_t* target = selected_item();
    if (!target) return false;
    const int32_t group = selected_item_group();
    // Called only for its effect of flagging the container's saved form stale; the target pointer
    // is already in hand.
    if (group > 0) (void)container_mut(item_selection().container);
    if (!target->is_equipment()) flags &= ~0x20u;
    if (target->is_equipment()) {
        // The flags name the complete set of appends, so the old ones are emptied first. Flags
        // without any append bit therefore leave the equipment with none.
        target->append = {0, 0};
        for (const append_flag_t& a : kAppendFlags)
            if (flags & a.flag) (void)target->apply_append(a.kind);
    }
    // Bits under the mask keep the record's own value; the others come from the caller.
    target->flags = (target->flags & script_flag_merge_mask) | (flags & ~script_flag_merge_mask);
    // Group 1 is the belongings, where worn equipment feeds the cached passives.
    if (target->is_equipment() && group == 1) invalidate_passives();
    return true;
}

uint32_t script_item_flags(const item_t& record) {
    // The mask covers bits 8 to 16, which are rebuilt from the record's append values. Equipment
    // with flags 0x210 and append 3 comes down to 0x10, then gains 0x200 and 0x400, and answers
    // 0x610.
    uint32_t flags = record.flags & ~0x1FF00u;
    if (record.is_equipment() && (record.flags & 0x200)) flags |= 0x200;
    for (const append_flag_t& a : kAppendFlags)
        if (record.has_append(a.kind)) flags |= a.flag;
    return flags;
}

floor_level_ranges_fn set_floor_level_ranges_source(floor_level_ranges_fn fn) { return g_floor_level_ranges.set(fn); }

bool set_equipment_auto_level(int32_t floor_serial) {
    item_t* target = selected_item();
    if (!target || !is_weapon_or_armour(target->type())) return false;
    const info::floorinf_t floor = floorinf_find(floor_serial);
    if (!floor) return false;
    if (selected_item_group() > 0) (void)container_mut(item_selection().container);
    // The roll fills only free slots and tries the extra append and the curse only at slot 0, so
    // old appends would cut it short. The cursed bit is not reset here, and curse mode 0 below
    // leaves it as the roll left it.
    target->flags &= ~0x200u;
    target->append = {0, 0};
    target->level = 0;

    roll_context_t* context = nullptr;
    if (battle_system_i* battle = battle_system()) context = battle->item_roll_context();
    if (!context) context = &fallback_roll_context();
    const auto difficulty = static_cast<int32_t>(script::GetScriptVar("Difficulty"));
    // Without a source both ranges are zero, so the level starts from 0 and only the append shift
    // can move it. Entry 0 is for weapons, entry 1 for armour.
    const floor_level_ranges_t ranges = g_floor_level_ranges.call_or(floor_level_ranges_t{}, floor_serial);
    const floor_roll_record record{floor.floor_level(), floor.serial(), ranges[0], ranges[1]};
    roll_equipment(*target, record, *context, difficulty, 0, 0);
    return true;
}

bool select_container_item(container_id container, int32_t n) {
    const item_list_t* list = container_view(container);
    // Positions count from 1 here and from 0 in the selection. The test for n below 1 comes before
    // the cast, which would turn a negative n into a huge index.
    if (!list || n < 1 || static_cast<size_t>(n) > list->records.size()) {
        clear_item_selection();
        return false;
    }
    select_item(container, n - 1);
    return true;
}

bool find_container_item(container_id container) {
    const item_t* selected = selected_item();
    if (!selected) return false;
    // Compared through a copy, because a detached item belongs to the selection that the calls
    // below replace.
    const item_t probe = *selected;
    const item_list_t* list = container_view(container);
    if (list) {
        for (size_t i = 0; i < list->records.size(); ++i) {
            if (list->records[i].same_kind(probe)) {
                select_item(container, static_cast<int32_t>(i));
                return true;
            }
        }
    }
    clear_item_selection();
    return false;
}

// ---- Containers -------------------------------------------------------------------

bool erase_item_dungeon(int32_t id, int32_t count) {
    if (id == 0 || count <= 0) {
        clear_item_selection();
        return false;
    }
    std::vector<item_t>& records = items_mut().records;
    int64_t remaining = count;
    bool removed = false;
    // The first pass takes goods and equipment nobody wears; the second also takes worn pieces,
    // and only if units are still owed. Each search runs from the back, so the latest records go
    // first.
    for (int pass = 1; pass <= 2 && remaining > 0; ++pass) {
        while (remaining > 0) {
            size_t i = records.size();
            while (i > 0) {
                const item_t& r = records[i - 1];
                if (r.id == id && (pass == 2 || !r.is_equipment() || r.count_or_owner == 0)) break;
                --i;
            }
            if (i == 0) break;
            item_t& r = records[i - 1];
            if (r.is_equipment()) {
                if (r.count_or_owner != 0 && items().value.can_unequip(&r) == item_result::ok) r.unequip();
                --remaining;
            } else {
                // A stack gives its units one at a time down to 1; the last
                // unit goes with the record, a record of no units goes uncounted.
                if (r.count_or_owner > 1) {
                    // With 3 wanted, a stack of 5 gives 3 and keeps 2. With 5 wanted, a stack of 3
                    // gives 2 here and its last unit below, and the search goes on for 2 more.
                    const int64_t take = std::min<int64_t>(r.count_or_owner - 1, remaining);
                    r.count_or_owner -= static_cast<int32_t>(take);
                    remaining -= take;
                    // Without this exit a stack brought down to exactly 1 would lose that unit as
                    // well: 3 wanted from a stack of 4 must leave 1.
                    if (remaining == 0) break;
                }
                if (r.count_or_owner == 1) --remaining;
            }
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i - 1));
            removed = true;
        }
    }
    clear_item_selection();
    // True means that a whole record went; taking units from a stack that remains does not count.
    return removed;
}

int32_t can_add_to_container(container_id container) {
    const item_selection_t& s = item_selection();
    const item_list_t* dest = container_view(container);
    if (s.detached) {
        // A detached piece that still names an owner is refused before the container is asked.
        if (s.detached->is_equipment() && s.detached->count_or_owner != 0) return item_result::invalid;
        return dest ? dest->can_add(*s.detached) : item_result::invalid;
    }
    const item_t* record = selected_item();
    if (!record) return kNothingSelected;
    const item_list_t* source = container_view(s.container);
    return dest && source ? dest->can_move(*source, record) : item_result::invalid;
}

bool add_to_container(container_id container) {
    const item_selection_t& s = item_selection();
    if (s.detached) {
        item_list_t* dest = container_mut(container);
        if (!dest) return false;
        // add asks no limit, so can_add_to_container has to be called beforehand. The selection
        // then passes from the detached item to the record now in the container, which for goods
        // may be an existing stack.
        const item_t* placed = dest->add(*s.detached);
        select_record(container, *dest, placed);
        return true;
    }
    item_t* record = selected_item();
    item_list_t* source = record ? container_mut(s.container) : nullptr;
    item_list_t* dest = container_mut(container);
    if (!record || !source || !dest) {
        clear_item_selection();
        return false;
    }
    // One unit moves, and the selection follows it to the destination even when the rest of the
    // stack stays behind.
    const item_t* placed = dest->move_one(*source, record, false).second;
    // Within one container nothing moves: that is no success.
    select_record(container, *dest, placed);
    return placed != nullptr;
}

int32_t can_all_storage(int32_t mode) {
    if (mode == 0 || items().value.records.empty()) return 0;
    // The trial works on copies, so each accepted unit takes up its room before the next is asked
    // for; testing every record against the present storage would miss that. The first refusal is
    // the answer, and the real containers stay untouched.
    item_list_t belongings = items().value;
    item_list_t storage = strage().value;
    while (!belongings.records.empty()) {
        const item_t* record = &belongings.records.back();
        const int32_t code = storage.can_move(belongings, record);
        if (code != item_result::ok) return code;
        const size_t size = belongings.records.size();
        const int32_t units = record->count_or_owner;
        trial_move_one(belongings, storage);
        if (belongings.records.size() == size && belongings.records.back().count_or_owner == units) break;
    }
    return belongings.records.empty() ? 0 : -1;
}

bool all_storage(int32_t mode) {
    if (mode == 0 || items().value.records.empty()) return true;
    item_list_t& belongings = items_mut();
    item_list_t& storage = strage_mut();
    item_list_t held;  // no limit
    std::vector<remembered_t> remembered;

    // From the back, unit by unit; a unit the receiver refuses stays where it is.
    size_t i = belongings.records.size();
    // i moves down when a record is gone or refused. While a stack still has units, i stays and
    // the same record gives its next one.
    while (i > 0) {
        item_t* record = &belongings.records[i - 1];
        const bool equipped = record->is_equipment() && record->count_or_owner != 0 && !record->is_cursed();
        bool to_storage = true;
        // Mode 1 stores only kinds with the storage bit, mode 2 everything except worn pieces that
        // are not cursed, and other modes everything. What is not stored waits in held, so that
        // the loop can still empty the belongings.
        if (mode == 1) to_storage = record->info && (record->info.flags_g() & kind_count_and_storage) != 0;
        else if (mode == 2) to_storage = !equipped;
        item_list_t& dest = to_storage ? storage : held;
        if (dest.can_move(belongings, record) != item_result::ok) {
            --i;
            continue;
        }
        // Noted before the move, since afterwards the pointer may no longer name this record.
        if (equipped && (mode == 1 || mode == 2))
            remembered.push_back({record->id, record->count_or_owner, record->level_int(), record->append});
        const bool still_there = dest.move_one(belongings, record, false).first;
        if (!still_there) --i;
    }
    // Taken before held is poured back: true means that every unit could leave, not that the
    // belongings end up empty.
    const bool emptied = belongings.records.empty();

    // What was held back returns to the belongings first, then tries the storage. The delivery box
    // is opened only for a remainder, so otherwise its saved form is not flagged stale.
    pour(held, belongings);
    pour(held, storage);
    if (!held.records.empty()) {
        item_list_t& box = delivery_mut();
        pour(held, box);
        // Whatever the box refuses still goes there rather than being lost.
        for (const item_t& r : held.records) box.append_copy(r);
    }

    const auto same_level = [](const item_t& r, const remembered_t& e) { return r.level_int() == e.level; };
    const auto same_appends = [](const item_t& r, const remembered_t& e) { return r.append == e.append; };
    // The match loosens pass by pass: level and appends, then appends alone, then level alone. For
    // a piece remembered at level 3 with append 4, an unworn one at level 1 with append 4 has to
    // wait for pass 2. Entries without a match stay for the next pass, so exact matches of all
    // owners go first.
    for (int pass = 1; pass <= 3; ++pass) {
        for (auto it = remembered.begin(); it != remembered.end();) {
            item_t* found = nullptr;
            for (item_t& r : belongings.records) {
                if (r.id != it->id || !r.is_equipment() || r.count_or_owner != 0) continue;
                const bool ok = pass == 1 ? same_level(r, *it) && same_appends(r, *it)
                                : pass == 2 ? same_appends(r, *it)
                                            : same_level(r, *it);
                if (ok) {
                    found = &r;
                    break;
                }
            }
            if (!found) {
                ++it;
                continue;
            }
            (void)belongings.equip(*found, it->owner, false, nullptr);
            it = remembered.erase(it);
        }
    }
    return emptied;
}

// ---- Names ------------------------------------------------------------------------

void append_listed_text(std::string& out, std::string_view label) {
    // An empty label adds no comma either. The comma goes in front of each label, so the list can
    // be put straight behind a name.
    if (label.empty()) return;
    out += ',';
    out += label;
}

std::string equipment_labels(const item_t& record) {
    std::string out;
    text_source_i& texts = text_source();
    const auto variant = [&](int32_t id) { return texts.text_or(0, id, 1).view(); };
    const auto primary = [&](int32_t id) { return texts.text(0, id).view(); };
    const passive_table_t table = collect_item_passives(record, 0, true);

    if (holds_kind(table, 21)) append_listed_text(out, variant(221));
    if (rows_aimed_at(table, 2, 0x24000014) != 0) append_listed_text(out, primary(271));
    if (rows_aimed_at(table, 3, 0x24000014) != 0) append_listed_text(out, variant(271));
    for (const condition_label_t& c : kConditionLabels) {
        // One label for each counted row, so two rows aimed at the same target show the text
        // twice. Rows of kind 2 use the primary text and rows of kind 3 the variant of the same
        // id.
        for (unsigned n = rows_aimed_at(table, 2, c.condition); n > 0; --n) append_listed_text(out, primary(c.text));
        for (unsigned n = rows_aimed_at(table, 3, c.condition); n > 0; --n) append_listed_text(out, variant(c.text));
    }
    if (holds_kind(table, 19)) append_listed_text(out, variant(218));
    const auto [first, last] = table.equal_range(info::passive{57});
    for (auto it = first; it != last; ++it) {
        const info::passiveinf_t& row = it->second.first.row;
        // A row counts if either parameter is above zero; written this way, the test also skips
        // values that are not numbers.
        if (!(row.param_a() > 0.0f) && !(row.param_b() > 0.0f)) continue;
        const std::string_view name = texts.text(1, row.target_id()).view();
        append_listed_text(out, fill_one_string(variant(219), first_character(name)));
    }
    if (holds_kind(table, 20)) append_listed_text(out, variant(220));
    if (record.info && (record.info.flags_a() & 0x04) != 0) append_listed_text(out, variant(217));
    if ((record.flags & 0x01) && (record.flags & 0x20)) append_listed_text(out, variant(222));
    return out;
}

std::optional<string_t> equip_name(int32_t owner, int32_t category, bool short_name, bool with_level) {
    const item_list_t& belongings = items().value;
    // The first match in the order of the belongings is used; an owner without equipment of this
    // type gets no name at all, as opposed to an empty one.
    const auto it = std::find_if(belongings.records.begin(), belongings.records.end(), [&](const item_t& r) {
        return r.is_equipment() && r.count_or_owner == owner && r.info && r.info.type() == category;
    });
    if (it == belongings.records.end()) return std::nullopt;
    const item_t& record = *it;
    const item_t::name_options_t options =
        short_name ? item_t::name_options_t{0, 3, 8, 3, 8, false, false, false} : item_t::name_options_t{0, 5, 10, 3, 8, false, false, false};
    std::string name(record.long_name(options).view());
    if (with_level) {
        // The sign is always written, so level 3 gives "+3" and level -2 gives "-2", while level 0
        // adds nothing. The labels follow with their own commas.
        if (is_weapon_or_armour(category) && record.level_int() != 0) name += make_string("%+d", record.level_int()).view();
        name += equipment_labels(record);
    }
    return string_t(name);
}

}  // namespace dunvel::data
