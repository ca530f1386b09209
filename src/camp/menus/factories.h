// The makers of the camp menus a row opens, and of the rows the valet and
// record lists are made of.
//
// Every menu is made under the shared construction (engine/pre_shared.h):
// one block holds the constructed flag and the menu, a constructor that
// throws leaves the block to be freed without a destructor call, and the
// menu's weak self is bound once it stands. The trade menus check the row
// they are given: a row of another kind raises a bad cast inside the
// construction, which the maker answers with no menu (the row's decide then
// refuses with "se003"), so a wrong row never escapes a frame callback.
//
// Main thread only.
#pragma once

#include "camp/items/belongings_menu.h"
#include "camp/valets/buildup_menu.h"
#include "camp/valets/record_menu.h"
#include "camp/items/refine_menu.h"
#include "camp/items/shop_menus.h"
#include "camp/valets/youriki_menu.h"

#include <cstdint>
#include <memory>

namespace dunvel::camp {

// The action menu of a belongings row; `scroll` and `visible_row` are where
// the list stood (the row's place on screen).
std::shared_ptr<belongings_menu_t> make_belongings_menu(system_t& system, const node_t::lineage_t& lineage,
                                                        const belongings_menu_t::data_t& row, float scroll,
                                                        int32_t visible_row);
std::shared_ptr<refine_menu_t> make_refine_menu(system_t& system, const node_t::lineage_t& lineage,
                                                const refine_menu_t::data_t& row);
// Null for a row that is not a `sell_menu_t::data_t` (or `data_ex`).
std::shared_ptr<sell_menu_t> make_sell_menu(system_t& system, const node_t::lineage_t& lineage,
                                            const itemlike_data_t& row);
// Null for a row that is not a `buy_menu_t::data_t`.
std::shared_ptr<buy_menu_t> make_buy_menu(system_t& system, const node_t::lineage_t& lineage,
                                          const itemlike_data_t& row);

// A valet row of the youriki list (status sheet underline 3).
std::unique_ptr<youriki_menu_t::data_t> make_youriki_row(system_t* system, std::weak_ptr<void> link, int32_t valet);
// A valet row of the build-up list (status sheet underline 1).
std::unique_ptr<buildup_menu_t::data_t> make_buildup_row(system_t* system, std::weak_ptr<void> link, int32_t valet);
// A valet-kind row of the record lists, its value text made from the
// valet's figures.
std::unique_ptr<record_menu_t::active_data_t> make_record_active_row(system_t* system, int32_t race, int32_t state);

}  // namespace dunvel::camp
