// The three skill lists of the current player: the skills (command 36), the
// deviltry skills (37) and the skills that reposition valets (58). Rows carry
// skill ids; choosing one uses the skill through the item-action interface,
// which refuses every skill in the camp, so there the lists are for looking
// and for putting skills on shortcut keys (every row is `identified`).
//
// Row values:
//   skill   "   0" without a record or when the difficulty waives costs,
//           text {0, 164} for the cost 127 (all MP), else "   %d" the cost;
//   devil   text {0, 133} with bit 0x20 of byte 80, "   %3d%%" the rate, else none;
//   repos   none.
// A skill whose byte 84 has bit 0x80 is the current basic skill: its key is
// 0x10000001, so that a shortcut follows whichever basic skill is current.
//
// The interface operations these lists need and the slots that answer them:
//   can_use_skill(record)       io_t::can_use_skill(id)
//   use_skill(record, input)    io_t::use_skill(id, 0)
//   can_use_devil_skill(record) io_t::skill_enabled(id)
//   use_devil_skill(record)     io_t::use_skill_as_command(id, 0, 0)
//   preview_skill(record)       io_t::reach_preview(id), or io_t::aimed_reach_preview(id, 0)
//                               for a line skill, see `preview_skill`
//   player_devil_entries        `player_devil_entries` below
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "data/camp_io.h"
#include "data/shop_tables.h"
#include "data/skill_tables.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dunvel::camp {

// The id that stands for the owner's current basic skill.
inline constexpr int32_t basic_skill_id = 0x10000001;

// Byte 84 bit 0x80: the skill is a basic skill.
[[nodiscard]] bool is_basic_skill(const info::skillinf_t& record);
// Byte 82 bit 0x20: the skill repositions valets.
[[nodiscard]] bool is_repos_skill(const info::skillinf_t& record);

// The deviltry skills the current player can have: those the deviltry table
// opens at the member's level, with each entry's flag byte as "usable".
[[nodiscard]] data::skill_list_t player_devil_entries(io_t& io);

// The skill's reach preview, kept while the handles live: the preview's
// drawing on the floor (with the direction arrow for a line skill, action
// kind 1) and, when the preview reaches downwards, the balloon's sheer pair
// so that the floor shows through.
void preview_skill(system_t* system, int32_t skill, std::vector<std::shared_ptr<void>>& extras);
// Adds a preview's drawing and, when it reaches downwards, the sheer pair.
void show_reach_preview(system_t* system, reach_preview_t preview, std::vector<std::shared_ptr<void>>& extras);

struct skill_menu_t {
    static constexpr int32_t title_id = 36, page_text_id = 124, all_mp_id = 164;
    static constexpr int32_t food_skill = 0x10050008, summon_skill = 0x1000002c;

    class plugin_t : public itemlike_plugin_t {
    public:
        explicit plugin_t(system_t* system) : itemlike_plugin_t(system) {}
        int32_t visible_rows() override;
        int32_t width() override { return -1; }
        string_t title() override;
        std::optional<string_t> page_text() override;
        void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;
        int32_t initial_cursor() override;
        bool exit_row() override { return true; }
        bool depends_on_player(itemlike_menu_t& menu) override {
            (void)menu;
            return true;
        }
        bool number_registers() override { return true; }

        // The current player's skill entries, fetched once per player.
        const data::skill_list_t& entries();

        int32_t initial_row = -1;
        std::map<int32_t, data::skill_list_t> cache;
    };

    class data_t : public itemlike_data_t {
    public:
        data_t(system_t* system, int32_t skill);
        std::pair<int32_t, int32_t> key() const override;
        string_t name() const override;
        std::optional<string_t> value_text() const override;
        bool enabled() const override;
        bool identified() const override { return true; }
        void show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const override {
            (void)extras, (void)mode;
        }
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override;
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

        system_t* system;
        int32_t skill;
        info::skillinf_t record;
        // The difficulty waives skill costs.
        bool waived = false;
        // The summoning skill, usable for opening its valet list.
        bool summoner = false;
    };
};

struct devil_menu_t {
    static constexpr int32_t title_id = 37, page_text_id = 124, fixed_value_id = 133;

    class plugin_t : public itemlike_plugin_t {
    public:
        explicit plugin_t(system_t* system) : itemlike_plugin_t(system) {}
        int32_t visible_rows() override { return -1; }
        int32_t width() override { return -1; }
        string_t title() override;
        std::optional<string_t> page_text() override;
        void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;
        int32_t initial_cursor() override;
        bool exit_row() override { return true; }
        bool depends_on_player(itemlike_menu_t& menu) override {
            (void)menu;
            return true;
        }
        bool number_registers() override { return true; }

        int32_t initial_row = -1;
    };

    class data_t : public skill_menu_t::data_t {
    public:
        data_t(system_t* system, int32_t skill, bool usable) : skill_menu_t::data_t(system, skill), usable(usable) {}
        std::pair<int32_t, int32_t> key() const override { return {skill, 0}; }
        std::optional<string_t> value_text() const override;
        bool enabled() const override;
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

        bool usable;
    };
};

struct repos_menu_t {
    static constexpr int32_t title_id = 58;

    class plugin_t : public itemlike_plugin_t {
    public:
        explicit plugin_t(system_t* system) : itemlike_plugin_t(system) {}
        int32_t visible_rows() override { return -1; }
        int32_t width() override { return -1; }
        string_t title() override;
        void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;
        int32_t initial_cursor() override;
        bool exit_row() override { return true; }
        bool number_registers() override { return true; }

        int32_t initial_row = -1;
    };

    class data_t : public skill_menu_t::data_t {
    public:
        using skill_menu_t::data_t::data_t;
        std::pair<int32_t, int32_t> key() const override { return {skill, 0}; }
        std::optional<string_t> value_text() const override { return std::nullopt; }
        bool enabled() const override;
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override;
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
    };
};

// The party has at least one active valet ("avalet").
[[nodiscard]] bool any_active_valet();

}  // namespace dunvel::camp
