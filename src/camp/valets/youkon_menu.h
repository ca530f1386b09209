// The youkon list and its submenu. Youkon is the party's resource (integer
// variable 4) that valets hold in three slots of their record. The list
// shows every valet with its youkon total; choosing one opens the submenu:
// distribute (the distribute menu), take back (every slot of the valet back
// to the party, within the party's limit, btConfig 180) and back.
//
// While the list is open the camp's youkon viewer shows the party's youkon
// column; the submenu previews what taking back would give.
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike_menu.h"
#include "camp/valets/valet_lists.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <utility>

namespace dunvel::camp {

class youkon_menu_t {
public:
    class data_t : public base_valets_menu_t::data_t {
    public:
        data_t(system_t* system, std::weak_ptr<void> link, int32_t valet)
            : base_valets_menu_t::data_t(system, std::move(link), valet, 2), youkon_valet(valet) {}

        // The valet's youkon total.
        [[nodiscard]] std::optional<string_t> value_text() const override;
        [[nodiscard]] bool enabled() const override { return true; }
        // Opens the youkon submenu.
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        [[nodiscard]] std::unique_ptr<itemlike_data_t> clone() const override {
            return std::make_unique<data_t>(system, link, youkon_valet);
        }
        // The sheet with its figure, and the sheet with the valet's youkon as
        // its distributed points.
        void status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t* balloon) const override;

        int32_t youkon_valet;
    };

    class plugin_t : public base_valets_menu_t::plugin_t {
    public:
        // Shows the party's youkon column on a dynamic youkon viewer.
        explicit plugin_t(system_t* system);
        ~plugin_t() override;

        string_t title() override;
        std::optional<string_t> page_text() override;
        void make_valet_row(std::unique_ptr<itemlike_data_t>& out, itemlike_menu_t& menu, int32_t valet) override;

        // The race whose column the youkon viewer shows; empty without one.
        std::shared_ptr<int32_t> race;
    };
};

class youkon_sub_menu_t : public menu_node_t {
public:
    static constexpr int32_t distribute_id = 57, take_back_id = 56, back_id = 41;

    youkon_sub_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage, int32_t valet);
    ~youkon_sub_menu_t() override;

    void rebuild() override;
    // The list behind is built again first, so that after a take-back its
    // row shows what the valet holds now; then this menu, on top again.
    void refresh() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    int32_t valet;
    std::pair<int32_t, int32_t> position{INT_MIN, INT_MIN};

private:
    // The previews of the take-back row.
    void take_back_views(std::vector<std::shared_ptr<void>>& extras);
};

// A new youkon submenu for `valet` over `parent`, attached; null when none was made.
std::shared_ptr<youkon_sub_menu_t> make_youkon_sub_menu(system_t& system, menu_node_t& parent, int32_t valet);

// Beside the cursor row of the lineage's last live menu with a widget: dx
// from 7 pixels left of its right edge, `rows` rows below the cursor;
// {INT_MIN, INT_MIN} when no such menu lives.
[[nodiscard]] std::pair<int32_t, int32_t> position_beside_cursor(const node_t::lineage_t& lineage, int32_t dx,
                                                                 int32_t rows);

// Every youkon slot of the valet back to the party: "ef098", the slots to 0
// and the party's youkon raised within its limit (what is over is lost).
void take_back_youkon(int32_t valet);

// The party's youkon (integer variable 4; its limit is data::set_youkon's).
[[nodiscard]] int32_t party_youkon();

}  // namespace dunvel::camp
