// The youriki list and its rank submenu. Every valet has a youriki value and
// a youriki rank; raising the rank costs money (integer variable 3) and
// needs the value to reach the rank's requirement (btConfig 190 + 2N, the
// step's cost 191 + 2N, the highest rank 191). The list shows each valet's
// youriki value, coloured by its rank; choosing one opens the submenu with
// one row per rank, from which the rank rises in one step to any reachable
// rank, or resets to 0 (nothing is refunded).
//
// Rank row states and what deciding them does:
//
// | state | meaning | colour | decide |
// |---|---|---|---|
// | 0 | can be raised to now | white | raise |
// | 1 | the valet is blocked (no unit row, or flag byte 73 bit 2) | grey | "se003" |
// | 2 | already reached | grey | notice 159, "se003" |
// | 3 | youriki value too low | grey | notice 160, "se003" |
// | 4 | money too low | grey | notice 110, "se003" |
//
// Notice boxes keep the previews of the row under the cursor while they are
// open; when one closes the previews are handed to the core's deferred
// release and built again.
//
// Main thread only.
#pragma once

#include "camp/camp_effects.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/viewers/unit_status.h"
#include "camp/valets/valet_lists.h"
#include "data/skill_tables.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::camp {

class youriki_menu_t : public menu_node_t, public buildup_effect_t {
public:
    static constexpr int32_t back_id = 41, reset_id = 60, reset_refused_id = 183;

    class data_t : public base_valets_menu_t::data_t {
    public:
        data_t(system_t* system, std::weak_ptr<void> link, int32_t valet)
            : base_valets_menu_t::data_t(system, std::move(link), valet, 3), youriki_valet(valet) {}

        // The valet's youriki value (not its rank).
        [[nodiscard]] std::optional<string_t> value_text() const override;
        [[nodiscard]] bool enabled() const override { return true; }
        // Grey when disabled; yellow at the rank limit; white above rank 0;
        // at rank 0 white only when rank 1 exists and its requirement is met.
        [[nodiscard]] uint32_t colour(bool enabled) const override;
        // Opens the rank submenu.
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        [[nodiscard]] std::unique_ptr<itemlike_data_t> clone() const override {
            return std::make_unique<data_t>(system, link, youriki_valet);
        }
        // The sheet with its figure (and once more in the camp's balloon), and
        // the cost of one rank up on a dynamic youkon viewer.
        void status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t* balloon) const override;

        int32_t youriki_valet;
    };

    // One rank row, carried as the row's value.
    struct skill_t {
        int32_t skill_id = 0;
        info::skillinf_t record;
        int32_t state = 0;
        int32_t rank = 0;
        int32_t steps = 0;
        int32_t requirement = 0;
        // From the current rank; for a reached rank the total from rank 0.
        int64_t cost = 0;
    };

    class plugin_t : public titled_valets_plugin_t {
    public:
        explicit plugin_t(system_t* system);
    };

    youriki_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage, const data_t& row);
    ~youriki_menu_t() override;

    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    // Set when the last rebuild filled its rows.
    static bool& rows_built();
    // The submenu built last.
    static std::weak_ptr<youriki_menu_t>& last_built();

    // Viewer updates kept on screen while the submenu lives.
    std::vector<std::shared_ptr<void>> views;
    std::vector<skill_t> rows;
    std::unique_ptr<itemlike_data_t> valet_row;
    const data_t* valet = nullptr;
    int32_t current_rank = 0;
    unit_status_t status_sheet;

private:
    // A notice that keeps the current previews until it closes; `then` runs
    // after the previews were built again.
    void notice(const string_t& text, std::function<void(youriki_menu_t&)> then = {});
    void raise(const skill_t& row, advance_info& input);
    void reset_answer(bool yes);
    void preview(int32_t target, std::vector<std::shared_ptr<void>>& extras);
    void close_self();

    // The weak self, usable while the constructor builds the rows.
    std::weak_ptr<node_t> self_;
};

// The skill a valet learns at `rank`: the first of its skill rows (at the
// level cap and the rank limit) opened by that rank; 0 when none.
[[nodiscard]] int32_t youriki_rank_skill(int32_t valet, int32_t rank);

// A new rank submenu for `row` over `parent`, attached; null when none was made.
std::shared_ptr<youriki_menu_t> make_youriki_menu(system_t& system, menu_node_t& parent,
                                                  const youriki_menu_t::data_t& row);

}  // namespace dunvel::camp
