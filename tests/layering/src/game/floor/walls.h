#pragma once
// A header may not include one of a folder after its own in the order.
#include "game/rules/cells.h"
