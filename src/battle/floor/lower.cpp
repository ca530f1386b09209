/*
 * Saves floor objects to maps and rebuilds them, and supplies their names for display and for the
 * battle log. Each class's save first lets its base write its keys, then adds its own, leaving out
 * values that equal the defaults; restore_lower reads the same keys with the same defaults, so a
 * key left out comes back unchanged. The info record's type, not anything in the saved map,
 * decides which class is built.
 */
#include "battle/floor/lower.h"

#include "data/bt_message.h"
#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

namespace dunvel::battle::unit {

namespace {

bool is_item_type(int32_t type) { return type >= 6 && type <= 11; }
bool is_trap_type(int32_t type) { return (type >= 3 && type <= 5) || type == 12; }
// An empty info record gives type 0, which is neither item nor trap, so it leads to a plain
// object.
int32_t type_of(const info::unitinf_t& info) { return info ? info.type() : 0; }

const kdl::node_t* find(const kdl::node_t& map, const char* key) { return kdl::map_find(map, string_t(key)); }

int32_t int_at(const kdl::node_t& map, const char* key, int32_t fallback) {
    return kdl::map_int_or(map, string_t(key), fallback);
}

lower_init_t read_lower_init(system_t* system, uint32_t& counter, const info::unitinf_t& info,
                             const kdl::node_t& saved) {
    lower_init_t init;
    init.system = system;
    // Takes a number from the counter on every call, so it must run just once for each restored
    // object. The id saved under "unit" is not used here.
    init.id = take_object_id(counter);
    init.info = info;
    init.x = int_at(saved, "x", 0);
    init.z = int_at(saved, "z", 0);
    return init;
}

}  // namespace

lower_t::lower_t(const lower_init_t& init)
    : object_t(init.system, init.id, init.actor_attachment, init.info), has_lt_t(init.x, init.z) {}

lower_t::~lower_t() = default;

void lower_t::save(::kdl::writer_t& map) const {
    object_t::save(map);
    map.put_string("x");
    map.put_int(x);
    map.put_string("z");
    map.put_int(z);
}

rect_t lower_t::area() const { return cell_square(x, z, 1); }

ltrap_t::ltrap_t(const ltrap_init_t& init)
    : lower_t(init), extended(init.extended), remaining(init.remaining), number(init.number) {}

ltrap_t::~ltrap_t() = default;

void ltrap_t::save(::kdl::writer_t& map) const {
    lower_t::save(map);
    if (number != 0) {
        map.put_string("no");
        map.put_int(number);
    }
    if (extended) {
        map.put_string("ext");
        map.put_bool(true);
    }
    // A count of 0 is still written; if it were left out, the trap would come back unlimited.
    if (remaining != kUnlimitedTriggers) {
        map.put_string("rem");
        map.put_int(remaining);
    }
}

string_t ltrap_t::detail_name() const {
    const string_t text = name();
    if (remaining == kUnlimitedTriggers) return text;
    // A trap with 3 triggers left shows as its name followed by "(3)".
    return make_string("%s(%d)", text.c_str(), remaining);
}

litem_t::litem_t(const litem_init_t& init) : lower_t(init), item(init.item) {}

litem_t::~litem_t() = default;

void litem_t::save(::kdl::writer_t& map) const {
    lower_t::save(map);
    // An item with id 0 leaves no "item" key, and restoring then keeps the default item.
    if (item.id == 0) return;
    map.put_string("item");
    item.write(map);
}

string_t litem_t::name() const { return item.long_name({0, 5, 10, 3, 8, true, true, false}); }
string_t litem_t::detail_name() const { return item.long_name({0, 3, 8, 3, 8, true, true, false}); }
string_t litem_t::label() const { return item.long_name({0, 5, 10, 3, 8, false, false, true}); }

int32_t saved_race(const ::kdl::node_t& saved) { return int_at(saved, "race", 0); }
int32_t saved_object_id(const ::kdl::node_t& saved) { return int_at(saved, "unit", 0); }

std::shared_ptr<lower_t> restore_lower(system_t* system, uint32_t& counter, const info::unitinf_t& info,
                                       const ::kdl::node_t& saved) {
    const int32_t type = type_of(info);
    // Read before the class is chosen, so each path uses the one id already taken.
    const lower_init_t base = read_lower_init(system, counter, info, saved);
    if (is_item_type(type)) {
        litem_init_t init;
        // Assigns only the shared base part; the item keeps its default unless the map holds a
        // list for it.
        static_cast<lower_init_t&>(init) = base;
        const kdl::node_t* item = find(saved, "item");
        if (item && item->is_list()) init.item = data::item_t::read(*item);
        return std::make_shared<litem_t>(init);
    }
    if (is_trap_type(type)) {
        ltrap_init_t init;
        static_cast<lower_init_t&>(init) = base;
        init.number = int_at(saved, "no", 0);
        const kdl::node_t* ext = find(saved, "ext");
        init.extended = ext ? ext->bool_or(false) : false;
        init.remaining = int_at(saved, "rem", kUnlimitedTriggers);
        return std::make_shared<ltrap_t>(init);
    }
    return std::make_shared<lower_t>(base);
}

btText::message_t& tagged_lower_name(btText::message_t& message, const lower_t& object) {
    // The class is asked before the type: a real item object is named from its own item data. The
    // type test further down is left for objects that have an item type but are not litem_t.
    if (const auto* item = dynamic_cast<const litem_t*>(&object))
        return data::item_display_name(message, item->item);
    const int32_t type = type_of(object.info());
    if (is_trap_type(type))
        return btText::fill_tag_colored(message, btText::kTagTrap, object.name(), btText::kColourTrap);
    if (is_item_type(type))
        return btText::fill_tag_colored(message, btText::kTagItem, object.name(), btText::kColourItem);
    return btText::fill_tag_colored(message, btText::kTagUnit, object.name(), nullptr);
}

}  // namespace dunvel::battle::unit
