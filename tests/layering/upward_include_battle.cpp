// Built only by the layering test: a target that links the battle library sees
// its folders, not those of the battle main object's library above it.
#include "battle/main/battle_main.h"
#include "battle/system/system_units.h"
