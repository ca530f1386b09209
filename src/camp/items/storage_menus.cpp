/*
 * Moves items between the belongings, the storage and the delivery box, and swaps a belonging with
 * the item underfoot. A chosen row passes its container and index to the item-action interface,
 * and the result of that call goes back to the list. Receiving the whole delivery box takes a
 * longer path: a walk over copies tells whether everything fits, the player is asked, and the same
 * walk is then made on the live box through the interface. Rows hold indices into the live lists,
 * so they are good only until those lists change.
 */
#include "camp/items/storage_menus.h"

#include "camp/camp_services.h"
#include "camp/items/shop_menus.h"
#include "data/bt_text.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/text_format.h"

#include <algorithm>

namespace dunvel::camp {

namespace storage_menus_detail {

constexpr D3DCOLOR white = 0xFFFFFFFF;
constexpr D3DCOLOR grey = 0xFF808080;
constexpr uint32_t command_row_flags = 0x200;

// Returns the accessor itself, not its result, for the plugin's base to call. An id other than
// delivery gets the storage, so the belongings must not be asked for here.
data::serial_cache_t<data::item_list_t>& (*holder_of(data::container_id id))() {
    return id == data::container_id::delivery ? &data::delivery : &data::strage;
}
data::item_list_t& (*holder_mut_of(data::container_id id))() {
    return id == data::container_id::delivery ? &data::delivery_mut : &data::strage_mut;
}

// How far a walk has got: the records left and the units of the record at the index.
std::pair<size_t, int32_t> progress_at(const std::vector<data::item_t>& source, int32_t index) {
    const int32_t units = size_t(index) < source.size() ? source[size_t(index)].stack_or_one() : 0;
    return {source.size(), units};
}

// Puts a copy of the menu's extras back when the menu still lives.
void restore_extras(const std::weak_ptr<itemlike_menu_t>& menu, const std::vector<std::shared_ptr<void>>& copy) {
    if (auto m = menu.lock()) m->extras = copy;
}

}  // namespace storage_menus_detail

namespace smd = storage_menus_detail;

// Walks the source while the move callback shrinks it, so it must be the very vector that the
// callback changes. With A, B and C where A is refused, the index goes to 1; B moves out, C slides
// into index 1 and is tried next.
move_all_result_t move_all_records(const std::vector<data::item_t>& source,
                                   const std::function<bool(int32_t index)>& can_move,
                                   const std::function<void(int32_t index)>& move) {
    move_all_result_t out;
    int32_t index = 0;
    // The size is read again on each turn, since a move may erase the record at the index.
    while (size_t(index) < source.size()) {
        if (!can_move(index)) {
            ++index;
            continue;
        }
        // After a move that changed something the index stays, either for the record that slid
        // into its place or for the rest of a stack, which can_move then judges again.
        const auto before = smd::progress_at(source, index);
        move(index);
        ++out.moves;
        // A move that changed nothing would be tried again for ever.
        if (smd::progress_at(source, index) == before) ++index;
    }
    out.source_empty = source.empty();
    return out;
}

namespace storage_menus_detail {

// The walk made on copies of both containers; the containers do not change.
move_all_result_t dry_run_move_all(const data::item_list_t& destination, const data::item_list_t& source) {
    data::item_list_t to = destination;
    data::item_list_t from = source;
    return move_all_records(
        from.records,
        [&](int32_t i) { return to.can_move(from, &from.records[size_t(i)]) == data::item_result::ok; },
        [&](int32_t i) { (void)to.move_one(from, &from.records[size_t(i)], true); });
}

// The move of a row's decide: "se001" and the interface's result, or
// "se003" and -1 when the destination refuses.
int32_t move_row_item(system_t* system, data::container_id destination, data::container_id source, int32_t index) {
    io_t* io = system ? system->io_ref : nullptr;
    if (io && io->can_move(destination, source, index)) {
        const int32_t result = io->move(destination, source, index, ctrl_key_held());
        if (result != io_t::refused) {
            menu_node_t::play("se001");
            return result;
        }
    }
    menu_node_t::play("se003");
    return io_t::refused;
}

// "%s %u/%u"-like caption: the format text filled with the command's text
// and the destination's record count and limit.
string_t storage_caption(int32_t format_id, int32_t command_id, const data::item_list_t& destination) {
    return btText::fill_text(btText::text(0, format_id), {btText::text(0, command_id).str(),
                                                          int64_t(destination.records.size()),
                                                          int64_t(destination.limit)});
}

}  // namespace storage_menus_detail

// ---- the lists' classes

class entrust_menu_t::data_t : public belongings_item_data_t {
public:
    using belongings_item_data_t::belongings_item_data_t;
    void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 3); }
    // Moves the row's record from the belongings to the storage by its index.
    int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                   bool flag) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
};

