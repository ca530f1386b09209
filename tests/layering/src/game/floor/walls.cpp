// A source may include a header of a folder after its own.
#include "game/floor/walls.h"
#include "game/rules/cells.h"
