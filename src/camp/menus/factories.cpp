/*
 * Builds the camp's menus through the shared construction, and the list rows as plain heap objects
 * owned by the caller. The belongings and refine makers take a row of the exact type, so only the
 * two trade makers, which accept the general row, have to turn a failed cast into a null menu. A
 * caller of those two must test the result before using it.
 */
#include "camp/menus/factories.h"

#include "engine/pre_shared.h"

#include <typeinfo>
#include <utility>

namespace dunvel::camp {

std::shared_ptr<belongings_menu_t> make_belongings_menu(system_t& system, const node_t::lineage_t& lineage,
                                                        const belongings_menu_t::data_t& row, float scroll,
                                                        int32_t visible_row) {
    return pre_shared::make_self<belongings_menu_t>(system, lineage, row, scroll, visible_row);
}

std::shared_ptr<refine_menu_t> make_refine_menu(system_t& system, const node_t::lineage_t& lineage,
                                                const refine_menu_t::data_t& row) {
    return pre_shared::make_self<refine_menu_t>(system, lineage, row);
}

std::shared_ptr<sell_menu_t> make_sell_menu(system_t& system, const node_t::lineage_t& lineage,
                                            const itemlike_data_t& row) {
    try {
        return pre_shared::make_self<sell_menu_t>(system, lineage, row);
    } catch (const std::bad_cast&) {
        // Only a failed cast ends here; another exception from the constructor, such as a failed
        // allocation, still reaches the caller.
        return nullptr;
    }
}

std::shared_ptr<buy_menu_t> make_buy_menu(system_t& system, const node_t::lineage_t& lineage,
                                          const itemlike_data_t& row) {
    try {
        return pre_shared::make_self<buy_menu_t>(system, lineage, row);
    } catch (const std::bad_cast&) {
        return nullptr;
    }
}

// The link is weak, so passing it in does not keep its target alive.
std::unique_ptr<youriki_menu_t::data_t> make_youriki_row(system_t* system, std::weak_ptr<void> link, int32_t valet) {
    return std::make_unique<youriki_menu_t::data_t>(system, std::move(link), valet);
}

std::unique_ptr<buildup_menu_t::data_t> make_buildup_row(system_t* system, std::weak_ptr<void> link, int32_t valet) {
    return std::make_unique<buildup_menu_t::data_t>(system, std::move(link), valet);
}

std::unique_ptr<record_menu_t::active_data_t> make_record_active_row(system_t* system, int32_t race, int32_t state) {
    return std::make_unique<record_menu_t::active_data_t>(system, race, state);
}

}  // namespace dunvel::camp
