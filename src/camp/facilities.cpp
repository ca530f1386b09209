#include "camp/facilities.h"

#include "camp/camp_system.h"
#include "battle/main/dungeon_io.h"
#include "battle/main/main_links.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "camp/skills/shortcuts_menu.h"
#include "data/camp_io.h"
#include "data/shop_tables.h"
#include "data/unit_table.h"
#include "engine/hook_slot.h"
#include "engine/input.h"
#include "platform/win32.h"
#include "ui/grid_menu.h"
#include "engine/log.h"
#include "script/host/script_vars.h"
#include "script/host/system_flags.h"
#include "ui/widget.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <utility>

namespace dunvel::camp {

namespace {

constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t yellow = 0xFFFFFF00;
constexpr uint32_t grey = 0xFF808080;
constexpr int32_t special_goods_id = 0x080200FF;

}  // namespace

// ---- camp_t

camp_t::camp_t(int32_t argument) {
    script_requests = argument == 0 ? 1 : 0;
    from_script = argument == 0 ? 1 : 0;
}

camp_t::~camp_t() {
    if (script_requests) SetScriptVar("Result", result);
}

void camp_t::list_commands(io_t& io, bool, const row_adder_t& add) {
    if (io.is_in_dungeon()) {
        // The floor's pending lists replace the previous ones at every listing.
        pending_items.clear();
        pending_objects.clear();
        for (const int32_t value : io.floor_state().values)
            if (value != 0) pending_objects.push_back(value);
        // The battle's interface reports what lies on the leader's cells.
        if (auto* dungeon = dynamic_cast<battle::io_t*>(&io)) {
            battle::io_t::underfoot_t here = dungeon->underfoot();
            pending_items = std::move(here.items);
            for (const info::unitinf_t& object : here.objects) pending_objects.push_back(object.id());
        }
        const int32_t save_id = GetSystemFlagValue(SaveEnable) ? 39 : 40;
        const bool saving_allowed = io.can_save();
        const bool locked = io.dungeon_flag();
        const bool any_pending = !pending_items.empty() || !pending_objects.empty();
        add(33, true, white);
        add(35, any_pending, white);
        add(36, true, white);
        add(37, !locked, locked ? grey : white);
        add(58, !locked, locked ? grey : white);
        add(67, true, white);
        add(save_id, saving_allowed, saving_allowed ? white : grey);
        add(41, true, white);
        return;
    }
    add(33, true, white);
    add(67, true, white);
    add(39, GetSystemFlagValue(SaveEnable), white);
    add(38, GetSystemFlagValue(LoadEnable), white);
    add(41, true, white);
}

std::shared_ptr<void> camp_t::pending() {
    if (pending_items.empty() && pending_objects.empty()) return {};
    return std::make_shared<pending_lists_t>(pending_lists_t{&pending_items, &pending_objects});
}

void camp_t::clear_pending() {
    pending_items.clear();
    pending_objects.clear();
}

std::shared_ptr<camp_t> make_camp(int32_t argument) {
    widget::frame_blur_flag = 1;
    return std::make_shared<camp_t>(argument);
}

// ---- shop_t

shop_t::shop_t(int32_t m, const std::vector<int32_t>& numbers) : dynamic_money_facilitator_t(m), mode(m) {
    script_requests = 1;
    from_script = 0;
    const auto add_id = [this](int32_t id) {
        if (id == 0) return;
        if (const info::unitinf_t row = info::find_unitinf(id)) goods.push_back(row);
    };
    for (const int32_t n : numbers) {
        const uint32_t kind = uint32_t(n) >> 24;
        if (kind == 0) {
            const auto add_rows = [&](auto& table) {
                for (const auto& row : table.records())
                    if (row.shop_id() == n)
                        for (const int32_t id : row.goods()) add_id(id);
            };
            if (mode == 0) add_rows(info::shop_table());
            else if (mode == 1 || mode == 2) add_rows(info::exchange_table());
        } else if (kind == 0xFF) {
            if (mode != 0) continue;
            largest_level = std::max(largest_level, uint32_t(-int64_t(n)));
            if (!special) {
                if (const info::unitinf_t row = info::find_unitinf(special_goods_id)) {
                    special = std::make_shared<std::vector<uint8_t>>(row.data(), row.data() + info::unitinf_t::size);
                    goods.push_back(info::unitinf_t(special->data()));
                }
            }
        } else {
            add_id(n);
        }
    }
    // One entry per row; equal orders keep the table's order.
    std::sort(goods.begin(), goods.end(),
              [](const info::unitinf_t& a, const info::unitinf_t& b) { return a.data() < b.data(); });
    goods.erase(std::unique(goods.begin(), goods.end(),
                            [](const info::unitinf_t& a, const info::unitinf_t& b) { return a.data() == b.data(); }),
                goods.end());
    std::stable_sort(goods.begin(), goods.end(),
                     [](const info::unitinf_t& a, const info::unitinf_t& b) { return a.order() < b.order(); });
}

shop_t::~shop_t() { SetScriptVar("Result", (bought ? 2 : 0) | (sold ? 1 : 0)); }

void shop_t::list_commands(io_t&, bool, const row_adder_t& add) {
    if (mode == 0) {
        add(43, true, yellow);
        add(44, true, yellow);
    } else if (mode == 1 || mode == 2) {
        add(51, true, yellow);
    }
    add(34, true, white);
    add(41, true, white);
}

std::shared_ptr<shop_t> make_shop(int32_t mode, const std::vector<int32_t>& numbers) {
    return std::make_shared<shop_t>(mode, numbers);
}

// ---- the fixed lists

refinery_t::refinery_t()
    : fixed_facility_t<dynamic_money_facilitator_t>({{42, white}, {44, yellow}, {34, white}, {41, white}}, 0) {}

refinery_t::~refinery_t() { SetScriptVar("Result", refined ? 1 : 0); }

std::shared_ptr<storage_t> make_storage() {
    return std::make_shared<storage_t>(std::vector<fixed_command_t>{{45, white}, {46, yellow}, {34, white}, {41, white}});
}

std::shared_ptr<delivery_t> make_delivery() {
    return std::make_shared<delivery_t>(std::vector<fixed_command_t>{{47, yellow}, {34, white}, {41, white}});
}

std::shared_ptr<barn_t> make_barn() {
    return std::make_shared<barn_t>(
        std::vector<fixed_command_t>{{52, white}, {54, white}, {59, yellow}, {73, white}, {41, white}});
}

void shortcut_t::open(system_t& system) {
    // The list starts on the row the dungeon asked for.
    auto menu = make_itemlike_menu(system, {}, std::make_unique<shortcuts_menu_t::plugin_t>(&system, argument));
    if (!menu || !menu->widget) menu_node_t::play("se003");
}

// ---- starting

int start_process(std::shared_ptr<io_t> io, std::shared_ptr<facilitator_t> facility) {
    camp_process_t& process = camp_process();
    if (process.body) process.release_body();
    try {
        return process.launch([io, facility]() -> std::shared_ptr<system_t> { return make_system(facility, io); });
    } catch (const std::exception& e) {
        // The opener goes on without a camp; the reason goes to the log.
        DV_LOG_ERROR << "camp start. " << e.what() << dunvel::LOG::end_line;
        return 0;
    }
}

namespace {
dunvel::hook_slot<dungeon_io_source_t>& dungeon_io_source() {
    static dunvel::hook_slot<dungeon_io_source_t> slot{"camp/facilities.dungeon_io_source"};
    return slot;
}
}  // namespace

dungeon_io_source_t set_dungeon_io_source(dungeon_io_source_t source) { return dungeon_io_source().set(std::move(source)); }

bool start_with_io(std::shared_ptr<facilitator_t> facility) {
    std::shared_ptr<io_t> io = dungeon_io_source().call_or(std::shared_ptr<io_t>());
    if (!io) io = make_camp_io();
    return start_process(std::move(io), std::move(facility)) != 0;
}

std::weak_ptr<core::core_t> open_facility(std::shared_ptr<io_t> io, int32_t id, int32_t argument) {
    std::shared_ptr<facilitator_t> facility;
    if (id == 1) facility = make_camp(1);
    else if (id == 10) facility = std::make_shared<shortcut_t>(argument);
    if (!facility) {
        menu_node_t::play("se003");
        return {};
    }
    (void)start_process(std::move(io), std::move(facility));
    if (system_t* core = camp_process().core()) return core->weak_from_this();
    return {};
}

namespace {

// The camp key with Ctrl (and Shift) held opens the next of the facilities
// the camp-key table names for those keys; nothing when it names none.
std::optional<std::weak_ptr<const void>> open_by_camp_key(std::shared_ptr<battle::field_io_i>& field_io) {
    const int32_t keys = info::camp_key_ctrl | (input_info::is_shift_held() ? info::camp_key_shift : 0);
    const auto rows = info::camp_key_table().equal_range(keys);
    if (rows.empty()) return std::nullopt;
    static std::map<int32_t, size_t> turns;
    size_t& turn = turns[keys];
    const info::campkeyinf_t row = rows[turn % rows.size()];
    turn = (turn + 1) % rows.size();
    std::shared_ptr<io_t> io;
    std::shared_ptr<facilitator_t> facility;
    switch (static_cast<info::camp_key_facility>(row.facility())) {
    case info::camp_key_facility::shop:
        // A shop over the floor sells through the dungeon's item actions, as
        // the camp proper does.
        io = std::dynamic_pointer_cast<io_t>(field_io);
        if (io)
            field_io.reset();
        else
            io = make_camp_io();
        facility = make_shop(0, {row.argument()});
        break;
    // The trade facilities run on the camp's own item actions, so that an
    // item under the cursor shows what it is and not what it would do on the
    // floor (no reach, no aim).
    case info::camp_key_facility::refinery: facility = std::make_shared<refinery_t>(); break;
    case info::camp_key_facility::storage: facility = make_storage(); break;
    case info::camp_key_facility::delivery: facility = make_delivery(); break;
    default: return std::nullopt;
    }
    if (!io) io = make_camp_io();
    (void)start_process(std::move(io), std::move(facility));
    if (system_t* core = camp_process().core()) return core->weak_from_this();
    return std::weak_ptr<const void>();
}

}  // namespace

void register_battle_links() {
    battle::main_links_t links = battle::main_links();
    links.open_facility = [](int32_t id, int32_t argument,
                             std::shared_ptr<battle::field_io_i>& field_io) -> std::weak_ptr<const void> {
        if (id == 1 && input_info::is_control_held())
            if (std::optional<std::weak_ptr<const void>> opened = open_by_camp_key(field_io)) return *opened;
        // The dungeon's interface serves the camp's menus too; the camp takes
        // it. Without one the camp's own item actions stand in and the battle
        // keeps showing the floor's caption itself.
        std::shared_ptr<io_t> io = std::dynamic_pointer_cast<io_t>(field_io);
        if (io)
            field_io.reset();
        else
            io = make_camp_io();
        // Shift held with the camp key opens the barn over the floor, where
        // the party's valets share out their youkon. Key events hold the
        // Shift of one hand, so both hands are read.
        menu2::grid_menu_services_i& keys = menu2::grid_menu_services();
        const bool shift = keys.key_down(VK_LSHIFT) || keys.key_down(VK_RSHIFT) || keys.key_down(VK_SHIFT);
        if (id == 1 && shift) {
            (void)start_process(std::move(io), make_barn());
            if (system_t* core = camp_process().core()) return core->weak_from_this();
            return {};
        }
        return open_facility(std::move(io), id, argument);
    };
    (void)battle::set_main_links(std::move(links));
}

}  // namespace dunvel::camp
