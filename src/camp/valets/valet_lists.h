// The shared rows and list of the camp's valet lists (youkon, youriki,
// build-up): one row per valet of the party, ordered by the unit record's
// order word, each showing the valet's name and a number, and the valet's
// status sheet in the balloon while the cursor is on it.
//
// `valetslike_menu_t::data_t` is the abstract valet row: it keeps the pages
// its status view opened (a copy of the menu's extras) for as long as it is
// the row under the cursor. `base_valets_menu_t::data_t` adds the level as
// the value text and the plain status sheet; `base_valets_menu_t::plugin_t`
// lists the valets and leaves the row type to the derived list.
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dunvel::camp {

class balloon_viewer_t;

class valetslike_menu_t {
public:
    class data_t : public itemlike_data_t {
    public:
        data_t(system_t* system, std::weak_ptr<void> link, int32_t valet, int32_t sheet_mode)
            : system(system), link(std::move(link)), row_id(valet), valet(valet), sheet_mode(sheet_mode) {}

        // Opens what the row shows for its valet; every handle goes into `extras`.
        virtual void status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t* balloon) const = 0;

        void show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const override;
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override;

        system_t* system;
        // Keeps the pages of the last cursor visit alive.
        mutable std::vector<std::shared_ptr<void>> views;
        std::weak_ptr<void> link;
        int32_t row_id;
        int32_t valet;
        // The underline of the valet's status sheet (1 level, 2 points, 3 youriki).
        int32_t sheet_mode;
    };
};

class base_valets_menu_t {
public:
    class data_t : public valetslike_menu_t::data_t {
    public:
        using valetslike_menu_t::data_t::data_t;

        [[nodiscard]] std::pair<int32_t, int32_t> key() const override { return {valet, 0}; }
        [[nodiscard]] string_t name() const override;
        // The level; empty when the valet has no record.
        [[nodiscard]] std::optional<string_t> value_text() const override;
        void status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t* balloon) const override;
    };

    class plugin_t : public itemlike_plugin_t {
    public:
        using itemlike_plugin_t::itemlike_plugin_t;

        // Centred on the screen, at y 133.
        void adjust_position(std::pair<int32_t, int32_t>& position) override;
        int32_t empty_text_id() override { return 128; }
        void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;
        // The derived list's row for `valet`; null skips the valet.
        virtual void make_valet_row(std::unique_ptr<itemlike_data_t>& out, itemlike_menu_t& menu, int32_t valet) = 0;
    };
};

// A valet list titled by texts of section 0, its rows made by one maker.
class titled_valets_plugin_t : public base_valets_menu_t::plugin_t {
public:
    using row_maker_t = std::unique_ptr<itemlike_data_t> (*)(system_t* system, int32_t valet);

    titled_valets_plugin_t(system_t* system, int32_t title_id, int32_t page_id, row_maker_t make_row)
        : base_valets_menu_t::plugin_t(system), title_id_(title_id), page_id_(page_id), make_row_(make_row) {}

    string_t title() override;
    std::optional<string_t> page_text() override;
    void make_valet_row(std::unique_ptr<itemlike_data_t>& out, itemlike_menu_t& menu, int32_t valet) override;

private:
    int32_t title_id_, page_id_;
    row_maker_t make_row_;
};

// The party's valets in list order: ascending order word of the unit record
// (valets without one last), equal words by ascending id.
[[nodiscard]] std::vector<int32_t> listed_valets();

// "%d" of a number, as the valet rows show their values.
[[nodiscard]] string_t decimal_text(int32_t value);

// Gives every item of the widget's cursor row the highlight colour.
void highlight_cursor_row(menu_widget_t& widget);

// Opens `child` as the opener's child: the opener keeps its view for when it
// becomes active again and the chosen row is highlighted ("se001"); a child
// that could not be made plays "se003".
bool opened_child(menu_node_t& opener, const position_restorer_t::store_t& captured,
                  const std::shared_ptr<menu_node_t>& child, advance_info& input);

}  // namespace dunvel::camp
