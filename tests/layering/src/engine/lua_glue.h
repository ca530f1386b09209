#pragma once

// #include "klib/table.h" is not an include.
/* Nor is
#include "data/item.h"
this. */
#include <string>
