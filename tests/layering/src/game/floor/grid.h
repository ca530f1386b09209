#pragma once
#include "klib/table.h"
