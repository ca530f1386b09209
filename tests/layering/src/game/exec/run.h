#pragma once
// The work of a later folder: a header lives with its body.
#include "game/rules/cells.h"
