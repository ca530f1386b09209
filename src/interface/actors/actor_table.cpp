/*
 * Keeps the one table as a function-local static, built on the first call and shared by both
 * functions below.
 */
#include "interface/actors/actor_table.h"

namespace dunvel::Interface {

actor_table_t& actor_table() {
    static actor_table_t table("btActor");
    return table;
}

actorinf_t find_actorinf(gameid::RACE_ID race) { return actor_table().find(static_cast<int32_t>(race)); }

void reload_actor_table() { actor_table().request_reload(); }

}  // namespace dunvel::Interface
