// The key configuration: the device choice (`key_config_menu_t`, skipped
// when no pad was set up), the action list of one device with its reset to
// the defaults (`kc_targets_menu_t`) and the node that waits for the new key
// or button of one action (`kc_reception_node_t`). All three change the
// process-wide key configuration (data::KEYCFG::instance) and save it after
// every change.
//
// Devices: 1 the keyboard, 2 the pad. The direction actions 50 to 57 and the
// numbered actions 100 to 109 are listed for the keyboard only. Right-hand
// Shift, Ctrl, Alt and Windows keys are stored as their left-hand twins
// (the direction keys keep their codes). Action 6's two bindings always
// change together.
//
// The reception node watches the raw key or pad button states each input
// step. A keyboard key counts when it goes down, Backspace and Space when
// they come up again; a pad button on press, buttons 1 and 2 on release.
// Backspace, Space and buttons 1 and 2 held when the node opened must come
// up first, so the key that chose the action is not taken for it. A taken
// key leaves the actions it clashes with; actions 3 and 4 never share the
// keyboard. A key the configuration refuses shows a notice and the node goes
// on waiting; Escape (on release) leaves without a change. While a keyboard
// key is awaited the keyboard neither moves nor decides in the node's menu.
//
// Main thread only.
#pragma once

#include "camp/node.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::data {
class KEYCFG;
}

namespace dunvel::camp {

class key_config_base_t : public menu_node_t {
public:
    static constexpr int32_t keyboard = 1, pad = 2;

    key_config_base_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage);
    ~key_config_base_t() override;

    // The action's keyboard key (0: none); false for an action without one.
    bool set_key(int32_t action, int32_t key);
    // The action's pad button (-1: none); false for an action without one.
    bool set_button(int32_t action, int32_t button);
    // Rebuilds the overlaps and writes the key file.
    void save();

    data::KEYCFG* config;
    std::shared_ptr<void> show_token;
};

class key_config_menu_t : public key_config_base_t {
public:
    static constexpr int32_t title_id = 61, keyboard_id = 62, pad_id = 63, close_id = 41, close_value = -1;

    key_config_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage);

    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    std::pair<int32_t, int32_t> position;
};

class kc_targets_menu_t : public key_config_base_t {
public:
    static constexpr int32_t unbound_id = 15, reset_id = 65, close_id = 41, reset_query_id = 293, reset_done_id = 294;
    static constexpr int64_t reset_value = INT32_MIN, close_value = 0;
    static constexpr uint32_t keyboard_row_flags = 0x800;

    // An action and the device it is not listed for (-1: none).
    struct target_t {
        int32_t action;
        int32_t excluded;
    };
    static const std::array<target_t, 32> targets;

    kc_targets_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage, int32_t device);

    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    int32_t device;
    std::pair<int32_t, int32_t> position;

private:
    void ask_reset();
};

class kc_reception_node_t : public key_config_base_t, public inputter::node_t {
public:
    static constexpr int32_t keyboard_heading_id = 289, pad_heading_id = 290, refused_id = 291, cancel_id = 295,
                             clear_id = 296;
    static constexpr int64_t cancel_value = 41, clear_value = 64;
    static constexpr int input_order = int(0x80000004u);

    kc_reception_node_t(const std::weak_ptr<camp::node_t>& self, system_t& system, const lineage_t& lineage,
                        int32_t device, int32_t action);
    ~kc_reception_node_t() override;

    void attach(bool own) override;
    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;
    int32_t filter_input(int32_t id, bool a, bool b) override;
    void input(advance_info& info) override;

    // The action has a key (keyboard) or a button (pad) now.
    [[nodiscard]] bool bound() const;

    int32_t device;
    int32_t action;
    std::shared_ptr<void> action_entry;
    uint8_t held_back = 1;
    uint8_t built = 0;
    std::array<uint8_t, 256> held_keys;
    std::array<uint8_t, 32> held_buttons;

private:
    void keyboard_step(advance_info& info);
    void pad_step(advance_info& info);
    void finish(advance_info& info);
};

// The stored form of a key: right-hand modifiers as their left-hand twins.
[[nodiscard]] int32_t left_hand_key(int32_t key);
// The action's help in the balloon: its title and description, action 1's
// by whether action 4 is bound on the device. Null without a balloon viewer.
[[nodiscard]] std::shared_ptr<void> show_action_help(system_t* system, int32_t device, int32_t action);

[[nodiscard]] std::shared_ptr<key_config_menu_t> make_key_config_menu(system_t& system,
                                                                      const node_t::lineage_t& lineage);
[[nodiscard]] std::shared_ptr<kc_targets_menu_t> make_kc_targets_menu(system_t& system,
                                                                      const node_t::lineage_t& lineage,
                                                                      int32_t device);
[[nodiscard]] std::shared_ptr<kc_reception_node_t> make_kc_reception_node(system_t& system,
                                                                          const node_t::lineage_t& lineage,
                                                                          int32_t device, int32_t action);

}  // namespace dunvel::camp