class entrust_menu_t::plugin_t : public belongings_plugin_t {
public:
    explicit plugin_t(system_t* system);
    string_t title() override { return {}; }
    void adjust_position(std::pair<int32_t, int32_t>& position) override;
    std::optional<string_t> header_left() override;
    bool exit_row() override { return true; }
    bool tall_rows() override { return true; }
    bool number_registers() override { return false; }
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;
};

// A list over the storage or the delivery box whose rows move into the belongings.
class to_belongings_plugin_t : public packed_itemlike_plugin_t {
public:
    // The source picks both the list shown and the container that its rows take from; the command
    // only gives the caption its text.
    to_belongings_plugin_t(system_t* system, int32_t command, data::container_id source);
    string_t title() override { return {}; }
    void adjust_position(std::pair<int32_t, int32_t>& position) override;
    std::optional<string_t> header_left() override;
    bool exit_row() override { return true; }
    bool tall_rows() override { return true; }
    bool depends_on_player(itemlike_menu_t& menu) override {
        (void)menu;
        return false;
    }
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;

    int32_t command;
    data::container_id source;
};

// A row of the storage or the delivery box; choosing it moves the item into the belongings.
class to_belongings_data_t : public packed_items_item_data_t {
public:
    to_belongings_data_t(system_t* system, const data::item_t& item, data::container_id source, int32_t index);
    bool enabled() const override { return true; }
    void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 1); }
    int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                   bool flag) const override;

    // Goes to the interface with the row's index; the two together name the record to move.
    data::container_id source;
};

class withdraw_menu_t::data_t : public to_belongings_data_t {
public:
    using to_belongings_data_t::to_belongings_data_t;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
};

class withdraw_menu_t::plugin_t : public to_belongings_plugin_t {
public:
    explicit plugin_t(system_t* system)
        : itemlike_plugin_t(system), to_belongings_plugin_t(system, command_id, data::container_id::strage) {}
};

class delivery_menu_t::data_t : public to_belongings_data_t {
public:
    using to_belongings_data_t::to_belongings_data_t;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
};

class delivery_menu_t::plugin_t : public to_belongings_plugin_t {
public:
    explicit plugin_t(system_t* system)
        : itemlike_plugin_t(system), to_belongings_plugin_t(system, command_id, data::container_id::delivery) {}
    // One row more than the base list, for the receive-all row that fill puts above the items.
    int32_t visible_rows() override { return to_belongings_plugin_t::visible_rows() + 1; }
    void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;
    int32_t decide_command(int32_t text_id, bool enabled, advance_info& input, itemlike_menu_t& menu,
                           std::vector<std::shared_ptr<void>>& extras) override;
};

// The list opened for an item underfoot: its rows are belongings, and choosing one exchanges it
// with that item.
struct swap_menu_t {
    static constexpr int32_t command_id = 89;
    class data_t : public belongings_item_data_t {
    public:
        data_t(system_t* system, const data::item_t& item, int32_t index, std::shared_ptr<data::item_t> target)
            : belongings_item_data_t(system, item, index), target(std::move(target)) {}
        bool enabled() const override;
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 3); }
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

        // The floor item the list was opened for.
        std::shared_ptr<data::item_t> target;
    };
    class plugin_t : public belongings_plugin_t {
    public:
        plugin_t(system_t* system, const data::item_t& item, const string_t& name);
        string_t title() override { return name; }
        bool exit_row() override { return true; }
        bool number_registers() override { return false; }
        bool depends_on_player(itemlike_menu_t& menu) override {
            (void)menu;
            return true;
        }
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;

        string_t name;
        // A copy of the item made when the list opens, shared by its rows, so it does not depend
        // on the caller's item staying alive.
        std::shared_ptr<data::item_t> target;
    };
};

// ---- entrust

entrust_menu_t::plugin_t::plugin_t(system_t* system) : itemlike_plugin_t(system), belongings_plugin_t(system, command_id) {
    // Preparing the belongings is the interface's auto-identification.
    if (system && system->io_ref) system->io_ref->auto_identify();
}

