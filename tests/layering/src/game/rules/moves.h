#pragma once
#include "game/exec/run.h"
