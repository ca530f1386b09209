// The target-item lists: when an item that acts on another item (the applied
// item) is used, a list of the belongings opens in which the target is
// chosen. Appraisal (sub-kind 1) identifies an unidentified target; the
// extra list (sub-kind 3, and 4 in the camp) raises a target's level or adds
// an appended value; transfer (sub-kind 6, dungeon only) sends the target to
// the storage. The applied item lies at the feet or is a stack of the
// belongings; a successful effect consumes one of it.
//
// Every decide first finds the applied stack again (by id, from the index it
// had when the list opened, then from the start): when it is gone the decide
// is refused, so a list left open over a used-up stack does nothing.
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "data/camp_io.h"
#include "data/skill_tables.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace dunvel::camp {

// The sub-kind of a special item (a record of type 6, 10 or 11: the kind
// word of its record), naming the target list it opens; 0 for anything else.
[[nodiscard]] int32_t special_sub_kind(const data::item_t& item);

// The columns shared by the three lists.
class target_plugin_t : public belongings_plugin_t {
public:
    // `feet_item` set: the applied item lies at the feet (applied id 0).
    target_plugin_t(system_t* system, int32_t applied_id, int32_t applied_index,
                    std::shared_ptr<data::item_t> feet_item);

    // The applied item's name (text group 1).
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

    int32_t applied_id;
    int32_t applied_index;
    std::shared_ptr<data::item_t> feet_item;
    uint8_t from_feet;
};

// A row of a target list: the target stack, and the applied item as its list knows it.
class target_data_t : public belongings_item_data_t {
public:
    target_data_t(const target_plugin_t& plugin, const data::item_t& item, int32_t index);

    void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 1); }
    int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                   bool flag) const override;

    // The applied stack's index in the belongings (-1 at the feet), or none when it is gone.
    [[nodiscard]] std::optional<int32_t> find_applied() const;
    // Uses one of the applied item with the two target arguments; plays the result's sound.
    int32_t consume(io_t& io, int32_t index, const data::item_t* target_copy, const data::item_t* target) const;
    // The list's effect on the target, the applied stack found at `applied`.
    virtual int32_t apply(io_t& io, int32_t applied) const = 0;
    // The target record in the belongings, or null when the row's place is gone.
    [[nodiscard]] data::item_t* target() const;

    int32_t applied_id;
    int32_t applied_index;
    std::shared_ptr<data::item_t> feet_item;
};

struct appraise_menu_t {
    class plugin_t : public target_plugin_t {
    public:
        plugin_t(system_t* system, int32_t applied_id, int32_t applied_index, std::shared_ptr<data::item_t> feet_item)
            : itemlike_plugin_t(system), target_plugin_t(system, applied_id, applied_index, std::move(feet_item)) {}
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;
    };
    class data_t : public target_data_t {
    public:
        using target_data_t::target_data_t;
        bool enabled() const override;
        int32_t apply(io_t& io, int32_t applied) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
    };
};

struct extra_menu_t {
    class plugin_t : public target_plugin_t {
    public:
        plugin_t(system_t* system, int32_t applied_id, int32_t applied_index, std::shared_ptr<data::item_t> feet_item)
            : itemlike_plugin_t(system), target_plugin_t(system, applied_id, applied_index, std::move(feet_item)) {}
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;
    };
    class data_t : public target_data_t {
    public:
        data_t(const target_plugin_t& plugin, const data::item_t& item, int32_t index);
        bool enabled() const override;
        void adjust_mode(int32_t& mode) const override;
        int32_t apply(io_t& io, int32_t applied) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

        // The applied item's skill: its kind (14 level, 15 append) and amount.
        info::skillinf_t skill;
    };
};

struct transfer_menu_t {
    class plugin_t : public target_plugin_t {
    public:
        plugin_t(system_t* system, int32_t applied_id, int32_t applied_index, std::shared_ptr<data::item_t> feet_item)
            : itemlike_plugin_t(system), target_plugin_t(system, applied_id, applied_index, std::move(feet_item)) {}
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;
    };
    class data_t : public target_data_t {
    public:
        using target_data_t::target_data_t;
        bool enabled() const override;
        // Dimmed colour tags when disabled.
        string_t name() const override;
        int32_t apply(io_t& io, int32_t applied) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

        // The storage's insert test for the target: 0 fits, 5 the storage is full, 9 refused.
        [[nodiscard]] int32_t insert_test() const;
        // 0 not computed yet, -1 disabled, 1 enabled.
        mutable int8_t cached = 0;
    };
};

// Every hexadecimal digit v of each colour tag ("[rrggbb]") becomes (v + 1) / 2.
[[nodiscard]] string_t dim_colour_tags(const string_t& text);

// The list of sub-kind 1 (appraise), 3 or 4 (extra) or 6 (transfer), or null.
[[nodiscard]] std::unique_ptr<itemlike_plugin_t> make_target_plugin(system_t& system, int32_t sub_kind,
                                                                    int32_t applied_id, int32_t applied_index,
                                                                    std::shared_ptr<data::item_t> feet_item);

}  // namespace dunvel::camp
