// The data layer's own part of the new-game reset: the item selection and
// passive caches, every database table of the layer flagged for reloading,
// the battle parameters dropped and the dungeon state cleared; also binds
// the item containers to the save document and registers the held-condition
// table. The application calls it once at start-up; a second call does
// nothing.
#pragma once

namespace dunvel::data {

void register_data_reset_hooks();

}  // namespace dunvel::data
