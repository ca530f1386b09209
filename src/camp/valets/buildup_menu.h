// The build-up list and its count submenu. Building up raises a valet's
// level for money (integer variable 3). The list shows each valet's level,
// white below the level cap; choosing one opens the count submenu with every
// number of levels the money pays for at once, from the largest down to one,
// and back. Where no level can be bought the submenu shows why instead: 161
// at the cap, 110 when the money does not cover one level (the valet's sheet
// and its one-level cost stay previewed under the message).
//
// Main thread only.
#pragma once

#include "camp/camp_effects.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/viewers/unit_status.h"
#include "camp/valets/valet_lists.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::camp {

class buildup_menu_t : public itemlike_submenu_t, public buildup_effect_t {
public:
    static constexpr int32_t back_id = 41;

    class data_t : public base_valets_menu_t::data_t {
    public:
        data_t(system_t* system, std::weak_ptr<void> link, int32_t valet)
            : base_valets_menu_t::data_t(system, std::move(link), valet, 1), buildup_valet(valet) {}

        [[nodiscard]] bool enabled() const override { return true; }
        // White when enabled and below the level cap, else grey.
        [[nodiscard]] uint32_t colour(bool enabled) const override;
        // Opens the count submenu.
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        [[nodiscard]] std::unique_ptr<itemlike_data_t> clone() const override {
            return std::make_unique<data_t>(system, link, buildup_valet);
        }
        // The sheet with its figure and the money preview of one level.
        void status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t* balloon) const override;

        int32_t buildup_valet;
    };

    class plugin_t : public titled_valets_plugin_t {
    public:
        explicit plugin_t(system_t* system);
    };

    buildup_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage, const data_t& row);
    ~buildup_menu_t() override;

    void rebuild() override;
    // Left goes to the first row (10), right to the last (9).
    int32_t filter_input(int32_t id, bool a, bool b) override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    [[nodiscard]] int32_t count() const { return int32_t(steps.size()); }

    // Set when the last rebuild offered counts.
    static bool& has_steps();
    // The count submenu built last.
    static std::weak_ptr<buildup_menu_t>& last_built();

    // Viewer updates kept on screen while the submenu lives.
    std::vector<std::shared_ptr<void>> views;
    // The valet's cost list within the money, element k the price of k levels.
    std::vector<int64_t> steps;
    std::pair<int32_t, int32_t> position{INT_MIN, INT_MIN};
    const data_t* valet = nullptr;
    unit_status_t status_sheet;

private:
    void close_self();
    std::weak_ptr<node_t> self_;
};

// A new count submenu for `row` over `parent`, attached; null when none was made.
std::shared_ptr<buildup_menu_t> make_buildup_menu(system_t& system, menu_node_t& parent,
                                                  const buildup_menu_t::data_t& row);

}  // namespace dunvel::camp
