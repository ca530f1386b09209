#include "ui/widget_menu.h"

#include <utility>

namespace dunvel::widget::menu {
namespace {

std::shared_ptr<row_t> plain_make_row(menu_t& menu, const int32_t (&icons)[3], std::unique_ptr<extra_t>& extra,
                                      const caption_t& caption, int32_t second, std::unique_ptr<traits_t>& traits) {
    auto row = std::make_shared<row_t>();
    for (int i = 0; i < 3; ++i) row->icons[i] = icons[i];
    row->caption = caption;
    row->second = second;
    row->traits = std::move(traits);
    row->extra = std::move(extra);
    menu.row = row;
    return row;
}

make_row_t& factory() {
    static make_row_t f;
    return f;
}

}  // namespace

make_row_t set_make_row(make_row_t f) { return std::exchange(factory(), std::move(f)); }

std::shared_ptr<row_t> make_row(menu_t& menu, const int32_t (&icons)[3], std::unique_ptr<extra_t>& extra,
                                const caption_t& caption, int32_t second, std::unique_ptr<traits_t>& traits) {
    if (factory()) return factory()(menu, icons, extra, caption, second, traits);
    return plain_make_row(menu, icons, extra, caption, second, traits);
}

void add_close_row(menu_t& menu, const caption_t& caption) {
    std::unique_ptr<traits_t> traits = std::make_unique<menu_t::close_traits_t>();
    std::unique_ptr<extra_t> extra;
    // The handle is not kept: the slot holds the row. Traits the factory
    // left behind end with this scope.
    make_row(menu, close_row_icons, extra, caption, 0, traits);
}

void add_close_row(menu_t& menu, int32_t layout0, int32_t layout1, int32_t layout2, int32_t value) {
    caption_t caption;
    caption.layout[0] = layout0;
    caption.layout[1] = layout1;
    caption.layout[2] = layout2;
    caption.value = value;
    add_close_row(menu, caption);
}

}  // namespace dunvel::widget::menu
