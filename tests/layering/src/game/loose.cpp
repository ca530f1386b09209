#include "game/floor/grid.h"
