/*
 * Holds the single shared table in a function-local static, so it is constructed on the first
 * lookup or reload.
 */
#include "interface/effects/singly_table.h"

namespace dunvel::Interface {

singly_table_t& singly_table() {
    static singly_table_t table("btSingly");
    return table;
}

singlyinf_t find_singlyinf(int32_t id) { return singly_table().find(id); }

void reload_singly_table() { singly_table().request_reload(); }

}  // namespace dunvel::Interface
