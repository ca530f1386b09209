/*
 * Keeps item records by value in containers with a limit and moves them in, out and between
 * containers. The can_ functions change nothing and return a result code, while add, equip, erase
 * and move_one act without asking them, so a caller asks first. Identified goods merge into stacks
 * and equipment takes one record each. Records live in a vector, so adding, erasing or sorting can
 * invalidate or redirect pointers to them. The rest saves and loads the three global containers
 * and keeps the current selection, which is either a container with an index or a detached copy.
 */
#include "data/item_list.h"

#include "data/game_data.h"
#include "data/game_services.h"
#include "data/sections.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <algorithm>
#include <set>

namespace dunvel::data {

namespace {

// The floor of 1 also covers a record with no unit-table row, so room is never reckoned from a
// maximum of zero or less.
int32_t stack_max_of(const item_t& record) { return record.info ? std::max(1, record.info.stack_or_classes()) : 1; }

// The equipment test has to come first, because for goods the same field is the stack count and a
// non-zero value says nothing about an owner.
bool is_owned_equipment(const item_t& r) noexcept { return r.is_equipment() && r.count_or_owner != 0; }

}  // namespace

// Tests the address and not the contents, so an equal copy held elsewhere does not count. Null and
// an empty container give false.
bool item_list_t::contains(const item_t* record) const noexcept {
    return record && !records.empty() && record >= records.data() && record < records.data() + records.size();
}

// The record must carry the row of its own id. Equipment passes with types 7 to 9, goods with 6,
// 10 or 11 and a count above zero. A full container can still take identified goods if its
// existing stacks have the room.
int32_t item_list_t::can_add(const item_t& record) const {
    if (record.id == 0 || !record.info || record.info.id() != record.id) return item_result::invalid;
    const int32_t t = record.info.type();
    if (record.is_equipment()) {
        if (t < 7 || t > 9) return item_result::invalid;
    } else if (t < 6 || t > 11 || (t >= 7 && t <= 9) || record.count_or_owner <= 0) {
        return item_result::invalid;
    }
    // The cast turns a limit of -1 into 4294967295, which makes the container unlimited in
    // practice. A limit of 0 leaves merging as the one way in.
    if (records.size() < static_cast<uint32_t>(limit)) return item_result::ok;
    if (record.is_equipment() || record.is_unidentified()) return item_result::no_room;
    // Counts come from the save: a stack's room is reckoned in 64 bits.
    const int64_t max = stack_max_of(record);
    // With a maximum of 10, stacks of 7 and 12 give 3 + 0 = 3, so 3 units fit and 4 do not.
    // Clamping at zero keeps the overfull stack from eating into the room of the other.
    int64_t room = 0;
    for (const item_t& r : records)
        if (!r.is_equipment() && r.same_kind(record)) room += std::max<int64_t>(0, max - r.count_or_owner);
    return room >= record.count_or_owner ? item_result::ok : item_result::no_room;
}

// A stack may end above its maximum: the remainder is appended whole, as the
// callers that asked can_add first expect. Counts come from the save, so a
// stack's room is reckoned in 64 bits, and a record of a negative count
// (only a damaged save holds one) pours nothing.
item_t* item_list_t::add(const item_t& record) {
    int32_t remaining = record.count_or_owner;
    if (!record.is_equipment() && record.is_identified() && remaining >= 0) {
        const int64_t max = stack_max_of(record);
        item_t* last = nullptr;
        // Fills stacks from the front. With a maximum of 10, adding 5 to stacks of 8 and 9 puts 2
        // in the first and 1 in the second, and the last 2 become a new record. When nothing is
        // left over, the stack that took the final units is returned.
        for (item_t& r : records) {
            if (r.is_equipment() || !r.same_kind(record)) continue;
            const int64_t room = max - r.count_or_owner;
            if (room <= 0) continue;
            const int32_t take = static_cast<int32_t>(std::min<int64_t>(room, remaining));
            r.count_or_owner += take;
            remaining -= take;
            last = &r;
            if (remaining == 0) return last;
        }
    }
    // The copy lets the count shrink to the remainder without touching the caller's record;
    // equipment keeps its owner. The push may reallocate, so pointers taken from this container
    // earlier are no longer usable.
    item_t copy = record;
    if (!copy.is_equipment()) copy.count_or_owner = remaining;
    records.push_back(copy);
    return &records.back();
}

// A use code from can_use_with goes first. After that a curse blocks in two ways: the record is
// cursed and already worn by someone, or the owner wears another cursed piece of the same type,
// which could not be taken off to make way.
int32_t item_list_t::can_equip(const item_t& record, int32_t owner) const {
    const int32_t use = record.can_use_with(owner);
    if (use != item_result::ok) return use;
    if (record.is_cursed() && is_owned_equipment(record)) return item_result::cursed;
    for (const item_t& r : records)
        if (&r != &record && r.is_equipment() && r.type() == record.type() && r.is_cursed() && r.count_or_owner == owner)
            return item_result::cursed;
    return item_result::ok;
}

int32_t item_list_t::equip(item_t& record, int32_t owner, bool reveal, const equip_context_t* context) {
    if (record.count_or_owner == owner) return item_result::invalid;
    // An owner wears one piece per type, so the previous one comes off before the new owner is
    // written. A cursed piece is left on, which is why can_equip is to be asked beforehand.
    for (item_t& r : records)
        if (&r != &record && r.is_equipment() && r.type() == record.type() && r.count_or_owner == owner && !r.is_cursed())
            r.unequip();
    record.count_or_owner = owner;
    if (!reveal) {
        record.flags &= ~0x20u;
        invalidate_passives();
        return 1;
    }
    // Wearing with reveal makes the record explicitly identified: 0x10 replaces 0x08, and the
    // other bits stay.
    record.flags = (record.flags & ~0x08u) | 0x10u;
    const bool kind_cursed = record.info && (record.info.flags_a() & 0x04) != 0;
    if (!kind_cursed && !record.is_cursed()) {
        invalidate_passives();
        return 1;
    }
    // A curse that comes from the kind is copied into the record, because is_cursed reads the
    // record's flag and not the row.
    record.flags |= 0x20u;
    invalidate_passives();
    // A missing context or test counts as a failed one: the item stays worn and cursed, and the
    // caller learns of it by the result.
    if (context && context->curse_test && context->curse_test()) {
        record.flags &= ~0x20u;
        return 1;
    }
    return item_result::revealed_cursed;
}

int32_t item_list_t::can_unequip(const item_t* record) const {
    if (!contains(record)) return item_result::not_here;
    if (!record->is_equipment()) return item_result::not_usable;
    if (record->is_cursed() && record->count_or_owner != 0) return item_result::cursed;
    return item_result::ok;
}

// Slots 0 to 2 stand for types 7 to 9. Owner 0 is refused because it marks equipment nobody wears,
// which would otherwise match.
item_t* item_list_t::equipped_of(int32_t owner, int32_t slot) {
    if (owner == 0 || slot < 0 || slot > 2) return nullptr;
    for (item_t& r : records)
        if (r.is_equipment() && r.count_or_owner == owner && r.type() == 7 + slot) return &r;
    return nullptr;
}

const item_t* item_list_t::equipped_weapon(int32_t owner) const {
    if (owner == 0) return nullptr;
    for (const item_t& r : records)
        if (r.is_equipment() && r.count_or_owner == owner && r.type() == 7) return &r;
    return nullptr;
}

int32_t item_list_t::can_erase(const item_t* record) const {
    if (!contains(record)) return item_result::not_here;
    if (record->is_cursed() && is_owned_equipment(*record)) return item_result::cursed;
    return item_result::ok;
}

// True means the record is still there with one unit less, as when a stack of 3 becomes 2. False
// means it is gone or was never held here, so after false the caller must not use the pointer.
bool item_list_t::erase(item_t* record, bool whole) {
    if (!contains(record)) return false;
    if (!whole && !record->is_equipment() && record->count_or_owner > 1) {
        --record->count_or_owner;
        return true;
    }
    // Taking the item off first lets unequip invalidate the passives while the record still
    // exists.
    if (is_owned_equipment(*record) && !record->is_cursed()) record->unequip();
    records.erase(records.begin() + (record - records.data()));
    return false;
}

int32_t item_list_t::can_move(const item_list_t& source, const item_t* record) const {
    if (&source == this) return item_result::same_container;
    if (!source.contains(record)) return item_result::not_here;
    if (record->is_equipment()) {
        const int32_t code = source.can_unequip(record);
        if (code != item_result::ok) return code;
    }
    const int32_t code = source.can_erase(record);
    if (code != item_result::ok) return code;
    item_t copy = *record;
    // Room is asked for a single unit, so a stack of 5 may move even if just one fits. A count of
    // 0 stays 0 and is refused by can_add.
    if (!copy.is_equipment()) copy.count_or_owner = std::min(copy.count_or_owner, 1);
    return can_add(copy);
}

// Returns whether the record is still in the source, and where the last unit landed. The first
// unit goes over without a room check, so can_move comes first; with repeat, each further unit is
// checked. A stack of 3 with room for 2 leaves 1 behind and returns true.
std::pair<bool, item_t*> item_list_t::move_one(item_list_t& source, item_t* record, bool repeat) {
    // Moving within one container, or a record the source does not hold,
    // would leave the pointers dangling.
    if (&source == this || !source.contains(record)) return {source.contains(record), nullptr};
    // Erasing destroys the source record, so the loop adds from this copy. Equipment arrives with
    // no owner.
    item_t copy = *record;
    if (copy.is_equipment()) {
        copy.count_or_owner = 0;
        invalidate_passives();
    } else {
        copy.count_or_owner = std::min(copy.count_or_owner, 1);
    }
    bool exists = true;
    item_t* placed = nullptr;
    do {
        if (record->is_equipment() || record->count_or_owner < 2) {
            source.erase(record, true);
            exists = false;
        } else {
            --record->count_or_owner;
        }
        placed = add(copy);
    } while (repeat && exists && !is_owned_equipment(copy) && can_add(copy) == item_result::ok);
    return {exists, placed};
}

bool item_list_t::move_all(item_list_t& source) {
    size_t i = 0;
    while (i < source.records.size()) {
        item_t* record = &source.records[i];
        // When the record is gone, the next one has slid into index i, so i stays. It advances
        // past records that cannot move or that leave units behind.
        if (can_move(source, record) == item_result::ok && !move_one(source, record, true).first) continue;
        ++i;
    }
    return source.records.empty();
}

// Pours later stacks into earlier ones of the same kind, taking the donor from the back. With a
// maximum of 10, stacks of 4, 9 and 3 become 7 and 9, then 10 and 6. The search restarts after
// each step because an erase shifts the indices.
void item_list_t::consolidate() {
    std::set<int32_t> finished;
    for (;;) {
        size_t target = records.size();
        for (size_t i = 0; i < records.size(); ++i) {
            const item_t& r = records[i];
            if (r.is_identified() && !r.is_equipment() && r.count_or_owner < stack_max_of(r) && !finished.count(r.id)) {
                target = i;
                break;
            }
        }
        if (target == records.size()) return;
        size_t donor = target;
        for (size_t j = records.size(); j-- > target + 1;) {
            if (records[j].same_kind(records[target])) {
                donor = j;
                break;
            }
        }
        if (donor == target) {
            // Without this mark the same unfilled stack would be found again and the loop would
            // not end.
            finished.insert(records[target].id);
            continue;
        }
        // Units go over one at a time until the target is full or the donor
        // empty, all at once here: saved counts may be anything. A donor of
        // no units still gives one and goes.
        item_t& t = records[target];
        item_t& d = records[donor];
        const int64_t units = d.count_or_owner <= 1
                                  ? 1
                                  : std::min<int64_t>(int64_t{stack_max_of(t)} - t.count_or_owner, d.count_or_owner);
        t.count_or_owner = static_cast<int32_t>(t.count_or_owner + units);
        // The donor lies behind the target, so erasing it leaves the target's index unchanged; the
        // reference d must not be used afterwards.
        if (d.count_or_owner <= units)
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(donor));
        else
            d.count_or_owner = static_cast<int32_t>(d.count_or_owner - units);
    }
}

