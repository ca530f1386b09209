// The option settings menu (opened from the configuration menu's row 66):
// three battle options switched on and off and the tidy mode of the item
// lists. A change applies to the process-wide setting at once and is written
// to the registry section "main" as a REG_DWORD, except that a value equal to
// its default is written only when the store already holds one, so a fresh
// installation keeps no entry for a setting it never moved from its default.
//
// Rows: heading 66; options 68 "BtlSkipEnable" (default 0), 69
// "BtlTextVisible" (1), 70 "BtlExclamation" (1); heading 173; the tidy
// choices -1 to -4 for "BtlSortMode" 0 to 3 (default 2; the value is the
// complement of the mode); close 41 (a close button in the dungeon). An
// active row carries the widget menu's active suffix.
//
// The menu follows settings changed elsewhere (the shell's configuration
// dialog, the main window's text-visibility command): the shell posts
// message 1046 afterwards and the camp core's message callback refreshes it.
//
// A failed registry write keeps the new setting for the rest of the run and
// logs one line.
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

namespace dunvel::camp {

class any_config_menu_t : public menu_node_t {
public:
    static constexpr int32_t heading_id = 66, skip_id = 68, text_visible_id = 69, exclamation_id = 70,
                             tidy_heading_id = 173, close_id = 41;
    static constexpr int32_t tidy_modes = 4, default_tidy_mode = 2;

    any_config_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage);
    ~any_config_menu_t() override;

    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    std::shared_ptr<void> show_token;
    std::pair<int32_t, int32_t> position;
    // The camp core's message callback; null until the first rebuild.
    std::shared_ptr<int> listener;

private:
    void fill(menu_widget_t& w, bool dungeon);
    void toggle(const char* name, uint32_t& setting, uint32_t default_value);
};

// A row's text: "{00} " before the text ("{00}{00} " indented), and for an
// active row the back-quote with "{20}" ("{00}{20}" indented) after it.
[[nodiscard]] string_t option_label(const string_t& text, bool active, bool indented);
// The fixed text of tidy mode 0 to 3 (engine text).
[[nodiscard]] string_t tidy_mode_text(int32_t mode);
// The balloon body of tidy mode 0 to 3: its description from the help text,
// and for every mode but 2 the note on the Shift key after a line break;
// line breaks become "/{00}".
[[nodiscard]] string_t tidy_mode_help(int32_t mode);

[[nodiscard]] std::shared_ptr<any_config_menu_t> make_any_config_menu(system_t& system,
                                                                      const node_t::lineage_t& lineage);

}  // namespace dunvel::camp
