#include "app/screen.h"
#include "data/item.h"
#include "engine/lua_glue.h"
#include "platform/window.h"
#include <SDL.h>