// Equipment kinds go to pick_best, where level and owner count. For other ids both are ignored,
// and the earliest of equally small stacks wins.
const item_t* item_list_t::find_smallest_stack(int32_t id, int32_t level, int32_t owner_key) const {
    if (id == 0) return nullptr;
    const info::unitinf_t row = info::find_unitinf(id);
    if (row && row.type() >= 7 && row.type() <= 9) {
        return pick_best(owner_key, {id, level});
    }
    const item_t* best = nullptr;
    for (const item_t& r : records) {
        if (r.id != id || !r.is_identified()) continue;
        if (!best || r.stack_or_one() < best->stack_or_one()) best = &r;
    }
    return best;
}

// Records that compare equal keep their order. A selected index is not adjusted and may name
// another record afterwards.
void item_list_t::sort() {
    std::stable_sort(records.begin(), records.end(), [](const item_t& a, const item_t& b) { return a.less(b); });
}

// Prefers an unowned record, then one worn by somebody else, and last the one worn by owner_key.
// Goods match only at level 0.
const item_t* item_list_t::pick_best(int32_t owner_key, std::pair<int32_t, int32_t> id_level) const {
    const auto [id, level] = id_level;
    if (id == 0) return nullptr;
    struct best_t {
        const item_t* record = nullptr;
        int64_t score = 0;
        void offer(const item_t& r, int64_t s) {
            // The strict comparison keeps the earliest record on a tie.
            if (!record || s > score) record = &r, score = s;
        }
    } unowned, others, own;
    for (const item_t& r : records) {
        if (r.id != id || !r.is_identified()) continue;
        if (r.is_equipment() ? r.level_int() != level : level != 0) continue;
        if (!r.is_equipment()) {
            unowned.offer(r, 0);
            continue;
        }
        const bool both = r.info && (r.info.flags_a() & 0x08) != 0;
        // The second append counts only for kinds with bit 0x08. Level 2 with two appends and the
        // extra one scores 2 + 2 + 1 = 5; since the level already matched, the appends decide.
        int64_t score = (r.append[0] > 0 ? 1 : 0) + (both && r.append[1] > 0 ? 1 : 0);
        score += r.level_int() + ((r.flags & 0x200) ? 1 : 0);
        if (r.count_or_owner == 0)
            unowned.offer(r, score);
        else if (r.count_or_owner == owner_key)
            own.offer(r, score);
        else
            others.offer(r, score);
    }
    return unowned.record ? unowned.record : others.record ? others.record : own.record;
}

