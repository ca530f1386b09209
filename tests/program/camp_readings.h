// What the camp's menus and its balloon's sheet show, read as the player
// reads them: a list's row by the name on its label, and the sheet's texts
// without their colour tags.
//
// Main thread only, while the camp runs.
#pragma once

#include "camp/menus/itemlike_menu.h"
#include "camp/viewers/balloon_viewer.h"
#include "ui/font_text.h"

#include <string>
#include <utility>
#include <vector>

namespace camp_readings {

// A text as it reads: colour tags ("[...]") are no part of it.
inline std::string without_colour_tags(std::string text) {
    for (size_t at; (at = text.find('[')) != std::string::npos;) {
        const size_t end = text.find(']', at);
        if (end == std::string::npos) break;
        text.erase(at, end - at + 1);
    }
    return text;
}

// What the row of `list` whose label holds `name` shows beside it, without
// its padding; `none` where there is no list or no such row.
inline std::string row_value(const dunvel::camp::itemlike_menu_t* list, const std::string& name,
                             std::string none = {}) {
    if (!list || !list->widget) return none;
    std::string shown = std::move(none);
    list->widget->for_each_row([&](const any::CAny&, menu2::CMenu2Item& item, menu2::CMenu2Item* value) {
        if (item.text.find(name) != std::string::npos && value) {
            shown = value->text;
            shown.erase(0, shown.find_first_not_of(' '));
            shown.erase(shown.find_last_not_of(' ') + 1);
        }
        return true;
    });
    return shown;
}

// The texts of the balloon's sheet, in the order it holds them.
inline std::vector<std::string> sheet_texts(const dunvel::camp::balloon_viewer_t& balloon) {
    std::vector<std::string> texts;
    for (const auto& w : balloon.widgets)
        if (const auto* t = dynamic_cast<const dunvel::widget::font_text_t*>(w.get()))
            texts.push_back(without_colour_tags(t->text.str()));
    return texts;
}

}  // namespace camp_readings
