// The configuration menu (command 67 of the camp's command list): the key
// configuration (61), the option settings (66), the shell's configuration
// dialog (80) and the leave entry (72), with close 41 (a close button in the
// dungeon). Hovering a row shows its help text.
//
// The key configuration goes straight to the keyboard's action list when no
// pad was set up, else to the device choice. The dialog is asked for by the
// shell's settings-dialog command posted to the main window. The leave entry
// of the camp opened by the script ends the visit with result 3 and closes
// every menu; elsewhere the item-action interface decides (`io_t::leave`).
//
// Main thread only.
#pragma once

#include "camp/node.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::camp {

class config_menu_t : public menu_node_t {
public:
    static constexpr int32_t title_id = 67, keys_id = 61, options_id = 66, dialog_id = 80, leave_id = 72,
                             close_id = 41;
    // The shell's command that opens its configuration dialog.
    static constexpr uint32_t settings_dialog_command = 41050;
    // The script camp's result for a visit left from here.
    static constexpr int32_t left_result = 3;

    config_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage);
    ~config_menu_t() override;

    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    std::shared_ptr<void> show_token;
    std::pair<int32_t, int32_t> position;

private:
    void open(int32_t id, advance_info& input);
    void leave(advance_info& input, bool flag);
};

[[nodiscard]] std::shared_ptr<config_menu_t> make_config_menu(system_t& system, const node_t::lineage_t& lineage);

}  // namespace dunvel::camp
