// The item bindings: the scripts work on one selected item at a time, a
// record of the belongings, the storage or the delivery box, or a detached
// record they made; the other bindings read, change, equip, erase or move it.
#include "script/bindings/script_api.h"

#include "data/game_data.h"
#include "data/item_list.h"
#include "data/item_script_ops.h"
#include "data/sections.h"
#include "script/bindings/binding.h"

#include <algorithm>
#include <climits>
#include <set>

namespace item_bindings {

namespace data = dunvel::data;
namespace info = dunvel::info;
using data::container_id;
using data::item_t;

// Stands for "no race given": kind_of then answers for the selected record. Any other number, 0
// included, is looked up as a race.
constexpr int32_t kNoneRace = INT32_MIN;
// This and the next value share one number range with data::item_result, because the can_ bindings
// return either sort to the script.
constexpr int32_t kNothingSelected = 2;
constexpr int32_t kNotThisContainer = 3;

// The name settings of the short and long display names.
constexpr item_t::name_options_t kShortName{0, 3, 8, 3, 8, true, true, false};
constexpr item_t::name_options_t kLongName{0, 5, 10, 3, 8, true, true, false};

// The sacrifice flag of the latest result: the defeat cost nothing.
constexpr uint32_t kSacrificeFlag = 0x200;

const data::item_selection_t& selection() { return data::item_selection(); }

// The selected record; a container record flags its container stale, as
// every binding that may change it does before its own checks.
item_t* take_selected() {
    // Null when nothing is selected or the index no longer fits, so callers test the result before
    // they write.
    item_t* record = data::selected_item();
    // Only the side effect of container_mut is wanted here. A detached record lies in no
    // container, so there is nothing to flag.
    if (record && !selection().detached) (void)data::container_mut(selection().container);
    return record;
}

// What a binding that needs a container record finds: 0 a record inside
// its container, 2 nothing selected, 3 a made record, 4 an index that has
// fallen outside its container.
int32_t container_record_state() {
    // Detached is tested first, so a made record answers 3 whatever the selection's container
    // field holds.
    if (selection().detached) return kNotThisContainer;
    if (selection().container == container_id::none) return kNothingSelected;
    return data::selected_item() ? data::item_result::ok : data::item_result::not_here;
}

// Read-only access that flags nothing stale. The null for other ids is what can_unequip and
// can_erase turn into "nothing selected".
const data::item_list_t* view(container_id container) {
    switch (container) {
    case container_id::items: return &data::items().value;
    case container_id::strage: return &data::strage().value;
    case container_id::delivery: return &data::delivery().value;
    default: return nullptr;
    }
}

// Unlike container_record_state this also flags the container stale, so use it only where a change
// is meant to follow.
item_t* container_record() {
    return container_record_state() == data::item_result::ok ? take_selected() : nullptr;
}

// The result may be empty, for an unknown race or with nothing selected; the stack and append
// limits test for that and answer 0.
info::unitinf_t kind_of(int32_t race) {
    if (race != kNoneRace) return info::find_unitinf(race);
    const item_t* record = data::selected_item();
    return record ? record->info : info::unitinf_t{};
}

// count_or_owner holds the owner for equipment and the count for everything else. Without the
// is_equipment test a stack of three would pass as worn.
bool is_worn(const item_t& r) { return r.is_equipment() && r.count_or_owner != 0; }

// ---- Selection and reading ------------------------------------------------------

bool has_select_item() { return data::selected_item() != nullptr; }
void unselect_item() { data::clear_item_selection(); }

// n from the front (1 = first) or from the back (-1 = last).
bool select_in(container_id container, int32_t n) {
    // The 64-bit size keeps size + n + 1 from overflowing for a very large negative n. The
    // container must be one that view knows, since its result is used without a null test.
    const auto size = static_cast<int64_t>(view(container)->records.size());
    const int64_t from_front = n < 0 ? size + n + 1 : n;
    // With five records, -1 becomes 5 and -5 becomes 1, while 0, 6 and -6 are outside and are
    // passed on as 0.
    return data::select_container_item(container, from_front < 1 || from_front > size ? 0 : static_cast<int32_t>(from_front));
}
bool select_item(int32_t n) { return select_in(container_id::items, n); }
bool select_storage(int32_t n) { return select_in(container_id::strage, n); }
bool select_delivery(int32_t n) { return select_in(container_id::delivery, n); }

// The selected record is what gets searched for, so one is needed beforehand. Without it the
// selection is cleared, which also drops an index that has fallen outside its container.
bool find_in(container_id container) {
    if (!data::selected_item()) {
        data::clear_item_selection();
        return false;
    }
    return data::find_container_item(container);
}
bool find_item() { return find_in(container_id::items); }
bool find_storage() { return find_in(container_id::strage); }
bool find_delivery() { return find_in(container_id::delivery); }

int32_t get_id() {
    const item_t* r = data::selected_item();
    return r ? r->id : 0;
}
int32_t get_group() { return data::selected_item_group(); }
// The stored index starts at 0 and scripts count from 1, which leaves 0 free to mean a made record
// or no record.
int32_t get_index() {
    if (selection().detached || !data::selected_item()) return 0;
    return selection().index + 1;
}
int32_t get_type() {
    const item_t* r = data::selected_item();
    if (!r) return 0;
    // A record whose kind is unknown reports 11, distinct from the 0 for no selection.
    return r->info ? r->info.type() : 11;
}
int32_t get_flags() {
    const item_t* r = data::selected_item();
    return r ? static_cast<int32_t>(data::script_item_flags(*r)) : 0;
}
int32_t get_static_flags(int32_t race) { return data::selected_item_static_flags(kind_of(race)); }
int32_t get_stack_init(int32_t race) {
    const info::unitinf_t kind = kind_of(race);
    return kind ? data::selected_item_stack_init(kind) : 0;
}
int32_t get_stack_limit(int32_t race) {
    const info::unitinf_t kind = kind_of(race);
    return kind ? data::selected_item_stack_limit(kind) : 0;
}
// Only types 7 to 9 report append slots; other types answer 0 even if their kind carries a number.
int32_t get_appends_limit(int32_t race) {
    const info::unitinf_t kind = kind_of(race);
    if (!kind || kind.type() < 7 || kind.type() > 9) return 0;
    return kind.append_slots();
}
// Counts the filled slots, not the available ones: appends of 12, 0 and 5 give 2.
int32_t get_appends() {
    const item_t* r = data::selected_item();
    if (!r || !r->is_equipment()) return 0;
    return static_cast<int32_t>(std::count_if(r->append.begin(), r->append.end(), [](int32_t a) { return a > 0; }));
}
int32_t get_stack() {
    const item_t* r = data::selected_item();
    return r ? r->stack_or_one() : 0;
}
// Rot and level divide the records between them: rot is read as a float from anything but
// equipment, level as an integer from equipment. The wrong sort answers 0 in both.
double get_rot() {
    const item_t* r = data::selected_item();
    return r && !r->is_equipment() ? r->level_float() : 0.0;
}
int32_t get_level() {
    const item_t* r = data::selected_item();
    return r && r->is_equipment() ? r->level_int() : 0;
}
// The equipment test keeps a stack's count from being reported as an owner, since both live in the
// same field.
int32_t get_owner() {
    const item_t* r = data::selected_item();
    return r && r->is_equipment() ? r->count_or_owner : 0;
}
// With nothing selected this gives an empty text, not the null that the floor names use, so
// scripts can join it to other text directly.
const char* name_with(const item_t::name_options_t& options) {
    const item_t* r = data::selected_item();
    return r ? data::svalue_text(r->long_name(options)) : "";
}
const char* get_short_name() { return name_with(kShortName); }
const char* get_long_name() { return name_with(kLongName); }

// ---- Changing the selected record ------------------------------------------------

bool set_stack(int32_t n) {
    item_t* r = take_selected();
    if (!r || r->is_equipment() || n < 1) return false;
    // Asking for 150 where the kind allows 99 stores 99. A record without a known kind is held to
    // 1.
    r->count_or_owner = std::min(n, r->info ? r->info.stack_max() : 1);
    return true;
}
bool set_rot(float rot) {
    item_t* r = take_selected();
    // Written as a negated comparison so that NaN is refused along with negative values; a plain
    // rot < 0 would let NaN through.
    if (!r || r->is_equipment() || !(rot >= 0.0f)) return false;
    r->set_level_float(rot);
    return true;
}
bool set_level(int32_t level) {
    item_t* r = take_selected();
    if (!r || !r->is_equipment()) return false;
    r->set_level_int(level);
    return true;
}
bool set_flags(uint32_t flags) {
    (void)take_selected();
    // The flag change works on the selection itself, so the pointer from take_selected is not
    // needed; that call is there to flag the container stale.
    return data::set_selected_item_flags(flags);
}
bool set_auto_level(int32_t floor_serial) {
    (void)take_selected();
    return data::set_equipment_auto_level(floor_serial);
}

// Builds a record outside every container and makes it the selection, ready for the add bindings.
// An unknown id clears the selection, so a script that ignores the false result does not go on
// changing the record it had selected before.
bool make_item(int32_t id, int32_t count, int32_t level, uint32_t flags) {
    const info::unitinf_t kind = info::find_unitinf(id);
    if (!kind) {
        data::clear_item_selection();
        return false;
    }
    // Bits 3 and 4 of the flags form the mode: 0x08 gives 1, 0x10 gives 2 and 0x18 gives 3.
    const auto mode = static_cast<int>((flags >> 3) & 3);
    item_t record(kind, mode);
    if (record.is_equipment()) record.set_level_int(level);
    else record.count_or_owner = count;  // the count is not clamped: scripts may ask for more than a stack holds
    // The record must be selected before its flags are set, because set_selected_item_flags acts
    // on the selection. Later changes likewise go through the selected record, not this local one.
    data::select_detached_item(record);
    (void)data::set_selected_item_flags(flags);
    item_t* made = data::selected_item();
    // Mode 2 ends with 0x10 set and 0x08 clear whatever the general flag call did with those two
    // bits, so this has to come after it.
    if (mode == 2 && made->id != 0) made->flags = (made->flags & ~0x08u) | 0x10u;
    return true;
}

// ---- Containers ------------------------------------------------------------------

int32_t get_item_limit() { return data::items().value.limit; }
int32_t get_storage_limit() { return data::strage().value.limit; }
// The limit is stored as given and is not compared with the number of records already held.
void set_item_limit(int32_t limit) { data::items_mut().limit = limit; }
void set_storage_limit(int32_t limit) { data::strage_mut().limit = limit; }

// Mode 0 counts nothing, 1 the kinds flagged for counting, 2 all but the worn pieces, and other
// values everything. Cursed pieces count in mode 2 even while worn: ten records with three worn,
// one of them cursed, give 8.
int32_t get_item_count(int32_t mode) {
    const std::vector<item_t>& records = data::items().value.records;
    if (mode == 0) return 0;
    const auto counted = [mode](const item_t& r) {
        if (mode == 1) return r.info && (r.info.flags_g() & data::kind_count_and_storage) != 0;
        if (mode == 2) return !is_worn(r) || r.is_cursed();
        return true;
    };
    return static_cast<int32_t>(std::count_if(records.begin(), records.end(), counted));
}
int32_t get_storage_count() { return static_cast<int32_t>(data::strage().value.records.size()); }
int32_t get_delivery_count() { return static_cast<int32_t>(data::delivery().value.records.size()); }

// Id 0 never matches, so a record with id 0 is not reported as a held item.
bool holds(const data::item_list_t& list, int32_t id) {
    return id != 0 && std::any_of(list.records.begin(), list.records.end(), [id](const item_t& r) { return r.id == id; });
}
bool has_item(int32_t id) { return holds(data::items().value, id); }
bool has_storage(int32_t id) { return holds(data::strage().value, id); }
bool has_delivery(int32_t id) { return holds(data::delivery().value, id); }

// ---- Equipping and erasing ---------------------------------------------------------

int32_t can_equip(int32_t owner) {
    // The checks are spelled out here because a record in the storage or delivery box must answer
    // 3, where container_record_state would call it ok. The test for no container has to precede
    // the one for the wrong container, or an empty selection would answer 3 as well.
    if (selection().detached) return kNotThisContainer;
    if (selection().container == container_id::none) return kNothingSelected;
    if (selection().container != container_id::items) return kNotThisContainer;
    const item_t* r = data::selected_item();
    return r ? data::items().value.can_equip(*r, owner) : data::item_result::not_here;
}
bool equip(int32_t owner) {
    // Tested before container_record, so a refused storage or delivery record does not get its
    // container flagged stale.
    if (selection().detached || selection().container != container_id::items) return false;
    item_t* r = container_record();
    if (!r) return false;
    (void)data::items_mut().equip(*r, owner, false, nullptr);
    return true;  // whatever the equipping reported
}
int32_t can_unequip() {
    if (selection().detached) return kNotThisContainer;
    const data::item_list_t* list = view(selection().container);
    // The selected record is passed on even when it is null, and the list gives the answer; only a
    // missing list is answered here.
    return list ? list->can_unequip(data::selected_item()) : kNothingSelected;
}
bool unequip() {
    item_t* r = container_record();
    if (!r) return false;
    // A record that is not worn is left alone and still counts as success; false means only that
    // there was no container record.
    if (is_worn(*r)) r->unequip();
    return true;
}
int32_t can_erase() {
    if (selection().detached) return kNotThisContainer;
    const data::item_list_t* list = view(selection().container);
    return list ? list->can_erase(data::selected_item()) : kNothingSelected;
}
bool erase() {
    // A made record also comes back as null here, so erasing one just drops the selection and
    // returns false.
    item_t* r = container_record();
    if (!r) {
        data::clear_item_selection();
        return false;
    }
    (void)data::container_mut(selection().container)->erase(r, false);
    return true;
}
// Works by id and count and does not consult the selection, unlike erase.
bool erase2(int32_t id, int32_t count) {
    if (id == 0 || count <= 0) return false;
    return data::erase_item_dungeon(id, count);
}

// ---- Moving into containers ----------------------------------------------------------

int32_t can_add(container_id container) {
    const int32_t state = container_record_state();
    // Only an index outside its container stops here. A made record, which reports 3, must get
    // through because it can be the thing to add, and the case of nothing selected is also left to
    // can_add_to_container.
    if (state == data::item_result::not_here) return state;
    return data::can_add_to_container(container);
}
int32_t can_add_item() { return can_add(container_id::items); }
int32_t can_add_storage() { return can_add(container_id::strage); }
int32_t can_add_delivery() { return can_add(container_id::delivery); }
bool add_item() { return data::add_to_container(container_id::items); }
bool add_storage() { return data::add_to_container(container_id::strage); }
bool add_delivery() { return data::add_to_container(container_id::delivery); }
int32_t can_all_storage(int32_t mode) { return data::can_all_storage(mode); }
bool all_storage(int32_t mode) { return data::all_storage(mode); }

// ---- Dungeon rules --------------------------------------------------------------------

void lost_item(bool all) {
    // With the sacrifice flag set the function leaves before touching anything, so even the
    // selection survives.
    if (data::latest_result().value.flags & kSacrificeFlag) return;
    std::vector<item_t>& records = data::items_mut().records;
    // Only kinds marked as lost on defeat are candidates; without `all`, worn pieces among them
    // are spared.
    const auto lost = [all](const item_t& r) {
        if (!r.info || (r.info.flags_g() & data::kind_lost_on_defeat) == 0) return false;
        return all || !is_worn(r);
    };
    // Has to run before the erase, since afterwards the worn records can no longer be found. It
    // can be true only when `all` is set.
    const bool wore_one = std::any_of(records.begin(), records.end(), [&lost](const item_t& r) { return lost(r) && is_worn(r); });
    std::erase_if(records, lost);
    if (wore_one) data::invalidate_passives();
    // The selection holds an index, and erasing shifts the records behind it; a kept selection
    // could point at a different item.
    data::clear_item_selection();
}

void erase_item_dungeon() {
    // The ids are gathered first because erasing within the loop could invalidate its iterators.
    // The set also merges several stacks of one kind into a single request.
    std::set<int32_t> ids;
    for (const item_t& r : data::items().value.records)
        if (r.info && (r.info.flags_g() & data::kind_dungeon_only) != 0) ids.insert(r.id);
    // INT32_MAX as the count asks for everything held under that id.
    for (int32_t id : ids) (void)data::erase_item_dungeon(id, INT32_MAX);
}

constexpr script_api::row_t kRows[] = {
    DV_BINDING("DAT_HasSelectItem", &has_select_item),
    DV_BINDING("DAT_UnselectItem", &unselect_item),
    DV_BINDING("DAT_SelectItem", &select_item),
    DV_BINDING("DAT_SelectStorage", &select_storage),
    DV_BINDING("DAT_SelectDelivery", &select_delivery),
    DV_BINDING("DAT_FindItem", &find_item),
    DV_BINDING("DAT_FindStorage", &find_storage),
    DV_BINDING("DAT_FindDelivery", &find_delivery),
    DV_BINDING("DAT_GetSelectItemID", &get_id),
    DV_BINDING("DAT_GetSelectItemGroup", &get_group),
    DV_BINDING("DAT_GetSelectItemIndex", &get_index),
    DV_BINDING("DAT_GetSelectItemType", &get_type),
    DV_BINDING("DAT_GetSelectItemFlags", &get_flags),
    DV_BINDING("_DAT_GetSelectItemStaticFlags", &get_static_flags),
    DV_BINDING("_DAT_GetSelectItemStackInit", &get_stack_init),
    DV_BINDING("_DAT_GetSelectItemStackLimit", &get_stack_limit),
    DV_BINDING("_DAT_GetSelectItemAppendsLimit", &get_appends_limit),
    DV_BINDING("DAT_GetSelectItemAppends", &get_appends),
    DV_BINDING("DAT_GetSelectItemStack", &get_stack),
    DV_BINDING("DAT_GetSelectItemRot", &get_rot),
    DV_BINDING("DAT_GetSelectItemLevel", &get_level),
    DV_BINDING("DAT_GetSelectItemOwner", &get_owner),
    DV_BINDING("_DAT_GetSelectItemShortName", &get_short_name),
    DV_BINDING("_DAT_GetSelectItemLongName", &get_long_name),
    DV_BINDING("DAT_SetSelectItemStack", &set_stack),
    DV_BINDING("DAT_SetSelectItemRot", &set_rot),
    DV_BINDING("DAT_SetSelectItemLevel", &set_level),
    DV_BINDING("DAT_SetSelectItemFlags", &set_flags),
    DV_BINDING("DAT_SetSelectEquopmentAutoLF", &set_auto_level),
    DV_BINDING("_DAT_MakeItem", &make_item),
    DV_BINDING("DAT_GetItemLimit", &get_item_limit),
    DV_BINDING("DAT_GetStorageLimit", &get_storage_limit),
    DV_BINDING("DAT_SetItemLimit", &set_item_limit),
    DV_BINDING("DAT_SetStorageLimit", &set_storage_limit),
    DV_BINDING("_DAT_GetItemCount", &get_item_count),
    DV_BINDING("DAT_GetStorageCount", &get_storage_count),
    DV_BINDING("DAT_GetDeliveryCount", &get_delivery_count),
    DV_BINDING("DAT_HasItem", &has_item),
    DV_BINDING("DAT_HasStorage", &has_storage),
    DV_BINDING("DAT_HasDelivery", &has_delivery),
    DV_BINDING("DAT_CanEquip", &can_equip),
    DV_BINDING("DAT_Equip", &equip),
    DV_BINDING("DAT_CanUnequip", &can_unequip),
    DV_BINDING("DAT_Unequip", &unequip),
    DV_BINDING("DAT_CanEraseItem", &can_erase),
    DV_BINDING("DAT_EraseItem", &erase),
    DV_BINDING("DAT_EraseItem2", &erase2),
    DV_BINDING("DAT_CanAddItem", &can_add_item),
    DV_BINDING("DAT_AddItem", &add_item),
    DV_BINDING("DAT_CanAddStorage", &can_add_storage),
    DV_BINDING("DAT_AddStorage", &add_storage),
    DV_BINDING("DAT_CanAddDelivery", &can_add_delivery),
    DV_BINDING("DAT_AddDelivery", &add_delivery),
    DV_BINDING("DAT_CanAllStorage", &can_all_storage),
    DV_BINDING("DAT_AllStorage", &all_storage),
    DV_BINDING("DAT_LostItem", &lost_item),
    DV_BINDING("DAT_EraseItemDungeon", &erase_item_dungeon),
};
// Adding or removing a row means changing this number too; a row lost in an edit then stops the
// build.
static_assert(std::size(kRows) == 57);

}  // namespace item_bindings

std::span<const script_api::row_t> ItemBindings() { return item_bindings::kRows; }