// ---- Sections ---------------------------------------------------------------

void write_item_list(const item_list_t& list, std::vector<uint8_t>& out) {
    kdl::writer_t document = kdl::writer_t::new_list_document();
    document.put_uint(static_cast<uint32_t>(list.limit));
    for (const item_t& r : list.records)
        if (r.id != 0) r.write(document);
    document.finish(out);
}

// Appends to what the list holds, so clearing is up to the caller. A root that is no list, or an
// empty one, changes nothing. Without a leading number the limit becomes 0 and the first element
// is read as a record.
void read_item_list(const kdl::node_t& root, item_list_t& list) {
    const kdl::node_t::list_t* elements = root.list();
    if (!elements || elements->empty()) return;
    size_t i = 0;
    if (!(*elements)[0].is_list()) {
        list.limit = (*elements)[0].int_or(0);
        i = 1;
    } else {
        list.limit = 0;
    }
    for (; i < elements->size(); ++i) {
        const kdl::node_t& e = (*elements)[i];
        // An empty list would read as a record of id 0, so it is passed over.
        if (!e.is_list() || e.list()->empty()) continue;
        list.records.push_back(item_t::read(e));
    }
}

namespace {

enum class which { items, strage, delivery };

template <which W> struct item_codec {
    static void clear(item_list_t& list) {
        list.records.clear();
        if constexpr (W == which::items) list.limit = config_int(0, 15);
        else if constexpr (W == which::strage) list.limit = storage_settings()[2];
        else list.limit = -1;
    }
    static void decode(item_list_t& list, const kdl::node_t& root) {
        read_item_list(root, list);
        // Whatever limit was saved, this container stays at -1 and thus unlimited.
        if constexpr (W == which::delivery) list.limit = -1;
    }
    static void encode(const item_list_t& list, std::vector<uint8_t>& out) { write_item_list(list, out); }
};

// Built on first use, so it does not depend on the initialisation order of other globals; the two
// below work alike.
section_t<item_list_t, item_codec<which::items>>& items_section() {
    static section_t<item_list_t, item_codec<which::items>> s;
    return s;
}
section_t<item_list_t, item_codec<which::strage>>& strage_section() {
    static section_t<item_list_t, item_codec<which::strage>> s;
    return s;
}
section_t<item_list_t, item_codec<which::delivery>>& delivery_section() {
    static section_t<item_list_t, item_codec<which::delivery>> s;
    return s;
}

item_selection_t& selection() {
    static item_selection_t s;
    return s;
}

}  // namespace

