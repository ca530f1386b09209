// The dungeon mode and maze state of the floor being played, and the display
// names that debug listings and menus use for dungeon modes, seal kinds and
// ids.
//
// The state is process-wide: set when a floor is initialised and when a save
// is read, cleared by the reset of the game data. Main thread only, except
// id_text, which any thread may call.
#pragma once

#include "engine/string.h"

#include <cstdint>

namespace dunvel::data {

struct dungeon_state_t {
    int32_t dungeon_mode = 0;  // 0 "Normal", 1 "Kaerazu", 2 "_rouge", 3 "Kodoku"
    int32_t maze_rank = 0;     // 0 to 3; 0: the floor is no maze
    int32_t maze_param = 0;    // kept as given
    uint8_t dungeon_flag = 0;  // kept as given
    bool no_maze = true;       // maze_rank <= 0
};

const dungeon_state_t& dungeon_state();
// Stores the state; the rank is kept within 0 to 3, and a mode other than 0
// always has a maze rank of at least 1.
void set_dungeon_state(int32_t mode, int32_t rank, int32_t parameter, uint8_t flag);
// Back to the state of a new game: all 0, no maze.
void reset_dungeon_state();

// The mode's name, or its decimal number for a mode without one.
string_t dungeon_mode_name(int32_t mode);
// The name of a seal kind: fixed words, texts of the battle text table, or
// the kind's id text. Valid until the text table is reset or, for an id text,
// until the eighth following id_text call.
[[nodiscard]] const char* seal_kind_name(int32_t kind);
// The id as "0x%08x" in one of eight rotating buffers: the text stays valid
// until the eighth following call (from any thread).
[[nodiscard]] const char* id_text(uint32_t id);
// The id's display text (battle text group 1; ids of the floor stopper kinds
// 0x26, 0x29 and 0x2A are looked up by their low 24 bits), else id_text.
[[nodiscard]] const char* id_short_text(uint32_t id);

}  // namespace dunvel::data
