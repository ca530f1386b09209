// The record menu: the camp's catalogue of valet kinds. A small chooser of
// two lists and back:
//
//   - list 74, the roster: one row per valet kind of the race-number table
//     (rows of kind word 0x001B0001), in table order; kinds the party owns
//     are white, the others grey;
//   - list 75, the full record list: one row per record number, made from
//     the party's valets (yellow), then the saved records ("build", white),
//     then every countable race-number row (kind bits 0x0B, grey), each
//     record number once, sorted by the UTF-16 form of its reading (the third
//     string of its name entry; equal readings keep that order).
//
// Every row shows level, youriki and youkon total in 8-character columns;
// an unrecorded row shows text 187 there instead, three columns right of
// the middle. Choosing any row closes the list.
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike_menu.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dunvel::camp {

class balloon_viewer_t;

class record_menu_t : public menu_node_t {
public:
    static constexpr int32_t roster_id = 74, records_id = 75, back_id = 41;

    // 0 not recorded (grey), 1 recorded (white), 2 an owned valet (yellow).
    enum state_t : int32_t { not_recorded = 0, recorded = 1, owned = 2 };

    class data_t : public itemlike_data_t {
    public:
        data_t(system_t* system, int32_t row_id, bool inactive, int32_t state)
            : system(system), row_id(row_id), inactive(inactive ? 1 : 0), state(state), id(row_id) {}

        [[nodiscard]] std::pair<int32_t, int32_t> key() const override { return {0, 0}; }
        [[nodiscard]] std::optional<string_t> value_text() const override { return text; }
        [[nodiscard]] bool enabled() const override { return true; }
        [[nodiscard]] uint32_t colour(bool enabled) const override;
        void show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const override;
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override;
        // "se001", and the list closes.
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;

        // Level, youriki and youkon total.
        [[nodiscard]] virtual std::array<int32_t, 3> values() const = 0;
        virtual void status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t& balloon) const = 0;

        system_t* system;
        string_t text;
        int32_t row_id;
        uint8_t inactive;
        int32_t state;
        int32_t id;

    protected:
        // Makes the value text from the values; the derived constructors call it.
        void make_text();
    };

    // A valet kind, named from text group 1.
    class active_data_t final : public data_t {
    public:
        active_data_t(system_t* system, int32_t race, int32_t state);
        [[nodiscard]] string_t name() const override;
        [[nodiscard]] std::unique_ptr<itemlike_data_t> clone() const override;
        [[nodiscard]] std::array<int32_t, 3> values() const override;
        // The valet's sheet without figure or underline.
        void status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t& balloon) const override;
    };

    // A record number, named from text group 9, with the saved record when
    // the row was made from one.
    class inactive_data_t final : public data_t {
    public:
        inactive_data_t(system_t* system, int32_t number, int32_t state, const std::array<int32_t, 7>* record);
        [[nodiscard]] string_t name() const override;
        [[nodiscard]] std::unique_ptr<itemlike_data_t> clone() const override;
        [[nodiscard]] std::array<int32_t, 3> values() const override;
        // A page with the name.
        void status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t& balloon) const override;

        std::array<int32_t, 7> record{};
        uint8_t has_record = 0;
    };

    class plugin_t final : public itemlike_plugin_t {
    public:
        // Mode 0 the roster (list 74), 1 the record list (list 75).
        plugin_t(system_t* system, int32_t mode);
        ~plugin_t() override;

        int32_t width() override;
        string_t title() override;
        std::optional<string_t> page_text() override;
        void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;

        uint8_t mode;
        std::vector<std::unique_ptr<data_t>> rows;
        int32_t name_width = 16;
    };

    record_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage);
    ~record_menu_t() override;

    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    std::shared_ptr<void> show_token;
    std::pair<int32_t, int32_t> position{INT_MIN, INT_MIN};
};

// The rows of list 74 (mode 0) or 75 (mode 1), in list order.
[[nodiscard]] std::vector<std::unique_ptr<record_menu_t::data_t>> record_list_rows(system_t* system, int32_t mode);

// The level a saved record's experience reaches in the level table: the
// rows at or below it, minus one, within 1 and the valet level cap.
[[nodiscard]] int32_t record_level(int32_t experience);

// The value text of a row: three 8-wide numbers, or (state 0) text 187
// placed three columns right of the middle of the 24-character field.
[[nodiscard]] string_t record_value_text(int32_t state, const std::array<int32_t, 3>& values);

// A new record menu over the lineage's last node, attached; null when none was made.
std::shared_ptr<record_menu_t> make_record_menu(system_t& system, const node_t::lineage_t& lineage);

}  // namespace dunvel::camp
