/*
 * Shows the battle options and tidy modes as menu rows and applies the player's choices to the
 * process-wide settings. The constructor fixes the position and calls rebuild, which has the
 * base's build create a widget and fill it. Each selectable row carries a number saying what it
 * does, and decide and on_row both read that number back. A choice changes the setting, stores it
 * and then refreshes, so the marks on the new rows come from the settings and not from state kept
 * in the menu.
 */
#include "camp/menus/option_menu.h"

#include "app/settings.h"
#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "data/bt_text.h"
#include "data/camp_io.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "ui/widget_menu.h"

#include <regex>
#include <string>

namespace dunvel::camp {

namespace option_menu_detail {

constexpr D3DCOLOR heading_colour = 0xFF00FFFF, tidy_heading_colour = 0xFF8CFF8C, plain_colour = 0xFFFFFFFF;
constexpr uint32_t tidy_heading_flags = 0x1A;
constexpr int32_t row_height = 20, menu_width = 350, camp_rows = 9, dungeon_rows = 8;
constexpr char16_t section[] = u"main";

// The tidy modes' row texts and the setting's help text, in code page 932.
constexpr const char* tidy_texts[any_config_menu_t::tidy_modes] = {
    "\220\256\223\332\202\265\202\310\202\242",
    "\203\137\203\223\203\127\203\207\203\223\202\305\202\315\220\256\223\332\202\265\202\310\202\242",
    "\220\256\223\332\202\305\202\253\202\351",
    "\216\251\223\256\202\305\220\256\223\332\202\267\202\351",
};
constexpr const char* tidy_help =
    "\223\271\213\357\202\360\220\256\223\332\202\267\202\351\202\251\202\307\202\244\202\251\202\360\214\210\202\337"
    "\202\334\202\267\201\102\n"
    "\n"
    "\220\256\223\332\202\265\202\310\202\242\t\t\220\256\223\332\203\122\203\175\203\223\203\150\202\252\225\134\216"
    "\246\202\263\202\352\202\334\202\271\202\361\201\102\n"
    "\203\137\203\223\203\127\203\207\203\223\202\305\202\315\220\256\223\332\202\265\202\310\202\242\t\203\137\203\223"
    "\203\127\203\207\203\223\223\340\202\305\202\315\220\256\223\332\203\122\203\175\203\223\203\150\202\252\225\134"
    "\216\246\202\263\202\352\202\334\202\271\202\361\201\102\n"
    "\220\256\223\332\202\305\202\253\202\351\t\t\220\256\223\332\203\122\203\175\203\223\203\150\202\252\225\134\216"
    "\246\202\263\202\352\202\334\202\267\201\102\n"
    "\216\251\223\256\202\305\220\256\223\332\202\267\202\351\t\t\223\271\213\357\210\352\227\227\202\360\212\112\202"
    "\255\202\275\202\321\202\311\216\251\223\256\202\305\220\256\223\332\202\265\202\334\202\267\201\102\n"
    "\n"
    "Shift\203\114\201\133\202\360\211\237\202\265\202\310\202\252\202\347\223\271\213\357\210\352\227\227\202\360\212"
    "\112\202\242\202\275\202\306\202\253\202\315 \202\261\202\314\220\335\222\350\202\360\226\263\216\213\202\265\201"
    "\101\220\256\223\332\203\122\203\175\203\223\203\150\202\360\225\134\216\246\202\265\202\334\202\267\201\102";

// Writes a setting unless it is at its default and the store holds none.
void store_setting(const char* name, uint32_t value, uint32_t default_value) {
    // Once the store holds an entry, going back to the default is written as well; otherwise the
    // store would keep the old, different value. With default 1 and no entry, storing 1 writes
    // nothing, while storing 0 and then 1 writes both times.
    if (value == default_value && !HasRegistryValue(section, name)) return;
    const DWORD data = value;
    if (!SetRegistryValue(HKEY_CURRENT_USER, section, name, REG_DWORD, &data, sizeof data))
        DV_LOG_WARNING << "the setting " << name << " could not be stored; it applies until the program ends"
                       << LOG::end_line;
}

}  // namespace option_menu_detail

namespace omd = option_menu_detail;

string_t option_label(const string_t& text, bool active, bool indented) {
    string_t out;
    // The text is passed as an argument, so a percent sign in it is not taken for a format. An
    // active "A" becomes "{00} A`{20}", or "{00}{00} A`{00}{20}" when indented.
    string_format(out, "%s{00} %s", indented ? "{00}" : "", text.c_str());
    if (!active) return out;
    return string_t(out.str() + (indented ? "`{00}{20}" : "`{20}"));
}

// The fixed texts are Japanese; content in another language rewords them,
// so the screen reads in one language.
string_t tidy_mode_text(int32_t mode) {
    // The check guards both the array index and the cast below; a mode outside 0 to 3 gives an
    // empty text.
    if (mode < 0 || mode >= any_config_menu_t::tidy_modes) return {};
    // The mode is added to the first word's number, so the four tidy mode words must stay
    // consecutive and in mode order.
    const auto word = static_cast<btText::fixed_word>(static_cast<int32_t>(btText::fixed_word::tidy_mode_0) + mode);
    return btText::fixed_text(word, omd::tidy_texts[mode]);
}

// Picks a mode's description out of the help text by position: each run of tabs starts a
// description that ends at the next tab or line break, and the match with index n belongs to mode
// n. A replacement help text must therefore keep one tabbed line for each mode, in mode order, and
// no other tabs.
string_t tidy_mode_help(int32_t mode) {
    // The patterns split on tabs and line breaks only, which never occur
    // inside a double-byte character, so they run on the stored bytes.
    static const std::regex described("\t+([^\t\r\n]+)");
    static const std::regex last_line("([^\t\r\n].+)\\s*$");
    static const std::regex line_breaks("[\r\n]+");
    const std::string help = btText::fixed_text(btText::fixed_word::tidy_help, omd::tidy_help).str();
    std::vector<std::string> descriptions;
    for (std::sregex_iterator it(help.begin(), help.end(), described), end; it != end; ++it)
        descriptions.push_back((*it)[1].str());
    std::string body;
    // A mode out of range, or a help text with too few tabbed parts, leaves the description out
    // instead of reading past the list.
    if (mode >= 0 && size_t(mode) < descriptions.size()) body = "{00}" + descriptions[size_t(mode)];
    if (mode != 2) {
        std::smatch match;
        if (std::regex_search(help, match, last_line)) {
            // The line break only separates two parts, so a note without a description does not
            // start with one.
            if (!body.empty()) body += "\n";
            body += match[1].str();
        }
    }
    // A run of several breaks turns into a single "/{00}": "{00}D\nN" becomes "{00}D/{00}N".
    return string_t(std::regex_replace(body, line_breaks, "/{00}"));
}

any_config_menu_t::any_config_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage)
    : menu_node_t(self, system, lineage) {
    if (balloon_viewer_t* balloon = balloon_of(&system)) show_token = balloon->show_token();
    // Must precede rebuild, which places the widget with it. It is worked out once, so later
    // refreshes keep the menu where it opened.
    position = default_child_position();
    rebuild();
}

