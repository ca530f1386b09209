#include "game/main/loop.h"
#include "app/screen.h"
