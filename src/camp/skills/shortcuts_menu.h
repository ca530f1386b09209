// The shortcuts menu (command 48, and the dungeon's shortcut facility): the
// ten shortcut slots of the owner (unit 10) in slot order, each row labelled
// with its key digit, and choosing one uses it: a held item is used,
// equipped, taken off, thrown or given its target list; a skill is used as
// its own list would use it. A shortcut key chooses its row. While another
// character is the current player every row is an empty, refused one.
//
// Rows by the slot's id:
//   skill (0x10, 0x14)  0x10000001: the owner's current basic skill (the
//                       first of its list with bit 0x80 of byte 84), or the
//                       id itself when it has none; a repos skill (byte 82
//                       bit 0x20), usable with an active valet; a skill with
//                       a valet of the party as extra: that valet's summon;
//                       else a plain skill row;
//   deviltry (0x12)     a devil row, usable when the player has the skill;
//   anything else       the held stack of {id, extra} (for goods the
//                       identified stack with the smallest count), else an
//                       item made from the unit row (named with its level),
//                       else an empty row.
//
// Action state of a held item, computed once per row, first match wins:
//   equipment of the player that can come off 7, of another that the
//   player can put on 6; a usable belonging of type 6, 10 or 11 by its use
//   kind (1 appraise list 2, 2 refused 3, 3 extra list 4, 6 transfer list
//   11), other usable belongings 5 unless bit 2 of byte 71 is set; then an
//   action (a throw) in mode 0 (8), 2 (10) or 1 (9); else nothing (1).
// The interface operations behind them:
//   belonging_usage_kind   io_t::can_use_belonging (1 usable, else 0)
//   use_belonging          io_t::use(index, 0, null, null)
//   can_act_belonging      io_t::can_throw_item(index, 0)
//   action_check_a / _b    io_t::throw_spares_party / throw_finds_target
//   act_belonging          io_t::throw_item(index, 0, mode)
//   preview_action         io_t::aimed_reach_preview(skill, item id)
//   describe_item_target   the item's status page in the balloon
// A use, equip, unequip or action that is not refused closes every camp
// menu (result 6).
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "camp/skills/shortcut_register.h"
#include "camp/skills/skill_menus.h"
#include "camp/skills/skill_target_menus.h"
#include "data/bt_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace dunvel::camp {

struct shortcuts_menu_t {
    static constexpr int32_t title_id = 48, empty_id = 102;
    static constexpr int32_t menu_x = 160, menu_y = 140;

    // The slot label every row carries.
    class common_data_t {
    public:
        explicit common_data_t(int32_t label) : label(label) {}
        virtual ~common_data_t() = default;
        int32_t label;
    };

    class have_data_t : public item_data_t, public item_data_t::holding_t, public common_data_t {
    public:
        have_data_t(system_t* system, const data::item_t& item, data::item_list_t* container, int32_t index,
                    int32_t label);
        string_t name() const override;
        std::optional<string_t> value_text() const override { return std::nullopt; }
        bool enabled() const override { return state() != 1; }
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override;
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<have_data_t>(*this); }
        const item_data_t::holding_t* holding() const override { return this; }

        // 1 to 11, computed on first need.
        int32_t state() const;

        mutable int32_t action_state = 0;
    };

    class devoid_data_t : public item_data_t, public common_data_t {
    public:
        devoid_data_t(system_t* system, const data::item_t& item, int32_t label)
            : item_data_t(system, item), common_data_t(label) {}
        string_t name() const override;
        std::optional<string_t> value_text() const override { return std::nullopt; }
        bool enabled() const override { return false; }
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override;
        int32_t decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const override { return -1; }
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<devoid_data_t>(*this); }
    };

    class empty_data_t : public itemlike_data_t, public common_data_t {
    public:
        empty_data_t(system_t* system, int32_t label) : common_data_t(label), system(system) {}
        std::pair<int32_t, int32_t> key() const override { return {0, 0}; }
        string_t name() const override;
        std::optional<string_t> value_text() const override { return std::nullopt; }
        bool enabled() const override { return false; }
        void show_item(std::vector<std::shared_ptr<void>>&, int32_t) const override {}
        void on_cursor(std::vector<std::shared_ptr<void>>&) const override {}
        int32_t decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const override { return -1; }
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<empty_data_t>(*this); }

        system_t* system;
    };

    // A skill shortcut shown as T's row would show it, labelled.
    template <class T> class skill_data_t : public T::data_t, public common_data_t {
    public:
        template <class... A>
        skill_data_t(int32_t label, bool has, A&&... args)
            : T::data_t(std::forward<A>(args)...), common_data_t(label), has(has) {}
        std::pair<int32_t, int32_t> key() const override { return T::data_t::key(); }
        string_t name() const override;
        std::optional<string_t> value_text() const override { return std::nullopt; }
        // Never while the entry is not the player's; a summon needs its skill.
        bool enabled() const override {
            if (!has) return false;
            if constexpr (std::is_same_v<T, summon2_menu_t>)
                if (this->skill == 0) return false;
            return T::data_t::enabled();
        }
        bool identified() const override { return !std::is_same_v<T, summon2_menu_t>; }
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override {
            if (has) T::data_t::on_cursor(extras);
        }
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override {
            return T::data_t::decide(menu, item, input, flag);
        }
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<skill_data_t>(*this); }

        // The player can use this entry at all.
        bool has;
    };

    class plugin_t : public itemlike_plugin_t {
    public:
        plugin_t(system_t* system, int32_t initial_row) : itemlike_plugin_t(system), initial_row(initial_row) {}
        int32_t visible_rows() override { return -1; }
        int32_t width() override { return -1; }
        void adjust_position(std::pair<int32_t, int32_t>& position) override { position = {menu_x, menu_y}; }
        string_t title() override;
        void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;
        int32_t initial_cursor() override;
        bool exit_row() override { return true; }
        bool number_picks() override { return true; }
        bool depends_on_player(itemlike_menu_t& menu) override {
            (void)menu;
            return true;
        }
        bool uses_balloon() override { return false; }

        int32_t initial_row;
    };
};

// The ten rows of the shortcuts list for the current state of the game.
[[nodiscard]] std::vector<std::shared_ptr<const itemlike_data_t>> shortcut_rows(system_t* system);

// "%d {00}%s": a label and a name.
[[nodiscard]] string_t labelled_name(int32_t label, const string_t& name);

template <class T> string_t shortcuts_menu_t::skill_data_t<T>::name() const {
    if constexpr (std::is_same_v<T, summon2_menu_t>)
        return labelled_name(label, btText::text(1, this->valet));
    else
        return labelled_name(label, btText::text(1, this->skill));
}

}  // namespace dunvel::camp