// The body runs before the base destructor, so the callback's handle and the balloon token are let
// go while the widget still exists.
any_config_menu_t::~any_config_menu_t() {
    listener.reset();
    show_token.reset();
}

void any_config_menu_t::rebuild() {
    const bool dungeon = io_ref && io_ref->is_in_dungeon();
    std::shared_ptr<menu_widget_t> out;
    // The local pointer only satisfies build's signature; build also keeps the widget in the
    // member. The dungeon flag is read once, so the visible row count and the kind of close row
    // agree.
    build(out, omd::row_height, position.first, position.second, dungeon ? omd::dungeon_rows : omd::camp_rows,
          omd::menu_width, 0, [this, dungeon](menu_widget_t& w, store_t&) { fill(w, dungeon); });
    // A refresh runs rebuild again, so without this test every settings change would register one
    // more callback.
    if (!listener) {
        const std::weak_ptr<node_t> weak = weak_from_this();
        listener = system->add_message_callback([weak] {
            // The weak pointer keeps the callback from holding the menu alive. The widget test
            // matters because refresh rebuilds even without a widget, which would bring back a
            // menu that has already closed.
            if (auto menu = std::dynamic_pointer_cast<any_config_menu_t>(weak.lock()))
                if (menu->system_alive() && menu->widget) menu->refresh();
        });
    }
}