void entrust_menu_t::plugin_t::adjust_position(std::pair<int32_t, int32_t>& position) {
    centre_list_position(position, width());
}

// The caption counts the storage, since that is where the rows' items go.
std::optional<string_t> entrust_menu_t::plugin_t::header_left() {
    return smd::storage_caption(caption_id, command_id, data::strage().value);
}

std::unique_ptr<itemlike_data_t> entrust_menu_t::plugin_t::make_row(const data::item_t& record, int32_t index) {
    return std::make_unique<data_t>(system, record, index);
}

std::unique_ptr<itemlike_plugin_t> entrust_menu_t::make(system_t* system) {
    return std::make_unique<plugin_t>(system);
}

int32_t entrust_menu_t::data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    return smd::move_row_item(system, data::container_id::strage, data::container_id::items, place.index);
}

// ---- withdraw and delivery

to_belongings_plugin_t::to_belongings_plugin_t(system_t* system, int32_t command, data::container_id source)
    : itemlike_plugin_t(system),
      packed_itemlike_plugin_t(system, smd::holder_of(source), smd::holder_mut_of(source)),
      command(command),
      source(source) {}

void to_belongings_plugin_t::adjust_position(std::pair<int32_t, int32_t>& position) {
    centre_list_position(position, width());
}

// Withdrawal and delivery share one caption format, and both count the belongings, their common
// destination.
std::optional<string_t> to_belongings_plugin_t::header_left() {
    return smd::storage_caption(withdraw_menu_t::caption_id, command, data::items().value);
}

// Only the row's class differs between the two sources; each class supplies its own clone, so a
// copied row keeps its type.
std::unique_ptr<itemlike_data_t> to_belongings_plugin_t::make_row(const data::item_t& record, int32_t index) {
    if (source == data::container_id::delivery) return std::make_unique<delivery_menu_t::data_t>(system, record, source, index);
    return std::make_unique<withdraw_menu_t::data_t>(system, record, source, index);
}

to_belongings_data_t::to_belongings_data_t(system_t* system, const data::item_t& item, data::container_id source,
                                           int32_t index)
    : packed_items_item_data_t(system, item, data::container_mut(source), index), source(source) {}

// The belongings are the destination here, the reverse of entrusting; the source kept in the row
// tells storage and delivery box apart.
int32_t to_belongings_data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    return smd::move_row_item(system, data::container_id::items, source, place.index);
}

std::unique_ptr<itemlike_plugin_t> withdraw_menu_t::make(system_t* system) {
    return std::make_unique<plugin_t>(system);
}

std::unique_ptr<itemlike_plugin_t> delivery_menu_t::make(system_t* system) {
    return std::make_unique<plugin_t>(system);
}

// Returns the id of the text that says why nothing can be received, or 0 when receiving is
// possible. It is asked when the list is filled and again when a greyed row is chosen.
int32_t delivery_menu_t::refusal() {
    const data::item_list_t& box = data::delivery().value;
    if (box.records.empty()) return box_empty_id;
    const data::item_list_t& storage = data::strage().value;
    // A negative limit never counts as full. The limit is on records and not on units, so a full
    // storage may still take units into open stacks.
    const bool full = storage.limit >= 0 && int32_t(storage.records.size()) >= storage.limit;
    // The dry run, which copies both lists, is made only for a full storage; one move in it is
    // enough to allow the command.
    if (full && smd::dry_run_move_all(storage, box).moves == 0) return nothing_fits_id;
    return 0;
}

// Adds the receive-all row before the base class adds the items, which puts it on top. The row's
// value carries the enabled state, and decide_command gets that back when the row is chosen.
void delivery_menu_t::plugin_t::fill(menu_widget_t& widget, itemlike_menu_t& menu) {
    const bool enabled = refusal() == 0;
    const std::string prefix = command_prefix() ? command_prefix()->str() : std::string();
    widget.add_pair_row(2, prefix + btText::text(0, receive_all_id).str(),
                        any::CAny::boxed(command_value_t{receive_all_id, enabled}), enabled ? smd::white : smd::grey,
                        smd::command_row_flags);
    to_belongings_plugin_t::fill(widget, menu);
}