serial_cache_t<item_list_t>& items() { return items_section().get(); }
serial_cache_t<item_list_t>& strage() { return strage_section().get(); }
serial_cache_t<item_list_t>& delivery() { return delivery_section().get(); }
item_list_t& items_mut() { return items_section().get_reset().value; }
item_list_t& strage_mut() { return strage_section().get_reset().value; }
item_list_t& delivery_mut() { return delivery_section().get_reset().value; }

item_list_t* container_mut(container_id id) {
    switch (id) {
    case container_id::items: return &items_mut();
    case container_id::strage: return &strage_mut();
    case container_id::delivery: return &delivery_mut();
    default: return nullptr;
    }
}

void register_item_sections() {
    bind_section(section::items, &items_section());
    bind_section(section::strage, &strage_section());
    bind_section(section::delivery, &delivery_section());
}

// ---- Selection --------------------------------------------------------------

void select_item_ref(item_selection_t& s, container_id container, int32_t index) {
    // selected_item prefers a detached copy, so it must go even when the new index turns out to be
    // invalid.
    s.detached.reset();
    const item_list_t* list = container_mut(container);
    if (list && index >= 0 && static_cast<size_t>(index) < list->records.size()) {
        s.container = container;
        s.index = index;
    } else {
        s.container = container_id::none;
    }
}

void select_item(container_id container, int32_t index) { select_item_ref(selection(), container, index); }

void select_detached_item(const item_t& item) {
    selection().container = container_id::none;
    // The new copy is made before the old one is freed, so the item passed in may be the detached
    // one itself.
    selection().detached = std::make_unique<item_t>(item);
}

void clear_item_selection() {
    selection().detached.reset();
    selection().container = container_id::none;
    selection().index = 0;
}

item_t* selected_item(item_selection_t& s) {
    if (s.detached) return s.detached.get();
    item_list_t* list = container_mut(s.container);
    // The index is checked again on each call, since the container may have shrunk: index 4 in a
    // list cut to 4 records gives null.
    if (!list || s.index < 0 || static_cast<size_t>(s.index) >= list->records.size()) return nullptr;
    return &list->records[static_cast<size_t>(s.index)];
}

item_t* selected_item() { return selected_item(selection()); }

const item_selection_t& item_selection() { return selection(); }

}  // namespace dunvel::data
