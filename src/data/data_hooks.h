// The data layer's own part of the new-game reset: the item selection and
// passive caches, every database table of the layer flagged for reloading,
// the battle parameters dropped, the dungeon state cleared and the valet
// build-up costs emptied; also binds the item containers and the valet
// records to the save document. The
// application calls it once at start-up; a second call does nothing.
#pragma once

namespace dunvel::data {

void register_data_reset_hooks();

}  // namespace dunvel::data