// Row values form the code shared with decide and on_row: a positive number is a text id, a
// negative one the complement of a tidy mode, and headings have an empty value. Zero is left free
// to mean "nothing here".
void any_config_menu_t::fill(menu_widget_t& w, bool dungeon) {
    const settings::settings_t& s = settings::Settings();
    const auto text = [](int32_t id) { return btText::text(0, id); };
    w.set_icon_strip("battle\\bt_icons16");
    w.add_text_row(text(heading_id).str(), any::CAny(), omd::heading_colour, menu2::CMenu2Item::state_unselectable);
    const std::pair<int32_t, uint32_t> options[] = {
        {skip_id, s.BtlSkipEnable}, {text_visible_id, s.BtlTextVisible}, {exclamation_id, s.BtlExclamation}};
    for (const auto& [id, setting] : options)
        w.add_pair_row(-1, option_label(text(id), setting != 0, false).str(), any::CAny(int64_t(id)), omd::plain_colour,
                       0);
    w.add_pair_row(-1, option_label(text(tidy_heading_id), false, false).str(), any::CAny(), omd::tidy_heading_colour,
                   omd::tidy_heading_flags);
    // Compares the setting with each mode, so at most one row is marked, and none when the setting
    // is above 3.
    for (int32_t mode = 0; mode < tidy_modes; ++mode)
        w.add_pair_row(-1, option_label(tidy_mode_text(mode), s.BtlSortMode == uint32_t(mode), true).str(),
                       any::CAny(int64_t(~mode)), omd::plain_colour, 0);
    // Both forms of the close row carry the same id, so decide needs no dungeon case.
    if (dungeon)
        widget::menu::add_close_row(w, any::CAny(int64_t(close_id)));
    else
        w.add_pair_row(-1, option_label(text(close_id), false, false).str(), any::CAny(int64_t(close_id)),
                       omd::plain_colour, 0);
}

// Any nonzero setting turns into 0, so a stored 5 counts as on. The reference points into the
// process-wide settings and not into the widget, so it outlives the refresh.
void any_config_menu_t::toggle(const char* name, uint32_t& setting, uint32_t default_value) {
    setting = setting == 0 ? 1 : 0;
    omd::store_setting(name, setting, default_value);
    refresh();
    play("se001");
}

void any_config_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    // Closing may drop the last outside reference to the node, and this one keeps it alive until
    // the method returns.
    auto hold = shared_self();
    // A value of another kind becomes 0, which no row uses, and ends in the default case with its
    // sound. The number is copied out before refresh replaces the widget and its rows.
    const int64_t v = value.kind() == any::CAny::kInt64 ? value.int64() : 0;
    settings::settings_t& s = settings::Settings();
    if (v < 0) {
        // The complement undoes fill's encoding: -1 gives mode 0 and -4 gives mode 3.
        const int32_t mode = int32_t(~v);
        s.BtlSortMode = uint32_t(mode);
        omd::store_setting("BtlSortMode", s.BtlSortMode, default_tidy_mode);
        refresh();
        play("se001");
        return;
    }
    switch (v) {
    case close_id:
        // Dropped before closing, since the node may live on for a while after it has closed.
        listener.reset();
        play("se002");
        input.accept_input = 0;
        (void)suicider::suicide(*this);
        return;
    case skip_id: toggle("BtlSkipEnable", s.BtlSkipEnable, 0); return;
    case text_visible_id: toggle("BtlTextVisible", s.BtlTextVisible, 1); return;
    case exclamation_id: toggle("BtlExclamation", s.BtlExclamation, 1); return;
    default: play("se003"); return;
    }
}

void any_config_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    // Headings and empty rows stop here; the cursor handler has already cleared the previous row's
    // pages, so nothing is shown for them.
    if (!value || value->kind() != any::CAny::kInt64 || value->int64() == 0) return;
    balloon_viewer_t* balloon = balloon_of(system);
    if (!balloon) return;
    const int64_t v = value->int64();
    // A positive row value doubles as the text id of its balloon. The returned page is kept in
    // extras until the cursor moves on or the menu closes.
    if (v > 0) {
        if (auto page = show_text_id(*balloon, int32_t(v))) extras.push_back(std::move(page));
        return;
    }
    const int32_t mode = int32_t(~v);
    if (auto page = show_text(*balloon, tidy_mode_text(mode), tidy_mode_help(mode), false, false))
        extras.push_back(std::move(page));
}

std::shared_ptr<any_config_menu_t> make_any_config_menu(system_t& system, const node_t::lineage_t& lineage) {
    auto menu = pre_shared::make_self<any_config_menu_t>(system, lineage);
    // The constructor has already built the menu, so a missing widget means there is nothing to
    // show and the caller gets null.
    if (!menu || !menu->widget) return nullptr;
    return menu;
}

}  // namespace dunvel::camp
