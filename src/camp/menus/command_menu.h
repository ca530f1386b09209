// The command menu: the camp's top menu, first of every facility with
// commands (`command_facilitator_t`). Its rows are the facility's commands,
// each carrying its id (minus the id when disabled: choosing it refuses with
// "se003" and the command's refusal text, variant 3); leaving (41) in the
// dungeon is the menu's close button instead of a row. Choosing a command
// opens the list behind it, the configuration, record or pending-list menu,
// the save or load menu (or, in a camp the script opened, ends the camp with
// a save or load request), or asks to suspend: make the interrupt save and
// go back to the title.
//
// Main thread only.
#pragma once

#include "camp/facility.h"
#include "camp/node.h"

#include <memory>

namespace dunvel::camp {

class command_menu_t : public command_menu_base_t {
public:
    // Command ids with their own flows.
    static constexpr int32_t pending_id = 35;
    static constexpr int32_t load_id = 38;
    static constexpr int32_t save_id = 39;
    static constexpr int32_t suspend_id = 40;
    static constexpr int32_t leave_id = 41;
    static constexpr int32_t config_id = 67;
    static constexpr int32_t record_id = 73;

    // Throws std::invalid_argument when the camp's facility has no commands.
    command_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage);
    ~command_menu_t() override;

    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    // Whether the id opens an item-like list.
    [[nodiscard]] static bool opens_list(int32_t id);

    command_facilitator_t* commands;
    std::shared_ptr<void> balloon_token;

private:
    void build_rows();
    void load(advance_info& input);
    void save(advance_info& input);
    void suspend(advance_info& input);
    void open_pending(advance_info& input);
    void open_menu(int32_t id, advance_info& input);
    // The camp belongs to the script: hand it `request` and close every menu.
    bool request_from_script(int32_t request, advance_info& input);
};

// The open operation of the facilities with commands: the command menu as
// the camp's first menu; "se003" only when it cannot be made.
void open_command_menu(system_t& system);

// The interrupt save's title: text 100 with the current dungeon's name (the
// name of the floor in integer variable 7, text 19 when it has none).
[[nodiscard]] string_t interrupt_save_title();

}  // namespace dunvel::camp
