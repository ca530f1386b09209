#pragma once
#include "game/floor/grid.h"
