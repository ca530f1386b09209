// A source may not include a header of a folder after its own either.
#include "game/floor/walls.h"
#include "game/rules/cells.h"
// Nor one of a later folder that its folder does not call.
#include "game/exec/run.h"
