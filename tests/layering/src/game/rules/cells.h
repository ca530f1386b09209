#pragma once
// A header of a later folder may include one of an earlier folder.
#include "game/floor/grid.h"