// Answers only the receive-all command and leaves other ids to the base class. It returns at once
// with the list kept; the items move later, in the answer to the question.
int32_t delivery_menu_t::plugin_t::decide_command(int32_t text_id, bool enabled, advance_info& input,
                                                  itemlike_menu_t& menu, std::vector<std::shared_ptr<void>>& extras) {
    if (text_id != receive_all_id) return itemlike_plugin_t::decide_command(text_id, enabled, input, menu, extras);
    // The answer holds the menu weakly, so an open question does not keep a closed list alive.
    const std::weak_ptr<itemlike_menu_t> weak = std::dynamic_pointer_cast<itemlike_menu_t>(menu.shared_self());
    // The extras are copied now so that they can be put back on the menu after a refusal or after
    // the final notice.
    const std::vector<std::shared_ptr<void>> copy = extras;
    if (!enabled) {
        // The reason is worked out afresh, as the containers may have changed since the row was
        // drawn. If none is left, the base class gets the command as enabled.
        const int32_t why = refusal();
        if (why == 0) return itemlike_plugin_t::decide_command(text_id, true, input, menu, extras);
        menu_node_t::play("se003");
        (void)services().notice_msgbox(btText::text(0, why), {});
        return menu_node_t::keep;
    }
    // Tells before the question whether the box would end up empty. The answer captures this
    // value, so the question and the closing notice speak of the same outcome.
    const bool everything = smd::dry_run_move_all(data::strage().value, data::delivery().value).source_empty;
    menu_node_t::play("se001");
    const auto answer = [weak, copy, everything](bool yes) {
        if (!yes) {
            smd::restore_extras(weak, copy);
            return;
        }
        (void)data::strage_mut();
        // The interface moves records out of this same list, which is what lets the walk see it
        // shrink.
        data::item_list_t& box = data::delivery_mut();
        const auto menu_now = weak.lock();
        // The interface is taken from the menu only while its system lives, which is checked here
        // because the answer may come much later.
        io_t* io = menu_now && menu_now->system_alive() ? menu_now->io_ref : nullptr;
        // A list closed while the question was open still receives through
        // the running camp: the notice below reports the move as made.
        if (!io)
            if (system_t* camp = current_camp()) io = camp->io_ref;
        // Repeats the dry run's walk on the live lists. A record the storage refuses is stepped
        // over, so later ones still get their turn.
        if (io) {
            (void)move_all_records(
                box.records,
                [io](int32_t i) { return io->can_move(data::container_id::strage, data::container_id::delivery, i); },
                [io](int32_t i) { (void)io->move(data::container_id::strage, data::container_id::delivery, i, true); });
        }
        // Refreshed after the moves and before the notice, so the list behind the box no longer
        // shows the items that went.
        if (menu_now) menu_now->refresh();
        (void)services().notice_msgbox(btText::text(0, everything ? all_received_id : some_received_id),
                                       [weak, copy] { smd::restore_extras(weak, copy); });
    };
    (void)services().query_msgbox(btText::text(0, everything ? everything_fits_id : some_fit_id), {}, answer);
    return menu_node_t::keep;
}

// ---- swap

bool swap_menu_t::data_t::enabled() const {
    // Only a belonging the dungeon can hand over: valid, not locked, with a record.
    return system && system->io_ref && system->io_ref->item_index_valid(place.index);
}

int32_t swap_menu_t::data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    io_t* io = system ? system->io_ref : nullptr;
    // The item at the feet is slot 0 of the dungeon's swap.
    const int32_t result = io && target ? io->swap_with_underfoot(0, 0, place.index) : io_t::refused;
    menu_node_t::play(result == io_t::refused ? "se003" : "se001");
    return result;
}

swap_menu_t::plugin_t::plugin_t(system_t* system, const data::item_t& item, const string_t& name)
    : itemlike_plugin_t(system),
      belongings_plugin_t(system, command_id),
      name(name),
      target(std::make_shared<data::item_t>(item)) {
    // Preparing the belongings is the interface's auto-identification.
    if (system && system->io_ref) system->io_ref->auto_identify();
}

// Hands the same target to each row, so the rows share one copy of the item underfoot.
std::unique_ptr<itemlike_data_t> swap_menu_t::plugin_t::make_row(const data::item_t& record, int32_t index) {
    return std::make_unique<data_t>(system, record, index, target);
}

// Gives other code a way to open the swap list, as the swap types are defined only here. The item
// and the name are copied into the plugin, while the system is kept by address and must outlive
// it.
std::unique_ptr<itemlike_plugin_t> make_swap_plugin(system_t& system, const data::item_t& item, const string_t& name) {
    return std::make_unique<swap_menu_t::plugin_t>(&system, item, name);
}

}  // namespace dunvel::camp
