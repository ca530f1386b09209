// The target lists of the two skills that need one before they run: the
// skill that turns a food of the belongings into sweets (its list offers the
// foods of one look group) and the summoning skill (its list offers the
// valets; one already on the floor shows in yellow). Both act through the
// item-action interface, which refuses both in the camp.
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "data/skill_tables.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace dunvel::camp {

struct food2sweets_menu_t {
    static constexpr int32_t skill_id = 0x10050008;
    // The look group (the unit row's word at byte 8) of the foods it takes.
    static constexpr int32_t food_group = 0x21000060;

    class plugin_t : public belongings_plugin_t {
    public:
        plugin_t(system_t* system, int32_t skill);
        string_t title() override;
        float child_x(float x, float width, float offset) override;
        bool depends_on_player(itemlike_menu_t& menu) override {
            (void)menu;
            return true;
        }
        bool exit_row() override { return true; }
        bool number_registers() override { return false; }
        void no_organize(bool& out) override { out = true; }
        int32_t organize_policy() override { return 2; }
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;

        int32_t skill;
        info::skillinf_t record;
    };

    class data_t : public belongings_item_data_t {
    public:
        data_t(const plugin_t& plugin, const data::item_t& item, int32_t index)
            : belongings_item_data_t(plugin.system, item, index), target_id(item.id), skill(plugin.skill),
              record(plugin.record) {}
        bool enabled() const override;
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 1); }
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

        int32_t target_id;
        int32_t skill;
        info::skillinf_t record;
    };
};

struct summon2_menu_t {
    static constexpr int32_t skill_id = 0x1000002c;
    static constexpr int32_t page_text_id = 125, level_format_id = 126;
    static constexpr uint32_t out_colour = 0xFFFFFF00;

    class plugin_t : public itemlike_plugin_t {
    public:
        plugin_t(system_t* system, int32_t skill);
        string_t title() override;
        std::optional<string_t> page_text() override;
        float child_x(float x, float width, float offset) override;
        bool depends_on_player(itemlike_menu_t& menu) override {
            (void)menu;
            return true;
        }
        bool exit_row() override { return true; }
        void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;

        int32_t skill;
        info::skillinf_t record;
    };

    class data_t : public itemlike_data_t {
    public:
        data_t(system_t* system, int32_t valet, int32_t skill, info::skillinf_t record)
            : system(system), valet(valet), skill(skill), record(record) {}
        std::pair<int32_t, int32_t> key() const override;
        string_t name() const override;
        std::optional<string_t> value_text() const override;
        bool enabled() const override;
        uint32_t colour(bool enabled) const override;
        void show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const override {
            (void)extras, (void)mode;
        }
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override;
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

        system_t* system;
        int32_t valet;
        int32_t skill;
        // Null when the skill cannot be used now.
        info::skillinf_t record;
    };
};

// The target list of a skill that needs one (food-to-sweets, summoning), or
// null for any other skill (those are used at once).
[[nodiscard]] std::unique_ptr<itemlike_plugin_t> make_skill_target_plugin(system_t& system, int32_t skill);

}  // namespace dunvel::camp
