// The rules call the work of exec against the order, as the order's
// declared ways let them, from a source as from a header.
#include "game/rules/moves.h"
#include "game/exec/run.h"
