#include "game/floor/grid.h"
#include "data/item.h"
#include "game/main/loop.h"
