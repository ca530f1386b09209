// The places of the base a camp visit can be (the camp proper, a shop, the
// refinery, the storage, the delivery counter, the barn, the shortcut
// editor), how they list their commands, and how a visit starts: the camp
// process replaced by a new camp system for a facility and an item-action
// interface. The camp proper, the shop and the refinery report the visit's
// outcome to the script in the variable "Result" when they are released.
//
// Main thread only.
#pragma once

#include "camp/facility.h"
#include "data/unit_table.h"
#include "engine/core.h"
#include "data/item.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::camp {

// The viewer a facility shows its money or youkon in: the kinds below fix it.
// A maker may answer null (the camp then runs without that viewer).
[[nodiscard]] std::shared_ptr<void> make_static_money_viewer(system_t& system);
[[nodiscard]] std::shared_ptr<void> make_dynamic_money_viewer(system_t& system, int32_t value);
[[nodiscard]] std::shared_ptr<void> make_static_youkon_viewer(system_t& system);
[[nodiscard]] std::shared_ptr<void> make_dynamic_youkon_viewer(system_t& system);
// The balloon viewer every facility shows its help and status pages in
// (camp/viewers/balloon_viewer.h).
[[nodiscard]] std::shared_ptr<balloon_view_t> new_balloon_viewer(system_t& system);

class static_money_facilitator_t : public command_facilitator_t {
public:
    void make_money_viewer(std::shared_ptr<void>& out, system_t& system) override {
        out = make_static_money_viewer(system);
    }
};

class dynamic_money_facilitator_t : public command_facilitator_t {
public:
    explicit dynamic_money_facilitator_t(int32_t value) : money_value(value) {}
    void make_money_viewer(std::shared_ptr<void>& out, system_t& system) override {
        out = make_dynamic_money_viewer(system, money_value);
    }
    // The value the viewer is given.
    int32_t money_value;
};

class static_youkon_facilitator_t : public command_facilitator_t {
public:
    void make_money_viewer(std::shared_ptr<void>& out, system_t& system) override {
        out = make_static_youkon_viewer(system);
    }
};

class dynamic_youkon_facilitator_t : public command_facilitator_t {
public:
    void make_money_viewer(std::shared_ptr<void>& out, system_t& system) override {
        out = make_dynamic_youkon_viewer(system);
    }
};

// The camp proper's two pending lists (what lies at the player's feet), as
// the pending-list menu (the lower menu) takes them.
struct pending_lists_t {
    std::vector<data::item_t>* items;
    std::vector<int32_t>* objects;
};

class camp_t final : public static_youkon_facilitator_t, public std::enable_shared_from_this<camp_t> {
public:
    // `argument` 0 from the script (both flags set), 1 from the dungeon.
    explicit camp_t(int32_t argument);
    ~camp_t() override;

    void make_balloon_viewer(std::shared_ptr<balloon_view_t>& out, system_t& system) override {
        out = new_balloon_viewer(system);
    }
    void list_commands(io_t& io, bool party_of_many, const row_adder_t& add) override;
    // The pending lists, or null when both are empty.
    std::shared_ptr<void> pending() override;
    void clear_pending() override;
    int32_t* script_request() override { return &result; }
    bool greets() override { return false; }

    int32_t result = 0;
    std::vector<data::item_t> pending_items;
    std::vector<int32_t> pending_objects;
};

class shop_t final : public dynamic_money_facilitator_t {
public:
    shop_t(int32_t mode, const std::vector<int32_t>& numbers);
    ~shop_t() override;

    void make_balloon_viewer(std::shared_ptr<balloon_view_t>& out, system_t& system) override {
        out = new_balloon_viewer(system);
    }
    void list_commands(io_t& io, bool party_of_many, const row_adder_t& add) override;

    int32_t mode;
    uint8_t sold = 0;
    uint8_t bought = 0;
    // The goods: unit-table rows in their listing order.
    std::vector<info::unitinf_t> goods;
    uint32_t largest_level = 0;
    // A copy of the special goods row (id 0x080200FF), once a level number asked for it.
    std::shared_ptr<std::vector<uint8_t>> special;
};

struct fixed_command_t {
    int32_t id;
    uint32_t colour;
};

// A facility whose commands are a fixed list, all enabled; `Kind` fixes its
// money or youkon viewer.
template <class Kind> class fixed_facility_t : public Kind {
public:
    template <class... Args>
    explicit fixed_facility_t(std::vector<fixed_command_t> list, Args... args)
        : Kind(args...), commands(std::move(list)) {
        this->script_requests = 1;
        this->from_script = 0;
    }

    void make_balloon_viewer(std::shared_ptr<balloon_view_t>& out, system_t& system) override {
        out = new_balloon_viewer(system);
    }
    void list_commands(io_t&, bool, const command_facilitator_t::row_adder_t& add) override {
        for (const fixed_command_t& c : commands) add(c.id, true, c.colour);
    }

    std::vector<fixed_command_t> commands;
};

class refinery_t final : public fixed_facility_t<dynamic_money_facilitator_t> {
public:
    refinery_t();
    ~refinery_t() override;
    uint8_t refined = 0;
};

using storage_t = fixed_facility_t<static_money_facilitator_t>;
using delivery_t = fixed_facility_t<static_money_facilitator_t>;
using barn_t = fixed_facility_t<dynamic_youkon_facilitator_t>;

[[nodiscard]] std::shared_ptr<storage_t> make_storage();
[[nodiscard]] std::shared_ptr<delivery_t> make_delivery();
[[nodiscard]] std::shared_ptr<barn_t> make_barn();

// The shortcut editor the dungeon opens for a row.
class shortcut_t final : public facilitator_t {
public:
    explicit shortcut_t(int32_t argument) : argument(argument) {}
    void make_status_viewer(std::shared_ptr<status_view_t>&, system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<balloon_view_t>& out, system_t& system) override {
        out = new_balloon_viewer(system);
    }
    // The shortcuts list, starting on the row of `argument`; "se003" when it cannot open.
    void open(system_t& system) override;

    int32_t argument;
};

// Also sets the GUI frame flag, which stays set.
[[nodiscard]] std::shared_ptr<camp_t> make_camp(int32_t argument);
[[nodiscard]] std::shared_ptr<shop_t> make_shop(int32_t mode, const std::vector<int32_t>& numbers);

// Replaces the running camp by a new one for the facility: 1 started, -1 a
// camp body was still held elsewhere (its use released, nothing started), 0
// making the camp failed.
int start_process(std::shared_ptr<io_t> io, std::shared_ptr<facilitator_t> facility);
// Starts the camp over the camp's own item actions; true for 1 and -1.
bool start_with_io(std::shared_ptr<facilitator_t> facility);
// From the dungeon: id 1 the camp proper, 10 the shortcut editor with the
// argument, anything else "se003" and nothing. The running camp, or empty.
std::weak_ptr<core::core_t> open_facility(std::shared_ptr<io_t> io, int32_t id, int32_t argument);

// The dungeon's item actions for a camp the script opens while a battle runs:
// null when there is no battle with its main object (the camp's own item
// actions are used then). Replaces the source; answers the previous one.
using dungeon_io_source_t = std::function<std::shared_ptr<io_t>()>;
dungeon_io_source_t set_dungeon_io_source(dungeon_io_source_t source);

// Has the battle main object open the camp proper and the shortcut editor
// through open_facility, handing the camp its item-action interface. The camp
// key with Shift held opens the barn; with Ctrl held (and Shift), the next of
// the facilities the camp-key table (btCampKey) names for those keys.
void register_battle_links();

}  // namespace dunvel::camp
